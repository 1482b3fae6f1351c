// Sort Text List and Get Text At Index.
#include <gtest/gtest.h>

#include <set>

#include "FileSetTestSupport.h"

namespace ZCFile::Testing {
namespace {

using Lines = std::vector<String>;

// The tests run the two list actions on text given as a property or read from a file, and check
// the variable OUT, the messages and the descriptions. The constructor adds OUT because the
// actions under test write to it, and the sorting helper reads it back. A table of cases drives
// most tests, and a single runner serves all cases of a test, so a test that must detect an
// untouched OUT resets it before each run.
class TextListActions : public TFileTreeTest {
 protected:
  TextListActions() { run.AddVariable(u"OUT", u""); }
};

TEST_F(TextListActions, GetLineCutsAtItsSeparator) {
  struct Case {
    const char16_t* sep;
    const char16_t* custom;
    const char16_t* text;
    const char16_t* which;
    const char16_t* index;
    const char16_t* result;  // nullptr: the action fails
    const char16_t* message;
  };
  // Indexes count from 0, so index 1 of a,b,c is b; tlFirst and tlLast pay no heed to the index. A
  // separator at the end opens no further item, which makes c the last of a,b,c and a closing
  // comma. An empty item in the middle keeps its place but counts as not found. Splitting at LF
  // alone leaves the CR on the line.
  const Case cases[] = {
      {u"tlsCustom", u",", u"a,b,c", u"tlFirst", u"0", u"a", u"Text at [First] position is [a]"},
      {u"tlsCustom", u",", u"a,b,c", u"tlLast", u"0", u"c", u"Text at [Last] position is [c]"},
      {u"tlsCustom", u",", u"a,b,c,", u"tlLast", u"0", u"c", u"Text at [Last] position is [c]"},
      {u"tlsCustom", u",", u"a,b,c", u"tlIndex", u"1", u"b", u"Text at [Index 1] position is [b]"},
      {u"tlsCustom", u",", u"a,b,c", u"tlIndex", u"5", nullptr, u"Not text was found at index [5]"},
      {u"tlsCustom", u",", u"a,,c", u"tlIndex", u"1", nullptr, u"Not text was found at index [1]"},
      {u"tlsCustom", u",", u"a,b,c", u"tlIndex", u"-1", nullptr, u"Not text was found at index [-1]"},
      {u"tlsCRLF", u",", u"one\r\ntwo", u"tlLast", u"0", u"two", u"Text at [Last] position is [two]"},
      {u"tlsLF", u",", u"one\r\ntwo", u"tlFirst", u"0", u"one\r", u"Text at [First] position is [one\r]"},
      {u"tlsTab", u",", u"x\ty", u"tlIndex", u"1", u"y", u"Text at [Index 1] position is [y]"},
      {u"tlsCustom", u",", u"", u"tlIndex", u"2", nullptr, u"Unable to read line [Index 2]. No text was provided."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.text) + u" " + c.which + u" " + c.index));
    Ref<IZCAction> a = Action(u"Get Text At Index", {{u"SourceText", c.text}, {u"LineSepType", c.sep},
                                                     {u"CustomLineSepChar", c.custom}, {u"LineToGet", c.which},
                                                     {u"LineIndex", c.index}, {u"OutVariable", u"OUT"}});
    // Adding the variable again sets its value, so OUT does not carry the result of the case
    // before, and a failed run must leave it at unset.
    run.AddVariable(u"OUT", u"unset");
    EXPECT_EQ(c.result != nullptr, run.Run(a));
    EXPECT_EQ(c.result ? String(c.result) : String(u"unset"), run.Variable(u"OUT"));
    // Success and failure use different tags, and each must carry exactly one message.
    const Lines last = run.Texts(c.result ? TStatusTag::Success : TStatusTag::Error);
    EXPECT_EQ(Lines{c.message}, last);
  }
}

TEST_F(TextListActions, GetLineReadsAFileAndReportsWhatItCannotRead) {
  Write("list.txt", "\xEF\xBB\xBF" "alpha\r\nbeta\r\n");
  // No separator is set, so this relies on the default splitting at CRLF. The line end after beta
  // does not make an empty last line.
  Ref<IZCAction> a = Action(u"Get Text At Index",
                            {{u"UseFile", u"True"}, {u"FileName", P("list.txt")}, {u"LineToGet", u"tlLast"},
                             {u"OutVariable", u"OUT"}});
  ASSERT_TRUE(run.Run(a));
  EXPECT_EQ(u"beta", run.Variable(u"OUT"));
  EXPECT_EQ(Lines{u"Loaded text from [" + P("list.txt") + u"]."}, run.Texts(TStatusTag::Information));
  // The description shows the variable's name between percent signs, not its value.
  EXPECT_EQ(u"Get [Last] from [" + P("list.txt") + u"], output to [%OUT%]", a->GetDescription());

  Set(a, u"FileName", P("missing.txt"));
  EXPECT_FALSE(run.Run(a));
  const Lines errors = run.Texts(TStatusTag::Error);
  ASSERT_EQ(1u, errors.size());
  // The text in the last brackets depends on the system, so only the part before it is compared.
  // The size check above must stop the test first, or errors[0] could be read from an empty list.
  EXPECT_TRUE(errors[0].starts_with(u"Unable to load [" + P("missing.txt") + u"]. Error that occurred [")) << StringToUTF8(errors[0]);

  // This action has neither a source text nor an output variable, and only the missing variable is
  // reported.
  EXPECT_FALSE(run.Run(NewAction(u"Get Text At Index")));
  EXPECT_EQ(Lines{u"Output variable not set"}, run.Texts(TStatusTag::Error));
}

// The sorted lines of a text list, one per line.
Lines SortedBy(TActionRun& run, const Lines& in, const char16_t* type, bool ascending) {
  String text;
  // Every line gets a CRLF, the last one too, so the tests also cover input that ends in a line
  // break.
  for (const String& line : in) text += line + u"\r\n";
  Ref<IZCAction> a = NewAction(u"Sort Text List");
  Set(a, u"SourceText", text);
  Set(a, u"SortType", type);
  Set(a, u"Ascending", ascending ? u"True" : u"False");
  Set(a, u"OutVariable", u"OUT");
  // A failed run returns no lines. No caller expects an empty list, so the failure shows up in its
  // comparison.
  if (!run.Run(a)) return {};
  TStringList out;
  // The result is split again by the string list, so the callers compare lines and not the
  // separators between them.
  out.SetText(run.Variable(u"OUT"));
  Lines lines;
  for (Integer i = 0; i < out.Count(); ++i) lines.push_back(out[i]);
  return lines;
}

TEST_F(TextListActions, OrdersByEachMethodAndKeepsTiesInTheirOrder) {
  struct Case {
    const char16_t* type;
    bool ascending;
    Lines in, out;
  };
  // Natural order compares digits as numbers, so file2 comes before file10, while ASCII order puts
  // file10 first because 1 is below 2. Ties keep their input order in both directions: b, B, a, A
  // sorted descending stays as it is, where reversing the ascending result would give B, b, A, a.
  // In case sensitive order the underscore, 5F, lies between B, 42, and a, 61.
  const Case cases[] = {
      {u"stNatural", true, {u"file10", u"file2", u"File1"}, {u"File1", u"file2", u"file10"}},
      {u"stNatural", false, {u"file2", u"file10", u"file1"}, {u"file10", u"file2", u"file1"}},
      {u"stASCII", true, {u"file2", u"file10", u"File1"}, {u"File1", u"file10", u"file2"}},
      {u"stASCII", true, {u"b", u"B", u"a", u"A"}, {u"a", u"A", u"b", u"B"}},
      {u"stASCII", false, {u"b", u"B", u"a", u"A"}, {u"b", u"B", u"a", u"A"}},
      {u"stASCIICaseSensitive", true, {u"b", u"a", u"B", u"_"}, {u"B", u"_", u"a", u"b"}},
      {u"stASCIICaseSensitive", true, {u"\u00e9", u"z"}, {u"z", u"\u00e9"}},
      // Folded to upper case, as CompareText folds: "_" goes after the letters; a prefix goes first.
      {u"stASCII", true, {u"_", u"b", u"AB", u"ab", u"a", u"Ab"}, {u"a", u"AB", u"ab", u"Ab", u"b", u"_"}},
      {u"stASCII", false, {u"a", u"ab", u"AB", u"0"}, {u"ab", u"AB", u"a", u"0"}},
      // Only ASCII letters fold; other characters keep their UTF-16 unit order (a pair's units before U+FFFD).
      {u"stASCII", true, {u"\uFFFD", u"\U0001F600", u"\u00C9", u"\u00E9", u"E"},
       {u"E", u"\u00C9", u"\u00E9", u"\U0001F600", u"\uFFFD"}},
      {u"stASCIICaseSensitive", false, {u"a", u"B", u"a", u"b"}, {u"b", u"a", u"a", u"B"}},
      // Lines that differ about the eighth unit, at its end or after it, and prefixes of each other.
      {u"stASCIICaseSensitive", true, {u"abcdefgh1", u"abcdefgh", u"abcdefgh0x", u"abcdefgi", u"abcdefgh0", u"abc", u"abcd"},
       {u"abc", u"abcd", u"abcdefgh", u"abcdefgh0", u"abcdefgh0x", u"abcdefgh1", u"abcdefgi"}},
      {u"stASCII", true, {u"FILE12345_part9", u"file12345_part10", u"File12345_PART10"},
       {u"file12345_part10", u"File12345_PART10", u"FILE12345_part9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.type));
    EXPECT_EQ(c.out, SortedBy(run, c.in, c.type, c.ascending));
  }
}

TEST_F(TextListActions, RandomOrderKeepsEveryLineAndReachesEveryPermutation) {
  std::set<Lines> seen;
  // Three lines have 6 orders. If all are equally likely, the chance that 300 runs miss one is
  // about 6 times (5/6)^300, or 10^-23, so the test does not fail by bad luck.
  for (int i = 0; i < 300; ++i) seen.insert(SortedBy(run, {u"a", u"b", u"c"}, u"stRandom", true));
  EXPECT_EQ(6u, seen.size());
  // Comparing as sets leaves the order out and checks that all three lines are there. An empty
  // list from a failed sort would fail here.
  for (const Lines& lines : seen) EXPECT_EQ(std::set<String>({u"a", u"b", u"c"}), std::set<String>(lines.begin(), lines.end()));
}

TEST_F(TextListActions, SortJoinsWithCRLFAndDescribesTheOrder) {
  struct Case {
    const char16_t* type;
    const char16_t* ascending;
    const char16_t* result;
    const char16_t* success;
    const char16_t* description;
  };
  // The input ends in CRLF but the result does not: the break goes between lines only. Descending
  // ASCII order gives the same result as ascending natural order, so the messages are what tells
  // those two cases apart.
  const Case cases[] = {
      {u"stNatural", u"True", u"file2\r\nfile10", u"Text sorted in ascending natural order",
       u"Sort text list in ascending natural order, output to %OUT%"},
      {u"stASCII", u"True", u"file10\r\nfile2", u"Text sorted in ascending ASCII order",
       u"Sort text list in ascending ASCII order, output to %OUT%"},
      {u"stASCIICaseSensitive", u"False", u"file2\r\nfile10", u"Text sorted in descending case sensitive ASCII order",
       u"Sort text list in descending case sensitive ASCII order, output to %OUT%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.type));
    Ref<IZCAction> a = Action(u"Sort Text List", {{u"SourceText", u"file10\r\nfile2\r\n"}, {u"SortType", c.type},
                                                  {u"Ascending", c.ascending}, {u"OutVariable", u"OUT"}});
    ASSERT_TRUE(run.Run(a));
    EXPECT_EQ(c.result, run.Variable(u"OUT"));
    EXPECT_EQ((Lines{u"Loaded text, 2 lines found"}), run.Texts(TStatusTag::Information));
    EXPECT_EQ(Lines{c.success}, run.Texts(TStatusTag::Success));
    EXPECT_EQ(c.description, a->GetDescription());
  }
  // The file uses bare LF, and its last line end does not count as a fourth line.
  Write("in.txt", "b\nc\na\n");
  Ref<IZCAction> file = Action(u"Sort Text List", {{u"UseFile", u"True"}, {u"FileName", P("in.txt")},
                                                   {u"SortType", u"stRandom"}, {u"OutVariable", u"OUT"}});
  ASSERT_TRUE(run.Run(file));
  EXPECT_EQ(Lines{u"Loaded text from " + P("in.txt") + u", 3 lines found"}, run.Texts(TStatusTag::Information));
  // A random sort names no direction in its message or description. The resulting order is left
  // unchecked, as it may be any.
  EXPECT_EQ(Lines{u"Text sorted randomly"}, run.Texts(TStatusTag::Success));
  EXPECT_EQ(u"Sort file [" + P("in.txt") + u"] randomly, output to %OUT%", file->GetDescription());
  // The same action is run again with just the name cleared, so the empty name is the only
  // possible cause of the failure.
  Set(file, u"FileName", u"");
  EXPECT_FALSE(run.Run(file));
  EXPECT_EQ(Lines{u"FileName is empty"}, run.Texts(TStatusTag::Error));
}

}  // namespace
}  // namespace ZCFile::Testing
