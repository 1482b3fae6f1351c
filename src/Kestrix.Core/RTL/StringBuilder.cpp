/*
 * Implements the bounds-checked editing operations of a string builder whose text lives in FData.
 * Each one validates its signed arguments before casting them to size_t, where a negative number
 * would turn into a huge one, and throws ERangeError before the text is touched.
 */
#include "RTL/StringBuilder.h"

namespace Kestrix {

namespace {
[[noreturn]] void RaiseNegative(const char16_t* name) {
  throw ERangeError(u"Parameter " + String(name) + u" cannot be a negative value");
}
[[noreturn]] void RaiseOutOfRange() { throw ERangeError(u"Index out of bounds"); }
}  // namespace

bool TStringBuilder::CheckRange(Integer StartIndex, Integer Count) const {
  // An empty range is accepted before StartIndex is looked at, so even a negative start passes;
  // false tells the caller there is nothing to do.
  if (Count == 0) return false;
  if (StartIndex < 0) RaiseNegative(u"StartIndex");
  if (Count < 0) RaiseNegative(u"Count");
  // The sum is widened to 64 bits because 2147483647 + 1 would overflow an Integer. With length
  // 10, start 8 and count 3 give 11 and throw.
  if (static_cast<Int64>(StartIndex) + Count > Length())
    throw ERangeError(u"Input buffer exceeded for StartIndex = " + IntToStr(StartIndex) + u", Count = " +
                      IntToStr(Count));
  return true;
}

TStringBuilder& TStringBuilder::Insert(Integer Index, StringView Value) {
  // Index may equal the length, which appends; Chars and SetChars refuse that position.
  if (Index < 0 || Index > Length()) RaiseOutOfRange();
  FData.insert(static_cast<size_t>(Index), Value);
  return *this;
}

TStringBuilder& TStringBuilder::Remove(Integer StartIndex, Integer RemLength) {
  if (StartIndex < 0) RaiseNegative(u"StartIndex");
  if (RemLength < 0) RaiseNegative(u"RemLength");
  if (static_cast<Int64>(StartIndex) + RemLength > Length()) RaiseOutOfRange();
  FData.erase(static_cast<size_t>(StartIndex), static_cast<size_t>(RemLength));
  return *this;
}

TStringBuilder& TStringBuilder::Replace(StringView OldValue, StringView NewValue) {
  return Replace(OldValue, NewValue, 0, Length());
}

TStringBuilder& TStringBuilder::Replace(StringView OldValue, StringView NewValue, Integer StartIndex, Integer Count) {
  // The lambda makes matching exact, character for character, so case matters.
  ReplaceIn(OldValue, NewValue, StartIndex, Count, [](StringView a, StringView b) { return a == b; });
  return *this;
}

String TStringBuilder::ToString(Integer StartIndex, Integer StrLength) const {
  if (StartIndex < 0) RaiseNegative(u"StartIndex");
  if (StrLength < 0) RaiseNegative(u"StrLength");
  if (static_cast<Int64>(StartIndex) + StrLength > Length()) RaiseOutOfRange();
  return FData.substr(static_cast<size_t>(StartIndex), static_cast<size_t>(StrLength));
}

void TStringBuilder::SetLength(Integer Value) {
  if (Value < 0) RaiseNegative(u"Value");
  // Growing pads with NUL characters that count as text; shrinking cuts the end off.
  FData.resize(static_cast<size_t>(Value), u'\0');
}

void TStringBuilder::SetCapacity(Integer Value) {
  if (Value < Length()) throw ERangeError(u"Capacity below the length");
  FData.reserve(static_cast<size_t>(Value));
}

Char TStringBuilder::Chars(Integer Index) const {
  if (Index < 0 || Index >= Length()) RaiseOutOfRange();
  return FData[static_cast<size_t>(Index)];
}

void TStringBuilder::SetChars(Integer Index, Char Value) {
  if (Index < 0 || Index >= Length()) RaiseOutOfRange();
  FData[static_cast<size_t>(Index)] = Value;
}

}  // namespace Kestrix
