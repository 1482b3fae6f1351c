// The expander on a 200-character property text with five references (a plain variable, a namespace-qualified
// one, a member call with arguments, a variable whose value refers to another, the project's name), over a
// run's chain (Project, Application with the built-ins' number of variables, Environment) and a project. The
// reference is what a user would write instead: a scan that replaces each %Name% by a value from a hash map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>

#include "Core/Kestrix.Core.ExpressionExpander.h"
#include "Core/Kestrix.Core.Interfaces.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Variables/Kestrix.Core.Variables.Interfaces.h"
#include "Kestrix.Core/Core/StandInProject.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

const String kText =
    u"Building %Name% version %Project.Version% of $(LM.Name) for the customer from the folder named "
    u"%Folder.SubString(2, 4)% with the label %Label% - every other character of this line is plain text, okay.";

// The project's name is all the text reads of it.
class TBenchProject : public Testing::TStandInProject {
 public:
  String GetName() override { return u"Demo"; }
};

struct TWorld {
  Ref<IVariableNameSpace> Environment, Application, Project;
  Ref<IZCProject> Owner = Make<TBenchProject>();

  TWorld() {
    InitCore();
    Environment = Namespace(u"Environment", TVariableScope::vtEnvironment, nullptr);
    Application = Namespace(u"Application", TVariableScope::vtSystem, Environment);
    Project = Namespace(u"Project", TVariableScope::vtProject, Application);
    for (int i = 0; i < 40; ++i) Add(Environment, u"ENV" + IntToStr(i), u"value" + IntToStr(i));
    for (int i = 0; i < 29; ++i) Add(Application, u"APP" + IntToStr(i), u"value" + IntToStr(i));
    Add(Project, u"Name", u"Sam");
    Add(Project, u"Version", u"1.2.3");
    Add(Project, u"Folder", u"/work/src");
    Add(Project, u"Label", u"%Name%-release");
  }
  static Ref<IVariableNameSpace> Namespace(const String& name, TVariableScope scope,
                                           const Ref<IVariableNameSpace>& parent) {
    Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
    ns->SetName(name);
    ns->SetNameSpaceScope(scope);
    if (parent) ns->SetParentNamespace(parent);
    return ns;
  }
  static void Add(const Ref<IVariableNameSpace>& ns, const String& name, const String& value) {
    // Environment variables here are plain strings: the benchmark must not write the process environment.
    ns->AddVariable(name, String(), TVariableType::btString, String(), value, false, false, false, String(),
                    String());
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

void BM_Expander(benchmark::State& state) {
  TWorld& w = World();
  const String expected =
      u"Building Sam version 1.2.3 of Demo for the customer from the folder named work with the label "
      u"Sam-release - every other character of this line is plain text, okay.";
  if (TExpressionExpander::ExpandExpression(w.Owner, w.Project, kText, true) != expected)
    state.SkipWithError("unexpected expansion");
  for (auto _ : state) benchmark::DoNotOptimize(TExpressionExpander::ExpandExpression(w.Owner, w.Project, kText, true));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Expander);

// The reference: each %Name% (and $(Name)) replaced by its value, nothing else understood.
void BM_Reference_MapReplace(benchmark::State& state) {
  const std::unordered_map<String, String> values{{u"Name", u"Sam"},      {u"Project.Version", u"1.2.3"},
                                                  {u"LM.Name", u"Demo"},  {u"Folder.SubString(2, 4)", u"work"},
                                                  {u"Label", u"Sam-release"}};
  for (auto _ : state) {
    String out;
    out.reserve(kText.size());
    for (size_t i = 0; i < kText.size(); ++i) {
      const Char c = kText[i];
      size_t close = String::npos, from = i + 1;
      if (c == u'%') {
        close = kText.find(u'%', from);
      } else if (c == u'$' && i + 1 < kText.size() && kText[i + 1] == u'(') {
        from = i + 2;
        close = kText.find(u')', from);
      }
      if (close == String::npos) {
        out += c;
        continue;
      }
      const auto it = values.find(kText.substr(from, close - from));
      out += it == values.end() ? kText.substr(i, close - i + 1) : it->second;
      i = close;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_MapReplace);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench::TRatioReporter reporter("BM_Expander", [](double ours, double reference) {
    std::printf("expand %.0f ns (%.0f texts/s, target 500000), map replace %.0f ns, ratio %.1fx\n", ours, 1e9 / ours,
                reference, ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
