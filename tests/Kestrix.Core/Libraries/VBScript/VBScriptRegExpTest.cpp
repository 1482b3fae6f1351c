/*
 * Tests the RegExp object that scripts get, driving it by member name through IDispatch as a
 * script would. A small wrapper resolves each name, invokes it and turns a reported exception into
 * EVBScriptRuntimeError, so tests can compare error numbers. NewTestRegExp creates the object and
 * sets its pattern and flags. The tests then run Replace, Execute and Test and look at the
 * returned strings, match collections and errors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.RegExp.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// A script's view of an automation object: members by name, errors as the run-time error they carry.
class TRegExpScriptObject {
 public:
  // Refusing a value without an object here means the other methods can use FObject without a null
  // check. It also makes a wrong result fail where it is wrapped, for example when Execute returns
  // something other than a collection.
  explicit TRegExpScriptObject(const Variant& v) : FObject(Supports<IDispatch>(VariantInterface(v))) {
    if (!FObject) throw Exception(u"no object");
  }
  Variant Get(StringView name, std::vector<Variant> args = {}) { return Invoke(name, DISPATCH_PROPERTYGET, args); }
  Variant Call(StringView name, std::vector<Variant> args = {}) { return Invoke(name, DISPATCH_METHOD, args); }
  void Put(StringView name, const Variant& value) { Invoke(name, DISPATCH_PROPERTYPUT, {value}); }
  // For members that return another object, so that calls can be chained, as from a match to its
  // SubMatches.
  TRegExpScriptObject Object(StringView name, std::vector<Variant> args = {}) { return TRegExpScriptObject(Get(name, args)); }
  IDispatch* Dispatch() const { return FObject.get(); }

 private:
  // The name is looked up again on every call and the flags tell a read, a write and a method call
  // apart. An error raised by the object becomes EVBScriptRuntimeError with its number and text.
  // An unknown name or other failure becomes a plain Exception, which RegExpErrorOf does not
  // catch, so it cannot be mistaken for a script error.
  Variant Invoke(StringView name, Word flags, std::vector<Variant> args) {
    DISPID id = DISPID_UNKNOWN;
    if (DispatchGetIDOfName(FObject.get(), name, id) != S_OK) throw Exception(u"no member " + String(name));
    Variant result;
    TExcepInfo info;
    const HRESULT hr = DispatchInvoke(FObject.get(), id, flags, std::move(args), &result, &info);
    if (hr == DISP_E_EXCEPTION) throw EVBScriptRuntimeError(VBScriptErrorNumberOf(info.scode), info.bstrDescription);
    if (hr != S_OK) throw Exception(u"call failed");
    return result;
  }
  Ref<IDispatch> FObject;
};

TRegExpScriptObject NewTestRegExp(const char16_t* pattern, bool global = false, bool ignoreCase = false,
                        bool multiline = false) {
  TRegExpScriptObject re(NewVBScriptBuiltinObject(u"RegExp"));
  re.Put(u"Pattern", Variant(pattern));
  re.Put(u"Global", Variant(global));
  re.Put(u"IgnoreCase", Variant(ignoreCase));
  re.Put(u"Multiline", Variant(multiline));
  return re;
}

// Returns 0 when f ends without a script error, so comparing with a number also proves that an
// error was raised.
Integer RegExpErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVBScriptRuntimeError& e) {
    return e.Number();
  }
  return 0;
}

TEST(VBScriptRegExp, Replace) {
  struct TCase {
    const char16_t* Pattern;
    bool Global;
    bool IgnoreCase;
    const char16_t* Source;
    const char16_t* Template;
    const char16_t* Expected;
  };
  // "$10" with one group reads as $1 followed by a 0, giving "a0", and $9 without such a group
  // stays as written. "[]" matches nothing, so in "a[]b|c" just the c can match. A group that took
  // no part counts as empty in \1. Empty matches are replaced too: "a*" on "baaa" matches at 0,
  // takes "aaa" from 1 and matches once more at the end, giving "<>b<aaa><>".
  const TCase cases[] = {
      {u"(\\w+)@(\\w+)", true, false, u"a@b c@d", u"$2 at $1", u"b at a d at c"},
      {u"o", false, false, u"foo", u"0", u"f0o"},
      {u"o", true, false, u"foo", u"[$&]", u"f[o][o]"},
      {u"b", false, false, u"abc", u"<$`|$'>", u"a<a|c>c"},
      {u"b", false, false, u"abc", u"$$ \\1 $x $9 $", u"a$ \\1 $x $9 $c"},
      {u"(a)", false, false, u"a", u"$10", u"a0"},
      {u"X", true, true, u"axbX", u"-", u"a-b-"},
      {u"z", true, false, u"abc", u"-", u"abc"},
      {u"\\u0041\\x42", false, false, u"zABz", u"!", u"z!z"},
      {u"a[]b|c", true, false, u"abc", u"-", u"ab-"},
      {u"(x)?\\1y", true, false, u"y", u"-", u"-"},
      {u"x*", true, false, u"abc", u"-", u"-a-b-c-"},
      {u"", false, false, u"abc", u"-", u"-abc"},
      {u"a*", true, false, u"baaa", u"<$&>", u"<>b<aaa><>"},
  };
  for (const TCase& c : cases) {
    TRegExpScriptObject re = NewTestRegExp(c.Pattern, c.Global, c.IgnoreCase);
    EXPECT_EQ(re.Call(u"Replace", {Variant(c.Source), Variant(c.Template)}).AsString(), c.Expected)
        << ToUTF8(c.Pattern) << " / " << ToUTF8(c.Template);
  }
}

TEST(VBScriptRegExp, MatchesAndSubMatches) {
  TRegExpScriptObject re = NewTestRegExp(u"(\\d)(x)?", true);
  TRegExpScriptObject matches(re.Call(u"Execute", {Variant(u"\U0001F600 1x 2")}));
  ASSERT_EQ(matches.Get(u"Count").AsInteger(), 2);
  TRegExpScriptObject first = matches.Object(u"Item", {Variant(0)});
  EXPECT_EQ(first.Get(u"Value").AsString(), u"1x");
  // Indexes count UTF-16 units from 0: the emoji takes 0 and 1, the blank 2, and the match starts
  // at 3.
  EXPECT_EQ(first.Get(u"FirstIndex").AsInteger(), 3);  // after the pair of units of the emoji and a blank
  EXPECT_EQ(first.Get(u"Length").AsInteger(), 2);
  TRegExpScriptObject subs = first.Object(u"SubMatches");
  ASSERT_EQ(subs.Get(u"Count").AsInteger(), 2);
  EXPECT_EQ(subs.Get(u"Item", {Variant(0)}).AsString(), u"1");
  EXPECT_EQ(subs.Get(u"Item", {Variant(1)}).AsString(), u"x");
  TRegExpScriptObject second = matches.Object(u"Item", {Variant(1)});
  // The second match is just "2". Its optional group still has an entry in SubMatches, but the
  // value is Empty rather than an empty string.
  EXPECT_TRUE(second.Object(u"SubMatches").Get(u"Item", {Variant(1)}).IsEmpty());  // took no part
  // Two matches have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(RegExpErrorOf([&] { matches.Get(u"Item", {Variant(2)}); }), 5);

  // For Each asks for the enumerator.
  Variant enumerator;
  ASSERT_EQ(DispatchInvoke(matches.Dispatch(), DISPID_NEWENUM, DISPATCH_METHOD, {}, &enumerator), S_OK);
  Ref<IEnumVARIANT> items = Supports<IEnumVARIANT>(VariantInterface(enumerator));
  ASSERT_TRUE(items);
  std::vector<String> seen;
  Variant item;
  while (items->Next(1, &item, nullptr) == S_OK) seen.push_back(TRegExpScriptObject(item).Get(u"Value").AsString());
  EXPECT_EQ(seen, (std::vector<String>{u"1x", u"2"}));

  // Without Global only the first match.
  re.Put(u"Global", Variant(false));
  EXPECT_EQ(TRegExpScriptObject(re.Call(u"Execute", {Variant(u"1 2")})).Get(u"Count").AsInteger(), 1);
}

TEST(VBScriptRegExp, FlagsAndTest) {
  struct TCase {
    const char16_t* Pattern;
    bool IgnoreCase;
    bool Multiline;
    const char16_t* Source;
    bool Expected;
  };
  // Without Multiline, ^ and $ hold only at the ends of the whole text, so "^b$" misses the middle
  // line of "a\nb\nc". An empty pattern matches any text.
  const TCase cases[] = {
      {u"abc", false, false, u"xABCx", false},
      {u"abc", true, false, u"xABCx", true},
      {u"^b$", false, false, u"a\nb\nc", false},
      {u"^b$", false, true, u"a\nb\nc", true},
      {u"", false, false, u"abc", true},
  };
  for (const TCase& c : cases) {
    TRegExpScriptObject re = NewTestRegExp(c.Pattern, false, c.IgnoreCase, c.Multiline);
    EXPECT_EQ(re.Call(u"Test", {Variant(c.Source)}).AsBoolean(), c.Expected) << ToUTF8(c.Pattern);
  }
  // A changed flag takes effect on the next call.
  TRegExpScriptObject re = NewTestRegExp(u"abc");
  EXPECT_FALSE(re.Call(u"Test", {Variant(u"ABC")}).AsBoolean());
  re.Put(u"IgnoreCase", Variant(true));
  EXPECT_TRUE(re.Call(u"Test", {Variant(u"ABC")}).AsBoolean());
  EXPECT_TRUE(re.Get(u"IgnoreCase").AsBoolean());
  EXPECT_EQ(re.Get(u"Pattern").AsString(), u"abc");
}

TEST(VBScriptRegExp, BadPatternsAndRunawayMatches) {
  // Setting the broken pattern raises nothing. The error comes when a member first needs the
  // compiled pattern, so all three members are tried.
  TRegExpScriptObject bad = NewTestRegExp(u"(a");
  for (const char16_t* member : {u"Test", u"Execute"})
    EXPECT_EQ(RegExpErrorOf([&] { bad.Call(member, {Variant(u"a")}); }), 5017) << ToUTF8(member);
  EXPECT_EQ(RegExpErrorOf([&] { bad.Call(u"Replace", {Variant(u"a"), Variant(u"b")}); }), 5017);

  // Catastrophic backtracking ends with the engine's limit, not a hang.
  TRegExpScriptObject runaway = NewTestRegExp(u"^(\\w+\\s?)*$");
  // The 40 letters can be divided among the repeats of the group in 2^39 ways, and the final "!"
  // makes each of them fail at $. An engine that backtracks through them all would not finish in
  // reasonable time.
  const String subject = String(40, u'a') + u"!";
  try {
    runaway.Call(u"Test", {Variant(subject)});
    ADD_FAILURE() << "the match ended without an error";
  } catch (const EVBScriptRuntimeError& e) {
    EXPECT_EQ(e.Number(), 5);
    // Number 5 is also what a bad index gives, so the message is checked to make sure the limit
    // was the cause.
    EXPECT_NE(e.Message().find(u"limit"), String::npos) << ToUTF8(e.Message());
  }
}

}  // namespace
}  // namespace Kestrix::Testing
