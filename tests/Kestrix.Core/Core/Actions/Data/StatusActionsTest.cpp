// The progress total and status line handed to the host's hooks, and Save Project.
#include "Core/Actions/Kestrix.Core.Actions.StatusActions.h"

#include <filesystem>

#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Project/Kestrix.Core.Project.Proxy.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "DataActionsTestSupport.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using Lines = std::vector<String>;

// What the fake hooks were called with; the slots come back empty at the end of each test.
std::vector<String> HookCalls;
// Installed by address and with no object of its own, so it writes to the shared HookCalls. The
// "total " prefix keeps its entries apart from those of the status hook.
void FakeProgressHook(Integer value) { HookCalls.push_back(u"total " + IntToStr(value)); }
// Flattens one call into a single string in parameter order. "status Step 25 True 255 False True"
// therefore reads as the text "Step 25", setColour True, colour 255, setBold False, isBold True.
void FakeStatusHook(const String& value, bool setColour, TColor colour, bool setBold, bool isBold) {
  HookCalls.push_back(u"status " + value + u" " + BoolToStr(setColour, true) + u" " + IntToStr(colour) + u" " +
                      BoolToStr(setBold, true) + u" " + BoolToStr(isBold, true));
}

class StatusActions : public ::testing::Test {
 protected:
  StatusActions() {
    // HookCalls outlives the fixture, so entries from an earlier test would otherwise show up in
    // this one.
    HookCalls.clear();
    // Gives the %N% references in the tests something to expand to.
    AddVariable(Project->Variables, u"N", TVariableType::btString, u"25");
  }
  ~StatusActions() override {
    // The slots are global. A fake left behind would still be called in the test that expects both
    // actions to work without hooks.
    SetEstimatedProgressTotalMethod.store(nullptr);
    SetBuildStatusMethodEx.store(nullptr);
  }
  // Ties a new action to the fixture's project, which is where %N% is looked up, then sets its
  // properties by name from text.
  template <class T>
  Ref<T> Action(std::initializer_list<std::pair<const char16_t*, const char16_t*>> props) {
    Ref<T> a = Make<T>();
    a->SetRootObject(Ref<ISerializable>(Project.get()));
    for (const auto& [name, value] : props) SetPropAsString(a.get(), name, value);
    return a;
  }
  // Initialised before the constructor body runs, which is why the constructor can already add N
  // to it.
  Ref<TStandInProject> Project = MakeProject();
};

TEST_F(StatusActions, TheProgressTotalMustBeAPositiveInteger) {
  SetEstimatedProgressTotalMethod.store(&FakeProgressHook);
  const struct {
    const char16_t* total;
    bool result;
    const char16_t* message;
  } cases[] = {
      {u"%N%", true, u"I:Set estimated progress total to 25"},
      {u"0", false, u"E:The new progress total must be greater than zero"},
      {u"-3", false, u"E:The new progress total must be greater than zero"},
      {u"abc", false, u"E:Unable to convert new progress to integer: abc"},
      {u"", false, u"E:Estimated Progress Total is empty"},
  };
  // The hook stays installed for all five rows, so a refused total that still reached it would add
  // an entry to HookCalls.
  for (const auto& c : cases) {
    auto a = Action<TZCSetEstimatedProgressTotalAction>({{u"EstimatedProgressTotal", c.total}});
    TActionRun run = RunAction(a.get());
    EXPECT_EQ(run.Result, c.result) << StringToUTF8(c.total);
    // Compares the whole list, so an extra message fails the row as much as a wrong one.
    EXPECT_EQ(run.Messages, Lines{c.message}) << StringToUTF8(c.total);
  }
  // One call for five rows: "%N%" arrived as the integer 25, and the zero, negative, non-numeric
  // and empty totals were stopped before the hook.
  EXPECT_EQ(HookCalls, Lines{u"total 25"});
  // A fresh action starts with a total of 100, so leaving the property unset is not the same as
  // the empty text refused above.
  EXPECT_EQ(Make<TZCSetEstimatedProgressTotalAction>()->GetFormattedDescription(),
            u"Set Estimated Progress Total (Deprecated) to 100");
}

TEST_F(StatusActions, WithoutHooksBothSucceedSilentlyAndTheStatusMetricIsStillSent) {
  // With no properties set the total is the valid default 100, so the empty message list comes
  // from the missing hook and not from a refused value.
  TActionRun progress = RunAction(Action<TZCSetEstimatedProgressTotalAction>({}).get());
  EXPECT_TRUE(progress.Result);
  EXPECT_EQ(progress.Messages, Lines{});

  auto status = Action<TZCSetBuildStatusMessage>({{u"StatusMessage", u"Built %N%"}});
  TActionRun run = RunAction(status.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(run.Messages, Lines{});
  // The metric carries the expanded text and does not depend on the hook, unlike the log message.
  EXPECT_EQ(run.Metrics, Lines{u"Build_Info.Build_Status=Built 25"});
  EXPECT_EQ(HookCalls, Lines{});
  // The description quotes the property as written, so %N% stays unexpanded even after a run.
  EXPECT_EQ(status->GetFormattedDescription(), u"Set Run Status Message to \"Built %N%\"");
}

TEST_F(StatusActions, TheStatusHookGetsTheMessageAndItsLook) {
  SetBuildStatusMethodEx.store(&FakeStatusHook);
  // SetBold is left out while IsBold is True. The hook must get the two separately, as False and
  // True, and decide for itself whether the bold flag applies.
  auto status = Action<TZCSetBuildStatusMessage>(
      {{u"StatusMessage", u"Step %N%"}, {u"SetColour", u"True"}, {u"TheColour", u"255"}, {u"IsBold", u"True"}});
  TActionRun run = RunAction(status.get());
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(run.Messages, Lines{u"I:Set status message to Step 25"});
  EXPECT_EQ(run.Metrics, Lines{u"Build_Info.Build_Status=Step 25"});
  EXPECT_EQ(HookCalls, Lines{u"status Step 25 True 255 False True"});
}

// A real project in a temporary folder, saved by the action.
class SaveProject : public ::testing::Test {
 protected:
  SaveProject() {
    Root->SetFileName(File(u"own.lmp5"));
    TStringList watches;
    watches.Add(u"N");
    Root->ProjectInfoSetWatchesList(&watches);  // gives the info file something to write
  }
  String File(const String& name) { return Dir.Text() + u"/" + name; }
  static bool Exists(const String& name) { return std::filesystem::exists(ToUTF8(name)); }
  // Always sets both properties. The project comes in as an interface, so a proxy can be passed as
  // well as the root itself.
  TActionRun Save(const Ref<IZCProject>& project, bool saveAs, const String& target) {
    auto a = Make<TZCSaveProjectAction>();
    a->SetRootObject(Supports<ISerializable>(project));
    SetPropAsString(a.get(), u"SaveAs", saveAs ? u"True" : u"False");
    SetPropAsString(a.get(), u"TargetPath", target);
    return RunAction(a.get());
  }
  // Declared before Root and so destroyed after it: the folder is still there while the project is
  // released.
  TempDir Dir;
  Ref<IZCProject> Root = TCoreIoC::Resolve<IZCProject>();
};

TEST_F(SaveProject, TheOwnFileAlsoRewritesTheInfoFile) {
  TActionRun run = Save(Root, false, u"");
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(run.Messages, Lines{u"S:Saved project file to " + File(u"own.lmp5")});
  EXPECT_TRUE(Exists(File(u"own.lmp5")));
  EXPECT_TRUE(Exists(Root->GetProjectInfoFilename()));
}

TEST_F(SaveProject, ACopyLeavesTheInfoFileAloneAndOnlyTakesTheTwoExtensions) {
  // Root itself is not saved anywhere in this test, so finding neither the info file nor own.lmp5
  // shows that the copy wrote its target alone.
  TActionRun run = Save(Root, true, File(u"copy.lmz5"));
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(run.Messages, Lines{u"S:Saved project file to " + File(u"copy.lmz5")});
  EXPECT_TRUE(Exists(File(u"copy.lmz5")));
  EXPECT_FALSE(Exists(Root->GetProjectInfoFilename()));
  EXPECT_FALSE(Exists(File(u"own.lmp5")));

  // The extension is compared with case, so "copy.LMP5" is refused like an unknown one, and the
  // refusal comes before any file is created.
  for (const char16_t* name : {u"copy.LMP5", u"copy.lmx5", u"copy.kxxml"}) {
    TActionRun refused = Save(Root, true, File(name));
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.Messages, Lines{u"E:Error : The project file extension must be either .lmp5 or .lmz5"});
    EXPECT_FALSE(Exists(File(name)));
  }
  // An empty path gets its own message instead of the one about extensions.
  EXPECT_EQ(Save(Root, true, u"").Messages, Lines{u"E:Project Save Path is empty"});
}

TEST_F(SaveProject, ANestedRunSavesTheRootProject) {
  auto inner = Make<TProjectProxy>(Root);
  // Two proxies deep, so going up a single level would reach inner and not Root. The saved name
  // own.lmp5 is the one set on Root.
  auto outer = Make<TProjectProxy>(Ref<IZCProject>(inner.get()));
  TActionRun run = Save(Ref<IZCProject>(outer.get()), false, u"");
  EXPECT_TRUE(run.Result);
  EXPECT_EQ(run.Messages, Lines{u"S:Saved project file to " + File(u"own.lmp5")});
  EXPECT_TRUE(Exists(File(u"own.lmp5")));
}

TEST_F(SaveProject, AWriteFailureIsReportedAndNoFileIsLeft) {
  // The folder "missing" is not created, so the file cannot be opened for writing.
  Root->SetFileName(File(u"missing/own.lmp5"));
  TActionRun run = Save(Root, false, u"");
  EXPECT_FALSE(run.Result);
  // Stops here if the count is wrong, as the next line indexes the list. The second message holds
  // the reason for the failure, and its text is left unchecked.
  ASSERT_EQ(run.Messages.size(), 2u);
  EXPECT_EQ(run.Messages[0], u"E:An error occured saving the project file to " + File(u"missing/own.lmp5") + u":");
  // Looks for the folder and not just the file: the save must not create missing folders on its
  // way.
  EXPECT_FALSE(Exists(File(u"missing")));
  EXPECT_FALSE(Make<TZCSaveProjectAction>()->CanRunUnderAsync());
}

}  // namespace
}  // namespace Kestrix::Testing
