// The token level of the reference language that every property text may hold: "%Name%", "$(Name)", the
// escapes "%%" and "$$(", and the "!" marker.
#pragma once

#include <bitset>
#include <initializer_list>

#include "Lexing/Kestrix.Lexing.BaseLexer.h"

namespace Kestrix {

// The ordinals serve as bit positions in TTokenKinds. Quotes, brackets and the other marks are
// kinds of their own, without regard to whether they open, close or escape anything.
enum class TTokenKind : Byte {
  tkText,
  tkSingleQuote,
  tkDoubleQuote,
  tkPercent,
  tkDollar,
  tkOpenBracket,
  tkCloseBracket,
  tkOpenParenthesis,
  tkCloseParenthesis,
  tkDot,
  tkComma,
  tkExclamation,
  tkEscape,
  tkWhiteSpace,
  tkLineEnd,
  tkEOF,
};

// A set of token kinds.
class TTokenKinds {
 public:
  TTokenKinds() = default;
  // A kind listed twice sets the same bit again, so duplicates do no harm.
  TTokenKinds(std::initializer_list<TTokenKind> kinds) {
    for (TTokenKind k : kinds) Include(k);
  }
  void Include(TTokenKind k) { FBits.set(static_cast<size_t>(k)); }
  void Exclude(TTokenKind k) { FBits.reset(static_cast<size_t>(k)); }
  bool Contains(TTokenKind k) const { return FBits.test(static_cast<size_t>(k)); }
  bool IsEmpty() const { return FBits.none(); }
  // Compares the bits, so the order of adding does not matter: {tkDot, tkComma} equals {tkComma,
  // tkDot}.
  bool operator==(const TTokenKinds&) const = default;

 private:
  // One bit for each kind: the 16 kinds run from 0 to tkEOF at 15. A further kind needs a wider
  // bitset, as set, reset and test throw std::out_of_range for position 16.
  std::bitset<16> FBits;
};

using IVariableSenseToken = IToken<TTokenKind>;
using IVariableSenseTokenRef = Ref<IToken<TTokenKind>>;

// Characters that end a text run without being part of it.
bool IsVariableSenseStopChar(Char c);

class TVariableSenseLexer : public TBaseLexer<TTokenKind> {
 public:
  using TBaseLexer<TTokenKind>::TBaseLexer;

  bool IsNewLineToken(TTokenKind kind) const override { return kind == TTokenKind::tkLineEnd; }
  // The kind ReadToken gives for character 0.
  TTokenKind GetEndTokenID() const override { return TTokenKind::tkEOF; }

 protected:
  Token ReadToken() override;
};

struct IVariableSenseParserOptions : virtual IInterface {
  KX_INTERFACE_NOGUID(IVariableSenseParserOptions)
  virtual bool GetIgnoreDollarExpressions() const = 0;
  virtual void SetIgnoreDollarExpressions(bool value) = 0;
  virtual bool GetIgnorePercentExpressions() const = 0;
  virtual void SetIgnorePercentExpressions(bool value) = 0;
};

// Two independent switches, both off at first, so neither reference form is ignored by default.
// ReadToken does not consult them: "%" and "$" become tkPercent and tkDollar whatever is set here.
class TVariableSenseParserOptions : public TInterfacedObject, public virtual IVariableSenseParserOptions {
 public:
  bool GetIgnoreDollarExpressions() const override { return FIgnoreDollarExpressions; }
  void SetIgnoreDollarExpressions(bool value) override { FIgnoreDollarExpressions = value; }
  bool GetIgnorePercentExpressions() const override { return FIgnorePercentExpressions; }
  void SetIgnorePercentExpressions(bool value) override { FIgnorePercentExpressions = value; }

 private:
  bool FIgnoreDollarExpressions = false;
  bool FIgnorePercentExpressions = false;
};

}  // namespace Kestrix
