#include "Core/Logging/Kestrix.Core.Logging.UpgradeScripts.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"

namespace Kestrix {

namespace {

struct TIndexLayout {
  const char* Name;
  const char* Definition;  // what follows the index name in CREATE INDEX
  bool Unique;
};

struct TTableLayout {
  const char* Name;
  const char* Columns;
  std::vector<TIndexLayout> Indexes;
};

// GUIDs are braced text compared ignoring case; Booleans are 0 and 1 (NULL reads as false); date-times are
// local text "YYYY-MM-DD HH:MM:SS.SSS", which sorts as it reads. AUTOINCREMENT: ids are never reused.
const std::vector<TTableLayout>& LatestLayout() {
  static const std::vector<TTableLayout> layout = {
      {"ZCLog",
       "LogID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID INTEGER, BuildID TEXT COLLATE NOCASE, "
       "ActionID TEXT COLLATE NOCASE, OriginalActionID TEXT COLLATE NOCASE, Instance INTEGER, LogType INTEGER, "
       "StartTime TEXT, EndTime TEXT, Result INTEGER, ItemName TEXT, ActionName TEXT, ActionType TEXT, "
       "Status INTEGER, Hidden INTEGER, HasChildErrors INTEGER",
       {{"ZCLog Xref BuildID ActionID Instance", "(BuildID, ActionID, Instance)", true},
        {"ZCLog BuildID Index", "(BuildID)", false},
        {"ZCLog LogID Index", "(LogID)", true},
        {"ZCLog ParentID Index", "(ParentID)", false},
        {"ZCLog Composite LogID and ParentID", "(LogID, ParentID)", false},
        {"ZCLog Composite ParentID and LogID", "(ParentID, LogID)", false},
        {"ZCLog Composite ParentID and BuildID", "(ParentID, BuildID)", false}}},
      {"ZCMessages", "MessageID INTEGER PRIMARY KEY AUTOINCREMENT, ParentID INTEGER, Message TEXT, Tag INTEGER",
       {{"ZCMessages ParentID Index", "(ParentID)", false}, {"ZCMessages MessageID Index", "(MessageID)", true}}},
      {"ZCAdmin", "Property TEXT, IntValue INTEGER", {}},
      {"ZCBuildHistory",
       "BuildID TEXT NOT NULL COLLATE NOCASE, LogID INTEGER, StartTime TEXT, EndTime TEXT, Result INTEGER, "
       "Deleted INTEGER, BuildAutoStarted INTEGER, BuildStopped INTEGER, StartedBy TEXT, BuildTitle TEXT, "
       "UserNotes TEXT, ErrorActionID TEXT COLLATE NOCASE, LastError TEXT, TotalActions INTEGER, "
       "SuccessfulActions INTEGER, SkippedActions INTEGER, ErrorActions INTEGER, IgnoredActions INTEGER",
       {{"ZCBuildHistory BuildID Index", "(BuildID)", false}}},
  };
  return layout;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

void CreateTable(TSQLiteDatabase& db, const TTableLayout& t, const std::string& name) {
  db.Exec("CREATE TABLE " + Quoted(name) + " (" + t.Columns + ") STRICT");
}

void CreateIndexes(TSQLiteDatabase& db, const TTableLayout& t) {
  for (const TIndexLayout& i : t.Indexes)
    db.Exec(std::string(i.Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + Quoted(i.Name) + " ON " +
            Quoted(t.Name) + " " + i.Definition);
}

// What decides whether a table must be rebuilt: strictness, each column's name, type, required flag and key
// flag in order, and the index names with their key columns.
std::string Signature(TSQLiteDatabase& db, std::string_view table) {
  std::string sig;
  {
    TSQLiteStatement q(db, "SELECT strict FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    q.BindUTF8(1, table);
    if (!q.Step()) return std::string();
    sig = q.Int(0) ? "strict;" : "plain;";
  }
  {
    TSQLiteStatement q(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
    q.BindUTF8(1, table);
    while (q.Step())
      sig += q.UTF8(0) + " " + q.UTF8(1) + " " + std::to_string(q.Int(2)) + std::to_string(q.Int(3)) + ";";
  }
  std::vector<std::string> indexes;
  {
    TSQLiteStatement q(db,
                       "SELECT l.name, l.\"unique\", group_concat(i.name, ',') FROM pragma_index_list(?1) AS l, "
                       "pragma_index_info(l.name) AS i WHERE l.origin = 'c' GROUP BY l.name");
    q.BindUTF8(1, table);
    while (q.Step()) indexes.push_back(q.UTF8(0) + " " + std::to_string(q.Int(1)) + " " + q.UTF8(2));
  }
  std::sort(indexes.begin(), indexes.end());
  for (const std::string& i : indexes) sig += "|" + i;
  return sig;
}

// The signatures of the current layout, taken once from a database built in memory.
const std::map<std::string, std::string>& LatestSignatures() {
  static const std::map<std::string, std::string> sigs = [] {
    TSQLiteDatabase mem(u":memory:");
    std::map<std::string, std::string> result;
    for (const TTableLayout& t : LatestLayout()) {
      CreateTable(mem, t, t.Name);
      CreateIndexes(mem, t);
      result[t.Name] = Signature(mem, t.Name);
    }
    return result;
  }();
  return sigs;
}

void Report(const TDBProgressCallback& cb, Integer percent, bool close) {
  if (cb) cb(u"Upgrading Log File...", percent, close);
}

void StoreVersion(TSQLiteDatabase& db, Integer version) {
  TSQLiteStatement& q = db.Cached("UPDATE ZCAdmin SET IntValue = ?1 WHERE Property = 'Version'");
  q.Bind(1, version).Run();
}

bool HasColumn(TSQLiteDatabase& db, std::string_view table, std::string_view column) {
  const std::vector<std::string> cols = db.ColumnNames(table);
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

// One transaction for every table: a table that differs from the layout is rebuilt under a new name, the
// columns of the same name are copied (and each renamed column from its old name), then the old table goes and
// the new one takes its name. A kill at any moment leaves the old layout or the new one. A renamed column is
// filled from its old name where it is empty. newVersion, when not 0, is stored in the same transaction.
void Restructure(TSQLiteDatabase& db, const std::map<std::string, std::string>& renamedFrom,
                 const TDBProgressCallback& cb, Integer newVersion) {
  TSQLiteTransaction tx(db);
  const auto& layout = LatestLayout();
  Integer done = 0;
  for (const TTableLayout& t : layout) {
    const std::string current = Signature(db, t.Name);
    if (current == LatestSignatures().at(t.Name)) {
      Report(cb, ++done * 100 / static_cast<Integer>(layout.size()), false);
      continue;
    }
    if (current.empty()) {
      CreateTable(db, t, t.Name);
      CreateIndexes(db, t);
      Report(cb, ++done * 100 / static_cast<Integer>(layout.size()), false);
      continue;
    }
    const std::string temp = std::string(t.Name) + "_restructure";
    db.Exec("DROP TABLE IF EXISTS " + Quoted(temp));
    CreateTable(db, t, temp);
    const std::vector<std::string> oldCols = db.ColumnNames(t.Name);
    const auto has = [&](const std::string& c) { return std::find(oldCols.begin(), oldCols.end(), c) != oldCols.end(); };
    std::string to, from;
    for (const std::string& c : db.ColumnNames(temp)) {
      std::string source;
      const auto r = renamedFrom.find(c);
      const bool hasOld = r != renamedFrom.end() && has(r->second);
      if (has(c) && hasOld)
        source = "coalesce(" + Quoted(c) + ", " + Quoted(r->second) + ")";
      else if (has(c))
        source = Quoted(c);
      else if (hasOld)
        source = Quoted(r->second);
      if (source.empty()) continue;
      to += (to.empty() ? "" : ", ") + Quoted(c);
      from += (from.empty() ? "" : ", ") + source;
    }
    int64_t sequence = -1;
    {
      TSQLiteStatement q(db, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
      q.BindUTF8(1, t.Name);
      if (q.Step()) sequence = q.Int(0);
    }
    if (!to.empty())
      db.Exec("INSERT INTO " + Quoted(temp) + " (" + to + ") SELECT " + from + " FROM " + Quoted(t.Name));
    db.Exec("DROP TABLE " + Quoted(t.Name));
    db.Exec("ALTER TABLE " + Quoted(temp) + " RENAME TO " + Quoted(t.Name));
    CreateIndexes(db, t);
    if (sequence >= 0) {
      // Ids stay unused after the rebuild: the counter keeps the old table's highest id.
      TSQLiteStatement q(db, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = ?2");
      q.Bind(1, sequence).BindUTF8(2, t.Name).Run();
      if (db.Changes() == 0) {
        TSQLiteStatement ins(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?2, ?1)");
        ins.Bind(1, sequence).BindUTF8(2, t.Name).Run();
      }
    }
    Report(cb, ++done * 100 / static_cast<Integer>(layout.size()), false);
  }
  if (newVersion) StoreVersion(db, newVersion);
  tx.Commit();
}

// Retypes a column of the log table by way of a second column, keeping every row's value.
void RetypeThrough(TSQLiteDatabase& db, const std::string& column, const std::string& type) {
  const std::string temp = column + "New";
  db.Exec("ALTER TABLE ZCLog ADD COLUMN " + temp + " " + type);
  db.Exec("UPDATE ZCLog SET " + temp + " = " + column);
  db.Exec("ALTER TABLE ZCLog DROP COLUMN " + column);
  db.Exec("ALTER TABLE ZCLog ADD COLUMN " + column + " " + type);
  db.Exec("UPDATE ZCLog SET " + column + " = " + temp);
  db.Exec("ALTER TABLE ZCLog DROP COLUMN " + temp);
}

const char* const XrefIndex = "\"ZCLog Xref BuildID ActionID Instance\"";

// The history rows of a file that had none: one per run row, then its counts and, for a failed run, the text
// of its last failed action.
void FillBuildHistory(TSQLiteDatabase& db) {
  db.Exec(
      "INSERT INTO ZCBuildHistory (BuildID, LogID, StartTime, EndTime, Result, BuildTitle, Deleted) "
      "SELECT BuildID, LogID, StartTime, EndTime, Result, substr(ItemName, 1, 400), 0 FROM ZCLog "
      "WHERE LogType = 1 ORDER BY LogID");
  struct TRun {
    String BuildID;
    bool Result;
    int64_t RowID;
  };
  std::vector<TRun> runs;
  {
    TSQLiteStatement q(db, "SELECT BuildID, coalesce(Result, 0), rowid FROM ZCBuildHistory ORDER BY rowid");
    while (q.Step()) runs.push_back({q.Text(0), q.Int(1) != 0, q.Int(2)});
  }
  TSQLiteStatement count(db, "SELECT count(*) FROM ZCLog WHERE BuildID = ?1 AND Status = ?2");
  TSQLiteStatement lastFailed(
      db, "SELECT LogID, ActionID, ActionName, ItemName FROM ZCLog WHERE BuildID = ?1 AND Status = 6 "
          "ORDER BY LogID DESC LIMIT 1");
  TSQLiteStatement messages(db, "SELECT Message FROM ZCMessages WHERE ParentID = ?1 ORDER BY MessageID");
  TSQLiteStatement update(db,
                          "UPDATE ZCBuildHistory SET TotalActions = ?1, SuccessfulActions = ?2, ErrorActions = ?3, "
                          "SkippedActions = ?4, IgnoredActions = ?5, ErrorActionID = coalesce(?6, ErrorActionID), "
                          "LastError = coalesce(?7, LastError) WHERE rowid = ?8");
  for (const TRun& run : runs) {
    // Completed, error, skipped and ignored, in that order.
    int64_t counts[4];
    const int statuses[4] = {5, 6, 4, 7};
    for (int i = 0; i < 4; ++i) {
      count.Reset();
      count.Bind(1, run.BuildID).Bind(2, statuses[i]);
      counts[i] = count.Step() ? count.Int(0) : 0;
    }
    count.Reset();
    update.Reset();
    update.Bind(1, counts[0] + counts[1] + counts[2] + counts[3])
        .Bind(2, counts[0])
        .Bind(3, counts[1])
        .Bind(4, counts[2])
        .Bind(5, counts[3]);
    if (!run.Result) {
      lastFailed.Reset();
      lastFailed.Bind(1, run.BuildID);
      if (lastFailed.Step()) {
        String text = u"Action Type: " + lastFailed.Text(2) + u", Action Name: " + lastFailed.Text(3) +
                      u"\r\nError Details:";
        messages.Reset();
        messages.Bind(1, lastFailed.Int(0));
        while (messages.Step()) text += u"\r\n" + messages.Text(0);
        messages.Reset();
        if (lastFailed.IsNull(1))
          update.BindNull(6);
        else
          update.Bind(6, lastFailed.Text(1));
        update.Bind(7, text);
      }
      lastFailed.Reset();
    }
    update.Bind(8, run.RowID).Run();
  }
}

}  // namespace

void BuildDatabase(TSQLiteDatabase& db) {
  TSQLiteTransaction tx(db);
  for (const TTableLayout& t : LatestLayout()) {
    if (db.TableExists(t.Name)) continue;
    CreateTable(db, t, t.Name);
    CreateIndexes(db, t);
  }
  TSQLiteStatement q(db, "INSERT INTO ZCAdmin (Property, IntValue) VALUES ('Version', ?1)");
  q.Bind(1, LogSchemaVersion).Run();
  tx.Commit();
}

Integer GetTableVersion(TSQLiteDatabase& db) {
  TSQLiteStatement q(db, "SELECT IntValue FROM ZCAdmin WHERE Property = 'Version'");
  int rows = 0;
  Integer version = 0;
  while (q.Step()) {
    ++rows;
    version = static_cast<Integer>(q.Int(0));
  }
  if (rows != 1) throw EAssertionFailed(u"The log file does not hold exactly one Version row");
  return version;
}

bool HasLatestLayout(TSQLiteDatabase& db) {
  for (const TTableLayout& t : LatestLayout())
    if (Signature(db, t.Name) != LatestSignatures().at(t.Name)) return false;
  return true;
}

void UpgradeDatabase(TSQLiteDatabase& db, Integer v, const TDBProgressCallback& cb) {
  if (v < 2) {
    TSQLiteTransaction tx(db);
    RetypeThrough(db, "Status", "TEXT");
    StoreVersion(db, 2);
    tx.Commit();
  }
  if (v < 3) {
    TSQLiteTransaction tx(db);
    // A column in an index cannot be dropped; the index comes back as it was.
    db.Exec(std::string("DROP INDEX IF EXISTS ") + XrefIndex);
    RetypeThrough(db, "Instance", "INTEGER");
    db.Exec(std::string("CREATE UNIQUE INDEX ") + XrefIndex + " ON ZCLog (BuildID, ActionID, Instance)");
    StoreVersion(db, 3);
    tx.Commit();
  }
  if (v < 4) {
    // The status becomes a number with default 5 (completed). Statuses written as a number survive, so the
    // history built below still finds the failed actions; rows without one keep none; other texts take the
    // default.
    TSQLiteTransaction tx(db);
    db.Exec("ALTER TABLE ZCLog RENAME COLUMN Status TO StatusOld");
    db.Exec("ALTER TABLE ZCLog ADD COLUMN Status INTEGER DEFAULT 5");
    db.Exec(
        "UPDATE ZCLog SET Status = CASE WHEN StatusOld IS NULL THEN NULL WHEN trim(StatusOld) <> '' AND "
        "trim(StatusOld) NOT GLOB '*[^0-9]*' AND CAST(StatusOld AS INTEGER) BETWEEN 0 AND 255 "
        "THEN CAST(StatusOld AS INTEGER) ELSE 5 END");
    db.Exec("ALTER TABLE ZCLog DROP COLUMN StatusOld");
    StoreVersion(db, 4);
    tx.Commit();
  }
  if (v <= 5) {
    TSQLiteTransaction tx(db);
    try {
      db.Exec(std::string("DROP INDEX ") + XrefIndex);
    } catch (const EDatabaseError&) {
      // A missing index is what the new one replaces anyway.
    }
    try {
      db.Exec(std::string("CREATE UNIQUE INDEX ") + XrefIndex + " ON ZCLog (Instance, ActionID, BuildID)");
    } catch (const EDatabaseError& e) {
      throw EDatabaseError(u"Could not upgrade table index : \r\n\r\n" + e.Message(), e.ErrorCode());
    }
    StoreVersion(db, 6);
    tx.Commit();
  }
  if (v < 7) {
    Restructure(db, {}, cb, 0);
    TSQLiteTransaction tx(db);
    FillBuildHistory(db);
    StoreVersion(db, 7);
    tx.Commit();
  }
  // Steps 6 and 7 store no version: they look for their column, so a second pass after a kill is harmless.
  if (v < 107 && !HasColumn(db, "ZCLog", "OrginalActionID")) {
    TSQLiteTransaction tx(db);
    db.Exec("ALTER TABLE ZCLog ADD COLUMN OrginalActionID TEXT");
    db.Exec("UPDATE ZCLog SET OrginalActionID = ActionID");
    tx.Commit();
  }
  if (v < 108 && !HasColumn(db, "ZCLog", "HasChildErrors")) {
    db.Exec("ALTER TABLE ZCLog ADD COLUMN HasChildErrors INTEGER DEFAULT 0");
  }
  if (v < 109) {
    // The misspelt column of older files carries its values into OriginalActionID.
    Restructure(db, {{"OriginalActionID", "OrginalActionID"}}, cb, LogSchemaVersion);
  }
}

}  // namespace Kestrix
