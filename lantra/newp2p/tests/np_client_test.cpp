// The newp2p client calls against the simulated platform and camera in this process, over
// the in-process transport: log-ins and their refusals, a device that breaks the search's
// bounds, plays replacing each other in a window, and the loss of the link. The flows over
// real P2P sessions through NATs are lantra's network tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "base/testing/wait_until.h"
#include "glnk_link.h"
#include "glnk_memory_transport.h"
#include "newp2p.h"
#include "np_camera.h"
#include "np_msg.h"
#include "np_platform.h"
#include "np_session.h"
#include "testing/np_test_support.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

using namespace nptest;

const char* const kPlatformId = "PLAT-000001-ABCDE";
const char* const kCameraId = "QVXA-000501-ABCDE";
const char* const kKey = "8133920567";

class NewP2PClient : public testing::Test {
protected:
    void SetUp() override {
        transport_ = std::make_shared<glnk::MemoryTransport>();
        glnk::set_default_transport(transport_);
        settings_ = std::string(SUITE_BINARY_DIR) + "/newp2p-" + std::to_string(getpid()) + ".ini";
        WriteSettings(kKey);
        setenv("NEWP2P_CONFIG", settings_.c_str(), 1);
        platform_ = std::make_unique<newp2psim::Platform>(
            transport_, newp2psim::PlatformConfig{kPlatformId, kKey, {"operator"}});
        ASSERT_EQ(platform_->Start(""), 0);
    }
    void TearDown() override {
        for (auto c : contexts_) NEWP2P_ReleaseNewP2P(c);
        if (camera_) camera_->Stop();
        platform_->Stop();
        glnk::set_default_transport(nullptr);
        unsetenv("NEWP2P_CONFIG");
        unlink(settings_.c_str());
    }
    void WriteSettings(const std::string& key) {
        std::ofstream(settings_) << "platform_id=" << kPlatformId << "\nkey=" << key << "\n";
    }
    void StartCamera(std::vector<newp2psim::Recording> recordings = {},
                     newp2psim::Impostor impostor = newp2psim::Impostor::none) {
        camera_.reset();
        newp2psim::CameraConfig c;
        c.impostor = impostor;
        c.id = kCameraId;
        c.user = "admin";
        c.password = "p2p-pass";
        camera_clip0_ = testclips::h264(320, 240, 1.0);
        c.streams[0] = {camera_clip0_, 320, 240};
        c.streams[1] = {testclips::h264(160, 120, 1.0), 160, 120};
        mixed_clip_ = testclips::h264(192, 144, 1.0);
        c.mixed = {mixed_clip_, 192, 144};
        c.recordings = std::move(recordings);
        camera_ = std::make_unique<newp2psim::Camera>(transport_, c);
        ASSERT_TRUE(camera_->Load());
        ASSERT_EQ(camera_->Start(""), 0);
    }
    NEWP2P_CONTEXT Create(Statuses* statuses, const std::string& password = "p2p-pass") {
        p2p_create_param_t p;
        p.platform_user = "operator";
        p.platform_address = "203.0.113.1";
        p.device_id = kCameraId;
        p.device_user = "admin";
        p.device_password = password;
        p.client_version = "1.0.0.1";
        p.callback = &Statuses::Callback;
        p.context = statuses;
        NEWP2P_CONTEXT c = NEWP2P_CreateNewP2P(&p);
        if (c) contexts_.push_back(c);
        return c;
    }
    // A context logged in to the platform and the camera.
    NEWP2P_CONTEXT LoggedIn(Statuses* statuses) {
        NEWP2P_CONTEXT c = Create(statuses);
        if (!c || !statuses->Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000) ||
            NEWP2P_LoginDev(c, 0) != 0)
            return 0;
        return c;
    }

    // How far the middle of a 320x240 picture of stream 0 lies from the clip's pictures: the
    // channel's name is drawn across it while shown (about 25 with the name, below 1 without).
    static double NameRegionDifference(const window::Picture& p,
                                       const std::vector<std::vector<uint32_t>>& stream0) {
        double best = 255;
        for (const auto& r : stream0) {
            uint64_t diff = 0;
            for (int y = 114; y < 126; ++y)
                for (int x = 130; x < 190; ++x)
                    for (int shift : {0, 8, 16})
                        diff += uint64_t(std::abs(int((p.at(x, y) >> shift) & 0xFF) -
                                                  int((r[size_t(y * 320 + x)] >> shift) & 0xFF)));
            best = std::min(best, double(diff) / (12 * 60 * 3));
        }
        return best;
    }

    std::shared_ptr<glnk::MemoryTransport> transport_;
    std::string settings_;
    std::unique_ptr<newp2psim::Platform> platform_;
    std::unique_ptr<newp2psim::Camera> camera_;
    std::string mixed_clip_, camera_clip0_;
    std::vector<NEWP2P_CONTEXT> contexts_;
    // Every callback's statuses live until TearDown released the contexts: a client's thread
    // may still report after the test body has returned.
    std::deque<Statuses> statuses_;
    Statuses& NewStatuses() { return statuses_.emplace_back(); }
};

// The platform log-in reports 4096; a refused key reports -2 once and is not tried again;
// the device log-in proves the password, and a refused one reports -3; a channel the device
// does not have is refused; PTZ commands reach the camera, unknown ones are refused.
TEST_F(NewP2PClient, LogInsAndTheirRefusals) {
    StartCamera();
    Statuses& ok = NewStatuses();
    NEWP2P_CONTEXT c = Create(&ok);
    ASSERT_NE(c, 0u);
    EXPECT_NE(NEWP2P_LoginDev(c, 0), 0) << "no device log-in before the platform's";
    ASSERT_TRUE(ok.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000));
    EXPECT_EQ(platform_->Stats().logins, 1);

    Statuses& wrong = NewStatuses();
    NEWP2P_CONTEXT bad = Create(&wrong, "p2p-past");
    ASSERT_NE(bad, 0u);
    ASSERT_TRUE(wrong.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000));
    EXPECT_NE(NEWP2P_LoginDev(bad, 0), 0);
    EXPECT_TRUE(wrong.Wait(NEWP2P_STATUS_DEVICE_LOST, 5000));
    EXPECT_EQ(camera_->Stats().refused_logins, 1);
    EXPECT_NE(NEWP2P_LoginDev(c, 9), 0);  // the camera has four channels
    EXPECT_EQ(camera_->Stats().refused_logins, 2);

    ASSERT_EQ(NEWP2P_LoginDev(c, 0), 0);
    newp2p_stream_types_t types{};
    ASSERT_EQ(NEWP2P_GetStreamType(c, &types), 0);
    EXPECT_EQ(types.offered[0], 1);
    EXPECT_EQ(types.offered[1], 1);
    EXPECT_EQ(types.offered[2], 0);
    EXPECT_EQ(types.channels, 4);
    EXPECT_EQ(NEWP2P_CtrlPtz(c, 1, 3), 0);
    EXPECT_EQ(NEWP2P_CtrlPtz(c, 2, 21), 0);
    EXPECT_NE(NEWP2P_CtrlPtz(c, 1, 40), 0);
    EXPECT_NE(NEWP2P_CtrlPtz(c, 7, 3), 0);
    EXPECT_EQ(camera_->PtzLog(), (std::vector<std::pair<int, int>>{{1, 3}, {2, 21}}));

    WriteSettings("8133920568");
    Statuses& refused = NewStatuses();
    ASSERT_NE(Create(&refused), 0u);
    EXPECT_TRUE(refused.Wait(NEWP2P_STATUS_PLATFORM_LOST, 10000));
    // A refused log-in is final: nothing more reaches the platform (the retry period is 2 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(platform_->Stats().refused_logins, 1);
    EXPECT_EQ(refused.Count(NEWP2P_STATUS_PLATFORM_LOGGED_IN), 0);
}

// Search items are taken up to the number the device announced, which is at most the number
// asked for: a device that announces more, or sends one item more than it announced (in one
// batch or in a later one), breaks the protocol. The search fails, the session is ended (-3)
// and nothing is written past what was asked for; exactly the announced items are taken.
TEST_F(NewP2PClient, SearchItemsAreTakenUpToTheAnnouncedCount) {
    struct Case {
        const char* name;
        uint32_t asked, found, announced;
        std::vector<uint32_t> batches;
        bool taken;
    };
    const Case cases[] = {
        {"announces one more than asked", 5, 6, 6, {6}, false},
        {"one item more than announced", 5, 9, 5, {6}, false},
        {"the announced items", 5, 9, 5, {5}, true},
        {"one more in a later batch", 100, 70, 70, {64, 7}, false},
        {"the announced items in two batches", 100, 70, 70, {64, 6}, true},
    };
    std::array<uint8_t, np::kMacSize> secret;
    ASSERT_TRUE(np::device_secret("p2p-pass", "admin", &secret));
    std::atomic<const Case*> current{nullptr};
    std::atomic<bool> stop{false};
    std::thread rogue([&] {
        while (!stop) {
            int s = transport_->Listen(kCameraId, 1);
            if (s < 0) continue;
            glnk::Link link(transport_, s, np::framing());
            np::Hello hello;
            EXPECT_TRUE(np::random_bytes(hello.nonce, np::kNonceSize));
            link.Send(glnk::kControlChannel, np::kHello, np::put_hello(hello));
            uint16_t type;
            std::vector<uint8_t> body;
            np::DeviceLogin login;
            if (link.ReceiveWithin(glnk::kControlChannel, 5000, &type, &body) !=
                    glnk::Link::kMessage ||
                !np::get_device_login(body, &login))
                continue;
            // It knows the secret: its answer proves it, so the client goes on to search.
            np::DeviceAuth auth{np::kAuthOk, 1, {}};
            EXPECT_TRUE(
                np::device_answer_proof(secret, login.nonce, hello.nonce, "admin", auth.proof));
            link.Send(glnk::kControlChannel, np::kDeviceAuth, np::put_device_auth(auth));
            while (!stop) {
                auto r = link.ReceiveWithin(glnk::kControlChannel, 200, &type, &body);
                if (r == glnk::Link::kIdle) continue;
                if (r != glnk::Link::kMessage) break;
                // Keep-alives are answered: the session ends only by what the client refuses.
                if (type == np::kKeepalive)
                    link.Send(glnk::kControlChannel, np::kKeepaliveResp, np::put_words({1}));
                if (type != np::kSearch) continue;
                const Case& c = *current.load();
                np::SearchAnswer a{0, c.found, c.announced};
                link.Send(glnk::kControlChannel, np::kSearchAnswer, np::put_search_answer(a));
                uint32_t next = 0;
                for (uint32_t n : c.batches) {
                    std::vector<np::Item> items;
                    for (uint32_t i = 0; i < n; ++i, ++next)
                        items.push_back(np::Item{1000u * (next + 1), 1000u * (next + 1) + 500, {}});
                    link.Send(glnk::kControlChannel, np::kSearchItems,
                              np::put_items(items.data(), items.size()));
                }
            }
        }
    });
    Statuses& st = NewStatuses();
    NEWP2P_CONTEXT c = Create(&st);
    ASSERT_NE(c, 0u);
    ASSERT_TRUE(st.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000));
    for (const Case& k : cases) {
        current = &k;
        size_t heard = st.Size();
        ASSERT_EQ(NEWP2P_LoginDev(c, 0), 0) << k.name;
        auto page = std::make_unique<p2p_record_page_t>();
        page->end_s = 100;
        page->max_results = k.asked;
        page->items[k.asked].start_ms = 77;  // the item after the ones asked for
        int r = NEWP2P_GetRecordStart(c, page.get(), nullptr, nullptr);
        if (k.taken) {
            EXPECT_EQ(r, 0) << k.name;
            EXPECT_EQ(page->count, k.found) << k.name;
            for (uint32_t i = 0; i < k.announced; ++i)
                EXPECT_EQ(page->items[i].start_ms, 1000u * (i + 1)) << k.name << " " << i;
        } else {
            EXPECT_NE(r, 0) << k.name;
            EXPECT_EQ(page->count, 0u) << k.name;
            EXPECT_TRUE(st.Wait(NEWP2P_STATUS_DEVICE_LOST, 10000, nullptr, nullptr, heard))
                << k.name;
        }
        EXPECT_EQ(page->items[k.asked].start_ms, 77u) << k.name;
    }
    stop = true;
    rogue.join();
}

// Whoever answers for the device id proves the secret before the client believes it: an
// impostor that guesses, or sends again the answer of an earlier session, is refused at the
// log-in (-3); one that answers the media sessions only is refused before the client opens
// anything there (no media taken, the play reports -1).
TEST_F(NewP2PClient, AnImpostorDeviceIsRefusedBeforeAnyMedia) {
    using newp2psim::Impostor;
    for (Impostor impostor : {Impostor::guessing, Impostor::replaying}) {
        StartCamera({}, impostor);
        Statuses& st = NewStatuses();
        NEWP2P_CONTEXT c = Create(&st);
        ASSERT_NE(c, 0u);
        ASSERT_TRUE(st.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000));
        // The replaying impostor records this honest session first.
        if (impostor == Impostor::replaying) {
            ASSERT_EQ(NEWP2P_LoginDev(c, 0), 0);
        }
        EXPECT_NE(NEWP2P_LoginDev(c, 0), 0) << int(impostor);
        EXPECT_TRUE(st.Wait(NEWP2P_STATUS_DEVICE_LOST, 5000)) << int(impostor);
        EXPECT_EQ(camera_->Stats().impostor_answers, 1) << int(impostor);
        newp2p_stream_types_t types{};
        EXPECT_NE(NEWP2P_GetStreamType(c, &types), 0) << "no device session is left";
        // Released before its status target goes.
        EXPECT_EQ(NEWP2P_ReleaseNewP2P(c), 0);
        contexts_.pop_back();
    }

    StartCamera({}, Impostor::guessing_on_media);
    Statuses& st = NewStatuses();
    NEWP2P_CONTEXT c = LoggedIn(&st);
    ASSERT_NE(c, 0u);
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240});
    Statuses& live = NewStatuses();
    ASSERT_EQ(NEWP2P_RealPlayStart(c, {w->handle(), 1, 1, 0, 0}, &Statuses::Callback, &live), 0);
    EXPECT_TRUE(live.Wait(NEWP2P_STATUS_PLAY_FAILED, 15000));
    EXPECT_EQ(camera_->Stats().impostor_answers, 1);
    EXPECT_EQ(camera_->Stats().opens, 0);
    EXPECT_EQ(w->picture_count(), 0u);
    EXPECT_EQ(live.Count(NEWP2P_STATUS_PLAYING), 0);
    NEWP2P_RealPlayStop(c, w->handle());
    w->close();
}

// A start into a window that shows a play stops that play; stopping one window leaves the
// other playing; the loss of the link ends the device session (-3) and each play (-10).
TEST_F(NewP2PClient, PlaysReplaceEachOtherAndEndWithTheLink) {
    StartCamera();
    Statuses& st = NewStatuses();
    NEWP2P_CONTEXT c = LoggedIn(&st);
    ASSERT_NE(c, 0u);
    auto a = window::create<window::RecordingWindow>(window::Size{192, 144}, 8);
    auto b = window::create<window::RecordingWindow>(window::Size{320, 240});
    Statuses& live_a = NewStatuses();
    Statuses& live_b = NewStatuses();
    ASSERT_EQ(NEWP2P_RealPlayStart(c, {a->handle(), 1, 5, 2, 1}, &Statuses::Callback, &live_a), 0);
    Heard started;
    ASSERT_TRUE(live_a.Wait(NEWP2P_STATUS_PLAYING, 10000, nullptr, &started));
    EXPECT_EQ(started.window, a->handle());
    EXPECT_EQ(started.record.window, a->handle());
    EXPECT_EQ(started.record.kind, NEWP2P_PLAY_LIVE);
    EXPECT_EQ(started.record.pane, 5);
    EXPECT_EQ(started.record.stream, 1);
    EXPECT_EQ(started.record.channel, 2);
    ASSERT_TRUE(a->wait_pictures(3, 10000));
    EXPECT_NE(NEWP2P_GetPlayState(c), 0);

    // The combined picture replaces the live play in window a: from then on every picture
    // there is the combined one (the live stream, 160x120, would show scaled).
    ASSERT_EQ(NEWP2P_MixingRealPlayStart(c, {0, 4, 0, a->handle()}), 0);
    EXPECT_NE(NEWP2P_RealPlayStop(c, a->handle()), 0) << "no live play is left in a";
    ASSERT_TRUE(st.Wait(NEWP2P_STATUS_PLAYING, 10000, a->handle()));
    size_t shown = a->picture_count();
    ASSERT_TRUE(a->wait_pictures(shown + 20, 10000));
    auto reference = testclips::reference_rgb(mixed_clip_, 192, 144);
    ASSERT_EQ(reference.size(), 25u);
    for (const auto& p : a->pictures()) EXPECT_LT(closest(*p, reference), 3.0);

    ASSERT_EQ(NEWP2P_RealPlayStart(c, {b->handle(), 1, 1, 0, 0}, &Statuses::Callback, &live_b), 0);
    ASSERT_TRUE(live_b.Wait(NEWP2P_STATUS_PLAYING, 10000));
    const auto stream0 = testclips::reference_rgb(camera_clip0_, 320, 240);
    for (bool show : {false, true}) {
        ASSERT_EQ(NEWP2P_SetShowChannel(c, show ? 1 : 0), 0);
        size_t before = b->picture_count();
        ASSERT_TRUE(b->wait_pictures(before + 5, 10000));
        double d = NameRegionDifference(*b->last_picture(), stream0);
        if (show)
            EXPECT_GT(d, 12.0);  // about 25 with the name, below 1 without
        else
            EXPECT_LT(d, 3.0);
    }
    EXPECT_NE(NEWP2P_SetShowChannel(c, 2), 0);
    EXPECT_EQ(NEWP2P_MixingRealPlayStop(c, a->handle()), 0);
    shown = b->picture_count();
    EXPECT_TRUE(b->wait_pictures(shown + 10, 10000)) << "b plays on after a stopped";

    transport_->Cut();
    EXPECT_TRUE(st.Wait(NEWP2P_STATUS_DEVICE_LOST, 15000));
    EXPECT_TRUE(live_b.Wait(NEWP2P_STATUS_PLAY_ENDED, 15000, b->handle()));
    EXPECT_TRUE(eventually([&] { return NEWP2P_GetPlayState(c) == 0; }, 5000));
    EXPECT_EQ(NEWP2P_RealPlayStop(c, b->handle()), 0);  // the ended play is still stopped
    a->close();
    b->close();
}

// The calls for one play's window act on that play alone, though another shows the same
// channel and stream: its channel name (the other stays without, and so do plays started
// later) and its stream switch (the other hears nothing and keeps its stream). A window whose
// play shows another stream, or no play, is refused.
TEST_F(NewP2PClient, OneWindowsNameAndStreamLeaveTheOthers) {
    StartCamera();
    Statuses& st = NewStatuses();
    NEWP2P_CONTEXT c = LoggedIn(&st);
    ASSERT_NE(c, 0u);
    auto a = window::create<window::RecordingWindow>(window::Size{320, 240});
    auto b = window::create<window::RecordingWindow>(window::Size{320, 240});
    auto idle = window::create<window::RecordingWindow>(window::Size{320, 240});
    Statuses& live_a = NewStatuses();
    Statuses& live_b = NewStatuses();
    ASSERT_EQ(NEWP2P_RealPlayStart(c, {a->handle(), 1, 0, 0, 0}, &Statuses::Callback, &live_a), 0);
    ASSERT_EQ(NEWP2P_RealPlayStart(c, {b->handle(), 1, 1, 0, 0}, &Statuses::Callback, &live_b), 0);
    ASSERT_TRUE(live_a.Wait(NEWP2P_STATUS_PLAYING, 10000));
    ASSERT_TRUE(live_b.Wait(NEWP2P_STATUS_PLAYING, 10000));

    const auto stream0 = testclips::reference_rgb(camera_clip0_, 320, 240);
    ASSERT_EQ(NEWP2P_SetShowChannelIn(c, b->handle(), 1), 0);
    for (auto* w : {a.get(), b.get()}) {
        size_t before = w->picture_count();
        ASSERT_TRUE(w->wait_pictures(before + 5, 10000));
    }
    EXPECT_GT(NameRegionDifference(*b->last_picture(), stream0), 12.0);
    EXPECT_LT(NameRegionDifference(*a->last_picture(), stream0), 3.0);
    EXPECT_NE(NEWP2P_SetShowChannelIn(c, idle->handle(), 1), 0);

    const size_t heard_a = live_a.Size(), heard_b = live_b.Size();
    EXPECT_NE(NEWP2P_ChangeVideoIn(c, b->handle(), 1, 2, 0), 0) << "b shows stream 0";
    EXPECT_NE(NEWP2P_ChangeVideoIn(c, idle->handle(), 1, 0, 0), 0);
    ASSERT_EQ(NEWP2P_ChangeVideoIn(c, b->handle(), 1, 0, 0), 0);
    Heard switched;
    ASSERT_TRUE(live_b.Wait(NEWP2P_STATUS_PLAYING, 10000, b->handle(), &switched, heard_b));
    EXPECT_EQ(switched.record.stream, 1);
    size_t before = a->picture_count();
    ASSERT_TRUE(a->wait_pictures(before + 25, 10000));
    EXPECT_EQ(live_a.Size(), heard_a) << "a was not restarted";
    EXPECT_LT(closest(*a->last_picture(), stream0), 3.0) << "a shows stream 0 still";

    // A play started later takes the context's setting: no name.
    NEWP2P_RealPlayStop(c, a->handle());
    ASSERT_EQ(NEWP2P_RealPlayStart(c, {a->handle(), 1, 0, 0, 0}, &Statuses::Callback, &live_a), 0);
    ASSERT_TRUE(live_a.Wait(NEWP2P_STATUS_PLAYING, 10000, a->handle(), nullptr, heard_a));
    before = a->picture_count();
    ASSERT_TRUE(a->wait_pictures(before + 5, 10000));
    EXPECT_LT(NameRegionDifference(*a->last_picture(), stream0), 3.0);
    NEWP2P_RealPlayStop(c, a->handle());
    NEWP2P_RealPlayStop(c, b->handle());
    a->close();
    b->close();
    idle->close();
}

// A playback's session outlives a late seek answer and a reader held up, as on a starved
// machine: the camera's control loop held past its own silence bound (an answer behind a media
// writer that waits for a slow client) reads the client's keep-alives and seek that waited
// meanwhile, so the seek fails (its answer came after the client stopped waiting), the play
// goes on where the camera moved, and the next seek is answered; a status callback that holds
// the play's reader past the client's silence bound leaves the play going on with what the
// camera sent meanwhile. Neither counted as the peer's silence and ended the play (-10).
TEST_F(NewP2PClient, APlaybackOutlivesALateSeekAnswerAndAHeldReader) {
    using base::testing::wait_until;
    using std::chrono::milliseconds;
    const int64_t day = 1767225600;  // 2026-01-01 00:00 UTC
    StartCamera({{day, day + 3600}});
    struct Holding {
        Statuses* statuses;
        std::atomic<int> hold_ms{0};  // the next "playing" status holds the reader this long
        static void Callback(HWND window, int status, p2p_status_t* record, void* context) {
            auto* self = static_cast<Holding*>(context);
            Statuses::Callback(window, status, record, self->statuses);
            if (status == NEWP2P_STATUS_PLAYING)
                std::this_thread::sleep_for(milliseconds(self->hold_ms.exchange(0)));
        }
    };
    Statuses& st = NewStatuses();
    Holding holding{&st};
    p2p_create_param_t p;
    p.platform_user = "operator";
    p.platform_address = "203.0.113.1";
    p.device_id = kCameraId;
    p.device_user = "admin";
    p.device_password = "p2p-pass";
    p.client_version = "1.0.0.1";
    p.callback = &Holding::Callback;
    p.context = &holding;
    NEWP2P_CONTEXT c = NEWP2P_CreateNewP2P(&p);
    ASSERT_NE(c, 0u);
    contexts_.push_back(c);
    ASSERT_TRUE(st.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 10000));
    ASSERT_EQ(NEWP2P_LoginDev(c, 0), 0);

    struct Case {
        const char* name;
        int seek_hold_ms, reader_hold_ms;
    };
    const Case cases[] = {
        {"the seek's answer comes past the camera's silence bound",
         newp2psim::Camera::kSilenceMs + 1500, 0},
        {"the first picture's status holds the reader past the client's silence bound", 0,
         np::kSilenceMs + 1500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240});
        int at = -1;
        auto position_in = [&](int64_t from, int64_t to) {
            return NEWP2P_GetRecordPlayTime(c, w->handle(), &at) == 0 && at >= from && at < to;
        };
        holding.hold_ms = k.reader_hold_ms;
        const size_t mark = st.Size();
        ASSERT_EQ(NEWP2P_PlayRecordStart(c, {0, day + 10, day + 3600, 10, 0, 0, 0, w->handle()}),
                  0);
        ASSERT_TRUE(st.Wait(NEWP2P_STATUS_PLAYING, 15000, w->handle(), nullptr, mark));
        ASSERT_TRUE(wait_until([&] { return holding.hold_ms == 0; }));
        // Past a held reader, pictures the camera sent meanwhile and after come in.
        size_t shown = w->picture_count();
        EXPECT_TRUE(w->wait_pictures(shown + 25, 15000 + k.reader_hold_ms));
        if (k.seek_hold_ms) {
            camera_->HoldNextSeekAnswer(k.seek_hold_ms);
            EXPECT_EQ(
                NEWP2P_SkipRecordStream(c, w->handle(),
                                        {int32_t(day + 1800), int32_t(day + 3600), 0, 0, 10, 0, 0}),
                -1)
                << "the answer came after the client stopped waiting";
            // The camera moved at once; the play runs on past the answer's time.
            const int64_t past_answer = day + 1800 + k.seek_hold_ms / 1000 + 3;
            EXPECT_TRUE(wait_until([&] { return position_in(past_answer, day + 1900); },
                                   milliseconds(k.seek_hold_ms + 15000)))
                << "at " << at - day;
        }
        EXPECT_EQ(NEWP2P_SkipRecordStream(
                      c, w->handle(), {int32_t(day + 600), int32_t(day + 3600), 0, 0, 10, 0, 0}),
                  0);
        EXPECT_TRUE(wait_until([&] { return position_in(day + 600, day + 660); }))
            << "at " << at - day;
        EXPECT_FALSE(st.Wait(NEWP2P_STATUS_PLAY_ENDED, 0, w->handle(), nullptr, mark));
        EXPECT_FALSE(st.Wait(NEWP2P_STATUS_PLAY_FAILED, 0, w->handle(), nullptr, mark));
        EXPECT_EQ(NEWP2P_PlayRecordStop(c, w->handle()), 0);
        w->close();
    }
}

// A client that does not keep up with the pictures (its media reader held, as on a starved
// host) while it reads its control channel: its seek is answered within the client's wait and
// the pictures of the new segment come from the new place once it reads again. The camera
// passes over pictures, up to the next key frame, for a client that leaves more than its bound
// unread, rather than queue its control answers (they share the link's write lock) behind a
// picture's send that waits for the client; before, the answer waited until that send gave up
// (5 s) and the pictures stopped with it.
TEST_F(NewP2PClient, AHeldMediaReadersSeekIsAnsweredInTimeAndPlaysFromTheNewPlace) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    const int64_t day = 1767225600;  // 2026-01-01 00:00 UTC
    // A session library's window: room for more than the camera's bound.
    transport_->SetQueueBytes(size_t(newp2psim::Camera::kBacklogBytes) * 3 / 2);
    StartCamera({{day, day + 3600}});
    std::array<uint8_t, np::kMacSize> secret{};
    ASSERT_TRUE(np::device_secret("p2p-pass", "admin", &secret));
    std::stop_source stop;
    auto link = np::open_session(transport_, kCameraId, 10000, stop.get_token());
    ASSERT_TRUE(link);
    uint32_t channels = 0;
    ASSERT_EQ(np::device_login(*link, "admin", secret, np::kMediaSession, 0, &channels),
              int(np::kAuthOk));
    np::PlaybackOpen open;
    open.start_s = uint64_t(day + 10);
    open.end_s = uint64_t(day + 3600);
    ASSERT_TRUE(link->Send(glnk::kControlChannel, np::kPlaybackOpen, np::put_playback_open(open)));
    uint16_t type = 0;
    std::vector<uint8_t> body;
    uint32_t v[3];
    ASSERT_EQ(link->ReceiveWithin(glnk::kControlChannel, 10000, &type, &body),
              glnk::Link::kMessage);
    ASSERT_EQ(type, np::kOpenAnswer);
    ASSERT_TRUE(np::get_words(body, v, 3));
    ASSERT_EQ(v[0], 0u);

    // The client's turn: a keep-alive every 2 s, the control channel's next message (into
    // *answer when it is the seek's), and, unless the media reader is held, one message of
    // the media channel (*picture when it is a picture).
    uint32_t beats = 0;
    auto beat_due = Clock::now();
    bool answered = false, held = false, took = false;
    uint32_t answer[2] = {};
    np::VideoHead picture;
    auto turn = [&] {
        if (Clock::now() >= beat_due) {
            beat_due += milliseconds(np::kKeepaliveMs);
            if (!link->Send(glnk::kControlChannel, np::kKeepalive, np::put_words({++beats})))
                return false;
        }
        glnk::Link::Result r = link->Receive(glnk::kControlChannel, held ? 20 : 0, &type, &body);
        if (r == glnk::Link::kMessage && type == np::kSeekAnswer) {
            if (!np::get_words(body, answer, 2)) return false;
            answered = true;
        } else if (r != glnk::Link::kIdle && r != glnk::Link::kMessage) {
            return false;
        }
        took = false;
        if (held) return true;
        r = link->Receive(glnk::kMediaChannel, 20, &type, &body);
        if (r == glnk::Link::kIdle || (r == glnk::Link::kMessage && type != np::kVideo))
            return true;
        took = r == glnk::Link::kMessage && np::get_video(body, &picture);
        return took;
    };
    const auto limit = milliseconds(base::testing::scaled_ms(10000));
    auto until = Clock::now() + limit;
    for (int pictures = 0; pictures < 10 && Clock::now() < until; pictures += took)
        ASSERT_TRUE(turn());
    // Held past what the camera sends in the bound's time (its pictures are 3 to 20 KiB, 25 a
    // second).
    held = true;
    for (auto to = Clock::now() + milliseconds(3000); Clock::now() < to;) ASSERT_TRUE(turn());
    np::Seek seek;
    seek.start_s = uint64_t(day + 1800);
    seek.end_s = uint64_t(day + 3600);
    ASSERT_TRUE(link->Send(glnk::kControlChannel, np::kSeek, np::put_seek(seek)));
    const auto sent = Clock::now();
    while (!answered && Clock::now() - sent < milliseconds(np::kAnswerMs + 3000))
        ASSERT_TRUE(turn());
    const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
    ASSERT_TRUE(answered);
    EXPECT_LT(waited.count(), np::kAnswerMs) << "the client had stopped waiting";
    ASSERT_EQ(answer[0], 0u);
    EXPECT_GT(camera_->Stats().passed_over, 0) << "the camera queued every picture";
    // Reading again: the pictures before the seek's segment are passed over; the first of the
    // new segment is a key frame of the new place.
    held = false;
    picture = {};
    until = Clock::now() + limit;
    while (picture.segment < answer[1] && Clock::now() < until) ASSERT_TRUE(turn());
    ASSERT_EQ(picture.segment, answer[1]);
    EXPECT_EQ(picture.key, 1u);
    EXPECT_GE(picture.record_ms, uint64_t(day + 1800) * 1000);
    EXPECT_LT(picture.record_ms, uint64_t(day + 1800 + 60) * 1000);
    link->Close();
}

}  // namespace
