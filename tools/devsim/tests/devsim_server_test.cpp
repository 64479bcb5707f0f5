// The demo camera as scripts/run starts it: the program devsim_server with the
// script's arguments, with and without its live front. It announces PTZ in
// the bit the operator program reads (bit 0 of the capabilities' SystemCap),
// takes the PTZ commands a client sends through the device access API and
// writes one line for each on its output; a command for a channel it does
// not have (it announces one) is refused and not written. Its clock runs as a camera's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_settings_link.h"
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
