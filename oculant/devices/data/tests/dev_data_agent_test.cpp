/*
 * Drives CDevDataAgent through its public calls on a real SQLite file in a folder of its own, then
 * checks the outcome both through the agent and through a second, plain connection to the same
 * file. The second connection also plants what the agent has to cope with: rows of older programs,
 * locks held by someone else, triggers that make one write fail, dropped tables. Most of the cases
 * share one fixture that opens the agent first and the plain connection after it. Cases about the
 * start itself build their file by hand and open an agent later, because conversions and repairs
 * run inside InitSQLiteDatabase. The loaded language texts are shared by the whole process, so a
 * case that needs a language loads it before the agent opens.
 */
#include "dev_data_agent.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "dev_data_test_util.h"
#include "log/log_tool.h"
#include "secret_store.h"

namespace {

// The mask keeps the set-id and sticky bits beside the nine permission bits, so a stray special
// bit fails the comparison too. A path that cannot be read gives -1, which equals no expected
// mode.
int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Reads the raw bytes, so text in pages SQLite no longer uses is found as well as text in live
// rows. A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DevDataAgentTest : public ::testing::Test {
protected:
    // The order matters: the texts come first because the start names the root area from them, and
    // the plain connection comes last so that it meets a file with its tables. A failed ASSERT
    // here makes the framework skip the test body, so no test runs on a half-opened agent.
    void SetUp() override {
        LoadEnglishTexts();
        agent_.SetDatabaseFolder(dir_.folder());
        ASSERT_TRUE(agent_.InitSQLiteDatabase()) << agent_.LastError().message;
        raw_.Open(dir_.path());
    }

    // QueryInt throws when there is no row, so this suits queries such as count(*) that give one
    // row whatever the table holds.
    int Count(const std::string& sql) { return raw_.QueryInt(sql); }
    // The two marker texts keep a missing row, a NULL and an empty string apart in a failed
    // comparison. The query owns its statement and goes at the return, so no read of the plain
    // connection stays open to block the agent's next write.
    std::string Text(const std::string& sql) {
        CSQLite3Query q = raw_.Query(sql);
        return q.AtEnd() ? std::string("(no row)") : q.GetText(0, "(null)");
    }
    // Rows no window can reach: devices of no area, channels of no device.
    int Orphans() {
        // Adds both kinds of unreachable row, so a single 0 clears both. In SQL, NULL not in a
        // list that has rows is NULL rather than true, so a device with a NULL AreaID is not
        // counted while AreaMng has rows.
        return Count(
                   "select count(*) from DevMng where AreaID not in (select AreaID from "
                   "AreaMng)") +
               Count(
                   "select count(*) from ChannelMng where DevID not in (select DevID from "
                   "DevMng)");
    }
    // EXPECT is used rather than ASSERT because ASSERT can only return from a void function. The
    // id comes from the record itself: the agent writes it into AreaID when the insert succeeds,
    // and callers build deeper areas from it.
    int AddArea(const std::string& name, int parent) {
        AreaData a;
        a.AreaName = name;
        a.ParentAreaID = parent;
        EXPECT_TRUE(agent_.AddArea(a)) << agent_.LastError().message;
        return a.AreaID;
    }
    int AddDevice(const std::string& ip, int area, int channels, const std::string& psw = "pw") {
        DeviceData d;
        d.DevIP = ip;
        d.ServerName = "dev " + ip;
        d.AreaID = area;
        d.ChannelNum = channels;
        d.DevPort = 6000;
        d.LoginName = "admin";
        d.LoginPsw = psw;
        EXPECT_TRUE(agent_.AddDevice(d)) << agent_.LastError().message;
        return d.DevID;
    }
    // Callers index the result by channel number minus one, so they depend on the agent listing
    // channels in ChNo order.
    std::vector<ChannelData> Channels(int dev) {
        std::vector<ChannelData> v;
        EXPECT_TRUE(agent_.GetChannelOfDevice(dev, v));
        return v;
    }

    // Members are destroyed in reverse order: the plain connection closes first, then the agent,
    // and the folder goes last. Moving dir_ below the others would take the folder away while its
    // database is still open.
    DevDataFolder dir_;
    CDevDataAgent agent_;
    CSQLite3DB raw_;
};

// ---- schema

TEST_F(DevDataAgentTest, FirstRunCreatesTheTablesAndOneRootArea) {
    struct Table {
        const char* name;
        const char* columns;
    } tables[] = {
        {"AreaMng", "AreaID AreaName ParentAreaID"},
        {"ChannelMng", "ChannelID DevID ChNo ChName StreamType ProtocolType"},
        {"DevMng",
         "DevID ServerName DevIP DevPort ChannelNum LoginName LoginPsw AreaID AutoLogin RTSPPort "
         "HTTPPort RTMPPort IsP2PDevice"},
        {"MapMng", "MapID MapName MapPath DefaultMap ParentMapID"},
        {"MapPinMng", "PinID MapID PinX PinY ChannelID PinName DevID"},
        {"UserMng", "UserID UserName UserPsw UserLevel UserRight"},
        {"WndMng", "WndID WndIndex PreType PreID"},
        {"LocalAlarmInfo", "ID DeviceName DeviceIP Area AlarmTime AlarmType AlarmInfo AreaID"},
        {"OperationInfo", "ID DeviceName DeviceIP Area OperateTime OperateInfo AreaID"},
    };
    for (const Table& t : tables) {
        std::string columns;
        CSQLite3Statement st = raw_.Prepare("select name from pragma_table_info(?) order by cid");
        st.Bind(1, std::string(t.name));
        // The query borrows the statement and must go before it. Its scope is the loop and the
        // statement's is the loop body around it, which guarantees that.
        for (CSQLite3Query q = st.Query(); !q.AtEnd(); q.Next())
            columns += (columns.empty() ? "" : " ") + q.GetText(0);
        EXPECT_EQ(columns, t.columns) << t.name;
    }
    // Catches a table that the list above does not name. SQLite's own tables are left out because
    // a column with AUTOINCREMENT makes it add sqlite_sequence to the file.
    EXPECT_EQ(Count("select count(*) from sqlite_master where type='table' and name not like "
                    "'sqlite_%'"),
              9);
    AreaData root;
    ASSERT_TRUE(agent_.GetRootAreaData(root));
    EXPECT_EQ(root.AreaID, 1);
    EXPECT_EQ(root.ParentAreaID, 0);
    // The first comparison ties the name to text 270 of the loaded language. The next one pins the
    // English words, so an empty text table cannot satisfy both.
    EXPECT_EQ(root.AreaName, GetXmlString(270));
    EXPECT_EQ(root.AreaName, "Device list");

    // Opening again adds nothing.
    CDevDataAgent again;
    // This second agent opens the file while the first agent and the plain connection still have
    // it open, so a start has to work beside other connections. It must find the root already
    // there and leave the count at 1.
    again.SetDatabaseFolder(dir_.folder());
    ASSERT_TRUE(again.InitSQLiteDatabase());
    EXPECT_EQ(Count("select count(*) from AreaMng"), 1);
    EXPECT_EQ(agent_.GetUserTableState(), UserTableState::Empty);
    EXPECT_TRUE(agent_.IsUserTableEmpty());
}

TEST(DevDataSchemaTest, AnOldDeviceTableGainsItsColumnsAndKeepsItsRows) {
    // Both cases end in the same thirteen columns. The first starts with none of the last four,
    // the second with only RTSPPort, so each missing column has to be looked for by itself rather
    // than concluded from another.
    struct Case {
        const char* create;
        const char* columns_after;
    } cases[] = {
        {"CREATE TABLE DevMng (DevID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ServerName TEXT, "
         "DevIP TEXT, DevPort INTEGER, ChannelNum INTEGER, LoginName TEXT, LoginPsw TEXT, AreaID "
         "INTEGER, AutoLogin INTEGER)",
         "DevID ServerName DevIP DevPort ChannelNum LoginName LoginPsw AreaID AutoLogin RTSPPort "
         "HTTPPort RTMPPort IsP2PDevice"},
        // RTSPPort present but the later columns missing: they are added too,
        // or every read of a device would fail on IsP2PDevice.
        {"CREATE TABLE DevMng (DevID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, ServerName TEXT, "
         "DevIP TEXT, DevPort INTEGER, ChannelNum INTEGER, LoginName TEXT, LoginPsw TEXT, AreaID "
         "INTEGER, AutoLogin INTEGER, RTSPPort INTEGER)",
         "DevID ServerName DevIP DevPort ChannelNum LoginName LoginPsw AreaID AutoLogin RTSPPort "
         "HTTPPort RTMPPort IsP2PDevice"},
    };
    for (const Case& c : cases) {
        DevDataFolder dir;
        // SQLite creates a missing file but not a missing folder, and no agent has run yet to make
        // one.
        mkdir(dir.folder().c_str(), 0700);
        {
            // The block closes this connection before the agent starts, so the agent meets a
            // finished file of the older layout. The row gets id 1 as the first of a new table,
            // and its AutoLogin of 7 is there to show the reading as a flag.
            CSQLite3DB db;
            db.Open(dir.path());
            db.Execute(c.create);
            db.Execute(
                "insert into DevMng (ServerName, DevIP, DevPort, ChannelNum, LoginName, LoginPsw, "
                "AreaID, AutoLogin) values ('old', '10.0.0.9', 6000, 0, 'u', '', 1, 7)");
        }
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
        CSQLite3DB db;
        db.Open(dir.path());
        std::string columns;
        // This query owns its statement, unlike one made from a prepared statement, so the loop
        // needs no other object to keep alive.
        for (CSQLite3Query q = db.Query("select name from pragma_table_info('DevMng')"); !q.AtEnd();
             q.Next())
            columns += (columns.empty() ? "" : " ") + q.GetText(0);
        EXPECT_EQ(columns, c.columns_after);
        DeviceData d;
        // Reading the device proves more than the column list does: the old row has to survive the
        // change and the added columns have to be readable in it.
        ASSERT_TRUE(agent.GetDeviceDataFromID(1, d));
        EXPECT_EQ(d.ServerName, "old");
        EXPECT_EQ(d.ProtocolType, 0);
        EXPECT_EQ(d.AutoLogin, 1);  // read back as a flag
    }
}

// ---- errors of the file

TEST(DevDataOpenTest, AFileThatCannotBeUsedIsReportedAndNothingReadsAsEmpty) {
    // The planting functions capture nothing, so they convert to plain function pointers and the
    // cases can stay a simple table. Each breaks a different step: making the folder, opening the
    // file, and reading it.
    struct Case {
        const char* what;
        void (*plant)(const DevDataFolder&);
    } cases[] = {
        {"folder is a file", [](const DevDataFolder& d) { std::ofstream(d.folder()) << "x"; }},
        {"database is a folder",
         [](const DevDataFolder& d) {
             mkdir(d.folder().c_str(), 0700);
             mkdir(d.path().c_str(), 0700);
         }},
        {"database is not a database",
         [](const DevDataFolder& d) {
             mkdir(d.folder().c_str(), 0700);
             // SQLite does not read the header when it opens a file, so content like this is found
             // out only by the first statement. The start must therefore report failures of its
             // first statements as well as of the open.
             std::ofstream(d.path()) << std::string(4096, 'z');
         }},
    };
    for (const Case& c : cases) {
        DevDataFolder dir;
        c.plant(dir);
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        EXPECT_FALSE(agent.InitSQLiteDatabase()) << c.what;
        EXPECT_NE(agent.LastError().code, 0) << c.what;
        EXPECT_FALSE(agent.LastError().message.empty()) << c.what;
        // Error has to stay apart from Empty. A caller told that the table is empty would take a
        // broken file for one in which no user has been set up yet.
        EXPECT_EQ(agent.GetUserTableState(), UserTableState::Error) << c.what;
        EXPECT_FALSE(agent.IsUserTableEmpty()) << c.what;
    }
}

TEST(DevDataOpenTest, OperationsBeforeTheOpenFailAndSaySo) {
    CDevDataAgent agent;
    AreaData a;
    a.AreaName = "x";
    a.ParentAreaID = 1;
    EXPECT_FALSE(agent.AddArea(a));
    // The text is the whole format of an error of the layer itself: the name for kLayerError, its
    // number 1000 in brackets, then the detail. No SQLite code exists here because no connection
    // does.
    EXPECT_EQ(agent.LastError().message, "CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_FALSE(agent.AddLocalAlarmLog(LocalLogData{}));
    EXPECT_EQ(agent.GetUserTableState(), UserTableState::Error);
    // Error rather than NoSuchUser: without a database nothing is known about the user.
    // GetSuperUserName has no such state to return, so it gives an empty name.
    EXPECT_EQ(agent.VerifyUserPassword("u", "p"), UserCheck::Error);
    EXPECT_EQ(agent.GetSuperUserName(), "");
}

TEST_F(DevDataAgentTest, TheFileIsPrivate) {
    EXPECT_EQ(mode_of(dir_.folder()), 0700);
    EXPECT_EQ(mode_of(dir_.path()), 0600);
    // A folder made by someone else with a wider mode is narrowed at the next start.
    agent_.Close();
    // The modes are widened while the agent is closed, because they are narrowed as part of the
    // start. The folder set in SetUp is still known after Close, so no second SetDatabaseFolder is
    // needed.
    chmod(dir_.folder().c_str(), 0755);
    chmod(dir_.path().c_str(), 0644);
    ASSERT_TRUE(agent_.InitSQLiteDatabase());
    EXPECT_EQ(mode_of(dir_.folder()), 0700);
    EXPECT_EQ(mode_of(dir_.path()), 0600);
}

TEST_F(DevDataAgentTest, ALockedDatabaseFailsEveryOperationInsteadOfPretending) {
    // A connection waits up to its busy timeout before it reports a lock, and the layer's default
    // is 60000 ms. With 50 ms each blocked call below fails quickly instead of holding up the run.
    agent_.SetBusyTimeout(50);
    // The lock is held by the other connection and stops the agent's reads as well as its writes,
    // which is why the user state and the password check fail below too.
    raw_.Execute("BEGIN EXCLUSIVE");
    AreaData a;
    a.AreaName = "blocked";
    a.ParentAreaID = 1;
    EXPECT_FALSE(agent_.AddArea(a));
    EXPECT_EQ(agent_.LastError().code, SQLITE_BUSY);
    // The id stays 0 after a failed insert, so a caller cannot take the record for a stored one.
    EXPECT_EQ(a.AreaID, 0);
    LocalLogData log;
    log.Time = "2026-01-01 00:00:00";
    EXPECT_FALSE(agent_.AddLocalAlarmLog(log));
    EXPECT_EQ(agent_.GetUserTableState(), UserTableState::Error);
    DeviceData d;
    d.AreaID = 1;
    EXPECT_FALSE(agent_.AddDevice(d));
    EXPECT_EQ(agent_.VerifyUserPassword("x", "y"), UserCheck::Error);
    // The same two records now go in unchanged. That would fail if an earlier refusal had left a
    // transaction open in the agent, since transactions do not nest.
    raw_.Execute("ROLLBACK");
    EXPECT_TRUE(agent_.AddArea(a));
    EXPECT_TRUE(agent_.AddLocalAlarmLog(log));
}

// Another program's short write (a second instance, a backup tool) is waited
// for, not failed on, with the timeout the agent starts with.
TEST_F(DevDataAgentTest, ALockHeldBrieflyIsWaitedFor) {
    raw_.Execute("BEGIN EXCLUSIVE");
    // While this thread runs, the main thread leaves raw_ alone, so the COMMIT cannot mix with
    // another statement on that connection. The lock is freed after about 100 ms, far inside the
    // wait the agent is expected to have.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        raw_.Execute("COMMIT");
    });
    AreaData a;
    a.AreaName = "waited";
    a.ParentAreaID = 1;
    EXPECT_TRUE(agent_.AddArea(a)) << agent_.LastError().message;
    // Joined before the test ends, because the thread refers to raw_ and a std::thread destroyed
    // while joinable ends the program. The check above is an EXPECT and not an ASSERT so that this
    // line is reached even when it fails.
    release.join();
}

// ---- areas

TEST_F(DevDataAgentTest, AreasAddRenameListAndIds) {
    EXPECT_EQ(agent_.GetLastID("AreaMng", "AreaID"), 1);
    int a = AddArea("North", 1);
    int b = AddArea("South", 1);
    // The name holds an apostrophe, double quotes, a percent sign and a backslash. It must come
    // back byte for byte, which it would not if names were pasted into the SQL text. Its parent is
    // a, so the list of the root's children below has two entries and not three.
    int c = AddArea("Gate's \"East\" 100% \\", a);
    EXPECT_EQ(agent_.GetLastAreaID(), c);
    std::vector<AreaData> kids;
    ASSERT_TRUE(agent_.GetChildArea(1, kids));
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].AreaName, "North");
    EXPECT_EQ(kids[1].AreaID, b);
    EXPECT_EQ(kids[1].ParentAreaID, 1);
    AreaData got;
    ASSERT_TRUE(agent_.GetAreaDataFromID(c, got));
    EXPECT_EQ(got.AreaName, "Gate's \"East\" 100% \\");
    EXPECT_EQ(got.ParentAreaID, a);

    got.AreaName = "renamed";
    EXPECT_TRUE(agent_.ModifyArea(got));
    AreaData again;
    ASSERT_TRUE(agent_.GetAreaDataFromID(c, again));
    EXPECT_EQ(again.AreaName, "renamed");

    // No row: the record stays as the caller made it, renaming nothing fails.
    AreaData none;
    none.AreaName = "untouched";
    // A read that finds no row still succeeds and leaves the record alone. Callers tell the two
    // apart by whether the record changed; false is kept for a query that failed. Changing a
    // missing row is different: it fails with kDevDataNotFound.
    EXPECT_TRUE(agent_.GetAreaDataFromID(999, none));
    EXPECT_EQ(none.AreaName, "untouched");
    none.AreaID = 999;
    EXPECT_FALSE(agent_.ModifyArea(none));
    EXPECT_EQ(agent_.LastError().code, kDevDataNotFound);

    // A parent that does not exist would make an area no tree shows.
    AreaData lost;
    lost.AreaName = "lost";
    lost.ParentAreaID = 4242;
    EXPECT_FALSE(agent_.AddArea(lost));
    EXPECT_EQ(agent_.LastError().code, kDevDataRefused);

    // Ids keep growing after the largest is deleted.
    ASSERT_TRUE(agent_.DeleteArea(c));
    int d = AddArea("new", 1);
    // The id of a deleted area must not be given out again, even when it was the highest. Log rows
    // refer to areas by id, and a reused id would make old rows show the name of the new area.
    EXPECT_GT(d, c);
    ASSERT_TRUE(agent_.GetAreaDataFromID(d, got));
    EXPECT_EQ(got.AreaName, "new");
}

TEST_F(DevDataAgentTest, DeletingAnAreaTakesItsSubtreeWithItsDevicesAndLeavesNoOrphan) {
    // The tree is 1 > A > B > C, with "other" beside A. Devices hang on every level, so a deletion
    // that went only one level down would leave some behind.
    int a = AddArea("A", 1);
    int b = AddArea("B", a);
    int c = AddArea("C", b);
    int other = AddArea("other", 1);
    AddDevice("10.0.0.1", a, 2);
    AddDevice("10.0.0.2", b, 3);
    AddDevice("10.0.0.3", c, 1);
    int kept = AddDevice("10.0.0.4", other, 4);
    int root_dev = AddDevice("10.0.0.5", 1, 1);

    ASSERT_TRUE(agent_.DeleteArea(a));
    EXPECT_EQ(Orphans(), 0);
    // A, B and C go, which leaves the root and "other". Of the five devices the one in "other" and
    // the one in the root stay, with their 4 and 1 channels.
    EXPECT_EQ(Count("select count(*) from AreaMng"), 2);
    EXPECT_EQ(Count("select count(*) from DevMng"), 2);
    EXPECT_EQ(Channels(kept).size(), 4u);
    EXPECT_EQ(Channels(root_dev).size(), 1u);

    // Deleting the root takes everything but the tables.
    ASSERT_TRUE(agent_.DeleteArea(1));
    // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
    EXPECT_EQ(Count("select count(*) from AreaMng") + Count("select count(*) from DevMng") +
                  Count("select count(*) from ChannelMng"),
              0);
    EXPECT_EQ(Orphans(), 0);
}

TEST_F(DevDataAgentTest, AParentLoopOfAnOlderFileEndsTheDeletion) {
    int a = AddArea("A", 1);
    int b = AddArea("B", a);
    AddDevice("10.0.0.1", b, 1);
    // Makes A the child of B while B is still the child of A. A walk down that does not remember
    // where it has been would never end here. The deletion has to take each of the two once and
    // leave just the root.
    raw_.Execute("update AreaMng set ParentAreaID = " + std::to_string(b) +
                 " where AreaID = " + std::to_string(a));
    ASSERT_TRUE(agent_.DeleteArea(a));
    EXPECT_EQ(Count("select count(*) from AreaMng"), 1);
    EXPECT_EQ(Orphans(), 0);
}

TEST_F(DevDataAgentTest, TheAreaTreeIsListedOnceFromTheRootWhateverTheRowsSay) {
    const int a = AddArea("A", 1);
    const int b = AddArea("B", 1);
    const int a1 = AddArea("A1", a);
    const int a2 = AddArea("A2", a);
    // The two areas start as an ordinary chain under B, since AddArea refuses a parent that does
    // not exist. The loop is made afterwards through the plain connection.
    const int loop1 = AddArea("loop 1", b);
    const int loop2 = AddArea("loop 2", loop1);
    const int d_root = AddDevice("10.0.0.1", 1, 1);
    const int d_a1 = AddDevice("10.0.0.2", a1, 1);
    const int d_a1b = AddDevice("10.0.0.3", a1, 1);
    // An older file's rows: the root names itself as parent, and two areas name
    // each other (nothing the root reaches leads to them any more).
    raw_.Execute("update AreaMng set ParentAreaID = 1 where AreaID = 1");
    // Loop 2 already has loop 1 as its parent, so this closes the circle and cuts both off from B.
    // They must be missing from the tree, and the root that names itself as parent must not appear
    // twice.
    raw_.Execute("update AreaMng set ParentAreaID = " + std::to_string(loop2) +
                 " where AreaID = " + std::to_string(loop1));
    struct Want {
        int id, depth, parent;
        std::vector<int> devices;
    };
    // The list runs depth first, each area before its children and brothers in order of id. The
    // parent is a position in the list, not an area id: A1 has parent 1 because A stands at index
    // 1, and the root has -1. Seven areas exist, but the two of the loop are left out, which gives
    // five nodes.
    const std::vector<Want> want = {
        {1, 0, -1, {d_root}}, {a, 1, 0, {}}, {a1, 2, 1, {d_a1, d_a1b}},
        {a2, 2, 1, {}},       {b, 1, 0, {}},
    };
    std::vector<AreaTreeNode> tree;
    ASSERT_TRUE(agent_.GetAreaTree(tree)) << agent_.LastError().message;
    // ASSERT, because the loop below indexes the tree by the expected size.
    ASSERT_EQ(tree.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree[i].area.AreaID, want[i].id);
        EXPECT_EQ(tree[i].depth, want[i].depth);
        EXPECT_EQ(tree[i].parent, want[i].parent);
        std::vector<int> devices;
        for (const DeviceData& d : tree[i].devices) devices.push_back(d.DevID);
        EXPECT_EQ(devices, want[i].devices);
    }
    EXPECT_EQ(tree[2].area.AreaName, "A1");
    EXPECT_EQ(tree[2].devices[0].DevIP, "10.0.0.2");

    // A failed read leaves the caller's list alone.
    raw_.Execute("drop table DevMng");
    // The area table can still be read, so the failure comes from the devices alone. The caller's
    // five nodes have to stay, not be emptied or replaced by a tree without devices.
    EXPECT_FALSE(agent_.GetAreaTree(tree));
    EXPECT_EQ(tree.size(), want.size());
}

TEST_F(DevDataAgentTest, AFailedAreaDeletionChangesNothing) {
    int a = AddArea("A", 1);
    int b = AddArea("B", a);
    int dev = AddDevice("10.0.0.1", b, 2);
    // RAISE(ABORT) undoes only the statement that met it and leaves the transaction open with its
    // earlier changes. Everything therefore comes back only if the agent rolls back the whole
    // deletion.
    raw_.Execute(
        "create trigger planted before delete on DevMng begin select raise(abort, 'planted'); "
        "end");
    EXPECT_FALSE(agent_.DeleteArea(a));
    EXPECT_NE(agent_.LastError().message.find("planted"), std::string::npos);
    // The root, A and B are all still there, and so are both channels of the device, in whatever
    // order the deletion went through the tables.
    EXPECT_EQ(Count("select count(*) from AreaMng"), 3);
    EXPECT_EQ(Channels(dev).size(), 2u);
}

TEST(DevDataRepairTest, RowsAnOlderProgramLeftUnreachableAreReachableAgain) {
    DevDataFolder dir;
    {
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase());
    }
    {
        CSQLite3DB db;
        db.Open(dir.path());
        // Area 5 names the parent 77 and device 9 below names the area 66, and neither exists.
        // Device 9 has one channel that has to follow it; the other channel belongs to device 123,
        // which is not there at all.
        db.Execute("insert into AreaMng (AreaID, AreaName, ParentAreaID) values (5, 'lost', 77)");
        db.Execute(
            "insert into DevMng (DevID, ServerName, DevIP, AreaID, AutoLogin, ChannelNum) "
            "values (9, 'orphan', '10.1.1.1', 66, 1, 1)");
        db.Execute("insert into ChannelMng (DevID, ChNo, ChName) values (9, 1, 'kept')");
        db.Execute("insert into ChannelMng (DevID, ChNo, ChName) values (123, 1, 'stray')");
    }
    CDevDataAgent agent;
    agent.SetDatabaseFolder(dir.folder());
    // The repair is part of this start. The lost area and the lost device are both hung under the
    // root, so the reads of area 1 below find exactly one of each.
    ASSERT_TRUE(agent.InitSQLiteDatabase());
    std::vector<DeviceData> devices;
    ASSERT_TRUE(agent.GetDeviceOfArea(1, devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].ServerName, "orphan");
    std::vector<AreaData> areas;
    ASSERT_TRUE(agent.GetChildArea(1, areas));
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].AreaID, 5);
    std::vector<ChannelData> channels;
    ASSERT_TRUE(agent.GetChannelOfDevice(9, channels));
    EXPECT_EQ(channels.size(), 1u);
    CSQLite3DB db;
    db.Open(dir.path());
    // One of the two channels is left. A channel without a device has nothing it could be hung
    // under, so it is removed, while the channel of the rescued device stays.
    EXPECT_EQ(db.QueryInt("select count(*) from ChannelMng"), 1);

    // A root deleted by an older program comes back.
    ASSERT_TRUE(agent.DeleteArea(1));
    // The root is put back by a start and not by the deletion, so the agent has to be closed and
    // opened again. The new root must have id 1 again, although area 5 had pushed the highest id
    // beyond that.
    agent.Close();
    ASSERT_TRUE(agent.InitSQLiteDatabase());
    AreaData root;
    ASSERT_TRUE(agent.GetRootAreaData(root));
    EXPECT_EQ(root.AreaID, 1);
    EXPECT_EQ(root.ParentAreaID, 0);
}

// A first start in Chinese, then English, then Chinese again: the root area
// and the channels keep the default names of the language in force, names
// the operator gave stay (a sub-area the operator named as the root area is
// named in another language is not the root area).
TEST(DevDataLanguageTest, DefaultNamesTheOperatorNeverChangedFollowTheLanguage) {
    const std::string data = SUITE_SOURCE_DIR "/data/";
    const std::vector<std::string> files = GetLanguageFilePaths(data);
    // Reads the texts of a language without making it the one in force, so expected names of both
    // languages can be had whichever is loaded. Language 0 is the Chinese file and 1 the English
    // one.
    auto texts = [&](int language) { return ReadXmlStrings(GetLanguageFilePath(data, language)); };
    DevDataFolder dir;
    int device = 0;
    // Loads the language before the start, because the start compares the stored default names
    // with the texts then in force. The files given to SetLanguageFiles tell the agent what those
    // defaults are in the other languages; without them it cannot recognise one.
    auto open = [&](int language, bool with_files) {
        InitXmlString(GetLanguageFilePath(data, language));
        auto agent = std::make_unique<CDevDataAgent>();
        agent->SetDatabaseFolder(dir.folder());
        if (with_files) agent->SetLanguageFiles(files);
        EXPECT_TRUE(agent->InitSQLiteDatabase());
        return agent;
    };
    // Flattens everything that may be renamed into one list: the root, then its child areas, then
    // the channels of the device. It captures device by reference, so the id assigned in the first
    // session below is seen by the later calls.
    auto names = [&](CDevDataAgent& agent) {
        AreaData root;
        EXPECT_TRUE(agent.GetRootAreaData(root));
        std::vector<ChannelData> channels;
        EXPECT_TRUE(agent.GetChannelOfDevice(device, channels));
        std::vector<AreaData> areas;
        EXPECT_TRUE(agent.GetChildArea(root.AreaID, areas));
        std::vector<std::string> out{root.AreaName};
        for (const AreaData& a : areas) out.push_back(a.AreaName);
        for (const ChannelData& c : channels) out.push_back(c.ChName);
        return out;
    };
    const std::string zh_root = texts(0)[270], zh_word = texts(0)[48];
    const std::string en_root = texts(1)[270], en_word = texts(1)[48];
    // If both languages had the same text, no renaming could be told from none.
    ASSERT_NE(zh_root, en_root);
    {
        auto agent = open(0, true);
        DeviceData d;
        d.AreaID = 1;
        d.ServerName = "Demo camera";
        d.DevIP = "127.0.0.1";
        d.ChannelNum = 3;
        ASSERT_TRUE(agent->AddDevice(d));
        device = d.DevID;
        std::vector<ChannelData> channels;
        ASSERT_TRUE(agent->GetChannelOfDevice(device, channels));
        channels[1].ChName = "Lobby";
        ASSERT_TRUE(agent->ModifyChannel(channels[1]));
        // This is channel 3, whose default would end in 03. The default word with another number
        // must count as the operator's own name, so the number has to be compared and not just the
        // word.
        channels[2].ChName = zh_word + "07";  // typed: the default word, another number
        ASSERT_TRUE(agent->ModifyChannel(channels[2]));
        AreaData sub;
        sub.AreaName = zh_root;  // typed: the root area's default name
        sub.ParentAreaID = 1;
        ASSERT_TRUE(agent->AddArea(sub));
        EXPECT_EQ(names(*agent), (std::vector<std::string>{zh_root, zh_root, zh_word + "01",
                                                           "Lobby", zh_word + "07"}));
    }
    // Without the language files nothing is renamed.
    EXPECT_EQ(names(*open(1, false)), (std::vector<std::string>{zh_root, zh_root, zh_word + "01",
                                                                "Lobby", zh_word + "07"}));
    // Only the root and channel 1 change. The sub-area keeps the Chinese words because it is not
    // the root, and "Lobby" and the name ending in 07 were typed. The agent is a temporary that
    // closes at the end of the statement, so the next start finds the file closed.
    EXPECT_EQ(names(*open(1, true)), (std::vector<std::string>{en_root, zh_root, en_word + "01",
                                                               "Lobby", zh_word + "07"}));
    // The way back matters as much: the names the agent itself wrote in English must be recognised
    // as defaults too.
    EXPECT_EQ(names(*open(0, true)), (std::vector<std::string>{zh_root, zh_root, zh_word + "01",
                                                               "Lobby", zh_word + "07"}));
    // A root area the operator renamed stays.
    {
        auto agent = open(0, true);
        AreaData root;
        ASSERT_TRUE(agent->GetRootAreaData(root));
        root.AreaName = "Site";
        ASSERT_TRUE(agent->ModifyArea(root));
    }
    EXPECT_EQ(names(*open(1, true))[0], "Site");  // leaves the English texts loaded
}

// A log row names its area by id: a query shows the area's name as it is
// now, so rows written in a Chinese session read in English in an English
// one. Rows of an older file (no id) keep their text, the root area's
// default name of another language read as the root's name; a row whose
// area was deleted keeps the name it was written with.
TEST(DevDataLanguageTest, LogRowsShowTheirAreaByItsIdInTheLanguageInForce) {
    const std::string data = SUITE_SOURCE_DIR "/data/";
    const std::vector<std::string> files = GetLanguageFilePaths(data);
    const std::string zh_root = ReadXmlStrings(GetLanguageFilePath(data, 0))[270];
    const std::string en_root = ReadXmlStrings(GetLanguageFilePath(data, 1))[270];
    ASSERT_NE(zh_root, en_root);
    DevDataFolder dir;
    mkdir(dir.folder().c_str(), 0700);
    {
        // A file of a program that kept no area id, with a row of the root area.
        CSQLite3DB db;
        db.Open(dir.path());
        // The table lacks the AreaID column, so the start has to add it. The row below can then
        // only be understood by its text.
        db.Execute(
            "CREATE TABLE LocalAlarmInfo (ID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "DeviceName TEXT, DeviceIP TEXT, Area TEXT, AlarmTime TEXT, AlarmType INTEGER, "
            "AlarmInfo INTEGER)");
        CSQLite3Statement st = db.Prepare(
            "INSERT INTO LocalAlarmInfo (DeviceName, DeviceIP, Area, AlarmTime, AlarmInfo) "
            "VALUES ('old', '10.0.0.1', ?, '2026-12-01 00:00:00', 306)");
        // Stores the root area's default name in Chinese as text, which is all such a program
        // recorded about the area.
        st.Bind(1, zh_root);
        st.Execute();
    }
    auto open = [&](int language) {
        InitXmlString(GetLanguageFilePath(data, language));
        auto agent = std::make_unique<CDevDataAgent>();
        agent->SetDatabaseFolder(dir.folder());
        agent->SetLanguageFiles(files);
        EXPECT_TRUE(agent->InitSQLiteDatabase()) << agent->LastError().message;
        return agent;
    };
    struct Row {
        const char* device;
        std::string area;
        int area_id;  // 0: none
    };
    std::vector<Row> rows;
    {
        // The session with the Chinese texts writes the rows and then closes at the end of this
        // block. The reading is done by a new agent with the English texts.
        auto agent = open(0);
        auto area = [&](const std::string& name) {
            AreaData a;
            a.AreaName = name;
            a.ParentAreaID = 1;
            EXPECT_TRUE(agent->AddArea(a));
            return a.AreaID;
        };
        const int hall = area("Hall"), typed = area(zh_root), annex = area("Annex");
        // Each row stands for one way to find the name: the root by id, an area renamed later, an
        // area that only looks like the root, an area deleted later, and two rows without an id,
        // one with the root's default name and one with a name of its own.
        rows = {{"root", zh_root, 1},      {"hall", "Hall", hall}, {"typed", zh_root, typed},
                {"annex", "Annex", annex}, {"no id", zh_root, 0},  {"no id, own name", "Yard", 0}};
        for (const Row& r : rows) {
            LocalLogData l;
            l.DeviceName = r.device;
            l.Area = r.area;
            l.AreaID = r.area_id;
            l.Time = "2026-12-02 00:00:00";
            EXPECT_TRUE(agent->AddLocalAlarmLog(l));
            EXPECT_TRUE(agent->AddLocalOperateLog(l));
        }
        AreaData a;
        // The renaming and the deletion come after the rows are written. The row of "Hall" must
        // then read "Lobby" through its id, and the row of "Annex" has no area left to ask and
        // falls back on its stored text.
        ASSERT_TRUE(agent->GetAreaDataFromID(hall, a));
        a.AreaName = "Lobby";
        ASSERT_TRUE(agent->ModifyArea(a));
        ASSERT_TRUE(agent->DeleteArea(annex));
    }
    // In order: the older row and the root row read in English, "Hall" reads "Lobby", and the
    // typed area keeps its Chinese words because it is an area of its own. "Annex" keeps its
    // stored text, the row without an id but with the default name reads as the root, and "Yard"
    // stays.
    const std::vector<std::string> expected = {en_root,  // the older program's row
                                               en_root, "Lobby", zh_root /* the operator's name */,
                                               "Annex", en_root, "Yard"};
    auto agent = open(1);
    std::vector<LocalLogData> alarms, operations;
    // Times are compared as text, so "0000" and "9999" enclose every date used here. The older row
    // is a day earlier than the others and therefore comes first.
    ASSERT_TRUE(agent->GetLocalAlarmLog("0000", "9999", alarms));
    ASSERT_TRUE(agent->GetLocalOperateLog("0000", "9999", operations));
    std::vector<std::string> areas;
    for (const LocalLogData& l : alarms) areas.push_back(l.Area);
    EXPECT_EQ(areas, expected);
    areas.clear();
    for (const LocalLogData& l : operations) areas.push_back(l.Area);
    // The older row was planted in the alarm table alone, so the operation log is expected to hold
    // the same list without its first entry.
    EXPECT_EQ(areas, std::vector<std::string>(expected.begin() + 1, expected.end()));
    // The seven alarm rows are the six written here and the older one. The size is asserted first
    // because the loop reads one place beyond i.
    ASSERT_EQ(alarms.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(alarms[i + 1].AreaID, rows[i].area_id);
}

// ---- devices and channels

TEST_F(DevDataAgentTest, DevicesRoundTripByIdAndByArea) {
    // The table has one column for the address, whether it is an IP, a host name or a P2P id. The
    // last flag says which field a read by area puts it in: true for HostName, false for DevIP.
    struct Case {
        const char* what;
        std::string ip, host;
        int channels, p2p, protocol;
        const char* stored_address;
        bool area_read_splits_to_host;
    } cases[] = {
        {"IPv4, own protocol", "192.168.1.20", "", 4, 0, 0, "192.168.1.20", false},
        {"host name", "", "cam.example", 1, 0, 1, "cam.example", true},
        {"P2P id", "", "P2PID-0042", 2, 1, 3, "P2PID-0042", true},
        {"no channels", "10.0.0.7", "", 0, 0, 2, "10.0.0.7", false},
    };
    int area = AddArea("site", 1);
    for (const Case& c : cases) {
        DeviceData d;
        d.DevIP = c.ip;
        d.HostName = c.host;
        d.ServerName = std::string("name of ") + c.what;
        d.DevPort = 6001;
        d.ChannelNum = c.channels;
        d.LoginName = "admin";
        d.LoginPsw = "secret15chars!!";
        d.ProtocolType = c.protocol;
        // Stored as 5 and expected back as 1, since the value is read as a flag.
        d.AutoLogin = 5;
        d.IsP2PDevice = c.p2p;
        d.AreaID = area;
        ASSERT_TRUE(agent_.AddDevice(d)) << c.what << ": " << agent_.LastError().message;
        EXPECT_EQ(d.DevID, agent_.GetLastDevID()) << c.what;
        EXPECT_EQ(Text("select DevIP from DevMng where DevID = " + std::to_string(d.DevID)),
                  c.stored_address)
            << c.what;

        DeviceData byid;
        ASSERT_TRUE(agent_.GetDeviceDataFromID(d.DevID, byid));
        // A read by id hands the stored address over in DevIP and leaves HostName empty, whatever
        // kind it is. The read by area below does split it: "cam.example" arrives in HostName with
        // an empty DevIP.
        EXPECT_EQ(byid.DevIP, c.stored_address) << c.what;
        EXPECT_EQ(byid.HostName, "") << c.what;
        EXPECT_EQ(byid.ServerName, d.ServerName);
        EXPECT_EQ(byid.DevPort, 6001);
        EXPECT_EQ(byid.ChannelNum, c.channels);
        EXPECT_EQ(byid.LoginName, "admin");
        EXPECT_EQ(byid.LoginPsw, "secret15chars!!");
        EXPECT_EQ(byid.ProtocolType, c.protocol);
        EXPECT_EQ(byid.AutoLogin, 1);
        EXPECT_EQ(byid.IsP2PDevice, c.p2p);
        EXPECT_EQ(byid.AreaID, area);

        std::vector<DeviceData> list;
        ASSERT_TRUE(agent_.GetDeviceOfArea(area, list));
        ASSERT_FALSE(list.empty());
        // The new device is the last in the list, and in fact the only one, because each round
        // deletes its device before the next one starts.
        const DeviceData& last = list.back();
        EXPECT_EQ(last.DevID, d.DevID);
        EXPECT_EQ(c.area_read_splits_to_host ? last.HostName : last.DevIP, c.stored_address)
            << c.what;
        EXPECT_EQ(c.area_read_splits_to_host ? last.DevIP : last.HostName, "") << c.what;

        std::vector<ChannelData> chans = Channels(d.DevID);
        ASSERT_EQ(int(chans.size()), c.channels) << c.what;
        for (int i = 0; i < c.channels; ++i) {
            char name[32];
            // Channels are numbered from 1 with two digits, so the first of four is "Channel01".
            // The word is the English one that SetUp loaded.
            snprintf(name, sizeof name, "Channel%02d", i + 1);
            EXPECT_EQ(chans[size_t(i)].ChNo, i + 1);
            EXPECT_EQ(chans[size_t(i)].ChName, name);
            EXPECT_EQ(chans[size_t(i)].StreamType, c.p2p ? 1 : 0);
            EXPECT_EQ(chans[size_t(i)].DevID, d.DevID);
        }

        // Editing: the address the operator gave wins (host name over IP).
        d.HostName = "edited.host";
        d.ServerName = "edited";
        ASSERT_TRUE(agent_.ModifyDevice(d)) << c.what;
        ASSERT_TRUE(agent_.GetDeviceDataFromID(d.DevID, byid));
        EXPECT_EQ(byid.DevIP, "edited.host");
        EXPECT_EQ(byid.ServerName, "edited");

        // The read after this succeeds without finding anything and so leaves the record as it
        // was. The channels have to go with the device.
        ASSERT_TRUE(agent_.DeleteDevice(d.DevID));
        DeviceData gone;
        gone.ServerName = "untouched";
        ASSERT_TRUE(agent_.GetDeviceDataFromID(d.DevID, gone));
        EXPECT_EQ(gone.ServerName, "untouched");
        EXPECT_TRUE(Channels(d.DevID).empty());
        EXPECT_EQ(Orphans(), 0);
    }
}

TEST_F(DevDataAgentTest, EditingADeviceKeepsItsChannelsAndChangesOnlyTheDifference) {
    int dev = AddDevice("10.0.0.1", 1, 4);
    std::vector<ChannelData> before = Channels(dev);
    ASSERT_EQ(before.size(), 4u);
    // A copy, so that before keeps the ids as they were first given and the later comparisons have
    // a fixed base.
    ChannelData second = before[1];
    second.ChName = "Gate";
    second.StreamType = 2;
    second.ProtocolType = 7;
    ASSERT_TRUE(agent_.ModifyChannel(second));

    DeviceData d;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, d));
    // The first step changes only the port, the second drops channels 3 and 4, and the third adds
    // channel 3 again. Two channels stay through all of them, which is why now[1] can be read in
    // every round.
    struct Step {
        int channels;
        int port;
    } steps[] = {{4, 7000}, {2, 7000}, {3, 7001}};
    for (const Step& s : steps) {
        d.ChannelNum = s.channels;
        d.DevPort = s.port;
        ASSERT_TRUE(agent_.ModifyDevice(d)) << agent_.LastError().message;
        std::vector<ChannelData> now = Channels(dev);
        ASSERT_EQ(int(now.size()), s.channels);
        for (int i = 0; i < s.channels; ++i) EXPECT_EQ(now[size_t(i)].ChNo, i + 1);
        // The channels that stay keep their ids, names and stream types.
        for (size_t i = 0; i < std::min<size_t>(2, now.size()); ++i)
            EXPECT_EQ(now[i].ChannelID, before[i].ChannelID) << "step " << s.channels;
        // The operator's settings on channel 2 must survive each step. Deleting all channels and
        // adding them afresh would give the right number but lose these values and the ids that
        // other tables refer to.
        EXPECT_EQ(now[1].ChName, "Gate");
        EXPECT_EQ(now[1].StreamType, 2);
        EXPECT_EQ(now[1].ProtocolType, 7);
    }
    std::vector<ChannelData> last = Channels(dev);
    EXPECT_GT(last[2].ChannelID, before[3].ChannelID);  // re-added, not kept
    EXPECT_EQ(last[2].ChName, "Channel03");

    ChannelData all;
    all.DevID = dev;
    all.StreamType = 1;
    all.ProtocolType = 3;
    ASSERT_TRUE(agent_.ModifyChannel2(all));
    // ModifyChannel2 goes by the device id and sets the stream and protocol type of all its
    // channels. The record has an empty name, and the check of "Gate" below shows that names are
    // not written by it.
    for (const ChannelData& c : Channels(dev)) {
        EXPECT_EQ(c.StreamType, 1);
        EXPECT_EQ(c.ProtocolType, 3);
    }
    ChannelData one;
    ASSERT_TRUE(agent_.GetChannelDataFromID(last[1].ChannelID, one));
    EXPECT_EQ(one.ChName, "Gate");
    EXPECT_EQ(one.DevID, dev);
}

TEST_F(DevDataAgentTest, MultiRowWritesAreAllOrNothing) {
    // Fails the insert of channel 3 only. By then the device row and the first channels may
    // already be written, which is just the state that must not remain.
    raw_.Execute(
        "create trigger planted before insert on ChannelMng when new.ChNo = 3 begin "
        "select raise(abort, 'planted'); end");
    DeviceData d;
    d.DevIP = "10.0.0.9";
    d.ServerName = "half";
    d.ChannelNum = 4;
    d.AreaID = 1;
    EXPECT_FALSE(agent_.AddDevice(d));
    // The id is not handed over for a device that was rolled back, even though its row had been
    // given one.
    EXPECT_EQ(d.DevID, 0);
    EXPECT_EQ(Count("select count(*) from DevMng") + Count("select count(*) from ChannelMng"), 0);

    // Works in spite of the trigger because it has two channels. Growing it to four runs into
    // channel 3, and the new name, the new count and anything added before that have to be undone
    // together.
    int dev = AddDevice("10.0.0.8", 1, 2);
    DeviceData edit;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, edit));
    edit.ChannelNum = 4;
    edit.ServerName = "grown";
    EXPECT_FALSE(agent_.ModifyDevice(edit));
    DeviceData now;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, now));
    EXPECT_EQ(now.ServerName, "dev 10.0.0.8");
    EXPECT_EQ(now.ChannelNum, 2);
    EXPECT_EQ(Channels(dev).size(), 2u);
}

TEST_F(DevDataAgentTest, DeviceInputOutOfBoundsIsRefusedNotCut) {
    int dev = AddDevice("10.0.0.1", 1, 1, "fifteen-chars-!");
    // Each case spoils one field of a record that is otherwise acceptable, so the refusal can only
    // come from that field. The first three sit at the first length that is refused: a password
    // may have 15 characters but not 16.
    struct Case {
        const char* what;
        void (*spoil)(DeviceData&);
    } cases[] = {
        {"password of 16", [](DeviceData& d) { d.LoginPsw = "sixteen-chars-!!"; }},
        {"user name of 24", [](DeviceData& d) { d.LoginName = std::string(24, 'u'); }},
        {"address of 128", [](DeviceData& d) { d.HostName = std::string(128, 'h'); }},
        {"channels -1", [](DeviceData& d) { d.ChannelNum = -1; }},
        {"channels 257", [](DeviceData& d) { d.ChannelNum = 257; }},
        {"no such area", [](DeviceData& d) { d.AreaID = 4242; }},
    };
    for (const Case& c : cases) {
        DeviceData add;
        add.DevIP = "10.0.0.2";
        add.AreaID = 1;
        c.spoil(add);
        EXPECT_FALSE(agent_.AddDevice(add)) << c.what;
        EXPECT_EQ(agent_.LastError().code, kDevDataRefused) << c.what;
        DeviceData edit;
        // The record is read again for each case, so one spoiled field does not carry over into
        // the next.
        ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, edit));
        c.spoil(edit);
        EXPECT_FALSE(agent_.ModifyDevice(edit)) << c.what;
    }
    EXPECT_EQ(Count("select count(*) from DevMng"), 1);
    DeviceData kept;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, kept));
    EXPECT_EQ(kept.LoginPsw, "fifteen-chars-!");
    EXPECT_EQ(kept.AreaID, 1);
    EXPECT_FALSE(CDevDataAgent::IsDevicePasswordAcceptable("sixteen-chars-!!"));
    EXPECT_TRUE(CDevDataAgent::IsDevicePasswordAcceptable("fifteen-chars-!"));
    DeviceData missing;
    // The area is given and valid, so the only thing wrong is the id. The answer must then be
    // kDevDataNotFound and not kDevDataRefused, and no channels may be made for a device that does
    // not exist.
    missing.DevID = 999;
    missing.AreaID = 1;
    EXPECT_FALSE(agent_.ModifyDevice(missing));
    EXPECT_EQ(agent_.LastError().code, kDevDataNotFound);
    EXPECT_EQ(Count("select count(*) from ChannelMng where DevID = 999"), 0);
}

TEST_F(DevDataAgentTest, LongNamesAreCutAtACharacterBoundary) {
    std::string name;
    while (name.size() < 300) name += "名a";  // 3-byte and 1-byte characters
    // The name is 75 repeats of 4 bytes, 300 in all. Because the characters have different
    // lengths, a cut at a fixed byte can land inside one.
    DeviceData d;
    d.DevIP = "10.0.0.1";
    d.ServerName = name;
    d.AreaID = 1;
    d.ChannelNum = 1;
    ASSERT_TRUE(agent_.AddDevice(d));
    LocalLogData log;
    log.DeviceName = name;
    log.Area = name;
    log.Time = "2026-01-01 00:00:00";
    ASSERT_TRUE(agent_.AddLocalOperateLog(log));
    std::vector<LocalLogData> logs;
    ASSERT_TRUE(agent_.GetLocalOperateLog("2026", "2027", logs));
    DeviceData back;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(d.DevID, back));
    for (const std::string& got : {back.ServerName, logs.at(0).DeviceName, logs.at(0).Area}) {
        EXPECT_LE(got.size(), kMaxNameText);
        EXPECT_GE(got.size(), kMaxNameText - 3);
        EXPECT_EQ(got, name.substr(0, got.size()));
        // In UTF-8 the second and later bytes of a character have the top bits 10, so masking with
        // 0xC0 gives 0x80. The first byte left out must not be one of these, or the kept text
        // would end in half a character. The lower bound above allows for the few bytes lost by
        // stepping back.
        EXPECT_NE(static_cast<unsigned char>(name[got.size()]) & 0xC0, 0x80)
            << "cut inside a character";
    }
}

TEST_F(DevDataAgentTest, DeletingDevicesByAreaAndAll) {
    int a = AddArea("A", 1);
    AddDevice("10.0.0.1", a, 2);
    AddDevice("10.0.0.2", a, 2);
    int keep = AddDevice("10.0.0.3", 1, 2);
    // Two of the three devices go with their channels. The area itself stays, as the count of two
    // areas at the end shows.
    ASSERT_TRUE(agent_.DeleteDeviceByAreaID(a));
    EXPECT_EQ(Count("select count(*) from DevMng"), 1);
    EXPECT_EQ(Orphans(), 0);
    ASSERT_TRUE(agent_.DeleteChannelByDeviceID(keep));
    EXPECT_TRUE(Channels(keep).empty());
    ASSERT_TRUE(agent_.DeleteAllDevice());
    EXPECT_EQ(Count("select count(*) from DevMng") + Count("select count(*) from ChannelMng"), 0);
    EXPECT_EQ(agent_.GetLastDevID(), 0);
    // Names of tables and columns cannot be bound as parameters, so only known ones are accepted.
    // An unknown one gives 0 like an empty table does, and only the error code tells the two
    // apart.
    EXPECT_EQ(agent_.GetLastID("nowhere", "x"), 0);
    EXPECT_EQ(agent_.LastError().code, kDevDataRefused);
    EXPECT_EQ(agent_.GetLastID("DevMng; drop table AreaMng", "DevID"), 0);
    EXPECT_EQ(Count("select count(*) from AreaMng"), 2);
}

// ---- secrets

TEST_F(DevDataAgentTest, DevicePasswordsAreSealedInTheFileAndReadBackPlain) {
    const std::string psw = "Pa55word-Clear";
    int dev = AddDevice("10.0.0.1", 1, 1, psw);
    std::string stored = Text("select LoginPsw from DevMng where DevID = " + std::to_string(dev));
    // rfind with position 0 looks at the start only, so it tests for the prefix without searching
    // the whole text.
    EXPECT_EQ(stored.rfind("sealed:", 0), 0u) << stored;
    // Searches the file and not the column, so a copy of the password in any other place of the
    // database would be found too.
    EXPECT_EQ(file_bytes(dir_.path()).find(psw), std::string::npos);
    DeviceData d;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, d));
    EXPECT_EQ(d.LoginPsw, psw);
    std::vector<DeviceData> list;
    ASSERT_TRUE(agent_.GetDeviceOfArea(1, list));
    EXPECT_EQ(list.at(0).LoginPsw, psw);

    // An empty password stays empty, not a sealed empty text.
    int open_dev = AddDevice("10.0.0.2", 1, 0, "");
    EXPECT_EQ(Text("select LoginPsw from DevMng where DevID = " + std::to_string(open_dev)), "");

    // Without the user's key the password is lost, not garbage.
    unlink((dir_.folder() + "/.secret.key").c_str());
    DeviceData nokey;
    // The agent is still open here, so this holds only if the key is looked up when a password is
    // opened and not kept from the start. The rest of the device must still load: a lost password
    // does not make the read fail.
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, nokey));
    EXPECT_EQ(nokey.LoginPsw, "");
    EXPECT_EQ(nokey.ServerName, "dev 10.0.0.1");
}

// A sealed value that was damaged or written under another user's key opens
// to nothing, never to a wrong password or a crash.
TEST(SealedTextTest, DamagedOrForeignTextsDoNotOpen) {
    DevDataFolder dir;
    DevDataFolder other;
    // Sealing puts a key into the folder it is given, so both folders have to exist. Two folders
    // mean two keys, which is what makes the foreign text below foreign.
    mkdir(dir.folder().c_str(), 0700);
    mkdir(other.folder().c_str(), 0700);
    std::string good;
    ASSERT_TRUE(SealSecretText(dir.folder(), "Cam-Pass1", &good));
    std::string plain;
    ASSERT_TRUE(OpenSecretText(dir.folder(), good, &plain));
    EXPECT_EQ(plain, "Cam-Pass1");
    std::string tampered = good;
    // Swaps one character in the middle for another plain letter, and the test for 'A' makes sure
    // that it really differs. The text keeps its length and alphabet, so only a check of the
    // content itself can refuse it.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    std::string foreign;
    ASSERT_TRUE(SealSecretText(other.folder(), "Cam-Pass1", &foreign));
    // The cases go from texts that cannot be decoded or are too short, over a cut, a changed and a
    // foreign one, to a text without the prefix and one far longer than any password needs.
    const std::string bad[] = {
        "sealed:",     "sealed:!!!!",
        "sealed:AAAA", "sealed:AAA",
        "sealed:====", good.substr(0, good.size() - 4),
        tampered,      foreign,
        "Cam-Pass1",   "sealed:" + std::string(20000, 'A'),
    };
    for (const std::string& b : bad) {
        // Set anew for each case, so output written before a failure was noticed shows up in the
        // check below.
        plain = "unchanged";
        EXPECT_FALSE(OpenSecretText(dir.folder(), b, &plain)) << b;
        EXPECT_EQ(plain, "unchanged");
    }
    EXPECT_TRUE(IsSealedSecretText(good));
    EXPECT_FALSE(IsSealedSecretText("Cam-Pass1"));
    // Starts as "x" to show that sealing an empty text really writes an empty result and does not
    // just leave the variable alone.
    std::string empty = "x";
    ASSERT_TRUE(SealSecretText(dir.folder(), "", &empty));
    EXPECT_EQ(empty, "");
}

TEST_F(DevDataAgentTest, AClearDevicePasswordOfAnOlderFileWorksAndIsSealedAtTheNextStart) {
    raw_.Execute(
        "insert into DevMng (ServerName, DevIP, AreaID, AutoLogin, ChannelNum, LoginPsw) "
        "values ('old', '10.0.0.1', 1, 1, 0, 'OldClear99')");
    DeviceData d;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(1, d));
    EXPECT_EQ(d.LoginPsw, "OldClear99");
    agent_.Close();
    // The sealing of clear passwords belongs to the start. Until then the read above has to hand
    // the clear one over as it is.
    ASSERT_TRUE(agent_.InitSQLiteDatabase());
    EXPECT_EQ(Text("select LoginPsw from DevMng").rfind("sealed:", 0), 0u);
    // An updated row can leave its old bytes behind in the page, so a sealed column alone does not
    // prove that the clear text has gone from the file.
    EXPECT_EQ(file_bytes(dir_.path()).find("OldClear99"), std::string::npos);
    DeviceData again;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(1, again));
    EXPECT_EQ(again.LoginPsw, "OldClear99");
}

TEST_F(DevDataAgentTest, PasswordsNeverReachTheLog) {
    raw_.Execute(
        "create trigger planted before insert on DevMng begin select raise(abort, 'planted'); "
        "end");
    std::string log_path = LogTool::Settings().log_file_path;
    DeviceData d;
    d.DevIP = "10.0.0.1";
    d.AreaID = 1;
    d.LoginPsw = "LogLeak0123";
    // This password is acceptable, so it gets as far as the insert and fails there on the trigger.
    // The next one has 20 characters and is refused before any SQL runs. Both contain the same
    // text, so one search covers both paths.
    EXPECT_FALSE(agent_.AddDevice(d));
    d.LoginPsw = "LogLeak0123-too-long";
    EXPECT_FALSE(agent_.AddDevice(d));
    UserData u;
    u.UserName = "";
    u.UserPsw = "LogLeak0123";
    EXPECT_FALSE(agent_.AddUser(u));
    std::string logged = file_bytes(log_path);
    // Without this the search below would also succeed on a log to which nothing was written.
    EXPECT_NE(logged.find("planted"), std::string::npos) << "the failure was not logged";
    EXPECT_EQ(logged.find("LogLeak0123"), std::string::npos);
}

// ---- users

// Takes about two seconds: every check runs the slow hash on purpose (about
// 0.1 s and 64 MiB each), also for a user that does not exist.
TEST_F(DevDataAgentTest, UserPasswordsAreSlowHashesAndChecksNeverHandThemOut) {
    EXPECT_EQ(agent_.GetSuperUserName(), "");
    UserData admin;
    admin.UserName = "admin";
    admin.UserPsw = "Admin123";
    admin.UserRight = 255;
    admin.UserLevel = 2;
    ASSERT_TRUE(agent_.AddUser(admin));
    EXPECT_EQ(agent_.GetUserTableState(), UserTableState::NotEmpty);
    EXPECT_FALSE(agent_.IsUserTableEmpty());
    EXPECT_EQ(agent_.GetSuperUserName(), "admin");

    std::string stored = Text("select UserPsw from UserMng where UserName = 'admin'");
    // The prefix names the hash method and comes first in libsodium's text form, which also holds
    // the salt and the cost. Checking a password therefore needs nothing but this column.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(file_bytes(dir_.path()).find("Admin123"), std::string::npos);

    // Names and passwords both depend on upper and lower case: "Admin" is no such user, and
    // "admin123" is a wrong password for a user that exists.
    struct Case {
        const char* name;
        const char* password;
        UserCheck result;
    } cases[] = {
        {"admin", "Admin123", UserCheck::Ok},
        {"admin", "admin123", UserCheck::WrongPassword},
        {"admin", "", UserCheck::WrongPassword},
        {"admin", "Admin1234", UserCheck::WrongPassword},
        {"Admin", "Admin123", UserCheck::NoSuchUser},
        {"nobody", "Admin123", UserCheck::NoSuchUser},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that right and level are written only after a good password. A
        // failed check must not tell the rights of the user.
        int right = -1, level = -1;
        EXPECT_EQ(agent_.VerifyUserPassword(c.name, c.password, &right, &level), c.result)
            << c.name << "/" << c.password;
        EXPECT_EQ(right, c.result == UserCheck::Ok ? 255 : -1);
        EXPECT_EQ(level, c.result == UserCheck::Ok ? 2 : -1);
    }

    int right = 0, level = 0;
    EXPECT_EQ(agent_.GetUserRightLevel("admin", &right, &level), UserCheck::Ok);
    EXPECT_EQ(right, 255);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(agent_.GetUserRightLevel("nobody", &right, &level), UserCheck::NoSuchUser);

    std::string given = "unchanged";
    EXPECT_EQ(agent_.GetLoginParamOfUser("admin", given, right, level), UserCheck::Ok);
    // What is handed out is the stored hash itself, never something from which the password could
    // be read. For an unknown user the caller's text stays untouched.
    EXPECT_EQ(given, stored);
    given = "unchanged";
    EXPECT_EQ(agent_.GetLoginParamOfUser("nobody", given, right, level), UserCheck::NoSuchUser);
    EXPECT_EQ(given, "unchanged");

    // A second row of one name would make the log-in ambiguous: a cloud user
    // named like the administrator must not take over the administrator.
    UserData twin;
    twin.UserName = "admin";
    twin.UserPsw = "Other999";
    EXPECT_FALSE(agent_.AddUser(twin));
    EXPECT_EQ(agent_.LastError().code, kDevDataRefused);
    EXPECT_EQ(agent_.VerifyUserPassword("admin", "Other999"), UserCheck::WrongPassword);
    EXPECT_EQ(Count("select count(*) from UserMng"), 1);

    // A user stored without a password never logs in.
    UserData empty;
    empty.UserName = "cloudless";
    ASSERT_TRUE(agent_.AddUser(empty));
    // Even an empty password does not match an empty stored one. The user still exists, so
    // GetUserRightLevel, which asks for no password, finds it.
    EXPECT_EQ(agent_.VerifyUserPassword("cloudless", ""), UserCheck::NoSuchUser);
    EXPECT_EQ(agent_.VerifyUserPassword("cloudless", "x"), UserCheck::NoSuchUser);
    EXPECT_EQ(agent_.GetUserRightLevel("cloudless", &right, &level), UserCheck::Ok);
}

TEST_F(DevDataAgentTest, AClearUserPasswordOfAnOlderFileIsHashedAtTheFirstGoodLogIn) {
    raw_.Execute(
        "insert into UserMng (UserName, UserPsw, UserRight, UserLevel) "
        "values ('old', 'Plain42', 7, 1)");
    // A wrong try leaves it as it is.
    EXPECT_EQ(agent_.VerifyUserPassword("old", "Plain4"), UserCheck::WrongPassword);
    // Only a good log-in proves the password, so only then may the stored form be replaced.
    EXPECT_EQ(Text("select UserPsw from UserMng"), "Plain42");

    // The stored form handed out is never the clear password.
    std::string given;
    int right = 0, level = 0;
    EXPECT_EQ(agent_.GetLoginParamOfUser("old", given, right, level), UserCheck::Ok);
    EXPECT_NE(given, "Plain42");
    // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure,
    // so both 0 and 1 are good.
    ASSERT_EQ(sodium_init() >= 0, true);
    // The row still holds the clear text, so what was handed out is a hash made for this call.
    // Verifying it with the seven characters of the password shows that it is a usable one.
    EXPECT_EQ(crypto_pwhash_str_verify(given.c_str(), "Plain42", 7), 0);
    EXPECT_EQ(right, 7);

    EXPECT_EQ(agent_.VerifyUserPassword("old", "Plain42", &right, &level), UserCheck::Ok);
    EXPECT_EQ(level, 1);
    std::string stored = Text("select UserPsw from UserMng");
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    // The log-in before this replaced the clear text, so this one is checked against the hash. It
    // shows that the conversion kept the password valid.
    EXPECT_EQ(agent_.VerifyUserPassword("old", "Plain42"), UserCheck::Ok);
    EXPECT_EQ(agent_.VerifyUserPassword("old", "plain42"), UserCheck::WrongPassword);
}

TEST_F(DevDataAgentTest, AFailedUserQueryIsAnErrorNotAnEmptyTable) {
    raw_.Execute("drop table UserMng");
    EXPECT_EQ(agent_.GetUserTableState(), UserTableState::Error);
    EXPECT_FALSE(agent_.IsUserTableEmpty());
    EXPECT_NE(agent_.LastError().code, 0);
    // The answer must not be NoSuchUser: a caller would then treat a damaged database as a
    // mistyped name.
    EXPECT_EQ(agent_.VerifyUserPassword("admin", "x"), UserCheck::Error);
    int right = 0, level = 0;
    EXPECT_EQ(agent_.GetUserRightLevel("admin", &right, &level), UserCheck::Error);
    std::string psw;
    EXPECT_EQ(agent_.GetLoginParamOfUser("admin", psw, right, level), UserCheck::Error);
}

// ---- local logs

TEST_F(DevDataAgentTest, LogFiltersMatchTimesAndWholeAddressOctets) {
    struct Row {
        const char* ip;
        const char* time;
    } rows[] = {
        {"192.168.1.5", "2026-03-01 10:00:00"},   {"192.168.10.5", "2026-03-01 09:00:00"},
        {"192.168.123.9", "2026-03-02 00:00:00"}, {"192.168.1", "2026-03-03 12:00:00"},
        {"112.3.4.5", "2026-03-04 00:00:00"},     {"1_2.3.4.5", "2026-03-04 00:00:01"},
        {"1%2.3.4.5", "2026-03-04 00:00:02"},     {"10.0.0.1", "2026-02-28 23:59:59"},
    };
    // Table 0 is the operation log and 1 the alarm log. Info is set to 1000 or 1001 accordingly,
    // so a query that read the wrong table is noticed.
    for (int table = 0; table < 2; ++table) {
        for (const Row& r : rows) {
            LocalLogData l;
            l.DeviceName = "d";
            l.DeviceIP = r.ip;
            l.Area = "a";
            l.Time = r.time;
            l.Info = 1000 + table;
            ASSERT_TRUE(table ? agent_.AddLocalAlarmLog(l) : agent_.AddLocalOperateLog(l));
        }
    }
    struct Case {
        const char* prefix;  // null: the form without the filter
        const char* from;
        const char* to;
        std::vector<std::string> ips;  // in time order
    } cases[] = {
        {"192.168.1", "2026-01-01", "2027-01-01", {"192.168.1.5", "192.168.1"}},
        {"192.168.1.", "2026-01-01", "2027-01-01", {"192.168.1.5"}},
        {"192.168",
         "2026-01-01",
         "2027-01-01",
         {"192.168.10.5", "192.168.1.5", "192.168.123.9", "192.168.1"}},
        {"1_2", "2026-01-01", "2027-01-01", {"1_2.3.4.5"}},
        {"1%", "2026-01-01", "2027-01-01", {}},
        {"1%2", "2026-01-01", "2027-01-01", {"1%2.3.4.5"}},
        {"1'", "2026-01-01", "2027-01-01", {}},
        {"",
         "2026-03-01 09:00:00",
         "2026-03-02 00:00:00",
         {"192.168.10.5", "192.168.1.5", "192.168.123.9"}},
        {nullptr, "2026-02-28 23:59:59", "2026-03-01 09:00:00", {"10.0.0.1", "192.168.10.5"}},
        {nullptr, "2027-01-01", "2026-01-01", {}},
    };
    for (const Case& c : cases) {
        for (int table = 0; table < 2; ++table) {
            std::vector<LocalLogData> got;
            bool ok;
            if (c.prefix)
                ok = table ? agent_.GetLocalAlarmLog(c.from, c.to, c.prefix, got)
                           : agent_.GetLocalOperateLog(c.from, c.to, c.prefix, got);
            else
                ok = table ? agent_.GetLocalAlarmLog(c.from, c.to, got)
                           : agent_.GetLocalOperateLog(c.from, c.to, got);
            ASSERT_TRUE(ok);
            std::vector<std::string> ips;
            for (const LocalLogData& l : got) {
                ips.push_back(l.DeviceIP);
                EXPECT_EQ(l.Info, 1000 + table);
            }
            EXPECT_EQ(ips, c.ips) << (c.prefix ? c.prefix : "(none)") << " table " << table;
        }
    }
}

// A device that floods alarms for hours: each log keeps its newest rows up to
// its limit (single rows and batches alike), the query finds all that are kept,
// and the file stops growing once the limit is reached.
TEST_F(DevDataAgentTest, EachLogKeepsItsNewestRowsWithinItsLimit) {
    constexpr int kLimit = 64;
    agent_.SetLogRowLimit(kLimit);
    auto row = [](int n) {
        LocalLogData l;
        l.DeviceName = "camera with a name of some length " + std::to_string(n);
        l.DeviceIP = "10.0.0.1";
        l.Area = "area";
        // The time grows with n by one second, and n stays far below a day's 86400 seconds here.
        // Order by time and order of writing are therefore the same.
        char t[32];
        snprintf(t, sizeof t, "2026-05-01 %02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
        l.Time = t;
        l.Info = n;
        return l;
    };
    const std::string path = agent_.GetDatabasePath();
    // One counter per log, kept across calls of write. Each row's Info is its running number,
    // which is how the check at the end knows which rows are left.
    int written[2] = {0, 0};
    auto write = [&](int table, int count) {
        for (int i = 0; i < count;) {
            if (table == 0) {
                ASSERT_TRUE(agent_.AddLocalOperateLog(row(written[0]++)));
                ++i;
            } else if (i % 3 == 0) {
                ASSERT_TRUE(agent_.AddLocalAlarmLog(row(written[1]++)));
                ++i;
            } else {
                // Mixes batches of up to seven with single rows: from 0 a single row, then batches
                // up to 8 and 15, then a single row again. The limit has to hold whichever way a
                // row comes in, and i < count ends a batch early so that the total is exact.
                std::vector<LocalLogData> batch;
                for (int k = 0; k < 7 && i < count; ++k, ++i) batch.push_back(row(written[1]++));
                ASSERT_TRUE(agent_.AddLocalAlarmLogs(batch));
            }
        }
    };
    auto kept = [&](int table) {
        std::vector<LocalLogData> got;
        EXPECT_TRUE(table ? agent_.GetLocalAlarmLog("2026-01-01", "2027-01-01", got)
                          : agent_.GetLocalOperateLog("2026-01-01", "2027-01-01", got));
        return got;
    };
    auto file_size = [&] {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st.st_size;
    };
    for (int table = 0; table < 2; ++table) write(table, 4 * kLimit);
    // Measured after 256 rows per log, four times the limit, so the file has settled. The 1280
    // rows per log that follow should fit into space freed by rows that were removed.
    const auto size_at_limit = file_size();
    for (int table = 0; table < 2; ++table) write(table, 20 * kLimit);
    for (int table = 0; table < 2; ++table) {
        std::vector<LocalLogData> got = kept(table);
        ASSERT_GE(got.size(), size_t(kLimit)) << "table " << table;
        // Allows 64 / 64 = 1 row more than the limit, so a log need not be trimmed at every single
        // insert. Fewer than the limit is not allowed.
        EXPECT_LE(got.size(), size_t(kLimit + kLimit / 64)) << "table " << table;
        // The newest rows are the ones kept, every one of them.
        std::set<int> infos;
        for (const LocalLogData& l : got) infos.insert(l.Info);
        // With no number twice, the highest being the last written and the lowest being the total
        // minus the count, there can be no gap. Of 1536 rows with 64 kept, these are 1472 to 1535.
        EXPECT_EQ(infos.size(), got.size());
        EXPECT_EQ(*infos.rbegin(), written[table] - 1);
        EXPECT_EQ(*infos.begin(), written[table] - int(got.size())) << "table " << table;
    }
    // Space of the rows that went is used again.
    EXPECT_LE(file_size(), size_at_limit * 3 / 2);
}

// The alarm worker writes while the GUI thread edits: the agent serialises
// them, and neither sees the other's transaction half done.
TEST_F(DevDataAgentTest, TwoThreadsShareTheAgent) {
    int dev = AddDevice("10.0.0.1", 1, 4);
    // Failures in the second thread are counted and checked after the join, because an ASSERT
    // there would only leave the thread's function and not the test.
    std::atomic<int> failures{0};
    std::thread alarms([&] {
        for (int i = 0; i < 40; ++i) {
            LocalLogData l;
            l.DeviceIP = "10.0.0.1";
            l.Time = "2026-01-01 00:00:00";
            l.Info = i;
            if (!agent_.AddLocalAlarmLog(l)) ++failures;
            // A transaction of its own beside the editor's.
            AreaData a;
            a.AreaName = "alarm area";
            a.ParentAreaID = 1;
            if (!agent_.AddArea(a) || !agent_.DeleteArea(a.AreaID)) ++failures;
            std::vector<ChannelData> chans;
            // The editor never sets fewer than one channel, so an empty list would mean that an
            // edit was seen half done. Numbers that do not run from 1 without a gap would mean the
            // same.
            if (!agent_.GetChannelOfDevice(dev, chans) || chans.empty()) ++failures;
            for (size_t k = 0; k < chans.size(); ++k)
                if (chans[k].ChNo != int(k) + 1) ++failures;
        }
    });
    DeviceData d;
    ASSERT_TRUE(agent_.GetDeviceDataFromID(dev, d));
    for (int i = 0; i < 40; ++i) {
        // Runs through 1 to 8 and then drops back to 1, so the edits both add single channels and
        // remove seven at once while the other thread reads them.
        d.ChannelNum = 1 + i % 8;
        if (!agent_.ModifyDevice(d)) ++failures;
    }
    alarms.join();
    EXPECT_EQ(failures.load(), 0);
    // Counted through the plain connection, so it shows what really reached the file: one row for
    // each of the 40 rounds.
    EXPECT_EQ(Count("select count(*) from LocalAlarmInfo"), 40);
}

}  // namespace
