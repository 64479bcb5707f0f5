// A stop never waits for the device. A live stream's or a playback's worker may be in a request
// to the device when the caller stops it (an ONVIF camera's stream URI, the Vyr SDK's URL
// request of a live stream or a playback), a request only its time-out ends when the device
// stops answering. The stop returns while the device holds the request, and nothing of the
// stream reaches the caller after it: neither the open's failure at the request's end nor
// anything else. Once the device answers, the worker ends by itself and frees its object.
//
// Rows: every stop whose worker waits for a device before its first picture. The own
// protocol's streams and playbacks make their URL themselves and open their sessions without
// waiting, and a Vyr binary-family stream only starts its connection: no row of theirs.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "NET_CU_API.h"
#include "base/testing/thread_sleeps.h"
#include "base/testing/wait_until.h"
#include "net_cu_events.h"
#include "net_cu_handles.h"
#include "net_cu_threads.h"
#include "net_cu_worker.h"
#include "onvif_sim.h"
#include "vyrsim.h"

namespace {

using base::testing::wait_until;

// ---- the worker alone ---------------------------------------------------------------------

// A gate the test opens: what a body or a callback waits at (a device that holds, a callback
// that takes its time), whatever the stop.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> reached{false};
    void wait() {
        reached = true;
        opened.wait();
    }
};

// Stop, run on a thread of its own so the test sees whether it returned; its thread id.
struct Stopper {
    std::atomic<bool> returned{false};
    std::atomic<pid_t> tid{0};
    std::jthread thread;
    explicit Stopper(netcu::Worker& w)
        : thread([this, &w] {
              tid = pid_t(syscall(SYS_gettid));
              w.Stop();
              returned = true;
          }) {}
};

// The body waits for the device (the gate) and ignores the stop meanwhile: the stop returns at
// once. The callback the body makes after its request ended is not made, and the object goes
// once the body has returned.
TEST(NetCuWorker, AStopDoesNotWaitForABodyThatWaitsForTheDevice) {
    auto owner = std::make_shared<int>();
    std::weak_ptr<int> alive = owner;
    netcu::Worker worker;
    Gate device;
    std::atomic<int> called{0};
    std::atomic<bool> body_done{false};
    worker.Start(owner, [&] {
        worker.AwaitDevice([&] { device.wait(); });
        worker.CallOut([&] { ++called; });
        body_done = true;
    });
    ASSERT_TRUE(wait_until([&] { return device.reached.load(); }));
    owner.reset();  // the body holds its object now
    {
        Stopper stop(worker);
        EXPECT_TRUE(wait_until([&] { return stop.returned.load(); }))
            << "the stop waited for the device";
        device.open.set_value();
    }
    EXPECT_TRUE(wait_until([&] { return body_done && alive.expired(); }));
    EXPECT_EQ(called, 0) << "a callback after the stop returned";
    EXPECT_EQ(netcu::destroyed_while_running(), 0);
    netcu::threads().wait();
}

// Any other step of the body (a picture handed to the play control), and a callback of the
// body under way on another thread, end before the stop returns: the stop is asked for while
// each waits at its gate, and returns only after the gate opened.
TEST(NetCuWorker, AStopWaitsForTheBodyAndForACallbackUnderWay) {
    for (const bool in_body : {true, false}) {
        SCOPED_TRACE(in_body ? "the body" : "a callback under way");
        auto owner = std::make_shared<int>();
        netcu::Worker worker;
        Gate gate;
        std::atomic<bool> ended{false};
        worker.Start(owner, [&] {
            if (!in_body) return;
            gate.wait();
            ended = true;
        });
        std::jthread caller;
        if (!in_body)
            caller = std::jthread([&] {
                worker.CallOut([&] {
                    gate.wait();
                    ended = true;
                });
            });
        ASSERT_TRUE(wait_until([&] { return gate.reached.load(); }));
        Stopper stop(worker);
        // The stop sleeps, waiting: the gate opens only then.
        ASSERT_TRUE(wait_until(
            [&] { return stop.returned || (stop.tid && base::testing::thread_sleeps(stop.tid)); }));
        gate.open.set_value();
        ASSERT_TRUE(wait_until([&] { return stop.returned.load(); }));
        EXPECT_TRUE(ended) << "the stop returned before the end";
    }
    netcu::threads().wait();
}

// ---- the exports, against devices that hold the request -----------------------------------

enum class Row { OnvifLive, VyrLive, VyrPlayback };

std::string row_name(const testing::TestParamInfo<Row>& info) {
    static const char* const names[] = {"OnvifLiveStream", "VyrLiveStream", "VyrPlayback"};
    return names[int(info.param)];
}

// What the library logs when the request of the row ends unanswered. The Vyr SDK ends its
// request after 8 s whatever the log-in's time-out; an ONVIF request waits the log-in's
// time-out, longer than the test waits for the stop.
const char* GaveUpLine(Row row) {
    switch (row) {
        case Row::VyrLive:
            return "ZoltStreamOpen return null";
        case Row::VyrPlayback:
            return "ZoltRecOpen4Time return null";
        default:
            return nullptr;
    }
}

class NetCuStop : public testing::TestWithParam<Row> {
protected:
    void TearDown() override {
        if (onvif_) onvif_->hold_requests(false);
        vyr_.HoldParamAnswers(false);
        if (device_) NET_CU_LOGOUT(device_);
        NET_CU_RELEASE();
        if (onvif_) onvif_->stop();
        vyr_.Stop();
    }
    // The device of the row, logged in.
    void LogIn() {
        _NET_CU_LOGIN_INFO info{};
        strcpy(info.Address, "127.0.0.1");
        strcpy(info.UserName, "admin");
        strcpy(info.Password, "s3cret");
        // Longer than any wait here: a request the device holds is still under way when the
        // stop returns (the Vyr SDK's own request time-out is 8 s).
        info.TimeoutS = 60;
        info.User = &events_;
        info.EventCallback = &Events::on_event;
        if (GetParam() == Row::OnvifLive) {
            OnvifSimConfig cfg;
            cfg.host = "127.0.0.1";
            cfg.password = "s3cret";
            cfg.stream_uris = {"rtsp://127.0.0.1:9/h264", "rtsp://127.0.0.1:9/h264"};
            onvif_ = std::make_unique<OnvifSim>(cfg);
            ASSERT_TRUE(onvif_->start());
            info.ProtocolType = NET_CU_PROTOCOL_ONVIF;
            info.Port = uint16_t(onvif_->port());
        } else {
            vyrsim::Options o;
            o.password = "s3cret";
            ASSERT_TRUE(vyr_.Start(o));
            info.ProtocolType = NET_CU_PROTOCOL_VYR;
            info.VyrFamily = 0;  // the XML family asks the device for its URLs
            info.Port = uint16_t(vyr_.options().xml_port);
        }
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
        ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, 1, 30000));
    }
    void Hold(bool on) {
        if (onvif_)
            onvif_->hold_requests(on);
        else
            vyr_.HoldParamAnswers(on);
    }
    int Held() { return onvif_ ? onvif_->requests_held() : vyr_.ParamAnswersHeld(); }

    std::unique_ptr<OnvifSim> onvif_;
    vyrsim::Sim vyr_;
    NET_CU_HANDLE device_ = 0;
    Events events_;
};

TEST_P(NetCuStop, TheStopReturnsWhileTheDeviceHoldsTheRequestAndNothingFollows) {
    LogLines log;
    LogIn();
    Hold(true);
    StreamEvents heard;
    NET_CU_HANDLE h = 0;
    const bool playback = GetParam() == Row::VyrPlayback;
    const netcu::Kind kind = playback ? netcu::Kind::Playback : netcu::Kind::Stream;
    if (playback) {
        _NET_CU_RECORD_PLAY_INFO p{};
        p.Channel = 1;
        p.BeginTime = 1796083200;
        p.EndTime = 1796083200 + 3600;
        p.Callback = &StreamEvents::on_stream;
        p.User = &heard;
        ASSERT_EQ(NET_CU_START_RECORD_PLAY(device_, &p, &h), 1);
    } else {
        _NET_CU_PREVIEW_INFO p{};
        p.StreamCallback = &StreamEvents::on_stream;
        p.StreamUser = &heard;
        p.RawData = 1;
        p.RawCallback = &StreamEvents::on_raw;
        p.RawUser = &heard;
        ASSERT_EQ(NET_CU_START_PREVIEW(device_, &p, &h), 1);
    }
    std::weak_ptr<netcu::Object> object = netcu::handles().find(h, kind);
    ASSERT_FALSE(object.expired());
    // The device has read the stream's request and keeps its answer.
    ASSERT_TRUE(wait_until([&] { return Held() >= 1; }, std::chrono::seconds(30)));

    std::atomic<bool> returned{false};
    std::jthread stop([&] {
        playback ? NET_CU_STOP_RECORD_PLAY(h) : NET_CU_STOP_PREVIEW(h);
        returned = true;
    });
    const bool in_time = wait_until([&] { return returned.load(); }, std::chrono::seconds(30));
    // Whether the library had given up on the request by the time the stop returned: a stop
    // that waits for the request returns only after that.
    const char* gave_up = GaveUpLine(GetParam());
    const bool ended = gave_up && log.said(gave_up);
    const int held = Held();
    // A Vyr device that never answers: the SDK gives its request up (8 s), and the stream's
    // failure to open that follows must not reach the caller, who stopped it.
    if (gave_up) {
        EXPECT_TRUE(wait_until([&] { return log.said(gave_up); }, std::chrono::seconds(60)));
    }
    Hold(false);
    stop.join();
    EXPECT_TRUE(in_time) << "the stop waited for the device";
    EXPECT_GE(held, 1) << "the device let go of the request before the stop returned";
    EXPECT_FALSE(ended) << "the stop returned only once the request had ended";

    // The device answers (or the SDK gave up): the worker goes on, ends by itself and frees
    // the stream, and the caller hears nothing of it.
    EXPECT_TRUE(wait_until([&] { return object.expired(); }, std::chrono::seconds(60)))
        << "the stream's worker did not end";
    netcu::threads().wait();
    std::lock_guard<std::mutex> g(heard.m);
    EXPECT_TRUE(heard.codes.empty()) << heard.codes.front();
    EXPECT_EQ(heard.frames, 0);
    EXPECT_EQ(netcu::destroyed_while_running(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, NetCuStop,
                         testing::Values(Row::OnvifLive, Row::VyrLive, Row::VyrPlayback), row_name);

}  // namespace
