/*
 * Checks the text and bytes that the YAML and JSON writers produce, and the loading and saving
 * calls around them. Some tests compare exact output, with CR LF line ends in the YAML and the
 * indented JSON. Others load a text, write it, load the result again and compare the two trees
 * through YAMLTreeText, so layout does not matter there. Aliases that expand to huge output must
 * be refused, and a refused write must leave its stream or file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Libraries/YAML/Kestrix.YAML.Classes.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "Kestrix.Core/Libraries/YAML/YAMLTreeText.h"
#include "RTL/Classes.h"
#include "RTL/Encoding.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Sets the two choices most tests vary; a caller may go on to set the byte-order mark or the
// encoding on the result, as the stream test does.
Ref<IYAMLEmitOptions> WriterEmitOptions(TYAMLOutputFormat format, bool pretty = true) {
  Ref<IYAMLEmitOptions> o = TYAML::CreateWriterOptions();
  o->SetFormat(format);
  o->SetPrettyPrint(pretty);
  return o;
}

// In JSON mode the parser refuses what only YAML allows, such as an unquoted key, so rereading
// with these options also checks that the output is real JSON.
Ref<IYAMLParserOptions> WriterJSONOptions() {
  auto o = TYAML::CreateParserOptions();
  o->SetJSONMode(true);
  return o;
}

// Sets keep their own mark here, so a set that comes back as a sequence counts as a difference.
std::string WriterCanon(const Ref<IYAMLValue>& v) { return YAMLTreeText(*v); }

TEST(YAMLWriter, BlockAndMixed) {
  // The list stands in brackets in the source. Block format opens it into dashed lines, while
  // mixed format keeps it on one line.
  auto doc = TYAML::LoadFromString(u"name: x\nlist: [1, 2]");
  EXPECT_EQ(TYAML::WriteToString(doc->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock)),
            u"name: x\r\nlist:\r\n  - 1\r\n  - 2\r\n");
  EXPECT_EQ(TYAML::WriteToString(doc->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofMixed)),
            u"name: x\r\nlist: [1, 2]\r\n");
  // Without options the writer uses block layout, and the first key of a mapping inside a sequence
  // shares the line of the dash.
  auto seq = TYAML::LoadFromString(u"- a: 1\n  b: 2\n- a: 3\n  b: 4");
  EXPECT_EQ(TYAML::WriteToString(seq->GetRoot()), u"- a: 1\r\n  b: 2\r\n- a: 3\r\n  b: 4\r\n");
}

TEST(YAMLWriter, Quoting) {
  // Each text is stored as a string and must be written so that it reads back as one. Texts that
  // look like a boolean, null, number, date or YAML syntax get single quotes; a tab or a backslash
  // calls for double quotes with escapes; ordinary words stay bare.
  struct TCase {
    const char16_t* Text;
    const char16_t* Written;
  } cases[] = {
      {u"yes", u"'yes'"},   {u"Yes", u"'Yes'"},         {u"True", u"'True'"},   {u"Null", u"'Null'"},
      {u".inf", u"'.inf'"}, {u"2001-12-14", u"'2001-12-14'"}, {u"- a", u"'- a'"}, {u"---", u"'---'"},
      {u"123", u"'123'"},   {u"1.5", u"'1.5'"},         {u" lead", u"' lead'"},
      {u"a:b", u"'a:b'"},   {u"a\tb", u"\"a\\tb\""},    {u"a\\b", u"\"a\\\\b\""}, {u"plain text", u"plain text"},
  };
  for (const auto& c : cases) {
    auto doc = TYAML::CreateMapping();
    doc->AsMapping()->AddOrSetValue(u"k", String(c.Text), String());
    EXPECT_EQ(TYAML::WriteToString(doc), String(u"k: ") + c.Written + u"\r\n") << ToUTF8(c.Text);
  }
}

TEST(YAMLWriter, JSONOutput) {
  auto doc = TYAML::LoadFromString(u"{\"a\":1,\"b\":[true,null]}", WriterJSONOptions());
  EXPECT_EQ(TYAML::WriteToJSONString(doc->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock, false)),
            u"{\"a\":1,\"b\":[true,null]}");
  EXPECT_EQ(TYAML::WriteToJSONString(doc->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock, true)),
            u"{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ]\r\n}");
  auto s = TYAML::LoadFromString(u"v: \"q\\\"\\t\\u0001\"");
  EXPECT_EQ(TYAML::WriteToJSONString(s->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock, false)),
            u"{\"v\":\"q\\\"\\t\\u0001\"}");
  auto a = TYAML::LoadFromString(u"a: 1");
  auto b = TYAML::LoadFromString(u"[1]");
  // Only the first document's options are changed, yet the whole array comes out compact, the
  // second document included.
  a->GetOptions()->SetPrettyPrint(false);
  EXPECT_EQ(TYAML::WriteToJSONString(TYAMLDocumentArray{a, b}), u"[{\"a\":1},[1]]");
  // No documents give an empty text, not an empty JSON array.
  EXPECT_EQ(TYAML::WriteToJSONString(TYAMLDocumentArray{}), u"");
  // JSON cannot express NaN or the infinities, so they become null, while a timestamp becomes a
  // string.
  auto special = TYAML::LoadFromString(u"[.nan, .inf, -.inf, 2001-12-14]");
  EXPECT_EQ(TYAML::WriteToJSONString(special->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock, false)),
            u"[null,null,null,\"2001-12-14\"]");
}

// Whatever loads reads back from both writers as an equal tree.
TEST(YAMLWriter, RereadGivesTheSameTree) {
  using namespace std::string_view_literals;
  // The views matter for the text with a NUL in it: its sv suffix carries the full length, where a
  // view made from a bare pointer would end at the NUL.
  const std::u16string_view texts[] = {
      u"k: Yes\nq: 'Yes'\nbig: 12345678901234567890\nneg: -123456789012345678901\nf: 1.0\nn: .nan\ni: -.inf\n"
      u"x: 0x1F\nd: 0.1\ne: 1e300\nt: 2001-12-14\ns: '---'\nr: [a, {b: ~}, []]\nm: {}\nnull: null",
      u"- - - x\n  - \"\\u00e9\"\n- 'it''s'\n- \"line\\nbreak\"",
      u"true",
      u"'root word'",
      u"a: &x {p: 1}\nb: *x\nc:\n  <<: *x\n  q: 2",
      // Sets inside sets: a set written in brackets would read back as a sequence.
      u"z\0\uFFFD:? ? "sv,
      u"? x\n? ? y\n  ? {? z}\n? w",
      u"- ? a\n  ? [1]\n- b",
      // Texts the reader would take for numbers, or lose an underscore of.
      u"a: \"0_\"\nb: \"1_a\"\nc: \"-1_0\"\nd: \".5_\"\ne: 1_000",
  };
  for (const std::u16string_view t : texts) {
    auto doc = TYAML::LoadFromString(String(t));
    // The expected tree comes from the first load, not from a hand-written value, so this test
    // shows that writing loses nothing, not that the first load was right.
    const std::string want = WriterCanon(doc->GetRoot());
    for (auto format : {TYAMLOutputFormat::yofBlock, TYAMLOutputFormat::yofMixed, TYAMLOutputFormat::yofFlow}) {
      const String yaml = TYAML::WriteToString(doc->GetRoot(), WriterEmitOptions(format));
      EXPECT_EQ(WriterCanon(TYAML::LoadFromString(yaml)->GetRoot()), want) << ToUTF8(yaml);
    }
    for (bool pretty : {false, true}) {
      const String json = TYAML::WriteToJSONString(doc->GetRoot(), WriterEmitOptions(TYAMLOutputFormat::yofBlock, pretty));
      // The reread runs for every text, also for those whose tree is not compared below, so all
      // JSON output must at least parse in JSON mode.
      auto back = TYAML::LoadFromString(json, WriterJSONOptions());
      // JSON has no NaN, infinity, sets or timestamps; the rest compares.
      if (t.find(u".nan") == std::u16string_view::npos && t.find(u"2001") == std::u16string_view::npos &&
          t.find(u'?') == std::u16string_view::npos) {
        EXPECT_EQ(WriterCanon(back->GetRoot()), want) << ToUTF8(json);
      }
    }
  }
}

// The length is passed on explicitly because UTF-16 output contains zero bytes, which would cut
// short a string built from the pointer alone.
std::string JSONStreamBytes(const Ref<IYAMLValue>& value, const Ref<IYAMLEmitOptions>& options) {
  TMemoryStream out;
  TYAML::WriteToJSONStream(value, &out, options);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.GetSize()));
}

// A stream takes the UTF-8 bytes of the very text WriteToJSONString gives, for a small tree and a large one, with
// the byte-order mark when one is asked for; another encoding gets that text encoded.
TEST(YAMLWriter, JSONStreamBytesAreTheTextInUTF8) {
  const Ref<IYAMLDocument> smallDoc = TYAML::CreateMapping();
  const Ref<IYAMLValue> small = smallDoc->GetRoot();
  small->AsMapping()->AddOrSetValue(u"k", String(u"\u00e9\u0001"), String());
  // A character above ASCII goes out as its UTF-8 bytes, here C3 A9, while a control character is
  // escaped.
  EXPECT_EQ(JSONStreamBytes(small, WriterEmitOptions(TYAMLOutputFormat::yofBlock, false)),
            "{\"k\":\"\xC3\xA9\\u0001\"}");

  const Ref<IYAMLDocument> specialDoc = TYAML::CreateMapping();
  const Ref<IYAMLValue> special = specialDoc->GetRoot();
  const Ref<IYAMLMapping> m = special->AsMapping();
  // The key needs escaping as well as the value. The value mixes characters that have a short
  // escape with 0x1F, which has none, and a slash.
  m->AddOrSetValue(u"quotes \"and\" \\", String(u"a\"b\\c\n\t\r\b\f\x1f/"), String());
  // A proper surrogate pair stands next to two lone halves. The stream must treat the halves just
  // as ToUTF8 does for the string, since the two results are compared byte for byte.
  m->AddOrSetValue(u"wide \u00e9\u20ac", String(u"\U0001F600 pair, lone \xD800 and \xDC00 end"), String());
  m->AddOrSetValue(u"numbers", Int64(-1234567890123), String());
  m->AddOrSetValue(u"float", 2.5, String());
  m->AddOrSetValue(u"flag", true, String());
  Ref<IYAMLSequence> list = m->AddOrSetSequence(u"list", String());
  // The count is tied to the size check below. A compact entry with a four-digit number takes 34
  // bytes with its comma, and all 6000 come to about 201,800, only just over the 200,000 required.
  for (int i = 0; i < 6000; ++i) {
    Ref<IYAMLMapping> item = list->AddMapping(String());
    item->AddOrSetValue(u"name", u"item \u00fc " + IntToStr(i), String());
    item->AddOrSetValue(u"id", Int64(i), String());
  }
  Ref<IYAMLEmitOptions> bom = WriterEmitOptions(TYAMLOutputFormat::yofBlock, true);
  bom->SetWriteBOM(true);
  Ref<IYAMLEmitOptions> utf16 = WriterEmitOptions(TYAMLOutputFormat::yofBlock, true);
  utf16->SetEncoding(TEncoding::Unicode());
  for (const bool pretty : {false, true}) {
    const Ref<IYAMLEmitOptions> options = WriterEmitOptions(TYAMLOutputFormat::yofBlock, pretty);
    const std::string text = ToUTF8(TYAML::WriteToJSONString(special, options));
    // Stops the test if the tree has shrunk, since the comparisons below would then no longer
    // cover a large text.
    ASSERT_GT(text.size(), 200000u);
    EXPECT_EQ(JSONStreamBytes(special, options), text) << pretty;
    // From the stream's position: after what it holds, or over it.
    for (const Int64 at : {3, 1}) {
      TMemoryStream held;
      held.WriteBuffer("abc", 3);
      held.SetPosition(at);
      TYAML::WriteToJSONStream(special, &held, options);
      // At position 3 the text follows "abc"; at position 1 it overwrites "bc", leaving "a" and
      // the text. Comparing inside EXPECT_TRUE keeps a failure from printing both long strings.
      EXPECT_TRUE(std::string("abc", static_cast<size_t>(at)) + text ==
                  std::string(reinterpret_cast<const char*>(held.Memory()), static_cast<size_t>(held.GetSize())));
    }
  }
  // The string call gets the same options but returns no mark, so the expected bytes have it put
  // in front by hand.
  EXPECT_EQ(JSONStreamBytes(special, bom), "\xEF\xBB\xBF" + ToUTF8(TYAML::WriteToJSONString(special, bom)));
  const String text16 = TYAML::WriteToJSONString(special, utf16);
  // The expected bytes are the string's own 16-bit units in memory, two bytes each, with no mark
  // because none was asked for. This relies on a little-endian host.
  EXPECT_EQ(JSONStreamBytes(special, utf16),
            std::string(reinterpret_cast<const char*>(text16.data()), text16.size() * 2));
}

// Fifteen significant digits where they read back, else the shortest text that does; subnormal values too.
TEST(YAMLWriter, FloatTexts) {
  // 0.30000000000000004 needs all its 17 digits, because 15 would give 0.3, a different double.
  // The smallest subnormal reads back from 15. Whole values below 1e15 get ".0", so they stay
  // floats when read again.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"1e15", "1e+15"},
      {u"1e14", "100000000000000.0"},
      {u"0.00001", "1e-05"},
      {u"0.0001", "0.0001"},
      {u"2.5e3", "2500.0"},
      {u"-0.0", "-0.0"},
      {u"1.5e300", "1.5e+300"},
      {u"0.30000000000000004", "0.30000000000000004"},
      {u"4.9406564584124654e-324", "4.94065645841247e-324"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(ToUTF8(TYAML::WriteToJSONString(TYAML::LoadFromString(text)->GetRoot())), want) << ToUTF8(text);
}

TEST(YAMLWriter, AliasBombFailsFast) {
  // Ten lists, each after the first holding ten aliases of the one before: a0 has 10 items, a1
  // stands for 100, and a9 for 10 to the 10th. The source stays tiny, and loading it must succeed;
  // only writing, which expands the aliases, is refused.
  String text = u"a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    text += u"a" + IntToStr(i) + u": &a" + IntToStr(i) + u" [";
    for (int k = 0; k < 10; ++k) text += String(k ? u", " : u"") + u"*a" + IntToStr(i - 1);
    text += u"]\n";
  }
  auto doc = TYAML::LoadFromString(text);
  EXPECT_THROW(TYAML::WriteToString(doc), Exception);
  EXPECT_THROW(TYAML::WriteToJSONString(doc), Exception);
  // A refused write leaves a stream as it was, without a byte-order mark either.
  TMemoryStream out;
  Ref<IYAMLEmitOptions> bom = TYAML::CreateWriterOptions();
  bom->SetWriteBOM(true);
  EXPECT_THROW(TYAML::WriteToJSONStream(doc->GetRoot(), &out, bom), Exception);
  EXPECT_EQ(out.GetSize(), 0);
  // So does one that held bytes, written at its end (where many blocks went out before the refusal) or inside.
  for (const Int64 at : {3, 1}) {
    TMemoryStream held;
    held.WriteBuffer("abc", 3);
    held.SetPosition(at);
    EXPECT_THROW(TYAML::WriteToJSONStream(doc->GetRoot(), &held, bom), Exception);
    EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(held.Memory()), static_cast<size_t>(held.GetSize())));
    // The position is restored along with the contents, so the caller can go on using the stream
    // from where it was.
    EXPECT_EQ(at, held.Position());
  }
  // A few thousand uses of one anchor still write.
  String many = u"base: &b {k: v}\nuses:\n";
  // The limit must not refuse many aliases as such: 3000 uses of a one-key mapping expand to
  // little text. The reread count shows that none was dropped.
  for (int i = 0; i < 3000; ++i) many += u"  - *b\n";
  EXPECT_EQ(TYAML::LoadFromString(TYAML::WriteToJSONString(TYAML::LoadFromString(many)), WriterJSONOptions())
                ->GetRoot()
                ->GetValue(u"uses")
                ->GetCount(),
            3000);
}

TEST(YAMLFacade, LoadingAndFiles) {
  // Empty text is a null document, not an error, and loading all documents from it gives one
  // document, not none.
  EXPECT_TRUE(TYAML::LoadFromString(u"")->GetIsNull());
  ASSERT_EQ(TYAML::LoadAllFromString(u"").size(), 1u);
  TempDir dir;
  const auto json = dir.Path() / "data.JSON";
  // The temporary stream closes at the end of this statement, so the content is on disk before it
  // is loaded. The text is valid YAML but not JSON, and the capital extension checks that JSON
  // mode is chosen regardless of case.
  std::ofstream(json) << "{a: 1}";
  try {
    TYAML::LoadFromFile(FromUTF8(json.string()));
    // Reached only if the load raised nothing; FAIL also leaves the test.
    FAIL() << "no error";
  } catch (const EYAMLParseException& e) {
    // A zero from rfind started at 0 means the message begins with this text; whatever follows it
    // is left open.
    EXPECT_EQ(ToUTF8(e.Message()).rfind("Object keys must be quoted strings in JSON", 0), 0u);
  }
  // The shared defaults stay in YAML mode.
  EXPECT_FALSE(TYAML::DefaultParserOptions()->GetJSONMode());
  EXPECT_EQ(TYAML::LoadFromString(u"a: 1")->GetRoot()->GetValue(u"a")->AsInteger(), 1);

  auto docs = TYAML::LoadAllFromString(u"a: 1\n---\nb: 2\n");
  // With several documents each gets its own start and end marks, and an empty line separates
  // them.
  EXPECT_EQ(TYAML::WriteToString(docs), u"---\r\na: 1\r\n...\r\n\r\n---\r\nb: 2\r\n...\r\n");

  auto doc = TYAML::CreateMapping();
  doc->AsMapping()->AddOrSetValue(u"key", String(u"v"), String());
  EXPECT_EQ(doc->ToYAMLString(), u"key: v\r\n");
  const auto file = dir.Path() / "out.yaml";
  doc->WriteToFile(FromUTF8(file.string()));
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "key: v\r\n");
  // A failed write keeps the old file.
  auto bomb = TYAML::LoadFromString(u"a: &a [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                                    u"c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                                    u"e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
                                    u"g: [*f, *f, *f, *f, *f, *f, *f, *f, *f, *f]");
  // Each list multiplies the one before by ten, from 10 items in a to ten million in g. The target
  // is the file written above, so its old contents must survive the refusal.
  EXPECT_THROW(bomb->WriteToFile(FromUTF8(file.string())), Exception);
  std::ifstream again(file);
  std::string kept((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(kept, "key: v\r\n");
}

}  // namespace
}  // namespace Kestrix::Testing
