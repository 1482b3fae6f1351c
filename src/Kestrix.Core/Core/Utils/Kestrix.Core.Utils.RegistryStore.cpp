#include "Core/Utils/Kestrix.Core.Utils.RegistryStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Utils/Kestrix.Core.Utils.Path.h"
#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"
#include "RTL/Registry.h"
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

thread_local String tStoreError;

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

const char* const cSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, "
    "fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));";

// A cached statement of the store's connection, reset when the scope ends: a statement left on a row would
// keep a read lock that holds up the writers of other processes.
class TQuery {
 public:
  TQuery(TSQLiteDatabase& db, std::string_view sql) : FStmt(db.Cached(sql)) {}
  ~TQuery() { FStmt.Reset(); }
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;
  TSQLiteStatement* operator->() { return &FStmt; }

 private:
  TSQLiteStatement& FStmt;
};

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// One open connection per store file for the life of the process. It is checked against the file on every
// call (a store removed or replaced meanwhile is opened again) and never used across fork: a child opens its
// own and leaves the inherited ones alone, neither using nor closing them.
struct TOpenStore {
  std::unique_ptr<TSQLiteDatabase> Db;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool HasSchema = false;
};

struct TStoreState {
  std::mutex Lock;
  // Counts this process's commits and openings: a connection's own data version does not move with its own
  // commits, and a reopened file starts a count of its own.
  UInt64 LocalChanges = 0;
  pid_t Owner = ::getpid();
  std::map<std::string, TOpenStore> Stores;
  std::vector<std::unique_ptr<TSQLiteDatabase>> Inherited;
};

TStoreState& State() {
  static auto* state = new TStoreState;
  return *state;
}

bool CheckSchema(TSQLiteDatabase& db) {
  TQuery q(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
  return q->Step() && q->Int(0) == 2;
}

// The open store at path; nil when a read finds no store (or a write cannot make its folder).
TOpenStore* OpenStore(TStoreState& state, const std::string& path, bool write, mode_t folderMode) {
  if (state.Owner != ::getpid()) {
    for (auto& [name, store] : state.Stores) state.Inherited.push_back(std::move(store.Db));
    state.Stores.clear();
    state.Owner = ::getpid();
  }
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  auto it = state.Stores.find(path);
  if (it != state.Stores.end()) {
    if (exists && it->second.Device == st.st_dev && it->second.Inode == st.st_ino) return &it->second;
    state.Stores.erase(it);
  }
  if (!exists && !write) return nullptr;
  if (!exists && !MakeFolders(path, folderMode)) {
    tStoreError = SysErrorMessage(errno);
    return nullptr;
  }
  TSQLiteDatabase::TOptions options;
  options.Create = write;
  TOpenStore store;
  store.Db = std::make_unique<TSQLiteDatabase>(FromUTF8(path), options);
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  store.Device = st.st_dev;
  store.Inode = st.st_ino;
  store.HasSchema = CheckSchema(*store.Db);  // also the first read: a file that is no database fails here
  ++state.LocalChanges;
  return &state.Stores.insert_or_assign(path, std::move(store)).first->second;
}

// Runs one operation on the root's store under the store lock. Database errors answer false, as every
// registry failure does, except a damaged store: that is raised, naming the file, since no call could
// succeed. A read of a store that does not exist sees a nil store.
template <class F>
bool WithStore(HKEY root, bool write, F operation) {
  const std::string path = DatabasePath(root);
  if (path.empty()) return false;
  TStoreState& state = State();
  std::lock_guard guard(state.Lock);
  tStoreError.clear();
  try {
    TOpenStore* store = OpenStore(state, path, write, root == HKEY_CURRENT_USER ? 0700 : 0755);
    if (store && !store->HasSchema && !write) store->HasSchema = CheckSchema(*store->Db);
    if (!write && store && !store->HasSchema) store = nullptr;  // an empty database holds no key yet
    if (write && !store) return false;
    return operation(store);
  } catch (const EDatabaseError& e) {
    tStoreError = e.Message();
    state.Stores.erase(path);
    if (e.IsDamaged()) throw EDatabaseError(u"The registry database is damaged: " + e.Message(), e.ErrorCode());
    return false;
  }
}

// A write runs in one transaction (taken at its start, so writers of several processes queue on the
// database lock); the tables are made by the first write of a connection.
template <class F>
bool WriteStore(HKEY root, F operation) {
  return WithStore(root, true, [&](TOpenStore* store) {
    TSQLiteDatabase& db = *store->Db;
    TSQLiteTransaction tx(db);
    if (!store->HasSchema) db.Exec(cSchema);
    if (!operation(db)) return false;
    tx.Commit();
    ++State().LocalChanges;
    store->HasSchema = true;
    return true;
  });
}

// The id of the key (0 is the root), or -1.
int64_t FindKey(TSQLiteDatabase& db, const TStringDynArray& parts) {
  int64_t id = 0;
  for (const String& part : parts) {
    TQuery q(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    q->Bind(1, id).BindUTF8(2, Fold(part));
    if (!q->Step()) return -1;
    id = q->Int(0);
  }
  return id;
}

int64_t MakeKey(TSQLiteDatabase& db, const TStringDynArray& parts) {
  int64_t id = 0;
  for (const String& part : parts) {
    int64_t next = -1;
    {
      TQuery q(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
      q->Bind(1, id).BindUTF8(2, Fold(part));
      if (q->Step()) next = q->Int(0);
    }
    if (next < 0) {
      TQuery ins(db, "INSERT INTO keys(parent, name, fold) VALUES (?1, ?2, ?3)");
      ins->Bind(1, id).BindUTF8(2, ToUTF8(part)).BindUTF8(3, Fold(part));
      ins->Run();
      next = db.LastInsertRowId();
    }
    id = next;
  }
  return id;
}

}  // namespace

String TRegistryStore::DatabaseFile(HKEY root) { return FromUTF8(DatabasePath(root)); }

bool TRegistryStore::KeyExists(HKEY root, const String& key) {
  if (!RootName(root)) return false;
  const TStringDynArray parts = SplitKey(key);
  if (parts.empty()) return true;  // a root key always exists
  return WithStore(root, false, [&](TOpenStore* store) { return store && FindKey(*store->Db, parts) >= 0; });
}

bool TRegistryStore::CreateKey(HKEY root, const String& key) {
  return WriteStore(root, [&](TSQLiteDatabase& db) { return MakeKey(db, SplitKey(key)) >= 0; });
}

bool TRegistryStore::WriteValue(HKEY root, const String& key, const String& name, Cardinal type,
                                const TBytes& data) {
  return WriteStore(root, [&](TSQLiteDatabase& db) {
    const int64_t id = MakeKey(db, SplitKey(key));
    // An existing value keeps its place in the order; its name takes the new spelling.
    TQuery up(db,
              "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT(key, fold) DO UPDATE SET name = excluded.name, type = excluded.type, "
              "data = excluded.data");
    up->Bind(1, id).BindUTF8(2, ToUTF8(name)).BindUTF8(3, Fold(name)).Bind(4, static_cast<int64_t>(type));
    up->BindBlob(5, data.data(), data.size()).Run();
    return true;
  });
}

bool TRegistryStore::ReadValue(HKEY root, const String& key, const String& name, Cardinal& type, TBytes& data) {
  return WithStore(root, false, [&](TOpenStore* store) {
    if (!store) return false;
    TSQLiteDatabase& db = *store->Db;
    const int64_t id = FindKey(db, SplitKey(key));
    if (id < 0) return false;
    TQuery q(db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    q->Bind(1, id).BindUTF8(2, Fold(name));
    if (!q->Step()) return false;
    type = static_cast<Cardinal>(q->Int(0));
    data = ToBytes(q->Blob(1));
    return true;
  });
}

bool TRegistryStore::DeleteValue(HKEY root, const String& key, const String& name) {
  return WriteStore(root, [&](TSQLiteDatabase& db) {
    const int64_t id = FindKey(db, SplitKey(key));
    if (id < 0) return false;
    TQuery del(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    del->Bind(1, id).BindUTF8(2, Fold(name)).Run();
    return db.Changes() == 1;
  });
}

bool TRegistryStore::DeleteKey(HKEY root, const String& key, const String& subKey) {
  TStringDynArray parts = SplitKey(key);
  const TStringDynArray sub = SplitKey(subKey);
  if (sub.empty()) return false;
  parts.insert(parts.end(), sub.begin(), sub.end());
  return WriteStore(root, [&](TSQLiteDatabase& db) {
    const int64_t id = FindKey(db, parts);
    if (id <= 0) return false;
    {
      TQuery children(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      children->Bind(1, id);
      if (children->Step()) return false;
    }
    TQuery delValues(db, "DELETE FROM vals WHERE key = ?1");
    delValues->Bind(1, id).Run();
    TQuery delKey(db, "DELETE FROM keys WHERE id = ?1");
    delKey->Bind(1, id).Run();
    return true;
  });
}

bool TRegistryStore::DeleteTree(HKEY root, const String& key) {
  const TStringDynArray parts = SplitKey(key);
  if (parts.empty()) return false;
  return WriteStore(root, [&](TSQLiteDatabase& db) {
    const int64_t id = FindKey(db, parts);
    if (id <= 0) return false;
    // The key and everything below it; both deletes stand or fall with the transaction.
    TQuery delValues(db,
                     "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON "
                     "k.parent = t.id) DELETE FROM vals WHERE key IN tree");
    delValues->Bind(1, id).Run();
    TQuery delKeys(db,
                   "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON "
                   "k.parent = t.id) DELETE FROM keys WHERE id IN tree");
    delKeys->Bind(1, id).Run();
    return true;
  });
}

String TRegistryStore::LastError() { return tStoreError; }

namespace {

// The names a query over the key's id yields; a root key of a store that does not exist yet has none.
bool EnumNames(HKEY root, const String& key, std::string_view sql, TStringDynArray& names) {
  names.clear();
  const TStringDynArray parts = SplitKey(key);
  return WithStore(root, false, [&](TOpenStore* store) {
    if (!store) return parts.empty();
    TSQLiteDatabase& db = *store->Db;
    const int64_t id = FindKey(db, parts);
    if (id < 0) return false;
    TQuery q(db, sql);
    q->Bind(1, id);
    while (q->Step()) names.push_back(FromUTF8(q->UTF8(0)));
    return true;
  });
}

}  // namespace

UInt64 TRegistryStore::DataVersion(HKEY root) {
  UInt64 version = 0;
  const bool known = WithStore(root, false, [&](TOpenStore* store) {
    UInt64 shared = 0;
    if (store) {
      TQuery q(*store->Db, "PRAGMA data_version");
      if (q->Step()) shared = static_cast<UInt64>(q->Int(0));
    }
    version = (State().LocalChanges << 32) ^ shared;
    return true;
  });
  // Another folder (a test's own home) is another store.
  return known ? version ^ (static_cast<UInt64>(std::hash<std::string>{}(DatabasePath(root))) << 1) : 0;
}

bool TRegistryStore::EnumValueNames(HKEY root, const String& key, TStringDynArray& names) {
  return EnumNames(root, key, "SELECT name FROM vals WHERE key = ?1 ORDER BY id", names);
}

bool TRegistryStore::EnumKeyNames(HKEY root, const String& key, TStringDynArray& names) {
  return EnumNames(root, key, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, id", names);
}

namespace {

// The whole path is the key: the store's own call takes it as a parent and a subkey.
bool DeleteLeafKey(HKEY root, const String& key) { return TRegistryStore::DeleteKey(root, String(), key); }

const TRegistryBackend kRegistryStoreBackend = {
    &TRegistryStore::KeyExists,    &TRegistryStore::CreateKey,   &TRegistryStore::WriteValue,
    &TRegistryStore::ReadValue,    &TRegistryStore::DeleteValue, &DeleteLeafKey,
    &TRegistryStore::DeleteTree,   &TRegistryStore::EnumKeyNames, &TRegistryStore::LastError,
    &TRegistryStore::DatabaseFile, &TRegistryStore::DataVersion};

}  // namespace

const TRegistryBackend* TRegistryStore::Backend() noexcept { return &kRegistryStoreBackend; }

}  // namespace Kestrix
