#include "Core/Utils/Kestrix.Core.Utils.SQLite.h"

#include <sqlite3.h>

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

}  // namespace
}  // namespace Kestrix
