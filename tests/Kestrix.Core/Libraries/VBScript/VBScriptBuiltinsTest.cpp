/*
 * Runs the script built-ins by name and compares each outcome with a short expected text. In the
 * table tests, Check passes a row to BuiltinShown, which calls BuiltinCall and turns the result or
 * the runtime error into that text. The calls get a fake engine that logs requests, sets a length
 * limit and holds the random generator. The fixture makes a new engine for each test, so a lowered
 * limit or an advanced random sequence stays within one test. The clock and dialog hooks live
 * outside the engine and are replaced for a scope where needed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchBase.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.Functions.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Kestrix.Core/Core/Scripting/ScopedHostHook.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// What the built-ins asked of their engine.
class TFakeBuiltinHost : public IVBScriptBuiltinHost {
 public:
  // Requests in the order they arrived, each with a prefix naming the kind, so one comparison
  // checks kind, text and order.
  std::vector<String> Calls;
  // High enough that the ordinary tables do not reach it; the length test lowers it to 3.
  size_t Cap = 1000000;
  Integer Interrupts = 0;
  // Generator state belongs to the host, so two hosts draw from separate sequences.
  TVBScriptRandom Rnd;

  // The fixed 42 differs from what "1 + 1" would give, which shows that a caller got the engine's
  // answer and did not compute its own.
  Variant Eval(const String& text) override {
    Calls.push_back(u"eval " + text);
    return Variant(int32_t{42});
  }
  // The scope flag is kept only as the "global " or "local " prefix; nothing is run.
  void Execute(const String& text, bool global) override {
    Calls.push_back((global ? u"global " : u"local ") + text);
  }
  // Logs the request before throwing, so a test can see both that the engine was asked and that
  // its error 429 came back to the script.
  Variant CreateObject(const String& progID) override {
    Calls.push_back(u"create " + progID);
    throw EVBScriptRuntimeError(429, VBScriptRuntimeErrorText(429) + u": '" + progID + u"'");
  }
  // Compares object identity, not type: two objects of the same kind get different answers if only
  // one was given to SetInstance.
  String ClassNameOf(const Variant& value) override {
    return VariantInterface(value).get() == FInstance ? String(u"Account") : String();
  }
  // Read from Cap at each call, so a test may change the limit after the fixture is built.
  size_t MaxLength() const override { return Cap; }
  TVBScriptRandom& Random() override { return Rnd; }
  void CheckInterrupt() override { ++Interrupts; }

  void SetInstance(const Variant& v) { FInstance = VariantInterface(v).get(); }

 private:
  // A plain pointer that is compared and never dereferenced. It holds no reference, so the Variant
  // given to SetInstance must stay alive while names are looked up.
  IInterface* FInstance = nullptr;
};

// Takes the arguments by value so that braced lists, temporaries and named vectors can all be
// passed and the call has a local vector to work on.
Variant BuiltinCall(IVBScriptBuiltinHost& host, StringView name, std::vector<Variant> args) {
  const TVBScriptBuiltin* b = FindVBScriptBuiltin(name);
  // A plain Exception rather than a script runtime error, so BuiltinShown does not turn a
  // misspelled name into an "error N" text that a row could match by accident.
  if (!b) throw Exception(u"no built-in " + String(name));
  return CallVBScriptBuiltin(*b, host, args);
}

// "VarType:text" of a value, "error N" of a raised error, "array lo..hi" of an array.
String BuiltinShown(IVBScriptBuiltinHost& host, StringView name, std::vector<Variant> args) {
  // The block also covers the VarType, TypeName and CStr calls below, so an error raised while
  // showing a result appears as "error N" too.
  try {
    const Variant r = BuiltinCall(host, name, std::move(args));
    // Arrays leave here with the bounds of their first dimension only; the elements are not
    // compared. An empty array shows as "array 0..-1".
    if (r.IsArray())
      return u"array " + IntToStr(VarArrayLowBound(r, 1)) + u".." + IntToStr(VarArrayHighBound(r, 1));
    // The type number comes from the VarType built-in itself, so a row such as "8:bcd" depends on
    // VarType and CStr as well as on the function under test.
    const String type = BuiltinCall(host, u"VarType", {r}).AsString();
    // Must come before the CStr call: CStr raises error 94 for Null, and a Null result would then
    // look like a failure.
    if (r.IsNull()) return type + u":Null";
    // Objects are shown by type name instead of being converted to text.
    if (r.VType() == varDispatch || r.VType() == varUnknown) return type + u":" + BuiltinCall(host, u"TypeName", {r}).AsString();
    return type + u":" + BuiltinCall(host, u"CStr", {r}).AsString();
  } catch (const EVBScriptRuntimeError& e) {
    // Only the number is kept; tests that care about the message catch the error themselves.
    return u"error " + IntToStr(e.Number());
  }
}

Variant VBDateArg(Word y, Word m, Word d) { return Variant::FromDateTime(EncodeDate(y, m, d)); }
// The integer width is part of a case: Hex of -1 gives FFFF for 16 bits and FFFFFFFF for 32, and
// TypeName gives Integer or Long.
Variant VBInt16(int16_t n) { return Variant(n); }
Variant VBInt32(int32_t n) { return Variant(n); }
Variant VBText(const char16_t* s) { return Variant(s); }
// The automation convention for an omitted argument, which lets a row skip one in the middle and
// still supply those after it.
Variant VBMissingArg() { return VarAsError(DISP_E_PARAMNOTFOUND); }

// One table row; Expected is written in the form BuiltinShown produces.
struct TBuiltinCase {
  const char16_t* Name;
  std::vector<Variant> Args;
  const char16_t* Expected;
};

class VBScriptBuiltins : public ::testing::Test {
 protected:
  // Uses a non-fatal expectation, so a wrong row is reported and the remaining rows still run.
  void Check(const std::vector<TBuiltinCase>& cases) {
    for (const TBuiltinCase& c : cases) {
      String args;
      // Only strings are spelled out in the failure message. Other values become "?", which avoids
      // converting values such as Null or arrays that may have no text form.
      for (const Variant& a : c.Args) args += (args.empty() ? u"" : u", ") + (VarIsStr(a) ? a.AsString() : u"?");
      EXPECT_EQ(BuiltinShown(Host, c.Name, c.Args), String(c.Expected)) << ToUTF8(c.Name) << "(" << ToUTF8(args) << ")";
    }
  }
  TFakeBuiltinHost Host;
};

// Positions count from 1, and lengths count UTF-16 units: Len of "a" plus an emoji is 3, yet
// StrReverse keeps the emoji's two units in order. InStr takes its start position first, so the
// two-argument form has no start, and a compare mode needs the start written out. Null passes
// through Mid, Left, Len and RTrim, while Replace and StrReverse raise error 94.
TEST_F(VBScriptBuiltins, Text) {
  // Replace returns text from the start position on: "a.b.c.d" from 3 is "b.c.d", and one
  // replacement gives "b+c.d". InStrRev from 4 looks back through "abca" and finds "b" at 2.
  // String reduces a character code modulo 256, so 65 + 256 gives "A". Asc gives the euro sign its
  // ANSI code 128, while AscW gives the UTF-16 unit 8364.
  Check({
      {u"Mid", {VBText(u"abcdef"), VBInt16(2), VBInt16(3)}, u"8:bcd"},
      {u"Mid", {VBText(u"abcdef"), VBInt16(5)}, u"8:ef"},
      {u"Mid", {VBText(u"abc"), VBInt16(9)}, u"8:"},
      {u"Mid", {VBText(u"abc"), VBInt16(0)}, u"error 5"},
      {u"Mid", {VBText(u"abc"), VBInt16(1), VBInt16(-1)}, u"error 5"},
      {u"Mid", {Null(), VBInt16(1)}, u"1:Null"},
      {u"Len", {VBText(u"a\U0001F600")}, u"3:3"},
      {u"Len", {Null()}, u"1:Null"},
      {u"Len", {VBInt16(-12)}, u"3:3"},
      {u"Left", {Null(), VBInt16(1)}, u"1:Null"},
      {u"Left", {VBText(u"abc"), VBInt16(5)}, u"8:abc"},
      {u"Left", {VBText(u"abc"), VBInt16(-1)}, u"error 5"},
      {u"Right", {VBText(u"abc"), VBInt16(2)}, u"8:bc"},
      {u"InStr", {VBInt16(1), VBText(u"aBc"), VBText(u"b"), VBInt16(1)}, u"3:2"},
      {u"InStr", {VBText(u"aBc"), VBText(u"b")}, u"3:0"},
      {u"InStr", {VBInt16(3), VBText(u"abcabc"), VBText(u"b")}, u"3:5"},
      {u"InStr", {VBInt16(0), VBText(u"abc"), VBText(u"b")}, u"error 5"},
      {u"InStr", {VBText(u"abc"), Null()}, u"1:Null"},
      {u"InStr", {VBInt16(1), VBText(u"\u00C4rger"), VBText(u"\u00E4"), VBInt16(1)}, u"3:1"},
      {u"InStrRev", {VBText(u"abcabc"), VBText(u"b")}, u"3:5"},
      {u"InStrRev", {VBText(u"abcabc"), VBText(u"b"), VBInt16(4)}, u"3:2"},
      {u"InStrRev", {VBText(u"abc"), VBText(u"b"), VBInt16(0)}, u"error 5"},
      {u"Replace", {VBText(u"aXbxc"), VBText(u"x"), VBText(u"-")}, u"8:aXb-c"},
      {u"Replace", {VBText(u"aXbxc"), VBText(u"x"), VBText(u"-"), VBInt16(1), VBInt16(-1), VBInt16(1)}, u"8:a-b-c"},
      {u"Replace", {VBText(u"a.b.c.d"), VBText(u"."), VBText(u"+"), VBInt16(3), VBInt16(1)}, u"8:b+c.d"},
      {u"Replace", {VBText(u"abc"), VBText(u""), VBText(u"-")}, u"8:abc"},
      {u"Replace", {Null(), VBText(u"a"), VBText(u"b")}, u"error 94"},
      {u"Split", {VBText(u"a,b,,c"), VBText(u",")}, u"array 0..3"},
      {u"Split", {VBText(u"a b c"), VBMissingArg(), VBInt16(2)}, u"array 0..1"},
      {u"Split", {VBText(u"")}, u"array 0..-1"},
      {u"Join", {VarArrayOf({VBText(u"a"), VBInt16(1), Variant(true)}), VBText(u"-")}, u"8:a-1-True"},
      {u"Join", {VBText(u"a")}, u"error 13"},
      {u"Filter", {VarArrayOf({VBText(u"apple"), VBText(u"Pear"), VBText(u"plum")}), VBText(u"P"), Variant(true), VBInt16(1)},
       u"array 0..2"},
      {u"Filter", {VarArrayOf({VBText(u"apple"), VBText(u"Pear"), VBText(u"plum")}), VBText(u"P")}, u"array 0..0"},
      {u"Trim", {VBText(u"  a b\t ")}, u"8:a b\t"},
      {u"LTrim", {VBText(u"  a ")}, u"8:a "},
      {u"RTrim", {Null()}, u"1:Null"},
      {u"UCase", {VBText(u"stra\u00DFe \u00E9")}, u"8:STRASSE \u00C9"},
      {u"LCase", {VBText(u"\u00C9A")}, u"8:\u00E9a"},
      {u"Space", {VBInt16(3)}, u"8:   "},
      {u"Space", {VBInt16(-1)}, u"error 5"},
      {u"String", {VBInt16(3), VBText(u"xy")}, u"8:xxx"},
      {u"String", {VBInt16(2), VBInt16(65 + 256)}, u"8:AA"},
      {u"String", {VBInt16(2), Null()}, u"1:Null"},
      {u"String", {VBInt16(2), VBText(u"")}, u"error 5"},
      {u"StrComp", {VBText(u"a"), VBText(u"B")}, u"2:1"},
      {u"StrComp", {VBText(u"a"), VBText(u"B"), VBInt16(1)}, u"2:-1"},
      {u"StrComp", {VBText(u"\u00E9"), VBText(u"\u00C9"), VBInt16(1)}, u"2:0"},
      {u"StrComp", {VBText(u"a"), VBText(u"b"), VBInt16(2)}, u"error 5"},
      {u"StrReverse", {VBText(u"ab\U0001F600")}, u"8:\U0001F600ba"},
      {u"StrReverse", {Null()}, u"error 94"},
      {u"Asc", {VBText(u"\u20AC")}, u"2:128"},
      {u"Asc", {VBText(u"")}, u"error 5"},
      {u"AscW", {VBText(u"\u20AC")}, u"2:8364"},
      {u"Chr", {VBInt16(128)}, u"8:\u20AC"},
      {u"Chr", {VBInt16(256)}, u"error 5"},
      {u"ChrW", {VBInt32(8364)}, u"8:\u20AC"},
  });
}

TEST_F(VBScriptBuiltins, LongTextsStopAtTheEnginesCap) {
  // The limit is inclusive: Space(3) succeeds and Space(4) raises error 7. Replace is judged by
  // its result, since "aa" fits but "bbbb" does not.
  Host.Cap = 3;
  Check({
      {u"String", {Variant(1e9), VBText(u"x")}, u"error 7"},
      {u"Space", {VBInt16(4)}, u"error 7"},
      {u"Space", {VBInt16(3)}, u"8:   "},
      {u"Replace", {VBText(u"aa"), VBText(u"a"), VBText(u"bb")}, u"error 7"},
      {u"Split", {VBText(u"a,b,c,d"), VBText(u",")}, u"error 7"},
  });
}

// Halves round to the even neighbour in Round, CInt and CLng: 2.5 gives 2 and 3.5 gives 4. Int
// goes down and Fix goes toward zero, so -1.5 becomes -2 and -1. CInt and CStr raise error 94 for
// Null, whereas Fix and Hex return Null.
TEST_F(VBScriptBuiltins, ConversionAndTests) {
  // A four-digit hex text is read as a signed 16-bit number, so "&HFFFF" is -1 while "&HFF" is
  // 255. VarType of a Variant array is 8204, the array flag 8192 plus 12 for Variant.
  Check({
      {u"Round", {Variant(2.5)}, u"5:2"},
      {u"Round", {Variant(3.5)}, u"5:4"},
      {u"Round", {Variant(1.2345), VBInt16(2)}, u"5:1.23"},
      {u"Round", {Variant(1.5), VBInt16(-1)}, u"error 5"},
      {u"CInt", {Variant(3.5)}, u"2:4"},
      {u"CInt", {Variant(2.5)}, u"2:2"},
      {u"CInt", {Variant(32768.0)}, u"error 6"},
      {u"CInt", {VBText(u"abc")}, u"error 13"},
      {u"CInt", {Null()}, u"error 94"},
      {u"CLng", {VBText(u" 12 ")}, u"3:12"},
      {u"CLng", {Variant(-2.5)}, u"3:-2"},
      {u"CByte", {VBInt16(256)}, u"error 6"},
      {u"CDbl", {VBText(u"1.5E3")}, u"5:1500"},
      {u"CDbl", {VBText(u"1E400")}, u"error 6"},
      {u"CDbl", {VBText(u"&HFF")}, u"5:255"},
      {u"CDbl", {VBText(u"&HFFFF")}, u"5:-1"},
      {u"CSng", {VBText(u"0.5")}, u"4:0.5"},
      {u"CCur", {Variant(1.23456)}, u"6:1.2346"},
      {u"CBool", {VBText(u"true")}, u"11:True"},
      {u"CBool", {VBInt16(0)}, u"11:False"},
      {u"CBool", {VBText(u"yes")}, u"error 13"},
      {u"CStr", {Variant(1e20)}, u"8:1E+20"},
      {u"CStr", {Variant(1.5e-7)}, u"8:1.5E-07"},
      {u"CStr", {Variant(true)}, u"8:True"},
      {u"CStr", {Null()}, u"error 94"},
      {u"Int", {Variant(-1.5)}, u"5:-2"},
      {u"Fix", {Variant(-1.5)}, u"5:-1"},
      {u"Int", {VBInt16(7)}, u"2:7"},
      {u"Int", {VBText(u"2.5")}, u"5:2"},
      {u"Fix", {Null()}, u"1:Null"},
      {u"Abs", {VBInt16(-5)}, u"2:5"},
      {u"Abs", {Variant(-2.25)}, u"5:2.25"},
      {u"Sgn", {Variant(-0.1)}, u"2:-1"},
      {u"Hex", {VBInt16(-1)}, u"8:FFFF"},
      {u"Hex", {VBInt32(-1)}, u"8:FFFFFFFF"},
      {u"Hex", {VBInt32(255)}, u"8:FF"},
      {u"Hex", {Null()}, u"1:Null"},
      {u"Oct", {VBInt16(8)}, u"8:10"},
      {u"IsNumeric", {VBText(u"&H10")}, u"11:True"},
      {u"IsNumeric", {VBText(u" -1.5e3 ")}, u"11:True"},
      {u"IsNumeric", {VBText(u"1,5")}, u"11:False"},
      {u"IsNumeric", {VBText(u"")}, u"11:False"},
      {u"IsNumeric", {Null()}, u"11:False"},
      {u"IsNumeric", {VBDateArg(2024, 1, 1)}, u"11:False"},
      {u"IsEmpty", {Variant()}, u"11:True"},
      {u"IsNull", {Null()}, u"11:True"},
      {u"IsArray", {VarArrayOf({VBInt16(1)})}, u"11:True"},
      {u"IsDate", {VBText(u"2024-01-31")}, u"11:True"},
      {u"IsDate", {VBText(u"5")}, u"11:False"},
      {u"IsDate", {VBText(u"2024-02-30")}, u"11:False"},
      {u"VarType", {VBText(u"x")}, u"2:8"},
      {u"VarType", {VarArrayOf({})}, u"2:8204"},
      {u"TypeName", {Variant::FromDispatch(nullptr)}, u"8:Nothing"},
      {u"TypeName", {VBInt16(1)}, u"8:Integer"},
      {u"TypeName", {VBInt32(1)}, u"8:Long"},
      {u"TypeName", {Variant()}, u"8:Empty"},
      {u"TypeName", {VarArrayOf({})}, u"8:Variant()"},
  });
}

TEST_F(VBScriptBuiltins, TypeNameOfObjects) {
  const Variant hostObject = NewVBScriptBuiltinObject(u"RegExp");
  const Variant instance = NewVBScriptBuiltinObject(u"regexp");
  // Only the second object is registered. The first gets an empty class name from the host, and
  // TypeName then falls back to "Object".
  Host.SetInstance(instance);
  EXPECT_EQ(BuiltinCall(Host, u"TypeName", {hostObject}).AsString(), u"Object");
  EXPECT_EQ(BuiltinCall(Host, u"TypeName", {instance}).AsString(), u"Account");
  EXPECT_TRUE(BuiltinCall(Host, u"IsObject", {instance}).AsBoolean());
  EXPECT_EQ(BuiltinCall(Host, u"VarType", {instance}).AsInteger(), 9);
  // An unsupported name yields an Empty value, not an error, which leaves the caller free to try
  // elsewhere.
  EXPECT_TRUE(NewVBScriptBuiltinObject(u"Dictionary").IsEmpty());
}

TEST_F(VBScriptBuiltins, Dates) {
  // Fixes the time for Now, Date, Time and Timer. Timer counts seconds since midnight with the
  // fraction: 14 * 3600 + 5 * 60 + 30.25 = 50730.25.
  TFakeClock clock(EncodeDateTime(2024, 3, 9, 14, 5, 30, 250));
  // Declared after the clock, so it is destroyed first and the clock outlives it.
  TScopedClock scoped(clock);
  // DateDiff counts boundaries crossed, so 10:59 to 11:00 is one hour; "ww" counts Sundays
  // crossed, while "w" needs seven full days. DateSerial carries overflow: month 14 of 2024 is
  // February 2025, and day 0 steps back to January 31. DateAdd instead clamps to the month's end,
  // so January 31 plus one month is February 29.
  Check({
      {u"CDate", {VBText(u"2024-01-31")}, u"7:1/31/2024"},
      {u"CDate", {VBText(u"1/31/2024 3:04:05 PM")}, u"7:1/31/2024 3:04:05 PM"},
      {u"CDate", {VBText(u"2024-01-31 13:00")}, u"7:1/31/2024 1:00:00 PM"},
      {u"CDate", {VBText(u"not a date")}, u"error 13"},
      {u"DateDiff", {VBText(u"d"), VBDateArg(2024, 1, 1), VBDateArg(2024, 3, 1)}, u"3:60"},
      {u"DateDiff", {VBText(u"m"), VBDateArg(2023, 12, 31), VBDateArg(2024, 1, 1)}, u"3:1"},
      {u"DateDiff", {VBText(u"yyyy"), VBDateArg(2024, 12, 31), VBDateArg(2025, 1, 1)}, u"3:1"},
      {u"DateDiff", {VBText(u"ww"), VBDateArg(2024, 1, 6), VBDateArg(2024, 1, 7)}, u"3:1"},
      {u"DateDiff", {VBText(u"w"), VBDateArg(2024, 1, 6), VBDateArg(2024, 1, 7)}, u"3:0"},
      {u"DateDiff", {VBText(u"h"), Variant::FromDateTime(EncodeDateTime(2024, 1, 1, 10, 59, 0, 0)),
                     Variant::FromDateTime(EncodeDateTime(2024, 1, 1, 11, 0, 0, 0))},
       u"3:1"},
      {u"DateDiff", {VBText(u"x"), VBDateArg(2024, 1, 1), VBDateArg(2024, 1, 2)}, u"error 5"},
      {u"Weekday", {VBDateArg(2024, 1, 7)}, u"2:1"},
      {u"Weekday", {VBDateArg(2024, 1, 7), VBInt16(2)}, u"2:7"},
      {u"WeekdayName", {VBInt16(1)}, u"8:Sunday"},
      {u"WeekdayName", {VBInt16(1), Variant(true), VBInt16(2)}, u"8:Mon"},
      {u"WeekdayName", {VBInt16(8)}, u"error 5"},
      {u"MonthName", {VBInt16(2)}, u"8:February"},
      {u"MonthName", {VBInt16(13)}, u"error 5"},
      {u"DateSerial", {VBInt16(2024), VBInt16(14), VBInt16(0)}, u"7:1/31/2025"},
      {u"DateSerial", {VBInt16(2024), VBInt16(3), VBInt16(-1)}, u"7:2/28/2024"},
      {u"DateSerial", {VBInt16(24), VBInt16(1), VBInt16(1)}, u"7:1/1/2024"},
      {u"TimeSerial", {VBInt16(12), VBInt16(90), VBInt16(0)}, u"7:1:30:00 PM"},
      {u"DateAdd", {VBText(u"m"), VBInt16(1), VBDateArg(2024, 1, 31)}, u"7:2/29/2024"},
      {u"DateAdd", {VBText(u"yyyy"), VBInt16(1), VBDateArg(2024, 2, 29)}, u"7:2/28/2025"},
      {u"DateAdd", {VBText(u"d"), VBInt16(-1), VBDateArg(2024, 3, 1)}, u"7:2/29/2024"},
      {u"DateAdd", {VBText(u"h"), VBInt16(36), VBDateArg(2024, 3, 1)}, u"7:3/2/2024 12:00:00 PM"},
      {u"DateAdd", {VBText(u"yyyy"), VBInt16(9000), VBDateArg(2024, 3, 1)}, u"error 5"},
      {u"DatePart", {VBText(u"q"), VBDateArg(2024, 8, 1)}, u"2:3"},
      {u"DatePart", {VBText(u"y"), VBDateArg(2024, 3, 1)}, u"2:61"},
      {u"DatePart", {VBText(u"ww"), VBDateArg(2024, 1, 7)}, u"2:2"},
      {u"DatePart", {VBText(u"ww"), VBDateArg(2021, 1, 1), VBInt16(2), VBInt16(2)}, u"2:53"},
      {u"DatePart", {VBText(u"ww"), VBDateArg(2024, 1, 1), VBInt16(2), VBInt16(3)}, u"2:1"},
      {u"DateValue", {VBText(u"2024-01-31 13:00")}, u"7:1/31/2024"},
      {u"TimeValue", {VBText(u"2024-01-31 13:00")}, u"7:1:00:00 PM"},
      {u"FormatDateTime", {VBDateArg(2024, 1, 31), VBInt16(1)}, u"8:Wednesday, January 31, 2024"},
      {u"FormatDateTime", {VBDateArg(2024, 1, 31), VBInt16(2)}, u"8:1/31/2024"},
      {u"FormatDateTime", {Variant::FromDateTime(EncodeDateTime(2024, 1, 31, 15, 4, 0, 0)), VBInt16(4)}, u"8:15:04"},
      {u"FormatDateTime", {VBDateArg(2024, 1, 31), VBInt16(5)}, u"error 5"},
      {u"Year", {VBText(u"2024-01-31")}, u"2:2024"},
      {u"Month", {Null()}, u"1:Null"},
      {u"Now", {}, u"7:3/9/2024 2:05:30 PM"},
      {u"Date", {}, u"7:3/9/2024"},
      {u"Time", {}, u"7:2:05:30 PM"},
      {u"Timer", {}, u"4:50730.25"},
      {u"Hour", {VBText(u"2024-01-31 13:00")}, u"2:13"},
  });
}

TEST_F(VBScriptBuiltins, NumbersAndFormats) {
  // FormatNumber rounds 1234.5 to 1235, unlike Round, which goes to the even neighbour. Missing
  // arguments keep the default for their position. RGB caps a part at 255 but rejects negatives: 1
  // + 2 * 256 + 255 * 65536 = 16712193.
  Check({
      {u"FormatNumber", {Variant(1234.5), VBInt16(2)}, u"8:1,234.50"},
      {u"FormatNumber", {Variant(1234.5)}, u"8:1,234.50"},
      {u"FormatNumber", {Variant(-0.5), VBInt16(1), VBInt16(0), VBInt16(-1)}, u"8:(.5)"},
      {u"FormatNumber", {Variant(1234.5), VBInt16(0), VBMissingArg(), VBMissingArg(), VBInt16(0)}, u"8:1235"},
      {u"FormatCurrency", {Variant(-1234.5)}, u"8:-$1,234.50"},
      {u"FormatPercent", {Variant(0.256), VBInt16(1)}, u"8:25.6%"},
      {u"Log", {VBInt16(0)}, u"error 5"},
      {u"Sqr", {VBInt16(-1)}, u"error 5"},
      {u"Sqr", {VBInt16(16)}, u"5:4"},
      {u"Exp", {VBInt16(1000)}, u"error 6"},
      {u"Atn", {VBInt16(0)}, u"5:0"},
      {u"RGB", {VBInt16(1), VBInt16(2), VBInt16(300)}, u"3:16712193"},
      {u"RGB", {VBInt16(-1), VBInt16(2), VBInt16(3)}, u"error 5"},
  });
}

TEST_F(VBScriptBuiltins, RndRepeatsForANegativeArgumentAndEachEngineHasItsOwn) {
  // A second engine starts from the same initial state, so its first number must equal the first
  // one drawn from Host.
  TFakeBuiltinHost other;
  const float first = BuiltinCall(Host, u"Rnd", {}).AsSingle();
  EXPECT_EQ(BuiltinCall(other, u"Rnd", {}).AsSingle(), first);  // the other engine's sequence did not move
  EXPECT_NE(BuiltinCall(Host, u"Rnd", {}).AsSingle(), first);
  // A zero argument does not advance the sequence, so two such calls in a row agree.
  const float again = BuiltinCall(Host, u"Rnd", {VBInt16(0)}).AsSingle();
  EXPECT_EQ(BuiltinCall(Host, u"Rnd", {VBInt16(0)}).AsSingle(), again);
  const float seeded = BuiltinCall(Host, u"Rnd", {VBInt16(-3)}).AsSingle();
  // Moves the generator on, so the match below shows that the result of Rnd(-3) depends on the
  // argument alone.
  BuiltinCall(Host, u"Rnd", {});
  EXPECT_EQ(BuiltinCall(Host, u"Rnd", {VBInt16(-3)}).AsSingle(), seeded);
  // Rnd -1 then Randomize n starts the same sequence again.
  BuiltinCall(Host, u"Rnd", {VBInt16(-1)});
  // Randomize by itself need not restart a sequence; the negative Rnd just before it puts the
  // generator in a known state. Keep the two calls in this order.
  BuiltinCall(Host, u"Randomize", {VBInt16(5)});
  const float a = BuiltinCall(Host, u"Rnd", {}).AsSingle();
  // Advances past the compared number, so the match below comes from reseeding.
  BuiltinCall(Host, u"Rnd", {});
  BuiltinCall(Host, u"Rnd", {VBInt16(-1)});
  BuiltinCall(Host, u"Randomize", {VBInt16(5)});
  EXPECT_EQ(BuiltinCall(Host, u"Rnd", {}).AsSingle(), a);
  // The range is half open: 0 may occur, 1 may not. The assertions are fatal, so the loop stops at
  // the first number outside it.
  for (int i = 0; i < 1000; ++i) {
    const float r = BuiltinCall(Host, u"Rnd", {}).AsSingle();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
  }
}

TEST_F(VBScriptBuiltins, Arrays) {
  // Bounds come in pairs, one per dimension: the first runs 0..2 and the second 1..4.
  const Variant grid = VarArrayCreate({0, 2, 1, 4}, varVariant);
  // Dimensions are numbered from 1, so both 0 and 3 raise error 9 for this two-dimensional array.
  // A value that is no array raises 13 instead. The Array calls run while the table is being
  // built, before Check starts.
  Check({
      {u"UBound", {BuiltinCall(Host, u"Array", {})}, u"3:-1"},
      {u"UBound", {BuiltinCall(Host, u"Array", {VBInt16(1), VBInt16(2)})}, u"3:1"},
      {u"LBound", {grid, VBInt16(2)}, u"3:1"},
      {u"UBound", {grid, VBInt16(2)}, u"3:4"},
      {u"UBound", {grid, VBInt16(3)}, u"error 9"},
      {u"UBound", {grid, VBInt16(0)}, u"error 9"},
      {u"UBound", {VBText(u"x")}, u"error 13"},
  });
  // 300 arguments would not fit a one-byte count; the last index must be 299.
  std::vector<Variant> many(300, VBInt16(1));
  EXPECT_EQ(VarArrayHighBound(BuiltinCall(Host, u"Array", many), 1), 299);
}

TEST_F(VBScriptBuiltins, WrongArgumentCountNamesTheFunction) {
  struct TBuiltinCountCase {
    const char16_t* Name;
    std::vector<Variant> Args;
  };
  // Covers too few arguments, too many, and a required one passed as omitted, which counts as not
  // given. Names use the built-in's own spelling because the message is compared with it.
  const TBuiltinCountCase cases[] = {
      {u"Len", {}},
      {u"Len", {VBText(u"a"), VBText(u"b")}},
      {u"Mid", {VBText(u"a")}},
      {u"Now", {VBInt16(1)}},
      {u"Left", {VBText(u"a"), VBMissingArg()}},
  };
  for (const TBuiltinCountCase& c : cases) {
    try {
      BuiltinCall(Host, c.Name, c.Args);
      // Reached only if the call returned without raising an error.
      ADD_FAILURE() << ToUTF8(c.Name) << " ran";
    } catch (const EVBScriptRuntimeError& e) {
      EXPECT_EQ(e.Number(), 450) << ToUTF8(c.Name);
      EXPECT_EQ(e.Message(), u"Wrong number of arguments or invalid property assignment: '" + String(c.Name) + u"'");
    }
  }
}

TEST_F(VBScriptBuiltins, NamesIgnoreCase) {
  // Comes first because two failed lookups would both be null and compare equal on the next line.
  ASSERT_NE(FindVBScriptBuiltin(u"mid"), nullptr);
  // Comparing pointers shows that both spellings reach the same entry, not just similar ones.
  EXPECT_EQ(FindVBScriptBuiltin(u"MID"), FindVBScriptBuiltin(u"Mid"));
  EXPECT_STREQ(reinterpret_cast<const char*>(FindVBScriptBuiltin(u"uBOUND")->Name),
               reinterpret_cast<const char*>(u"UBound"));
  EXPECT_EQ(FindVBScriptBuiltin(u"NoSuchFunction"), nullptr);
  // This name gets the same null answer as an unknown function.
  EXPECT_EQ(FindVBScriptBuiltin(u"LoadPicture"), nullptr);
}

TEST_F(VBScriptBuiltins, Constants) {
  // Type is checked apart from the value, since scripts can see the width through VarType and
  // TypeName.
  struct TBuiltinConstCase {
    const char16_t* Name;
    Variant Value;
    TVarType Type;
  };
  // vbNullChar is built from a count and a character because text read through a pointer ends at
  // its first zero. vbBlue and vbObjectError do not fit in 16 bits and so are varInteger, while
  // the small numbers are varSmallint.
  const TBuiltinConstCase cases[] = {
      {u"vbCrLf", VBText(u"\r\n"), varUString},
      {u"VBNEWLINE", VBText(u"\r\n"), varUString},
      {u"vbNullChar", Variant(String(1, u'\0')), varUString},
      {u"vbObjectError", VBInt32(-2147221504), varInteger},
      {u"vbTextCompare", VBInt16(1), varSmallint},
      {u"vbYesNoCancel", VBInt16(3), varSmallint},
      {u"vbSaturday", VBInt16(7), varSmallint},
      {u"vbFirstFourDays", VBInt16(2), varSmallint},
      {u"vbLongDate", VBInt16(1), varSmallint},
      {u"vbArray", VBInt16(8192), varSmallint},
      {u"vbBlue", VBInt32(0xFF0000), varInteger},
      {u"vbUseDefault", VBInt16(-2), varSmallint},
  };
  for (const TBuiltinConstCase& c : cases) {
    const Variant* v = FindVBScriptConstant(c.Name);
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(v, nullptr) << ToUTF8(c.Name);
    EXPECT_EQ(v->VType(), c.Type) << ToUTF8(c.Name);
    EXPECT_TRUE(VarSameValue(*v, c.Value)) << ToUTF8(c.Name);
  }
  EXPECT_EQ(FindVBScriptConstant(u"vbNoSuchThing"), nullptr);
}

TEST_F(VBScriptBuiltins, ErrorTexts) {
  EXPECT_EQ(VBScriptRuntimeErrorText(9999), u"Unknown runtime error");
  EXPECT_EQ(VBScriptRuntimeErrorText(13), u"Type mismatch");
  EXPECT_EQ(VBScriptRuntimeErrorText(5017), u"Syntax error in regular expression");
  EXPECT_EQ(VBScriptRuntimeErrorText(1002), u"Syntax error");
  EXPECT_EQ(VBScriptRuntimeErrorText(1014), u"Expected 'End'");
  EXPECT_EQ(VBScriptRuntimeErrorText(0), u"Unknown runtime error");
  // With only a number given, the message is taken from the error text table.
  const EVBScriptRuntimeError bare(9999);
  EXPECT_EQ(bare.Message(), u"Unknown runtime error");
  // An explicit description and source replace the table text, and numbers in the vbObjectError
  // range are kept as they are.
  const EVBScriptRuntimeError own(-2147221504 + 1, u"d", u"src");
  EXPECT_EQ(own.Number(), -2147221503);
  EXPECT_EQ(own.Message(), u"d");
  EXPECT_EQ(own.Source(), u"src");
  // The number survives the trip through an HRESULT; a general failure code carries no script
  // number and gives 0.
  EXPECT_EQ(VBScriptErrorNumberOf(VBScriptErrorHResult(5017)), 5017);
  EXPECT_EQ(VBScriptErrorNumberOf(E_FAIL), 0);
}

TEST_F(VBScriptBuiltins, ScriptTextGoesToTheEngine) {
  EXPECT_EQ(BuiltinCall(Host, u"Eval", {VBText(u"1 + 1")}).AsInteger(), 42);
  BuiltinCall(Host, u"Execute", {VBText(u"x = 1")});
  BuiltinCall(Host, u"ExecuteGlobal", {VBText(u"Sub S : End Sub")});
  const std::vector<String> expected{u"eval 1 + 1", u"local x = 1", u"global Sub S : End Sub"};
  // Comparing the whole list also shows that no further requests were made.
  EXPECT_EQ(Host.Calls, expected);
}

TEST_F(VBScriptBuiltins, ObjectsAndTheEngine) {
  // The RegExp object is made by the built-in itself, whatever the case of its name; the empty
  // call log below confirms that the host was not asked.
  const Variant re = BuiltinCall(Host, u"CreateObject", {VBText(u"vbscript.regexp")});
  EXPECT_EQ(re.VType(), varDispatch);
  EXPECT_TRUE(Host.Calls.empty());
  // Any ProgID not built in would have to come from the host; here its error 429 reaches the
  // script unchanged.
  EXPECT_EQ(BuiltinShown(Host, u"CreateObject", {VBText(u"Scripting.Dictionary")}), u"error 429");
  EXPECT_EQ(Host.Calls, std::vector<String>{u"create Scripting.Dictionary"});
  // The locale stays at 1033: setting 1033 or 0 answers 1033, and 1031 raises error 5.
  Check({
      {u"ScriptEngine", {}, u"8:VBScript"},
      {u"ScriptEngineMajorVersion", {}, u"3:5"},
      {u"ScriptEngineMinorVersion", {}, u"3:8"},
      {u"GetLocale", {}, u"3:1033"},
      {u"SetLocale", {VBInt32(1033)}, u"3:1033"},
      {u"SetLocale", {VBInt16(0)}, u"3:1033"},
      {u"SetLocale", {VBInt32(1031)}, u"error 5"},
  });
}

// The fakes are free functions with no object to write to, so they leave what they received here
// for the test to read.
Integer gVBBoxStyle = 0;
String gVBBoxText, gVBBoxTitle;
// Answers 6, the Yes button, without showing anything; MsgBox must hand that number back to the
// script.
Integer VBFakeMessageBox(const String& text, const String& title, Cardinal style) {
  gVBBoxText = text;
  gVBBoxTitle = title;
  gVBBoxStyle = static_cast<Integer>(style);
  return 6;
}
// The value arrives holding the default text and leaves holding the answer. The added "!" shows
// that both directions work, and false stands for a cancelled dialog.
bool VBFakeInputBox(const String& prompt, const String&, String& value) {
  if (prompt == u"cancel") return false;
  value += u"!";
  return true;
}

TEST_F(VBScriptBuiltins, DialogsUseTheHostHooks) {
  {
    // Both fakes are limited to the inner block, so they are gone before the null hooks are
    // installed below.
    TScopedHostHook<TMessageBoxMethod> box(MessageBoxMethod, &VBFakeMessageBox);
    TScopedHostHook<TInputBoxMethod> input(InputBoxMethod, &VBFakeInputBox);
    // The style is a sum of flags, 4 + 32 = 36, and must reach the hook undivided.
    EXPECT_EQ(BuiltinShown(Host, u"MsgBox", {VBText(u"Go?"), VBInt16(4 + 32), VBText(u"T")}), u"2:6");
    EXPECT_EQ(gVBBoxText, u"Go?");
    EXPECT_EQ(gVBBoxTitle, u"T");
    EXPECT_EQ(gVBBoxStyle, 36);
    EXPECT_EQ(BuiltinShown(Host, u"InputBox", {VBText(u"Name"), VBText(u"T"), VBText(u"x")}), u"8:x!");
    // Cancelling gives an empty string, not Null or an error.
    EXPECT_EQ(BuiltinShown(Host, u"InputBox", {VBText(u"cancel")}), u"8:");
  }
  // A null hook means that no dialog can be shown; both functions must then raise an error instead
  // of returning a default answer.
  TScopedHostHook<TMessageBoxMethod> box(MessageBoxMethod, nullptr);
  TScopedHostHook<TInputBoxMethod> input(InputBoxMethod, nullptr);
  for (const char16_t* name : {u"MsgBox", u"InputBox"}) {
    try {
      BuiltinCall(Host, name, {VBText(u"x")});
      ADD_FAILURE() << ToUTF8(name) << " ran";
    } catch (const EVBScriptRuntimeError& e) {
      EXPECT_EQ(e.Message(), u"This function is not available when running from the command line.") << ToUTF8(name);
    }
  }
}

}  // namespace
}  // namespace Kestrix::Testing
