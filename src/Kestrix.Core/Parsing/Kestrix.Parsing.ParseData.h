#pragma once

#include "Lexing/Kestrix.Lexing.TextRange.h"
#include "Parsing/Kestrix.Parsing.ParseError.h"

namespace Kestrix {

// What one parse produced: the range it covered, the tree and the errors it collected.
template <class TNodeKind, class TErrorKind>
class TParseResult : public TInterfacedObject, public virtual IParseData<TNodeKind, TErrorKind> {
 public:
  TParseResult() : FRange(TTextRange::Create(-1, -1)), FErrors(Make<TParseErrors<TErrorKind>>()) {}

  ITextRangeRef GetRange() const override { return FRange; }
  void SetRange(const ITextRangeRef& value) override { FRange = value; }
  Ref<IASTNode<TNodeKind>> GetAST() const override { return FAST; }
  void SetAST(const Ref<IASTNode<TNodeKind>>& value) override { FAST = value; }
  Ref<IParseErrors<TErrorKind>> GetErrors() const override { return FErrors; }
  bool GetHasErrors() const override { return FErrors->GetCount() > 0; }

 private:
  ITextRangeRef FRange;
  Ref<IASTNode<TNodeKind>> FAST;
  Ref<IParseErrors<TErrorKind>> FErrors;
};

}  // namespace Kestrix
