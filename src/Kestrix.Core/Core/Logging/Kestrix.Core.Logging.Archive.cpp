#include "Core/Logging/Kestrix.Core.Logging.Archive.h"

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Kestrix.Core.IoC.h"
#include "Core/Kestrix.Core.Startup.h"
#include "Core/Kestrix.Core.Utils.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"
#include "Core/Logging/Kestrix.Core.Logging.Utils.h"
#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Classes.h"
#include "RTL/Clock.h"
#include "RTL/DateUtils.h"

namespace Kestrix {

TLockedValue<int> FailNextLogWrite;

namespace {

// Project.log5 becomes Project.<n>.log5.
String NumberedName(const String& fileName, Integer n) {
  const size_t slash = fileName.find_last_of(u"/\\");
  const size_t dot = fileName.rfind(u'.');
  if (dot == String::npos || (slash != String::npos && dot < slash))
    return fileName + u"." + IntToStr(n);
  return fileName.substr(0, dot) + u"." + IntToStr(n) + fileName.substr(dot);
}

String OneLine(const String& text) { return StringReplaceAll(text, u"\r\n", u" "); }

// Statements run inside the writer's open transaction, or in one of their own.
template <class F>
void InWriteTransaction(TSQLiteDatabase& db, F&& f) {
  if (db.InTransaction()) {
    f();
    return;
  }
  TSQLiteTransaction tx(db);
  f();
  tx.Commit();
}

// ISO 8601: weeks begin on Monday and week 1 holds the year's first Thursday.
Integer ISOWeekNumber(TDateTime dt) {
  const double day = std::floor(dt);
  const Integer isoDay = (DayOfWeek(dt) + 5) % 7 + 1;  // Monday 1 … Sunday 7
  const double thursday = day - isoDay + 4;
  Word year, month, dom;
  DecodeDate(thursday, year, month, dom);
  return static_cast<Integer>((thursday - EncodeDate(year, 1, 1)) / 7) + 1;
}

// What the run being written needs to go on in a new file when its own turns out broken: how it started, its
// lists and actions that have not ended, in start order (each parent before its children), and what ends and
// children already wrote on them. Rows leave as they end, so only the open ones are held.
class TOpenRun {
 public:
  struct TRow {
    bool List = false;
    String ID{}, OriginalID{}, ParentID{}, ListID{}, Name{}, Type{}, Text{};
    Integer Instance = 0, ParentInstance = 0, ListInstance = 0;
    TZCActionStatus Status{};
    TDateTime Start = 0;
    bool Hidden = false, Failed = false, ChildErrors = false;
  };

  bool IsOpen() const { return !FBuildID.empty(); }
  const String& BuildID() const { return FBuildID; }

  void Begin(const String& buildID, const String& title, TDateTime start, bool autoStarted, const String& startedBy) {
    Clear();
    FBuildID = buildID;
    FTitle = title;
    FStart = start;
    FAutoStarted = autoStarted;
    FStartedBy = startedBy;
  }
  void Clear() {
    FBuildID.clear();
    FIndex.clear();
    FRows.clear();
  }
  void SetTitle(const String& title) { FTitle = title; }

  // A second start of the same id and instance takes over the index; the row of the first stays until Clear.
  void Started(TRow row) {
    if (!IsOpen()) return;
    const uint64_t at = FNext++;
    const TRow& kept = FRows.emplace(at, std::move(row)).first->second;
    const TKey key{kept.List, kept.ID, kept.Instance};
    FIndex.erase(key);
    FIndex.emplace(key, at);
  }
  void Ended(bool list, const String& id, Integer instance) {
    const auto it = FIndex.find(TKey{list, id, instance});
    if (it == FIndex.end()) return;
    const uint64_t at = it->second;
    FIndex.erase(it);  // before its row, whose id the key reads
    FRows.erase(at);
  }
  TRow* Find(bool list, const String& id, Integer instance) {
    const auto it = FIndex.find(TKey{list, id, instance});
    return it == FIndex.end() ? nullptr : &FRows.at(it->second);
  }
  // A negative instance names every instance of the action.
  void Retitle(const String& actionID, Integer instance, const String& text) {
    for (auto& [at, row] : FRows)
      if (!row.List && row.ID == actionID && (instance < 0 || row.Instance == instance)) row.Text = text;
  }

  // Writes the run and its open rows into the log, as their starts did.
  void Replay(TZCLogArchiveDBImpl& log) const {
    log.ResumeBuild(FBuildID, FTitle, FStart, FAutoStarted, FStartedBy);
    for (const auto& [at, r] : FRows) {
      if (r.List)
        log.Receiver_StartActionList(r.ID, r.ParentID, r.Text, r.Instance, r.ParentInstance, r.Start);
      else
        log.Receiver_StartAction(r.ID, r.OriginalID, r.ParentID, r.ListID, r.Name, r.Type, r.Text, r.Instance,
                                 r.ParentInstance, r.ListInstance, r.Status, r.Start, r.Hidden);
      log.ResumeRowState(r.ID, r.Instance, r.Failed, r.ChildErrors);
    }
  }

 private:
  // An open row by kind, id and instance; the id is read from the kept row (map nodes stay put), so a start or
  // an end looks its row up without making a text of its own, two a row before.
  struct TKey {
    bool List;
    StringView ID;
    Integer Instance;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const noexcept {
      return std::hash<StringView>()(k.ID) ^ (static_cast<size_t>(static_cast<uint32_t>(k.Instance)) << 1 | k.List);
    }
  };

  String FBuildID, FTitle, FStartedBy;
  TDateTime FStart = 0;
  bool FAutoStarted = false;
  uint64_t FNext = 0;
  std::map<uint64_t, TRow> FRows;
  std::unordered_map<TKey, uint64_t, TKeyHash> FIndex;
};

const char16_t* const DayNames[] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                    u"Friday", u"Saturday", u"Sunday"};
const char16_t* const MonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                      u"July",    u"August",   u"September", u"October", u"November", u"December"};

}  // namespace

bool IsBrokenLogFileError(const Exception& error) {
  // SQLite's code comes with a database error, and with a failed commit of the log.
  int code = -1;
  if (const auto* db = dynamic_cast<const EDatabaseError*>(&error))
    code = db->ErrorCode();
  else if (const auto* commit = dynamic_cast<const EZCLogErrorException*>(&error))
    code = commit->ErrorCode();
  if (code >= 0) {
    switch (code & 0xFF) {
      case SQLITE_CORRUPT:
      case SQLITE_NOTADB: return true;
      // The lock file's flock failing says nothing about the log itself.
      case SQLITE_IOERR: return code != SQLITE_IOERR_LOCK;
      // A log without its admin table has no version row.
      case SQLITE_ERROR: return error.Message().find(u"no such table") != String::npos;
      default: return false;
    }
  }
  const String& text = error.Message();
  return text == u"Table does not exist" || text == u"The log file does not hold exactly one Version row";
}

class TZCLogArchive : public TInterfacedObject, public virtual IZCLogArchive {
 public:
  TZCLogArchive() = default;
  ~TZCLogArchive() override {
    TLockGuard g(*FLock);
    CloseFile();
  }

  String GetErrorMessage() override { return ReadLocked(FFieldsLock, FErrorMessage); }
  String GetFileName() override {
    std::lock_guard<std::mutex> g(FFieldsLock);
    return FOpenFileName.empty() ? FFileName : FOpenFileName;
  }
  Integer GetLogCount() override {
    return Locked<Integer>([](TZCLogArchiveDBImpl& log) { return log.GetBuildCount(); });
  }
  Integer GetMaxEntries() override { return FMaxEntries.load(); }
  void SetMaxEntries(Integer value) override { FMaxEntries.store(value < 1 ? 1 : value); }

  bool Open(const String& AFileName, bool AReadOnly, const TDBProgressCallback& progressCallback) override {
    if (AFileName.empty()) throw EAssertionFailed(u"AFileName is blank");
    WriteLocked(FFieldsLock, FRecoveryNotice, String());
    try {
      TLockGuard g(*FLock);
      return InnerOpen(AFileName, AReadOnly, progressCallback);
    } catch (const Exception& e) {
      // Only a broken file is moved aside: a log another process holds, or a folder that refuses it, stays.
      if (IsBrokenLogFileError(e)) return RecoverFromBrokenLogFile(e);
      return false;
    }
  }

  void Close() override {
    TLockGuard g(*FLock);
    CloseFile();
  }

  void Clear() override {
    Locked<bool>([](TZCLogArchiveDBImpl& log) {
      if (log.ReadOnly()) return false;
      TSQLiteDatabase& db = log.Database();
      InWriteTransaction(db, [&] {
        db.Exec("DELETE FROM ZCLog; DELETE FROM ZCMessages; UPDATE ZCBuildHistory SET Deleted = 1, LogID = 0");
      });
      log.ClearCache();
      return true;
    });
  }

  bool SaveAs(const String& AFileName, bool bOverwriteExisting) override {
    TLockGuard g(*FLock);
    const String current = GetFileName();
    if (FBuildRunning.load()) throw Exception(u"Can't close log file while running");
    CloseFile();
    try {
      if (AFileName != current) {
        if (!TPathUtils::PathExists(current)) throw Exception(u"Error : Original log file " + current + u" not found.");
        try {
          CopyLogFile(current, AFileName, bOverwriteExisting);
        } catch (const Exception& e) {
          throw Exception(u"Error saving log file as : " + AFileName + u"\r\n" + e.Message());
        }
        if (!TPathUtils::PathExists(AFileName)) throw Exception(u"Error saving log file as : " + AFileName + u". File not copied.");
      }
      // Saving onto its own name leaves the same file open again.
      if (!InnerOpen(AFileName, false, {}))
        throw Exception(u"Error opening new log file " + AFileName + u" : " + GetErrorMessage());
    } catch (...) {
      try {
        InnerOpen(current, false, {});
      } catch (...) {
        // The original stays closed; the first error is what the caller needs.
      }
      throw;
    }
    WriteLocked(FFieldsLock, FFileName, AFileName);
    return true;
  }

  bool GetIsOpen() override { return FIsOpen.load(); }

  Integer GetActionCountOfLastGoodBuild() override {
    return Locked<Integer>([](TZCLogArchiveDBImpl& log) {
      TSQLiteStatement q(log.Database(),
                         "SELECT TotalActions FROM ZCBuildHistory WHERE coalesce(Result, 0) AND "
                         "coalesce(EndTime, '') <> '' AND NOT coalesce(BuildStopped, 0) "
                         "ORDER BY LogID DESC, rowid DESC LIMIT 1");
      return q.Step() ? static_cast<Integer>(q.Int(0)) : 0;
    });
  }

  void PackLogfile(const TDBProgressCallback& progressCallback) override {
    Locked<bool>([&](TZCLogArchiveDBImpl& log) {
      if (progressCallback) progressCallback(u"Packing Log File...", 0, false);
      log.Receiver_CommitLog();
      log.Database().Exec("VACUUM");
      log.ClearCache();
      if (progressCallback) progressCallback(String(), 100, true);
      return true;
    });
  }

  bool RecoverFromBrokenLogFile(const Exception& EDBError) override {
    if (!IsBrokenLogFileError(EDBError)) return false;
    const String stack = GetStackTrace(true, false, false);
    TStringList lines;
    bool result = false;
    {
      TLockGuard g(*FLock);
      const String fileName = FOpenFileName.empty() ? SanitiseLogFileName(FFileName) : FOpenFileName;
      lines.Add(u"An error occurred while running : " + OneLine(EDBError.Message()));
      lines.Add(u"The log file " + TPathUtils::ExtractFileName(fileName, TPathUtils::TColon::InName) + u" is corrupt.");
      lines.Add(u"Stack trace :\r\n" + stack);
      const TZCLogArchiveDBImpl::TRunCounters counters = FLog ? FLog->Counters() : TZCLogArchiveDBImpl::TRunCounters();
      CloseFile();
      String renamed;
      for (Integer n = 1;; ++n) {
        renamed = NumberedName(fileName, n);
        if (!TPathUtils::PathExists(renamed)) break;
      }
      lines.Add(u"The corrupt log file will be renamed to " + renamed);
      bool moved = false;
      try {
        RenameLogFile(fileName, renamed);
        moved = true;
        WriteLocked(FFieldsLock, FRecoveryNotice,
                    u"the log file " + fileName + u" was damaged: it was moved to " + renamed +
                        u" and a new log started");
      } catch (const Exception& e) {
        lines.Add(u"Failed to rename log file : " + e.Message());
      }
      WriteLocked(FFieldsLock, FErrorMessage, String());
      try {
        result = InnerOpen(FFileName, false, {});
      } catch (const Exception&) {
        result = false;
      }
      const String error = GetErrorMessage();
      if (!error.empty()) lines.Add(u"Failed to reopen log file : " + error);
      // A run going on goes on in the new file: its run and history rows, and the lists and actions still open,
      // so that every later row has its parent there. What ended before stays in the renamed file.
      if (result && moved && FRun.IsOpen()) {
        try {
          FRun.Replay(*FLog);
          FLog->SetCounters(counters);
          if (FBuildRunning.load()) FConnection->LiveBuildID = FRun.BuildID();
        } catch (const Exception& e) {
          lines.Add(u"Failed to go on with the run in the new log file : " + e.Message());
          FDBErrorCount.fetch_add(1);
          result = false;
        }
      }
      // The rows from here on have a home: the write that found the damage is no longer a loss to report.
      if (result && moved) WriteLocked(FFieldsLock, FWriteError, String());
      lines.Add(u"Please keep the renamed log file: it may help to find out what went wrong.");
    }
    try {
      ReportGlobalError(lines.Text());
    } catch (const Exception&) {
      // No host took the report: it goes to the bug report file rather than failing the recovery.
      WriteBugReportFile(lines.Text());
    }
    return result;
  }

  String GetWriteError() override { return ReadLocked(FFieldsLock, FWriteError); }
  String GetRecoveryNotice() override { return ReadLocked(FFieldsLock, FRecoveryNotice); }

  Ref<IZCLogItemCollection> FindActionsWithDescription(const String& buildID, const String& searchText) override {
    return PerRun<Ref<IZCLogItemCollection>>(buildID,
                                             [&](IZCBuildHistoryItemPrivate& item) {
                                               return item.FindActionsWithDescription(searchText);
                                             });
  }

  void WaitForBuildFinish() override {
    while (FBuildRunning.load() && FIsOpen.load()) Clock().WaitFor(&FEvent, 5);
  }

  void GetBuildHistoryIDs(bool getDeletedBuilds, TStringList& sl, bool ByDateDesc) override {
    if (FDBErrorCount.load() > 0) return;
    Locked<bool>([&](TZCLogArchiveDBImpl& log) {
      sl.Clear();
      std::string sql = std::string("SELECT ") + TZCBuildHistoryItem::HistoryColumns() + " FROM ZCBuildHistory ";
      if (!getDeletedBuilds) sql += "WHERE NOT coalesce(Deleted, 0) ";
      sql += ByDateDesc ? "ORDER BY StartTime DESC, rowid DESC" : "ORDER BY StartTime, rowid";
      TSQLiteStatement q(log.Database(), sql);
      while (q.Step()) {
        const String id = q.Text(5);
        sl.Add(id);
        if (!log.CachedBuildItem(id)) log.CacheBuildItem(id, Ref<IZCBuildHistoryItem>(Make<TZCBuildHistoryItem>(q, FConnection)));
      }
      return true;
    });
  }

  Ref<IZCBuildHistoryItem> GetBuildHistoryItemByID(const String& BuildID) override {
    return Locked<Ref<IZCBuildHistoryItem>>([&](TZCLogArchiveDBImpl& log) { return GetBuildLogByBuildID(log, BuildID); });
  }

  bool ExportBuildLog(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                      const String& projectFileName, String& outputFileName, TZCLogExportOptions options) override {
    return Export(buildID, [&](IZCBuildHistoryItemPrivate& item) {
      return item.ExportBuildLog(exportFormat, buildID, logTitle, projectFileName, outputFileName, options);
    });
  }
  bool ExportBuildLogTarget(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                            const String& projectFileName, const String& targetName, String& outputFileName,
                            TZCLogExportOptions options) override {
    return Export(buildID, [&](IZCBuildHistoryItemPrivate& item) {
      return item.ExportBuildLogTarget(exportFormat, buildID, logTitle, projectFileName, targetName, outputFileName,
                                       options);
    });
  }
  bool ExportBuildLogAction(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                            const String& projectFileName, const String& actionID, bool recurse,
                            String& outputFileName, TZCLogExportOptions options) override {
    return Export(buildID, [&](IZCBuildHistoryItemPrivate& item) {
      return item.ExportBuildLogAction(exportFormat, buildID, logTitle, projectFileName, actionID, recurse,
                                       outputFileName, options);
    });
  }

  Ref<IZCBuildHistoryItem> GetLatestBuildHistoryItem() override {
    return Locked<Ref<IZCBuildHistoryItem>>([&](TZCLogArchiveDBImpl& log) -> Ref<IZCBuildHistoryItem> {
      const String id = log.GetLatestBuildID();
      return id.empty() ? nullptr : GetBuildLogByBuildID(log, id);
    });
  }

  void DeleteBuildLog(const String& BuildID) override {
    Locked<bool>([&](TZCLogArchiveDBImpl& log) {
      InWriteTransaction(log.Database(), [&] { log.DeleteBuildLog(BuildID); });
      return true;
    });
  }

  Ref<IZCLogItemCollection> GetLogItems(const String& BuildID, Integer ParentLogID, bool IncludeHidden) override {
    return PerRun<Ref<IZCLogItemCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetLogItems(ParentLogID, IncludeHidden); });
  }
  Ref<IZCLogMessagesCollection> GetMessagesForLogItem(const String& BuildID, Integer LogID) override {
    return PerRun<Ref<IZCLogMessagesCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetMessagesForLogItem(LogID); });
  }
  Ref<IZCLogItemCollection> GetIgnoredActionsInError(const String& BuildID) override {
    return PerRun<Ref<IZCLogItemCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetIgnoredActionsInError(); });
  }
  Ref<IZCLogItemCollection> GetActionsInError(const String& BuildID, Integer ALimit) override {
    return PerRun<Ref<IZCLogItemCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetActionsInError(ALimit); });
  }
  Ref<IZCLogItemCollection> GetLastErrorAction(const String& BuildID) override {
    return PerRun<Ref<IZCLogItemCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetLastErrorAction(); });
  }
  Ref<IZCLogItemCollection> GetLogsForAction(const String& BuildID, const String& ActionID) override {
    return PerRun<Ref<IZCLogItemCollection>>(
        BuildID, [&](IZCBuildHistoryItemPrivate& item) { return item.GetLogsForAction(ActionID); });
  }
  Ref<IZCLogItem> GetLogEntry(const String& BuildID, Integer ActionLogID) override {
    return PerRun<Ref<IZCLogItem>>(BuildID,
                                   [&](IZCBuildHistoryItemPrivate& item) { return item.GetLogItem(ActionLogID); });
  }

  void GetBuildSuccessRatio(Integer& GoodBuilds, Integer& BadBuilds, TDateTime AFromDate,
                            TDateTime AToDate) override {
    GoodBuilds = BadBuilds = 0;
    Locked<bool>([&](TZCLogArchiveDBImpl& log) {
      TSQLiteStatement q(log.Database(), "SELECT coalesce(sum(Result <> 0), 0), coalesce(sum(Result = 0), 0) "
                                         "FROM ZCBuildHistory " + DateFilter(AFromDate, AToDate));
      BindDateFilter(q, AFromDate, AToDate);
      if (q.Step()) {
        GoodBuilds = static_cast<Integer>(q.Int(0));
        BadBuilds = static_cast<Integer>(q.Int(1));
      }
      return true;
    });
  }

  std::unique_ptr<TStatsList> GetBuildHistoryStats(TBuildStatsType AStatsType, bool AShowSuccess, bool AShowFail,
                                                   TDateTime AFromDate, TDateTime AToDate) override {
    return Locked<std::unique_ptr<TStatsList>>([&](TZCLogArchiveDBImpl& log) {
      auto list = std::make_unique<TStatsList>();
      using enum TBuildStatsType;
      switch (AStatsType) {
        case bsTimeOfDay:
          for (Integer h = 0; h < 24; ++h) list->AddStatsObject(new TStatsObj(IntToStr(h) + u":00", 0, 0));
          break;
        case bsDayOfWeek:
          for (const char16_t* name : DayNames) list->AddStatsObject(new TStatsObj(name, 0, 0));
          break;
        case bsByDay: break;
        case bsByWeek:
          for (Integer w = 1; w <= 53; ++w) list->AddStatsObject(new TStatsObj(IntToStr(w), 0, 0));
          break;
        case bsByMonth:
          for (const char16_t* name : MonthNames) list->AddStatsObject(new TStatsObj(name, 0, 0));
          break;
      }
      std::string sql = "SELECT StartTime, Result FROM ZCBuildHistory " + DateFilter(AFromDate, AToDate);
      if (AShowSuccess && !AShowFail) sql += " AND Result <> 0";
      if (AShowFail && !AShowSuccess) sql += " AND Result = 0";
      TSQLiteStatement q(log.Database(), sql);
      BindDateFilter(q, AFromDate, AToDate);
      while (q.Step()) {
        const TDateTime start = LogDateTimeValue(q.Text(0));
        Integer index = -1;
        Word year, month, day, hour, min, sec, msec;
        DecodeDateTime(start, year, month, day, hour, min, sec, msec);
        switch (AStatsType) {
          case bsTimeOfDay: index = hour; break;
          case bsDayOfWeek: index = (DayOfWeek(start) + 5) % 7; break;
          case bsByDay: {
            const String label = DateToStr(start);
            index = list->IndexOf(label);
            if (index < 0) index = list->AddStatsObject(new TStatsObj(label, 0, 0));
            break;
          }
          case bsByWeek: index = ISOWeekNumber(start) - 1; break;
          case bsByMonth: index = month - 1; break;
        }
        if (index < 0 || index >= list->Count()) continue;
        TStatsObj* bucket = list->GetStatObject(index);
        if (q.Int(1) != 0)
          ++bucket->Success;
        else
          ++bucket->Fail;
      }
      return list;
    });
  }

  // ---- the writer ----

  // Each write that goes in is also noted in FRun, so that a broken file's replacement can take the run on.
  void Receiver_StartBuild(const String& MessageText, TDateTime ADateTime, bool isRestart,
                           const String& AServerProjectID, bool isAutoStart, const String& AStartedBy) override {
    struct TRunning {
      std::atomic<bool>& Flag;
      ~TRunning() { Flag.store(true); }
    } running{FBuildRunning};
    FDBErrorCount.store(0);
    WriteLocked(FFieldsLock, FWriteError, String());
    {
      TLockGuard g(*FLock);
      LeaveLiveRun();
      FRun.Clear();
    }
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_StartBuild(MessageText, ADateTime, isRestart, AServerProjectID, isAutoStart, AStartedBy);
      // A log that takes no rows (no write bits) has no run going on in it.
      if (log.CurrentBuildID().empty()) return;
      FRun.Begin(log.CurrentBuildID(), MessageText, ADateTime, isAutoStart, AStartedBy);
      SetLiveRun(log.CurrentBuildID());
    });
  }

  void Receiver_EndBuild(bool BuildResult, TDateTime ADateTime, bool AIsStopped, const String& AActionIDInError,
                         Integer AActionIDInErrorInst) override {
    // A run that ends is no longer going on, whatever its end did: WaitForBuildFinish waits for this, and a run
    // whose end was not written reads as incomplete from now on.
    struct TEnded {
      TZCLogArchive& Archive;
      ~TEnded() {
        {
          TLockGuard g(*Archive.FLock);
          Archive.LeaveLiveRun();
        }
        Archive.FBuildRunning.store(false);
        Archive.FEvent.SetEvent();
      }
    } ended{*this};
    const Integer maximum = FMaxEntries.load();
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_EndBuild(BuildResult, ADateTime, maximum, AIsStopped, AActionIDInError, AActionIDInErrorInst);
      FRun.Clear();
    });
  }

  void Receiver_SetLogTitle(const String& MessageText) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_SetLogTitle(MessageText);
      FRun.SetTitle(SafeSQLString(MessageText));
    });
  }
  void Receiver_StartActionList(const String& ActionListID, const String& ParentActionID, const String& MessageText,
                                Integer AInstance, Integer AParentInstance, TDateTime ADateTime) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_StartActionList(ActionListID, ParentActionID, MessageText, AInstance, AParentInstance, ADateTime);
      FRun.Started({.List = true, .ID = ActionListID, .ParentID = ParentActionID, .Text = MessageText,
                    .Instance = AInstance, .ParentInstance = AParentInstance, .Start = ADateTime});
    });
  }
  void Receiver_LogTargetMessage(const String& AParentActionID, Integer AParentInstance, TStatusTag ATag,
                                 const String& AMessageText) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_LogTargetMessage(AParentActionID, AParentInstance, ATag, AMessageText);
    });
  }
  void Receiver_EndActionList(const String& ActionListID, Integer AActionListInstance, TDateTime ADateTime,
                              bool AResult) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_EndActionList(ActionListID, AActionListInstance, ADateTime, AResult);
      FRun.Ended(true, ActionListID, AActionListInstance);
    });
  }
  void Receiver_StartAction(const String& AActionID, const String& AOriginalActionID, const String& AParentActionID,
                            const String& AActionListID, const String& AActionName, const String& AActionType,
                            const String& AMessageText, Integer AInstance, Integer AParentInstance,
                            Integer AActionListInstance, TZCActionStatus AActionStatus, TDateTime ADateTime,
                            bool AHidden) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_StartAction(AActionID, AOriginalActionID, AParentActionID, AActionListID, AActionName, AActionType,
                               AMessageText, AInstance, AParentInstance, AActionListInstance, AActionStatus,
                               ADateTime, AHidden);
      if (!FRun.IsOpen()) return;
      FRun.Started({.ID = AActionID, .OriginalID = AOriginalActionID, .ParentID = AParentActionID,
                    .ListID = AActionListID, .Name = AActionName, .Type = AActionType, .Text = AMessageText,
                    .Instance = AInstance, .ParentInstance = AParentInstance, .ListInstance = AActionListInstance,
                    .Status = AActionStatus, .Start = ADateTime, .Hidden = AHidden});
    });
  }
  void Receiver_EndAction(const String& AActionID, const String& AActionListID, Integer AInstance,
                          Integer AActionListInstance, bool AActionResult, TZCActionStatus AActionStatus,
                          TDateTime ADateTime, bool bIsGroup) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_EndAction(AActionID, AActionListID, AInstance, AActionListInstance, AActionResult, AActionStatus,
                             ADateTime, bIsGroup);
      FRun.Ended(false, AActionID, AInstance);
      if (!AActionResult && !bIsGroup)
        if (TOpenRun::TRow* list = FRun.Find(true, AActionListID, AActionListInstance)) list->Failed = true;
    });
  }
  void Receiver_ActionChildrenDone(const String& AActionListID, Integer AActionListInstance, const String& AActionID,
                                   Integer AInstance, bool AHasChildErrors) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_ActionChildrenDone(AActionListID, AActionListInstance, AActionID, AInstance, AHasChildErrors);
      if (!AHasChildErrors) return;
      if (TOpenRun::TRow* action = FRun.Find(false, AActionID, AInstance)) action->ChildErrors = true;
      if (TOpenRun::TRow* list = FRun.Find(true, AActionListID, AActionListInstance)) list->ChildErrors = true;
    });
  }
  void Receiver_LogMessage(const String& AActionID, Integer AInstance, const String& AMessageText, TStatusTag ATag,
                           TDateTime ADateTime) override {
    Write([&](TZCLogArchiveDBImpl& log) { log.Receiver_LogMessage(AActionID, AInstance, AMessageText, ATag, ADateTime); });
  }
  void Receiver_StartMessageGroup(const String& AActionID, Integer AInstance, const String& AGroupName,
                                  TMessageGroupType AGroupType, TStatusTag ATag) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_StartMessageGroup(AActionID, AInstance, AGroupName, AGroupType, ATag);
    });
  }
  void Receiver_EndMessageGroup(const String& AActionID, Integer AInstance, TStatusTag ATag) override {
    Write([&](TZCLogArchiveDBImpl& log) { log.Receiver_EndMessageGroup(AActionID, AInstance, ATag); });
  }
  void Receiver_CommitLog() override {
    Write([&](TZCLogArchiveDBImpl& log) { log.Receiver_CommitLog(); });
  }
  void Receiver_SetActionLogTitle(const String& AActionID, Integer AInstance, const String& AMessage) override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_SetActionLogTitle(AActionID, AInstance, AMessage);
      FRun.Retitle(AActionID, AInstance, SafeSQLString(AMessage));
    });
  }
  void Receiver_TerminateBuildNOW() override {
    Write([&](TZCLogArchiveDBImpl& log) {
      log.Receiver_TerminateBuildNOW();
      LeaveLiveRun();
      FRun.Clear();
    });
  }

 private:
  // Under the lock: the default while no file is open. A database error, and any error of a write, is counted
  // and raised on; a query's own refusal (a run id without its row, say) is not: a host asking for the wrong
  // run must not stop the log of the run going on.
  template <class R, class F>
  R Locked(F&& f, bool writing = false) {
    try {
      TLockGuard g(*FLock);
      if (!FLog) return R();
      try {
        return f(*FLog);
      } catch (const EDatabaseError&) {
        FDBErrorCount.fetch_add(1);
        throw;
      } catch (...) {
        if (writing) FDBErrorCount.fetch_add(1);
        throw;
      }
    } catch (const Exception& e) {
      // A write's caller (the log receiver) recovers the file itself and writes again.
      if (!writing) RecoverDuringRun(e);
      throw;
    }
  }

  // A read that finds the file broken while a run is written moves it aside as a write would, so the run's
  // remaining rows go to the new file instead of being skipped without a word. Called without the lock.
  void RecoverDuringRun(const Exception& e) {
    if (!IsBrokenLogFileError(e)) return;
    {
      TLockGuard g(*FLock);
      if (!FRun.IsOpen()) return;
    }
    RecoverFromBrokenLogFile(e);
  }

  // Under the lock: the run being written now (its rows without an end read as stored), or none.
  void SetLiveRun(const String& buildID) {
    if (FConnection) FConnection->LiveBuildID = buildID;
  }
  // Under the lock, when the run is no longer going on: an item made while it was reads as it is now.
  void LeaveLiveRun() {
    if (FLog && FRun.IsOpen()) FLog->UncacheBuildItem(FRun.BuildID());
    SetLiveRun(String());
  }

  // A run writes nothing more after its first error, which is kept for the host.
  template <class F>
  void Write(F&& f) {
    if (FDBErrorCount.load() > 0) return;
    try {
      Locked<bool>(
          [&](TZCLogArchiveDBImpl& log) {
            if (const int code = FailNextLogWrite.Exchange(0))
              throw EDatabaseError(FromUTF8(sqlite3_errstr(code)) + u" (database \"" + log.FileName() + u"\")", code);
            f(log);
            return true;
          },
          true);
    } catch (const Exception& e) {
      std::lock_guard<std::mutex> g(FFieldsLock);
      if (FWriteError.empty()) FWriteError = e.Message();
      throw;
    }
  }

  // The caller holds the lock and a file is open.
  Ref<IZCBuildHistoryItem> GetBuildLogByBuildID(TZCLogArchiveDBImpl& log, const String& ABuildID) {
    if (Ref<IZCBuildHistoryItem> cached = Supports<IZCBuildHistoryItem>(log.CachedBuildItem(ABuildID).get()))
      return cached;
    Ref<IZCBuildHistoryItem> item(Make<TZCBuildHistoryItem>(ABuildID, FConnection));
    log.CacheBuildItem(ABuildID, item);
    return item;
  }

  template <class R, class F>
  R PerRun(const String& buildID, F&& f) {
    return Locked<R>([&](TZCLogArchiveDBImpl& log) -> R {
      Ref<IZCBuildHistoryItemPrivate> item = Supports<IZCBuildHistoryItemPrivate>(GetBuildLogByBuildID(log, buildID).get());
      return item ? f(*item) : R();
    });
  }

  template <class F>
  bool Export(const String& buildID, F&& f) {
    try {
      TLockGuard g(*FLock);
      Ref<IZCBuildHistoryItemPrivate> item;
      if (FLog) {
        try {
          item = Supports<IZCBuildHistoryItemPrivate>(GetBuildLogByBuildID(*FLog, buildID).get());
        } catch (const EDatabaseError&) {
          FDBErrorCount.fetch_add(1);
          throw;
        }
      }
      if (!item) throw Exception(u"Unabled to retrieve log for buildid [" + buildID + u"] - log file may be corrupted");
      return f(*item);
    } catch (const Exception& e) {
      RecoverDuringRun(e);
      throw;
    }
  }

  // Ended runs only (deleted ones count too); the whole last day counts.
  static std::string DateFilter(TDateTime from, TDateTime to) {
    std::string sql = "WHERE coalesce(EndTime, '') <> '' AND Result IS NOT NULL";
    if (from > 1.0) sql += " AND StartTime > ?1";
    if (to > 1.0) sql += " AND StartTime < ?2";
    return sql;
  }
  static void BindDateFilter(TSQLiteStatement& q, TDateTime from, TDateTime to) {
    if (from > 1.0) q.Bind(1, LogDateTimeText(from));
    if (to > 1.0) q.Bind(2, LogDateTimeText(to + 1));
  }

  // Under the lock. Raises what opening raised, with FErrorMessage set to its text.
  bool InnerOpen(const String& AFileName, bool AReadOnly, const TDBProgressCallback& progressCallback) {
    if (AFileName.empty()) throw EAssertionFailed(u"AFileName is blank");
    CloseFile();
    if (!IsZCLogArchiveDB(AFileName)) {
      WriteLocked(FFieldsLock, FErrorMessage, String(u"Log files must have extension : .log5"));
      return false;
    }
    WriteLocked(FFieldsLock, FFileName, AFileName);
    try {
      auto log = std::make_unique<TZCLogArchiveDBImpl>(AFileName, progressCallback, AReadOnly);
      RegisterLogSearchFunction(log->Database());
      FConnection = std::make_shared<TZCLogConnection>(FLock, &log->Database());
      {
        std::lock_guard<std::mutex> g(FFieldsLock);
        FOpenFileName = log->FileName();
      }
      FLog = std::move(log);
    } catch (const Exception& e) {
      WriteLocked(FFieldsLock, FErrorMessage, e.Message());
      throw;
    }
    FIsOpen.store(true);
    FDBErrorCount.store(0);
    return true;
  }

  // Under the lock; the items made from this file answer nothing from now on.
  void CloseFile() noexcept {
    if (FConnection) FConnection->Database = nullptr;
    FConnection.reset();
    FLog.reset();
    FIsOpen.store(false);
    std::lock_guard<std::mutex> g(FFieldsLock);
    FOpenFileName.clear();
  }

  std::shared_ptr<TCriticalSection> FLock = std::make_shared<TCriticalSection>();
  std::unique_ptr<TZCLogArchiveDBImpl> FLog;  // guarded by FLock
  TZCLogConnectionRef FConnection;             // guarded by FLock
  // The texts the unlocked getters read.
  std::mutex FFieldsLock;
  String FFileName;
  String FOpenFileName;
  String FErrorMessage;
  String FWriteError;
  String FRecoveryNotice;
  std::atomic<Integer> FMaxEntries{25};
  std::atomic<bool> FIsOpen{false};
  TEvent FEvent{false, false};
  std::atomic<bool> FBuildRunning{false};
  std::atomic<Cardinal> FDBErrorCount{0};
  TOpenRun FRun;  // guarded by FLock
};

Ref<IZCLogArchive> NewLogArchive() { return Make<TZCLogArchive>(); }

namespace {
void RegisterTypes() { TCoreIoCRegister::RegisterType<IZCLogArchive, TZCLogArchive>(false); }
KX_STARTUP_STEP(TStartupStep::LogArchive, RegisterTypes);
}  // namespace

}  // namespace Kestrix
