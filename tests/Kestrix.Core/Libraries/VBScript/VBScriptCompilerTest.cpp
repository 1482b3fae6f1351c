/*
 * Exercises a VBScript compiler through CompileVBScript, which takes a text, a mode and an
 * optional scope and returns either a unit or one error with number, description, line and column.
 * Tests of accepted text mostly print the unit back with ToText and compare strings, while others
 * walk the tree, the symbol tables or the class members. Tests of refused text compare the error's
 * number and place. The limits on size and depth are tried with generated scripts, and the last
 * test reads scripts from a fixture folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Libraries/VBScript/Kestrix.Core.Scripting.VBScript.Compiler.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Folds both outcomes into one string, so a single comparison covers success and failure. A script
// that should compile but does not shows its error in the failed comparison, as in "error 1025
// Expected end of statement at 1:2". With annotated set, names carry the suffixes that tell how
// they were resolved.
String Shape(const String& text, TVBCompileMode mode = TVBCompileMode::Statements, bool annotated = false) {
  const TVBCompileResult r = CompileVBScript(text, mode);
  // The unit is read only after this check, so a failed compile returns here before r.Unit is
  // dereferenced.
  if (!r.Ok())
    return u"error " + IntToStr(r.Error.Number) + u" " + r.Error.Description + u" at " + IntToStr(r.Error.Line) +
           u":" + IntToStr(r.Error.Column);
  return r.Unit->ToText(annotated);
}

struct TShapeCase {
  const char16_t* Text;
  const char16_t* Shape;
};

class VBScriptCompiler : public ::testing::Test {};

// Every statement form, printed back in its one canonical form (operands of operators in parentheses).
TEST_F(VBScriptCompiler, StatementsCompileToTheirShape) {
  // Several forms differ only by blanks or parentheses. "f (x)" and "f(x)" both pass the
  // parenthesised expression (x) as one argument, hence the double parentheses in the output. In
  // "f (x) + 1, y" the parentheses are just the start of a larger expression and vanish. "f()" is
  // a call without arguments. In the one-line "If a Then If b Then c Else d" the Else belongs to
  // the inner If.
  const TShapeCase cases[] = {
      {u"x = 1 + 2 * 3", u"x = 1 + (2 * 3)\n"},
      {u"Set o = Nothing", u"Set o = Nothing\n"},
      {u"Let y = \"a\"\"b\"", u"y = \"a\"\"b\"\n"},
      {u"Dim a, b(3), c(2, 4), d()", u"Dim a, b(3), c(2, 4), d()\n"},
      {u"ReDim Preserve a(n + 1, 2)", u"ReDim Preserve a(n + 1, 2)\n"},
      {u"Const A = -5, B = \"t\", C = #2024-01-31#", u"Const A = -5, B = \"t\", C = #2024-01-31 00:00:00#\n"},
      {u"Private p : Public q", u"Dim p\nDim q\n"},
      {u"Erase arr", u"Erase arr\n"},
      {u"Randomize", u"Call Randomize\n"},
      {u"On Error Resume Next\nOn Error GoTo 0", u"On Error Resume Next\nOn Error GoTo 0\n"},
      {u"If a Then b Else c", u"If a Then\n  Call b\nElse\n  Call c\nEnd If\n"},
      {u"If a Then b : c Else d : e", u"If a Then\n  Call b\n  Call c\nElse\n  Call d\n  Call e\nEnd If\n"},
      {u"If a Then If b Then c Else d", u"If a Then\n  If b Then\n    Call c\n  Else\n    Call d\n  End If\nEnd If\n"},
      {u"If a Then\n x = 1\nElseIf b Then\n x = 2\nElse\n x = 3\nEnd If",
       u"If a Then\n  x = 1\nElseIf b Then\n  x = 2\nElse\n  x = 3\nEnd If\n"},
      {u"Select Case v\nCase 1, 2\n a\nCase \"x\"\nCase Else\n b\nEnd Select",
       u"Select Case v\nCase 1, 2\n  Call a\nCase \"x\"\nCase Else\n  Call b\nEnd Select\n"},
      {u"For i = 1 To 10 Step -2\n s = s + i\nNext", u"For i = 1 To 10 Step -2\n  s = s + i\nNext\n"},
      {u"For Each f In fs\nNext f", u"For Each f In fs\nNext\n"},
      {u"Do While x < 3\n x = x + 1\nLoop", u"Do While x < 3\n  x = x + 1\nLoop\n"},
      {u"Do\nLoop Until x", u"Do\nLoop Until x\n"},
      {u"Do\n Exit Do\nLoop", u"Do\n  Exit Do\nLoop\n"},
      {u"While x\nWend", u"While x\nWend\n"},
      {u"With a\n .b = 1\n With .c\n  .d .e\n End With\nEnd With",
       u"With a\n  .b = 1\n  With .c\n    Call .d(.e)\n  End With\nEnd With\n"},
      {u"Call f(1, 2)", u"Call f(1, 2)\n"},
      {u"Call f", u"Call f\n"},
      {u"f 1, , 3", u"Call f(1,, 3)\n"},
      {u"f (x)", u"Call f((x))\n"},
      {u"f(x)", u"Call f((x))\n"},
      {u"f (x), y", u"Call f((x), y)\n"},
      {u"f (x) + 1, y", u"Call f(x + 1, y)\n"},
      {u"f()", u"Call f\n"},
      {u"m () ()", u"Call m()()\n"},
      {u"O++E= False", u"Call O((++E) = False)\n"},
      {u"a.b(1).c = d(2)", u"a.b(1).c = d(2)\n"},
      {u"obj.Method 1, \"two\"", u"Call obj.Method(1, \"two\")\n"},
      {u"x = obj.End + o.If(1)", u"x = obj.End + o.If(1)\n"},
      {u"[my var] = 1", u"[my var] = 1\n"},
      {u"x = Eval(\"1\") : Execute \"y = 1\" : ExecuteGlobal s : Set r = GetRef(\"f\")",
       u"x = Eval(\"1\")\nCall Execute(\"y = 1\")\nCall ExecuteGlobal(s)\nSet r = GetRef(\"f\")\n"},
      {u"Stop", u"Stop\n"},
      {u"x = 1 ' note\nRem all of this\ny = 2 : Rem more", u"x = 1\ny = 2\n"},
      {u"x = 1 + _\n    2", u"x = 1 + 2\n"},
  };
  // The source text is added to the message because the loop runs many cases under one test, and
  // the line number alone would not tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(Shape(c.Text), c.Shape) << StringToUTF8(c.Text);
}

TEST_F(VBScriptCompiler, OperatorsBindByTheLanguagesPrecedence) {
  // Unary minus sits between ^ and *: "-2 ^ 2" negates the power, but "-a * b" negates a first. An
  // exponent may still carry its own sign, as in "2 ^ -3". Operators of equal rank group from the
  // left, ^ and Imp included, so "2 ^ 3 ^ 2" is (2 ^ 3) ^ 2. "&O17" and "&17" are both octal, 1 *
  // 8 + 7 = 15.
  const TShapeCase cases[] = {
      {u"-2 ^ 2", u"-(2 ^ 2)"},
      {u"-a * b", u"(-a) * b"},
      {u"2 ^ -3", u"2 ^ (-3)"},
      {u"2 ^ 3 ^ 2", u"(2 ^ 3) ^ 2"},
      {u"a * b \\ c Mod d + e & f", u"((((a * b) \\ c) Mod d) + e) & f"},
      {u"a & b = c", u"(a & b) = c"},
      {u"a = b = c", u"(a = b) = c"},
      {u"a < b Is c", u"(a < b) Is c"},
      {u"Not a = b", u"Not (a = b)"},
      {u"Not a And b Or c Xor d Eqv e Imp f", u"(((((Not a) And b) Or c) Xor d) Eqv e) Imp f"},
      {u"a Imp b Imp c", u"(a Imp b) Imp c"},
      {u"(a + b) * c", u"(a + b) * c"},
      {u"((x))", u"x"},
      {u"f((x), y + 1)", u"f((x), y + 1)"},
      {u"a.b(1).c", u"a.b(1).c"},
      {u"o Is Nothing", u"o Is Nothing"},
      {u"New Foo", u"New Foo"},
      {u"&HFF", u"255"},
      {u"&H8000", u"&H8000"},
      {u"&HFFFF&", u"65535"},
      {u"&H7FFFFFFF", u"2147483647"},
      {u"&O17 + &17", u"15 + 15"},
      {u".5 + 1E10 + 2.50", u"(0.5 + 10000000000.0) + 2.5"},
      {u"#1/31/2024 1:05 PM#", u"#2024-01-31 13:05:00#"},
      {u"# 2024-01-31 #", u"#2024-01-31 00:00:00#"},
      {u"True Or False And Null & Empty", u"True Or (False And (Null & Empty))"},
      {u"- - x * Not -y", u"(--x) * (Not -y)"},
  };
  // Expression mode prints a bare expression, so these expected texts have no line end, unlike
  // those of statements.
  for (const auto& c : cases) EXPECT_EQ(Shape(c.Text, TVBCompileMode::Expression), c.Shape) << StringToUTF8(c.Text);
}

// An integer literal is Integer, Long or Double by its size; &H and &O values keep their bits.
TEST_F(VBScriptCompiler, NumbersTakeTheTypeTheirSizeNeeds) {
  // Decimal literals widen at 32768 and again at 2147483648. For &H values the bit pattern
  // decides: &HFFFF fills 16 bits and reads as the Smallint -1, while &H10000 needs 32 bits and is
  // a positive Integer. A trailing & asks for the 32-bit type, so &H8000& is 32768 where &H8000 is
  // -32768. "1.0" stays Double although its value is whole.
  struct {
    const char16_t* Text;
    TVarType Type;
    double Value;
  } const cases[] = {
      {u"32767", varSmallint, 32767},     {u"32768", varInteger, 32768},
      {u"2147483648", varDouble, 2147483648.0}, {u"&HFF", varSmallint, 255},
      {u"&H8000", varSmallint, -32768},   {u"&HFFFF", varSmallint, -1},
      {u"&H10000", varInteger, 65536},    {u"&HFFFFFFFF", varInteger, -1},
      {u"&H8000&", varInteger, 32768},    {u"1.0", varDouble, 1},
  };
  for (const auto& c : cases) {
    const TVBCompileResult r = CompileVBScript(c.Text, TVBCompileMode::Expression);
    ASSERT_TRUE(r.Ok()) << StringToUTF8(c.Text);
    // Value is read as a literal below, so a tree of another kind has to stop the test here.
    ASSERT_EQ(r.Unit->Expression->Kind, TVBExprKind::Literal);
    EXPECT_EQ(r.Unit->Expression->Value->VType(), c.Type) << StringToUTF8(c.Text);
    // Exact comparison is fine here, since each value in the table is a whole number that a double
    // holds without rounding.
    EXPECT_EQ(r.Unit->Expression->Value->AsDouble(), c.Value) << StringToUTF8(c.Text);
  }
  const TVBCompileResult date = CompileVBScript(u"#1/31/2024 1:05 PM#", TVBCompileMode::Expression);
  ASSERT_TRUE(date.Ok());
  EXPECT_EQ(date.Unit->Expression->Value->VType(), varDate);
  // The date is written month first, and 1:05 PM has to become hour 13.
  EXPECT_DOUBLE_EQ(date.Unit->Expression->Value->AsDateTime(), EncodeDateTime(2024, 1, 31, 13, 5, 0, 0));
}

struct TErrorCase {
  const char16_t* Text;
  Integer Number;
  Integer Line;
  Integer Column;
};

TEST_F(VBScriptCompiler, TheFirstErrorStopsTheCompileWithItsNumberAndPlace) {
  // The place is that of the token that could not be accepted, or the end of the text when
  // something is still open. "If a Then\n b\n" therefore fails at 3:0, on the empty line after the
  // last line end. "Foo(a, b)" is reported at the start of the statement, because one argument in
  // parentheses is an expression but two are a list. Names clash regardless of case, and a Dim
  // clashes with a Sub of the same name.
  const TErrorCase cases[] = {
      {u"x = = 1", 1023, 1, 4},
      {u"x = 1 2", 1025, 1, 6},
      {u"Dim 5", 1010, 1, 4},
      {u"If a\n b\nEnd If", 1017, 1, 4},
      {u"If a Then\n b\n", 1014, 3, 0},
      {u"If a Then\nEnd Sub", 1012, 2, 4},
      {u"Next", 1055, 1, 0},
      {u"x = 1\n  Loop", 1038, 2, 2},
      {u"Wend", 1024, 1, 0},
      {u"For i = 1\nNext", 1013, 1, 9},
      {u"For i 1 To 2\nNext", 1011, 1, 6},
      {u"For i = 1 To 2\n", 1020, 2, 0},
      {u"For Each x y\nNext", 1046, 1, 11},
      {u"Do\n", 1019, 2, 0},
      {u"While x\n", 1018, 2, 0},
      {u"With x\nEnd If", 1029, 2, 4},
      {u"Select Case x\n y = 1\nEnd Select", 1021, 2, 1},
      {u"Sub S\nEnd Function", 1016, 2, 4},
      {u"Function F\nEnd Sub", 1015, 2, 4},
      {u"Sub S\n", 1014, 2, 0},
      {u"x = \"abc", 1033, 1, 4},
      {u"x = 1\ny = \"open", 1033, 2, 4},
      {u"x = 1 $ 2", 1032, 1, 6},
      {u"x = a _ b", 1032, 1, 6},
      {u"x = [abc", 1007, 1, 4},
      {u"x = (1", 1006, 1, 6},
      {u"Foo(a, b)", 1044, 1, 0},
      {u"m()(x), y", 1025, 1, 6},
      {u"o.Bar(a, b)", 1044, 1, 0},
      {u"Dim a : Dim a", 1041, 1, 12},
      {u"Sub S : End Sub\nSub s : End Sub", 1041, 2, 4},
      {u"Dim S\nSub S : End Sub", 1041, 2, 4},
      {u"Sub S(a, A) : End Sub", 1041, 1, 9},
      {u"Sub S(a)\n Dim a\nEnd Sub", 1041, 2, 5},
      {u"Const C = x", 1045, 1, 10},
      {u"Const C = 1 + 2", 1025, 1, 12},
      {u"Dim a(n)", 1026, 1, 6},
      {u"ReDim a", 1005, 1, 7},
      {u"Exit Sub", 1039, 1, 0},
      {u"Sub S\n Exit Function\nEnd Sub", 1039, 2, 1},
      {u"Exit For", 1039, 1, 0},
      {u"Do\n Exit For\nLoop", 1039, 2, 1},
      {u"x = Me", 1037, 1, 4},
      {u"Sub S\n Me.x = 1\nEnd Sub", 1037, 2, 1},
      {u"Property Get P\nEnd Property", 1048, 1, 0},
      {u"Public Property Get P\nEnd Property", 1048, 1, 7},
      {u"If a Then\n Sub S\n End Sub\nEnd If", 1002, 2, 1},
      {u"Sub A\n Sub B\n End Sub\nEnd Sub", 1002, 2, 1},
      {u"x = 1\nOption Explicit", 1002, 2, 0},
      {u"On Error GoTo 1", 1002, 1, 14},
      {u"x = #13/45/2024#", 1002, 1, 4},
      {u"x = &HFFFFFFFFF", 1031, 1, 4},
      {u"Do While a\nLoop Until b", 1025, 2, 5},
      {u"Class C\n x = 1\nEnd Class", 1024, 2, 1},
      {u"Class C\nEnd Sub", 1047, 2, 4},
      {u"Class C\n Public Default Property Get A\n End Property\n Public Default Function B\n End Function\nEnd Class",
       1052, 4, 1},
      {u"Class C\n Private Default Function B\n End Function\nEnd Class", 1057, 2, 9},
      {u"Class C\n Public Default Property Let B(v)\n End Property\nEnd Class", 1058, 2, 1},
      {u"Class C\n Public Default x\nEnd Class", 1056, 2, 1},
      {u"Class C\n Sub Class_Initialize(a)\n End Sub\nEnd Class", 1053, 2, 5},
      {u"Class C\n Sub class_terminate(a)\n End Sub\nEnd Class", 1053, 2, 5},
      {u"Class C\n Property Let P\n End Property\nEnd Class", 1054, 2, 14},
      {u"Class C\n Property Set P()\n End Property\nEnd Class", 1054, 2, 14},
      {u"Class C\n Property Put P\n End Property\nEnd Class", 1049, 2, 10},
      {u"Class C\n Property Get P\n End Sub\nEnd Class", 1050, 3, 5},
      {u"Class C\n Dim x\n Sub X : End Sub\nEnd Class", 1041, 3, 5},
      {u"Class C\n Property Get P : End Property\n Property Get P : End Property\nEnd Class", 1041, 3, 14},
  };
  // A case that compiles by mistake ends the test at the ASSERT, since its error fields would mean
  // nothing. Wrong numbers or places are collected over the remaining cases.
  for (const auto& c : cases) {
    const TVBCompileResult r = CompileVBScript(c.Text, TVBCompileMode::Statements);
    ASSERT_FALSE(r.Ok()) << StringToUTF8(c.Text);
    EXPECT_EQ(r.Error.Number, c.Number) << StringToUTF8(c.Text);
    // This ties the description to the shared text table. It would still pass if the table held a
    // wrong text, which is why the next test spells the texts out.
    EXPECT_EQ(r.Error.Description, VBScriptErrorText(c.Number)) << StringToUTF8(c.Text);
    EXPECT_EQ(r.Error.Line, c.Line) << StringToUTF8(c.Text);
    EXPECT_EQ(r.Error.Column, c.Column) << StringToUTF8(c.Text);
  }
}

TEST_F(VBScriptCompiler, ErrorTextsAreTheLanguages) {
  // These strings are written out rather than taken from the compiler, so a change of wording in
  // VBScriptErrorText shows up here.
  const std::pair<Integer, const char16_t*> cases[] = {
      {1002, u"Syntax error"},
      {1010, u"Expected identifier"},
      {1024, u"Expected statement"},
      {1025, u"Expected end of statement"},
      {1032, u"Invalid character"},
      {1033, u"Unterminated string constant"},
      {1041, u"Name redefined"},
      {1044, u"Cannot use parentheses when calling a Sub"},
      {1045, u"Expected literal constant"},
      {1014, u"Expected 'End'"},
      {1020, u"Expected 'Next'"},
      {1019, u"Expected 'Loop'"},
      {1017, u"Expected 'Then'"},
      {1013, u"Expected 'To'"},
      {1018, u"Expected 'Wend'"},
      {1037, u"Invalid use of 'Me' keyword"},
      {1048, u"Must be defined inside a Class"},
      {1052, u"Cannot have multiple default property/method in a Class"},
      {1053, u"Class initialize or terminate do not have arguments"},
      {1054, u"Property set or let must have at least one argument"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(VBScriptErrorText(number), text) << number;
  EXPECT_EQ(String(cVBScriptErrorSource), u"VBScript compilation error");
}


TEST_F(VBScriptCompiler, ExpressionModeTakesOneExpressionOnly) {
  // Line ends and blanks around the expression are skipped, and = compares here instead of
  // assigning.
  EXPECT_EQ(Shape(u"\r\n a = 1 And b <> \"x\" \r\n", TVBCompileMode::Expression), u"(a = 1) And (b <> \"x\")");
  EXPECT_EQ(Shape(u"Dim x", TVBCompileMode::Expression), u"error 1023 Expected expression at 1:0");
  EXPECT_EQ(Shape(u"If a Then b", TVBCompileMode::Expression), u"error 1023 Expected expression at 1:0");
  // In statement mode "a b" would be a call of a with the argument b. An expression has no such
  // form, so b at column 2 is surplus.
  EXPECT_EQ(Shape(u"a b", TVBCompileMode::Expression), u"error 1025 Expected end of statement at 1:2");
  EXPECT_EQ(Shape(u"", TVBCompileMode::Expression), u"error 1023 Expected expression at 1:0");
}

// Names in procedures go to slots, script-level names and class members to their tables, the rest waits for
// the first use at run time.
TEST_F(VBScriptCompiler, NamesAreResolvedOnceToSlotsTablesOrLater) {
  // The script gives each kind of name a use. g, F, K and late take global entries 0 to 3 in that
  // order. Inside F the parameters come first, then t, then fresh, which ReDim declares as it
  // goes. other is never declared, and obj is merely assigned, so both stay open.
  const String text =
      u"Dim g\n"
      u"Function F(a, ByVal b)\n"
      u"  Dim t\n"
      u"  t = a + b + g + other\n"
      u"  ReDim fresh(2)\n"
      u"  F = F(t, 1) + fresh(0)\n"
      u"End Function\n"
      u"Class K\n"
      u"  Private m\n"
      u"  Public Property Get V()\n"
      u"    V = m + g\n"
      u"  End Property\n"
      u"End Class\n"
      u"g = F(1, 2) : Set obj = New K : ReDim late(1)\n";
  // The suffixes read @G for a global entry, @L for a procedure's slot, @M for a class member, @R
  // for the procedure's own result and @? for a name left to run time. In "F = F(t, 1)" the same
  // name is resolved twice: the assigned F is the result, the F with arguments is the global
  // function.
  EXPECT_EQ(Shape(text, TVBCompileMode::Statements, true),
            u"Dim g@G0\n"
            u"Public Function F(ByRef a, ByVal b)\n"
            u"  Dim t@L2\n"
            u"  t@L2 = ((a@L0 + b@L1) + g@G0) + other@?\n"
            u"  ReDim fresh@L3(2)\n"
            u"  F@R = F@G1(t@L2, 1) + fresh@L3(0)\n"
            u"End Function\n"
            u"Class K\n"
            u"  Private m@M0\n"
            u"  Public Property Get V()\n"
            u"    V@R = m@M0 + g@G0\n"
            u"  End Property\n"
            u"End Class\n"
            u"g@G0 = F@G1(1, 2)\n"
            u"Set obj@? = New K@G2\n"
            u"ReDim late@G3(1)\n");
  const TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
  ASSERT_TRUE(r.Ok());
  const TVBProcedure* f = r.Unit->FindProcedure(u"f");
  ASSERT_NE(f, nullptr);
  // The position in SlotNames is the number after @L, so the order matters as much as the names:
  // fresh is at index 3 and prints as fresh@L3.
  EXPECT_EQ(f->SlotNames, (std::vector<String>{u"a", u"b", u"t", u"fresh"}));
  // K is a class and is found by FindClass alone, although it shares the global numbering with
  // procedures and variables. Lookups ignore case.
  EXPECT_EQ(r.Unit->FindProcedure(u"K"), nullptr);
  EXPECT_NE(r.Unit->FindClass(u"k"), nullptr);
}

TEST_F(VBScriptCompiler, AClassKeepsItsMembersDefaultAndEvents) {
  // The class mixes fields, events, property accessors and a method to show how they share one
  // member list. Counting in order of declaration gives mValue 0, mOwner 1, Tags 2, the two event
  // procedures 3 and 4, and Value 5. The Let for Value joins the entry made by its Get instead of
  // adding one.
  const String text =
      u"Class Item\r\n"
      u"  Private mValue, mOwner\r\n"
      u"  Public Tags(3)\r\n"
      u"  Private Sub Class_Initialize() : mValue = 0 : End Sub\r\n"
      u"  Private Sub Class_Terminate()\r\n  End Sub\r\n"
      u"  Public Default Property Get Value()\r\n    Value = mValue\r\n  End Property\r\n"
      u"  Public Property Let Value(v)\r\n    mValue = v\r\n  End Property\r\n"
      u"  Public Property Set Owner(o)\r\n    Set mOwner = o : Set Me.Self = Me\r\n  End Property\r\n"
      u"  Function Twice()\r\n    Twice = Value * 2\r\n  End Function\r\n"
      u"End Class\r\n";
  const TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
  ASSERT_TRUE(r.Ok()) << r.Error.Number << " " << r.Error.Line << ":" << r.Error.Column;
  const TVBClass* cls = r.Unit->FindClass(u"ITEM");
  ASSERT_NE(cls, nullptr);
  ASSERT_EQ(cls->Fields.size(), 3u);
  EXPECT_TRUE(cls->Fields[2].IsArray);
  // The two event procedures have pointers of their own besides the member list, so they can be
  // reached without a search by name.
  ASSERT_NE(cls->Initialize, nullptr);
  ASSERT_NE(cls->Terminate, nullptr);
  EXPECT_EQ(cls->Initialize->Name, u"Class_Initialize");
  const Integer value = cls->FindMember(u"value");
  // A negative index would become a huge number in the cast to size_t below, so the test must stop
  // before it.
  ASSERT_GE(value, 0);
  EXPECT_EQ(cls->DefaultMember, value);
  const TVBMember& v = cls->Members[static_cast<size_t>(value)];
  EXPECT_EQ(v.Kind, TVBMemberKind::Property);
  // One property entry holds up to three accessors. Value has Get and Let but no Set, and the
  // missing one stays null.
  ASSERT_TRUE(v.Get && v.Let);
  EXPECT_EQ(v.Set, nullptr);
  EXPECT_TRUE(v.Get->Default);
  const TVBMember& owner = cls->Members[static_cast<size_t>(cls->FindMember(u"Owner"))];
  ASSERT_NE(owner.Set, nullptr);
  EXPECT_EQ(owner.Set->Params.size(), 1u);
  EXPECT_EQ(cls->Members[static_cast<size_t>(cls->FindMember(u"mowner"))].Public, false);
  EXPECT_EQ(cls->Members[static_cast<size_t>(cls->FindMember(u"Twice"))].Kind, TVBMemberKind::Method);
  // The bare name Value inside Twice is bound to the class member, with index 5 as counted from
  // the declarations above, and not left for run time.
  EXPECT_NE(r.Unit->ToText(true).find(u"Twice@R = Value@M5 * 2"), String::npos) << StringToUTF8(r.Unit->ToText(true));
}

// The text the engine builds around an event script: Option Explicit, the Sub, then the global script.
TEST_F(VBScriptCompiler, AnEventScriptWithTheGlobalScriptAfterIt) {
  // In the Sub's only line the first = assigns and the second compares, so SkipAction receives a
  // Boolean. BeforeAction takes global entry 0, which is why counter prints as @G1 even though it
  // is the first variable.
  const String text =
      u"Option Explicit\r\nSub BeforeAction(Action, SkipAction)\r\nSkipAction = Action.Name = \"x\"\r\nEnd Sub\r\n"
      u"\r\nDim counter\r\ncounter = counter + 1\r\n";
  const TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
  ASSERT_TRUE(r.Ok());
  EXPECT_TRUE(r.Unit->OptionExplicit);
  const TVBProcedure* p = r.Unit->FindProcedure(u"beforeaction");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->Params.size(), 2u);
  EXPECT_FALSE(p->Params[1].ByVal);  // ByRef is the default
  EXPECT_EQ(r.Unit->ToText(true),
            u"Option Explicit\nPublic Sub BeforeAction(ByRef Action, ByRef SkipAction)\n"
            u"  SkipAction@L1 = Action@L0.Name = \"x\"\nEnd Sub\nDim counter@G1\ncounter@G1 = counter@G1 + 1\n");
  // An error in the global script is placed on its own line.
  const TVBCompileResult bad = CompileVBScript(text + u"counter = (1\r\n", TVBCompileMode::Statements);
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Error.Line, 8);
  EXPECT_EQ(bad.Error.Column, 12);
}

// CR, LF and CR LF each end a line; a continuation goes on on the next physical line, which errors report.
TEST_F(VBScriptCompiler, LinesEndAtCrLfOrCrLfAndErrorsNameThePhysicalLine) {
  for (const char16_t* eol : {u"\r", u"\n", u"\r\n"}) {
    const String e(eol);
    const String text = u"x = 1" + e + u"If x Then" + e + u"  y = _" + e + u"    2 +" + e + u"End If";
    const TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Error.Number, 1023);
    EXPECT_EQ(r.Error.Line, 4) << "line end " << e.size();
    EXPECT_EQ(r.Error.Column, 7);
    EXPECT_EQ(Shape(u"a = 1" + e + u"b = _" + e + u"  2" + e), u"a = 1\nb = 2\n");
  }
}

// Columns count UTF-16 units, so a character outside the BMP counts two.
TEST_F(VBScriptCompiler, ColumnsCountUtf16UnitsAndStringsKeepEveryUnit) {
  const TVBCompileResult r = CompileVBScript(u"s = \"\U0001F600\" : t = )", TVBCompileMode::Statements);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Error.Number, 1023);
  // The emoji fills columns 5 and 6, which puts the closing parenthesis at 15. Counted in whole
  // characters it would be 14.
  EXPECT_EQ(r.Error.Column, 15);
  // The text is joined from pieces because a lone surrogate cannot be written as an escape in a
  // C++ literal, and a zero unit would end a plain character pointer early. Both sit inside the
  // string and inside the comment, where the compiler must let them pass.
  const String kept = String(u"s = \"a") + Char(0) + Char(0xD800) + u"\U0001F600\" ' c" + Char(0xDC00) + Char(0);
  const TVBCompileResult ok = CompileVBScript(kept, TVBCompileMode::Statements);
  ASSERT_TRUE(ok.Ok());
  // The path goes from the first statement to its right-hand expression and then to the literal's
  // value. Comparing whole strings shows that the zero unit did not cut the text short.
  EXPECT_EQ(ok.Unit->Body->Value->Value->AsString(), String(u"a") + Char(0) + Char(0xD800) + u"\U0001F600");
  struct {
    String Text;
    Integer Column;
  } const bad[] = {
      {String(u"x = 1") + Char(0), 5},
      {String(u"x = ") + Char(0xD800) + u"1", 4},
      {String(u"x = 1 + ") + Char(0xDC00), 8},
      {u"x = \U0001F600", 4},
      {u"x = a \u00A7 b", 6},
  };
  for (const auto& c : bad) {
    const TVBCompileResult e = CompileVBScript(c.Text, TVBCompileMode::Statements);
    ASSERT_FALSE(e.Ok());
    EXPECT_EQ(e.Error.Number, 1032);
    EXPECT_EQ(e.Error.Column, c.Column);
  }
  // A letter outside ASCII is allowed in a name, unlike the section sign in the table above.
  EXPECT_EQ(Shape(u"caf\u00E9 = 1"), u"caf\u00E9 = 1\n");
}

// A count of zero or less gives an empty string.
String Repeat(StringView part, Integer count) {
  String s;
  for (Integer i = 0; i < count; ++i) s += part;
  return s;
}

// Parentheses, blocks and calls in calls nest up to the limit, on a run thread's stack too; past it the
// compile fails with 1002 naming the limit.
TEST_F(VBScriptCompiler, NestingHasALimitThatAThreadsStackHolds) {
  // This stays two levels below the limit. With the 200 levels named by the message further down,
  // n is 198, and the case that opens three kinds of block per round repeats 66 times to reach the
  // same depth.
  const Integer n = cVBScriptMaxNesting - 2;
  const String fits[] = {
      u"x = " + Repeat(u"(", n) + u"1" + Repeat(u")", n),
      Repeat(u"If a Then\n", n) + Repeat(u"End If\n", n),
      u"x = " + Repeat(u"f(", n) + u"1" + Repeat(u")", n),
      Repeat(u"For i = 1 To 2\nDo\nWhile x\n", n / 3) + Repeat(u"Wend\nLoop\nNext\n", n / 3),
      u"x = " + Repeat(u"- ", n) + u"1",
  };
  for (const String& text : fits) {
    TVBCompileResult r;
    // The thread is joined at once, so r outlives the lambda that writes to it by reference and
    // can be read on the next line. The thread matters because its stack may be smaller than the
    // main thread's.
    std::thread([&] { r = CompileVBScript(text, TVBCompileMode::Statements); }).join();
    EXPECT_TRUE(r.Ok()) << r.Error.Number << " " << StringToUTF8(r.Error.Description);
  }
  // At 10000 levels the nesting has to be stopped by the compiler's own count. A recursion that
  // relied on the stack alone could end the process instead of returning an error.
  const String deep[] = {
      u"x = " + Repeat(u"(", 10000) + u"1" + Repeat(u")", 10000),
      Repeat(u"If a Then\n", 10000) + Repeat(u"End If\n", 10000),
      u"x = " + Repeat(u"f(", 10000) + u"1" + Repeat(u")", 10000),
      u"x = " + Repeat(u"Not ", 10000) + u"1",
  };
  for (const String& text : deep) {
    TVBCompileResult r;
    std::thread([&] { r = CompileVBScript(text, TVBCompileMode::Statements); }).join();
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Error.Number, 1002);
    EXPECT_EQ(r.Error.Description, u"Syntax error (nesting is limited to 200 levels)");
  }
}

// A megabyte on one line compiles, or fails, without going back over it; long chains of operators and members
// are followed without a frame per link.
TEST_F(VBScriptCompiler, AOneMegabyteLineCompiles) {
  const Integer n = 1 << 20;
  EXPECT_TRUE(CompileVBScript(u"x = \"" + String(static_cast<size_t>(n), u'a') + u"\"", TVBCompileMode::Statements).Ok());
  // One part is 63 units long: 9 before the x's, 50 of them and 4 after. 1048576 / 63 gives 16644
  // parts, a line of 1048572 units. The line ends in a colon with nothing after it, which is
  // accepted.
  const String part = u"s = s & \"" + String(50, u'x') + u"\" : ";
  const Integer parts = n / static_cast<Integer>(part.size());
  const String line = Repeat(part, parts);
  EXPECT_TRUE(CompileVBScript(line, TVBCompileMode::Statements).Ok());
  const TVBCompileResult bad = CompileVBScript(line + u"x = \"open", TVBCompileMode::Statements);
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(bad.Error.Number, 1033);
  // The unclosed string starts 4 units into the added "x = ", so the column is 1048572 + 4 =
  // 1048576. This also shows that columns stay exact on very long lines.
  EXPECT_EQ(bad.Error.Column, parts * static_cast<Integer>(part.size()) + 4);
  const TVBCompileResult chain = CompileVBScript(u"x = 1" + Repeat(u" + a.b", n / 64), TVBCompileMode::Statements);
  ASSERT_TRUE(chain.Ok());
  // The chain has 1048576 / 64 = 16384 links. "x = 1" and the line end take 6 units, each link 6
  // more, and every addition but the outermost gets a pair of parentheses: 6 + 98304 + 2 * 16383 =
  // 131076.
  EXPECT_EQ(chain.Unit->ToText().size(), static_cast<size_t>(6 + (n / 64) * 6 + 2 * (n / 64 - 1)));
}

// What Execute, ExecuteGlobal and Eval compile against: the running procedure's slots and the global table,
// which the new text extends without moving what is there.
TEST_F(VBScriptCompiler, TextsRunByExecuteSeeTheirCallersNames) {
  const TVBCompileResult host =
      CompileVBScript(u"Dim g\nSub Run(a)\n Dim b\n Execute s\nEnd Sub\n", TVBCompileMode::Statements);
  ASSERT_TRUE(host.Ok());
  TVBCompileScope scope;
  // The scope holds plain pointers into host's unit, so host has to stay alive for as long as the
  // scope is used. The table already has g at 0 and Run at 1.
  scope.Globals = &host.Unit->Globals;
  scope.Procedure = host.Unit->FindProcedure(u"Run");
  EXPECT_EQ(Shape(u"x", TVBCompileMode::Expression), u"x");
  const TVBCompileResult eval = CompileVBScript(u"a + b + g + z", TVBCompileMode::Expression, &scope);
  ASSERT_TRUE(eval.Ok());
  // @O marks a slot of the procedure that is running the text, as opposed to @L for the text's own
  // procedures. z is known to neither the slots nor the table and is left for run time.
  EXPECT_EQ(eval.Unit->ToText(true), u"((a@O0 + b@O1) + g@G0) + z@?");
  const TVBCompileResult more = CompileVBScript(u"Dim h\nSub Run(x) : End Sub\nh = g", TVBCompileMode::Statements, &scope);
  ASSERT_TRUE(more.Ok());
  // The three entries are g, Run and the new h, which is added at the end. Run is defined again
  // but keeps its single entry, so indexes already compiled into the caller's code still fit.
  EXPECT_EQ(more.Unit->Globals.Count(), 3);
  EXPECT_EQ(more.Unit->Globals.Find(u"h"), 2);
  EXPECT_NE(more.Unit->FindProcedure(u"run"), scope.Procedure);  // replaced
  // A procedure may replace one of the same name from the caller's table, but a second Dim of an
  // existing variable is refused.
  const TVBCompileResult again = CompileVBScript(u"Dim g", TVBCompileMode::Statements, &scope);
  ASSERT_FALSE(again.Ok());
  EXPECT_EQ(again.Error.Number, 1041);
  EXPECT_EQ(host.Unit->Globals.Count(), 2);  // the caller's table is untouched
}

// Scripts of the kind users write compile clean, and print back to text that compiles to the same tree.
TEST_F(VBScriptCompiler, FixtureScriptsCompileCleanAndRoundTrip) {
  const std::filesystem::path folder = std::filesystem::path(LUMACRON_FIXTURES) / "vbscript";
  Integer seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode hands the bytes over unchanged, so the line ends stored in the file are the ones
    // the compiler sees.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const String text = FromUTF8(bytes.str());
    const TVBCompileResult r = CompileVBScript(text, TVBCompileMode::Statements);
    ASSERT_TRUE(r.Ok()) << entry.path() << ": " << r.Error.Number << " " << StringToUTF8(r.Error.Description)
                        << " at " << r.Error.Line << ":" << r.Error.Column;
    const TVBCompileResult again = CompileVBScript(r.Unit->ToText(), TVBCompileMode::Statements);
    ASSERT_TRUE(again.Ok()) << entry.path() << ": " << StringToUTF8(r.Unit->ToText());
    // The annotated texts are compared, so the second compile must agree on the slots and tables
    // as well as on the statements. Plain text would hide a name that was resolved differently.
    EXPECT_EQ(again.Unit->ToText(true), r.Unit->ToText(true)) << entry.path();
    ++seen;
  }
  // Without this count an empty folder would pass, because the loop would not run at all.
  EXPECT_GE(seen, 5);
}

}  // namespace
}  // namespace Kestrix::Testing
