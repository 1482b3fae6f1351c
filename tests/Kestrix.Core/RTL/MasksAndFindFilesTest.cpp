#include <sys/stat.h>

#include <fstream>
#include <map>

#include "RTL/DateUtils.h"
#include "RTL/FindFiles.h"
#include "RTL/Masks.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

struct TMaskCase {
  const char16_t* Mask;
  const char16_t* Name;
  bool Expected;
};

TEST(Masks, ClassLibraryRules) {
  const TMaskCase cases[] = {
      {u"*.bak", u"old.BAK", true},     {u"*.bak", u"old.bak.txt", false}, {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},     {u"[a-c]*", u"Beta", true},        {u"[!a-c]*", u"beta", false},
      {u"[!a-c]*", u"delta", true},     {u"[xyz].log", u"Y.log", true},    {u"*", u"", true},
      {u"*.*", u"noext", false},        {u"a*b*c", u"aXbYbc", true},       {u"a*b*c", u"aXbYbd", false},
      {u"Ä*", u"äpfel", true},          {u"", u"", true},                  {u"", u"x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Expected, MatchesMask(c.Name, c.Mask)) << StringToUTF8(c.Mask) << " " << StringToUTF8(c.Name);
}

TEST(Masks, UnclosedSetIsAnError) {
  try {
    TMask m(u"ab[cd");
    FAIL();
  } catch (const EMaskException& e) {
    EXPECT_EQ(u"'ab[cd' is an invalid mask at (3)", e.Message());
  }
}

TEST(Wildcards, WindowsSearchRules) {
  const TMaskCase cases[] = {
      {u"*.*", u"noext", true},     {u"*.*", u".hidden", true},  {u"*.TXT", u"a.txt", true},
      {u"*.txt", u"a.txt.bak", false}, {u"?", u"a", true},       {u"?", u"ab", false},
      {u"[a].txt", u"[a].txt", true},  {u"[a].txt", u"a.txt", false}, {u"data*", u"DATA2024.csv", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.Expected, MatchesWildcard(c.Name, c.Mask)) << StringToUTF8(c.Mask) << " " << StringToUTF8(c.Name);
}

TEST(FileDates, PackedLocalDates) {
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 27, 31, 0);
  const Integer packed = DateTimeToFileDate(dt);
  // Two-second resolution: 31 seconds come back as 30.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 3, 5, 14, 27, 30, 0), FileDateToDateTime(packed));
  EXPECT_EQ(0, DateTimeToFileDate(EncodeDate(1979, 12, 31)));
  EXPECT_EQ(-1, FileTimeToFileDate(TFileTimeStamp{0, 0}));  // 1970
  TDateTime v;
  EXPECT_FALSE(TryFileDateToDateTime(0, v));
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& p = FDir.Path();
    std::ofstream(p / "b.txt") << "12345";
    std::ofstream(p / "A.txt") << "";
    std::ofstream(p / ".hidden.txt") << "x";
    std::ofstream(p / "ro.log") << "r";
    chmod((p / "ro.log").c_str(), 0444);
    std::filesystem::create_directory(p / "sub");
  }
  std::vector<String> Find(const String& mask, Integer attr) {
    std::vector<String> out;
    TSearchRec rec;
    if (FindFirst(FDir.Text() + u"/" + mask, attr, rec) == 0) {
      do out.push_back(rec.Name);
      while (FindNext(rec) == 0);
    }
    FindClose(rec);
    return out;
  }
  Testing::TempDir FDir;
};

TEST_F(FindFilesTest, AttributesDecideWhatIsReturned) {
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt", u"ro.log"}), Find(u"*.*", 0));
  EXPECT_EQ((std::vector<String>{u".hidden.txt", u"A.txt", u"b.txt", u"ro.log", u"sub"}), Find(u"*.*", faAnyFile));
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt", u"ro.log", u"sub"}), Find(u"*", faDirectory));
  EXPECT_EQ((std::vector<String>{u"A.txt", u"b.txt"}), Find(u"*.TXT", 0));
  EXPECT_TRUE(Find(u"*.none", faAnyFile).empty());
}

TEST_F(FindFilesTest, SearchRecordCarriesAttributesSizeAndTime) {
  TSearchRec rec;
  ASSERT_EQ(0, FindFirst(FDir.Text() + u"/*", faAnyFile, rec));
  std::map<String, TSearchRec> byName;
  do byName[rec.Name] = rec;
  while (FindNext(rec) == 0);
  FindClose(rec);
  EXPECT_EQ(faHidden, byName[u".hidden.txt"].Attr);
  EXPECT_EQ(faReadOnly, byName[u"ro.log"].Attr);
  EXPECT_EQ(faDirectory, byName[u"sub"].Attr & faDirectory);
  EXPECT_EQ(5, byName[u"b.txt"].Size);
  // The packed time is today's, within a day.
  EXPECT_NEAR(Now(), FileDateToDateTime(byName[u"b.txt"].Time), 1.0);
  EXPECT_NEAR(Now(), byName[u"b.txt"].TimeStamp(), 1.0);
}

TEST_F(FindFilesTest, MissingFolderFindsNothing) {
  TSearchRec rec;
  EXPECT_NE(0, FindFirst(FDir.Text() + u"/nowhere/*.*", faAnyFile, rec));
  EXPECT_FALSE(TDirectoryListing(FDir.Text() + u"/nowhere").Ok());
}

TEST_F(FindFilesTest, ListingIsSortedAndKnowsLinks) {
  std::filesystem::create_directory_symlink(FDir.Path() / "sub", FDir.Path() / "link");
  TDirectoryListing l(FDir.Text());
  ASSERT_TRUE(l.Ok());
  std::vector<String> names;
  for (Integer i = 0; i < l.Count(); ++i) names.push_back(l.Name(i));
  EXPECT_EQ((std::vector<String>{u".hidden.txt", u"A.txt", u"b.txt", u"link", u"ro.log", u"sub"}), names);
  EXPECT_TRUE(l.IsDirectory(3));
  EXPECT_TRUE(l.IsSymLink(3));
  EXPECT_FALSE(l.IsSymLink(5));
  TSearchRec rec;
  ASSERT_TRUE(l.GetSearchRec(3, rec));
  EXPECT_EQ(faDirectory | faSymLink, rec.Attr);
}

}  // namespace
}  // namespace Kestrix
