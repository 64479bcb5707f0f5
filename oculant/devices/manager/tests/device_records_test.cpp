// Records and lists without a device: how records are made from the rows,
// look-ups, stream types, the bit-rate text and the record-file rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/testing/wait_until.h"

#include "dev_data_agent.h"
#include "../../data/tests/dev_data_test_util.h"
#include "local_device_obj_mgr.h"

namespace {

TEST(DeviceRecords, AddressesThatDoNotFitAreNotStoredAndP2PTakesItsId) {
    struct {
        const char* what;
        int p2p;
        std::string ip, host;
        const char *want_ip, *want_host, *want_p2p;
    } cases[] = {
        {"ip", 0, "192.168.1.20", "", "192.168.1.20", "", ""},
        {"host", 0, "", "cam.example", "", "cam.example", ""},
        {"16 chars", 0, "192.168.100.1001", "", "", "", ""},
        {"127-char host", 0, "", std::string(127, 'h'), "", nullptr, ""},
        {"128-char host", 0, "", std::string(128, 'h'), "", "", ""},
        {"p2p", 1, "10.0.0.1", "P2P-ID-42", "", "", "P2P-ID-42"},
        {"p2p id as the row's address", 1, "P2P-ID-43", "", "", "", "P2P-ID-43"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalDeviceObjMgr mgr;
        DeviceData d;
        d.DevID = 3;
        d.IsP2PDevice = c.p2p;
        d.DevIP = c.ip;
        d.HostName = c.host;
        _SERVER_INFO__* rec = mgr.AddDevice(d);
        EXPECT_STREQ(rec->DevIP, c.want_ip);
        EXPECT_EQ(std::string(rec->HostName), c.want_host ? c.want_host : c.host);
        EXPECT_STREQ(rec->P2PID, c.want_p2p);
        EXPECT_EQ(rec->LoginHandle, 0u);
        EXPECT_EQ(rec->Capability.StreamCount, 0);
    }
}

// A P2P device is reached only by its id through the library's P2P log-in,
// whatever protocol entry its row was stored with; the others keep theirs.
TEST(DeviceRecords, LogInRecordCarriesTheProtocolAndWhereTheDeviceIs) {
    struct {
        const char* what;
        int p2p, protocol;
        std::string ip, host;
        uint32_t want_protocol;
        const char *want_address, *want_host, *want_p2p;
    } cases[] = {
        {"own by address", 0, 0, "192.168.1.20", "", 0, "192.168.1.20", "", ""},
        {"onvif by address", 0, 1, "192.168.1.21", "", 1, "192.168.1.21", "", ""},
        {"by host name", 0, 2, "", "cam.lan", 2, "", "cam.lan", ""},
        {"p2p stored as own", 1, 0, "GLK-0042", "GLK-0042", 3, "", "", "GLK-0042"},
        {"p2p stored as glink", 1, 3, "GLK-0043", "GLK-0043", 3, "", "", "GLK-0043"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalDeviceObjMgr mgr;
        DeviceData d;
        d.DevID = 4;
        d.IsP2PDevice = c.p2p;
        d.ProtocolType = c.protocol;
        d.DevIP = c.ip;
        d.HostName = c.host;
        d.DevPort = 8080;
        d.LoginName = "op";
        d.LoginPsw = "pw1";
        const _NET_CU_LOGIN_INFO info = LoginInfoOf(*mgr.AddDevice(d));
        EXPECT_EQ(info.ProtocolType, c.want_protocol);
        EXPECT_STREQ(info.Address, c.want_address);
        EXPECT_STREQ(info.HostName, c.want_host);
        EXPECT_STREQ(info.P2PId, c.want_p2p);
        EXPECT_EQ(info.Port, 8080);
        EXPECT_STREQ(info.UserName, "op");
        EXPECT_STREQ(info.Password, "pw1");
    }
}

TEST(DeviceRecords, LongNamesAreCutInsideTheirFields) {
    CLocalDeviceObjMgr mgr;
    DeviceData d;
    d.DevID = 1;
    d.ServerName = std::string(200, 'n');
    d.LoginName = std::string(40, 'u');
    _SERVER_INFO__* rec = mgr.AddDevice(d);
    EXPECT_EQ(strlen(rec->ServerName), 127u);
    EXPECT_EQ(strlen(rec->LoginName), 23u);
    ChannelData c;
    c.ChannelID = 5;
    c.DevID = 1;
    c.ChNo = 1;
    c.ChName = std::string(300, 'c');
    EXPECT_EQ(strlen(mgr.NewChannel(c)->ChName), 127u);
}

TEST(DeviceRecords, LookupsByIdAndByChannelNumber) {
    CLocalDeviceObjMgr mgr;
    DeviceData d;
    d.DevID = 4;
    mgr.AddDevice(d);
    for (int no = 1; no <= 3; ++no) {
        ChannelData c;
        c.ChannelID = 40 + no;
        c.DevID = 4;
        c.ChNo = no;
        c.StreamType = no == 2 ? 1 : 0;
        _CHANNEL_INFO__* rec = mgr.NewChannel(c);
        EXPECT_EQ(rec->PaneIndex, -1);
        EXPECT_EQ(rec->PlaybackWndIndex, -1);
    }
    EXPECT_EQ(mgr.FindChannelOfDevice(4, 0)->ChannelID, 41);  // ChNo 1
    EXPECT_EQ(mgr.FindChannelOfDevice(4, 3), nullptr);
    EXPECT_EQ(mgr.FindChannelOfDevice(5, 0), nullptr);
    EXPECT_EQ(mgr.FindDevice(4)->DevID, 4);
    EXPECT_EQ(mgr.FindDevice(99), nullptr);
    EXPECT_EQ(mgr.GetStreamCountOfDevice(4), 0);   // never logged in
    EXPECT_EQ(mgr.GetStreamCountOfDevice(99), 0);  // no such device
    EXPECT_EQ(mgr.GetChannelStreamType(42), 1);
    mgr.SetChannelStreamType(42, 0);
    EXPECT_EQ(mgr.GetChannelStreamType(42), 0);
    EXPECT_EQ(mgr.GetChannelStreamType(99), 0);
    mgr.SetChannelStreamType(99, 2);  // nothing to change
    std::vector<_SERVER_INFO__*> online;
    mgr.GetLoginDevices(online);
    EXPECT_TRUE(online.empty());
    mgr.FindDevice(4)->Online = 1;
    mgr.GetLoginDevices(online);
    EXPECT_EQ(online.size(), 1u);
    mgr.RemoveChannel(42);
    EXPECT_EQ(mgr.FindChannel(42), nullptr);
    EXPECT_NE(mgr.FindChannel(43), nullptr);
    // A second record under one id is found once the first is gone.
    ChannelData again;
    again.ChannelID = 43;
    again.DevID = 5;
    mgr.NewChannel(again);
    EXPECT_EQ(mgr.FindChannel(43)->DevID, 4);
    mgr.RemoveChannel(43);
    ASSERT_NE(mgr.FindChannel(43), nullptr);
    EXPECT_EQ(mgr.FindChannel(43)->DevID, 5);
    mgr.RemoveChannel(43);
    EXPECT_EQ(mgr.FindChannel(43), nullptr);
}

// Without a log-in handle the stream and talk operations do nothing.
TEST(DeviceRecords, OperationsWithoutHandlesReportNothingDone) {
    CLocalDeviceObjMgr mgr;
    DeviceData d;
    d.DevID = 2;
    mgr.AddDevice(d);
    ChannelData c;
    c.ChannelID = 21;
    c.DevID = 2;
    c.ChNo = 1;
    mgr.NewChannel(c);
    PreviewTarget t;
    t.DevID = 2;
    t.ChannelID = 21;
    t.PaneIndex = 5;
    EXPECT_EQ(mgr.StartPreview(t), 0);
    EXPECT_EQ(mgr.FindChannel(21)->Previewing, 0);
    EXPECT_EQ(mgr.FindChannel(21)->PaneIndex, -1);
    EXPECT_EQ(mgr.CaptureStream(2, 21, "/nonexistent/x.jpg"), 0);
    EXPECT_EQ(mgr.StartLocalRecord(t), 0);
    EXPECT_EQ(mgr.StartDualTalk(2), 0);
    EXPECT_EQ(mgr.StartDualTalk(77), 0);
    EXPECT_EQ(mgr.TalkingDevice(), 0);
    EXPECT_EQ(mgr.GetBitrateText(21), "");
}

TEST(DeviceRecords, BitrateText) {
    struct {
        int64_t bps;
        const char* text;
    } cases[] = {{0, ""},
                 {1, "1 bps"},
                 {1023, "1023 bps"},
                 {1024, "1.00 Kbps"},
                 {1536, "1.50 Kbps"},
                 {4096000, "4000.00 Kbps"}};
    for (auto& c : cases) EXPECT_EQ(FormatBitrateText(c.bps), c.text) << c.bps;
}

TEST(DeviceRecords, RecordFileGetsItsEndTimeBeforeTheExtension) {
    char tmpl[] = "/tmp/devmgr_rec.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/CH1.mp4";
    std::ofstream(file) << "x";
    time_t before = time(nullptr);
    std::string renamed = RenameRecFileWithEndTime(file);
    ASSERT_NE(renamed, file);
    ASSERT_EQ(renamed.size(), file.size() + 15);
    EXPECT_EQ(renamed.substr(0, dir.size() + 5), dir + "/CH1~");
    EXPECT_EQ(renamed.substr(renamed.size() - 4), ".mp4");
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(renamed.substr(dir.size() + 5, 4), std::to_string(local.tm_year + 1900));
    EXPECT_EQ(access(renamed.c_str(), R_OK), 0);
    EXPECT_NE(access(file.c_str(), R_OK), 0);
    // No dot in the name (the folder's dot does not count), or no file: kept.
    std::string plain = dir + "/record";
    std::ofstream(plain) << "x";
    EXPECT_EQ(RenameRecFileWithEndTime(plain), plain);
    EXPECT_EQ(RenameRecFileWithEndTime(dir + "/missing.mp4"), dir + "/missing.mp4");
    unlink(renamed.c_str());
    unlink(plain.c_str());
    rmdir(dir.c_str());
}

// The end in a recording's name is never before its last picture: a stop within a second
// (its pictures up to that moment) names the end with that second rounded up. Every stop of a
// pane recording or a playback clip names its file through this one move.
TEST(DeviceRecords, AnEndInTheNameIsNeverBeforeTheStop) {
    char tmpl[] = "/tmp/devmgr_end.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return t;
    };
    // Stops at a moment well inside its second, where the second down lies before it.
    for (int i = 0; i < 3; ++i) {
        const std::string file = dir + "/20240501080000_" + std::to_string(i) + ".mp4";
        std::ofstream(file) << "x";
        timespec stop{};
        ASSERT_TRUE(base::testing::wait_until([&] {
            stop = now();
            return stop.tv_nsec > 200'000'000 && stop.tv_nsec < 700'000'000;
        }));
        const std::string renamed = RenameRecFileWithEndTime(file);
        ASSERT_NE(renamed, file);
        const size_t tilde = renamed.rfind('~');
        ASSERT_NE(tilde, std::string::npos);
        tm end{};
        ASSERT_NE(strptime(renamed.substr(tilde + 1, 14).c_str(), "%Y%m%d%H%M%S", &end), nullptr);
        end.tm_isdst = -1;
        const time_t named = mktime(&end);
        EXPECT_GT(named, stop.tv_sec)
            << renamed << " for a stop at " << stop.tv_sec << "." << stop.tv_nsec / 1000000;
        EXPECT_LE(named, stop.tv_sec + 2) << renamed;
        unlink(renamed.c_str());
    }
    rmdir(dir.c_str());
}

// The stop names only the recorder's own file, as its start names only its own: whatever
// else stands at the begin name when the recording stops (a link to a file elsewhere, a hard
// link to one, a FIFO, a folder: put there after the start, which then refused to name its file
// over it) stays as it is, and the stop says why (EEXIST, as the start).
TEST(DeviceRecords, AStopNamesOnlyTheRecordersOwnFile) {
    char tmpl[] = "/tmp/devmgr_own.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string outside = dir + "/outside.txt";
    std::ofstream(outside) << "someone's";
    struct Row {
        const char* what;
        std::function<void(const std::string&)> plant;
        bool named;
    } rows[] = {
        {"the recorder's file", [](const std::string& p) { std::ofstream(p) << "x"; }, true},
        {"a link to a file elsewhere",
         [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); }, false},
        {"a hard link to a file elsewhere",
         [&](const std::string& p) { ASSERT_EQ(link(outside.c_str(), p.c_str()), 0); }, false},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, false},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string begin = dir + "/2024050108000" + std::to_string(n++) + ".mp4";
        r.plant(begin);
        struct stat before {};
        ASSERT_EQ(lstat(begin.c_str(), &before), 0);
        int error = -1;
        const std::string named = RenameRecFileWithEndTime(begin, &error);
        struct stat after {};
        if (r.named) {
            EXPECT_NE(named, begin);
            EXPECT_EQ(error, 0);
            EXPECT_NE(lstat(begin.c_str(), &after), 0);
            continue;
        }
        EXPECT_EQ(named, begin) << "moved to " << named;
        EXPECT_EQ(error, EEXIST);
        if (lstat(begin.c_str(), &after) != 0) {
            ADD_FAILURE() << "it went from its name";
            continue;
        }
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone's");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The records come from the database as the tree is built: an area's
// sub-areas before its own devices, depth first; each device's channels.
TEST(DeviceRecordsFromDatabase, LoadedDepthFirstWithTheirChannels) {
    DevDataFolder dir;
    CDevDataAgent db;
    db.SetDatabaseFolder(dir.folder());
    ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
    auto area = [&](int parent) {
        AreaData a;
        a.AreaName = "area";
        a.ParentAreaID = parent;
        EXPECT_TRUE(db.AddArea(a));
        return a.AreaID;
    };
    auto device = [&](int area_id, const char* address, int channels) {
        DeviceData d;
        d.AreaID = area_id;
        d.DevIP = address;
        d.ServerName = address;
        d.DevPort = 6000;
        d.ChannelNum = channels;
        d.LoginName = "admin";
        d.LoginPsw = "secret";
        EXPECT_TRUE(db.AddDevice(d)) << db.LastError().message;
        return d.DevID;
    };
    int a = area(1), b = area(a);
    int in_root = device(1, "10.0.0.1", 2);
    int in_b = device(b, "10.0.0.2", 3);
    int in_a = device(a, "cam.local", 1);

    CLocalDeviceObjMgr mgr;
    ASSERT_TRUE(mgr.LoadRecords(db));
    for (int id : {in_root, in_b, in_a}) mgr.FindDevice(id)->Online = 1;
    std::vector<_SERVER_INFO__*> order;
    mgr.GetLoginDevices(order);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0]->DevID, in_b);
    EXPECT_EQ(order[1]->DevID, in_a);
    EXPECT_EQ(order[2]->DevID, in_root);
    EXPECT_STREQ(mgr.FindDevice(in_root)->LoginPsw, "secret");  // opened for the log-in
    EXPECT_STREQ(mgr.FindDevice(in_a)->HostName, "cam.local");
    EXPECT_STREQ(mgr.FindDevice(in_a)->DevIP, "");
    EXPECT_NE(mgr.FindChannelOfDevice(in_b, 2), nullptr);
    EXPECT_EQ(mgr.FindChannelOfDevice(in_b, 3), nullptr);
    EXPECT_NE(mgr.FindChannelOfDevice(in_root, 1), nullptr);

    CLocalDeviceObjMgr closed;
    CDevDataAgent none;
    none.SetDatabaseFolder(dir.root() + "/missing/none");
    EXPECT_FALSE(closed.LoadRecords(none));  // never opened: no root area
}

}  // namespace
