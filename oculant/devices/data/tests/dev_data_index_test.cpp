// The agent's statements against SQLite's query planner: every statement the
// agent runs while it is used as the program uses it is recorded (a trace on
// every connection the process opens), and its plan must not read a whole
// table where a look-up by an indexed column would do. Plus: a file written
// before the indexes existed gains them at the next open and keeps its rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dev_data_agent.h"
#include "dev_data_test_util.h"

namespace {

std::mutex g_seen_mutex;
std::set<std::string> g_seen;  // statement texts, guarded by g_seen_mutex
bool g_recording = false;      // guarded by g_seen_mutex

int on_trace(unsigned kind, void*, void* stmt, void*) {
    if (kind != SQLITE_TRACE_STMT) return 0;
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    std::lock_guard lock(g_seen_mutex);
    if (g_recording && sql) g_seen.insert(sql);
    return 0;
}

int trace_every_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_trace, nullptr);
    return SQLITE_OK;
}

using AutoExtension = void (*)();

const std::set<std::string> kTables = {"AreaMng", "ChannelMng",     "DevMng",
                                       "MapMng",  "MapPinMng",      "UserMng",
                                       "WndMng",  "LocalAlarmInfo", "OperationInfo"};

// Statements that read every row by their nature (no index could narrow
// them), by the start of their text.
const char* const kWholeTable[] = {
    "UPDATE AreaMng SET ParentAreaID = 1",  // start-up repair: areas whose parent is gone
    "UPDATE DevMng SET AreaID = 1",         // start-up repair: devices whose area is gone
    "DELETE FROM ChannelMng WHERE DevID IS NULL OR DevID NOT IN",     // channels of no device
    "SELECT DevID, LoginPsw FROM DevMng WHERE LoginPsw IS NOT NULL",  // clear passwords
    "SELECT EXISTS (SELECT 1 FROM UserMng)",                          // stops at the first row
};

bool whole_table_by_nature(const std::string& sql) {
    for (const char* prefix : kWholeTable)
        if (sql.rfind(prefix, 0) == 0) return true;
    return false;
}

// "SCAN T" lines of the plan for our tables ("SCAN TABLE T" before SQLite 3.36).
std::vector<std::string> full_scans(sqlite3* db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr) !=
        SQLITE_OK) {
        out.push_back(std::string("cannot plan: ") + sqlite3_errmsg(db));
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        if (detail.rfind("SCAN ", 0) != 0) continue;
        std::string rest = detail.substr(5);
        if (rest.rfind("TABLE ", 0) == 0) rest = rest.substr(6);
        const std::string table = rest.substr(0, rest.find(' '));
        if (kTables.count(table)) out.push_back(detail);
    }
    sqlite3_finalize(st);
    return out;
}

void add_log(CDevDataAgent& agent, const char* time) {
    LocalLogData l;
    l.DeviceName = "cam";
    l.DeviceIP = "192.168.1.20";
    l.Area = "root";
    l.Time = time;
    l.Info = 3;
    EXPECT_TRUE(agent.AddLocalOperateLog(l));
    EXPECT_TRUE(agent.AddLocalAlarmLog(l));
}

// Every operation of the agent, as the program's windows call them.
void use_every_operation(CDevDataAgent& agent) {
    AreaData area;
    area.AreaName = "north";
    area.ParentAreaID = 1;
    ASSERT_TRUE(agent.AddArea(area));
    area.AreaName = "north 2";
    EXPECT_TRUE(agent.ModifyArea(area));
    DeviceData d;
    d.DevIP = "192.168.1.20";
    d.ServerName = "cam";
    d.AreaID = area.AreaID;
    d.ChannelNum = 4;
    d.LoginName = "admin";
    d.LoginPsw = "pw";
    ASSERT_TRUE(agent.AddDevice(d));
    d.ChannelNum = 2;
    EXPECT_TRUE(agent.ModifyDevice(d));
    d.ChannelNum = 3;
    EXPECT_TRUE(agent.ModifyDevice(d));

    std::vector<AreaTreeNode> tree;
    std::vector<AreaData> areas;
    std::vector<DeviceData> devices;
    std::vector<ChannelData> channels;
    AreaData read_area;
    DeviceData read_device;
    ChannelData read_channel;
    EXPECT_TRUE(agent.GetAreaTree(tree));
    EXPECT_TRUE(agent.GetChildArea(1, areas));
    EXPECT_TRUE(agent.GetRootAreaData(read_area));
    EXPECT_TRUE(agent.GetAreaDataFromID(area.AreaID, read_area));
    EXPECT_TRUE(agent.GetDeviceOfArea(area.AreaID, devices));
    EXPECT_TRUE(agent.GetDeviceDataFromID(d.DevID, read_device));
    EXPECT_TRUE(agent.GetChannelOfDevice(d.DevID, channels));
    ASSERT_FALSE(channels.empty());
    EXPECT_TRUE(agent.GetChannelDataFromID(channels[0].ChannelID, read_channel));
    read_channel.StreamType = 1;
    EXPECT_TRUE(agent.ModifyChannel(read_channel));
    EXPECT_TRUE(agent.ModifyChannel2(read_channel));
    EXPECT_GT(agent.GetLastAreaID(), 0);
    EXPECT_GT(agent.GetLastDevID(), 0);

    UserData u;
    u.UserName = "admin";
    u.UserPsw = "secret";
    u.UserLevel = 2;
    u.UserRight = 255;
    EXPECT_TRUE(agent.AddUser(u));
    int right = 0, level = 0;
    std::string stored;
    EXPECT_EQ(agent.VerifyUserPassword("admin", "secret", &right, &level), UserCheck::Ok);
    EXPECT_EQ(agent.GetUserRightLevel("admin", &right, &level), UserCheck::Ok);
    EXPECT_EQ(agent.GetLoginParamOfUser("admin", stored, right, level), UserCheck::Ok);
    EXPECT_EQ(agent.GetSuperUserName(), "admin");
    EXPECT_FALSE(agent.IsUserTableEmpty());

    add_log(agent, "2026-01-02 10:00:00");
    std::vector<LocalLogData> logs;
    EXPECT_TRUE(agent.GetLocalOperateLog("2026-01-01 00:00:00", "2026-01-03 00:00:00", logs));
    EXPECT_TRUE(
        agent.GetLocalOperateLog("2026-01-01 00:00:00", "2026-01-03 00:00:00", "192.168.1", logs));
    EXPECT_TRUE(agent.GetLocalAlarmLog("2026-01-01 00:00:00", "2026-01-03 00:00:00", logs));
    EXPECT_TRUE(
        agent.GetLocalAlarmLog("2026-01-01 00:00:00", "2026-01-03 00:00:00", "192.168.1", logs));
    EXPECT_EQ(logs.size(), 4u);

    EXPECT_TRUE(agent.DeleteChannelByDeviceID(d.DevID));
    EXPECT_TRUE(agent.DeleteDevice(d.DevID));
    ASSERT_TRUE(agent.AddDevice(d));
    EXPECT_TRUE(agent.DeleteDeviceByAreaID(area.AreaID));
    EXPECT_TRUE(agent.DeleteArea(area.AreaID));
    EXPECT_TRUE(agent.DeleteAllDevice());
}

TEST(DevDataIndexTest, NoStatementOfTheAgentReadsAWholeTableWhereAnIndexApplies) {
    LoadEnglishTexts();
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<AutoExtension>(trace_every_connection)),
              SQLITE_OK);
    DevDataFolder dir;
    {
        std::lock_guard lock(g_seen_mutex);
        g_seen.clear();
        g_recording = true;
    }
    {
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
        use_every_operation(agent);
        agent.Close();
        // The next start runs the repairs over a file that has rows.
        ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
    }
    std::set<std::string> seen;
    {
        std::lock_guard lock(g_seen_mutex);
        g_recording = false;
        seen.swap(g_seen);
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<AutoExtension>(trace_every_connection));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.path().c_str(), &db), SQLITE_OK);
    size_t planned = 0;
    for (const std::string& sql : seen) {
        if (sql.rfind("SELECT", 0) != 0 && sql.rfind("select", 0) != 0 &&
            sql.rfind("UPDATE", 0) != 0 && sql.rfind("DELETE", 0) != 0 &&
            sql.rfind("INSERT", 0) != 0)
            continue;  // schema, transactions
        ++planned;
        if (whole_table_by_nature(sql)) continue;
        for (const std::string& scan : full_scans(db, sql))
            ADD_FAILURE() << scan << "\n  in: " << sql;
    }
    sqlite3_close(db);
    // The per-device and per-area reads of the start are among those checked.
    EXPECT_GT(planned, 30u);
    auto saw = [&](const char* part) {
        for (const std::string& sql : seen)
            if (sql.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(saw("FROM ChannelMng WHERE DevID = ?"));
    EXPECT_TRUE(saw("FROM DevMng WHERE AreaID = ?"));
    EXPECT_TRUE(saw("FROM AreaMng WHERE ParentAreaID = ?"));
}

TEST(DevDataIndexTest, AFileWithoutIndexesGainsThemAtTheNextOpenAndKeepsItsRows) {
    LoadEnglishTexts();
    DevDataFolder dir;
    {
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase());
        for (int i = 0; i < 20; ++i) {
            DeviceData d;
            d.DevIP = "10.0.0." + std::to_string(i + 1);
            d.ServerName = "cam " + std::to_string(i);
            d.AreaID = 1;
            d.ChannelNum = 4;
            ASSERT_TRUE(agent.AddDevice(d));
        }
    }
    // As an older program left it: the same tables, no index.
    CSQLite3DB raw;
    raw.Open(dir.path());
    std::vector<std::string> names;
    {
        CSQLite3Query q =
            raw.Query("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        for (; !q.AtEnd(); q.Next()) names.push_back(q.GetText(0));
    }
    ASSERT_GE(names.size(), 7u);
    for (const std::string& n : names) raw.Execute("DROP INDEX " + n);
    const char* count_indexes =
        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL";
    ASSERT_EQ(raw.QueryInt(count_indexes), 0);

    CDevDataAgent agent;
    agent.SetDatabaseFolder(dir.folder());
    ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
    EXPECT_EQ(raw.QueryInt(count_indexes), int(names.size()));
    EXPECT_EQ(raw.QueryInt("SELECT count(*) FROM DevMng"), 20);
    EXPECT_EQ(raw.QueryInt("SELECT count(*) FROM ChannelMng"), 80);
    {
        CSQLite3Query q = raw.Query("PRAGMA integrity_check");
        EXPECT_EQ(q.GetText(0), "ok");
    }
    std::vector<AreaTreeNode> tree;
    ASSERT_TRUE(agent.GetAreaTree(tree));
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].devices.size(), 20u);
    std::vector<ChannelData> channels;
    ASSERT_TRUE(agent.GetChannelOfDevice(tree[0].devices[7].DevID, channels));
    EXPECT_EQ(channels.size(), 4u);
    // A second open adds nothing.
    agent.Close();
    ASSERT_TRUE(agent.InitSQLiteDatabase());
    EXPECT_EQ(raw.QueryInt(count_indexes), int(names.size()));
}

}  // namespace
