/*
 * Tests the export log action at two levels. The first tests put it in a small world whose
 * application object only records the export calls, so they can check which export is chosen, with
 * which ID and options. The ExportLogRun tests save a project to disk, load and run it with a real
 * stepper and log, and then read the file the action wrote at the end of that run. They depend on
 * a temporary folder that also catches the intermediate files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.ExportLogAction.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Stepping/Kestrix.Core.Stepping.ProjectRunner.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Validation/Kestrix.Core.Validation.ErrorList.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Kestrix.Core/Core/Options/OptionsTestSupport.h"
#include "RTL/Classes.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;
using enum TZCLogExportOption;

// Binary mode keeps the \r\n line ends that the header check looks for. A file that cannot be
// opened gives an empty string, so the caller's own expectations fail.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The part must not be empty,
// because the search would then stay at the same position for ever.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The exports asked of the application object, answered true without writing.
struct TExportCall {
  // ID stays empty for an export of the current log, which has no list or action to name.
  String Operation, ID, File;
  TZCLogExportOptions Options;
  String SourceID;
};

// Overrides the three export entry points, so a test sees the arguments at the border between
// action and application and no file is written. They answer true, which means that any failure
// seen in a test comes from the action itself.
class TExportRecordingApp : public TZCApplication {
 public:
  TExportRecordingApp() : TZCApplication(false) {}
  std::vector<TExportCall> Calls;
  Ref<IZCApplicationInstance> Parent;
  Ref<IZCApplicationInstance> GetParent() override { return Parent; }
  bool ExportCurrentLog(const Ref<IStringExpand>&, const String& file, TExportFormat, TLogExportHTMLStyle,
                        TLogExportHtmlTheme, TZCLogExportOptions options, const TStrings*, const String&,
                        const String& source, bool) override {
    Calls.push_back({u"current", String(), file, options, source});
    return true;
  }
  bool ExportTargetLog(const Ref<IStringExpand>&, const String& id, const String& file, TExportFormat,
                       TLogExportHTMLStyle, TLogExportHtmlTheme, TZCLogExportOptions options, const TStrings*,
                       const String&, const String& source) override {
    Calls.push_back({u"target", id, file, options, source});
    return true;
  }
  bool ExportActionLog(const Ref<IStringExpand>&, const String& id, bool, const String& file, TExportFormat,
                       TLogExportHTMLStyle, TLogExportHtmlTheme, TZCLogExportOptions options, const TStrings*,
                       const String&, const String& source) override {
    Calls.push_back({u"action", id, file, options, source});
    return true;
  }
};

// One project, application, context and action for each test. The constructor sets an output file
// because validation refuses an action without one.
struct TActionWorld {
  Ref<IZCProject> Project = TCoreIoC::Resolve<IZCProject>();
  Ref<TExportRecordingApp> App = Make<TExportRecordingApp>();
  Ref<TRecordingActionContext> Context = Make<TRecordingActionContext>();
  Ref<TExportLogAction> Action = Make<TExportLogAction>();

  TActionWorld() {
    Context->Project = Project;
    Context->ApplicationInstance = App;
    // Hangs the action under the root of the project's first list, as it would be in a saved
    // project.
    Action->SetParent(Project->GetActionLists()->GetListByIndex(0)->GetRootAction());
    Set(u"OutputFile", u"/out/log.xml");
  }
  void Set(const char16_t* name, const String& value) { SetPropAsString(Action.get(), name, value); }
  String Get(const char16_t* name) { return GetPropAsString(Action.get(), name); }
  bool Run() {
    // The order matters: StartAction hands over the context that DoExecute reports to, and
    // EndAction closes the run with its result. Calling Run again repeats the whole cycle, so one
    // world can try several settings in turn.
    Action->StartAction(Ref<IZCActionContext>(Context.get()));
    const bool result = Action->DoExecute();
    Action->EndAction(result);
    return result;
  }
};

// The logging options of a service of the test's own.
class ExportLogDefaults : public OptionsTest {
 protected:
  // Being a member, the override is in place before the test body starts, and it is built after
  // the base fixture, whose service it hands out.
  TCoreIoC::TScopedOverride<IOptionsService> FService{true, [s = service] { return Ref<IOptionsService>(s.get()); }};
};

TEST_F(ExportLogDefaults, ComeFromTheLoggingOptionsWhenTheActionIsMade) {
  {
    // The inner block ends the pending step before the options are read below.
    TScopedPendingSteps logOptions{TStartupStep::LogOptions};  // into the test's service
    InitCore();
  }
  Ref<IZCLogOptions> options = LogOptions();
  ASSERT_TRUE(options);
  options->SetDefExportFormat(efText);
  options->SetIncludeActionOutput(true);
  // Made between two changes of the options. It must keep efText and True after they change, which
  // shows that the defaults are copied once, at creation, and not looked up later.
  Ref<TExportLogAction> before = Make<TExportLogAction>();
  options->SetDefExportFormat(efXML);
  options->SetIncludeActionOutput(false);
  Ref<TExportLogAction> after = Make<TExportLogAction>();
  EXPECT_EQ(GetPropAsString(before.get(), u"ExportFormat"), u"efText");
  EXPECT_EQ(GetPropAsString(before.get(), u"IncludeOutput"), u"True");
  EXPECT_EQ(GetPropAsString(after.get(), u"ExportFormat"), u"efXML");
  EXPECT_EQ(GetPropAsString(after.get(), u"IncludeOutput"), u"False");
  EXPECT_EQ(GetPropAsString(after.get(), u"IncludeHiddenActions"), u"False");
  EXPECT_EQ(GetPropAsString(after.get(), u"RecursiveActions"), u"True");
  // Nothing follows the colon because no output file has been set.
  EXPECT_EQ(after->GetFormattedDescription(), u"Export log as XML to file: ");
}

TEST(ExportLogAction, LoadedPicksTheStyleFromTheTemplate) {
  // Only the exact spelling ConvertLogToHTML.xsl counts as the built-in template; it selects Flat
  // and is cleared. The same name in lower case is kept as a custom file, and an empty template
  // leaves the chosen style alone.
  const struct {
    const char16_t* Template;
    const char16_t* Style;
    const char16_t* TemplateAfter;
  } cases[] = {
      {u"ConvertLogToHTML.xsl", u"Flat", u""},
      {u"convertlogtohtml.xsl", u"Custom", u"convertlogtohtml.xsl"},
      {u"/my/own.xsl", u"Custom", u"/my/own.xsl"},
      {u"", u"Tree", u""},
  };
  for (const auto& c : cases) {
    Ref<TExportLogAction> a = Make<TExportLogAction>();
    // Starts from Tree, which no template selects, so a style that Loaded left untouched can be
    // told from one it picked.
    SetPropAsString(a.get(), u"HTMLStyle", u"Tree");
    SetPropAsString(a.get(), u"TemplateFile", c.Template);
    a->Loaded();
    EXPECT_EQ(GetPropAsString(a.get(), u"HTMLStyle"), c.Style) << StringToUTF8(c.Template);
    EXPECT_EQ(GetPropAsString(a.get(), u"TemplateFile"), c.TemplateAfter);
  }
}

TEST(ExportLogAction, ValidationWantsAnOutputFile) {
  TActionWorld w;
  // Undoes the file set by the constructor, leaving the one fault this test is about; the count of
  // 1 below shows that nothing else is reported.
  w.Set(u"OutputFile", u"");
  Ref<IZCActionValidationError> error = Make<TZCActionValidationError>(u"a", u"export", u"l", u"Default", 0);
  EXPECT_FALSE(w.Action->Validate(error));
  ASSERT_EQ(error->GetErrors()->Count(), 1);
  EXPECT_NE(error->GetErrors()->Strings(0).find(u"An output file has not been specified"), String::npos);
}

TEST(ExportLogAction, FragmentsReachTheirExportWithTheRightIdsAndHeader) {
  TActionWorld w;
  // A list other than the one holding the action, so an export that wrongly took the action's own
  // list would show a different ID.
  Ref<ITarget> second = w.Project->GetActionLists()->AddNewActionList(u"Second");
  // An unknown list: the export is asked for an empty id.
  w.Set(u"ExportFragment", u"expActionList");
  w.Set(u"ActionListID", u"{00000000-0000-0000-0000-00000000DEAD}");
  w.Set(u"ExportFormat", u"efText");
  w.Set(u"NoHeaderForFragment", u"True");
  EXPECT_TRUE(w.Run());
  w.Set(u"ActionListID", second->GetTargetID());
  EXPECT_TRUE(w.Run());
  // Only XML leaves the header out, and the stored property stays as the user set it.
  w.Set(u"ExportFormat", u"efXML");
  EXPECT_TRUE(w.Run());
  EXPECT_EQ(w.Get(u"NoHeaderForFragment"), u"True");
  w.Set(u"ExportFragment", u"expAction");
  w.Set(u"FragmentActionID", u"{00000000-0000-0000-0000-00000000BEEF}");
  EXPECT_TRUE(w.Run());
  w.Set(u"ExportFragment", u"expFull");
  EXPECT_TRUE(w.Run());
  ASSERT_EQ(w.App->Calls.size(), 5u);
  // One row for each Run above, in the same order. The last is a full export, which keeps the root
  // element although NoHeaderForFragment is still True, because that setting concerns fragments
  // only.
  const struct {
    const char16_t* Operation;
    String ID;
    bool Root;
  } expected[] = {{u"target", u"", true},
                  {u"target", second->GetID(), true},
                  {u"target", second->GetID(), false},
                  {u"action", u"{00000000-0000-0000-0000-00000000BEEF}", false},
                  {u"current", u"", true}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w.App->Calls[i].Operation, expected[i].Operation);
    EXPECT_EQ(w.App->Calls[i].ID, expected[i].ID);
    EXPECT_EQ(w.App->Calls[i].Options.Contains(eoIncludeXMLRoot), expected[i].Root);
    EXPECT_EQ(w.App->Calls[i].File, u"/out/log.xml");
    // The action passes its own ID as the source with every kind of export.
    EXPECT_EQ(w.App->Calls[i].SourceID, w.Action->GetObjectID());
  }
  // The marker goes before every export.
  Integer markers = 0;
  // The comparison adds 1 or 0, so this counts the markers. Five runs give five, including the one
  // for the unknown list.
  for (const TContextCall& call : w.Context->Calls()) markers += call.Operation == u"SendExportLogMessage";
  EXPECT_EQ(markers, 5);
}

TEST(ExportLogAction, AnIncludedProjectExportsItsDefaultListUnlessFromRoot) {
  TActionWorld w;
  // In an included project a plain full export narrows to the Default list, and so it arrives as a
  // target export. ExportFromRoot turns that off and asks for the current log with its own option.
  w.Project->SetIsIncluded(true);
  Ref<ITarget> main = w.Project->GetActionLists()->GetListByName(u"Default");
  ASSERT_TRUE(main);
  EXPECT_TRUE(w.Run());
  w.Set(u"ExportFromRoot", u"True");
  EXPECT_TRUE(w.Run());
  ASSERT_EQ(w.App->Calls.size(), 2u);
  EXPECT_EQ(w.App->Calls[0].Operation, u"target");
  EXPECT_EQ(w.App->Calls[0].ID, main->GetID());
  EXPECT_EQ(w.App->Calls[1].Operation, u"current");
  EXPECT_TRUE(w.App->Calls[1].Options.Contains(eoExportFromRoot));
  // Without a "Default" list the action fails with a message of its own.
  w.Set(u"ExportFromRoot", u"False");
  // The list is found by name, so renaming it is enough to make the lookup fail. The call count
  // staying at 2 shows that the action stopped before asking for an export.
  main->SetListName(u"Other");
  EXPECT_FALSE(w.Run());
  EXPECT_EQ(w.App->Calls.size(), 2u);
  EXPECT_EQ(w.Context->Errors().back(),
            u"Error Exporting Log : the included project has no action list named \"Default\"");
}

TEST(ExportLogAction, WithoutAnApplicationObjectItFails) {
  TActionWorld w;
  // Only the context's reference is cleared, so the action gets null when it asks and has to turn
  // that into an error line.
  w.Context->ApplicationInstance = nullptr;
  EXPECT_FALSE(w.Run());
  const std::vector<String> errors = w.Context->Errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(),
                      u"Error Exporting Log : Error: Call to GetApplicationInstance failed!"),
            errors.end());
}

// A real run written through the log receiver, exported by the action at its end.
class ExportLogRun : public ::testing::Test {
 protected:
  // Dir is declared before Env, so the folder exists when TMPDIR is pointed at it, and the
  // variable is restored before the folder goes.
  ExportLogRun() : Env("TMPDIR", Dir.Str()) {}

  // 200 delays that complete at once, then the export action; the run's outcome.
  bool RunProject(const std::function<void(const Ref<TExportLogAction>&)>& configure) {
    Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
    Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
    for (int i = 0; i < 200; ++i) {
      Ref<TZCDelayAction> delay = Make<TZCDelayAction>();
      delay->SetDescription(u"step " + IntToStr(i));
      SetPropAsString(delay.get(), u"Delay", u"0");
      root->AddChildAction(Ref<IZCAction>(delay.get()));
    }
    Ref<TExportLogAction> exportAction = Make<TExportLogAction>();
    // Runs before the project is saved, so the settings have to pass through the file before they
    // take effect in the loaded copy.
    configure(exportAction);
    root->AddChildAction(Ref<IZCAction>(exportAction.get()));
    const String file = FromUTF8((Dir.Path() / "run.lmp5").string());
    EXPECT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));

    Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
    // The run uses the project read back from disk, not the objects built above.
    app->LoadProject(file, TProjectLogMode::Load, nullptr, false, nullptr);
    TProjectRunner runner;
    int completed = 0;
    runner.OnCompleted = [&](TProjectRunner&) { ++completed; };
    runner.Init(Make<TStepper>());
    runner.SetProject(app, app->GetProject());
    runner.Run();
    // Stops after 600 pumps, so a run that never completes fails the check below and does not hang
    // the suite.
    for (int i = 0; i < 600 && completed == 0; ++i) runner.Pump(100);
    EXPECT_EQ(completed, 1);
    const bool result = runner.RunResult();
    runner.Shutdown();
    // Flushed before the archive is read, since messages still held by the receiver would be
    // missing from it.
    if (Ref<IZCLogReceiver> receiver = app->GetLogReceiver()) receiver->Flush();
    Messages.clear();
    // Collects the message texts of the actions in error from the latest run. If there is no log
    // or no run the list stays empty, and a test that expects a message fails on that.
    if (Ref<IZCLogArchive> log = app->GetLogFile())
      if (Ref<IZCBuildHistoryItem> run = log->GetLatestBuildHistoryItem()) {
        Ref<IZCLogItemCollection> errors = log->GetActionsInError(run->GetBuildID(), 0);
        for (Integer i = 0; errors && i < errors->GetCount(); ++i) {
          Ref<IZCLogMessagesCollection> m = log->GetMessagesForLogItem(run->GetBuildID(), errors->GetLogItem(i)->GetLogID());
          for (Integer j = 0; j < m->GetCount(); ++j) Messages.push_back(m->GetLogMessageItem(j)->GetText());
        }
      }
    app->CloseProject();
    return result;
  }
  String Out(const char* name) const { return FromUTF8((Dir.Path() / name).string()); }

  TempDir Dir;
  TScopedEnv Env;
  std::vector<String> Messages;  // of the failed actions
};

TEST_F(ExportLogRun, AnXMLExportHoldsEveryActionBeforeIt) {
  RunProject([&](const Ref<TExportLogAction>& a) {
    SetPropAsString(a.get(), u"OutputFile", Out("log.xml"));
    SetPropAsString(a.get(), u"ExportFormat", u"efXML");
  });
  const std::string xml = ReadBytes(Dir.Path() / "log.xml");
  // The 200 delays and the export action itself. The space after the name keeps "<actionlist" out
  // of the count.
  ASSERT_EQ(Count(xml, "<action "), 201u);
  // The first 200 completed; the last is the export action itself, not ended while it writes.
  size_t at = 0;
  for (int i = 0; i < 201; ++i) {
    at = xml.find("<action ", at);
    // Cut at the first closing bracket, so the attributes checked belong to this element and not
    // to a later one.
    const std::string element = xml.substr(at, xml.find('>', at) - at);
    if (i < 200) {
      EXPECT_NE(element.find("statusText=\"Completed\""), std::string::npos) << i;
      EXPECT_NE(element.find("name=\"step " + std::to_string(i) + "\""), std::string::npos) << i;
    } else {
      EXPECT_NE(element.find("name=\"Export log as XML"), std::string::npos) << element;
    }
    // Steps past the match just handled; without it the next search would find the same element
    // again.
    ++at;
  }
  // The header has to start at offset 3, right after the three bytes of a UTF-8 byte order mark.
  EXPECT_EQ(xml.rfind("<?xml version = \"1.0\" encoding=\"UTF-8\"?>\r\n<zc6log ", 3), 3u);
  // The run is going on while it exports: it, its list and the export action read as they stand, not as a run
  // cut short.
  const std::string root = xml.substr(xml.find("<zc6log "), xml.find('>', xml.find("<zc6log ")) - xml.find("<zc6log "));
  EXPECT_NE(root.find(" result=\"1\""), std::string::npos) << root;
  const size_t listAt = xml.find("<actionlist name=\"Default\"");
  ASSERT_NE(listAt, std::string::npos);
  EXPECT_NE(xml.substr(listAt, xml.find('>', listAt) - listAt).find(" result=\"1\""), std::string::npos);
  // With every start tag covered, this catches a failed result on any other element that the two
  // checks above do not look at.
  EXPECT_EQ(Count(xml, " result=\"0\""), 0u);
}

TEST_F(ExportLogRun, HTMLGoesThroughBothStyleSheetsAndLeavesNoXMLBehind) {
  for (const char16_t* style : {u"Flat", u"Tree"}) {
    SCOPED_TRACE(StringToUTF8(style));
    const String out = Out("log.html");
    RunProject([&](const Ref<TExportLogAction>& a) {
      SetPropAsString(a.get(), u"OutputFile", out);
      SetPropAsString(a.get(), u"ExportFormat", u"efHTML");
      // Both styles must pass the same checks, the dark colour included, so the theme has to work
      // with either style sheet.
      SetPropAsString(a.get(), u"HTMLStyle", style);
      SetPropAsString(a.get(), u"HTMLTheme", u"Dark");
      SetPropAsString(a.get(), u"IncludeHeading", u"True");
      SetPropAsString(a.get(), u"IncludeSummary", u"True");
    });
    const std::string html = ReadBytes(ToUTF8(out));
    EXPECT_NE(html.find("<html"), std::string::npos);
    EXPECT_NE(html.find("succeeded.</p>"), std::string::npos);  // the run going on, not one cut short
    EXPECT_NE(html.find("step 199"), std::string::npos);
    EXPECT_NE(html.find("#1e1e1e"), std::string::npos);  // the dark theme
    // The HTML is made from an XML file written first, and the redirected TMPDIR brings that file
    // into this folder. A name still starting with ZC would be one that was left behind.
    for (const auto& entry : fs::directory_iterator(Dir.Path()))
      EXPECT_NE(entry.path().filename().string().rfind("ZC", 0), 0u) << entry.path();
    // Removed so the second style cannot pass on the file written by the first.
    fs::remove(ToUTF8(out));
  }
}

TEST_F(ExportLogRun, AMissingFolderFailsTheActionWithItsMessage) {
  for (const char16_t* format : {u"efXML", u"efHTML"}) {
    SCOPED_TRACE(StringToUTF8(format));
    EXPECT_FALSE(RunProject([&](const Ref<TExportLogAction>& a) {
      // The folder "missing" is never created, so the write fails in either format.
      SetPropAsString(a.get(), u"OutputFile", Out("missing/log.out"));
      SetPropAsString(a.get(), u"ExportFormat", format);
    }));
    bool reported = false;
    // RunProject filled the list from the failed actions, so this shows that the reason reached
    // the stored log and not only that the run failed.
    for (const String& m : Messages) reported = reported || m.starts_with(u"Error Exporting Log : ");
    EXPECT_TRUE(reported);
  }
}

}  // namespace
}  // namespace Kestrix::Testing
