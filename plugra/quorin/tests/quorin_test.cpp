// The direct-device layer against GStreamer's RTSP server on loopback: a stream opened with
// digest credentials shows pictures in a window, records an MP4 file that ffprobe reads and
// captures a JPEG that shows the clip's picture; bad addresses, refusals and silence give
// the zero handle; closed and made-up handles are refused.
#include "quorin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "base/log_sink.h"
#include "base/testing/closed_port.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"
#include "quorin_fixture.h"
#include "quorin_log.h"
#include "rtp_forms.h"
#include "rtsp_relay.h"
#include "vx_event.h"
#include "window/testing/recording_window.h"

using namespace quorin_test;

namespace {

DirectOpenParam param(const std::string& address, int port, const char* user = "admin",
                      const char* password = "s3cret") {
    DirectOpenParam p{};
    snprintf(p.address, sizeof p.address, "%s", address.c_str());
    p.rtsp_port = port;
    snprintf(p.user, sizeof p.user, "%s", user);
    snprintf(p.password, sizeof p.password, "%s", password);
    p.flag_a = p.flag_b = 1;
    return p;
}

class Quorin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = start_suite(); }
    static void TearDownTestSuite() {
        stop_suite(server_);
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(server_, nullptr) << "the RTSP test server did not start"; }
    static rtsp_play::Server* server_;
};
rtsp_play::Server* Quorin::server_ = nullptr;

}  // namespace

// Open, play into a window, record, capture, move to another window, close.
TEST_F(Quorin, PlaysRecordsAndCapturesTheDeviceStream) {
    auto dir = out_dir("quorin_out");
    DirectOpenParam p = param("127.0.0.1/h264", server_->port);
    uint32_t h = Quorin_Open(&p, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Quorin_OpenStreams(), 1u);

    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    ASSERT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
    ASSERT_TRUE(w->wait_pictures(10, 20000)) << "no pictures reached the window";

    const std::string rec = (dir / "rec.mp4").string();
    ASSERT_EQ(Quorin_StartRecord(h, rec.c_str(), 0), QUORIN_OK);
    size_t shown = w->picture_count();
    ASSERT_TRUE(w->wait_pictures(shown + 40, 20000));  // the clip runs at 50 fps
    ASSERT_EQ(Quorin_StopRecord(h), QUORIN_OK);
    // Complete when the call returns.
    Probe pr = probe(rec);
    EXPECT_EQ(pr.codec, "h264");
    EXPECT_GE(pr.packets, 20);
    EXPECT_EQ(Quorin_StopRecord(h), QUORIN_ERR_STATE);

    const std::string jpg = (dir / "cap.jpg").string();
    ASSERT_EQ(Quorin_Capture(h, jpg.c_str(), 0), QUORIN_OK);
    // The player shows limited-range colours (black 16, white 235): about 15 from the clip
    // decoded at full range; a wrong or black picture is far above 25.
    EXPECT_LT(jpeg_distance_to_clip(jpg), 25.0);
    EXPECT_FALSE(std::filesystem::exists(jpg + ".part.jpg"));
    // A second capture under the same name never overwrites the first.
    EXPECT_EQ(Quorin_Capture(h, jpg.c_str(), 0), QUORIN_ERR_WRITE);
    EXPECT_FALSE(std::filesystem::exists(jpg + ".part.jpg"));

    auto other = window::create<window::RecordingWindow>(window::Size{160, 120}, 4);
    ASSERT_EQ(Quorin_SetWindow(h, other->handle()), QUORIN_OK);
    ASSERT_TRUE(other->wait_pictures(5, 20000));
    size_t before = other->picture_count();
    EXPECT_EQ(Quorin_Refresh(h), QUORIN_OK);
    EXPECT_TRUE(other->wait_pictures(before + 1, 10000));

    EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
    EXPECT_EQ(Quorin_OpenStreams(), 0u);
    // The handle is gone for good.
    EXPECT_EQ(Quorin_Close(h), QUORIN_ERR_HANDLE);
    EXPECT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_ERR_HANDLE);
    EXPECT_EQ(Quorin_Capture(h, jpg.c_str(), 0), QUORIN_ERR_HANDLE);
    EXPECT_EQ(Quorin_StartRecord(h, rec.c_str(), 0), QUORIN_ERR_HANDLE);
}

// Whatever size limit the layer is given (the control's -1, none at 0, 128 MiB), a
// recording runs until it is stopped: two seconds of pictures are in the file.
TEST_F(Quorin, EveryRecordLimitRecordsUntilTheStop) {
    auto dir = out_dir("quorin_limits");
    for (int limit : {-1, 0, 128}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Quorin_SetOption(quorin_test::kTestOpenWaitSeconds, limit, 3);
        DirectOpenParam p = param("127.0.0.1/h264", server_->port);
        uint32_t h = Quorin_Open(&p, 0);
        ASSERT_NE(h, 0u);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
        ASSERT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
        ASSERT_TRUE(w->wait_pictures(5, 20000)) << "no pictures reached the window";
        const std::string rec = (dir / ("rec" + std::to_string(limit) + ".mp4")).string();
        ASSERT_EQ(Quorin_StartRecord(h, rec.c_str(), 0), QUORIN_OK);
        const size_t shown = w->picture_count();
        ASSERT_TRUE(w->wait_pictures(shown + 100, 20000));  // 2 s at 50 fps
        EXPECT_EQ(Quorin_StopRecord(h), QUORIN_OK) << "ended before its stop";
        const Probe pr = probe(rec);
        EXPECT_EQ(pr.codec, "h264");
        EXPECT_GE(pr.packets, 70);  // from the first key picture after the start
        EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
    }
    Quorin_SetOption(quorin_test::kTestOpenWaitSeconds, -1, 3);
}

// Every failure of an open gives the zero handle and leaves nothing open.
TEST_F(Quorin, FailedOpensGiveNoHandle) {
    // A port that listens and never answers: the open waits its time and gives up (1 s here).
    int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    int silent_port = ntohs(a.sin_port);
    // A port nobody listens on.
    const base::testing::ClosedPort closed;
    const int closed_port = closed.port();

    struct Case {
        const char* name;
        std::string address;
        int port;
        const char* password;
    } cases[] = {
        {"host name", "localhost/h264", server_->port, "s3cret"},
        {"empty address", "", server_->port, "s3cret"},
        {"not an address", "127.0.0.1.5/h264", server_->port, "s3cret"},
        {"space in path", "127.0.0.1/h2 64", server_->port, "s3cret"},
        {"refused connection", "127.0.0.1/h264", closed_port, "s3cret"},
        {"unknown path", "127.0.0.1/nothing", server_->port, "s3cret"},
        {"wrong password", "127.0.0.1/h264", server_->port, "wrong"},
        {"silent device", "127.0.0.1/h264", silent_port, "s3cret"},
    };
    Quorin_SetOption(1, -1, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectOpenParam p = param(c.address, c.port, "admin", c.password);
        EXPECT_EQ(Quorin_Open(&p, 0), 0u);
        EXPECT_EQ(Quorin_OpenStreams(), 0u);
    }
    Quorin_SetOption(quorin_test::kTestOpenWaitSeconds, -1, 3);
    // The silent device was asked once: a device that never answers is not tried again, so
    // its open ends within the one wait.
    ASSERT_EQ(fcntl(silent, F_SETFL, O_NONBLOCK), 0);
    int asked = 0;
    for (int c; (c = accept(silent, nullptr, nullptr)) >= 0; ++asked) ::close(c);
    EXPECT_EQ(asked, 1);
    ::close(silent);
    EXPECT_EQ(Quorin_Open(nullptr, 0), 0u);
}

// Made-up and zero handles, and calls that need a picture first.
TEST_F(Quorin, RefusesHandlesItDidNotGive) {
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    for (uint32_t h : {0u, 1u, 0x10001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_ERR_HANDLE);
        EXPECT_EQ(Quorin_Refresh(h), QUORIN_ERR_HANDLE);
        EXPECT_EQ(Quorin_StopRecord(h), QUORIN_ERR_HANDLE);
        EXPECT_EQ(Quorin_Close(h), QUORIN_ERR_HANDLE);
    }
    DirectOpenParam p = param("127.0.0.1/h264", server_->port);
    uint32_t h = Quorin_Open(&p, 0);
    ASSERT_NE(h, 0u);
    // No window yet: nothing is shown, so nothing can be recorded or captured.
    const std::string jpg = (out_dir("quorin_out") / "early.jpg").string();
    EXPECT_EQ(Quorin_Capture(h, jpg.c_str(), 0), QUORIN_ERR_STATE);
    EXPECT_EQ(Quorin_StartRecord(h, jpg.c_str(), 0), QUORIN_ERR_STATE);
    EXPECT_EQ(Quorin_Capture(h, nullptr, 0), QUORIN_ERR_ARG);
    EXPECT_EQ(Quorin_SetWindow(h, nullptr), QUORIN_ERR_ARG);
    EXPECT_FALSE(std::filesystem::exists(jpg));
    EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
}

namespace {

// The layer's frame path held at its seam ("quorin frame", inside the delivery a close waits
// for): once armed, the next frame stays there until let go; frames that reach the seam after
// the close returned are counted.
class FrameLatch {
public:
    FrameLatch() {
        self_ = this;
        vx_tick_set_hook(&Reached);
    }
    ~FrameLatch() {
        Let();
        vx_tick_set_hook(nullptr);
        self_ = nullptr;
    }
    void Arm() {
        std::lock_guard<std::mutex> g(m_);
        armed_ = true;
    }
    bool WaitHeld() {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, base::testing::scaled(std::chrono::seconds(20)),
                            [&] { return held_; });
    }
    void Let() {
        std::lock_guard<std::mutex> g(m_);
        let_ = true;
        cv_.notify_all();
    }
    bool Left() {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, base::testing::scaled(std::chrono::seconds(20)),
                            [&] { return left_; });
    }
    void Closed() {
        std::lock_guard<std::mutex> g(m_);
        closed_ = true;
    }
    int AfterClose() {
        std::lock_guard<std::mutex> g(m_);
        return after_close_;
    }

private:
    static void Reached(const char* place, const void*) {
        if (strcmp(place, "quorin frame") != 0 || !self_) return;
        FrameLatch& l = *self_;
        std::unique_lock<std::mutex> g(l.m_);
        if (l.closed_) ++l.after_close_;
        if (!l.armed_ || l.held_) return;
        l.held_ = true;
        l.cv_.notify_all();
        l.cv_.wait(g, [&] { return l.let_; });
        l.left_ = true;
        l.cv_.notify_all();
    }
    static inline std::atomic<FrameLatch*> self_{nullptr};
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false, held_ = false, let_ = false, left_ = false, closed_ = false;  // m_
    int after_close_ = 0;                                                              // m_
};

}  // namespace

// A close returns only once no frame is under way: the caller frees the window (and what else
// the picture uses) right after it. A frame held inside the layer's frame path keeps a close
// from another thread from returning; let go, the close returns and no frame starts after it.
TEST_F(Quorin, CloseWaitsForTheFrameUnderWay) {
    FrameLatch latch;
    DirectOpenParam p = param("127.0.0.1/h264", server_->port);
    const uint32_t h = Quorin_Open(&p, 0);
    ASSERT_NE(h, 0u);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    ASSERT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
    ASSERT_TRUE(w->wait_pictures(3, 20000)) << "no pictures reached the window";
    latch.Arm();
    ASSERT_TRUE(latch.WaitHeld()) << "no frame came to the seam";
    std::future<int> closing = std::async(std::launch::async, [&] {
        const int r = Quorin_Close(h);
        latch.Closed();
        return r;
    });
    // Nothing for the close to wait for but the frame: a close that does not wait is back at
    // once.
    EXPECT_EQ(closing.wait_for(base::testing::scaled(std::chrono::milliseconds(1500))),
              std::future_status::timeout)
        << "the close returned while a frame was under way";
    latch.Let();
    EXPECT_TRUE(latch.Left());
    ASSERT_EQ(closing.wait_for(base::testing::scaled(std::chrono::seconds(20))),
              std::future_status::ready)
        << "the close did not return once the frame was let go";
    EXPECT_EQ(closing.get(), QUORIN_OK);
    EXPECT_EQ(Quorin_OpenStreams(), 0u);
    // What the device sent before its connection ended is no frame any more.
    EXPECT_FALSE(base::testing::wait_until([&] { return latch.AfterClose() > 0; },
                                           std::chrono::milliseconds(500)))
        << "frames started after the close returned";
}

namespace {

// Mean difference per colour channel of two pictures of one size (255 when they differ).
double picture_distance(const window::Picture& a, const window::Picture& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 255;
    uint64_t diff = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            diff += uint64_t(
                std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)));
    return double(diff) / (double(a.pixels.size()) * 3.0);
}

}  // namespace

// Every RTP header form (rtp_forms.h: CSRC lists, an extension behind them, padding, other
// versions and a foreign SSRC beside the stream, a new SSRC mid-stream) shows the pictures
// of the plain stream: each picture shown is one the plain stream showed. The camera holds
// the stream after its first packet until the window is set (the open returns at the first
// packet; the layer shows from the key picture that completes after its window came), then
// sends it at the pace of its times: 2 s a row.
TEST_F(Quorin, EveryRtpHeaderFormShowsThePicturesOfThePlainStream) {
    static const testclips::RtpCapture capture = testclips::rtp_capture(
        "quorin_forms/h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2",
        {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -bf 0"});
    ASSERT_FALSE(capture.packets.empty());
    auto run = [&](rtp_forms::Form form) {
        script_rtsp::Relay relay(capture);
        rtp_forms::Rewriter rewrite(form);
        std::promise<void> window_set;
        std::shared_future<void> go = window_set.get_future().share();
        std::thread feeder([&] {
            std::chrono::steady_clock::time_point start;
            uint32_t first = 0;
            relay.play_expanded([&](int media, size_t n, std::vector<uint8_t> p) {
                const uint32_t ts = uint32_t(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
                if (n == 0) first = ts;
                if (n == 1) {
                    go.wait_for(std::chrono::seconds(30));
                    start = std::chrono::steady_clock::now();
                }
                if (n >= 1)
                    std::this_thread::sleep_until(
                        start + std::chrono::duration<double>(int32_t(ts - first) / 90000.0));
                return rewrite(media, n, std::move(p));
            });
        });
        DirectOpenParam p = param("127.0.0.1/cam", relay.server.port);
        const uint32_t h = Quorin_Open(&p, 0);
        EXPECT_NE(h, 0u);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 60);
        EXPECT_EQ(Quorin_SetWindow(h, w->handle()), QUORIN_OK);
        window_set.set_value();
        feeder.join();
        w->wait_pictures(50, 10000);
        EXPECT_EQ(Quorin_Close(h), QUORIN_OK);
        auto pictures = w->pictures();
        w->close();
        return pictures;
    };
    // A loaded machine may replace a picture before it is painted: a few may be missing.
    const auto plain = run(rtp_forms::Form::kPlain);
    ASSERT_GE(plain.size(), 45u);
    for (const rtp_forms::Row& row : rtp_forms::rows()) {
        SCOPED_TRACE(row.name);
        const auto shown = run(row.form);
        EXPECT_GE(shown.size(), 45u);
        for (size_t i = 0; i < shown.size(); ++i) {
            double best = 255;
            for (const auto& q : plain) best = std::min(best, picture_distance(*shown[i], *q));
            EXPECT_LT(best, 0.5) << "picture " << i;
        }
    }
}
