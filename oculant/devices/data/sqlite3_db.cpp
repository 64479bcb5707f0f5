#include "sqlite3_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/own_file.h"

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

// ---- the database's own files
//
// SQLite's unix VFS opens the database, its journal, WAL, shared-memory file and super-journals
// by name with open(2): it follows a hard link (and writes into, or sets the mode of, another
// file) and never asks O_NONBLOCK, so a FIFO under one of those names blocks the open for good.
// The VFS takes its system calls from a table a program may replace (xSetSystemCall); its
// "open" is replaced once, process-wide, by one that opens the names of the databases open
// here without following or blocking and keeps only an own file (base::open_own_path). Every
// other name passes unchanged. NOTES.md says why this and not a VFS of our own.

using OpenCall = int (*)(const char*, int, int);
constexpr const char* kVfs = "unix";

OpenCall g_sqlite_open = nullptr;  // SQLite's own "open"; set once, before any guarded open

std::mutex g_guard_mutex;
std::vector<std::string> g_guarded;  // guarded by g_guard_mutex: files of the connections here

// What the guard last refused on this thread: SQLite only sees a failed open, so the layer
// takes the words from here when SQLite's call fails.
struct Refusal {
    std::string file, kind;
};
thread_local Refusal t_refusal;

// `path` is `file` or one of its side files ("-journal", "-wal", "-shm", "-mj...").
bool names_file_of(const char* path, const std::string& file) {
    return std::strncmp(path, file.c_str(), file.size()) == 0 &&
           (path[file.size()] == '\0' || path[file.size()] == '-');
}

bool guarded(const char* path) {
    std::lock_guard lock(g_guard_mutex);
    return std::any_of(g_guarded.begin(), g_guarded.end(),
                       [path](const std::string& file) { return names_file_of(path, file); });
}

void guard(const std::string& file) {
    std::lock_guard lock(g_guard_mutex);
    g_guarded.push_back(file);
}

void unguard(const std::string& file) {
    std::lock_guard lock(g_guard_mutex);
    auto it = std::find(g_guarded.begin(), g_guarded.end(), file);
    if (it != g_guarded.end()) g_guarded.erase(it);
}

int guarded_open(const char* path, int flags, int mode) {
    if (!guarded(path)) return g_sqlite_open(path, flags, mode);
    std::string kind;
    const int fd = base::open_own_path(AT_FDCWD, path, flags, mode_t(mode), &kind);
    if (fd < 0 && !kind.empty()) {
        const int e = errno;
        t_refusal = {path, kind};
        errno = e;
    }
    return fd;
}

void guard_sqlite_opens() {
    static std::once_flag once;
    static bool guarding = false;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(kVfs);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
        g_sqlite_open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        guarding =
            g_sqlite_open &&
            vfs->xSetSystemCall(vfs, "open",
                                reinterpret_cast<sqlite3_syscall_ptr>(&guarded_open)) == SQLITE_OK;
    });
    if (!guarding)
        throw CSQLite3Exception(CSQLite3Exception::kLayerError,
                                "SQLite's file opens cannot be checked (no unix VFS)");
}

// SQLite's failure on `db`, with the guard's words when it refused a file of this database.
CSQLite3Exception failure(sqlite3* db, int rc, const char* file = nullptr) {
    const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const Refusal refused = std::exchange(t_refusal, {});
    if (!file && db) file = sqlite3_db_filename(db, "main");
    if (!refused.file.empty() && file && *file && names_file_of(refused.file.c_str(), file))
        return CSQLite3Exception::NotOwnFile(rc, refused.file, refused.kind, detail);
    // A link put under the file's name after Open's own look (SQLITE_OPEN_NOFOLLOW).
    if (db && file && *file && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK)
        return CSQLite3Exception::NotOwnFile(rc, file, "a symbolic link", detail);
    return CSQLite3Exception(rc, detail);
}

[[noreturn]] void throw_db(sqlite3* db, int code) { throw failure(db, code); }

// The folder's own path resolved (its links followed, as SQLite would), the file's name kept:
// SQLite then opens it with SQLITE_OPEN_NOFOLLOW, so a link put under the name itself is
// refused rather than resolved, and the names it opens are the ones guarded.
std::string resolved_file(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) throw CSQLite3Exception(SQLITE_CANTOPEN, path + ": " + std::strerror(errno));
    std::string out = real;
    std::free(real);
    if (out != "/") out += '/';
    return out + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The side files SQLite may open beside the file whatever its mode: a hot journal or a WAL is
// looked for at each first read. Super-journals ("-mj" and random digits) are made afresh
// (O_EXCL) and only for attached databases, which this layer never has; the guard meets them.
void check_side_files(const std::string& file) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string name = file + suffix;
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0 && !base::own_file(st))
            throw CSQLite3Exception::NotOwnFile(SQLITE_CANTOPEN, name, base::not_own_kind(st));
    }
}

bool only_blanks(const char* p) {
    for (; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
    return true;
}

// The file is created 0600 before SQLite sees it (SQLite would make it 0644
// less the umask), and an existing file of ours is narrowed to 0600: SQLite
// creates the journal with the database file's mode. Only an own file of one
// name is opened, so the mode of another's file is never touched.
void make_private_file(const std::string& path) {
    std::string kind;
    const int fd =
        base::open_own_path(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600, &kind);
    if (fd < 0) {
        if (!kind.empty()) throw CSQLite3Exception::NotOwnFile(SQLITE_CANTOPEN, path, kind);
        throw CSQLite3Exception(SQLITE_CANTOPEN, path + ": " + std::strerror(errno));
    }
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) err = errno;
    close(fd);
    if (err) throw CSQLite3Exception(SQLITE_CANTOPEN, path + ": " + std::strerror(err));
}

}  // namespace

// ---- CSQLite3Exception

CSQLite3Exception::CSQLite3Exception(int code, const char* detail) : code_(code) {
    message_ =
        std::string(CodeName(code)) + "[" + std::to_string(code) + "]: " + (detail ? detail : "");
}

CSQLite3Exception CSQLite3Exception::NotOwnFile(int code, const std::string& file,
                                                const std::string& kind,
                                                const char* sqlite_detail) {
    std::string detail = file + ": " + kind +
                         " stands there, not a regular file of one name of this user; not opened";
    if (sqlite_detail && *sqlite_detail) detail += std::string(" (") + sqlite_detail + ")";
    CSQLite3Exception e(code, detail);
    e.refused_file_ = file;
    return e;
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
    if (!guarded_.empty()) unguard(guarded_);
}

void CSQLite3DB::Open(const std::string& path) {
    if (db_) Close();
    guard_sqlite_opens();
    const std::string file = resolved_file(path);
    check_side_files(file);
    make_private_file(file);
    guard(file);
    t_refusal = {};
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(
        file.c_str(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
        kVfs);
    const char* named = rc == SQLITE_OK ? sqlite3_db_filename(db, "main") : nullptr;
    if (rc != SQLITE_OK || !named || file != named) {
        CSQLite3Exception e = rc != SQLITE_OK
                                  ? failure(db, rc, file.c_str())
                                  : CSQLite3Exception(CSQLite3Exception::kLayerError,
                                                      file + ": SQLite names it otherwise (" +
                                                          (named ? named : "") + "), unchecked");
        sqlite3_close(db);
        unguard(file);
        throw e;
    }
    db_ = db;
    path_ = path;
    guarded_ = file;
    sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

void CSQLite3DB::Close() {
    if (!db_) return;
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) throw_db(db_, rc);
    db_ = nullptr;
    path_.clear();
    unguard(std::exchange(guarded_, {}));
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
        CSQLite3Exception e = failure(db_, rc);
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
    CSQLite3Exception e = failure(db_, rc);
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
    CSQLite3Exception e = rc == SQLITE_ROW ? CSQLite3Exception(CSQLite3Exception::kLayerError,
                                                               "Statement returned rows")
                                           : failure(db_, rc);
    sqlite3_reset(stmt_);
    throw e;
}

CSQLite3Query CSQLite3Statement::Query() {
    Check();
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return CSQLite3Query(db_, stmt_, rc == SQLITE_DONE, false);
    CSQLite3Exception e = failure(db_, rc);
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
    CSQLite3Exception e = failure(db_, rc);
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
