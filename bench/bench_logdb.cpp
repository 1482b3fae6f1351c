// The log writer against SQLite used directly: 100,000 actions written to a log on disk, each with its start,
// one message, its end and its children-done call, every tenth inside a message group. The reference writes
// the same rows into the same tables through SQLite's own calls with prepared statements, one transaction and
// the same durability, which is what a program of its own would do. Also the time to open and close an
// existing log against opening the file with SQLite and reading its version. Target: 100,000 rows a second,
// and at most 1.5 times the reference. Run from the build folder of an optimised build; a first argument
// picks the rows of the table.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogBenchSupport.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "RTL/DateUtils.h"

using namespace Kestrix;
namespace fs = std::filesystem;

namespace {

constexpr int kActions = 100000;
// Per action: its row and its message; every tenth adds a group start and end.
constexpr int kRows = kActions * 2 + kActions / 10 * 2 + 1;

const fs::path& Folder() { return Bench::LogFolder("logdb"); }

const String kList = u"{AAAAAAAA-0000-0000-0000-000000000001}";

void FreshLog(const fs::path& file) {
  fs::remove(file);
  TZCLogArchiveDBImpl create(FromUTF8(file.string()), nullptr, false);
}

void WriteOurs(const fs::path& file, const std::vector<String>& ids) {
  FreshLog(file);
  TZCLogArchiveDBImpl db(FromUTF8(file.string()), nullptr, false);
  const TDateTime t = Now();
  db.Receiver_StartBuild(u"Bench", t, false, u"", false, u"bench");
  db.Receiver_StartActionList(kList, u"", u"Default", 1, 0, t);
  for (int i = 0; i < kActions; ++i) {
    const String& id = ids[i];
    db.Receiver_StartAction(id, id, u"", kList, u"Run Program", u"TZCRunProgramAction", u"Compile the sources", 1,
                            0, 1, TZCActionStatus::bsRunning, t, false);
    const bool grouped = i % 10 == 0;
    if (grouped)
      db.Receiver_StartMessageGroup(id, 1, u"Output", TMessageGroupType::gtConsole, TStatusTag::Information);
    db.Receiver_LogMessage(id, 1, u"A line of the program's output", TStatusTag::Information, t);
    if (grouped) db.Receiver_EndMessageGroup(id, 1, TStatusTag::Information);
    db.Receiver_ActionChildrenDone(kList, 1, id, 1, false);
    db.Receiver_EndAction(id, kList, 1, 1, true, TZCActionStatus::bsCompleted, t, false);
  }
  db.Receiver_EndBuild(true, t, 25, false, u"", 0);
}

struct TStmt {
  sqlite3_stmt* S = nullptr;
  TStmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &S, nullptr); }
  ~TStmt() { sqlite3_finalize(S); }
  void Done() {
    sqlite3_step(S);
    sqlite3_reset(S);
  }
};

void WriteReference(const fs::path& file, const std::vector<String>& ids) {
  FreshLog(file);
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
  const std::string when = ToUTF8(LogDateTimeText(Now()));
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  TStmt run(db, "INSERT INTO ZCLog (BuildID, LogType, StartTime, ItemName, Result) VALUES (?1, 1, ?2, 'Bench', 1)");
  sqlite3_bind_text(run.S, 1, "{11111111-0000-0000-0000-000000000001}", -1, SQLITE_STATIC);
  sqlite3_bind_text(run.S, 2, when.c_str(), -1, SQLITE_STATIC);
  run.Done();
  const sqlite3_int64 runID = sqlite3_last_insert_rowid(db);
  TStmt action(db,
               "INSERT INTO ZCLog (BuildID, ActionID, OriginalActionID, Instance, ParentID, LogType, Result, StartTime, "
               "ItemName, ActionName, ActionType, Status, Hidden) VALUES (?1, ?2, ?2, 1, ?3, 3, 1, ?4, "
               "'Compile the sources', 'Run Program', 'TZCRunProgramAction', 3, 0)");
  TStmt message(db, "INSERT INTO ZCMessages (ParentID, Message, Tag) VALUES (?1, ?2, 0)");
  TStmt end(db, "UPDATE ZCLog SET EndTime = ?1, Result = 1, Status = 5 WHERE LogID = ?2");
  for (int i = 0; i < kActions; ++i) {
    const std::string id = ToUTF8(ids[i]);
    sqlite3_bind_text(action.S, 1, "{11111111-0000-0000-0000-000000000001}", -1, SQLITE_STATIC);
    sqlite3_bind_text(action.S, 2, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(action.S, 3, runID);
    sqlite3_bind_text(action.S, 4, when.c_str(), -1, SQLITE_STATIC);
    action.Done();
    const sqlite3_int64 logID = sqlite3_last_insert_rowid(db);
    const auto say = [&](const char* text) {
      sqlite3_bind_int64(message.S, 1, logID);
      sqlite3_bind_text(message.S, 2, text, -1, SQLITE_STATIC);
      message.Done();
    };
    if (i % 10 == 0) say("@STARTGROUP@1@Output");
    say("A line of the program's output");
    if (i % 10 == 0) say("@ENDGROUP");
    sqlite3_bind_text(end.S, 1, when.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(end.S, 2, logID);
    end.Done();
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void OpenCloseOurs(const fs::path& file) { TZCLogArchiveDBImpl db(FromUTF8(file.string()), nullptr, false); }

void OpenCloseReference(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT IntValue FROM ZCAdmin WHERE Property = 'Version'", -1, &q, nullptr);
  sqlite3_step(q);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  Bench::SetFilter(argc, argv);
  const std::vector<String> ids = Bench::ActionIDs(kActions);
  const fs::path ours = Folder() / "Ours.log5", reference = Folder() / "Reference.log5";
  Bench::PrintHeader();
  std::vector<double> a, b;
  if (Bench::Wanted("write")) {
    for (int round = 0; round < 3; ++round) {
      a.push_back(Bench::Seconds([&] { WriteOurs(ours, ids); }));
      b.push_back(Bench::Seconds([&] { WriteReference(reference, ids); }));
    }
    const double x = Bench::Median(a), y = Bench::Median(b);
    Bench::PrintRow("write 100,000 actions", "SQLite directly", 1.5, x, y);
    std::printf("ours: %.0f rows/s, %.0f actions/s; reference: %.0f rows/s (target 100,000 rows/s%s)\n", kRows / x,
                kActions / x, kRows / y, kRows / x >= 100000 ? "" : ", missed");
  } else {
    WriteOurs(ours, ids);
  }
  Bench::Compare("open and close a log of 100,000 actions", "SQLite open and read", 10.0, 20,
                 [&] { OpenCloseOurs(ours); }, [&] { OpenCloseReference(ours); });
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
