// A thin object layer over the SQLite 3 library for the local database agent.
//
// Every SQLite failure becomes one exception type, CSQLite3Exception, carrying
// SQLite's result code (or kLayerError for errors of this layer) and a
// formatted message "NAME[code]: detail". Nothing here retries or swallows a
// failure except destructors, which never throw.
//
// Ownership: a CSQLite3DB owns its connection; a CSQLite3Statement owns its
// compiled statement; a CSQLite3Query owns its statement only when it was made
// by CSQLite3DB::Query (a query made from a statement must not outlive it).
// Statements and queries borrow the connection and must not outlive it.
//
// Threads: a connection is opened in SQLite's serialized mode, so two threads
// may use it at once; each statement or query object is used by one thread at
// a time. A transaction belongs to the connection, not to a thread: callers
// that share a connection serialise their transactions themselves.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class CSQLite3Exception {
public:
    static constexpr int kLayerError = 1000;

    // detail may be null (the message then ends with ": ").
    CSQLite3Exception(int code, const char* detail);
    CSQLite3Exception(int code, const std::string& detail)
        : CSQLite3Exception(code, detail.c_str()) {}
    virtual ~CSQLite3Exception() = default;

    // A file the database would open that is none of its own (a link, a FIFO, a folder, a file
    // of several names, another user's): "NAME[code]: <file>: <kind> stands there, ...", with
    // SQLite's own detail after it when SQLite met it.
    static CSQLite3Exception NotOwnFile(int code, const std::string& file, const std::string& kind,
                                        const char* sqlite_detail = nullptr);

    int Code() const { return code_; }
    std::string Message() const { return message_; }
    // The file refused as none of the database's own; empty for any other failure.
    const std::string& RefusedFile() const { return refused_file_; }

    // SQLite's name of a primary result code 0..25, SQLITE_ROW, SQLITE_DONE,
    // "CPPSQLITE_ERROR" for kLayerError; "UNKNOWN_ERROR" for anything else.
    static const char* CodeName(int code);

private:
    int code_;
    std::string message_;
    std::string refused_file_;
};

class CSQLite3Query;
class CSQLite3Statement;

class CSQLite3DB {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CSQLite3DB() = default;
    virtual ~CSQLite3DB();
    CSQLite3DB(const CSQLite3DB&) = delete;
    CSQLite3DB& operator=(const CSQLite3DB&) = delete;

    // Opens or creates the file (serialized threading mode). A file this call
    // creates is made 0600, and an existing file of the caller's is set to 0600:
    // SQLite gives its journal the database file's mode. Throws on failure
    // (the object stays closed). An open connection is closed first.
    //
    // Every file of the database (the file, "-journal", "-wal", "-shm", the
    // super-journals "-mj...") must be absent or a regular file of one name
    // that this user owns: anything else under one of those names throws
    // NotOwnFile, before SQLite opens anything and whenever SQLite would open
    // one later (nothing is followed, nothing blocks). Links in the folder's
    // own path are followed as before.
    void Open(const std::string& path);
    // Throws when SQLite refuses to close (the object then stays open).
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    // Stored and applied to the open connection; a statement that meets
    // another connection's lock waits this long, then fails with SQLITE_BUSY.
    void SetBusyTimeout(int ms);
    int BusyTimeout() const { return busy_timeout_ms_; }

    // True when sqlite_master holds a table (not a view or index) of exactly
    // this name.
    bool TableExists(const std::string& name);
    // Runs one statement that returns no rows; every outcome but done or a row
    // throws (SQLITE_BUSY after the busy timeout included). Returns 0. A text
    // holding more than one statement is refused before anything runs.
    int Execute(const std::string& sql);
    // A query owning its statement, on the first row or at the end.
    CSQLite3Query Query(const std::string& sql);
    // The first column of the first row as an integer; throws "Invalid scalar
    // query" when there is no row or no column.
    int QueryInt(const std::string& sql);
    CSQLite3Statement Prepare(const std::string& sql);

    // Row id of the last insert on this connection (not thread-local: callers
    // that share the connection read it under their own lock).
    int64_t LastInsertRowId();

    sqlite3* Handle() const { return db_; }

private:
    void CheckOpen() const;
    sqlite3_stmt* Compile(const std::string& sql);

    sqlite3* db_ = nullptr;
    int busy_timeout_ms_ = kDefaultBusyTimeoutMs;
    std::string path_;
    std::string guarded_;  // the file's name as SQLite uses it, while its opens are checked
};

class CSQLite3Statement {
public:
    CSQLite3Statement() = default;
    CSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    virtual ~CSQLite3Statement();
    CSQLite3Statement(CSQLite3Statement&& other) noexcept;
    CSQLite3Statement& operator=(CSQLite3Statement&& other) noexcept;
    CSQLite3Statement(const CSQLite3Statement&) = delete;
    CSQLite3Statement& operator=(const CSQLite3Statement&) = delete;

    // Parameters by position from 1. Texts are bound byte for byte.
    void Bind(int position, int value);
    void Bind(int position, int64_t value);
    void Bind(int position, const std::string& value);
    void BindNull(int position);
    void ClearBindings();

    // Runs once; returns the number of rows changed and resets for another run.
    // Any outcome but done resets and throws with SQLite's code.
    int Execute();
    // A query that does not own the statement.
    CSQLite3Query Query();
    void Reset();
    // Forgets the statement even when SQLite reports a failure (which throws).
    void Finalize();

private:
    void Check() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class CSQLite3Query {
public:
    CSQLite3Query() = default;
    CSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool at_end, bool owns_statement);
    virtual ~CSQLite3Query();
    CSQLite3Query(CSQLite3Query&& other) noexcept;
    CSQLite3Query& operator=(CSQLite3Query&& other) noexcept;
    CSQLite3Query(const CSQLite3Query&) = delete;
    CSQLite3Query& operator=(const CSQLite3Query&) = delete;

    bool AtEnd() const;
    int ColumnCount() const;
    void Next();

    // Null for a NULL value.
    const char* ColumnText(int index) const;
    const char* ColumnName(int index) const;
    int ColumnType(int index) const;
    int ColumnIndex(const std::string& name) const;

    int GetInt(int index, int null_value = 0) const;
    int GetInt(const std::string& name, int null_value = 0) const;
    int64_t GetInt64(int index, int64_t null_value = 0) const;
    std::string GetText(int index, const std::string& null_value = "") const;
    std::string GetText(const std::string& name, const std::string& null_value = "") const;

    void Finalize();

private:
    void Check() const;
    void CheckIndex(int index) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool at_end_ = true;
    int columns_ = 0;
    bool owns_ = false;
};

// BEGIN IMMEDIATE on construction (the write lock is taken at once, so a busy
// database fails here rather than half way); ROLLBACK on destruction unless
// Commit() succeeded. Nesting is not supported.
class CSQLite3Transaction {
public:
    explicit CSQLite3Transaction(CSQLite3DB& db);
    ~CSQLite3Transaction();
    CSQLite3Transaction(const CSQLite3Transaction&) = delete;
    CSQLite3Transaction& operator=(const CSQLite3Transaction&) = delete;

    void Commit();

private:
    CSQLite3DB& db_;
    bool done_ = false;
};
