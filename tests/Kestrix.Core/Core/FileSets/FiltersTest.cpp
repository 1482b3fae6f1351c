/*
 * Checks file-set filters at two levels: some tests hand a filter a search record built in memory
 * and ask TestMatch directly, others put filters into a file set, refresh it over a small
 * temporary tree and compare the names that remain. Many tests keep one filter and change its
 * settings between checks, so later expectations depend on the settings made before them. The last
 * tests cover the filter registry, the two lists as scripts use them, and what start-up registers
 * with a scripting service. Those that need scripting put the recording service in place first,
 * because its constructor also runs the start-up steps.
 */
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "Core/Kestrix.Core.IoC.h"
#include "Core/Utils/Kestrix.Core.Utils.FileDate.h"
#include "Core/Utils/Kestrix.Core.Utils.Rtti.h"
#include "FileSetTestSupport.h"
#include "Libraries/RegularExpression/Kestrix.RegularExpression.h"
#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"

namespace Kestrix {
namespace {

using Testing::Relative;
using Testing::WriteFile;
using Names = std::vector<String>;

// Builds a record without touching the disk, so attributes and size can be combined freely. The
// name is fixed, as the filters given these records are tested on attributes, size or times.
TSearchRec Entry(Integer attr, Int64 size = 0) {
  TSearchRec r;
  r.Name = u"x.dat";
  r.Attr = attr;
  r.Size = size;
  return r;
}

// ---- Attributes ---------------------------------------------------------------------------------------------

TEST(FileSetFilterAttribs, TextIsNormalisedToFourPositions) {
  // The stored order is R, S, H, A whatever order was typed, with a dot for a letter not given. In
  // "hHx?" the unknown characters are dropped and the upper-case H is kept, which leaves "..H.".
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"ah", u"..ha"}, {u"Rx", u"R..."}, {u"rRsS", u"RS.."}, {u"", u"...."}, {u"hHx?", u"..H."}, {u"ASHR", u"RSHA"}};
  // One filter takes all the texts in turn, so SetAttribs must replace the old text completely:
  // the empty text comes after "RS.." and must still give "....".
  auto f = Make<TZCFileSetFilterAttribs>();
  for (const auto& [given, stored] : cases) {
    f->SetAttribs(given);
    EXPECT_EQ(stored, f->GetAttribs()) << StringToUTF8(given);
  }
}

TEST(FileSetFilterAttribs, UpperCaseRequiresLowerCaseForbids) {
  // The four columns of each expected row follow this order: plain, read-only, hidden, and both.
  // For "r.H." only the third passes, because the entry must be hidden and must not be read-only.
  const Integer attrs[] = {0, faReadOnly, faHidden, faReadOnly | faHidden};
  // No entry here carries the archive bit, so "...A" rejects all four and "...a" accepts all four.
  const std::pair<const char16_t*, std::vector<bool>> cases[] = {
      {u"R...", {false, true, false, true}}, {u"r...", {true, false, true, false}},
      {u"....", {true, true, true, true}},   {u"r.H.", {false, false, true, false}},
      {u"...A", {false, false, false, false}}, {u"...a", {true, true, true, true}},
  };
  for (const auto& [text, expected] : cases) {
    auto f = Make<TZCFileSetFilterAttribs>();
    f->SetAttribs(text);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], f->TestMatch(Entry(attrs[i]), u"/")) << StringToUTF8(text) << i;
  }
  // Never set: every entry passes.
  auto fresh = Make<TZCFileSetFilterAttribs>();
  // A filter that was never set reports an empty text, not "....", although both let everything
  // through.
  EXPECT_EQ(u"", fresh->GetAttribs());
  EXPECT_TRUE(fresh->TestMatch(Entry(faReadOnly | faHidden), u"/"));
}

// ---- Size ---------------------------------------------------------------------------------------------------

TEST(FileSetFilterSize, UnitsAndComparisons) {
  // The sizes sit just below, on and just above 1 KB, to show that sizes are compared in exact
  // bytes and not rounded to the unit: 1 KB equals 1024 but neither 1023 nor 1025. The last is
  // exactly 1 MB.
  const Int64 sizes[] = {0, 1023, 1024, 1025, 1048576};
  struct TCase {
    Cardinal Size;
    TFileSizeUnits Units;
    TSizeCompare By;
    std::vector<bool> Expected;
  };
  // Equality belongs to scEqual alone; scLess and scMore are strict. The last row shows that zero
  // is a usable limit: "more than 0 GB" rejects just the empty file.
  const TCase cases[] = {
      {1, TFileSizeUnits::fsuKBs, TSizeCompare::scEqual, {false, false, true, false, false}},
      {1, TFileSizeUnits::fsuKBs, TSizeCompare::scLess, {true, true, false, false, false}},
      {1, TFileSizeUnits::fsuKBs, TSizeCompare::scMore, {false, false, false, true, true}},
      {1, TFileSizeUnits::fsuMBs, TSizeCompare::scEqual, {false, false, false, false, true}},
      {1024, TFileSizeUnits::fsuBytes, TSizeCompare::scEqual, {false, false, true, false, false}},
      {0, TFileSizeUnits::fsuGBs, TSizeCompare::scMore, {false, true, true, true, true}},
  };
  for (const auto& c : cases) {
    auto f = Make<TZCFileSetFilterSize>();
    f->SetSize(c.Size);
    f->SetUnits(c.Units);
    f->SetCompareBy(c.By);
    for (size_t i = 0; i < 5; ++i)
      EXPECT_EQ(c.Expected[i], f->TestMatch(Entry(0, sizes[i]), u"/")) << c.Size << " " << sizes[i];
  }
}

// ---- Date/Time ----------------------------------------------------------------------------------------------

class FileSetFilterDate : public ::testing::Test {
 protected:
  const TDateTime D = EncodeDateTime(2024, 6, 1, 12, 0, 0, 0);
  // A TDateTime counts days, so the offset in seconds is divided by SecsPerDay before it is added.
  // The division is done in floating point; with integers every offset used here would become 0.
  TSearchRec Modified(Integer offsetSeconds) {
    TSearchRec r = Entry(0);
    r.Time = DateTimeToFileDate(D + static_cast<double>(offsetSeconds) / SecsPerDay);
    return r;
  }
};

TEST_F(FileSetFilterDate, WhenAndGranularity) {
  // Offsets lie on both edges of the 60-second granularity and beyond it, so a change from an
  // inclusive to an exclusive limit shows up at -60 or 60.
  const Integer offsets[] = {-120, -60, -2, 0, 2, 60, 120};
  struct TCase {
    TFilterWhen When;
    Cardinal Granularity;
    std::vector<bool> Expected;
  };
  // Granularity widens the match on the side that would otherwise fail. With 60, swBefore accepts
  // up to D + 60 and swAfter from D - 60, while swEqual accepts the whole span between. With 0,
  // swBefore and swAfter still both accept D itself.
  const TCase cases[] = {
      {TFilterWhen::swEqual, 0, {false, false, false, true, false, false, false}},
      {TFilterWhen::swEqual, 60, {false, true, true, true, true, true, false}},
      {TFilterWhen::swBefore, 0, {true, true, true, true, false, false, false}},
      {TFilterWhen::swBefore, 60, {true, true, true, true, true, true, false}},
      {TFilterWhen::swAfter, 0, {false, false, false, true, true, true, true}},
      {TFilterWhen::swAfter, 60, {false, true, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    auto f = Make<TZCFileSetFilterDate>();
    f->SetTheDateTime(D);
    f->SetWhen(c.When);
    f->SetGranularity(c.Granularity);
    f->SetFileDateAttrib(TFileDateAttrib::daModified);
    // No date text was set, so preparation needs no action and the date from SetTheDateTime is the
    // one compared.
    ASSERT_TRUE(f->Prepare(nullptr));
    for (size_t i = 0; i < 7; ++i)
      EXPECT_EQ(c.Expected[i], f->TestMatch(Modified(offsets[i]), u"/"))
          << static_cast<int>(c.When) << " " << c.Granularity << " " << offsets[i];
  }
}

TEST_F(FileSetFilterDate, CreatedAndAccessedTimes) {
  TSearchRec r = Entry(0);
  Int64 ns = 0;
  // Only the whole seconds go into the record; ns just receives the fraction and is not used.
  // Creation is at D and last access two minutes later, so the result reveals which of the two
  // times the filter read.
  ASSERT_TRUE(LocalDateTimeToFileTime(D, r.FindData.CreationTime.Seconds, ns));
  ASSERT_TRUE(LocalDateTimeToFileTime(D + 120.0 / SecsPerDay, r.FindData.LastAccessTime.Seconds, ns));
  auto f = Make<TZCFileSetFilterDate>();
  f->SetTheDateTime(D);
  f->SetWhen(TFilterWhen::swEqual);
  EXPECT_TRUE(f->TestMatch(r, u"/"));  // daCreated is the initial choice
  f->SetFileDateAttrib(TFileDateAttrib::daAccessed);
  EXPECT_FALSE(f->TestMatch(r, u"/"));
  f->SetWhen(TFilterWhen::swAfter);
  EXPECT_TRUE(f->TestMatch(r, u"/"));
  // A time that cannot be packed counts as -1: before anything.
  r.FindData.LastAccessTime = TFileTimeStamp{0, 0};
  // The packed value -1 is below any real date, so the entry fails swAfter here and passes
  // swBefore next, without an error.
  EXPECT_FALSE(f->TestMatch(r, u"/"));
  f->SetWhen(TFilterWhen::swBefore);
  EXPECT_TRUE(f->TestMatch(r, u"/"));
}

TEST_F(FileSetFilterDate, PreparationFromTextAndVariables) {
  auto f = Make<TZCFileSetFilterDate>();
  // The text is read as month, day, year: it must give 1 June, the same moment as D.
  f->SetTheDateTimeAsStr(u"6/1/2024 12:00:00");
  ASSERT_TRUE(f->Prepare(nullptr));
  EXPECT_DOUBLE_EQ(D, f->ExpandedDateTime());

  // A lone reference to a date variable is taken as it is.
  for (const char16_t* text : {u"%BUILD_DATE%", u" $(build_date) "}) {
    auto action = Make<Testing::TFakeAction>();
    // The fake looks names up in exact case, so both spellings are stored to serve both
    // references. The value is six hours after D, so a result left over from the earlier text
    // would be noticed.
    action->Values[u"BUILD_DATE"] = Variant::FromDateTime(D + 0.25);
    action->Values[u"build_date"] = Variant::FromDateTime(D + 0.25);
    f->SetTheDateTimeAsStr(text);
    ASSERT_TRUE(f->Prepare(action));
    EXPECT_DOUBLE_EQ(D + 0.25, f->ExpandedDateTime());
    // A date variable is used without going through text, and no message is sent. The expanded
    // text further down does send one.
    EXPECT_TRUE(action->Messages.empty());
  }

  auto action = Make<Testing::TFakeAction>();
  // Vars feeds text expansion, while Values feeds GetVariableValue. With WHEN in Vars alone, the
  // date has to come from expanding the text and converting it.
  action->Vars[u"WHEN"] = u"6/1/2024 12:00:00";
  f->SetTheDateTimeAsStr(u"%WHEN%");
  ASSERT_TRUE(f->Prepare(action));
  EXPECT_DOUBLE_EQ(D, f->ExpandedDateTime());
  ASSERT_EQ(1u, action->Messages.size());
  EXPECT_EQ(u"Date filter using date: " + DateTimeToStr(D), action->Messages[0].first);

  // The fake keeps adding to Messages, so the earlier message must go before the next count of
  // one.
  action->Messages.clear();
  f->SetTheDateTimeAsStr(u"not a date");
  EXPECT_FALSE(f->Prepare(action));
  ASSERT_EQ(1u, action->Messages.size());
  EXPECT_EQ(u"Error converting string to date/time: 'not a date' is not a valid date and time",
            action->Messages[0].first);
  EXPECT_EQ(TStatusTag::Error, action->Messages[0].second);
  // A failed conversion must be reported by the return value even when there is no action to send
  // the message to.
  EXPECT_FALSE(f->Prepare(nullptr));  // still fails without an action

  // Empty text: the stored date-time.
  f->SetTheDateTimeAsStr(u"");
  f->SetTheDateTime(D);
  ASSERT_TRUE(f->Prepare(nullptr));
  // Zero here means that no date came from text. TestMatch then falls back to the stored date, as
  // the match at D below confirms, and the failed conversion before it leaves nothing behind.
  EXPECT_EQ(0, f->ExpandedDateTime());
  f->SetWhen(TFilterWhen::swEqual);
  f->SetFileDateAttrib(TFileDateAttrib::daModified);
  EXPECT_TRUE(f->TestMatch(Modified(0), u"/"));
}

// ---- Filters on a walked tree -------------------------------------------------------------------------------

class FileSetFilterWalk : public ::testing::Test {
 protected:
  // The contents differ in the case of "world" and in length: 11, 12, 5 and 5 bytes in the order
  // written. The leading dot makes one file hidden, and mode 0444 makes another read-only while
  // its text can still be searched.
  void SetUp() override {
    const auto& p = FDir.Path();
    WriteFile(p / "hello.txt", "Hello World");
    WriteFile(p / "other.txt", "nothing here");
    WriteFile(p / ".dot.txt", "World");
    WriteFile(p / "ro.txt", "world");
    chmod((p / "ro.txt").c_str(), 0444);
    std::filesystem::create_directory(p / "folder");
    FBase = FDir.Text();
    FSet = Make<TZCFileSetObject>();
    FSet->SetBaseDirectory(FBase);
    FSet->GetPatternList()->AddFileSetPattern()->SetItem(u"*");
  }
  template <class F>
  Ref<F> AddFilter() {
    auto f = Make<F>();
    // The list and the returned reference share one filter, so a test can change settings after
    // adding it and the next Run uses them.
    FSet->GetFilterList()->Add(Ref<IZCFileSetFilter>(f.get()));
    return f;
  }
  // Each call refreshes the set from disk with the current filters. An action is needed only when
  // a filter text holds a reference to expand.
  Names Run(const Ref<IZCActionInternal>& action = nullptr) {
    FSet->RefreshFileSet(action);
    return Relative(*FSet, FBase);
  }
  Testing::TempDir FDir;
  String FBase;
  Ref<TZCFileSetObject> FSet;
};

TEST_F(FileSetFilterWalk, AttributesOfRealEntries) {
  auto f = AddFilter<TZCFileSetFilterAttribs>();
  f->SetAttribs(u"R");
  // The folder is dropped here because it is not read-only: this filter tests folders too, unlike
  // the text search in the next test.
  EXPECT_EQ(Names{u"ro.txt"}, Run());
  f->SetAttribs(u"rH");
  EXPECT_EQ(Names{u".dot.txt"}, Run());
}

TEST_F(FileSetFilterWalk, ContainsSearchesFilesAndLetsFoldersPass) {
  auto f = AddFilter<TZCFileSetFilterContains>();
  // With no text to look for, everything passes. Once a text is set, files without it drop out,
  // but the folder has no content to search and stays in each result.
  EXPECT_EQ((Names{u".dot.txt", u"folder", u"hello.txt", u"other.txt", u"ro.txt"}), Run());
  f->SetCompareText(u"world");
  EXPECT_EQ((Names{u".dot.txt", u"folder", u"hello.txt", u"ro.txt"}), Run());
  f->SetCaseSensitive(true);
  EXPECT_EQ((Names{u"folder", u"ro.txt"}), Run());
  auto action = Make<Testing::TFakeAction>();
  action->Vars[u"WORD"] = u"noth";
  f->SetCompareText(u"%WORD%");
  // Case sensitivity is still on from the step before. The reference becomes "noth", which is
  // found in "nothing here" alone.
  EXPECT_EQ((Names{u"folder", u"other.txt"}), Run(action));
}

TEST_F(FileSetFilterWalk, FiltersRunInOrderAndAllMustPass) {
  AddFilter<TZCFileSetFilterContains>()->SetCompareText(u"world");
  auto size = AddFilter<TZCFileSetFilterSize>();
  // No unit is set, and the result shows that bytes apply: hello.txt contains the word but has 11
  // bytes, so "less than 6" removes it. In kilobytes it would have passed.
  size->SetSize(6);
  size->SetCompareBy(TSizeCompare::scLess);
  EXPECT_EQ((Names{u".dot.txt", u"folder", u"ro.txt"}), Run());
}

TEST(FileSetFilterPathContains, TextAndRegularExpressions) {
  Testing::TempDir dir;
  // The folder "binary" begins with "bin" and must not be taken for it, and "BIN" tells the two
  // case settings apart.
  for (const char* n : {"bin/a.txt", "src/BIN/b.txt", "src/c.txt", "binary/d.txt"}) WriteFile(dir.Path() / n);
  auto fs = Make<TZCFileSetObject>();
  fs->SetBaseDirectory(dir.Text());
  auto p = fs->GetPatternList()->AddFileSetPattern();
  p->SetItem(u"*.txt");
  // Patterns do not recurse unless told to, and all the files lie in subfolders, so without this
  // the set would be empty.
  p->SetRecurse(true);
  // A fixed sort makes the results comparable as ordered lists, independent of the order in which
  // the folders are walked.
  fs->SetSortBy(TFileSetSorting::fsNameASCII);
  fs->SetSortAscending(true);
  auto f = Make<TZCFileSetFilterPathContains>();
  fs->GetFilterList()->Add(Ref<IZCFileSetFilter>(f.get()));
  auto run = [&] {
    fs->RefreshFileSet(nullptr);
    return Relative(*fs, dir.Text());
  };
  f->SetIsRegexp(true);
  // The expression asks for a slash or backslash on both sides of "bin", which keeps "binary" out.
  // It still finds bin/a.txt, so the path it is tested against includes the separator that follows
  // the base directory.
  f->SetCompareText(u"[/\\\\]bin[/\\\\]");
  EXPECT_EQ((Names{u"bin/a.txt", u"src/BIN/b.txt"}), run());
  f->SetCaseSensitive(true);
  EXPECT_EQ(Names{u"bin/a.txt"}, run());
  f->SetIsRegexp(false);
  // Case sensitivity is still on, so "/SRC/" finds nothing in "src". Turning it off below brings
  // back both files under that folder.
  f->SetCompareText(u"/SRC/");
  EXPECT_EQ(Names{}, run());
  f->SetCaseSensitive(false);
  EXPECT_EQ((Names{u"src/BIN/b.txt", u"src/c.txt"}), run());
  f->SetCompareText(u"");
  // The comma operator refreshes the set first and reads the count afterwards. An empty text lets
  // all four files pass.
  EXPECT_EQ(4, (run(), fs->GetCount()));
}

TEST(FileSetFilterPathContains, RunawayExpressionIsStoppedByTheMatchLimit) {
  Testing::TempDir dir;
  // The 40 letters can be split among the nested repeats in about 2^39 ways, and the final "!"
  // makes each of them fail at the end. Without a limit the search would go on practically for
  // ever.
  WriteFile(dir.Path() / (std::string(40, 'a') + "!"));
  auto fs = Make<TZCFileSetObject>();
  fs->SetBaseDirectory(dir.Text());
  fs->GetPatternList()->AddFileSetPattern()->SetItem(u"*");
  auto f = Make<TZCFileSetFilterPathContains>();
  f->SetIsRegexp(true);
  f->SetCompareText(u"(a+)+$");
  fs->GetFilterList()->Add(Ref<IZCFileSetFilter>(f.get()));
  // Reaching the limit must come out of the refresh as an exception; it is not treated as a file
  // that does not match.
  EXPECT_THROW(fs->RefreshFileSet(nullptr), ERegularExpressionError);
}

// ---- Registry, lists and script methods ---------------------------------------------------------------------

TEST(FileSetFilterRegistry, TypesInOrderAndCreatedByNameInAnyCase) {
  auto reg = TCoreFileSets::FilterRegistry();
  TStringList names;
  reg->GetFilterTypes(&names);
  // The names come in order of registration, not sorted, and each one, the last included, ends
  // with CR LF.
  EXPECT_EQ(u"Contains\r\nPath Contains\r\nAttributes\r\nDate/Time\r\nSize\r\n", names.Text());
  struct TCase {
    const char16_t* Name;
    const char16_t* Info;
  };
  const TCase cases[] = {
      {u"contains", u"Select files that contain a particular text string"},
      {u"PATH CONTAINS", u"Select files where the path contains a particular text string"},
      {u"Attributes", u"Select files that match certain attributes"},
      {u"date/time", u"Select files that match a certain date/time"},
      {u"SiZe", u"Select files that are of a certain size"},
  };
  for (const auto& c : cases) {
    auto f = reg->CreateFilter(c.Name);
    ASSERT_TRUE(f) << StringToUTF8(c.Name);
    EXPECT_TRUE(SameText(c.Name, f->GetTypeName()));
    EXPECT_EQ(c.Info, f->GetFilterInfo());
    // The published property, read by name through run-time type information, must agree with the
    // direct call.
    EXPECT_EQ(f->GetTypeName(), GetPropAsString(ObjectOf(f.get()), u"FilterTypeName"));
  }
  EXPECT_FALSE(reg->CreateFilter(u"Colour"));
  // The first registration of a name stays; frames are found by filter type name. On a registry of the
  // test's own, so the engine's stays as the start-up left it.
  auto own = Make<TZCFileSetFilterRegistry>();
  own->RegisterFilter(ClassInfo<TZCFileSetFilterSize>());
  own->RegisterFilter(ClassInfo<TZCFileSetFilterSize>());
  // The list still holds the five names from above, so this also shows that GetFilterTypes
  // replaces the content instead of adding to it.
  own->GetFilterTypes(&names);
  EXPECT_EQ(u"Size\r\n", names.Text());
  // A filter type without a frame gives null, not an error.
  EXPECT_EQ(nullptr, own->GetFrameClass(u"Size"));
  own->RegisterFrame(ClassInfo<TZCFileSetFilterSize>(), ClassInfo<TZCFileSetFilterList>());
  EXPECT_EQ(ClassInfo<TZCFileSetFilterList>(), own->GetFrameClass(u"size"));
}

TEST(FileSetFilterList, ScriptMethods) {
  // Declared before the list, because the objects given to scripts are wrapped and unwrapped by
  // the scripting service in place at the time.
  Testing::TScopedFakeScripting scripting;
  auto list = Make<TZCFileSetFilterList>();
  const Variant size = list->AddFilter(u"size");
  EXPECT_EQ(varDispatch, size.VType());
  // An unknown type gives an error value and adds nothing, as the count of 2 below confirms.
  EXPECT_EQ(varError, list->AddFilter(u"Colour").VType());
  list->AddFilter(u"Contains");
  EXPECT_EQ(2, list->GetCount());
  EXPECT_EQ(0, list->IndexOf(size));
  // IndexOf looks for the object itself: a text gives -1 even if it names the type of a filter in
  // the list.
  EXPECT_EQ(-1, list->IndexOf(Variant(u"size")));
  EXPECT_EQ(varError, list->GetFilter(-1).VType());
  EXPECT_EQ(varError, list->GetFilter(2).VType());
  // Bad indexes are handled by each method in its own way: GetFilter returns an error value,
  // GetFileSetFilter returns null, and Delete does nothing.
  EXPECT_FALSE(list->GetFileSetFilter(2));
  list->Delete(2);
  list->Delete(-1);
  EXPECT_EQ(2, list->GetCount());
  // Later entries move down, so the Contains filter is now at index 0.
  list->Delete(0);
  EXPECT_EQ(u"Contains", list->GetFileSetFilter(0)->GetTypeName());
  std::vector<Ref<ISerializable>> children;
  list->GetChildren([&](const Ref<ISerializable>& c) { children.push_back(c); });
  EXPECT_EQ(1u, children.size());
  list->ScriptClear();
  EXPECT_EQ(0, list->GetCount());
  for (const char16_t* m : {u"AddFilter", u"Clear", u"Delete", u"IndexOf", u"GetFilter"})
    EXPECT_TRUE(ClassInfo<TZCFileSetFilterList>()->FindMethod(m)) << StringToUTF8(m);
  EXPECT_EQ(ClassInfo<TZCFileSetFilterDate>(), TSerializationRegistry::FindClass(u"fileset.filter.date"));
}

TEST(FileSetPatternList, PatternsAndScriptMethods) {
  Testing::TScopedFakeScripting scripting;
  auto list = Make<TZCFileSetPatternList>();
  auto p = list->AddFileSetPattern();
  EXPECT_FALSE(p->GetRecurse());
  EXPECT_EQ(TIncludedAttributes::FilesAndDirectories, p->GetIncludedAttributes());
  EXPECT_FALSE(p->GetDirectoriesOnly());
  p->SetDirectoriesOnly(true);
  EXPECT_EQ(TIncludedAttributes::DirectoriesOnly, p->GetIncludedAttributes());
  // DirectoriesOnly is another view of IncludedAttributes and cannot express all its values:
  // switching it on and off again ends at FilesOnly, not at the initial FilesAndDirectories.
  p->SetDirectoriesOnly(false);
  EXPECT_EQ(TIncludedAttributes::FilesOnly, p->GetIncludedAttributes());

  const Variant second = list->AddPattern();
  EXPECT_EQ(2, list->GetCount());
  EXPECT_EQ(1, list->IndexOf(second));
  EXPECT_EQ(-1, list->IndexOf(Variant(1)));
  EXPECT_EQ(varError, list->GetPattern(2).VType());
  EXPECT_EQ(varError, list->GetPattern(-1).VType());
  EXPECT_EQ(varDispatch, list->GetPattern(0).VType());
  EXPECT_EQ(list.get(), scripting.Service().ObjectFromVar(Variant::FromDispatch(list->GetDispatch())));
  // Here a bad index throws, while the matching call on the filter list returns null, so callers
  // of the two lists cannot be written alike.
  EXPECT_THROW(list->GetFileSetPattern(2), EListError);
  list->Delete(5);
  list->Delete(0);
  EXPECT_EQ(1, list->GetCount());
  EXPECT_EQ(0, list->IndexOf(second));

  // Labels of the messages: the comment when there is one, else the item.
  auto action = Make<Testing::TFakeAction>();
  auto q = list->AddFileSetPattern();
  q->SetItem(u"%X%");
  // False selects the word "Exclude" in the label. X is not in the table yet, so the fake expands
  // it to an empty text, and an empty item makes the preparation fail.
  EXPECT_FALSE(q->Prepare(action, false));
  EXPECT_EQ(u"Exclude pattern \"%X%\" is empty", action->Messages.back().first);
  action->Vars[u"X"] = u"*.obj";
  EXPECT_TRUE(q->Prepare(action, true));
  EXPECT_EQ(u"*.obj", q->GetExpandedItem());
  // Without an action there is nothing to expand with, so the item is taken literally, replacing
  // the "*.obj" of the earlier preparation.
  EXPECT_TRUE(q->Prepare(nullptr, true));
  EXPECT_EQ(u"%X%", q->GetExpandedItem());

  std::vector<String> names;
  for (const auto& prop : ClassInfo<TZCFileSetPattern>()->DeclaredProperties()) names.push_back(prop->Name());
  EXPECT_EQ((std::vector<String>{u"Item", u"Comment", u"Recurse", u"AsDispatch", u"DirectoriesOnly",
                                 u"IncludedAttributes"}),
            names);
  EXPECT_EQ(ClassInfo<TZCFileSetPatternList>(), TSerializationRegistry::FindClass(u"fileset.patternlist"));
}

TEST(FileSetScriptRegistration, MethodsAndConstants) {
  // The start-up steps run inside this constructor, so everything is already recorded when the
  // lists are read below.
  Testing::TScopedFakeScripting scripting;
  const auto& s = scripting.Service();
  // Only what the file-set units register: other units register at the same steps.
  std::vector<std::pair<String, String>> methods;
  for (const auto& m : s.Methods)
    if (m.first.starts_with(u"TZCFileSet")) methods.push_back(m);
  const std::vector<std::pair<String, String>> expected = {
      // in the start-up's order: filter script functions, pattern script functions, core actions
      {u"TZCFileSetFilterList.AddFilter", u""},   {u"TZCFileSetFilterList.Clear", u""},
      {u"TZCFileSetFilterList.Delete", u""},      {u"TZCFileSetFilterList.IndexOf", u""},
      {u"TZCFileSetFilterList.GetFilter", u""},   {u"TZCFileSetPatternList.AddPattern", u""},
      {u"TZCFileSetPatternList.Clear", u""},      {u"TZCFileSetPatternList.Delete", u""},
      {u"TZCFileSetPatternList.IndexOf", u""},    {u"TZCFileSetPatternList.GetPattern", u""},
      {u"TZCFileSetObject.GetFile", u"File"}};
  EXPECT_EQ(expected, methods);
  String text;
  // Constants are told apart by prefix alone. One with a prefix not listed here ends up in the
  // compared text, so a new group of constants from another unit needs its prefix added.
  static const char16_t* const others[] = {u"qt", u"lf", u"mb", u"mr", u"bt", u"For", u"Tristate", u"st"};
  for (const auto& constant : s.Constants) {
    const String& name = constant.first;
    if (std::none_of(std::begin(others), std::end(others), [&](const char16_t* p) { return name.starts_with(p); }))
      text += name + u"=" + constant.second.AsString() + u" ";
  }
  // Both the order and the numbers are compared, so inserting a value in the middle of one of
  // these enumerations, which would shift the numbers scripts see, fails here. Each entry ends
  // with a space, the last one too.
  EXPECT_EQ(u"spCRLF=0 spCR=1 spLF=2 spComma=3 spSpace=4 spTab=5 spColon=6 spSemiColon=7 spOther=8 spNone=9 "
            u"fsNone=0 fsNameNatural=1 fsNameASCII=2 fsSize=3 fsDate=4 fsqtDouble=0 fsqtSingle=1 fsqtNone=2 "
            u"swBefore=0 swAfter=1 swEqual=2 daCreated=0 daModified=1 daAccessed=2 scLess=0 scMore=1 scEqual=2 "
            u"fsuBytes=0 fsuKBs=1 fsuMBs=2 fsuGBs=3 ",
            text);
  // Every method registered by name exists on its class.
  for (const char16_t* m : {u"AddPattern", u"Clear", u"Delete", u"IndexOf", u"GetPattern"})
    EXPECT_TRUE(ClassInfo<TZCFileSetPatternList>()->FindMethod(m)) << StringToUTF8(m);
  // Scripts call this one by its alias File, but the class knows it as GetFile, so that is the
  // name to look up.
  EXPECT_TRUE(ClassInfo<TZCFileSetObject>()->FindMethod(u"GetFile"));
}

}  // namespace
}  // namespace Kestrix
