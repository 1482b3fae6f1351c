#include <gtest/gtest.h>

#include <thread>

#include "Libraries/VBScript/Kestrix.ActiveScripting.VBScript.h"
#include "Libraries/ScriptDispatch/Kestrix.Core.Scripting.DispatchWrapper.Registry.h"
#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Builtins.h"
#include "Kestrix.Core/ActiveScripting/ActiveScriptTestSupport.h"
#include "Kestrix.Core/RTL/ComObjTestSupport.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/Reflection.h"

namespace Kestrix::Testing {
namespace {

constexpr Integer vbObjectErrorForTests = -2147221504;

// A collection a For Each walks: its "_NewEnum" row hands out the items.
class TScriptBag : public TZCTableDispatchWrapper<TScriptBag> {
 public:
  static const TDispatchTable<TScriptBag>& DispatchMembers() {
    using S = TScriptBag;
    using A = std::span<Variant>;
    static const TDispatchTable<S> table{
        {u"_NewEnum", DISPID_NEWENUM, dkMethod, 0, [](S& s, A) { return Variant(NewVariantEnumerator(s.Items)); }},
        {u"Count", 1, dkProperty, 0, [](S& s, A) { return Variant(static_cast<Integer>(s.Items.size())); }},
        // Bump(x) adds one to its argument, which reaches a by-reference variable of the caller.
        {u"Bump", 2, dkMethod, 1,
         [](S&, A a) {
           a[0] = Variant(a[0].AsInteger() + 1);
           return Variant();
         }},
        {u"Wide", 3, dkProperty, 0, [](S&, A) { return Variant(static_cast<Int64>(5)); }},
        {u"Huge", 4, dkProperty, 0, [](S&, A) { return Variant(static_cast<Int64>(1) << 40); }},
    };
    return table;
  }
  std::vector<Variant> Items{Variant(1), Variant(2), Variant(3)};
};

// A native object as the exposure registry wraps it: its list property reads as the list's wrapper, whose
// default member is the list's Strings.
class TScriptHolder : public TObject {
 public:
  TStringList FLines;
  TStrings* GetLines() { return &FLines; }
};
KX_REGISTER_CLASS(TScriptHolder, TObject) { c.ReadOnly(u"Lines", &T::GetLines); }

// One VBScript back-end with the probe "T" (its members also global through "G"), the collection "Bag", the
// wrapped native object "H", and the errors it reported.
class VBScriptBackend : public ::testing::Test {
 public:
  explicit VBScriptBackend(TVBScriptLimits limits = {}) : Backend(CreateVBScriptBackend(limits)) {
    Backend->SetErrorCallback([this](const TScriptErrorInfo& e) { Errors.push_back(e); });
    Holder.FLines.Add(u"a");
    Holder.FLines.Add(u"b");
  }
  void Open(const String& text) {
    Errors.clear();
    Backend->Open(text, {{u"T", Probe, false, false},
                         {u"G", Global, true, false},
                         {u"Bag", Bag, false, false},
                         {u"H", TDispatchWrapperRegistry::GetDispatchWrapper(&Holder, false), false, false}});
  }
  Variant Eval(const String& expression) {
    Variant v;
    Backend->Evaluate(expression, v);
    return v;
  }
  String LastError() const { return Errors.empty() ? String() : Errors.back().Description; }

  std::unique_ptr<TScriptBackend> Backend;
  Ref<TScriptProbe> Probe = Make<TScriptProbe>();
  Ref<TScriptProbe> Global = Make<TScriptProbe>();
  Ref<TScriptBag> Bag = Make<TScriptBag>();
  TScriptHolder Holder;
  std::vector<TScriptErrorInfo> Errors;
};

// The script's definitions, available to every snippet.
const char16_t* const cVBSnippetLibrary =
    u"Sub Inc(x)\r\n  x = x + 1\r\nEnd Sub\r\n"
    u"Sub IncVal(ByVal x)\r\n  x = x + 1\r\nEnd Sub\r\n"
    u"Dim held()\r\nSub Resize(x)\r\n  ReDim held(1)\r\nEnd Sub\r\n"
    u"Function Twice(x)\r\n  Twice = x * 2\r\nEnd Function\r\n"
    u"Function Fact(n)\r\n  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\r\nEnd Function\r\n"
    u"Sub Bad()\r\n  x = 1 / 0\r\n  trace = \"after\"\r\nEnd Sub\r\n"
    u"Class Box\r\n"
    u"  Private FV\r\n  Private FO\r\n  Public Tag\r\n"
    u"  Property Get V\r\n    V = FV\r\n  End Property\r\n"
    u"  Property Let V(x)\r\n    FV = x * 2\r\n  End Property\r\n"
    u"  Property Set O(x)\r\n    Set FO = x\r\n  End Property\r\n"
    u"  Property Get O\r\n    Set O = FO\r\n  End Property\r\n"
    u"  Public Default Function Item(i)\r\n    Item = i * 10\r\n  End Function\r\n"
    u"  Function Self()\r\n    Set Self = Me\r\n  End Function\r\n"
    u"  Private Sub Hidden()\r\n  End Sub\r\n"
    u"  Private Sub Class_Initialize()\r\n    trace = trace & \"I\"\r\n  End Sub\r\n"
    u"  Private Sub Class_Terminate()\r\n    trace = trace & \"T\"\r\n  End Sub\r\n"
    u"End Class\r\n";

TEST_F(VBScriptBackend, SnippetsGiveTheLanguagesValuesAndErrors) {
  struct TCase {
    const char16_t* Code;  // sets r, or fails
    Variant Expected;      // r, unless Empty with an error
    Integer Error = 0;     // Err.Number at the end
  };
  const TCase cases[] = {
      {u"r = \"1\" + 2", Variant(static_cast<double>(3))},
      {u"r = \"a\" + \"b\"", Variant(u"ab")},
      {u"r = \"a\" + 2", Variant(), 13},
      {u"r = 1 & 2", Variant(u"12")},
      {u"r = Empty + 1", Variant(static_cast<std::int16_t>(1))},
      {u"r = Null + 1", Variant::Null()},
      {u"If Null Then r = 1 Else r = 2", Variant(static_cast<std::int16_t>(2))},
      // The literal rule: a text against a number written in the text compares as numbers, against a number
      // in a variable the number is the lesser.
      {u"s = \"10\" : r = (s = 10)", Variant(true)},
      {u"s = \"10\" : k = 10 : r = (s = k)", Variant(false)},
      {u"s = \"10\" : k = 99 : r = (s > k)", Variant(true)},
      {u"s = \"9\" : r = (s < 10)", Variant(true)},
      {u"r = 32767 + 1", Variant(static_cast<Integer>(32768))},
      {u"r = 200 * 200", Variant(static_cast<Integer>(40000))},
      {u"r = 2147483647 + 1", Variant(2147483648.0)},
      {u"r = -7 \\ 2", Variant(static_cast<std::int16_t>(-3))},
      {u"r = -7 Mod 2", Variant(static_cast<std::int16_t>(-1))},
      {u"r = 2.5 \\ 1", Variant(static_cast<Integer>(2))},
      {u"r = 1 \\ 0", Variant(), 11},
      {u"r = 3000000000 \\ 1", Variant(), 6},
      {u"r = True + 0", Variant(static_cast<std::int16_t>(-1))},
      {u"r = 6 And 3", Variant(static_cast<std::int16_t>(2))},
      {u"r = Not 0", Variant(static_cast<std::int16_t>(-1))},
      {u"r = False And Null", Variant(false)},
      {u"r = True Or Null", Variant(true)},
      {u"r = 1E+20 & \"\"", Variant(u"1E+20")},
      {u"r = 0.1 + 0.2 & \"\"", Variant(u"0.3")},
      {u"r = 1 / 3 & \"\"", Variant(u"0.333333333333333")},
      // By reference, by value, and a value in parentheses.
      {u"a = 1 : Inc a : r = a", Variant(static_cast<std::int16_t>(2))},
      {u"a = 1 : IncVal a : r = a", Variant(static_cast<std::int16_t>(1))},
      {u"a = 1 : Inc (a) : r = a", Variant(static_cast<std::int16_t>(1))},
      {u"a = 1 : Call Inc(a) : r = a", Variant(static_cast<std::int16_t>(2))},
      {u"ReDim a(2) : a(1) = 5 : Inc a(1) : r = a(1)", Variant(static_cast<std::int16_t>(6))},
      {u"r = Fact(5)", Variant(static_cast<std::int16_t>(120))},
      {u"Inc 1, 2", Variant(), 450},
      // Arrays.
      {u"ReDim a(2) : a(2) = 5 : ReDim Preserve a(4) : a(4) = 1 : r = a(2)", Variant(static_cast<std::int16_t>(5))},
      {u"ReDim m(1, 2) : m(1, 2) = 7 : ReDim Preserve m(1, 4) : m(0, 4) = 1 : r = m(1, 2)",
       Variant(static_cast<std::int16_t>(7))},
      {u"ReDim m(1, 2) : ReDim Preserve m(2, 2)", Variant(), 9},
      {u"Dim b(3) : ReDim b(5)", Variant(), 10},
      {u"ReDim held(2) : Resize held(1)", Variant(), 10},
      {u"ReDim a(1) : r = a(5)", Variant(), 9},
      {u"ReDim a(Null)", Variant(), 94},
      {u"ReDim a(2) : a(0) = 1 : a(1) = 2 : a(2) = 3 : For Each x In a : r = r + x : Next",
       Variant(static_cast<std::int16_t>(6))},
      {u"For Each x In Bag : r = r & x : Next", Variant(u"123")},
      {u"For Each x In T : Next", Variant(), 451},
      {u"For Each x In 5 : Next", Variant(), 451},
      {u"For i = 1 To 10 Step 3 : r = r & i : Next", Variant(u"14710")},
      {u"For i = 3 To 1 Step -1 : r = r & i : If i = 2 Then Exit For\r\nNext", Variant(u"32")},
      {u"i = 0 : Do While i < 3 : i = i + 1 : Loop : r = i", Variant(static_cast<std::int16_t>(3))},
      {u"Select Case 2 : Case 1 : r = \"a\" : Case 2, 3 : r = \"b\" : Case Else : r = \"c\" : End Select",
       Variant(u"b")},
      {u"With T : .Value = 5 : r = .Value : End With", Variant(static_cast<std::int16_t>(5))},
      // Classes: Let and Get, Set, the default member, Me, private members, unknown classes.
      {u"Set b = New Box : b.V = 4 : r = b.V", Variant(static_cast<std::int16_t>(8))},
      {u"Set b = New Box : Set b.O = T : r = (b.O Is T)", Variant(true)},
      {u"Set b = New Box : r = b(3)", Variant(static_cast<std::int16_t>(30))},
      {u"Set b = New Box : r = (b.Self Is b)", Variant(true)},
      {u"Set b = New Box : b.Hidden", Variant(), 438},
      {u"Set b = New Box : b.O = 1", Variant(), 438},
      {u"trace = \"\" : Set b = New Box : trace = trace & \"a\" : Set b = Nothing : trace = trace & \"b\" : r = trace",
       Variant(u"IaTb")},
      {u"Set x = New Nope", Variant(), 506},
      {u"Const K = 1 : K = 2", Variant(), 501},
      {u"Set f = GetRef(\"Twice\") : r = f(21)", Variant(static_cast<std::int16_t>(42))},
      {u"Set f = GetRef(\"NoSuch\")", Variant(), 5},
      // Err and On Error.
      {u"On Error Resume Next : Err.Raise 1234, \"src\", \"desc\" : r = Err.Number & Err.Source & Err.Description",
       Variant(u"1234srcdesc"), 1234},
      {u"On Error Resume Next : Err.Raise 11 : r = Err.Description", Variant(u"Division by zero"), 11},
      {u"On Error Resume Next : Bad : r = Err.Number & trace", Variant(u"11"), 11},
      {u"On Error Resume Next : If 1 / 0 Then r = \"inside\"", Variant(u"inside"), 11},
      {u"On Error Resume Next : x = 1 / 0 : On Error GoTo 0 : r = Err.Number", Variant(static_cast<Integer>(0))},
      {u"Set o = Nothing : o.Foo", Variant(), 91},
      {u"x = 5 : x.Foo", Variant(), 424},
      {u"NoSuchSub 1", Variant(), 35},
      {u"Set o = GetObject(\"x\")", Variant(), 429},
      {u"Err.Raise 7", Variant(), 7},
      // Late binding to the host's objects.
      {u"T.Value = \"v\" : r = T.Value", Variant(u"v")},
      {u"r = T(21)", Variant(static_cast<Integer>(42))},
      {u"r = Echo(\"global\")", Variant(u"global")},
      {u"T.NoSuch", Variant(), 438},
      {u"T.Fail", Variant(), 9999},
      {u"x = 1 : Bag.Bump x : r = x", Variant(static_cast<Integer>(2))},
      {u"r = Bag.Wide + Bag.Huge", Variant(static_cast<double>((Int64(1) << 40) + 5))},
      // A property that takes no arguments hands them to its value's default member, for a read and a write.
      {u"r = H.Lines(1) & H.Lines.Count & H.Lines(0)", Variant(u"b2a")},
      {u"H.Lines(0) = \"z\" : r = H.Lines.Strings(0)", Variant(u"z")},
      // The same through a property of a table object that holds the list.
      {u"Set T.Value = H.Lines : T.Value(1) = \"y\" : r = T.Value(0) & H.Lines(1)", Variant(u"zy")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Code));
    Open(String(cVBSnippetLibrary) + u"On Error Resume Next\r\n" + c.Code + u"\r\nn = Err.Number\r\n");
    ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
    EXPECT_EQ(Variant(c.Error), VarAsType(Eval(u"n"), varInteger));
    if (c.Error == 0 || !c.Expected.IsEmpty()) {
      const Variant r = Eval(u"r");
      EXPECT_EQ(c.Expected.VType(), r.VType());
      EXPECT_EQ(c.Expected, r);
    }
  }
  // Host integer kinds the language lacks arrive as Long, or as Double when they do not fit.
  Open(String());
  EXPECT_EQ(varInteger, Eval(u"Bag.Wide").VType());
  EXPECT_EQ(varDouble, Eval(u"Bag.Huge").VType());
}

// The library as scripts reach it: built-ins, constants, RegExp and the script-text functions.
TEST_F(VBScriptBackend, TheLibraryAtScriptLevel) {
  struct TCase {
    const char16_t* Code;      // sets r, or fails
    const char16_t* Expected;  // TypeName(r) & ":" & r
    Integer Error = 0;         // Err.Number at the end
  };
  const TCase cases[] = {
      {u"r = Len(\"abc\")", u"Long:3"},
      {u"r = Len(Null)", u"Null:"},
      {u"r = Mid(\"abcdef\", 2, 3)", u"String:bcd"},
      {u"r = Left(\"abc\", -1)", u"Empty:", 5},
      {u"r = Len()", u"Empty:", 450},
      // A script procedure of a built-in's name wins.
      {u"Function UCase(x)\r\n  UCase = \"mine\"\r\nEnd Function\r\nr = UCase(\"a\")", u"String:mine"},
      {u"vbCrLf = 1", u"Empty:", 501},
      {u"r = (vbCrLf = Chr(13) & Chr(10))", u"Boolean:True"},
      {u"Set re = New RegExp : re.Pattern = \"\\d\" : re.Global = True\r\n"
       u"For Each m In re.Execute(\"a1b2\") : r = r & m.Value & m.FirstIndex : Next",
       u"String:1123"},
      {u"Set re = CreateObject(\"VBScript.RegExp\") : re.Pattern = \"(b)\" : r = re.Replace(\"abc\", \"[$1]\")",
       u"String:a[b]c"},
      {u"Set re = New RegExp : re.Pattern = \"(\" : r = re.Test(\"x\")", u"Empty:", 5017},
      // A property that takes no arguments hands them to its value's default member.
      {u"Set re = New RegExp : re.Pattern = \"(a)(b)\" : Set m = re.Execute(\"ab\")(0)\r\n"
       u"r = m.SubMatches(1) & m.SubMatches.Item(0) & re.Execute(\"ab\")(0).SubMatches(0)",
       u"String:baa"},
      {u"Set re = New RegExp : re.Pattern = \"(a)\" : r = re.Execute(\"a\")(0).SubMatches(3)", u"Empty:", 5},
      {u"Execute \"x = 1\" : r = x", u"Integer:1"},
      {u"Function F()\r\n  Execute \"y = 5\"\r\n  F = y\r\nEnd Function\r\nr = F() & \"|\" & IsEmpty(y)",
       u"String:5|True"},
      {u"Execute \"x = \" : r = 1", u"Integer:1", 1023},  // "Expected expression", caught where Execute ran
      {u"r = Eval(\"1 + 2 * 3\")", u"Integer:7"},
      {u"Err.Raise 9999 : r = Err.Description", u"String:Unknown runtime error", 9999},
      {u"Err.Raise vbObjectError + 1, \"src\", \"d\" : r = (Err.Number - vbObjectError) & Err.Source & Err.Description",
       u"String:1srcd", vbObjectErrorForTests + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Code));
    Open(String(u"On Error Resume Next\r\n") + c.Code + u"\r\nn = Err.Number\r\n");
    ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
    EXPECT_EQ(Variant(c.Error), VarAsType(Eval(u"n"), varInteger));
    EXPECT_EQ(String(c.Expected), VarToStr(Eval(u"TypeName(r) & \":\" & r")));
  }
  // A Sub that ExecuteGlobal defines is the host's to call by name.
  Open(u"ExecuteGlobal \"Sub Later(x) : T.Echo x : End Sub\"");
  ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
  Variant args[] = {Variant(u"later")}, result;
  EXPECT_TRUE(Backend->Call(u"Later", args, result));
  EXPECT_EQ(VarToStr(Probe->Last), u"later");
}

// Counting and summing keep the language's types and errors wherever the names live: script-level names,
// a procedure's undeclared names and its declared ones are read and written by different paths.
TEST_F(VBScriptBackend, LoopsAndArithmeticKeepTheirTypesInEveryScope) {
  struct TCase {
    const char16_t* Names;     // the names the code uses
    const char16_t* Code;      // sets r, or fails
    const char16_t* Expected;  // TypeName(r) & ":" & r
    Integer Error = 0;         // Err.Number at the end
  };
  const TCase cases[] = {
      // Integer to Long to Double, in the counter and in what it sums.
      {u"i, r", u"For i = 32766 To 32768 : r = r & TypeName(i) : Next", u"String:IntegerIntegerLong"},
      {u"i, r", u"For i = -32767 To -32769 Step -1 : r = r & TypeName(i) : Next", u"String:IntegerIntegerLong"},
      {u"i, s, r", u"s = 2147483646 : For i = 1 To 2 : s = s + 1 : r = r & TypeName(s) : Next : r = r & s",
       u"String:LongDouble2147483648"},
      {u"i, x, r", u"x = 1 : For i = 1 To 40 : x = x * 2 : If i = 15 Or i = 31 Then r = r & TypeName(x)\r\nNext\r\n"
       u"r = r & TypeName(x) & x",
       u"String:LongDoubleDouble1099511627776"},
      {u"x, r", u"x = -32767 : x = x - 1 : r = TypeName(x) & x : x = x - 1 : r = r & TypeName(x) & x",
       u"String:Integer-32768Long-32769"},
      {u"i, s, r", u"s = 0 : For i = 1 To 1000 : s = s + i : Next : r = s", u"Long:500500"},
      {u"i, s, r", u"For i = 1 To 3 : s = s + i : Next : r = s", u"Integer:6"},  // from Empty
      {u"x, r", u"x = 1.5 : r = x + 1", u"Double:2.5"},
      {u"x, r", u"x = 1 : r = (x = 1.0) & (x < 1.5) & (2.5 > x) & (x <> 1)", u"String:TrueTrueTrueFalse"},
      {u"x, r", u"x = 1E+308 : r = x * 10", u"Empty:", 6},
      {u"x, r", u"x = 1.7E+308 : r = x + x", u"Empty:", 6},
      {u"x, r", u"x = \"2\" : r = x + 1", u"Double:3"},
      {u"x, r", u"x = \"a\" : r = x - 1", u"Empty:", 13},
      {u"x, r", u"x = Null : r = x + 1", u"Null:"},
      // The counter changed in the body; the end and the step evaluated once.
      {u"i, r", u"For i = 1 To 10 : r = r & i : i = i + 2 : Next", u"String:14710"},
      {u"i, r", u"For i = 1 To 3 : r = r & i & TypeName(i) : i = i + 0.5 : Next", u"String:1Integer2.5Double"},
      {u"i, e, r", u"e = 3 : For i = 1 To e : e = 10 : r = r & i : Next", u"String:123"},
      {u"i, st, r", u"st = 1 : For i = 1 To 5 Step st : st = 2 : r = r & i : Next", u"String:12345"},
      {u"i, r", u"For i = 1 To 3 : Next : r = i", u"Integer:4"},
      // Step 0 and negative steps.
      {u"i, c, r", u"For i = 1 To 3 Step 0 : c = c + 1 : If c = 5 Then Exit For\r\nNext\r\nr = c & \",\" & i",
       u"String:5,1"},
      {u"i, c, r", u"For i = 3 To 1 Step 0 : c = c + 1 : Next : r = \"n\" & c", u"String:n"},
      {u"i, r", u"For i = 10 To 1 Step -3 : r = r & i & \" \" : Next : r = r & i", u"String:10 7 4 1 -2"},
      {u"x, r", u"For x = 1 To 0 Step -0.25 : r = r & x & \" \" : Next", u"String:1 0.75 0.5 0.25 0 "},
      // Array elements as the bounds, as what is summed, and as the counter through a by-reference parameter.
      {u"a, i, r", u"ReDim a(1) : a(0) = 2 : a(1) = 4 : For i = a(0) To a(1) : r = r & i : Next", u"String:234"},
      {u"a, i, r", u"ReDim a(0) : For i = 1 To 4 : a(0) = a(0) + i : Next : r = a(0)", u"Integer:10"},
      {u"a, r", u"ReDim a(1) : CountTo3 a(1) : r = a(1)", u"Integer:4"},
  };
  const String library = u"Sub CountTo3(x)\r\n  For x = 1 To 3 : Next\r\nEnd Sub\r\n";
  for (const TCase& c : cases) {
    const String code = c.Code;
    const String scopes[] = {
        code,
        u"Function Run()\r\n" + code + u"\r\nRun = r\r\nEnd Function\r\nr = Run()",
        u"Function Run()\r\nDim " + String(c.Names) + u"\r\n" + code + u"\r\nRun = r\r\nEnd Function\r\nr = Run()",
    };
    for (const String& text : scopes) {
      SCOPED_TRACE(StringToUTF8(text));
      Open(library + u"On Error Resume Next\r\n" + text + u"\r\nn = Err.Number\r\n");
      ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
      EXPECT_EQ(Variant(c.Error), VarAsType(Eval(u"n"), varInteger));
      EXPECT_EQ(String(c.Expected), VarToStr(Eval(u"TypeName(r) & \":\" & r")));
    }
  }
}

// A procedure's undeclared names are its own on each call: a recursive call has its own, and one made after
// a script-level variable of the name came into being uses that.
TEST_F(VBScriptBackend, UndeclaredNamesOfProceduresAreTheirCallsOwn) {
  Open(u"Function Sum(k)\r\n  part = k\r\n  If k > 0 Then Sum = Sum(k - 1) + part Else Sum = 0\r\nEnd Function\r\n"
       u"Function Bump()\r\n  x = x + 1\r\n  Bump = x\r\nEnd Function\r\n"
       u"r = Sum(4) & \",\" & Bump() & Bump()\r\nExecuteGlobal \"x = 5\"\r\nr = r & \",\" & Bump() & x");
  ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
  EXPECT_EQ(Variant(u"10,11,66"), Eval(u"r"));
}

TEST_F(VBScriptBackend, UncaughtErrorsNameTheirLineAndTheCallerSeesNoHandler) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Description;
    Integer Line;  // 0-based
  };
  const TCase cases[] = {
      {u"x = 1\r\ny = 1 / 0\r\nz = 1", u"Division by zero", 1},
      {u"Sub S()\r\n  q = \"a\" * 2\r\nEnd Sub\r\nS", u"Type mismatch", 1},
      {u"Option Explicit\r\nDim a\r\na = 1\r\nb = 2", u"Variable is undefined: 'b'", 3},
      {u"Set x = New Missing", u"Class not defined: 'Missing'", 0},
      {u"x = 1\r\nErr.Raise 1000, \"mine\", \"custom\"", u"custom", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    Open(c.Text);
    ASSERT_EQ(1u, Errors.size());
    EXPECT_EQ(c.Description, Errors[0].Description);
    EXPECT_EQ(c.Line, Errors[0].Line);
  }
  EXPECT_EQ(u"mine", Errors[0].Source);
  Open(u"x = 1 / 0");
  EXPECT_EQ(u"VBScript runtime error", Errors[0].Source);
  // A compile error runs nothing.
  Open(u"x = 1\r\nIf Then");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(u"VBScript compilation error", Errors[0].Source);
  EXPECT_EQ(1, Errors[0].Line);
  EXPECT_TRUE(Eval(u"x").IsEmpty());
}

TEST_F(VBScriptBackend, CallsByNameBindByReferenceArguments) {
  Open(u"Sub BeforeAction(Action, SkipAction)\r\n  SkipAction = True\r\nEnd Sub\r\n"
       u"Function Sum(a, b)\r\n  Sum = a + b\r\nEnd Function\r\nstarted = 1");
  ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
  std::vector<Variant> args{Variant(u"act"), Variant(false)};
  Variant result;
  EXPECT_TRUE(Backend->Call(u"BeforeAction", args, result));
  EXPECT_EQ(Variant(true), args[1]);
  std::vector<Variant> two{Variant(2), Variant(3)};
  EXPECT_TRUE(Backend->Call(u"sum", two, result));
  EXPECT_EQ(Variant(static_cast<Integer>(5)), result);
  // An unknown name calls nothing; a wrong count is 450.
  EXPECT_FALSE(Backend->Call(u"NoSuch", two, result));
  EXPECT_FALSE(Backend->Call(u"started", two, result));
  EXPECT_TRUE(Errors.empty());
  std::vector<Variant> one{Variant(1)};
  EXPECT_TRUE(Backend->Call(u"Sum", one, result));
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(u"Wrong number of arguments or invalid property assignment: 'Sum'", Errors[0].Description);
  // Each open starts fresh.
  Open(u"x = 1");
  EXPECT_FALSE(Backend->Call(u"Sum", two, result));
  EXPECT_TRUE(Eval(u"started").IsEmpty());
}

TEST_F(VBScriptBackend, ScriptObjectsKeptPastTheirOpenFailCleanly) {
  Open(String(cVBSnippetLibrary) + u"Set b = New Box\r\nb.V = 21\r\nSet T.Value = b\r\n"
                                   u"Set f = GetRef(\"Twice\")\r\nSet Value = f");
  ASSERT_TRUE(Errors.empty()) << StringToUTF8(LastError());
  // While open, the host reaches the instance's public members and its default member.
  Ref<IDispatch> box = Supports<IDispatch>(Probe->Value.AsInterface());
  ASSERT_TRUE(box);
  DISPID id = -1;
  ASSERT_EQ(S_OK, DispatchGetIDOfName(box.get(), u"V", id));
  Variant v;
  EXPECT_EQ(S_OK, DispatchInvoke(box.get(), id, DISPATCH_PROPERTYGET, {}, &v));
  EXPECT_EQ(Variant(static_cast<std::int16_t>(42)), v);
  EXPECT_EQ(DISP_E_UNKNOWNNAME, DispatchGetIDOfName(box.get(), u"Hidden", id));
  EXPECT_EQ(S_OK, DispatchInvoke(box.get(), DISPID_VALUE, DISPATCH_METHOD, {Variant(2)}, &v));
  EXPECT_EQ(Variant(static_cast<Integer>(20)), v);
  // An error inside reaches the host with the language's number.
  TExcepInfo ex;
  EXPECT_EQ(DISP_E_EXCEPTION, DispatchInvoke(box.get(), DISPID_VALUE, DISPATCH_METHOD, {Variant(u"x")}, &v, &ex));
  EXPECT_EQ(static_cast<HRESULT>(0x800A000Du), ex.scode);
  // Off the engine's thread.
  HRESULT foreign = S_OK;
  std::thread([&] { foreign = DispatchInvoke(box.get(), DISPID_VALUE, DISPATCH_METHOD, {Variant(2)}, &v); }).join();
  EXPECT_EQ(RPC_E_WRONG_THREAD, foreign);
  // After the open: disconnected, and the last release touches nothing of the engine.
  Ref<IDispatch> ref = Supports<IDispatch>(Global->Value.AsInterface());
  ASSERT_TRUE(ref);
  Backend->Close();
  EXPECT_EQ(RPC_E_DISCONNECTED, DispatchInvoke(box.get(), id, DISPATCH_PROPERTYGET, {}, &v));
  EXPECT_EQ(RPC_E_DISCONNECTED, DispatchInvoke(ref.get(), DISPID_VALUE, DISPATCH_METHOD, {Variant(1)}, &v));
  Backend.reset();
  EXPECT_EQ(RPC_E_DISCONNECTED, DispatchInvoke(box.get(), id, DISPATCH_PROPERTYGET, {}, &v));
  Probe->Value = Variant();
  box = nullptr;
  ref = nullptr;
  Global->Value = Variant();
}

// A counter class registered in the process (a server library's classes, which the class registry's own tests
// load, are made the same way once registered).
class TScriptCounter : public TZCTableDispatchWrapper<TScriptCounter> {
 public:
  static const TDispatchTable<TScriptCounter>& DispatchMembers() {
    using S = TScriptCounter;
    static const TDispatchTable<S> table{
        {u"Increment", 200, dkMethod, 0, [](S& s, std::span<Variant>) { return Variant(++s.FCount); }},
    };
    return table;
  }

 private:
  Integer FCount = 0;
};

TEST_F(VBScriptBackend, CreateObjectMakesRegisteredClassesAndNamesTheProgIDItCannotMake) {
  TempDir home;
  TScopedEnv env("LUMACRON_COMMON_APPDATA", home.Str());
  RegisterComClass(cCounterClass, u"Lumacron.TestCounter",
                   Ref<IClassFactory>(Make<TComClassFactory<TScriptCounter, IDispatch>>()));
  Open(String());
  auto* host = dynamic_cast<IVBScriptBuiltinHost*>(Backend.get());
  ASSERT_TRUE(host);
  Probe->Value = host->CreateObject(u"Lumacron.TestCounter");
  EXPECT_EQ(Variant(static_cast<Integer>(1)), VarAsType(Eval(u"T.Value.Increment"), varInteger)) << StringToUTF8(LastError());
  Probe->Value = Variant();
  Backend->Close();
  UnregisterComClass(cCounterClass);
  try {
    host->CreateObject(u"No.Such.Class");
    FAIL();
  } catch (const EVBScriptRuntimeError& e) {
    EXPECT_EQ(429, e.Number());
    EXPECT_EQ(u"ActiveX component can't create object: 'No.Such.Class'", e.Message());
  }
}

TEST_F(VBScriptBackend, SyntaxChecksAndExpressions) {
  TScriptErrorInfo error;
  EXPECT_TRUE(Backend->CheckSyntax(u"x = 1\r\nIf x Then x = 2", error));
  EXPECT_FALSE(Backend->CheckSyntax(u"x = 1\r\nx = ", error));
  EXPECT_EQ(1, error.Line);
  Open(u"Dim X, Y\r\nX = \"7\"\r\nY = \"abc\"");
  EXPECT_EQ(Variant(true), Eval(u"X > 5 And Y = \"abc\""));
  Eval(u"1 +* 2");
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(u"VBScript compilation error", Errors[0].Source);
  Eval(u"1 + (2 / 0)");
  ASSERT_EQ(2u, Errors.size());
  EXPECT_EQ(u"Division by zero", Errors[1].Description);
}

class VBScriptLimitedBackend : public VBScriptBackend {
 public:
  VBScriptLimitedBackend() : VBScriptBackend(TVBScriptLimits{4096, 3000}) {}
};

TEST_F(VBScriptLimitedBackend, RunawayRecursionAndGrowthFailOnARunThread) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Description;
  };
  const TCase cases[] = {
      {u"Function R(n)\r\n  R = R(n + 1)\r\nEnd Function\r\nx = R(1)", u"Out of stack space"},
      {u"s = \"ab\"\r\nDo\r\n  s = s & s\r\nLoop", u"Out of memory"},
      {u"ReDim a(100000)", u"Out of memory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Text));
    std::thread([&] { Open(c.Text); }).join();
    ASSERT_EQ(1u, Errors.size());
    EXPECT_EQ(c.Description, Errors[0].Description);
  }
}

class VBScriptBackendConcurrency : public VBScriptBackend {};

TEST_F(VBScriptBackendConcurrency, AnInterruptStopsLoopsThatResumeNext) {
  // A For loop inside a procedure, over its declared names and over undeclared ones.
  for (const char16_t* text :
       {u"On Error Resume Next\r\nDo : Loop", u"On Error Resume Next\r\nDo\r\n  x = 1 / 0\r\nLoop",
        u"Sub Count()\r\n  Dim s, i\r\n  For i = 1 To 2000000000 : s = s + i : Next\r\nEnd Sub\r\nOn Error Resume Next\r\nCount",
        u"Sub Count()\r\n  For i = 1 To 2000000000 : s = s + i : Next\r\nEnd Sub\r\nOn Error Resume Next\r\nCount"}) {
    SCOPED_TRACE(StringToUTF8(text));
    String caught;
    std::atomic<bool> started{false};
    std::thread runner([&] {
      started = true;
      try {
        Open(text);
      } catch (const Exception& e) {
        caught = e.Message();
      }
    });
    while (!started) SystemClock().Sleep(1);
    SystemClock().Sleep(30);
    Backend->Interrupt();
    runner.join();
    Backend->ClearInterrupt();
    EXPECT_EQ(u"Script execution interrupted.", caught);
  }
}

TEST_F(VBScriptBackendConcurrency, TwoEnginesRunAtOnce) {
  const String text = String(cVBSnippetLibrary) +
                      u"Set b = New Box\r\nFor i = 1 To 20000\r\n  b.V = i\r\n  s = s + Fact(5)\r\nNext\r\nr = b.V";
  std::unique_ptr<TScriptBackend> other = CreateVBScriptBackend();
  Variant mine, theirs;
  auto run = [&text](TScriptBackend& backend, Variant& result) {
    backend.Open(text, {});
    backend.Evaluate(u"s & \",\" & r", result);
    backend.Close();
  };
  std::thread a([&] { run(*Backend, mine); });
  std::thread b([&] { run(*other, theirs); });
  a.join();
  b.join();
  EXPECT_EQ(Variant(u"2400000,40000"), mine);
  EXPECT_EQ(mine, theirs);
}

}  // namespace
}  // namespace Kestrix::Testing
