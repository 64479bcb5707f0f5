// The play time of a playback across the gaps of a camera's recordings, for every family that
// plays back: the demo camera's recordings (tools/devsim, with its gap from 13:00 to 14:00) on
// the own-protocol device and on the Vyr device (its frames with their time in their header,
// and without), played at every speed, started before, inside and after the gap, sought into
// it, stepped while paused before it, paused and resumed after it. Each picture shows its
// recording time (devsim::ReadTimeCode): the play time is checked against the picture the window
// shows, and a resume against the picture held at the pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NET_CU_API.h"
#include "base/local_time.h"
#include "base/testing/closed_port.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_settings_net.h"
#include "demo_records.h"
#include "devsim.h"
#include "net_cu_events.h"
#include "net_cu_login.h"
#include "record_server.h"
#include "time_picture.h"
#include "vyrsim.h"
#include "window/testing/recording_window.h"

namespace {

using std::chrono::milliseconds;

// A day of the demo camera's recordings: 2026-03-10, local time.
uint32_t at(int hour, int minute, int second) {
    return uint32_t(base::local_time(2026, 3, 10, hour, minute, second));
}
std::vector<devsim::Recording> demo_recordings() {
    return devsim::DemoRecordings(0, time_t(at(20, 0, 0)));
}
const uint32_t kGapEnd = at(14, 0, 0);

enum class Family { Own, VyrTimed, VyrUntimed };

// A device of the family with the demo camera's recordings on channel 0, logged in.
class Rig {
public:
    virtual ~Rig() = default;
    virtual bool Start() = 0;
    // The device was asked for this speed code and took it.
    virtual bool SpeedTaken(int code) = 0;
    NET_CU_HANDLE device = 0;
};

class OwnRig : public Rig {
public:
    ~OwnRig() override {
        if (device) NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev_.stop();
        rec_.stop();
    }
    bool Start() override {
        if (!dev_.start() || !rec_.start()) return false;
        _NET_DEV_SERVICECFG ports{dev_.port(), rec_.port(), 80, 1935};
        auto* b = reinterpret_cast<char*>(&ports);
        dev_.set_param(5, 0, std::vector<char>(b, b + sizeof ports));
        dev_.set_recordings(0, demo_recordings());
        return NET_CU_INIT() == 1 && login_online(dev_.port(), &wait_, &device);
    }
    bool SpeedTaken(int code) override { return rec_.last_scale() == code; }

private:
    devsim::Device dev_;
    devsim::RecordServer rec_{dev_};
    OnlineWait wait_;
};

class VyrRig : public Rig {
public:
    explicit VyrRig(bool frame_times) : frame_times_(frame_times) {}
    ~VyrRig() override {
        if (device) NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        sim_.Stop();
    }
    bool Start() override {
        vyrsim::Options o;
        o.rtsp_audio_pt = -1;
        o.rtsp_frame_times = frame_times_;
        for (const devsim::Recording& r : demo_recordings())
            o.recordings.push_back({r.begin, r.end});
        o.xml_port = held_.port();
        if (!sim_.Start(o) || NET_CU_INIT() != 1) return false;
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = NET_CU_PROTOCOL_VYR;
        strcpy(info.Address, "127.0.0.1");
        info.Port = uint16_t(sim_.options().xml_port);
        strcpy(info.UserName, "admin");
        strcpy(info.Password, "secret");
        info.TimeoutS = 3;
        info.User = &events_;
        info.EventCallback = &Events::on_event;
        return NET_CU_LOGIN(&info, &device) == 1 && events_.wait(NET_CU_EVENT_LOGGED_IN);
    }
    // The devices take the scale itself (code 4 "2.0", 6 "0.5").
    bool SpeedTaken(int code) override {
        char scale[16];
        snprintf(scale, sizeof scale, "%.1f", std::ldexp(1.0, 5 - code));
        std::string last;
        for (const vyrsim::RtspRequest& r : sim_.rtsp_requests())
            if (r.method == "PLAY" && r.status == 200 && !r.header("Scale").empty() &&
                r.header("Range").empty())
                last = r.header("Scale");
        return last == scale;
    }

private:
    const bool frame_times_;
    const base::testing::ClosedPort held_{base::testing::ClosedPort::Share::with_server};
    vyrsim::Sim sim_;
    Events events_;
};

struct Row {
    const char* name;
    Family family;
    uint32_t begin;  // the start asked for
    int speed;       // the API's speed code: 5 normal, each code below twice the one above
    uint32_t seek;   // a seek after the first picture (0: none)
    // Before the speed is asked for: a step while paused (a seek to the next second of the
    // play time, paused at once), then a resume with the speed right after it.
    bool step = false;
};

std::string row_name(const testing::TestParamInfo<Row>& info) { return info.param.name; }

// The recording time of a picture, or nothing for one that shows no time code.
std::optional<devsim::TimeCode> time_of(const window::Picture& pic) {
    devsim::TimeCode code;
    if (!devsim::ReadTimeCode(pic.pixels.data(), pic.width, pic.height, &code)) return {};
    return code;
}

class PlayTime : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row& r = GetParam();
        if (r.family == Family::Own)
            rig_ = std::make_unique<OwnRig>();
        else
            rig_ = std::make_unique<VyrRig>(r.family == Family::VyrTimed);
        ASSERT_TRUE(rig_->Start());
    }
    void TearDown() override {
        if (handle_) NET_CU_STOP_RECORD_PLAY(handle_);
        rig_.reset();
    }
    void Play(uint32_t begin) {
        _NET_CU_RECORD_PLAY_INFO p{};
        p.Channel = 0;
        p.BeginTime = begin;
        p.EndTime = begin + 3 * 3600;
        p.Window = window_->handle();
        ASSERT_EQ(NET_CU_START_RECORD_PLAY(rig_->device, &p, &handle_), 1);
    }
    std::optional<devsim::TimeCode> Shown() const {
        auto pic = window_->last_picture();
        if (!pic) return {};
        return time_of(*pic);
    }
    uint32_t PlayTimeNow() const { return uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(handle_)); }
    // Waits for a picture of at least this recording time.
    bool ShownFrom(uint32_t second, int ms = 20000) {
        return base::testing::wait_until(
            [&] {
                auto t = Shown();
                return t && t->second >= second;
            },
            milliseconds(ms));
    }
    // The play time against the picture shown, read between two looks at the window, until a
    // picture of `until` is shown: within a second of it each time. The play time follows a
    // picture once the play control has shown it: one that is off is looked at again.
    void PlayTimeFollowsThePictures(uint32_t until) {
        int looks = 0, off = 0;
        auto matches = [&](std::optional<devsim::TimeCode>* last) {
            const auto before = Shown();
            const uint32_t play = PlayTimeNow();
            const auto after = Shown();
            *last = after;
            if (!before || !after || after->ms() < before->ms()) return true;  // not a look
            ++looks;
            if (play + 1 >= before->second && play <= after->second + 1) return true;
            std::this_thread::sleep_for(milliseconds(20));
            const uint32_t again = PlayTimeNow();
            const auto now = Shown();
            if (now && again + 1 >= after->second && again <= now->second + 1) return true;
            if (off++ < 3)
                ADD_FAILURE() << "play time " << play << " then " << again << ", picture "
                              << before->second << " to " << (now ? now->second : 0)
                              << " (the gap ends at " << kGapEnd << ")";
            return false;
        };
        const bool reached = base::testing::wait_until(
            [&] {
                std::optional<devsim::TimeCode> last;
                matches(&last);
                return last && last->second >= until;
            },
            milliseconds(30000));
        EXPECT_TRUE(reached) << "no picture of " << until;
        EXPECT_GT(looks, 10);
    }
    // Pauses, waits for the picture to hold, then resumes: the play time is the held picture's,
    // and the first picture after the resume lies within 0.2 s of it. The picture held is one
    // amid its second (else the pause is tried again), where neither the second's start nor the
    // next second's lies within 0.2 s.
    void PauseAndResume() {
        std::optional<devsim::TimeCode> held;
        for (int attempt = 0;; ++attempt) {
            NET_CU_PAUSE(handle_);
            ASSERT_TRUE(HoldsStill());
            held = Shown();
            ASSERT_TRUE(held);
            const int kAmid = devsim::kPicturesPerSecond / 5;  // 0.2 s of pictures
            if (held->picture > kAmid && held->picture < devsim::kPicturesPerSecond - kAmid - 1)
                break;
            ASSERT_LT(attempt, 8) << "no pause held a picture amid its second";
            NET_CU_RESUME(handle_);
            ASSERT_TRUE(window_->wait_pictures(window_->picture_count() + 7, 20000));
        }
        const uint32_t play = PlayTimeNow();
        EXPECT_LE(std::max(play, held->second) - std::min(play, held->second), 1u)
            << "paused: play time " << play << ", picture " << held->second;
        const size_t before = window_->picture_count();
        NET_CU_RESUME(handle_);
        std::optional<devsim::TimeCode> first;
        ASSERT_TRUE(base::testing::wait_until(
            [&] {
                const auto pics = window_->pictures();
                const size_t total = window_->picture_count();
                // The pictures shown since the resume that the window still keeps, oldest first.
                for (size_t i = 0; i < pics.size(); ++i) {
                    if (total - pics.size() + i < before) continue;
                    if ((first = time_of(*pics[i]))) return true;
                }
                return false;
            },
            milliseconds(20000)));
        const int64_t apart = int64_t(first->ms()) - int64_t(held->ms());
        EXPECT_LE(std::abs(apart), 200)
            << "held " << held->second << "+" << held->picture << ", resumed at " << first->second
            << "+" << first->picture;
    }

    // Pauses, steps a second on (a seek while paused, paused again at once, as a player's step
    // does), waits for that second's picture and resumes: the speed that follows is asked for
    // right after the resume.
    void Step() {
        NET_CU_PAUSE(handle_);
        ASSERT_TRUE(HoldsStill());
        uint32_t target = PlayTimeNow() + 1;
        NET_CU_REPOS_RECORD_DATA(handle_, &target);
        NET_CU_PAUSE(handle_);
        ASSERT_TRUE(ShownFrom(target));
        ASSERT_TRUE(HoldsStill());
        const auto shown = Shown();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->second, target);
        EXPECT_EQ(PlayTimeNow(), target);
        NET_CU_RESUME(handle_);
    }
    // Waits until no new picture comes for a while.
    bool HoldsStill() {
        size_t count = window_->picture_count();
        return base::testing::wait_until(
            [&] {
                std::this_thread::sleep_for(milliseconds(base::testing::scaled_ms(250)));
                const size_t now = window_->picture_count();
                return std::exchange(count, now) == now;
            },
            milliseconds(20000));
    }

    std::unique_ptr<Rig> rig_;
    std::shared_ptr<window::RecordingWindow> window_ = window::create<window::RecordingWindow>(
        window::Size{devsim::kPictureWidth, devsim::kPictureHeight}, 64);
    NET_CU_HANDLE handle_ = 0;
};

TEST_P(PlayTime, IsThePicturesAcrossTheGapAndAResumeGoesOnFromIt) {
    const Row& r = GetParam();
    Play(r.begin);
    ASSERT_TRUE(ShownFrom(r.begin));
    if (r.step) {
        ASSERT_NO_FATAL_FAILURE(Step());
    }
    if (r.speed != 5) {
        NET_CU_SET_PLAY_SPEED(handle_, r.speed);
        ASSERT_TRUE(base::testing::wait_until([&] { return rig_->SpeedTaken(r.speed); }));
    }
    uint32_t from = r.begin;
    if (r.seek) {
        uint32_t target = r.seek;
        NET_CU_REPOS_RECORD_DATA(handle_, &target);
        ASSERT_TRUE(ShownFrom(kGapEnd));
        from = kGapEnd;
    }
    // Past the gap, or two seconds on from a start after it.
    PlayTimeFollowsThePictures(std::max(from, kGapEnd) + 2);
    // Paused amid a second: a resume from the whole second would show again what was shown.
    ASSERT_TRUE(base::testing::wait_until(
        [&] {
            auto t = Shown();
            return t && t->picture >= devsim::kPicturesPerSecond * 2 / 5 &&
                   t->picture <= devsim::kPicturesPerSecond / 2;
        },
        milliseconds(20000)));
    PauseAndResume();
}

// Each family across the gap at every speed, started before, inside and after it, sought
// into it, and stepped before it.
std::vector<Row> rows() {
    struct Case {
        const char* name;
        uint32_t begin;
        int speed;
        uint32_t seek;
        bool step = false;
        bool own_only = false;  // the Vyr family sets its speed when asked, not at the answer
    };
    const Case cases[] = {
        {"BeforeNormal", at(12, 59, 57), 5, 0},
        {"BeforeTwice", at(12, 59, 52), 4, 0},
        {"BeforeFourfold", at(12, 59, 45), 3, 0},
        {"BeforeHalf", at(12, 59, 55), 6, 0},
        {"InsideNormal", at(13, 20, 0), 5, 0},
        {"InsideFourfold", at(13, 20, 0), 3, 0},
        {"AfterNormal", at(14, 0, 3), 5, 0},
        {"AfterHalf", at(14, 0, 3), 6, 0},
        {"SeekIntoIt", at(12, 59, 50), 5, at(13, 30, 0)},
        {"StepResumeTwice", at(12, 59, 40), 4, 0, true, true},
    };
    const std::pair<Family, const char*> families[] = {
        {Family::Own, "Own"}, {Family::VyrTimed, "VyrTimed"}, {Family::VyrUntimed, "VyrUntimed"}};
    static std::vector<std::string> names;
    std::vector<Row> out;
    for (const auto& [family, family_name] : families)
        for (const Case& c : cases) {
            if (c.own_only && family != Family::Own) continue;
            names.push_back(std::string(family_name) + c.name);
            out.push_back({nullptr, family, c.begin, c.speed, c.seek, c.step});
        }
    for (size_t i = 0; i < out.size(); ++i) out[i].name = names[i].c_str();
    return out;
}

INSTANTIATE_TEST_SUITE_P(Gaps, PlayTime, testing::ValuesIn(rows()), row_name);

}  // namespace
