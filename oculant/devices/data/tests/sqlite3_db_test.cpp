/*
 * Exercises the SQLite wrapper on real files in temporary folders: opening, queries, prepared
 * statements, transactions and the exception a failure turns into. Tests that need a table use a
 * fixture that opens a new file and creates t before each of them; the others open their own
 * database or leave it closed. Most failures are provoked inside a try block with ADD_FAILURE
 * after the call, so a call that wrongly succeeds fails the test too. Code 1000 marks errors the
 * wrapper raises itself; SQLite's own result codes pass through unchanged.
 */
#include "sqlite3_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Owns a folder for the lifetime of the object and removes it with all its contents, so
// connections to files inside should be gone first.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/sqlite3_db_test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Permission bits without the file type: a regular file with st_mode 0100600 gives 0600. A path
// that cannot be read gives -1, which equals no mode, so a missing file fails the comparison.
int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class SQLite3DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.path() + "/t.db";
        db_.Open(path_);
        db_.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)");
    }

    // Declared before db_ and so destroyed after it: the connection closes before its folder is
    // removed.
    TempDir dir_;
    std::string path_;
    CSQLite3DB db_;
};

// Extended codes are not reduced to their primary code: 261 is 5 + 256, a kind of SQLITE_BUSY, yet
// it is reported as unknown. A null detail gives an empty text after the colon.
TEST(SQLite3ExceptionTest, MessagesNameTheCode) {
    struct Case {
        int code;
        const char* detail;
        const char* message;
    } cases[] = {
        {1000, "Database not open", "CPPSQLITE_ERROR[1000]: Database not open"},
        {0, "x", "SQLITE_OK[0]: x"},
        {5, "database is locked", "SQLITE_BUSY[5]: database is locked"},
        {25, "r", "SQLITE_RANGE[25]: r"},
        {26, nullptr, "UNKNOWN_ERROR[26]: "},
        {100, "", "SQLITE_ROW[100]: "},
        {101, "", "SQLITE_DONE[101]: "},
        {261, "busy recovery", "UNKNOWN_ERROR[261]: busy recovery"},
        {-1, "", "UNKNOWN_ERROR[-1]: "},
    };
    for (const Case& c : cases) {
        CSQLite3Exception e(c.code, c.detail);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), c.message);
        CSQLite3Exception copy = e;
        EXPECT_EQ(copy.Message(), c.message);
    }
}

TEST(SQLite3DBClosedTest, EveryOperationSaysNotOpen) {
    CSQLite3DB db;
    // Wrapped in lambdas so that each call throws inside the try below. For the transaction the
    // constructor alone must throw.
    std::function<void()> ops[] = {
        [&] { db.Execute("select 1"); },    [&] { db.Query("select 1"); },
        [&] { db.QueryInt("select 1"); },   [&] { db.Prepare("select 1"); },
        [&] { db.TableExists("t"); },       [&] { db.LastInsertRowId(); },
        [&] { CSQLite3Transaction t(db); },
    };
    for (auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const CSQLite3Exception& e) {
            EXPECT_EQ(e.Code(), 1000);
            EXPECT_EQ(e.Message(), "CPPSQLITE_ERROR[1000]: Database not open");
        }
    }
    EXPECT_NO_THROW(db.Close());
}

TEST(SQLite3DBOpenTest, FileIsPrivateAndUnopenablePathsThrow) {
    TempDir dir;
    // A fixed umask makes the result independent of the caller's: under 022 SQLite's default would
    // be 0644, so 0600 can only come from the wrapper.
    mode_t old = umask(022);
    std::string fresh = dir.path() + "/fresh.db";
    {
        CSQLite3DB db;
        db.Open(fresh);
        db.Execute("create table a (x)");
        EXPECT_EQ(mode_of(fresh), 0600);
    }
    // A file an older program left readable by others is narrowed.
    std::string loose = dir.path() + "/loose.db";
    {
        CSQLite3DB db;
        db.Open(loose);
    }
    chmod(loose.c_str(), 0644);
    {
        CSQLite3DB db;
        db.Open(loose);
        EXPECT_EQ(mode_of(loose), 0600);
    }
    umask(old);

    mkdir((dir.path() + "/adir").c_str(), 0700);
    const std::string bad[] = {dir.path() + "/adir", dir.path() + "/missing/x.db"};
    for (const std::string& path : bad) {
        CSQLite3DB db;
        try {
            db.Open(path);
            ADD_FAILURE() << path;
        } catch (const CSQLite3Exception& e) {
            EXPECT_EQ(e.Code(), SQLITE_CANTOPEN) << e.Message();
        }
        // SQLite can hand out a handle even when opening fails; the object must still count as
        // closed.
        EXPECT_FALSE(db.IsOpen());
    }
}

// The match is case-sensitive, although SQLite itself would find t under the name T. The last name
// would match every row if it were pasted into the SQL text between quotes.
TEST_F(SQLite3DBTest, TableExistsOnlyForTablesOfExactlyThatName) {
    db_.Execute("CREATE VIEW v AS SELECT * FROM t");
    db_.Execute("CREATE INDEX i ON t (name)");
    EXPECT_TRUE(db_.TableExists("t"));
    EXPECT_FALSE(db_.TableExists("T"));
    EXPECT_FALSE(db_.TableExists("v"));
    EXPECT_FALSE(db_.TableExists("i"));
    EXPECT_FALSE(db_.TableExists("t' or '1'='1"));
}

TEST_F(SQLite3DBTest, ScalarQueries) {
    EXPECT_EQ(db_.QueryInt("select '42'"), 42);
    EXPECT_EQ(db_.QueryInt("select count(*) from t"), 0);
    try {
        // The table is empty, so this yields no row at all, unlike count(*), which yields one row
        // holding 0.
        db_.QueryInt("select n from t");
        ADD_FAILURE();
    } catch (const CSQLite3Exception& e) {
        EXPECT_EQ(e.Message(), "CPPSQLITE_ERROR[1000]: Invalid scalar query");
    }
}

TEST_F(SQLite3DBTest, QueryColumnsAndNulls) {
    db_.Execute("insert into t (name, n) values ('a', null)");
    CSQLite3Query q = db_.Query("select name, n from t");
    ASSERT_FALSE(q.AtEnd());
    EXPECT_EQ(q.ColumnCount(), 2);
    EXPECT_STREQ(q.ColumnName(1), "n");
    EXPECT_EQ(q.ColumnType(1), SQLITE_NULL);
    // The second argument is what a NULL column returns; ColumnText has no such default and gives
    // a null pointer.
    EXPECT_EQ(q.GetInt(1, -7), -7);
    EXPECT_EQ(q.GetInt("n", 9), 9);
    EXPECT_EQ(q.GetText("name"), "a");
    EXPECT_EQ(q.ColumnText(1), nullptr);
    EXPECT_EQ(q.GetText(1, "null"), "null");
    const std::function<void()> bad[] = {
        [&] { q.GetInt(2); },
        [&] { q.GetText(-1); },
        [&] { q.ColumnName(2); },
    };
    for (auto& op : bad) {
        try {
            op();
            ADD_FAILURE();
        } catch (const CSQLite3Exception& e) {
            EXPECT_EQ(e.Message(), "CPPSQLITE_ERROR[1000]: Invalid field index requested");
        }
    }
    try {
        // Column names are compared with case: "n" exists, "N" does not.
        q.ColumnIndex("N");
        ADD_FAILURE();
    } catch (const CSQLite3Exception& e) {
        EXPECT_EQ(e.Message(), "CPPSQLITE_ERROR[1000]: Invalid field name requested");
    }
    q.Next();
    EXPECT_TRUE(q.AtEnd());
}

TEST_F(SQLite3DBTest, StatementsRunAgainAndCountChanges) {
    CSQLite3Statement ins = db_.Prepare("insert into t (name, n) values (?, ?)");
    // The explicit length 6 keeps the bytes after the embedded zero; without it the string would
    // end after "nul".
    const std::string texts[] = {"it's", "100%", "back\\slash", std::string("nul\0in", 6), "_"};
    for (const std::string& s : texts) {
        ins.Bind(1, s);
        // 2^40 does not fit in 32 bits; cut to an int it would come back as 0.
        ins.Bind(2, int64_t(1) << 40);
        EXPECT_EQ(ins.Execute(), 1);
    }
    CSQLite3Statement upd = db_.Prepare("update t set n = 1 where name = ?");
    upd.Bind(1, std::string("none"));
    EXPECT_EQ(upd.Execute(), 0);
    // Runs again with no Reset and no new Bind, and must report 0, not the 1 left by the last
    // insert.
    EXPECT_EQ(upd.Execute(), 0);
    CSQLite3Statement sel = db_.Prepare("select name, n from t order by id");
    CSQLite3Query q = sel.Query();
    for (const std::string& s : texts) {
        ASSERT_FALSE(q.AtEnd());
        EXPECT_EQ(q.GetText(0), s);
        EXPECT_EQ(q.GetInt64(1), int64_t(1) << 40);
        q.Next();
    }
    EXPECT_TRUE(q.AtEnd());
}

// The order of the cases matters: the second stores id 1, so that the third collides with it. The
// last one fails while being prepared, before any step.
TEST_F(SQLite3DBTest, AFailingStepThrowsAndLeavesNothingOpen) {
    struct Case {
        const char* sql;
        int code;
    } cases[] = {
        {"insert into t (name) values (null)", SQLITE_CONSTRAINT},
        {"insert into t (id, name) values (1, 'a')", SQLITE_OK},
        {"insert into t (id, name) values (1, 'b')", SQLITE_CONSTRAINT},
        {"select * from nowhere", SQLITE_ERROR},
    };
    for (const Case& c : cases) {
        if (c.code == SQLITE_OK) {
            db_.Execute(c.sql);
            continue;
        }
        try {
            db_.Execute(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const CSQLite3Exception& e) {
            EXPECT_EQ(e.Code(), c.code) << e.Message();
        }
    }
    // A statement left behind would make the close fail.
    EXPECT_NO_THROW(db_.Close());
}

TEST_F(SQLite3DBTest, OnlyOneStatementPerExecute) {
    // The whole text is refused before its first part runs, hence the count of 0 below. Only
    // blanks may follow the semicolon.
    EXPECT_THROW(db_.Execute("insert into t (name) values ('a'); drop table t"), CSQLite3Exception);
    EXPECT_TRUE(db_.TableExists("t"));
    EXPECT_EQ(db_.QueryInt("select count(*) from t"), 0);
    EXPECT_NO_THROW(db_.Execute("insert into t (name) values ('a');  \n"));
}

// Another connection holds the write lock: every way of writing reports
// SQLITE_BUSY once the busy timeout is over, none reports success.
TEST_F(SQLite3DBTest, ALockedDatabaseIsAnErrorNotASuccess) {
    CSQLite3DB other;
    other.Open(path_);
    // An exclusive lock shuts out readers too, which is why a plain select is among the cases. The
    // transaction must take its lock in the constructor, or that case would not throw.
    other.Execute("BEGIN EXCLUSIVE");
    db_.SetBusyTimeout(50);
    EXPECT_EQ(db_.BusyTimeout(), 50);
    const std::function<void()> writes[] = {
        [&] { db_.Execute("insert into t (name) values ('x')"); },
        [&] {
            CSQLite3Statement st = db_.Prepare("insert into t (name) values (?)");
            st.Bind(1, std::string("y"));
            st.Execute();
        },
        [&] { CSQLite3Transaction t(db_); },
        [&] { db_.Query("select * from t"); },
    };
    for (auto& w : writes) {
        try {
            w();
            ADD_FAILURE() << "a write under another's lock reported success";
        } catch (const CSQLite3Exception& e) {
            EXPECT_EQ(e.Code(), SQLITE_BUSY) << e.Message();
        }
    }
    other.Execute("ROLLBACK");
    db_.Execute("insert into t (name) values ('z')");
    // Exactly 1: none of the refused writes left a row behind.
    EXPECT_EQ(db_.QueryInt("select count(*) from t"), 1);
}

TEST_F(SQLite3DBTest, TransactionsRollBackUnlessCommitted) {
    {
        CSQLite3Transaction t(db_);
        db_.Execute("insert into t (name) values ('gone')");
    }
    EXPECT_EQ(db_.QueryInt("select count(*) from t"), 0);
    {
        CSQLite3Transaction t(db_);
        db_.Execute("insert into t (name) values ('kept')");
        t.Commit();
    }
    EXPECT_EQ(db_.QueryInt("select count(*) from t"), 1);
    // The rolled-back insert gave its id back, so the kept row gets 1 again.
    EXPECT_EQ(db_.LastInsertRowId(), 1);
}

TEST_F(SQLite3DBTest, FinalizedStatementsAndQueriesRefuseWork) {
    CSQLite3Statement st = db_.Prepare("select 1");
    st.Finalize();
    EXPECT_NO_THROW(st.Finalize());
    EXPECT_NO_THROW(st.Reset());
    try {
        st.Execute();
        ADD_FAILURE();
    } catch (const CSQLite3Exception& e) {
        EXPECT_EQ(e.Message(), "CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    }
    CSQLite3Query q = db_.Query("select 1");
    q.Finalize();
    EXPECT_THROW(q.AtEnd(), CSQLite3Exception);
    CSQLite3Statement rows = db_.Prepare("select 1");
    // Execute refuses a statement that returns rows, and must leave it usable for the Query that
    // follows.
    EXPECT_THROW(rows.Execute(), CSQLite3Exception);
    EXPECT_EQ(rows.Query().GetInt(0), 1);
}

}  // namespace
