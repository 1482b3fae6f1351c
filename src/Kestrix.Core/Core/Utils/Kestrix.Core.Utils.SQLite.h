// The one door to SQLite: connections opened with a busy time-out, prepared statements with bound values only
// (no value ever becomes part of SQL text), transactions that roll back unless committed, and errors raised as
// EDatabaseError carrying SQLite's extended code and naming the file. The registry store, the credential store
// and the log database use it.
//
// A connection belongs to one thread at a time (it is opened without SQLite's own mutex); its owner locks
// around it where threads share one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RTL/SysUtils.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Kestrix {

class EDatabaseError : public Exception {
 public:
  EDatabaseError(String message, int errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
  const char16_t* ClassName() const noexcept override { return u"EDatabaseError"; }
  // SQLite's extended result code (SQLITE_BUSY, SQLITE_CORRUPT, SQLITE_IOERR_READ …).
  int ErrorCode() const noexcept { return FErrorCode; }
  // The primary code: the extended code's low byte.
  int PrimaryCode() const noexcept { return FErrorCode & 0xFF; }
  // The file is no database or a damaged one (SQLITE_NOTADB, SQLITE_CORRUPT): retrying will not help.
  bool IsDamaged() const noexcept;

 private:
  int FErrorCode;
};

class TSQLiteDatabase;

// A prepared statement. Parameters are numbered from 1, columns from 0.
class KX_API TSQLiteStatement {
 public:
  TSQLiteStatement(TSQLiteDatabase& db, std::string_view sql);
  ~TSQLiteStatement();
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  TSQLiteStatement& Bind(int index, int64_t value);
  TSQLiteStatement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
  TSQLiteStatement& Bind(int index, double value);
  TSQLiteStatement& Bind(int index, StringView text);
  TSQLiteStatement& Bind(int index, const String& text) { return Bind(index, StringView(text)); }
  TSQLiteStatement& Bind(int index, const char16_t* text) { return Bind(index, StringView(text)); }
  TSQLiteStatement& BindUTF8(int index, std::string_view text);
  TSQLiteStatement& BindBlob(int index, const void* data, size_t size);
  TSQLiteStatement& BindNull(int index);

  // True while a row is ready, false when the statement is done; EDatabaseError otherwise.
  bool Step();
  // Steps to the end (for statements without rows).
  void Run();
  // Ready for another run: rewinds and clears the bindings.
  void Reset() noexcept;

  bool IsNull(int col) const;
  int64_t Int(int col) const;
  double Float(int col) const;
  String Text(int col) const;
  std::string UTF8(int col) const;
  std::string Blob(int col) const;
  int ColumnCount() const;
  String ColumnName(int col) const;

  sqlite3_stmt* Handle() const { return FStmt; }

 private:
  TSQLiteDatabase& FDb;
  sqlite3_stmt* FStmt = nullptr;
  // The bound ASCII texts, by parameter number; made once, so that a bound text never moves.
  int FParams = 0;
  std::unique_ptr<std::string[]> FTexts;
};

class KX_API TSQLiteDatabase {
 public:
  struct TOptions {
    bool ReadOnly = false;
    bool Create = true;            // create the file when missing (ignored when read-only)
    int BusyTimeoutMs = 30000;
  };
  // EDatabaseError naming the file when it cannot be opened.
  TSQLiteDatabase(const String& fileName, const TOptions& options);
  explicit TSQLiteDatabase(const String& fileName) : TSQLiteDatabase(fileName, TOptions()) {}
  // Finalizes the cached statements and closes; never throws.
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Runs a script of statements without parameters (schema, pragmas).
  void Exec(std::string_view sql);
  // A statement kept for the connection's lifetime, reset and ready for new bindings. The caller finishes with
  // it before asking for the same SQL again.
  TSQLiteStatement& Cached(std::string_view sql);

  // Whether the main schema has a table of this name (ignoring case, as SQLite does).
  bool TableExists(std::string_view table);
  // The table's column names in order (empty when there is no such table).
  std::vector<std::string> ColumnNames(std::string_view table);

  // A two-argument SQL function of texts answering 1 or 0 (NULL for a NULL argument), for matching rules SQL
  // has no operator for.
  using TTextPredicate = bool (*)(StringView text, StringView part);
  void RegisterTextPredicate(const char* name, TTextPredicate predicate);

  // Called before every statement the connection prepares, runs or hands out (nullptr: none), so that an owner
  // holding rows back for a later statement writes them before anything else reads or commits the file.
  using TStatementHook = void (*)(void* context);
  void SetStatementHook(TStatementHook hook, void* context) {
    FHook = hook;
    FHookContext = context;
  }
  void BeforeStatement() {
    if (FHook) FHook(FHookContext);
  }

  int64_t LastInsertRowId() const;
  int Changes() const;
  bool InTransaction() const;
  const String& FileName() const { return FFileName; }
  sqlite3* Handle() const { return FDb; }

  // EDatabaseError for a failed call: SQLite's message, the file name and the extended code.
  [[noreturn]] void Raise(int rc) const;

 private:
  String FFileName;
  sqlite3* FDb = nullptr;
  TStatementHook FHook = nullptr;
  void* FHookContext = nullptr;
  // Looked up by the SQL text without copying it. The hash takes the length and three words of the text: the
  // log asks for a statement of 100-250 bytes for each of its rows, and hashing it whole took more than the
  // rest of the look-up; texts alike in those words only share a bucket.
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
  };
  std::unordered_map<std::string, std::unique_ptr<TSQLiteStatement>, TTextHash, std::equal_to<>> FCache;
};

// BEGIN (IMMEDIATE by default, so writers queue on the lock at the start) … COMMIT; rolled back when it ends
// without Commit, an exception passing included.
class TSQLiteTransaction {
 public:
  explicit TSQLiteTransaction(TSQLiteDatabase& db, bool immediate = true);
  ~TSQLiteTransaction();
  TSQLiteTransaction(const TSQLiteTransaction&) = delete;
  TSQLiteTransaction& operator=(const TSQLiteTransaction&) = delete;
  void Commit();

 private:
  TSQLiteDatabase& FDb;
  bool FOpen = false;
};

}  // namespace Kestrix
