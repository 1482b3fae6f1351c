// The cost of bringing up .NET: starting the embedded runtime, making the engine's application domain and
// loading a first assembly into it, against what a user would run instead, the mono program running an
// empty program. Each side runs in a fresh child, so every run is a first one; ours also reports the
// resident memory that it added. Then 10,000 executions of a trivial standard .NET user action through the
// action (a context, its information object and the handles for each call), against mono running a driver
// that calls the same method as often. Run from the build folder of an optimised build.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.ActionDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.DotNetAction.h"
#include "Core/CLR/Kestrix.Core.CLR.AssemblyCache.h"
#include "Core/Kestrix.Core.Startup.h"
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

constexpr int cUserActionCalls = 10000;

// The trivial action of a DOTNET package, run cUserActionCalls times after a first run that loads it.
double UserActionSeconds(const std::filesystem::path& home) {
  InitCore();
  Ref<IZCUserActionPackageDef> package = TCustomActionPackageDef::NewActionPackageDef(u"Bench");
  Ref<IZCUserActionDef> def = package->NewAction(u"Trivial");
  def->SetActionImplType(TZCUserActionImplType::atDotNet);
  def->SetBaseType(TZCUserActionBaseType::StandardAction);
  def->SetActionID(u"{00000000-0000-4000-8000-000000000B01}");
  def->SetSerializeAs(u"bench.trivial");
  def->SetAssembly(u"Test.DotNetActions.dll");
  def->SetProgID(u"Test.DotNetActions.Trivial");
  const std::filesystem::path defs = home / "defs";
  std::filesystem::create_directories(defs);
  const String file = FromUTF8((defs / "bench.pkg").string());
  if (!package->SaveToFile(file, false)) return -1;
  if (!TCoreCustomActions::Services()->LoadPackages(FromUTF8(defs.string()), false, file, false)) return -1;
  Ref<TZCDotNetCustomAction> action(New<TZCDotNetCustomAction>());
  action->SetActionTypeID(def->GetActionID());
  if (!action->Execute()) return -1;
  bool all = true;
  const double seconds = Seconds([&] {
    for (int i = 0; i < cUserActionCalls; ++i) all = action->Execute() && all;
  });
  return all ? seconds : -1;
}

void RunDriver() {
  pid_t pid = 0;
  char mono[] = "mono";
  char program[] = LUMACRON_BENCH_CLR_DIR "/DotNetActionDriver.exe";
  char* argv[] = {mono, program, nullptr};
  int status = 0;
  if (::posix_spawnp(&pid, "mono", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
      status != 0)
    std::_Exit(2);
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
  const fs::path clr = LUMACRON_BENCH_CLR_DIR;
  fs::copy_file(clr / "Test.DotNetActions.dll", program / "ActionDefs" / "Assemblies" / "4.0" / "Test.DotNetActions.dll");
  fs::copy_file(clr / "ZC80CustomActionInterfaces.dll", program / "ZC80CustomActionInterfaces.dll");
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
  std::vector<double> actionCalls, driver;
  for (int i = 0; i < 5; ++i) {
    actionCalls.push_back(InChild([&] { return UserActionSeconds(fs::path(home)); }));
    driver.push_back(ForkedSeconds(RunDriver, false));
  }
  fs::remove_all(home);
  for (double v : ours)
    if (v < 0) return 1;
  for (double v : actionCalls)
    if (v < 0) return 1;
  PrintHeader();
  const double x = Median(ours), y = Median(reference);
  char what[160];
  std::snprintf(what, sizeof what,
                "CLR start, first domain and first assembly load (adds %.1f MiB resident)", Median(resident) / 1048576);
  PrintRow(what, "mono running an empty program", 3, x, y);
  PrintRow("10,000 executions of a trivial standard .NET user action",
           "mono running a driver that makes the same 10,000 calls", 2, Median(actionCalls), Median(driver));
  return 0;
}
