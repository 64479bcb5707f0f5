// The operator program's local database "SysConfig.dat": areas, devices,
// channels, client users and the two local logs. CDevDataAgent owns the one
// connection; nothing else opens the file.
//
// Results: the Boolean operations give true on success. Every failure is
// logged ("ErrorCode=%d, ErrorMessage=%s", function "CDevDataAgent::<name>")
// and kept as LastError(); no exception leaves the agent. Lookups that find no
// row leave the caller's record unchanged.
//
// Secrets: device passwords (DevMng.LoginPsw) are kept sealed by the user's
// secret store (the key lives in the database folder) and come back in plain
// form; client user passwords (UserMng.UserPsw) are kept as salted slow hashes
// and are never given back: VerifyUserPassword checks a typed password. Clear
// values of older files keep working and are replaced by the protected form.
//
// Threads: every operation takes the agent's lock for its whole run, so the
// GUI thread and the alarm worker may call at once; operations that write
// several rows do so in one transaction. No callback is ever made.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sqlite3_db.h"

struct AreaData {
    std::string AreaName;
    int AreaID = 0;
    int ParentAreaID = 0;
};

struct DeviceData {
    int DevID = 0;
    int AreaID = 0;
    std::string DevIP;       // dotted IPv4 address
    std::string HostName;    // host name or P2P id (no column of its own)
    std::string ServerName;  // display name
    int DevPort = 0;
    int ChannelNum = 0;
    std::string LoginName;
    std::string LoginPsw;  // plain form in the record, sealed in the file
    int ProtocolType = 0;  // column RTSPPort: 0 own, 1 ONVIF, 2 Vyr SDK, 3 Glink P2P, 4 TUTK P2P
    int AutoLogin = 1;
    int IsP2PDevice = 0;
};

// One area of the area tree with its devices, as GetAreaTree lists it.
struct AreaTreeNode {
    AreaData area;
    int depth = 0;                    // 0 for the root area
    int parent = -1;                  // index of the parent area's node; -1 for the root
    std::vector<DeviceData> devices;  // by ascending DevID
};

struct ChannelData {
    int ChannelID = 0;
    int DevID = 0;
    int ChNo = 0;  // from 1 within the device
    std::string ChName;
    int StreamType = 0;  // 0 main, 1 sub, 2 third
    int ProtocolType = 0;
};

struct UserData {
    int UserID = 0;
    std::string UserName;
    std::string UserPsw;  // plain form given to AddUser; never read back
    int UserRight = 0;
    int UserLevel = 0;  // 2: the super user
};

struct LocalLogData {
    std::string DeviceName;
    std::string DeviceIP;
    // Written: the area's name as the row is made. Read: the name of the
    // area AreaID names as it is now (the root area's in the language in
    // force); for a row without one (of an older program) or whose area is
    // gone, the name written, a root area's default name of another language
    // read as the root area's name.
    std::string Area;
    std::string Time;  // local time "YYYY-MM-DD hh:mm:ss"
    int Info = 0;      // language text number of the event
    int AreaID = 0;    // the device's area; 0 not known (stored as NULL)
};

// State of the client-user table: start-up refuses to go on on Error.
enum class UserTableState { Empty, NotEmpty, Error };

// Outcome of a user look-up or password check.
enum class UserCheck { Ok, NoSuchUser, WrongPassword, Error };

struct DevDataError {
    int code = 0;  // SQLite's code, CSQLite3Exception::kLayerError, or a kDevData* code
    std::string message;
    std::string file;  // kDevDataNotOwnFile: the name that holds none of the database's files
};

// Codes of the agent's own refusals (input that would be stored wrongly).
inline constexpr int kDevDataRefused = 1001;   // input out of bounds (the message says which)
inline constexpr int kDevDataNotFound = 1002;  // the row to change does not exist
inline constexpr int kDevDataNoFolder = 1003;  // no data folder (no home) or it cannot be made
// A link, a FIFO, a folder, a file of several names or another user's file stands under the
// name of the database or of one of its side files ("-journal", "-wal", "-shm"): not opened.
inline constexpr int kDevDataNotOwnFile = 1004;

// Bounds of the texts the program keeps in fixed fields. Names are cut at a
// character boundary to fit; credentials and addresses are refused instead,
// because a cut one would log in as, or reach, someone else.
inline constexpr size_t kMaxDevicePassword = 15;  // what the device log-in takes
inline constexpr size_t kMaxDeviceLoginName = 23;
inline constexpr size_t kMaxDeviceAddress = 127;
inline constexpr size_t kMaxNameText = 127;  // device, channel, area names; log texts
inline constexpr size_t kMaxUserName = 127;
inline constexpr int kMaxChannelNum = 256;

class CDevDataAgent {
public:
    static constexpr const char* kDatabaseFileName = "SysConfig.dat";

    CDevDataAgent();
    ~CDevDataAgent();
    CDevDataAgent(const CDevDataAgent&) = delete;
    CDevDataAgent& operator=(const CDevDataAgent&) = delete;

    // The folder of the file and of the key that seals device passwords.
    // Default: the user's config folder + "QivDvrClient" (the settings' folder).
    // Set before InitSQLiteDatabase (tests use a temporary folder).
    void SetDatabaseFolder(const std::string& folder);
    std::string GetDatabaseFolder() const;
    std::string GetDatabasePath() const;
    // Applied now and at every open (default 60000 ms).
    void SetBusyTimeout(int ms);
    // The program's language files. At every open, a default name written in
    // one of them that the operator never changed (the root area's, a
    // channel's "<channel word><number>") takes the wording of the language
    // in force (the loaded language table). Unset: names stay as stored.
    void SetLanguageFiles(const std::vector<std::string>& paths);

    // Creates the folder (0700), opens or creates the file (0600; a name that
    // holds anything but the user's own file fails with kDevDataNotOwnFile), creates
    // missing tables and columns in one transaction, then moves devices whose
    // area is gone to the root area, drops channels whose device is gone and
    // seals clear device passwords; default names follow the language
    // (SetLanguageFiles). False (logged, LastError) on any failure.
    bool InitSQLiteDatabase();
    bool IsOpen() const;
    void Close();

    bool CreateTableAreaMng();
    bool CreateTableChannelMng();
    bool CreateTableDevMng();
    bool CreateTableMapMng();
    bool CreateTableMapPinMng();
    bool CreateTableUserMng();
    bool CreateTableWndMng();
    bool CreateTableLocalAlarmInfo();
    bool CreateTableOperationInfo();

    // Areas. AddArea refuses a parent that does not exist (0 is the root's).
    bool AddArea(AreaData& area);
    bool ModifyArea(const AreaData& area);
    // Deletes the area, its sub-areas and all their devices and channels in
    // one transaction.
    bool DeleteArea(int AreaID);
    bool GetAreaDataFromID(int AreaID, AreaData& area);
    bool GetRootAreaData(AreaData& area);
    bool GetChildArea(int ParentAreaID, std::vector<AreaData>& areas);
    // The whole area tree from the root area down, read under one lock: each
    // area before its sub-areas (ascending AreaID), each with its devices.
    // Rows that loop back to an area already listed are left out, as are areas
    // the root does not reach; no root gives an empty list. False on a read
    // failure (out unchanged).
    bool GetAreaTree(std::vector<AreaTreeNode>& out);
    int GetLastAreaID();

    // Devices and channels. AddDevice and ModifyDevice refuse a password
    // longer than kMaxDevicePassword, a login name longer than
    // kMaxDeviceLoginName, an address longer than kMaxDeviceAddress, a channel
    // count outside 0..kMaxChannelNum and an area that does not exist.
    bool AddDevice(DeviceData& device);
    // Keeps the device's channel rows (ids, names, stream types): channels
    // past the new count go, missing ones are added.
    bool ModifyDevice(const DeviceData& device);
    bool DeleteDevice(int DevID);
    bool DeleteDeviceByAreaID(int AreaID);
    bool DeleteAllDevice();
    bool GetDeviceDataFromID(int DevID, DeviceData& device);
    bool GetDeviceOfArea(int AreaID, std::vector<DeviceData>& devices);
    int GetLastDevID();
    bool DeleteChannelByDeviceID(int DevID);
    bool ModifyChannel(const ChannelData& channel);
    // Stream type and protocol type for every channel of channel.DevID.
    bool ModifyChannel2(const ChannelData& channel);
    bool GetChannelDataFromID(int ChannelID, ChannelData& channel);
    bool GetChannelOfDevice(int DevID, std::vector<ChannelData>& channels);
    // Largest value of an id column; 0 when empty, on error or for a table and
    // column that are not one of the program's tables and id columns.
    int GetLastID(const std::string& table, const std::string& column);

    // Users. AddUser hashes the password; it refuses an empty or too long name
    // and a name that exists already (a second row of one name would make the
    // log-in ambiguous, and must not replace the first user's password).
    bool AddUser(const UserData& user);
    // Checks a typed password (constant time). On Ok fills right and level;
    // a clear password of an older file is replaced by its hash then.
    UserCheck VerifyUserPassword(const std::string& name, const std::string& password,
                                 int* right = nullptr, int* level = nullptr);
    // Right and level of a user without a password (automatic log-in).
    UserCheck GetUserRightLevel(const std::string& name, int* right, int* level);
    // Gives the stored form of the password, never the clear one: the hash (a
    // clear value of an older file is hashed for the answer). Prefer
    // VerifyUserPassword. The outputs are unchanged when there is no such user.
    UserCheck GetLoginParamOfUser(const std::string& name, std::string& password, int& right,
                                  int& level);
    std::string GetSuperUserName();
    // True only when the query succeeded and found no user.
    bool IsUserTableEmpty();
    UserTableState GetUserTableState();

    // Local logs. Times are compared as text, both ends included, ascending.
    // The address filter takes whole octets: "192.168.1" lists 192.168.1 and
    // 192.168.1.x, not 192.168.10.5; an empty filter lists everything.
    // Each log keeps at most its row limit: past it the oldest rows written go
    // (in steps of a sixty-fourth of the limit, in the writing transaction), so a
    // device that floods alarms for hours cannot fill the disk.
    static constexpr int kDefaultLogRowLimit = 200000;
    void SetLogRowLimit(int rows);  // at least 64; tests set small limits
    bool AddLocalOperateLog(const LocalLogData& log);
    bool AddLocalAlarmLog(const LocalLogData& log);
    // Every row or none, in one transaction (one disk sync for the lot).
    bool AddLocalAlarmLogs(const std::vector<LocalLogData>& logs);
    bool GetLocalOperateLog(const std::string& from, const std::string& to,
                            std::vector<LocalLogData>& logs);
    bool GetLocalOperateLog(const std::string& from, const std::string& to,
                            const std::string& ip_prefix, std::vector<LocalLogData>& logs);
    bool GetLocalAlarmLog(const std::string& from, const std::string& to,
                          std::vector<LocalLogData>& logs);
    bool GetLocalAlarmLog(const std::string& from, const std::string& to,
                          const std::string& ip_prefix, std::vector<LocalLogData>& logs);

    // The last failure of any operation (code 0 before the first).
    DevDataError LastError() const;

    // What the add/edit dialog checks before it stores a device password.
    static bool IsDevicePasswordAcceptable(const std::string& password) {
        return password.size() <= kMaxDevicePassword;
    }

private:
    template <typename F>
    bool Run(const char* name, F&& body);
    void Fail(const char* name, int code, const std::string& message, const std::string& file = {});
    void Fail(const char* name, const CSQLite3Exception& e, const std::string& prefix = {});
    void CheckDevice(const DeviceData& device);
    void CheckAreaExists(int AreaID);
    std::string SealPassword(const std::string& plain);
    std::string OpenPassword(const std::string& stored);
    void BindDevice(CSQLite3Statement& st, const DeviceData& device, const std::string& address);
    void FillDevice(CSQLite3Query& q, DeviceData& device, bool split_address);
    void InsertChannels(int DevID, int from, int to, int stream_type);
    void DeleteDevicesOfArea(int AreaID);
    void DeleteAreaTree(int AreaID);
    void CreateTable(const char* table);
    void AddMissingColumns(const char* table);
    void RepairRows();
    void FollowLanguage();
    bool ReadUser(const std::string& name, int* id, std::string* stored, int* right, int* level,
                  UserCheck* result);
    bool ReadLogs(const char* which, const std::string& from, const std::string& to,
                  const std::string* ip_prefix, std::vector<LocalLogData>& logs);
    void TrimLog(const char* which);
    bool IsDefaultRootName(const std::string& name) const;
    std::string RootAreaName();

    mutable std::recursive_mutex mutex_;
    CSQLite3DB db_;                            // guarded by mutex_
    std::string folder_;                       // guarded by mutex_
    int busy_timeout_ms_;                      // guarded by mutex_
    int log_row_limit_ = kDefaultLogRowLimit;  // guarded by mutex_
    DevDataError last_error_;                  // guarded by mutex_
    // The root area's name and the channel word of each language file.
    std::vector<std::pair<std::string, std::string>> language_names_;  // guarded by mutex_
};

// The program's one agent; its destructor closes the database at exit.
extern CDevDataAgent g_DevDataAgent;
