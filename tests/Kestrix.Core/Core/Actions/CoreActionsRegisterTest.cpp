#include <gtest/gtest.h>

#include "Core/Actions/Kestrix.Core.Actions.Register.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// The registry's entries of the core, "category/display name/class" in palette order.
std::vector<String> CoreEntries() {
  std::vector<String> out;
  for (const auto& category : Supports<ICoreActionServiceEx>(ActionService())->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage() == u"Core")
        out.push_back(category->GetName() + u"/" + info->GetName() + u"/" + info->GetClassName());
  return out;
}

// The types of this part of the table, in the registry's order (the start-up ran RegisterCoreActions).
TEST(CoreActionRegistration, TheBuiltInActionsAreKnownInTheirOrderWithTheirStoredIds) {
  const std::vector<String> expected = {
      u"File Sets/FileSet define/TZCFileSetDefineAction",
      u"File Sets/FileSet to Variable/TZCFileSetToVariableAction",
      u"File Sets/FileSet log files/TZCFileSetLogFilesAction",
      u"File Sets/FileSet Refresh/TZCFileSetRefreshAction",
      u"File Sets/FileSet Delete Files/TZCFileSetDeleteAction",
      u"Flow Control/Action Group/TGroupAction",
      u"Flow Control/While Loop/TWhileAction",
      u"Flow Control/Exit Loop/TExitLoopAction",
      u"Flow Control/Include Project/TIncludeProjectAction",
      u"Flow Control/Run Action List/TRunActionListAction",
      u"Flow Control/Exit Action List/TZCExitActionListAction",
      u"Flow Control/Stop Run/TZCStopBuildAction",
      u"Flow Control/Try/TZCTryAction",
      u"Flow Control/Catch/TZCExceptAction",
      u"Flow Control/Finally/TZCFinallyAction",
      u"Flow Control/End/TZCEndBlockAction",
      u"Flow Control/Raise Exception/TZCRaiseExceptionAction",
      u"Flow Control/If .. Then/TZCIfThenAction",
      u"Flow Control/Delay/TZCDelayAction",
      u"Flow Control/For Loop/TZCForLoop",
      u"Lumacron IDE/Export Log to File/TExportLogAction",
      u"Misc/Comment/TCommentAction",
      u"Property Sets/PropertySet define/TZCPropertySetDefineAction",
      u"Property Sets/PropertySet load from INI file/TZCPropertySetLoadFromINIAction",
      u"Property Sets/PropertySet load from registry/TZCPropertySetLoadFromRegAction",
      u"Property Sets/PropertySet load from proj info/TZCPropertySetLoadFromZCDAction",
      u"Property Sets/PropertySet save to INI file/TZCPropertySetSaveToINIAction",
      u"Property Sets/PropertySet save to Registry/TZCPropertySetSaveToRegAction",
      u"Property Sets/PropertySet save to proj info/TZCPropertySetSaveToZCDAction",
      u"Property Sets/PropertySet increment value/TZCPropertySetIncAction",
      u"Property Sets/PropertySet log current values/TZCPropertySetLogAction",
      u"Property Sets/PropertySet assign properties/TZCPropertySetSetValuesAction",
      u"Property Sets/PropertySet to Variable/TZCPropertySetToVariableAction",
      u"Stacks & Queues/Stack/Queue define/TZCListDefineAction",
      u"Stacks & Queues/Stack/Queue Log Items/TZCListLogItemsAction",
      u"Stacks & Queues/Stack/Queue Push Item/TZCListPushAction",
      u"Stacks & Queues/Stack/Queue Pop/TZCListPopAction",
      u"Stacks & Queues/Stack/Queue Peek/TZCListPeekAction",
      u"Stacks & Queues/Stack/Queue get Count/TZCListGetCountAction",
      u"Stacks & Queues/Stack/Queue Insert item/TZCListInsertAction",
      u"Stacks & Queues/Stack/Queue is Empty/TZCListIsEmptyAction",
      u"Stacks & Queues/Stack/Queue Clear/TZCListClearAction",
      u"Stacks & Queues/Stack/Queue Contains/TZCListContainsAction",
      u"Stacks & Queues/Stack/Queue Iterator/TStackQueueIteratorAction",
      u"Variables/Append To Variable/TAppendToVariableAction",
      u"Variables/Set Variable/TSetVariableAction",
      u"Variables/If Variable Defined/TZCIfVariableDefined",
      u"Variables/Reset Variable to Default/TZCResetVariableAction",
      u"Variables/Define Variable (Deprecated)/TZCDefineVariableAction",
  };
  EXPECT_EQ(CoreEntries(), expected);
  // A second call registers nothing more.
  RegisterCoreActions();
  EXPECT_EQ(CoreEntries(), expected);

  const struct {
    const char16_t* StoredID;
    const char16_t* ClassName;
  } ids[] = {
      {u"action.comment", u"TCommentAction"},      {u"action.group", u"TGroupAction"},
      {u"action.actionlist.exit", u"TZCExitActionListAction"}, {u"action.build.stop", u"TZCStopBuildAction"},
      {u"action.try", u"TZCTryAction"},            {u"action.catch", u"TZCExceptAction"},
      {u"action.finally", u"TZCFinallyAction"},    {u"action.end", u"TZCEndBlockAction"},
      {u"action.raise", u"TZCRaiseExceptionAction"}, {u"action.delay", u"TZCDelayAction"},
  };
  for (const auto& id : ids) {
    TClass cls = TSerializationRegistry::FindClass(id.StoredID);
    ASSERT_TRUE(cls) << StringToUTF8(id.StoredID);
    EXPECT_EQ(cls->ClassName(), id.ClassName);
  }
}

TEST(CoreActionRegistration, OutsideDesignModeNoTypeHasAPicture) {
  for (const auto& category : Supports<ICoreActionServiceEx>(ActionService())->GetCategories())
    for (const auto& info : category->GetActions())
      if (info->GetPackage() == u"Core") {
        EXPECT_EQ(info->GetImageIndex(), -1) << StringToUTF8(info->GetName());
      }
}

}  // namespace
}  // namespace Kestrix::Testing
