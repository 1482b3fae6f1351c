/*
 * Gives scripts a regular expression object and the result objects it hands out, each a dispatch
 * object whose members come from a static table of lambdas. Pattern and flags are held as plain
 * fields; the first Test, Execute or Replace after a change compiles them through Regex(), and
 * later calls reuse that expression. Execute turns engine matches into a list of match objects,
 * each with its own list of submatches, which keep their values when the pattern changes
 * afterwards. Errors travel as EVBScriptRuntimeError until the shared dispatch base turns them
 * into COM exception information.
 */
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.RegExp.h"

#include <optional>
#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"

namespace Kestrix {

namespace {

constexpr const char16_t* cRegExpErrorSource = u"Microsoft VBScript runtime error";

// The base of the RegExp objects: a run-time error raised inside a member reaches the caller as
// DISP_E_EXCEPTION whose scode carries the error's number.
template <class T>
class TVBRegExpObject : public TZCTableDispatchWrapper<T> {
  using TBase = TZCTableDispatchWrapper<T>;

 public:
  // The two overrides below can report failure only as false, so the error itself waits in FRaised
  // and here replaces whatever hr the base made of that false. Without a stored error the base's
  // result is passed on as it is.
  HRESULT Invoke(DISPID dispID, const TGUID& iid, LCID localeID, Word flags, TDispParams& params,
                 Variant* varResult, TExcepInfo* excepInfo, Cardinal* argErr) override {
    // An error left from an earlier call must not be reported for this one.
    FRaised.reset();
    const HRESULT hr = TBase::Invoke(dispID, iid, localeID, flags, params, varResult, excepInfo, argErr);
    if (!FRaised) return hr;
    // A caller may pass no excepInfo; it then gets DISP_E_EXCEPTION without the details.
    if (excepInfo) {
      *excepInfo = TExcepInfo();
      excepInfo->bstrSource = cRegExpErrorSource;
      excepInfo->bstrDescription = FRaised->Description;
      excepInfo->scode = VBScriptErrorHResult(FRaised->Number);
    }
    FRaised.reset();
    return DISP_E_EXCEPTION;
  }

 protected:
  // Catching here keeps the exception from unwinding through the base's dispatch code. Only
  // EVBScriptRuntimeError is turned into a stored error; other exception types pass on.
  bool InvokeMethodOrGet(DISPID dispID, Variant& result, std::span<Variant> params) override {
    try {
      return TBase::InvokeMethodOrGet(dispID, result, params);
    } catch (const EVBScriptRuntimeError& e) {
      FRaised = TRaised{e.Number(), e.Message()};
      return false;
    }
  }
  bool InvokePropertyPut(DISPID dispID, const Variant& value, std::span<const Variant> index) override {
    try {
      return TBase::InvokePropertyPut(dispID, value, index);
    } catch (const EVBScriptRuntimeError& e) {
      FRaised = TRaised{e.Number(), e.Message()};
      return false;
    }
  }

 private:
  struct TRaised {
    Integer Number;
    String Description;
  };
  // Set between a failing member and the end of the Invoke that called it, and empty otherwise.
  std::optional<TRaised> FRaised;
};

// The item of a collection by a 0-based index; error 5 outside it.
Variant RegExpItem(const std::vector<Variant>& items, std::span<Variant> args) {
  // The count is checked before args[0] is read, so Item without an index is error 450. With three
  // items, indexes 0 to 2 are accepted, while 3 and -1 raise error 5.
  if (args.empty()) throw EVBScriptRuntimeError(450);
  const Integer i = args[0].AsInteger();
  if (i < 0 || static_cast<size_t>(i) >= items.size()) throw EVBScriptRuntimeError(5);
  return items[static_cast<size_t>(i)];
}

// SubMatches and Matches: a fixed list with Count, Item (the default) and For Each.
class TVBRegExpList final : public TVBRegExpObject<TVBRegExpList> {
 public:
  // Takes over the finished items; no member changes them afterwards, so Count and the indexes
  // stay stable for the life of the object.
  explicit TVBRegExpList(std::vector<Variant> items) : FItems(std::move(items)) {}
  static const TDispatchTable<TVBRegExpList>& DispatchMembers() {
    using S = TVBRegExpList;
    using A = std::span<Variant>;
    // One table serves every instance, so the lambdas capture nothing and get their object as an
    // argument. DISPID_VALUE makes Item the default member, and DISPID_NEWENUM is the id For Each
    // asks for.
    static const TDispatchTable<S> table{
        {u"Item", DISPID_VALUE, dkProperty, 1, [](S& s, A a) { return RegExpItem(s.FItems, a); }},
        {u"Count", 1, dkProperty, 0, [](S& s, A) { return Variant(static_cast<int32_t>(s.FItems.size())); }},
        {u"_NewEnum", DISPID_NEWENUM, dkMethod, 0,
         [](S& s, A) { return Variant::FromDispatch(NewVariantEnumerator(s.FItems)); }},
    };
    return table;
  }

 private:
  std::vector<Variant> FItems;
};

class TVBRegExpMatch final : public TVBRegExpObject<TVBRegExpMatch> {
 public:
  // The caller passes firstIndex already 0-based, and subMatches as a dispatch Variant that holds
  // the list object.
  TVBRegExpMatch(String value, Integer firstIndex, Variant subMatches)
      : FValue(std::move(value)), FFirstIndex(firstIndex), FSubMatches(std::move(subMatches)) {}
  static const TDispatchTable<TVBRegExpMatch>& DispatchMembers() {
    using S = TVBRegExpMatch;
    using A = std::span<Variant>;
    // Length is computed from FValue, so it counts UTF-16 units and cannot disagree with Value.
    static const TDispatchTable<S> table{
        {u"Value", DISPID_VALUE, dkProperty, 0, [](S& s, A) { return Variant(s.FValue); }},
        {u"FirstIndex", 10001, dkProperty, 0, [](S& s, A) { return Variant(static_cast<int32_t>(s.FFirstIndex)); }},
        {u"Length", 10002, dkProperty, 0,
         [](S& s, A) { return Variant(static_cast<int32_t>(s.FValue.size())); }},
        {u"SubMatches", 10003, dkProperty, 0, [](S& s, A) { return s.FSubMatches; }},
    };
    return table;
  }

 private:
  String FValue;
  Integer FFirstIndex;
  Variant FSubMatches;
};

// The replacement template of the language ($1 to $99, $&, $`, $', $$; any other $ and every \ as it stands),
// written as the engine's template, which also reads \ and other $ forms.
String RegExpEngineTemplate(StringView t, Integer groups) {
  // Checks the bound as well as the character, so a $ near the end of the template can be probed
  // without reading past it.
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= u'0' && t[i] <= u'9'; };
  String out;
  out.reserve(t.size() + 8);
  size_t i = 0;
  while (i < t.size()) {
    const char16_t c = t[i];
    if (c == u'\\') {
      out += u"\\\\";
      ++i;
      continue;
    }
    if (c != u'$') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < t.size()) {
      const char16_t d = t[i + 1];
      if (d == u'$' || d == u'&' || d == u'`' || d == u'\'') {
        out.push_back(u'$');
        out.push_back(d);
        i += 2;
        continue;
      }
      if (digit(i + 1)) {
        const Integer one = d - u'0';
        // Two digits win over one when such a group exists. With 12 groups $12 becomes ${12}; with
        // one group, two is 12 and out of range, so the branch below writes ${1} and the 2 follows
        // as plain text. Zero stands for no second digit.
        const Integer two = digit(i + 2) ? one * 10 + (t[i + 2] - u'0') : 0;
        if (two >= 1 && two <= groups) {
          out += u"${" + IntToStr(two) + u"}";
          i += 3;
          continue;
        }
        // The braces end the group number, so a digit that follows in the template is not drawn
        // into it: $10 with one group becomes ${1}0.
        if (one >= 1 && one <= groups) {
          out += u"${" + IntToStr(one) + u"}";
          i += 2;
          continue;
        }
      }
    }
    // Reached for a $ at the end, before another character, or before a number with no group, such
    // as $0. It is escaped so the engine prints one $, and the next character is handled by the
    // next round.
    out += u"$$";
    ++i;
  }
  return out;
}

class TVBRegExp final : public TVBRegExpObject<TVBRegExp> {
 public:
  static const TDispatchTable<TVBRegExp>& DispatchMembers() {
    using S = TVBRegExp;
    using A = std::span<Variant>;
    using I = std::span<const Variant>;
    // Pattern, IgnoreCase and Multiline go through Set because they are part of the compiled
    // expression. Global is assigned directly: it is read when Execute or Replace runs and needs
    // no recompiling.
    static const TDispatchTable<S> table{
        {u"Pattern", 10000, dkProperty, 0, [](S& s, A) { return Variant(s.FPattern); },
         [](S& s, const Variant& v, I) { s.Set(s.FPattern, v.IsNull() ? String() : v.AsString()); }},
        {u"IgnoreCase", 10001, dkProperty, 0, [](S& s, A) { return Variant(s.FIgnoreCase); },
         [](S& s, const Variant& v, I) { s.Set(s.FIgnoreCase, v.AsBoolean()); }},
        {u"Global", 10002, dkProperty, 0, [](S& s, A) { return Variant(s.FGlobal); },
         [](S& s, const Variant& v, I) { s.FGlobal = v.AsBoolean(); }},
        {u"Multiline", 10003, dkProperty, 0, [](S& s, A) { return Variant(s.FMultiline); },
         [](S& s, const Variant& v, I) { s.Set(s.FMultiline, v.AsBoolean()); }},
        {u"Test", 10004, dkMethod, 1, [](S& s, A a) { return Variant(s.Test(Text(a[0]))); }},
        {u"Execute", 10005, dkMethod, 1, [](S& s, A a) { return s.Execute(Text(a[0])); }},
        {u"Replace", 10006, dkMethod, 2, [](S& s, A a) { return Variant(s.Replace(Text(a[0]), Text(a[1]))); }},
    };
    return table;
  }

 private:
  // Null counts as empty text here, unlike VBScriptText, which raises error 94 for it.
  static String Text(const Variant& v) { return v.IsNull() ? String() : v.AsString(); }

  // Drops the compiled expression only on a real change, so a loop that assigns the same pattern
  // each time does not compile it again. A new property that affects matching must be set through
  // here too.
  template <class V>
  void Set(V& field, V value) {
    if (field == value) return;
    field = std::move(value);
    FRegex = nullptr;
  }

  // The expression of the current pattern and flags. The empty pattern matches the empty text anywhere.
  IRegularExpression& Regex() {
    // The returned reference points into FRegex, so it is good until the next Set that changes
    // something.
    if (FRegex) return *FRegex;
    RegExOptions options{RegExOption::ScriptDialect, RegExOption::Compiled};
    if (FIgnoreCase) options = options | RegExOption::IgnoreCase;
    if (FMultiline) options = options | RegExOption::MultiLine;
    try {
      FRegex = RegEx::NewRegularExpression(FPattern.empty() ? String(u"(?:)") : FPattern, options);
    } catch (const ERegularExpressionError&) {
      // A bad pattern is therefore reported by the first Test, Execute or Replace, not by the
      // assignment. FRegex stays null, so each further call tries and fails again until the
      // pattern or a flag is changed.
      throw EVBScriptRuntimeError(5017);
    }
    return *FRegex;
  }

  // A match that runs past the engine's limits ends the call with the engine's text, which names the limit.
  template <class F>
  static auto Guarded(F&& f) {
    try {
      return f();
    } catch (const ERegularExpressionError& e) {
      throw EVBScriptRuntimeError(5, VBScriptRuntimeErrorText(5) + u": " + e.Message());
    }
  }

  bool Test(const String& source) {
    // Compiled outside Guarded, as in Execute and Replace, so pattern errors keep number 5017 and
    // errors while matching get number 5.
    IRegularExpression& re = Regex();
    return Guarded([&] { return re.IsMatch(source); });
  }

  static Variant MatchObject(const Ref<IMatch>& m) {
    std::vector<Variant> subs;
    const Ref<IGroupCollection> groups = m->Groups();
    // Group 0 is the whole match and is left out, so SubMatches(0) is the first group. For (a)|(b)
    // on "b" the list is Empty, "b".
    for (Integer g = 1; g < groups->Count(); ++g) {
      const Ref<IGroup> group = groups->Item(g);
      // A group that took no part has no position (positions start at 1).
      subs.push_back(group->Index() > 0 ? Variant(group->Value()) : Variant());
    }
    const Variant subMatches = Variant::FromDispatch(Make<TVBRegExpList>(std::move(subs)));
    // The engine's 1-based position becomes 0-based: "b" found in "ab" has Index 2 and FirstIndex
    // 1.
    return Variant::FromDispatch(Make<TVBRegExpMatch>(m->Value(), m->Index() - 1, subMatches));
  }

  Variant Execute(const String& source) {
    IRegularExpression& re = Regex();
    std::vector<Variant> items;
    // The matches are walked inside the guard, so a limit hit partway ends the whole call and the
    // items gathered so far are dropped. No match gives a list with Count 0, not Null or Nothing.
    Guarded([&] {
      if (FGlobal) {
        for (const Ref<IMatch>& m : re.Matches(source)) items.push_back(MatchObject(m));
      } else if (const Ref<IMatch> m = re.Match(source); m->Success()) {
        items.push_back(MatchObject(m));
      }
      return 0;
    });
    return Variant::FromDispatch(Make<TVBRegExpList>(std::move(items)));
  }

  String Replace(const String& source, const String& replacement) {
    IRegularExpression& re = Regex();
    return Guarded([&] {
      // This first match is needed for its group count, because how $12 is read depends on how
      // many groups there are. Without a match the source is returned unchanged.
      const Ref<IMatch> first = re.Match(source);
      if (!first->Success()) return source;
      // Count includes group 0, hence the minus one.
      const String engineTemplate = RegExpEngineTemplate(replacement, first->Groups()->Count() - 1);
      return re.Replace(source, engineTemplate, FGlobal ? -1 : 1);
    });
  }

  String FPattern;
  bool FIgnoreCase = false;
  bool FGlobal = false;
  bool FMultiline = false;
  // Null whenever nothing is compiled for the current pattern and flags.
  Ref<IRegularExpression> FRegex;
};

}  // namespace

// Each call makes a separate object with an empty pattern and all flags off; the Variant holds the
// reference that keeps it alive.
Variant NewVBScriptRegExp() { return Variant::FromDispatch(Make<TVBRegExp>()); }

}  // namespace Kestrix
