// The log archive: the one way the engine and its hosts use a log file. One archive holds at most one open log
// database, serialises every call to it under one lock, counts database errors (a run stops writing after its
// first) and moves a broken file aside to start a new one.
#pragma once

#include <memory>

#include "Core/Kestrix.Core.Types.h"
#include "Core/Logging/Kestrix.Core.Logging.UpgradeScripts.h"
#include "RTL/SyncObjs.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

enum class TStatusTag : Byte;
enum class TMessageGroupType : Byte;
enum class TZCActionStatus : Byte;
enum TExportFormat : Byte;
class TStringList;
class TStatsList;
struct IZCBuildHistoryItem;
struct IZCLogItem;
struct IZCLogItemCollection;
struct IZCLogMessagesCollection;

KX_ENUM(TBuildStatsType, Byte, bsTimeOfDay, bsDayOfWeek, bsByDay, bsByWeek, bsByMonth)

// Operations that reach the database answer the default (false, 0, nil) while no file is open. The writer's
// operations do nothing after a database error until the next Receiver_StartBuild or Open.
struct IZCLogArchive : virtual IInterface {
  KX_INTERFACE(IZCLogArchive, "{E3DF782E-D8E0-4A6C-9DAB-336752078D52}")
  // The text of the last failed open.
  virtual String GetErrorMessage() = 0;
  // The open file's full safe name, or the name last given while closed.
  virtual String GetFileName() = 0;
  // Runs whose logs are not deleted.
  virtual Integer GetLogCount() = 0;
  virtual Integer GetMaxEntries() = 0;
  // Below 1 is taken as 1.
  virtual void SetMaxEntries(Integer value) = 0;
  // False with GetErrorMessage set for a wrong extension or a log another process holds; a broken file is moved
  // aside and a new one made (the answer is then whether that opened).
  virtual bool Open(const String& AFileName, bool AReadOnly, const TDBProgressCallback& progressCallback) = 0;
  virtual void Close() = 0;
  virtual void Clear() = 0;
  // Copies the open file to AFileName and opens the copy; on failure the original is open again.
  virtual bool SaveAs(const String& AFileName, bool bOverwriteExisting) = 0;
  virtual bool GetIsOpen() = 0;
  virtual Integer GetActionCountOfLastGoodBuild() = 0;
  virtual void PackLogfile(const TDBProgressCallback& progressCallback) = 0;
  // Moves a broken file aside, starts a new one and reports both on the global error hook. Only a broken file
  // moves: for another error nothing is renamed and the answer is false.
  virtual bool RecoverFromBrokenLogFile(const Exception& EDBError) = 0;
  // What a host tells its user, since nothing else would: the first error of the writer since the current or
  // last run started (the rows after it are missing; empty when every write went in), and one line naming a
  // broken file and the name recovery moved it to (empty when nothing moved since the last Open).
  virtual String GetWriteError() = 0;
  virtual String GetRecoveryNotice() = 0;
  virtual Ref<IZCLogItemCollection> FindActionsWithDescription(const String& buildID, const String& searchText) = 0;
  // Returns once no run is going on or no file is open.
  virtual void WaitForBuildFinish() = 0;
  virtual void GetBuildHistoryIDs(bool getDeletedBuilds, TStringList& sl, bool ByDateDesc) = 0;
  virtual Ref<IZCBuildHistoryItem> GetBuildHistoryItemByID(const String& BuildID) = 0;
  virtual bool ExportBuildLog(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                              const String& projectFileName, String& outputFileName,
                              TZCLogExportOptions options) = 0;
  virtual bool ExportBuildLogTarget(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                                    const String& projectFileName, const String& targetName, String& outputFileName,
                                    TZCLogExportOptions options) = 0;
  virtual bool ExportBuildLogAction(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                                    const String& projectFileName, const String& actionID, bool recurse,
                                    String& outputFileName, TZCLogExportOptions options) = 0;
  virtual Ref<IZCBuildHistoryItem> GetLatestBuildHistoryItem() = 0;
  virtual void DeleteBuildLog(const String& BuildID) = 0;
  virtual Ref<IZCLogItemCollection> GetLogItems(const String& BuildID, Integer ParentLogID, bool IncludeHidden) = 0;
  virtual Ref<IZCLogMessagesCollection> GetMessagesForLogItem(const String& BuildID, Integer LogID) = 0;
  virtual Ref<IZCLogItemCollection> GetIgnoredActionsInError(const String& BuildID) = 0;
  virtual Ref<IZCLogItemCollection> GetActionsInError(const String& BuildID, Integer ALimit) = 0;
  virtual Ref<IZCLogItemCollection> GetLastErrorAction(const String& BuildID) = 0;
  virtual Ref<IZCLogItemCollection> GetLogsForAction(const String& BuildID, const String& ActionID) = 0;
  virtual Ref<IZCLogItem> GetLogEntry(const String& BuildID, Integer ActionLogID) = 0;
  virtual void GetBuildSuccessRatio(Integer& GoodBuilds, Integer& BadBuilds, TDateTime AFromDate,
                                    TDateTime AToDate) = 0;
  // The caller owns the list; nil while no file is open.
  virtual std::unique_ptr<TStatsList> GetBuildHistoryStats(TBuildStatsType AStatsType, bool AShowSuccess,
                                                           bool AShowFail, TDateTime AFromDate,
                                                           TDateTime AToDate) = 0;

  // ---- the writer, called by the log receiver ----
  virtual void Receiver_StartBuild(const String& MessageText, TDateTime ADateTime, bool isRestart,
                                   const String& AServerProjectID, bool isAutoStart, const String& AStartedBy) = 0;
  virtual void Receiver_EndBuild(bool BuildResult, TDateTime ADateTime, bool AIsStopped,
                                 const String& AActionIDInError, Integer AActionIDInErrorInst) = 0;
  virtual void Receiver_SetLogTitle(const String& MessageText) = 0;
  virtual void Receiver_StartActionList(const String& ActionListID, const String& ParentActionID,
                                        const String& MessageText, Integer AInstance, Integer AParentInstance,
                                        TDateTime ADateTime) = 0;
  virtual void Receiver_LogTargetMessage(const String& AParentActionID, Integer AParentInstance, TStatusTag ATag,
                                         const String& AMessageText) = 0;
  virtual void Receiver_EndActionList(const String& ActionListID, Integer AActionListInstance, TDateTime ADateTime,
                                      bool AResult) = 0;
  virtual void Receiver_StartAction(const String& AActionID, const String& AOriginalActionID,
                                    const String& AParentActionID, const String& AActionListID,
                                    const String& AActionName, const String& AActionType, const String& AMessageText,
                                    Integer AInstance, Integer AParentInstance, Integer AActionListInstance,
                                    TZCActionStatus AActionStatus, TDateTime ADateTime, bool AHidden) = 0;
  virtual void Receiver_EndAction(const String& AActionID, const String& AActionListID, Integer AInstance,
                                  Integer AActionListInstance, bool AActionResult, TZCActionStatus AActionStatus,
                                  TDateTime ADateTime, bool bIsGroup) = 0;
  virtual void Receiver_ActionChildrenDone(const String& AActionListID, Integer AActionListInstance,
                                           const String& AActionID, Integer AInstance, bool AHasChildErrors) = 0;
  virtual void Receiver_LogMessage(const String& AActionID, Integer AInstance, const String& AMessageText,
                                   TStatusTag ATag, TDateTime ADateTime) = 0;
  virtual void Receiver_StartMessageGroup(const String& AActionID, Integer AInstance, const String& AGroupName,
                                          TMessageGroupType AGroupType, TStatusTag ATag) = 0;
  virtual void Receiver_EndMessageGroup(const String& AActionID, Integer AInstance, TStatusTag ATag) = 0;
  virtual void Receiver_CommitLog() = 0;
  virtual void Receiver_SetActionLogTitle(const String& AActionID, Integer AInstance, const String& AMessage) = 0;
  virtual void Receiver_TerminateBuildNOW() = 0;
};

// For tests: a SQLite result code put here fails the writer's next write with it, once, as a full disk
// (SQLITE_FULL) or a file that refuses writes (SQLITE_READONLY) would.
extern TLockedValue<int> FailNextLogWrite;

// A new, closed archive (what resolving IZCLogArchive gives).
Ref<IZCLogArchive> NewLogArchive();

// True for the errors of a broken log file, the only ones recovery moves a file aside for: SQLite's CORRUPT or
// NOTADB, an I/O error, or a file without the log table or its version row.
bool IsBrokenLogFileError(const Exception& error);

}  // namespace Kestrix
