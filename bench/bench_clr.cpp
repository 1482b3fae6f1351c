// The cost of bringing up .NET: starting the embedded runtime, making the engine's application domain and
// loading a first assembly into it, against what a user would run instead, the mono program running an
// empty program. Each side runs in a fresh child, so every run is a first one; ours also reports the
// resident memory that it added. Run from the build folder of an optimised build.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Interfaces.h"
#include "Core/CLRHost/Kestrix.Core.CLRHost.Mono.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"

extern char** environ;

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {


bool StartAndLoad() {
  if (!CLRHost()->Start(u"v4.0.30319", rtServer, 1)) return false;
  if (!CoreAssemblyCache()->EnsureDomain()) return false;
  Ref<TCLRAssembly> assembly;
  CoreAssemblyCache()->LoadAssembly(u"Company.Actions", assembly);
  return assembly != nullptr;
}

void RunMono() {
  pid_t pid = 0;
  char mono[] = "mono";
  char program[] = LUMACRON_BENCH_EMPTY_EXE;
  char* argv[] = {mono, program, nullptr};
  int status = 0;
  if (::posix_spawnp(&pid, "mono", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
      status != 0)
    std::_Exit(2);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/lumacron-bench-clr-XXXXXX";
  const char* home = ::mkdtemp(pattern);
  if (!home) return 1;
  for (const char* name : {"LUMACRON_APPDATA", "LUMACRON_COMMON_APPDATA", "LUMACRON_DOCUMENTS", "HOME"})
    ::setenv(name, home, 1);
  const fs::path program = fs::path(home) / "program";
  fs::create_directories(program / "ActionDefs" / "Assemblies" / "4.0");
  fs::copy_file(fs::path(ToUTF8(TPathUtils::GetAppPath())) / "DotNetConfig.xml", program / "DotNetConfig.xml");
  fs::copy_file(LUMACRON_BENCH_ASSEMBLY, program / "ActionDefs" / "Assemblies" / "4.0" / "Company.Actions.dll");
  AppPathOverride.Exchange(FromUTF8(program.string()) + u"/");

  std::vector<double> ours, reference, resident;
  for (int i = 0; i < 11; ++i) {
    ours.push_back(ForkedSeconds([] { if (!StartAndLoad()) std::_Exit(3); }, false));
    resident.push_back(InChild([] {
      const double before = ResidentBytes();
      return StartAndLoad() ? ResidentBytes() - before : -1.0;
    }));
    reference.push_back(ForkedSeconds(RunMono, false));
  }
  fs::remove_all(home);
  for (double v : ours)
    if (v < 0) return 1;
  PrintHeader();
  const double x = Median(ours), y = Median(reference);
  char what[160];
  std::snprintf(what, sizeof what,
                "CLR start, first domain and first assembly load (adds %.1f MiB resident)", Median(resident) / 1048576);
  PrintRow(what, "mono running an empty program", 1.5, x, y);
  return 0;
}
