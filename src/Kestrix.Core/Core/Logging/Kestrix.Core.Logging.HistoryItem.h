// The objects a host reads a run's log through: one build history item per run, answering the queries over the
// run's rows, and the log items and message items those queries return.
#pragma once

#include "Core/Kestrix.Core.Types.h"
#include "RTL/System.h"

namespace Kestrix {

enum class TStatusTag : Byte;
enum class TZCActionStatus : Byte;
enum TExportFormat : Byte;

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

}  // namespace Kestrix
