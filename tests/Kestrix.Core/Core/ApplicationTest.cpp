/*
 * Drives the application object through its life: loading a project, saving it under the same or
 * another name, resetting its variables, choosing and checking its log file, and including one
 * project in another. Most tests write a project into the fixture's own temporary folder, open it,
 * act on the object and then check both its answers and the files left on disk. Tests that ask for
 * log names, the log pre-check or the temporary log make TZCApplication itself; the others work
 * through IZCApplicationInstance. Tests of the run log queue messages with PostRun and depend on a
 * save or a close to bring them into the log. Where a lock has to be held, a child process takes
 * it, and two pipe signals keep parent and child in step.
 */
#include "Core/Kestrix.Core.Application.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "Core/Actions/Kestrix.Core.Actions.BaseUserAction.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.History.h"
#include "Core/Logging/Kestrix.Core.Logging.Receiver.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Messages.h"
#include "Core/Options/Kestrix.Core.Options.Logging.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/Utils/Kestrix.Core.Utils.Windows.h"
#include "Core/Utils/Kestrix.Core.Utils.XML.h"
#include "Core/Variables/Kestrix.Core.Variables.GlobalNamespaceManager.h"
#include "Kestrix.Core/Core/Actions/ActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/RecordingActionContext.h"
#include "Core/Messaging/Kestrix.Core.Messaging.Interfaces.h"
#include "RTL/Classes.h"
#include "RTL/Reflection.h"
#include "RTL/SyncObjs.h"
#include "TestSupport.h"

namespace Kestrix::Testing {

// A user-defined action as a project stores it; without a package its ActionTypeID stays empty.
class TAppPackageAction : public TZCBaseUserAction {
  KX_REFLECT(TAppPackageAction)

 protected:
  // This and DoCustomValidate return true, so when the tests see the action fail to validate or to
  // run, the failure comes from outside these overrides.
  bool DoCustomExecute(const Ref<ICustomActionExecuteContext>&) override { return true; }
  bool DoCustomValidate(const Ref<ICustomActionValidateContext>&) override { return true; }
  void DoCustomLoaded(const Ref<ICustomActionDesignTimeContext>&) override {}
  void DoCustomPropertiesChanged(const Ref<ICustomActionDesignTimeContext>&) override {}
};

KX_REGISTER_CLASS(TAppPackageAction, TZCBaseUserAction) { c.Attribute<SerializeAsAttribute>(u"action.testpackage"); }
KX_ACTION_CLASS(TAppPackageAction, {.ActionName = u"Test Package Action"});

namespace {

// Handed to the startup as a CoreActions step, so no test has to register the class before it
// reads or writes a project that uses it.
void RegisterApplicationTestActions() { RegisterActionClass<TAppPackageAction>(); }
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterApplicationTestActions);

namespace fs = std::filesystem;

// Goes through UTF-8 because a path gives narrow bytes here while String holds char16_t text.
String Text(const fs::path& p) { return FromUTF8(p.string()); }

// The description is the tests' handle on an action: RootDescriptions compares it after a load,
// and the definition callback is given it as the action's name.
Ref<IZCAction> AddAction(const Ref<IZCAction>& parent, const Ref<IZCAction>& action, const String& description) {
  action->SetDescription(description);
  parent->AddChildAction(action);
  return action;
}

// A project of three actions under the main list's root: "before", a user action "lost" without its package,
// "after".
Ref<IZCProject> ProjectWithLostAction() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
  // The temporary from Make lives until the end of the full expression, so the object still has an
  // owner while the interface reference is built from the raw pointer.
  AddAction(root, Ref<IZCAction>(Make<TTestAction>().get()), u"before");
  AddAction(root, Ref<IZCAction>(Make<TAppPackageAction>().get()), u"lost");
  AddAction(root, Ref<IZCAction>(Make<TTestAction>().get()), u"after");
  return project;
}

// ASSERT_TRUE needs a function that returns void. A failure here leaves only this helper: the
// calling test is marked as failed but runs on, so a later error in it may just follow from this
// one.
void WriteProject(const Ref<IZCProject>& project, const String& file) {
  ASSERT_TRUE(TProjectWriterFactory::CreateWriter(file)->WriteToFile(project, file, nullptr));
}

// Keeps the order of the children, so comparing the result with one list checks the number of
// actions, their order and their names together.
std::vector<String> RootDescriptions(const Ref<IZCProject>& project) {
  std::vector<String> result;
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
  for (Integer i = 0; i < root->GetChildActionCount(); ++i) result.push_back(root->GetChildAction(i)->GetDescription());
  return result;
}

// The project as the text format writes it.
std::string ProjectText(const Ref<IZCProject>& project) {
  // The bytes are copied out with an explicit size, so the text needs no terminator and outlives
  // the stream. Two projects are taken as equal when these texts are equal.
  TMemoryStream stream;
  TDSLProjectWriter().WriteToStream(project, &stream, nullptr, true);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

// Compares variables as text, whatever type the variant holds.
String Value(const Ref<IVariableNameSpace>& ns, const String& name) { return VarToStr(ns->GetVariableValue(name)); }

class Application : public ::testing::Test {
 protected:
  // Temporary logs go below the test's own folder.
  Application() : Env("TMPDIR", Dir.Str()) {}

  String Path(const char* name) const { return Text(Dir.Path() / name); }

  // A stand-alone object with the project loaded; a failed load raises.
  static Ref<IZCApplicationInstance> Open(const String& file, TProjectLogMode mode) {
    // The third and fourth arguments of LoadProject are the parent object and the hook flag, which
    // only the test of included projects sets. With nullptr and false the object stands alone.
    Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
    app->LoadProject(file, mode, nullptr, false, nullptr);
    return app;
  }

  // Saves a project just as the container makes it, with nothing added, and returns the full path
  // for the load that follows.
  String SaveNewProject(const char* name) {
    const String file = Path(name);
    WriteProject(TCoreIoC::Resolve<IZCProject>(), file);
    return file;
  }

  // Must stay declared before Env: members are built in the order of declaration, and the
  // initialiser of Env reads the folder's path. They are destroyed in reverse, so the folder
  // outlasts the environment setting that points to it.
  TempDir Dir;
  TScopedEnv Env;
};

TEST_F(Application, TheBuiltInProjectVariablesFollowTheFileName) {
  fs::create_directories(Dir.Path() / "t");
  const String dir = Path("t");
  // The name is split at its last dot. "My App.v2.lmp5" gives PROJECTFILE "My App.v2" and
  // PROJECTEXT ".lmp5", with the dot kept in the extension.
  struct Case {
    const char16_t* Name;
    const char16_t* File;  // PROJECTFILE
    const char16_t* Ext;
  } cases[] = {
      {u"My App.v2.lmp5", u"My App.v2", u".lmp5"},
      // Only the trailing extension goes.
      {u"a.lmp5.old.lmp5", u"a.lmp5.old", u".lmp5"},
      {u"plain.lmx5", u"plain", u".lmx5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    const String file = dir + u"/" + c.Name;
    WriteProject(TCoreIoC::Resolve<IZCProject>(), file);
    Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
    Ref<IVariableNameSpace> ns = app->GetVariableNameSpace();
    // Each of the four names exists twice, bare and with the prefix, so PROJECTDIR and
    // LMPROJECTDIR must give the same value.
    for (const char16_t* prefix : {u"", u"LM"}) {
      const String p(prefix);
      EXPECT_EQ(Value(ns, p + u"PROJECTDIR"), dir);
      EXPECT_EQ(Value(ns, p + u"PROJECTFILENAME"), c.Name);
      EXPECT_EQ(Value(ns, p + u"PROJECTFILE"), c.File);
      EXPECT_EQ(Value(ns, p + u"PROJECTEXT"), c.Ext);
      // The default has to follow the file name as well as the value, because a reset puts a
      // variable back to its default and would otherwise lose the name.
      EXPECT_EQ(ns->ResolveVariable(p + u"PROJECTFILE")->GetDefaultValue(), c.File);
    }
    // LMPROJECT holds the full path, folder and extension included, and is checked under this one
    // spelling.
    EXPECT_EQ(Value(ns, u"LMPROJECT"), file);
    EXPECT_EQ(ns->ResolveVariable(u"LMPROJECT")->GetDefaultValue(), file);
  }
}

TEST_F(Application, ARunGetsPrivateClonesChainedProjectApplicationEnvironment) {
  const String file = SaveNewProject("chain.lmp5");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  Ref<IGlobalVariableNameSpaceManager> manager = TCoreGlobalVariableNamespaceManager::Service();
  Ref<IVariableNameSpace> project = app->GetProject()->GetVariables();
  // The chain is walked upwards from the project's own variables. The assertions on each link stop
  // the test before a null parent is used.
  Ref<IVariableNameSpace> application = project->GetParentNamespace();
  ASSERT_TRUE(application);
  Ref<IVariableNameSpace> environment = application->GetParentNamespace();
  ASSERT_TRUE(environment);
  EXPECT_EQ(application->GetNameSpaceScope(), TVariableScope::vtSystem);
  EXPECT_EQ(environment->GetNameSpaceScope(), TVariableScope::vtEnvironment);
  EXPECT_FALSE(application == manager->GetSystemVariableNamespace());
  EXPECT_FALSE(environment == manager->GetEnvironmentVariableNamespace());
  // Every change is posted on the object's variable channel, stamped with the project's id.
  EXPECT_TRUE(application->GetMessageChannel() == app->GetVariableMessageChannel());
  EXPECT_TRUE(environment->GetMessageChannel() == app->GetVariableMessageChannel());
  EXPECT_EQ(app->GetVariableMessageChannel()->GetOwnerID(), app->GetProject()->GetProjectID());

  // A change in the run's clone never reaches the process-wide namespace.
  const String before = Value(manager->GetSystemVariableNamespace(), u"PROJECTDIR");
  // The value goes in through the project's namespace but belongs to the variable in the
  // application namespace above it, which is where the next check finds it. The process-wide value
  // was read beforehand, so the last check holds whatever that value was.
  project->SetVariableValue(u"PROJECTDIR", Variant(String(u"/elsewhere")));
  EXPECT_EQ(Value(application, u"PROJECTDIR"), u"/elsewhere");
  EXPECT_EQ(Value(manager->GetSystemVariableNamespace(), u"PROJECTDIR"), before);
}

TEST_F(Application, BadInputGivesItsExactText) {
  Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
  const String missing = Path("missing.lmp5");
  EXPECT_EQ(MessageOf([&] { app->LoadProject(missing, TProjectLogMode::Load, nullptr, false, nullptr); }),
            u"File : " + missing + u" - does not exist!");

  // A damaged project: the reader's own text, nothing loaded, the file and its log left alone.
  const String damaged = Path("damaged.lmp5");
  const std::string bytes = "project {{{ not a project";
  WriteFileBytes(Dir.Path() / "damaged.lmp5", bytes);
  // The reader is called directly first, so the expected text comes from the reader itself and the
  // test doesn't depend on its wording.
  const String readerText =
      MessageOf([&] { TProjectReaderFactory::CreateReader(damaged)->LoadFromFile(damaged); });
  // Without this check a reader that accepted the damaged bytes would leave a marker, not an error
  // text, to compare with.
  ASSERT_NE(readerText, u"<nothing raised>");
  // The load raises its own exception class but passes on the reader's message unchanged, so class
  // and message are compared together.
  EXPECT_EQ(MessageOf([&] { app->LoadProject(damaged, TProjectLogMode::Load, nullptr, false, nullptr); },
                      TMessageForm::ClassAndMessage),
            u"EZCProjectLoadException: " + readerText);
  // The mode was Load, yet a failed read must leave no project in the object, must not rewrite the
  // file and must not start a log beside it.
  EXPECT_FALSE(app->GetProjectLoaded());
  EXPECT_EQ(ReadFileBytes(Dir.Path() / "damaged.lmp5"), bytes);
  EXPECT_FALSE(fs::exists(Dir.Path() / "damaged.log5"));
}

TEST_F(Application, TheFileVersionFollowsTheExtension) {
  // The pairs show three rules: letter case does not matter (".LMZ" is lm1), a name without an
  // extension counts as lm5, and a dot in a folder name is no extension, so "/d.lmp/a" is lm5 too.
  struct Case {
    const char16_t* Name;
    TProjectFileVersion Version;
  } cases[] = {
      {u"a.lmp", TProjectFileVersion::lm1},  {u"a.LMZ", TProjectFileVersion::lm1},
      {u"a.lmp2", TProjectFileVersion::lm2}, {u"a.lmz2", TProjectFileVersion::lm2},
      {u"a.lmp3", TProjectFileVersion::lm3}, {u"a.lmz3", TProjectFileVersion::lm3},
      {u"a.lmp4", TProjectFileVersion::lm4}, {u"a.Lmz4", TProjectFileVersion::lm4},
      {u"a.lmp5", TProjectFileVersion::lm5}, {u"a.lmx5", TProjectFileVersion::lm5},
      {u"a", TProjectFileVersion::lm5},      {u"/d.lmp/a", TProjectFileVersion::lm5},
  };
  Ref<IZCApplicationInstance> app = NewApplicationInstance(false);
  for (const Case& c : cases) {
    // Only the name is set. No such file is made, so the version has to come from the text of the
    // name alone.
    app->SetProjectFileName(c.Name);
    EXPECT_EQ(app->GetProjectFileVersion(), c.Version) << StringToUTF8(c.Name);
  }
}

// A user action whose package is missing stays where it was, with its siblings, through a load and a save.
TEST_F(Application, AnActionWithoutItsDefinitionSurvivesLoadAndSave) {
  const String file = Path("lost.lmp5");
  WriteProject(ProjectWithLostAction(), file);
  const std::vector<String> all = {u"before", u"lost", u"after"};

  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  EXPECT_EQ(RootDescriptions(app->GetProject()), all);
  const String saved = Path("saved.lmp5");
  // Saving under a second name and reading that file back sends the lost action through the reader
  // and the writer twice, so anything dropped on the way shows in the comparisons below.
  ASSERT_TRUE(app->SaveProject(saved, true));
  Ref<IZCApplicationInstance> again = Open(saved, TProjectLogMode::DontLoad);
  EXPECT_EQ(RootDescriptions(again->GetProject()), all);
  // Equal descriptions would not show a lost property, so the whole text of both projects is
  // compared as well.
  EXPECT_EQ(ProjectText(again->GetProject()), ProjectText(app->GetProject()));

  // It fails when validated and when run.
  Ref<IZCAction> lost = again->GetProject()->GetActionLists()->GetListByIndex(0)->GetRootAction()->GetChildAction(1);
  Ref<IZCActionValidateErrorList> errors = TCoreIoC::Resolve<IZCActionValidateErrorList>();
  // Index 1 is "lost", between "before" and "after".
  EXPECT_FALSE(lost->InternalValidate(again, errors, false));
  ASSERT_EQ(errors->GetErrorCount(), 1);
  Ref<IZCActionValidationError> entry = errors->GetValidationErrors(0);
  // One entry in the form name=message. The expected text includes the line break that ends it.
  EXPECT_EQ(entry->GetErrors()->Text(), u"Action=Action Definition (zcap) Missing for this action.\r\n");
  // Starting and running are done on the class, so the object behind the interface is fetched and
  // cast; the check after it guards against another class having taken its place.
  auto* action = dynamic_cast<TZCBaseUserAction*>(lost->GetObjectImplmentation());
  ASSERT_NE(action, nullptr);
  Ref<Testing::TRecordingActionContext> context = Make<Testing::TRecordingActionContext>();
  // StartAction hands over the context, so it must come before Execute. The context then collects
  // the error that is read at the end.
  action->StartAction(context);
  EXPECT_FALSE(action->Execute());
  action->EndAction(false);  // the started action holds its context, which records the action
  EXPECT_EQ(context->Errors(), std::vector<String>{u"Action Definition Missing for this Action!"});
}

// Runs the same project with no callback, with one that lets the load go on and with one that
// stops it.
TEST_F(Application, TheHostCallbackDecidesWhetherAMissingDefinitionFailsTheLoad) {
  const String file = Path("lost.lmp5");
  WriteProject(ProjectWithLostAction(), file);
  struct Case {
    const char* Name;
    bool SetCallback;
    bool Raise;
    const char16_t* Error;  // nullptr: the load succeeds with all three actions
  } cases[] = {
      {"no callback", false, false, nullptr},
      {"callback keeps it", true, false, nullptr},
      {"callback raises", true, true, u"EZCProjectLoadException: ZCAP Definition not found for action: lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<String> asked;
    Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
    // The callback gets the action's name and answers through the reference parameter raise. It
    // has to be set before the load, since it is asked while the project is being read.
    if (c.SetCallback)
      app->SetZCAPDefnNotFoundProc([&](const String& name, bool& raise) {
        asked.push_back(name);
        raise = c.Raise;
      });
    if (c.Error) {
      EXPECT_EQ(MessageOf([&] { app->LoadProject(file, TProjectLogMode::DontLoad, nullptr, false, nullptr); },
                          TMessageForm::ClassAndMessage),
                c.Error);
      // When the callback asks for the error, the object must not keep a half-read project.
      EXPECT_FALSE(app->GetProjectLoaded());
    } else {
      ASSERT_TRUE(app->LoadProject(file, TProjectLogMode::DontLoad, nullptr, false, nullptr));
      EXPECT_EQ(RootDescriptions(app->GetProject()), (std::vector<String>{u"before", u"lost", u"after"}));
    }
    // Exact equality shows that the callback was asked once, about "lost" only and not about its
    // two siblings, also when it ended the load.
    EXPECT_EQ(asked, c.SetCallback ? std::vector<String>{u"lost"} : std::vector<String>{});
  }
}

TEST_F(Application, ASaveCalledFromInsideASaveReturnsFalseAndWritesNothing) {
  const String file = SaveNewProject("outer.lmp5");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  // A copy taken before the hook goes in. The hooked writer calls this copy for the real work;
  // going through the global there would call the hook again without end.
  TTextProjectFormat format = TextProjectFormat.Get();
  // Starts at -1 so that a hook that never ran is told apart from a nested save that returned
  // false, which gives 0.
  int nested = -1;
  TTextProjectFormat hooked = format;
  hooked.Write = [&](const Ref<IZCProject>& project, TStream* stream, TEncoding* encoding) {
    // This runs while the outer SaveProject is still writing, so the object is asked to save again
    // from inside its own save.
    nested = app->SaveProject(Path("inner.lmp5"), false) ? 1 : 0;
    format.Write(project, stream, encoding);
  };
  {
    // The hook holds references to locals of this test, so its life is limited to this block and
    // to the one save it is meant for.
    TScopedHook<TTextProjectFormat> hook(TextProjectFormat, hooked);
    EXPECT_TRUE(app->SaveProject(Path("copy.lmp5"), false));
  }
  // The nested save ran and was refused, while the outer one went through and wrote its file.
  EXPECT_EQ(nested, 0);
  EXPECT_FALSE(fs::exists(Dir.Path() / "inner.lmp5"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "copy.lmp5"));
}

TEST_F(Application, WithoutAProjectTheObjectListIsEmptyNotNil) {
  Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
  Ref<IProjectObjectList> list = app->GetObjectList(cFileSetObjectCategory);
  // The list itself must exist even with no project, so that a caller can ask for its count
  // without a null check first. A single object asked for by name does come back as null.
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Get_Count(), 0);
  EXPECT_FALSE(app->GetRegisteredObject(u"any", cFileSetObjectCategory));
  EXPECT_FALSE(app->GetModified());
}

// The log configuration beside the project picks the log's folder; a missing folder is made.
TEST_F(Application, ALogConfigurationPicksTheLogFolder) {
  const String machine = TWindowsUtils::MachineName();
  const String user = TWindowsUtils::WindowsUserID();
  // The section is the machine's name or "default", the key the user's ID or "default". The cases
  // show that machine with user beats default with default, and that the machine's default beats
  // the user's entry under [default]. When no usable value is found, the folder of the project is
  // taken.
  struct Case {
    const char* Name;
    String Config;  // {dir} stands for the test's folder
    const char* Folder;  // nullptr: beside the project
  } cases[] = {
      {"only default/default, folder missing", u"[default]\ndefault={dir}/logs/deep\n", "logs/deep"},
      {"machine and user first", u"[default]\ndefault={dir}/d\n[" + machine + u"]\n" + user + u"={dir}/mu\n", "mu"},
      {"machine default before default user",
       u"[default]\n" + user + u"={dir}/du\n[" + machine + u"]\ndefault={dir}/md\n", "md"},
      {"an empty value counts as not found", u"[default]\ndefault=\n", nullptr},
      {"a folder that cannot be made counts as not found", u"[default]\ndefault={dir}/file.txt/sub\n", nullptr},
  };
  // An ordinary file, so that the last case's folder "file.txt/sub" can't be created below it.
  WriteFileBytes(Dir.Path() / "file.txt", "x");
  // One object serves all the cases while the configuration file changes under it, so the file has
  // to be read anew at each call.
  Ref<TZCApplication> app = Make<TZCApplication>(true);
  app->SetProjectFileName(Path("My App.lmp5"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The configuration carries the project's base name with its own extension, which is how "My
    // App.lmp5" finds it.
    WriteFileBytes(Dir.Path() / "My App.lmlcfg", StringToUTF8(StringReplaceAll(c.Config, u"{dir}", Dir.Text())));
    const String folder = c.Folder ? Path(c.Folder) : Dir.Text();
    EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::UseConfig), folder + u"/My App.log5");
    // GetLogFileName does more than work out a name: with "logs/deep" neither level exists
    // beforehand, and both must be there once it returns.
    if (c.Folder) {
      EXPECT_TRUE(fs::is_directory(Dir.Path() / c.Folder));
    }
    // Without the mode the configuration is not read.
    EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::Load), Path("My App.log5"));
  }
}

// In the older spelling the space and the hyphen become underscores: "My App-1" is "My_App_1".
TEST_F(Application, TheLogNameTakesTheOlderSpellingWhenThatFileExists) {
  Ref<TZCApplication> app = Make<TZCApplication>(true);
  app->SetProjectFileName(Path("My App-1.lmp5"));
  EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::Load), Path("My App-1.log5"));
  // The log's extension follows the version passed in, not the project's own extension, so ".lmp5"
  // with lm4 gives ".log4".
  EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm4, TProjectLogMode::Load), Path("My App-1.log4"));
  // An empty file is enough to switch the answer to the older name; its contents play no part.
  WriteFileBytes(Dir.Path() / "My_App_1.log5", "");
  EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::Load), Path("My_App_1.log5"));
  // Without a project name there is nothing to derive a log from, and the answer is an empty
  // string rather than a bare extension.
  app->SetProjectFileName(String());
  EXPECT_EQ(app->GetLogFileName(TProjectFileVersion::lm5, TProjectLogMode::Load), String());
}

TEST_F(Application, ThePreCheckRefusesAReadOnlyOrLockedLogAndOpensNothing) {
  Ref<TZCApplication> app = Make<TZCApplication>(true);
  const String log = Path("p.log5");
  // Starts with text in it to show that a passing check clears the message and doesn't leave an
  // earlier one standing.
  String message = u"stale";
  // A log that does not exist yet passes, and nothing is made beside it.
  EXPECT_TRUE(app->PreCheckProjectLogfile(log, message));
  EXPECT_EQ(message, String());
  EXPECT_FALSE(fs::exists(Dir.Path() / "p.lm5lck"));

  WriteFileBytes(Dir.Path() / "p.log5", "rows");
  // A check on an existing log must also leave no lock file behind, so asking does not get in the
  // way of a later open.
  EXPECT_TRUE(app->PreCheckProjectLogfile(log, message));
  EXPECT_FALSE(fs::exists(Dir.Path() / "p.lm5lck"));

  // The mode bits decide, also for root.
  ::chmod((Dir.Path() / "p.log5").c_str(), 0444);
  // The refusal comes with its reason in the message, here with the log's full path added.
  EXPECT_FALSE(app->PreCheckProjectLogfile(log, message));
  EXPECT_EQ(message, u"Log file is read only: " + log);
  ::chmod((Dir.Path() / "p.log5").c_str(), 0644);

  // Another process holds the lock file.
  TPipeSignal locked, done;
  const std::string lockFile = (Dir.Path() / "p.lm5lck").string();
  // The child takes the lock, reports through locked and then keeps the descriptor open until done
  // arrives. If it can't get the lock it returns false, its signal never comes and the wait in the
  // parent fails.
  pid_t child = SpawnChild([&] {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
    locked.Post();
    return done.WaitFor();
  });
  // Without this wait the check could run before the child has its lock, and would pass by chance
  // of timing.
  ASSERT_TRUE(locked.WaitFor());
  EXPECT_FALSE(app->PreCheckProjectLogfile(log, message));
  EXPECT_EQ(message, u"Log file is locked by another Lumacron instance");
  done.Post();
  // Waiting for the child to end makes sure that its descriptor is closed, and its lock gone with
  // it, before the next check.
  EXPECT_EQ(WaitChild(child), 0);
  // The child does not remove the lock file, so this pass shows that a held lock is what counts,
  // not a lock file lying there.
  EXPECT_TRUE(app->PreCheckProjectLogfile(log, message));
  EXPECT_EQ(ReadFileBytes(Dir.Path() / "p.log5"), "rows");
}

TEST_F(Application, ASideFileThatCannotBeWrittenGivesItsText) {
  const String file = SaveNewProject("side.lmp5");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  // A folder where the side file should be: it can be neither replaced nor written.
  const String info = app->GetProject()->GetProjectInfoFilename();
  // The folder gets a subfolder so that it isn't empty: an empty one could be removed and the side
  // file put in its place.
  fs::create_directories(StringToUTF8(info) + "/x");
  // Gives the project a value of its own to keep, stored under an action's ID.
  app->GetProject()->ProjectInfoActionPersistValue(u"{A}", u"v", u"1");
  const String message = MessageOf([&] { app->SaveProject(file, false); });
  const String prefix = u"Unable to save project information: " + file + u" : ";
  // Only the fixed part is compared. The reason that follows comes from the failing write, so the
  // next line merely asks that there is one.
  EXPECT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_GT(message.size(), prefix.size());
}

// Legacy projects read their side files with the upgrade; the legacy reader is a stand-in here.
TEST_F(Application, AnOlderProjectImportsItsOlderSideFiles) {
  // The reader ignores the stream and returns a new project. The word "legacy" in the file is
  // therefore never parsed, and the value checked below can only have come from the side file.
  TScopedHook<TLegacyProjectRead> reader(LegacyProjectFormat, [](TStream*, TProjectFileVersion) {
    return TCoreIoC::Resolve<IZCProject>();
  });
  WriteFileBytes(Dir.Path() / "old.lmp4", "legacy");
  // The section is the action's ID and the line below it a name with its value. The file is found
  // by the project's base name, "old".
  WriteFileBytes(Dir.Path() / "old.zcd", "[{AAAA}]\nkept=yes\n");
  Ref<IZCApplicationInstance> app = Open(Path("old.lmp4"), TProjectLogMode::DontLoad);
  EXPECT_EQ(app->GetProjectFileVersion(), TProjectFileVersion::lm4);
  EXPECT_EQ(app->GetProject()->ProjectInfoActionRetrieveValue(u"{AAAA}", u"kept"), u"yes");
}


TEST_F(Application, TheProjectExportsAsKXXMLWithTheApplicationVariablesOnRequest) {
  const String file = SaveNewProject("export.lmp5");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  // The second argument decides whether the application's variables are included, so both settings
  // are tried on the same object.
  for (bool system : {false, true}) {
    SCOPED_TRACE(system);
    Ref<TXMLDocument> doc = app->ExportProjectAsXML(false, system);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentElement().NodeName(), u"KXXML");
    const String xml = doc->XML();
    // The project is named after its file.
    EXPECT_NE(xml.find(u"export.lmp5"), String::npos);
    // The name must be present exactly when it was asked for: this compares two booleans, so both
    // passes are checked by one line.
    EXPECT_EQ(xml.find(u"LMPROJECTFILENAME") != String::npos, system);
  }
}

// Collapsed nodes and breakpoints go to the two side files and come back on the actions they belong to.
TEST_F(Application, ActionStatesGoThroughTheSideFiles) {
  const String file = Path("states.lmp5");
  WriteProject(ProjectWithLostAction(), file);
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  Ref<IZCAction> root = app->GetProject()->GetActionLists()->GetListByIndex(0)->GetRootAction();
  // The first action is collapsed and the third gets the breakpoint, with the second left plain. A
  // state restored to a neighbour would then show up in the checks after the reload.
  root->GetChildAction(0)->SetNodeCollapsed(true);
  root->GetChildAction(2)->CreateBreakPoint()->SetCondition(u"1 = 1");
  // Saved under a new name, so the states read back below come from side files written by this
  // save.
  ASSERT_TRUE(app->SaveProject(Path("states2.lmp5"), true));
  EXPECT_TRUE(fs::exists(Dir.Path() / "states2.lmpInf"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "states2.lmpbrk"));

  Ref<IZCApplicationInstance> again = Open(Path("states2.lmp5"), TProjectLogMode::DontLoad);
  Ref<IZCAction> read = again->GetProject()->GetActionLists()->GetListByIndex(0)->GetRootAction();
  EXPECT_TRUE(read->GetChildAction(0)->GetNodeCollapsed());
  // These two checks look for states that have spread: "lost" must not be collapsed, and the first
  // action must have no breakpoint.
  EXPECT_FALSE(read->GetChildAction(1)->GetNodeCollapsed());
  EXPECT_FALSE(read->GetChildAction(0)->GetBreakPoint());
  ASSERT_TRUE(read->GetChildAction(2)->GetBreakPoint());
  EXPECT_EQ(read->GetChildAction(2)->GetBreakPoint()->GetCondition(), u"1 = 1");
}

TEST_F(Application, AResetBringsEveryVariableBackToItsExpandedDefault) {
  const String file = Path("reset.lmp5");
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  // "World" is the default; the initial value before it is left empty.
  project->GetVariables()->AddVariable(u"Who", String(), TVariableType::btString, String(), u"World", false, false,
                                       false, String(), String());
  // This default refers to the other variable, so a reset has to expand it as well as copy it.
  project->GetVariables()->AddVariable(u"Greeting", String(), TVariableType::btString, String(), u"Hello %Who%",
                                       false, false, false, String(), String());
  WriteProject(project, file);
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::DontLoad);
  Ref<IVariableNameSpace> ns = app->GetVariableNameSpace();
  for (bool nonProxy : {false, true}) {
    SCOPED_TRACE(nonProxy);
    // Both variables are moved off their defaults at the start of each pass, so the second kind of
    // reset has something to undo as well.
    ns->SetVariableValue(u"Who", Variant(String(u"there")));
    ns->SetVariableValue(u"Greeting", Variant(String(u"Bye")));
    if (nonProxy)
      app->ResetNonProxyVariables();
    else
      app->ResetVariables();
    EXPECT_EQ(Value(ns, u"Who"), u"World");
    // The expansion has to see Who after its own reset. Done in the wrong order, "Hello %Who%"
    // would pick up the value set above and give "Hello there".
    EXPECT_EQ(Value(ns, u"Greeting"), u"Hello World");
    // PROJECTFILE is "reset", from reset.lmp5, so the reset must not have blanked the built-in
    // variables either.
    EXPECT_EQ(app->ExpandExpression(u"%Greeting%, %PROJECTFILE%", ns, true), u"Hello World, reset");
  }
}

TEST_F(Application, WithoutARunTheExportsCannotOpenTheCurrentLog) {
  Ref<IZCApplicationInstance> app = Open(SaveNewProject("export.lmp5"), TProjectLogMode::DontLoad);
  // The project was opened without a log, so all three kinds of export must stop with the same
  // text, and before they create the output file.
  const std::function<void()> exports[] = {
      [&] {
        app->ExportCurrentLog(nullptr, Path("out.xml"), efXML, TLogExportHTMLStyle::Flat, TLogExportHtmlTheme::Unset,
                              {}, nullptr, String(), String(), false);
      },
      [&] {
        app->ExportTargetLog(nullptr, u"{T}", Path("out.xml"), efXML, TLogExportHTMLStyle::Flat,
                             TLogExportHtmlTheme::Unset, {}, nullptr, String(), String());
      },
      [&] {
        app->ExportActionLog(nullptr, u"{A}", true, Path("out.xml"), efText, TLogExportHTMLStyle::Flat,
                             TLogExportHtmlTheme::Unset, {}, nullptr, String(), String());
      },
  };
  for (const auto& run : exports) EXPECT_EQ(MessageOf(run), u"Unable to open current log.");
  EXPECT_FALSE(fs::exists(Dir.Path() / "out.xml"));
  // Nothing to save without a project.
  EXPECT_EQ(MessageOf([] { NewApplicationInstance(true)->SaveProject(u"x.lmp5", false); }),
            u"There is no project to save.");
}

// ---- With the run log ---------------------------------------------------------------------------------------

// The archive and the receiver come with their own work; until they are built the tests of the log skip.
// Only "not there yet" skips: any other failure of theirs fails the test.
bool LogServicesBuilt() {
  try {
    // The results are thrown away. What matters is whether resolving them raises, which is how a
    // service that can't be had makes itself known.
    TCoreIoC::Resolve<IZCLogArchive>();
    TCoreIoC::Resolve<IZCBuildHistoryCollection>();
    Ref<IZCApplicationInstance> probe = NewApplicationInstance(false);
    probe->SetParentApplication(nullptr, false);  // gives it its channels
    NewLogReceiver(probe);
    return true;
  } catch (const EIoCResolutionException&) {
    return false;
  } catch (const ENotImplemented&) {
    return false;
  }
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on.
#define KX_REQUIRE_LOG() \
  if (!LogServicesBuilt()) GTEST_SKIP() << "the log archive and receiver are not built yet"

// A run is a start message followed by an end message that carries the result. Both are only
// queued, so the log need not hold the run when this returns; the callers save or close before
// they count.
void PostRun(const Ref<IZCApplicationInstance>& app, bool result) {
  Ref<IMessageChannel> channel = app->GetActionMessageChannel();
  channel->GetQueue().PostMessage(TCoreBuildStartMessage::Create(app->GetProjectFileName(), String(), u"test", false, false));
  channel->GetQueue().PostMessage(TCoreBuildEndMessage::Create(String(), 0, result, false));
}

// Looks through subfolders too and returns bare names, so a failed comparison names the lock file
// left behind. An empty result means none was left.
std::vector<std::string> LockFilesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".lm5lck") found.push_back(e.path().filename().string());
  return found;
}

// Load with a log, a run, save under a new name, reload: the run has moved with the log.
TEST_F(Application, ARoundTripMovesTheLogWithItsRuns) {
  KX_REQUIRE_LOG();
  const String file = Path("trip.lmp5");
  WriteProject(ProjectWithLostAction(), file);
  // Declared outside the block because it is compared with the reloaded project after the first
  // object is gone.
  std::string text;
  {
    Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::Load);
    ASSERT_TRUE(app->GetLogFile()->GetIsOpen());
    EXPECT_EQ(app->GetLogFile()->GetFileName(), Path("trip.log5"));
    // Taken before the save, so that the comparison covers both writing and reading back.
    text = ProjectText(app->GetProject());
    PostRun(app, true);
    // The receiver writes what it holds before the log moves.
    ASSERT_TRUE(app->SaveProject(Path("moved.lmp5"), true));
    EXPECT_EQ(app->GetProjectFileName(), Path("moved.lmp5"));
    EXPECT_EQ(Value(app->GetVariableNameSpace(), u"PROJECTFILE"), u"moved");
    EXPECT_EQ(app->GetLogFile()->GetFileName(), Path("moved.log5"));
    // One start and end pair counts as one log, and it must have moved with the file to the new
    // name.
    EXPECT_EQ(app->GetLogFile()->GetLogCount(), 1);
  }
  EXPECT_TRUE(fs::exists(Dir.Path() / "moved.lmpInf"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "moved.lmpbrk"));
  Ref<IZCApplicationInstance> again = Open(Path("moved.lmp5"), TProjectLogMode::Load);
  EXPECT_EQ(ProjectText(again->GetProject()), text);
  EXPECT_EQ(RootDescriptions(again->GetProject()), (std::vector<String>{u"before", u"lost", u"after"}));
  EXPECT_EQ(again->GetLogFile()->GetLogCount(), 1);
  // The lock belongs to the open log, so the project is closed before the folder is searched for
  // lock files.
  again->CloseProject();
  EXPECT_EQ(LockFilesIn(Dir.Path()), std::vector<std::string>{});
}

TEST_F(Application, ASaveUnderAnotherExtensionKeepsTheLog) {
  KX_REQUIRE_LOG();
  const String file = SaveNewProject("keep.lmp5");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::Load);
  PostRun(app, false);
  // The log's name comes from the project's base name. "keep.lmp5" and "keep.lmx5" share
  // "keep.log5", so the log stays where it is while the project's name changes.
  ASSERT_TRUE(app->SaveProject(Path("keep.lmx5"), true));
  EXPECT_EQ(app->GetLogFile()->GetFileName(), Path("keep.log5"));
  EXPECT_EQ(app->GetProjectFileName(), Path("keep.lmx5"));
}

TEST_F(Application, ClosingLetsTheReceiverWriteWhatItHolds) {
  KX_REQUIRE_LOG();
  const String file = SaveNewProject("close.lmp5");
  {
    Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::Load);
    // Nothing waits between posting the runs and closing. A close that dropped queued messages
    // would leave fewer than 20 logs for the second load to count.
    for (int i = 0; i < 20; ++i) PostRun(app, true);
    app->CloseProject();
  }
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::Load);
  EXPECT_EQ(app->GetLogFile()->GetLogCount(), 20);
}

TEST_F(Application, AnOlderProjectGetsATemporaryLog) {
  KX_REQUIRE_LOG();
  TScopedHook<TLegacyProjectRead> reader(LegacyProjectFormat, [](TStream*, TProjectFileVersion) {
    return TCoreIoC::Resolve<IZCProject>();
  });
  WriteFileBytes(Dir.Path() / "old.lmp4", "legacy");
  // The class itself is needed here, because the name of the temporary log is asked of it.
  Ref<TZCApplication> app = Make<TZCApplication>(true);
  ASSERT_TRUE(app->LoadProject(Path("old.lmp4"), TProjectLogMode::Load, nullptr, false, nullptr));
  const String temp = app->GetTemporaryLogFileName();
  const std::string name = StringToUTF8(temp.substr(temp.rfind(u'/') + 1));
  // The temporary folder is the test's own, since the fixture points TMPDIR there.
  EXPECT_EQ(temp.substr(0, temp.rfind(u'/')), Dir.Text());
  // The name carries a GUID in upper-case hexadecimal, in groups of 8, 4, 4, 4 and 12 digits. The
  // match covers the whole name, so braces around it would fail.
  EXPECT_TRUE(std::regex_match(name, std::regex("ZCTempLog-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.log5")))
      << name;
  EXPECT_EQ(app->GetLogFile()->GetFileName(), temp);
  EXPECT_TRUE(fs::exists(StringToUTF8(temp)));
  // No log of the usual name may appear beside the older project.
  EXPECT_FALSE(fs::exists(Dir.Path() / "old.log5"));
  // Closing deletes it with its lock and journal files.
  app->CloseProject();
  EXPECT_FALSE(fs::exists(StringToUTF8(temp)));
  EXPECT_EQ(LockFilesIn(Dir.Path()), std::vector<std::string>{});
}

TEST_F(Application, ANewProjectAfterALoadWithoutLogGetsATemporaryLog) {
  KX_REQUIRE_LOG();
  const String file = SaveNewProject("nolog.lmp5");
  Ref<TZCApplication> app = Make<TZCApplication>(true);
  ASSERT_TRUE(app->LoadProject(file, TProjectLogMode::DontLoad, nullptr, false, nullptr));
  EXPECT_FALSE(app->GetLogFile());  // no log is made for a load without one
  EXPECT_FALSE(fs::exists(Dir.Path() / "nolog.log5"));
  // Starts over without a file: the name is emptied and no project counts as loaded, yet there is
  // an open log, so runs made before the first save have somewhere to go.
  app->NewProject();
  EXPECT_FALSE(app->GetProjectLoaded());
  EXPECT_EQ(app->GetProjectFileName(), String());
  EXPECT_NE(app->GetTemporaryLogFileName(), String());
  EXPECT_TRUE(app->GetLogFile()->GetIsOpen());
  EXPECT_EQ(app->GetLogFile()->GetFileName(), app->GetTemporaryLogFileName());
  // A first save makes the temporary log the project's log.
  PostRun(Ref<IZCApplicationInstance>(app.get()), true);
  ASSERT_TRUE(app->SaveProject(Path("fresh.lmp5"), true));
  // The temporary name is cleared once the log has its final place. The run posted before the save
  // must be in the renamed log.
  EXPECT_EQ(app->GetTemporaryLogFileName(), String());
  EXPECT_EQ(app->GetLogFile()->GetFileName(), Path("fresh.log5"));
  EXPECT_EQ(app->GetLogFile()->GetLogCount(), 1);
}

TEST_F(Application, ALockedOrReadOnlyLogFailsTheLoadAndKeepsItsNameAndRows) {
  KX_REQUIRE_LOG();
  const String file = SaveNewProject("held.lmp5");
  {
    Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::Load);
    PostRun(app, true);
    app->CloseProject();  // lets go of the log's lock before the other process takes it
  }
  // The log's bytes after one run, kept as the reference for both failures. It must not be empty,
  // or an emptied log would go unnoticed.
  const std::string rows = ReadFileBytes(Dir.Path() / "held.log5");
  ASSERT_FALSE(rows.empty());
  // A failed load may neither change the log nor set it aside under a numbered name such as
  // "held.1.log5".
  const auto untouched = [&] {
    EXPECT_EQ(ReadFileBytes(Dir.Path() / "held.log5"), rows);
    EXPECT_FALSE(fs::exists(Dir.Path() / "held.1.log5"));
  };

  TPipeSignal opened, done;
  const String log = Path("held.log5");
  // The other process holds the log's lock file as an open archive does. It uses plain system calls only: a
  // child forked from this threaded program can deadlock in a lock another thread held at the fork.
  const std::string lockFile = (Dir.Path() / "held.lm5lck").string();
  pid_t child = SpawnChild([&] {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return false;
    opened.Post();
    // The result is kept for the exit status. The lock file's name is then removed before the
    // descriptor is closed, so it's already gone when the lock is released.
    const bool ok = done.WaitFor();
    ::unlink(lockFile.c_str());
    ::close(fd);
    return ok;
  });
  ASSERT_TRUE(opened.WaitFor());
  Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
  // The load raises the same text as the pre-check gives for a locked log.
  EXPECT_EQ(MessageOf([&] { app->LoadProject(file, TProjectLogMode::Load, nullptr, false, nullptr); }),
            u"Log file is locked by another Lumacron instance");
  done.Post();
  // The child must have ended before the second half starts, so that the lock can't be the cause
  // of the next failure and only the mode bits remain.
  EXPECT_EQ(WaitChild(child), 0);
  untouched();

  ::chmod((Dir.Path() / "held.log5").c_str(), 0444);
  Ref<IZCApplicationInstance> other = NewApplicationInstance(true);
  EXPECT_EQ(MessageOf([&] { other->LoadProject(file, TProjectLogMode::Load, nullptr, false, nullptr); }),
            u"Log file is read only: " + log);
  ::chmod((Dir.Path() / "held.log5").c_str(), 0644);
  untouched();
}

// An included project writes into its parent's log and posts variable changes stamped "parent,child".
TEST_F(Application, AnIncludedObjectSharesItsParentsReceiverAndChannels) {
  const String parentFile = SaveNewProject("parent.lmp5");
  const String childFile = SaveNewProject("child.lmp5");
  Ref<IZCApplicationInstance> parent = NewApplicationInstance(true);
  // The checks on sharing hold with or without a log, so this test does not skip: it loads the
  // parent without one when the log services can't be had.
  const TProjectLogMode mode = LogServicesBuilt() ? TProjectLogMode::Load : TProjectLogMode::DontLoad;
  ASSERT_TRUE(parent->LoadProject(parentFile, mode, nullptr, false, nullptr));
  for (bool hook : {false, true}) {
    SCOPED_TRACE(hook);
    // Each pass uses a new child on the same parent, so the first pass leaves no state in the
    // child of the second.
    Ref<IZCApplicationInstance> child = NewApplicationInstance(false);
    // The child asks for a log of its own, but with a parent given it must not get one; the checks
    // below look both at the object and at the folder.
    ASSERT_TRUE(child->LoadProject(childFile, TProjectLogMode::Load, parent, hook, nullptr));
    EXPECT_TRUE(child->GetParent() == parent);
    EXPECT_TRUE(child->GetLogReceiver() == parent->GetLogReceiver());
    EXPECT_TRUE(child->GetActionMessageChannel() == parent->GetActionMessageChannel());
    EXPECT_FALSE(child->GetBuildHistoryCollection());
    EXPECT_FALSE(child->GetLogFile());
    EXPECT_FALSE(fs::exists(Dir.Path() / "child.log5"));
    const String parentID = parent->GetProject()->GetProjectID();
    const String childID = child->GetProject()->GetProjectID();
    // With the hook the owner reads as the parent's ID, a comma and the child's ID; without it the
    // child's ID stands alone.
    EXPECT_EQ(child->GetVariableMessageChannel()->GetOwnerID(), hook ? parentID + u"," + childID : childID);
    Ref<IVariableNameSpace> environment =
        child->GetVariableNameSpace()->ResolveNamespace(TVariableScope::vtEnvironment);
    // The hook also decides on the environment: hooked, the child uses the parent's namespace
    // itself, so a change in one is seen in the other; otherwise it has its own.
    EXPECT_EQ(environment == parent->GetVariableNameSpace()->ResolveNamespace(TVariableScope::vtEnvironment), hook);
  }
}

TEST_F(Application, ALoadWithTheLogConfigurationPlacesTheLogInItsFolder) {
  KX_REQUIRE_LOG();
  const String file = SaveNewProject("conf.lmp5");
  // Names a folder that doesn't exist yet, two levels deep, so the load has to make it before it
  // can open the log.
  WriteFileBytes(Dir.Path() / "conf.lmlcfg", "[default]\ndefault=" + Dir.Str() + "/made/here\n");
  Ref<IZCApplicationInstance> app = Open(file, TProjectLogMode::UseConfig);
  // The log keeps the project's base name; only its folder changes. The last check makes sure that
  // no second log was made in the usual place.
  EXPECT_EQ(app->GetLogFile()->GetFileName(), Path("made/here/conf.log5"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "made/here/conf.log5"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "conf.log5"));
}

}  // namespace
}  // namespace Kestrix::Testing
