// The run copy of an action list (ITarget.Clone), which every Run Action List call pays: a list of 1,000
// actions (100 groups of one action and nine children), a script on every tenth action. The target is under
// 50 ms a copy. The reference is the floor of a copy through text: the same KXXML document written out and
// parsed again by the XML layer alone. Run from the build folder of an optimised build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/FileSets/Kestrix.Core.FileSets.Interfaces.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/ProjectObjects/Kestrix.Core.ProjectObjects.Interfaces.h"
#include "Core/PropertySets/Kestrix.Core.PropertySets.Interfaces.h"
#include "Core/Serialization/Kestrix.Core.Serialization.KXXML.h"
#include "Core/Stepping/Kestrix.Core.Stepping.Target.h"
#include "RTL/Reflection.h"

using namespace Kestrix;

namespace {

// An action as the list holds them: the base's properties and a text of its own.
class TBenchAction : public TZCAction {
  KX_REFLECT(TBenchAction)

 public:
  String FCommand;
};

KX_REGISTER_CLASS(TBenchAction, TZCAction) {
  c.Attribute<SerializeAsAttribute>(u"action.bench");
  c.Property(u"Command", &T::FCommand);
}
KX_ACTION_CLASS(TBenchAction, {.ActionName = u"Bench Action"});
void RegisterBenchActions() { RegisterActionClass<TBenchAction>(); }
KX_STARTUP_STEP(TStartupStep::CoreActions, RegisterBenchActions);

// The root object a run copy is made under: a real project.
Ref<ISerializable> MakeProject() { return Supports<ISerializable>(TCoreIoC::Resolve<IZCProject>()); }

Ref<TTarget> MakeList() {
  auto list = Make<TTarget>();
  list->SetListName(u"Build");
  list->GetParameters()->AddNewParameter(u"Configuration")->SetDefaultValue(u"Release");
  Ref<IZCAction> root = list->GetRootAction();
  Integer n = 0;
  auto add = [&](const Ref<IZCAction>& parent) {
    auto a = Make<TBenchAction>();
    a->FCommand = u"make -C module" + IntToStr(n) + u" all";
    a->SetDescription(u"Step " + IntToStr(n));
    a->SetMaxRetryAttempts(n % 3);
    if (n % 10 == 0) a->GetScriptByName(u"AfterAction")->SetScript(u"Continue = ActionResult || Retries > 2;");
    a->SetParent(parent);
    ++n;
    return Ref<IZCAction>(a.get());
  };
  for (Integer g = 0; g < 100; ++g) {
    Ref<IZCAction> group = add(root);
    for (Integer c = 0; c < 9; ++c) add(group);
  }
  return list;
}

template <class F>
double Seconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void RoundTripText(const String& xml) {
  Ref<TXMLDocument> doc = NewXMLDocument();
  doc->LoadXML(xml);
  benchmark::DoNotOptimize(doc->XML().size());
}

void BM_CloneList(benchmark::State& state) {
  Ref<ISerializable> project = MakeProject();
  auto list = MakeList();
  for (auto _ : state) benchmark::DoNotOptimize(list->Clone(project, nullptr));
}
BENCHMARK(BM_CloneList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitCore();
  Ref<ISerializable> project = MakeProject();
  auto list = MakeList();
  Ref<ITarget> copy = list->Clone(project, nullptr);
  std::printf("actions: list %d, copy %d\n", list->GetActionCount(), copy->GetActionCount());
  if (copy->GetActionCount() != 1000) return 1;

  auto writer = Make<TKXXMLWriter>(false);
  writer->WriteRootObject(list->GetRootAction());
  const String xml = writer->SaveAsXMLString();

  // Turn about, so that a busy moment of the machine falls on both.
  std::vector<double> ours, reference;
  for (int i = 0; i < 21; ++i) {
    ours.push_back(Seconds([&] { list->Clone(project, nullptr); }));
    reference.push_back(Seconds([&] { RoundTripText(xml); }));
  }
  const double oursTime = Median(ours), referenceTime = Median(reference);
  std::printf("median: Clone %.1f ms (target under 50 ms), XML text round trip of the same tree %.1f ms, ratio %.2f\n",
              oursTime * 1e3, referenceTime * 1e3, oursTime / referenceTime);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
