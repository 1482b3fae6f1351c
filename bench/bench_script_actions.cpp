// A JScript standard user action's cost per run: a For Loop of 10,000 passes whose child is the user action,
// its OnExecute setting a variable from a store property, run through TTargetRunner with every record dropped.
// The reference is the same function run 10,000 times through the engine's ExecuteScript on one engine. The
// pause after each script is zero here (a fake clock). Target: at most 3 times the reference.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BenchActions.h"
#include "BenchApplication.h"
#include "BenchSupport.h"
#include "BenchUserActions.h"
#include "Core/Actions/Kestrix.Core.Actions.ScriptBasedAction.h"
#include "Core/Kestrix.Core.Application.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Scripting/Kestrix.Core.Scripting.Interfaces.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Stepper.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "RTL/Clock.h"
#include "RTL/Tasks.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int cRuns = 10000;
constexpr const char16_t* cActionID = u"{00000000-0000-4000-8000-00000000B001}";

// The package of the one action, saved in folder and loaded by the process's package service.
Ref<IZCUserActionDef> LoadScriptPackage(const std::filesystem::path& folder) {
  Ref<IZCUserActionPackageDef> package;
  Ref<IZCUserActionDef> def = NewBenchActionDef(package, u"SetFromProperty", TZCUserActionImplType::atScript,
                                                cActionID, u"bench.setfromproperty");
  def->NewProperty(u"Src", TZCUserActionPropertyType::ptString, false)->SetDefaultValue(u"value");
  def->FindScript(u"OnExecute", false)
      ->SetScript(u"Context.SetVariable(\"V\", /Src=(.*)/.exec(Context.Properties.Get_Text)[1]);");
  return LoadBenchPackage(package, folder, cActionID);
}

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  SetFilter(argc, argv);
  TFakeClock clock;
  TScopedClock pauses(clock);
  char folderName[] = "/tmp/bench-script-actions-XXXXXX";
  if (!mkdtemp(folderName)) return 1;
  const std::filesystem::path folder(folderName);
  Ref<IZCUserActionDef> def = LoadScriptPackage(folder);
  if (!def) {
    std::printf("the package did not load\n");
    return 1;
  }
  Ref<IZCApplicationInstance> app = Make<TBenchApplication>();
  Ref<IStepper> stepper = Make<TStepper>(CreateCancellationToken());
  Ref<TTarget> list;
  auto loop = NewCountingLoop(list, cRuns);
  list->GetParameters()->AddNewParameter(u"V");
  auto action = Make<TZCScriptBasedAction>();
  action->SetParent(loop);
  action->SetActionTypeID(cActionID);

  // The reference: the same function on one engine, with a context over the same action and store.
  Ref<IZCUserScriptDef> script = def->FindScript(u"OnExecute", true);
  Ref<ICustomActionExecuteContext> context = BenchExecuteContext(action.get());
  script->GetParams()->FindParam(u"Context")->SetValue(Variant::FromDispatch(context));
  const String common = def->GetCommonScriptText();
  auto reference = [&] {
    Ref<IZCScriptEngineProvider> pool = TCoreScripting::Provider();
    Ref<IZCActionScriptEngine> engine = pool->GetEngine(u"JavaScript", false);
    engine->SetAction(Ref<IZCAction>(action.get()));
    engine->SetDisableVariables(true);
    for (int i = 0; i < cRuns; ++i) {
      Variant result(true);
      engine->ExecuteScript(script, result, false, common, String());
    }
    engine->SetAction(nullptr);
    pool->ReleaseEngine(engine, true);
  };

  std::vector<double> ours, theirs;
  for (int i = 0; i < 3; ++i) {
    ours.push_back(Seconds([&] { RunList(list, app, stepper); }));
    theirs.push_back(Seconds(reference));
  }
  const double x = Median(ours), y = Median(theirs);
  std::printf("JScript user action, For Loop of 10,000 runs: ours %.1f ms (%.1f us a run), reference (ExecuteScript "
              "10,000 times) %.1f ms, ratio %.2f (target at most 3)\n",
              x * 1e3, x * 1e6 / cRuns, y * 1e3, x / y);
  std::filesystem::remove_all(folder);
  return 0;
}
