/*
 * Pins down, with tables of inputs and expected results, how the log helpers clean file names,
 * prepare text for SQL and recognise archive files by extension, and how the statistics list keeps
 * its entries.
 */
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"

#include "TestSupport.h"

namespace Kestrix {
namespace {

TEST(LogUtils, SanitisedNames) {
  struct Case {
    String file;
    String text;     // SanitiseText
    String old;      // SanitiseTextOld
    // Unlike the other two, this one puts the extension back: "a.b.c.log5" gives "a_b_c.log5",
    // where they give "a_b_c". Dots in folder names stay in all three.
    String logFile;  // SanitiseLogFileName
  } cases[] = {
      {u"/home/u/My Project (1).lm5", u"/home/u/My Project _1_", u"/home/u/My_Project__1_",
       u"/home/u/My Project _1_.lm5"},
      {u"/p/a.b.c.log5", u"/p/a_b_c", u"/p/a_b_c", u"/p/a_b_c.log5"},  // only the last extension goes
      {u"C:\\dir.x\\x-y z.kxp", u"C:\\dir.x\\x-y z", u"C:\\dir.x\\x_y_z", u"C:\\dir.x\\x-y z.kxp"},
      {u"D:n\u00E9\u4E2D.kxp", u"D:n__", u"D:n__", u"D:n__.kxp"},  // letters beyond ASCII are outside the sets
      {u"/dir.d/noext", u"/dir.d/noext", u"/dir.d/noext", u"/dir.d/noext"},
      {u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, SanitiseText(c.file)) << ToUTF8(c.file);
    EXPECT_EQ(c.old, SanitiseTextOld(c.file)) << ToUTF8(c.file);
    EXPECT_EQ(c.logFile, SanitiseLogFileName(c.file)) << ToUTF8(c.file);
  }
}

// Each quote becomes one space, and so does each CR LF pair, while a lone CR or LF stays. In CR CR
// LF LF only the middle two form a pair, which leaves CR, space, LF.
TEST(LogUtils, SafeSQLString) {
  struct Case {
    String in, out;
  } cases[] = {
      {u"it's \"here\"", u"it s  here "},
      {u"a\r\nb", u"a b"},
      {u"lone\nfeed\rreturn", u"lone\nfeed\rreturn"},
      {u"\r\r\n\n", u"\r \n"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, SafeSQLString(c.in)) << ToUTF8(c.in);
}

TEST(LogUtils, IsZCLogArchiveDB) {
  struct Case {
    String file;
    bool is;
  } cases[] = {
      {u"/p/run.log5", true}, {u"/p/RUN.LOG5", true}, {u"/p/run.Log4", true}, {u"/p/run.log", false},
      {u"/p/run.log55", false}, {u"/p/log5", false},  {u"/p.log5/run", false}, {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.is, IsZCLogArchiveDB(c.file)) << ToUTF8(c.file);
}

TEST(LogUtils, StatsListOwnsItsBucketsInOrder) {
  TStatsList list;
  EXPECT_EQ(0, list.AddStatsObject(new TStatsObj(u"Monday", 3, 1)));
  EXPECT_EQ(1, list.AddStatsObject(new TStatsObj(u"Sunday", 0, 2)));
  EXPECT_EQ(u"Monday", list.Get(0));
  EXPECT_EQ(1, list.IndexOf(u"SUNDAY"));  // labels ignore case
  // Borrowed from the list, so the test must not delete it or use it after the list is gone.
  const TStatsObj* sunday = list.GetStatObject(1);
  EXPECT_EQ(u"Sunday", sunday->Item);
  EXPECT_EQ(0, sunday->Success);
  EXPECT_EQ(2, sunday->Fail);
}

}  // namespace
}  // namespace Kestrix
