// The console host from start to exit, as a user runs it: the real binary on an empty project with its log on,
// beside `make -n` on an empty Makefile in the same run (target: under 2x make's time), and on a project of
// 1,000 Delay 0 actions, whose time beyond the empty project's is quoted per action (target: under 80 us).
// Then where the empty project's time goes: the start of a program linking the library (`lumacron --help`,
// beside /bin/true), InitCore, the project read and the log's open and close, measured in this process; the
// rest is the plug-in list, the run and the shutdown. Run from the build folder of an optimised build.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Delay.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Packages/Kestrix.Core.Packages.List.h"
#include "Core/Project/Kestrix.Core.Project.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "LogBenchSupport.h"
#include "RTL/Encoding.h"

extern char** environ;

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace fs = std::filesystem;

namespace {

// Start to exit of a program with its output dropped; a negative time when it failed (make on an empty
// Makefile ends with "No targets" and status 2: any exit counts for it).
double RunSeconds(const std::vector<std::string>& args, const fs::path& cwd, bool anyExit = false) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  int status = -1;
  const double t = Seconds([&] {
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  });
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && (anyExit || WEXITSTATUS(status) == 0) ? t : -1;
}

String Text(const fs::path& p) { return FromUTF8(p.string()); }

fs::path WriteProject(const fs::path& dir, const char* name, int delays) {
  Ref<IZCProject> project = TCoreIoC::Resolve<IZCProject>();
  Ref<IZCAction> root = project->GetActionLists()->GetListByIndex(0)->GetRootAction();
  for (int i = 0; i < delays; ++i) {
    Ref<IZCAction> delay = Make<TZCDelayAction>();
    SetPropAsString(delay->GetObjectImplmentation(), u"Delay", u"0");
    delay->SetParent(root);
  }
  const fs::path file = dir / name;
  TProjectWriterFactory::CreateWriter(Text(file))->WriteToFile(project, Text(file), TEncoding::UTF8());
  return file;
}

double MedianOf(int rounds, const std::function<double()>& once) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) t.push_back(once());
  return Median(t);
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  const fs::path dir = LogFolder("host");
  for (const char* sub : {"user", "common", "run"}) fs::create_directories(dir / sub);
  // The options homes of this run only, with an empty plug-in list: the host's own cost is measured.
  ::setenv("LUMACRON_APPDATA", (dir / "user").c_str(), 1);
  ::setenv("LUMACRON_COMMON_APPDATA", (dir / "common").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  const double initCore = Seconds([] { InitCore(); });
  GetPackagesList()->Save();
  const fs::path empty = WriteProject(dir, "empty.lmp5", 0);
  const fs::path delays = WriteProject(dir, "delays.lmp5", 1000);
  std::ofstream(dir / "Makefile") << "";

  const std::string host = LUMACRON_HOST;
  PrintHeader();
  const int rounds = 21;
  std::vector<double> hostEmpty, make, help, trueRun;
  RunSeconds({host, "run", empty.string()}, dir);  // warms the page cache and makes the log
  for (int i = 0; i < rounds; ++i) {
    hostEmpty.push_back(RunSeconds({host, "run", empty.string()}, dir));
    make.push_back(RunSeconds({"make", "-n"}, dir, true));
    help.push_back(RunSeconds({host, "--help"}, dir));
    trueRun.push_back(RunSeconds({"true"}, dir));
  }
  for (const auto* v : {&hostEmpty, &make, &help, &trueRun})
    for (double t : *v)
      if (t < 0) {
        std::fprintf(stderr, "a program failed; is %s built?\n", host.c_str());
        return 1;
      }
  const double tEmpty = Median(hostEmpty);
  PrintRow("console host start to exit, empty project, log on", "`make -n`, empty Makefile", 2.0, tEmpty,
           Median(make));

  RunSeconds({host, "run", delays.string()}, dir);
  const double tDelays = MedianOf(7, [&] { return RunSeconds({host, "run", delays.string()}, dir); });
  const double perAction = (tDelays - tEmpty) / 1000;
  std::printf("| console host, 1,000 Delay 0 actions, log on (%.1f us an action beyond the empty project; target "
              "under 80 us%s) | %.0f ms | empty project: %.0f ms | %.2f | rate |\n",
              perAction * 1e6, perAction < 80e-6 ? "" : ", missed", tDelays * 1e3, tEmpty * 1e3, tDelays / tEmpty);

  // Where the empty project's time goes.
  const double tHelp = Median(help);
  const double tTrue = Median(trueRun);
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
  std::printf("\nParts of the empty project's %.1f ms:\n", tEmpty * 1e3);
  std::printf("- start and library load (`lumacron --help`): %.1f ms (/bin/true: %.1f ms)\n", tHelp * 1e3,
              tTrue * 1e3);
  std::printf("- InitCore (first call, in this process): %.1f ms\n", initCore * 1e3);
  std::printf("- project read: %.2f ms; load without log: %.2f ms\n", read * 1e3, withoutLog * 1e3);
  std::printf("- log open and close: %.2f ms\n", log * 1e3);
  std::printf("- the rest (plug-in list, run, log writes, shutdown): %.1f ms\n",
              (tEmpty - tHelp - initCore - withLog) * 1e3);
  ShutDownCore();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
