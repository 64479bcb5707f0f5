#include "device_alarms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include <cstring>
#include <future>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "local_device_obj_mgr.h"

namespace app {
namespace {

_alarm_info_t record(int channel, int type, int sub, int action, uint32_t time, uint32_t detail,
                     int dev) {
    _alarm_info_t a{};
    a.Channel = channel;
    a.AlarmType = type;
    a.AlarmSubType = sub;
    a.Action = action;
    a.Time = time;
    a.Data[0] = uint8_t(detail);
    a.Data[1] = uint8_t(detail >> 8);
    a.Data[2] = uint8_t(detail >> 16);
    a.Data[3] = uint8_t(detail >> 24);
    a.DevID = dev;
    return a;
}

TEST(DeviceAlarmsTest, RecordsOfTheManagerQueue) {
    TakeQueuedAlarms();
    {
        std::lock_guard<std::mutex> g(g_csAlarmList);
        g_AlarmInfoList.push_back(record(3, 0, 5, 0, 1700000000u, 2, 11));
        g_AlarmInfoList.push_back(record(1, 1, 2, 7, 1700000100u, 0x01020304u, 12));
        g_AlarmInfoList.push_back(record(4, 0, 1, 0, 1700000200u, 0, 13));
        g_AlarmsDropped = 5;
    }
    ManagerAlarmSource source;
    // A batch takes at most what it asks for, from the head, and the count of
    // the alarms the full queue turned away (once).
    const AlarmBatch batch = source.Take(2);
    EXPECT_EQ(batch.dropped, 5u);
    const std::vector<AlarmRecord>& got = batch.records;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].channel, 3);
    EXPECT_EQ(got[0].kind, 0);
    EXPECT_EQ(got[0].type, 5);
    EXPECT_EQ(got[0].state, 0);
    EXPECT_EQ(got[0].time, 1700000000u);
    EXPECT_EQ(got[0].sub_code, 2);
    EXPECT_EQ(got[0].device_id, 11);
    // Any non-zero action ends the alarm; the detail word is little-endian.
    EXPECT_EQ(got[1].state, 1);
    EXPECT_EQ(got[1].sub_code, 0x01020304);
    const AlarmBatch rest = source.Take(10);
    EXPECT_EQ(rest.dropped, 0u);
    ASSERT_EQ(rest.records.size(), 1u);
    EXPECT_EQ(rest.records[0].device_id, 13);
    EXPECT_TRUE(source.Take(10).records.empty());
}

// Database reads and writes happen with the queue's lock free: a library
// thread appending meanwhile is never kept waiting.
TEST(DeviceAlarmsTest, WorkerNeverHoldsTheQueueLock) {
    char tmpl[] = "/tmp/oculant_alarms_XXXXXX";
    const std::string base = mkdtemp(tmpl);
    CDevDataAgent agent;
    agent.SetDatabaseFolder(base);
    ASSERT_TRUE(agent.InitSQLiteDatabase());
    DeviceData d;
    d.AreaID = 1;
    d.DevIP = "127.0.0.1";
    d.ServerName = "Gate";
    d.DevPort = 9000;
    d.ChannelNum = 1;
    ASSERT_TRUE(agent.AddDevice(d));

    auto queue_free = [] {
        return std::async(std::launch::async,
                          [] {
                              if (!g_csAlarmList.try_lock()) return false;
                              g_csAlarmList.unlock();
                              return true;
                          })
            .get();
    };
    struct Directory : DatabaseDirectory {
        using DatabaseDirectory::DatabaseDirectory;
        std::function<bool()> probe;
        int held = 0;
        DeviceTexts Describe(int id) override {
            if (!probe()) ++held;
            return DatabaseDirectory::Describe(id);
        }
    } directory(agent);
    directory.probe = queue_free;
    int rows = 0, held_in_sink = 0;
    // The live view's pane is marked once a batch, after its rows, with the
    // state of the device's last alarm; no lock of the queue held.
    std::vector<std::tuple<int, bool, int>> marks;  // device, begins, rows so far
    int sounds = 0;                                 // one per alarm, none under the queue's lock
    PanelAlarmSink sink(
        agent,
        [&](const AlarmEvent& e) {
            ++rows;
            if (!queue_free()) ++held_in_sink;
            EXPECT_EQ(e.address, "127.0.0.1");
        },
        [&](int device_id, bool begins) {
            if (!queue_free()) ++held_in_sink;
            marks.emplace_back(device_id, begins, rows);
        },
        [&] {
            if (!queue_free()) ++held_in_sink;
            ++sounds;
        });
    ManagerAlarmSource source;
    AlarmWorker worker(source, directory, sink, {});
    {
        std::lock_guard<std::mutex> g(g_csAlarmList);
        g_AlarmInfoList.push_back(record(1, 0, 1, 0, 1700000000u, 0, d.DevID));
        g_AlarmInfoList.push_back(record(1, 0, 1, 1, 1700000060u, 0, d.DevID));
    }
    EXPECT_EQ(worker.RunOnce(), 2u);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(marks, (std::vector<std::tuple<int, bool, int>>{{d.DevID, false, 2}}));
    EXPECT_EQ(directory.held, 0);
    EXPECT_EQ(held_in_sink, 0);
    std::vector<LocalLogData> logs;
    ASSERT_TRUE(agent.GetLocalAlarmLog("0000", "9999", logs));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].Time, FormatAlarmTime(1700000000u));
    EXPECT_EQ(logs[1].Time, FormatAlarmTime(1700000060u));
    EXPECT_EQ(logs[0].AreaID, d.AreaID);  // the log shows the area by its id
    std::system(("rm -rf " + base).c_str());
}

// A device that sends more than the queue holds: the queue keeps its bound,
// batches stay bounded, and the log holds every row written plus one row, once
// the flood is over, that counts every alarm lost on the way: those the full
// queue turned away and those the device library told it dropped, across a
// pause of the flood shorter than the quiet period.
TEST(DeviceAlarmsTest, FloodIsBoundedAndEveryLossCountedInOneRow) {
    using namespace std::chrono_literals;
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    char tmpl[] = "/tmp/oculant_flood_XXXXXX";
    const std::string base = mkdtemp(tmpl);
    CDevDataAgent agent;
    agent.SetDatabaseFolder(base);
    ASSERT_TRUE(agent.InitSQLiteDatabase());
    TakeQueuedAlarms();
    _alarm_info_t one = record(2, 0, 3, 0, 1700000000u, 0, 0);
    auto alarms = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) CLocalDeviceObjMgr::AlarmCallback(&one, nullptr);
    };
    auto library_drops = [](int n) {
        for (int i = 0; i < n; ++i)
            CLocalDeviceObjMgr::LoginStateCallback(NET_CU_EVENT_ALARM_DROPPED,
                                                   CLocalDeviceObjMgr::DeviceUser(0));
    };
    const size_t sent = kMaxQueuedAlarms + 2345;
    alarms(sent);
    library_drops(40);
    {
        std::lock_guard<std::mutex> g(g_csAlarmList);
        EXPECT_EQ(g_AlarmInfoList.size(), kMaxQueuedAlarms);
    }
    size_t panel_rows = 0;
    PanelAlarmSink sink(agent, [&](const AlarmEvent&) { ++panel_rows; });
    ManagerAlarmSource source;
    DatabaseDirectory directory(agent);
    auto now = std::chrono::steady_clock::time_point() + 1h;
    AlarmWorker worker(source, directory, sink, {}, 500, [&] { return now; });
    size_t delivered = 0;
    auto poll = [&] {
        for (size_t n; (n = worker.RunOnce()) != 0; delivered += n)
            ASSERT_LE(n, AlarmWorker::kBatchSize);
    };
    poll();
    EXPECT_EQ(delivered, kMaxQueuedAlarms);
    now += 1500ms;  // the flood pauses, then goes on
    poll();
    alarms(100);
    library_drops(60);
    poll();
    now += AlarmWorker::kQuietPeriod - 1ms;
    poll();
    EXPECT_EQ(panel_rows, kMaxQueuedAlarms + 100) << "told before the flood was over";
    now += 1ms;
    poll();
    EXPECT_EQ(delivered, kMaxQueuedAlarms + 100);
    EXPECT_EQ(panel_rows, kMaxQueuedAlarms + 100 + 1);
    std::vector<LocalLogData> logs;
    ASSERT_TRUE(agent.GetLocalAlarmLog("0000", "9999", logs));
    size_t written = 0, counted = 0;
    for (const LocalLogData& l : logs) {
        if (l.Info != PanelAlarmSink::kTextDropped) {
            ++written;
            continue;
        }
        ++counted;
        EXPECT_EQ(l.DeviceName, std::to_string(2345 + 40 + 60) + " alarms") << l.DeviceName;
    }
    EXPECT_EQ(written, kMaxQueuedAlarms + 100);
    EXPECT_EQ(counted, 1u);
    std::system(("rm -rf " + base).c_str());
}

}  // namespace
}  // namespace app
