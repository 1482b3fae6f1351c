// The engine's own text routines: line splitting, counting, text before, after and between delimiters,
// quoting and padding, forward and backward search, tag replacement, the general replace routine, type tests
// and time texts. Positions are 1-based UTF-16 indexes, 0 meaning not found unless a routine says otherwise;
// a delimiter character 0 counts as blank.
#pragma once

#include <functional>
#include <initializer_list>

#include "RTL/SysUtils.h"

namespace Kestrix {

enum TZCTimeUnit { tuDay, tuHour, tuMinute, tuSecond, tuMillisecond };

inline constexpr const char16_t* TZCTimeUnitNaturalLanguage[] = {u"day", u"hour", u"minute", u"second", u"millisecond"};
inline constexpr const char16_t* TZCTimeUnitNaturalLanguagePlural[] = {u"days", u"hours", u"minutes", u"seconds",
                                                                       u"milliseconds"};
inline constexpr double TZCTimeUnitToSeconds[] = {86400, 3600, 60, 1, 0};

// ---- Line splitting -----------------------------------------------------------------------------------------

// A line ends at CR, LF or CR LF. An empty text gives one empty line; a text ending in CR LF gives a further
// empty line. LineCount is the number of CR LF pairs plus one.
void SplitStr(StringView text, const std::function<void(const String& line)>& proc);
void SplitStr(StringView text, const std::function<void(const String& line, bool isLast)>& proc);
void SplitStr(StringView text,
              const std::function<void(const String& line, Integer lineNumber, Integer lineCount)>& proc);

// ---- Counting and character positions -----------------------------------------------------------------------

Integer StrCountSubStr(StringView text, StringView sub);
Integer StrOccurencesChar(StringView text, Char ch);
// One past the position of the occurrence-th ch; -1 when there are fewer.
Integer StrPosChar(StringView text, Char ch, Integer occurrence);
Integer FastCharPos3(StringView text, Char c1, Char c2, Char c3, Integer startPos);

// ---- Text before, after and between -------------------------------------------------------------------------

// An occurrence in the last position does not count.
String StrBeforeChar(StringView text, Char ch, Integer occurrence);
String StrAfterChar(StringView text, Char ch, Integer occurrence);
String StrBeforeLastChar(StringView text, Char ch);
String StrAfterLastChar(StringView text, Char ch);

String StrBetweenChar(StringView text, Char before, Integer beforeOccurrence, Char after, Integer afterOccurrence);
String StrBetween(StringView text, StringView before, StringView after, Integer beforeOccurrence,
                  Integer afterOccurrence, bool flag);
String StrBetween(StringView text, StringView before, StringView after, bool ignoreCase);

// ---- Beginnings and ends ------------------------------------------------------------------------------------

String StrEnsureLast(StringView text, StringView tail);
String StrEnsureLastIsnt(StringView text, StringView tail);
String StrEnsureFirst(StringView text, StringView head);
void EnsureLastChar(String& text, Char ch);
void EnsureFirstChar(String& text, Char ch);
void EnsureLastCharNot(String& text, Char ch);
void EnsureFirstCharNot(String& text, Char ch);

// ---- Quoting and padding ------------------------------------------------------------------------------------

String StripQuotes(StringView text);
String QuoteString(StringView text, bool onlyIfSpaces);
String DoubleQuoteString(StringView text, bool onlyIfSpaces);
String PadString(StringView text, Integer length, bool padLeft, Char padChar);
String SpaceString(Integer n);
bool DoesStringHaveWhitespace(StringView text);
bool IsStringMultiline(StringView text);
// Cuts the head off text: at most maxLength characters, ending with the last ch within them when there is one.
String SplitLongString(String& text, Char ch, Integer maxLength);

// ---- Searching (the two lengths are accepted and ignored) ---------------------------------------------------

Integer FastPos(StringView source, StringView search, Integer sourceLen, Integer searchLen, Integer startPos);
Integer FastPosNoCase(StringView source, StringView search, Integer sourceLen, Integer searchLen, Integer startPos);
Integer FastPosBack(StringView source, StringView search, Integer sourceLen, Integer searchLen, Integer startPos);
Integer SmartPos(StringView search, StringView source, bool caseSensitive, Integer startPos, bool forward);

// ---- Replacing ----------------------------------------------------------------------------------------------

enum class TReplaceFlag { ReplaceAll, IgnoreCase };

class TReplaceFlags {
 public:
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(std::initializer_list<TReplaceFlag> list) {
    for (TReplaceFlag f : list) FBits |= Bit(f);
  }
  constexpr bool Contains(TReplaceFlag f) const { return (FBits & Bit(f)) != 0; }

 private:
  static constexpr unsigned Bit(TReplaceFlag f) { return 1u << static_cast<unsigned>(f); }
  unsigned FBits = 0;
};

// The engine's one general replace routine; every replace with these flags goes through it.
String SuperFastStringReplace(StringView source, StringView oldPattern, StringView newPattern, TReplaceFlags flags);
String FastReplace(StringView source, StringView oldPattern, StringView newPattern, bool caseSensitive);
void FastReplaceChar(String& text, Char oldChar, Char newChar);

using TFastTagReplaceProc = std::function<void(String& tag, Cardinal userData)>;
// Hands the text between each startTag and the following endTag to proc and puts its result in place of the
// tagged text.
String FastTagReplace(StringView source, StringView startTag, StringView endTag, const TFastTagReplaceProc& proc,
                      Cardinal userData);

// ---- Type tests ---------------------------------------------------------------------------------------------

// True when the class library's strict conversion of the text succeeds: a Boolean word or number, a
// floating-point number, a 32-bit integer. StrIsChr: exactly one character.
bool StrIsBool(StringView text);
bool StrIsFloat(StringView text);
bool StrIsInt(StringView text);
bool StrIsChr(StringView text);

// ---- Time texts ---------------------------------------------------------------------------------------------

// "hh:nn:ss.fff…" as milliseconds; 0 when the text does not match.
Int64 StrUTCTimeToTime(StringView text);

}  // namespace Kestrix
