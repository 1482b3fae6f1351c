/*
 * Makes, compares and prints positions in text that have no setters. Each factory call returns a
 * new object, also for the empty and the zero position, while First and Last hand back one of
 * their two arguments, chosen through CompareTo, and need both to be non-null.
 */
#include "Lexing/Kestrix.Lexing.TextPosition.h"

namespace Kestrix {

ITextPositionRef TTextPosition::Create(Integer offset, Integer character, Integer line) {
  return ITextPositionRef(New<TTextPosition>(offset, character, line));
}

ITextPositionRef TTextPosition::Empty() { return Create(-1, -1, -1); }
ITextPositionRef TTextPosition::Zero() { return Create(0, 0, 0); }

ITextPositionRef TTextPosition::First(const ITextPositionRef& a, const ITextPositionRef& b) {
  return b->CompareTo(*a) > 0 ? b : a;
}

ITextPositionRef TTextPosition::Last(const ITextPositionRef& a, const ITextPositionRef& b) {
  return a->CompareTo(*b) < 0 ? a : b;
}

ITextPositionRef TTextPosition::Clone() const { return Create(FOffset, FCharacter, FLine); }

Integer TTextPosition::CompareTo(const ITextPosition& other) const {
  const Integer line = other.GetLine(), character = other.GetCharacter();
  if (FLine == line && FCharacter == character) return 0;
  return (FLine < line || (FLine == line && FCharacter < character)) ? 1 : -1;
}

bool TTextPosition::IsEqualTo(const ITextPosition& other) const {
  return FLine == other.GetLine() && FCharacter == other.GetCharacter();
}

String TTextPosition::ToString() const {
  return u"( Char :" + IntToStr(FCharacter) + u", Line:" + IntToStr(FLine) + u", Offset:" + IntToStr(FOffset) +
         u") ";
}

}  // namespace Kestrix
