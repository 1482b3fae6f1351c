#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"

#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <utility>

#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "RTL/AtomicFile.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

namespace {

constexpr uint64_t CommitIntervalMs = 2000;
const char16_t* const LockedText = u"Log file is locked by another Lumacron instance";
const char16_t* const ReportText = u" PLEASE REPORT THIS ERROR WITH AS MUCH INFORMATION AS POSSIBLE";

// The log files this process has open, by device and inode: a second SQLite connection to an open file would
// drop the first one's locks when it closes.
std::mutex gOpenFilesLock;
std::set<std::pair<uint64_t, uint64_t>> gOpenFiles;

bool StatFile(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

// Sized columns take at most `size` UTF-16 units, cut before a surrogate pair rather than through it.
String Cut(const String& text, size_t size) {
  if (text.size() <= size) return text;
  size_t n = size;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}

// GUIDs are stored braced and upper-case; an empty id is NULL.
void BindID(TSQLiteStatement& q, int index, const String& id) {
  if (id.empty()) {
    q.BindNull(index);
    return;
  }
  for (const char16_t c : id)
    if (c >= u'a' && c <= u'z') {
      q.Bind(index, UpperCase(id));
      return;
    }
  q.Bind(index, id);
}

void BindBool(TSQLiteStatement& q, int index, bool value) { q.Bind(index, value ? 1 : 0); }

// A run's messages come in bursts with one time stamp, and an action's row holds its start and its end: the
// texts of the last two are kept.
void BindDate(TSQLiteStatement& q, int index, TDateTime value) {
  struct TKept {
    TDateTime Value = -1;
    String Text = LogDateTimeText(-1);
  };
  thread_local TKept kept[2];
  thread_local unsigned older = 0;
  for (const TKept& k : kept)
    if (k.Value == value) {
      q.Bind(index, k.Text);
      return;
    }
  TKept& k = kept[older];
  older ^= 1;
  k.Text = LogDateTimeText(value);
  k.Value = value;
  q.Bind(index, k.Text);
}

String BaseName(const String& fileName) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const size_t start = slash == String::npos ? 0 : slash + 1;
  const size_t dot = fileName.rfind(u'.');
  const size_t end = dot == String::npos || dot < start ? fileName.size() : dot;
  return fileName.substr(start, end - start);
}

String FolderOf(const String& fileName) {
  const size_t slash = fileName.find_last_of(u"/\\");
  return slash == String::npos ? String() : fileName.substr(0, slash + 1);
}

bool IsBusy(const EDatabaseError& e) { return e.PrimaryCode() == SQLITE_BUSY || e.PrimaryCode() == SQLITE_LOCKED; }

}  // namespace

// What FormatDateTime makes of "yyyy-mm-dd hh:nn:ss.zzz" with the default settings, digit by digit: the writer
// formats two a row, and the general formatter took 4% of the log thread's instructions.
String LogDateTimeText(TDateTime value) {
  Word part[7];
  DecodeDateTime(value, part[0], part[1], part[2], part[3], part[4], part[5], part[6]);
  static constexpr size_t digits[7] = {4, 2, 2, 2, 2, 2, 3};
  static constexpr char16_t after[7] = {u'-', u'-', u' ', u':', u':', u'.', 0};
  String text;
  text.reserve(23);
  for (size_t i = 0; i < 7; ++i) {
    char16_t buffer[8];
    size_t n = 0;
    for (unsigned v = part[i]; v != 0 || n == 0; v /= 10) buffer[n++] = static_cast<char16_t>(u'0' + v % 10);
    for (size_t pad = n; pad < digits[i]; ++pad) text.push_back(u'0');
    while (n > 0) text.push_back(buffer[--n]);
    if (after[i]) text.push_back(after[i]);
  }
  return text;
}

TDateTime LogDateTimeValue(StringView text) {
  // YYYY-MM-DD HH:MM:SS.SSS
  if (text.size() != 23) return 0;
  const auto num = [&](size_t from, size_t count, Word& out) {
    out = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return false;
      out = static_cast<Word>(out * 10 + (text[i] - u'0'));
    }
    return true;
  };
  Word y, mo, d, h, mi, s, ms;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s) ||
      !num(20, 3, ms))
    return 0;
  TDateTime value = 0;
  return TryEncodeDateTime(y, mo, d, h, mi, s, ms, value) ? value : 0;
}

// ---- the file and its journal --------------------------------------------------------------------------------

namespace {

std::string JournalOf(const String& fileName) { return ToUTF8(fileName) + "-journal"; }

void CopyBytes(const std::string& from, const String& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) RaiseLastOSError();
  TAtomicFileWriter out(to);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      const int err = errno;
      ::close(in);
      RaiseLastOSError(err);
    }
    out.Write(buffer, static_cast<size_t>(n));
  }
  ::close(in);
  out.Commit();
}

}  // namespace

void RenameLogFile(const String& from, const String& to) {
  if (::rename(ToUTF8(from).c_str(), ToUTF8(to).c_str()) != 0) RaiseLastOSError();
  if (::rename(JournalOf(from).c_str(), JournalOf(to).c_str()) != 0 && errno == ENOENT)
    ::unlink(JournalOf(to).c_str());
}

void CopyLogFile(const String& from, const String& to, bool overwrite) {
  struct stat st;
  if (!overwrite && StatFile(ToUTF8(to), st)) RaiseLastOSError(EEXIST);
  CopyBytes(ToUTF8(from), to);
  if (StatFile(JournalOf(from), st))
    CopyBytes(JournalOf(from), FromUTF8(JournalOf(to)));
  else
    ::unlink(JournalOf(to).c_str());
}

void DeleteLogFile(const String& fileName) {
  if (::unlink(ToUTF8(fileName).c_str()) != 0 && errno != ENOENT) RaiseLastOSError();
  ::unlink(JournalOf(fileName).c_str());
}

// ---- open and close ------------------------------------------------------------------------------------------

TZCLogArchiveDBImpl::TZCLogArchiveDBImpl(const String& AFileName, const TDBProgressCallback& progressCallback,
                                         bool AReadOnly)
    : FReadOnly(AReadOnly) {
  FFileName = SanitiseLogFileName(AFileName);
  if (!IsZCLogArchiveDB(FFileName)) throw Exception(u"Log files must have extension : .log5");
  FLogTableName = BaseName(FFileName);
  FLockFileName = FolderOf(FFileName) + FLogTableName + u".lm5lck";
  try {
    OpenFile(progressCallback);
  } catch (...) {
    FDb.reset();
    ReleaseLock();
    throw;
  }
}

TZCLogArchiveDBImpl::~TZCLogArchiveDBImpl() {
  try {
    CommitOpen();
  } catch (...) {
    // Closing goes on; SQLite rolls back what it could not commit.
  }
  FDb.reset();
  ReleaseLock();
}

bool TZCLogArchiveDBImpl::FileHasNoWriteBits() const {
  // The mode bits, not access(): root may write anything, yet a log without write bits stays unwritten.
  struct stat st;
  return StatFile(ToUTF8(FFileName), st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

void TZCLogArchiveDBImpl::TakeLock() {
  const std::string path = ToUTF8(FLockFileName);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
      throw EDatabaseError(u"Unable to open log file " + FLogTableName + u"\r\n" + FromUTF8(std::strerror(errno)) +
                               u" (lock file \"" + FLockFileName + u"\")",
                           SQLITE_CANTOPEN);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) throw EDatabaseError(LockedText, SQLITE_BUSY);
      throw EDatabaseError(u"Unable to open log file " + FLogTableName + u"\r\n" + FromUTF8(std::strerror(err)),
                           SQLITE_IOERR_LOCK);
    }
    // A closer unlinks the lock file while holding it: a lock on an unlinked file guards nothing.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && StatFile(path, named) && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      FLockFd = fd;
      return;
    }
    ::close(fd);
  }
  throw EDatabaseError(LockedText, SQLITE_BUSY);
}

void TZCLogArchiveDBImpl::ReleaseLock() noexcept {
  if (FRegistered) {
    std::lock_guard<std::mutex> guard(gOpenFilesLock);
    gOpenFiles.erase({FDevice, FInode});
    FRegistered = false;
  }
  if (FLockFd >= 0) {
    ::unlink(ToUTF8(FLockFileName).c_str());
    ::close(FLockFd);
    FLockFd = -1;
  }
}

void TZCLogArchiveDBImpl::OpenFile(const TDBProgressCallback& progressCallback) {
  const std::string path = ToUTF8(FFileName);
  struct stat st;
  const bool existed = StatFile(path, st);
  // A log without write bits opens read-only and gets nothing beside it, not even the lock file.
  FConnectionReadOnly = existed && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (!FConnectionReadOnly) TakeLock();
  const auto registerFile = [&](const struct stat& s) {
    std::lock_guard<std::mutex> guard(gOpenFilesLock);
    if (!gOpenFiles.insert({s.st_dev, s.st_ino}).second) throw EDatabaseError(LockedText, SQLITE_BUSY);
    FDevice = s.st_dev;
    FInode = s.st_ino;
    FRegistered = true;
  };
  if (existed) registerFile(st);

  Integer tables = 0;
  try {
    TSQLiteDatabase::TOptions options;
    options.ReadOnly = FConnectionReadOnly;
    options.Create = true;
    options.BusyTimeoutMs = 0;
    FDb = std::make_unique<TSQLiteDatabase>(FFileName, options);
    FDb->SetStatementHook(&TZCLogArchiveDBImpl::BeforeStatement, this);
    // A rollback journal rather than WAL: every commit is in the file when it returns (commits are rare: every
    // 2 s, at run start and at run end); between transactions the log file alone holds every committed row,
    // so a copy, a SaveAs or a file taken after a crash misses nothing; a log without write bits opens
    // read-only and creates nothing beside it; and the exclusive lock keeps out every other reader, so WAL's
    // concurrency would buy nothing.
    FDb->Exec("PRAGMA journal_mode = DELETE");
    // Every commit is flushed to the disk: with a rollback journal, anything less lets a power loss in a run
    // damage the file and take the history before the run with it, not only the run's last commits. A kill alone
    // would lose nothing without the flushes, but a log must survive the machine too.
    FDb->Exec("PRAGMA synchronous = FULL");
    // The lock keeps the page cache valid between transactions; a larger one spares the indexes' reads.
    FDb->Exec("PRAGMA cache_size = -16384");
    // The first read, still in the normal locking mode, rolls back and removes a journal that a killed
    // writer left with a transaction in it.
    {
      TSQLiteStatement q(*FDb, "SELECT count(*) FROM sqlite_schema");
      if (q.Step()) tables = static_cast<Integer>(q.Int(0));
    }
    FDb->Exec("PRAGMA locking_mode = EXCLUSIVE");
    // Takes the lock now, so a holder elsewhere shows at open and not at the first write.
    FDb->Exec(FConnectionReadOnly ? "BEGIN; SELECT count(*) FROM sqlite_schema; COMMIT" : "BEGIN EXCLUSIVE; COMMIT");
    // A journal still there is an emptied one (the exclusive mode keeps it between transactions) of a writer
    // killed between transactions; with the lock held nobody else can be using it.
    if (!FConnectionReadOnly) ::unlink((path + "-journal").c_str());
  } catch (const EDatabaseError& e) {
    if (IsBusy(e)) throw EDatabaseError(LockedText, e.ErrorCode());
    throw EDatabaseError(u"Unable to open log file " + FLogTableName + u"\r\n" + e.Message(), e.ErrorCode());
  }
  if (!existed) {
    struct stat created;
    if (!StatFile(path, created)) throw EDatabaseError(u"Error creating log file!", SQLITE_CANTOPEN);
    registerFile(created);
  }
  // An empty database is a log whose creation was cut short (or a new one): it is built now.
  if (tables == 0 && !FConnectionReadOnly) BuildDatabase(*FDb);
  if (!FDb->TableExists("ZCLog")) throw Exception(u"Table does not exist");
  try {
    TSQLiteStatement probe(*FDb, "SELECT LogID FROM ZCLog LIMIT 0");
    probe.Step();
  } catch (const EDatabaseError& e) {
    FReadOnly = true;
    throw EDatabaseError(u"Unable to open table ZCLog\r\n" + e.Message(), e.ErrorCode());
  }
  const Integer version = Kestrix::GetTableVersion(*FDb);
  // A newer engine's layout may mean what this one cannot read or keep: the file is left as it is.
  if (version > LogSchemaVersion)
    throw Exception(u"The log file " + FFileName + u" has schema version " + IntToStr(version) +
                    u", newer than the version " + IntToStr(LogSchemaVersion) +
                    u" this engine reads and writes; it is left unchanged");
  if (version < LogSchemaVersion) {
    if (progressCallback) progressCallback(u"Upgrading Log File...", 0, false);
    UpgradeDatabase(*FDb, version, progressCallback);
    if (progressCallback) progressCallback(u"Upgrading Log File...", 100, true);
  }
}

Integer TZCLogArchiveDBImpl::GetTableVersion() { return Kestrix::GetTableVersion(*FDb); }

// ---- transactions --------------------------------------------------------------------------------------------

void TZCLogArchiveDBImpl::Begin() {
  if (!FDb->InTransaction()) FDb->Exec("BEGIN IMMEDIATE");
}

void TZCLogArchiveDBImpl::CommitOpen() {
  if (FDb && FDb->InTransaction()) FDb->Exec("COMMIT");
}

void TZCLogArchiveDBImpl::CheckTransaction() {
  if (FReadOnly) return;
  const uint64_t now = Clock().Ticks();
  if (now - FLastTickCount > CommitIntervalMs) ForceCommit(now);
}

void TZCLogArchiveDBImpl::ForceCommit(uint64_t tick) {
  if (FReadOnly || !FDb->InTransaction()) return;
  try {
    FDb->Exec("COMMIT");
    FDb->Exec("BEGIN IMMEDIATE");
  } catch (const EDatabaseError& e) {
    throw EZCLogErrorException(e.Message(), e.ErrorCode());
  }
  FLastTickCount = tick ? tick : Clock().Ticks();
}

void TZCLogArchiveDBImpl::Receiver_CommitLog() { CommitOpen(); }

// ---- finding rows --------------------------------------------------------------------------------------------

Integer TZCLogArchiveDBImpl::GetLogIDofAction(const String& ActionID, Integer InstanceID) {
  Integer r = FLogIDCache.TestCache(ActionID, InstanceID);
  if (r < 0 && InstanceID >= 0 && !ActionID.empty()) {
    TSQLiteStatement& q =
        FDb->Cached("SELECT LogID FROM ZCLog WHERE BuildID = ?1 AND ActionID = ?2 AND Instance = ?3 LIMIT 1");
    BindID(q, 1, FCurrentBuildID);
    BindID(q, 2, ActionID);
    q.Bind(3, InstanceID);
    if (q.Step()) {
      r = static_cast<Integer>(q.Int(0));
      FLogIDCache.Add(ActionID, InstanceID, r);
    }
    q.Reset();
  }
  return r;
}

// The row of the first instance, else of the second, else (after a commit) the same two again; -1 when none.
Integer TZCLogArchiveDBImpl::FindParent(const String& id1, Integer inst1, const String& id2, Integer inst2) {
  const auto look = [&] {
    Integer r = GetLogIDofAction(id1, inst1);
    if (r < 0 && !id2.empty()) r = GetLogIDofAction(id2, inst2);
    return r;
  };
  Integer r = look();
  if (r < 0) {
    CheckTransaction();
    r = look();
  }
  return r;
}

namespace {

// Up to eight rows in one statement, one text a row count, made once. OR FAIL: no row of them can clash (the
// key is the new rowid, the values have the columns' types), and without it SQLite keeps a statement journal
// for a statement of several rows, copying each page it touches, where single rows need none; and a write that
// fails in a later row keeps the earlier ones, as single-row INSERTs would.
const std::string& MessagesInsertSQL(size_t rows) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t(9);
    for (size_t n = 1; n <= 8; ++n) {
      std::string sql = "INSERT OR FAIL INTO ZCMessages (ParentID, Message, Tag) VALUES ";
      for (size_t i = 0; i < n; ++i) {
        const std::string at = std::to_string(i * 3 + 1), text = std::to_string(i * 3 + 2),
                          tag = std::to_string(i * 3 + 3);
        sql += (i ? ", (?" : "(?") + at + ", ?" + text + ", ?" + tag + ")";
      }
      t[n] = std::move(sql);
    }
    return t;
  }();
  return texts[rows];
}

}  // namespace

Integer TZCLogArchiveDBImpl::InsertMessage(int64_t parent, const String& text, TStatusTag tag) {
  TSQLiteStatement& q = FDb->Cached(MessagesInsertSQL(1));
  q.Bind(1, parent).Bind(2, text).Bind(3, static_cast<int>(tag));
  q.Run();
  return static_cast<Integer>(FDb->LastInsertRowId());
}

// The held messages from `from` on, in their order (a multi-row INSERT numbers its rows in the order written).
void TZCLogArchiveDBImpl::InsertMessages(int64_t parent, size_t from, size_t count) {
  while (count > 0) {
    const size_t n = count < 8 ? count : 8;
    TSQLiteStatement& q = FDb->Cached(MessagesInsertSQL(n));
    for (size_t i = 0; i < n; ++i) {
      const TPendingAction::TMessage& m = FPending.Messages[from + i];
      const int at = static_cast<int>(i * 3);
      q.Bind(at + 1, parent).Bind(at + 2, m.Text).Bind(at + 3, static_cast<int>(m.Tag));
    }
    q.Run();
    from += n;
    count -= n;
  }
}

void TZCLogArchiveDBImpl::WritePending(const TPendingEnd* end) {
  if (!FPendingActive) return;
  // First: the statements below must not write it again.
  FPendingActive = false;
  TPendingAction& p = FPending;
  const size_t messages = p.MessageCount;
  p.MessageCount = 0;
  TSQLiteStatement* q;
  if (!end) {
    q = &FDb->Cached(
        "INSERT INTO ZCLog (BuildID, ActionID, OriginalActionID, Instance, ParentID, LogType, Result, StartTime, "
        "ItemName, ActionName, ActionType, Status, Hidden) VALUES (?1, ?2, ?3, ?4, ?5, 3, 1, ?6, ?7, ?8, ?9, ?10, "
        "?11)");
  } else if (end->Group) {
    q = &FDb->Cached(
        "INSERT INTO ZCLog (BuildID, ActionID, OriginalActionID, Instance, ParentID, LogType, Result, StartTime, "
        "ItemName, ActionName, ActionType, Status, Hidden, EndTime) VALUES (?1, ?2, ?3, ?4, ?5, 3, 1, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12)");
    BindDate(*q, 12, end->Time);
  } else {
    // The end's result and status in place of the start's.
    q = &FDb->Cached(
        "INSERT INTO ZCLog (BuildID, ActionID, OriginalActionID, Instance, ParentID, LogType, Result, StartTime, "
        "ItemName, ActionName, ActionType, Status, Hidden, EndTime) VALUES (?1, ?2, ?3, ?4, ?5, 3, ?13, ?6, ?7, ?8, "
        "?9, ?10, ?11, ?12)");
    BindDate(*q, 12, end->Time);
    BindBool(*q, 13, end->Result);
  }
  BindID(*q, 1, FCurrentBuildID);
  BindID(*q, 2, p.ActionID);
  BindID(*q, 3, p.OriginalActionID);
  q->Bind(4, p.Instance).Bind(5, p.Parent);
  BindDate(*q, 6, p.Start);
  q->Bind(7, p.ItemName).Bind(8, p.ActionName).Bind(9, p.ActionType);
  q->Bind(10, static_cast<int>(end && !end->Group ? end->Status : p.Status));
  BindBool(*q, 11, p.Hidden);
  q->Run();
  const Integer logID = static_cast<Integer>(FDb->LastInsertRowId());
  if (logID != 0) FLogIDCache.Add(p.ActionID, p.Instance, logID);
  InsertMessages(logID, 0, messages);
}

bool TZCLogArchiveDBImpl::NoteRowKey(const String& id, Integer instance) {
  // A NULL id never clashes, but only the id cache finds its row, and a held row is not in it yet: such a row
  // goes in as it comes.
  if (id.empty()) return false;
  for (const char16_t c : id)
    if (c >= u'a' && c <= u'z') return FLogIDCache.NoteRow(UpperCase(id), instance) && FRowKeysKnown;
  return FLogIDCache.NoteRow(id, instance) && FRowKeysKnown;
}

void TZCLogArchiveDBImpl::DiscardGroupStack(int64_t logID) {
  std::lock_guard<std::mutex> guard(FMessageGroupStackLock);
  FMessageGroupStacks.erase(logID);
}

// ---- runs ----------------------------------------------------------------------------------------------------

void TZCLogArchiveDBImpl::Receiver_StartBuild(const String& MessageText, TDateTime ADateTime, bool isRestart,
                                              const String& AServerProjectID, bool isAutoStart,
                                              const String& AStartedBy) {
  WritePending();
  FReadOnly = FConnectionReadOnly || FileHasNoWriteBits();
  if (FReadOnly) return;
  // A run under a new id has no rows yet; a restart or a kept id goes on among rows of its own.
  bool newID = false;
  if (isRestart) {
    FCurrentBuildID = GetLatestBuildID();
  } else if (FCurrentBuildID.empty() || AServerProjectID.empty()) {
    FCurrentBuildID = NewGUIDString();
    newID = true;
  }
  FRowKeysKnown = newID;
  FServerProjectID = AServerProjectID;
  if (isRestart) ClearCache();
  FLogIDCache.Clear();
  FCounters = TRunCounters();
  // A run left open by the previous one is committed first.
  CommitOpen();
  if (isRestart) {
    // An empty history has no run to restart: the same error as a run without its row.
    int rows = 0;
    if (!FCurrentBuildID.empty()) {
      TSQLiteStatement& q = FDb->Cached("SELECT LogID FROM ZCLog WHERE BuildID = ?1 AND LogType = 1");
      BindID(q, 1, FCurrentBuildID);
      while (q.Step()) {
        ++rows;
        FCurrentBuildLogID = q.Int(0);
      }
      q.Reset();
    }
    if (rows != 1) {
      FCurrentBuildID.clear();
      FCurrentBuildLogID = -1;
      throw Exception(u"Unable to find LogID of inserted record in StartBuild");
    }
  } else {
    InsertRun(MessageText, ADateTime, isAutoStart, AStartedBy);
  }
  Begin();
  FLastTickCount = Clock().Ticks();
}

void TZCLogArchiveDBImpl::InsertRun(const String& MessageText, TDateTime ADateTime, bool isAutoStart,
                                    const String& AStartedBy) {
  // The run's start rows are committed at once, so a run killed at any moment still shows (without an end).
  TSQLiteTransaction tx(*FDb);
  TSQLiteStatement& run =
      FDb->Cached("INSERT INTO ZCLog (BuildID, LogType, StartTime, ItemName, Result) VALUES (?1, 1, ?2, ?3, 1)");
  BindID(run, 1, FCurrentBuildID);
  BindDate(run, 2, ADateTime);
  run.Bind(3, MessageText);
  run.Run();
  FCurrentBuildLogID = FDb->LastInsertRowId();
  TSQLiteStatement& history = FDb->Cached(
      "INSERT INTO ZCBuildHistory (BuildID, LogID, StartTime, BuildTitle, BuildAutoStarted, Deleted, StartedBy, "
      "Result) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, 1)");
  BindID(history, 1, FCurrentBuildID);
  history.Bind(2, FCurrentBuildLogID);
  BindDate(history, 3, ADateTime);
  history.Bind(4, Cut(MessageText, 400));
  BindBool(history, 5, isAutoStart);
  history.Bind(6, Cut(AStartedBy, 255));
  history.Run();
  tx.Commit();
}

// ---- going on with a run in a new file -----------------------------------------------------------------------

void TZCLogArchiveDBImpl::ResumeBuild(const String& BuildID, const String& MessageText, TDateTime ADateTime,
                                      bool isAutoStart, const String& AStartedBy) {
  WritePending();
  FReadOnly = FConnectionReadOnly || FileHasNoWriteBits();
  if (FReadOnly) return;
  FCurrentBuildID = BuildID;
  // The new file holds no row of the run yet.
  FRowKeysKnown = true;
  FLogIDCache.Clear();
  CommitOpen();
  InsertRun(MessageText, ADateTime, isAutoStart, AStartedBy);
  Begin();
  FLastTickCount = Clock().Ticks();
}

void TZCLogArchiveDBImpl::ResumeRowState(const String& ActionID, Integer Instance, bool failed, bool hasChildErrors) {
  if (FReadOnly || (!failed && !hasChildErrors)) return;
  TSQLiteStatement& q = FDb->Cached(
      "UPDATE ZCLog SET Result = CASE WHEN ?1 THEN 0 ELSE Result END, "
      "HasChildErrors = CASE WHEN ?2 THEN 1 ELSE HasChildErrors END WHERE LogID = ?3");
  BindBool(q, 1, failed);
  BindBool(q, 2, hasChildErrors);
  q.Bind(3, GetLogIDofAction(ActionID, Instance));
  q.Run();
}

void TZCLogArchiveDBImpl::UpdateHistoryEnd(const String& endTime, bool result, bool stopped,
                                           const String& errorActionID, const String& lastError) {
  TSQLiteStatement& q = FDb->Cached(
      "UPDATE ZCBuildHistory SET EndTime = ?1, Result = ?2, BuildStopped = ?3, "
      "ErrorActionID = coalesce(?4, ErrorActionID), TotalActions = ?5, SuccessfulActions = ?6, SkippedActions = ?7, "
      "ErrorActions = ?8, IgnoredActions = ?9, LastError = ?10 WHERE BuildID = ?11");
  q.Bind(1, endTime);
  BindBool(q, 2, result);
  BindBool(q, 3, stopped);
  BindID(q, 4, errorActionID);
  q.Bind(5, FCounters.Total).Bind(6, FCounters.Successful).Bind(7, FCounters.Skipped).Bind(8, FCounters.Error);
  q.Bind(9, FCounters.Ignored).Bind(10, lastError);
  BindID(q, 11, FCurrentBuildID);
  q.Run();
  if (FDb->Changes() == 0) throw EAssertionFailed(u"The run has no history row");
}

void TZCLogArchiveDBImpl::Receiver_EndBuild(bool BuildResult, TDateTime ADateTime, Integer AMaxBuilds,
                                            bool AIsStopped, const String& AActionIDInError,
                                            Integer AActionIDInErrorInst) {
  if (FReadOnly) return;
  WritePending();
  TSQLiteStatement& run = FDb->Cached("UPDATE ZCLog SET EndTime = ?1, Result = ?2 WHERE BuildID = ?3 AND LogType = 1");
  BindDate(run, 1, ADateTime);
  BindBool(run, 2, BuildResult);
  BindID(run, 3, FCurrentBuildID);
  run.Run();
  const String lastError = GetLastActionErrorText(AActionIDInError, AActionIDInErrorInst);
  UpdateHistoryEnd(LogDateTimeText(ADateTime), BuildResult, AIsStopped, AActionIDInError, lastError);
  UncacheBuildItem(FCurrentBuildID);
  CommitOpen();
  {
    std::lock_guard<std::mutex> guard(FMessageGroupStackLock);
    FMessageGroupStacks.clear();
  }
  FCurrentBuildID.clear();
  FCurrentBuildLogID = -1;
  FRowKeysKnown = false;
  CheckMaximumBuilds(AMaxBuilds);
}

void TZCLogArchiveDBImpl::Receiver_TerminateBuildNOW() {
  if (FReadOnly) return;
  WritePending();
  FLogIDCache.Clear();
  FRowKeysKnown = false;
  TSQLiteStatement& run = FDb->Cached("UPDATE ZCLog SET EndTime = ?1, Result = 0 WHERE BuildID = ?2 AND LogType = 1");
  BindDate(run, 1, 0.0);
  BindID(run, 2, FCurrentBuildID);
  run.Run();
  UpdateHistoryEnd(LogDateTimeText(2.0), false, true, String(), u"BUILD TERMINATED");
  UncacheBuildItem(FCurrentBuildID);
  FCurrentBuildID.clear();
  FCurrentBuildLogID = -1;
  CommitOpen();
  std::lock_guard<std::mutex> guard(FMessageGroupStackLock);
  FMessageGroupStacks.clear();
}

void TZCLogArchiveDBImpl::Receiver_SetLogTitle(const String& MessageText) {
  if (FReadOnly) return;
  const String title = SafeSQLString(MessageText);
  TSQLiteStatement& run = FDb->Cached("UPDATE ZCLog SET ItemName = ?1 WHERE BuildID = ?2 AND LogType = 1");
  run.Bind(1, title);
  BindID(run, 2, FCurrentBuildID);
  run.Run();
  TSQLiteStatement& history = FDb->Cached("UPDATE ZCBuildHistory SET BuildTitle = ?1 WHERE BuildID = ?2");
  history.Bind(1, Cut(title, 400));
  BindID(history, 2, FCurrentBuildID);
  history.Run();
  UncacheBuildItem(FCurrentBuildID);
}

String TZCLogArchiveDBImpl::GetLastActionErrorText(const String& ActionID, Integer Instance) {
  if (ActionID.empty()) return String();
  const Integer id = GetLogIDofAction(ActionID, Instance);
  if (id <= 0) return String();
  std::vector<String> lines;
  {
    TSQLiteStatement& q =
        FDb->Cached("SELECT Message FROM ZCMessages WHERE ParentID = ?1 ORDER BY MessageID DESC LIMIT 20");
    q.Bind(1, id);
    while (q.Step()) lines.push_back(q.Text(0));
    q.Reset();
  }
  String result;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!result.empty() || it != lines.rbegin()) result += u"\r\n";
    result += *it;
  }
  TSQLiteStatement& row = FDb->Cached("SELECT ItemName, ActionName FROM ZCLog WHERE LogID = ?1");
  row.Bind(1, id);
  if (row.Step()) result = u"Action \"" + row.Text(0) + u"\" [" + row.Text(1) + u"] failed.\r\n" + result;
  row.Reset();
  return result;
}

void TZCLogArchiveDBImpl::CheckMaximumBuilds(Integer maximum) {
  if (FReadOnly) return;
  Begin();
  try {
    TStringList ids;
    GetBuildIDs(false, ids, true);
    for (Integer i = maximum < 0 ? 0 : maximum; i < ids.Count(); ++i) DeleteBuildLog(ids.Strings(i));
  } catch (...) {
    CommitOpen();
    throw;
  }
  CommitOpen();
}

// ---- action lists and actions --------------------------------------------------------------------------------

void TZCLogArchiveDBImpl::Receiver_StartActionList(const String& ActionListID, const String& ParentActionID,
                                                   const String& MessageText, Integer AInstance,
                                                   Integer AParentInstance, TDateTime ADateTime) {
  if (FReadOnly) return;
  int64_t parent = FCurrentBuildLogID;
  if (!ParentActionID.empty()) {
    const Integer r = GetLogIDofAction(ParentActionID, AParentInstance);
    if (r >= 0) parent = r;
  }
  TSQLiteStatement& q = FDb->Cached(
      "INSERT INTO ZCLog (BuildID, ActionID, ParentID, LogType, StartTime, ItemName, Instance, Result) "
      "VALUES (?1, ?2, ?3, 2, ?4, ?5, ?6, 1)");
  BindID(q, 1, FCurrentBuildID);
  BindID(q, 2, ActionListID);
  q.Bind(3, parent);
  BindDate(q, 4, ADateTime);
  q.Bind(5, MessageText).Bind(6, AInstance);
  q.Run();
  NoteRowKey(ActionListID, AInstance);
  CheckTransaction();
}

void TZCLogArchiveDBImpl::Receiver_EndActionList(const String& ActionListID, Integer AActionListInstance,
                                                 TDateTime ADateTime, bool AResult) {
  if (FReadOnly) return;
  const Integer id = GetLogIDofAction(ActionListID, AActionListInstance);
  TSQLiteStatement& q = FDb->Cached("UPDATE ZCLog SET EndTime = ?1, Result = ?2 WHERE LogID = ?3 AND LogType = 2");
  BindDate(q, 1, ADateTime);
  BindBool(q, 2, AResult);
  q.Bind(3, id);
  q.Run();
}

void TZCLogArchiveDBImpl::Receiver_LogTargetMessage(const String& AParentActionID, Integer AParentInstance,
                                                    TStatusTag ATag, const String& AMessageText) {
  if (FReadOnly) return;
  int64_t parent = FCurrentBuildLogID;
  if (!AParentActionID.empty()) {
    const Integer r = GetLogIDofAction(AParentActionID, AParentInstance);
    if (r >= 0) parent = r;
  }
  InsertMessage(parent, AMessageText, ATag);
}

void TZCLogArchiveDBImpl::Receiver_StartAction(const String& AActionID, const String& AOriginalActionID,
                                               const String& AParentActionID, const String& AActionListID,
                                               const String& AActionName, const String& AActionType,
                                               const String& AMessageText, Integer AInstance,
                                               Integer AParentInstance, Integer AActionListInstance,
                                               TZCActionStatus AActionStatus, TDateTime ADateTime, bool AHidden) {
  if (FReadOnly) return;
  WritePending();
  int64_t parent;
  if (!AParentActionID.empty()) {
    const Integer r = FindParent(AParentActionID, AParentInstance, AActionListID, AActionListInstance);
    if (r < 0)
      throw Exception(u"Unable to find parent id of action. ActionID: " + AActionID + u" ActionListID: " +
                      AActionListID + u" ParentActionID: " + AParentActionID + u" ActionName: " + AActionName +
                      u" ActionType: " + AActionType + u" ActionStatus: " +
                      IntToStr(static_cast<Integer>(AActionStatus)) + u" Instance: " + IntToStr(AInstance) +
                      u" Parent Instance: " + IntToStr(AParentInstance) + u" ActionList Instance: " +
                      IntToStr(AActionListInstance) + u" Message: " + AMessageText + u" DateTime: " +
                      DateTimeToStr(ADateTime) + ReportText);
    parent = r;
  } else {
    if (AActionListID.empty()) throw EAssertionFailed(u"An action without a parent needs its action list");
    const Integer r = GetLogIDofAction(AActionListID, AActionListInstance);
    parent = r >= 0 ? r : FCurrentBuildLogID;
  }
  TPendingAction& p = FPending;
  p.ActionID = AActionID;
  p.OriginalActionID = AOriginalActionID;
  p.ItemName = AMessageText;
  p.ActionName = Cut(AActionName, 400);
  p.ActionType = Cut(AActionType, 100);
  p.Instance = AInstance;
  p.Parent = parent;
  p.Start = ADateTime;
  p.Status = AActionStatus;
  p.Hidden = AHidden;
  p.MessageCount = 0;
  FPendingActive = true;
  // Held only inside the open transaction: outside it each statement is a commit of its own, which the held
  // row would put off. Any other start goes in now, through the same INSERT.
  if (!(NoteRowKey(AActionID, AInstance) && FFoldRows && FDb->InTransaction())) WritePending();
  CheckTransaction();
}

void TZCLogArchiveDBImpl::Receiver_EndAction(const String& AActionID, const String& AActionListID, Integer AInstance,
                                             Integer AActionListInstance, bool AActionResult,
                                             TZCActionStatus AActionStatus, TDateTime ADateTime, bool bIsGroup) {
  if (FReadOnly) return;
  if (!bIsGroup) {
    ++FCounters.Total;
    switch (AActionStatus) {
      case TZCActionStatus::bsSkipped:
      case TZCActionStatus::bsCompletedSkipped: ++FCounters.Skipped; break;
      case TZCActionStatus::bsCompleted: ++FCounters.Successful; break;
      case TZCActionStatus::bsError: ++FCounters.Error; break;
      case TZCActionStatus::bsErrorIgnored: ++FCounters.Ignored; break;
      default: break;
    }
  }
  Integer id;
  if (FPendingActive && AInstance == FPending.Instance && AActionID == FPending.ActionID) {
    const TPendingEnd end{bIsGroup, AActionResult, AActionStatus, ADateTime};
    WritePending(&end);
    id = static_cast<Integer>(FLogIDCache.TestCache(AActionID, AInstance));
  } else if (bIsGroup) {
    id = GetLogIDofAction(AActionID, AInstance);
    TSQLiteStatement& q = FDb->Cached("UPDATE ZCLog SET EndTime = ?1 WHERE LogID = ?2 AND LogType = 3");
    BindDate(q, 1, ADateTime);
    q.Bind(2, id);
    q.Run();
  } else {
    id = GetLogIDofAction(AActionID, AInstance);
    TSQLiteStatement& q =
        FDb->Cached("UPDATE ZCLog SET EndTime = ?1, Result = ?2, Status = ?3 WHERE LogID = ?4 AND LogType = 3");
    BindDate(q, 1, ADateTime);
    BindBool(q, 2, AActionResult);
    q.Bind(3, static_cast<int>(AActionStatus)).Bind(4, id);
    q.Run();
  }
  if (!AActionResult && !bIsGroup) {
    const Integer list = GetLogIDofAction(AActionListID, AActionListInstance);
    TSQLiteStatement& q = FDb->Cached("UPDATE ZCLog SET Result = 0 WHERE LogID = ?1 AND LogType = 2");
    q.Bind(1, list);
    q.Run();
  }
  CheckTransaction();
  DiscardGroupStack(id);
}

void TZCLogArchiveDBImpl::Receiver_ActionChildrenDone(const String& AActionListID, Integer AActionListInstance,
                                                      const String& AActionID, Integer AInstance,
                                                      bool AHasChildErrors) {
  if (FReadOnly) return;
  if (AHasChildErrors) {
    for (const Integer id : {GetLogIDofAction(AActionID, AInstance), GetLogIDofAction(AActionListID, AActionListInstance)}) {
      TSQLiteStatement& q = FDb->Cached("UPDATE ZCLog SET HasChildErrors = 1 WHERE LogID = ?1");
      q.Bind(1, id);
      q.Run();
    }
  }
  CheckTransaction();
}

void TZCLogArchiveDBImpl::Receiver_SetActionLogTitle(const String& AActionID, Integer AInstance,
                                                     const String& AMessage) {
  if (FReadOnly) return;
  TSQLiteStatement& q = FDb->Cached(
      "UPDATE ZCLog SET ItemName = ?1 WHERE BuildID = ?2 AND ActionID = ?3 AND LogType = 3 "
      "AND (?4 < 0 OR Instance = ?4)");
  q.Bind(1, SafeSQLString(AMessage));
  BindID(q, 2, FCurrentBuildID);
  BindID(q, 3, AActionID);
  q.Bind(4, AInstance);
  q.Run();
}

// ---- messages ------------------------------------------------------------------------------------------------

void TZCLogArchiveDBImpl::Receiver_LogMessage(const String& AActionID, Integer AInstance, const String& AMessageText,
                                              TStatusTag ATag, TDateTime ADateTime) {
  if (FReadOnly) return;
  if (FPendingActive && AInstance == FPending.Instance && AActionID == FPending.ActionID) {
    std::vector<TPendingAction::TMessage>& slots = FPending.Messages;
    if (FPending.MessageCount == slots.size()) slots.emplace_back();
    TPendingAction::TMessage& m = slots[FPending.MessageCount++];
    m.Text = AMessageText;
    m.Tag = ATag;
    CheckTransaction();
    return;
  }
  const Integer parent = FindParent(AActionID, AInstance, String(), 0);
  if (parent < 0)
    throw Exception(u"Unable to find parent id of action. ActionID: " + AActionID + u" Instance: " +
                    IntToStr(AInstance) + u" Message: " + AMessageText + u" DateTime: " + DateTimeToStr(ADateTime) +
                    ReportText);
  InsertMessage(parent, AMessageText, ATag);
  CheckTransaction();
}

void TZCLogArchiveDBImpl::Receiver_StartMessageGroup(const String& AActionID, Integer AInstance,
                                                     const String& AGroupName, TMessageGroupType AGroupType,
                                                     TStatusTag ATag) {
  if (FReadOnly) return;
  const Integer parent = FindParent(AActionID, AInstance, String(), 0);
  if (parent < 0)
    throw Exception(u"Unable to find parent id of action. ActionID: " + AActionID + u" Instance: " +
                    IntToStr(AInstance) + u" Group: " + AGroupName + ReportText);
  const Integer messageID = InsertMessage(
      parent, u"@STARTGROUP@" + IntToStr(static_cast<Integer>(AGroupType)) + u"@" + AGroupName, ATag);
  CheckTransaction();
  std::lock_guard<std::mutex> guard(FMessageGroupStackLock);
  FMessageGroupStacks[parent].push_back(messageID);
}

void TZCLogArchiveDBImpl::Receiver_EndMessageGroup(const String& AActionID, Integer AInstance, TStatusTag ATag) {
  if (FReadOnly) return;
  const Integer parent = FindParent(AActionID, AInstance, String(), 0);
  if (parent < 0)
    throw Exception(u"Unable to find parent id of action. ActionID: " + AActionID + u" Instance: " +
                    IntToStr(AInstance) + ReportText);
  InsertMessage(parent, u"@ENDGROUP", ATag);
  int64_t start = -1;
  {
    std::lock_guard<std::mutex> guard(FMessageGroupStackLock);
    const auto it = FMessageGroupStacks.find(parent);
    if (it != FMessageGroupStacks.end() && !it->second.empty()) {
      start = it->second.back();
      it->second.pop_back();
    }
  }
  if (start >= 0) {
    TSQLiteStatement& q = FDb->Cached("UPDATE ZCMessages SET Tag = ?1 WHERE MessageID = ?2");
    q.Bind(1, static_cast<int>(ATag)).Bind(2, start);
    q.Run();
  }
  CheckTransaction();
}

// ---- queries and maintenance ---------------------------------------------------------------------------------

void TZCLogArchiveDBImpl::GetBuildIDs(bool alsoGetDeletedBuilds, TStringList& buildIDList, bool byDateDesc) {
  buildIDList.Clear();
  const char* sql = alsoGetDeletedBuilds
                        ? (byDateDesc ? "SELECT BuildID FROM ZCBuildHistory ORDER BY StartTime DESC, rowid DESC"
                                      : "SELECT BuildID FROM ZCBuildHistory ORDER BY StartTime, rowid")
                        : (byDateDesc ? "SELECT BuildID FROM ZCBuildHistory WHERE NOT coalesce(Deleted, 0) "
                                        "ORDER BY StartTime DESC, rowid DESC"
                                      : "SELECT BuildID FROM ZCBuildHistory WHERE NOT coalesce(Deleted, 0) "
                                        "ORDER BY StartTime, rowid");
  TSQLiteStatement& q = FDb->Cached(sql);
  while (q.Step()) buildIDList.Add(q.Text(0));
  q.Reset();
}

String TZCLogArchiveDBImpl::GetLatestBuildID() {
  TSQLiteStatement& q =
      FDb->Cached("SELECT BuildID FROM ZCBuildHistory WHERE NOT coalesce(Deleted, 0) ORDER BY LogID DESC LIMIT 1");
  String id = q.Step() ? q.Text(0) : String();
  q.Reset();
  return id;
}

Integer TZCLogArchiveDBImpl::GetBuildCount() {
  TSQLiteStatement& q = FDb->Cached("SELECT count(*) FROM ZCLog WHERE LogType = 1");
  const Integer n = q.Step() ? static_cast<Integer>(q.Int(0)) : 0;
  q.Reset();
  return n;
}

void TZCLogArchiveDBImpl::DeleteBuildLog(const String& BuildID) {
  if (FReadOnly) return;
  TSQLiteStatement& range = FDb->Cached("SELECT min(LogID), max(LogID) FROM ZCLog WHERE BuildID = ?1");
  BindID(range, 1, BuildID);
  const bool found = range.Step() && !range.IsNull(0);
  const int64_t low = found ? range.Int(0) : 0, high = found ? range.Int(1) : 0;
  range.Reset();
  if (found) {
    TSQLiteStatement& messages = FDb->Cached("DELETE FROM ZCMessages WHERE ParentID BETWEEN ?1 AND ?2");
    messages.Bind(1, low).Bind(2, high);
    messages.Run();
    TSQLiteStatement& rows = FDb->Cached("DELETE FROM ZCLog WHERE BuildID = ?1");
    BindID(rows, 1, BuildID);
    rows.Run();
  }
  TSQLiteStatement& history = FDb->Cached("UPDATE ZCBuildHistory SET Deleted = 1, LogID = 0 WHERE BuildID = ?1");
  BindID(history, 1, BuildID);
  history.Run();
  UncacheBuildItem(BuildID);
}

Ref<IInterface> TZCLogArchiveDBImpl::CachedBuildItem(const String& BuildID) const {
  const auto it = FBuildItemCache.find(AnsiLowerCase(BuildID));
  return it == FBuildItemCache.end() ? Ref<IInterface>() : it->second;
}

void TZCLogArchiveDBImpl::CacheBuildItem(const String& BuildID, const Ref<IInterface>& item) {
  FBuildItemCache.insert_or_assign(AnsiLowerCase(BuildID), item);
}

void TZCLogArchiveDBImpl::UncacheBuildItem(const String& BuildID) { FBuildItemCache.erase(AnsiLowerCase(BuildID)); }

}  // namespace Kestrix
