/*
 * Text helpers for splitting, cutting, searching, replacing, padding and time parsing, followed by
 * the loading and saving of string lists. The search helpers at the top work with 0-based indexes
 * and npos, and the public search functions convert at their edge to 1-based positions with 0 for
 * "not found". Searches that ignore case rely on mappings that keep the length, so a hit in mapped
 * text can be used directly on the original. In the string list, loading records the encoding and
 * byte order mark that a later save uses, and NormalizeLineBreaks has to agree with what SetText
 * followed by Text produces.
 */
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "RTL/AtomicFile.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "RTL/Encoding.h"

namespace Kestrix {

namespace {

constexpr size_t npos = StringView::npos;

// Case mapping one character at a time, so that positions found in the mapped copy are positions in the
// original; a character whose mapping would change the length stays as it is.
template <UChar32 (*Map)(UChar32)>
String MapChars(StringView s) {
  String r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    const char16_t c = r[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < r.size() && r[i + 1] >= 0xDC00 && r[i + 1] <= 0xDFFF) {
      // Joins the two halves into one code point, ten bits from each. D801 DC28 gives 0x10000 + (1
      // << 10) + 0x28 = 0x10428, whose upper case 0x10400 is split again into D801 DC00.
      const UChar32 cp = 0x10000 + ((UChar32(c) - 0xD800) << 10) + (r[i + 1] - 0xDC00);
      const UChar32 m = Map(cp);
      if (m >= 0x10000) {
        r[i] = static_cast<char16_t>(0xD800 + ((m - 0x10000) >> 10));
        r[i + 1] = static_cast<char16_t>(0xDC00 + ((m - 0x10000) & 0x3FF));
      }
      // Steps over the low half even when the pair stayed as it was; otherwise it would be mapped
      // again as a character of its own.
      ++i;
    } else {
      const UChar32 m = Map(c);
      if (m < 0x10000) r[i] = static_cast<char16_t>(m);
    }
  }
  return r;
}
String CharsUpper(StringView s) { return MapChars<u_toupper>(s); }
String CharsLower(StringView s) { return MapChars<u_tolower>(s); }

// The searches that ignore case compare the needle, mapped once, with the text mapped one code unit at a time
// as they go, so the text is never copied. UpperAt(s, i) is CharsUpper(s)[i].
class TUpperCase {
 public:
  // Needs i < s.size(). ASCII is answered without touching the table, and the mask test picks out
  // D800 to DFFF, where the neighbouring code unit decides the result. It must keep giving what
  // MapChars gives, since needles are mapped there and texts here.
  static char16_t At(StringView s, size_t i) {
    const char16_t c = s[i];
    if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    if ((c & 0xF800u) != 0xD800u) return Table()[c];
    // Half of a pair: the pair is mapped as one character.
    if (c <= 0xDBFF) return i + 1 < s.size() && IsLowSurrogate(s[i + 1]) ? Pair(c, s[i + 1], true) : c;
    return i > 0 && IsHighSurrogate(s[i - 1]) ? Pair(s[i - 1], c, false) : c;
  }

 private:
  static bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
  static bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
  static char16_t Pair(char16_t hi, char16_t lo, bool high) {
    const UChar32 m = u_toupper(0x10000 + ((UChar32(hi) - 0xD800) << 10) + (lo - 0xDC00));
    if (m < 0x10000) return high ? hi : lo;
    return static_cast<char16_t>(high ? 0xD800 + ((m - 0x10000) >> 10) : 0xDC00 + ((m - 0x10000) & 0x3FF));
  }
  // The mapping of every character of the basic plane that keeps it there, made once.
  static const char16_t* Table() {
    // A local static is initialised once even when several threads arrive together. The table
    // takes 65536 entries of two bytes, 128 KB, and is built at the first character that is
    // neither ASCII nor a surrogate.
    static const std::unique_ptr<char16_t[]> table = [] {
      auto t = std::make_unique<char16_t[]>(0x10000);
      for (UChar32 c = 0; c < 0x10000; ++c) {
        const UChar32 m = u_toupper(c);
        t[static_cast<size_t>(c)] = static_cast<char16_t>(m < 0x10000 ? m : c);
      }
      return t;
    }();
    return table.get();
  }
};

inline char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// First index at or after from where needle (already upper case) matches text mapped by Upper(text, i).
template <class Upper>
size_t FindMapped(StringView text, StringView needle, size_t from, Upper upper) {
  // The size test must precede the subtraction below, which is unsigned and would wrap for a
  // needle longer than the text.
  if (needle.empty() || needle.size() > text.size()) return npos;
  const size_t last = text.size() - needle.size();
  const char16_t first = needle[0];
  // A start beyond the last possible match skips the loop and gives npos. For a text of 5 and a
  // needle of 2, last is 3, so upper(text, i + k) stays inside the text.
  for (size_t i = from; i <= last; ++i) {
    if (upper(text, i) != first) continue;
    size_t k = 1;
    while (k < needle.size() && upper(text, i + k) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return npos;
}

// Last index at or after from where needle matches, testing from the end of text downwards.
template <class Upper>
size_t FindMappedBack(StringView text, StringView needle, size_t from, Upper upper) {
  if (needle.empty() || needle.size() > text.size()) return npos;
  const char16_t first = needle[0];
  // The test compares before it decrements, so the unsigned index can reach 0 without wrapping
  // inside the body. For a text of 5 and a needle of 2, i starts at 4 and the first place tried is
  // 3; the last one tried is from itself.
  for (size_t i = text.size() - needle.size() + 1; i-- > from;) {
    if (upper(text, i) != first) continue;
    size_t k = 1;
    while (k < needle.size() && upper(text, i + k) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return npos;
}

// Folds a to z alone, so the needle has to be folded by the same rule; a needle holding a lower
// case ASCII letter can never match.
size_t FindAsciiUpper(StringView text, StringView needle, size_t from) {
  return FindMapped(text, needle, from, [](StringView t, size_t i) { return AsciiUpper(t[i]); });
}
size_t FindUpper(StringView text, StringView needle, size_t from) {
  return FindMapped(text, needle, from, TUpperCase::At);
}
size_t FindUpperBack(StringView text, StringView needle, size_t from) {
  return FindMappedBack(text, needle, from, TUpperCase::At);
}

[[noreturn]] void Raise(const char16_t* message) { throw Exception(message); }

// 0-based index of the occurrence-th ch, npos when there are fewer.
size_t NthChar(StringView text, Char ch, Integer occurrence) {
  size_t at = npos;
  for (Integer k = 0; k < occurrence; ++k) {
    // Here npos doubles as "nothing found yet", so the first round starts at 0 and later ones just
    // after the previous hit. In "a,b,c" the second comma is looked for from 2 and found at 3. An
    // occurrence below 1 runs no round and gives npos.
    at = text.find(ch, at == npos ? 0 : at + 1);
    if (at == npos) return npos;
  }
  return at;
}

// 0-based index of the occurrence-th non-overlapping sub at or after from, npos when there are fewer.
size_t NthText(StringView text, StringView sub, Integer occurrence, size_t from) {
  size_t at = npos;
  for (Integer k = 0; k < occurrence; ++k) {
    at = text.find(sub, from);
    if (at == npos) return npos;
    // Continuing behind the whole match keeps hits from overlapping: "aa" in "aaaa" is found at 0
    // and 2, and a third occurrence does not exist.
    from = at + sub.size();
  }
  return at;
}

Integer Position(size_t index) { return index == npos ? 0 : static_cast<Integer>(index) + 1; }

// Turns a 1-based start into an index; zero and negative starts count as the beginning of the
// text.
size_t StartIndex(Integer startPos) { return startPos > 1 ? static_cast<size_t>(startPos) - 1 : 0; }

}  // namespace

// ---- Line splitting -----------------------------------------------------------------------------------------

namespace {

// Calls emit(line, isLast, lineNumber) for each line; lineNumber counts from 1.
template <class Emit>
void ForEachLine(StringView text, Emit emit) {
  const size_t n = text.size();
  size_t i = 0;
  Integer number = 0;
  // A final CR LF opens one more, empty line, while a final bare CR or LF does not. "a\r\n" gives
  // "a" and then "" as the last line; "a\n" gives "a" alone, already marked last.
  const bool extra = n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n';
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != u'\r' && text[j] != u'\n') ++j;
    const String line(text.substr(i, j - i));
    if (j < n) j += (text[j] == u'\r' && j + 1 < n && text[j + 1] == u'\n') ? 2 : 1;
    i = j;
    // When the extra empty line is still to come, the line that reaches the end of the text must
    // not be reported as the last.
    emit(line, i >= n && !extra, ++number);
  }
  if (extra) emit(String(), true, ++number);
}

Integer CountCRLF(StringView text) {
  Integer count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == u'\r' && text[i + 1] == u'\n') ++count;
  return count;
}

}  // namespace

void SplitStr(StringView text, const std::function<void(const String&)>& proc) {
  // ForEachLine makes no call for empty text, so the one call with an empty line is made here; the
  // other overloads do the same.
  if (text.empty()) return proc(String());
  ForEachLine(text, [&](const String& line, bool, Integer) { proc(line); });
}

void SplitStr(StringView text, const std::function<void(const String&, bool)>& proc) {
  if (text.empty()) return proc(String(), true);
  ForEachLine(text, [&](const String& line, bool isLast, Integer) { proc(line, isLast); });
}

void SplitStr(StringView text, const std::function<void(const String&, Integer, Integer)>& proc) {
  // Empty text is reported with line number 0 and total 0, whereas real lines count from 1.
  if (text.empty()) return proc(String(), 0, 0);
  const Integer count = CountCRLF(text) + 1;
  ForEachLine(text, [&](const String& line, bool, Integer number) { proc(line, number, count); });
}

// ---- Counting and character positions -----------------------------------------------------------------------

Integer StrCountSubStr(StringView text, StringView sub) {
  // An empty sub would match at every position without moving on, and the loop below would not
  // end.
  if (text.empty() || sub.empty()) return 0;
  Integer count = 0;
  for (size_t at = text.find(sub); at != npos; at = text.find(sub, at + sub.size())) ++count;
  return count;
}

Integer StrOccurencesChar(StringView text, Char ch) {
  return static_cast<Integer>(std::count(text.begin(), text.end(), ch));
}

Integer StrPosChar(StringView text, Char ch, Integer occurrence) {
  if (occurrence < 1) Raise(u"Occurance for StrOccurancePos can not be less than 1");
  if (ch == 0) Raise(u"Char for StrOccurance can not be blank");
  const size_t at = NthChar(text, ch, occurrence);
  // The result is the 1-based position just behind the character found: for the first comma in
  // "a,b" the index is 1 and the result 3, where "b" stands. With too few occurrences it is -1,
  // not 0.
  return at == npos ? -1 : static_cast<Integer>(at) + 2;
}

Integer FastCharPos3(StringView text, Char c1, Char c2, Char c3, Integer startPos) {
  for (size_t i = StartIndex(startPos); i < text.size(); ++i)
    if (text[i] == c1 || text[i] == c2 || text[i] == c3) return static_cast<Integer>(i) + 1;
  return 0;
}

// ---- Text before, after and between -------------------------------------------------------------------------

String StrBeforeChar(StringView text, Char ch, Integer occurrence) {
  if (occurrence < 1) Raise(u"Occurance for StrBefore can not be less than 1");
  if (ch == 0) Raise(u"Before for StrBefore can not be blank");
  const size_t at = NthChar(text, ch, occurrence);
  // A ch that is the final character gives an empty result, the same as one not found: "a,b," with
  // occurrence 2 finds index 3, and 3 + 1 reaches the size 4.
  return at == npos || at + 1 >= text.size() ? String() : String(text.substr(0, at));
}

String StrAfterChar(StringView text, Char ch, Integer occurrence) {
  if (occurrence < 1) Raise(u"Occurance for StrAfter can not be less than 1");
  if (ch == 0) Raise(u"After for StrAfter can not be blank");
  const size_t at = NthChar(text, ch, occurrence);
  return at == npos || at + 1 >= text.size() ? String() : String(text.substr(at + 1));
}

namespace {
// The last ch that is not the last character.
size_t LastCharBeforeEnd(StringView text, Char ch) {
  if (text.size() < 2 || ch == 0) return npos;
  // Leaving out the final character makes a trailing separator count as content. In "a/b/" the
  // slash at 1 is chosen, so the text before it is "a" and the text after it "b/".
  return text.substr(0, text.size() - 1).rfind(ch);
}
}  // namespace

String StrBeforeLastChar(StringView text, Char ch) {
  const size_t at = LastCharBeforeEnd(text, ch);
  return at == npos ? String() : String(text.substr(0, at));
}

String StrAfterLastChar(StringView text, Char ch) {
  const size_t at = LastCharBeforeEnd(text, ch);
  return at == npos ? String() : String(text.substr(at + 1));
}

// The after characters are counted from behind the chosen before character, not from the start of
// the text. "k=a;b;c" with the first "=" and the second ";" leaves "a;b;c" to search and gives
// "a;b".
String StrBetweenChar(StringView text, Char before, Integer beforeOccurrence, Char after, Integer afterOccurrence) {
  if (beforeOccurrence < 0) Raise(u"BeforeOccurance for StrBetweenChar can not be less than 0");
  if (before == 0) Raise(u"Before for StrBetweenChar can not be blank");
  if (afterOccurrence < 0) Raise(u"AfterOccurance for StrBetweenChar can not be less than 0");
  if (after == 0) Raise(u"After for StrBetweenChar can not be blank");
  if (text.empty() || afterOccurrence == 0) return String();
  size_t start = 0;
  // Occurrence 0 means from the start of the text, provided that the text does not itself begin
  // with the before character.
  if (beforeOccurrence == 0) {
    if (text[0] == before) return String();
  } else {
    const size_t b = NthChar(text, before, beforeOccurrence);
    if (b == npos) return String();
    start = b + 1;
  }
  const StringView rest = text.substr(start);
  const size_t a = NthChar(rest, after, afterOccurrence);
  return a == npos ? String() : String(rest.substr(0, a));
}

String StrBetween(StringView text, StringView before, StringView after, Integer beforeOccurrence,
                  Integer afterOccurrence, bool /*flag*/) {
  if (beforeOccurrence < 0) Raise(u"BeforeOccurance for StrBetween can not be less than 0");
  if (before.empty()) Raise(u"Before for StrBetween can not be blank");
  if (afterOccurrence < 0) Raise(u"AfterOccurance for StrBetween can not be less than 0");
  if (after.empty()) Raise(u"After for StrBetween can not be blank");
  // Single characters are handed to the character version, whose error messages and checks then
  // apply as well.
  if (before.size() == 1 && after.size() == 1)
    return StrBetweenChar(text, before[0], beforeOccurrence, after[0], afterOccurrence);
  if (text.empty() || afterOccurrence == 0) return String();
  size_t start = 0;
  if (beforeOccurrence == 0) {
    if (text.substr(0, before.size()) == before) return String();
  } else {
    const size_t b = NthText(text, before, beforeOccurrence, 0);
    if (b == npos) return String();
    start = b + before.size();
  }
  // The search runs over the whole text from start, so a is an index into text and the length is a
  // - start; StrBetweenChar searches a cut-off rest instead.
  const size_t a = NthText(text, after, afterOccurrence, start);
  return a == npos ? String() : String(text.substr(start, a - start));
}

String StrBetween(StringView text, StringView before, StringView after, bool ignoreCase) {
  if (before.empty() || after.empty()) return String();
  String lowText, lowBefore, lowAfter;
  StringView t = text, b = before, a = after;
  if (ignoreCase) {
    lowText = CharsLower(text);
    lowBefore = CharsLower(before);
    lowAfter = CharsLower(after);
    t = lowText;
    b = lowBefore;
    a = lowAfter;
  }
  const size_t at = t.find(b);
  if (at == npos) return String();
  const size_t start = at + b.size();
  const size_t end = t.find(a, start);
  // The positions come from the lowered copies, but the result is cut from the original and keeps
  // its case. This holds only because CharsLower never changes the length.
  return end == npos ? String() : String(text.substr(start, end - start));
}

// ---- Beginnings and ends ------------------------------------------------------------------------------------

String StrEnsureLast(StringView text, StringView tail) {
  // CompareText ignores case, so an ending that differs only in case is left as it is: "File.TXT"
  // with ".txt" stays unchanged. An empty tail changes nothing.
  if (text.size() >= tail.size() && CompareText(text.substr(text.size() - tail.size()), tail) == 0) return String(text);
  return String(text) + String(tail);
}

String StrEnsureLastIsnt(StringView text, StringView tail) {
  // Takes off one ending at most, so "a;;" without ";" becomes "a;". The length is tested first
  // because the subtraction in substr is unsigned.
  if (!tail.empty() && text.size() >= tail.size() && CompareText(text.substr(text.size() - tail.size()), tail) == 0)
    return String(text.substr(0, text.size() - tail.size()));
  return String(text);
}

String StrEnsureFirst(StringView text, StringView head) {
  if (text.size() >= head.size() && CompareText(text.substr(0, head.size()), head) == 0) return String(text);
  return String(head) + String(text);
}

void EnsureLastChar(String& text, Char ch) {
  // Empty text stays empty rather than becoming a lone ch, and back() needs at least one
  // character.
  if (!text.empty() && text.back() != ch) text.push_back(ch);
}

void EnsureFirstChar(String& text, Char ch) {
  if (!text.empty() && text.front() != ch) text.insert(text.begin(), ch);
}

void EnsureLastCharNot(String& text, Char ch) {
  while (!text.empty() && text.back() == ch) text.pop_back();
}

void EnsureFirstCharNot(String& text, Char ch) {
  size_t k = 0;
  while (k + 1 < text.size() && text[k] == ch) ++k;
  text.erase(0, k);
}

// ---- Quoting and padding ------------------------------------------------------------------------------------

String StripQuotes(StringView text) {
  // Needs at least one character between the quotes, so a bare pair of quotes comes back as it is.
  // Both ends must be the same kind of quote, and one layer is removed.
  if (text.size() >= 3 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\''))
    return String(text.substr(1, text.size() - 2));
  return String(text);
}

namespace {
String Wrap(StringView text, bool onlyIfSpaces, Char quote) {
  // Existing quotes come off first, so quoted text is not wrapped twice and can change from one
  // kind of quote to the other. With onlyIfSpaces, quoted text without a blank therefore comes
  // back without its quotes.
  const String s = StripQuotes(text);
  if (onlyIfSpaces && s.find(u' ') == npos) return s;
  return quote + s + quote;
}
}  // namespace

String QuoteString(StringView text, bool onlyIfSpaces) { return Wrap(text, onlyIfSpaces, u'\''); }

String DoubleQuoteString(StringView text, bool onlyIfSpaces) { return Wrap(text, onlyIfSpaces, u'"'); }

String PadString(StringView text, Integer length, bool padLeft, Char padChar) {
  String r(text);
  // Text that is already long enough is returned uncut. The signed comparison also turns away
  // negative lengths, so the unsigned subtraction below cannot wrap: "7" padded on the left with
  // "0" to 3 gives "007".
  if (length > Kestrix::Length(text)) {
    const String pad(static_cast<size_t>(length) - text.size(), padChar);
    r = padLeft ? pad + r : r + pad;
  }
  return r;
}

String SpaceString(Integer n) { return StringOfChar(u' ', n); }

bool DoesStringHaveWhitespace(StringView text) { return text.find_first_of(u"\t\n\r ") != npos; }

bool IsStringMultiline(StringView text) {
  const size_t lf = text.find(u'\n');
  // A line feed at the very end does not make the text multiline: "a\n" is false, "a\nb" is true.
  // Bare carriage returns are not considered.
  return lf != npos && lf + 1 < text.size();
}

// Removes a piece from the front of text and returns it, so the two joined give the old text. With
// a blank and a limit of 9, "one two three" is first cut to "one two t", then back to "one two ",
// leaving "three". Without ch in the piece the cut is made at the limit.
String SplitLongString(String& text, Char ch, Integer maxLength) {
  String head = text.substr(0, static_cast<size_t>(std::max(maxLength, 0)));
  // The cut behind the last ch is also made when the whole text fits the limit: "a b" with a limit
  // of 10 gives "a " and leaves "b". With a limit of 0 or less nothing is taken, so a calling loop
  // would not advance.
  const size_t at = head.rfind(ch);
  if (at != npos) head.resize(at + 1);
  text.erase(0, head.size());
  return head;
}

// ---- Searching ----------------------------------------------------------------------------------------------

Integer FastPos(StringView source, StringView search, Integer, Integer, Integer startPos) {
  if (search.empty()) return 0;
  return Position(source.find(search, StartIndex(startPos)));
}

Integer FastPosNoCase(StringView source, StringView search, Integer, Integer, Integer startPos) {
  if (search.empty()) return 0;
  return Position(FindAsciiUpper(source, UpperCase(search), StartIndex(startPos)));
}

// The start is the lowest position accepted, not the place where the search begins. "abc" in
// "abcabc" is found at 4 for any start up to 4, and a start of 5 gives 0.
Integer FastPosBack(StringView source, StringView search, Integer, Integer, Integer startPos) {
  if (search.empty() || search.size() > source.size()) return 0;
  const size_t first = StartIndex(startPos);
  for (size_t i = source.size() - search.size() + 1; i-- > first;)
    if (source.compare(i, search.size(), search) == 0) return static_cast<Integer>(i) + 1;
  return 0;
}

// Takes the search text first, the reverse of the FastPos functions. Ignoring case, the forward
// search folds ASCII letters in the source, while the backward one uses the full upper case table.
Integer SmartPos(StringView search, StringView source, bool caseSensitive, Integer startPos, bool forward) {
  const Integer sl = Kestrix::Length(source), fl = Kestrix::Length(search);
  if (forward)
    return caseSensitive ? FastPos(source, search, sl, fl, startPos) : FastPosNoCase(source, search, sl, fl, startPos);
  if (caseSensitive) return FastPosBack(source, search, sl, fl, startPos);
  return Position(FindUpperBack(source, CharsUpper(search), StartIndex(startPos)));
}

// ---- Replacing ----------------------------------------------------------------------------------------------

String SuperFastStringReplace(StringView source, StringView oldPattern, StringView newPattern, TReplaceFlags flags) {
  // Collects the hits first and builds the result afterwards. The search always runs over source,
  // so inserted text is never searched again.
  if (source.empty()) return String();
  if (oldPattern.empty()) return String(source);
  String upperOld;
  StringView needle = oldPattern;
  bool mapped = false;
  if (flags.Contains(TReplaceFlag::IgnoreCase)) {
    upperOld = CharsUpper(oldPattern);
    needle = upperOld;
    // Without letters in the pattern the text can be searched as it is.
    mapped = upperOld != CharsLower(oldPattern);
  }
  // FindUpper reports positions in the unmapped source, so both branches give indexes that can be
  // used for cutting.
  auto find = [&](size_t from) { return mapped ? FindUpper(source, needle, from) : source.find(needle, from); };
  std::vector<size_t> hits;
  hits.reserve(32);
  for (size_t at = find(0); at != npos; at = find(at + needle.size())) {
    hits.push_back(at);
    if (!flags.Contains(TReplaceFlag::ReplaceAll)) break;
  }
  if (hits.empty()) return String(source);
  String r;
  // With equal lengths no text moves, so the hits are overwritten in a copy and the later
  // positions stay valid.
  if (oldPattern.size() == newPattern.size()) {
    r.assign(source);
    for (size_t at : hits) std::copy(newPattern.begin(), newPattern.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
    return r;
  }
  // Adding before subtracting keeps the unsigned sum from passing below zero when the text
  // shrinks: 10 characters with 3 hits of length 3 replaced by length 1 give 10 + 3 - 9 = 4.
  r.reserve(source.size() + hits.size() * newPattern.size() - hits.size() * oldPattern.size());
  size_t from = 0;
  for (size_t at : hits) {
    r.append(source.substr(from, at - from));
    r.append(newPattern);
    from = at + oldPattern.size();
  }
  r.append(source.substr(from));
  return r;
}

String FastReplace(StringView source, StringView oldPattern, StringView newPattern, bool caseSensitive) {
  return SuperFastStringReplace(source, oldPattern, newPattern,
                                caseSensitive ? TReplaceFlags{TReplaceFlag::ReplaceAll}
                                              : TReplaceFlags{TReplaceFlag::ReplaceAll, TReplaceFlag::IgnoreCase});
}

void FastReplaceChar(String& text, Char oldChar, Char newChar) {
  std::replace(text.begin(), text.end(), oldChar, newChar);
}

// The callback gets the text between the tags and changes it in place; the result replaces the
// tags as well. In "Hi %name%!" with "%" for both, s is 3 and e is 8, proc receives "name", and
// copying resumes at 9. What proc puts in is not searched for tags.
String FastTagReplace(StringView source, StringView startTag, StringView endTag, const TFastTagReplaceProc& proc,
                      Cardinal userData) {
  if (!proc) throw EAssertionFailed(u"FastTagReplace needs a callback");
  if (source.empty() || startTag.empty() || endTag.empty()) return String(source);
  const size_t n = source.size();
  String r;
  r.reserve(n);
  size_t pos = 0;
  while (pos + startTag.size() <= n) {
    const size_t s = source.find(startTag, pos);
    if (s == npos || s + startTag.size() + endTag.size() > n) break;
    const size_t inner = s + startTag.size();
    const size_t e = source.find(endTag, inner);
    // A start tag without an end tag finishes the loop, and the rest from pos on, the tag
    // included, is copied unchanged below.
    if (e == npos) break;
    r.append(source.substr(pos, s - pos));
    String tag(source.substr(inner, e - inner));
    proc(tag, userData);
    r += tag;
    pos = e + endTag.size();
  }
  r.append(source.substr(pos));
  return r;
}

// ---- Type tests ---------------------------------------------------------------------------------------------

bool StrIsBool(StringView text) {
  bool b;
  return TryStrToBool(text, b);
}

bool StrIsFloat(StringView text) {
  double d;
  return TryStrToFloat(text, d);
}

bool StrIsInt(StringView text) {
  Integer i;
  return TryStrToInt(text, i);
}

// Counts UTF-16 code units, so a character stored as a surrogate pair is not accepted.
bool StrIsChr(StringView text) { return text.size() == 1; }

// ---- Time texts ---------------------------------------------------------------------------------------------

namespace {
// Milliseconds from the digits after the decimal point: ".5" is 500, ".4567" is 456.
Word FractionToMilliseconds(StringView digits) {
  String three(digits.substr(0, 3));
  // Zeros must be added on the right because the digits are a fraction: "05" becomes "050", which
  // is 50 and not 5.
  three.resize(3, u'0');
  return static_cast<Word>(StrToIntDef(three, 0));
}
}  // namespace

TDateTime StrUTCDateToDateTime(StringView text) {
  const Ref<IMatch> m =
      RegEx::Match(text, u"(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)\\+\\d+:\\d+");
  if (!m->Success()) return 0;
  const Ref<IGroupCollection> g = m->Groups();
  Word f[7];
  // Fills the fields with the current time as the fallback for the loop below; the milliseconds
  // are replaced in any case.
  DecodeDateTime(Clock().Now(), f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
  for (Integer n = 1; n <= 6; ++n) {  // a field that is no number keeps the current value
    Integer v;
    if (TryStrToInt(g->Item(n)->Value(), v)) f[n - 1] = static_cast<Word>(v);
  }
  f[6] = FractionToMilliseconds(g->Item(7)->Value());
  return EncodeDateTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

Int64 StrUTCTimeToTime(StringView text) {
  const Ref<IMatch> m = RegEx::Match(text, u"(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d+)");
  if (!m->Success()) return 0;
  const Ref<IGroupCollection> g = m->Groups();
  auto field = [&](Integer n) -> Int64 { return StrToIntDef(g->Item(n)->Value(), 0); };
  // The field lambda returns Int64, so the sum is formed in 64 bits. "01:02:03.5" gives 3600000 +
  // 120000 + 3000 + 500 = 3723500 milliseconds. The fields are not checked against 24 or 60.
  return field(1) * 3600000 + field(2) * 60000 + field(3) * 1000 + FractionToMilliseconds(g->Item(4)->Value());
}

// ---- String lists -------------------------------------------------------------------------------------------

void TZCStringsHelper::EnsureInList(TStrings& strings, const String& s) {
  if (!Contains(strings, s)) strings.Add(s);
}

void TZCStringsHelper::FreeObjectsAndList(TStrings* strings) {
  if (!strings) return;
  for (Integer i = strings->Count() - 1; i >= 0; --i) {
    TObject* obj = strings->Objects(i);
    strings->PutObject(i, nullptr);  // a list that owns its objects must not free them again
    if (obj) obj->Free();
  }
  strings->Clear();
  strings->Free();
}

TStringList* TZCStringListHelper::CreateSorted() {
  auto* list = New<TStringList>();
  list->SetSorted(true);
  return list;
}

namespace {

// The first line break that SetText and Text would change (a bare CR or a bare LF), or npos.
size_t FirstIrregularBreak(StringView text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const Char c = text[i];
    // One comparison passes over nearly all ordinary text, since both break characters are at or
    // below CR.
    if (c > u'\r') continue;
    if (c == u'\r') {
      if (i + 1 == n || text[i + 1] != u'\n') return i;
      // Skips the LF of a proper pair, which the next round would otherwise report as a bare one.
      // In "a\r\nb\nc" the result is 4.
      ++i;
    } else if (c == u'\n') {
      return i;
    }
  }
  return npos;
}

}  // namespace

// Reads from the current position to the end and leaves encoding set to the one used. That
// encoding and the presence of a byte order mark are kept in the list for the next save.
String TKestrixStringList::ReadText(TStream* stream, TEncoding*& encoding) {
  TBytes buffer;
  const Int64 left = stream->Size() - stream->Position();
  // The size serves only to reserve memory; the loop ends when Read delivers nothing more.
  if (left > 0) buffer.reserve(static_cast<size_t>(left));
  Byte block[65536];
  for (;;) {
    const Integer n = stream->Read(block, static_cast<Integer>(sizeof block));
    if (n <= 0) break;
    buffer.insert(buffer.end(), block, block + n);
  }
  const Integer bom = TEncoding::GetBufferEncoding(buffer, encoding);
  // Decoding starts behind the byte order mark, so the mark does not become part of the text.
  String text = encoding->GetString(buffer.data() + bom, buffer.size() - static_cast<size_t>(bom));
  FEncoding = encoding;
  FHasBOM = bom > 0;
  return text;
}

void TKestrixStringList::LoadFromStream(TStream* stream, TEncoding* encoding) {
  SetText(ReadText(stream, encoding));
}

void TKestrixStringList::LoadFromFile(const String& fileName, TEncoding* encoding) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream, encoding);
}

String TKestrixStringList::LoadTextFromFile(const String& fileName, TEncoding* encoding) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  String text = ReadText(&stream, encoding);
  // Any other line break splits and joins back to the same text.
  if (FLineBreak == u"\r\n") NormalizeLineBreaks(text);
  return text;
}

void TKestrixStringList::WriteEncoded(StringView text, TStream* stream) {
  // A list without a recorded encoding is written in the default one. FHasBOM alone decides
  // whether a preamble is written.
  TEncoding* encoding = FEncoding ? FEncoding : DefaultEncoding();
  TBytes bytes;
  if (FHasBOM) bytes = encoding->GetPreamble();
  encoding->Encode(text, bytes);
  stream->WriteBuffer(bytes);
}

void TKestrixStringList::SaveToStream(TStream* stream) { WriteEncoded(Text(), stream); }

void TKestrixStringList::SaveTextToStream(StringView text, TStream* stream) {
  // Text that already has regular breaks is written without a copy, and so is any text when the
  // list uses another line break.
  if (FLineBreak != u"\r\n" || FirstIrregularBreak(text) == npos) return WriteEncoded(text, stream);
  String lines(text);
  NormalizeLineBreaks(lines);
  WriteEncoded(lines, stream);
}

void TKestrixStringList::NormalizeLineBreaks(String& text, bool textEnds) {
  const size_t first = FirstIrregularBreak(text);
  if (first == npos) return;
  const size_t n = text.size();
  // SetText adds no empty line after a final bare LF, so with textEnds the break made from it is
  // taken off again: "a\nb\n" becomes "a\r\nb". A final bare CR does open an empty line there, so
  // "a\r" becomes "a\r\n".
  const bool bareLFLast = textEnds && text[n - 1] == u'\n' && (n == 1 || text[n - 2] != u'\r');
  String out;
  out.reserve(n + n / 8);
  out.append(text, 0, first);
  for (size_t i = first; i < n; ++i) {
    const Char c = text[i];
    if (c == u'\r' || c == u'\n') {
      out += u"\r\n";
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    } else {
      out += c;
    }
  }
  if (bareLFLast) out.resize(out.size() - 2);
  text = std::move(out);
}

void TKestrixStringList::SaveToFile(const String& fileName) {
  TAtomicFileWriter file(fileName);
  SaveToStream(&file.Stream());
  // Commit comes last, so an exception while writing leaves the function without committing.
  file.Commit();
}

void TKestrixStringList::SaveToFile(const String& fileName, TEncoding* encoding) {
  FEncoding = encoding;
  // The choice stays with the list for later saves. A null encoding means the default one without
  // a preamble.
  FHasBOM = encoding && !encoding->GetPreamble().empty();
  SaveToFile(fileName);
}

String TKestrixStringList::Text() const {
  const Integer count = GetCount();
  // Without this exit, count - 1 would be -1 and turn into a huge size in the sum below.
  if (count == 0) return String();
  size_t total = FLineBreak.size() * static_cast<size_t>(count - 1);
  for (Integer i = 0; i < count; ++i) total += Get(i).size();
  String r;
  r.reserve(total);
  for (Integer i = 0; i < count; ++i) {
    // Breaks stand between items and not after the last, so "a" and "" give "a" plus one break. A
    // list holding a single empty item gives the same empty text as an empty list.
    if (i > 0) r += FLineBreak;
    r += Get(i);
  }
  return r;
}

void TKestrixStringList::SetText(StringView text) {
  BeginUpdate();
  try {
    Clear();
    const size_t n = text.size();
    // With CR LF as the line break, a bare CR or LF splits as well; with another line break only
    // that exact text does.
    if (n > 0 && FLineBreak == u"\r\n") {
      size_t i = 0;
      while (i < n) {
        size_t j = i;
        while (j < n && text[j] != u'\r' && text[j] != u'\n') ++j;
        Add(String(text.substr(i, j - i)));
        if (j < n) j += (text[j] == u'\r' && j + 1 < n && text[j + 1] == u'\n') ? 2 : 1;
        i = j;
      }
      // A final CR or CR LF opens an empty last item, a final bare LF does not.
      // NormalizeLineBreaks depends on this rule, so the two have to change together.
      if (text[n - 1] == u'\r' || (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n')) Add(String());
    } else if (n > 0) {
      size_t i = 0;
      // An empty line break would be found at every position without advancing, so it is excluded
      // and the whole text becomes one item.
      for (size_t at; !FLineBreak.empty() && (at = text.find(FLineBreak, i)) != npos; i = at + FLineBreak.size())
        Add(String(text.substr(i, at - i)));
      Add(String(text.substr(i)));
    }
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the failing path too, or the list would stay in its
    // updating state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace Kestrix
