// The demo camera as scripts/run starts it: the program devsim_server with the
// script's arguments, with and without its live front. It announces PTZ in
// the bit the operator program reads (bit 0 of the capabilities' SystemCap),
// takes the PTZ commands a client sends through the device access API and
// writes one line for each on its output; a command for a channel it does
// not have (it announces one) is refused and not written. Its clock runs as a camera's does.
// What it holds before anyone changed it reads as the family's devices answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_encode_cfg.h"
#include "bodies/pt_image_analysis.h"
#include "bodies/pt_image_camera.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_schedule.h"
#include "bodies/pt_settings_video.h"
#include "demo_camera.h"
#include "net_cu_login.h"

namespace {

// The library started and logged in to the camera's command port.
void LogIn(devsimtest::DemoCamera& camera, OnlineWait& wait, NET_CU_HANDLE& h) {
    const uint16_t port = camera.Port();
    ASSERT_GT(port, 0) << camera.Output();
    ASSERT_EQ(NET_CU_INIT(), 1);
    ASSERT_TRUE(login_online(port, &wait, &h)) << camera.Output();
}

TEST(DemoCamera, AnnouncesPtzTakesTheCommandsAndSaysEach) {
    const std::vector<std::string> args = devsimtest::RunScriptArguments();
    ASSERT_FALSE(args.empty()) << "no devsim_server line in scripts/run";
    // The script adds its live front when its RTSP test server runs; 9 stands for that
    // server's port (the front connects only when a client plays).
    EXPECT_NE(devsimtest::ReadFile(std::string(SUITE_SOURCE_DIR) + "/scripts/run")
                  .find(devsimtest::kScriptLiveFront),
              std::string::npos);
    for (const std::vector<std::string>& front :
         {std::vector<std::string>{}, devsimtest::LiveFront(9)}) {
        SCOPED_TRACE(front.empty() ? "without a live front" : "with a live front");
        std::vector<std::string> all = args;
        all.insert(all.end(), front.begin(), front.end());
        devsimtest::DemoCamera camera(all);
        NET_CU_HANDLE h = 0;
        OnlineWait wait;
        ASSERT_NO_FATAL_FAILURE(LogIn(camera, wait, h));
        _NET_DEV_CAPABILITIES caps{};
        EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, &caps), 1);
        EXPECT_EQ(caps.SystemCap & 1, 1) << "SystemCap " << caps.SystemCap;
        EXPECT_EQ(caps.EncChnCount, 1);

        struct Command {
            int channel;
            int32_t action, flag, speed, number;
            const char* line;  // "" for a command the camera refuses
        } commands[] = {
            {0, 3, 1, 50, 0, "devsim PTZ channel 1: right (action 3) flag 1 speed 50 number 0"},
            {0, 3, 0, 50, 0, "devsim PTZ channel 1: right (action 3) flag 0 speed 50 number 0"},
            // The demo camera has the one channel it announces: the second is refused.
            {1, 4, 1, 50, 0, ""},
            {7, 4, 1, 50, 0, ""},
            {0, 10, 0, 0, 5,
             "devsim PTZ channel 1: set preset (action 10) flag 0 speed 0 number 5"},
            {0, 6, 0, 0, 0, "devsim PTZ channel 1: up-left (action 6) flag 0 speed 0 number 0"},
        };
        std::string want;
        for (const Command& c : commands) {
            _NET_DEV_PTZ_CTRL ptz{};
            ptz.Action = uint32_t(c.action);
            ptz.Flag = uint32_t(c.flag);
            ptz.Speed = uint32_t(c.speed);
            ptz.B = uint32_t(c.number);  // the preset number
            EXPECT_EQ(NET_CU_PTZ_CONTROL(h, c.channel, &ptz), 1) << c.action;
            if (*c.line) want += std::string(c.line) + "\n";
        }
        auto ptz_lines = [&] {
            std::istringstream in(camera.Output());
            std::string lines;
            for (std::string l; std::getline(in, l);)
                if (l.rfind("devsim PTZ", 0) == 0) lines += l + "\n";
            return lines;
        };
        // The commands go out in order on one connection: the last line ends them.
        EXPECT_TRUE(base::testing::wait_until([&] { return ptz_lines() == want; })) << ptz_lines();
        NET_CU_LOGOUT(h);
        NET_CU_RELEASE();
        EXPECT_EQ(camera.Stop(), 0) << camera.Output();
    }
}

// A schedule as text: its days, each with its day (7 every day), its all-day flag and its
// segments in force ("hh:mm-hh:mm").
std::string WeekText(const _NET_DEV_SCHED_WEEK& w) {
    std::ostringstream out;
    out << "days " << w.Count;
    for (uint32_t d = 0; d < std::min<uint32_t>(w.Count, 8); ++d) {
        const _NET_DEV_SCHED_DAY& day = w.Days[d];
        out << "; day " << day.DayId << " all-day " << day.AllDayFlag;
        for (uint32_t i = 0; i < std::min<uint32_t>(day.Count, 4); ++i) {
            const _NET_DEV_TIME_SEG& g = day.Segs[i];
            char seg[32];
            snprintf(seg, sizeof seg, " %s%02u:%02u-%02u:%02u", g.Enable ? "" : "off ", g.StartHour,
                     g.StartMin, g.EndHour, g.EndMin);
            out << seg;
        }
    }
    return out.str();
}

std::string SegText(const _NET_DEV_TIME_SEG& g) {
    char seg[32];
    snprintf(seg, sizeof seg, "%d %02u:%02u-%02u:%02u", g.Enable, g.StartHour, g.StartMin,
             g.EndHour, g.EndMin);
    return seg;
}

template <class T>
T As(const std::vector<char>& b) {
    T r{};
    memcpy(&r, b.data(), std::min(sizeof r, b.size()));
    return r;
}

template <class T>
T Le(const std::vector<char>& b, size_t at) {
    T v{};
    if (at + sizeof v <= b.size()) memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A record of the camera as it starts: its id, its channel or item (the index body of ids 20,
// 21, 23 and 34), its size, and its key fields as text.
struct Seeded {
    const char* name;
    uint32_t id;
    int32_t index;  // -1: channel 0, no index
    size_t size;
    std::function<std::string(const std::vector<char>&)> fields;
    const char* want;
};

// Armed every day, all day, as the family's devices answer it: one day entry, day 7 (every
// day), the all-day flag, its one segment from 00:00 to 23:59 (a day's latest end).
constexpr const char kEveryDay[] = "days 1; day 7 all-day 1 00:00-23:59";

std::string Join(const std::string& a, const std::string& b) { return a + " | " + b; }

const std::vector<Seeded>& SeededRecords() {
    static const std::vector<Seeded> rows = {
        {"Motion", 17, -1, sizeof(_NET_DEV_MOTION_ALARM),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_MOTION_ALARM>(b);
             return Join("on " + std::to_string(r.Enable) + " sensitivity " +
                             std::to_string(r.Sensitive) + " interval " +
                             std::to_string(r.AlarmInterval),
                         WeekText(r.Week));
         },
         "on 1 sensitivity 3 interval 10 | days 1; day 7 all-day 1 00:00-23:59"},
        {"VideoLoss", 18, -1, sizeof(_NET_DEV_LOST_ALARM),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_LOST_ALARM>(b);
             return Join("on " + std::to_string(r.Enable), WeekText(r.Week));
         },
         "on 1 | days 1; day 7 all-day 1 00:00-23:59"},
        {"Blind", 19, -1, sizeof(_NET_DEV_HIDE_ALARM),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_HIDE_ALARM>(b);
             return Join("on " + std::to_string(r.Enable), WeekText(r.Week));
         },
         "on 0 | days 1; day 7 all-day 1 00:00-23:59"},
        {"AlarmInput", 20, 0, sizeof(_NET_DEV_ALARMIN_ALARM),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_ALARMIN_ALARM>(b);
             return Join(std::string(r.Name, strnlen(r.Name, sizeof r.Name)) + " on " +
                             std::to_string(r.Enable),
                         WeekText(r.Week));
         },
         "Door contact on 1 | days 1; day 7 all-day 1 00:00-23:59"},
        {"AlarmOutput", 21, 0, sizeof(_NET_DEV_ALARMOUTCFG),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_ALARMOUTCFG>(b);
             return Join(std::string(r.Name, strnlen(r.Name, sizeof r.Name)) + " on " +
                             std::to_string(r.Enable) + " delay " + std::to_string(r.OutDelay),
                         WeekText(r.Week));
         },
         "Siren on 1 delay 10 | days 1; day 7 all-day 1 00:00-23:59"},
        {"Recording", 25, -1, sizeof(_NET_DEV_RECORD),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_RECORD>(b);
             return Join("on " + std::to_string(r.EnableWeek) + " before " +
                             std::to_string(r.PreRecord) + " s, files of " +
                             std::to_string(r.RecPackTime) + " min",
                         WeekText(r.Week));
         },
         "on 1 before 5 s, files of 60 min | days 1; day 7 all-day 1 00:00-23:59"},
        {"Snapshots", 26, -1, sizeof(_NET_DEV_SNAPPIC),
         [](const std::vector<char>& b) { return WeekText(As<_NET_DEV_SNAPPIC>(b).Week); },
         kEveryDay},
        {"AbnormalVideo", 51, -1, sizeof(_NET_DEV_AVD_CFG),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_AVD_CFG>(b);
             return Join("on " + std::to_string(r.Enable), WeekText(r.Week));
         },
         "on 1 | days 1; day 7 all-day 1 00:00-23:59"},
        {"TripWire", 52, -1, sizeof(_NET_DEV_PEAOSC_CFG),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_PEAOSC_CFG>(b);
             return Join("on " + std::to_string(r.Enable) + " rules " + std::to_string(r.RuleCount),
                         WeekText(r.Week));
         },
         "on 1 rules 1 | days 1; day 7 all-day 1 00:00-23:59"},
        // Night from 19:00 to 23:59 and from 00:00 to 06:30, by the clock (filter type 2).
        {"DayNight", 35, -1, sizeof(_NET_DEV_DAYNIGHT),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_DAYNIGHT>(b);
             return "type " + std::to_string(r.DayNightFilterType) + " | " + SegText(r.Segs[0]) +
                    " | " + SegText(r.Segs[1]);
         },
         "type 2 | 1 19:00-23:59 | 1 00:00-06:30"},
        // The main stream in 1920*1080 (resolution 14), the second in 704*576 (3), both H.264
        // (0) at 25 frames a second.
        {"Encoding", 13, -1, sizeof(_NET_DEV_ENCODECFG),
         [](const std::vector<char>& b) {
             const auto r = As<_NET_DEV_ENCODECFG>(b);
             auto stream = [](const _NET_DEV_ENCODE_STREAM& s) {
                 return "codec " + std::to_string(s.VideoEncodeType) + " resolution " +
                        std::to_string(s.ImageResolution) + " fps " + std::to_string(s.FrameRate) +
                        " kbps " + std::to_string(s.BitRate);
             };
             return stream(r.Main) + " | " + stream(r.Second);
         },
         "codec 0 resolution 14 fps 25 kbps 4096 | codec 0 resolution 3 fps 25 kbps 512"},
        // The PTZ head and the RS-485 port it hangs on agree: 9600 baud, 8 data bits, 1 stop
        // bit. Read by their offsets: their header declares the API's PTZ command again.
        {"PtzHead", 33, -1, 20,
         [](const std::vector<char>& b) {
             return "address " + std::to_string(Le<uint16_t>(b, 2)) + " protocol " +
                    std::to_string(Le<int32_t>(b, 4)) + " " + std::to_string(Le<int32_t>(b, 8)) +
                    " " + std::to_string(Le<uint8_t>(b, 12)) + "/" +
                    std::to_string(Le<uint8_t>(b, 13));
         },
         "address 1 protocol 0 9600 8/1"},
        {"SerialPort", 34, 0, 12,
         [](const std::vector<char>& b) {
             return std::to_string(Le<int32_t>(b, 4)) + " " + std::to_string(Le<uint8_t>(b, 8)) +
                    "/" + std::to_string(Le<uint8_t>(b, 9));
         },
         "9600 8/1"},
    };
    return rows;
}

// What the camera holds before anyone changed it, read through the protocol as a page reads
// it: each record's key fields against the values written here, not against the camera's own
// records (a seed that went wrong there would be read back as it is).
TEST(DemoCamera, ItsSeededRecordsReadAsTheFamilysDevicesAnswer) {
    devsimtest::DemoCamera camera(devsimtest::RunScriptArguments());
    NET_CU_HANDLE h = 0;
    OnlineWait wait;
    ASSERT_NO_FATAL_FAILURE(LogIn(camera, wait, h));
    for (const Seeded& row : SeededRecords()) {
        SCOPED_TRACE(row.name);
        std::vector<char> record(row.size, 0);
        _NET_CU_PARAM_QUERY q{0,
                              row.id,
                              row.index < 0 ? 0u : row.id,
                              row.index < 0 ? 0u : uint32_t(row.index),
                              record.data(),
                              uint32_t(record.size()),
                              0,
                              5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(h, &q), 1) << "id " << row.id;
        EXPECT_EQ(row.fields(record), row.want) << "id " << row.id;
    }
    NET_CU_LOGOUT(h);
    NET_CU_RELEASE();
    EXPECT_EQ(camera.Stop(), 0) << camera.Output();
}

// The clock's fields as seconds (of the zone they are given in).
time_t SecondsOf(const _NET_DEV_TIME_EX& t) {
    tm f{};
    f.tm_year = t.Year - 1900;
    f.tm_mon = t.Month - 1;
    f.tm_mday = t.Date;
    f.tm_hour = t.Hour;
    f.tm_min = t.Minute;
    f.tm_sec = t.Second;
    return timegm(&f);
}

// Never set, the clock reads the computer's local time in its zone; set, it reads the time set
// and the seconds since, with the weekday it falls on.
TEST(DemoCamera, ItsClockRuns) {
    devsimtest::DemoCamera camera(devsimtest::RunScriptArguments());
    NET_CU_HANDLE h = 0;
    OnlineWait wait;
    ASSERT_NO_FATAL_FAILURE(LogIn(camera, wait, h));
    auto read = [h] {
        _NET_DEV_TIME_EX t{};
        _NET_CU_PARAM_QUERY q{0, 3, 0, 0, &t, sizeof t, 0, 5};
        EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
        return t;
    };

    const time_t before = time(nullptr);
    const _NET_DEV_TIME_EX unset = read();
    const time_t after = time(nullptr);
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(unset.Zone, std::clamp(int32_t(local.tm_gmtoff / 3600), -12, 13));
    EXPECT_GE(SecondsOf(unset), before + local.tm_gmtoff);
    EXPECT_LE(SecondsOf(unset), after + local.tm_gmtoff + 1);  // a change of the offset aside
    EXPECT_GE(unset.Day, 1);
    EXPECT_LE(unset.Day, 7);

    _NET_DEV_TIME_EX set{-3, 2024, 5, 3, 10, 20, 30, 0, 0};  // a Friday, no weekday given
    _NET_CU_PARAM_SET s{0, 3, &set, sizeof set, 5};
    ASSERT_EQ(NET_CU_SET_PARAM(h, &s), 1);
    _NET_DEV_TIME_EX later{};
    EXPECT_TRUE(base::testing::wait_until([&] {
        later = read();
        return SecondsOf(later) > SecondsOf(set);
    })) << later.Year
        << "-" << int(later.Month) << "-" << int(later.Date);
    EXPECT_LE(SecondsOf(later), SecondsOf(set) + 60);
    EXPECT_EQ(later.Zone, -3);
    EXPECT_EQ(later.Day, 6);
    NET_CU_LOGOUT(h);
    NET_CU_RELEASE();
    EXPECT_EQ(camera.Stop(), 0) << camera.Output();
}

}  // namespace
