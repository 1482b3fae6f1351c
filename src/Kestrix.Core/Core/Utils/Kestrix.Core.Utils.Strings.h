// The engine's own text routines: line splitting, counting, text before, after and between delimiters,
// quoting and padding, forward and backward search, tag replacement, the general replace routine, type tests
// and time texts. Positions are 1-based UTF-16 indexes, 0 meaning not found unless a routine says otherwise;
// a delimiter character 0 counts as blank.
#pragma once

#include <functional>
#include <initializer_list>

#include "RTL/Classes.h"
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

KX_API String StripQuotes(StringView text);
String QuoteString(StringView text, bool onlyIfSpaces);
KX_API String DoubleQuoteString(StringView text, bool onlyIfSpaces);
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
KX_API String FastReplace(StringView source, StringView oldPattern, StringView newPattern, bool caseSensitive);
void FastReplaceChar(String& text, Char oldChar, Char newChar);

using TFastTagReplaceProc = std::function<void(String& tag, Cardinal userData)>;
// Hands the text between each startTag and the following endTag to proc and puts its result in place of the
// tagged text.
String FastTagReplace(StringView source, StringView startTag, StringView endTag, const TFastTagReplaceProc& proc,
                      Cardinal userData);

// ---- Type tests: the class library's strict conversions succeed ---------------------------------------------

bool StrIsBool(StringView text);
bool StrIsFloat(StringView text);
bool StrIsInt(StringView text);  // 32-bit
bool StrIsChr(StringView text);  // exactly one character

// ---- Time texts ---------------------------------------------------------------------------------------------

// "yyyy-mm-ddThh:nn:ss.fff…+hh:nn" as the date-time of its fields (the offset is not applied); 0 when the text
// does not match.
TDateTime StrUTCDateToDateTime(StringView text);
// "hh:nn:ss.fff…" as milliseconds; 0 when the text does not match.
Int64 StrUTCTimeToTime(StringView text);

// ---- String lists -------------------------------------------------------------------------------------------

struct TZCStringsHelper {
  static bool Contains(const TStrings& strings, const String& s) { return strings.IndexOf(s) >= 0; }
  static bool ContainsName(const TStrings& strings, const String& name) { return strings.IndexOfName(name) >= 0; }
  static void EnsureInList(TStrings& strings, const String& s);
  // Frees the object of every item (last to first), then the list, and clears the reference.
  template <class T>
  static void FreeObjectsAndNil(T*& strings) {
    TStrings* p = strings;
    strings = nullptr;
    FreeObjectsAndList(p);
  }

 private:
  static void FreeObjectsAndList(TStrings* strings);
};

struct TZCStringListHelper {
  // A new, empty, sorted string list.
  static TStringList* CreateSorted();
};

// The plug-ins' text-file list: remembers the encoding and byte-order mark it was loaded with and saves the
// same way. Its text has no line break after the last line.
class KX_API TKestrixStringList : public TStringList {
 public:
  using TStringList::TStringList;
  static TStringList* CreateSorted() { return TZCStringListHelper::CreateSorted(); }

  // Without an encoding a byte-order mark of UTF-8 or UTF-16 picks it, else the content does (UTF-8 when
  // valid, the ANSI code page otherwise); with one, only its own mark is skipped.
  void LoadFromStream(TStream* stream, TEncoding* encoding = nullptr);
  void LoadFromFile(const String& fileName, TEncoding* encoding = nullptr);
  // Loads as LoadFromFile does, but answers the file's text whole instead of splitting it into the list, which
  // stays as it was: for callers that work on the text and save it again with SaveTextToStream.
  String LoadTextFromFile(const String& fileName, TEncoding* encoding = nullptr);
  // Saves with the stored encoding, with a byte-order mark when the loaded text had one.
  void SaveToStream(TStream* stream);
  // Saves text as SetText(text) and then SaveToStream would, without making the lines.
  void SaveTextToStream(StringView text, TStream* stream);
  void SaveToFile(const String& fileName);
  // Stores the encoding and saves with its byte-order mark.
  void SaveToFile(const String& fileName, TEncoding* encoding);

  // The lines joined with LineBreak. Setting: with CR LF as the line break, lines end at CR, LF or CR LF and
  // a text ending in CR or CR LF gets a final empty line; any other line break text is cut where it occurs.
  String Text() const;
  void SetText(StringView text);
  // What SetText(text) and then Text() make of text with CR LF as the line break, in one pass over it: every
  // line break becomes CR LF, and a last line break that is a bare LF goes. A text that is not the end of the
  // whole (textEnds false: a piece that ends after a line break) keeps its last line break, as CR LF.
  static void NormalizeLineBreaks(String& text, bool textEnds = true);
  const String& LineBreak() const { return FLineBreak; }
  void SetLineBreak(StringView value) { FLineBreak = String(value); }

  void SetEncoding(TEncoding* encoding) { FEncoding = encoding; }
  bool HasBOM() const { return FHasBOM; }
  void SetHasBOM(bool value) { FHasBOM = value; }

 private:
  // The stream's text decoded, the encoding and mark remembered.
  String ReadText(TStream* stream, TEncoding*& encoding);
  // text in the stored encoding, after the byte-order mark when the loaded text had one.
  void WriteEncoded(StringView text, TStream* stream);
  String FLineBreak = u"\r\n";
  bool FHasBOM = false;
};

// A string list whose items compare with CompareText (ASCII case folding) for sorting, finding and duplicates.
class TZCStringListFastCompare : public TStringList {
 public:
  using TStringList::TStringList;
  static TStringList* CreateSorted() { return TZCStringListHelper::CreateSorted(); }
  Integer CompareStrings(StringView a, StringView b) const override { return CompareText(a, b); }
};

}  // namespace Kestrix
