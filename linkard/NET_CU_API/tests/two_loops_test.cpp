// The device library's objects that two loops or threads serve, each opened and closed many
// times through the API against its family's simulator while its loops act on it: the rows of
// the suite's two-loop table that live in the device library (linkard/NET_CU_API/NOTES.md, "Who
// owns what"; the Vyr SDK's own rows are brisel's `Sdk/TwoLoops.*`). A media session's RTSP
// session tells its description on one loop and reads its packets on another now and then (a
// timer tick between the answer and its delivery); the seam of
// network/rtsp/tests/description_elsewhere.h makes that happen at every session whose timer
// runs on another loop. What must hold: every open plays pictures and sound, and the thread
// sanitizer reports nothing (each row was reported there with its fix undone: the description
// gave the framer its parameter sets on the timer's loop while the packet loop read them).
//
// `Families/TwoThreads.*`: the objects whose second thread is not an RTSP loop. Each row makes
// the two meet in one object (a callback held on one thread while the other acts, or both
// running at once for seconds) and checks that they did, then what the object told; the
// thread sanitizer reports nothing. Seen failing with what each names undone:
// - OwnDownload: the data-transfer sessions' data loop is held in the download's first progress
//   callback until the control loop has decided the session's silence (the download's end, -3;
//   both write the download's part, writer and counters under CQivDownloadObj::lock_). Told by
//   the thread that decided it, the end came while the progress callback ran (base::InOrder
//   undone: "a report came while another was under way").
// - OwnTalk: the device's audio comes on the data loop into the queue the talk thread plays,
//   while the intercom's capture thread sends and the control loop sends keep-alives on the
//   same connection (queue_lock_, session_lock_; the sequence numbers under the data I/O
//   record's lock: the device closes a connection whose numbers go back). The thread sanitizer
//   reported the queue with queue_lock_ undone on the data loop's push.
// - OwnUpgrade: the device's acceptance and progress come on the data loop while the feed tick
//   on the runtime's timer loop reads the firmware and sends it (vcx_upg_ctx::state, the
//   numbers as for the talk); the second round is stopped while the feed runs (fd_); the third
//   round's data loop is held in a progress while the feed fails. Told by the thread that
//   decided it, the failure came during the progress (base::InOrder undone).
// - VyrLive: the Vyr SDK's event thread is held in the stream callback of a re-open for want of
//   media (211) while the SDK's RTSP loop delivers the next session's pictures
//   (CVyrRTVideoStreamObj::reopens_, counted on the one and cleared by the other): reported by
//   the thread sanitizer as a plain int; the count went 1, 2, 3 without the clear.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../network/rtsp/tests/description_elsewhere.h"
#include "../../../network/rtsp/tests/rtsp_relay.h"
#include "DualTalk/DualTalkObj.h"
#include "NET_CU_API.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"

namespace {

using rtsp_testing::DescriptionElsewhere;

// Counts what a stream's raw data brings: pictures and sound.
struct Media {
    std::mutex m;
    std::condition_variable cv;
    int pictures = 0, sound = 0;
    static void on_raw(_NET_DEV_MEDIA_FRAME* f, void* user) {
        auto* self = static_cast<Media*>(user);
        std::lock_guard<std::mutex> g(self->m);
        if (f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
            ++self->sound;
        else if (f->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
                 f->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B)
            ++self->pictures;
        self->cv.notify_all();
    }
    bool wait_both(int n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20),
                           [&] { return pictures >= n && sound >= n; });
    }
};

// A family's peer, started, and the log-in record of its device.
struct Peer {
    virtual ~Peer() = default;
    virtual bool Start() = 0;
    virtual _NET_CU_LOGIN_INFO Login() = 0;
};

struct Own : Peer {
    // The device's media front relays the RTSP test server's video with AAC sound.
    bool Start() override {
        if (own.live.port <= 0 || own.dev.start() <= 0) return false;
        if (own.media.start(uint16_t(own.live.port), "h264-aac") <= 0) return false;
        own.dev.set_media_port(own.media.port());
        return true;
    }
    _NET_CU_LOGIN_INFO Login() override { return own.Login(); }
    netcu_peers::OwnPeers own;
};

struct Onvif : Peer {
    bool Start() override {
        camera =
            peers.Camera({"rtsp://127.0.0.1:" + std::to_string(peers.server.port) + "/h264-pcma",
                          "rtsp://127.0.0.1:" + std::to_string(peers.server.port) + "/h264-pcma"});
        return camera != nullptr;
    }
    _NET_CU_LOGIN_INFO Login() override { return netcu_peers::OnvifPeers::Login(*camera); }
    netcu_peers::OnvifPeers peers;
    OnvifSim* camera = nullptr;
};

struct Row {
    const char* name;
    std::function<std::unique_ptr<Peer>()> make;
};

class TwoLoops : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_EQ(NET_CU_INIT(), 1);
        DescriptionElsewhere::Install();
    }
    void TearDown() override {
        NET_CU_RELEASE();
        DescriptionElsewhere::Remove();
    }
};

TEST_P(TwoLoops, LiveStreamsWithSoundOpenAndCloseManyTimes) {
    std::unique_ptr<Peer> peer = GetParam().make();
    ASSERT_TRUE(peer->Start());
    Events events;
    _NET_CU_LOGIN_INFO info = peer->Login();
    info.User = &events;
    info.EventCallback = &Events::on_event;
    NET_CU_HANDLE device = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
    ASSERT_TRUE(events.wait(NET_CU_EVENT_LOGGED_IN));
    const int moved = DescriptionElsewhere::moved();
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        Media media;
        const NET_CU_HANDLE stream = netcu_peers::start_raw_preview(device, &Media::on_raw, &media);
        ASSERT_NE(stream, 0u);
        const bool both = media.wait_both(3);
        NET_CU_STOP_PREVIEW(stream);
        std::lock_guard<std::mutex> g(media.m);
        EXPECT_TRUE(both) << "pictures " << media.pictures << ", sound " << media.sound;
    }
    // The seam made the timer's loop tell the description at least once.
    EXPECT_GT(DescriptionElsewhere::moved(), moved);
    NET_CU_LOGOUT(device);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TwoLoops,
    testing::Values(Row{"OwnLive", [] { return std::make_unique<Own>(); }},
                    Row{"OnvifLive", [] { return std::make_unique<Onvif>(); }}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---- Two threads in one object ----------------------------------------------------------

using base::testing::wait_until;
using std::chrono::milliseconds;

enum class Meet { OwnDownload, OwnTalk, OwnUpgrade, VyrLive };

// What a download, an upgrade or a live stream told, and on which thread.
struct Told {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> calls;  // m: (code or kind, value)
    bool held = false, met = false;          // m: a callback was held; the other acted meanwhile
    int frames = 0;                          // m: raw frames
    int in_callback = 0, overlaps = 0;       // m: callbacks under way; one began in another
    std::string dir;                         // the download's folder
    LogLines* log = nullptr;                 // the library's lines (the upgrade's rows)
    bool wait(const std::function<bool()>& ok, int ms = 20000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(base::testing::scaled_ms(ms)), ok);
    }
    size_t count(int code) {
        size_t n = 0;
        for (auto& c : calls) n += c.first == code;
        return n;
    }
    // Held in a callback: once `done` holds (the other thread decided the object's end), waits
    // a second more for the end's own callback, which the object must not make while this one
    // runs (it came within microseconds of the decision when it did). Whether `done` came.
    bool Hold(const std::function<bool()>& done, int end) {
        const bool came = wait_until(done, milliseconds(20000));
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, milliseconds(base::testing::scaled_ms(1000)),
                    [&] { return count(end) > 0; });
        return came;
    }
    // A callback's record, counted in and out (m held by g).
    void Enter(int code, int value) {
        calls.push_back({code, value});
        overlaps += in_callback++ > 0;
        cv.notify_all();
    }
    void Leave() { --in_callback; }
};

// Whether the folder holds a file whose name has `part` in it (a download's temporary).
bool has_file(const std::string& dir, const std::string& part) {
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator(dir, e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e))
        if (it->path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

class TwoThreads : public testing::TestWithParam<Meet> {
protected:
    void SetUp() override { ASSERT_EQ(NET_CU_INIT(), 1); }
    // The release ends every callback; the records they write go after it, with the fixture.
    void TearDown() override {
        NET_CU_RELEASE();
        vcx_upg_set_chunks_per_tick(1);
        vcx_upg_fail_sends(0);
    }
    NET_CU_HANDLE LogIn(_NET_CU_LOGIN_INFO info) {
        info.User = &events_;
        info.EventCallback = &Events::on_event;
        NET_CU_HANDLE device = 0;
        EXPECT_EQ(NET_CU_LOGIN(&info, &device), 1);
        EXPECT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, 1, base::testing::scaled_ms(10000)));
        return device;
    }
    bool StartOwn() {
        own_ = std::make_unique<netcu_peers::OwnPeers>();
        if (!own_->Start()) return false;
        own_->MakeDir("netcu_two_threads");
        return true;
    }

    // The first progress report holds the data loop until the control loop has ended the
    // download (its part and the writer's temporary are gone).
    static void OnHeldProgress(int code, int value, void* user) {
        auto* t = static_cast<Told*>(user);
        bool hold;
        {
            std::lock_guard<std::mutex> g(t->m);
            t->Enter(code, value);
            hold = code == NET_CU_DOWNLOAD_PROGRESS && !t->held;
            t->held = t->held || hold;
        }
        const bool met =
            hold && t->Hold([&] { return !has_file(t->dir, "held"); }, NET_CU_DOWNLOAD_END);
        std::lock_guard<std::mutex> g(t->m);
        if (hold) t->met = met;
        t->Leave();
    }
    // The third round's first progress report holds the data loop until the feed, made to fail
    // its sends, has failed the upgrade on the timer loop.
    static void OnUpgrade(int kind, int value, void* user) {
        auto* t = static_cast<Told*>(user);
        bool hold;
        {
            std::lock_guard<std::mutex> g(t->m);
            t->Enter(kind, value);
            hold = t->log && kind == 0 && !t->held;
            t->held = t->held || hold;
        }
        if (hold) vcx_upg_fail_sends(VCX_UPG_SEND_TRIES);
        const bool met = hold && t->Hold([&] { return t->log->said("upgrade failed: -1"); }, 1);
        std::lock_guard<std::mutex> g(t->m);
        if (hold) t->met = met;
        t->Leave();
    }
    static void OnRaw(_NET_DEV_MEDIA_FRAME* f, void* user) {
        auto* t = static_cast<Told*>(user);
        std::lock_guard<std::mutex> g(t->m);
        if (f->frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) ++t->frames;
        t->cv.notify_all();
    }
    // The first re-open for want of media holds the SDK's event thread until pictures of the
    // next session came.
    static void OnHeldStream(void* user, int code, int argument) {
        auto* t = static_cast<Told*>(user);
        std::unique_lock<std::mutex> g(t->m);
        t->calls.push_back({code, argument});
        t->cv.notify_all();
        if (code != NET_CU_STREAM_NO_MEDIA || t->held) return;
        t->held = true;
        const int before = t->frames;
        t->met = t->cv.wait_for(g, milliseconds(base::testing::scaled_ms(20000)),
                                [&] { return t->frames >= before + 10; });
    }

    void OwnDownload();
    void OwnTalk();
    void OwnUpgrade();
    void VyrLive();

    Events events_;
    Told told_;
    std::unique_ptr<netcu_peers::OwnPeers> own_;
    std::unique_ptr<netcu_peers::VyrPeers> vyr_;
    std::unique_ptr<script_rtsp::Relay> relay_;
};

void TwoThreads::OwnDownload() {
    ASSERT_TRUE(StartOwn());
    const NET_CU_HANDLE device = LogIn(own_->Login());
    _NET_CU_DOWNLOAD_INFO info{};
    told_.dir = own_->dir;
    const std::string path = own_->dir + "/held.mp4";
    snprintf(info.SavePath, sizeof info.SavePath, "%s", path.c_str());
    info.Channel = 1;
    snprintf(info.Entry.Property, sizeof info.Entry.Property, "rec");
    info.Entry.Size = own_->RecordingSize();
    info.User = &told_;
    info.Callback = &OnHeldProgress;
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
    // The silence is told after the session's 5 s without a message, once the held report
    // has returned.
    EXPECT_TRUE(told_.wait([&] { return told_.count(NET_CU_DOWNLOAD_END) > 0; }));
    NET_CU_STOP_DOWNLOAD_RECORD(h);
    std::lock_guard<std::mutex> g(told_.m);
    EXPECT_TRUE(told_.held && told_.met) << "the download did not end while the data loop was held";
    EXPECT_EQ(told_.overlaps, 0) << "a report came while another was under way";
    ASSERT_EQ(told_.count(NET_CU_DOWNLOAD_END), 1u);
    EXPECT_EQ(told_.calls.back(),
              std::make_pair(int(NET_CU_DOWNLOAD_END), int(NET_CU_DOWNLOAD_SILENT)))
        << "a report came after the end";
    EXPECT_FALSE(has_file(own_->dir, "held")) << "a download that ended silent left a file";
}

void TwoThreads::OwnTalk() {
    ASSERT_TRUE(StartOwn());
    const NET_CU_HANDLE device = LogIn(own_->Login());
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_DUALTALK(device, nullptr, &h), 1);
        auto talk = netcu::handles().find_as<CQivDualTalkObj>(h, netcu::Kind::Talk);
        ASSERT_TRUE(talk);
        // A second of talk each way: 25 blocks sent, 25 of the device's played.
        EXPECT_TRUE(wait_until([&] { return talk->Sent() >= 25 && talk->Played() >= 25; },
                               milliseconds(15000)))
            << "sent " << talk->Sent() << ", played " << talk->Played();
        NET_CU_STOP_DUALTALK(h);
    }
    EXPECT_GE(own_->data.talk_block_sizes().size(), 75u);
    EXPECT_EQ(own_->data.connections_refused(), 0) << "the device refused a talk's messages";
}

void TwoThreads::OwnUpgrade() {
    ASSERT_TRUE(StartOwn());
    const NET_CU_HANDLE device = LogIn(own_->Login());
    // 1 MiB at one block a tick: 2.6 s of feeding, with the keep-alives and progress between.
    vcx_upg_set_chunks_per_tick(1);
    LogLines lines;
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            std::lock_guard<std::mutex> g(told_.m);
            told_.calls.clear();
            told_.log = round == 2 ? &lines : nullptr;
        }
        _NET_CU_UPGRADE_INFO info{};
        snprintf(info.FilePath, sizeof info.FilePath, "%s", own_->firmware.c_str());
        info.User = &told_;
        info.Callback = &OnUpgrade;
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &h), 1);
        // The first round to its end; the second stopped while the feed runs; the third to the
        // failure of its feed.
        const int until = round == 0 ? 100 : 30;
        EXPECT_TRUE(told_.wait([&] {
            if (round == 2) return told_.count(1) > 0;
            return !told_.calls.empty() && told_.calls.back().first == 0 &&
                   told_.calls.back().second >= until;
        }));
        NET_CU_STOP_REMOTE_UPGRADE(h);
        vcx_upg_fail_sends(0);
        std::lock_guard<std::mutex> g(told_.m);
        EXPECT_EQ(told_.overlaps, 0) << "a report came while another was under way";
        int last = 0;
        for (size_t i = 0; i < told_.calls.size(); ++i) {
            const auto [kind, value] = told_.calls[i];
            if (round < 2 || i + 1 < told_.calls.size()) {
                EXPECT_EQ(kind, 0) << "a failure: " << value;
                EXPECT_GE(value, last);
                last = value;
            }
        }
        if (round == 2) {
            EXPECT_TRUE(told_.held && told_.met)
                << "the feed did not fail while the data loop was held";
            ASSERT_FALSE(told_.calls.empty());
            EXPECT_EQ(told_.calls.back(), std::make_pair(1, int(NET_CU_UPGRADE_LOST)))
                << "a report came after the failure";
            EXPECT_EQ(told_.count(1), 1u);
        }
    }
    EXPECT_EQ(own_->data.connections_refused(), 0) << "the device refused an upgrade's messages";
}

void TwoThreads::VyrLive() {
    // The XML family's stream comes from a relay that ends each connection once it has sent
    // its two seconds: the SDK opens the stream again 2 s later and tells the re-open.
    static const testclips::RtpCapture capture = testclips::rtp_capture(
        "netcu_two_threads/h264_pcma",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=2",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a pcm_alaw"});
    ASSERT_FALSE(capture.packets.empty());
    relay_ = std::make_unique<script_rtsp::Relay>(capture);
    vyr_ = std::make_unique<netcu_peers::VyrPeers>();
    vyr_->rtsp_base = "rtsp://127.0.0.1:" + std::to_string(relay_->server.port);
    ASSERT_TRUE(vyr_->Start());
    const NET_CU_HANDLE device = LogIn(vyr_->Login(false));
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = 1;
    p.RawCallback = &OnRaw;
    p.RawUser = &told_;
    p.StreamCallback = &OnHeldStream;
    p.StreamUser = &told_;
    NET_CU_HANDLE stream = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1);
    constexpr int kSessions = 4;
    for (int k = 1; k <= kSessions && !HasFailure(); ++k) {
        SCOPED_TRACE("session " + std::to_string(k));
        int before;
        {
            std::lock_guard<std::mutex> g(told_.m);
            before = told_.frames;
        }
        ASSERT_TRUE(relay_->play(nullptr, base::testing::scaled_ms(20000), k));
        EXPECT_TRUE(told_.wait([&] { return told_.frames >= before + 10; }));
        if (k < kSessions) {
            EXPECT_TRUE(relay_->server.drop());
        }
    }
    NET_CU_STOP_PREVIEW(stream);
    std::lock_guard<std::mutex> g(told_.m);
    EXPECT_TRUE(told_.held && told_.met)
        << "no pictures came while the event thread was held in the re-open's callback";
    // Each re-open follows pictures: the count of re-opens since the last picture is 1 each time.
    std::vector<int> reopens;
    for (auto [code, argument] : told_.calls)
        if (code == NET_CU_STREAM_NO_MEDIA) reopens.push_back(argument);
    EXPECT_EQ(reopens, std::vector<int>(kSessions - 1, 1));
}

TEST_P(TwoThreads, MeetInOneObject) {
    switch (GetParam()) {
        case Meet::OwnDownload:
            return OwnDownload();
        case Meet::OwnTalk:
            return OwnTalk();
        case Meet::OwnUpgrade:
            return OwnUpgrade();
        case Meet::VyrLive:
            return VyrLive();
    }
}

std::string meet_name(const testing::TestParamInfo<Meet>& info) {
    static const char* const names[] = {"OwnDownload", "OwnTalk", "OwnUpgrade", "VyrLive"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Families, TwoThreads,
                         testing::Values(Meet::OwnDownload, Meet::OwnTalk, Meet::OwnUpgrade,
                                         Meet::VyrLive),
                         meet_name);

}  // namespace
