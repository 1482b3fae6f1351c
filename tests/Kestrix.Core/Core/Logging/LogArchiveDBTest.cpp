/*
 * Exercises the log archive from its id cache and date text up to whole runs written through the
 * Receiver_ calls, then reads the SQLite tables back with plain queries. The helpers at the top
 * turn query results and folder contents into string lists, so a test can compare whole tables at
 * once. Writer cases follow the order run, action list, action, messages, ends, because a record
 * is filed under the row of its parent. A scoped fake clock drives the timed commits, and child
 * processes stand in for crashes and rival holders. The last fixture plays the same script with
 * and without held rows and compares the two outcomes.
 */
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Logging/Kestrix.Core.Logging.IdCache.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"
#include "TestSupport.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using Testing::MessageOf;
using Testing::TempDir;

// L serves as the action list in most scripts; the others are actions, and now and then a second
// list. The letters are upper-case because ids are stored that way, so expected rows can be built
// from these constants directly.
const String L = u"{AAAAAAAA-0000-0000-0000-000000000001}";
const String A = u"{BBBBBBBB-0000-0000-0000-000000000001}";
const String B = u"{BBBBBBBB-0000-0000-0000-000000000002}";
const String C = u"{BBBBBBBB-0000-0000-0000-000000000003}";
const String D = u"{BBBBBBBB-0000-0000-0000-000000000004}";
const String E = u"{BBBBBBBB-0000-0000-0000-000000000005}";
// These are the times written into records and are independent of the fake clock that decides when
// to commit. T0 has no milliseconds and T1 has 250, so a lost fraction shows in the expected
// texts.
const TDateTime T0 = EncodeDateTime(2025, 1, 2, 3, 4, 5, 0);
const TDateTime T1 = EncodeDateTime(2025, 1, 2, 3, 4, 6, 250);

// Every row of a query, its columns joined by "|", NULL shown as NULL.
std::vector<std::string> Rows(TSQLiteDatabase& db, const std::string& sql) {
  // The statement runs on the connection passed in, so a test sees rows that are written but not
  // yet committed.
  TSQLiteStatement q(db, sql);
  std::vector<std::string> rows;
  while (q.Step()) {
    std::string row;
    // A value that itself contains "|" or the text NULL cannot be told apart from a separator or a
    // real NULL, so the test data avoids both.
    for (int c = 0; c < q.ColumnCount(); ++c) row += (c ? "|" : "") + (q.IsNull(c) ? std::string("NULL") : q.UTF8(c));
    rows.push_back(row);
  }
  return rows;
}

// Directory iteration has no defined order, so the names are sorted by byte. Upper-case letters
// therefore come first: "Project_.LOG5" would stand before "Project_.lm5lck".
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A log made from one of the SQL scripts of older schema versions.
void MakeFromScript(const fs::path& file, const char* script) {
  // The connection is local, so it is closed on return and the archive under test can open the
  // file on its own.
  TSQLiteDatabase db(FromUTF8(file.string()));
  db.Exec(Testing::ReadFileBytes(fs::path(LUMACRON_FIXTURES) / "logdb" / script));
}

String Path(const fs::path& p) { return FromUTF8(p.string()); }

// A run with one action list, as the writer cases start it.
void StartRun(TZCLogArchiveDBImpl& db) {
  // The third argument asks for a restart, the fourth is a server project's id, the fifth marks an
  // automatic start and the last is who started the run. With no restart and an empty project id
  // this opens a new run.
  db.Receiver_StartBuild(u"Run", T0, false, u"", false, u"tester");
  // An empty parent id puts the list directly under the run. The numbers are the list's own
  // instance, 1, and that of its parent, 0.
  db.Receiver_StartActionList(L, u"", u"Default", 1, 0, T0);
}

void StartAct(TZCLogArchiveDBImpl& db, const String& id, Integer instance) {
  // The id is passed twice, as the action's own id and as its original id. The empty parent places
  // the action directly under list L, instance 1, so StartRun must have been called before.
  db.Receiver_StartAction(id, id, u"", L, u"Run Program", u"TZCRunProgramAction", u"Compile", instance, 0, 1,
                          TZCActionStatus::bsRunning, T0, false);
}

void EndAct(TZCLogArchiveDBImpl& db, const String& id, bool result, TZCActionStatus status, bool group = false) {
  // The first 1 is the action's instance and the second the list's. The action instance is fixed,
  // so this helper suits actions started with instance 1; the loop cases call Receiver_EndAction
  // through TScript::Act instead.
  db.Receiver_EndAction(id, L, 1, 1, result, status, T1, group);
}

// The answer for an id and instance that the cache does not hold is -1, which callers can tell
// from a LogID.
TEST(LogIdCache, RemembersTheLastInstanceOfAnId) {
  TLogIdCache cache;
  cache.Add(u"X", 2, 50);
  EXPECT_EQ(cache.TestCache(u"X", 1), -1);
  EXPECT_EQ(cache.TestCache(u"X", 2), 50);
  EXPECT_EQ(cache.TestCache(u"x", 2), -1);  // ids compare with case
  // There is one entry per id: adding instance 3 displaces instance 2 instead of standing beside
  // it.
  cache.Add(u"X", 3, 60);
  EXPECT_EQ(cache.TestCache(u"X", 2), -1);
  cache.Clear();
  EXPECT_EQ(cache.TestCache(u"X", 3), -1);
}

// The entry last asked for answers again without a lookup: it must stay right while the table grows and after
// another id, a new instance of the same id or a clear.
TEST(LogIdCache, TheLastEntryStaysRightWhileTheTableGrows) {
  TLogIdCache cache;
  cache.Add(u"first", 1, 1);
  // Three questions follow each insert: the new id, the first id and a wrong instance of the new
  // id. The remembered entry therefore changes in every round, and one that pointed into storage
  // moved by a rehash would give a wrong answer.
  for (Integer i = 2; i < 5000; ++i) {
    const String id = u"id" + IntToStr(i);
    cache.Add(id, 0, i);  // grows the table past several rehashes
    ASSERT_EQ(cache.TestCache(id, 0), i);
    ASSERT_EQ(cache.TestCache(u"first", 1), 1);
    // A matching id is not enough. The instance has to be compared as well, even when the id is
    // the one found a moment ago.
    ASSERT_EQ(cache.TestCache(id, 1), -1);
  }
  EXPECT_EQ(cache.TestCache(u"id4999", 0), 4999);
  cache.Add(u"id4999", 7, 9000);  // the entry asked for last gets a new instance
  EXPECT_EQ(cache.TestCache(u"id4999", 0), -1);
  EXPECT_EQ(cache.TestCache(u"id4999", 7), 9000);
  // The failed lookup stands between two equal questions, so a miss must not spoil the answer to
  // the next hit.
  EXPECT_EQ(cache.TestCache(u"missing", 0), -1);
  EXPECT_EQ(cache.TestCache(u"id4999", 7), 9000);
  cache.Clear();
  EXPECT_EQ(cache.TestCache(u"id4999", 7), -1);
  // After the clear the same id and instance come back with another LogID, 1 instead of 9000. A
  // remembered entry that survived the clear would show here.
  cache.Add(u"id4999", 7, 1);
  EXPECT_EQ(cache.TestCache(u"id4999", 7), 1);
}

// A row may be held back only when it cannot have the key of one written before: the instances noted under an
// id, whether by a note or by an added entry, are a range, and a new one must lie outside it. A note leaves the
// answers of the cache as they were.
TEST(LogIdCache, NotesTheRangeOfInstancesWrittenUnderAnId) {
  TLogIdCache cache;
  // Outside is the expected return value: true when the instance lies outside the range noted so
  // far, which it then widens.
  struct Step {
    const char16_t* Id;
    Integer Instance;
    bool Outside;
  } steps[] = {{u"X", 2, true}, {u"X", 2, false}, {u"X", 3, true}, {u"X", 1, true}, {u"X", 2, false},
               {u"Y", 2, true}, {u"X", 3, false}, {u"X", 5, true}, {u"X", 4, false}};
  // For X the range grows from 2..2 to 2..3, then 1..3, then 1..5. Instance 4 is therefore inside
  // although it was not noted itself, and Y keeps a range of its own. A false answer thus means
  // "may exist", not "does exist".
  for (const Step& s : steps) EXPECT_EQ(cache.NoteRow(s.Id, s.Instance), s.Outside) << ToUTF8(s.Id) << s.Instance;
  // X has been noted but not added, so there is no LogID to give. Instance -1 is asked for too,
  // since a placeholder instance in such an entry must not count as a match.
  EXPECT_EQ(cache.TestCache(u"X", 5), -1);
  EXPECT_EQ(cache.TestCache(u"X", -1), -1);
  cache.Add(u"X", 9, 90);
  EXPECT_EQ(cache.TestCache(u"X", 9), 90);
  // Adding instance 9 stretched the range of X to 1..9, so 7 is inside and 10 is the first value
  // above it.
  EXPECT_FALSE(cache.NoteRow(u"X", 7));
  EXPECT_TRUE(cache.NoteRow(u"X", 10));
  EXPECT_EQ(cache.TestCache(u"X", 9), 90);
  cache.Add(u"Z", 4, 40);  // an entry made by a find counts too
  EXPECT_FALSE(cache.NoteRow(u"Z", 4));
  // The range of Z is just 4..4, and 0 lies below it. Both ends of a range are open to growth.
  EXPECT_TRUE(cache.NoteRow(u"Z", 0));
  cache.Clear();
  // Clearing drops the ranges along with the entries; instance 2 of X was inside before and counts
  // as new again.
  EXPECT_TRUE(cache.NoteRow(u"X", 2));
}

TEST(LogDateTime, TextRoundTripsToTheMillisecond) {
  EXPECT_EQ(ToUTF8(LogDateTimeText(T1)), "2025-01-02 03:04:06.250");
  // A TDateTime of zero is the epoch of that type, 30 December 1899, and is written out like any
  // other date.
  EXPECT_EQ(ToUTF8(LogDateTimeText(0)), "1899-12-30 00:00:00.000");
  EXPECT_DOUBLE_EQ(LogDateTimeValue(u"2025-01-02 03:04:06.250"), T1);
  // Text that is not a full date and time gives 0 and raises nothing. A missing time and a month
  // of 13 are the two samples.
  EXPECT_EQ(LogDateTimeValue(u"2025-01-02"), 0);
  EXPECT_EQ(LogDateTimeValue(u"2025-13-02 03:04:06.250"), 0);
  // The text is the general formatter's, for the dates a log holds and the ones it never should.
  for (const TDateTime value : {T1, 0.0, 2.0, -1.25, 1.0 / 86400000 * 999, EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
                                EncodeDateTime(1, 1, 1, 0, 0, 0, 1), EncodeDateTime(2026, 12, 17, 9, 5, 7, 42), -700000.0,
                                1e7})
    EXPECT_EQ(ToUTF8(LogDateTimeText(value)), ToUTF8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value))) << value;
}

// Opening a path that does not exist creates the log with its tables at the latest version; a
// second open must find nothing to do.
TEST(LogArchiveDB, NewFileHoldsOnlyTheVersionAndReopensWithoutUpgrade) {
  TempDir dir;
  const fs::path file = dir.Path() / "Project.log5";
  {
    TZCLogArchiveDBImpl db(Path(file), nullptr, false);
    // The single Version row is what an open relies on to choose the upgrade steps, and the test
    // of open failures shows that a log without it is refused.
    EXPECT_EQ(Rows(db.Database(), "SELECT Property, IntValue FROM ZCAdmin"), std::vector<std::string>{"Version|109"});
    EXPECT_EQ(Rows(db.Database(), "SELECT (SELECT count(*) FROM ZCLog) + (SELECT count(*) FROM ZCMessages) + "
                                  "(SELECT count(*) FROM ZCBuildHistory)"),
              std::vector<std::string>{"0"});
    EXPECT_TRUE(HasLatestLayout(db.Database()));
    // Between transactions the log file stands alone beside its lock file; the lock file goes at close.
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"Project.lm5lck", "Project.log5"}));
  }
  // The inner block has closed the archive by now, so the lock file has to be gone.
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"Project.log5"});
  std::vector<Integer> reports;
  // The progress callback is called during an upgrade, so an empty list of reports shows that none
  // ran.
  TZCLogArchiveDBImpl again(Path(file), [&](const String&, Integer percent, bool) { reports.push_back(percent); },
                            false);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(again.GetTableVersion(), 109);
}

// The "!" is replaced by "_" while the blank, the dot and the case of the extension stay. The lock
// file takes its name from the changed one, and an upper-case extension is accepted.
TEST(LogArchiveDB, OpensTheSafeNameOfTheFile) {
  TempDir dir;
  TZCLogArchiveDBImpl db(Path(dir.Path() / "My Project!.LOG5"), nullptr, false);
  EXPECT_EQ(ToUTF8(db.FileName()), (dir.Path() / "My Project_.LOG5").string());
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"My Project_.LOG5", "My Project_.lm5lck"}));
}

// The extension must be checked before anything is opened, because the folder has to be empty
// afterwards: neither a database nor a lock file may appear.
TEST(LogArchiveDB, RefusesOtherExtensionsAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl db(Path(dir.Path() / "Project.log6"), nullptr, false); })),
            "Log files must have extension : .log5");
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(LogArchiveDB, OpenFailures) {
  TempDir dir;
  const fs::path noVersion = dir.Path() / "NoVersion.log5";
  {
    TZCLogArchiveDBImpl db(Path(noVersion), nullptr, false);
    // The tables stay and just the version goes, which separates this failure from the missing
    // table tested next. The block closes the log before it is opened again.
    db.Database().Exec("DELETE FROM ZCAdmin");
  }
  // The exception type is named as well, because this failure is an assertion and not a database
  // error.
  EXPECT_EQ(ToUTF8(MessageOf<EAssertionFailed>([&] { TZCLogArchiveDBImpl db(Path(noVersion), nullptr, false); })),
            "The log file does not hold exactly one Version row");

  const fs::path noTable = dir.Path() / "Other.log5";
  {
    // A valid SQLite file with foreign content is refused, rather than being given the log's
    // tables as a new file would be.
    TSQLiteDatabase other(Path(noTable));
    other.Exec("CREATE TABLE Other (x INTEGER)");
  }
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl db(Path(noTable), nullptr, false); })), "Table does not exist");

  const fs::path garbage = dir.Path() / "Garbage.log5";
  // The bytes lack the header of a SQLite file, so the failure comes from the database library and
  // not from the archive's own checks.
  Testing::WriteFileBytes(garbage, std::string(4096, 'x'));
  try {
    TZCLogArchiveDBImpl db(Path(garbage), nullptr, false);
    // Reached when the constructor did not throw; without this line the test would pass silently
    // in that case.
    ADD_FAILURE() << "a file that is no database opened";
  } catch (const EDatabaseError& e) {
    // rfind with position 0 tests for a prefix. What follows the line break is left open, as it is
    // not the archive's own wording.
    EXPECT_EQ(ToUTF8(e.Message()).rfind("Unable to open log file Garbage\r\n", 0), 0u) << ToUTF8(e.Message());
    // The caller can tell a damaged file from other open errors by this flag and need not parse
    // the message.
    EXPECT_TRUE(e.IsDamaged());
  }
  // A failed open leaves no lock file behind.
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"Garbage.log5", "NoVersion.log5", "Other.log5"}));
}

// Each case builds an old log from a script, opens it and compares the result with the current
// layout. The start versions differ so that the chain of steps is entered at different points.
TEST(LogArchiveDB, UpgradesOlderFiles) {
  struct Case {
    const char* Script;
    const char* FileName;
    std::vector<std::string> OriginalIDs;  // of the list and action rows, in LogID order
  } cases[] = {
      {"version1.sql", "Old.log5",
       {"{AAAAAAAA-0000-0000-0000-000000000001}", "{BBBBBBBB-0000-0000-0000-000000000001}",
        "{BBBBBBBB-0000-0000-0000-000000000002}", "{AAAAAAAA-0000-0000-0000-000000000001}",
        "{BBBBBBBB-0000-0000-0000-000000000001}", "{BBBBBBBB-0000-0000-0000-000000000003}",
        "{BBBBBBBB-0000-0000-0000-000000000004}"}},
      {"version106.sql", "Old.log5",
       {"{AAAAAAAA-0000-0000-0000-000000000001}", "{BBBBBBBB-0000-0000-0000-000000000001}"}},
      // A copied action keeps the id it was copied from.
      {"version108.sql", "Old.log4",
       {"{AAAAAAAA-0000-0000-0000-000000000001}", "{BBBBBBBB-0000-0000-0000-000000000001}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    TempDir dir;
    const fs::path file = dir.Path() / c.FileName;
    MakeFromScript(file, c.Script);
    // Holds the percentage and the closing flag of each progress report, in order.
    std::vector<std::pair<Integer, bool>> reports;
    {
      TZCLogArchiveDBImpl db(Path(file), [&](const String& text, Integer percent, bool close) {
        EXPECT_EQ(ToUTF8(text), "Upgrading Log File...");
        reports.emplace_back(percent, close);
      }, false);
      EXPECT_EQ(db.GetTableVersion(), 109);
      EXPECT_TRUE(HasLatestLayout(db.Database()));
      // The column had a misspelt name in older files. It must be gone and not merely joined by
      // the new one, and the next query checks that its values moved across.
      EXPECT_EQ(Rows(db.Database(), "SELECT count(*) FROM pragma_table_info('ZCLog') WHERE name = 'OrginalActionID'"),
                std::vector<std::string>{"0"});
      // LogType 1 is the run's own row, so the filter leaves lists (2) and actions (3), which
      // carry an original id.
      EXPECT_EQ(Rows(db.Database(), "SELECT OriginalActionID FROM ZCLog WHERE LogType > 1 ORDER BY LogID"),
                c.OriginalIDs);
      EXPECT_EQ(Rows(db.Database(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    ASSERT_FALSE(reports.empty());
    // The first report opens the progress display at 0 and the last one closes it at 100. The
    // steps between are not pinned down, so upgrade steps can be added without changing this test.
    EXPECT_EQ(reports.front(), std::make_pair(0, false));
    EXPECT_EQ(reports.back(), std::make_pair(100, true));
    EXPECT_TRUE(fs::exists(file));  // a .log4 stays a .log4
  }
}

// The history rows are worked out from the log rows. In the second run the counts 1 successful, 0
// skipped, 1 failed and 1 ignored add up to the total of 3, and its last error joins the failing
// action's type and name with its messages.
TEST(LogArchiveDB, VersionOneGetsItsHistoryWithCountsAndLastErrors) {
  TempDir dir;
  const fs::path file = dir.Path() / "Old.log5";
  MakeFromScript(file, "version1.sql");
  TZCLogArchiveDBImpl db(Path(file), nullptr, false);
  EXPECT_EQ(Rows(db.Database(),
                 "SELECT BuildID, LogID, StartTime, EndTime, Result, BuildTitle, Deleted, TotalActions, "
                 "SuccessfulActions, SkippedActions, ErrorActions, IgnoredActions, ErrorActionID, LastError "
                 "FROM ZCBuildHistory ORDER BY LogID"),
            (std::vector<std::string>{
                "{11111111-0000-0000-0000-000000000001}|1|2020-03-01 10:00:00.000|2020-03-01 10:05:00.000|1|"
                "Nightly build|0|2|1|1|0|0|NULL|NULL",
                "{11111111-0000-0000-0000-000000000002}|5|2020-03-02 10:00:00.000|2020-03-02 10:03:00.000|0|"
                "Nightly build|0|3|1|0|1|1|{BBBBBBBB-0000-0000-0000-000000000004}|"
                "Action Type: Copy Files, Action Name: Copy the output\r\nError Details:\r\nSource missing\r\n"
                "Giving up"}));
  // Instances and statuses are numbers now.
  EXPECT_EQ(Rows(db.Database(), "SELECT typeof(Instance), typeof(Status), Status FROM ZCLog WHERE LogID = 9"),
            std::vector<std::string>{"integer|integer|6"});
}

TEST(LogArchiveDB, UpgradeStepsAfterAKillRunAgainHarmlessly) {
  // A kill after the child-error column was added (that step stores no version) leaves version 106 with the
  // column there already.
  TempDir dir;
  const fs::path file = dir.Path() / "Old.log5";
  MakeFromScript(file, "version106.sql");
  {
    TSQLiteDatabase raw(Path(file));
    // Brings the file by hand to the state of an interrupted upgrade: both columns exist and the
    // ids are copied, while the stored version is still 106. SQLite refuses to add a column twice,
    // so the upgrade has to look before it adds.
    raw.Exec("ALTER TABLE ZCLog ADD COLUMN OrginalActionID TEXT; UPDATE ZCLog SET OrginalActionID = ActionID; "
             "ALTER TABLE ZCLog ADD COLUMN HasChildErrors INTEGER DEFAULT 0");
  }
  TZCLogArchiveDBImpl db(Path(file), nullptr, false);
  EXPECT_EQ(db.GetTableVersion(), 109);
  // The id copied before the kill has to survive both the repeated step and the renaming of the
  // column.
  EXPECT_EQ(Rows(db.Database(), "SELECT OriginalActionID FROM ZCLog WHERE LogID = 3"),
            std::vector<std::string>{"{BBBBBBBB-0000-0000-0000-000000000001}"});
}

// A journal belongs to the database whose name it carries. Left behind, it would cost the moved
// log its rollback, and a stale one at the target would be applied to the wrong content, so the
// file functions treat the pair as one.
TEST(LogArchiveDB, AClosedLogMovesCopiesAndGoesWithItsJournal) {
  struct Case {
    const char* Name;
    bool SourceJournal;  // a journal left by a crash beside the source
    bool StaleJournal;   // an old journal beside the target
    std::function<void(const String& from, const String& to)> Act;
    std::vector<std::string> Files;  // afterwards, with the content of each journal
  } cases[] = {
      {"rename takes the journal along", true, false, [](auto& f, auto& t) { RenameLogFile(f, t); },
       {"B.log5", "B.log5-journal:hot"}},
      {"rename without a journal removes a stale one at the target", false, true,
       [](auto& f, auto& t) { RenameLogFile(f, t); }, {"B.log5"}},
      {"copy takes the journal along", true, false, [](auto& f, auto& t) { CopyLogFile(f, t, false); },
       {"A.log5", "A.log5-journal:hot", "B.log5", "B.log5-journal:hot"}},
      {"copy over a log with a stale journal", false, true, [](auto& f, auto& t) { CopyLogFile(f, t, true); },
       {"A.log5", "B.log5"}},
      {"delete takes the journal along", true, false, [](auto& f, auto&) { DeleteLogFile(f); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const fs::path a = dir.Path() / "A.log5", b = dir.Path() / "B.log5";
    { TZCLogArchiveDBImpl create(Path(a), nullptr, false); }
    // The journals hold short marker texts instead of real pages: "hot" must travel with the log
    // and "stale" must vanish.
    if (c.SourceJournal) Testing::WriteFileBytes(dir.Path() / "A.log5-journal", "hot");
    if (c.StaleJournal) {
      // The target exists beforehand in these cases, so they also check that a rename, or a copy
      // allowed to overwrite, replaces it.
      Testing::WriteFileBytes(b, "old");
      Testing::WriteFileBytes(dir.Path() / "B.log5-journal", "stale");
    }
    c.Act(Path(a), Path(b));
    // Journals are listed with their content, since the name alone would not show whether the
    // source's or the target's journal survived.
    std::vector<std::string> files;
    for (const std::string& name : FilesIn(dir.Path()))
      files.push_back(name.ends_with("-journal") ? name + ":" + Testing::ReadFileBytes(dir.Path() / name) : name);
    EXPECT_EQ(files, c.Files);
    // Opening B proves that it holds the log and not the text "old". Cases with a marker journal
    // are left out, as SQLite would find the false journal beside the file.
    if (fs::exists(b) && !c.SourceJournal) {
      TZCLogArchiveDBImpl db(Path(b), nullptr, false);
      EXPECT_EQ(db.GetTableVersion(), 109);
    }
  }
  TempDir dir;
  const fs::path a = dir.Path() / "A.log5", b = dir.Path() / "B.log5";
  { TZCLogArchiveDBImpl create(Path(a), nullptr, false); }
  Testing::WriteFileBytes(b, "taken");
  // Without leave to overwrite, the copy must raise an error and keep the target's bytes as they
  // were.
  EXPECT_NE(MessageOf([&] { CopyLogFile(Path(a), Path(b), false); }), u"<nothing raised>");
  EXPECT_EQ(Testing::ReadFileBytes(b), "taken");
  // A missing source has to be reported as well; a rename that quietly did nothing would leave the
  // caller believing that the log had moved.
  EXPECT_NE(MessageOf([&] { RenameLogFile(Path(dir.Path() / "missing.log5"), Path(b)); }), u"<nothing raised>");
}

class LogWriter : public ::testing::Test {
 protected:
  // The order of the members matters because they are built from top to bottom: the scoped clock
  // refers to FClock, and FFile is made from FDir. They are destroyed in reverse, so the clock in
  // use is released before FClock goes.
  TFakeClock FClock;
  TScopedClock FUseClock{FClock};
  TempDir FDir;
  fs::path FFile = FDir.Path() / "Project.log5";
};

// Each case runs its calls on a new log and compares one query with the expected rows. The tags
// appear as numbers: Information 0, Warning 2, Error 3, Debug 4.
TEST_F(LogWriter, ScriptedCallsLeaveTheirRows) {
  const std::string T1Text = "2025-01-02 03:04:06.250";
  struct Case {
    const char* Name;
    std::function<void(TZCLogArchiveDBImpl&)> Script;
    const char* Query;
    std::vector<std::string> Rows;
  } cases[] = {
      {"a message finds the start row written in the same transaction",
       [](auto& db) {
         // The run, list and action rows are not looked at directly here; the join returns nothing
         // unless the message was given the LogID of the action's row.
         StartRun(db);
         StartAct(db, A, 1);
         db.Receiver_LogMessage(A, 1, u"hello", TStatusTag::Warning, T0);
       },
       "SELECT m.Message, m.Tag, l.ItemName FROM ZCMessages m JOIN ZCLog l ON l.LogID = m.ParentID",
       {"hello|2|Compile"}},
      {"ids are stored upper-case and found in either case",
       [](auto& db) {
         StartRun(db);
         // The start uses lower case and the message upper case, so both the stored value and the
         // lookup have to be brought to one form.
         StartAct(db, u"{bbbbbbbb-0000-0000-0000-00000000000f}", 1);
         db.Receiver_LogMessage(u"{BBBBBBBB-0000-0000-0000-00000000000F}", 1, u"found", TStatusTag::Information, T0);
       },
       "SELECT l.ActionID, l.OriginalActionID, m.Message FROM ZCMessages m JOIN ZCLog l ON l.LogID = m.ParentID",
       {"{BBBBBBBB-0000-0000-0000-00000000000F}|{BBBBBBBB-0000-0000-0000-00000000000F}|found"}},
      {"rows nest under their run, list and parent action",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         // With a parent action given, the new row goes under that action and not under the list.
         // The final true marks the action hidden, which the Hidden column shows as 1.
         db.Receiver_StartAction(B, B, A, L, u"Group", u"TZCGroupAction", u"Child", 1, 1, 1,
                                 TZCActionStatus::bsRunning, T0, true);
         // The list is called by action B, so its ParentID becomes 4, the LogID of B, whereas the
         // first list sits under run row 1.
         db.Receiver_StartActionList(C, B, u"Called list", 1, 1, T0);
         db.Receiver_LogTargetMessage(C, 1, TStatusTag::Debug, u"list text");
         // An empty id addresses the run itself, so the text lands on row 1.
         db.Receiver_LogTargetMessage(u"", 0, TStatusTag::Information, u"run text");
       },
       "SELECT l.LogID, l.LogType, l.ParentID, l.ItemName, l.Hidden, "
       "(SELECT group_concat(Message || ':' || Tag) FROM ZCMessages WHERE ParentID = l.LogID) FROM ZCLog l "
       "ORDER BY LogID",
       {"1|1|NULL|Run|NULL|run text:0", "2|2|1|Default|NULL|NULL", "3|3|2|Compile|0|NULL", "4|3|3|Child|1|NULL",
        "5|2|4|Called list|NULL|list text:4"}},
      {"nested groups: each end marker gives its tag to the inner open start",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         // A group start is stored as a message made of a marker, the number of the group type and
         // the name, as in "@STARTGROUP@0@outer". Its own tag is provisional until the end marker
         // comes.
         db.Receiver_StartMessageGroup(A, 1, u"outer", TMessageGroupType::gtMessages, TStatusTag::Information);
         db.Receiver_StartMessageGroup(A, 1, u"inner", TMessageGroupType::gtConsole, TStatusTag::Information);
         // Open groups work as a stack: the first end gives Warning (2) to "inner", and the second
         // gives Error (3) to "outer".
         db.Receiver_EndMessageGroup(A, 1, TStatusTag::Warning);
         db.Receiver_EndMessageGroup(A, 1, TStatusTag::Error);
       },
       "SELECT Message, Tag FROM ZCMessages ORDER BY MessageID",
       {"@STARTGROUP@0@outer|3", "@STARTGROUP@1@inner|2", "@ENDGROUP|2", "@ENDGROUP|3"}},
      {"a group still open when its action ends keeps its start tag",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         db.Receiver_StartMessageGroup(A, 1, u"outer", TMessageGroupType::gtOther, TStatusTag::Information);
         // Ending the action forgets its open groups. The end marker that follows is still written
         // with its own tag 3, but it finds no start to pass that tag to, and "outer" stays at 0.
         EndAct(db, A, true, TZCActionStatus::bsCompleted);
         db.Receiver_EndMessageGroup(A, 1, TStatusTag::Error);
       },
       "SELECT Message, Tag FROM ZCMessages ORDER BY MessageID", {"@STARTGROUP@5@outer|0", "@ENDGROUP|3"}},
      {"a group's end sets only its end time and counts nothing",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         // The failure and the error status are passed on purpose together with the group flag.
         // The row must keep Result 1 and Status 3 (running), the list stays successful, and the
         // totals remain 0.
         EndAct(db, A, false, TZCActionStatus::bsError, true);
         db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
       },
       "SELECT l.Result, l.Status, l.EndTime, (SELECT Result FROM ZCLog WHERE LogType = 2), h.TotalActions, "
       "h.ErrorActions FROM ZCLog l, ZCBuildHistory h WHERE l.LogType = 3",
       {"1|3|" + T1Text + "|1|0|0"}},
      {"a failed action fails its list, whose own end may set the result again",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         EndAct(db, A, false, TZCActionStatus::bsError);
         // The failure of A set this list's result to 0, and the list's end with true puts it back
         // to 1. The second list gets no end call, so its row keeps the 0 that its failed action
         // gave it.
         db.Receiver_EndActionList(L, 1, T1, true);
         db.Receiver_StartActionList(C, u"", u"Second", 1, 0, T0);
         db.Receiver_StartAction(B, B, u"", C, u"Run", u"T", u"Fails", 1, 0, 1, TZCActionStatus::bsRunning, T0, false);
         db.Receiver_EndAction(B, C, 1, 1, false, TZCActionStatus::bsError, T1, false);
       },
       "SELECT LogType, Result, Status FROM ZCLog ORDER BY LogID",
       {"1|1|NULL", "2|1|NULL", "3|0|6", "2|0|NULL", "3|0|6"}},
      {"child errors mark the action and its list",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         StartAct(db, B, 1);
         db.Receiver_ActionChildrenDone(L, 1, A, 1, true);
         // Reporting no child errors writes nothing: B keeps NULL, and the 1 that the list
         // received through A is not cleared.
         db.Receiver_ActionChildrenDone(L, 1, B, 1, false);
       },
       "SELECT LogType, HasChildErrors FROM ZCLog ORDER BY LogID", {"1|NULL", "2|1", "3|1", "3|NULL"}},
      {"a title for instance -1 goes to every instance of the action",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         StartAct(db, A, 2);
         StartAct(db, B, 1);
         // Each quote turns into one blank, which explains the two blanks before "one" and the one
         // after it in the expected titles.
         db.Receiver_SetActionLogTitle(A, -1, u"Every 'one'");
         // There is no instance 2 of B. The call has to leave instance 1 alone and raise no error.
         db.Receiver_SetActionLogTitle(B, 2, u"No such instance");
       },
       "SELECT Instance, ItemName FROM ZCLog WHERE LogType = 3 ORDER BY LogID",
       {"1|Every  one ", "2|Every  one ", "1|Compile"}},
      {"a title for one instance",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         StartAct(db, A, 2);
         db.Receiver_SetActionLogTitle(A, 2, u"Second");
       },
       "SELECT Instance, ItemName FROM ZCLog WHERE LogType = 3 ORDER BY LogID", {"1|Compile", "2|Second"}},
      {"quotes and line breaks of a run title become blanks",
       [](auto& db) {
         StartRun(db);
         // A CR LF pair becomes a single blank, as does each quote. After "done" there are thus
         // two blanks, one for the quote and one for the line break. The title goes to the run row
         // and the history row alike.
         db.Receiver_SetLogTitle(u"It's \"done\"\r\nnow");
       },
       "SELECT l.ItemName, h.BuildTitle FROM ZCLog l JOIN ZCBuildHistory h USING (BuildID) WHERE l.LogType = 1",
       {"It s  done  now|It s  done  now"}},
      {"run end: counts by status, the last error and its action",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         EndAct(db, A, true, TZCActionStatus::bsCompleted);
         StartAct(db, B, 1);
         db.Receiver_LogMessage(B, 1, u"first", TStatusTag::Error, T0);
         db.Receiver_LogMessage(B, 1, u"second", TStatusTag::Error, T0);
         EndAct(db, B, false, TZCActionStatus::bsError);
         StartAct(db, C, 1);
         EndAct(db, C, true, TZCActionStatus::bsSkipped);
         StartAct(db, D, 1);
         EndAct(db, D, false, TZCActionStatus::bsErrorIgnored);
         StartAct(db, E, 1);
         // A completed action with skipped parts counts as skipped, so C and E make 2. With A
         // successful, B failed and D ignored, the total is 5.
         EndAct(db, E, true, TZCActionStatus::bsCompletedSkipped);
         // B is named as the action that failed the run. Its item name and action name form the
         // heading of the last error, and its error messages follow in the order they were logged.
         db.Receiver_EndBuild(false, T1, 25, true, B, 1);
       },
       "SELECT h.EndTime, h.Result, h.BuildStopped, h.ErrorActionID, h.TotalActions, h.SuccessfulActions, "
       "h.SkippedActions, h.ErrorActions, h.IgnoredActions, h.LastError, l.EndTime, l.Result "
       "FROM ZCBuildHistory h JOIN ZCLog l ON l.LogID = h.LogID",
       {T1Text + "|0|1|" + ToUTF8(B) + "|5|1|2|1|1|Action \"Compile\" [Run Program] failed.\r\nfirst\r\nsecond|" +
        T1Text + "|0"}},
      {"the last error holds the newest 20 messages, oldest first",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         // With 22 messages and room for 20, m1 and m2 drop out, so the expected text runs from m3
         // to m22.
         for (int i = 1; i <= 22; ++i) db.Receiver_LogMessage(A, 1, u"m" + IntToStr(i), TStatusTag::Error, T0);
         db.Receiver_EndBuild(false, T1, 25, false, A, 1);
       },
       "SELECT LastError FROM ZCBuildHistory", {[] {
         std::string text = "Action \"Compile\" [Run Program] failed.";
         for (int i = 3; i <= 22; ++i) text += "\r\nm" + std::to_string(i);
         return text;
       }()}},
      {"a run terminated at once",
       [](auto& db) {
         StartRun(db);
         StartAct(db, A, 1);
         EndAct(db, A, true, TZCActionStatus::bsCompleted);
         // No end time is passed in, so fixed dates mark the cut: 1900-01-01 in the history and
         // the zero date in the run row. The action that had already ended is still counted.
         db.Receiver_TerminateBuildNOW();
       },
       "SELECT h.EndTime, h.Result, h.BuildStopped, h.ErrorActionID, h.TotalActions, h.LastError, l.EndTime, "
       "l.Result FROM ZCBuildHistory h JOIN ZCLog l ON l.LogID = h.LogID",
       {"1900-01-01 00:00:00.000|0|1|NULL|1|BUILD TERMINATED|1899-12-30 00:00:00.000|0"}},
      {"sized texts are cut by UTF-16 length, never inside a surrogate pair",
       [](auto& db) {
         StartRun(db);
         // 399 letters and an emoji of two UTF-16 units make 401. A cut at 400 would split the
         // pair, so the emoji goes as a whole and 399 units remain, ending in "n" (110). The type
         // is simply cut from 101 to 100.
         const String name = String(399, u'n') + u"\U0001F600";
         const String type = String(101, u't');
         db.Receiver_StartAction(A, A, u"", L, name, type, u"x", 1, 0, 1, TZCActionStatus::bsRunning, T0, false);
         // 398 letters plus the pair are exactly 400 units, so nothing is cut. SQLite's length
         // counts code points and therefore reports 399, with the emoji (128512) as the last.
         db.Receiver_StartAction(B, B, u"", L, String(398, u'n') + u"\U0001F600", u"T", u"x", 1, 0, 1,
                                 TZCActionStatus::bsRunning, T0, false);
       },
       "SELECT length(ActionName), unicode(substr(ActionName, -1)), length(ActionType) FROM ZCLog "
       "WHERE LogType = 3 ORDER BY LogID",
       {"399|110|100", "399|128512|1"}},
      {"history row of a new run",
       [](auto& db) { db.Receiver_StartBuild(u"Nightly", T0, false, u"", true, u"scheduler"); },
       "SELECT l.ItemName, l.Result, l.StartTime, l.EndTime, h.LogID = l.LogID, h.BuildTitle, h.BuildAutoStarted, "
       "h.Deleted, h.StartedBy, h.Result, length(h.BuildID) FROM ZCLog l JOIN ZCBuildHistory h USING (BuildID)",
       {"Nightly|1|2025-01-02 03:04:05.000|NULL|1|Nightly|1|0|scheduler|1|38"}},
      {"a restart goes on writing into the latest run",
       [](auto& db) {
         StartRun(db);
         db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
         db.Receiver_StartBuild(u"Again", T0, true, u"", false, u"");
         // Instance 2 sets this start of the list apart from the one before the restart. The three
         // rows expected are the run and the two list starts, as a restart adds no run row.
         db.Receiver_StartActionList(L, u"", u"Default", 2, 0, T0);
       },
       "SELECT (SELECT count(*) FROM ZCBuildHistory), count(DISTINCT BuildID), count(*) FROM ZCLog",
       {"1|1|3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder per case keeps the LogIDs starting at 1, and many of the expected rows depend on
    // that.
    TempDir dir;
    TZCLogArchiveDBImpl db(Path(dir.Path() / "Project.log5"), nullptr, false);
    c.Script(db);
    EXPECT_EQ(Rows(db.Database(), c.Query), c.Rows);
  }
}

// The whole text is compared, because it lists the arguments that someone would need to trace a
// lost parent. Apart from the first case, a run is started beforehand so that the action is the
// one thing missing.
TEST_F(LogWriter, FailureTexts) {
  const std::string report = " PLEASE REPORT THIS ERROR WITH AS MUCH INFORMATION AS POSSIBLE";
  struct Case {
    const char* Name;
    std::function<void(TZCLogArchiveDBImpl&)> Script;
    std::string Message;
  } cases[] = {
      {"a restart on an empty history",
       [](auto& db) { db.Receiver_StartBuild(u"Again", T0, true, u"", false, u""); },
       "Unable to find LogID of inserted record in StartBuild"},
      {"an action whose parent is not there",
       [](auto& db) {
         StartRun(db);
         // The instances 2, 3 and 4 differ so that a mix-up between the action, its parent and its
         // list would show in the message. The status is printed as a number, 3 for running.
         db.Receiver_StartAction(A, A, C, D, u"Name", u"Type", u"Text", 2, 3, 4, TZCActionStatus::bsRunning, T0,
                                 false);
       },
       "Unable to find parent id of action. ActionID: " + ToUTF8(A) + " ActionListID: " + ToUTF8(D) +
           " ParentActionID: " + ToUTF8(C) +
           " ActionName: Name ActionType: Type ActionStatus: 3 Instance: 2 Parent Instance: 3 ActionList Instance: 4 "
           "Message: Text DateTime: 1/2/2025 3:04:05 AM" + report},
      {"a message for an action that is not there",
       [](auto& db) {
         StartRun(db);
         db.Receiver_LogMessage(A, 3, u"hi", TStatusTag::Information, T0);
       },
       "Unable to find parent id of action. ActionID: " + ToUTF8(A) + " Instance: 3 Message: hi DateTime: "
           "1/2/2025 3:04:05 AM" + report},
      {"a group start for an action that is not there",
       [](auto& db) {
         StartRun(db);
         db.Receiver_StartMessageGroup(A, 3, u"g", TMessageGroupType::gtMessages, TStatusTag::Information);
       },
       "Unable to find parent id of action. ActionID: " + ToUTF8(A) + " Instance: 3 Group: g" + report},
      {"a group end for an action that is not there",
       [](auto& db) {
         StartRun(db);
         db.Receiver_EndMessageGroup(A, 3, TStatusTag::Information);
       },
       "Unable to find parent id of action. ActionID: " + ToUTF8(A) + " Instance: 3" + report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    TZCLogArchiveDBImpl db(Path(dir.Path() / "Project.log5"), nullptr, false);
    EXPECT_EQ(ToUTF8(MessageOf([&] { c.Script(db); })), c.Message);
  }
}

// The last step of a run's end removes the logs of runs beyond the given maximum but keeps their
// history rows, marked as deleted. With 25 allowed and 26 runs just the first loses its log; with
// 1 allowed and 3 runs the first two do.
TEST_F(LogWriter, KeepsTheLogsOfTheNewestRuns) {
  struct Case {
    Integer Maximum;
    int Runs;
  } cases[] = {{25, 26}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Maximum);
    TempDir dir;
    TZCLogArchiveDBImpl db(Path(dir.Path() / "Project.log5"), nullptr, false);
    std::vector<std::string> ids;
    for (int run = 0; run < c.Runs; ++run) {
      // A TDateTime counts days, so adding the loop number places the runs one day apart and makes
      // "newest" unambiguous.
      db.Receiver_StartBuild(u"Run", T0 + run, false, u"", false, u"");
      // The id is generated at the start of a run, so it has to be read here for the expected
      // rows.
      ids.push_back(ToUTF8(db.CurrentBuildID()));
      db.Receiver_StartActionList(L, u"", u"Default", 1, 0, T0 + run);
      StartAct(db, A, 1);
      db.Receiver_LogMessage(A, 1, u"text", TStatusTag::Information, T0);
      db.Receiver_EndBuild(true, T0 + run, c.Maximum, false, u"", 0);
    }
    std::vector<std::string> expected;
    // A removed run shows Deleted 1 with no rows and no messages. A kept one shows Deleted 0 with
    // three log rows (run, list, action) and one message.
    for (int run = 0; run < c.Runs; ++run)
      expected.push_back(ids[run] + (run < c.Runs - c.Maximum ? "|1|0|0" : "|0|3|1"));
    EXPECT_EQ(Rows(db.Database(),
                   "SELECT h.BuildID, h.Deleted, (SELECT count(*) FROM ZCLog WHERE BuildID = h.BuildID), "
                   "(SELECT count(*) FROM ZCMessages m JOIN ZCLog l ON l.LogID = m.ParentID WHERE l.BuildID = h.BuildID) "
                   "FROM ZCBuildHistory h ORDER BY h.StartTime"),
              expected);
    // This counts without a join, so messages left behind after their log rows were deleted would
    // be noticed.
    EXPECT_EQ(Rows(db.Database(), "SELECT count(*) FROM ZCMessages"), std::vector<std::string>{std::to_string(c.Maximum)});
    // A history row whose log is gone must not keep pointing at a LogID.
    EXPECT_EQ(Rows(db.Database(), "SELECT count(*) FROM ZCBuildHistory WHERE Deleted = 1 AND LogID <> 0"),
              std::vector<std::string>{"0"});
  }
}

TEST_F(LogWriter, ALogWithoutWriteBitsGetsNoRowsAndNoError) {
  { TZCLogArchiveDBImpl create(Path(FFile), nullptr, false); }
  // The mode bits decide, not an attempt to write, so the outcome does not depend on the user
  // running the test.
  fs::permissions(FFile, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    // Even for root, who could write it.
    TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
    StartRun(db);
    StartAct(db, A, 1);
    db.Receiver_LogMessage(A, 1, u"text", TStatusTag::Information, T0);
    EndAct(db, A, true, TZCActionStatus::bsCompleted);
    db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
    // The calls above have to return quietly: logging to a read-only file must not stop the run
    // that is being logged.
    EXPECT_TRUE(db.ReadOnly());
    EXPECT_EQ(FilesIn(FDir.Path()), std::vector<std::string>{"Project.log5"});  // nothing beside it
  }
  // Write access is restored before the file is opened again to count what reached it.
  fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write);
  TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
  EXPECT_EQ(Rows(db.Database(), "SELECT (SELECT count(*) FROM ZCLog) + (SELECT count(*) FROM ZCBuildHistory)"),
            std::vector<std::string>{"0"});
}

TEST_F(LogWriter, CommitsWhenMoreThanTwoSecondsHavePassed) {
  // The child writes and dies without closing; what it committed is what the file holds.
  const pid_t child = Testing::SpawnChild([&] {
    TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
    StartRun(db);
    StartAct(db, A, 1);
    // Exactly 2000 ms is not more than two seconds, so the next message stays in the open
    // transaction.
    FClock.Advance(2000);
    db.Receiver_LogMessage(A, 1, u"within two seconds", TStatusTag::Information, T0);
    // One millisecond later the limit is passed. The message that notices it is part of the
    // commit, and "lost" begins the next transaction, which the kill cuts off.
    FClock.Advance(1);
    db.Receiver_LogMessage(A, 1, u"commits", TStatusTag::Information, T0);
    db.Receiver_LogMessage(A, 1, u"lost", TStatusTag::Information, T0);
    ::kill(::getpid(), SIGKILL);
    // Not reached after the kill; the function passed in needs a result all the same.
    return true;
  });
  ASSERT_EQ(Testing::WaitChild(child), -1);
  // This open comes after the writer's death and has to drop whatever was not committed.
  TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
  EXPECT_EQ(Rows(db.Database(), "SELECT Message FROM ZCMessages ORDER BY MessageID"),
            (std::vector<std::string>{"within two seconds", "commits"}));
  // The run's start rows were committed at once: the run shows, without an end.
  EXPECT_EQ(Rows(db.Database(), "SELECT l.EndTime, h.EndTime FROM ZCLog l JOIN ZCBuildHistory h USING (BuildID) "
                                "WHERE l.LogType = 1"),
            std::vector<std::string>{"NULL|NULL"});
}

TEST_F(LogWriter, AHeldLogIsLockedForOthers) {
  const std::string locked = "Log file is locked by another Lumacron instance";
  // The first signal tells the parent that the child holds the log. The second is not posted, so
  // the child keeps the log open until it is killed.
  Testing::TPipeSignal opened, never;
  const pid_t holder = Testing::SpawnChild([&] {
    TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
    opened.Post();
    never.WaitFor();
    return true;
  });
  ASSERT_TRUE(opened.WaitFor());
  // Both values of the constructor's last argument are tried, since neither may get past the lock.
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl db(Path(FFile), nullptr, false); })), locked);
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl db(Path(FFile), nullptr, true); })), locked);
  ::kill(holder, SIGKILL);
  EXPECT_EQ(Testing::WaitChild(holder), -1);
  // The killed holder had no chance to clean up, yet the log must open again: the lock has to end
  // with its process, whether or not its file remains.
  TZCLogArchiveDBImpl db(Path(FFile), nullptr, false);
  EXPECT_EQ(db.GetTableVersion(), 109);
  // A second open in the same process is refused too, whatever name leads to the file.
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl again(Path(FFile), nullptr, false); })), locked);
  // The link gives the same file a second name, so comparing paths would not find the holder. The
  // file is made read-only as well, because such a log is opened without a lock file beside it and
  // must still be refused.
  fs::create_symlink(FFile, FDir.Path() / "Alias.log5");
  fs::permissions(FFile, fs::perms::owner_read);
  EXPECT_EQ(ToUTF8(MessageOf([&] { TZCLogArchiveDBImpl again(Path(FDir.Path() / "Alias.log5"), nullptr, false); })),
            locked);
  fs::permissions(FFile, fs::perms::owner_read | fs::perms::owner_write);
}


// An action's start is held until its end comes, to write one row instead of an INSERT and an UPDATE, and its
// messages in one statement. Each script runs twice, holding rows and writing every record as it comes; what
// the script read on the way, the errors it met and every row of every table after the close must be the same.
class LogWriterFolding : public LogWriter {
 protected:
  // Wraps one archive and collects what a script can observe, so the two runs can be compared step
  // by step and not just by their final files.
  struct TScript {
    TZCLogArchiveDBImpl& Db;
    TFakeClock& Clock;
    std::string Folder;  // left out of the errors' texts, which name the file
    std::vector<std::string> Seen{};
    // Reading goes through the archive's own database object, so it also tests that held rows are
    // written before a query sees the tables.
    void Read(const std::string& sql) {
      for (std::string& row : Rows(Db.Database(), sql)) Seen.push_back(std::move(row));
    }
    template <class F>
    void Try(F&& f) {
      // MessageOf returns a text even when nothing was raised, so a call that succeeds in one run
      // and fails in the other shows up as a difference. The folder is cut out because each run
      // gets a new one.
      std::string text = ToUTF8(MessageOf(std::forward<F>(f)));
      if (const size_t at = text.find(Folder); at != std::string::npos) text.erase(at, Folder.size());
      Seen.push_back("error: " + text);
    }
    // Plays a whole action from start to end, with nothing but its own messages between. This is
    // the pattern that holding rows is meant for.
    void Act(const String& id, Integer instance, std::initializer_list<const char16_t*> messages, bool result,
             TZCActionStatus status, bool group = false) {
      Db.Receiver_StartAction(id, id, u"", L, u"Run Program", u"TZCRunProgramAction", u"Compile", instance, 0, 1,
                              TZCActionStatus::bsRunning, T0, false);
      for (const char16_t* m : messages) Db.Receiver_LogMessage(id, instance, m, TStatusTag::Information, T0);
      Db.Receiver_EndAction(id, L, instance, 1, result, status, T1, group);
    }
  };
  // Changes is the connection's count of changed rows; it shows whether rows were really folded
  // when the tables look alike.
  struct TOutcome {
    std::vector<std::string> Seen, File;
    int64_t Changes = 0;
  };

  // Every table's rows in rowid order; the runs' ids, new each time, are shown by their order.
  static std::vector<std::string> Dump(TSQLiteDatabase& db) {
    // The ids are read first and in row order, so the same run gets the same name, run1 or run2,
    // in both dumps.
    std::vector<std::string> ids = Rows(db, "SELECT BuildID FROM ZCBuildHistory ORDER BY rowid");
    std::vector<std::string> all;
    // sqlite_sequence is included because it holds the last LogID and MessageID handed out. A
    // difference there would mean that ids were used up differently even if the visible rows
    // agreed.
    for (const char* sql : {"SELECT * FROM ZCLog ORDER BY LogID", "SELECT * FROM ZCMessages ORDER BY MessageID",
                            "SELECT * FROM ZCBuildHistory ORDER BY rowid", "SELECT * FROM ZCAdmin ORDER BY rowid",
                            "SELECT * FROM sqlite_sequence ORDER BY rowid"}) {
      // The query text acts as a heading, so a row that ended up in another table cannot match by
      // chance.
      all.push_back(sql);
      for (std::string row : Rows(db, sql)) {
        for (size_t i = 0; i < ids.size(); ++i)
          for (size_t at; (at = row.find(ids[i])) != std::string::npos;)
            row.replace(at, ids[i].size(), "run" + std::to_string(i + 1));
        all.push_back(row);
      }
    }
    return all;
  }

  // Plays the script on a new log and closes it before dumping the tables through a second open,
  // so rows still held at the close are part of the comparison.
  TOutcome Run(const std::function<void(TScript&)>& script, bool fold) {
    TOutcome outcome;
    TempDir dir;
    const fs::path file = dir.Path() / "Project.log5";
    {
      TZCLogArchiveDBImpl db(Path(file), nullptr, false);
      // The mode is set before the first record, so no row is written the other way.
      db.SetFoldRows(fold);
      TScript s{db, FClock, dir.Path().string()};
      script(s);
      // A statement writes what is held first.
      outcome.Changes = std::stoll(Rows(db.Database(), "SELECT total_changes()").at(0));
      outcome.Seen = std::move(s.Seen);
    }
    TZCLogArchiveDBImpl db(Path(file), nullptr, false);
    outcome.File = Dump(db.Database());
    return outcome;
  }
};

TEST_F(LogWriterFolding, HeldRowsLeaveTheFileAsRecordsWrittenAtOnce) {
  struct Case {
    const char* Name;
    std::function<void(TScript&)> Script;
    int Folded;  // actions written as one row: one change fewer each
  } cases[] = {
      {"short actions: messages, a failure, a group end, more messages than one statement takes",
       [](TScript& s) {
         StartRun(s.Db);
         s.Act(A, 1, {u"Delaying for 0 ms", u"Delay expired, continuing run"}, true, TZCActionStatus::bsCompleted);
         s.Act(B, 1, {u"failed"}, false, TZCActionStatus::bsError);
         s.Act(C, 1, {}, true, TZCActionStatus::bsCompleted, true);
         // Eleven messages need more than one statement, so their order has to hold across the
         // split.
         s.Act(D, 1, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11"}, false,
               TZCActionStatus::bsErrorIgnored);
         s.Act(E, 1, {}, true, TZCActionStatus::bsSkipped);
         s.Db.Receiver_EndActionList(L, 1, T1, true);
         s.Db.Receiver_EndBuild(false, T1, 25, false, D, 1);
       },
       5},
      {"records that need the held row write it first",
       [](TScript& s) {
         StartRun(s.Db);
         StartAct(s.Db, A, 1);
         s.Db.Receiver_LogMessage(A, 1, u"before the child", TStatusTag::Information, T0);
         // B needs the LogID of A as its parent, so A has to be written now, ahead of its end.
         // From here on A no longer counts as folded.
         s.Db.Receiver_StartAction(B, B, A, L, u"Group", u"TZCGroupAction", u"Child", 1, 1, 1,
                                   TZCActionStatus::bsRunning, T0, true);
         s.Db.Receiver_LogMessage(B, 1, u"child", TStatusTag::Information, T0);
         s.Db.Receiver_SetActionLogTitle(B, 1, u"Retitled");
         s.Db.Receiver_LogMessage(B, 1, u"after the title", TStatusTag::Information, T0);
         s.Db.Receiver_StartMessageGroup(B, 1, u"grp", TMessageGroupType::gtMessages, TStatusTag::Information);
         s.Db.Receiver_EndMessageGroup(B, 1, TStatusTag::Warning);
         s.Db.Receiver_EndAction(B, L, 1, 1, true, TZCActionStatus::bsCompleted, T1, false);
         StartAct(s.Db, C, 1);
         // A list message addressed to action C, and then a list started under C, both need its
         // row to exist.
         s.Db.Receiver_LogTargetMessage(C, 1, TStatusTag::Debug, u"a list message under the action");
         s.Db.Receiver_StartActionList(D, C, u"Called list", 1, 1, T0);
         StartAct(s.Db, E, 1);
         // Marking child errors updates the row of E, which must therefore be in the table before
         // its end comes.
         s.Db.Receiver_ActionChildrenDone(L, 1, E, 1, true);
         s.Db.Receiver_EndAction(E, L, 1, 1, false, TZCActionStatus::bsError, T1, false);
         // Nothing comes between the start and the end here, so this is the one action of the
         // script that becomes a single row, stored with an upper-case id.
         s.Act(u"{bbbbbbbb-0000-0000-0000-00000000000f}", 1, {u"lower-case id"}, true, TZCActionStatus::bsCompleted);
         StartAct(s.Db, u"{cccccccc-0000-0000-0000-00000000000f}", 1);
         // The id differs in case from the one that was started. It must still reach the same
         // action, though the row is then written separately.
         s.Db.Receiver_LogMessage(u"{CCCCCCCC-0000-0000-0000-00000000000F}", 1, u"other case", TStatusTag::Warning,
                                  T0);
         s.Db.Receiver_EndAction(u"{CCCCCCCC-0000-0000-0000-00000000000F}", L, 1, 1, true,
                                 TZCActionStatus::bsCompleted, T1, false);
         s.Db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
       },
       1},
      {"reads, commits and a commit of the log see the held row",
       [](TScript& s) {
         StartRun(s.Db);
         StartAct(s.Db, A, 1);
         s.Read("SELECT LogID, EndTime FROM ZCLog WHERE LogType = 3");
         // The LogID returned is recorded as well: a held row must get the number it would have
         // had if written at once.
         s.Seen.push_back(std::to_string(s.Db.GetLogIDofAction(A, 1)));
         s.Db.Receiver_EndAction(A, L, 1, 1, true, TZCActionStatus::bsCompleted, T1, false);
         StartAct(s.Db, B, 1);
         s.Db.Receiver_LogMessage(B, 1, u"before the commit", TStatusTag::Information, T0);
         // More than two seconds pass while B is held, so the next message commits. The row of B
         // and its earlier message have to be in that commit.
         s.Clock.Advance(2001);
         s.Db.Receiver_LogMessage(B, 1, u"commits", TStatusTag::Information, T0);
         s.Db.Receiver_LogMessage(B, 1, u"after", TStatusTag::Information, T0);
         s.Db.Receiver_EndAction(B, L, 1, 1, true, TZCActionStatus::bsCompleted, T1, false);
         // This action starts and ends inside one transaction with no read between, which makes it
         // the single folded one of this script.
         s.Act(C, 1, {u"held"}, true, TZCActionStatus::bsCompleted);
         StartAct(s.Db, D, 1);
         // An explicit commit arrives while D is held and has to write it first. It also ends the
         // transaction, which sets up the next action.
         s.Db.Receiver_CommitLog();
         // Outside a transaction each record is its own commit: nothing is held.
         s.Act(E, 1, {u"own commit"}, true, TZCActionStatus::bsCompleted);
         s.Read("SELECT count(*) FROM ZCLog");
         s.Db.Receiver_TerminateBuildNOW();
       },
       1},
      {"loops, key clashes and a restart fail their records as before",
       [](TScript& s) {
         StartRun(s.Db);
         for (Integer i = 1; i <= 3; ++i) s.Act(A, i, {u"iteration"}, true, TZCActionStatus::bsCompleted);
         // Instances 1 to 3 were noted before, so 5 lies outside and widens the range to 1..5.
         // Instance 4 then falls inside it and has to be written at once, although no such row
         // exists.
         s.Act(A, 5, {}, true, TZCActionStatus::bsCompleted);
         s.Act(A, 4, {u"inside the range"}, true, TZCActionStatus::bsCompleted);
         // This key is taken. The error has to come from the start itself, as it does without
         // holding, and not later when the action ends.
         s.Try([&] { StartAct(s.Db, A, 2); });
         s.Db.Receiver_LogMessage(A, 2, u"goes to the first instance 2", TStatusTag::Information, T0);
         // The same id as A in lower case, with an instance already used: the clash must be found
         // after the id is brought to upper case.
         s.Try([&] { StartAct(s.Db, u"{bbbbbbbb-0000-0000-0000-000000000001}", 3); });
         s.Db.Receiver_StartActionList(C, u"", u"Called", 1, 0, T0);
         // Lists and actions share the key, so an action with the id and instance of list C
         // clashes with it.
         s.Try([&] { StartAct(s.Db, C, 1); });
         StartAct(s.Db, E, 1);
         // The row in the way is still held when the list starts. It has to be written first, or
         // the list would take the key and the wrong record would fail.
         s.Try([&] { s.Db.Receiver_StartActionList(E, u"", u"Clashes with the held action", 1, 0, T0); });
         s.Try([&] { StartAct(s.Db, u"", 1); });
         s.Try([&] { s.Db.Receiver_LogMessage(u"", 1, u"no row has an empty id", TStatusTag::Information, T0); });
         // Called without Try, because ending an action that has no row must pass without an error
         // in both modes.
         s.Db.Receiver_EndAction(u"", L, 1, 1, true, TZCActionStatus::bsCompleted, T1, false);
         s.Db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
         s.Db.Receiver_StartBuild(u"Again", T0, true, u"", false, u"");
         s.Db.Receiver_StartActionList(L, u"", u"Default", 2, 0, T0);
         // The restart goes on in the same run, so the keys from before still count and instance 1
         // of A is taken.
         s.Try([&] { StartAct(s.Db, A, 1); });
         s.Act(A, 6, {u"restarted"}, true, TZCActionStatus::bsCompleted);
         s.Db.Receiver_EndBuild(true, T1, 25, false, u"", 0);
         // A run under a server project's id goes on under it while no end came between.
         s.Db.Receiver_StartBuild(u"Server", T0, false, u"project", false, u"");
         s.Db.Receiver_StartActionList(L, u"", u"Default", 1, 0, T0);
         s.Act(B, 1, {}, true, TZCActionStatus::bsCompleted);
         s.Db.Receiver_StartBuild(u"Server", T0, false, u"project", false, u"");
         // The second start under the same project id continues the run, so action B from before
         // it still occupies the key.
         s.Try([&] { StartAct(s.Db, B, 1); });
       },
       5},
      {"a run cut short with a row held",
       [](TScript& s) {
         // No end and no explicit commit follow. Closing the archive has to write the held start
         // and its message, and since no second write to the row was saved, the count of folded
         // actions is 0.
         StartRun(s.Db);
         StartAct(s.Db, A, 1);
         s.Db.Receiver_LogMessage(A, 1, u"last words", TStatusTag::Error, T0);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both runs share the fixture's clock. That does no harm, as the scripts move it by amounts
    // and do not read its absolute time.
    const TOutcome asTheyCome = Run(c.Script, false), held = Run(c.Script, true);
    EXPECT_EQ(held.Seen, asTheyCome.Seen);
    EXPECT_EQ(held.File, asTheyCome.File);
    // Folding spares one UPDATE per action, so the held run must report exactly that many fewer
    // changes. Fewer savings would mean that rows are written too early, and more that a record
    // went missing.
    EXPECT_EQ(held.Changes, asTheyCome.Changes - c.Folded);
  }
}

}  // namespace
}  // namespace Kestrix
