// The reference-language parser on a 200-character property text with five references (plain, namespace-
// qualified, a member call with arguments, a root object's member, a nested reference), names bound through
// the tests' table resolver. The reference is the least any expander must do: a scan that finds where the
// references are, without reading them.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "Kestrix.Core/VariableSense/TableResolver.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Dynamic.h"
#include "VariableSense/Kestrix.VariableSense.Descriptor.Values.h"
#include "Core/Kestrix.Core.Startup.h"
#include "VariableSense/Kestrix.VariableSense.Parser.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

// Times the parser on one fixed text and compares it with a bare character scan of the same text.
// The resolver, options and recursion guard are built once before the loop, while each pass
// creates a new parser, parses and checks the result. The reporter in main receives both times and
// prints them with their ratio. The text and the names bound in MakeResolver belong together:
// changing a reference here means changing the bindings or the expected node count too.
const String kText =
    u"Building %Name% version %Project.Version% for the customer in $(Obj.Value) from the folder named "
    u"%Folder.SubString(2, 4)% and the tag %X.Dummy(%Name%)% - every other character here is plain text ok.";

Ref<Testing::TTableResolver> MakeResolver() {
  static const bool registered = [] {
    InitCore();
    return true;
  }();
  (void)registered;
  Ref<IVariableNameSpace> project = TCoreIoC::Resolve<IVariableNameSpace>();
  project->SetName(u"Project");
  // The name and scope set here let %Project.Version% reach the same variable list as the
  // unqualified names.
  project->SetNameSpaceScope(TVariableScope::vtProject);
  // The first pair spells out its type because the bare braces after it cannot be deduced on their
  // own.
  for (const auto& [name, value] : {std::pair<const char16_t*, const char16_t*>{u"Name", u"Sam"},
                                    {u"Version", u"1.2"}, {u"Folder", u"/work/src"}, {u"X", u"x"}})
    project->AddVariable(name, String(), TVariableType::btString, String(), value, false, false, false, String(),
                         String());
  // A root object holding Obj, whose member Value is "v", serves $(Obj.Value).
  auto root = Make<TDynamicDescriptor>();
  auto object = Make<TDynamicDescriptor>();
  object->RegisterMember(u"Value", Make<TTextDescriptor>(u"v"));
  root->RegisterMember(u"Obj", object);
  return Make<Testing::TTableResolver>(project, root);
}

void BM_Parser(benchmark::State& state) {
  auto resolver = MakeResolver();
  auto options = Make<TVariableSenseParserOptions>();
  Ref<IVariableAntiRecursion> guard(Make<TVariableAntiRecursion>());
  for (auto _ : state) {
    auto parser = Make<TVariableSenseParser>(options, guard, resolver);
    auto data = parser->Parse(kText);
    // Five top-level nodes are expected: the inner %Name% is an argument of X.Dummy and is not
    // counted among them.
    if (data->GetHasErrors() || data->GetAST()->GetChildNodeCount() != 5) state.SkipWithError("unexpected parse");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parser);

// Where the references are: the opener and the closer of each.
void BM_Reference_Scan(benchmark::State& state) {
  for (auto _ : state) {
    size_t found = 0;
    for (size_t i = 0; i < kText.size(); ++i) {
      const Char c = kText[i];
      size_t close = String::npos;
      if (c == u'%')
        close = kText.find(u'%', i + 1);
      else if (c == u'$' && i + 1 < kText.size() && kText[i + 1] == u'(')
        close = kText.find(u')', i + 2);
      // An opener without a closer is passed over, and the scan goes on with the next character.
      if (close == String::npos) continue;
      ++found;
      // Jumps to the closer, so a closing % is not taken as the next opener. Pairing is flat:
      // %X.Dummy(% and %)% count as two, which makes 6 for this text.
      i = close;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_Scan);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Times arrive in nanoseconds per text: 2000 ns against a scan of 100 ns prints 500000 texts/s
  // and a ratio of 20.0x.
  Bench::TRatioReporter reporter("BM_Parser", [](double ours, double reference) {
    std::printf("parse %.0f ns (%.0f texts/s), scan %.0f ns, ratio %.1fx\n", ours, 1e9 / ours, reference,
                ours / reference);
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
