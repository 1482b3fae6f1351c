/*
 * Checks spelling in two layers: first the word splitting, word lists and dictionary lookup by
 * themselves, then the whole action on files, plain text and file sets. The action loads its
 * dictionaries before it reads any text, collects the unknown words without regard to case, and
 * then logs, counts or merges them into a word file. Most action tests use a tiny fixture
 * dictionary, so that the words it knows do not depend on the system.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Core/Kestrix.Core.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "ZCProfessionalTestSupport.h"
#include "ZCSpellCheckKit.h"

namespace ZCProfessional::Testing {
namespace {

class ZCSpellCheck : public TProfessionalTest {
 protected:
  // A check of the fixture dictionary plus these settings.
  Ref<IZCAction> Spell(std::initializer_list<std::pair<const char16_t*, String>> props) {
    // The fixture dictionary is set first and the given settings after it, so a test that passes
    // its own Dictionaries replaces this one.
    Ref<IZCAction> a = Action(u"Spelling Check", {{u"Dictionaries", Fixture("tiny.dic")}});
    for (const auto& [property, value] : props) Set(a, property, value);
    return a;
  }
  std::vector<String> Unknown() const {
    std::vector<String> words;
    // The prefix "Unknown word found: " is 20 characters long, so what remains is the word with
    // its quotation marks.
    for (const String& m : Texts(TStatusTag::Error))
      if (m.rfind(u"Unknown word found: ", 0) == 0) words.push_back(m.substr(20));
    return words;
  }
  bool ReadSomeText() const {
    for (const String& m : Messages())
      if (m.find(u"Spell checking file: ") != String::npos) return true;
    return false;
  }
};

std::vector<String> WordsOf(const String& text, const TSpellFilters& filters) {
  std::vector<String> words;
  // The splitter reports positions in the text and not copies, so each word is cut out here
  // exactly as it was written.
  SpellWords(text, filters, [&](size_t start, size_t length) { words.push_back(text.substr(start, length)); });
  return words;
}

TEST(ZCSpellCheckWords, LettersDigitsAndInnerApostrophesUnderEachFilter) {
  const String text = u"<p class=\"x\">Don't stop</p> &amp; caf\u00e9 NASA b2b 'quoted' "
                      u"http://example.org/path www.example.com mail me@example.org x@y";
  struct TCase {
    TSpellFilters Filters;
    std::vector<String> Words;
  };
  // The first two filters drop markup and internet addresses, the third words with digits such as
  // b2b, the fourth words in capitals such as NASA. An apostrophe stays inside Don't but is
  // stripped around 'quoted'. In every row x@y gives x and y, so it is not taken for an address.
  const TCase cases[] = {
      {{true, true, true, false}, {u"Don't", u"stop", u"caf\u00e9", u"NASA", u"quoted", u"mail", u"x", u"y"}},
      {{true, true, true, true}, {u"Don't", u"stop", u"caf\u00e9", u"quoted", u"mail", u"x", u"y"}},
      {{true, true, false, false},
       {u"Don't", u"stop", u"caf\u00e9", u"NASA", u"b2b", u"quoted", u"mail", u"x", u"y"}},
      {{false, false, true, false},
       {u"p", u"class", u"x", u"Don't", u"stop", u"p", u"amp", u"caf\u00e9", u"NASA", u"quoted", u"http", u"example",
        u"org", u"path", u"www", u"example", u"com", u"mail", u"me", u"example", u"org", u"x", u"y"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Words, WordsOf(text, c.Filters));
}

TEST(ZCSpellCheckWords, WordListsAndTheWordFile) {
  // Lines may end in any of the three ways, are trimmed, and are dropped when empty; a line of two
  // words stays one entry. The flag decides whether a line starting with # is a comment or a word.
  EXPECT_EQ((std::vector<String>{u"one", u"two words", u"#three"}),
            SpellWordListLines(u" one \r\n\r\ntwo words\n#three\r", false));
  EXPECT_EQ((std::vector<String>{u"one"}), SpellWordListLines(u"one\r\n# comment", true));
  // The set ignores case and keeps the spelling that came first, so ALPHA is dropped in favour of
  // Alpha.
  TSpellWordSet words{u"beta", u"Alpha", u"ALPHA", u"gamma"};
  // The literal is split because a hexadecimal escape takes in all hex digits that follow, and the
  // A of Alpha would be one of them.
  EXPECT_EQ("\xEF\xBB\xBF" "Alpha\r\nbeta\r\ngamma\r\n", SpellWordFileBytes(words));
}

TEST(ZCSpellCheckWords, AWordIsKnownInItsDictionarysEncoding) {
  TSpellChecker checker;
  checker.AddMainDictionary(TProfessionalTest::Fixture("latin.aff"), TProfessionalTest::Fixture("latin.dic"));
  EXPECT_TRUE(checker.WordAcceptable(u"caf\u00e9"));
  EXPECT_FALSE(checker.WordAcceptable(u"cafe"));
  // A character that the dictionary's encoding cannot express makes the word unknown.
  EXPECT_FALSE(checker.WordAcceptable(u"caf\u4e00"));  // not in the dictionary's character set
  // The custom list skips its comment line and matches without regard to case: Cafe makes cafe
  // acceptable, which was rejected above.
  checker.AddCustomWords(u"# mine\nCafe\n");
  EXPECT_TRUE(checker.WordAcceptable(u"cafe"));
}

TEST_F(ZCSpellCheck, AMisspeltWordIsCountedAndLoggedOnce) {
  // The unknown word occurs three times in two spellings. It counts once and is logged in the
  // spelling met first.
  Write("a.txt", "hello wrold world Wrold wrold");
  for (const bool fail : {true, false}) {
    Ref<IZCAction> a = Spell({{u"SourceFile", P("a.txt")}, {u"LogUnknownWords", u"True"},
                              {u"FailIfUnknownWordsFound", fail ? u"True" : u"False"}});
    EXPECT_EQ(!fail, Run(a));
    EXPECT_EQ((std::vector<String>{u"\"wrold\""}), Unknown());
    // The count is logged in both cases; the setting decides between an error with a failed run
    // and a warning with a successful one.
    EXPECT_TRUE(Logged(fail ? u"Error: Failing action because 1 unknown words found"
                            : u"Warning: 1 unknown words found"));
  }
}

TEST_F(ZCSpellCheck, IgnoredWordsIgnoreCase) {
  // Two words are unknown, and each is covered by a different source, one by the file and one by
  // the text. The run succeeds only if both sources are used.
  Write("a.txt", "hello wrold fxo");
  Write("ignore.txt", "WROLD\r\n");
  ASSERT_TRUE(Run(Spell({{u"SourceFile", P("a.txt")}, {u"IgnoreWordsInFile", u"True"}, {u"IgnoreWordsFile", P("ignore.txt")},
                         {u"IgnoreWordsInText", u"True"}, {u"IgnoreWordsText", u"FXO"}})));
  EXPECT_TRUE(Logged(u"Success: Spell check complete - no unknown words found"));
  // A missing ignore file fails the run; it is not treated as an empty list.
  EXPECT_FALSE(Run(Spell({{u"SourceFile", P("a.txt")}, {u"IgnoreWordsInFile", u"True"}, {u"IgnoreWordsFile", P("none.txt")}})));
  EXPECT_TRUE(Logged(u"Error: Unable to find Ignore Words file: " + P("none.txt")));
}

TEST_F(ZCSpellCheck, TheUnknownWordsMergeIntoTheWordFile) {
  Write("a.txt", "hello wrold");
  Write("words.txt", "zeta\r\nalpha\r\nWROLD\r\n");
  // The run fails because of the unknown word, yet the word file is still updated.
  ASSERT_FALSE(Run(Spell({{u"SourceFile", P("a.txt")}, {u"WriteUnknownWordsToFile", u"True"},
                          {u"UnknownWordFile", P("words.txt")}})));
  // The merged file is sorted and starts with a byte order mark. WROLD and wrold become one entry
  // in the spelling of the checked text, not that of the old file.
  EXPECT_EQ("\xEF\xBB\xBF" "alpha\r\nwrold\r\nzeta\r\n", Read("words.txt"));
  EXPECT_TRUE(Logged(u"Success: Added unknown words to file " + P("words.txt")));
  Write("b.txt", "hello world");
  ASSERT_TRUE(Run(Spell({{u"SourceFile", P("b.txt")}, {u"WriteUnknownWordsToFile", u"True"},
                         {u"UnknownWordFile", P("words.txt")}})));
  EXPECT_TRUE(Logged(u"Information: No unknown words found - file not updated"));
  // Without unknown words the file keeps its content, including the word added by the run before.
  EXPECT_EQ("\xEF\xBB\xBF" "alpha\r\nwrold\r\nzeta\r\n", Read("words.txt"));
}

TEST_F(ZCSpellCheck, DictionariesAreCheckedBeforeAnyTextIsRead) {
  Write("a.txt", "hello");
  Write("lone.aff", "SET UTF-8\n");
  Write("kit.adm", "x");
  struct TCase {
    String Dictionary;
    String Message;
  };
  // Naming an .aff file leads to the .dic of the same name, which is why the second message names
  // lone.dic although lone.aff exists.
  const TCase cases[] = {
      {P("missing.dic"), u"Error: Unable to find Dictionary file: " + P("missing.dic")},
      {P("lone.aff"), u"Error: Unable to find Dictionary file: " + P("lone.dic")},
      {P("kit.adm"), u"Error: Unsupported dictionary format: " + P("kit.adm")},
  };
  for (const TCase& c : cases) {
    // The faulty dictionary follows a good one, so one usable dictionary is not enough to let the
    // check go on.
    EXPECT_FALSE(Run(Spell({{u"SourceFile", P("a.txt")}, {u"Dictionaries", Fixture("tiny.dic") + u"\r\n" + c.Dictionary}})));
    EXPECT_TRUE(Logged(c.Message)) << ToUTF8(c.Message);
    EXPECT_FALSE(ReadSomeText());
  }
}

TEST_F(ZCSpellCheck, BothCustomDictionariesLoadBesideTheMainOne) {
  // The words in the text are spread over custom lists that are named before and after the main
  // dictionary. The main one is given by its .aff file, and KESTRIX in capitals is accepted too.
  ASSERT_TRUE(Run(Spell({{u"Source", u"scText"}, {u"SourceText", u"hello Lumacron KESTRIX zelcor"},
                         {u"Dictionaries", Fixture("custom1.txt") + u"\r\n" + Fixture("tiny.aff") + u"\r\n" +
                                               Fixture("custom2.txt")}})));
  EXPECT_TRUE(Logged(u"Success: Spell check complete - no unknown words found"));
}

TEST_F(ZCSpellCheck, ADicWithoutItsAffIsAWordListBesideTheMainPair) {
  Write("words.dic", "# ours\nLumacron\nzelcor\n");
  // The main pair by either of its files, before or after the list; "zebra", which only the system's en_US
  // knows, shows that the fixture pair is the main dictionary.
  for (const String& dictionaries :
       {Fixture("tiny.dic") + u"\r\n" + P("words.dic"), P("words.dic") + u"\r\n" + Fixture("tiny.aff")}) {
    // Adds the dictionary order to a failure message, since both rounds make the same checks.
    SCOPED_TRACE(ToUTF8(dictionaries));
    EXPECT_FALSE(Run(Spell({{u"Source", u"scText"}, {u"SourceText", u"hello lumacron Zelcor zebra"},
                            {u"LogUnknownWords", u"True"}, {u"Dictionaries", dictionaries}})));
    EXPECT_EQ((std::vector<String>{u"\"zebra\""}), Unknown());
    EXPECT_TRUE(Logged(u"Error: Failing action because 1 unknown words found"));
  }
}

TEST_F(ZCSpellCheck, WithoutAMainDictionaryEnUSComesFromTheOptionsFolderFirst) {
  TScopedEnv env;
  // Moves the user settings into the temporary folder before their path is asked for below, so the
  // dictionaries are not copied into real settings.
  env.Set("LUMACRON_APPDATA", (tmp.Path() / "user").string());
  const std::filesystem::path folder = ToUTF8(TPathUtils::ExtractFilePath(GetProductUserIniFileName()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(ToUTF8(Fixture("tiny.aff")), folder / "en_US.aff");
  std::filesystem::copy_file(ToUTF8(Fixture("tiny.dic")), folder / "en_US.dic");
  // Built without the Spell helper, which would name a dictionary. The system's en_US knows zebra
  // and the copied fixture does not, so one unknown word shows that the options folder was used.
  EXPECT_FALSE(Run(Action(u"Spelling Check", {{u"Source", u"scText"}, {u"SourceText", u"hello zebra"}})));
  EXPECT_TRUE(Logged(u"Error: Failing action because 1 unknown words found"));
}

TEST_F(ZCSpellCheck, FileSets) {
  Write("one.txt", "hello wrold");
  Write("two.txt", "wrold world");
  Project.List({P("one.txt"), P("two.txt")});
  EXPECT_FALSE(Run(Spell({{u"Source", u"scFileSet"}, {u"SourceFileSet", u"FS"}, {u"LogUnknownWords", u"True"}})));
  // Both files contain the word, but it is logged once for the whole set and not once for each
  // file.
  EXPECT_EQ((std::vector<String>{u"\"wrold\""}), Unknown());
  EXPECT_TRUE(Logged(u"Error: Failing action because 1 unknown words found"));

  // A file that cannot be read fails the action; the others are still checked.
  Project.List({P("gone.txt"), P("two.txt")});
  // Unknown words are told not to fail the run, so the failure can come only from the file that
  // cannot be read.
  EXPECT_FALSE(Run(Spell({{u"Source", u"scFileSet"}, {u"SourceFileSet", u"FS"}, {u"LogUnknownWords", u"True"},
                          {u"FailIfUnknownWordsFound", u"False"}})));
  // The readable file stands after the missing one, so its word shows that the check went on.
  EXPECT_EQ((std::vector<String>{u"\"wrold\""}), Unknown());
  bool reported = false;
  for (const String& m : Texts(TStatusTag::Error)) reported = reported || m.rfind(u"Error in ProcessFile : ", 0) == 0;
  EXPECT_TRUE(reported);
  // A set that was not read completely must not be reported as free of unknown words.
  for (const String& m : Messages()) EXPECT_EQ(String::npos, m.find(u"no unknown words found")) << ToUTF8(m);

  EXPECT_FALSE(Run(Spell({{u"Source", u"scFileSet"}})));
  EXPECT_TRUE(Logged(u"Error: FileSet name not set"));
  EXPECT_FALSE(Run(Spell({{u"Source", u"scFileSet"}, {u"SourceFileSet", u"Other"}})));
  EXPECT_TRUE(Logged(u"Error: File set object not found: Other"));
  // The set's lock went back each time: it can be taken again.
  Ref<IProjectObject> set = Project.Project->GetProjectObjectService()->AquireProjectObject(u"FS", u"FileSetObject");
  ASSERT_TRUE(set);
  // Acquiring the set took its lock, so the test has to hand it back as well.
  Project.Project->GetProjectObjectService()->ReleaseObject(set);
}

TEST_F(ZCSpellCheck, AMissingSourceFileStopsTheCheck) {
  // Unlike a missing member of a file set, a missing single source leaves nothing to check, and
  // its own message is expected.
  EXPECT_FALSE(Run(Spell({{u"SourceFile", P("none.txt")}})));
  EXPECT_TRUE(Logged(u"Error: Source file not found: " + P("none.txt")));
}

}  // namespace
}  // namespace ZCProfessional::Testing
