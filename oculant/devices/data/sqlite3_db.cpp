#include "sqlite3_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr const char* kNotOpen = "Database not open";
constexpr const char* kNullStatement = "Null Virtual Machine pointer";
constexpr const char* kBadIndex = "Invalid field index requested";
constexpr const char* kBadName = "Invalid field name requested";
constexpr const char* kBadScalar = "Invalid scalar query";
constexpr const char* kOneStatement = "Only one statement may be run at a time";

constexpr const char* kPrimaryNames[] = {
    "SQLITE_OK",       "SQLITE_ERROR",   "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
    "SQLITE_BUSY",     "SQLITE_LOCKED",  "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
    "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
    "SQLITE_PROTOCOL", "SQLITE_EMPTY",   "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
    "SQLITE_MISMATCH", "SQLITE_MISUSE",  "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
    "SQLITE_RANGE",
};

[[noreturn]] void throw_db(sqlite3* db, int code) {
    throw CSQLite3Exception(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

bool only_blanks(const char* p) {
    for (; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
    return true;
}

// The file is created 0600 before SQLite sees it (SQLite would make it 0644
// less the umask), and an existing file of ours is narrowed to 0600: SQLite
// creates the journal with the database file's mode.
void make_private_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::string detail = path + ": " + std::strerror(errno);
        throw CSQLite3Exception(SQLITE_CANTOPEN, detail);
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_uid == getuid() && (st.st_mode & 07777) != 0600) ok = fchmod(fd, 0600) == 0;
    int err = errno;
    close(fd);
    if (!ok) {
        std::string detail = path + ": " + (err ? std::strerror(err) : "not a regular file");
        throw CSQLite3Exception(SQLITE_CANTOPEN, detail);
    }
}

}  // namespace

// ---- CSQLite3Exception

CSQLite3Exception::CSQLite3Exception(int code, const char* detail) : code_(code) {
    message_ =
        std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + (detail ? detail : "");
}

const char* CSQLite3Exception::CodeName(int code) {
    if (code >= 0 && code < int(std::size(kPrimaryNames))) return kPrimaryNames[code];
    if (code == SQLITE_ROW) return "SQLITE_ROW";
    if (code == SQLITE_DONE) return "SQLITE_DONE";
    if (code == kLayerError) return "CPPSQLITE_ERROR";
    return "UNKNOWN_ERROR";
}

// ---- CSQLite3DB

CSQLite3DB::~CSQLite3DB() {
    if (db_) sqlite3_close(db_);
}

void CSQLite3DB::Open(const std::string& path) {
    if (db_) Close();
    make_private_file(path);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        CSQLite3Exception e(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw e;
    }
    db_ = db;
    path_ = path;
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

void CSQLite3DB::Close() {
    if (!db_) return;
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    db_ = nullptr;
    path_.clear();
}

void CSQLite3DB::SetBusyTimeout(int ms) {
    busy_timeout_ms_ = ms;
    if (db_) sqlite3_busy_timeout(db_, ms);
}

void CSQLite3DB::CheckOpen() const {
    if (!db_) throw CSQLite3Exception(CSQLite3Exception::kLayerError, kNotOpen);
}

sqlite3_stmt* CSQLite3DB::Compile(const std::string& sql) {
    CheckOpen();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    if (!stmt) throw CSQLite3Exception(CSQLite3Exception::kLayerError, kNullStatement);
    if (!only_blanks(tail)) {
        sqlite3_finalize(stmt);
        throw CSQLite3Exception(CSQLite3Exception::kLayerError, kOneStatement);
    }
    return stmt;
}

bool CSQLite3DB::TableExists(const std::string& name) {
    CSQLite3Statement st =
        Prepare("select count(*) from sqlite_master where type='table' and name=?");
    st.Bind(1, name);
    CSQLite3Query q = st.Query();
    return !q.AtEnd() && q.GetInt(0) > 0;
}

int CSQLite3DB::Execute(const std::string& sql) {
    sqlite3_stmt* stmt = Compile(sql);
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        CSQLite3Exception e(rc, sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        throw e;
    }
    sqlite3_finalize(stmt);
    return 0;
}

CSQLite3Query CSQLite3DB::Query(const std::string& sql) {
    sqlite3_stmt* stmt = Compile(sql);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return CSQLite3Query(db_, stmt, rc == SQLITE_DONE, true);
    CSQLite3Exception e(rc, sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    throw e;
}

int CSQLite3DB::QueryInt(const std::string& sql) {
    CSQLite3Query q = Query(sql);
    if (q.AtEnd() || q.ColumnCount() < 1)
        throw CSQLite3Exception(CSQLite3Exception::kLayerError, kBadScalar);
    return q.GetInt(0);
}

CSQLite3Statement CSQLite3DB::Prepare(const std::string& sql) {
    return CSQLite3Statement(db_, Compile(sql));
}

int64_t CSQLite3DB::LastInsertRowId() {
    CheckOpen();
    return sqlite3_last_insert_rowid(db_);
}

// ---- CSQLite3Statement

CSQLite3Statement::~CSQLite3Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

CSQLite3Statement::CSQLite3Statement(CSQLite3Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

CSQLite3Statement& CSQLite3Statement::operator=(CSQLite3Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void CSQLite3Statement::Check() const {
    if (!db_) throw CSQLite3Exception(CSQLite3Exception::kLayerError, kNotOpen);
    if (!stmt_) throw CSQLite3Exception(CSQLite3Exception::kLayerError, kNullStatement);
}

void CSQLite3Statement::Bind(int position, int value) {
    Check();
    int rc = sqlite3_bind_int(stmt_, position, value);
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

void CSQLite3Statement::Bind(int position, int64_t value) {
    Check();
    int rc = sqlite3_bind_int64(stmt_, position, value);
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

void CSQLite3Statement::Bind(int position, const std::string& value) {
    Check();
    int rc = sqlite3_bind_text(stmt_, position, value.data(), int(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

void CSQLite3Statement::BindNull(int position) {
    Check();
    int rc = sqlite3_bind_null(stmt_, position);
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

void CSQLite3Statement::ClearBindings() {
    Check();
    sqlite3_clear_bindings(stmt_);
}

int CSQLite3Statement::Execute() {
    Check();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
        int changes = sqlite3_changes(db_);
        rc = sqlite3_reset(stmt_);
        if (rc != SQLITE_OK) throw_db(db_, rc);
        return changes;
    }
    // The step's own code: a row from a statement run for its effect is a misuse too.
    CSQLite3Exception e(rc == SQLITE_ROW ? CSQLite3Exception::kLayerError : rc,
                        rc == SQLITE_ROW ? "Statement returned rows" : sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw e;
}

CSQLite3Query CSQLite3Statement::Query() {
    Check();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return CSQLite3Query(db_, stmt_, rc == SQLITE_DONE, false);
    CSQLite3Exception e(rc, sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw e;
}

void CSQLite3Statement::Reset() {
    if (!stmt_) return;
    int rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

void CSQLite3Statement::Finalize() {
    if (!stmt_) return;
    int rc = sqlite3_finalize(std::exchange(stmt_, nullptr));
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

// ---- CSQLite3Query

CSQLite3Query::CSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool at_end, bool owns_statement)
    : db_(db),
      stmt_(stmt),
      at_end_(at_end),
      columns_(stmt ? sqlite3_column_count(stmt) : 0),
      owns_(owns_statement) {}

CSQLite3Query::~CSQLite3Query() {
    if (stmt_ && owns_) sqlite3_finalize(stmt_);
}

CSQLite3Query::CSQLite3Query(CSQLite3Query&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      at_end_(other.at_end_),
      columns_(other.columns_),
      owns_(other.owns_) {}

CSQLite3Query& CSQLite3Query::operator=(CSQLite3Query&& other) noexcept {
    if (this != &other) {
        if (stmt_ && owns_) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        at_end_ = other.at_end_;
        columns_ = other.columns_;
        owns_ = other.owns_;
    }
    return *this;
}

void CSQLite3Query::Check() const {
    if (!stmt_) throw CSQLite3Exception(CSQLite3Exception::kLayerError, kNullStatement);
}

void CSQLite3Query::CheckIndex(int index) const {
    Check();
    if (index < 0 || index >= columns_)
        throw CSQLite3Exception(CSQLite3Exception::kLayerError, kBadIndex);
}

bool CSQLite3Query::AtEnd() const {
    Check();
    return at_end_;
}

int CSQLite3Query::ColumnCount() const {
    Check();
    return columns_;
}

void CSQLite3Query::Next() {
    Check();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return;
    if (rc == SQLITE_DONE) {
        at_end_ = true;
        return;
    }
    // The step's code is the failure; a query over a borrowed statement leaves
    // it reset for its owner instead of finalized.
    CSQLite3Exception e(rc, sqlite3_errmsg(db_));
    if (owns_)
        sqlite3_finalize(stmt_);
    else
        sqlite3_reset(stmt_);
    stmt_ = nullptr;
    throw e;
}

const char* CSQLite3Query::ColumnText(int index) const {
    CheckIndex(index);
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
}

const char* CSQLite3Query::ColumnName(int index) const {
    CheckIndex(index);
    return sqlite3_column_name(stmt_, index);
}

int CSQLite3Query::ColumnType(int index) const {
    CheckIndex(index);
    return sqlite3_column_type(stmt_, index);
}

int CSQLite3Query::ColumnIndex(const std::string& name) const {
    Check();
    for (int i = 0; i < columns_; ++i) {
        const char* n = sqlite3_column_name(stmt_, i);
        if (n && name == n) return i;
    }
    throw CSQLite3Exception(CSQLite3Exception::kLayerError, kBadName);
}

int CSQLite3Query::GetInt(int index, int null_value) const {
    if (ColumnType(index) == SQLITE_NULL) return null_value;
    return sqlite3_column_int(stmt_, index);
}

int CSQLite3Query::GetInt(const std::string& name, int null_value) const {
    return GetInt(ColumnIndex(name), null_value);
}

int64_t CSQLite3Query::GetInt64(int index, int64_t null_value) const {
    if (ColumnType(index) == SQLITE_NULL) return null_value;
    return sqlite3_column_int64(stmt_, index);
}

std::string CSQLite3Query::GetText(int index, const std::string& null_value) const {
    if (ColumnType(index) == SQLITE_NULL) return null_value;
    const unsigned char* t = sqlite3_column_text(stmt_, index);
    if (!t) return null_value;
    return std::string(reinterpret_cast<const char*>(t),
                       size_t(sqlite3_column_bytes(stmt_, index)));
}

std::string CSQLite3Query::GetText(const std::string& name, const std::string& null_value) const {
    return GetText(ColumnIndex(name), null_value);
}

void CSQLite3Query::Finalize() {
    if (!stmt_ || !owns_) return;
    int rc = sqlite3_finalize(std::exchange(stmt_, nullptr));
    if (rc != SQLITE_OK) throw_db(db_, rc);
}

// ---- CSQLite3Transaction

CSQLite3Transaction::CSQLite3Transaction(CSQLite3DB& db) : db_(db) {
    db_.Execute("BEGIN IMMEDIATE");
}

CSQLite3Transaction::~CSQLite3Transaction() {
    if (done_ || !db_.IsOpen()) return;
    try {
        db_.Execute("ROLLBACK");
    } catch (const CSQLite3Exception&) {
        // SQLite may have rolled back by itself already (a full disk, an I/O error).
    }
}

void CSQLite3Transaction::Commit() {
    db_.Execute("COMMIT");
    done_ = true;
}
