/*
 * Cuts pieces from a text by moving a 1-based cursor, FPosition, which stays between 1 and FLength
 * + 1, the end. Both delimiter searches finish in CollectUpTo, which leaves the cursor on the
 * delimiter. A caller has to step over it, for example with NextToken, or the next search for it
 * returns an empty text at once.
 */
#include "Core/Classes/Kestrix.Core.Classes.StringTokeniser.h"

#include "RTL/WeakReference.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

class TStringTokeniser : public TWeakReferencedObject, public virtual IStringTokeniser {
 public:
  explicit TStringTokeniser(StringView AString) : FString(AString) { Reset(); }

  String GetText() override { return FString; }
  void SetText(StringView S) override {
    FString = S;
    Reset();
  }
  // FLength is cached, so each change of FString must be followed by this call.
  void Reset() override {
    FPosition = 1;
    FLength = Length(FString);
  }
  void SkipBlanks() override {
    while (!EOL() && Token() == u' ') ++FPosition;
  }
  String SkipToToken(Char AToken) override { return SkipToTokenEx(AToken, false); }
  String SkipToToken(StringView ATokens) override { return SkipToTokenEx(ATokens, false); }
  String SkipToEOL() override {
    SkipBlanks();
    String r = RemainingString();
    FPosition = FLength + 1;
    return r;
  }
  // Moves first, then reads: on "ab" at position 1 it gives b, then 0 at position 3, where it
  // stays.
  Char NextToken() override {
    if (FPosition <= FLength) ++FPosition;
    return Token();
  }
  Char Token() override { return EOL() ? Char(0) : FString[static_cast<size_t>(FPosition - 1)]; }
  // Tests the character after the cursor, not the one under it; the cursor has moved even when
  // this throws.
  void CheckToken(Char AToken) override {
    const Char found = NextToken();
    if (found != AToken) throw Exception(u"Expected: " + String(1, AToken) + u" but found : " + String(1, found));
  }
  bool EOL() override { return FPosition > FLength; }
  String RemainingString() override { return Copy(FString, FPosition); }
  Integer GetPosition() override { return FPosition; }
  Char PeekNextToken() override {
    // The 1-based cursor is also the 0-based index of the following character.
    return FPosition < FLength ? FString[static_cast<size_t>(FPosition)] : Char(0);
  }
  String SkipToTokenEx(Char AToken, bool PreserveWhitespace) override {
    // Tested before blanks are skipped, so a space can itself be the delimiter. For "  ab,c" and a
    // comma the result is "ab" with the cursor on 5; without a delimiter the rest of the text is
    // taken.
    if (Token() == AToken) return String();
    if (!PreserveWhitespace) SkipBlanks();
    const Integer at = EOL() ? 0 : Pos(StringView(&AToken, 1), FString, FPosition);
    return CollectUpTo(at == 0 ? FLength + 1 : at);
  }
  String SkipToTokenEx(StringView ATokens, bool PreserveWhitespace) override {
    if (IsOneOf(Token(), ATokens)) return String();
    if (!PreserveWhitespace) SkipBlanks();
    Integer at = FPosition;
    while (at <= FLength && !IsOneOf(FString[static_cast<size_t>(at - 1)], ATokens)) ++at;
    return CollectUpTo(at);
  }
  String SkipToString(StringView s, bool includeStr) override {
    const Integer at = EOL() ? 0 : Pos(s, FString, FPosition);
    // Unlike the delimiter searches, a missing string returns nothing and still moves to the end.
    // When found, the cursor lands behind it: "ab--c" with "--" gives "ab", or "ab--" with
    // includeStr, and position 5.
    if (at == 0) {
      FPosition = FLength + 1;
      return String();
    }
    String r = Copy(FString, FPosition, at - FPosition + (includeStr ? Length(s) : 0));
    FPosition = at + Length(s);
    return r;
  }

 private:
  // The character 0 at the end is never a delimiter.
  static bool IsOneOf(Char c, StringView set) { return c != 0 && set.find(c) != StringView::npos; }
  // The text from the cursor up to (not including) position at; the cursor then stands on at.
  String CollectUpTo(Integer at) {
    String r = Copy(FString, FPosition, at - FPosition);
    FPosition = at;
    return r;
  }

  String FString;
  Integer FLength = 0;
  Integer FPosition = 1;
};

}  // namespace

Ref<IStringTokeniser> CreateStringTokeniser(StringView AString) {
  return Ref<IStringTokeniser>(New<TStringTokeniser>(AString));
}

}  // namespace Kestrix
