/*
 * Keeps areas, devices, channels, users and local logs in one SQLite file, sealing device
 * passwords and hashing user passwords on the way in. InitSQLiteDatabase comes first: it settles
 * the folder, opens the file and, in one transaction, creates or upgrades the tables, repairs rows
 * and renames default names. SetLanguageFiles has to run before it for that renaming to know the
 * other languages. Afterwards statements run as bodies inside Run, which holds the lock and turns
 * exceptions into false and a stored LastError. Changes that span several statements commit as
 * their last step, so a throw on the way never reaches the commit.
 */
#include "dev_data_agent.h"

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "language.h"
#include "log/log_tool.h"
#include "secret_store.h"
#include "shell_util.h"
#include "base/text_cut.h"

// Constructing it opens nothing; the file is opened by InitSQLiteDatabase.
CDevDataAgent g_DevDataAgent;

namespace {

// RepairRows and FollowLanguage write this id as a plain 1 in their SQL, so the constant and those
// statements must change together.
constexpr int kRootAreaID = 1;
// This and the next constant are positions in the language's string table: the root area's default
// name and the word put before a channel number.
constexpr int kRootAreaText = 270;
constexpr int kChannelNameText = 48;
constexpr const char* kCreateFailed = "创建本地数据库文件失败！";

// A refusal of the agent itself (bad input, missing row); caught where the
// access layer's exceptions are.
struct AgentError {
    int code;
    std::string message;
};

// Name, id and columns are pasted into SQL as they stand, so they must remain constants of the
// program. A new column of an existing table also needs an entry in kUpgrades, or older files will
// not get it.
struct TableDef {
    const char* name;
    const char* id;
    const char* columns;  // after the id column
};

// The nine tables in their order of creation.
constexpr TableDef kTables[] = {
    {"AreaMng", "AreaID", "AreaName TEXT NOT NULL, ParentAreaID INTEGER NOT NULL"},
    {"ChannelMng", "ChannelID",
     "DevID INTEGER, ChNo INTEGER, ChName TEXT, StreamType INTEGER, ProtocolType INTEGER"},
    {"DevMng", "DevID",
     "ServerName TEXT, DevIP TEXT, DevPort INTEGER, ChannelNum INTEGER, LoginName TEXT, "
     "LoginPsw TEXT, AreaID INTEGER, AutoLogin INTEGER, RTSPPort INTEGER, HTTPPort INTEGER, "
     "RTMPPort INTEGER, IsP2PDevice INTEGER NOT NULL DEFAULT 0"},
    {"MapMng", "MapID", "MapName TEXT, MapPath TEXT, DefaultMap TEXT, ParentMapID TEXT"},
    {"MapPinMng", "PinID",
     "MapID INTEGER, PinX INTEGER, PinY INTEGER, ChannelID INTEGER, PinName TEXT, DevID INTEGER"},
    {"UserMng", "UserID", "UserName TEXT, UserPsw TEXT, UserLevel INTEGER, UserRight INTEGER"},
    {"WndMng", "WndID", "WndIndex TEXT, PreType TEXT, PreID TEXT"},
    {"LocalAlarmInfo", "ID",
     "DeviceName TEXT, DeviceIP TEXT, Area TEXT, AlarmTime TEXT, AlarmType INTEGER, "
     "AlarmInfo INTEGER, AreaID INTEGER"},
    {"OperationInfo", "ID",
     "DeviceName TEXT, DeviceIP TEXT, Area TEXT, OperateTime TEXT, OperateInfo INTEGER, "
     "AreaID INTEGER"},
};

// The indexes of the columns the agent's statements look rows up by: without
// them every per-device channel read scans the whole channel table, and the
// start reads the channels of every device. Created with the tables and, in
// a file that predates them, at the next open.
struct IndexDef {
    const char* table;
    // CreateTable runs this at every start, which IF NOT EXISTS makes harmless.
    const char* sql;
};
constexpr IndexDef kIndexes[] = {
    {"AreaMng", "CREATE INDEX IF NOT EXISTS AreaMng_ParentAreaID ON AreaMng (ParentAreaID)"},
    {"ChannelMng", "CREATE INDEX IF NOT EXISTS ChannelMng_DevID ON ChannelMng (DevID)"},
    {"DevMng", "CREATE INDEX IF NOT EXISTS DevMng_AreaID ON DevMng (AreaID)"},
    {"UserMng", "CREATE INDEX IF NOT EXISTS UserMng_UserName ON UserMng (UserName)"},
    {"UserMng", "CREATE INDEX IF NOT EXISTS UserMng_UserLevel ON UserMng (UserLevel)"},
    {"LocalAlarmInfo",
     "CREATE INDEX IF NOT EXISTS LocalAlarmInfo_AlarmTime ON LocalAlarmInfo (AlarmTime)"},
    {"OperationInfo",
     "CREATE INDEX IF NOT EXISTS OperationInfo_OperateTime ON OperationInfo (OperateTime)"},
};

// Columns added, in this order, to a table that predates them. A log row's
// area id lets the query show the area's name as it is now; the rows of
// older files have none (NULL) and keep the name they were written with.
struct UpgradeColumn {
    const char* table;
    const char* name;
    const char* sql;
};
// SQLite refuses to add a NOT NULL column without a non-null default, hence the DEFAULT 0 on
// IsP2PDevice.
constexpr UpgradeColumn kUpgrades[] = {
    {"DevMng", "RTSPPort", "ALTER TABLE DevMng ADD RTSPPort INTEGER DEFAULT 0"},
    {"DevMng", "HTTPPort", "ALTER TABLE DevMng ADD HTTPPort INTEGER DEFAULT 0"},
    {"DevMng", "RTMPPort", "ALTER TABLE DevMng ADD RTMPPort INTEGER DEFAULT 0"},
    {"DevMng", "IsP2PDevice", "ALTER TABLE DevMng ADD IsP2PDevice INTEGER NOT NULL DEFAULT 0"},
    {"LocalAlarmInfo", "AreaID", "ALTER TABLE LocalAlarmInfo ADD AreaID INTEGER"},
    {"OperationInfo", "AreaID", "ALTER TABLE OperationInfo ADD AreaID INTEGER"},
};

// FillDevice reads these by position, 0 to 10, so a column put in the middle would shift the
// fields behind it.
constexpr const char* kDeviceColumns =
    "DevID, ServerName, DevIP, DevPort, ChannelNum, LoginName, LoginPsw, AreaID, AutoLogin, "
    "RTSPPort, IsP2PDevice";

std::string cut(const std::string& text, size_t max) {
    return text.substr(0, base::utf8_cut(text.data(), text.size(), max));
}

// Number 7 gives the word and "07", 123 gives the word and "123". FollowLanguage rebuilds the same
// text with printf('%02d', ChNo) to recognise a default name, so the two formats must agree.
std::string channel_name(int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", number);
    return GetXmlString(kChannelNameText) + digits;
}

void refuse(const std::string& why) { throw AgentError{kDevDataRefused, why}; }

// Missing levels are made 0700; the last level is narrowed to 0700 when it is ours.
bool make_private_folder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    std::string path;
    // Starts behind the leading slash, so "/home/u/app" is tried as "/home", "/home/u" and
    // "/home/u/app".
    size_t pos = 1;
    while (pos <= folder.size()) {
        size_t slash = folder.find('/', pos);
        if (slash == std::string::npos) slash = folder.size();
        path = folder.substr(0, slash);
        // EEXIST is also the answer when a plain file has the name; the stat after the loop tells
        // a folder from a file.
        if (!path.empty() && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = slash + 1;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The mask 07777 takes in the set-id and sticky bits, so a folder of mode 01700 is reset to
    // 0700 as well.
    if (st.st_uid == getuid() && (st.st_mode & 07777) != 0700)
        return chmod(folder.c_str(), 0700) == 0;
    return true;
}

// This prefix is the one mark that separates a hash from a clear value of an older file.
bool is_password_hash(const std::string& stored) { return stored.rfind("$argon2", 0) == 0; }

// A slow salted hash (libsodium's argon2id string, parameters inside); "" on failure.
std::string hash_password(const std::string& password) {
    // The libsodium constant counts the terminating zero, so the buffer converts directly to a
    // string.
    char out[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0 ||
        crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

// Constant time for equal lengths of hash; a clear value of an older file is
// compared through digests so that its length does not show either.
bool password_matches(const std::string& stored, const std::string& typed) {
    // sodium_init returns 1 when the library is already set up, so calling it before each use is
    // fine; only a negative result is a failure.
    if (sodium_init() < 0) return false;
    if (is_password_hash(stored))
        return crypto_pwhash_str_verify(stored.c_str(), typed.data(), typed.size()) == 0;
    // Digests have one fixed size whatever the inputs, which sodium_memcmp needs, since it
    // compares equal lengths.
    unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(stored.data()),
                       stored.size(), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(typed.data()),
                       typed.size(), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

// Spends the time of one check so that "no such user" answers as slowly as a
// wrong password.
void dummy_check(const std::string& typed) {
    // Hashed once, on the first call, and kept. The outcome of the check is dropped, so typing
    // this very text admits nobody.
    static const std::string dummy = hash_password("no such user");
    if (!dummy.empty()) password_matches(dummy, typed);
}

// True for a clear value, for a hash made with other limits and for one that libsodium cannot
// parse (-1). VerifyUserPassword acts on it after a successful check.
bool needs_rehash(const std::string& stored) {
    return !is_password_hash(stored) ||
           crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

}  // namespace

CDevDataAgent::CDevDataAgent() : busy_timeout_ms_(CSQLite3DB::kDefaultBusyTimeoutMs) {}

CDevDataAgent::~CDevDataAgent() {
    // An exception that left the destructor would end the program through std::terminate.
    try {
        db_.Close();
    } catch (const CSQLite3Exception&) {
        // At exit nothing is left to tell.
    }
}

void CDevDataAgent::SetDatabaseFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    // The loop below turns "/data//" into "/data" but leaves "/" whole. A database that is already
    // open stays where it is; the new folder counts from the next InitSQLiteDatabase.
    folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string CDevDataAgent::GetDatabaseFolder() const {
    std::lock_guard lock(mutex_);
    if (!folder_.empty()) return folder_;
    std::string base = GetAppDataDir();
    // No slash is inserted, so the base path has to bring its own at the end. An empty base gives
    // an empty result, which callers take as "no folder".
    return base.empty() ? std::string() : base + "QivDvrClient";
}

std::string CDevDataAgent::GetDatabasePath() const {
    std::string folder = GetDatabaseFolder();
    return folder.empty() ? std::string() : folder + "/" + kDatabaseFileName;
}

void CDevDataAgent::SetBusyTimeout(int ms) {
    std::lock_guard lock(mutex_);
    // Remembered as well as passed on, because InitSQLiteDatabase hands the member to the database
    // again before it opens the file.
    busy_timeout_ms_ = ms;
    db_.SetBusyTimeout(ms);
}

bool CDevDataAgent::IsOpen() const {
    std::lock_guard lock(mutex_);
    return db_.IsOpen();
}

void CDevDataAgent::Close() {
    Run("Close", [&] { db_.Close(); });
}

DevDataError CDevDataAgent::LastError() const {
    // Success does not clear the stored error, so it tells something only after a call that has
    // just failed.
    std::lock_guard lock(mutex_);
    return last_error_;
}

void CDevDataAgent::Fail(const char* name, int code, const std::string& message,
                         const std::string& file) {
    std::lock_guard lock(mutex_);
    last_error_ = {code, message, file};
    // __LINE__ below is a line of this method, so the function name is what points to the failing
    // call in the log.
    std::string function = std::string("CDevDataAgent::") + name;
    LogTool::WriteLog(0, 4, function.c_str(), __LINE__, "ErrorCode=%d, ErrorMessage=%s", code,
                      message.c_str());
}

void CDevDataAgent::Fail(const char* name, const CSQLite3Exception& e, const std::string& prefix) {
    // When the exception names a refused file, its own code gives way to kDevDataNotOwnFile and
    // the file's path is kept in last_error_.
    if (e.RefusedFile().empty())
        Fail(name, e.Code(), prefix + e.Message());
    else
        Fail(name, kDevDataNotOwnFile, prefix + e.Message(), e.RefusedFile());
}

// A body that returns early counts as success: a lookup without a matching row gives true and
// leaves the output as it was. To report a failure the body must throw. Exceptions of other types
// pass on to the caller, with the lock released on the way.
template <typename F>
bool CDevDataAgent::Run(const char* name, F&& body) {
    // Bodies reach GetDatabaseFolder (through SealPassword) and the handlers reach Fail, and both
    // lock mutex_ again on this thread, so it has to be a recursive mutex.
    std::lock_guard lock(mutex_);
    try {
        body();
        return true;
    } catch (const CSQLite3Exception& e) {
        Fail(name, e);
    } catch (const AgentError& e) {
        Fail(name, e.code, e.message);
    }
    return false;
}

// ---- set-up

void CDevDataAgent::CreateTable(const char* table) {
    // A name that is not in kTables ends the loop with nothing done and no error. The caller
    // supplies the transaction.
    for (const TableDef& t : kTables) {
        if (std::strcmp(t.name, table) != 0) continue;
        if (db_.TableExists(t.name)) {
            AddMissingColumns(t.name);
        } else {
            db_.Execute(std::string("CREATE TABLE ") + t.name + " (" + t.id +
                        " INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, " + t.columns + ")");
            // The first row of a new AUTOINCREMENT table gets ID 1, and that is how this row
            // becomes kRootAreaID. It therefore has to be inserted before other areas.
            if (std::strcmp(t.name, "AreaMng") == 0) {
                CSQLite3Statement st =
                    db_.Prepare("INSERT INTO AreaMng (AreaName, ParentAreaID) VALUES (?, 0)");
                st.Bind(1, cut(GetXmlString(kRootAreaText), kMaxNameText));
                st.Execute();
            }
        }
        // Runs for new and old tables alike, and after the missing columns were added, so that an
        // index may also name an upgraded column.
        for (const IndexDef& index : kIndexes)
            if (std::strcmp(index.table, t.name) == 0) db_.Execute(index.sql);
        return;
    }
}

// Each column of the later versions that the table lacks is added, in order;
// probing only the first would leave reads of the others failing for ever.
void CDevDataAgent::AddMissingColumns(const char* table) {
    std::set<std::string> have;
    bool any = false;
    // Tables without upgrade columns leave before the schema is read.
    for (const UpgradeColumn& c : kUpgrades) any |= std::strcmp(c.table, table) == 0;
    if (!any) return;
    {
        // The table's columns from the schema, no row read.
        CSQLite3Statement st = db_.Prepare("select name from pragma_table_info(?)");
        st.Bind(1, std::string(table));
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next()) have.insert(q.GetText(0));
    }
    // The schema query went out of scope with its block, so no read of it is under way while the
    // table is altered.
    for (const UpgradeColumn& c : kUpgrades)
        if (std::strcmp(c.table, table) == 0 && !have.count(c.name)) db_.Execute(c.sql);
}

// Rows an older program left unreachable become reachable again: the root
// area comes back when it is gone, areas and devices whose parent area is gone
// move to the root, channels whose device is gone are dropped; clear device
// passwords are sealed.
void CDevDataAgent::RepairRows() {
    {
        // This must come first: the next two updates move rows to area 1, which has to exist by
        // then. When the root is present the SELECT yields no row and nothing is inserted.
        CSQLite3Statement st = db_.Prepare(
            "INSERT INTO AreaMng (AreaID, AreaName, ParentAreaID) SELECT 1, ?, 0 "
            "WHERE NOT EXISTS (SELECT 1 FROM AreaMng WHERE AreaID = 1)");
        st.Bind(1, cut(GetXmlString(kRootAreaText), kMaxNameText));
        st.Execute();
    }
    // AreaID <> 1 keeps the root from becoming its own parent. An area 7 whose parent 5 is gone
    // gets parent 1, and its own sub-areas stay below it.
    db_.Execute(
        "UPDATE AreaMng SET ParentAreaID = 1 WHERE AreaID <> 1 AND (ParentAreaID IS NULL OR "
        "ParentAreaID NOT IN (SELECT AreaID FROM AreaMng))");
    db_.Execute(
        "UPDATE DevMng SET AreaID = 1 WHERE AreaID IS NULL OR AreaID NOT IN "
        "(SELECT AreaID FROM AreaMng)");
    db_.Execute(
        "DELETE FROM ChannelMng WHERE DevID IS NULL OR DevID NOT IN (SELECT DevID FROM DevMng)");

    // Collected first and written afterwards, so DevMng is not changed while it is being read.
    // Sealed values are passed over, so a second start finds no work here.
    std::vector<std::pair<int, std::string>> clear;
    {
        CSQLite3Query q = db_.Query(
            "SELECT DevID, LoginPsw FROM DevMng WHERE LoginPsw IS NOT NULL AND LoginPsw <> ''");
        for (; !q.AtEnd(); q.Next()) {
            std::string psw = q.GetText(1);
            if (!IsSealedSecretText(psw)) clear.emplace_back(q.GetInt(0), psw);
        }
    }
    CSQLite3Statement st = db_.Prepare("UPDATE DevMng SET LoginPsw = ? WHERE DevID = ?");
    for (auto& [id, psw] : clear) {
        std::string sealed;
        // Called directly and not through SealPassword, whose AgentError InitSQLiteDatabase does
        // not catch. A value that cannot be sealed stays as it is and is tried again at the next
        // start; the set-up goes on, although LastError is then set.
        if (!SealSecretText(GetDatabaseFolder(), psw, &sealed)) {
            Fail("InitSQLiteDatabase", kDevDataNoFolder,
                 "device password of DevID " + std::to_string(id) + " left unsealed: no key");
            continue;
        }
        st.Bind(1, sealed);
        st.Bind(2, id);
        st.Execute();
    }
}

void CDevDataAgent::SetLanguageFiles(const std::vector<std::string>& paths) {
    // The files are read without the lock; it is taken just to swap in the finished list.
    std::vector<std::pair<std::string, std::string>> names;
    for (const std::string& path : paths) {
        const std::vector<std::string> texts = ReadXmlStrings(path);
        // The larger of the two positions is 270, so a file needs at least 271 texts. A shorter
        // one is skipped as a whole.
        if (texts.size() <= size_t(std::max(kRootAreaText, kChannelNameText))) continue;
        names.emplace_back(cut(texts[kRootAreaText], kMaxNameText), texts[kChannelNameText]);
    }
    std::lock_guard lock(mutex_);
    language_names_ = std::move(names);
}

// Names are compared whole: a name the operator typed, even one that begins
// with a channel word, stays as it is.
void CDevDataAgent::FollowLanguage() {
    // Cut like the stored name: AreaName was cut when written, and without the same cut a long
    // default would not be found by the comparison below.
    const std::string root = cut(GetXmlString(kRootAreaText), kMaxNameText);
    const std::string word = GetXmlString(kChannelNameText);
    auto blank = [](const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; };
    // Going on with a blank text would replace good names by empty ones.
    if (blank(root) || blank(word)) return;  // no language table loaded
    for (const auto& [other_root, other_word] : language_names_) {
        if (!blank(other_root) && other_root != root) {
            CSQLite3Statement st =
                db_.Prepare("UPDATE AreaMng SET AreaName = ? WHERE AreaID = 1 AND AreaName = ?");
            st.Bind(1, root);
            st.Bind(2, other_root);
            st.Execute();
        }
        // The number is rebuilt from the row's own ChNo. With another word "Cam" and the present
        // word "Kanal", channel 7 named "Cam07" becomes "Kanal07", while "Cam07 gate" or a "Cam07"
        // on channel 8 stays.
        if (!blank(other_word) && other_word != word) {
            CSQLite3Statement st = db_.Prepare(
                "UPDATE ChannelMng SET ChName = ? || printf('%02d', ChNo) "
                "WHERE ChName = ? || printf('%02d', ChNo)");
            st.Bind(1, word);
            st.Bind(2, other_word);
            st.Execute();
        }
    }
}

bool CDevDataAgent::InitSQLiteDatabase() {
    std::lock_guard lock(mutex_);
    std::string folder = GetDatabaseFolder();
    if (folder.empty() || !make_private_folder(folder)) {
        Fail("InitSQLiteDatabase", kDevDataNoFolder,
             "no private data folder: " + (folder.empty() ? std::string("(no home)") : folder));
        return false;
    }
    // Fixes the default folder from here on, so that the database and the later sealing calls work
    // with the same one.
    if (folder_.empty()) folder_ = folder;
    try {
        db_.SetBusyTimeout(busy_timeout_ms_);
        db_.Open(folder + "/" + kDatabaseFileName);
    } catch (const CSQLite3Exception& e) {
        Fail("InitSQLiteDatabase", e);
        return false;
    }
    // Points to the table being created and is null outside that loop; the handler uses it to tell
    // a table failure, which gets its own log line and message prefix, from a failed repair.
    const TableDef* step = nullptr;
    try {
        CSQLite3Transaction t(db_);
        for (const TableDef& table : kTables) {
            step = &table;
            CreateTable(table.name);
        }
        step = nullptr;
        // The repair needs the full set of tables and columns, and FollowLanguage needs the root
        // row that the repair may have to restore.
        RepairRows();
        FollowLanguage();
        t.Commit();
    } catch (const CSQLite3Exception& e) {
        if (step) {
            std::string function = std::string("CDevDataAgent::CreateTable") + step->name;
            LogTool::WriteLog(0, 4, function.c_str(), __LINE__,
                              "创建%s表失败, ErrorCode=%d, ErrorMessage=%s", step->name, e.Code(),
                              e.Message().c_str());
        }
        Fail("InitSQLiteDatabase", e, step ? kCreateFailed : "");
        return false;
    }
    return true;
}

// T becomes part of the method name and, as text, the table name, so it must be spelled exactly as
// in kTables; with another spelling the method would succeed without creating anything.
#define OCULANT_CREATE_TABLE(T)            \
    bool CDevDataAgent::CreateTable##T() { \
        return Run("CreateTable" #T, [&] { \
            CSQLite3Transaction tr(db_);   \
            CreateTable(#T);               \
            tr.Commit();                   \
        });                                \
    }
OCULANT_CREATE_TABLE(AreaMng)
OCULANT_CREATE_TABLE(ChannelMng)
OCULANT_CREATE_TABLE(DevMng)
OCULANT_CREATE_TABLE(MapMng)
OCULANT_CREATE_TABLE(MapPinMng)
OCULANT_CREATE_TABLE(UserMng)
OCULANT_CREATE_TABLE(WndMng)
OCULANT_CREATE_TABLE(LocalAlarmInfo)
OCULANT_CREATE_TABLE(OperationInfo)
#undef OCULANT_CREATE_TABLE

// ---- areas

void CDevDataAgent::CheckAreaExists(int AreaID) {
    // Throws AgentError when the area is missing, so it belongs inside a Run body. Callers open
    // their transaction first, so the check and the write that relies on it go together.
    CSQLite3Statement st = db_.Prepare("SELECT count(*) FROM AreaMng WHERE AreaID = ?");
    st.Bind(1, AreaID);
    CSQLite3Query q = st.Query();
    if (q.AtEnd() || q.GetInt(0) == 0) refuse("no area " + std::to_string(AreaID));
}

bool CDevDataAgent::AddArea(AreaData& area) {
    // The new ID is held here and copied to the caller's area once the commit has gone through;
    // after a failure area.AreaID is unchanged.
    int id = 0;
    bool ok = Run("AddArea", [&] {
        CSQLite3Transaction t(db_);
        CheckAreaExists(area.ParentAreaID);
        CSQLite3Statement st =
            db_.Prepare("INSERT INTO AreaMng (AreaName, ParentAreaID) VALUES (?, ?)");
        st.Bind(1, cut(area.AreaName, kMaxNameText));
        st.Bind(2, area.ParentAreaID);
        st.Execute();
        id = int(db_.LastInsertRowId());
        t.Commit();
    });
    if (ok) area.AreaID = id;
    return ok;
}

bool CDevDataAgent::ModifyArea(const AreaData& area) {
    return Run("ModifyArea", [&] {
        // Only the name is written; a different ParentAreaID in the argument does not move the
        // area.
        CSQLite3Statement st = db_.Prepare("UPDATE AreaMng SET AreaName = ? WHERE AreaID = ?");
        st.Bind(1, cut(area.AreaName, kMaxNameText));
        st.Bind(2, area.AreaID);
        // SQLite counts a matched row even when the new name equals the old one, so 0 means that
        // the ID does not exist.
        if (st.Execute() == 0)
            throw AgentError{kDevDataNotFound, "no area " + std::to_string(area.AreaID)};
    });
}

void CDevDataAgent::DeleteDevicesOfArea(int AreaID) {
    // Channels go first, because the subquery finds them through their devices. With the devices
    // deleted before, it would match nothing and the channels would stay behind.
    CSQLite3Statement ch = db_.Prepare(
        "DELETE FROM ChannelMng WHERE DevID IN (SELECT DevID FROM DevMng WHERE AreaID = ?)");
    ch.Bind(1, AreaID);
    ch.Execute();
    CSQLite3Statement dev = db_.Prepare("DELETE FROM DevMng WHERE AreaID = ?");
    dev.Bind(1, AreaID);
    dev.Execute();
}

// Iterative, and each row is gone before its children are looked up, so a
// parent loop of an older file ends the walk instead of going round for ever.
void CDevDataAgent::DeleteAreaTree(int AreaID) {
    std::vector<int> pending{AreaID};
    CSQLite3Statement del = db_.Prepare("DELETE FROM AreaMng WHERE AreaID = ?");
    CSQLite3Statement children = db_.Prepare("SELECT AreaID FROM AreaMng WHERE ParentAreaID = ?");
    while (!pending.empty()) {
        int id = pending.back();
        pending.pop_back();
        del.Bind(1, id);
        // Nothing deleted means the ID is unknown or was handled before. With 5 and 6 as each
        // other's parents: 5 goes and 6 is queued, 6 goes and 5 is queued again, the second delete
        // of 5 removes no row, and the walk ends.
        if (del.Execute() == 0) continue;
        children.Bind(1, id);
        {
            CSQLite3Query q = children.Query();
            for (; !q.AtEnd(); q.Next()) pending.push_back(q.GetInt(0));
        }
        // SQLite does not accept new bindings on a statement that has been stepped and not reset,
        // so this is needed before the next round binds another ID.
        children.Reset();
        DeleteDevicesOfArea(id);
    }
}

bool CDevDataAgent::DeleteArea(int AreaID) {
    return Run("DeleteArea", [&] {
        CSQLite3Transaction t(db_);
        DeleteAreaTree(AreaID);
        // Devices of an area whose row was already gone go too.
        DeleteDevicesOfArea(AreaID);
        t.Commit();
    });
}

bool CDevDataAgent::GetAreaDataFromID(int AreaID, AreaData& area) {
    return Run("GetAreaDataFromID", [&] {
        CSQLite3Statement st =
            db_.Prepare("SELECT AreaID, AreaName, ParentAreaID FROM AreaMng WHERE AreaID = ?");
        st.Bind(1, AreaID);
        CSQLite3Query q = st.Query();
        // A missing area is no error here: the call returns true and leaves area alone, so a
        // caller has to look at area.AreaID to notice it.
        if (q.AtEnd()) return;
        area.AreaID = q.GetInt(0);
        area.AreaName = cut(q.GetText(1), kMaxNameText);
        area.ParentAreaID = q.GetInt(2);
    });
}

bool CDevDataAgent::GetRootAreaData(AreaData& area) { return GetAreaDataFromID(kRootAreaID, area); }

bool CDevDataAgent::GetChildArea(int ParentAreaID, std::vector<AreaData>& areas) {
    return Run("GetChildArea", [&] {
        CSQLite3Statement st =
            db_.Prepare("SELECT AreaID, AreaName FROM AreaMng WHERE ParentAreaID = ?");
        st.Bind(1, ParentAreaID);
        // Direct children only, appended to whatever the vector already holds. A read that fails
        // halfway leaves the rows added so far.
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next()) {
            AreaData a;
            a.AreaID = q.GetInt(0);
            a.AreaName = cut(q.GetText(1), kMaxNameText);
            a.ParentAreaID = ParentAreaID;
            areas.push_back(std::move(a));
        }
    });
}

bool CDevDataAgent::GetAreaTree(std::vector<AreaTreeNode>& out) {
    // Built aside and moved to out after success, so a failed read does not disturb the caller's
    // tree. Without a root row the call succeeds with an empty tree.
    std::vector<AreaTreeNode> nodes;
    const bool ok = Run("GetAreaTree", [&] {
        CSQLite3Statement area = db_.Prepare("SELECT AreaName FROM AreaMng WHERE AreaID = ?");
        CSQLite3Statement children = db_.Prepare(
            "SELECT AreaID, AreaName FROM AreaMng WHERE ParentAreaID = ? ORDER BY AreaID");
        CSQLite3Statement devices = db_.Prepare(std::string("SELECT ") + kDeviceColumns +
                                                " FROM DevMng WHERE AreaID = ? ORDER BY DevID");
        AreaTreeNode root;
        area.Bind(1, kRootAreaID);
        {
            CSQLite3Query q = area.Query();
            if (q.AtEnd()) return;
            root.area = {cut(q.GetText(0), kMaxNameText), kRootAreaID, 0};
        }
        // Depth first without recursion: the pending stack holds the next
        // areas in reverse, so each area's sub-areas come out in ascending order.
        std::set<int> seen{kRootAreaID};
        // Root 1 with sub-areas 2 and 3, and 4 below 2: after 1 the stack holds 3, 2; 2 is taken
        // and 4 pushed on top, so the output runs 1, 2, 4, 3. The parent indexes of 2, 4 and 3 are
        // 0, 1 and 0.
        std::vector<AreaTreeNode> pending{std::move(root)};
        while (!pending.empty()) {
            nodes.push_back(std::move(pending.back()));
            pending.pop_back();
            // An index and not a pointer, because push_back may move the nodes. Nodes are only
            // appended, so the index stays right and a parent stands before its children.
            const int index = int(nodes.size()) - 1;
            const int id = nodes.back().area.AreaID;
            devices.Bind(1, id);
            for (CSQLite3Query q = devices.Query(); !q.AtEnd(); q.Next()) {
                DeviceData d;
                FillDevice(q, d, true);
                nodes.back().devices.push_back(std::move(d));
            }
            devices.Reset();
            std::vector<AreaTreeNode> below;
            children.Bind(1, id);
            for (CSQLite3Query q = children.Query(); !q.AtEnd(); q.Next()) {
                const int child = q.GetInt(0);
                if (!seen.insert(child).second) continue;  // a loop in the rows
                AreaTreeNode n;
                n.area = {cut(q.GetText(1), kMaxNameText), child, id};
                n.depth = nodes.back().depth + 1;
                n.parent = index;
                below.push_back(std::move(n));
            }
            children.Reset();
            // Pushed from the back so that the lowest ID ends on top of the stack and is taken
            // next.
            for (auto it = below.rbegin(); it != below.rend(); ++it)
                pending.push_back(std::move(*it));
        }
    });
    if (ok) out = std::move(nodes);
    return ok;
}

int CDevDataAgent::GetLastAreaID() { return GetLastID("AreaMng", "AreaID"); }

int CDevDataAgent::GetLastID(const std::string& table, const std::string& column) {
    int last = 0;
    Run("GetLastID", [&] {
        // The caller's names are only compared; the SQL is put together from the constants of
        // kTables, so other text does not get into the statement.
        for (const TableDef& t : kTables) {
            if (table != t.name || column != t.id) continue;
            CSQLite3Query q = db_.Query(std::string("SELECT max(") + t.id + ") FROM " + t.name);
            // max() of an empty table gives one row with NULL, so AtEnd alone does not show that
            // the table is empty. A result of 0 stands for an empty table as well as for a failed
            // call. The value is the highest ID present, not the last one given: with rows 1 to 5
            // and 5 deleted it is 4, while the next insert gets 6.
            last = q.AtEnd() ? 0 : q.GetInt(0, 0);
            return;
        }
        refuse("not an id column: " + cut(table, 64) + "." + cut(column, 64));
    });
    return last;
}

// ---- devices and channels

void CDevDataAgent::CheckDevice(const DeviceData& d) {
    // Password, login name and address are refused when too long, not cut like the display name: a
    // shortened one would be stored without complaint and then not reach or open the device.
    if (!IsDevicePasswordAcceptable(d.LoginPsw))
        refuse("device password longer than " + std::to_string(kMaxDevicePassword) + " bytes");
    if (d.LoginName.size() > kMaxDeviceLoginName)
        refuse("device user name longer than " + std::to_string(kMaxDeviceLoginName) + " bytes");
    if (d.DevIP.size() > kMaxDeviceAddress || d.HostName.size() > kMaxDeviceAddress)
        refuse("device address longer than " + std::to_string(kMaxDeviceAddress) + " bytes");
    // Zero is allowed and makes a device without channel rows.
    if (d.ChannelNum < 0 || d.ChannelNum > kMaxChannelNum)
        refuse("channel count " + std::to_string(d.ChannelNum) + " outside 0.." +
               std::to_string(kMaxChannelNum));
    CheckAreaExists(d.AreaID);
}

std::string CDevDataAgent::SealPassword(const std::string& plain) {
    // Throws when no key can be used, so the row is not written at all rather than with a clear
    // password.
    std::string sealed;
    if (!SealSecretText(GetDatabaseFolder(), plain, &sealed))
        throw AgentError{kDevDataNoFolder, "device password cannot be sealed: no usable key"};
    return sealed;
}

// A clear value of an older file comes back as it is; a sealed one that does
// not open (the key file is gone) comes back empty, and the log says so.
std::string CDevDataAgent::OpenPassword(const std::string& stored) {
    if (!IsSealedSecretText(stored)) return stored;
    std::string plain;
    if (OpenSecretText(GetDatabaseFolder(), stored, &plain)) return plain;
    LogTool::WriteLog(0, 4, "CDevDataAgent::OpenPassword", __LINE__, "%s",
                      "a sealed device password does not open with this user's key");
    return {};
}

void CDevDataAgent::FillDevice(CSQLite3Query& q, DeviceData& d, bool split_address) {
    d.DevID = q.GetInt(0);
    d.ServerName = cut(q.GetText(1), kMaxNameText);
    std::string address = q.GetText(2);
    // The DevIP column holds either a numeric address or a host name. With split_address a text
    // that is no valid IP goes to HostName; without it DevIP receives whatever is stored. The
    // field not chosen keeps its earlier value.
    if (!split_address || IsValidIP(address.c_str()))
        d.DevIP = address;
    else
        d.HostName = address;
    d.DevPort = q.GetInt(3);
    d.ChannelNum = q.GetInt(4);
    d.LoginName = q.GetText(5);
    d.LoginPsw = OpenPassword(q.GetText(6));
    d.AreaID = q.GetInt(7);
    d.AutoLogin = q.GetInt(8) != 0;
    // Position 9 is the RTSPPort column: the agent keeps the protocol type there, and BindDevice
    // writes it to the same column.
    d.ProtocolType = q.GetInt(9);
    d.IsP2PDevice = split_address ? q.GetInt(10) : q.GetInt(10) != 0;
}

void CDevDataAgent::InsertChannels(int DevID, int from, int to, int stream_type) {
    CSQLite3Statement st = db_.Prepare(
        "INSERT INTO ChannelMng (DevID, ChNo, ChName, StreamType, ProtocolType) "
        "VALUES (?, ?, ?, ?, 0)");
    // Both ends are included. A device with 0 channels asks for 1 to 0 and gets none.
    for (int i = from; i <= to; ++i) {
        st.Bind(1, DevID);
        st.Bind(2, i);
        st.Bind(3, cut(channel_name(i), kMaxNameText));
        st.Bind(4, stream_type);
        st.Execute();
    }
}

// Positions 1 to 10 of both the insert and the update, in the same order.
void CDevDataAgent::BindDevice(CSQLite3Statement& st, const DeviceData& d,
                               const std::string& address) {
    st.Bind(1, cut(d.ServerName, kMaxNameText));
    st.Bind(2, address);
    st.Bind(3, d.DevPort);
    st.Bind(4, d.ChannelNum);
    st.Bind(5, d.LoginName);
    st.Bind(6, SealPassword(d.LoginPsw));
    // Sealed anew on each save, so d.LoginPsw has to be the clear password, as FillDevice delivers
    // it.
    st.Bind(7, d.AreaID);
    st.Bind(8, d.AutoLogin);
    st.Bind(9, d.IsP2PDevice);
    // The tenth placeholder belongs to RTSPPort in both statements. The update uses position 11
    // for the DevID of its WHERE clause.
    st.Bind(10, d.ProtocolType);
}

bool CDevDataAgent::AddDevice(DeviceData& device) {
    int id = 0;
    bool ok = Run("AddDevice", [&] {
        CSQLite3Transaction t(db_);
        CheckDevice(device);
        CSQLite3Statement st = db_.Prepare(
            "INSERT INTO DevMng (ServerName, DevIP, DevPort, ChannelNum, LoginName, LoginPsw, "
            "AreaID, AutoLogin, IsP2PDevice, RTSPPort, HTTPPort, RTMPPort) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)");
        // When both fields are filled DevIP wins here, whereas in ModifyDevice HostName wins.
        BindDevice(st, device, device.DevIP.empty() ? device.HostName : device.DevIP);
        st.Execute();
        // Must be read before InsertChannels, whose own inserts change the last row ID.
        id = int(db_.LastInsertRowId());
        InsertChannels(id, 1, device.ChannelNum, device.IsP2PDevice ? 1 : 0);
        t.Commit();
    });
    if (ok) device.DevID = id;
    return ok;
}

bool CDevDataAgent::ModifyDevice(const DeviceData& device) {
    return Run("ModifyDevice", [&] {
        CSQLite3Transaction t(db_);
        CheckDevice(device);
        CSQLite3Statement st = db_.Prepare(
            "UPDATE DevMng SET ServerName = ?, DevIP = ?, DevPort = ?, ChannelNum = ?, "
            "LoginName = ?, LoginPsw = ?, AreaID = ?, AutoLogin = ?, IsP2PDevice = ?, "
            "RTSPPort = ? WHERE DevID = ?");
        BindDevice(st, device, device.HostName.empty() ? device.DevIP : device.HostName);
        st.Bind(11, device.DevID);
        if (st.Execute() == 0)
            throw AgentError{kDevDataNotFound, "no device " + std::to_string(device.DevID)};

        // The channels the device keeps stay as they are (ids, names, stream
        // types and every binding to them); only the difference changes.
        CSQLite3Statement drop = db_.Prepare("DELETE FROM ChannelMng WHERE DevID = ? AND ChNo > ?");
        drop.Bind(1, device.DevID);
        drop.Bind(2, device.ChannelNum);
        drop.Execute();
        // The numbers present are collected, not just counted, so a gap such as 1, 2, 4 is filled
        // with 3.
        std::set<int> have;
        {
            CSQLite3Statement q = db_.Prepare("SELECT ChNo FROM ChannelMng WHERE DevID = ?");
            q.Bind(1, device.DevID);
            for (CSQLite3Query r = q.Query(); !r.AtEnd(); r.Next()) have.insert(r.GetInt(0));
        }
        for (int i = 1; i <= device.ChannelNum; ++i)
            if (!have.count(i)) InsertChannels(device.DevID, i, i, device.IsP2PDevice ? 1 : 0);
        t.Commit();
    });
}

bool CDevDataAgent::DeleteDevice(int DevID) {
    return Run("DeleteDevice", [&] {
        CSQLite3Transaction t(db_);
        CSQLite3Statement dev = db_.Prepare("DELETE FROM DevMng WHERE DevID = ?");
        dev.Bind(1, DevID);
        dev.Execute();
        // Channels are matched by DevID itself and not through the device row, so here the order
        // of the two deletes does not matter. An unknown DevID deletes nothing and still succeeds.
        CSQLite3Statement ch = db_.Prepare("DELETE FROM ChannelMng WHERE DevID = ?");
        ch.Bind(1, DevID);
        ch.Execute();
        t.Commit();
    });
}

bool CDevDataAgent::DeleteDeviceByAreaID(int AreaID) {
    return Run("DeleteDeviceByAreaID", [&] {
        CSQLite3Transaction t(db_);
        DeleteDevicesOfArea(AreaID);
        t.Commit();
    });
}

bool CDevDataAgent::DeleteAllDevice() {
    return Run("DeleteAllDevice", [&] {
        CSQLite3Transaction t(db_);
        // The tables are emptied, not dropped; AUTOINCREMENT remembers the highest ID, so later
        // devices do not take over old IDs.
        db_.Execute("DELETE FROM DevMng");
        db_.Execute("DELETE FROM ChannelMng");
        t.Commit();
    });
}

bool CDevDataAgent::GetDeviceDataFromID(int DevID, DeviceData& device) {
    return Run("GetDeviceDataFromID", [&] {
        CSQLite3Statement st =
            db_.Prepare(std::string("SELECT ") + kDeviceColumns + " FROM DevMng WHERE DevID = ?");
        st.Bind(1, DevID);
        CSQLite3Query q = st.Query();
        if (q.AtEnd()) return;
        // Starts from the caller's device, so fields that FillDevice does not set are kept, and an
        // exception halfway leaves the caller's copy as it was.
        DeviceData d = device;
        FillDevice(q, d, false);
        device = std::move(d);
    });
}

bool CDevDataAgent::GetDeviceOfArea(int AreaID, std::vector<DeviceData>& devices) {
    return Run("GetDeviceOfArea", [&] {
        CSQLite3Statement st = db_.Prepare(std::string("SELECT ") + kDeviceColumns +
                                           " FROM DevMng WHERE AreaID = ? ORDER BY DevID");
        st.Bind(1, AreaID);
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next()) {
            DeviceData d;
            FillDevice(q, d, true);
            devices.push_back(std::move(d));
        }
    });
}

int CDevDataAgent::GetLastDevID() { return GetLastID("DevMng", "DevID"); }

bool CDevDataAgent::DeleteChannelByDeviceID(int DevID) {
    return Run("DeleteChannelByDeviceID", [&] {
        // The device's ChannelNum is not touched; a later ModifyDevice would create the missing
        // channels again from that count.
        CSQLite3Statement st = db_.Prepare("DELETE FROM ChannelMng WHERE DevID = ?");
        st.Bind(1, DevID);
        st.Execute();
    });
}

bool CDevDataAgent::ModifyChannel(const ChannelData& channel) {
    return Run("ModifyChannel", [&] {
        // Selected by ChannelID; the channel's device and number are not changed, whatever the
        // argument holds in DevID and ChNo.
        CSQLite3Statement st = db_.Prepare(
            "UPDATE ChannelMng SET ChName = ?, StreamType = ?, ProtocolType = ? "
            "WHERE ChannelID = ?");
        st.Bind(1, cut(channel.ChName, kMaxNameText));
        st.Bind(2, channel.StreamType);
        st.Bind(3, channel.ProtocolType);
        st.Bind(4, channel.ChannelID);
        if (st.Execute() == 0)
            throw AgentError{kDevDataNotFound, "no channel " + std::to_string(channel.ChannelID)};
    });
}

bool CDevDataAgent::ModifyChannel2(const ChannelData& channel) {
    return Run("ModifyChannel2", [&] {
        // Sets the stream and protocol type on every channel of the device and leaves the names
        // alone. No matching row is fine, since a device may have no channels.
        CSQLite3Statement st =
            db_.Prepare("UPDATE ChannelMng SET StreamType = ?, ProtocolType = ? WHERE DevID = ?");
        st.Bind(1, channel.StreamType);
        st.Bind(2, channel.ProtocolType);
        st.Bind(3, channel.DevID);
        st.Execute();
    });
}

namespace {

// Ends with the FROM clause, so users append just their WHERE. read_channel relies on the order of
// the columns.
constexpr const char* kChannelColumns =
    "ChannelID, DevID, ChNo, ChName, StreamType, ProtocolType FROM ChannelMng";

ChannelData read_channel(const CSQLite3Query& q) {
    ChannelData c;
    c.ChannelID = q.GetInt(0);
    c.DevID = q.GetInt(1);
    c.ChNo = q.GetInt(2);
    c.ChName = cut(q.GetText(3), kMaxNameText);
    c.StreamType = q.GetInt(4);
    c.ProtocolType = q.GetInt(5);
    return c;
}

}  // namespace

bool CDevDataAgent::GetChannelDataFromID(int ChannelID, ChannelData& channel) {
    return Run("GetChannelDataFromID", [&] {
        CSQLite3Statement st =
            db_.Prepare(std::string("SELECT ") + kChannelColumns + " WHERE ChannelID = ?");
        st.Bind(1, ChannelID);
        CSQLite3Query q = st.Query();
        if (!q.AtEnd()) channel = read_channel(q);
    });
}

bool CDevDataAgent::GetChannelOfDevice(int DevID, std::vector<ChannelData>& channels) {
    return Run("GetChannelOfDevice", [&] {
        CSQLite3Statement st = db_.Prepare(std::string("SELECT ") + kChannelColumns +
                                           " WHERE DevID = ? ORDER BY ChannelID");
        st.Bind(1, DevID);
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next())
            channels.push_back(read_channel(q));
    });
}

// ---- users

bool CDevDataAgent::AddUser(const UserData& user) {
    // Too long a name is refused, not cut: two long names could otherwise be cut to the same one.
    if (user.UserName.empty() || user.UserName.size() > kMaxUserName) {
        Fail("AddUser", kDevDataRefused,
             "user name empty or longer than " + std::to_string(kMaxUserName) + " bytes");
        return false;
    }
    // Hashing takes its time outside the lock: the alarm worker writes meanwhile.
    std::string stored;
    // An empty password is stored as empty text, and VerifyUserPassword does not let such a user
    // in.
    if (!user.UserPsw.empty()) {
        stored = hash_password(user.UserPsw);
        if (stored.empty()) {
            Fail("AddUser", kDevDataRefused, "the password could not be hashed");
            return false;
        }
    }
    return Run("AddUser", [&] {
        CSQLite3Transaction t(db_);
        // The index on UserName is not unique, so this count is what prevents a second user of the
        // same name. It has to stay in one transaction with the insert.
        CSQLite3Statement exists = db_.Prepare("SELECT count(*) FROM UserMng WHERE UserName = ?");
        exists.Bind(1, user.UserName);
        if (CSQLite3Query q = exists.Query(); !q.AtEnd() && q.GetInt(0) > 0)
            refuse("a user of this name exists");
        CSQLite3Statement st = db_.Prepare(
            "INSERT INTO UserMng (UserName, UserPsw, UserRight, UserLevel) VALUES (?, ?, ?, ?)");
        // The insert lists UserRight before UserLevel, the reverse of the table definition; the
        // bindings follow the insert.
        st.Bind(1, user.UserName);
        st.Bind(2, stored);
        st.Bind(3, user.UserRight);
        st.Bind(4, user.UserLevel);
        st.Execute();
        t.Commit();
    });
}

// The first row of that name (an older file may hold several).
bool CDevDataAgent::ReadUser(const std::string& name, int* id, std::string* stored, int* right,
                             int* level, UserCheck* result) {
    // Kept apart from Run's result, because a missing row and a failed read must give different
    // answers. The pointers must not be null; result is set on every path, the others only when a
    // row was found.
    bool found = false;
    bool ok = Run("GetLoginParamOfUser", [&] {
        CSQLite3Statement st = db_.Prepare(
            "SELECT UserID, UserPsw, UserRight, UserLevel FROM UserMng WHERE UserName = ? "
            "ORDER BY UserID LIMIT 1");
        st.Bind(1, name);
        CSQLite3Query q = st.Query();
        if (q.AtEnd()) return;
        found = true;
        *id = q.GetInt(0);
        *stored = q.GetText(1);
        *right = q.GetInt(2);
        *level = q.GetInt(3);
    });
    *result = !ok ? UserCheck::Error : found ? UserCheck::Ok : UserCheck::NoSuchUser;
    return ok && found;
}

UserCheck CDevDataAgent::VerifyUserPassword(const std::string& name, const std::string& password,
                                            int* right, int* level) {
    // The rights are held here and given out at the end, so a failed login leaves the caller's
    // values alone. The slow hash work runs after ReadUser has released the lock.
    int id = 0, r = 0, l = 0;
    std::string stored;
    UserCheck result;
    if (!ReadUser(name, &id, &stored, &r, &l, &result)) {
        // A failed read returns at once; the extra check is spent only when the name does not
        // exist.
        if (result == UserCheck::NoSuchUser) dummy_check(password);
        return result;
    }
    // An empty stored password never matches: such a user cannot log in.
    if (stored.empty()) {
        dummy_check(password);
        return UserCheck::NoSuchUser;
    }
    if (password.empty() || !password_matches(stored, password)) return UserCheck::WrongPassword;
    // The clear password is at hand only at this point, so this is where clear values and outdated
    // hashes are replaced. If hashing or the update fails, the old value stays and the login still
    // succeeds.
    if (needs_rehash(stored)) {
        std::string hash = hash_password(password);
        // Only the row as it was read: a change made meanwhile wins.
        if (!hash.empty())
            Run("VerifyUserPassword", [&] {
                CSQLite3Statement st =
                    db_.Prepare("UPDATE UserMng SET UserPsw = ? WHERE UserID = ? AND UserPsw = ?");
                st.Bind(1, hash);
                st.Bind(2, id);
                st.Bind(3, stored);
                st.Execute();
            });
    }
    if (right) *right = r;
    if (level) *level = l;
    return UserCheck::Ok;
}

UserCheck CDevDataAgent::GetUserRightLevel(const std::string& name, int* right, int* level) {
    int id = 0, r = 0, l = 0;
    std::string stored;
    UserCheck result;
    // Reads rights and level by name without looking at the password. Either pointer may be null
    // when that value is not wanted.
    if (ReadUser(name, &id, &stored, &r, &l, &result)) {
        if (right) *right = r;
        if (level) *level = l;
    }
    return result;
}

UserCheck CDevDataAgent::GetLoginParamOfUser(const std::string& name, std::string& password,
                                             int& right, int& level) {
    int id = 0, r = 0, l = 0;
    std::string stored;
    UserCheck result;
    if (!ReadUser(name, &id, &stored, &r, &l, &result)) return result;
    // The caller gets a hash, never a clear value: an old clear one is hashed for the answer but
    // not written back. The salt makes that hash differ from call to call, so it cannot be
    // compared as text. An empty stored password is passed on as empty.
    if (!stored.empty() && !is_password_hash(stored)) {
        stored = hash_password(stored);
        if (stored.empty()) {
            Fail("GetLoginParamOfUser", kDevDataRefused, "the password could not be hashed");
            return UserCheck::Error;
        }
    }
    password = stored;
    right = r;
    level = l;
    return UserCheck::Ok;
}

std::string CDevDataAgent::GetSuperUserName() {
    // Stays empty when no user has level 2 and also when the read fails. Among several such users
    // the lowest UserID is taken.
    std::string name;
    Run("GetSuperUserName", [&] {
        CSQLite3Query q =
            db_.Query("SELECT UserName FROM UserMng WHERE UserLevel = 2 ORDER BY UserID LIMIT 1");
        if (!q.AtEnd()) name = q.GetText(0);
    });
    return name;
}

UserTableState CDevDataAgent::GetUserTableState() {
    // EXISTS stops at the first row. A failed read is reported as Error and not as Empty, so that
    // it is not mistaken for a new installation.
    bool any = false;
    bool ok = Run("IsUserTableEmpty",
                  [&] { any = db_.QueryInt("SELECT EXISTS (SELECT 1 FROM UserMng)") != 0; });
    if (!ok) return UserTableState::Error;
    return any ? UserTableState::NotEmpty : UserTableState::Empty;
}

// False after a failed read too; GetUserTableState tells the two cases apart.
bool CDevDataAgent::IsUserTableEmpty() { return GetUserTableState() == UserTableState::Empty; }

// ---- local logs

namespace {

// Both tables have the same column order in these statements, which lets one insert_log and one
// ReadLogs serve them. Column 5 of the select is the area's present name, NULL when the row has no
// area ID or the area is gone.
struct LogTable {
    const char* which;
    const char* insert;
    const char* select;
    const char* ends;  // the oldest and the newest row's ID
    const char* trim;  // removes the rows up to an ID
};

// The filter takes the address itself or the address followed by a dot and
// more, compared as text: no pattern characters, so "%" and "_" match only
// themselves, and "192.168.1" never matches 192.168.10.5.
constexpr LogTable kLogTables[] = {
    {"OperationInfo",
     "INSERT INTO OperationInfo (DeviceName, DeviceIP, Area, OperateTime, OperateInfo, AreaID) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT DeviceName, DeviceIP, Area, OperateTime, OperateInfo, "
     "(SELECT AreaName FROM AreaMng WHERE AreaMng.AreaID = L.AreaID), AreaID "
     "FROM OperationInfo AS L "
     "WHERE OperateTime >= ?1 AND OperateTime <= ?2 AND "
     "(?3 = '' OR DeviceIP = ?3 OR substr(DeviceIP, 1, length(?4)) = ?4) "
     "ORDER BY OperateTime, ID",
     "SELECT (SELECT min(ID) FROM OperationInfo), (SELECT max(ID) FROM OperationInfo)",
     "DELETE FROM OperationInfo WHERE ID <= ?"},
    {"LocalAlarmInfo",
     "INSERT INTO LocalAlarmInfo (DeviceName, DeviceIP, Area, AlarmTime, AlarmInfo, AreaID) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     "SELECT DeviceName, DeviceIP, Area, AlarmTime, AlarmInfo, "
     "(SELECT AreaName FROM AreaMng WHERE AreaMng.AreaID = L.AreaID), AreaID "
     "FROM LocalAlarmInfo AS L "
     "WHERE AlarmTime >= ?1 AND AlarmTime <= ?2 AND "
     "(?3 = '' OR DeviceIP = ?3 OR substr(DeviceIP, 1, length(?4)) = ?4) "
     "ORDER BY AlarmTime, ID",
     "SELECT (SELECT min(ID) FROM LocalAlarmInfo), (SELECT max(ID) FROM LocalAlarmInfo)",
     "DELETE FROM LocalAlarmInfo WHERE ID <= ?"},
};

const LogTable& log_table(const char* which) {
    // Any name but the first one gives the alarm table, so a misspelled name is not noticed here.
    return std::strcmp(which, kLogTables[0].which) == 0 ? kLogTables[0] : kLogTables[1];
}

constexpr size_t kMaxTimeText = 31;

void insert_log(CSQLite3Statement& st, const LocalLogData& log) {
    st.Bind(1, cut(log.DeviceName, kMaxNameText));
    st.Bind(2, cut(log.DeviceIP, kMaxNameText));
    st.Bind(3, cut(log.Area, kMaxNameText));
    st.Bind(4, cut(log.Time, kMaxTimeText));
    st.Bind(5, log.Info);
    // Zero and below mean "no area" and are stored as NULL; ReadLogs turns NULL back into 0.
    if (log.AreaID > 0)
        st.Bind(6, log.AreaID);
    else
        st.BindNull(6);
    st.Execute();
}

void insert_log(CSQLite3DB& db, const LogTable& table, const LocalLogData& log) {
    CSQLite3Statement st = db.Prepare(table.insert);
    insert_log(st, log);
}

}  // namespace

void CDevDataAgent::SetLogRowLimit(int rows) {
    std::lock_guard lock(mutex_);
    // The minimum of 64 makes the slack in TrimLog (limit / 64) at least one row.
    log_row_limit_ = std::max(rows, 64);
}

// IDs only grow (AUTOINCREMENT) and log rows are removed only here, from the
// oldest end, so the rows kept are the IDs between the two ends.
void CDevDataAgent::TrimLog(const char* which) {
    const LogTable& table = log_table(which);
    CSQLite3Statement ends = db_.Prepare(table.ends);
    CSQLite3Query q = ends.Query();
    // min() of an empty table is NULL, and then there is nothing to trim.
    if (q.AtEnd() || q.ColumnType(0) == SQLITE_NULL) return;
    const int64_t oldest = q.GetInt64(0), newest = q.GetInt64(1);
    const int64_t limit = log_row_limit_;
    // The slack spares a delete on each insert. With a limit of 6400 it is 100 rows, so nothing
    // happens up to 6500; at 6501 the log is cut back to 6400, and the next cut comes 101 rows
    // later.
    if (newest - oldest + 1 <= limit + limit / 64) return;
    CSQLite3Statement trim = db_.Prepare(table.trim);
    // With IDs 1 to 6501 and a limit of 6400 this removes the IDs up to 101 and keeps 102 to 6501.
    trim.Bind(1, newest - limit);
    trim.Execute();
}

bool CDevDataAgent::AddLocalOperateLog(const LocalLogData& log) {
    return Run("AddLocalOperateLog", [&] {
        CSQLite3Transaction t(db_);
        insert_log(db_, log_table("OperationInfo"), log);
        TrimLog("OperationInfo");
        t.Commit();
    });
}

bool CDevDataAgent::AddLocalAlarmLog(const LocalLogData& log) { return AddLocalAlarmLogs({log}); }

bool CDevDataAgent::AddLocalAlarmLogs(const std::vector<LocalLogData>& logs) {
    // An empty batch succeeds without taking the lock or opening a transaction.
    if (logs.empty()) return true;
    return Run(logs.size() == 1 ? "AddLocalAlarmLog" : "AddLocalAlarmLogs", [&] {
        CSQLite3Transaction t(db_);
        // One prepared insert, one trim and one commit serve the whole batch, and a failing row
        // keeps the batch from being committed.
        CSQLite3Statement st = db_.Prepare(log_table("LocalAlarmInfo").insert);
        for (const LocalLogData& log : logs) insert_log(st, log);
        TrimLog("LocalAlarmInfo");
        t.Commit();
    });
}

bool CDevDataAgent::ReadLogs(const char* which, const std::string& from, const std::string& to,
                             const std::string* ip_prefix, std::vector<LocalLogData>& logs) {
    const LogTable& table = log_table(which);
    std::string name =
        std::strcmp(which, "OperationInfo") == 0 ? "GetLocalOperateLog" : "GetLocalAlarmLog";
    return Run(name.c_str(), [&] {
        std::string prefix = ip_prefix ? *ip_prefix : std::string();
        std::string dotted = prefix.empty() || prefix.back() == '.' ? prefix : prefix + ".";
        CSQLite3Statement st = db_.Prepare(table.select);
        // Times are compared as text, with both ends included, so from and to must have the form
        // the log times were written in, one whose text order is the order of time.
        st.Bind(1, from);
        st.Bind(2, to);
        st.Bind(3, prefix);
        st.Bind(4, dotted);
        std::optional<std::string> root;  // the root area's name, read once when needed
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next()) {
            LocalLogData l;
            l.DeviceName = cut(q.GetText(0), kMaxNameText);
            l.DeviceIP = cut(q.GetText(1), kMaxNameText);
            l.Time = cut(q.GetText(3), kMaxTimeText);
            l.Info = q.GetInt(4);
            l.AreaID = q.ColumnType(6) == SQLITE_NULL ? 0 : q.GetInt(6);
            // The area's present name comes first, so a renamed area shows its new name in old
            // rows. The name stored with the row is used when the area cannot be looked up.
            if (q.ColumnType(5) != SQLITE_NULL) {
                l.Area = cut(q.GetText(5), kMaxNameText);
            } else {
                l.Area = cut(q.GetText(2), kMaxNameText);
                // A stored default root name, in whichever known language it was written, is shown
                // as the root area is called today. If the root row is missing the stored name
                // stays.
                if (IsDefaultRootName(l.Area)) {
                    if (!root) root = RootAreaName();
                    if (!root->empty()) l.Area = *root;
                }
            }
            logs.push_back(std::move(l));
        }
    });
}

// A name some language gives the root area by default: the root area's row
// when written, whatever the language then.
bool CDevDataAgent::IsDefaultRootName(const std::string& name) const {
    // A blank name is no default name, even if a language file has a blank text there; without
    // this test, rows without an area would be shown under the root.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    // Reads language_names_ without locking, so the lock must be held, as it is inside ReadLogs.
    // The names there were cut to the same length as the stored ones.
    for (const auto& names : language_names_)
        if (names.first == name) return true;
    return name == cut(GetXmlString(kRootAreaText), kMaxNameText);
}

std::string CDevDataAgent::RootAreaName() {
    CSQLite3Statement st = db_.Prepare("SELECT AreaName FROM AreaMng WHERE AreaID = ?");
    st.Bind(1, kRootAreaID);
    CSQLite3Query q = st.Query();
    return q.AtEnd() ? std::string() : cut(q.GetText(0), kMaxNameText);
}

bool CDevDataAgent::GetLocalOperateLog(const std::string& from, const std::string& to,
                                       std::vector<LocalLogData>& logs) {
    // The null pointer means no address filter, which gives the same result as an empty prefix in
    // the overload below.
    return ReadLogs("OperationInfo", from, to, nullptr, logs);
}

bool CDevDataAgent::GetLocalOperateLog(const std::string& from, const std::string& to,
                                       const std::string& ip_prefix,
                                       std::vector<LocalLogData>& logs) {
    return ReadLogs("OperationInfo", from, to, &ip_prefix, logs);
}

bool CDevDataAgent::GetLocalAlarmLog(const std::string& from, const std::string& to,
                                     std::vector<LocalLogData>& logs) {
    return ReadLogs("LocalAlarmInfo", from, to, nullptr, logs);
}

bool CDevDataAgent::GetLocalAlarmLog(const std::string& from, const std::string& to,
                                     const std::string& ip_prefix,
                                     std::vector<LocalLogData>& logs) {
    return ReadLogs("LocalAlarmInfo", from, to, &ip_prefix, logs);
}
