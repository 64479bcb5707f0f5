// Starts and releases of the library with live devices: each cycle starts the library, logs in a
// device of each family served on loopback (own protocol, ONVIF, Vyr of both wire families),
// plays a live stream of each, an own-protocol and a Vyr playback, downloads a recording, stops
// everything, logs out and releases the library. What a cycle made goes with its release, and so
// does what the devices made for it: after five cycles of warm-up the process's heap in use and
// the thread stacks it keeps stay level over the next 45.
//
// The peers share the process, as they did where the growth was measured: every connection of
// the simulated devices had a thread that ended with the connection and was joined only at the
// simulator's stop, keeping its stack (8 MiB of address space and the pages it touched: five a
// cycle here, 225 over the 45 cycles; about 20 MB a minute of resident memory under a stress
// client's starts and stops). The library's own heap stayed level: a heap profile over 10 and
// 30 cycles differed by about 300 bytes a cycle, the ONVIF simulator's nonces within their
// window, and the Vyr simulator's record of every RTSP request it answered (its tests read it).
//
// The margin of the heap: 8 MiB over the 45 cycles, 180 KiB a cycle. What moves it while nothing
// is left behind: the RTSP client's buffer pools (each copy's, the library's and the Vyr SDK's)
// keep what a peak of frames in flight took, refilled a batch at a time (2.4 MiB for the pictures
// of these streams) and never given back; on a loaded machine a peak came after the warm-up in
// three runs of three (3 MiB in all), and not in a run alone (0.3 MiB, the simulators' records).
// Past it: a stream, playback or download of any cycle left with its play control, its queue or
// its session. The stacks: within glibc's cache of joined threads' stacks of where they were.
//
// About 25 s in the plain build on this machine (0.5 s a cycle).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/process_memory.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"
#include "window/testing/recording_window.h"

namespace {

// What an object of a cycle tells: raw frames, stream codes, the download's end.
struct Heard {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    bool opened = false;  // a playback's 304
    bool ended = false;   // a download's end
    int end_value = -1;
    static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        ++h->frames;
        h->cv.notify_all();
    }
    static void on_stream(void* user, int code, int) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        if (code == NET_CU_PLAYBACK_PLAYING) h->opened = true;
        h->cv.notify_all();
    }
    static void on_progress(int code, int value, void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        if (code == NET_CU_DOWNLOAD_END) {
            h->ended = true;
            h->end_value = value;
        }
        h->cv.notify_all();
    }
    template <class F>
    bool wait(F ok) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::milliseconds(base::testing::scaled_ms(15000)), ok);
    }
};

class NetCuMemory : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(own_.Start());
        own_.MakeDir("netcu_memory");
        camera_ = onvif_.Camera();
        ASSERT_NE(camera_, nullptr);
        ASSERT_TRUE(vyr_.Start());
        window_ = window::create<window::RecordingWindow>(window::Size{320, 240});
    }
    void TearDown() override {
        if (window_) window_->close();
    }

    // One cycle, from the start of the library to its release.
    void Cycle(int n) {
        ASSERT_EQ(NET_CU_INIT(), 1);
        std::vector<NET_CU_HANDLE> devices, objects;
        std::vector<std::unique_ptr<Heard>> heard;
        std::vector<std::unique_ptr<Events>> events;
        // Released however the cycle ends: the callbacks write into the records above.
        struct Release {
            std::vector<NET_CU_HANDLE>& devices;
            std::vector<NET_CU_HANDLE>& objects;
            ~Release() {
                for (NET_CU_HANDLE h : objects) netcu_peers::stop_handle(h);
                for (NET_CU_HANDLE d : devices) NET_CU_LOGOUT(d);
                NET_CU_RELEASE();
            }
        } release{devices, objects};
        const _NET_CU_LOGIN_INFO logins[] = {own_.Login(), onvif_.Login(*camera_),
                                             vyr_.Login(false), vyr_.Login(true)};
        for (const _NET_CU_LOGIN_INFO& l : logins) {
            events.push_back(std::make_unique<Events>());
            _NET_CU_LOGIN_INFO info = l;
            info.User = events.back().get();
            info.EventCallback = &Events::on_event;
            NET_CU_HANDLE d = 0;
            ASSERT_EQ(NET_CU_LOGIN(&info, &d), 1);
            devices.push_back(d);
        }
        for (size_t i = 0; i < devices.size(); ++i) {
            ASSERT_TRUE(events[i]->wait(NET_CU_EVENT_LOGGED_IN, 1, base::testing::scaled_ms(10000)))
                << "device " << i;
            heard.push_back(std::make_unique<Heard>());
            const NET_CU_HANDLE s =
                netcu_peers::start_raw_preview(devices[i], &Heard::on_raw, heard.back().get());
            ASSERT_NE(s, 0u) << "device " << i;
            objects.push_back(s);
        }
        const size_t lives = heard.size();
        // The own device's playback and the Vyr device's (XML family), shown in the window.
        for (const bool own : {true, false}) {
            heard.push_back(std::make_unique<Heard>());
            _NET_CU_RECORD_PLAY_INFO p{};
            p.Channel = own ? 0 : 1;
            p.BeginTime = own ? netcu_peers::OwnPeers::kT0 + 50 : netcu_peers::VyrPeers::kDay;
            p.EndTime = p.BeginTime + 3600;
            p.Window = window_->handle();
            p.Callback = &Heard::on_stream;
            p.User = heard.back().get();
            NET_CU_HANDLE h = 0;
            ASSERT_EQ(NET_CU_START_RECORD_PLAY(devices[own ? 0 : 2], &p, &h), 1);
            objects.push_back(h);
        }
        Heard& download = *heard.emplace_back(std::make_unique<Heard>());
        _NET_CU_DOWNLOAD_INFO info{};
        const std::string file = own_.dir + "/" + std::to_string(n) + ".mp4";
        snprintf(info.SavePath, sizeof info.SavePath, "%s", file.c_str());
        info.Channel = 1;
        snprintf(info.Entry.Property, sizeof info.Entry.Property, "rec");
        info.Entry.Size = own_.RecordingSize();
        info.User = &download;
        info.Callback = &Heard::on_progress;
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(devices[0], &info, &h), 1);
        objects.push_back(h);
        for (size_t i = 0; i < lives; ++i)
            EXPECT_TRUE(heard[i]->wait([&] { return heard[i]->frames >= 10; }))
                << "live stream " << i << ": " << heard[i]->frames << " frames";
        for (size_t i = lives; i < lives + 2; ++i)
            EXPECT_TRUE(heard[i]->wait([&] { return heard[i]->opened; })) << "playback " << i;
        EXPECT_TRUE(download.wait([&] { return download.ended; }));
        EXPECT_EQ(download.end_value, 0);
        unlink(file.c_str());
    }

    netcu_peers::OwnPeers own_;
    netcu_peers::OnvifPeers onvif_;
    OnvifSim* camera_ = nullptr;
    netcu_peers::VyrPeers vyr_;
    std::shared_ptr<window::RecordingWindow> window_;
};

TEST_F(NetCuMemory, FiftyStartsAndReleasesWithLiveDevicesLeaveTheProcessLevel) {
    constexpr int kWarmUp = 5, kCycles = 50;
    constexpr size_t kHeapMargin = 8 << 20;
    size_t heap = 0;
    int stacks = 0;
    for (int n = 0; n < kCycles && !HasFailure(); ++n) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        Cycle(n);
        if (n + 1 == kWarmUp) {
            heap = base::testing::heap_in_use();
            stacks = base::testing::stacks_kept();
        }
    }
    if (HasFailure()) return;
    const size_t heap_now = base::testing::heap_in_use();
    RecordProperty("heap_growth", std::to_string(long(heap_now) - long(heap)));
    EXPECT_LE(heap_now, heap + kHeapMargin) << "the heap in use grew by " << (heap_now - heap)
                                            << " bytes over " << (kCycles - kWarmUp) << " cycles";
    // A joined thread's stack may still be listed a moment after its joiner woke.
    int kept = 0;
    EXPECT_TRUE(base::testing::wait_until([&] {
        kept = base::testing::stacks_kept();
        return kept <= stacks + base::testing::kStackCache;
    })) << kept - stacks
        << " more thread stacks kept than after the warm-up";
}

}  // namespace
