#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"

#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace Kestrix {
namespace {

using Testing::TempDir;

TEST(SQLite, BoundValuesRoundTripAndNeverBecomeSQL) {
  TempDir dir;
  TSQLiteDatabase db(dir.Text() + u"/t.db");
  db.Exec("CREATE TABLE t(a INTEGER, b TEXT, c REAL, d BLOB)");
  const String hostile = u"x'); DROP TABLE t; -- \u00e4\U0001F600";
  auto& ins = db.Cached("INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
  ins.Bind(1, int64_t{1} << 40).Bind(2, hostile).Bind(3, 2.5).BindBlob(4, "\0b", 2);
  ins.Run();
  db.Cached("INSERT INTO t VALUES (?1, ?2, ?3, ?4)").BindNull(1).Bind(2, u"").Run();
  TSQLiteStatement q(db, "SELECT a, b, c, d FROM t ORDER BY rowid");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Int(0), int64_t{1} << 40);
  EXPECT_EQ(q.Text(1), hostile);
  EXPECT_EQ(q.Float(2), 2.5);
  EXPECT_EQ(q.Blob(3), std::string("\0b", 2));
  ASSERT_TRUE(q.Step());
  EXPECT_TRUE(q.IsNull(0));
  EXPECT_EQ(q.Text(1), u"");
  EXPECT_FALSE(q.Step());
}

// The statement cache hashes a few words of the SQL: texts of one length alike in those words (or short ones)
// are still told apart, each the statement of its own text.
TEST(SQLite, CachedStatementsOfAlikeTextsStayApart) {
  TempDir dir;
  TSQLiteDatabase db(dir.Text() + u"/t.db");
  // The value sits at byte 9, out of the words hashed; the short ones are hashed whole.
  const std::string pad = ", '" + std::string(40, 'x') + "'";
  const std::vector<std::string> sqls = {"SELECT   1" + pad, "SELECT   2" + pad, "SELECT   3" + pad, "SELECT 4",
                                         "SELECT 5", "SELECT 6 ", "SELECT 7 "};
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < sqls.size(); ++i) {
      TSQLiteStatement& q = db.Cached(sqls[i]);
      ASSERT_TRUE(q.Step());
      EXPECT_EQ(q.Int(0), static_cast<int64_t>(i + 1)) << sqls[i];
      q.Reset();
    }
  EXPECT_NE(&db.Cached(sqls[0]), &db.Cached(sqls[2]));
}

TEST(SQLite, ErrorsNameTheFileAndCarryTheCode) {
  TempDir dir;
  const String name = dir.Text() + u"/t.db";
  TSQLiteDatabase db(name);
  db.Exec("CREATE TABLE t(a INTEGER PRIMARY KEY)");
  db.Exec("INSERT INTO t VALUES (1)");
  try {
    db.Exec("INSERT INTO t VALUES (1)");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(e.PrimaryCode(), SQLITE_CONSTRAINT);
    EXPECT_NE(e.Message().find(name), String::npos);
  }
  Testing::WriteFileBytes(dir.Path() / "junk.db", std::string(4096, 'j'));
  try {
    TSQLiteDatabase junk(dir.Text() + u"/junk.db");
    junk.Exec("SELECT * FROM sqlite_master");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.PrimaryCode(), SQLITE_NOTADB);
  }
  TSQLiteDatabase::TOptions ro;
  ro.ReadOnly = true;
  EXPECT_THROW(TSQLiteDatabase(dir.Text() + u"/missing.db", ro), EDatabaseError);
}

TEST(SQLite, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  TSQLiteDatabase db(dir.Text() + u"/t.db");
  db.Exec("CREATE TABLE t(a)");
  try {
    TSQLiteTransaction tx(db);
    db.Exec("INSERT INTO t VALUES (1)");
    throw Exception(u"boom");
  } catch (const Exception&) {
  }
  {
    TSQLiteTransaction tx(db);
    db.Exec("INSERT INTO t VALUES (2)");
    tx.Commit();
  }
  TSQLiteStatement q(db, "SELECT group_concat(a) FROM t");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Text(0), u"2");
  EXPECT_FALSE(db.InTransaction());
}

TEST(SQLite, TablesAndTheirColumns) {
  TempDir dir;
  TSQLiteDatabase db(dir.Text() + u"/t.db");
  db.Exec("CREATE TABLE \"A b\"(x INTEGER, \"y z\" TEXT); CREATE VIEW v AS SELECT 1");
  EXPECT_TRUE(db.TableExists("A b"));
  EXPECT_TRUE(db.TableExists("a B"));
  EXPECT_FALSE(db.TableExists("v"));  // a view is no table
  EXPECT_FALSE(db.TableExists("a b' OR 1=1 --"));
  EXPECT_EQ(db.ColumnNames("A b"), (std::vector<std::string>{"x", "y z"}));
  EXPECT_TRUE(db.ColumnNames("missing").empty());
}

// ASCII texts go in as UTF-8 without SQLite's conversion, other texts through it: either way the file holds
// the UTF-8 of the text, embedded NULs and texts past the short path included.
TEST(SQLite, TextsAreStoredAsTheirUTF8) {
  TempDir dir;
  TSQLiteDatabase db(dir.Text() + u"/t.db");
  db.Exec("CREATE TABLE t(b TEXT)");
  const String cases[] = {u"", u"{0A1B2C3D-AAAA-bbbb-CCCC-000000000001}", String(u"a\0b", 3), String(600, u'x'),
                          u"\u00e4\u00df", String(600, u'y') + u"\U0001F600", u"\x7f\x80"};
  for (const String& text : cases) {
    SCOPED_TRACE(ToUTF8(text.substr(0, 40)));
    db.Exec("DELETE FROM t");
    db.Cached("INSERT INTO t VALUES (?1)").Bind(1, text).Run();
    TSQLiteStatement q(db, "SELECT b, typeof(b), CAST(b AS BLOB) FROM t");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Text(0), text);
    EXPECT_EQ(q.UTF8(1), "text");
    EXPECT_EQ(q.Blob(2), ToUTF8(text));
  }
}

// The connection's NOCASE is a quicker function of the same order: an index it built passes the integrity check
// of SQLite's own NOCASE, and both sort the same texts alike (ASCII letters folded, other bytes as they are, a
// NUL ending the comparison, a prefix first; long equal runs as in indexes of ids).
TEST(SQLite, NoCaseOrdersAsSQLiteDoes) {
  TempDir dir;
  const String name = dir.Text() + u"/t.db";
  std::mt19937 random(93);
  const std::string alphabet = std::string("aAzZ09-{}[]@`_^~\x7f\x80\xc3\xa4") + '\0';
  // Texts equal up to a NUL are equal, also when the NUL sits in a run of eight equal bytes.
  std::vector<std::string> texts = {"", "a", "A", "ab", "aB", "b", std::string("a\0b", 3), std::string("a\0c", 3),
                                    std::string("A\0", 2), std::string("abcdefg\0z", 9), std::string("abcdefg\0a", 9),
                                    std::string("ABCDEFG\0b", 9), std::string("abcdefg\0ab", 10),
                                    std::string("{0A1B2C3D-AAAA-BBBB\0x", 21), std::string("{0A1B2C3D-AAAA-BBBB\0x", 21),
                                    std::string("{0A1B2C3D-AAAA-BBBB\0y", 21), "{0A1B2C3D-AAAA-BBBB}", "{0a1b2c3d-aaaa-bbbb}",
                                    "{0A1B2C3D-AAAA-BBBB}"};
  for (int i = 0; i < 3000; ++i) {
    std::string t = i % 3 == 0 ? "{0A1B2C3D-AAAA-BBBB-CCCC-" : i % 3 == 1 ? "{0a1b2c3d-aaaa-bbbb-cccc-" : "";
    for (size_t n = random() % 20; n > 0; --n) t += alphabet[random() % alphabet.size()];
    texts.push_back(t);
  }
  const char* order = "SELECT hex(x) FROM t ORDER BY x COLLATE NOCASE, hex(x)";
  std::vector<std::string> ours;
  {
    TSQLiteDatabase db(name);
    db.Exec("CREATE TABLE t(x TEXT COLLATE NOCASE); CREATE INDEX tx ON t(x)");
    TSQLiteTransaction tx(db);
    for (const std::string& t : texts) db.Cached("INSERT INTO t VALUES (?1)").BindUTF8(1, t).Run();
    tx.Commit();
    TSQLiteStatement q(db, order);
    while (q.Step()) ours.push_back(q.UTF8(0));
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(ToUTF8(name).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const auto column = [&](const char* sql) {
    std::vector<std::string> values;
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &q, nullptr), SQLITE_OK);
    while (sqlite3_step(q) == SQLITE_ROW) values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    return values;
  };
  EXPECT_EQ(column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(column(order), ours);
  EXPECT_EQ(ours.size(), texts.size());
  sqlite3_close(raw);
}

}  // namespace
}  // namespace Kestrix
