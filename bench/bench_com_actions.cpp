// A COM standard user action's cost per run: a For Loop of 10,000 passes whose child is the user action on the
// test server's standard class (a new object each run, whose Execute reads a store property), run through
// TTargetRunner with every record dropped. The reference makes the object and calls Execute directly 10,000
// times with a context over the same action and store. Target: at most 2 times the reference.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BenchActions.h"
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "BenchUserActions.h"
#include "Core/Actions/Kestrix.Core.Actions.ComAction.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Libraries/ZC80CustomActionInterfaces/ZC80CustomActionInterfaces_TLB.h"
#include "RTL/ComObj.h"
#include "RTL/Tasks.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int cRuns = 10000;
constexpr const char16_t* cActionID = u"{00000000-0000-4000-8000-00000000B101}";
constexpr const char16_t* cProgID = u"Lumacron.TestStandardAction";

// The package of the one action, saved in folder and loaded by the process's package service.
Ref<IZCUserActionDef> LoadComPackage(const std::filesystem::path& folder) {
  Ref<IZCUserActionPackageDef> package;
  Ref<IZCUserActionDef> def =
      NewBenchActionDef(package, u"ComStandard", TZCUserActionImplType::atComObject, cActionID, u"bench.comstandard");
  def->SetProgID(cProgID);
  def->NewProperty(u"Mode", TZCUserActionPropertyType::ptString, false)->SetDefaultValue(u"quiet");
  def->NewProperty(u"Answer", TZCUserActionPropertyType::ptBoolean, false)->SetDefaultValue(u"True");
  return LoadBenchPackage(package, folder, cActionID);
}

}  // namespace

int main(int argc, char** argv) {
  char folderName[] = "/tmp/bench-com-actions-XXXXXX";
  if (!mkdtemp(folderName)) return 1;
  const std::filesystem::path folder(folderName);
  // The class store of this run alone.
  setenv("LUMACRON_COMMON_APPDATA", folderName, 1);
  InitCore();
  SetFilter(argc, argv);
  RegisterComServer(FromUTF8(COM_ACTIONS_LIBRARY), false);
  Ref<IZCUserActionDef> def = LoadComPackage(folder);
  if (!def) {
    std::printf("the package did not load\n");
    return 1;
  }
  Ref<IZCApplicationInstance> app = Make<TBenchApplication>();
  Ref<IStepper> stepper = Make<TStepper>(CreateCancellationToken());
  Ref<TTarget> list;
  auto action = Make<TZCComBasedAction>();
  action->SetParent(NewCountingLoop(list, cRuns));
  action->SetActionTypeID(cActionID);

  // The reference: a new object and its Execute, with a context over the same action and store.
  Ref<ICustomActionExecuteContext> context = BenchExecuteContext(action.get());
  const TGUID clsid = ProgIDToClassID(cProgID);
  bool answers = true;
  auto reference = [&] {
    for (int i = 0; i < cRuns; ++i) answers = CreateComObject<ICustomAction>(clsid)->Execute(context) && answers;
  };

  std::vector<double> ours, theirs;
  for (int i = 0; i < 3; ++i) {
    ours.push_back(Seconds([&] { RunList(list, app, stepper); }));
    theirs.push_back(Seconds(reference));
  }
  const double x = Median(ours), y = Median(theirs);
  std::printf("COM user action, For Loop of 10,000 runs: ours %.1f ms (%.1f us a run), reference (CreateInstance + "
              "Execute 10,000 times) %.1f ms, ratio %.2f (target at most 2)%s\n",
              x * 1e3, x * 1e6 / cRuns, y * 1e3, x / y, answers ? "" : " [the object answered false]");
  std::filesystem::remove_all(folder);
  return 0;
}
