#include "Libraries/ZC80ActionCtx/ZC80ActionCtx_TLB.h"

#include <functional>

#include "Core/Scripting/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ZC80ActionCtx/ZC80ActionCtx.h"
#include "RTL/ComObj.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(ActionCtxCreators, StringsAndPropertyStoreAreMadeInProcess) {
  Ref<IStringsObject> strings = CoStringsImpl::Create();
  ASSERT_NE(nullptr, strings);
  strings->Add(u"one");
  EXPECT_EQ(1, strings->Get_Count());
  Ref<IPropertyStore> store = CoPropertyStoreImpl::Create();
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(0, store->Get_Count());
  // Each call makes a new object.
  EXPECT_NE(strings, CoStringsImpl::Create());
}

// Without a COM runtime every other class is one nobody registered.
TEST(ActionCtxCreators, OtherClassesAndRemoteCreationAreNotRegistered) {
  struct Case {
    const char* Name;
    std::function<void()> Create;
    String Message;
  } cases[] = {
      {"CoPropertyImpl", [] { CoPropertyImpl::Create(); }, u"CoPropertyImpl {822A23E0-1DD1-4988-A376-C17B3734C925}"},
      {"CoCustomActionExecuteContext", [] { CoCustomActionExecuteContext::Create(); },
       u"CoCustomActionExecuteContext {54A2BA0F-9716-4E52-BDDB-A4B81146746A}"},
      {"CoCustomActionValidateContext", [] { CoCustomActionValidateContext::Create(); },
       u"CoCustomActionValidateContext {C898E225-807C-42B0-893F-F5D5ECC2DC3C}"},
      {"CoArgument", [] { CoArgument::Create(); }, u"CoArgument {B13D33CE-C02C-474A-9FFA-97A8378AD132}"},
      {"CoCommandLineBuilder", [] { CoCommandLineBuilder::Create(); },
       u"CoCommandLineBuilder {A72E33C0-9C08-4290-9ED6-867F5C62B589}"},
      {"CoVariablesList", [] { CoVariablesList::Create(); }, u"CoVariablesList {F09904D9-DEAB-44E2-BCC1-81EC49FB1948}"},
      {"CoIteratorItemsImpl", [] { CoIteratorItemsImpl::Create(); },
       u"CoIteratorItemsImpl {FE1FB970-0721-4712-9F58-4EC0613D8568}"},
      {"CoCustomActionDesignTimeContext", [] { CoCustomActionDesignTimeContext::Create(); },
       u"CoCustomActionDesignTimeContext {F06EDE1B-5597-4D20-9E4B-3341004EDFC1}"},
      {"CoCustomActionMailboxContext", [] { CoCustomActionMailboxContext::Create(); },
       u"CoCustomActionMailboxContext {72E3B8B1-C24C-4089-BF8D-A6233E5341D8}"},
      {"CoCustomActionMailbox", [] { CoCustomActionMailbox::Create(); },
       u"CoCustomActionMailbox {2C4AA769-7903-4392-A263-B5F43435DE05}"},
      {"CoEnvironmentBlock", [] { CoEnvironmentBlock::Create(); },
       u"CoEnvironmentBlock {062237B1-8894-45B6-BB86-76400008AF42}"},
      {"CoFileReaderImpl", [] { CoFileReaderImpl::Create(); }, u"CoFileReaderImpl {DF5BDF82-3A93-48CD-A074-AC6953598005}"},
      {"remote strings", [] { CoStringsImpl::CreateRemote(u"buildhost"); },
       u"CoStringsImpl {498847E7-2A06-401A-BB1B-AD7A15C4C65C}"},
      {"remote property store", [] { CoPropertyStoreImpl::CreateRemote(u"buildhost"); },
       u"CoPropertyStoreImpl {1829B7FE-CA4D-441C-9F52-BA60B59F138D}"},
      {"remote argument", [] { CoArgument::CreateRemote(u""); }, u"CoArgument {B13D33CE-C02C-474A-9FFA-97A8378AD132}"},
  };
  for (const auto& c : cases) {
    try {
      c.Create();
      ADD_FAILURE() << c.Name << ": nothing raised";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(u"Class not registered: " + c.Message, e.Message()) << c.Name;
      EXPECT_EQ(REGDB_E_CLASSNOTREG, e.ErrorCode) << c.Name;
    }
  }
}

// The tables list every interface and class once, with its own id.
TEST(ActionCtxCreators, TablesHoldDistinctIds) {
  std::vector<TGUID> ids;
  for (const auto& i : cCustomActionInterfaces) ids.push_back(i.IID);
  for (const auto& i : cActionCtxInterfaces) ids.push_back(i.IID);
  for (const auto& c : cActionCtxCoClasses) ids.push_back(c.CLSID);
  EXPECT_EQ(36u + 7u + 14u, ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
}

}  // namespace
}  // namespace Kestrix
