// The log database object: one open log file (".log5", or ".log4" read and upgraded alike) on one SQLite
// connection, with the writer operations that turn a run's messages into rows. The archive service calls it
// under its own lock; the object is not for several threads at once.
//
// The file is held for the object's lifetime: an flock on "<base>.lm5lck" beside it keeps out every other
// Lumacron process, and SQLite's exclusive locking mode keeps out everyone else.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Core/Logging/Kestrix.Core.Logging.IdCache.h"
#include "Core/Logging/Kestrix.Core.Logging.UpgradeScripts.h"
#include "RTL/System.h"

namespace Kestrix {

enum class TStatusTag : Byte;
enum class TMessageGroupType : Byte;
enum class TZCActionStatus : Byte;
class TSQLiteDatabase;
class TStringList;

// A failed commit of the log, with SQLite's extended code.
class EZCLogErrorException : public Exception {
 public:
  EZCLogErrorException(String message, int errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
  const char16_t* ClassName() const noexcept override { return u"EZCLogErrorException"; }
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

// Date-times in the log: local text "YYYY-MM-DD HH:MM:SS.SSS"; a text that is no such date reads as 0.
String LogDateTimeText(TDateTime value);
TDateTime LogDateTimeValue(StringView text);

// A closed log file goes with its rollback journal: a journal left by a crash holds what the file still needs,
// and a stale journal beside another file would be applied to it. So these move, copy and delete both, and take
// away a journal at the target when the source has none. They raise EOSError with the system's text when the
// log file itself fails; a copy goes through the atomic-replace helper and refuses an existing target unless
// overwrite is set.
void RenameLogFile(const String& from, const String& to);
void CopyLogFile(const String& from, const String& to, bool overwrite);
void DeleteLogFile(const String& fileName);

class TZCLogArchiveDBImpl {
 public:
  // Opens the file (its name made safe first), creating it when missing and upgrading it when older. Raises
  // "Log files must have extension : .log5" (touching nothing), "Log file is locked by another Lumacron
  // instance", "Table does not exist", a refusal of a file of a newer schema version (which stays as it is),
  // and EDatabaseError for what SQLite refuses.
  TZCLogArchiveDBImpl(const String& AFileName, const TDBProgressCallback& progressCallback, bool AReadOnly);
  // Commits an open transaction, closes the file and removes the lock file; never throws.
  ~TZCLogArchiveDBImpl();
  TZCLogArchiveDBImpl(const TZCLogArchiveDBImpl&) = delete;
  TZCLogArchiveDBImpl& operator=(const TZCLogArchiveDBImpl&) = delete;

  // The safe full path of the open file.
  const String& FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  Integer GetTableVersion();
  // The connection, for the queries of the history items and the exports.
  TSQLiteDatabase& Database() { return *FDb; }

  // ---- writer ----
  void Receiver_StartBuild(const String& MessageText, TDateTime ADateTime, bool isRestart,
                           const String& AServerProjectID, bool isAutoStart, const String& AStartedBy);
  void Receiver_EndBuild(bool BuildResult, TDateTime ADateTime, Integer AMaxBuilds, bool AIsStopped,
                         const String& AActionIDInError, Integer AActionIDInErrorInst);
  void Receiver_TerminateBuildNOW();
  void Receiver_SetLogTitle(const String& MessageText);
  void Receiver_StartActionList(const String& ActionListID, const String& ParentActionID, const String& MessageText,
                                Integer AInstance, Integer AParentInstance, TDateTime ADateTime);
  void Receiver_EndActionList(const String& ActionListID, Integer AActionListInstance, TDateTime ADateTime,
                              bool AResult);
  void Receiver_LogTargetMessage(const String& AParentActionID, Integer AParentInstance, TStatusTag ATag,
                                 const String& AMessageText);
  void Receiver_StartAction(const String& AActionID, const String& AOriginalActionID, const String& AParentActionID,
                            const String& AActionListID, const String& AActionName, const String& AActionType,
                            const String& AMessageText, Integer AInstance, Integer AParentInstance,
                            Integer AActionListInstance, TZCActionStatus AActionStatus, TDateTime ADateTime,
                            bool AHidden);
  void Receiver_EndAction(const String& AActionID, const String& AActionListID, Integer AInstance,
                          Integer AActionListInstance, bool AActionResult, TZCActionStatus AActionStatus,
                          TDateTime ADateTime, bool bIsGroup);
  void Receiver_ActionChildrenDone(const String& AActionListID, Integer AActionListInstance, const String& AActionID,
                                   Integer AInstance, bool AHasChildErrors);
  void Receiver_LogMessage(const String& AActionID, Integer AInstance, const String& AMessageText, TStatusTag ATag,
                           TDateTime ADateTime);
  void Receiver_StartMessageGroup(const String& AActionID, Integer AInstance, const String& AGroupName,
                                  TMessageGroupType AGroupType, TStatusTag ATag);
  void Receiver_EndMessageGroup(const String& AActionID, Integer AInstance, TStatusTag ATag);
  void Receiver_SetActionLogTitle(const String& AActionID, Integer AInstance, const String& AMessage);
  void Receiver_CommitLog();

  // ---- going on with a run in a new file ----
  // The run's counters, carried from a broken file to its replacement.
  struct TRunCounters {
    Integer Total = 0, Successful = 0, Skipped = 0, Error = 0, Ignored = 0;
  };
  const TRunCounters& Counters() const { return FCounters; }
  void SetCounters(const TRunCounters& counters) { FCounters = counters; }
  // Writes the run and history rows of a run already going on under its own id, as Receiver_StartBuild would have,
  // and opens the run; the lists and actions still open are then started again through the writer.
  void ResumeBuild(const String& BuildID, const String& MessageText, TDateTime ADateTime, bool isAutoStart,
                   const String& AStartedBy);
  // Sets again what the ends and children of a started list or action had written on its row.
  void ResumeRowState(const String& ActionID, Integer Instance, bool failed, bool hasChildErrors);

  // ---- supporting the writer ----
  // The row of this action or list instance in the current run; -1 when there is none.
  Integer GetLogIDofAction(const String& ActionID, Integer InstanceID);
  // Commits when the last commit is more than 2000 ms ago.
  void CheckTransaction();
  // Commits and starts a new transaction; tick 0 takes the clock's.
  void ForceCommit(uint64_t tick);
  String GetLastActionErrorText(const String& ActionID, Integer Instance);
  // Keeps the logs of the newest `maximum` runs; older runs lose their log rows, their history rows stay.
  void CheckMaximumBuilds(Integer maximum);
  const String& CurrentBuildID() const { return FCurrentBuildID; }
  int64_t CurrentBuildLogID() const { return FCurrentBuildLogID; }
  // Off: every action row is inserted at its start and updated at its end, as the rows come (for comparing the
  // two ways). On (the default): see FPending.
  void SetFoldRows(bool value) {
    WritePending();
    FFoldRows = value;
  }

  // ---- queries and maintenance the writer uses ----
  // Run ids of the history, by start time (newest first when byDateDesc); deleted runs only when asked.
  void GetBuildIDs(bool alsoGetDeletedBuilds, TStringList& buildIDList, bool byDateDesc);
  // The id of the newest run whose log is not deleted (by LogID); empty when there is none.
  String GetLatestBuildID();
  // Number of run rows in the log table.
  Integer GetBuildCount();
  // Removes the run's log and message rows and marks its history row deleted.
  void DeleteBuildLog(const String& BuildID);

  // The history-item cache, keyed by the lower-cased run id; the history items put themselves here.
  Ref<IInterface> CachedBuildItem(const String& BuildID) const;
  void CacheBuildItem(const String& BuildID, const Ref<IInterface>& item);
  void UncacheBuildItem(const String& BuildID);
  void ClearCache() { FBuildItemCache.clear(); }

 private:
  void OpenFile(const TDBProgressCallback& progressCallback);
  void TakeLock();
  void ReleaseLock() noexcept;
  bool FileHasNoWriteBits() const;
  void Begin();
  void CommitOpen();
  Integer FindParent(const String& id1, Integer inst1, const String& id2, Integer inst2);
  void DiscardGroupStack(int64_t logID);
  Integer InsertMessage(int64_t parent, const String& text, TStatusTag tag);
  void UpdateHistoryEnd(const String& endTime, bool result, bool stopped, const String& errorActionID,
                        const String& lastError);
  void InsertRun(const String& MessageText, TDateTime ADateTime, bool isAutoStart, const String& AStartedBy);
  // Notes a row of this id and instance as written; answers whether an action's row may be held: its id finds
  // it, and it cannot clash with a row the run already has.
  bool NoteRowKey(const String& id, Integer instance);
  // The held action row and its messages go in now (a plain start when end is nullptr).
  struct TPendingEnd {
    bool Group;
    bool Result;
    TZCActionStatus Status;
    TDateTime Time;
  };
  void WritePending(const TPendingEnd* end = nullptr);
  void InsertMessages(int64_t parent, size_t from, size_t count);
  static void BeforeStatement(void* self) { static_cast<TZCLogArchiveDBImpl*>(self)->WritePending(); }

  String FFileName;
  String FLogTableName;
  String FLockFileName;
  int FLockFd = -1;
  bool FRegistered = false;
  uint64_t FDevice = 0, FInode = 0;
  bool FReadOnly = false;
  bool FConnectionReadOnly = false;
  std::unique_ptr<TSQLiteDatabase> FDb;

  String FServerProjectID;
  String FCurrentBuildID;
  int64_t FCurrentBuildLogID = -1;
  uint64_t FLastTickCount = 0;
  TRunCounters FCounters;
  TLogIdCache FLogIDCache;
  std::unordered_map<String, Ref<IInterface>> FBuildItemCache;
  std::unordered_map<int64_t, std::vector<int64_t>> FMessageGroupStacks;
  std::mutex FMessageGroupStackLock;

  // An action's start is held back until its end comes, so that a short action is one INSERT with its end
  // fields and its messages one multi-row INSERT, instead of an INSERT, one INSERT a message and an UPDATE.
  // Whatever else comes first (any other statement on the connection: another row, a read, a commit) writes the
  // held row and messages before it, so the file holds at every statement what writing each record at once
  // would have put there: the same rows, values, rowids and order. Only a start that cannot clash with a row
  // already written (the same id and instance in the run) is held: a clash fails its own record as before.
  struct TPendingAction {
    String ActionID, OriginalActionID, ItemName, ActionName, ActionType;
    Integer Instance = 0;
    int64_t Parent = 0;
    TDateTime Start = 0;
    TZCActionStatus Status{};
    bool Hidden = false;
    struct TMessage {
      String Text;
      TStatusTag Tag{};
    };
    std::vector<TMessage> Messages;  // slots kept for their capacity; MessageCount are in use
    size_t MessageCount = 0;
  };
  bool FFoldRows = true;
  bool FPendingActive = false;
  TPendingAction FPending;
  // Whether the id cache has noted every action and list row of the current run (by NoteRowKey): true when the
  // run began in this file under a new id.
  bool FRowKeysKnown = false;
};

}  // namespace Kestrix
