/*
 * Adapts the database agent to the user store that the start-up and the log-in work with, and
 * keeps a demo device record up to date. Agent results are translated into the program's own
 * enums, and failures into a reason text. Open has to succeed before the user queries are of use,
 * and a failure to open or to read the user table goes through StoreFailure, which looks for a
 * file permission cause first. EnsureDemoDevice works on the agent directly and opens the database
 * itself if needed.
 */
#include "dev_data_users.h"

#include <unistd.h>

#include <cerrno>

#include "NET_CU_API.h"
#include "language.h"
#include "write_failure.h"

namespace app {

namespace {

constexpr int kTextDataFolderUnwritable = 3168;  // "The data folder X cannot be written: Y."
constexpr int kTextNotDatabaseFile = 3156;  // "X is not a file of this program's database: ..."

}  // namespace

// Falls back to the code when the agent gives no message, so the reason is never blank.
std::string DevDataUserStore::Reason() const {
    const DevDataError e = agent_.LastError();
    return e.message.empty() ? "error " + std::to_string(e.code) : e.message;
}

std::string DevDataUserStore::StoreFailure() const {
    // A folder or database the program may not write (a read-only disk, no permission) is
    // said in the operator's words; the database's own text ("SQLITE_CANTOPEN[14]: ...")
    // is in the log.
    // What stands under one of the database's names (a link, a FIFO, ...) is no file of it,
    // however the folder may be written.
    const DevDataError e = agent_.LastError();
    if (e.code == kDevDataNotOwnFile) return FilledText(kTextNotDatabaseFile, {{'X', e.file}});
    const std::string path = agent_.GetDatabasePath();
    const std::string folder = path.substr(0, path.rfind('/'));
    // The database, else (not made yet) its folder, else the folder it would be made in.
    for (std::string p = path; !p.empty() && p != "/"; p = p.substr(0, p.rfind('/'))) {
        // The first name on the way up that exists decides. With the database missing and its
        // folder read-only, the file gives ENOENT, the folder gives the error that is reported. A
        // writable one ends the search: permission is not the cause, and the agent's reason is
        // used below.
        if (access(p.c_str(), W_OK) == 0) break;
        // Saved at once, because later calls may overwrite errno.
        const int why = errno;
        if (why == ENOENT) continue;
        return FilledText(kTextDataFolderUnwritable,
                          {{'X', folder}, {'Y', WriteFailureReason(why)}});
    }
    return path + ": " + Reason();
}

// Calling it again is harmless: an open database is not initialised a second time.
bool DevDataUserStore::Open(std::string& error) {
    if (agent_.IsOpen() || agent_.InitSQLiteDatabase()) return true;
    error = StoreFailure();
    return false;
}

// The agent's enum has the same name in the global namespace, hence the leading colons. An error
// must stay apart from Empty, which would lead the start into first-run registration.
app::UserTableState DevDataUserStore::TableState(std::string& error) {
    switch (agent_.GetUserTableState()) {
        case ::UserTableState::Empty:
            return app::UserTableState::Empty;
        case ::UserTableState::NotEmpty:
            return app::UserTableState::HasUsers;
        case ::UserTableState::Error:
            break;
    }
    error = StoreFailure();
    return app::UserTableState::Error;
}

// Fills user only on a match; a database error is reported as such, not as a wrong password.
PasswordCheck DevDataUserStore::CheckPassword(const std::string& name, const std::string& password,
                                              UserRecord& user) {
    int right = 0, level = 0;
    switch (agent_.VerifyUserPassword(name, password, &right, &level)) {
        case UserCheck::Ok:
            user = {name, right, level};
            return PasswordCheck::Match;
        case UserCheck::NoSuchUser:
            return PasswordCheck::NoSuchUser;
        case UserCheck::WrongPassword:
            return PasswordCheck::WrongPassword;
        case UserCheck::Error:
            break;
    }
    return PasswordCheck::Error;
}

// False covers both an unknown name and a failed query; user is then left unchanged.
bool DevDataUserStore::FindUser(const std::string& name, UserRecord& user) {
    int right = 0, level = 0;
    if (agent_.GetUserRightLevel(name, &right, &level) != UserCheck::Ok) return false;
    user = {name, right, level};
    return true;
}

std::string DevDataUserStore::SuperUserName() { return agent_.GetSuperUserName(); }

bool DevDataUserStore::AddUser(const std::string& name, const std::string& password, int right,
                               int level, std::string& error) {
    UserData u;
    u.UserName = name;
    u.UserPsw = password;
    u.UserRight = right;
    u.UserLevel = level;
    if (agent_.AddUser(u)) return true;
    error = Reason();
    return false;
}

// Makes the root area hold a demo device with these values, found again by its name. Repeated
// calls with the same values write nothing.
bool EnsureDemoDevice(CDevDataAgent& agent, uint16_t port, const std::string& user,
                      const std::string& password, std::string& error) {
    // Reads the agent's last error when called, so it belongs right after the call that failed.
    auto reason = [&] { return agent.LastError().message; };
    if (!agent.IsOpen() && !agent.InitSQLiteDatabase()) {
        error = reason();
        return false;
    }
    AreaData root;
    if (!agent.GetRootAreaData(root)) {
        error = "no root area: " + reason();
        return false;
    }
    std::vector<DeviceData> devices;
    if (!agent.GetDeviceOfArea(root.AreaID, devices)) {
        error = reason();
        return false;
    }
    DeviceData want;
    want.AreaID = root.AreaID;
    want.DevIP = "127.0.0.1";
    want.ServerName = kDemoDeviceName;
    want.DevPort = port;
    want.ChannelNum = 1;
    want.LoginName = user;
    want.LoginPsw = password;
    want.ProtocolType = NET_CU_PROTOCOL_OWN;
    want.AutoLogin = 1;
    for (const DeviceData& d : devices) {
        // Only the first device of this name is looked at, since both outcomes below return.
        if (d.ServerName != kDemoDeviceName) continue;
        // Protocol and automatic log-in do not count as a difference; a changed port, say 8000 to
        // 9000, does.
        if (d.DevIP == want.DevIP && d.DevPort == want.DevPort && d.LoginName == want.LoginName &&
            d.LoginPsw == want.LoginPsw && d.ChannelNum == want.ChannelNum)
            return true;
        // The existing ID makes the change hit that record instead of describing a new device.
        want.DevID = d.DevID;
        if (agent.ModifyDevice(want)) return true;
        error = reason();
        return false;
    }
    if (agent.AddDevice(want)) return true;
    error = reason();
    return false;
}

}  // namespace app
