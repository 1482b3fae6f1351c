// Text Find / Replace over variables and files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "RTL/Encoding.h"
#include "ZCFileTestSupport.h"

namespace ZCFile::Testing {
namespace {

namespace fs = std::filesystem;

// The tests run the search over a variable or a file and compare the replaced text, the match
// count and the messages. Two helpers build the usual actions, and a test then sets further
// properties over theirs before the run. The later tests use files large enough to be read and
// written in parts, and hold the result to that of one whole pass. Failure tests check that
// neither the destination variable nor the source file has changed.
class TextFind : public ::testing::Test {
 protected:
  // A search of the variable SOURCE whose result goes to the variable RESULT.
  Ref<IZCAction> InVariable(const String& source, const String& search) {
    run.AddVariable(u"SOURCE", source);
    // The preset value lets a test tell an action that wrote nothing from one that wrote an empty
    // result.
    run.AddVariable(u"RESULT", u"<untouched>");
    Ref<IZCAction> a = NewAction(u"Text Find / Replace");
    Set(a, u"UseVariable", u"True");
    Set(a, u"ZCVariable", u"SOURCE");
    Set(a, u"SearchString", search);
    Set(a, u"ReplacementMode", u"trDestinationVariable");
    Set(a, u"DestinationVariable", u"RESULT");
    return a;
  }
  // The mode set here writes the result back over the source. Tests that want another target
  // change ReplacementMode and add DestinationFile.
  Ref<IZCAction> InFile(const std::string& rel, const String& search, const String& replacement) {
    Ref<IZCAction> a = NewAction(u"Text Find / Replace");
    Set(a, u"SourcePath", P(rel));
    Set(a, u"SearchString", search);
    Set(a, u"ReplacementText", replacement);
    Set(a, u"ReplacementMode", u"trOriginalFile");
    return a;
  }
  String P(const std::string& rel) { return FromUTF8((tmp.Path() / rel).string()); }
  TempDir tmp;
  TActionRun run;
};

TEST_F(TextFind, ModesAndSubstitutionsGiveTheirResults) {
  struct Case {
    const char* name;
    const char16_t* source;
    const char16_t* search;
    std::vector<std::pair<const char16_t*, const char16_t*>> props;
    const char16_t* result;
    const char16_t* countMessage;
  };
  // The last-only case still counts all 3 matches, since the last is known only after the whole
  // search, while first-only stops at 1. In the wildcard case the star matches bb, which becomes
  // $1. A plain search has no groups, so $0 stays as written with or without Substitute. The
  // replacement text is expanded before use: %SOURCE% is a, which gives a!.
  const Case cases[] = {
      {"all", u"a1 a2 a3", u"a", {{u"ReplacementText", u"b"}}, u"b1 b2 b3", u"Found 3 matches."},
      {"last only", u"a1 a2 a3", u"a", {{u"ReplacementText", u"b"}, {u"MatchType", u"mtLastOnly"}}, u"a1 a2 b3",
       u"Found 3 matches."},
      {"first only", u"a1 a2 a3", u"a", {{u"ReplacementText", u"b"}, {u"MatchType", u"mtFirstOnly"}}, u"b1 a2 a3",
       u"Found 1 match."},
      {"wildcard groups", u"abbc", u"a*c",
       {{u"MatchWildcards", u"True"}, {u"Substitute", u"True"}, {u"ReplacementText", u"$1"}}, u"bb", u"Found 1 match."},
      {"literal $0 with substitute", u"x", u"x", {{u"Substitute", u"True"}, {u"ReplacementText", u"$0"}}, u"$0",
       u"Found 1 match."},
      {"literal $0 without substitute", u"x", u"x", {{u"ReplacementText", u"$0"}}, u"$0", u"Found 1 match."},
      {"regex groups", u"k=v", u"(\\w)=(\\w)",
       {{u"MatchRegExpr", u"True"}, {u"Substitute", u"True"}, {u"ReplacementText", u"$2=$1"}}, u"v=k",
       u"Found 1 match."},
      {"case ignored", u"Foo foo", u"FOO", {{u"CaseSensitive", u"False"}, {u"ReplacementText", u"x"}}, u"x x",
       u"Found 2 matches."},
      {"whole words", u"cat concat cat", u"cat", {{u"WholeWords", u"True"}, {u"ReplacementText", u"dog"}},
       u"dog concat dog", u"Found 2 matches."},
      {"whole lines", u"ab\nab c\nab", u"ab", {{u"WholeLinesOnly", u"True"}, {u"ReplacementText", u"x"}},
       u"x\nab c\nx", u"Found 2 matches."},
      {"no match", u"abc", u"z", {{u"ReplacementText", u"y"}}, u"abc", u"No matches were found."},
      {"replacement expanded", u"a", u"a", {{u"ReplacementText", u"%SOURCE%!"}}, u"a!", u"Found 1 match."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionRun fresh;
    // Taking over a new project clears the variables of the case before. The swap has to come
    // before InVariable, which adds SOURCE and RESULT to the current project.
    std::swap(run.Project, fresh.Project);
    Ref<IZCAction> a = InVariable(c.source, c.search);
    // Properties are set after the helper's, so a case can override what InVariable chose.
    for (const auto& [name, value] : c.props) Set(a, name, value);
    // The first error is shown when the run fails; the empty check avoids indexing an empty list.
    ASSERT_TRUE(run.Run(a)) << StringToUTF8(run.Texts(TStatusTag::Error).empty() ? u"" : run.Texts(TStatusTag::Error)[0]);
    EXPECT_EQ(run.Variable(u"RESULT"), c.result);
    // Other information lines accompany the count, so the count is looked for anywhere among them.
    const auto info = run.Texts(TStatusTag::Information);
    EXPECT_NE(std::find(info.begin(), info.end(), String(c.countMessage)), info.end());
  }
}

TEST_F(TextFind, CountRulesAndBadInputFailWithTheirTexts) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> props;
    // These are the leading errors only. A bad pattern is followed by text from the regular
    // expression engine, which the case leaves open.
    std::vector<const char16_t*> errors;
  };
  const Case cases[] = {
      {"blank search", {{u"SearchString", u""}}, {u"An error occurred:", u"Search string is blank"}},
      {"too few", {{u"TextFindBehaviour", u"tfFailOnLess"}, {u"FailMatchCount", u"3"}},
       {u"Failing due to insufficient matches."}},
      {"too many", {{u"TextFindBehaviour", u"tfFailOnMore"}, {u"FailOnMoreMatchCount", u"1"}},
       {u"Failing due to too many matches."}},
      {"bad pattern", {{u"MatchRegExpr", u"True"}, {u"SearchString", u"("}}, {u"An error occurred:"}},
      {"both sources", {{u"UseFileSet", u"True"}}, {u"Error: Both \"Use Variable\" and \"Use FileSet\" are enabled."}},
      {"no variable", {{u"ZCVariable", u""}}, {u"Error: Output variable not set."}},
      {"file set to a variable", {{u"UseVariable", u"False"}, {u"UseFileSet", u"True"}, {u"FileSetName", u"none"}},
       {u"Error: Action is configured to search across a FileSet but output to a single destination variable. "
        u"Invalid combination."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source holds two matches: fewer than the 3 that the first count rule asks for, and more
    // than the 1 that the second allows.
    Ref<IZCAction> a = InVariable(u"a a", u"a");
    for (const auto& [name, value] : c.props) Set(a, name, value);
    EXPECT_FALSE(run.Run(a));
    const auto errors = run.Texts(TStatusTag::Error);
    // This has to stop the test when errors are missing, because the loop below indexes the list
    // by the expected count.
    ASSERT_GE(errors.size(), c.errors.size());
    for (size_t i = 0; i < c.errors.size(); ++i) EXPECT_EQ(errors[i], c.errors[i]);
    // The count rules fail only after matches were found, yet RESULT keeps its preset, so the rule
    // must be applied before the result is stored.
    EXPECT_EQ(run.Variable(u"RESULT"), u"<untouched>");
  }
  // With no variable and no file set chosen, the action falls back to a source path, which is
  // blank here.
  Ref<IZCAction> a = NewAction(u"Text Find / Replace");
  Set(a, u"SearchString", u"x");
  EXPECT_FALSE(run.Run(a));
  EXPECT_EQ(run.Texts(TStatusTag::Error), (std::vector<String>{u"An error occurred:", u"Source file path is blank."}));
}

TEST_F(TextFind, TheCountGoesIntoAVariable) {
  Ref<IZCAction> a = InVariable(u"a a a", u"a");
  run.AddVariable(u"COUNT", u"");
  Set(a, u"TextFindBehaviour", u"tfPutIntoVar");
  Set(a, u"PutCountIntoVar", u"COUNT");
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(run.Variable(u"COUNT"), u"3");
  // This success text has no full stop, unlike the information line that the other tests look for.
  EXPECT_EQ(run.Texts(TStatusTag::Success), std::vector<String>{u"Found 3 matches"});
}

TEST_F(TextFind, WriteBackKeepsTheMarkAndWritesNothingWithoutAMatch) {
  // The literal is split after the mark because the f of foo is a hex digit and would be read into
  // the last escape.
  WriteFileBytes(tmp.Path() / "a.txt", "\xEF\xBB\xBF" "foo foo");
  ASSERT_TRUE(run.Run(InFile("a.txt", u"foo", u"bar")));
  EXPECT_EQ(ReadFileBytes(tmp.Path() / "a.txt"), "\xEF\xBB\xBF" "bar bar");
  EXPECT_EQ(run.Texts(TStatusTag::Information).back(), u"Writing replaced data to file " + P("a.txt"));

  // An old time in whole seconds survives the file system's rounding. Any rewrite would replace it
  // with the current time, so finding it unchanged shows that the file was not written.
  const auto when = fs::file_time_type(std::chrono::seconds(1'600'000'000));
  fs::last_write_time(tmp.Path() / "a.txt", when);
  ASSERT_TRUE(run.Run(InFile("a.txt", u"zzz", u"y")));
  EXPECT_EQ(fs::last_write_time(tmp.Path() / "a.txt"), when);
  EXPECT_EQ(run.Texts(TStatusTag::Information).back(), u"No matches were found.");
}

// The replaced text goes to the file in blocks as the search makes it: a character of two units split by a
// block's end, text before the first match longer than a block, and a mark must come out as one write would.
TEST_F(TextFind, AFileWrittenAsTheSearchGoesHasTheBytesOfOneWrite) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string source, expected;
  // In the first round 262143 letters come before the smile, so its four bytes start one short of
  // 2^18 and its two UTF-16 units fall on either side of that count. The second round puts 524295
  // letters before a match, more than two pieces of 2^18, and the third is a short one.
  for (const size_t length : {(1u << 18) - 1, (1u << 19) + 7, 5u}) {
    source += std::string(length, 'x') + smile + "foo\xC3\xA9";
    expected += std::string(length, 'x') + smile + "b\xC3\xA4r\xC3\xA9";
  }
  WriteFileBytes(tmp.Path() / "a.txt", source + "tail");
  ASSERT_TRUE(run.Run(InFile("a.txt", u"foo", u"b\u00E4r")));
  // The tail checks that text after the last match is copied too. Comparing inside EXPECT_TRUE
  // keeps a failure from printing about 800 KB.
  EXPECT_TRUE(ReadFileBytes(tmp.Path() / "a.txt") == expected + "tail");

  // A destination file, read as UTF-16 with its mark, is written so too, whether or not anything matched.
  TBytes utf16 = TEncoding::Unicode()->GetPreamble();
  // The encoded text is added behind the mark already in the buffer, so the mark has to be fetched
  // first.
  TEncoding::Unicode()->Encode(FromUTF8(source), utf16);
  WriteFileBytes(tmp.Path() / "w.txt", std::string(utf16.begin(), utf16.end()));
  // The second round finds nothing and must still produce a full copy. It also has to replace the
  // out.txt left by the first round.
  for (const auto& [search, result] : {std::pair{u"foo", expected}, std::pair{u"zzz", source}}) {
    Ref<IZCAction> a = InFile("w.txt", search, u"b\u00E4r");
    Set(a, u"ReplacementMode", u"trDestinationFile");
    Set(a, u"DestinationFile", P("out.txt"));
    ASSERT_TRUE(run.Run(a));
    TBytes want = TEncoding::Unicode()->GetPreamble();
    TEncoding::Unicode()->Encode(FromUTF8(result), want);
    EXPECT_TRUE(ReadFileBytes(tmp.Path() / "out.txt") == std::string(want.begin(), want.end()));
  }
  // Exactly a.txt, w.txt and out.txt may remain, so a leftover temporary file would fail here.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 3);
}

// A file is searched a piece at a time (of 2^18 bytes); a match cut by a piece's end, a look-behind, ^ or \b
// reading across it, and a match that could still grow there must give what the search of the whole text in a
// variable gives.
TEST_F(TextFind, AFileReadInPiecesMatchesAsTheWholeTextDoes) {
  struct Case {
    const char* name;
    const char16_t* search;
    std::vector<std::pair<const char16_t*, const char16_t*>> props;
    std::string match;  // written across the end of each piece
  };
  // Each text goes wrong in its own way if pieces are searched alone. A run of seven a would give
  // two matches instead of one, the c would lose the ab before it, and foo at a piece's start
  // would pass for a line or word start. The zz is always followed by another character or the
  // end, so zzz never matches.
  const Case cases[] = {
      {"literal", u"foo", {}, "foo"},
      {"growing run", u"a+", {{u"MatchRegExpr", u"True"}}, "aaaaaaa"},
      {"look-behind", u"(?<=ab)c", {{u"MatchRegExpr", u"True"}}, "abcabc"},
      {"line anchors", u"^foo$", {{u"MatchRegExpr", u"True"}}, "\nfoo\nfoo\n"},
      {"whole words", u"foo", {{u"WholeWords", u"True"}}, " foo foox foo "},
      {"first only", u"o", {{u"MatchType", u"mtFirstOnly"}}, "ooo"},
      {"groups", u"(f)(o+)", {{u"MatchRegExpr", u"True"}, {u"Substitute", u"True"}}, "foo\xC3\xA9" "foo"},
      {"no match", u"zzz", {}, "zz"},
  };
  const size_t piece = 1 << 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The match across the end of each piece, at another place each time.
    std::string text;
    // For the three bytes of foo, the five places mean: ending 2 bytes before the piece's end,
    // ending exactly on it, cut after 2 bytes, cut after 1 byte, and starting on it. The longest
    // match text is 14 bytes, far less than a piece, so the padding length cannot go below zero.
    for (const size_t at : {piece - 5, 2 * piece - 3, 3 * piece - 2, 4 * piece - 1, 5 * piece})
      text += std::string(at - text.size(), 'x') + c.match;
    // The euro sign takes three bytes but one UTF-16 unit, so from here byte and character
    // positions differ.
    text += "x\xE2\x82\xAC" + c.match;
    WriteFileBytes(tmp.Path() / "in.txt", text);
    // Only the groups case turns Substitute on, where f and oo come out as <oof>. In the others
    // the dollar signs are plain text.
    Ref<IZCAction> file = InFile("in.txt", c.search, u"<$2$1>");
    Set(file, u"ReplacementMode", u"trDestinationFile");
    Set(file, u"DestinationFile", P("out.txt"));
    // The whole-text search gets its own runner, so its messages can be compared with those of the
    // file search.
    TActionRun inVariable;
    Ref<IZCAction> whole = NewAction(u"Text Find / Replace");
    inVariable.AddVariable(u"SOURCE", FromUTF8(text));
    inVariable.AddVariable(u"RESULT", u"");
    Set(whole, u"UseVariable", u"True");
    Set(whole, u"ZCVariable", u"SOURCE");
    Set(whole, u"SearchString", c.search);
    Set(whole, u"ReplacementText", u"<$2$1>");
    Set(whole, u"ReplacementMode", u"trDestinationVariable");
    Set(whole, u"DestinationVariable", u"RESULT");
    // Both actions get the same properties, which leaves the source and the destination as the
    // only differences.
    for (const auto& [name, value] : c.props) {
      Set(file, name, value);
      Set(whole, name, value);
    }
    TActionRun fresh;
    ASSERT_TRUE(fresh.Run(file));
    ASSERT_TRUE(inVariable.Run(whole));
    EXPECT_TRUE(FromUTF8(ReadFileBytes(tmp.Path() / "out.txt")) == inVariable.Variable(u"RESULT"));
    // The second information line must agree as well, so reading in pieces may not change what is
    // reported.
    EXPECT_EQ(fresh.Texts(TStatusTag::Information)[1], inVariable.Texts(TStatusTag::Information)[1]);
  }
}

TEST_F(TextFind, ATerminatedSearchOrAFailedWriteBackLeavesTheFileAsItWas) {
  WriteFileBytes(tmp.Path() / "a.txt", "foo foo");
  Ref<IZCAction> a = InFile("a.txt", u"foo", u"bar");
  // The action is driven by hand because the test supplies the context. The root object is set
  // first, then come StartAction, DoExecute and EndAction, the last even though execution failed.
  auto context = Make<TTerminatingContext>();
  Supports<ISerializable>(a)->SetRootObject(Ref<ISerializable>(run.Project.get()));
  a->StartAction(Ref<IZCActionContext>(context.get()));
  EXPECT_FALSE(a->DoExecute());
  a->EndAction(false);
  EXPECT_EQ(context->Errors(), (std::vector<String>{u"Terminating...", u"Terminated."}));
  EXPECT_EQ(ReadFileBytes(tmp.Path() / "a.txt"), "foo foo");

  ::chmod((tmp.Path() / "a.txt").c_str(), 0444);
  // The directory is still writable, and deleting needs only that on POSIX. The refusal therefore
  // has to come from the file's own mode.
  EXPECT_FALSE(run.Run(InFile("a.txt", u"foo", u"bar")));
  ::chmod((tmp.Path() / "a.txt").c_str(), 0644);
  EXPECT_EQ(run.Texts(TStatusTag::Error), (std::vector<String>{u"An error occurred:", u"Unable to delete destination file."}));
  EXPECT_EQ(ReadFileBytes(tmp.Path() / "a.txt"), "foo foo");

  // A write refused part-way (a file size limit, in a child process).
  const std::string big = std::string(2 << 16, 'x') + "foo";
  WriteFileBytes(tmp.Path() / "big.txt", big);
  EXPECT_TRUE(WithFileSizeLimit(1 << 16, [&] {
    TActionRun inChild;
    const bool result = inChild.Run(InFile("big.txt", u"foo", u"bar"));
    const auto errors = inChild.Texts(TStatusTag::Error);
    // The second error goes on with a reason from the system, so just its start is compared: rfind
    // from position 0 can match nowhere else.
    return !result && errors.size() == 2 && errors[1].rfind(u"Unable to write to:" + P("big.txt") + u"\r\n", 0) == 0;
  }));
  EXPECT_TRUE(ReadFileBytes(tmp.Path() / "big.txt") == big);
  // Only a.txt and big.txt may be left, so the refused write must have removed its partial copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace ZCFile::Testing
