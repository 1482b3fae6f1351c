#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"

#include <sqlite3.h>

#include <cstring>

namespace Kestrix {

namespace {

// SQLite's NOCASE order exactly (ASCII letters folded, a NUL ends the comparison, then the shorter text first),
// with runs of eight equal bytes without a NUL passed at once: indexes of braced GUIDs under NOCASE compare long
// equal prefixes (a run's id heads every key of the log's indexes), which the built-in function takes a byte
// at a time. Only the speed differs, so files stay valid for every other SQLite.
constexpr unsigned char FoldedByte(unsigned c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

struct TFoldTable {
  unsigned char Byte[256];
  constexpr TFoldTable() : Byte() {
    for (unsigned c = 0; c < 256; ++c) Byte[c] = FoldedByte(c);
  }
};
constexpr TFoldTable Fold;

int QuickNoCase(void*, int size1, const void* text1, int size2, const void* text2) {
  const auto* a = static_cast<const unsigned char*>(text1);
  const auto* b = static_cast<const unsigned char*>(text2);
  // Equal bytes of equal length are equal texts whatever they hold: the log's indexes compare one run's id
  // with itself in every key they pass.
  if (size1 == size2 && std::memcmp(a, b, static_cast<size_t>(size1)) == 0) return 0;
  int n = size1 < size2 ? size1 : size2;
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y || ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL)) break;
  }
  while (n-- > 0 && *a != 0 && Fold.Byte[*a] == Fold.Byte[*b]) {
    ++a;
    ++b;
  }
  const int r = n < 0 ? 0 : Fold.Byte[*a] - Fold.Byte[*b];
  return r != 0 ? r : size1 - size2;
}

}  // namespace

bool EDatabaseError::IsDamaged() const noexcept {
  return PrimaryCode() == SQLITE_NOTADB || PrimaryCode() == SQLITE_CORRUPT;
}

// ---- statements ----------------------------------------------------------------------------------------------

TSQLiteStatement::TSQLiteStatement(TSQLiteDatabase& db, std::string_view sql) : FDb(db) {
  db.BeforeStatement();
  const int rc = sqlite3_prepare_v3(db.Handle(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(FStmt);
    FStmt = nullptr;
    db.Raise(rc);
  }
  FParams = sqlite3_bind_parameter_count(FStmt);
  if (FParams > 0) FTexts = std::make_unique<std::string[]>(static_cast<size_t>(FParams) + 1);
}

TSQLiteStatement::~TSQLiteStatement() { sqlite3_finalize(FStmt); }

TSQLiteStatement& TSQLiteStatement::Bind(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(FStmt, index, value);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

TSQLiteStatement& TSQLiteStatement::Bind(int index, double value) {
  const int rc = sqlite3_bind_double(FStmt, index, value);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

TSQLiteStatement& TSQLiteStatement::Bind(int index, StringView text) {
  // A short text of ASCII alone (ids, date-times, most messages) goes in as the UTF-8 the files store, from the
  // parameter's own buffer, which lives as long as the statement and keeps its room from run to run: SQLite
  // neither converts it nor copies it into a block of its own (a heap block and its free at every bind). Any
  // other text keeps SQLite's own conversion.
  constexpr size_t cShort = 512;
  if (text.size() <= cShort && index >= 1 && index <= FParams) {
    std::string& narrow = FTexts[static_cast<size_t>(index)];
    narrow.resize(text.size());
    char16_t any = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      any |= text[i];
      narrow[i] = static_cast<char>(text[i]);
    }
    if (any < 0x80) {
      const int rc = sqlite3_bind_text(FStmt, index, narrow.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (rc != SQLITE_OK) FDb.Raise(rc);
      return *this;
    }
  }
  const int rc = sqlite3_bind_text16(FStmt, index, text.empty() ? u"" : text.data(),
                                     static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

TSQLiteStatement& TSQLiteStatement::BindUTF8(int index, std::string_view text) {
  const int rc = sqlite3_bind_text(FStmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

TSQLiteStatement& TSQLiteStatement::BindBlob(int index, const void* data, size_t size) {
  const int rc = sqlite3_bind_blob64(FStmt, index, size ? data : "", size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

TSQLiteStatement& TSQLiteStatement::BindNull(int index) {
  const int rc = sqlite3_bind_null(FStmt, index);
  if (rc != SQLITE_OK) FDb.Raise(rc);
  return *this;
}

bool TSQLiteStatement::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is the statement's; reset so the statement stays usable, then report.
  sqlite3_reset(FStmt);
  FDb.Raise(rc);
}

void TSQLiteStatement::Run() {
  while (Step()) {
  }
}

void TSQLiteStatement::Reset() noexcept {
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

bool TSQLiteStatement::IsNull(int col) const { return sqlite3_column_type(FStmt, col) == SQLITE_NULL; }
int64_t TSQLiteStatement::Int(int col) const { return sqlite3_column_int64(FStmt, col); }
double TSQLiteStatement::Float(int col) const { return sqlite3_column_double(FStmt, col); }

String TSQLiteStatement::Text(int col) const {
  const void* p = sqlite3_column_text16(FStmt, col);
  if (!p) return String();
  const int bytes = sqlite3_column_bytes16(FStmt, col);
  return String(static_cast<const char16_t*>(p), static_cast<size_t>(bytes) / sizeof(char16_t));
}

std::string TSQLiteStatement::UTF8(int col) const {
  const unsigned char* p = sqlite3_column_text(FStmt, col);
  if (!p) return std::string();
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(FStmt, col)));
}

std::string TSQLiteStatement::Blob(int col) const {
  const void* p = sqlite3_column_blob(FStmt, col);
  if (!p) return std::string();
  return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(FStmt, col)));
}

int TSQLiteStatement::ColumnCount() const { return sqlite3_column_count(FStmt); }

String TSQLiteStatement::ColumnName(int col) const {
  const char* n = sqlite3_column_name(FStmt, col);
  return n ? FromUTF8(n) : String();
}

// ---- connections ---------------------------------------------------------------------------------------------

TSQLiteDatabase::TSQLiteDatabase(const String& fileName, const TOptions& options) : FFileName(fileName) {
  // Nothing here reads SQLite's memory statistics, and keeping them takes a process-wide lock at every one of
  // its allocations, several a row. It can only be set before SQLite's first use; later it is refused, harmlessly.
  static const bool noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)noMemoryStatistics;
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (options.ReadOnly)
    flags |= SQLITE_OPEN_READONLY;
  else
    flags |= SQLITE_OPEN_READWRITE | (options.Create ? SQLITE_OPEN_CREATE : 0);
  const std::string path = ToUTF8(fileName);
  const int rc = sqlite3_open_v2(path.c_str(), &FDb, flags, nullptr);
  if (rc != SQLITE_OK) {
    String message = u"Unable to open database \"" + fileName + u"\": ";
    message += FromUTF8(FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc));
    const int code = FDb ? sqlite3_extended_errcode(FDb) : rc;
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    throw EDatabaseError(message, code);
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, options.BusyTimeoutMs);
  sqlite3_create_collation(FDb, "NOCASE", SQLITE_UTF8, nullptr, QuickNoCase);
}

TSQLiteDatabase::~TSQLiteDatabase() {
  FCache.clear();
  if (FDb) sqlite3_close_v2(FDb);
}

void TSQLiteDatabase::Exec(std::string_view sql) {
  BeforeStatement();
  const std::string text(sql);
  const int rc = sqlite3_exec(FDb, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Raise(rc);
}

size_t TSQLiteDatabase::TTextHash::operator()(std::string_view s) const noexcept {
  if (s.size() < 8) return std::hash<std::string_view>()(s);
  const auto word = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    return w;
  };
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ULL;
  for (const uint64_t w : {word(0), word(s.size() / 2 - 4), word(s.size() - 8)}) h = (h ^ w) * 0x100000001B3ULL + (h >> 29);
  return static_cast<size_t>(h ^ (h >> 32));
}

TSQLiteStatement& TSQLiteDatabase::Cached(std::string_view sql) {
  BeforeStatement();
  auto it = FCache.find(sql);
  if (it == FCache.end())
    it = FCache.emplace(std::string(sql), std::make_unique<TSQLiteStatement>(*this, sql)).first;
  else
    it->second->Reset();
  return *it->second;
}

bool TSQLiteDatabase::TableExists(std::string_view table) {
  TSQLiteStatement& q = Cached("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  q.BindUTF8(1, table);
  const bool found = q.Step();
  q.Reset();
  return found;
}

std::vector<std::string> TSQLiteDatabase::ColumnNames(std::string_view table) {
  TSQLiteStatement& q = Cached("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  q.BindUTF8(1, table);
  std::vector<std::string> names;
  while (q.Step()) names.push_back(q.UTF8(0));
  q.Reset();
  return names;
}

void TSQLiteDatabase::RegisterTextPredicate(const char* name, TTextPredicate predicate) {
  const auto call = [](sqlite3_context* context, int, sqlite3_value** args) {
    const auto fn = reinterpret_cast<TTextPredicate>(sqlite3_user_data(context));
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
      sqlite3_result_null(context);
      return;
    }
    // The text first, then its length: the conversion to UTF-16 sets the length.
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(args[0]));
    const size_t textLength = static_cast<size_t>(sqlite3_value_bytes16(args[0])) / 2;
    const auto* part = static_cast<const char16_t*>(sqlite3_value_text16(args[1]));
    const size_t partLength = static_cast<size_t>(sqlite3_value_bytes16(args[1])) / 2;
    if ((!text && textLength) || (!part && partLength)) {
      sqlite3_result_error_nomem(context);
      return;
    }
    sqlite3_result_int(context, fn(StringView(text ? text : u"", textLength), StringView(part ? part : u"", partLength)));
  };
  const int rc = sqlite3_create_function_v2(FDb, name, 2, SQLITE_UTF16 | SQLITE_DETERMINISTIC,
                                            reinterpret_cast<void*>(predicate), call, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Raise(rc);
}

int64_t TSQLiteDatabase::LastInsertRowId() const { return sqlite3_last_insert_rowid(FDb); }
int TSQLiteDatabase::Changes() const { return sqlite3_changes(FDb); }
bool TSQLiteDatabase::InTransaction() const { return FDb && !sqlite3_get_autocommit(FDb); }

void TSQLiteDatabase::Raise(int rc) const {
  // The connection's last error is this call's when their primary codes agree; it carries the detail.
  const int last = FDb ? sqlite3_extended_errcode(FDb) : rc;
  const bool same = (last & 0xFF) == (rc & 0xFF);
  const char* text = FDb && same ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
  throw EDatabaseError(FromUTF8(text) + u" (database \"" + FFileName + u"\")", same ? last : rc);
}

// ---- transactions --------------------------------------------------------------------------------------------

TSQLiteTransaction::TSQLiteTransaction(TSQLiteDatabase& db, bool immediate) : FDb(db) {
  FDb.Exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  FOpen = true;
}

TSQLiteTransaction::~TSQLiteTransaction() {
  if (FOpen && FDb.InTransaction()) sqlite3_exec(FDb.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSQLiteTransaction::Commit() {
  FDb.Exec("COMMIT");
  FOpen = false;
}

}  // namespace Kestrix
