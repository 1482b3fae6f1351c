#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "RTL/SysUtils.h"

namespace Kestrix {

namespace {

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
  }
}

std::string DatabasePath(HKEY root) {
  const char* name = RootName(root);
  if (!name) return std::string();
  std::string base;
  try {
    base = ToUTF8(root == HKEY_CURRENT_USER ? TPathUtils::GetUserAppDataFolder() : TPathUtils::GetCommonAppDataFolder());
  } catch (const Exception&) {
    return std::string();
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Lumacron/Registry/" + name + ".db";
}

bool MakeFolders(const std::string& file, mode_t mode) {
  for (size_t p = file.find('/', 1); p != std::string::npos; p = file.find('/', p + 1)) {
    const std::string dir = file.substr(0, p);
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string Fold(StringView s) { return ToUTF8(AnsiLowerCase(s)); }

TStringDynArray SplitKey(const String& key) {
  TStringDynArray parts;
  String part;
  for (Char c : key) {
    if (c == u'\\') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr) != SQLITE_OK) FStmt = nullptr;
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  bool Ok() const { return FStmt != nullptr; }
  TStatement& Bind(int i, sqlite3_int64 v) {
    if (FStmt) sqlite3_bind_int64(FStmt, i, v);
    return *this;
  }
  TStatement& Bind(int i, const std::string& v) {
    if (FStmt) sqlite3_bind_text(FStmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement& BindBlob(int i, const TBytes& v) {
    if (FStmt) sqlite3_bind_blob(FStmt, i, v.empty() ? "" : reinterpret_cast<const char*>(v.data()),
                                 static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return FStmt ? sqlite3_step(FStmt) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  sqlite3_int64 Int(int col) { return sqlite3_column_int64(FStmt, col); }
  std::string Text(int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, col));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(FStmt, col))) : std::string();
  }
  TBytes Blob(int col) {
    const auto* b = static_cast<const Byte*>(sqlite3_column_blob(FStmt, col));
    const int n = sqlite3_column_bytes(FStmt, col);
    return b ? TBytes(b, b + n) : TBytes();
  }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

const char* const cSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));";

// One connection for one operation: writes run in an immediate transaction, so concurrent writers queue on
// the database lock (with a generous busy time-out) instead of overwriting each other.
class TRegDb {
 public:
  TRegDb(HKEY root, bool write) {
    const std::string path = DatabasePath(root);
    if (path.empty()) return;
    if (write) {
      if (!MakeFolders(path, root == HKEY_CURRENT_USER ? 0700 : 0755)) return;
    } else if (::access(path.c_str(), F_OK) != 0) {
      return;
    }
    const int flags = write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      Close();
      return;
    }
    sqlite3_busy_timeout(FDb, 30000);
    if (write) {
      if (sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
          sqlite3_exec(FDb, cSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Close();
        return;
      }
      FInTransaction = true;
    }
  }
  ~TRegDb() { Close(); }
  TRegDb(const TRegDb&) = delete;
  TRegDb& operator=(const TRegDb&) = delete;

  bool Ok() const { return FDb != nullptr; }
  sqlite3* Db() const { return FDb; }

  bool Commit() {
    if (!FInTransaction) return false;
    FInTransaction = false;
    return sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  // The id of the key (0 is the root), or -1.
  sqlite3_int64 FindKey(const TStringDynArray& parts) {
    sqlite3_int64 id = 0;
    for (const String& part : parts) {
      TStatement q(FDb, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
      if (!q.Ok()) return -1;
      q.Bind(1, id).Bind(2, Fold(part));
      if (q.Step() != SQLITE_ROW) return -1;
      id = q.Int(0);
    }
    return id;
  }

  sqlite3_int64 CreateKey(const TStringDynArray& parts) {
    sqlite3_int64 id = 0;
    for (const String& part : parts) {
      sqlite3_int64 next = -1;
      {
        TStatement q(FDb, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
        if (!q.Ok()) return -1;
        q.Bind(1, id).Bind(2, Fold(part));
        if (q.Step() == SQLITE_ROW) next = q.Int(0);
      }
      if (next < 0) {
        TStatement ins(FDb, "INSERT INTO keys(parent, name, fold) VALUES (?1, ?2, ?3)");
        ins.Bind(1, id).Bind(2, ToUTF8(part)).Bind(3, Fold(part));
        if (!ins.Run()) return -1;
        next = sqlite3_last_insert_rowid(FDb);
      }
      id = next;
    }
    return id;
  }

 private:
  void Close() {
    if (FDb) {
      if (FInTransaction) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close_v2(FDb);
    }
    FDb = nullptr;
    FInTransaction = false;
  }
  sqlite3* FDb = nullptr;
  bool FInTransaction = false;
};

}  // namespace

String TRegistryStore::DatabaseFile(HKEY root) { return FromUTF8(DatabasePath(root)); }

bool TRegistryStore::KeyExists(HKEY root, const String& key) {
  if (!RootName(root)) return false;
  const TStringDynArray parts = SplitKey(key);
  if (parts.empty()) return true;  // a root key always exists
  TRegDb db(root, false);
  return db.Ok() && db.FindKey(parts) >= 0;
}

bool TRegistryStore::CreateKey(HKEY root, const String& key) {
  TRegDb db(root, true);
  return db.Ok() && db.CreateKey(SplitKey(key)) >= 0 && db.Commit();
}

bool TRegistryStore::WriteValue(HKEY root, const String& key, const String& name, Cardinal type,
                                const TBytes& data) {
  TRegDb db(root, true);
  if (!db.Ok()) return false;
  const sqlite3_int64 id = db.CreateKey(SplitKey(key));
  if (id < 0) return false;
  // An existing value keeps its place in the order; its name takes the new spelling.
  TStatement up(db.Db(),
                "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET name = excluded.name, type = excluded.type, "
                "data = excluded.data");
  up.Bind(1, id).Bind(2, ToUTF8(name)).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data);
  return up.Run() && db.Commit();
}

bool TRegistryStore::ReadValue(HKEY root, const String& key, const String& name, Cardinal& type, TBytes& data) {
  TRegDb db(root, false);
  if (!db.Ok()) return false;
  const sqlite3_int64 id = db.FindKey(SplitKey(key));
  if (id < 0) return false;
  TStatement q(db.Db(), "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
  q.Bind(1, id).Bind(2, Fold(name));
  if (q.Step() != SQLITE_ROW) return false;
  type = static_cast<Cardinal>(q.Int(0));
  data = q.Blob(1);
  return true;
}

bool TRegistryStore::DeleteValue(HKEY root, const String& key, const String& name) {
  TRegDb db(root, true);
  if (!db.Ok()) return false;
  const sqlite3_int64 id = db.FindKey(SplitKey(key));
  if (id < 0) return false;
  TStatement del(db.Db(), "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  del.Bind(1, id).Bind(2, Fold(name));
  return del.Run() && sqlite3_changes(db.Db()) == 1 && db.Commit();
}

bool TRegistryStore::DeleteKey(HKEY root, const String& key, const String& subKey) {
  TRegDb db(root, true);
  if (!db.Ok()) return false;
  TStringDynArray parts = SplitKey(key);
  const TStringDynArray sub = SplitKey(subKey);
  if (sub.empty()) return false;
  parts.insert(parts.end(), sub.begin(), sub.end());
  const sqlite3_int64 id = db.FindKey(parts);
  if (id <= 0) return false;
  {
    TStatement children(db.Db(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, id);
    if (children.Step() != SQLITE_DONE) return false;
  }
  TStatement delValues(db.Db(), "DELETE FROM vals WHERE key = ?1");
  TStatement delKey(db.Db(), "DELETE FROM keys WHERE id = ?1");
  delValues.Bind(1, id);
  delKey.Bind(1, id);
  return delValues.Run() && delKey.Run() && db.Commit();
}

namespace {

// The names a query over the key's id yields; a root key of a store that does not exist yet has none.
bool EnumNames(HKEY root, const String& key, const char* sql, TStringDynArray& names) {
  names.clear();
  TRegDb db(root, false);
  if (!db.Ok()) return SplitKey(key).empty();
  const sqlite3_int64 id = db.FindKey(SplitKey(key));
  if (id < 0) return false;
  TStatement q(db.Db(), sql);
  q.Bind(1, id);
  while (q.Step() == SQLITE_ROW) names.push_back(FromUTF8(q.Text(0)));
  return true;
}

}  // namespace

bool TRegistryStore::EnumValueNames(HKEY root, const String& key, TStringDynArray& names) {
  return EnumNames(root, key, "SELECT name FROM vals WHERE key = ?1 ORDER BY id", names);
}

bool TRegistryStore::EnumKeyNames(HKEY root, const String& key, TStringDynArray& names) {
  return EnumNames(root, key, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, id", names);
}

}  // namespace Kestrix
