// The engine's regular expressions: a match/group/capture object model over PCRE2. Callers work in UTF-16
// with 1-based positions; every Index and Length reported here counts UTF-16 code units.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "RTL/SysUtils.h"

namespace Kestrix {

KX_DECLARE_EXCEPTION(ERegularExpressionError)

// ScriptDialect reads a pattern as the script languages write it: \uhhhh and \xhh escapes, [] and [^] as
// classes, a reference to a group that took no part matching the empty text, and empty matches found.
enum class RegExOption {
  None,
  IgnoreCase,
  MultiLine,
  ExplicitCapture,
  Compiled,
  SingleLine,
  IgnorePatternSpace,
  ScriptDialect
};

// A set of RegExOption: bit n stands for member n.
class RegExOptions {
 public:
  constexpr RegExOptions() = default;
  constexpr RegExOptions(RegExOption o) : FBits(Bit(o)) {}
  constexpr RegExOptions(std::initializer_list<RegExOption> list) {
    for (RegExOption o : list) FBits |= Bit(o);
  }
  constexpr bool Contains(RegExOption o) const { return (FBits & Bit(o)) != 0; }
  constexpr Cardinal Bits() const { return FBits; }
  constexpr RegExOptions operator|(RegExOptions o) const { return FromBits(FBits | o.FBits); }
  constexpr bool operator==(const RegExOptions&) const = default;
  static constexpr RegExOptions FromBits(Cardinal bits) {
    RegExOptions r;
    r.FBits = bits;
    return r;
  }

 private:
  static constexpr Cardinal Bit(RegExOption o) { return Cardinal(1) << static_cast<unsigned>(o); }
  Cardinal FBits = 0;
};

using TStringArray = TStringDynArray;

struct ICapture : virtual IInterface {
  KX_INTERFACE_NOGUID(ICapture)
  virtual Integer Index() = 0;   // 1-based UTF-16 position in the subject
  virtual Integer Length() = 0;  // UTF-16 code units
  virtual String Value() = 0;
};

struct IGroup : virtual ICapture {
  KX_INTERFACE_NOGUID(IGroup)
  virtual bool Success() = 0;
};

struct IGroupCollection;

struct IMatch : virtual IGroup {
  KX_INTERFACE_NOGUID(IMatch)
  virtual Ref<IGroupCollection> Groups() = 0;
  // Searches on from the end of the expression's current match, on the expression's current subject.
  virtual Ref<IMatch> NextMatch() = 0;
  // The replacement text for the expression's current match; the subject stays as it is.
  virtual String Result(StringView replacement) = 0;
};

template <class T>
struct IKestrixEnumerator : virtual IInterface {
  KX_INTERFACE_NOGUID(IKestrixEnumerator)
  virtual bool MoveNext() = 0;
  virtual Ref<T> Current() = 0;  // empty outside the collection
  virtual void Reset() = 0;
};

struct IGroupCollection : virtual IInterface {
  KX_INTERFACE_NOGUID(IGroupCollection)
  virtual Integer Count() = 0;
  virtual Ref<IGroup> Item(Integer index) = 0;      // 0 is the whole match; empty out of range
  virtual Ref<IGroup> Item(StringView name) = 0;    // a named group; empty when the name is unknown
  virtual Ref<IKestrixEnumerator<IGroup>> GetEnumerator() = 0;
};

struct IMatchCollection : virtual IInterface {
  KX_INTERFACE_NOGUID(IMatchCollection)
  virtual Integer Count() = 0;
  virtual Ref<IMatch> Item(Integer index) = 0;
  virtual Ref<IKestrixEnumerator<IMatch>> GetEnumerator() = 0;
};

using MatchEvaluator = std::function<String(const Ref<IMatch>& match)>;

// What a search of one piece of a longer text found.
enum class RegExPieceResult {
  None,     // no match starts at or after the start, however the text goes on
  Found,    // a whole match
  Partial,  // a match may start at matchStart once more text is there
};

struct IRegularExpression : virtual IInterface {
  KX_INTERFACE_NOGUID(IRegularExpression)
  // Each operation on a StringView copies it: its matches and NextMatch keep the copy, not the caller's text.
  virtual Ref<IMatch> Match(StringView input) = 0;
  // The same search on a text that is shared instead of copied: the expression and its matches hold a
  // reference to it, so it must not change while shared. One that holds a lone surrogate is copied after all,
  // as PCRE2 sees only valid UTF-16. An empty pointer is searched as the empty text.
  virtual Ref<IMatch> Match(const std::shared_ptr<const String>& input) = 0;
  virtual Ref<IMatch> Match(StringView input, Integer startAt) = 0;
  // Searches from beginning; no match may reach past beginning + length - 1.
  virtual Ref<IMatch> Match(StringView input, Integer beginning, Integer length) = 0;
  virtual bool IsMatch(StringView input) = 0;
  virtual bool IsMatch(StringView input, Integer startAt) = 0;
  virtual String Replace(StringView input, StringView replacement) = 0;
  virtual String Replace(StringView input, const MatchEvaluator& evaluator) = 0;
  // count below 1 replaces every match.
  virtual String Replace(StringView input, StringView replacement, Integer count) = 0;
  virtual String Replace(StringView input, const MatchEvaluator& evaluator, Integer count) = 0;
  virtual Ref<IMatchCollection> Matches(StringView input) = 0;
  virtual Ref<IMatchCollection> Matches(StringView input, Integer startAt) = 0;
  virtual TStringArray Split(StringView input) = 0;
  virtual TStringArray Split(StringView input, Integer count) = 0;
  virtual TStringArray Split(StringView input, Integer count, Integer startAt) = 0;
  // Searches the caller's text in place, copying none of it, for texts read in pieces: the first match that
  // starts at or after start (0-based) in text, which must be valid UTF-16 (no lone surrogate). The text
  // before start is seen by look-behinds, ^ and \b. With more, text is followed by more text not read yet:
  // a match that reaches its end (and so might end elsewhere) comes back as Partial with its start, to be
  // searched again from there when more is appended. Offsets are 0-based UTF-16 units of text.
  virtual RegExPieceResult SearchPiece(StringView text, size_t start, bool more, size_t& matchStart,
                                       size_t& matchEnd) = 0;
  // How many units before a search's start its look-behinds may read (a ^ or \b reads one).
  virtual size_t LookBehind() = 0;
};

// Range-for over the collections.
template <class C, class T>
class TKestrixCollectionIterator {
 public:
  TKestrixCollectionIterator(C* c, Integer i) : FColl(c), FIndex(i) {}
  Ref<T> operator*() const { return FColl->Item(FIndex); }
  TKestrixCollectionIterator& operator++() {
    ++FIndex;
    return *this;
  }
  bool operator!=(const TKestrixCollectionIterator& o) const { return FIndex != o.FIndex; }

 private:
  C* FColl;
  Integer FIndex;
};
inline TKestrixCollectionIterator<IGroupCollection, IGroup> begin(const Ref<IGroupCollection>& c) {
  return {c.get(), 0};
}
inline TKestrixCollectionIterator<IGroupCollection, IGroup> end(const Ref<IGroupCollection>& c) {
  return {c.get(), c->Count()};
}
inline TKestrixCollectionIterator<IMatchCollection, IMatch> begin(const Ref<IMatchCollection>& c) {
  return {c.get(), 0};
}
inline TKestrixCollectionIterator<IMatchCollection, IMatch> end(const Ref<IMatchCollection>& c) {
  return {c.get(), c->Count()};
}

// Entry points; each call has an expression of its own, so they may be used from any thread. Compiled patterns
// are kept in a bounded cache that every expression shares.
class KX_API RegEx {
 public:
  static Ref<IRegularExpression> NewRegularExpression(StringView pattern, RegExOptions options = {});
  static bool IsMatch(StringView input, StringView pattern, RegExOptions options = {});
  static Ref<IMatch> Match(StringView input, StringView pattern, RegExOptions options = {});
  static Ref<IMatchCollection> Matches(StringView input, StringView pattern, RegExOptions options = {});
  static String Replace(StringView input, StringView pattern, StringView replacement, RegExOptions options = {});
  static String Replace(StringView input, StringView pattern, const MatchEvaluator& evaluator,
                        RegExOptions options = {});
  static TStringArray Split(StringView input, StringView pattern, RegExOptions options = {});
  // Turns literal text (or, with useWildCards, a * ? file mask) into a pattern.
  static String Escape(StringView str, bool useWildCards = false);
};

}  // namespace Kestrix
