// Feeds arbitrary text to the reference lexer and to the parsing framework's error reporting. Any crash,
// hang, out-of-bounds read or broken invariant is a finding.
#include <cstdint>
#include <cstdlib>

#include "FuzzTexts.h"
#include "Parsing/Kestrix.Parsing.ASTNode.h"
#include "Parsing/Kestrix.Parsing.BaseParser.h"
#include "VariableSense/Kestrix.VariableSense.Lexer.h"

using namespace Kestrix;

namespace {

enum class TNode { Root };
enum class TErr { Any };

class TRoot : public TASTNodeBase<TNode> {
 public:
  TNode GetNodeType() const override { return TNode::Root; }
};

// Walks every token, backtracks now and then and reports an error at each one.
class TFuzzParser : public TBaseParser<TTokenKind, TNode, TErr> {
 protected:
  LexerRef CreateLexer(const ITextReaderRef& reader) override { return LexerRef(New<TVariableSenseLexer>(reader)); }
  void DoParse(const DataRef& data) override {
    data->SetAST(Make<TRoot>());
    const size_t limit = Lexer()->SubString(1, 0x7FFFFFFF).size() + 2;
    size_t steps = 0;
    while (AdvanceToNext() && !Expect(TTokenKind::tkEOF)) {
      if (++steps > limit) std::abort();  // the lexer must always make progress
      if (steps % 3 == 0) {
        Push();
        AdvanceToNext();
        Pop();
      }
      if (steps % 5 == 0) AdvanceToNextIf([](TTokenKind k) { return k == TTokenKind::tkText; });
      ReportError(TErr::Any, TokenDisplay(Current()));
    }
    ReportError(TErr::Any);
  }
  String GetErrorString(TErr, const String& got, const String& extra) override { return got + extra; }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void LexAll(const String& text) {
  TVariableSenseLexer lexer(text);
  for (size_t n = 0; n <= text.size() + 1; ++n) {
    auto t = lexer.Next();
    Check(t->GetStartOffset() >= 1 && t->GetEndOffset() >= t->GetStartOffset());
    Check(static_cast<size_t>(t->GetEndOffset()) <= text.size() + 1);
    Check(t->GetText().size() == static_cast<size_t>(t->GetLength()));
    (void)t->ToDisplayString();
    (void)t->GetTextPositionRange()->ToString();
    if (t->IsKind(TTokenKind::tkEOF)) return;
  }
  std::abort();  // more tokens than characters
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const String& text : FuzzInputTexts(data, size)) {
    LexAll(text);
    auto parser = Make<TFuzzParser>();
    auto result = parser->Parse(text);
    for (Integer i = 0; i < result->GetErrors()->GetCount(); ++i)
      (void)StringToUTF8(result->GetErrors()->GetError(i)->GetErrorDescription());
  }
  return 0;
}
