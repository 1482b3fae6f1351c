/*
 * Compiles patterns with PCRE2 and matches, replaces and splits UTF-16 text, with positions
 * counted from 1 outside and from 0 inside. An expression compiles its pattern once, on first use
 * or on construction, and then holds one subject, one search position and one set of offsets.
 * Match, IsMatch, Matches, Replace and Split set a new subject, and Search moves through it. Match
 * and group objects keep copies of their text, but NextMatch and Result go back to the expression
 * and use its current state. No lock guards that state.
 */
#include "Kestrix.RegularExpression.h"

// Has to stand before the include: it makes the unsuffixed PCRE2 names mean the 16-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace Kestrix {

namespace {

// The whole match and 99 groups.
constexpr uint32_t kMaxPairs = 100;
// Groups above 99 still take part in matching but are not reported.
constexpr Integer kMaxGroup = kMaxPairs - 1;

// Patterns come from project files and users: a pattern that backtracks without end must fail, not hang a run.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
// Counted in KiB, so this is 64 MiB.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// PCRE2 is never handed invalid UTF-16: a lone surrogate becomes U+FFFD, which keeps every position.
void MakeValidUTF16(char16_t* s, size_t n) {
  // A valid pair is stepped over whole, otherwise its low half would look like a lone one in the
  // next round.
  for (size_t i = 0; i < n; ++i) {
    if (IsHigh(s[i]) && i + 1 < n && IsLow(s[i + 1]))
      ++i;
    else if (IsHigh(s[i]) || IsLow(s[i]))
      s[i] = 0xFFFD;
  }
}

// Works on a copy; the caller's text keeps its lone surrogates, while values cut from the copy
// show U+FFFD.
String ValidUTF16(StringView s) {
  String r(s);
  MakeValidUTF16(r.data(), r.size());
  return r;
}

// A position inside a surrogate pair moves behind the pair.
size_t AlignForward(const String& s, size_t pos) {
  // With a pair in units 0 and 1, position 1 becomes 2. Positions at or past the end are returned
  // unchanged.
  if (pos > 0 && pos < s.size() && IsLow(s[pos]) && IsHigh(s[pos - 1])) ++pos;
  return pos;
}

// Counts the bytes without converting: "aé€" gives 1 + 2 + 3 = 6. A lone surrogate counts 3, the
// same as U+FFFD.
size_t UTF8Length(StringView s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x80)
      n += 1;
    else if (c < 0x800)
      n += 2;
    else if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
      n += 4;
      ++i;
    } else
      n += 3;
  }
  return n;
}

String PcreMessage(int code) {
  PCRE2_UCHAR buf[256];
  const int n = pcre2_get_error_message(code, buf, sizeof buf / sizeof buf[0]);
  // A negative result, for an unknown code or a message too long for the buffer, gives the plain
  // word "error".
  return n > 0 ? String(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n)) : String(u"error");
}

[[noreturn]] void RaiseMatchError(int code) {
  throw ERegularExpressionError(u"Error in regular expression while matching: " + PcreMessage(code));
}

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
inline bool IsNameChar(char16_t c) { return IsNameStart(c) || IsDigit(c); }

// Length in code units of the character at s[i].
inline size_t CharLen(StringView s, size_t i) {
  // Needs i < s.size(); a lone surrogate counts as one unit.
  return (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) ? 2 : 1;
}

bool IsWordSeparator(char32_t c) {
  if (c < 0x20 || u_iscntrl(static_cast<UChar32>(c)) || c == u' ' || u_isblank(static_cast<UChar32>(c))) return true;
  // The range test keeps the cast from cutting a code point: U+10021 would otherwise become U+0021
  // and pass for "!".
  return c < 0x10000 && StringView(u"!\"#$%&(*+,-.<?[{\u00B7").find(static_cast<char16_t>(c)) != StringView::npos;
}

// First letter of each word upper case, the rest lower case; an apostrophe neither ends nor starts a word.
String TitleCase(StringView s) {
  String r;
  bool atStart = true;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharLen(s, i);
    const StringView ch = s.substr(i, n);
    // Joins a pair into its code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    const char32_t cp = n == 2 ? 0x10000 + ((char32_t(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00) : s[i];
    if (IsWordSeparator(cp)) {
      r.append(ch);
      atStart = true;
    } else if (cp == u'\'') {
      // atStart stays as it was, so "don't" becomes "Don't" and "'tis" becomes "'Tis".
      r.append(ch);
    } else if (atStart) {
      r += AnsiUpperCase(ch);
      atStart = false;
    } else {
      r += AnsiLowerCase(ch);
    }
    i += n;
  }
  return r;
}

String FirstUpper(StringView s) {
  if (s.empty()) return String();
  const size_t n = CharLen(s, 0);
  // Raises one letter of the whole text: "hELLO wORLD" gives "Hello world", where TitleCase gives
  // "Hello World".
  return AnsiUpperCase(s.substr(0, n)) + AnsiLowerCase(s.substr(n));
}

}  // namespace

// ---- Result objects -----------------------------------------------------------------------------------------

class TRegularExpression;

namespace {

// Walks a collection by index and holds a reference to it, so the collection lives as long as its
// enumerator. It starts in front of the first item: MoveNext has to be called before Current,
// which until then asks for item -1 and gets nil from the collections below.
template <class T, class C>
class TCollectionEnumerator final : public TInterfacedObject, public virtual IKestrixEnumerator<T> {
 public:
  explicit TCollectionEnumerator(Ref<C> coll) : FCollection(std::move(coll)) {}
  bool MoveNext() override { return ++FIndex < FCollection->Count(); }
  Ref<T> Current() override { return FCollection->Item(FIndex); }
  void Reset() override { FIndex = -1; }

 private:
  Ref<C> FCollection;
  Integer FIndex = -1;
};

// A finished copy of one group's position and text, which later searches do not change. Index
// counts from 1 in the subject; a group that did not take part has 0 for both Index and Length.
class TGroup : public TInterfacedObject, public virtual IGroup {
 public:
  TGroup(Integer index, Integer length, String value, bool success)
      : FIndex(index), FLength(length), FValue(std::move(value)), FSuccess(success) {}
  Integer Index() override { return FIndex; }
  Integer Length() override { return FLength; }
  String Value() override { return FValue; }
  bool Success() override { return FSuccess; }

 private:
  Integer FIndex;
  Integer FLength;
  String FValue;
  bool FSuccess;
};

}  // namespace

// The expression: pattern, compiled code and the search state of its current subject.
class TRegularExpression final : public TInterfacedObject, public virtual IRegularExpression {
 public:
  TRegularExpression(StringView pattern, RegExOptions options);
  ~TRegularExpression() override;

  // Start positions count from 1, so 1 means the whole input.
  Ref<IMatch> Match(StringView input) override { return Match(input, 1); }
  Ref<IMatch> Match(StringView input, Integer startAt) override;
  Ref<IMatch> Match(StringView input, Integer beginning, Integer length) override;
  bool IsMatch(StringView input) override { return IsMatch(input, 1); }
  bool IsMatch(StringView input, Integer startAt) override;
  // A count below 1 means no limit.
  String Replace(StringView input, StringView replacement) override { return Replace(input, replacement, -1); }
  String Replace(StringView input, const MatchEvaluator& evaluator) override { return Replace(input, evaluator, -1); }
  String Replace(StringView input, StringView replacement, Integer count) override;
  String Replace(StringView input, const MatchEvaluator& evaluator, Integer count) override;
  Ref<IMatchCollection> Matches(StringView input) override { return Matches(input, 1); }
  Ref<IMatchCollection> Matches(StringView input, Integer startAt) override;
  // Without a count the result is limited to 100 pieces: after 99 separators the rest stays
  // together as the last piece.
  TStringArray Split(StringView input) override { return Split(input, 100, 1); }
  TStringArray Split(StringView input, Integer count) override { return Split(input, count, 1); }
  TStringArray Split(StringView input, Integer count, Integer startAt) override;

  // For the result objects.
  Ref<IMatch> NextMatch();
  String Result(StringView replacement);
  Integer GroupNumber(StringView name);

  // Does nothing once the pattern is compiled. After an error FCode is still null, so the next use
  // tries again and raises again.
  void Compile();

 private:
  // One match as seen in its subject: Prefix is subject text in front of Buf (only while replacing, when
  // Buf holds the rest of the changed subject); offsets are PCRE2's, relative to Buf.
  struct TView {
    // The view owns nothing: the text and offsets it points to have to outlive it and stay
    // unchanged.
    StringView Prefix;
    const char16_t* Buf = nullptr;
    size_t Len = 0;
    // Group n starts at Ov[2 * n] and ends at Ov[2 * n + 1].
    const PCRE2_SIZE* Ov = nullptr;
    Integer Groups = 0;
    // The highest-numbered group that took part, 0 when none did.
    Integer Highest = 0;

    // The bound is tested first because Ov holds no more than Groups + 1 pairs.
    bool IsSet(Integer n) const { return n <= Groups && Ov[2 * n] != PCRE2_UNSET; }
    StringView Group(Integer n) const {
      if (!IsSet(n)) return StringView();
      // A \K inside a lookahead can, where PCRE2 permits it, put the start behind the end; such a
      // match counts as empty.
      const size_t b = Ov[2 * n], e = std::max(Ov[2 * n + 1], b);
      return StringView(Buf + b, e - b);
    }
    // While replacing, this is the output so far plus the text up to the match, so it shows
    // earlier replacements.
    String Before() const {
      String r(Prefix);
      r.append(Buf, Ov[0]);
      return r;
    }
    StringView After() const { return StringView(Buf + Ov[1], Len - std::min(Ov[1], Len)); }
    String Subject() const {
      String r(Prefix);
      r.append(Buf, Len);
      return r;
    }
  };

  void SetSubject(StringView input);
  size_t StartOffset(Integer startAt) const;
  bool Exec(const char16_t* buf, size_t len, size_t start, uint32_t options);
  bool Search();
  TView CurrentView() const;
  Ref<IMatch> MakeMatch(const TView& v);
  Ref<IMatch> FailedMatch();
  String Expand(StringView replacement, const TView& v);
  using TProducer = std::function<String(const TView&)>;
  String ReplaceCore(StringView input, Integer count, const TProducer& produce);

  String FPattern;
  RegExOptions FOptions;
  uint32_t FCompileOptions = 0;
  pcre2_code* FCode = nullptr;
  pcre2_match_data* FMatchData = nullptr;
  pcre2_match_context* FMatchContext = nullptr;
  Integer FGroupCount = 0;
  size_t FMaxLookbehind = 0;

  // Search state of the current subject.
  String FSubject;
  size_t FStop = 0;
  size_t FSearchPos = 0;
  bool FHasMatch = false;
  std::vector<PCRE2_SIZE> FOv;
  Integer FHighest = 0;
  const TView* FReplaceView = nullptr;  // the current match while an evaluator runs
};

namespace {

// Looks groups up by number, where 0 is the whole match, or by name through the expression. The
// collection of a failed match is empty and has no expression, so both lookups return nil there.
class TGroupCollection final : public TInterfacedObject, public virtual IGroupCollection {
 public:
  TGroupCollection(Ref<TRegularExpression> regex, std::vector<Ref<IGroup>> list)
      : FRegEx(std::move(regex)), FList(std::move(list)) {}
  Integer Count() override { return static_cast<Integer>(FList.size()); }
  Ref<IGroup> Item(Integer index) override {
    return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
  }
  Ref<IGroup> Item(StringView name) override {
    const Integer n = FRegEx ? FRegEx->GroupNumber(name) : -1;
    return n >= 0 ? Item(n) : nullptr;
  }
  Ref<IKestrixEnumerator<IGroup>> GetEnumerator() override {
    return Make<TCollectionEnumerator<IGroup, IGroupCollection>>(Ref<IGroupCollection>(this));
  }

 private:
  Ref<TRegularExpression> FRegEx;
  std::vector<Ref<IGroup>> FList;
};

class TMatch final : public TGroup, public virtual IMatch {
 public:
  TMatch(Ref<TRegularExpression> regex, Integer index, Integer length, String value, bool success,
         Ref<IGroupCollection> groups)
      : TGroup(index, length, std::move(value), success), FRegEx(std::move(regex)), FGroups(std::move(groups)) {}
  Ref<IGroupCollection> Groups() override { return FGroups; }
  // Goes on from the expression's current position. If the expression was given another subject
  // since this match was made, the search continues in that one.
  Ref<IMatch> NextMatch() override { return FRegEx->NextMatch(); }
  String Result(StringView replacement) override { return FRegEx->Result(replacement); }

 private:
  Ref<TRegularExpression> FRegEx;
  Ref<IGroupCollection> FGroups;
};

class TMatchCollection final : public TInterfacedObject, public virtual IMatchCollection {
 public:
  explicit TMatchCollection(std::vector<Ref<IMatch>> list) : FList(std::move(list)) {}
  Integer Count() override { return static_cast<Integer>(FList.size()); }
  Ref<IMatch> Item(Integer index) override {
    return index >= 0 && index < Count() ? FList[static_cast<size_t>(index)] : nullptr;
  }
  Ref<IKestrixEnumerator<IMatch>> GetEnumerator() override {
    return Make<TCollectionEnumerator<IMatch, IMatchCollection>>(Ref<IMatchCollection>(this));
  }

 private:
  std::vector<Ref<IMatch>> FList;
};

}  // namespace

// ---- TRegularExpression -------------------------------------------------------------------------------------

TRegularExpression::TRegularExpression(StringView pattern, RegExOptions options)
    : FPattern(ValidUTF16(pattern)), FOptions(options) {
  // \C would match a single code unit and could end a match inside a surrogate pair, so patterns
  // that use it are refused.
  FCompileOptions = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (options.Contains(RegExOption::IgnoreCase)) FCompileOptions |= PCRE2_CASELESS;
  if (options.Contains(RegExOption::MultiLine)) FCompileOptions |= PCRE2_MULTILINE;
  if (options.Contains(RegExOption::ExplicitCapture)) FCompileOptions |= PCRE2_NO_AUTO_CAPTURE;
  if (options.Contains(RegExOption::SingleLine)) FCompileOptions |= PCRE2_DOTALL;
  if (options.Contains(RegExOption::IgnorePatternSpace)) FCompileOptions |= PCRE2_EXTENDED;
  // With this option a faulty pattern raises here, otherwise at the first use.
  if (options.Contains(RegExOption::Compiled)) Compile();
}

TRegularExpression::~TRegularExpression() {
  // These three accept null, so an expression that was never compiled can be destroyed as well.
  pcre2_match_context_free(FMatchContext);
  pcre2_match_data_free(FMatchData);
  pcre2_code_free(FCode);
}

void TRegularExpression::Compile() {
  if (FCode) return;
  if (FPattern.empty()) throw ERegularExpressionError(u"A regular expression specified in RegEx is required");
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // Lets ^, $ and the dot recognise any Unicode line ending, not just the library's default.
  pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
  int error = 0;
  PCRE2_SIZE offset = 0;
  FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPattern.data()), FPattern.size(), FCompileOptions, &error,
                        &offset, cc);
  pcre2_compile_context_free(cc);
  if (!FCode) {
    // The offset is given in bytes of the pattern's UTF-8 form.
    const size_t bytes = UTF8Length(StringView(FPattern).substr(0, std::min(offset, FPattern.size())));
    // For the pattern "é(" an error at unit offset 2 is reported as 3, because é takes two bytes.
    throw ERegularExpressionError(u"Error in regular expression at offset " + IntToStr(static_cast<Int64>(bytes)) +
                                  u": " + PcreMessage(error));
  }
  uint32_t captures = 0, lookbehind = 0;
  pcre2_pattern_info(FCode, PCRE2_INFO_CAPTURECOUNT, &captures);
  pcre2_pattern_info(FCode, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  FGroupCount = std::min<Integer>(static_cast<Integer>(captures), kMaxGroup);
  // Measured in characters; ReplaceCore uses it to decide how much earlier output the search has
  // to see.
  FMaxLookbehind = lookbehind;
  FMatchData = pcre2_match_data_create(kMaxPairs, nullptr);
  FMatchContext = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(FMatchContext, kMatchLimit);
  pcre2_set_depth_limit(FMatchContext, kDepthLimit);
  pcre2_set_heap_limit(FMatchContext, kHeapLimitKiB);
  // One pair for the whole match and one for each kept group.
  FOv.assign(2 * static_cast<size_t>(FGroupCount + 1), PCRE2_UNSET);
}

void TRegularExpression::SetSubject(StringView input) {
  // Comes first, so a pattern error leaves the previous subject and its match in place.
  Compile();
  FSubject = ValidUTF16(input);
  FStop = FSubject.size();
  FSearchPos = 0;
  // The old offsets remain in FOv, but with this flag cleared Result refuses to use them.
  FHasMatch = false;
  FReplaceView = nullptr;
}

size_t TRegularExpression::StartOffset(Integer startAt) const {
  // Position 3 becomes offset 2; zero and negative positions mean the start. A position past the
  // end is passed on and makes Exec report no match.
  if (startAt <= 1) return 0;
  return AlignForward(FSubject, static_cast<size_t>(startAt) - 1);
}

bool TRegularExpression::Exec(const char16_t* buf, size_t len, size_t start, uint32_t options) {
  // PCRE2 treats such a start as an error, which would raise below; here it just means no match.
  if (start > len) return false;
  // PCRE2_NOTEMPTY rejects empty matches, so "a*" finds nothing in "bbb". PCRE2_NO_UTF_CHECK skips
  // validation, so the buffer has to be valid UTF-16 and the start must not lie inside a pair;
  // MakeValidUTF16 and AlignForward see to both.
  const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(buf), len, start,
                             options | PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, FMatchData, FMatchContext);
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
  if (rc < 0) RaiseMatchError(rc);
  // The result is the highest matched group plus one, or 0 when the groups did not fit into the
  // offset table.
  const Integer pairs = rc == 0 ? static_cast<Integer>(kMaxPairs) : rc;
  FHighest = std::min(pairs - 1, FGroupCount);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FMatchData);
  for (Integer i = 0; i <= FGroupCount; ++i) {
    const size_t k = 2 * static_cast<size_t>(i);
    // Copied because the next match overwrites PCRE2's own table. When (a)|(b) matches "a", pairs
    // is 2, so group 1 gets its offsets and group 2 is marked unset.
    FOv[k] = i < pairs ? ov[k] : PCRE2_UNSET;
    FOv[k + 1] = i < pairs ? ov[k + 1] : PCRE2_UNSET;
  }
  return true;
}

bool TRegularExpression::Search() {
  FHasMatch = Exec(FSubject.data(), FStop, FSearchPos, 0);
  // The next search starts at the end of the match. If the end does not lie behind the start, it
  // moves on one character, so that loops over Search make progress. After a failure the position
  // stays, and a repeated call fails again.
  if (FHasMatch) FSearchPos = FOv[1] > FOv[0] ? FOv[1] : AlignForward(FSubject, FOv[1] + 1);
  return FHasMatch;
}

TRegularExpression::TView TRegularExpression::CurrentView() const {
  TView v;
  v.Buf = FSubject.data();
  // The full length and not FStop: after a match limited to a range, the text behind the match
  // still runs to the end of the subject.
  v.Len = FSubject.size();
  v.Ov = FOv.data();
  v.Groups = FGroupCount;
  v.Highest = FHighest;
  return v;
}

Ref<IMatch> TRegularExpression::MakeMatch(const TView& v) {
  std::vector<Ref<IGroup>> groups;
  groups.reserve(static_cast<size_t>(v.Groups + 1));
  for (Integer i = 0; i <= v.Groups; ++i) {
    if (v.IsSet(i)) {
      const StringView text = v.Group(i);
      // The prefix is counted too, so Index refers to the whole changed subject: with 10 units in
      // front and offset 2 it is 13.
      groups.push_back(Make<TGroup>(static_cast<Integer>(v.Prefix.size() + v.Ov[2 * i] + 1),
                                    static_cast<Integer>(text.size()), String(text), true));
    } else {
      groups.push_back(Make<TGroup>(0, 0, String(), true));  // a group that did not take part
    }
  }
  // Taken before the list is moved into the collection on the next line.
  const Ref<IGroup> whole = groups[0];
  auto coll = Make<TGroupCollection>(Ref<TRegularExpression>(this), std::move(groups));
  return Make<TMatch>(Ref<TRegularExpression>(this), whole->Index(), whole->Length(), whole->Value(), true,
                      std::move(coll));
}

Ref<IMatch> TRegularExpression::FailedMatch() {
  return Make<TMatch>(Ref<TRegularExpression>(this), 0, 0, String(), false,
                      Make<TGroupCollection>(nullptr, std::vector<Ref<IGroup>>()));
}

Ref<IMatch> TRegularExpression::Match(StringView input, Integer startAt) {
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  return Search() ? MakeMatch(CurrentView()) : FailedMatch();
}

Ref<IMatch> TRegularExpression::Match(StringView input, Integer beginning, Integer length) {
  SetSubject(input);
  FSearchPos = StartOffset(beginning);
  // The length counts from the aligned start, and a negative one is taken as 0. Beginning 3 and
  // length 4 search units 2 to 5.
  const size_t stop = FSearchPos + static_cast<size_t>(std::max(length, 0));
  // PCRE2 gets this as the end of the subject, so $ can match here and a lookahead sees nothing
  // beyond. NextMatch keeps the same limit.
  FStop = AlignForward(FSubject, std::min(stop, FSubject.size()));
  return Search() ? MakeMatch(CurrentView()) : FailedMatch();
}

bool TRegularExpression::IsMatch(StringView input, Integer startAt) {
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  // Replaces the shared subject and position like Match does, so NextMatch on an earlier match
  // continues from here.
  return Search();
}

Ref<IMatch> TRegularExpression::NextMatch() {
  Compile();
  return Search() ? MakeMatch(CurrentView()) : FailedMatch();
}

Ref<IMatchCollection> TRegularExpression::Matches(StringView input, Integer startAt) {
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  std::vector<Ref<IMatch>> list;
  while (Search()) list.push_back(MakeMatch(CurrentView()));
  return Make<TMatchCollection>(std::move(list));
}

Integer TRegularExpression::GroupNumber(StringView name) {
  Compile();
  const String n(name);  // PCRE2 wants it terminated
  const int number = pcre2_substring_number_from_name(FCode, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  // PCRE2 answers with a negative code for an unknown name and for a name shared by several
  // groups. Both become -1, as does a group above the kept ones.
  return number >= 0 && number <= FGroupCount ? number : -1;
}

String TRegularExpression::Result(StringView replacement) {
  // Tested first because FHasMatch is false during a replacement; an evaluator's match expands
  // against the changed subject.
  if (FReplaceView) return Expand(replacement, *FReplaceView);
  if (!FHasMatch) throw ERegularExpressionError(u"Successful match required");
  return Expand(replacement, CurrentView());
}

// Replacement references, left to right; a $ or \ in the last position is literal.
String TRegularExpression::Expand(StringView r, const TView& v) {
  String out;
  out.reserve(r.size());
  const size_t n = r.size();
  // A group number of one digit, or two when that two-digit group exists; j is moved behind it.
  auto number = [&](size_t& j) {
    // Needs a digit at j. With 5 groups "$12" is group 1 followed by a literal 2; with 12 groups
    // it is group 12.
    Integer g = r[j++] - u'0';
    if (j < n && IsDigit(r[j]) && g * 10 + (r[j] - u'0') <= v.Groups) g = g * 10 + (r[j++] - u'0');
    return g;
  };
  auto group = [&](Integer g) {
    if (g <= v.Groups) out.append(v.Group(g));  // above the group count: removed
  };
  size_t i = 0;
  while (i < n) {
    const char16_t c = r[i];
    if ((c != u'$' && c != u'\\') || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char16_t d = r[i + 1];
    if (IsDigit(d)) {
      size_t j = i + 1;
      group(number(j));
      i = j;
      continue;
    }
    // These references work after either sign, so "\&" means the same as "$&" and "\$" gives a
    // plain "$".
    switch (d) {
      case u'&':
        out.append(v.Group(0));
        i += 2;
        continue;
      case u'`':
        out += v.Before();
        i += 2;
        continue;
      case u'\'':
        out.append(v.After());
        i += 2;
        continue;
      case u'+':
        // When no group took part, Highest is 0 and this inserts the whole match.
        out.append(v.Group(v.Highest));
        i += 2;
        continue;
      case u'$':
        out.push_back(u'$');
        i += 2;
        continue;
      default:
        break;
    }
    if (c == u'$') {
      if (d == u'_') {
        out += v.Subject();
        i += 2;
        continue;
      }
      if (d == u'{') {
        const size_t close = r.find(u'}', i + 2);
        // An empty "${}" is no reference and stays literal.
        if (close != StringView::npos && close > i + 2) {
          const StringView body = r.substr(i + 2, close - i - 2);
          // The braces end the number, so "${1}0" is group 1 followed by a literal 0.
          if (std::all_of(body.begin(), body.end(), IsDigit)) {
            Integer g = 0;
            // Held at 100 so that a long number cannot overflow. "${99999999999}" ends at 100,
            // which is above the highest possible group count, and is therefore removed.
            for (char16_t ch : body) g = std::min<Integer>(g * 10 + (ch - u'0'), kMaxGroup + 1);
            group(g);
            i = close + 1;
            continue;
          }
          const Integer g = GroupNumber(body);
          if (g >= 0) {
            group(g);
            i = close + 1;
            continue;
          }
          out.append(r.substr(i, close + 1 - i));  // unknown name: literal
          i = close + 1;
          continue;
        }
      }
    } else {  // backslash
      if (d == u'\\') {
        out.push_back(u'\\');
        i += 2;
        continue;
      }
      // Takes names but not numbers: "\g<1>" stays literal.
      if (d == u'g' && i + 3 < n && r[i + 2] == u'<' && IsNameStart(r[i + 3])) {
        size_t j = i + 4;
        while (j < n && IsNameChar(r[j])) ++j;
        if (j < n && r[j] == u'>') {
          const Integer g = GroupNumber(r.substr(i + 3, j - i - 3));
          if (g >= 0) group(g);  // unknown name: removed
          i = j + 1;
          continue;
        }
      }
      if ((d == u'U' || d == u'L' || d == u'F' || d == u'I') && i + 2 < n && IsDigit(r[i + 2])) {
        size_t j = i + 2;
        const Integer g = number(j);
        if (g <= v.Groups) {
          const StringView text = v.Group(g);
          if (d == u'U')
            out += AnsiUpperCase(text);
          else if (d == u'L')
            out += AnsiLowerCase(text);
          else if (d == u'F')
            out += FirstUpper(text);
          else
            out += TitleCase(text);
        }
        i = j;
        continue;
      }
    }
    // One character is passed on and the following one is read afresh, so "$\1" gives "$" and then
    // group 1.
    out.push_back(c);  // any other sequence stays literal
    ++i;
  }
  return out;
}

// Every match is replaced and matching resumes behind the replacement in the changed subject. The changed
// subject is never assembled: the search runs on the rest of the original with the end of the output written
// in front of it, as far back as the pattern can look.
String TRegularExpression::ReplaceCore(StringView input, Integer count, const TProducer& produce) {
  SetSubject(input);
  String s = FSubject;  // own copy: an evaluator may use this expression meanwhile
  const size_t n = s.size();
  // At least 1, so once there is output the search starts behind the front of the buffer and a
  // plain ^ cannot match there.
  const size_t contextChars = FMaxLookbehind + 1;
  String out;
  out.reserve(n);
  size_t p = 0;
  Integer done = 0;
  String saved, joined, context;
  while (count < 1 || done < count) {
    if (p > n) break;
    // The last contextChars characters of out, in code units.
    size_t k = 0;
    // Steps back by characters, counting a pair as one: with two characters wanted and "a" plus an
    // emoji at the end, k is 3.
    for (size_t chars = 0; chars < contextChars && k < out.size(); ++chars) {
      const size_t e = out.size() - k;
      k += (e >= 2 && IsLow(out[e - 1]) && IsHigh(out[e - 2])) ? 2 : 1;
    }
    context.assign(out, out.size() - k, k);
    // Replacement texts are not checked and may bring in lone surrogates, which Exec must not see.
    // The output itself keeps them.
    MakeValidUTF16(context.data(), context.size());
    // The true start of the changed subject is out of sight, or it moved because leading text was removed.
    const uint32_t options = (k < out.size() || (out.empty() && p > 0)) ? PCRE2_NOTBOL : 0;
    const char16_t* buf;
    size_t len;
    // If enough input has been consumed, the context is written over the units just before p and
    // the rest need not be copied. With p = 10 and k = 3, units 7 to 9 are overwritten and buf
    // starts at 7.
    if (k <= p) {
      saved.assign(s, p - k, k);
      std::copy(context.begin(), context.end(), s.begin() + static_cast<std::ptrdiff_t>(p - k));
      buf = s.data() + (p - k);
      len = n - (p - k);
    } else {
      // The output's context is longer than the consumed input, so there is no room in front of p
      // and a joined copy is built.
      joined = context;
      joined.append(s, p, String::npos);
      buf = joined.data();
      len = joined.size();
    }
    bool found;
    String replacement;
    size_t ms = 0, me = 0;
    try {
      // Starting at k lets lookbehinds read the context while the search itself begins at the
      // unconsumed input.
      found = Exec(buf, len, k, options);
      if (found) {
        TView v;
        // Leaves out the last k units, which already stand at the front of buf.
        v.Prefix = StringView(out).substr(0, out.size() - k);
        v.Buf = buf;
        v.Len = len;
        v.Ov = FOv.data();
        v.Groups = FGroupCount;
        v.Highest = FHighest;
        // Turns offsets in buf into positions in s: with p = 10, k = 3 and offsets 5 and 8, the
        // match is 12 to 15. This is done before produce runs, because an evaluator that uses this
        // expression overwrites FOv.
        ms = p + (FOv[0] - k);
        me = p + (std::max(FOv[1], FOv[0]) - k);
        replacement = produce(v);
      }
    } catch (...) {
      if (k <= p) std::copy(saved.begin(), saved.end(), s.begin() + static_cast<std::ptrdiff_t>(p - k));
      throw;
    }
    // Done after produce has returned, since the view it reads may point into these units.
    if (k <= p) std::copy(saved.begin(), saved.end(), s.begin() + static_cast<std::ptrdiff_t>(p - k));
    if (!found) break;
    out.append(s, p, ms - p);
    out += replacement;
    if (me == ms) {  // never loop on an empty match
      if (me >= n) {
        // Past n, so the append of the remaining text after the loop is skipped.
        p = n + 1;
        ++done;
        break;
      }
      // The character behind an empty match goes to the output unchanged, and the search resumes
      // after it.
      out.append(s, me, CharLen(s, me));
      me += CharLen(s, me);
    }
    p = me;
    ++done;
  }
  if (done == 0) {
    FHasMatch = false;
    // The input as it was given, with lone surrogates not replaced.
    return String(input);
  }
  if (p < n) out.append(s, p, String::npos);
  // The changed text becomes the current subject with the position at its end, so nothing is left
  // for a following NextMatch.
  FSubject = out;
  FStop = FSearchPos = FSubject.size();
  FHasMatch = false;
  FReplaceView = nullptr;
  return out;
}

String TRegularExpression::Replace(StringView input, StringView replacement, Integer count) {
  const String repl(replacement);
  return ReplaceCore(input, count, [&](const TView& v) { return Expand(repl, v); });
}

String TRegularExpression::Replace(StringView input, const MatchEvaluator& evaluator, Integer count) {
  return ReplaceCore(input, count, [&](const TView& v) {
    const Ref<IMatch> m = MakeMatch(v);
    // Lets Result, called on m inside the evaluator, find the match being replaced.
    FReplaceView = &v;
    // Clears the pointer also when the evaluator throws, because v does not outlive the
    // replacement.
    struct Clear {
      const TView*& p;
      ~Clear() { p = nullptr; }
    } clear{FReplaceView};
    return evaluator(m);
  });
}

TStringArray TRegularExpression::Split(StringView input, Integer count, Integer startAt) {
  // Returns before compiling, so a faulty pattern raises nothing here.
  if (count == 1) return {String(input)};
  SetSubject(input);
  FSearchPos = StartOffset(startAt);
  TStringArray result;
  // Stays 0 whatever startAt is: text in front of the start position belongs to the first piece.
  size_t prev = 0;
  Integer pieces = 0;
  bool any = false;
  // pieces leaves out the kept separators, so the result can hold more than count entries: "a,b;c"
  // split by "([,;])" with count 2 gives "a", "," and "b;c".
  while ((count < 1 || pieces < count - 1) && Search()) {
    any = true;
    result.push_back(FSubject.substr(prev, FOv[0] - prev));
    ++pieces;
    if (FHighest > 0) result.push_back(String(CurrentView().Group(FHighest)));  // separators kept by a group
    prev = std::max(FOv[1], FOv[0]);
  }
  if (!any) return {String(input)};
  // Added even when empty, so "a," split by "," gives "a" and an empty text.
  result.push_back(FSubject.substr(prev));
  return result;
}

// ---- RegEx --------------------------------------------------------------------------------------------------

Ref<IRegularExpression> RegEx::NewRegularExpression(StringView pattern, RegExOptions options) {
  // The static operations below come through here and compile their pattern anew on each call; for
  // repeated use, keep the returned expression.
  return Make<TRegularExpression>(pattern, options);
}

bool RegEx::IsMatch(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->IsMatch(input);
}

Ref<IMatch> RegEx::Match(StringView input, StringView pattern, RegExOptions options) {
  // The match holds a reference to the expression, so NextMatch still works after this call has
  // returned.
  return NewRegularExpression(pattern, options)->Match(input);
}

Ref<IMatchCollection> RegEx::Matches(StringView input, StringView pattern, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Matches(input);
}

String RegEx::Replace(StringView input, StringView pattern, StringView replacement, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Replace(input, replacement);
}

String RegEx::Replace(StringView input, StringView pattern, const MatchEvaluator& evaluator, RegExOptions options) {
  return NewRegularExpression(pattern, options)->Replace(input, evaluator);
}

TStringArray RegEx::Split(StringView input, StringView pattern, RegExOptions options) {
  // Has the limit of 100 pieces that applies when no count is given.
  return NewRegularExpression(pattern, options)->Split(input);
}

String RegEx::Escape(StringView str, bool useWildCards) {
  String r;
  r.reserve(str.size() + 8);
  for (size_t i = 0; i < str.size(); ++i) {
    const char16_t c = str[i];
    // With wildcards "a*.txt" becomes "a(.*)\.txt", and the group captures what the wildcard stood
    // for; without them it becomes "a\*\.txt".
    if (useWildCards && c == u'*')
      r += u"(.*)";
    else if (useWildCards && c == u'?')
      r += u"(.)";
    else if (c == u'\r' && i + 1 < str.size() && str[i + 1] == u'\n') {
      // A line break pair is written as the escapes \r\n; a single CR or LF is copied as it is.
      r += u"\\r\\n";
      ++i;
    } else {
      if (StringView(u"\\[]^$.|?*+(){}").find(c) != StringView::npos) r.push_back(u'\\');
      r.push_back(c);
    }
  }
  return r;
}

}  // namespace Kestrix
