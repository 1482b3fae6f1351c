// A variable namespace against an unordered_map of name to a small record: adding 100,000 plain string
// variables (time and heap per variable), resetting them from their defaults, and resetting them when every
// default refers to the next variable (the order must follow the references). Run from an optimised build.
#include <cstdio>
#include <unordered_map>

#include "BenchSupport.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Variable.h"
#include "Core/Variables/Kestrix.Core.Variables.AntiRecursion.h"
#include "Core/Variables/Kestrix.Core.Variables.Namespace.h"
#include "RTL/SysUtils.h"

using namespace Kestrix;
using namespace Kestrix::Bench;

namespace {

constexpr int kCount = 100'000;

// What a user would keep instead: the name, the default and the value.
struct TPlain {
  String Name;
  String Default;
  Variant Value;
};
using TMap = std::unordered_map<String, TPlain>;

String Name(int i) { return u"Variable" + IntToStr(i); }
String Default(int i, bool chained) {
  String s;
  if (chained && i + 1 < kCount) {
    s = Name(i + 1);
    s.insert(s.begin(), u'%');
    s += u"%.";
  } else {
    s = u"value ";
    s += IntToStr(i);
  }
  return s;
}

Ref<IVariableNameSpace> NewNamespace() {
  Ref<IVariableNameSpace> ns = TCoreIoC::Resolve<IVariableNameSpace>();
  ns->SetName(u"Project");
  ns->SetNameSpaceScope(TVariableScope::vtProject);
  return ns;
}

void AddAll(IVariableNameSpace& ns, const std::vector<String>& names, const std::vector<String>& defaults) {
  for (size_t i = 0; i < names.size(); ++i)
    ns.AddVariable(names[i], String(), TVariableType::btString, String(), defaults[i], false, false, false, String(),
                   String());
}

void AddAll(TMap& map, const std::vector<String>& names, const std::vector<String>& defaults) {
  for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], TPlain{names[i], defaults[i], Variant(defaults[i])});
}

// As a run resets: one recursion guard for the whole reset, no expression language installed.
void Reset(IVariableNameSpace& ns) {
  ns.ResetVariables(nullptr, Make<TVariableAntiRecursion>(), true, TVariableScopes(), true);
}

void Reset(TMap& map) {
  for (auto& [key, v] : map) v.Value = Variant(v.Default);
}

}  // namespace

int main(int argc, char** argv) {
  SetFilter(argc, argv);
  InitCore();
  std::vector<String> names, plain, chained;
  for (int i = 0; i < kCount; ++i) {
    names.push_back(Name(i));
    plain.push_back(Default(i, false));
    chained.push_back(Default(i, true));
  }
  size_t sink = 0;

  // Heap per variable, measured once on each side.
  {
    const size_t before = HeapInUse();
    Ref<IVariableNameSpace> ns = NewNamespace();
    AddAll(*ns, names, plain);
    const size_t ours = HeapInUse() - before;
    const size_t middle = HeapInUse();
    TMap map;
    AddAll(map, names, plain);
    const size_t theirs = HeapInUse() - middle;
    std::printf("heap per plain string variable: ours %zu bytes, unordered_map %zu bytes (target <= 400)\n\n",
                ours / kCount, theirs / kCount);
  }

  PrintHeader();
  Compare("add 100,000 variables to a namespace", "`unordered_map<u16string,…>`", 3.0, 5,
          [&] {
            Ref<IVariableNameSpace> ns = NewNamespace();
            AddAll(*ns, names, plain);
            sink += static_cast<size_t>(ns->GetCount());
          },
          [&] {
            TMap map;
            AddAll(map, names, plain);
            sink += map.size();
          });

  Ref<IVariableNameSpace> ns = NewNamespace();
  AddAll(*ns, names, plain);
  TMap map;
  AddAll(map, names, plain);
  Compare("reset 100,000 plain variables", "the map", 3.0, 5, [&] { Reset(*ns); }, [&] { Reset(map); });

  // Each default refers to the next variable, so the last must be reset first.
  Ref<IVariableNameSpace> chain = NewNamespace();
  AddAll(*chain, names, chained);
  TMap chainMap;
  AddAll(chainMap, names, chained);
  if (Wanted("referring")) {
    Reset(*chain);
    std::printf("(first variable after the reset: %s)\n",
                StringToUTF8(chain->GetVariable(names[0])->GetAsString()).c_str());
  }
  Compare("reset 100,000 referring variables (each default names the next)", "the map", 3.0, 5, [&] { Reset(*chain); },
          [&] { Reset(chainMap); });

  std::printf("\n(checksum %zu)\n", sink % 1000);
  return 0;
}
