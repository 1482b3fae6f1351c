// Text Replace (Deprecated): line mode, regular-expression mode, variables, the budget and the scripts.
#include <gtest/gtest.h>

#include "FileSetTestSupport.h"
#include "Kestrix.Core/Core/Scripting/FakeScriptEngine.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// Each test writes in.txt, runs the action on it, and compares the resulting bytes and the
// one-line summary of matches and replacements. The helper turns text replacement on and points
// the action at in.txt; a test adds its own properties after that. The same source thus goes
// through plain search, regular expressions, variable expansion and a script that rules on each
// hit.
class TextReplace : public TFileTreeTest {
 protected:
  Ref<IZCAction> Replace(std::initializer_list<std::pair<const char16_t*, String>> props) {
    Ref<IZCAction> a = Action(u"Text Replace (Deprecated)", {{u"Filename", P("in.txt")}, {u"DoReplaceText", u"True"}});
    // Later values win, so a caller can replace the file name set above, as can a case that sets
    // further properties on the returned action.
    for (const auto& [property, value] : props) Set(a, property, value);
    return a;
  }
};

TEST_F(TextReplace, LineModeKeepsToTheBudgetAndToWholeWords) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::pair<const char16_t*, String>> props;
    std::string after;
    const char16_t* counts;
  };
  // DoRepeat limits the whole file, not each line: with 1, the cat on the second line stays, and
  // the search stops, so just 1 match is counted. Without it there is no limit. A bracket ends a
  // word, so (cat) matches where concat does not. Inserted text is not searched again, so cat
  // turned into catcat counts once.
  const Case cases[] = {
      {"one replacement", "cat cat cat\r\ncat\r\n", {{u"DoRepeat", u"1"}}, "dog cat cat\r\ncat\r\n", u"1 matches found, 1 replaced"},
      {"unlimited", "cat cat\r\ncat\r\n", {}, "dog dog\r\ndog\r\n", u"3 matches found, 3 replaced"},
      {"whole words", "concat\r\n(cat)\r\n", {{u"WholeWordsOnly", u"True"}}, "concat\r\n(dog)\r\n", u"1 matches found, 1 replaced"},
      {"case", "Cat\r\n", {}, "Cat\r\n", u"0 matches found, 0 replaced"},
      {"ignoring case", "Cat CAT\r\n", {{u"CaseSensitive", u"False"}}, "dog dog\r\n", u"2 matches found, 2 replaced"},
      {"replacement holding the search", "cat\r\n", {{u"ReplaceText", u"catcat"}}, "catcat\r\n", u"1 matches found, 1 replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("in.txt", c.before);
    Ref<IZCAction> a = Replace({{u"SearchText", u"cat"}, {u"ReplaceText", u"dog"}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    ASSERT_TRUE(run.Run(a));
    EXPECT_EQ(c.after, Read("in.txt"));
    EXPECT_EQ(Lines{String(c.counts) + u" in file : " + P("in.txt")}, run.Texts(TStatusTag::Information));
  }
}

TEST_F(TextReplace, VariablesAloneRewriteTheFile) {
  run.AddVariable(u"NAME", u"world");
  Write("in.txt", "\xEF\xBB\xBFhello %NAME%\r\n");
  // The helper is not used here because it would turn DoReplaceText on. With variables alone the
  // message gives no counts, and the file keeps its mark.
  Ref<IZCAction> a = Action(u"Text Replace (Deprecated)", {{u"Filename", P("in.txt")}, {u"DoReplaceVariables", u"True"}});
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ("\xEF\xBB\xBFhello world\r\n", Read("in.txt"));
  EXPECT_EQ(Lines{u"Variables replaced in file : " + P("in.txt")}, run.Texts(TStatusTag::Information));
}

TEST_F(TextReplace, RegularExpressionsGoToTheNewFileAsUTF8) {
  Write("in.txt", "a1 b2\r\nA3\r\n");
  struct Case {
    const char16_t* bom;
    const char16_t* repeat;
    std::string out;
  };
  // A repeat of 0 means no limit, so a1 and A3 are both replaced, while 1 leaves A3 alone. A3
  // matches the lower-case pattern although no case property is set, unlike in line mode, where
  // Cat is not matched by cat.
  const Case cases[] = {{u"True", u"0", "\xEF\xBB\xBFX b2\r\nX\r\n"}, {u"False", u"1", "X b2\r\nA3\r\n"}};
  for (const Case& c : cases) {
    Ref<IZCAction> a = Replace({{u"SearchText", u"a\\d"}, {u"ReplaceText", u"X"}, {u"MatchRegularExpression", u"True"},
                                {u"NewFileName", P("out.txt")}, {u"WriteBOM", c.bom}, {u"DoRepeat", c.repeat}});
    ASSERT_TRUE(run.Run(a));
    EXPECT_EQ(c.out, Read("out.txt"));
    // Naming a new file leaves the source as it was, so the second case can start from the same
    // text.
    EXPECT_EQ("a1 b2\r\nA3\r\n", Read("in.txt"));
  }
  Ref<IZCAction> bad = Replace({{u"SearchText", u"a("}, {u"MatchRegularExpression", u"True"}, {u"NewFileName", P("bad.txt")}});
  EXPECT_FALSE(run.Run(bad));
  const Lines errors = run.Texts(TStatusTag::Error);
  ASSERT_EQ(1u, errors.size());
  // The engine's own explanation follows the line break and is not compared.
  EXPECT_TRUE(errors[0].starts_with(u"Error: An error occurred matching the regular expression : \r\n"));
  EXPECT_FALSE(Exists("bad.txt"));
}

TEST_F(TextReplace, FailuresWriteNothing) {
  Write("in.txt", "cat\r\n");
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, String>> props;
    String error;
  };
  // The missing-file case sets no search text, and the file is still what gets reported. In the
  // last case dog does not occur in the file, so 0 replacements fall short of the required 1.
  const Case cases[] = {
      {"line break in the search", {{u"SearchText", u"a\r\nb"}}, u"Error: Cannot search for text containing CR/LF characters"},
      {"missing file", {{u"Filename", P("none.txt")}}, u"File does not exist: " + P("none.txt")},
      {"too few", {{u"SearchText", u"dog"}, {u"FailOnFewReplacements", u"True"}},
       u"Failing because less than 1 replacements were made."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IZCAction> a = Replace({{u"ReplaceText", u"x"}, {u"NewFileName", P("out.txt")}});
    for (const auto& [property, value] : c.props) Set(a, property, value);
    EXPECT_FALSE(run.Run(a));
    EXPECT_EQ(Lines{c.error}, run.Texts(TStatusTag::Error));
    EXPECT_EQ("cat\r\n", Read("in.txt"));
    // The too few case makes no claim about out.txt. It has to stay last, because a file it left
    // would upset the checks of a case after it.
    if (std::string(c.name) != "too few") {
      EXPECT_FALSE(Exists("out.txt"));
    }
  }
}

TEST_F(TextReplace, TheScriptDecidesEachHit) {
  // The file is written once for both cases. That works because the first case replaces nothing;
  // the one that changes the file has to come last.
  Write("in.txt", "cat cat\r\ncat\r\n");
  struct Case {
    const char* name;
    TFakeScript answer;
    std::string after;
    bool result;
    const char16_t* counts;
  };
  // A script answers by writing variables, and its return value is empty in both cases. DoReplace
  // set to false keeps the hit, and ReplaceText replaces dog with cow. The first case ends with 0
  // replacements, which FailOnFewReplacements turns into a failed run.
  const Case cases[] = {
      {"keeps every hit", TFakeScript::Returning(Variant()).Writing(u"DoReplace", false), "cat cat\r\ncat\r\n", false,
       u"3 matches found, 0 replaced"},
      {"its own text", TFakeScript::Returning(Variant()).Writing(u"ReplaceText", String(u"cow")), "cow cow\r\ncow\r\n", true,
       u"3 matches found, 3 replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScopedFakeScriptEngines engines;
    engines.Engines().Answer(u"OnFindText", c.answer);
    Ref<IZCAction> a = Replace({{u"SearchText", u"cat"}, {u"ReplaceText", u"dog"}, {u"FailOnFewReplacements", u"True"}});
    // The fake engine's answer decides the outcome, not this text: the second case has the same
    // script and still replaces every hit.
    a->GetScriptByName(u"OnFindText")->SetScript(u"DoReplace = false;");
    EXPECT_EQ(c.result, run.Run(a));
    EXPECT_EQ(c.after, Read("in.txt"));
    EXPECT_EQ(Lines{String(c.counts) + u" in file : " + P("in.txt")}, run.Texts(TStatusTag::Information));
    const auto calls = engines.Engines().Calls();
    ASSERT_EQ(3u, calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      ASSERT_EQ(5u, calls[i].Params.size());
      // The second parameter numbers the hits from 0 across the whole file, so the cat on the
      // second line is hit 2. The third parameter is the text that was found.
      EXPECT_EQ(static_cast<Integer>(i), calls[i].Params[1].second.AsInteger());
      EXPECT_EQ(u"cat", calls[i].Params[2].second.AsString());
    }
  }
}

}  // namespace
}  // namespace ZCFile::Testing
