// The class library's string builder: a growing text buffer with 0-based positions.
#pragma once

#include "RTL/SysUtils.h"

namespace Kestrix {

class TStringBuilder : public TObject {
 public:
  TStringBuilder() = default;
  explicit TStringBuilder(Integer ACapacity) { FData.reserve(static_cast<size_t>(ACapacity > 0 ? ACapacity : 0)); }
  explicit TStringBuilder(StringView Value) : FData(Value) {}

  TStringBuilder& Append(StringView Value) {
    FData.append(Value);
    return *this;
  }
  TStringBuilder& Append(Char Value) {
    FData.push_back(Value);
    return *this;
  }
  TStringBuilder& Append(Int64 Value) { return Append(StringView(IntToStr(Value))); }
  TStringBuilder& AppendLine() { return Append(StringView(u"\r\n")); }
  TStringBuilder& AppendLine(StringView Value) { return Append(Value).AppendLine(); }
  TStringBuilder& Insert(Integer Index, StringView Value);
  TStringBuilder& Remove(Integer StartIndex, Integer RemLength);
  // Case-sensitive replace of every occurrence, in the whole text or in Count characters from StartIndex.
  TStringBuilder& Replace(StringView OldValue, StringView NewValue);
  TStringBuilder& Replace(StringView OldValue, StringView NewValue, Integer StartIndex, Integer Count);
  TStringBuilder& Clear() {
    FData.clear();
    return *this;
  }

  String ToString() const { return FData; }
  String ToString(Integer StartIndex, Integer StrLength) const;
  Integer Length() const { return static_cast<Integer>(FData.size()); }
  void SetLength(Integer Value);
  Integer Capacity() const { return static_cast<Integer>(FData.capacity()); }
  void SetCapacity(Integer Value);
  Char Chars(Integer Index) const;
  void SetChars(Integer Index, Char Value);

 protected:
  // Checks a range of the text as the replace operations take it; false when Count is 0.
  bool CheckRange(Integer StartIndex, Integer Count) const;
  // The replace itself; Same decides whether the text at a position matches OldValue.
  template <class Same>
  void ReplaceIn(StringView OldValue, StringView NewValue, Integer StartIndex, Integer Count, Same same) {
    if (!CheckRange(StartIndex, Count) || OldValue.empty()) return;
    auto pos = static_cast<size_t>(StartIndex);
    size_t end = pos + static_cast<size_t>(Count);
    while (pos + OldValue.size() <= end) {
      if (same(StringView(FData).substr(pos, OldValue.size()), OldValue)) {
        FData.replace(pos, OldValue.size(), NewValue);
        end = end + NewValue.size() - OldValue.size();
        pos += NewValue.size();
      } else {
        ++pos;
      }
    }
  }

  String FData;
};

}  // namespace Kestrix
