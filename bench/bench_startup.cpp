// What every console run pays before its project loads: InitCore, with the core's action registration, on an
// empty temporary home, then the first type lookups (a display name in the action registry, a stored id in the
// serialization registry). The target is under 20 ms. Each run is a child forked before any start-up, so every
// run is a first one. The reference is the floor of any registry of the same classes: their names put into a
// map and one looked up. Run from the build folder of an optimised build.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Service.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Serialization/Kestrix.Core.Serialization.h"
#include "RTL/Reflection.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

void StartUp() {
  InitCore();
  if (!ActionService()->FindActionClass(u"Set Variable") || !TSerializationRegistry::FindClass(u"action.variable.set"))
    std::_Exit(2);
}

void Floor() {
  std::map<String, TClass> byName;
  for (TClass cls : GetRegisteredClassInfos()) byName.emplace(LowerCase(cls->ClassName()), cls);
  if (byName.find(u"tsetvariableaction") == byName.end()) std::_Exit(2);
}

}  // namespace

int main() {
  // An empty home for every folder the start-up may look at; the children inherit it.
  char pattern[] = "/tmp/lumacron-bench-startup-XXXXXX";
  const char* home = ::mkdtemp(pattern);
  if (!home) return 1;
  for (const char* name : {"LUMACRON_APPDATA", "LUMACRON_COMMON_APPDATA", "LUMACRON_DOCUMENTS", "HOME"})
    ::setenv(name, home, 1);

  std::vector<double> ours, reference;
  for (int i = 0; i < 21; ++i) {
    ours.push_back(ForkedSeconds(StartUp, false));
    reference.push_back(ForkedSeconds(Floor, false));
  }
  std::filesystem::remove_all(home);
  const double x = Median(ours), y = Median(reference);
  if (x < 0 || y < 0) return 1;
  std::printf("| InitCore with RegisterCoreActions on an empty home, then the first lookups | %.2f ms | "
              "the class names in a map, one looked up: %.3f ms | %.1f | under 20 ms%s |\n",
              x * 1e3, y * 1e3, x / y, x < 0.020 ? "" : " (missed)");
  return 0;
}
