/*
 * Drives the parser with short texts and compares the resulting tree and error list, each
 * flattened to one line of text, with the expected strings in a table. Parsing goes through the
 * shared test world, which builds a new parser for each call but keeps one resolver, so the tests
 * also check that the resolver's stack is empty after a parse. Further tests pin the wording of
 * the errors, the nesting bound, and how nodes describe themselves and report their positions.
 */
#include "Kestrix.Core/VariableSense/VariableSenseTestSupport.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

using EK = TVariableSenseParserErrorType;
using Testing::DumpErrors;
using Testing::DumpNode;

using namespace std::string_view_literals;

struct TParseCase {
  // A view rather than a char pointer, so that a row can hold a NUL: the row with the sv suffix
  // keeps all seven characters, while a plain literal starting with NUL would arrive as empty text
  // and merely repeat the row above it.
  StringView Text;
  // Offsets count from 1 and an end is one past the last character. "%Name%" has six characters,
  // so the source is [1:7] and the name, without its percent signs, [2:6]. A source end of -1
  // shows that the parse stopped early. An error alone does not cause that: "%Project%" reports
  // ExpectedPeriod and its source still ends at 10.
  const char16_t* Tree;
  // Empty when no error is expected; several errors are parted by one space, in the order they
  // were reported. An error at the end of the text has no width: "$(S.File(0" has ten characters,
  // so its four errors all stand at 11-11.
  const char16_t* Errors;
  // The two switches come last and default to off, so most rows leave them out; a row that turns
  // off only the dollar form still has to spell out false here first. Each switch covers the
  // form's escape as well: with this one set, "%%" yields no Escaped node.
  bool IgnorePercent = false;
  bool IgnoreDollar = false;
};

// The tree form is Kind[start:end]{details}(children); -1 is an end that was never set. Errors are Kind@start-end.
const TParseCase kParseCases[] = {
    // Plain references, the marker, names with parentheses and periods.
    {u"%Name%", u"Source[1:7](VariableExpression[1:7]{Name}(VariableName[2:6]{Name}))", u""},
    {u"x%Name%y", u"Source[1:9](VariableExpression[2:8]{Name}(VariableName[3:7]{Name}))", u""},
    {u"%!Name%", u"Source[1:8](VariableExpression[1:8]{Name,noexpand}(VariableName[3:7]{Name}))", u""},
    {u"$(Program Files)", u"Source[1:-1](VariableExpression[1:16](VariableName[3:10]{Program}))",
     u"ExpectedPeriodOrClosingToken@10-11"},
    {u"$(ProgramFiles(x86))",
     u"Source[1:21](VariableExpression[1:21]{ProgramFiles(x86)}(VariableName[3:20]{ProgramFiles(x86)}))", u""},
    {u"%Foo(bar)%", u"Source[1:11](VariableExpression[1:11]{Foo(bar)}(VariableName[2:10]{Foo(bar)}))", u""},
    {u"%Foo)%", u"Source[1:-1](VariableExpression[1:6](VariableName[2:5]{Foo}))", u"ExpectedPeriodOrClosingToken@5-6"},
    {u"%My.Dotted.Name%",
     u"Source[1:17](VariableExpression[1:17]{My.Dotted.Name}(VariableName[2:16]{My.Dotted.Name}))", u""},
    {u"%Name.ToUpper()%",
     u"Source[1:17](VariableExpression[1:17]{Name}(VariableName[2:6]{Name} FunctionExpression[7:-1]{ToUpper:string}))",
     u""},
    // A property of a variable's value stands in the chain like a function.
    {u"%P.Length%",
     u"Source[1:11](VariableExpression[1:11]{P}(VariableName[2:3]{P} FunctionExpression[4:-1]{Length:integer}))", u""},
    // Namespaces; an environment variable reached through its namespace reads its default.
    {u"%Project.Name%",
     u"Source[1:15](VariableExpression[1:15]{Name}(VariableNamespace[2:-1]{Project} VariableName[10:14]{Name}))", u""},
    {u"$(!Project.Name)",
     u"Source[1:17](VariableExpression[1:17]{Name,noexpand}(VariableNamespace[4:-1]{Project} VariableName[12:16]{Name}))",
     u""},
    {u"%Environment.Home%",
     u"Source[1:19](VariableExpression[1:19]{Home,default}(VariableNamespace[2:-1]{Environment} "
     u"VariableName[14:18]{Home}))",
     u""},
    {u"%Project%", u"Source[1:10](VariableExpression[1:10]{,invalid}(VariableNamespace[2:-1]{Project}))",
     u"ExpectedPeriod@9-10"},
    // Names bound as variables that turn out to be something else.
    {u"%Project.LM%", u"Source[1:-1](VariableExpression[1:-1]{,invalid}(VariableNamespace[2:-1]{Project}))",
     u"UnknownVariable@10-12"},
    {u"$(Obj(1))", u"Source[1:10](VariableExpression[1:10](VariableName[3:9]{Obj(1)}))", u"UnknownVariable@3-9"},
    {u"%R.S%", u"Source[1:6](VariableExpression[1:6](VariableName[2:3]{R}))", u"UnknownVariableOrObject@2-5"},
    // Root objects and their members.
    {u"%LM.Name%", u"Source[1:10](ObjectExpression[1:10](ObjectName[2:-1]{LM:project} ObjectProperty[5:-1]{string}))",
     u""},
    {u"%LM.Nope%", u"Source[1:-1](ObjectExpression[1:-1](ObjectName[2:-1]{LM:project}))", u"UnknownProperty@5-9"},
    {u"%LM.%", u"Source[1:6](ObjectExpression[1:6](ObjectName[2:-1]{LM:project}))", u"UnknownProperty@5-6"},
    {u"%LM.Name.%",
     u"Source[1:11](ObjectExpression[1:11](ObjectName[2:-1]{LM:project} ObjectProperty[5:-1]{string}))", u""},
    {u"%!LM%", u"Source[1:6](ObjectExpression[1:6](ObjectName[3:-1]{LM:project}))", u""},
    {u"%LM.Name.ToUpper().SubString(1, 3)%",
     u"Source[1:36](ObjectExpression[1:36](ObjectName[2:-1]{LM:project} ObjectProperty[5:-1]{string} "
     u"FunctionExpression[10:-1]{ToUpper:string} FunctionExpression[20:-1]{SubString:string}"
     u"(Parameter[30:-1](Literal[30:-1]{1}) Parameter[33:-1](Literal[33:-1]{3}))))",
     u""},
    // Arguments.
    {u"%X.SubString(2, 3)%",
     u"Source[1:20](VariableExpression[1:20]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{SubString:string}"
     u"(Parameter[14:-1](Literal[14:-1]{2}) Parameter[17:-1](Literal[17:-1]{3}))))",
     u""},
    {u"%X.Dummy('a,b')%",
     u"Source[1:17](VariableExpression[1:17]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](Literal[-1:-1]{a,b}))))",
     u""},
    {u"%X.Dummy('it\\'s')%",
     u"Source[1:19](VariableExpression[1:19]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](Literal[-1:-1]{it's}))))",
     u""},
    {u"%X.Dummy(\"%$, )\")%",
     u"Source[1:19](VariableExpression[1:19]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](Literal[-1:-1]{%$, )}))))",
     u""},
    {u"%X.Dummy(%Y%)%",
     u"Source[1:15](VariableExpression[1:15]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](VariableExpression[11:13]{Y}(VariableName[11:12]{Y})))))",
     u""},
    {u"%X.Dummy(50%%)%",
     u"Source[1:16](VariableExpression[1:16]{X}(VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](Literal[10:-1]{50} Escaped[13:14]{%}))))",
     u""},
    {u"%X.Dummy(a b)%",
     u"Source[1:-1](VariableExpression[1:13](VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}"
     u"(Parameter[10:-1](Literal[10:-1]{a}))))",
     u"ExpectedCommaOrCloseParen@12-13"},
    {u"%X.Dummy(a%",
     u"Source[1:-1](VariableExpression[1:12](VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}))",
     u"EmptyVariableReference@11-12"},
    {u"%X.Dummy('a\\b')%",
     u"Source[1:-1](VariableExpression[1:14](VariableName[2:3]{X} FunctionExpression[4:-1]{Dummy:string}))",
     u"UnexpectedEscape@12-13"},
    {u"$(S.File(0",
     u"Source[1:11](ObjectExpression[1:11](ObjectName[3:-1]{S:fileset} FunctionExpression[5:-1]{File:string}"
     u"(Parameter[10:-1](Literal[10:-1]{0}))))",
     u"ExpectedCommaOrCloseParen@11-11 ExpectedClosingToken@11-11 ExpectedPeriod@11-11 "
     u"ExpectedCloseParenthesis@11-11"},
    // Recovery: the reference completes only when its closer is directly followed by another closer or the end.
    {u"%Nope% %X%", u"Source[1:-1](VariableExpression[1:8](VariableName[2:6]{Nope}))", u"UnknownVariableOrObject@2-6"},
    {u"%Nope%%X%",
     u"Source[1:10](VariableExpression[1:7](VariableName[2:6]{Nope}) VariableExpression[7:10]{X}(VariableName[8:9]{X}))",
     u"UnknownVariableOrObject@2-6"},
    {u"%Name", u"Source[1:6](VariableExpression[1:6]{Name}(VariableName[2:6]{Name}))",
     u"ExpectedPeriodOrClosingToken@6-6 ExpectedPercent@6-6"},
    {u"$(Name", u"Source[1:7](VariableExpression[1:7]{Name}(VariableName[3:7]{Name}))",
     u"ExpectedPeriodOrClosingToken@7-7 ExpectedCloseParenthesis@7-7"},
    {u"%LM", u"Source[1:4](ObjectExpression[1:4](ObjectName[2:-1]{LM:project}))",
     u"ExpectedPeriodOrClosingToken@4-4 ExpectedPercent@4-4"},
    {u"% Name%", u"Source[1:-1]", u"UnknownVariableOrObject@2-3"},
    // Escapes and plain text.
    {u"100%%", u"Source[1:6](Escaped[4:6]{%})", u""},
    {u"%%%%", u"Source[1:5](Escaped[1:3]{%} Escaped[3:5]{%})", u""},
    {u"50%", u"Source[1:-1]", u"EmptyVariableReference@3-4"},
    {u"cost: $5", u"Source[1:9]", u""},
    {u"$$x", u"Source[1:4]", u""},
    {u"$$(Name)", u"Source[1:9](Escaped[1:4]{$(})", u""},
    {u"a!b", u"Source[1:4]", u""},
    {u"", u"Source[1:1]", u""},
    {u"\0%Name%"sv, u"Source[1:1]", u""},
    // Switched-off forms are plain text; a reference nested in an argument is read whatever the options say.
    {u"%Name% %%", u"Source[1:10]", u"", true},
    {u"$(Name) $$(", u"Source[1:12]", u"", false, true},
    {u"%Name%$(Name)", u"Source[1:14](VariableExpression[7:14]{Name}(VariableName[9:13]{Name}))", u"", true},
    {u"$(X.Dummy(%Y%))",
     u"Source[1:16](VariableExpression[1:16]{X}(VariableName[3:4]{X} FunctionExpression[5:-1]{Dummy:string}"
     u"(Parameter[11:-1](VariableExpression[12:14]{Y}(VariableName[12:13]{Y})))))",
     u"", true},
};

// The rows share one world and therefore one resolver, so what a row leaves behind in the resolver
// is still there for the rows after it.
TEST(VariableSenseParserTest, TreesAndErrorsOfTheReferenceForms) {
  Testing::TVariableSenseWorld world;
  for (const TParseCase& c : kParseCases) {
    const String text(c.Text);
    auto data = world.Parse(text, c.IgnorePercent, c.IgnoreDollar);
    // The rows run in one loop, so without the trace a failure would not tell which text caused
    // it.
    SCOPED_TRACE(StringToUTF8(text));
    EXPECT_EQ(String(c.Tree), DumpNode(data->GetAST()));
    EXPECT_EQ(String(c.Errors), DumpErrors(data));
    // Checked after each row, failed parses included: whatever the parser pushes on the resolver
    // it must also pop when it gives up half way. Checking inside the loop pins a leftover on the
    // row that caused it.
    EXPECT_EQ(0u, world.Resolver->StackDepth());
  }
}

TEST(VariableSenseParserTest, AnErrorDescriptionQuotesTheTextAroundIt) {
  Testing::TVariableSenseWorld world;
  auto data = world.Parse(u"%LM.Nope%");
  // An assertion that ends the test, because the next statement fetches error 0 and needs it to
  // exist.
  ASSERT_EQ(1, data->GetErrors()->GetCount());
  EXPECT_EQ(String(u"[Expression Error]: Property \"Nope\" does not exist! [%LM.\u2038Nope%]"),
            data->GetErrors()->GetError(0)->GetErrorDescription());
  // Here the error starts at 10, on the space, so the nine characters "$(Program" precede the
  // caret. The message names ")" as the expected closer because the reference was opened with
  // "$(".
  data = world.Parse(u"$(Program Files)");
  EXPECT_EQ(String(u"[Expression Error]: Expected . or ) but got \" \". [$(Program\u2038 Files)]"),
            data->GetErrors()->GetError(0)->GetErrorDescription());
}

// Calls the static ErrorString directly, so the wording is pinned even for kinds that no row of
// the parse table produces, such as Unclosed or InvalidChar.
TEST(VariableSenseParserTest, ErrorTexts) {
  const struct {
    EK Kind;
    // "G" and "X" are the two arguments handed to ErrorString, so each text shows which of them
    // its kind uses: "G" is what was met, "X" the closing token or the offending characters. Some
    // kinds, such as EmptyVariableReference, use neither.
    const char16_t* Text;
  } kTexts[] = {
      {EK::ExpectedPercent, u"Expected % or . or ( but got \"G\"."},
      {EK::ExpectedCommaOrOpenParen, u"Expected , or ( but got \"G\"."},
      {EK::ExpectedCommaOrCloseParen, u"Expected , or ) but got \"G\"."},
      {EK::ExpectedPeriodOrClosingToken, u"Expected . or X but got \"G\"."},
      {EK::ExpectedOpenParenthesis, u"Expected ( but got \"G\"."},
      {EK::ExpectedCloseParenthesis, u"Expected ) but got \"G\"."},
      {EK::ExpectedClosingToken, u"Expected X but got \"G\"."},
      {EK::ExpectedPeriodOrPercentOrOpenBracket, u"Expected Period or Percent but got \"G\"."},
      {EK::ExpectedText, u"Expected text but got [G]"},
      {EK::ExpectedPeriod, u"Expected . but got \"G\"."},
      {EK::EmptyVariableReference, u"Empty Variable Reference."},
      {EK::Unclosed, u"Unclosed Variable reference."},
      {EK::WhitespaceNotAllowed, u"Whitespace not allowed in variable/object/property names."},
      {EK::InvalidChar, u"Invalid Characters(s) - \"X\"."},
      {EK::UnexpectedLineEnding, u"Unexpected line ending."},
      {EK::UnexpectedEscape, u"Unexpected escape character [G]"},
      {EK::UnknownNameSpaceOrObject, u"NameSpace\\Variable \"G\" does not exist!"},
      {EK::UnknownVariableOrObject, u"Variable\\Object \"G\" does not exist!"},
      {EK::UnknownVariable, u"Variable \"G\" does not exist!"},
      {EK::UnknownObject, u"Object \"G\" does not exist!"},
      {EK::UnknownProperty, u"Property \"G\" does not exist!"},
      {EK::NestingTooDeep, u"References are nested more than 200 levels deep."},
  };
  // The number of the kind is added to a failure, since the two texts alone may not show which row
  // was meant.
  for (const auto& t : kTexts)
    EXPECT_EQ(String(t.Text), TVariableSenseParser::ErrorString(t.Kind, u"G", u"X")) << static_cast<int>(t.Kind);
  // The table above has 22 kinds, numbered 0 to 21, so 22 is the first value without a text and
  // must raise instead of returning something. A new kind needs a row above and a higher number
  // here.
  EXPECT_EQ(String(u"GetErrorString - Undefined error type [22]."),
            Testing::MessageOf([] { TVariableSenseParser::ErrorString(static_cast<EK>(22), u"G", u"X"); }));
}

// n references, each nested in an argument of the one around it.
String Nested(Integer n) {
  String text;
  // Starts at 1 because the innermost "%Y%" is itself one of the n references: n = 1 gives just
  // "%Y%", and n = 3 gives "%X.Dummy(%X.Dummy(%Y%)%)%".
  for (Integer i = 1; i < n; ++i) text += u"%X.Dummy(";
  text += u"%Y%";
  // Runs as often as the opening loop, so every opened call and reference is closed and depth is
  // the only thing that can go wrong with the text.
  for (Integer i = 1; i < n; ++i) text += u")%";
  return text;
}

TEST(VariableSenseParserTest, NestingIsBoundedAndPastTheBoundTheParseStops) {
  Testing::TVariableSenseWorld world;
  // A depth equal to the bound is still allowed; only one level more is an error.
  EXPECT_EQ(u"", DumpErrors(world.Parse(Nested(TVariableSenseParser::cMaxNesting))));
  // The extra " %Y%" is a sound reference behind the one that is too deep. It is there to show
  // that the parser does not pick up again after this error.
  auto data = world.Parse(Nested(TVariableSenseParser::cMaxNesting + 1) + u" %Y%");
  // With a bound of 200 the text has 201 references, so 200 openings of nine characters fill
  // offsets 1 to 1800. The innermost percent sign is at 1801, and the error covers the "Y" after
  // it.
  EXPECT_EQ(u"NestingTooDeep@1802-1803", DumpErrors(data));
  // The end of the source was never set, so the parse stopped at the error and did not run on to
  // the end of the text.
  EXPECT_EQ(-1, data->GetAST()->GetTextRange()->GetEndOffset());
  // Stopping this deep must still unwind the resolver through all the levels that were entered.
  EXPECT_EQ(0u, world.Resolver->StackDepth());
}

TEST(VariableSenseParserTest, NodesDescribeThemselvesAndTheSourceTakesOnlyReferencesAndEscapes) {
  Testing::TVariableSenseWorld world;
  auto data = world.Parse(u"%Name%");
  auto reference = data->GetAST()->GetChildNodes()->GetItem(0);
  EXPECT_EQ(u"VariableExpression \"Name\"", reference->ToString());
  // The variable was found from Local, but the scope shown is that of the namespace that holds it,
  // Project.
  EXPECT_EQ(u"Variable : Name Scope    : Project", reference->GetDisplayText());
  EXPECT_EQ(u"VariableName", reference->GetChildNodes()->GetItem(0)->ToString());
  // A node made by hand has no variable bound to it; its display text must come out with blank
  // fields and not fail.
  EXPECT_EQ(u"Variable :  Scope    : ", Make<TVariableExpressionNode>()->GetDisplayText());

  // GetStringLiteral drops every quote character of the node's kind, inner ones too, so "it's 'x'"
  // becomes "its x"; GetQuotedStringLiteral gives the text back unchanged.
  TQuotedTextNode quoted(u'\'', u"it's 'x'");
  EXPECT_EQ(u"its x", quoted.GetStringLiteral());
  EXPECT_EQ(u"it's 'x'", quoted.GetQuotedStringLiteral());

  // Once the position range has been handed out, changes made through it are the node's own.
  auto name = reference->GetChildNodes()->GetItem(0);
  EXPECT_EQ(u"(2,6)", name->GetTextRange()->ToString());
  EXPECT_EQ(4, name->GetLength());
  // The first argument is the offset. Moving the end from 6 to 9 through the range must show in
  // the text range and in the end point alike, so the node may not hand out a mere copy.
  name->GetTextPositionRange()->SetEndPosition(TTextPosition::Create(9, 8, 1));
  EXPECT_EQ(u"(2,9)", name->GetTextRange()->ToString());
  EXPECT_EQ(9, name->GetEndPoint().Offset);
  // The other direction: a change made on the node must show in the range handed out before. The
  // start moves from 2 to 3 while the end stays at 9, so the length becomes 6.
  name->SetStartPoint(TTextPoint{3, 1, 2});
  EXPECT_EQ(3, name->GetTextPositionRange()->GetStartPosition()->GetOffset());
  EXPECT_EQ(6, name->GetLength());

  // Plain text outside references gets no node, which is why "cost: $5" parses to a bare Source.
  // Adding a literal to the source is therefore refused with an exception.
  auto source = Make<TSourceASTNode>();
  EXPECT_EQ(u"Only variable, object, or escapes can be added to the source node.",
            Testing::MessageOf([&] { source->GetChildNodes()->Add(Make<TLiteralNode>(u"x")); }));
}

}  // namespace
}  // namespace Kestrix
