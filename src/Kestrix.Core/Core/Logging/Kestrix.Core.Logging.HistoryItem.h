// The objects a host reads a run's log through: one build history item per run, answering the queries over the
// run's rows, and the log items and message items those queries return.
#pragma once

#include <memory>

#include "Core/Kestrix.Core.Types.h"
#include "RTL/SyncObjs.h"
#include "RTL/System.h"

namespace Kestrix {

enum class TStatusTag : Byte;
enum class TZCActionStatus : Byte;
enum TExportFormat : Byte;
class TSQLiteDatabase;
class TSQLiteStatement;
struct IInterfacedStringList;

KX_ENUM(TLogItemType, Byte, liAction, liActionList)

// One row of the log table; it never changes once made.
struct IZCLogItem : virtual IInterface {
  KX_INTERFACE(IZCLogItem, "{8AE03CBF-AF39-4C77-9B05-0E793BA2BC15}")
  virtual String GetLogTitle() = 0;
  virtual TDateTime GetStartTime() = 0;
  virtual TDateTime GetEndTime() = 0;
  // End minus start, also for a row that has no end yet.
  virtual TDateTime GetRunTime() = 0;
  virtual String GetActionID() = 0;
  virtual Integer GetInstance() = 0;
  // False for a row without an end whose run is not going on (its host is gone); a row of the run being written
  // reads as stored.
  virtual bool GetResult() = 0;
  virtual Integer GetLogID() = 0;
  virtual TZCActionStatus GetStatus() = 0;
  virtual bool GetHasChildActions() = 0;
  virtual bool GetHasMessages() = 0;
  virtual String GetActionType() = 0;
  virtual TLogItemType GetLogItemType() = 0;
  virtual Integer GetParentLogID() = 0;
};

struct IZCLogItemCollection : virtual IInterface {
  KX_INTERFACE(IZCLogItemCollection, "{139D207A-3E29-4F43-98A5-D42CE6226EFA}")
  virtual Integer GetCount() = 0;
  // Raises EStringListError for an index outside 0 .. count - 1.
  virtual Ref<IZCLogItem> GetLogItem(Integer index) = 0;
  virtual TObject* GetImplementation() = 0;
};

struct IZCLogMessageItem : virtual IInterface {
  KX_INTERFACE(IZCLogMessageItem, "{DF1A39D7-318D-4E55-9B30-019DF473751E}")
  virtual String GetText() = 0;
  virtual TStatusTag GetStatusTag() = 0;
};

struct IZCLogMessagesCollection : virtual IInterface {
  KX_INTERFACE(IZCLogMessagesCollection, "{5D1F2A2B-D923-445F-BB7E-32258812700C}")
  virtual Integer GetCount() = 0;
  virtual Ref<IZCLogMessageItem> GetLogMessageItem(Integer index) = 0;
  virtual TObject* GetImplementation() = 0;
};

// One run of the history; its values are read once, when the item is made.
struct IZCBuildHistoryItem : virtual IInterface {
  KX_INTERFACE(IZCBuildHistoryItem, "{90944ED3-B783-454C-921D-AF0B25F84131}")
  virtual String GetBuildTitle() = 0;
  virtual TDateTime GetStartTime() = 0;
  virtual TDateTime GetEndTime() = 0;
  // For a run without end, now minus start.
  virtual TDateTime GetRunTime() = 0;
  virtual String GetBuildID() = 0;
  // False for a run without an end that is not going on: incomplete, whatever its start wrote. The run being
  // written reads as stored.
  virtual bool GetResult() = 0;
  virtual Integer GetLogID() = 0;
  virtual bool GetDeleted() = 0;
  virtual Integer GetTotalActions() = 0;
  virtual Integer GetErrorActions() = 0;
  virtual Integer GetSuccessfulActions() = 0;
  virtual Integer GetSkippedActions() = 0;
  virtual Integer GetIgnoredErrors() = 0;
};

// The queries over the run's rows. A collection query answers nil when no row matches (the messages query an
// empty collection instead), and nil once the log file the item came from is closed.
struct IZCBuildHistoryItemPrivate : virtual IInterface {
  KX_INTERFACE(IZCBuildHistoryItemPrivate, "{0552D47B-7405-4218-9CFF-E9F52FBAEAC9}")
  virtual Ref<IZCLogItemCollection> GetLogItems(Integer ParentLogID, bool IncludeHidden) = 0;
  virtual Ref<IZCLogItem> GetLogItem(Integer ALogID) = 0;
  virtual Ref<IZCLogMessagesCollection> GetMessagesForLogItem(Integer LogID) = 0;
  virtual Ref<IZCLogItemCollection> GetLastErrorAction() = 0;
  virtual Ref<IZCLogItemCollection> GetActionsInError(Integer ALimit) = 0;
  virtual Ref<IZCLogItemCollection> GetIgnoredActionsInError() = 0;
  virtual Ref<IZCLogItemCollection> FindActionsWithDescription(const String& searchText) = 0;
  virtual Ref<IZCLogItemCollection> GetLogsForAction(const String& actionID) = 0;
  virtual bool ExportBuildLog(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                              const String& projectFileName, String& outputFileName,
                              TZCLogExportOptions options) = 0;
  virtual bool ExportBuildLogTarget(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                                    const String& projectFileName, const String& targetID, String& outputFileName,
                                    TZCLogExportOptions options) = 0;
  virtual bool ExportBuildLogAction(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                                    const String& projectFileName, const String& actionID, bool recurse,
                                    String& outputFileName, TZCLogExportOptions options) = 0;
};

// What an archive shares with the items it made: its lock and the connection of the file it has open. The
// archive clears the connection (under the lock) before it closes the file, so an item that outlives the file
// answers nothing instead of reaching a closed database; each open file gets a connection of its own.
struct TZCLogConnection {
  explicit TZCLogConnection(std::shared_ptr<TCriticalSection> lock, TSQLiteDatabase* database)
      : Lock(std::move(lock)), Database(database) {}
  std::shared_ptr<TCriticalSection> Lock;
  TSQLiteDatabase* Database;  // guarded by Lock
  // The run this archive is writing now, empty between runs (guarded by Lock). The archive holds the log's lock
  // file, so no other host can be writing it: every other run without an end was cut short.
  String LiveBuildID;
  bool IsLive(StringView buildID) const;
};
using TZCLogConnectionRef = std::shared_ptr<TZCLogConnection>;

// Registers zc_icontains(text, part) on the connection: whether part occurs in text, ignoring case the Unicode
// way (SQLite's LIKE folds ASCII only, and needs "%" and "_" escaped).
void RegisterLogSearchFunction(TSQLiteDatabase& db);

class TZCLogItem : public TInterfacedObject, public virtual IZCLogItem {
 public:
  // From the current row of a query of the log table's item columns, on the connection it was read through (the
  // rows of the run being written read as stored).
  TZCLogItem(const TSQLiteStatement& row, const TZCLogConnection& connection);
  String GetLogTitle() override { return FLogTitle; }
  TDateTime GetStartTime() override { return FStartTime; }
  TDateTime GetEndTime() override { return FEndTime; }
  TDateTime GetRunTime() override { return FEndTime - FStartTime; }
  String GetActionID() override { return FActionID; }
  Integer GetInstance() override { return FInstance; }
  bool GetResult() override { return FResult; }
  Integer GetLogID() override { return FLogID; }
  TZCActionStatus GetStatus() override { return FStatus; }
  bool GetHasChildActions() override { return FHasChildActions; }
  bool GetHasMessages() override { return FHasMessages; }
  String GetActionType() override { return FActionType; }
  TLogItemType GetLogItemType() override { return FLogItemType; }
  Integer GetParentLogID() override { return FParentLogID; }

 private:
  String FActionID;
  TDateTime FEndTime = 0;
  Integer FInstance = 0;
  String FLogTitle;
  bool FResult = false;
  TDateTime FStartTime = 0;
  Integer FLogID = 0;
  Integer FParentLogID = 0;
  TZCActionStatus FStatus{};
  bool FHasChildActions = false;
  bool FHasMessages = true;
  String FActionType;
  TLogItemType FLogItemType = TLogItemType::liAction;
};

class TZCLogItemCollection : public TInterfacedObject, public virtual IZCLogItemCollection {
 public:
  TZCLogItemCollection();
  void Add(const Ref<IZCLogItem>& item);
  Integer GetCount() override;
  Ref<IZCLogItem> GetLogItem(Integer index) override;
  TObject* GetImplementation() override { return this; }

 private:
  Ref<IInterfacedStringList> FLogItems;
};

class TZCLogMessageItem : public TInterfacedObject, public virtual IZCLogMessageItem {
 public:
  TZCLogMessageItem(const String& text, TStatusTag tag) : FText(text), FStatusTag(tag) {}
  String GetText() override { return FText; }
  TStatusTag GetStatusTag() override { return FStatusTag; }

 private:
  String FText;
  TStatusTag FStatusTag;
};

class TZCLogMessagesCollection : public TInterfacedObject, public virtual IZCLogMessagesCollection {
 public:
  TZCLogMessagesCollection();
  void Add(const Ref<IZCLogMessageItem>& item);
  Integer GetCount() override;
  Ref<IZCLogMessageItem> GetLogMessageItem(Integer index) override;
  TObject* GetImplementation() override { return this; }

 private:
  Ref<IInterfacedStringList> FMessageItems;
};

class TZCBuildHistoryItem : public TInterfacedObject,
                            public virtual IZCBuildHistoryItem,
                            public virtual IZCBuildHistoryItemPrivate {
 public:
  // Loads the run's history row; "Invalid record count loading history item. BuildID:…" unless exactly one.
  // The caller holds the connection's lock.
  TZCBuildHistoryItem(const String& ABuildID, TZCLogConnectionRef AConnection);
  // From the current row of a query of the history table's columns (HistoryColumns), without reading again.
  TZCBuildHistoryItem(const TSQLiteStatement& AFields, TZCLogConnectionRef AConnection);

  // The history columns the second constructor reads, in its order.
  static const char* HistoryColumns();

  String GetBuildTitle() override { return FLogTitle; }
  TDateTime GetStartTime() override { return FStartTime; }
  TDateTime GetEndTime() override { return FEndTime; }
  TDateTime GetRunTime() override;
  String GetBuildID() override { return FBuildID; }
  bool GetResult() override { return FResult; }
  Integer GetLogID() override { return FLogID; }
  bool GetDeleted() override { return FDeleted; }
  Integer GetTotalActions() override { return FTotalActions; }
  Integer GetErrorActions() override { return FErrorActions; }
  Integer GetSuccessfulActions() override { return FSuccessfulActions; }
  Integer GetSkippedActions() override { return FSkippedActions; }
  Integer GetIgnoredErrors() override { return FIgnoredActions; }

  Ref<IZCLogItemCollection> GetLogItems(Integer ParentLogID, bool IncludeHidden) override;
  Ref<IZCLogItem> GetLogItem(Integer ALogID) override;
  Ref<IZCLogMessagesCollection> GetMessagesForLogItem(Integer LogID) override;
  Ref<IZCLogItemCollection> GetLastErrorAction() override;
  Ref<IZCLogItemCollection> GetActionsInError(Integer ALimit) override;
  Ref<IZCLogItemCollection> GetIgnoredActionsInError() override;
  Ref<IZCLogItemCollection> FindActionsWithDescription(const String& searchText) override;
  Ref<IZCLogItemCollection> GetLogsForAction(const String& actionID) override;
  bool ExportBuildLog(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                      const String& projectFileName, String& outputFileName, TZCLogExportOptions options) override;
  bool ExportBuildLogTarget(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                            const String& projectFileName, const String& targetID, String& outputFileName,
                            TZCLogExportOptions options) override;
  bool ExportBuildLogAction(TExportFormat exportFormat, const String& buildID, const String& logTitle,
                            const String& projectFileName, const String& actionID, bool recurse,
                            String& outputFileName, TZCLogExportOptions options) override;

 private:
  void GetValuesFromRow(const TSQLiteStatement& row);
  // Runs the query (sql over the item columns, ?1 bound to the run id, then the extra texts or numbers) under
  // the connection's lock; nil when nothing matches or the file is closed.
  template <class Bind>
  Ref<IZCLogItemCollection> GetLogActions(const char* sql, Bind&& bind);

  // The text (xml false) and XML exports (HistoryExport unit).
  bool DoExport(bool xml, const String& logTitle, const String& projectFileName, const String& actionID,
                const String& targetID, bool recurse, String& outputFileName, TZCLogExportOptions options);

  TZCLogConnectionRef FConnection;
  String FBuildID;
  Integer FLogID = 0;
  TDateTime FStartTime = 0, FEndTime = 0;
  bool FResult = false;
  String FLogTitle;
  bool FDeleted = false;
  Integer FErrorActions = 0, FIgnoredActions = 0, FSkippedActions = 0, FSuccessfulActions = 0, FTotalActions = 0;
};

}  // namespace Kestrix
