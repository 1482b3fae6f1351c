/*
 * Holds parse errors, each with its text, place and kind, and the list that gathers them. Errors
 * get their fields at construction and have no setters; the list only grows and hands errors out
 * by zero-based index in the order added. TParseResult makes the list on first request and reads
 * its count to tell whether there were errors.
 */
#pragma once

#include <vector>

#include "Lexing/Kestrix.Lexing.TextRange.h"
#include "Parsing/Kestrix.Parsing.Interfaces.h"

namespace Kestrix {

template <class TErrorKind>
class TParseError : public TInterfacedObject, public virtual IParseError<TErrorKind> {
 public:
  // The error keeps a clone, not the caller's range object; range is dereferenced here, so it must
  // not be null.
  TParseError(String description, const ITextPositionRangeRef& range, TErrorKind type)
      : FErrorDescription(std::move(description)), FTextPositionRange(range->Clone()), FErrorType(type) {}
  TParseError(String description, const ITextPositionRef& start, const ITextPositionRef& end, TErrorKind type)
      : FErrorDescription(std::move(description)),
        FTextPositionRange(TTextPositionRange::Create(start, end)),
        FErrorType(type) {}
  TParseError(String description, const TTextPoint& start, const TTextPoint& end, TErrorKind type)
      : FErrorDescription(std::move(description)),
        FTextPositionRange(TTextPositionRange::Create(start.Offset, start.Line, start.Character, end.Offset,
                                                      end.Line, end.Character)),
        FErrorType(type) {}

  String GetErrorDescription() const override { return FErrorDescription; }
  ITextPositionRangeRef GetTextPositionRange() const override { return FTextPositionRange; }
  TErrorKind GetErrorType() const override { return FErrorType; }

 private:
  String FErrorDescription;
  ITextPositionRangeRef FTextPositionRange;
  TErrorKind FErrorType;
};

template <class TErrorKind>
class TParseErrors : public TInterfacedObject, public virtual IParseErrors<TErrorKind> {
 public:
  using ErrorRef = Ref<IParseError<TErrorKind>>;
  Integer GetCount() const override { return static_cast<Integer>(FErrors.size()); }
  ErrorRef GetError(Integer index) const override {
    // Tested while still signed, as -1 cast to size_t would be a huge index. With three errors, 0
    // to 2 pass and 3 raises.
    if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
    return FErrors[static_cast<size_t>(index)];
  }
  void Add(const ErrorRef& error) override { FErrors.push_back(error); }

 private:
  std::vector<ErrorRef> FErrors;
};

}  // namespace Kestrix
