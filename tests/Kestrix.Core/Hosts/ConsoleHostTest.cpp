// The console host as a user runs it: the real binary in a temporary folder, its exit status, output and log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Utils.h"
#include "Core/Actions/Kestrix.Core.Actions.Comment.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Actions/Kestrix.Core.Actions.TryExceptFinallyActions.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "Core/Utils/Kestrix.Core.Utils.Crypto.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "RTL/Clock.h"
#include "RTL/ComObj.h"
#include "RTL/Encoding.h"
#include "Kestrix.Core/Core/Actions/ComActionsTestSupport.h"
#include "Kestrix.Core/Core/Actions/ScriptActionsTestSupport.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

namespace fs = std::filesystem;

struct THostResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

Ref<IZCAction> Under(const Ref<IZCAction>& parent, const Ref<IZCAction>& action, const String& description = {}) {
  if (!description.empty()) action->SetDescription(description);
  action->SetParent(parent);
  return action;
}

Ref<IZCAction> Root(const Ref<IZCProject>& project, Integer list = 0) {
  return project->GetActionLists()->GetListByIndex(list)->GetRootAction();
}

void Prop(const Ref<IZCAction>& action, const String& name, const String& value) {
  SetPropAsString(action->GetObjectImplmentation(), name, value);
}

// A folder with the project, the options homes and a known-package list of its own, so that the host loads
// only the plug-ins a test names.
class ConsoleHost : public ::testing::Test {
 protected:
  ConsoleHost() {
    for (const char* sub : {"user", "common", "run"}) fs::create_directories(tmp.Path() / sub);
    env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string())
        .Set("LUMACRON_COMMON_APPDATA", (tmp.Path() / "common").string())
        .Set("XDG_RUNTIME_DIR", (tmp.Path() / "run").string())
        .Unset("LUMACRON_TEST_PLUGIN_FAIL")
        .Unset("LUMACRON_TEST_PLUGIN_SIGNALS");
    Plugins({});
  }

  // The known-package list the host reads, written as the loader's own list writes it.
  void Plugins(const std::vector<std::string>& files) {
    Ref<IZCPackagesList> list = GetPackagesList();
    for (const std::string& file : files) {
      const String path = FromUTF8(std::string(LUMACRON_TEST_PLUGINS_DIR "/") + file);
      list->AddKnownPackage(path, FromUTF8(file), true);
    }
    list->Save();
  }

  fs::path Write(const Ref<IZCProject>& project, const char* name = "project.lmp5") {
    const fs::path file = tmp.Path() / name;
    const String path = FromUTF8(file.string());
    EXPECT_TRUE(TProjectWriterFactory::CreateWriter(path)->WriteToFile(project, path, TEncoding::UTF8()));
    return file;
  }

  static Ref<IZCProject> NewProject() { return TCoreIoC::Resolve<IZCProject>(); }

  // The test plug-in's action with two property lines, then a Delay 0 "after". The action's class lives in
  // the plug-in only, so the project is the text an editor with the plug-in would save.
  fs::path PluginProject(const char* name, const std::string& property1, const std::string& property2) {
    const fs::path file = tmp.Path() / name;
    WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\n  name = Plugin\r\n  target\r\n  begin\r\n"
                         "    name = Default\r\n    rootaction\r\n    begin\r\n      action.testplugin\r\n      begin\r\n"
                         "        " + property1 + "\r\n        " + property2 + "\r\n      end\r\n"
                         "      action.delay\r\n      begin\r\n        delay = 0\r\n        description = after\r\n"
                         "      end\r\n    end\r\n  end\r\nend\r\n");
    return file;
  }

  // Starts the host with stdout and stderr in files of the folder.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LUMACRON_HOST_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = SpawnProgram(argv, OutFile(), ErrFile());
    EXPECT_GT(pid, 0) << argv[0];
    return pid;
  }
  THostResult Wait(pid_t pid) {
    THostResult result;
    int raw = 0;
    if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) result.Status = WEXITSTATUS(raw);
    result.Out = ReadFileBytes(OutFile());
    result.Err = ReadFileBytes(ErrFile());
    return result;
  }
  THostResult Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
  THostResult RunProject(const fs::path& project, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"run", project.string()});
    return Run(more);
  }

  std::string OutFile() const { return (tmp.Path() / "stdout.txt").string(); }
  std::string ErrFile() const { return (tmp.Path() / "stderr.txt").string(); }

  TempDir tmp;
  TScopedEnv env;
};

// A text of the log: one query's rows, columns joined by "|" and rows by ";".
std::string Rows(const fs::path& log, const std::string& sql) {
  TSQLiteDatabase db(FromUTF8(log.string()), TSQLiteDatabase::TOptions{true, false, 1000});
  TSQLiteStatement st(db, sql);
  std::string out;
  while (st.Step()) {
    if (!out.empty()) out += ";";
    for (int c = 0; c < st.ColumnCount(); ++c) out += (c ? "|" : "") + (st.IsNull(c) ? "NULL" : st.UTF8(c));
  }
  return out;
}

fs::path LogOf(const fs::path& project) { return fs::path(project).replace_extension(".log5"); }

// After a run ended by a signal: no lock file is left, and the log holds the one run row, with its end.
void ExpectLogClosed(const fs::path& project) {
  EXPECT_FALSE(fs::exists(fs::path(LogOf(project)).replace_extension(".lm5lck")));
  EXPECT_EQ(Rows(LogOf(project), "SELECT COUNT(*) FROM ZCLog WHERE LogType = 1 AND EndTime IS NOT NULL"), "1");
}

// A Delay of no time: an action that runs and succeeds (Comments are never run).
Ref<IZCAction> Step(const Ref<IZCAction>& parent, const String& description) {
  Ref<IZCAction> delay = Under(parent, Make<TZCDelayAction>(), description);
  Prop(delay, u"Delay", u"0");
  return delay;
}

TEST_F(ConsoleHost, TheSampleWritesBackByteForByteAndRunsClean) {
  const fs::path sample = fs::path(LUMACRON_EXAMPLES) / "Hello.lmp5";
  const String source = FromUTF8(sample.string());
  Ref<IZCProject> read = TProjectReaderFactory::CreateReader(source)->LoadFromFile(source);
  ASSERT_TRUE(read);
  const fs::path again = Write(read, "Hello.lmp5");
  EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(sample));
  const THostResult r = RunProject(again);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("== Prepare\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Error: Hello, World!\n"), std::string::npos) << r.Out;
  // A list named in another case runs alone.
  const THostResult one = RunProject(again, {"--list", "PREPARE"});
  EXPECT_EQ(one.Status, 0) << one.Err;
  EXPECT_NE(one.Out.find("== Prepare: Success\n"), std::string::npos) << one.Out;
  EXPECT_EQ(one.Out.find("== Default"), std::string::npos) << one.Out;
}

// regsvr writes a server library's classes into the machine-wide store that every process reads, and -u takes
// them out again.
TEST_F(ConsoleHost, RegsvrRegistersAndUnregistersAServerLibrary) {
  const std::string library = LUMACRON_TEST_COMSERVER_DIR "/TestCounter.so";
  const TGUID counter = TGUID::Parse("{5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}");
  const THostResult registered = Run({"regsvr", library});
  EXPECT_EQ(0, registered.Status) << registered.Err;
  EXPECT_TRUE(ProgIDToClassID(u"Lumacron.TestCounter") == counter);
  EXPECT_TRUE(Supports<IDispatch>(CreateOleObject(u"Lumacron.TestCounter")));
  EXPECT_TRUE(Supports<IDispatch>(CreateComObject(counter, IDispatch::IID)));
  const THostResult removed = Run({"regsvr", "-u", library});
  EXPECT_EQ(0, removed.Status) << removed.Err;
  EXPECT_EQ(u"Class not registered: {5B0C7E2A-3F41-4C8E-9A6D-1E2F3A4B5C6D}",
            MessageOf([&] { CreateComObject(counter, IDispatch::IID); }));
}

TEST_F(ConsoleHost, RegsvrStatuses) {
  const std::string dir = LUMACRON_TEST_COMSERVER_DIR;
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Error;  // the start of stderr
  } cases[] = {
      {{"regsvr"}, 2, "lumacron: Required parameter <library> was not specified\n"},
      {{"regsvr", "-u"}, 2, "lumacron: Required parameter <library> was not specified\n"},
      {{"regsvr", "-x", dir + "/TestCounter.so"}, 2, "lumacron: Unknown command line option : -x\n"},
      {{"regsvr", dir + "/TestCounter.so", "more"}, 2, "lumacron: Unknown option : more\n"},
      {{"regsvr", dir + "/Missing.so"}, 1, "lumacron: Cannot load the server library " + dir + "/Missing.so: "},
      {{"regsvr", dir + "/NoClassExport.so"}, 1,
       "lumacron: The server library " + dir + "/NoClassExport.so has no DllGetClassList: "},
  };
  for (const TCase& c : cases) {
    const THostResult r = Run(c.Args);
    EXPECT_EQ(c.Status, r.Status) << c.Args.size() << " " << r.Err;
    EXPECT_EQ(c.Error, r.Err.substr(0, c.Error.size())) << r.Err;
  }
}

TEST_F(ConsoleHost, HelpAndUsageErrors) {
  const THostResult help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("\nUsage : lumacron [command] [options]\n", 0), 0u) << help.Out;
  // After a command, its own usage; --help wins over the other errors.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"run", "--help"}, {"run", "-h", "--fast"}, {"run", "x.lmp5", "--list", "--help"}}) {
    const THostResult r = Run(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("Usage: lumacron run PROJECT [--list NAME]... [--var NAME=VALUE]... [--strict] "
                          "[--verbose|--quiet]\n",
                          0),
              0u)
        << r.Out;
  }
  const THostResult none = Run({});
  EXPECT_EQ(none.Status, 2);
  EXPECT_EQ(none.Err, help.Out);
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  };
  for (const TCase& c : std::vector<TCase>{
           {{"build", "x.lmp5"}, "lumacron: Unknown option : build\nlumacron: Unknown option : x.lmp5\n"},
           {{"run"}, "lumacron: Required parameter <project> was not specified\n"},
           {{"--bogus"}, "lumacron: Unknown command line option : --bogus\n"},
           {{"run", "x.lmp5", "--var", "NOVALUE"}, "lumacron: Error setting option : var to NOVALUE : NAME=VALUE is needed\n"},
           {{"run", "x.lmp5", "--var", "=1"}, "lumacron: Error setting option : var to =1 : NAME=VALUE is needed\n"},
           {{"run", "x.lmp5", "--list"}, "lumacron: Option [list] expected a following  <value> but none was found\n"},
           {{"run", "x.lmp5", "--list", ""}, "lumacron: Option [list] expected a following  <value> but none was found\n"},
           {{"run", "x.lmp5", "--fast"}, "lumacron: Unknown command line option : --fast\n"},
           {{"run", "x.lmp5", "y.lmp5"}, "lumacron: Unknown option : y.lmp5\n"}}) {
    const THostResult r = Run(c.Args);
    EXPECT_EQ(r.Status, 2) << c.Error;
    EXPECT_EQ(r.Err, c.Error);
  }
}

// On a terminal 80 columns wide, the whole usage text as the golden file has it.
TEST_F(ConsoleHost, HelpOnAnEightyColumnTerminalIsTheGoldenText) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  termios raw{};
  const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slaveFd, 0);
  tcgetattr(slaveFd, &raw);
  cfmakeraw(&raw);
  tcsetattr(slaveFd, TCSANOW, &raw);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  ASSERT_EQ(::ioctl(slaveFd, TIOCSWINSZ, &size), 0);
  std::vector<std::string> argv{LUMACRON_HOST_BINARY, "--help"};
  const pid_t pid = SpawnProgram(argv, slave, ErrFile());
  ASSERT_GT(pid, 0);
  // Read while it writes; the slave side stays open here, so the terminal never reads as closed.
  std::string out;
  char buffer[4096];
  const auto drain = [&](int timeoutMs) {
    pollfd fd{master, POLLIN, 0};
    while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
  };
  int raw_status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &raw_status, WNOHANG)) == 0) drain(100);
  drain(0);
  ::close(slaveFd);
  ::close(master);
  ASSERT_EQ(done, pid);
  EXPECT_TRUE(WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0);
  EXPECT_EQ(out, ReadFileBytes(LUMACRON_FIXTURES "/host/help-80.txt"));
}

TEST_F(ConsoleHost, TheDefaultListRunsPrintsItsLinesAndLeavesACompleteLogBesideTheProject) {
  Ref<IZCProject> project = NewProject();
  Step(Root(project), u"first step");
  Step(Root(project), u"a pause");
  const fs::path file = Write(project);
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_NE(r.Out.find("== Default\n  > first step [Delay]\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("  < a pause: Completed\n== Default: Success\n"), std::string::npos) << r.Out;
  const std::string last = "result: OK (0), log: " + LogOf(file).string() + "\n";
  ASSERT_GE(r.Out.size(), last.size());
  EXPECT_EQ(r.Out.substr(r.Out.size() - last.size()), last);

  const fs::path log = LogOf(file);
  ASSERT_TRUE(fs::exists(log));
  EXPECT_FALSE(fs::exists(fs::path(LogOf(file)).replace_extension(".lm5lck")));
  // One run row (type 1) with its end, one list row (2), the two actions (3), and their history row.
  EXPECT_EQ(Rows(log, "SELECT LogType, EndTime IS NOT NULL, Result FROM ZCLog ORDER BY LogID"),
            "1|1|1;2|1|1;3|1|1;3|1|1");
  EXPECT_EQ(Rows(log, "SELECT Result, TotalActions, SuccessfulActions, ErrorActions FROM ZCBuildHistory"), "1|2|2|0");
  EXPECT_NE(Rows(log, "SELECT COUNT(*) FROM ZCMessages"), "0");
}

// A project file of a megabyte or more has the host grow its heap ahead of the read; the run and its log are
// those of any other project.
TEST_F(ConsoleHost, AProjectFileOfOverAMegabyteRunsAndLogsEveryAction) {
  Ref<IZCProject> project = NewProject();
  for (int i = 0; i < 40; ++i) Step(Root(project), u"step " + IntToStr(i) + u" " + String(30000, u'x'));
  const fs::path file = Write(project);
  ASSERT_GE(fs::file_size(file), 1u << 20);
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_NE(r.Out.find("  < step 39 " + std::string(30000, 'x') + ": Completed\n== Default: Success\n"),
            std::string::npos);
  EXPECT_EQ(Rows(LogOf(file), "SELECT count(*), sum(EndTime IS NOT NULL) FROM ZCLog WHERE LogType = 3"), "40|40");
  EXPECT_EQ(Rows(LogOf(file), "SELECT TotalActions, SuccessfulActions FROM ZCBuildHistory"), "40|40");
}

TEST_F(ConsoleHost, ARaiseOutsideATryFailsTheRunAndTheHistoryKeepsTheError) {
  Ref<IZCProject> project = NewProject();
  Prop(Under(Root(project), Make<TZCRaiseExceptionAction>(), u"break"), u"ExceptionMessage", u"broken on purpose");
  const fs::path file = Write(project);
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("broken on purpose"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("result: BUILDFAILED (1)"), std::string::npos) << r.Out;
  EXPECT_NE(Rows(LogOf(file), "SELECT Result, LastError FROM ZCBuildHistory").find("0|"), std::string::npos);
  EXPECT_NE(Rows(LogOf(file), "SELECT LastError FROM ZCBuildHistory").find("broken on purpose"), std::string::npos);
}

TEST_F(ConsoleHost, AnIgnoredFailureOfAPluginActionLetsTheRunSucceedAndABrokenPluginIsReported) {
  Plugins({"NotALibrary.so", "TestActions.so"});
  // The plug-in's action has no work of its own and fails.
  const fs::path file = PluginProject("plugin.lmp5", "description = \"fails, ignored\"", "ignorefailure = true");
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("lumacron: plug-in " LUMACRON_TEST_PLUGINS_DIR "/NotALibrary.so not loaded: "),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("< fails, ignored: ErrorIgnored\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< after: Completed\n"), std::string::npos) << r.Out;
  const fs::path log = LogOf(file);
  EXPECT_EQ(Rows(log, "SELECT Status FROM ZCLog WHERE LogType = 3 ORDER BY LogID"), "7;5");
  EXPECT_EQ(Rows(log, "SELECT Result, IgnoredActions, ErrorActions FROM ZCBuildHistory"), "1|1|0");
  EXPECT_EQ(Rows(log, "SELECT COUNT(*) FROM ZCLog WHERE LogType = 1 AND EndTime IS NOT NULL"), "1");
}

// User action packages come from the per-user product folder's ActionDefs; a plug-in gives their .NET kind a
// native class that logs the action's values. A bad package is reported with its element and the run goes on;
// without its package the action's class is unknown.
TEST_F(ConsoleHost, UserActionPackagesLoadFromTheUserFolderAndTheirActionsRun) {
  Plugins({"UserActionKind.so"});
  const fs::path defs = tmp.Path() / "user" / "Lumacron5" / "ActionDefs";
  fs::create_directories(defs);
  const std::string action =
      "<action name=\"Greet\" category=\"Test\" id=\"{00000000-0000-4000-8000-0000000000C1}\" "
      "serialize-as=\"t.greet\" type=\"DotNet\" base=\"Standard Action\"><properties>"
      "<property name=\"Who\" type=\"string\"/><property name=\"Times\" type=\"integer\"/></properties></action>";
  WriteFileBytes(defs / "good.pkg", "<zcactionpackage name=\"Good\" zcversion=\"80\">" + action + "</zcactionpackage>");
  WriteFileBytes(defs / "bad.pkg",
                 "<zcactionpackage name=\"Bad\" zcversion=\"80\"><action name=\"Odd\" type=\"Cobol\"/></zcactionpackage>");
  const fs::path file = tmp.Path() / "users.lmp5";
  WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\n  name = Users\r\n  target\r\n  begin\r\n    name = Default\r\n"
                       "    rootaction\r\n    begin\r\n      t.greet\r\n      begin\r\n"
                       "        actiontypeid = {00000000-0000-4000-8000-0000000000C1}\r\n        description = greet\r\n"
                       "        as.who = world\r\n        as.times = 3\r\n      end\r\n    end\r\n  end\r\nend\r\n");
  THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("lumacron: " + (defs / "bad.pkg").string() + ": Unknown ZCUserActionType : Cobol\r\n"
                       "Element: action[@name='Odd']/@type"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("Who=world"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Times=3"), std::string::npos) << r.Out;

  fs::remove(defs / "good.pkg");
  r = RunProject(file);
  EXPECT_EQ(r.Status, 13) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("t.greet"), std::string::npos) << r.Err;
}

// A package of the four script kinds in one language, as the package writer saves it.
Ref<IZCUserActionPackageDef> ScriptKindsPackage(const TScriptDialect& d) {
  Ref<IZCUserActionPackageDef> package = TCustomActionPackageDef::NewActionPackageDef(u"Kinds");
  const bool vb = d.IsVB();
  DefineScriptAction(package, u"std", TZCUserActionBaseType::StandardAction,
                     u"{00000000-0000-4000-8000-0000000000D1}",
                     {{u"OnExecute",
                       d.Log(d.Cat({u"\"seen \"", u"Context.ExpandExpression(\"%V%\", " + d.True() + u")"}))}},
                     d.Language);
  DefineScriptAction(package, u"dec", TZCUserActionBaseType::DecisionAction,
                     u"{00000000-0000-4000-8000-0000000000D2}", {{u"OnExecute", d.Answer(u"OnExecute", d.False())}},
                     d.Language);
  DefineScriptAction(
      package, u"iter", TZCUserActionBaseType::IteratorAction, u"{00000000-0000-4000-8000-0000000000D3}",
      {{u"OnInitialiseIterator",
        vb ? u"IteratorList.Add \"a\"\r\nIteratorList.Add \"b\"\r\nOnInitialiseIterator = True"
           : u"IteratorList.Add(\"a\"); IteratorList.Add(\"b\"); return true;"},
       {u"OnGetCurrentValue",
        d.Answer(u"OnGetCurrentValue", vb ? u"IteratorList.Get_Item(CurrentIteration - 1)"
                                          : u"IteratorList.Get_Text.split(\"\\r\\n\")[CurrentIteration - 1]")},
       {u"IsVariableCompulsory", d.Answer(u"IsVariableCompulsory", d.True())}},
      d.Language);
  DefineScriptAction(
      package, u"prog", TZCUserActionBaseType::ExecuteProgramAction, u"{00000000-0000-4000-8000-0000000000D4}",
      {{u"GetExecutablePath",
        d.Answer(u"GetExecutablePath", vb ? u"Context.Properties.Get_ValueAsStringByName(\"Exe\")"
                                          : u"/Exe=(.*)/.exec(Context.Properties.Get_Text)[1]")},
       {u"GetStartDir", d.Answer(u"GetStartDir", u"\"\"")},
       {u"GetEnvironmentBlock", d.Answer(u"GetEnvironmentBlock", d.True())},
       {u"GetCommandLine", d.Answer(u"GetCommandLine", d.True())},
       {u"BeforeExecute", d.Answer(u"BeforeExecute", d.True())},
       {u"OnStdOut", d.Log(d.Cat({u"\"out[\"", u"Data", u"\"]\""}))},
       {u"OnInterpretResult", d.Answer(u"OnInterpretResult", vb ? u"(iRes = 0)" : u"iRes == 0")},
       {u"OnSuccess", d.Answer(u"OnSuccess", d.True())},
       {u"OnFailure", d.Answer(u"OnFailure", d.False())}},
      d.Language);
  return package;
}

// The four kinds in one project: an iterator in a group that holds its variable, a decision that skips its
// child, a program whose output reaches OnStdOut. The same in both languages, from the plain and the encrypted
// package file.
TEST_F(ConsoleHost, ScriptUserActionsOfEveryKindRunFromTheUserFolder) {
  const fs::path defs = tmp.Path() / "user" / "Lumacron5" / "ActionDefs";
  fs::create_directories(defs);
  const fs::path program = tmp.Path() / "prog.sh";
  WriteFileBytes(program, "#!/bin/sh\necho hello\n");
  fs::permissions(program, fs::perms::owner_all);
  auto action = [](const std::string& kind, const std::string& id, const std::string& description,
                   const std::string& more = {}) {
    return "t." + kind + "\r\nbegin\r\nactiontypeid = {00000000-0000-4000-8000-0000000000" + id +
           "}\r\ndescription = " + description + "\r\n" + more + "end\r\n";
  };
  const fs::path file = tmp.Path() / "kinds.lmp5";
  WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\nname = Kinds\r\ntarget\r\nbegin\r\nname = Default\r\n"
                       "rootaction\r\nbegin\r\naction.group\r\nbegin\r\ndescription = g\r\nvariable\r\nbegin\r\n"
                       "name = V\r\nvariablescope = vtLocal\r\nvariabletype = btString\r\nend\r\n" +
                           action("iter", "D3", "it", "as.variable = V\r\n" + action("std", "D1", "item")) +
                           "end\r\n" + action("dec", "D2", "dec", action("std", "D1", "skipped")) +
                           action("prog", "D4", "prog", "as.exe = " + program.string() + "\r\n") +
                           "end\r\nend\r\nend\r\n");
  for (const TScriptDialect& d : {cJScript, cVBScript}) {
    for (const char* form : {"plain", "encrypted"}) {
      SCOPED_TRACE(StringToUTF8(d.Language) + " " + form);
      Ref<IZCUserActionPackageDef> package = ScriptKindsPackage(d);
      fs::remove_all(defs);
      fs::create_directories(defs);
      if (std::string(form) == "plain")
        ASSERT_TRUE(package->SaveToFile(FromUTF8((defs / "kinds.pkg").string()), false));
      else
        ExportActionPackage(package.get(), String(), FromUTF8((defs / "kinds.pkgx").string()), false);
      fs::remove(LogOf(file));
      THostResult r = RunProject(file);
      EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
      EXPECT_NE(r.Out.find("out[hello"), std::string::npos) << r.Out;
      EXPECT_EQ(Rows(LogOf(file), "SELECT Message FROM ZCMessages WHERE Message LIKE 'seen%' ORDER BY MessageID"),
                "seen a;seen b");
      EXPECT_EQ(Rows(LogOf(file), "SELECT COUNT(*) FROM ZCMessages WHERE Message LIKE 'Iterator initialised%'"),
                "1");
    }
  }
}

// The four COM kinds from a package in ActionDefs, their classes registered by regsvr, in a project the writer
// saves: a decision that skips its child, an iterator over two items, a program whose output reaches the
// object. Once regsvr -u has taken the classes out, the project no longer validates, naming each ProgID.
TEST_F(ConsoleHost, ComUserActionsOfEveryKindRunWhileTheirServerIsRegistered) {
  const std::string library = LUMACRON_TEST_COMSERVER_DIR "/TestActions.so";
  const THostResult registered = Run({"regsvr", library});
  ASSERT_EQ(registered.Status, 0) << registered.Err;
  const fs::path defs = tmp.Path() / "user" / "Lumacron5" / "ActionDefs";
  fs::create_directories(defs);
  Ref<IZCUserActionPackageDef> package = TCustomActionPackageDef::NewActionPackageDef(u"ComKinds");
  const Ref<IZCUserActionDef> standard =
      DefineComAction(package, u"std", TZCUserActionBaseType::StandardAction,
                      u"{00000000-0000-4000-8000-0000000000E1}", u"Lumacron.TestStandardAction");
  const Ref<IZCUserActionDef> decision =
      DefineComAction(package, u"dec", TZCUserActionBaseType::DecisionAction,
                      u"{00000000-0000-4000-8000-0000000000E2}", u"Lumacron.TestDecisionAction");
  const Ref<IZCUserActionDef> iterator =
      DefineComAction(package, u"iter", TZCUserActionBaseType::IteratorAction,
                      u"{00000000-0000-4000-8000-0000000000E3}", u"Lumacron.TestIteratorAction");
  const Ref<IZCUserActionDef> program =
      DefineComAction(package, u"prog", TZCUserActionBaseType::ExecuteProgramAction,
                      u"{00000000-0000-4000-8000-0000000000E4}", u"Lumacron.TestExecuteAction");
  const String packageFile = FromUTF8((defs / "com.pkg").string());
  ASSERT_TRUE(package->SaveToFile(packageFile, false));
  const fs::path exe = tmp.Path() / "prog.sh";
  WriteFileBytes(exe, "#!/bin/sh\necho hello\n");
  fs::permissions(exe, fs::perms::owner_all);

  // The project as an editor with the package saves it.
  fs::path file;
  {
    TSerializationRegistry::TScopedRegistrations serialization;
    Ref<IZCCustomActionServices> services = NewCustomActionServices();
    TCoreIoC::TScopedOverride<IZCCustomActionServices> installed{true, [services] { return services; }};
    ASSERT_TRUE(services->LoadPackages(FromUTF8(defs.string()), false, packageFile, false));
    Ref<IZCProject> project = NewProject();
    auto add = [](const Ref<IZCAction>& parent, const Ref<IZCUserActionDef>& def, const String& description,
                  std::vector<std::pair<String, String>> properties = {}) {
      Ref<TZCComBasedAction> action = Make<TZCComBasedAction>();
      action->SetActionTypeID(def->GetActionID());
      for (const auto& [name, value] : properties) action->GetPropertyStore()->Set_ValueAsStringByName(name, value);
      return Under(parent, Ref<IZCAction>(action.get()), description);
    };
    const Ref<IZCAction> root = Root(project);
    add(root, standard, u"std");
    add(add(root, decision, u"dec", {{u"Answer", u"False"}}), standard, u"skipped");
    add(add(root, iterator, u"iter", {{u"Items", u"a,b"}}), standard, u"item");
    add(root, program, u"prog", {{u"Exe", FromUTF8(exe.string())}});
    file = Write(project, "com.lmp5");
  }
  THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  const fs::path log = LogOf(file);
  EXPECT_EQ(Rows(log, "SELECT COUNT(*) FROM ZCMessages WHERE Message = 'executed'"), "4");
  EXPECT_EQ(Rows(log, "SELECT Message FROM ZCMessages WHERE Message LIKE 'Iterator initialised%'"),
            "Iterator initialised with 2 items");
  EXPECT_EQ(Rows(log, "SELECT Message FROM ZCMessages WHERE Message LIKE 'flags%' OR Message LIKE 'out[%' "
                      "OR Message LIKE 'exit%' OR Message = 'ok' ORDER BY MessageID"),
            "flags 10011;out[hello\r\n];exit 0;ok");

  const THostResult removed = Run({"regsvr", "-u", library});
  ASSERT_EQ(removed.Status, 0) << removed.Err;
  fs::remove(log);
  // The host validates first: every action fails there, and nothing runs.
  r = RunProject(file);
  EXPECT_EQ(r.Status, 11) << r.Out << r.Err;
  EXPECT_NE(r.Err.find(": does not validate: [Default] std: Error executing action=Invalid class string: "
                       "Lumacron.TestStandardAction\n"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(Rows(log, "SELECT COUNT(*) FROM ZCMessages WHERE Message = 'executed'"), "0");
}

// A fresh machine: no options files at all, so the plug-ins shipped beside the engine load, and a project of
// theirs runs.
TEST_F(ConsoleHost, WithEmptyApplicationDataTheShippedPluginsLoadAndTheirActionsRun) {
  for (const char* sub : {"user", "common"}) {
    fs::remove_all(tmp.Path() / sub);
    fs::create_directories(tmp.Path() / sub);
  }
  WriteFileBytes(tmp.Path() / "source.txt", "copied\n");
  const fs::path file = tmp.Path() / "copy.lmp5";
  const std::string from = (tmp.Path() / "source.txt").string(), to = (tmp.Path() / "copy.txt").string();
  std::string text = "\xEF\xBB\xBFproject\r\nbegin\r\n  name = Copy\r\n  target\r\n  begin\r\n    name = Default\r\n"
                     "    rootaction\r\n    begin\r\n      action.files.copy\r\n      begin\r\n"
                     "        description = \"copy it\"\r\n        filespec = \"" + from + "\"\r\n"
                     "        target = \"" + to + "\"\r\n      end\r\n    end\r\n  end\r\nend\r\n";
  WriteFileBytes(file, text);
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("< copy it: Completed\n"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadFileBytes(to), "copied\n");
}

// The .NET tool plug-in ships beside the engine: its actions load by their stored ids, and a tool that this
// machine lacks fails the run under its full path.
TEST_F(ConsoleHost, TheShippedDotNetActionsLoadAndAMissingToolFailsTheRun) {
  for (const char* sub : {"user", "common"}) {
    fs::remove_all(tmp.Path() / sub);
    fs::create_directories(tmp.Path() / sub);
  }
  std::string actions;
  for (const char* id : {"action.dotnet.aspnet.iis", "action.dotnet.asp.net.compiler", "action.dotnet.gac.install",
                         "action.dotnet.gac.uninstall", "action.dotnet.gac.list", "action.dotnet.regsvcs.execute"})
    actions += std::string("      ") + id + "\r\n      begin\r\n        enabled = false\r\n      end\r\n";
  actions += "      action.dotnet.regasm\r\n      begin\r\n        description = register\r\n"
             "        assemblypath = a.dll\r\n      end\r\n";
  const fs::path file = tmp.Path() / "dotnet.lmp5";
  WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\n  name = DotNet\r\n  target\r\n  begin\r\n"
                       "    name = Default\r\n    rootaction\r\n    begin\r\n" + actions + "    end\r\n  end\r\nend\r\n");
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Error: Exe : /usr/lib/mono/4.5/Regasm.exe - does not exist!\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< register: Error\n== Default: Failed\n"), std::string::npos) << r.Out;
}

// The libraries only some actions need (XML and HTML export, zip containers, cryptography, regular
// expressions, HTTP and TLS) are opened when first used: a run that uses none of them, with the shipped plug-ins, never
// loads them, and so starts faster.
TEST_F(ConsoleHost, ARunThatNeedsNoOptionalLibraryNeverLoadsOne) {
  for (const char* sub : {"user", "common"}) {
    fs::remove_all(tmp.Path() / sub);
    fs::create_directories(tmp.Path() / sub);
  }
  const fs::path file = Write(NewProject());
  env.Set("LD_DEBUG", "files");  // the dynamic loader names every library it opens on stderr
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("libsqlite3"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("libZCFile"), std::string::npos) << r.Err;
  for (const char* library : {"libxml2", "libxslt", "libzip", "libcrypto", "libpcre2", "libcurl", "libssl", "libmono"})
    EXPECT_EQ(r.Err.find(library), std::string::npos) << library;
}

// Nothing to run is a run that succeeds.
TEST_F(ConsoleHost, AProjectOfCommentsOnlySucceeds) {
  Ref<IZCProject> project = NewProject();
  Under(Root(project), Make<TCommentAction>(), u"only a note");
  const THostResult r = RunProject(Write(project));
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
}

TEST_F(ConsoleHost, VBScriptConditionsAndEventScriptsRunWithAClassOfTheGlobalScript) {
  Ref<IZCProject> project = NewProject();
  project->GetProjectGlobalScript(u"VBScript")->SetScript(
      u"Class Tally\r\n  Public N\r\n  Public Function Add(k)\r\n    N = N + k\r\n    Add = N\r\n  End Function\r\n"
      u"End Class\r\nFunction Counted()\r\n  Set t = New Tally\r\n  t.Add 2\r\n  Counted = t.Add(3)\r\nEnd Function");
  Ref<IZCAction> step = Step(Root(project), u"counted step");
  Ref<IZCActionScript> before = step->GetScriptByName(u"BeforeAction");
  before->SetScript(u"WScript.SendLogMessage \"tally \" & Counted()");
  before->SetScriptLanguage(u"VBScript");
  Ref<IZCActionScript> condition = step->GetScriptByName(u"Condition");
  condition->SetScript(u"1 + 1 = 2 And \"7\" > 5");
  condition->SetScriptLanguage(u"VBScript");
  Ref<IZCAction> skipped = Step(Root(project), u"skipped step");
  Ref<IZCActionScript> never = skipped->GetScriptByName(u"Condition");
  never->SetScript(u"1 > 2");
  never->SetScriptLanguage(u"VBScript");
  const THostResult r = RunProject(Write(project));
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("tally 5"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Action Skipped because Condition evaluated to False"), std::string::npos) << r.Out;
}

TEST_F(ConsoleHost, BadInputGivesItsStatusAndText) {
  // A missing file.
  const fs::path missing = tmp.Path() / "missing.lmp5";
  THostResult r = RunProject(missing);
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Err.find("lumacron: File : " + missing.string() + " - does not exist!"), std::string::npos) << r.Err;

  // A truncated project: the reader's place and words, and the file untouched.
  Ref<IZCProject> project = NewProject();
  Step(Root(project), u"only");
  const fs::path file = Write(project);
  std::string bytes = ReadFileBytes(file);
  bytes.resize(bytes.size() / 2);
  const fs::path truncated = tmp.Path() / "truncated.lmp5";
  WriteFileBytes(truncated, bytes);
  r = RunProject(truncated);
  EXPECT_EQ(r.Status, 9) << r.Err;
  EXPECT_EQ(r.Err.rfind(truncated.string() + ":", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find(": syntax error: Expected "), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFileBytes(truncated), bytes);

  // An unknown list, a variable refusing its value.
  Ref<IVariable> number = project->GetVariables()->AddVariable(u"COUNT", u"", TVariableType::btInteger, u"", u"1",
                                                               false, false, false, u"", u"");
  (void)number;
  Write(project);
  r = RunProject(file, {"--list", "NoSuchList"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Err.find("lumacron: no action list named NoSuchList"), std::string::npos) << r.Err;
  r = RunProject(file, {"--var", "COUNT=many"});
  EXPECT_EQ(r.Status, 14) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("lumacron: cannot set variable COUNT"), std::string::npos) << r.Err;


  // An action of a class no plug-in registered, at its line.
  const fs::path unregistered = fs::path(LUMACRON_FIXTURES) / "DSL" / "Unregistered.lmp5";
  r = RunProject(unregistered);
  EXPECT_EQ(r.Status, 13) << r.Err;
  EXPECT_NE(r.Err.find(unregistered.string() + ":16: Cannot run \"action.notinstalled\""), std::string::npos) << r.Err;

}

// Where the engine's own text misleads, the host adds the line that says what to do: a folder given as the
// project, a file of no project kind, a log another run holds, a --var of a variable the engine keeps. The
// engine's texts stay as they are; nothing runs, and a held log is left as it was.
TEST_F(ConsoleHost, TheHostsOwnLinesSayWhatToDo) {
  Ref<IZCProject> project = NewProject();
  Step(Root(project), u"only");
  const fs::path file = Write(project);
  ASSERT_EQ(RunProject(file).Status, 0);
  const fs::path log = LogOf(file);
  const fs::path folder = tmp.Path() / "folder.lmp5";
  fs::create_directories(folder);
  WriteFileBytes(tmp.Path() / "notes.txt", "some notes");
  WriteFileBytes(tmp.Path() / "README", "no extension");
  const std::string kinds = "a project is a .lmp5, .lmx5 or .lmz5 file, or an older format\n";
  struct TCase {
    const char* What;
    std::vector<std::string> Args;
    int Status;
    std::string Err;  // all of stderr, or its last lines when Tail is set
    bool Tail = false;
  } cases[] = {
      {"a folder", {"run", folder.string()}, 3,
       "lumacron: File : " + folder.string() + " - does not exist!\nlumacron: " + folder.string() +
           " is a folder; " + kinds},
      {"an unknown extension", {"run", (tmp.Path() / "notes.txt").string()}, 9,
       "\nlumacron: " + (tmp.Path() / "notes.txt").string() + " has the extension .txt; " + kinds, true},
      {"no extension", {"run", (tmp.Path() / "README").string()}, 9,
       "\nlumacron: " + (tmp.Path() / "README").string() + " has no extension; " + kinds, true},
      {"a locked log", {"run", file.string()}, 5,
       "lumacron: Log file is locked by another Lumacron instance\nlumacron: the locked log is " + log.string() +
           "\n"},
      {"a variable the engine keeps", {"run", file.string(), "--var", "ProjectDir=/elsewhere"}, 14,
       "lumacron: cannot set variable ProjectDir: the engine sets it\n"},
      {"another, in another case", {"run", file.string(), "--var", "WHO=me", "--var", "lmrunerrors=0"}, 14,
       "lumacron: cannot set variable lmrunerrors: the engine sets it\n"},
  };
  const std::string logBytes = ReadFileBytes(log);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const bool lock = std::string(c.What) == "a locked log";
    const int fd = lock ? ::open(fs::path(log).replace_extension(".lm5lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                        : -1;
    if (lock) {
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    const THostResult r = Run(c.Args);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    if (c.Tail) {
      EXPECT_TRUE(r.Err.size() > c.Err.size() && r.Err.ends_with(c.Err)) << r.Err;
    } else {
      EXPECT_EQ(r.Err, c.Err);
    }
    EXPECT_EQ(r.Out.find("=="), std::string::npos) << r.Out;
    EXPECT_EQ(ReadFileBytes(log), logBytes);
  }
}

TEST_F(ConsoleHost, AVariableFromTheCommandLineReachesTheRun) {
  Ref<IZCProject> project = NewProject();
  project->GetVariables()->AddVariable(u"WHO", u"", TVariableType::btString, u"", u"nobody", false, false, false,
                                       u"", u"");
  Prop(Under(Root(project), Make<TZCRaiseExceptionAction>()), u"ExceptionMessage", u"Hello, %WHO% and %NEW%");
  const fs::path file = Write(project);
  const THostResult r = RunProject(file, {"--var", "WHO=World", "--var", "NEW=a=b"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("Hello, World and a=b"), std::string::npos) << r.Out;
}

// Waits up to thirty seconds for a text in the host's stdout or stderr.
bool Shows(const std::string& file, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (ReadFileBytes(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(ConsoleHost, TheFirstSignalStopsTheRunRunsTheFinallyAndClosesTheLog) {
  Ref<IZCProject> project = NewProject();
  Under(Root(project), Make<TZCTryAction>());
  Ref<IZCAction> wait = Under(Root(project)->GetChildAction(0), Make<TZCDelayAction>(), u"long wait");
  Prop(wait, u"Delay", u"60000");
  Step(Root(project)->GetChildAction(0), u"rest of the block");
  Ref<IZCAction> fin = Under(Root(project), Make<TZCFinallyAction>());
  Step(fin, u"cleaning up");
  Under(Root(project), Make<TZCEndBlockAction>());
  Step(Root(project), u"after the block");
  const fs::path file = Write(project);
  const pid_t pid = Start({"run", file.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Shows(OutFile(), "> long wait"));
  ::kill(pid, SIGINT);
  const THostResult r = Wait(pid);
  EXPECT_EQ(r.Status, 8) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("< long wait: Error\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< cleaning up: Completed\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< End: Completed\n"), std::string::npos) << r.Out;
  for (const char* skipped : {"> rest of the block", "> after the block"})
    EXPECT_EQ(r.Out.find(skipped), std::string::npos) << skipped << "\n" << r.Out;
  EXPECT_NE(r.Out.find("result: RUNABORTED (8)"), std::string::npos) << r.Out;
  ExpectLogClosed(file);
  // Try, the wait, Finally, the clean-up and End, each ended.
  EXPECT_EQ(Rows(LogOf(file), "SELECT COUNT(*), COUNT(EndTime) FROM ZCLog WHERE LogType = 3"), "5|5");
}

// A second signal while an action that does not end on a stop runs ends that action and the run.
TEST_F(ConsoleHost, ASecondSignalEndsAnActionThatIgnoresTheStop) {
  Plugins({"TestActions.so"});
  const fs::path file = PluginProject("stubborn.lmp5", "description = stubborn", "waituntilterminated = true");
  const pid_t pid = Start({"run", file.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Shows(OutFile(), "Waiting until terminated"));
  ::kill(pid, SIGINT);
  // The stop has reached the action, which goes on waiting.
  ASSERT_TRUE(Shows(OutFile(), "Stop signalled."));
  ::kill(pid, SIGINT);
  const THostResult r = Wait(pid);
  EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("lumacron: ending the current action"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("Terminating..."), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("> after"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("(130), log: "), std::string::npos) << r.Out;
  ExpectLogClosed(file);
}

// A signal while the plug-ins load waits until the host reads its signals and stops the run before its first
// action; two SIGINTs of that time are one, as the kernel keeps one of each signal pending.
TEST_F(ConsoleHost, ASignalWhileThePluginsLoadStopsTheRunBeforeItsFirstAction) {
  Plugins({"TestActions.so"});
  const fs::path file = PluginProject("early.lmp5", "description = first", "ignorefailure = true");
  const struct {
    const char* Signals;
    int Status;
  } cases[] = {{"INT", 8}, {"INT INT", 8}, {"TERM", 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signals);
    env.Set("LUMACRON_TEST_PLUGIN_SIGNALS", c.Signals);
    const THostResult r = RunProject(file);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    for (const char* line : {"> first", "> after"}) EXPECT_EQ(r.Out.find(line), std::string::npos) << r.Out;
  }
}

// JScript in a run: a condition over project variables, a BeforeAction that skips its action, and a script
// that never ends, which a second signal (a terminate) stops.
TEST_F(ConsoleHost, JScriptConditionsAndEventScriptsRunAndATerminateStopsAnEndlessScript) {
  Ref<IZCProject> project = NewProject();
  Ref<IVariable> x = project->GetVariables()->AddVariable(u"X", String(), TVariableType::btInteger, String(), u"7",
                                                          false, false, false, String(), String());
  auto script = [](const Ref<IZCAction>& action, const String& name, const String& text) {
    Ref<IZCActionScript> s = action->GetScriptByName(name);
    s->SetScript(text);
    s->SetScriptLanguage(u"JavaScript");
  };
  script(Step(Root(project), u"big enough"), u"Condition", u"X > 5 && typeof X == 'number'");
  script(Step(Root(project), u"too small"), u"Condition", u"X < 5");
  script(Step(Root(project), u"skipped by its script"), u"BeforeAction", u"SkipAction = X == 7;");
  Step(Root(project), u"last");
  THostResult r = RunProject(Write(project));
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Condition evaluated to True"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< big enough: Completed\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Action Skipped because Condition evaluated to False"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< skipped by its script: Skipped\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("< last: Completed\n"), std::string::npos) << r.Out;

  Ref<IZCProject> endless = NewProject();
  script(Step(Root(endless), u"endless"), u"BeforeAction", u"for (;;) {}");
  Step(Root(endless), u"after");
  const fs::path file = Write(endless, "endless.lmp5");
  const pid_t pid = Start({"run", file.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Shows(OutFile(), "> endless"));
  ::kill(pid, SIGINT);
  SystemClock().Sleep(200);
  ::kill(pid, SIGINT);
  r = Wait(pid);
  EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Script execution interrupted."), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("> after"), std::string::npos) << r.Out;
}

// The file's immutable flag (chattr +i) for a scope; false when the system refuses it (no privilege, or a file
// system without the flag).
class TScopedImmutable {
 public:
  explicit TScopedImmutable(const fs::path& file) : FFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    if (FFd >= 0 && ::ioctl(FFd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      FSet = ::ioctl(FFd, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~TScopedImmutable() {
    int flags = 0;
    if (FSet && ::ioctl(FFd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(FFd, FS_IOC_SETFLAGS, &flags);
    }
    if (FFd >= 0) ::close(FFd);
  }
  TScopedImmutable(const TScopedImmutable&) = delete;
  TScopedImmutable& operator=(const TScopedImmutable&) = delete;
  bool Set() const { return FSet; }

 private:
  int FFd;
  bool FSet = false;
};

// A log the run cannot use is never lost without a word: one line on stderr, and LOGFILEPROBLEM unless the
// run failed by itself. A damaged log is moved aside for a new one, and the run goes on.
TEST_F(ConsoleHost, ALogThatCannotTakeTheRunSaysSoOnStderr) {
  Ref<IZCProject> project = NewProject();
  Step(Root(project), u"only");
  const fs::path file = Write(project);
  Ref<IZCProject> failing = NewProject();
  Prop(Under(Root(failing), Make<TZCRaiseExceptionAction>(), u"break"), u"ExceptionMessage", u"broken on purpose");
  const fs::path failingFile = Write(failing, "failing.lmp5");
  const fs::path log = LogOf(file);
  ASSERT_EQ(RunProject(file).Status, 0);
  ASSERT_EQ(RunProject(failingFile).Status, 1);

  // Damaged: renamed, a new log made, exit 0.
  const std::string good = ReadFileBytes(log);
  WriteFileBytes(log, std::string(4096, '\x5a'));
  THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  const fs::path moved = tmp.Path() / "project.1.log5";
  EXPECT_EQ(r.Err, "lumacron: the log file " + log.string() + " was damaged: it was moved to " + moved.string() +
                       " and a new log started\n");
  EXPECT_EQ(ReadFileBytes(moved), std::string(4096, '\x5a'));
  EXPECT_EQ(Rows(log, "SELECT COUNT(*) FROM ZCBuildHistory WHERE EndTime IS NOT NULL"), "1");

  // Of a newer schema: refused and left as it is.
  WriteFileBytes(log, good);
  {
    TSQLiteDatabase db(FromUTF8(log.string()));
    db.Exec("UPDATE ZCAdmin SET IntValue = 110 WHERE Property = 'Version'");
  }
  const std::string newer = ReadFileBytes(log);
  r = RunProject(file);
  EXPECT_EQ(r.Status, 5) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "lumacron: Unable to read log file: The log file " + log.string() +
                       " has schema version 110, newer than the version 109 this engine reads and writes; it is "
                       "left unchanged\n");
  EXPECT_EQ(ReadFileBytes(log), newer);
  EXPECT_FALSE(fs::exists(tmp.Path() / "project.2.log5"));

  // Immutable: the run goes on unlogged, and says so once; a failed run keeps its own status.
  WriteFileBytes(log, good);
  const fs::path failingLog = LogOf(failingFile);
  TScopedImmutable locked(log), lockedToo(failingLog);
  if (!locked.Set() || !lockedToo.Set()) GTEST_SKIP() << "no immutable flag here";
  const std::string refused = "lumacron: attempt to write a readonly database (database \"" + log.string() + "\")\n";
  r = RunProject(file);
  EXPECT_EQ(r.Status, 5) << r.Out << r.Err;
  EXPECT_EQ(r.Err, refused);
  EXPECT_NE(r.Out.find("< only: Completed\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("result: LOGFILEPROBLEM (5)"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadFileBytes(log), good);
  r = RunProject(failingFile);
  EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "lumacron: attempt to write a readonly database (database \"" + failingLog.string() + "\")\n");
}

// A Try closed by an End with neither Catch nor Finally: the project does not validate, and nothing runs.
TEST_F(ConsoleHost, AProjectThatDoesNotValidateIsNotRun) {
  Ref<IZCProject> project = NewProject();
  Step(Under(Root(project), Make<TZCTryAction>()), u"inside");
  Under(Root(project), Make<TZCEndBlockAction>());
  const THostResult r = RunProject(Write(project));
  EXPECT_EQ(r.Status, 11) << r.Out << r.Err;
  EXPECT_EQ(r.Err.rfind(tmp.Path().string() + "/project.lmp5:", 0), 0u) << r.Err;
  EXPECT_NE(r.Err.find(": does not validate: [Default] Try: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("Next Sibling Action not Catch or Finally"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("> inside"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("result: VALIDATIONERROR (11)"), std::string::npos) << r.Out;
}

// An Export Log that sets only its output file: the host has registered the option groups, so the action takes
// the logging options' defaults (HTML, every part and column, the output) from an empty options home.
TEST_F(ConsoleHost, AnExportLogWithOnlyItsOutputFileGetsTheLoggingOptionsDefaults) {
  const fs::path html = tmp.Path() / "run.html";
  const fs::path file = tmp.Path() / "export.lmp5";
  WriteFileBytes(file, "\xEF\xBB\xBFproject\r\nbegin\r\n  name = Exported\r\n  target\r\n  begin\r\n"
                       "    name = Default\r\n    rootaction\r\n    begin\r\n      action.delay\r\n      begin\r\n"
                       "        delay = 0\r\n        description = \"a pause\"\r\n      end\r\n"
                       "      action.log.export\r\n      begin\r\n        outputfile = \"" + html.string() +
                       "\"\r\n      end\r\n    end\r\n  end\r\nend\r\n");
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  ASSERT_TRUE(fs::exists(html)) << r.Out;
  const std::string page = ReadFileBytes(html);
  for (const char* part : {"<h1>Lumacron log: export.lmp5</h1>", "class=\"summary\"", "<th>#</th>", "type=\"search\"",
                           "<th>Type</th>", "<th>Start</th>", "<th>End</th>", "<th>Run time</th>", "a pause",
                           "class=\"output\"", "succeeded.</p>"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
}

// ---- A newcomer's first hour: mistakes, the run's lines, exports ----------------------------------------------

// A text project of one list (Default unless named) whose root holds body, written as a user writes it (LF
// line ends, no byte-order mark). Lines: 1 project, 2 begin, 3 name, then projectLines, then target, begin,
// name, rootaction, begin, so that body starts on line 9 plus the projectLines' count.
std::string TextProject(const std::string& body, const std::string& list = "Default",
                        const std::string& projectLines = {}) {
  return "project\nbegin\n  name = P\n" + projectLines + "  target\n  begin\n    name = " + list +
         "\n    rootaction\n    begin\n" + body + "    end\n  end\nend\n";
}

const std::string cDelay = "      action.delay\n      begin\n        delay = 0\n      end\n";

// Each mistake a newcomer makes: its lines on stderr, each with the file and the line, and its exit status;
// nothing runs when the status is not 0.
TEST_F(ConsoleHost, EachMistakeInAProjectGivesItsFileLineAndExitStatus) {
  struct TCase {
    const char* What;
    std::string Text;
    std::vector<std::string> Args;
    int Status;
    std::string Err;  // F stands for the project's path
  } cases[] = {
      {"no list named Default", TextProject(cDelay, "Build"), {}, 2,
       "lumacron: no action list named Default in F\nlumacron: the project's action lists: Build\n"},
      {"no list named Default, asked for", TextProject(cDelay, "Build"), {"--list", "Default"}, 2,
       "lumacron: no action list named Default in F\nlumacron: the project's action lists: Build\n"},
      {"a misspelt target block", "project\nbegin\n  name = P\n  targt\n  begin\n    name = Default\n  end\nend\n", {},
       2, "lumacron: no action list named Default in F\nlumacron: the project has no action lists\n"},
      {"an unknown list", TextProject(cDelay), {"--list", "Nope"}, 2,
       "lumacron: no action list named Nope in F\nlumacron: the project's action lists: Default\n"},
      {"an unclosed quote", TextProject("      action.delay\n      begin\n        description = \"open\n      end\n"),
       {}, 9, "lumacron: unterminated quoted value starting at F:11:23\n            description = \"open\n"},
      {"an unknown property",
       TextProject("      action.delay\n      begin\n        delay = 0\n        ignorefailur = true\n      end\n"), {}, 0,
       "F:12: unknown property 'ignorefailur' of action.delay\n"},
      {"an unknown property, strict",
       TextProject("      action.delay\n      begin\n        delay = 0\n        ignorefailur = true\n      end\n"),
       {"--strict"}, 9, "F:12: unknown property 'ignorefailur' of action.delay\n"},
      {"a value not of the enumeration",
       TextProject(cDelay, "Default", "  variable\n  begin\n    name = V\n    variablescope = vtLokal\n  end\n"), {}, 0,
       "F:7: property 'variablescope' of variable: 'vtLokal' is not one of vtLocal, vtParameters, vtProject, "
       "vtSystem, vtEnvironment, vtInvalid; the property keeps its value\n"},
      {"a number that is not one", TextProject("      action.delay\n      begin\n        delay = ten\n      end\n"), {},
       0, "F:11: property 'delay' of action.delay: 'ten' is not a number; it reads as 0\n"},
      {"a Boolean that is not one",
       TextProject("      action.delay\n      begin\n        delay = 0\n        ignorefailure = yes\n      end\n"), {}, 0,
       "F:12: property 'ignorefailure' of action.delay: 'yes' is not true or false; the property keeps its value\n"},
      {"a missing end",
       "project\nbegin\n  name = P\n  target\n  begin\n    name = Default\n    rootaction\n    begin\n"
       "      action.delay\n      begin\n        delay = 0\n",
       {}, 0,
       "F:9: object action.delay has no end\nF:7: object rootaction has no end\nF:4: object target has no end\n"
       "F:1: object project has no end\n"},
      {"a syntax error", TextProject("      action.delay\n      begin\n        delay 0\n      end\n"), {}, 9,
       "F:11:15: syntax error: Expected = or > or line end but got \"0\".\n            delay 0\n"},
      {"a line end in place of a value", TextProject("      action.delay\n      begin\n        delay =\n      end\n"),
       {}, 9, "F:11:16: syntax error: Expected Text but got a line end.\n            delay =\n"},
      {"a wrong first word", "projet\nbegin\nend\n", {}, 9,
       "F:1:1: syntax error: Expected project but got \"projet\".\n    projet\n"},
      {"a project that does not validate",
       TextProject("      action.try\n      begin\n      end\n      action.end\n      begin\n      end\n"), {}, 11,
       "F:9: does not validate: [Default] Try: Project Structure=Next Sibling Action not Catch or Finally\n"
       "F:12: does not validate: [Default] End: Project Structure=Previous Sibling not Catch or Finally Action\n"},
      {"an action no plug-in registered", TextProject("      action.notinstalled\n      begin\n      end\n"), {}, 13,
       "F:9: Cannot run \"action.notinstalled\": no action class of that name is registered (is its package "
       "installed?)\n"},
  };
  const fs::path file = tmp.Path() / "mistake.lmp5";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(file, c.Text);
    const THostResult r = RunProject(file, c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    std::string err = c.Err;
    for (size_t at = err.find('F'); at != std::string::npos; at = err.find('F', at)) {
      // Only an F that stands alone before ":" or at the line's end is the file.
      const bool alone = (at == 0 || err[at - 1] == ' ' || err[at - 1] == '\n') &&
                         (at + 1 == err.size() || err[at + 1] == ':' || err[at + 1] == '\n');
      if (alone) {
        err.replace(at, 1, file.string());
        at += file.string().size();
      } else {
        ++at;
      }
    }
    EXPECT_EQ(r.Err, err);
    if (c.Status == 0) {
      EXPECT_NE(r.Out.find("== Default: Success\n"), std::string::npos) << r.Out;
    } else {
      EXPECT_EQ(r.Out.find("=="), std::string::npos) << r.Out;
    }
  }
}

// The run's lines say what happened, in order: a group, Try or loop ends after its children with its result;
// descriptions read as the log holds them, expanded; each branch of a parallel group names itself.
TEST_F(ConsoleHost, TheRunsLinesShowGroupEndsExpandedDescriptionsAndBranches) {
  const std::string body =
      "      action.group\n      begin\n        description = \"build %WHO%\"\n"
      "        action.delay\n        begin\n          delay = 0\n          description = inside\n        end\n"
      "      end\n"
      "      action.try\n      begin\n        action.raise\n        begin\n          description = boom\n"
      "          exceptionmessage = bang\n        end\n      end\n"
      "      action.catch\n      begin\n      end\n      action.end\n      begin\n      end\n"
      "      action.forloop\n      begin\n        description = loop\n        fromvalue = 1\n        tovalue = 2\n"
      "        action.delay\n        begin\n          delay = 0\n          description = round\n        end\n"
      "      end\n"
      "      action.group.parallel\n      begin\n        description = both\n"
      "        action.delay\n        begin\n          delay = 0\n          description = \"named %WHO%\"\n        end\n"
      "        action.group\n        begin\n          action.delay\n          begin\n            delay = 0\n"
      "            description = unnamed\n          end\n        end\n      end\n";
  const std::string variable =
      "  variable\n  begin\n    name = WHO\n    defaultvalue = world\n    variablescope = vtProject\n  end\n";
  const fs::path file = tmp.Path() / "lines.lmp5";
  WriteFileBytes(file, TextProject(body, "Default", variable));
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "");
  auto in = [&](const std::string& text) { return r.Out.find(text) != std::string::npos; };
  EXPECT_TRUE(in("  > build world [Action Group]\n    > inside [Delay]\n")) << r.Out;
  EXPECT_TRUE(in("    < inside: Completed\n  < build world: Completed\n")) << r.Out;
  EXPECT_TRUE(in("      Error: bang\n    < boom: Error\n  < Try: Completed (child errors)\n  > Catch [Catch]\n"))
      << r.Out;
  // Each round starts the loop again; it ends once, after its last round.
  EXPECT_TRUE(in("    < round: Completed\n  > loop [For Loop]\n")) << r.Out;
  EXPECT_TRUE(in("    Success: No more items found - iteration ended\n  < loop: Completed\n")) << r.Out;
  EXPECT_TRUE(in("    [named world] > named world [Delay]\n")) << r.Out;
  EXPECT_TRUE(in("    [named world] < named world: Completed\n")) << r.Out;
  EXPECT_TRUE(in("    [branch 2] > Action Group [Action Group]\n")) << r.Out;
  EXPECT_TRUE(in("      [branch 2] > unnamed [Delay]\n")) << r.Out;
  EXPECT_TRUE(in("        [branch 2] Success: Delay expired, continuing run\n")) << r.Out;
  // The branches end before their group does.
  EXPECT_LT(r.Out.find("[branch 2] < Action Group: Completed\n"), r.Out.find("  < both: Completed\n")) << r.Out;
  EXPECT_LT(r.Out.find("[named world] < named world"), r.Out.find("  < both: Completed\n")) << r.Out;
  EXPECT_FALSE(in("%WHO%")) << r.Out;
  // The log's rows are written as before: one row each, the group's end before its child's.
  EXPECT_EQ(Rows(LogOf(file), "SELECT ItemName FROM ZCLog WHERE LogType = 3 AND ItemName LIKE 'build%'"),
            "build world");
}

// The ZCFile plug-in of the build, for its Run DOS Command.
void FilePlugin() {
  Ref<IZCPackagesList> list = GetPackagesList();
  list->AddKnownPackage(FromUTF8(LUMACRON_ZCFILE_PLUGIN), u"ZCFile", true);
  list->Save();
}

// What a program writes to stderr is its output when the action succeeds; the log keeps its Error tag.
TEST_F(ConsoleHost, AProgramsStderrLinesAreItsOutputAndTheLogKeepsTheirTag) {
  FilePlugin();
  const fs::path file = tmp.Path() / "stderr.lmp5";
  WriteFileBytes(file, TextProject("      action.doscmd.execute\n      begin\n        description = talk\n"
                                   "        command = \"echo to-out; echo to-err 1>&2\"\n      end\n"));
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("    Information: to-out\n"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("    Information: to-err\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Error: to-err"), std::string::npos) << r.Out;
  EXPECT_EQ(Rows(LogOf(file), "SELECT Tag FROM ZCMessages WHERE Message IN ('to-out', 'to-err') ORDER BY Message"),
            "3;0");
}

// A project whose one step logs a Debug, a Warning and an Information line, then fails.
Ref<IZCProject> TalkativeFailure() {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> step = Step(Root(project), u"talks");
  Ref<IZCActionScript> before = step->GetScriptByName(u"BeforeAction");
  before->SetScript(u"WScript.SendLogMessage('a debug line', stDebug); WScript.SendLogMessage('a warning', stWarning);"
                    u"WScript.SendLogMessage('an information line');");
  before->SetScriptLanguage(u"JavaScript");
  Prop(Under(Root(project), Make<TZCRaiseExceptionAction>(), u"break"), u"ExceptionMessage", u"broken");
  return project;
}

TEST_F(ConsoleHost, DebugLinesNeedVerboseAndQuietKeepsWarningsErrorsAndTheResult) {
  const fs::path file = Write(TalkativeFailure());
  const THostResult normal = RunProject(file);
  EXPECT_EQ(normal.Status, 1) << normal.Out << normal.Err;
  EXPECT_EQ(normal.Out.find("a debug line"), std::string::npos) << normal.Out;
  EXPECT_NE(normal.Out.find("    Warning: a warning\n    Information: an information line\n"), std::string::npos)
      << normal.Out;

  const THostResult verbose = RunProject(file, {"--verbose"});
  EXPECT_EQ(verbose.Status, 1);
  EXPECT_NE(verbose.Out.find("    Debug: a debug line\n    Warning: a warning\n"), std::string::npos) << verbose.Out;

  const THostResult quiet = RunProject(file, {"-q"});
  EXPECT_EQ(quiet.Status, 1);
  EXPECT_EQ(quiet.Out, "Warning: a warning\nError: broken\n< break: Error\nresult: BUILDFAILED (1), log: " +
                           LogOf(file).string() + "\n");

  const THostResult both = RunProject(file, {"--quiet", "--verbose"});
  EXPECT_EQ(both.Status, 2);
  EXPECT_EQ(both.Err, "lumacron: --quiet and --verbose exclude each other\n");
}

TEST_F(ConsoleHost, VersionAndTheExitCodesOfRun) {
  const THostResult version = Run({"--version"});
  EXPECT_EQ(version.Status, 0);
  const std::string start = "lumacron 5.0.0.0 (build ";
  ASSERT_EQ(version.Out.rfind(start, 0), 0u) << version.Out;
  const std::string stamp = version.Out.substr(start.size(), 64);
  EXPECT_EQ(stamp.find_first_not_of("0123456789abcdef"), std::string::npos) << version.Out;
  EXPECT_EQ(version.Out.substr(start.size() + 64), ")\n");

  const THostResult help = Run({"run", "--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* row : {"Exit status:\n", "  0  OK ", "  2  INVALIDARGS ", "  9  PROJECTLOADERROR ",
                          "  14 ERRORSETTINGVARIABLE ", "  130 TERMINATED "})
    EXPECT_NE(help.Out.find(row), std::string::npos) << row << "\n" << help.Out;
}

// The host with stdout on a pseudo-terminal: what the terminal shows, read while it runs.
class TTerminalRun {
 public:
  TTerminalRun(const std::vector<std::string>& argv, const std::string& errFile) {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
    const std::string slave = ptsname(FMaster);
    FSlave = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (FSlave < 0) return;
    termios raw{};
    tcgetattr(FSlave, &raw);
    cfmakeraw(&raw);
    tcsetattr(FSlave, TCSANOW, &raw);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ::ioctl(FSlave, TIOCSWINSZ, &size);
    FPid = SpawnProgram(argv, slave, errFile);
  }
  ~TTerminalRun() {
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }
  TTerminalRun(const TTerminalRun&) = delete;
  TTerminalRun& operator=(const TTerminalRun&) = delete;

  pid_t Pid() const { return FPid; }
  // Reads what is there, waiting up to timeoutMs for the first bytes.
  void Drain(int timeoutMs) {
    char buffer[4096];
    pollfd fd{FMaster, POLLIN, 0};
    while (::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN)) {
      const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
      if (n <= 0) break;
      FOut.append(buffer, static_cast<size_t>(n));
      timeoutMs = 0;
    }
  }
  // Reads until text shows, up to sixty seconds.
  bool Shows(const std::string& text) {
    for (int i = 0; i < 600 && FOut.find(text) == std::string::npos; ++i) Drain(100);
    return FOut.find(text) != std::string::npos;
  }
  // Reads until the program ends; its exit status, -1 when it did not end normally.
  int Wait() {
    int raw = 0;
    pid_t done = 0;
    while ((done = waitpid(FPid, &raw, WNOHANG)) == 0) Drain(100);
    Drain(0);
    return done == FPid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  const std::string& Out() const { return FOut; }

 private:
  int FMaster = -1;
  int FSlave = -1;
  pid_t FPid = -1;
  std::string FOut;
};

// Long work shows progress on a terminal, at least every five seconds, with the action's percentage; a pipe
// gets no such line.
TEST_F(ConsoleHost, ALongDelayShowsProgressOnATerminalAndNothingMoreInAPipe) {
  Ref<IZCProject> project = NewProject();
  Prop(Step(Root(project), u"long wait"), u"Delay", u"60000");
  const fs::path file = Write(project);
  TTerminalRun run({LUMACRON_HOST_BINARY, "run", file.string()}, ErrFile());
  ASSERT_GT(run.Pid(), 0);
  ASSERT_TRUE(run.Shows("    Progress: ")) << run.Out();
  ASSERT_TRUE(run.Shows(" s)\n")) << run.Out();
  ::kill(run.Pid(), SIGINT);
  EXPECT_EQ(run.Wait(), 8) << run.Out();
  const size_t at = run.Out().find("    Progress: ");
  const std::string line = run.Out().substr(at, run.Out().find('\n', at) - at);
  const std::string pattern = "    Progress: ";
  const size_t percent = line.find("% Delaying... (");
  ASSERT_NE(percent, std::string::npos) << line;
  const std::string number = line.substr(pattern.size(), percent - pattern.size());
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << line;

  Ref<IZCProject> shorter = NewProject();
  Prop(Step(Root(shorter), u"a wait past the interval"), u"Delay", u"5500");
  const THostResult piped = RunProject(Write(shorter, "shorter.lmp5"));
  EXPECT_EQ(piped.Status, 0) << piped.Out << piped.Err;
  EXPECT_EQ(piped.Out.find("Progress"), std::string::npos) << piped.Out;
}

// A run's log exported after the run, in each format, as the Export Log action writes it.
TEST_F(ConsoleHost, LogExportWritesEachFormatOfAFinishedRun) {
  Ref<IZCProject> failing = NewProject();
  Prop(Under(Root(failing), Make<TZCRaiseExceptionAction>(), u"break"), u"ExceptionMessage", u"broken on purpose");
  const fs::path file = Write(failing, "exported.lmp5");
  ASSERT_EQ(RunProject(file).Status, 1);
  Ref<IZCProject> passing = NewProject();
  Step(Root(passing), u"a pause");
  Write(passing, "exported.lmp5");
  ASSERT_EQ(RunProject(file).Status, 0);
  const fs::path log = LogOf(file);

  // The latest run by default, beside the log.
  THostResult r = Run({"log", "export", log.string(), "--format", "xml"});
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  const fs::path xml = fs::path(log).replace_extension(".xml");
  EXPECT_EQ(r.Out, "run 2 of " + log.string() + " exported to " + xml.string() + "\n");
  std::string text = ReadFileBytes(xml);
  EXPECT_NE(text.find("<zc6log "), std::string::npos) << text;
  EXPECT_NE(text.find(" result=\"1\" filename=\"" + file.string() + "\" projectname=\"exported.lmp5\">"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("name=\"a pause\""), std::string::npos) << text;

  const fs::path html = tmp.Path() / "run.html";
  r = Run({"log", "export", log.string(), "--format", "HTML", "-o", html.string()});
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  text = ReadFileBytes(html);
  for (const char* part : {"<h1>Lumacron log: exported.lmp5</h1>", "succeeded", "a pause", "type=\"search\""})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  // The first run, failed, as text; only its failed actions.
  const fs::path txt = tmp.Path() / "first.txt";
  r = Run({"log", "export", log.string(), "--format", "text", "--run", "1", "--errors-only", "--output", txt.string()});
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  text = ReadFileBytes(txt);
  EXPECT_NE(text.find("Lumacron Project : " + file.string() + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Action : break [Error]\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("broken on purpose"), std::string::npos) << text;
  EXPECT_EQ(text.find("a pause"), std::string::npos) << text;

  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  } cases[] = {
      {{"log", "export", log.string(), "--format", "xml", "--run", "3"}, 2,
       "lumacron: the log has no run 3; it keeps runs 1 to 2\n"},
      {{"log", "export", log.string(), "--format", "xml", "--run", "x"}, 2,
       "lumacron: the log has no run x; it keeps runs 1 to 2\n"},
      {{"log", "export", (tmp.Path() / "none.log5").string(), "--format", "xml"}, 3,
       "lumacron: the log " + (tmp.Path() / "none.log5").string() + " does not exist\n"},
      {{"log", "export", log.string(), "--format", "pdf"}, 2,
       "lumacron: unknown format pdf; html, xml or text is needed\n"},
      {{"log", "export", log.string()}, 2, "lumacron: Required option [format] was not specified\n"},
      {{"log", "import", log.string(), "--format", "xml"}, 2,
       "lumacron: unknown log command import; the log command is export\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    const THostResult bad = Run(c.Args);
    EXPECT_EQ(bad.Status, c.Status) << bad.Out << bad.Err;
    EXPECT_EQ(bad.Err, c.Err);
  }
}


// A password reaches the program in clear and nobody else: Execute Program's "Parameters:" line, the program's
// echo of it and Set Variable copying it show "****" on the console, in the log and in every export.
TEST_F(ConsoleHost, APasswordVariableReachesTheProgramAndIsMaskedInTheOutputTheLogAndTheExports) {
  FilePlugin();
  const std::string secret = "s3cr3t-Xq9";
  const fs::path tell = tmp.Path() / "tell.sh";
  const fs::path received = tmp.Path() / "received.txt";
  WriteFileBytes(tell, "#!/bin/sh\necho \"got $1\"\nprintf %s \"$1\" > \"$2\"\n");
  fs::permissions(tell, fs::perms::owner_all);
  const std::string encrypted = StringToUTF8(TCryptoUtils::EncryptString(TCryptoAlgorithm::Blowfish,
                                                                         FromUTF8(secret)));
  const fs::path file = tmp.Path() / "secret.lmp5";
  WriteFileBytes(file, "project\nbegin\n  name = P\n  target\n  begin\n    name = Default\n    rootaction\n"
                       "    begin\n      action.process.execute\n      begin\n        description = handover\n"
                       "        programname = " + tell.string() + "\n        params = \"%PASS% " + received.string() +
                       "\"\n        logoutput = true\n      end\n      action.variable.set\n      begin\n"
                       "        description = copy\n        variablename = COPY\n        newvalue = %PASS%\n"
                       "      end\n    end\n  end\n  variable\n  begin\n    name = PASS\n    encryptedvalue = " +
                       encrypted + "\n    variabletype = btPassword\n  end\n  variable\n  begin\n"
                       "    name = COPY\n    variabletype = btString\n  end\nend\n");
  const THostResult r = RunProject(file, {"--verbose"});
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFileBytes(received), secret);

  const fs::path log = LogOf(file);
  std::map<std::string, std::string> shown{{"console", r.Out + r.Err},
                                           {"log", Rows(log, "SELECT Message FROM ZCMessages")}};
  for (const char* format : {"html", "xml", "text"}) {
    const fs::path out = tmp.Path() / (std::string("export.") + format);
    const THostResult e = Run({"log", "export", log.string(), "--format", format, "-o", out.string()});
    ASSERT_EQ(e.Status, 0) << e.Out << e.Err;
    shown[format] = ReadFileBytes(out);
  }
  for (const auto& [where, text] : shown) {
    SCOPED_TRACE(where);
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    for (const char* masked : {"Parameters: **** ", "got ****", "Variable COPY set to: ****"})
      EXPECT_NE(text.find(masked), std::string::npos) << masked << "\n" << text;
  }
}

// The words of a project file a reader must find in the documents: the stored names of its objects, its
// property names, the enumeration values it gives and the variables it refers to without declaring them.
struct TProjectWords {
  std::set<std::string> Objects, Properties, Values, Variables;
};

TProjectWords WordsOf(const std::string& text) {
  TProjectWords words;
  std::set<std::string> declared;
  std::istringstream in(text);
  std::string line;
  bool script = false;
  const std::regex reference("%!?([A-Za-z_][A-Za-z0-9_]*)%");
  const std::regex enumValue("^[a-z]{2,3}[A-Z][A-Za-z]*$");
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string item = line.substr(first);
    if (item == "endscript") script = false;
    if (script || item == "beginscript" || item == "endscript" || item == "begin" || item == "end") {
      script = script || item == "beginscript";
      continue;
    }
    for (std::sregex_iterator m(item.begin(), item.end(), reference), none; m != none; ++m)
      words.Variables.insert((*m)[1]);
    if (item[0] == '"') continue;  // a further segment of a quoted value
    const size_t eq = item.find(" = ");
    if (eq == std::string::npos) {
      const size_t script_ = item.find(" >");
      if (script_ != std::string::npos)
        words.Properties.insert(item.substr(0, script_));
      else if (item != "project" && item.find("\xEF\xBB\xBF") != 0)
        words.Objects.insert(item);
      continue;
    }
    const std::string name = item.substr(0, eq), value = item.substr(eq + 3);
    words.Properties.insert(name);
    if (std::regex_match(value, enumValue)) words.Values.insert(value);
    if (name == "name") declared.insert(value);
  }
  for (const std::string& name : declared) words.Variables.erase(name);
  return words;
}

// Each example beside Hello runs from a copy, on a machine whose options were never written (so the shipped
// plug-ins load), without a warning, and exits 0; every word it uses is in docs/actions.md or
// docs/writing-projects.md.
TEST_F(ConsoleHost, EveryExampleRunsFromACopyAndTheDocsNameWhatItUses) {
  for (const char* sub : {"user", "common"}) {
    fs::remove_all(tmp.Path() / sub);
    fs::create_directories(tmp.Path() / sub);
  }
  const fs::path copy = tmp.Path() / "examples";
  fs::create_directories(copy);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(LUMACRON_EXAMPLES)) {
    const fs::path relative = fs::relative(e.path(), LUMACRON_EXAMPLES);
    const std::string top = relative.begin()->string();
    if (top == "out" || e.path().extension() == ".log5" || e.path().extension() == ".lm5lck") continue;
    if (e.is_directory()) fs::create_directories(copy / relative);
    else if (e.is_regular_file()) fs::copy_file(e.path(), copy / relative);
  }
  const std::string docs = ReadFileBytes(LUMACRON_DOCS "/actions.md") + ReadFileBytes(LUMACRON_DOCS "/writing-projects.md");
  const auto documented = [&](const std::string& word) { return docs.find("`" + word + "`") != std::string::npos; };
  // What each example leaves behind when it ran through.
  const std::map<std::string, std::vector<std::string>> leaves = {
      {"Hello.lmp5", {}},
      {"Build.lmp5", {"out/Build/hello", "out/Build/version.h"}},
      {"Scripts.lmp5", {}},
      {"FileLoop.lmp5", {"out/FileLoop/one.txt", "out/FileLoop/two.txt", "out/FileLoop/three.txt"}},
      {"IniAndText.lmp5", {"out/IniAndText/settings.ini", "out/IniAndText/report.txt"}},
      {"Parameters.lmp5", {}},
      {"ExportLog.lmp5", {"out/ExportLog/run.html", "out/ExportLog/run.xml", "out/ExportLog/errors.txt"}},
  };
  size_t count = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(copy)) {
    if (e.path().extension() != ".lmp5") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    ++count;
    const THostResult r = RunProject(e.path());
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("== Default: Success\n"), std::string::npos) << r.Out;
    const auto it = leaves.find(name);
    ASSERT_NE(it, leaves.end()) << "a new example: name what it leaves behind";
    for (const std::string& file : it->second) EXPECT_TRUE(fs::exists(copy / file)) << file;
    const TProjectWords words = WordsOf(ReadFileBytes(e.path()));
    for (const auto* set : {&words.Objects, &words.Properties, &words.Values, &words.Variables})
      for (const std::string& word : *set) EXPECT_TRUE(documented(word)) << word << " is in no document";
  }
  EXPECT_EQ(count, leaves.size());
  // The build's program says the version it was given.
  const THostResult again = RunProject(copy / "Build.lmp5", {"--var", "VERSION=2.5"});
  EXPECT_EQ(again.Status, 0) << again.Out << again.Err;
  EXPECT_NE(again.Out.find("Information: hello, version 2.5\n"), std::string::npos) << again.Out;
}

// The SQL blocks of a document, in order.
std::vector<std::string> SqlBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  for (size_t at = markdown.find("```sql\n"); at != std::string::npos; at = markdown.find("```sql\n", at)) {
    at += 7;
    const size_t end = markdown.find("```", at);
    blocks.push_back(markdown.substr(at, end - at));
    at = end;
  }
  return blocks;
}

// docs/log.md's three queries, against the log of two runs: one that succeeded, then one whose step failed.
TEST_F(ConsoleHost, TheLogDocumentsQueriesAnswerFromTheLogOfARun) {
  Ref<IZCProject> fine = NewProject();
  Step(Root(fine), u"quick step");
  const fs::path file = Write(fine, "queries.lmp5");
  ASSERT_EQ(RunProject(file).Status, 0);
  WriteFileBytes(file, TextProject("      action.delay\n      begin\n        description = \"slow step\"\n"
                                   "        delay = 300\n      end\n"
                                   "      action.raise\n      begin\n        description = \"broken step\"\n"
                                   "        exceptionmessage = \"it broke\"\n      end\n"));
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 1) << r.Out << r.Err;
  const std::vector<std::string> queries = SqlBlocks(ReadFileBytes(LUMACRON_DOCS "/log.md"));
  ASSERT_EQ(queries.size(), 3u);
  const fs::path log = LogOf(file);
  EXPECT_EQ(Rows(log, queries[0]), "broken step|Raise Exception|it broke");
  // The last run's two actions, each with its time, the longest first; the Delay took its 300 ms at least.
  std::istringstream slowest(Rows(log, queries[1]));
  std::map<std::string, double> seconds;
  double previous = 1e9;
  for (std::string row; std::getline(slowest, row, ';');) {
    const size_t bar = row.rfind('|');
    const double time = std::stod(row.substr(bar + 1));
    EXPECT_LE(time, previous) << row;
    previous = time;
    seconds[row.substr(0, bar)] = time;
  }
  ASSERT_EQ(seconds.size(), 2u);
  EXPECT_GE(seconds["slow step|Delay"], 0.3);
  EXPECT_EQ(seconds.count("broken step|Raise Exception"), 1u);
  const std::string history = Rows(log, queries[2]);
  const std::regex runs("[0-9-]+ [0-9:.]+\\|[0-9-]+ [0-9:.]+\\|failed\\|2\\|1\\|"
                        "Action \"broken step\" \\[Raise Exception\\] failed\\.\r\nit broke;"
                        "[0-9-]+ [0-9:.]+\\|[0-9-]+ [0-9:.]+\\|succeeded\\|1\\|0\\|");
  EXPECT_TRUE(std::regex_match(history, runs)) << history;
}

// ---- Signals: a run stops when it is told to, and nothing it started outlives the host ----------------------

// A Run Script action of the file plug-in with its OnExecute script, then a Delay 0 "after".
std::string RunScriptThenAfter(const std::string& language, const std::string& script) {
  return TextProject("      action.script.run\n      begin\n        description = scripted\n        action.script\n"
                     "        begin\n          name = OnExecute\n          script >\n          beginscript\n" +
                     script + "\n          endscript\n          scriptlanguage = " + language +
                     "\n        end\n      end\n      action.delay\n      begin\n        delay = 0\n"
                     "        description = after\n      end\n");
}

// Every process below pid, from /proc.
std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> table;  // pid, parent
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFileBytes(e.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2)
      table.emplace_back(static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent));
  }
  std::vector<pid_t> found, open{pid};
  while (!open.empty()) {
    const pid_t p = open.back();
    open.pop_back();
    for (const auto& [child, parent] : table)
      if (parent == p) {
        found.push_back(child);
        open.push_back(child);
      }
  }
  return found;
}

std::string CommOf(pid_t pid) {
  std::string comm = ReadFileBytes("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// A process that has ended (a zombie has too).
bool Ended(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The processes named comm below the host, once there is one (a guard of 60 s against a hang).
std::vector<pid_t> WaitForProgram(pid_t host, const std::string& comm) {
  for (int i = 0; i < 1200; ++i) {
    std::vector<pid_t> found;
    for (pid_t p : DescendantsOf(host))
      if (CommOf(p) == comm) found.push_back(p);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// Whether every process has ended, waiting at most 60 s: the death signals come on their own time.
bool AllEnd(const std::vector<pid_t>& pids) {
  for (int i = 0; i < 1200; ++i) {
    if (std::all_of(pids.begin(), pids.end(), Ended)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class ConsoleHostSignals : public ConsoleHost {
 protected:
  // The host's end, at most 60 s after the signals (a guard against a hang, not a speed check): killed then.
  THostResult Finish(pid_t pid) {
    for (int i = 0; i < 1200; ++i) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        THostResult result;
        if (WIFEXITED(raw)) result.Status = WEXITSTATUS(raw);
        result.Out = ReadFileBytes(OutFile());
        result.Err = ReadFileBytes(ErrFile());
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "the host did not end";
    return Wait(pid);
  }
};

// A running script ends with the second SIGINT, however it keeps itself busy: a loop of either language, a
// loop inside VBScript's Execute, ExecuteGlobal or Eval, or a long Sleep. Run Script has no can-terminate flag;
// its engine runs, and that is enough.
TEST_F(ConsoleHostSignals, ASecondSignalInterruptsARunningScript) {
  FilePlugin();
  struct TCase {
    const char* What;
    const char* Language;
    const char* Script;
  } cases[] = {
      {"a JavaScript loop", "JavaScript", "var i = 0; WScript.SendLogMessage('busy'); while (true) { i = i + 1; }"},
      {"a VBScript loop", "VBScript", "WScript.SendLogMessage \"busy\"\nDo While True\n  i = i + 1\nLoop"},
      {"a loop in Execute", "VBScript", "WScript.SendLogMessage \"busy\"\nExecute \"Do : Loop\""},
      {"a loop in ExecuteGlobal", "VBScript", "WScript.SendLogMessage \"busy\"\nExecuteGlobal \"Do : Loop\""},
      {"a loop under Eval", "VBScript",
       "ExecuteGlobal \"Function Spin() : Do : Loop : End Function\"\nWScript.SendLogMessage \"busy\"\n"
       "x = Eval(\"Spin()\")"},
      {"a JavaScript Sleep", "JavaScript", "WScript.SendLogMessage('busy'); WScript.Sleep(300000);"},
      {"a VBScript Sleep", "VBScript", "WScript.SendLogMessage \"busy\"\nSleep 300000"},
      {"a VBScript WScript.Sleep", "VBScript", "WScript.SendLogMessage \"busy\"\nWScript.Sleep 300000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path file = tmp.Path() / ("script" + std::to_string(&c - cases) + ".lmp5");
    WriteFileBytes(file, RunScriptThenAfter(c.Language, c.Script));
    const pid_t pid = Start({"run", file.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Shows(OutFile(), "busy")) << ReadFileBytes(OutFile()) << ReadFileBytes(ErrFile());
    ::kill(pid, SIGINT);
    ASSERT_TRUE(Shows(OutFile(), "Stop signalled.")) << ReadFileBytes(OutFile());
    ::kill(pid, SIGINT);
    const THostResult r = Finish(pid);
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("lumacron: ending the current action"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Script execution interrupted."), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("< scripted: Error\n"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("> after"), std::string::npos) << r.Out;
    ExpectLogClosed(file);
  }
}

// A running program ends with its whole process group on the second SIGINT, or on SIGTERM or SIGHUP alone, and
// the run ends with TERMINATED.
TEST_F(ConsoleHostSignals, ASecondSignalOrSIGTERMOrSIGHUPEndsARunningProgramAndItsGroup) {
  FilePlugin();
  struct TCase {
    const char* What;
    std::vector<int> Signals;
    const char* Action;
    const char* Program;  // the process that must go
  } cases[] = {
      {"Execute Program, two SIGINTs", {SIGINT, SIGINT},
       "action.process.execute\n      begin\n        programname = /bin/sleep\n        params = 300\n", "sleep"},
      {"Execute Program, SIGTERM", {SIGTERM},
       "action.process.execute\n      begin\n        programname = /bin/sleep\n        params = 300\n", "sleep"},
      {"Run DOS Command, SIGHUP", {SIGHUP},
       "action.doscmd.execute\n      begin\n        command = \"sleep 300; true\"\n", "sleep"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path file = tmp.Path() / ("program" + std::to_string(&c - cases) + ".lmp5");
    WriteFileBytes(file, TextProject(std::string("      ") + c.Action +
                                     "        description = running\n      end\n      action.delay\n      begin\n"
                                     "        delay = 0\n        description = after\n      end\n"));
    const pid_t pid = Start({"run", file.string()});
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> below = WaitForProgram(pid, c.Program);
    ASSERT_FALSE(below.empty()) << ReadFileBytes(OutFile()) << ReadFileBytes(ErrFile());
    const std::vector<pid_t> all = DescendantsOf(pid);
    for (size_t i = 0; i < c.Signals.size(); ++i) {
      ::kill(pid, c.Signals[i]);
      if (i + 1 < c.Signals.size()) {
        ASSERT_TRUE(Shows(OutFile(), "Stop signalled.")) << ReadFileBytes(OutFile());
      }
    }
    const THostResult r = Finish(pid);
    EXPECT_EQ(r.Status, 130) << r.Out << r.Err;
    EXPECT_NE(r.Err.find("lumacron: ending the current action"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Process was terminated."), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("> after"), std::string::npos) << r.Out;
    EXPECT_TRUE(AllEnd(all)) << c.What;
    ExpectLogClosed(file);
  }
}

// Nothing the host started outlives it when it is killed with SIGKILL: a program run directly, one below Run
// DOS Command's shell, one started without waiting.
TEST_F(ConsoleHostSignals, NoProcessOfTheHostsGroupsOutlivesIt) {
  FilePlugin();
  struct TCase {
    const char* What;
    const char* Action;
  } cases[] = {
      {"a direct child, SIGKILL",
       "action.process.execute\n      begin\n        programname = /bin/sleep\n        params = 300\n"},
      {"a grandchild below the shell, SIGKILL",
       "action.doscmd.execute\n      begin\n        command = \"sleep 300; true\"\n"},
      {"a program started without waiting, SIGKILL",
       "action.process.execute\n      begin\n        programname = /bin/sleep\n        params = 300\n"
       "        waitforcompletion = false\n        logoutput = false\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path file = tmp.Path() / "orphans.lmp5";
    // A long wait after the action keeps the host alive until it is killed.
    WriteFileBytes(file, TextProject(std::string("      ") + c.Action +
                                     "        description = starting\n      end\n      action.delay\n      begin\n"
                                     "        delay = 300000\n        description = after\n      end\n"));
    const pid_t pid = Start({"run", file.string()});
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> sleeping = WaitForProgram(pid, "sleep");
    ASSERT_FALSE(sleeping.empty()) << ReadFileBytes(OutFile()) << ReadFileBytes(ErrFile());
    const std::vector<pid_t> all = DescendantsOf(pid);
    ::kill(pid, SIGKILL);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(AllEnd(all));
  }
}

// What a program leaves running in its group ends when the run ends normally.
TEST_F(ConsoleHostSignals, WhatAProgramLeftRunningEndsWithTheHost) {
  FilePlugin();
  const fs::path file = tmp.Path() / "left.lmp5";
  const fs::path pidFile = tmp.Path() / "left.pid";
  WriteFileBytes(file, TextProject("      action.doscmd.execute\n      begin\n        description = leaving\n"
                                   "        command = \"sleep 300 > /dev/null 2>&1 & echo $! > " +
                                   pidFile.string() + "\"\n      end\n"));
  const THostResult r = RunProject(file);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  const std::string text = ReadFileBytes(pidFile);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(AllEnd({static_cast<pid_t>(std::stol(text))}));
}

// ---- Damaged and full logs ----------------------------------------------------------------------------------

// A log of 300 actions with one page zeroed (the index page every new row of the log table goes through, which
// opening the log never reads): the run's first write finds it, the log is moved aside as a garbage file would be
// at open, and the run goes on and succeeds, writing itself whole into the new log: no row without its run.
TEST_F(ConsoleHost, ALogWithAZeroedPageIsMovedAsideAndTheNewLogHoldsTheWholeRun) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += cDelay;
  const fs::path file = tmp.Path() / "P.lmp5";
  WriteFileBytes(file, TextProject(body));
  ASSERT_EQ(RunProject(file).Status, 0);
  const fs::path log = LogOf(file);
  {
    // dd if=/dev/zero of=P.log5 bs=4096 seek=6 count=1 conv=notrunc
    const std::string zeros(4096, '\0');
    const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), 6 * 4096), 4096);
    ::close(fd);
  }
  const std::string damaged = ReadFileBytes(log);
  const THostResult r = RunProject(file);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  const fs::path moved = tmp.Path() / "P.1.log5";
  EXPECT_EQ(r.Err, "lumacron: the log file " + log.string() + " was damaged: it was moved to " + moved.string() +
                       " and a new log started\n");
  EXPECT_NE(r.Out.find("result: OK (0), log: " + log.string() + "\n"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadFileBytes(moved), damaged);
  EXPECT_EQ(Rows(log, "SELECT COUNT(*), SUM(EndTime IS NOT NULL), SUM(Result), SUM(TotalActions) FROM ZCBuildHistory"),
            "1|1|1|300");
  EXPECT_EQ(Rows(log, "SELECT COUNT(*), SUM(BuildID = (SELECT BuildID FROM ZCBuildHistory)), "
                      "SUM(LogType = 1 OR ParentID IN (SELECT LogID FROM ZCLog)) FROM ZCLog"),
            "302|302|302");
}

// A log that cannot be made on a full disk: the engine's text on one line, the log's path where it names its
// table, the cause after ": ". The full disk is a small tmpfs in a user namespace of the host's own.
TEST_F(ConsoleHost, ALogThatCannotBeMadeOnAFullDiskIsOneLineWithItsPath) {
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespace to mount a disk in";
  const fs::path disk = tmp.Path() / "disk";
  fs::create_directories(disk);
  const fs::path source = tmp.Path() / "P.lmp5";
  WriteFileBytes(source, TextProject(cDelay));
  const fs::path project = disk / "P.lmp5", log = disk / "P.log5";
  const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' && cp '" + source.string() +
                             "' '" + project.string() + "' && { dd if=/dev/zero of='" + (disk / "fill").string() +
                             "' bs=4096 2>/dev/null; exec '" LUMACRON_HOST_BINARY "' run '" + project.string() + "'; }";
  const THostResult r =
      Wait(SpawnProgram({"/bin/sh", "-c", "exec unshare -Urm /bin/sh -c \"$1\"", "sh", script}, OutFile(), ErrFile()));
  EXPECT_EQ(r.Status, 5) << r.Out << r.Err;
  EXPECT_EQ(r.Err, "lumacron: Unable to read log file: Unable to open log file " + log.string() +
                       ": database or disk is full (database \"" + log.string() + "\")\n");
  EXPECT_NE(r.Out.find("result: LOGFILEPROBLEM (5)"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace Kestrix::Testing
