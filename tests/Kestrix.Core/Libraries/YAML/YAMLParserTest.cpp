/*
 * Parses YAML and JSON texts and compares the finished tree, or the error message, with a written
 * expectation. ParserLoad and ParserLoadAll hand one options object to both the lexer and the
 * parser, so the two work in the same mode, and return one document or a list. ParserShape then
 * flattens a tree into one line, and ParserError reduces a failed load to its message. Further
 * tests cover nesting limits, NUL characters, reading back what was written and texts with several
 * documents.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "Kestrix.Core/Libraries/YAML/YAMLTreeText.h"

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.IO.h"
#include "Libraries/YAML/Kestrix.YAML.Parser.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

using VT = TYAMLValueType;

// The duplicate rule is set on request alone; otherwise the default stays. The row "a: 1, a: 2, b:
// 3" in Trees shows that default: the later value wins but keeps the place of the first key,
// giving {a:I2,b:I3}.
Ref<IYAMLParserOptions> ParserOptionsOf(bool json, bool dupError = false) {
  Ref<IYAMLParserOptions> o = Make<TYAMLParserOptions>();
  o->SetJSONMode(json);
  if (dupError) o->SetDuplicateKeyBehavior(TYAMLDuplicateKeyBehavior::dkError);
  return o;
}

// Lexer and parser are locals and gone when the caller looks at the tree, so the returned document
// has to stand without them.
Ref<IYAMLDocument> ParserLoad(const String& text, bool json = false, bool dupError = false) {
  auto options = ParserOptionsOf(json, dupError);
  TYAMLLexer lexer(TInputReaderFactory::CreateFromString(text), options);
  TYAMLParser parser(lexer, options);
  return parser.Parse();
}

std::vector<Ref<IYAMLDocument>> ParserLoadAll(const String& text) {
  auto options = ParserOptionsOf(false);
  TYAMLLexer lexer(TInputReaderFactory::CreateFromString(text), options);
  TYAMLParser parser(lexer, options);
  return parser.ParseAll();
}

// With all set, the text goes through ParseAll, and json and dupError have no effect, since
// ParserLoadAll takes neither.
std::string ParserError(const String& text, bool json = false, bool dupError = false, bool all = false) {
  try {
    if (all) ParserLoadAll(text);
    else ParserLoad(text, json, dupError);
  } catch (const EYAMLParseException& e) {
    return ToUTF8(e.Message());
  }
  return "no error";
}

// The tree as one line: {a:I1,b:[B1,N]}; type letters N B I F S T.
std::string ParserShape(const Ref<IYAMLValue>& v) {
  // The letter comes from the type the parser settled on and the text behind it from the raw
  // value, so I0x1F is an integer that kept its spelling. An aliased node is printed in full
  // wherever it is used.
  switch (v->GetValueType()) {
    case VT::vtMapping: {
      // Relies on a node that reports vtMapping being a TYAMLMapping; the sequence branch relies
      // on the same for lists and sets.
      auto* m = dynamic_cast<TYAMLMapping*>(v.get());
      std::string s = "{";
      for (Integer i = 0; i < m->GetCount(); ++i) {
        if (i) s += ",";
        // Keys are listed by index and not sorted, so their order is part of what each expected
        // tree checks.
        s += ToUTF8(m->KeyAt(i)) + ":" + ParserShape(Ref<IYAMLValue>(static_cast<IYAMLValue*>(m->ValueAt(i))));
      }
      return s + "}";
    }
    case VT::vtSequence:
    case VT::vtSet: {
      auto* q = dynamic_cast<TYAMLSequence*>(v.get());
      // Sets are walked through the same class as sequences, and IsSet alone decides between angle
      // and square brackets.
      std::string s = v->IsSet() ? "<" : "[";
      for (Integer i = 0; i < q->GetCount(); ++i) {
        if (i) s += ",";
        s += ParserShape(Ref<IYAMLValue>(static_cast<IYAMLValue*>(q->ItemAt(i))));
      }
      return s + (v->IsSet() ? ">" : "]");
    }
    case VT::vtNull: return "N";
    case VT::vtBoolean: return "B" + ToUTF8(v->GetRawValue());
    case VT::vtInteger: return "I" + ToUTF8(v->GetRawValue());
    case VT::vtFloat: return "F" + ToUTF8(v->GetRawValue());
    case VT::vtTimestamp: return "T" + ToUTF8(v->GetRawValue());
    // Strings end up here, and so would any type without a case above; an unexpected type
    // therefore also prints as S.
    default: return "S" + ToUTF8(v->GetRawValue());
  }
}

// Plain words are typed by their exact spelling: yes, No and OFF become booleans and Null becomes
// null, but TRUE and NULL stay strings, as does a timestamp with hour 25. A merge does not replace
// a key the mapping already has: m sets y to 3 and *b holds x 1 and y 2, so x alone is added,
// behind y. A repeated set entry is dropped, so the entries a, b, a give <Sa,Sb>.
TEST(YAMLParser, Trees) {
  struct TCase {
    const char16_t* Text;
    bool JSON;
    const char* Tree;
  } cases[] = {
      {u"", false, "N"},
      {u"name: x\nlist: [1, 2]", false, "{name:Sx,list:[I1,I2]}"},
      {u"a:\n  b: 1\n  c:\n    - x\n    - y\nd: 2", false, "{a:{b:I1,c:[Sx,Sy]},d:I2}"},
      {u"- a: 1\n  b: 2\n- c", false, "[{a:I1,b:I2},Sc]"},
      {u"{\"a\":1,\"b\":[true,null]}", true, "{a:I1,b:[Btrue,N]}"},
      {u"true", true, "Btrue"},
      {u"null", false, "N"},
      {u"[1\n   ]", true, "[I1]"},
      {u"v: [yes, No, OFF, TRUE, Null, NULL, 0x1F, 1e3, 1., 2001-12-14, 2001-12-14T25:00]", false,
       "{v:[Byes,BNo,BOFF,STRUE,N,SNULL,I0x1F,F1e3,S1.,T2001-12-14,S2001-12-14T25:00]}"},
      {u"v: 123abc\nw: 12:30", false, "{v:S123abc,w:S12:30}"},
      {u"a: 1\na: 2\nb: 3", false, "{a:I2,b:I3}"},
      {u"base: &b {x: 1, y: 2}\nm:\n  y: 3\n  <<: *b", false, "{base:{x:I1,y:I2},m:{y:I3,x:I1}}"},
      {u"s: !!set {a: 1, b: 2}", false, "{s:<Sa,Sb>}"},
      {u"? a\n? b\n? a", false, "<Sa,Sb>"},
      // Braces of keys alone are a set, as the writer gives a set inside a set.
      {u"s: {? a, ? {? b}}\nt: {? }\nu: {? [1],}", false, "{s:<Sa,<Sb>>,t:<N>,u:<[I1]>}"},
      {u"? ? x", false, "<<Sx>>"},
      // A set's entries line up under its first "?", wherever that one stands.
      {u"? ? x\n  ? y\n? z", false, "<<Sx,Sy>,Sz>"},
      {u"- ? x\n  ? y\n- z", false, "[<Sx,Sy>,Sz]"},
      {u"k: |\n  line\nn: 1", false, "{k:Sline\r\n,n:I1}"},
      {u"- \n- b", false, "[N,Sb]"},
      // An empty node never takes the next, less indented key as its content.
      {u"a:\n  -\nb: x", false, "{a:[N],b:Sx}"},
      {u"a:\n-\nb: x", false, "{a:[N],b:Sx}"},
      {u"- a:\n  b: 1", false, "[{a:N,b:I1}]"},
      {u"- a:\n    -\n  b: 1\n-", false, "[{a:[N],b:I1},N]"},
      {u"- - a:\n    b:\n  -\n- c", false, "[[{a:N,b:N},N],Sc]"},
      {u"- &m a:\n  b: 1", false, "[{a:N,b:I1}]"},
      // Deeper lines are still the content.
      {u"- a:\n    b: 1", false, "[{a:{b:I1}}]"},
      {u"- a:\n  - 1\n  b: 2", false, "[{a:[I1],b:I2}]"},
      {u"-\n  a: 1", false, "[{a:I1}]"},
      // A radix prefix makes an integer only with digits the value model converts.
      {u"v: [0b101, 0b12, 0o17, 0o8, 0xFFFFFFFF, 0x123456789, 0b&!6]", false,
       "{v:[I0b101,S0b12,I0o17,S0o8,I0xFFFFFFFF,S0x123456789,S0b&!6]}"},
  };
  for (const auto& c : cases) {
    auto doc = ParserLoad(c.Text, c.JSON);
    EXPECT_EQ(ParserShape(doc->GetRoot()), c.Tree) << ToUTF8(c.Text);
  }
}

// Compares addresses and not contents: both keys hold the very same node, so a change made through
// one shows under the other.
TEST(YAMLParser, AliasIsTheAnchoredObject) {
  auto doc = ParserLoad(u"a: &x [1]\nb: *x");
  EXPECT_EQ(doc->GetRoot()->GetValue(u"a").get(), doc->GetRoot()->GetValue(u"b").get());
}

// Two comments stand close to b, one on the line before and one behind its value. GetComment must
// return the one on the same line, without the "#" and the space after it.
TEST(YAMLParser, Comments) {
  auto doc = ParserLoad(u"a:\n  # lead\n  b: 1 # same\n");
  auto a = doc->GetRoot()->GetValue(u"a");
  EXPECT_EQ(a->GetValue(u"b")->GetComment(), u"same");
}

// Columns differ in what they point at. An undefined alias is reported at its first character,
// while "[True]" is reported at column 6, just behind a word that starts at column 2. In "&a [*a]"
// the anchor cannot be used inside its own content, so the alias counts as undefined.
TEST(YAMLParser, Errors) {
  struct TCase {
    const char16_t* Text;
    bool JSON;
    bool DupError;
    const char* Message;
  } cases[] = {
      {u"a: 1\na: 2", false, true, "duplicated mapping key : \"a\" at line 2, column 1"},
      {u"{a: 1, a: 2}", false, true, "duplicated mapping key : \"a\" at line 1, column 8"},
      {u"a: *x", false, false, "Undefined alias \"x\" at line 1, column 4"},
      {u"&a [*a]", false, false, "Undefined alias \"a\" at line 1, column 5"},
      {u"{a: 1}", true, false, "Object keys must be quoted strings in JSON at line 1, column 2"},
      {u"[1,,2]", true, false, "Missing array element: consecutive commas are not allowed in JSON at line 1, column 4"},
      {u"[1,]", true, false, "Missing array element: trailing comma is not allowed in JSON at line 1, column 4"},
      {u"[0x1F]", true, false,
       "Invalid number format in JSON: \"0x1F\". JSON does not support hex, octal, or binary number literals. at line 1, column 6"},
      {u"[True]", true, false,
       "Invalid literal value in JSON: \"True\". JSON only supports true, false, null, numbers, and quoted strings. at line 1, column 6"},
      {u"hello", false, false, "Missing colon after key \"hello\" at line 1, column 6"},
      {u"%YAML 1.0\na: 1", false, false, "Incompatible YAML version 1.0 at line 1, column 1"},
      {u"%YAML 2.0\na: 1", false, false, "Unsupported YAML version 2.0 - major version 2 not supported at line 1, column 1"},
      {u"%YAML 1.1\n%YAML 1.2\na: 1", false, false,
       "Multiple YAML directives are not allowed in the same document at line 2, column 1"},
      {u"a: @x", false, false, "Invalid characters in unquoted string: \"@x\" at line 1, column 6"},
      {u"a: [1, 2", false, false, "Unexpected end of file in flow sequence (missing \"]\") at line 1, column 9"},
      {u"[1] x", false, false, "Unexpected text after closing bracket at line 1, column 5"},
      {u"]", false, false, "Unexpected closing bracket \"]\" - no matching opening bracket at line 1, column 1"},
      {u"a: !!int abc", false, false, "Unexpected parsing error at line 1, column 13"},
      {u"{? a, b}", false, false, "Expected \"?\" in flow set at line 1, column 7"},
      {u"{? a", false, false, "Expected \",\" or \"}\" in flow set at line 1, column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParserError(c.Text, c.JSON, c.DupError), c.Message) << ToUTF8(c.Text);
}

// Input of any depth must end in an ordinary parse error. A thousand bracket pairs still load and
// a hundred thousand open brackets do not, so the limit for brackets lies between the two.
TEST(YAMLParser, NestingDepthIsBounded) {
  EXPECT_EQ(ParserError(String(100000, u'['), true).rfind("Maximum nesting depth exceeded", 0), 0u);
  String ok = String(1000, u'[') + String(1000, u']');
  EXPECT_EQ(ParserError(ok, true), "no error");
  // Pretty JSON far deeper than the indentation levels of block YAML.
  String pretty;
  // Each round opens a bracket and starts a line with one more tab, so the 1 ends up behind 500
  // tabs. Block YAML stops at a hundred indentation levels; layout inside JSON brackets must not
  // count against that limit.
  for (int i = 0; i < 500; ++i) pretty += u"[\n" + String(static_cast<size_t>(i + 1), u'\t');
  pretty += u"1";
  // The closing lines step back with spaces, from 499 down to 0, so tabs and spaces are mixed in
  // one text.
  for (int i = 500; i > 0; --i) pretty += u"\n" + String(static_cast<size_t>(i - 1), u' ') + u"]";
  EXPECT_EQ(ParserError(pretty, true), "no error");
  String dashes;
  // All the dashes stand on one line, each opening a sequence inside the last, so the depth check
  // cannot depend on line breaks.
  for (int i = 0; i < 5000; ++i) dashes += u"- ";
  EXPECT_EQ(ParserError(dashes + u"x").rfind("Maximum nesting depth exceeded", 0), 0u);
}

TEST(YAMLParser, JSONTextEndsAtNUL) {
  using namespace std::string_view_literals;
  // Both members are views because a NUL can occur in either; a bare character pointer would end
  // at the first NUL and hide the rest of the case. In the second row the string behind the NUL
  // must go unnoticed: the text ends after 1.
  struct TCase {
    std::u16string_view Text;
    std::string_view Tree;
  } cases[] = {
      {u"{\"a\":1}\0x"sv, "{a:I1}"sv},
      {u"1\0\"8\""sv, "I1"sv},
      {u"true\0 x"sv, "Btrue"sv},
      {u"[1]\0\0\0"sv, "[I1]"sv},
      // Inside a string it is a character.
      {u"\"a\0b\""sv, "Sa\0b"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(ParserShape(ParserLoad(String(c.Text), true)->GetRoot()), c.Tree);
  // Inside a collection the text ends too early.
  EXPECT_EQ(ParserError(String(u"[1\0]"sv), true), "Unexpected end of file in flow sequence (missing \"]\") at line 1, column 3");
  // YAML keeps the character.
  EXPECT_EQ(ParserShape(ParserLoad(String(u"a: 1\0b"sv))->GetRoot()), "{a:S1\0b}"sv);
}

// Inputs the fuzz targets once failed on: what loads writes and reads back as the same tree.
TEST(YAMLParser, FuzzFindingsReadBack) {
  const char16_t* texts[] = {u"a: 1\n0b&!6[1, 2]\n- "};
  for (const char16_t* t : texts) {
    // A text may hold several documents, and each one is checked by itself.
    for (auto& doc : ParserLoadAll(t)) {
      const String yaml = TYAML::WriteToString(doc->GetRoot());
      // Compares the trees and not the texts, so the writer is free to choose another layout than
      // the input had, as long as the content survives.
      EXPECT_EQ(YAMLTreeText(*TYAML::LoadFromString(yaml)->GetRoot()), YAMLTreeText(*doc->GetRoot())) << ToUTF8(yaml);
    }
  }
}

// Empty text still counts as one document. In the text that starts with two markers, the second
// marker ends an empty first document, so two come back and the first is null.
TEST(YAMLParser, Documents) {
  EXPECT_EQ(ParserLoadAll(u"").size(), 1u);
  auto docs = ParserLoadAll(u"a: 1\n---\nb: 2\n---\nc: 3\n");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(ParserShape(docs[2]->GetRoot()), "{c:I3}");
  docs = ParserLoadAll(u"---\n---\na: 1\n");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0]->GetIsNull());
  // The last argument selects ParseAll, which puts the document number, counted from 1, in front
  // of the inner message. That message already ends with its own place, so the place stands twice.
  const std::string e = ParserError(u"a: 1\n---\nb: *x\n", false, false, true);
  EXPECT_EQ(e, "Error in document 2: Undefined alias \"x\" at line 3, column 4 at line 3, column 4");
}

}  // namespace
}  // namespace Kestrix::Testing
