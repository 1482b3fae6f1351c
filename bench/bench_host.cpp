// The console host from start to exit, as a user runs it: the real binary on an empty project with its log on
// and the shipped plug-ins (a fresh machine), beside `make -n` on an empty Makefile in the same run (target:
// under 4x make's time), projects of 1,000, 10,000 and 100,000 Delay 0 actions beside Ant running as many
// `<property>` tasks (targets: ahead of Ant at 1,000 and 10,000, at most 1.5x at 100,000; each row also quotes
// the time an action beyond the empty project), a Copy File(s) of 10,000 logged files beside `cp -a` (target:
// at most 1.3x), and the empty project with both shipped plug-ins beside the file plug-in alone (target: at
// most 1.1x), and the second SIGINT to the host's exit while a script or a child process runs beside the same
// signal to a shell doing the same (target: under 2 s). Then where the empty project's time goes: the process start (/bin/true), the library load with
// its static initialisers (`lumacron --help` beyond /bin/true), InitCore, the plug-ins (the same run with the
// shipped plug-in disabled), the project read and the log's open and close (measured in this process), and the
// rest, the run and the shutdown. Run from the build folder of an optimised build; the load average is printed
// beside the figures. Every run of a Delay project starts from a fresh log, as Ant keeps none.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchFileTree.h"
#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Packages/Kestrix.Core.Packages.LoaderService.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "LogBenchSupport.h"
#include "RTL/Encoding.h"

extern char** environ;

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace fs = std::filesystem;

namespace {

// The environment of this process with the options homes below `homes`.
std::vector<std::string> EnvironmentFor(const fs::path& homes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("LUMACRON_APPDATA=", 0) && v.rfind("LUMACRON_COMMON_APPDATA=", 0) && v.rfind("XDG_RUNTIME_DIR=", 0))
      env.push_back(v);
  }
  env.push_back("LUMACRON_APPDATA=" + (homes / "user").string());
  env.push_back("LUMACRON_COMMON_APPDATA=" + (homes / "common").string());
  env.push_back("XDG_RUNTIME_DIR=" + (homes / "run").string());
  return env;
}

void UseHomes(const fs::path& homes) {
  for (const char* sub : {"user", "common", "run"}) fs::create_directories(homes / sub);
  ::setenv("LUMACRON_APPDATA", (homes / "user").c_str(), 1);
  ::setenv("LUMACRON_COMMON_APPDATA", (homes / "common").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (homes / "run").c_str(), 1);
}

// Starts a program in cwd with stdout in out and stderr dropped; -1 when it cannot start.
pid_t StartProgram(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
                   const fs::path& out) {
  std::vector<std::string> copy = args, envCopy = env;
  std::vector<char*> argv, envp;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Start to exit of a program with its output dropped; a negative time when it failed (make on an empty
// Makefile ends with "No targets" and status 2: any exit counts for it).
double RunSeconds(const std::vector<std::string>& args, const fs::path& cwd, const std::vector<std::string>& env,
                  bool anyExit = false) {
  int status = -1;
  const double t = Seconds([&] {
    const pid_t pid = StartProgram(args, cwd, env, "/dev/null");
    if (pid > 0) ::waitpid(pid, &status, 0);
  });
  return WIFEXITED(status) && (anyExit || WEXITSTATUS(status) == 0) ? t : -1;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// 1000 reads "1,000".
std::string Thousands(int n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

String Text(const fs::path& p) { return FromUTF8(p.string()); }

// A project of the given actions in its first list.
fs::path WriteProject(const fs::path& dir, const char* name, const std::function<void(const Ref<IZCAction>&)>& fill) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  fill(project->GetActionLists()->GetListByIndex(0)->GetRootAction());
  const fs::path file = dir / name;
  TProjectWriterFactory::CreateWriter(Text(file))->WriteToFile(project, Text(file), TEncoding::UTF8());
  return file;
}

fs::path WriteDelays(const fs::path& dir, const char* name, int delays) {
  return WriteProject(dir, name, [delays](const Ref<IZCAction>& root) {
    for (int i = 0; i < delays; ++i) {
      Ref<IZCAction> delay = Make<TZCDelayAction>();
      SetPropAsString(delay->GetObjectImplmentation(), u"Delay", u"0");
      delay->SetParent(root);
    }
  });
}

// An Ant build file whose one target sets `count` properties, the nearest thing Ant has to an action that does
// nothing.
fs::path WriteAntProperties(const fs::path& dir, int count) {
  const fs::path file = dir / ("properties" + std::to_string(count) + ".xml");
  std::ofstream out(file);
  out << "<project name=\"bench\" default=\"all\">\n<target name=\"all\">\n";
  for (int i = 0; i < count; ++i) out << "<property name=\"p" << i << "\" value=\"" << i << "\"/>\n";
  out << "</target>\n</project>\n";
  return file;
}

double MedianOf(int rounds, const std::function<double()>& once) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) t.push_back(once());
  return Median(t);
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts a program with stdout in a file, waits until the file shows `ready`, sends `first` (and waits for
// `between` before the timed signal when given), then times `last` to the program's exit; negative on failure.
double SignalToExitSeconds(const std::vector<std::string>& args, const fs::path& cwd,
                           const std::vector<std::string>& env, const fs::path& out, const std::string& ready,
                           int first, const std::string& between, int last) {
  fs::remove(out);
  const pid_t pid = StartProgram(args, cwd, env, out);
  if (pid < 0) return -1;
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 60000; ++i) {
      if (FileText(out).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  bool ok = waitFor(ready);
  if (ok && first) {
    ::kill(pid, first);
    ok = waitFor(between);
  }
  int status = -1;
  if (!ok) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return Seconds([&] {
    ::kill(pid, last);
    ::waitpid(pid, &status, 0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  const fs::path dir = LogFolder("host");
  // Two sets of options homes of this run only: a fresh machine, where the shipped plug-ins load, and one
  // whose list knows them but has them disabled, so that the plug-ins' share can be told apart.
  // A third set keeps only the file plug-in, for the .NET tool plug-in's share.
  const fs::path bareHomes = dir / "bare", shippedHomes = dir / "shipped", fileHomes = dir / "fileonly";
  UseHomes(bareHomes);
  const double initCore = Seconds([] { InitCore(); });
  const auto disable = [](const fs::path& homes, const char16_t* which) {
    UseHomes(homes);
    Ref<IZCPackagesList> list = GetPackagesList();
    list->Load();
    for (Integer i = 0; i < list->GetCount(); ++i)
      if (!which || list->GetName(i).find(which) != String::npos) list->DisablePackage(list->GetName(i));
    list->Save();
  };
  disable(bareHomes, nullptr);
  disable(fileHomes, u"libZCDotNetFrameWork");
  UseHomes(shippedHomes);
  const std::vector<std::string> shipped = EnvironmentFor(shippedHomes), bare = EnvironmentFor(bareHomes),
                                 fileOnly = EnvironmentFor(fileHomes);
  const fs::path empty = WriteDelays(dir, "empty.lmp5", 0);
  std::ofstream(dir / "Makefile") << "";

  const std::string host = LUMACRON_HOST;
  const std::string loadBefore = LoadAverage();
  PrintHeader();
  const int rounds = 21;
  std::vector<double> hostEmpty, make, help, trueRun, hostBare, hostFileOnly;
  RunSeconds({host, "run", empty.string()}, dir, shipped);  // warms the page cache and makes the log
  RunSeconds({host, "run", empty.string()}, dir, bare);
  RunSeconds({host, "run", empty.string()}, dir, fileOnly);
  for (int i = 0; i < rounds; ++i) {
    hostEmpty.push_back(RunSeconds({host, "run", empty.string()}, dir, shipped));
    make.push_back(RunSeconds({"make", "-n"}, dir, shipped, true));
    help.push_back(RunSeconds({host, "--help"}, dir, shipped));
    trueRun.push_back(RunSeconds({"true"}, dir, shipped));
    hostBare.push_back(RunSeconds({host, "run", empty.string()}, dir, bare));
    hostFileOnly.push_back(RunSeconds({host, "run", empty.string()}, dir, fileOnly));
  }
  for (const auto* v : {&hostEmpty, &make, &help, &trueRun, &hostBare, &hostFileOnly})
    for (double t : *v)
      if (t < 0) {
        std::fprintf(stderr, "a program failed; is %s built?\n", host.c_str());
        return 1;
      }
  const double tEmpty = Median(hostEmpty);
  PrintRow("console host start to exit, empty project, log on", "`make -n`, empty Makefile", 4.0, tEmpty,
           Median(make));
  PrintRow("console host start to exit, empty project, both shipped plug-ins", "the same with ZCFile alone", 1.1,
           tEmpty, Median(hostFileOnly));

  // Delay 0 actions against Ant's <property> tasks, each side a whole process, in turn; each of our runs gets a
  // fresh log. The time an action beyond the empty project is quoted in the row.
  const bool haveAnt = RunSeconds({"ant", "-version"}, dir, shipped) >= 0;
  for (const int count : {1000, 10000, 100000}) {
    const std::string what = "console host, " + Thousands(count) + " Delay 0 actions, log on";
    if (!Wanted(what.c_str())) continue;
    if (!haveAnt) {
      std::printf("| %s | - | Ant: not installed (scripts/setup.sh installs it) | - | - |\n", what.c_str());
      continue;
    }
    const fs::path delays = WriteDelays(dir, "delays.lmp5", count);
    const fs::path delaysLog = dir / "delays.log5";
    const fs::path antFile = WriteAntProperties(dir, count);
    const std::vector<std::string> ant = {"ant", "-q", "-f", antFile.string()};
    std::vector<double> ours, theirs;
    const int antRounds = count >= 100000 ? 3 : count >= 10000 ? 5 : 7;
    for (int i = 0; i <= antRounds; ++i) {  // the first round warms both sides
      fs::remove(delaysLog);
      const double x = RunSeconds({host, "run", delays.string()}, dir, shipped);
      const double y = RunSeconds(ant, dir, shipped);
      if (x < 0 || y < 0) {
        std::fprintf(stderr, "%s failed\n", x < 0 ? host.c_str() : "ant");
        return 1;
      }
      if (i == 0) continue;
      ours.push_back(x);
      theirs.push_back(y);
    }
    const double tDelays = Median(ours);
    const double perAction = (tDelays - tEmpty) / count;
    char text[256];
    std::snprintf(text, sizeof text, "%s (%.1f us an action beyond the empty project)", what.c_str(),
                  perAction * 1e6);
    const std::string reference = "Ant, " + Thousands(count) + " `<property>` tasks";
    PrintRow(text, reference.c_str(), count >= 100000 ? 1.5 : 1.0, tDelays, Median(theirs));
    fs::remove(delaysLog);
  }

  // One Copy File(s) of 10,000 files, each logged, as a whole host run beside `cp -a` of the same tree.
  const char* copyWhat = "console host, Copy File(s) of 10,000 files of 1-16 KB in 100 folders, log on";
  if (Wanted(copyWhat)) {
    const fs::path src = dir / "tree", dst = dir / "copy";
    MakeCopyTree(src);
    const fs::path copyProject = WriteProject(dir, "copy.lmp5", [&](const Ref<IZCAction>& root) {
      TZCActionClass cls = ActionService()->FindActionClass(u"Copy File(s)");
      if (!cls) {
        CorePackageLoaderService()->LoadPackage(FromUTF8(ZCFILE_LIBRARY), NewPackageLoadContext(false));
        cls = ActionService()->FindActionClass(u"Copy File(s)");
      }
      Ref<IZCAction> copy = cls->Create();
      for (const auto& [p, v] : std::initializer_list<std::pair<const char16_t*, String>>{
               {u"FileSpec", Text(src / "*")},
               {u"Target", Text(dst)},
               {u"Recurse", u"True"},
               {u"Force", u"True"},
               {u"LogFilesAffected", u"True"}})
        SetPropAsString(copy->GetObjectImplmentation(), p, v);
      copy->SetParent(root);
    });
    std::vector<double> ours, cp;
    for (int i = 0; i <= 5; ++i) {  // the first round warms both sides
      fs::remove_all(dst);
      const double x = RunSeconds({host, "run", copyProject.string()}, dir, shipped);
      fs::remove_all(dst);
      const double y = RunSeconds({"cp", "-a", src.string(), dst.string()}, dir, shipped);
      if (x < 0 || y < 0) {
        std::fprintf(stderr, "the copy failed\n");
        return 1;
      }
      if (i == 0) continue;
      ours.push_back(x);
      cp.push_back(y);
    }
    PrintRow(copyWhat, "`cp -a`", 1.3, Median(ours), Median(cp));
    fs::remove_all(dst);
    fs::remove_all(src);
  }

  // The second SIGINT to the exit: a script in an endless loop and a child process, beside a shell doing the same
  // and ending on its one SIGINT.
  struct TSignalRow {
    const char* What;
    const char* Action;
    std::vector<std::string> Reference;
    const char* ReferenceName;
  } signalRows[] = {
      {"console host, second SIGINT to exit, a running JavaScript loop",
       "      action.script.run\n      begin\n        description = busy\n        action.script\n        begin\n"
       "          name = OnExecute\n          script >\n          beginscript\nWScript.SendLogMessage('looping'); "
       "while (true) {}\n          endscript\n          scriptlanguage = JavaScript\n        end\n      end\n",
       {"sh", "-c", "echo looping; while :; do :; done"}, "`sh` in an endless loop, SIGINT"},
      {"console host, second SIGINT to exit, a running child `sleep 300`",
       "      action.doscmd.execute\n      begin\n        description = busy\n"
       "        command = \"echo looping; sleep 300\"\n      end\n",
       {"sh", "-c", "echo looping; exec sleep 300"}, "`sleep 300` after an echo, SIGINT"},
  };
  for (const TSignalRow& r : signalRows) {
    if (!Wanted(r.What)) continue;
    const fs::path project = dir / "signal.lmp5", out = dir / "signal.out";
    std::ofstream(project) << "project\nbegin\n  name = P\n  target\n  begin\n    name = Default\n    rootaction\n"
                              "    begin\n" << r.Action << "    end\n  end\nend\n";
    std::vector<double> ours, theirs;
    for (int i = 0; i < 7; ++i) {
      ours.push_back(SignalToExitSeconds({host, "run", project.string()}, dir, shipped, out, "looping", SIGINT,
                                         "Stop signalled.", SIGINT));
      theirs.push_back(SignalToExitSeconds(r.Reference, dir, shipped, out, "looping", 0, "", SIGINT));
    }
    for (double t : ours)
      if (t < 0) {
        std::fprintf(stderr, "the signal row failed: %s\n", r.What);
        return 1;
      }
    const double x = Median(ours), y = Median(theirs);
    std::printf("| %s | %.0f ms | %s: %.1f ms | %.1f | under 2 s%s |\n", r.What, x * 1e3, r.ReferenceName, y * 1e3,
                y > 0 ? x / y : 0.0, x < 2.0 ? "" : ", missed");
    std::fflush(stdout);
  }

  // Where the empty project's time goes.
  const double tHelp = Median(help);
  const double tTrue = Median(trueRun);
  const double tBare = Median(hostBare);
  const double read = MedianOf(rounds, [&] {
    return Seconds([&] { TProjectReaderFactory::CreateReader(Text(empty))->LoadFromFile(Text(empty)); });
  });
  auto load = [&](TProjectLogMode mode) {
    return MedianOf(rounds, [&] {
      return Seconds([&] {
        Ref<IZCApplicationInstance> app = NewApplicationInstance(true);
        app->LoadProject(Text(empty), mode, nullptr, false, nullptr);
        app->CloseProject();
      });
    });
  };
  const double withoutLog = load(TProjectLogMode::DontLoad);
  const double withLog = load(TProjectLogMode::Load);
  const double log = withLog - withoutLog;
  std::printf("\nParts of the empty project's %.1f ms (load average %s before, %s after):\n", tEmpty * 1e3,
              loadBefore.c_str(), LoadAverage().c_str());
  std::printf("- process start (/bin/true): %.1f ms\n", tTrue * 1e3);
  std::printf("- library load and static initialisers (`lumacron --help` beyond /bin/true): %.1f ms\n",
              (tHelp - tTrue) * 1e3);
  std::printf("- InitCore (first call, in this process): %.1f ms\n", initCore * 1e3);
  std::printf("- the shipped plug-ins (beyond the same run with them disabled): %.1f ms\n", (tEmpty - tBare) * 1e3);
  std::printf("- project read: %.2f ms; load without log: %.2f ms\n", read * 1e3, withoutLog * 1e3);
  std::printf("- log open and close: %.2f ms\n", log * 1e3);
  std::printf("- the rest (run, log writes, shutdown): %.1f ms\n", (tBare - tHelp - initCore - withLog) * 1e3);
  ShutDownCore();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
