// Set Metrics turning its lines into metric records, the trigger-files iterator's registration, and the
// computer list where the network cannot be browsed.
#include "Core/Actions/Kestrix.Core.Actions.MetricsActions.h"

#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.TriggerFilesIterator.h"
#include "Core/Kestrix.Core.ComputerList.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DataActionsTestSupport.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;

// Runs Set Metrics on lines of the form group|name|value|type and compares the result, messages
// and sent metrics with exact lists. The fixture's project holds COUNT = 12 for lines that use a
// variable, and Run builds an action through Action and executes it. The tests after the fixture
// need no project: they check what the register calls add and how a computer list refuses to
// refresh.
class SetMetrics : public ::testing::Test {
 protected:
  SetMetrics() { AddVariable(Project->Variables, u"COUNT", TVariableType::btString, u"12"); }
  TActionRun Run(std::initializer_list<const char16_t*> lines) {
    Ref<TZCSetMetricsAction> a = Action(lines);
    return RunAction(a.get());
  }
  // The list is a local that is gone when this returns, while tests run or describe the action
  // later, so they rely on the action holding the lines itself.
  Ref<TZCSetMetricsAction> Action(std::initializer_list<const char16_t*> lines) {
    auto a = Make<TZCSetMetricsAction>();
    a->SetRootObject(Ref<ISerializable>(Project.get()));
    TStringList list;
    for (const char16_t* line : lines) list.Add(line);
    a->SetMetricsList(&list);
    return a;
  }
  Ref<TStandInProject> Project = MakeProject();
};

// Type 0 gives a number written after a colon, so %COUNT% expands and ends as Lines:12; type 1
// gives text after an equals sign. An underscore goes before each inner capital, which turns URL
// into U_R_L.
TEST_F(SetMetrics, EachLineBecomesAMetricOfItsType) {
  const struct {
    const char16_t* line;
    Lines metrics;
  } cases[] = {
      {u"BuildInfo|Lines|%COUNT%|0", {u"Build_Info.Lines:12"}},
      {u"BuildInfo|CustomMessage|done, at last|1", {u"Build_Info.Custom_Message=done, at last"}},
      {u"Artifacts|URL|x", {u"Artifacts.U_R_L=x"}},           // no type: a string
      {u"Artifacts|File|x|zero", {u"Artifacts.File=x"}},       // not a number: a string
      {u"Artifacts|File|x|7", {}},                             // another number: skipped
  };
  for (const auto& c : cases) {
    TActionRun run = Run({c.line});
    EXPECT_TRUE(run.Result) << StringToUTF8(c.line);
    EXPECT_EQ(run.Messages, Lines{}) << StringToUTF8(c.line);
    EXPECT_EQ(run.Metrics, c.metrics) << StringToUTF8(c.line);
  }
}

TEST_F(SetMetrics, NoLinesWarnsAndABadLineStopsTheRestButKeepsWhatWasSent) {
  TActionRun empty = Run({});
  EXPECT_TRUE(empty.Result);
  EXPECT_EQ(empty.Messages, Lines{u"W:No Metrics to set!"});

  // The second line fails on abc, so the third is not sent, yet Hints:3 stays sent.
  TActionRun bad = Run({u"Compiler|Hints|3|0", u"Compiler|Warnings|abc|0", u"Compiler|Errors|1|0"});
  EXPECT_FALSE(bad.Result);
  EXPECT_EQ(bad.Metrics, Lines{u"Compiler.Hints:3"});
  EXPECT_EQ(bad.Messages, (Lines{u"E:Error Sending Metric : Compiler,Warnings,abc",
                                 u"E:'abc' is not a valid integer value"}));

  // An empty value has its own message and does not reach the integer conversion.
  TActionRun blank = Run({u"Compiler|Hints||0"});
  EXPECT_FALSE(blank.Result);
  EXPECT_EQ(blank.Messages, Lines{u"E:Value is empty"});
}

// One line stands bare in the brackets; several are each put in parentheses and joined by a comma
// without a space.
TEST_F(SetMetrics, TheDescriptionNamesEachLine) {
  EXPECT_EQ(Action({u"BuildInfo|Lines|1|0"})->GetFormattedDescription(), u"Set Metrics [BuildInfo - Lines]");
  EXPECT_EQ(Action({u"A|B|1|0", u"C|D|2|1"})->GetFormattedDescription(), u"Set Metrics [(A - B),(C - D)]");
  EXPECT_EQ(Action({})->GetFormattedDescription(), u"Set Metrics []");
}

TEST(MetricsActionRegistration, SetMetricsIsRegisteredOnlyByTheHostsCall) {
  EXPECT_EQ(RegisteredTypes({MetricsActions::RegisterActions}), Lines{u"Misc|Set Metrics"});
  EXPECT_EQ(RegisteredTypes({TriggerFilesIterator::RegisterActions}), Lines{});
  EXPECT_EQ(TSerializationRegistry::FindClass(u"action.zcserver.triggerfiles.iterate"), nullptr);
  // The iterator's file-name variable is its loop variable too.
  auto iterator = Make<TTrigerFilesIteratorAction>();
  // Written through the property name and read back through the loop variable's getter, to show
  // that both share one value.
  SetPropAsString(iterator.get(), u"FileNameVariable", u"TRIGGERFILE");
  EXPECT_EQ(iterator->GetZCVariable(), u"TRIGGERFILE");
}

TEST(ZCComputerList, RefreshRefusesWhereTheNetworkCannotBeBrowsed) {
  Ref<IZCComputerList> list = CreateComputerList();
  EXPECT_EQ(MessageOf([&] { list->Refresh(); }, TMessageForm::ClassAndMessage),
            u"ENotSupportedException: Network browsing is not available on this system.");
  // The failed refresh leaves no entries behind.
  EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace
}  // namespace Kestrix::Testing
