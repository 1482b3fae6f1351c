// Feeds arbitrary text, as UTF-8 and as raw UTF-16 units, to the VBScript compiler in both modes. A crash,
// hang, raised exception, an error placed outside the text, or a tree that does not come back equal after
// being printed as text and compiled again is a finding.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"
#include "FuzzTexts.h"

using namespace Kestrix;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The length in UTF-16 units of every physical line (CR, LF and CR LF end one).
std::vector<Integer> LineLengths(const String& text) {
  std::vector<Integer> lines{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 13 || text[i] == 10) {
      if (text[i] == 13 && i + 1 < text.size() && text[i + 1] == 10) ++i;
      lines.push_back(0);
    } else {
      ++lines.back();
    }
  }
  return lines;
}

void CompileAll(const String& text) {
  const std::vector<Integer> lines = LineLengths(text);
  for (TVBCompileMode mode : {TVBCompileMode::Statements, TVBCompileMode::Expression}) {
    TVBCompileResult r;
    try {
      r = CompileVBScript(text, mode);
    } catch (...) {
      std::abort();  // bad input is an error result, never an exception
    }
    if (!r.Ok()) {
      Check(r.Error.Number >= 1001 && r.Error.Number <= 1058 && !r.Error.Description.empty());
      Check(r.Error.Line >= 1 && r.Error.Line <= static_cast<Integer>(lines.size()));
      Check(r.Error.Column >= 0 && r.Error.Column <= lines[static_cast<size_t>(r.Error.Line - 1)]);
      continue;
    }
    const String printed = r.Unit->ToText(true);
    const TVBCompileResult again = CompileVBScript(r.Unit->ToText(false), mode);
    // The printed form puts every operand of an operator in parentheses, which may take it past the nesting
    // limit that the text itself kept to.
    if (!again.Ok() && again.Error.Number == 1002 && again.Error.Description != VBScriptErrorText(1002)) continue;
    Check(again.Ok());
    Check(again.Unit->ToText(true) == printed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const String& text : FuzzInputTexts(data, size)) CompileAll(text);
  return 0;
}
