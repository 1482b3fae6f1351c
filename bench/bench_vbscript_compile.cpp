// The VBScript compiler on a generated 5,000-line script (procedures, a class, nested blocks, selects, member
// chains) and on a one-line condition, each beside the JScript engine's syntax check (Duktape compiling, and
// not running, the same program written in JavaScript).
#include <benchmark/benchmark.h>

#include <duktape.h>

#include <cstdio>
#include <string>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"
#include "RatioReporter.h"

using namespace Kestrix;

namespace {

// The same program in both languages, grown in step so that neither side gets more lines to
// compile than the other.
struct TScripts {
  std::string VB, JS;
  Integer Lines = 0;
};

// One call adds exactly one line to each text, so Lines holds for both. VB lines end in CR LF and
// JavaScript lines in LF. Adding to only one side would break the pairing.
void AddLine(TScripts& s, const std::string& vb, const std::string& js) {
  s.VB += vb + "\r\n";
  s.JS += js + "\n";
  ++s.Lines;
}

// The texts are built on the first call and kept in a function static, so the returned reference
// stays valid and later calls cost nothing.
const TScripts& Scripts() {
  static const TScripts scripts = [] {
    TScripts s;
    AddLine(s, "Option Explicit", "'use strict';");
    AddLine(s, "Class Counter", "function Counter() {");
    AddLine(s, "  Private mCount", "  this.mCount = 0;");
    AddLine(s, "  Public Property Get Count()", "  this.Count = function () {");
    AddLine(s, "    Count = mCount", "    return this.mCount;");
    AddLine(s, "  End Property", "  };");
    AddLine(s, "  Public Sub Add(n)", "  this.Add = function (n) {");
    AddLine(s, "    mCount = mCount + n", "    this.mCount = this.mCount + n;");
    AddLine(s, "  End Sub", "  };");
    AddLine(s, "End Class", "}");
    // The count is tested only between whole blocks, so no procedure is cut off. The opening adds
    // 10 lines and each pass 23: after 216 passes there are 4,978 lines, still below 4,990, so a
    // 217th pass brings the total to 5,001. The number in each name keeps the functions distinct.
    for (int i = 0; s.Lines < 4990; ++i) {
      const std::string n = std::to_string(i);
      AddLine(s, "Function Compute" + n + "(a, b)", "function Compute" + n + "(a, b) {");
      AddLine(s, "  Dim t, k", "  var t, k;");
      AddLine(s, "  t = 0", "  t = 0;");
      AddLine(s, "  For k = 1 To a Step 2", "  for (k = 1; k <= a; k += 2) {");
      AddLine(s, "    If k Mod 3 = 0 Then", "    if (k % 3 == 0) {");
      AddLine(s, "      t = t + k * b", "      t = t + k * b;");
      AddLine(s, "    ElseIf k Mod 3 = 1 Then", "    } else if (k % 3 == 1) {");
      AddLine(s, "      t = t - Project.Items(k).Value.Size", "      t = t - Project.Items(k).Value.Size;");
      AddLine(s, "    Else", "    } else {");
      AddLine(s, "      Select Case k", "      switch (k) {");
      AddLine(s, "        Case 1, 2", "        case 1: case 2:");
      // The JavaScript case needs its break on this same line: VBScript's Case does not fall
      // through, and a line of its own would have no VBScript partner.
      AddLine(s, "          t = t & \"x\" & LMVars(\"Name\")", "          t = t + \"x\" + LMVars(\"Name\"); break;");
      AddLine(s, "        Case Else", "        default:");
      AddLine(s, "          t = t + 1", "          t = t + 1;");
      AddLine(s, "      End Select", "      }");
      AddLine(s, "    End If", "    }");
      AddLine(s, "  Next", "  }");
      AddLine(s, "  Do While t > 100", "  while (t > 100) {");
      // VBScript's backslash divides to a whole number; JavaScript has no such operator, so
      // Math.floor does it. Inside this loop t is above 100, so rounding down is the same as
      // cutting off the fraction.
      AddLine(s, "    t = t \\ 2", "    t = Math.floor(t / 2);");
      AddLine(s, "  Loop", "  }");
      AddLine(s, "  Compute" + n + " = t", "  return t;");
      AddLine(s, "End Function", "}");
      AddLine(s, "result = WScript.Arguments.Item(0).Name & Compute" + n + "(2, 3)",
              "result = WScript.Arguments.Item(0).Name + Compute" + n + "(2, 3);");
    }
    return s;
  }();
  return scripts;
}

// Converted once and kept, so the VBScript side is timed on text that is already a String.
const String& VBText() {
  static const String text = FromUTF8(Scripts().VB);
  return text;
}

// Both forms group alike, since comparisons bind tighter than the logical operators, then Not, And
// and Or in that order: (Count > 3 and not Done) or Name equal to "Build".
const String kCondition = u"LMVars(\"Count\") > 3 And Not Action.Done Or Action.Name = \"Build\"";
const char* const kJSCondition = "LMVars(\"Count\") > 3 && !Action.Done || Action.Name == \"Build\"";

// One heap, made on first use and kept until the process ends, so a compile does not pay for a new
// engine each time. Its value stack is shared by all callers, which must therefore leave it as
// they found it.
duk_context* Duktape() {
  static duk_context* ctx = duk_create_heap_default();
  return ctx;
}

// The JScript engine's syntax check: compile, keep nothing, run nothing.
bool DuktapeCompiles(const char* source, size_t length) {
  duk_context* ctx = Duktape();
  // The protected call returns 0 on success and reports a syntax error as a nonzero result instead
  // of raising it.
  const bool ok = duk_pcompile_lstring(ctx, 0, source, length) == 0;
  // Either the compiled function or the error object is on the stack now. Without this pop, each
  // iteration would leave one more value there.
  duk_pop(ctx);
  return ok;
}

void BM_VBScriptCompile(benchmark::State& state) {
  const String& text = VBText();
  for (auto _ : state) {
    // The result lives for one iteration, so destroying it is timed along with the compile.
    TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
    if (!r.Ok()) state.SkipWithError("the script did not compile");
    benchmark::DoNotOptimize(r);
  }
  // Set once after the loop, so it shows the script's length, 5,001, and not a sum over the
  // iterations.
  state.counters["lines"] = Scripts().Lines;
}
BENCHMARK(BM_VBScriptCompile);

void BM_Reference_JScriptSyntaxCheck(benchmark::State& state) {
  // Duktape wants UTF-8; the conversion is part of what a UTF-16 host does too.
  const String js = FromUTF8(Scripts().JS);
  for (auto _ : state) {
    const std::string utf8 = StringToUTF8(js);
    if (!DuktapeCompiles(utf8.data(), utf8.size())) state.SkipWithError("the script did not compile");
  }
}
BENCHMARK(BM_Reference_JScriptSyntaxCheck);

void BM_VBScriptCondition(benchmark::State& state) {
  for (auto _ : state) {
    // Expression mode takes the text as a value, not as a list of statements.
    TVBCompileResult r = CompileVBScript(kCondition, TVBCompileMode::Expression);
    if (!r.Ok()) state.SkipWithError("the condition did not compile");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_VBScriptCondition);

void BM_Reference_JScriptCondition(benchmark::State& state) {
  const String js = FromUTF8(kJSCondition);
  for (auto _ : state) {
    const std::string utf8 = StringToUTF8(js);
    if (!DuktapeCompiles(utf8.data(), utf8.size())) state.SkipWithError("the condition did not compile");
  }
}
BENCHMARK(BM_Reference_JScriptCondition);

void RunPair(const std::string& ours, const std::string& reference, const char* what) {
  Bench::TRatioReporter reporter(ours, [=](double o, double r) {
    // Neither pair sets a unit, so the times arrive in the library's default nanoseconds; dividing
    // by 1e3 gives microseconds. Setting a Unit on a benchmark would make these figures wrong.
    std::printf("%s: ours %.1f us, JScript syntax check %.1f us, ratio %.2fx (target at most 2x)\n", what, o / 1e3, r / 1e3,
                o / r);
  });
  // The anchors make the pattern match these two full names only, so each call runs its own pair
  // and no other registered benchmark.
  benchmark::RunSpecifiedBenchmarks(&reporter, "^(" + ours + "|" + reference + ")$");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RunPair("BM_VBScriptCompile", "BM_Reference_JScriptSyntaxCheck", "5,000-line script");
  RunPair("BM_VBScriptCondition", "BM_Reference_JScriptCondition", "one-line condition");
  benchmark::Shutdown();
  return 0;
}
