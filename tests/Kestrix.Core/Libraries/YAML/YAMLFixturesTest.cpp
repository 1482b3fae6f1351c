#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Kestrix.Core/Libraries/YAML/YAMLTreeText.h"
#include "Libraries/YAML/Kestrix.YAML.Lexer.h"
#include "Libraries/YAML/Kestrix.YAML.h"
#include "TestSupport.h"

namespace Kestrix::Testing {
namespace {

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

void FixtureEvents(IYAMLValue& v, std::string& out) {
  auto item = [&](TYAMLValue* c) { FixtureEvents(*static_cast<IYAMLValue*>(c), out); };
  switch (v.GetValueType()) {
    case TYAMLValueType::vtMapping: {
      auto& m = dynamic_cast<TYAMLMapping&>(v);
      out += "+MAP\n";
      for (Integer i = 0; i < m.GetCount(); ++i) {
        out += "=VAL S " + FixtureEscaped(m.KeyAt(i)) + "\n";
        item(m.ValueAt(i));
      }
      out += "-MAP\n";
      return;
    }
    case TYAMLValueType::vtSequence:
    case TYAMLValueType::vtSet: {
      auto& q = dynamic_cast<TYAMLSequence&>(v);
      const char* kind = v.IsSet() ? "SET" : "SEQ";
      out += std::string("+") + kind + "\n";
      for (Integer i = 0; i < q.GetCount(); ++i) item(q.ItemAt(i));
      out += std::string("-") + kind + "\n";
      return;
    }
    default: {
      static const char letters[] = "NBIFSSSSTA";
      out += std::string("=VAL ") + letters[static_cast<int>(v.GetValueType())];
      if (!v.IsNull()) out += " " + FixtureEscaped(v.GetRawValue());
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
    // The reread rule.
    EXPECT_EQ(YAMLTreeText(*TYAML::LoadFromString(yaml)->GetRoot()), YAMLTreeText(*doc->GetRoot()));
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace Kestrix::Testing
