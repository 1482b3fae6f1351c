/*
 * Checks that an action list keeps its stored form: a sample list is built in memory and written,
 * and its bytes are compared with a golden file. The golden file is then read into a fresh
 * project, its values are checked, and the list read is written once more. Byte comparison only
 * works because the sample gets fixed object ids just before it is returned, and because the
 * fixture sets the file encoding to UTF-8 before the test body runs.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Core/Actions/Kestrix.Core.Actions.OutputMonitor.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Variables/Kestrix.Core.Variables.TargetParamValues.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "RTL/Classes.h"

namespace Kestrix::Testing {
namespace {

const std::filesystem::path kGolden = std::filesystem::path(LUMACRON_FIXTURES) / "KXXML" / "ActionList.kxxml";

class ActionListStoredForm : public ::testing::Test {
 protected:
  // SetFileEncoding takes no object, so the setting outlives the test; TearDown therefore puts
  // UTF-16 in place again for whatever runs next.
  void SetUp() override { SetFileEncoding(u"UTF-8"); }
  void TearDown() override { SetFileEncoding(u"UTF-16"); }

  // Pads the decimal number to twelve places, so Id(7) ends in 000000000007 and Id(10) in
  // 000000000010, not 0A. An int has at most eleven characters with its sign, so the padding count
  // stays above zero.
  static String Id(int n) {
    const String s = IntToStr(n);
    return u"{00000000-0000-0000-0000-" + String(12 - s.size(), u'0') + s + u"}";
  }
  // Numbers every object of the tree in the order it is written.
  static void NumberIds(const Ref<ISerializable>& object, int& next) {
    // A parent takes its number before its children, and next is shared by reference, so a sibling
    // continues after the whole subtree before it.
    object->SetObjectID(Id(next++));
    object->GetChildren([&](const Ref<ISerializable>& child) { NumberIds(child, next); });
  }

  // A list with two parameters, a dependency with one value, and a two-level tree with a script and a monitor.
  static Ref<TTarget> Sample() {
    auto t = Make<TTarget>();
    t->SetListName(u"Build & Test");
    Ref<ITargetParameter> text = t->GetParameters()->AddNewParameter(u"Configuration");
    text->SetDefaultValue(u"Release");
    Ref<ITargetParameter> count = t->GetParameters()->AddNewParameter(u"Retries");
    count->SetParamType(TTargetParamType::paInteger);
    count->SetDefaultValue(u"3");
    count->SetReturnValueToVariable(u"RETRIES_LEFT");
    count->SetDisplayOrder(1);
    auto values = Make<TTargetParamValueList>();
    values->AddParamValue(u"Target", u"%Configuration%");
    // The id ends in letters, which Id never yields, so it can't coincide with a numbered object.
    t->GetDependencies()->Add(u"{00000000-0000-0000-0000-0000000000AA}", Ref<ITargetParamValueList>(values.get()),
                              true, true);

    Ref<IZCAction> root = t->GetRootAction();
    // The angle brackets here, the ampersand in the list name and the CR LF in the note check that
    // special characters survive both writing and reading.
    auto compile = MakeAction(u"Compile <everything>");
    compile->SetParent(root);
    compile->Note = u"two words\r\nsecond line";
    compile->SetMaxRetryAttempts(2);
    compile->SetIgnoreFailure(true);
    compile->GetScriptByName(u"OnRetry")->SetScript(u"AllowRetry = CurrentRetry < 2;");
    auto monitor = Make<TZCActionOutputMonitor>();
    monitor->SetBehaviour(TMonitorBehaviour::mbFailIfFound);
    monitor->SetMatchString(u"error");
    monitor->SetWholeWords(true);
    compile->GetOutputMonitors().push_back(monitor);
    auto link = MakeAction(u"Link");
    link->SetParent(compile);
    link->SetEnabled(false);
    auto package = MakeAction(u"Package");
    package->SetParent(root);
    package->SetLogToVariable(u"PACKAGE_LOG");
    package->SetActionLogTitle(u"Packaging %Configuration%");

    // Has to come after the last object is attached: one added later would keep an id of its own
    // and break the comparison with the golden file.
    int next = 1;
    NumberIds(t, next);
    t->SetTargetID(Id(1));
    return t;
  }

  static std::string Write(const Ref<ISerializable>& object) {
    auto writer = Make<TKXXMLWriter>(false);
    EXPECT_TRUE(writer->WriteRootObject(object));
    writer->SetPrettyFormat(true);
    TMemoryStream stream;
    EXPECT_TRUE(writer->SaveToStream(&stream));
    // Copies by length, since the bytes belong to the local stream and may not outlive it.
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  }
};

TEST_F(ActionListStoredForm, RoundTripsByteForByteAgainstTheGoldenFile) {
  const std::string written = Write(Sample());
  // With the variable set, the golden file is replaced first, so the comparison below holds by
  // itself and only the reading half still tests something. The temporary stream closes at the end
  // of the statement, before the file is read.
  if (std::getenv("LUMACRON_UPDATE_GOLDEN")) std::ofstream(kGolden, std::ios::binary) << written;
  const std::string golden = ReadFileBytes(kGolden);
  ASSERT_FALSE(golden.empty()) << "missing " << kGolden;
  EXPECT_EQ(written, golden);

  auto project = MakeProject();
  auto reader = Make<TKXXMLReader>();
  ASSERT_TRUE(reader->LoadFile(FromUTF8(kGolden.string()))) << StringToUTF8(reader->GetErrorString());
  Ref<ISerializable> read;
  reader->ReadRootObject(nullptr, Ref<ISerializable>(project.get()), read);
  Ref<ITarget> t = Supports<ITarget>(read);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->GetListName(), u"Build & Test");
  EXPECT_EQ(t->GetTargetID(), Id(1));

  Ref<ITargetParameter> retries = t->GetParameters()->GetParamByName(u"Retries");
  ASSERT_TRUE(retries);
  EXPECT_EQ(retries->GetParamType(), TTargetParamType::paInteger);
  // Sample sets only the parameter type, so the variable type has to follow from it.
  EXPECT_EQ(retries->GetVariableType(), TVariableType::btInteger);
  EXPECT_EQ(retries->GetDefaultValue(), u"3");
  EXPECT_EQ(retries->GetReturnValueToVariable(), u"RETRIES_LEFT");
  EXPECT_EQ(retries->GetDisplayOrder(), 1);
  EXPECT_TRUE(t->GetParameters()->GetParentNamespace() == project->Variables);

  ASSERT_EQ(t->GetDependencies()->GetCount(), 1);
  Ref<ITargetDependency> dependency = t->GetDependencies()->GetItem(0);
  EXPECT_TRUE(dependency->GetResetDependencyChain());
  ASSERT_EQ(dependency->GetParams()->GetCount(), 1);
  EXPECT_EQ(dependency->GetParams()->GetParameterValueItem(0)->GetValue(), u"%Configuration%");

  Ref<IZCAction> root = t->GetRootAction();
  EXPECT_EQ(ChildDescriptions(root), (std::vector<String>{u"Compile <everything>", u"Package"}));
  Ref<IZCAction> compile = root->GetChildAction(0);
  EXPECT_EQ(GetPropAsString(compile->GetObjectImplmentation(), u"Note"), u"two words\r\nsecond line");
  EXPECT_EQ(compile->GetMaxRetryAttempts(), 2u);
  EXPECT_TRUE(compile->GetIgnoreFailure());
  EXPECT_EQ(compile->GetScriptByName(u"OnRetry")->GetScript(), u"AllowRetry = CurrentRetry < 2;");
  // Sample fills only OnRetry; the count includes the scripts without text.
  EXPECT_EQ(compile->GetScriptCount(), 5);
  ASSERT_EQ(compile->GetOutputMonitors().size(), 1u);
  EXPECT_TRUE(compile->GetOutputMonitors()[0]->GetWholeWords());
  EXPECT_EQ(ChildDescriptions(compile), (std::vector<String>{u"Link"}));
  EXPECT_FALSE(compile->GetChildAction(0)->GetEnabled());
  EXPECT_EQ(root->GetChildAction(1)->GetActionLogTitle(), u"Packaging %Configuration%");
  EXPECT_EQ(root->GetChildAction(1)->GetLogToVariable(), u"PACKAGE_LOG");
  EXPECT_EQ(compile->GetOriginalActionID(), compile->GetObjectID());
  // The action looks names up in the list's parameters, whose parent namespace was checked above
  // to be the project's variables.
  EXPECT_TRUE(compile->GetVariableNameSpace() == Ref<IVariableNameSpace>(t->GetParameters().get()));

  // Written again, the list read gives the golden bytes.
  EXPECT_EQ(Write(read), golden);
}

}  // namespace
}  // namespace Kestrix::Testing
