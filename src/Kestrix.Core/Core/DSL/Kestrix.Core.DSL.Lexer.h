// The token level of the text project format: words, quoted text, "=", "+", ">", blanks, line ends and the
// keywords "project", "begin", "beginscript", "end" and "endscript".
#pragma once

#include "Lexing/Kestrix.Lexing.BaseLexer.h"

namespace Kestrix {

enum class TDSLTokenKind : Byte {
  tkProject,
  tkDoubleQuote,  // never produced
  tkEquals,
  tkText,
  tkQuotedText,
  tkBegin,
  tkBeginScript,
  tkEnd,
  tkEndScript,
  tkWhiteSpace,
  tkLineEnd,
  tkGreaterThan,
  tkPlus,
  tkEOF,
  tkUnknown,  // never produced
};

// The keyword kind of word (letter case ignored), tkText for any other word and for "project" unless
// allowProject.
TDSLTokenKind GetKeyword(StringView word, bool allowProject);

struct IDSLLexer : virtual IInterface {
  KX_INTERFACE_NOGUID(IDSLLexer)
  // Reads a script block straight from the characters at the lexer's place, up to the line that starts with
  // "endscript" (the lexer is put back to that line's start); indent - 1 leading blanks of each line go.
  virtual String ReadScript(Integer indent) = 0;
};

class TDSLLexer : public TBaseLexer<TDSLTokenKind>, public virtual IDSLLexer {
 public:
  using TBaseLexer<TDSLTokenKind>::TBaseLexer;

  bool IsNewLineToken(TDSLTokenKind kind) const override { return kind == TDSLTokenKind::tkLineEnd; }
  TDSLTokenKind GetEndTokenID() const override { return TDSLTokenKind::tkEOF; }
  String ReadScript(Integer indent) override;

 protected:
  Token ReadToken() override;

 private:
  // The characters up to a NUL, CR or LF (a CR LF pair is stepped over as one line end), with the offset
  // where the line began; false at the end of the text.
  bool ReadLine(String& line, Integer& lineStart);
  Token QuotedTextProc();
  Token TextProc();
  bool FScriptMode = false;
};

}  // namespace Kestrix
