// A writer killed at any moment (mid-run, mid-commit, mid-retention, mid-upgrade) leaves a log that opens
// without recovery, passes SQLite's integrity check and shows the run it was writing, without an end time.
// The default run kills four times; LUMACRON_STRESS=1 kills two hundred times.
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/Kestrix.Core.Logging.Archive.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "TestSupport.h"

extern char** environ;

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

struct TKilled {
  int Status = 0;
  std::vector<std::string> Marks;
};

// Starts the writer on the file, kills it delayMs after its first report and collects what it reported.
TKilled RunAndKill(const fs::path& file, unsigned seed, unsigned delayMs) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = LUMACRON_LOG_WRITER, path = file.string(), seedText = std::to_string(seed);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                  const_cast<char*>(seedText.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  TKilled result;
  if (rc != 0) {
    ::close(out[0]);
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  // The clock starts with the writer's first report, after the program's own start-up.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  ::kill(pid, SIGKILL);
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, &result.Status, 0);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.Marks.push_back(text.substr(start, end - start));
  return result;
}

std::vector<std::string> Column(TSQLiteDatabase& db, const std::string& sql, const std::string& arg = {}) {
  TSQLiteStatement q(db, sql);
  if (!arg.empty()) q.BindUTF8(1, arg);
  std::vector<std::string> values;
  while (q.Step()) values.push_back(q.IsNull(0) ? "NULL" : q.UTF8(0));
  return values;
}

// A log of the first version with enough rows that its upgrade takes a while.
void MakeOldLog(const fs::path& file) {
  TSQLiteDatabase db(FromUTF8(file.string()));
  db.Exec(Testing::ReadFileBytes(fs::path(LUMACRON_FIXTURES) / "logdb" / "version1.sql"));
  db.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
      "INSERT INTO ZCLog (ParentID, BuildID, ActionID, Instance, LogType, StartTime, Result, ItemName, Status) "
      "SELECT 6, '{11111111-0000-0000-0000-000000000002}', printf('{CCCCCCCC-0000-0000-0000-%012d}', i), '1', 3, "
      "'2020-03-02 10:00:00.000', 1, 'filler', '5' FROM n");
}

TEST(LogDatabaseKill, AKilledWriterLeavesASoundLog) {
  const bool stress = std::getenv("LUMACRON_STRESS") != nullptr;
  const int rounds = stress ? 200 : 4;
  std::mt19937 random(20261215);
  Testing::TempDir dir;
  const fs::path file = dir.Path() / "Project.log5";
  int killedInRun = 0, killedInUpgrade = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool upgrade = round % 3 == 0;
    if (upgrade) {
      fs::remove(file);
      MakeOldLog(file);
    }
    // An upgrade's first report is its start; otherwise the first report is the open log.
    const unsigned delay = upgrade ? random() % 400 : random() % 800;
    const TKilled killed = RunAndKill(file, random(), delay);
    if (!killed.Marks.empty() && killed.Marks.back()[0] == 'U' && killed.Marks.back() != "U100") ++killedInUpgrade;
    ASSERT_TRUE(WIFSIGNALED(killed.Status)) << "the writer ended by itself with " << WEXITSTATUS(killed.Status);
    try {
      TZCLogArchiveDBImpl db(FromUTF8(file.string()), nullptr, false);
      EXPECT_EQ(db.GetTableVersion(), 109);
      EXPECT_EQ(Column(db.Database(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
      if (!killed.Marks.empty() && killed.Marks.back()[0] == 'S') {
        ++killedInRun;
        const std::string id = killed.Marks.back().substr(1);
        EXPECT_EQ(Column(db.Database(),
                         "SELECT BuildID FROM ZCBuildHistory WHERE NOT coalesce(Deleted, 0) ORDER BY LogID DESC LIMIT 1"),
                  std::vector<std::string>{id});
        EXPECT_EQ(Column(db.Database(), "SELECT EndTime FROM ZCBuildHistory WHERE BuildID = ?1", id),
                  std::vector<std::string>{"NULL"});
        EXPECT_EQ(Column(db.Database(), "SELECT EndTime FROM ZCLog WHERE BuildID = ?1 AND LogType = 1", id),
                  std::vector<std::string>{"NULL"});
      }
    } catch (const Exception& e) {
      ADD_FAILURE() << "the log does not open: " << ToUTF8(e.Message());
    }
    // The run cut short keeps the Result its start wrote, yet reads as no success.
    if (!killed.Marks.empty() && killed.Marks.back()[0] == 'S') {
      Ref<IZCLogArchive> archive = NewLogArchive();
      ASSERT_TRUE(archive->Open(FromUTF8(file.string()), false, nullptr));
      Ref<IZCBuildHistoryItem> item = archive->GetBuildHistoryItemByID(FromUTF8(killed.Marks.back().substr(1)));
      ASSERT_TRUE(item);
      EXPECT_FALSE(item->GetResult());
    }
    // Nothing was renamed or left beside the log.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Project.log5"});
  }
  if (stress) {
    EXPECT_GT(killedInRun, 0) << "no kill came in the middle of a run";
    EXPECT_GT(killedInUpgrade, 0) << "no kill came in the middle of an upgrade";
  }
}

}  // namespace
}  // namespace Kestrix
