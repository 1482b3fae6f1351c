// LoadPackages of 200 action packages of 20 actions each (read, indexed and registered as action types, in a
// service and an action registry of their own each time), against the package reader alone on the same files.
// Run from the build folder of an optimised build; a first argument picks the rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchPackages.h"
#include "BenchSupport.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.PackageDef.h"
#include "Core/Actions/Custom/Kestrix.Core.Actions.Custom.Service.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int kPackages = 200;
constexpr int kActions = 20;

Ref<IZCUserActionPackageDef> MakePackage(int n) { return MakeBenchPackage(n, kActions); }

Integer ReaderOnly(const std::vector<String>& files) {
  Integer actions = 0;
  for (const String& file : files) {
    Ref<IZCUserActionPackageDef> package = Make<TZCUserActionPackageDef>();
    String error;
    if (!package->LoadFromFile(file, error)) std::abort();
    actions += package->GetActionCount();
  }
  return actions;
}

Integer ServiceLoad(const String& folder, const String& exclusive) {
  Ref<ICoreActionService> actions = NewCoreActionService();
  TCoreIoC::TScopedOverride<ICoreActionService> installed(true, [actions] { return actions; });
  Ref<IZCCustomActionServices> services = NewCustomActionServices();
  if (!services->LoadPackages(folder, false, exclusive, false)) std::abort();
  return services->GetActionCount();
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  Kestrix::InitCore();
  char pattern[] = "/tmp/bench_package_service_XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const String folder = FromUTF8(pattern);
  std::vector<String> files;
  String exclusive;
  for (int n = 0; n < kPackages; ++n) {
    files.push_back(folder + u"/p" + IntToStr(n) + u".pkg");
    MakePackage(n)->SaveToFile(files.back(), false);
    exclusive += files.back() + u";";
  }
  const bool same = ReaderOnly(files) == kPackages * kActions && ServiceLoad(folder, exclusive) == kPackages * kActions;
  std::printf("%d packages of %d actions, all loaded %s\n", kPackages, kActions, same ? "yes" : "NO");
  if (same) {
    PrintHeader();
    Compare("LoadPackages of 200 packages of 20 actions", "the package reader alone", 1.5, 7,
            [&] { ServiceLoad(folder, exclusive); }, [&] { ReaderOnly(files); });
  }
  std::filesystem::remove_all(ToUTF8(folder));
  return same ? 0 : 1;
}
