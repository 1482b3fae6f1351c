#pragma once

#include "Lexing/Kestrix.Lexing.TextRange.h"
#include "Parsing/Kestrix.Parsing.ParseError.h"

namespace Kestrix {

// What one parse produced: the range it covered, the tree and the errors it collected. The range and the error
// list are made when first asked for; most parses have no errors and nobody asks for their range.
template <class TNodeKind, class TErrorKind>
class TParseResult : public TInterfacedObject, public virtual IParseData<TNodeKind, TErrorKind> {
 public:
  ITextRangeRef GetRange() const override {
    if (!FRangeSet) {
      FRange = TTextRange::Create(FRangeStart, FRangeEnd);
      FRangeSet = true;
    }
    return FRange;
  }
  void SetRange(const ITextRangeRef& value) override {
    FRange = value;
    FRangeSet = true;
  }
  // SetRange without making the range object.
  void SetRangeOffsets(Integer start, Integer end) {
    FRange = nullptr;
    FRangeSet = false;
    FRangeStart = start;
    FRangeEnd = end;
  }
  Ref<IASTNode<TNodeKind>> GetAST() const override { return FAST; }
  void SetAST(const Ref<IASTNode<TNodeKind>>& value) override { FAST = value; }
  Ref<IParseErrors<TErrorKind>> GetErrors() const override {
    if (!FErrors) FErrors = Make<TParseErrors<TErrorKind>>();
    return FErrors;
  }
  bool GetHasErrors() const override { return FErrors && FErrors->GetCount() > 0; }

 protected:
  mutable Ref<IASTNode<TNodeKind>> FAST;

 private:
  mutable ITextRangeRef FRange;
  mutable bool FRangeSet = false;
  Integer FRangeStart = -1, FRangeEnd = -1;
  mutable Ref<TParseErrors<TErrorKind>> FErrors;
};

}  // namespace Kestrix
