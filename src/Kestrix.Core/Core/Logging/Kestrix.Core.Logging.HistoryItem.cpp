/*
 * Reads one run and its log rows from the SQLite log and hands them out as item and message
 * collections. A history item loads its own values once, from its id or from a row already
 * selected, and runs a query for each later request. Most list queries go through GetLogActions,
 * which takes the connection's lock, checks that the database is still open and binds the run's id
 * as ?1. The connection is shared and may be closed while items live on. It also says which run is
 * being written now, which decides whether a row without an end can count as successful.
 */
#include "Core/Logging/Kestrix.Core.Logging.HistoryItem.h"

#include "Core/Actions/Kestrix.Core.Actions.Base.h"
#include "Core/Actions/Kestrix.Core.Actions.Types.h"
#include "Core/Classes/Kestrix.Core.Classes.InterfacedStringList.h"
#include "Core/Logging/Kestrix.Core.Logging.ArchiveDB.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "Core/Utils/Kestrix.Core.Utils.Strings.h"
#include "RTL/Clock.h"

namespace Kestrix {

namespace {

// The columns a log item is made from, in TZCLogItem's order.
#define KX_LOG_ITEM_COLUMNS                                                                                    \
  "SELECT LogID, ParentID, ActionID, Instance, LogType, StartTime, EndTime, Result, ItemName, ActionType, Status, " \
  "BuildID FROM ZCLog "

// Both sides are lowered on each call, so neither needs preparing. An empty part matches every
// text.
bool ContainsIgnoringCase(StringView text, StringView part) {
  return part.empty() || AnsiLowerCase(text).find(AnsiLowerCase(part)) != String::npos;
}

}  // namespace

// SQLite functions belong to one connection, so this must run on a database before
// FindActionsWithDescription does; otherwise its SQL cannot be prepared.
void RegisterLogSearchFunction(TSQLiteDatabase& db) { db.RegisterTextPredicate("zc_icontains", &ContainsIgnoringCase); }

// An empty LiveBuildID means no run is being written; without that test it would match an empty
// buildID.
bool TZCLogConnection::IsLive(StringView buildID) const {
  return !LiveBuildID.empty() && SameText(LiveBuildID, buildID);
}

// ---- log items -----------------------------------------------------------------------------------------------

TZCLogItem::TZCLogItem(const TSQLiteStatement& row, const TZCLogConnection& connection)
    : FActionID(row.Text(2)),
      FEndTime(LogDateTimeValue(row.Text(6))),
      FInstance(static_cast<Integer>(row.Int(3))),
      FLogTitle(row.Text(8)),
      // A row without an end of a run that is not going on was cut short: it has not succeeded.
      FResult(row.Int(7) != 0 && (FEndTime != 0 || connection.IsLive(row.Text(11)))),
      FStartTime(LogDateTimeValue(row.Text(5))),
      FLogID(static_cast<Integer>(row.Int(0))),
      FParentLogID(static_cast<Integer>(row.Int(1))),
      FStatus(static_cast<TZCActionStatus>(static_cast<Byte>(row.Int(10)))),
      FActionType(row.Text(9)),
      FLogItemType(row.Int(4) == 2 ? TLogItemType::liActionList : TLogItemType::liAction) {}

TZCLogItemCollection::TZCLogItemCollection() : FLogItems(TInterfacedStringList::Create()) {}

// The LogID as text is the entry's string and the item its object; GetLogItem looks up by
// position, not by LogID.
void TZCLogItemCollection::Add(const Ref<IZCLogItem>& item) { FLogItems->AddObject(IntToStr(item->GetLogID()), item); }

Integer TZCLogItemCollection::GetCount() { return FLogItems->GetCount(); }

Ref<IZCLogItem> TZCLogItemCollection::GetLogItem(Integer index) {
  return Supports<IZCLogItem>(FLogItems->GetObject(index).get());
}

TZCLogMessagesCollection::TZCLogMessagesCollection() : FMessageItems(TInterfacedStringList::Create()) {}

void TZCLogMessagesCollection::Add(const Ref<IZCLogMessageItem>& item) { FMessageItems->AddObject(String(), item); }

Integer TZCLogMessagesCollection::GetCount() { return FMessageItems->GetCount(); }

Ref<IZCLogMessageItem> TZCLogMessagesCollection::GetLogMessageItem(Integer index) {
  return Supports<IZCLogMessageItem>(FMessageItems->GetObject(index).get());
}

// ---- the history item ----------------------------------------------------------------------------------------

const char* TZCBuildHistoryItem::HistoryColumns() {
  // GetValuesFromRow reads by position in this order, so change both together. Whoever passes a
  // row to the second constructor must select these columns as well.
  return "LogID, StartTime, EndTime, Result, BuildTitle, BuildID, Deleted, ErrorActions, IgnoredActions, "
         "SkippedActions, SuccessfulActions, TotalActions";
}

TZCBuildHistoryItem::TZCBuildHistoryItem(const String& ABuildID, TZCLogConnectionRef AConnection)
    : FConnection(std::move(AConnection)), FBuildID(ABuildID) {
  if (!FConnection || !FConnection->Database) throw EAssertionFailed(u"The history item needs an open log");
  TSQLiteStatement q(*FConnection->Database,
                     std::string("SELECT ") + HistoryColumns() + " FROM ZCBuildHistory WHERE BuildID = ?1");
  q.Bind(1, ABuildID);
  Integer rows = 0;
  // Steps to the end to count the rows, but loads the first alone. No row or several rows both
  // throw, with the count in the text.
  while (q.Step()) {
    if (++rows == 1) GetValuesFromRow(q);
  }
  if (rows != 1)
    throw Exception(u"Invalid record count loading history item. BuildID:" + ABuildID + u" RecordCount: " +
                    IntToStr(rows));
}

// The row must already be stepped to; it is read during construction and not kept.
TZCBuildHistoryItem::TZCBuildHistoryItem(const TSQLiteStatement& AFields, TZCLogConnectionRef AConnection)
    : FConnection(std::move(AConnection)) {
  GetValuesFromRow(AFields);
}

void TZCBuildHistoryItem::GetValuesFromRow(const TSQLiteStatement& row) {
  FLogID = static_cast<Integer>(row.Int(0));
  FStartTime = LogDateTimeValue(row.Text(1));
  FEndTime = LogDateTimeValue(row.Text(2));
  FLogTitle = row.Text(4);
  // The id and the end time have to be set before FResult below, which uses both.
  FBuildID = row.Text(5);
  // A run without an end whose host is gone was cut short, never a success: its start wrote Result. The run
  // being written reads as it stands.
  FResult = row.Int(3) != 0 && (FEndTime != 0 || FConnection->IsLive(FBuildID));
  FDeleted = row.Int(6) != 0;
  FErrorActions = static_cast<Integer>(row.Int(7));
  FIgnoredActions = static_cast<Integer>(row.Int(8));
  FSkippedActions = static_cast<Integer>(row.Int(9));
  FSuccessfulActions = static_cast<Integer>(row.Int(10));
  FTotalActions = static_cast<Integer>(row.Int(11));
}

// The end is the one read at construction, so for a run loaded without an end the value grows from
// call to call, even after the run has finished.
TDateTime TZCBuildHistoryItem::GetRunTime() {
  return (FEndTime == 0 ? Clock().Now() : FEndTime) - FStartTime;
}

template <class Bind>
Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetLogActions(const char* sql, Bind&& bind) {
  // The SQL must use ?1 for the run's id; bind fills in further parameters. The lock is held while
  // the rows are read, and the items copy their values from the row while it is current.
  TLockGuard g(*FConnection->Lock);
  if (!FConnection->Database) return nullptr;
  TSQLiteStatement q(*FConnection->Database, sql);
  q.Bind(1, FBuildID);
  bind(q);
  // Made at the first row, so an empty result is a null reference, as is a closed log. Callers
  // have to test for null rather than for a count of 0.
  Ref<TZCLogItemCollection> result;
  while (q.Step()) {
    if (!result) result = Make<TZCLogItemCollection>();
    result->Add(Make<TZCLogItem>(q, *FConnection));
  }
  return result;
}

Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetLogItems(Integer ParentLogID, bool IncludeHidden) {
  // Rows of LogType 1 are left out in both queries. A null in Hidden counts as not hidden.
  if (ParentLogID <= 0) throw EAssertionFailed(u"ParentLogID must be above 0");
  const auto bind = [&](TSQLiteStatement& q) { q.Bind(2, ParentLogID); };
  if (IncludeHidden)
    return GetLogActions(KX_LOG_ITEM_COLUMNS "WHERE BuildID = ?1 AND ParentID = ?2 AND LogType <> 1 ORDER BY LogID",
                         bind);
  // Failed rows show even when hidden.
  return GetLogActions(KX_LOG_ITEM_COLUMNS
                       "WHERE BuildID = ?1 AND ParentID = ?2 AND LogType <> 1 "
                       "AND (NOT coalesce(Hidden, 0) OR Status IN (6, 7)) ORDER BY LogID",
                       bind);
}

Ref<IZCLogItem> TZCBuildHistoryItem::GetLogItem(Integer ALogID) {
  TLockGuard g(*FConnection->Lock);
  if (!FConnection->Database) return nullptr;
  // Searches by LogID alone, without the run's id. The item is built before the second step, which
  // moves the statement off its row; a second match gives null.
  TSQLiteStatement q(*FConnection->Database, KX_LOG_ITEM_COLUMNS "WHERE LogID = ?1");
  q.Bind(1, ALogID);
  if (!q.Step()) return nullptr;
  Ref<IZCLogItem> item = Make<TZCLogItem>(q, *FConnection);
  return q.Step() ? nullptr : item;
}

Ref<IZCLogMessagesCollection> TZCBuildHistoryItem::GetMessagesForLogItem(Integer LogID) {
  // Unlike the log item queries, this returns an empty collection when there is nothing to read or
  // the log is closed.
  Ref<TZCLogMessagesCollection> result = Make<TZCLogMessagesCollection>();
  TLockGuard g(*FConnection->Lock);
  if (!FConnection->Database) return result;
  TSQLiteStatement q(*FConnection->Database, "SELECT Message, Tag FROM ZCMessages WHERE ParentID = ?1 ORDER BY MessageID");
  q.Bind(1, LogID);
  while (q.Step()) {
    const auto tag = static_cast<TStatusTag>(static_cast<Byte>(q.Int(1)));
    // A stored message of several lines becomes one item per line, each with the message's tag, so
    // the count can exceed the number of stored messages.
    SplitStr(q.Text(0), [&](const String& line) { result->Add(Make<TZCLogMessageItem>(line, tag)); });
  }
  return result;
}

// Gives a collection of one item, or null if nothing failed.
Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetLastErrorAction() { return GetActionsInError(1); }

Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetActionsInError(Integer ALimit) {
#define KX_ERROR_ROWS KX_LOG_ITEM_COLUMNS "WHERE BuildID = ?1 AND NOT coalesce(Result, 0) AND LogType > 2 AND coalesce(Status, -1) NOT IN (4, 9) "
  // With errors at LogID 5, 9 and 12, a limit of 0 gives all three, 1 gives the last, 12, and 2
  // gives the first two, 5 and 9. A null Result counts as failed. A null Status is turned into -1,
  // because null NOT IN (4, 9) is null in SQL and would drop the row.
  if (ALimit <= 0) return GetLogActions(KX_ERROR_ROWS "ORDER BY LogID", [](TSQLiteStatement&) {});
  if (ALimit == 1) return GetLogActions(KX_ERROR_ROWS "ORDER BY LogID DESC LIMIT 1", [](TSQLiteStatement&) {});
  return GetLogActions(KX_ERROR_ROWS "ORDER BY LogID LIMIT ?2", [&](TSQLiteStatement& q) { q.Bind(2, ALimit); });
#undef KX_ERROR_ROWS
}

Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetIgnoredActionsInError() {
  // Status 7 is the one the export writes as "Error Ignored".
  return GetLogActions(KX_LOG_ITEM_COLUMNS "WHERE BuildID = ?1 AND Status = 7 AND LogType > 2 ORDER BY LogID",
                       [](TSQLiteStatement&) {});
}

Ref<IZCLogItemCollection> TZCBuildHistoryItem::FindActionsWithDescription(const String& searchText) {
  // The text is matched as it is: through zc_icontains, quotes, "%" and "_" are plain characters.
  const auto bindRest = [](size_t skip, const String& text) {
    // The lambda owns its copy of the remaining text. The skip must equal the length of the
    // prefix: "action:copy" with 7 leaves "copy". A blank after the colon stays part of the
    // search.
    return [rest = text.substr(skip)](TSQLiteStatement& q) { q.Bind(2, rest); };
  };
  if (StartsText(u"action:", searchText))
    return GetLogActions(KX_LOG_ITEM_COLUMNS
                         "WHERE BuildID = ?1 AND LogType > 2 AND zc_icontains(ItemName, ?2) ORDER BY LogID",
                         bindRest(7, searchText));
  if (StartsText(u"message:", searchText))
    return GetLogActions(KX_LOG_ITEM_COLUMNS
                         "WHERE LogID IN (SELECT l.LogID FROM ZCLog l JOIN ZCMessages m ON m.ParentID = l.LogID "
                         "WHERE l.BuildID = ?1 AND zc_icontains(m.Message, ?2)) ORDER BY LogID",
                         bindRest(8, searchText));
  // Without a prefix, messages and item names are both searched. The two conditions are joined by
  // OR over ZCLog, so a row that matches in its name and in several messages still comes once.
  return GetLogActions(KX_LOG_ITEM_COLUMNS
                       "WHERE LogID IN (SELECT l.LogID FROM ZCLog l JOIN ZCMessages m ON m.ParentID = l.LogID "
                       "WHERE l.BuildID = ?1 AND zc_icontains(m.Message, ?2)) "
                       "OR (BuildID = ?1 AND LogType > 2 AND zc_icontains(ItemName, ?2)) ORDER BY LogID",
                       bindRest(0, searchText));
}

// An action that ran more than once in this run gives one item per run of it, in LogID order.
Ref<IZCLogItemCollection> TZCBuildHistoryItem::GetLogsForAction(const String& actionID) {
  return GetLogActions(KX_LOG_ITEM_COLUMNS "WHERE BuildID = ?1 AND LogType > 2 AND ActionID = ?2 ORDER BY LogID",
                       [&](TSQLiteStatement& q) { q.Bind(2, actionID); });
}

}  // namespace Kestrix
