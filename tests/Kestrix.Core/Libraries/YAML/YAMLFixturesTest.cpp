/*
 * Checks the YAML reader and writer against saved fixture folders and against randomly built
 * trees, with libyaml as an independent reader. TFixtureLibyaml and FixtureEvents both turn a
 * document into line-by-line event text, so two readings can be compared as plain strings. The
 * fixture folders pin the typed tree with the YAML and JSON output, or the error message, while
 * the random trees are written in three formats, read back and given to libyaml as well.
 */
#include <gtest/gtest.h>
#include <yaml.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "Kestrix.Core/Libraries/YAML/YAMLTreeText.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

// Binary mode keeps CR LF pairs as they are, so comparisons with saved output are exact to the
// byte. A file that can't be opened gives an empty string and no error.
std::string FixtureRead(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Escapes line breaks so that a scalar stays on its event line.
std::string FixtureEscaped(const String& text) {
  std::string out;
  for (char c : ToUTF8(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// The structure and scalar texts as libyaml reads them, aliases written out: "+MAP", "=VAL text", "-MAP" ...
// A plain scalar that both read as null stands as "=VAL" alone.
class TFixtureLibyaml {
 public:
  // libyaml keeps a pointer to the text and doesn't copy it, so the caller's string must live
  // until Root has finished. Passing a temporary works only when Root is called in the same full
  // expression.
  explicit TFixtureLibyaml(const std::string& text) {
    yaml_parser_initialize(&FParser);
    yaml_parser_set_input_string(&FParser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~TFixtureLibyaml() { yaml_parser_delete(&FParser); }
  TFixtureLibyaml(const TFixtureLibyaml&) = delete;
  TFixtureLibyaml& operator=(const TFixtureLibyaml&) = delete;

  // The first document's root; empty with the reason when libyaml fails.
  std::string Root(std::string& failure) {
    std::string out;
    for (;;) {
      yaml_event_t e;
      if (!Next(e, failure)) return std::string();
      const yaml_event_type_t type = e.type;
      // The end of the first document stops the reading, so later documents are never looked at. A
      // stream without any document gives an empty result with no failure set.
      if (type == YAML_STREAM_END_EVENT || type == YAML_DOCUMENT_END_EVENT) {
        yaml_event_delete(&e);
        return out;
      }
      if (type == YAML_STREAM_START_EVENT || type == YAML_DOCUMENT_START_EVENT) {
        yaml_event_delete(&e);
        continue;
      }
      if (!Node(e, out, failure)) return std::string();
    }
  }

 private:
  bool Next(yaml_event_t& e, std::string& failure) {
    if (yaml_parser_parse(&FParser, &e)) return true;
    failure = FParser.problem ? FParser.problem : "libyaml failed";
    return false;
  }

  // Takes the event.
  bool Node(yaml_event_t& e, std::string& out, std::string& failure) {
    // Marks where this node's text begins, so that its own lines and those of its children can be
    // cut out again for the anchor.
    const size_t start = out.size();
    std::string anchor;
    bool ok = true;
    switch (e.type) {
      case YAML_ALIAS_EVENT:
        // The alias is replaced by the recorded text of its node. A node is recorded only when
        // complete, so an alias inside a collection to that same collection finds no text of it
        // yet.
        out += FAnchors[reinterpret_cast<const char*>(e.data.alias.anchor)];
        break;
      case YAML_SCALAR_EVENT: {
        if (e.data.scalar.anchor) anchor = reinterpret_cast<const char*>(e.data.scalar.anchor);
        const std::string v(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        // plain_implicit is set for an untagged plain scalar, so a quoted "null" stays text while
        // a bare one becomes the empty =VAL line.
        const bool null = e.data.scalar.plain_implicit && (v.empty() || v == "~" || v == "null" || v == "Null");
        out += null ? "=VAL\n" : "=VAL " + FixtureEscaped(FromUTF8(v)) + "\n";
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        const bool map = e.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* a = map ? e.data.mapping_start.anchor : e.data.sequence_start.anchor;
        if (a) anchor = reinterpret_cast<const char*>(a);
        out += map ? "+MAP\n" : "+SEQ\n";
        for (;;) {
          yaml_event_t c;
          if (!Next(c, failure)) {
            ok = false;
            break;
          }
          if (c.type == YAML_SEQUENCE_END_EVENT || c.type == YAML_MAPPING_END_EVENT) {
            yaml_event_delete(&c);
            break;
          }
          if (!Node(c, out, failure)) {
            ok = false;
            break;
          }
        }
        if (ok) out += map ? "-MAP\n" : "-SEQ\n";
        break;
      }
      default:
        break;
    }
    yaml_event_delete(&e);
    // Using the same anchor name again overwrites the earlier text, so a later alias takes the
    // latest node. For &x [1] the stored text is +SEQ, =VAL 1 and -SEQ, one per line.
    if (ok && !anchor.empty()) FAnchors[anchor] = out.substr(start);
    return ok;
  }

  yaml_parser_t FParser;
  std::map<std::string, std::string> FAnchors;
};

// The tree as events: "+MAP", "=VAL" with a type letter and the text, "-MAP" ... Untyped, as the libyaml
// reading gives it: no letters, and line breaks as LF (block scalars break their lines with CR LF here).
void FixtureEvents(IYAMLValue& v, std::string& out, bool typed = true) {
  auto item = [&](TYAMLValue* c) { FixtureEvents(*static_cast<IYAMLValue*>(c), out, typed); };
  auto text = [&](const String& t) {
    if (typed) return FixtureEscaped(t);
    String lf;
    // A CR is dropped only when an LF follows it, so a CR LF pair becomes a single LF and a lone
    // CR stays.
    for (size_t i = 0; i < t.size(); ++i)
      if (!(t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n')) lf += t[i];
    return FixtureEscaped(lf);
  };
  switch (v.GetValueType()) {
    case TYAMLValueType::vtMapping: {
      auto& m = dynamic_cast<TYAMLMapping&>(v);
      out += "+MAP\n";
      for (Integer i = 0; i < m.GetCount(); ++i) {
        out += (typed ? "=VAL S " : "=VAL ") + text(m.KeyAt(i)) + "\n";
        item(m.ValueAt(i));
      }
      out += "-MAP\n";
      return;
    }
    case TYAMLValueType::vtSequence:
    case TYAMLValueType::vtSet: {
      auto& q = dynamic_cast<TYAMLSequence&>(v);
      // The libyaml side writes no SET lines, so a document with a set can't match it even in the
      // untyped form.
      const char* kind = v.IsSet() ? "SET" : "SEQ";
      out += std::string("+") + kind + "\n";
      for (Integer i = 0; i < q.GetCount(); ++i) item(q.ItemAt(i));
      out += std::string("-") + kind + "\n";
      return;
    }
    default: {
      // The letter is chosen by the enum's numeric value, so this string must follow the order of
      // TYAMLValueType. Moving or adding a member there needs the same change here.
      static const char letters[] = "NBIFSSSSTA";
      out += "=VAL";
      if (typed) out += std::string(" ") + letters[static_cast<int>(v.GetValueType())];
      // Null writes no trailing space, which keeps it apart from an empty string: in the untyped
      // form =VAL alone against =VAL and a space.
      if (!v.IsNull()) out += " " + text(v.GetRawValue());
      out += "\n";
    }
  }
}

// Each folder: in.yaml or in.json; tree.txt with out.yaml and out.json, or error.txt.
TEST(YAMLFixtures, AllCases) {
  const std::filesystem::path root = std::filesystem::path(LUMACRON_FIXTURES) / "YAML";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const auto dir = entry.path();
    SCOPED_TRACE(dir.filename().string());
    const bool json = std::filesystem::exists(dir / "in.json");
    const std::string input = FixtureRead(dir / (json ? "in.json" : "in.yaml"));
    Ref<IYAMLParserOptions> options = TYAML::CreateParserOptions();
    options->SetJSONMode(json);
    ++cases;
    if (std::filesystem::exists(dir / "error.txt")) {
      const std::string want = FixtureRead(dir / "error.txt");
      try {
        // Errors of later documents come from reading them all.
        if (want.rfind("Error in document", 0) == 0) TYAML::LoadAllFromString(FromUTF8(input), options);
        else TYAML::LoadFromString(FromUTF8(input), options);
        ADD_FAILURE() << "no error";
      } catch (const EYAMLParseException& e) {
        EXPECT_EQ(ToUTF8(e.Message()), want);
      }
      continue;
    }
    auto doc = TYAML::LoadFromString(FromUTF8(input), options);
    std::string events;
    FixtureEvents(*doc->GetRoot(), events);
    EXPECT_EQ(events, FixtureRead(dir / "tree.txt"));
    const String yaml = TYAML::WriteToString(doc->GetRoot());
    EXPECT_EQ(ToUTF8(yaml), FixtureRead(dir / "out.yaml"));
    const String jsonText = TYAML::WriteToJSONString(doc->GetRoot());
    EXPECT_EQ(ToUTF8(jsonText), FixtureRead(dir / "out.json"));
    // A second JSON parser judges the output, so the text has to be valid JSON and not merely
    // equal to the saved file. Its exceptions are off, hence the check for a discarded result.
    EXPECT_FALSE(nlohmann::json::parse(ToUTF8(jsonText), nullptr, false).is_discarded());
    // The reread rule.
    EXPECT_EQ(YAMLTreeText(*TYAML::LoadFromString(yaml)->GetRoot()), YAMLTreeText(*doc->GetRoot()));
  }
  // Guards against passing without testing anything when the fixture folder is empty.
  EXPECT_GT(cases, 0);
}

// The folders holding a file "standard" are YAML that libyaml reads alike.
TEST(YAMLFixtures, StandardCasesReadAsLibyamlReadsThem) {
  const std::filesystem::path root = std::filesystem::path(LUMACRON_FIXTURES) / "YAML";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const auto dir = entry.path();
    if (!std::filesystem::exists(dir / "standard")) continue;
    SCOPED_TRACE(dir.filename().string());
    ++cases;
    const bool json = std::filesystem::exists(dir / "in.json");
    const std::string input = FixtureRead(dir / (json ? "in.json" : "in.yaml"));
    std::string failure;
    const std::string theirs = TFixtureLibyaml(input).Root(failure);
    ASSERT_EQ(failure, "");
    Ref<IYAMLParserOptions> options = TYAML::CreateParserOptions();
    options->SetJSONMode(json);
    std::string ours;
    FixtureEvents(*TYAML::LoadFromString(FromUTF8(input), options)->GetRoot(), ours, false);
    EXPECT_EQ(ours, theirs);
  }
  EXPECT_GT(cases, 3);
}

// Random trees rich in empty nodes (nulls, empty collections) inside nested sequences and mappings.
class TRoundTripTrees {
 public:
  // A fixed seed repeats the same trees from run to run, but the distribution's results may differ
  // between standard libraries, so another platform may see other trees.
  explicit TRoundTripTrees(unsigned seed) : FRandom(seed) {}

  Ref<IYAMLDocument> Next() {
    Ref<IYAMLDocument> doc = Pick(2) ? TYAML::CreateMapping() : TYAML::CreateSequence();
    if (doc->GetRoot()->IsMapping()) FillMapping(*doc->AsMapping(), 0);
    else FillSequence(*doc->AsSequence(), 0);
    return doc;
  }

 private:
  // The root is at depth 0 and collections at depth 4 hold only scalars, so a tree has at most
  // five levels of collections.
  static constexpr int MaxDepth = 4;
  // The distribution includes both ends, hence n - 1; n must be at least 1, because zero would
  // wrap to the largest unsigned value.
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(FRandom); }

  // 0 null, 1 text, 2 number, 3 mapping, 4 sequence; collections only above the deepest level.
  unsigned Kind(int depth) { return Pick(depth < MaxDepth ? 5 : 3); }

  void FillMapping(IYAMLMapping& m, int depth) {
    // Zero to three entries, so about one collection in four is empty, which is the case these
    // trees are meant to cover.
    const unsigned count = Pick(4);
    for (unsigned i = 0; i < count; ++i) {
      // The keys run a, b, c and differ within one mapping, so no entry overwrites another.
      const String key = String(1, static_cast<Char>(u'a' + i));
      switch (Kind(depth)) {
        case 0: dynamic_cast<IYAMLMappingPrivate&>(m).AddOrSetValue(key, TYAMLValue::CreateNull()); break;
        case 1: m.AddOrSetValue(key, String(u"x"), String()); break;
        case 2: m.AddOrSetValue(key, static_cast<Integer>(Pick(10)), String()); break;
        case 3: FillMapping(*m.AddOrSetMapping(key, String()), depth + 1); break;
        default: FillSequence(*m.AddOrSetSequence(key, String()), depth + 1);
      }
    }
  }

  void FillSequence(IYAMLSequence& s, int depth) {
    const unsigned count = Pick(4);
    for (unsigned i = 0; i < count; ++i) {
      switch (Kind(depth)) {
        case 0: s.AddValue(TYAMLValue::CreateNull()); break;
        case 1: s.AddValue(String(u"x"), String()); break;
        case 2: s.AddValue(static_cast<Integer>(Pick(10)), String()); break;
        case 3: FillMapping(*s.AddMapping(String()), depth + 1); break;
        default: FillSequence(*s.AddSequence(String()), depth + 1);
      }
    }
  }

  std::mt19937 FRandom;
};

// Every written tree reads back equal, in each output format, and libyaml reads the text alike.
TEST(YAMLRoundTrip, GeneratedTreesWithEmptyNodes) {
  const TYAMLOutputFormat formats[] = {TYAMLOutputFormat::yofMixed, TYAMLOutputFormat::yofBlock,
                                       TYAMLOutputFormat::yofFlow};
  TRoundTripTrees trees(20261216);
  // With 400 trees and three formats this makes 1200 round trips. One generator feeds them, so a
  // tree depends on those drawn before it and can't be rebuilt alone from the seed.
  for (int i = 0; i < 400; ++i) {
    Ref<IYAMLDocument> doc = trees.Next();
    const std::string want = YAMLTreeText(*doc->GetRoot());
    for (TYAMLOutputFormat format : formats) {
      Ref<IYAMLEmitOptions> options = TYAML::CreateWriterOptions();
      options->SetFormat(format);
      const String text = TYAML::WriteToString(doc->GetRoot(), options);
      SCOPED_TRACE(want + "\n" + ToUTF8(text));
      Ref<IYAMLDocument> back = TYAML::LoadFromString(text);
      ASSERT_EQ(YAMLTreeText(*back->GetRoot()), want);
      std::string failure, ours;
      const std::string theirs = TFixtureLibyaml(ToUTF8(text)).Root(failure);
      ASSERT_EQ(failure, "");
      FixtureEvents(*back->GetRoot(), ours, false);
      // An empty root writes no text, which libyaml reads as no document.
      if (!text.empty()) {
        EXPECT_EQ(ours, theirs);
      }
    }
  }
}

}  // namespace
}  // namespace Kestrix::Testing
