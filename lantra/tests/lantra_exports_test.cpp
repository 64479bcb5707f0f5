// The P2P playback interface through its exports alone, with no P2P peer: the P2P type's
// gate, handles and their refusals, the start exports' checks, and local record files and
// pictures taken from them. Plays of a device are lantra_network_test.cpp's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <memory>
#include <thread>

#include "lantra.h"
#include "testing/np_test_support.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

using namespace nptest;

// A record file of two seconds (25 pictures a second, a key frame a second) as ffmpeg writes it.
std::string record_file() {
    return testclips::clip("lantra/record_2s.mp4",
                           "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                           "-c:v libx264 -preset ultrafast -bf 0 -g 25");
}

// A client handle with no reachable platform (its log-in keeps failing on loopback).
class LantraExports : public testing::Test {
protected:
    void SetUp() override {
        settings_ = std::string(SUITE_BINARY_DIR) + "/lantra-" + std::to_string(getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
        std::ofstream(settings_) << "platform_id=PLAT-000001-ABCDE\nkey=8133920567\n";
        setenv("NEWP2P_CONFIG", settings_.c_str(), 1);
        ASSERT_EQ(S_P2P_GetP2PType(), P2P_TYPE_NEWP2P) << "the default type is the client's";
        ASSERT_EQ(S_P2P_Initializ(), 0);
    }
    void TearDown() override {
        S_P2P_SetP2PType(P2P_TYPE_NEWP2P);
        if (h_) {
            EXPECT_EQ(S_P2P_ReleaseNewP2P(h_), 0);
        }
        S_P2P_DeInitialize();
        unsetenv("NEWP2P_CONFIG");
        unlink(settings_.c_str());
    }
    p2p_handle_t* Create() {
        p2p_create_param_t p = unreachable_client();
        int err = 1;
        p2p_handle_t* h = S_P2P_CreateNewP2P(&p, &err);
        EXPECT_EQ(err, h ? 0 : -1);
        return h;
    }

    std::string settings_;
    p2p_handle_t* h_ = nullptr;
};

// Every call but the type's own is refused with -2 while the type is not the client's (0 or
// any other value): nothing "succeeds" doing nothing.
TEST_F(LantraExports, TypeGatesEveryCall) {
    h_ = Create();
    ASSERT_NE(h_, nullptr);
    p2p_play_param_t play{};
    play.handle = h_;
    auto window = window::create<window::RecordingWindow>();
    play.live_window = play.mix_window = play.playback_window = play.file_window = window->handle();
    auto search = std::make_unique<p2p_record_search_t>();
    search->handle = h_;
    p2p_create_param_t device;
    uint8_t offered[3];
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"SetHwnd", [&] { return S_P2P_SetHwnd(h_, window->handle()); }},
        {"SetShowChannel", [&] { return S_P2P_SetShowChannel(h_, 0); }},
        {"SetDeviceParam", [&] { return S_P2P_SetDeviceParam(h_, &device); }},
        {"LoginDev", [&] { return S_P2P_LoginDev(h_, 0); }},
        {"LogOutDev", [&] { return S_P2P_LogOutDev(h_); }},
        {"GetStreamType", [&] { return S_P2P_GetStreamType(h_, offered); }},
        {"StopSearchRecordFile", [&] { return S_P2P_StopSearchRecordFile(h_); }},
        {"PlaybackCtrl", [&] { return S_P2P_PlaybackCtrl(h_, &play); }},
        {"SnapshotFromFile", [&] { return S_P2P_SnapshotFromFile(&play); }},
        {"RealPlayStart",
         [&] {
             int err = 5;
             EXPECT_EQ(S_P2P_RealPlayStart(&play, &err), nullptr);
             return err;
         }},
        {"MixingRealPlayStart",
         [&] {
             int err = 5;
             EXPECT_EQ(S_P2P_MixingRealPlayStart(&play, &err), nullptr);
             return err;
         }},
        {"PlayRecord",
         [&] {
             int err = 5;
             EXPECT_EQ(S_P2P_PlayRecord(&play, &err), nullptr);
             return err;
         }},
        {"OpenRecFile",
         [&] {
             int err = 5;
             EXPECT_EQ(S_P2P_OpenRecFile(&play, &err), nullptr);
             return err;
         }},
        {"StartSearchRecordFile",
         [&] {
             int err = 5;
             EXPECT_EQ(S_P2P_StartSearchRecordFile(search.get(), &err), nullptr);
             return err;
         }},
        {"CreateNewP2P",
         [&] {
             p2p_create_param_t p;
             int err = 5;
             EXPECT_EQ(S_P2P_CreateNewP2P(&p, &err), nullptr);
             return err;
         }},
    };
    for (int type : {0, 1, 3}) {
        ASSERT_EQ(S_P2P_SetP2PType(type), 0);
        EXPECT_EQ(S_P2P_GetP2PType(), type);
        for (const auto& c : calls) EXPECT_EQ(c.call(), P2P_ERR_TYPE) << c.name << " type " << type;
        EXPECT_EQ(S_P2P_GetPlayState(h_), 0);  // nothing plays without the client
    }
    ASSERT_EQ(S_P2P_SetP2PType(P2P_TYPE_NEWP2P), 0);
    // Back on the client: the same calls reach it (and fail there: no platform, no device).
    EXPECT_EQ(S_P2P_SetShowChannel(h_, 0), 0);
    EXPECT_EQ(S_P2P_LoginDev(h_, 0), P2P_ERR_HANDLE);
    window->close();
}

// Handles are ids: null, made-up, released and stale handles are refused with -1, a play's
// handle is no client handle, and a start without a window is -11 without a call.
TEST_F(LantraExports, HandlesAndStartChecks) {
    h_ = Create();
    ASSERT_NE(h_, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(h_), uintptr_t(UINT32_MAX));
    p2p_play_param_t play{};
    auto* made_up = reinterpret_cast<p2p_handle_t*>(uintptr_t(0x00130001));
    for (p2p_handle_t* bad : {static_cast<p2p_handle_t*>(nullptr), made_up}) {
        EXPECT_EQ(S_P2P_ReleaseNewP2P(bad), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_GetPlayState(bad), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_LoginDev(bad, 0), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_RealPlayStop(bad), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_StopRecord(bad), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_CloseRecFile(bad), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_CapturePicture(bad, &play), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_PlaybackCtrl(bad, &play), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_GetVersion(bad, 0), P2P_ERR_HANDLE);
        play.handle = bad;
        play.live_window = reinterpret_cast<HWND>(uintptr_t(1));
        int err = 5;
        EXPECT_EQ(S_P2P_RealPlayStart(&play, &err), nullptr);
        EXPECT_EQ(err, P2P_ERR_HANDLE);
    }
    // No play started: nothing to stop, no current window.
    EXPECT_EQ(S_P2P_RealPlayStop(h_), P2P_ERR_HANDLE);
    EXPECT_EQ(S_P2P_RefreshHandle(h_), P2P_ERR_HANDLE);
    EXPECT_EQ(S_P2P_PlayNextRecord(h_, &play), 0);

    const struct {
        const char* name;
        p2p_handle_t* (*start)(p2p_play_param_t*, int*);
    } starts[] = {{"RealPlayStart", &S_P2P_RealPlayStart},
                  {"MixingRealPlayStart", &S_P2P_MixingRealPlayStart},
                  {"PlayRecord", &S_P2P_PlayRecord},
                  {"OpenRecFile", &S_P2P_OpenRecFile}};
    auto window = window::create<window::RecordingWindow>();
    for (const auto& s : starts) {
        p2p_play_param_t p{};
        p.handle = h_;
        int err = 5;
        EXPECT_EQ(s.start(&p, &err), nullptr) << s.name;
        EXPECT_EQ(err, P2P_ERR_NO_WINDOW) << s.name;
        // With a window, but no device logged in (and no file): the client refuses.
        p.live_window = p.mix_window = p.playback_window = p.file_window = window->handle();
        p.file_path2 = "/nonexistent/record.mp4";
        err = 5;
        EXPECT_EQ(s.start(&p, &err), nullptr) << s.name;
        EXPECT_EQ(err, P2P_ERR_HANDLE) << s.name;
    }
    EXPECT_EQ(S_P2P_DeleteMapHwnd(window->handle()), 0) << "no failed start enters the set";
    // Window and stream-offer failures are returned, not passed off as success.
    EXPECT_EQ(S_P2P_SetHwnd(h_, window->handle()), P2P_ERR_HANDLE) << "the window shows nothing";
    uint8_t offered[3] = {7, 7, 7};
    EXPECT_EQ(S_P2P_GetStreamType(h_, offered), P2P_ERR_HANDLE) << "no device logged in";
    EXPECT_EQ(offered[0], 7);

    auto search = std::make_unique<p2p_record_search_t>();
    search->handle = h_;
    search->page.count = 9;
    int err = 5;
    EXPECT_EQ(S_P2P_StartSearchRecordFile(search.get(), &err), nullptr);
    EXPECT_EQ(err, P2P_ERR_HANDLE);
    EXPECT_EQ(search->page.count, 9u) << "a failed search leaves the table";

    EXPECT_EQ(S_P2P_ReleaseNewP2P(h_), 0);
    EXPECT_EQ(S_P2P_ReleaseNewP2P(h_), P2P_ERR_HANDLE);
    EXPECT_EQ(S_P2P_SetShowChannel(h_, 0), P2P_ERR_HANDLE);
    h_ = nullptr;
    window->close();
}

// A local record file plays in its window at its pace, with its length and position, seeks,
// and closes through the play's own handle (which is then stale); a picture is taken from
// the file; texts that do not end inside their fields are refused.
TEST_F(LantraExports, LocalRecordFilesAndPictures) {
    h_ = Create();
    ASSERT_NE(h_, nullptr);
    std::string file = record_file();
    ASSERT_FALSE(file.empty());
    auto reference = testclips::reference_rgb(file, 320, 240);
    ASSERT_EQ(reference.size(), 50u);

    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
    p2p_play_param_t play{};
    play.handle = h_;
    play.file_window = window->handle();
    play.file_path = "not read";
    play.file_path2 = file;
    int err = 5;
    p2p_handle_t* p = S_P2P_OpenRecFile(&play, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, h_);
    EXPECT_EQ(S_P2P_DeleteMapHwnd(window->handle()), 0) << "a file's window is not in the set";
    p2p_play_param_t out{};
    ASSERT_EQ(S_P2P_GetLocalFileTotalTime(p, &out), 0);
    EXPECT_EQ(out.file_length_s, 2);
    ASSERT_TRUE(window->wait_pictures(10, 10000));
    EXPECT_LT(closest(*window->last_picture(), reference), 3.0);
    // Paced by the file's times: 2 s of pictures take about 2 s, so the end comes later.
    ASSERT_EQ(S_P2P_GetLocalPlayTime(h_, &out), 0);
    EXPECT_LT(out.play_time_s, 2);
    ASSERT_TRUE(eventually(
        [&] { return S_P2P_GetLocalPlayTime(p, &out) == 0 && out.play_time_s == 2; }, 10000));
    EXPECT_TRUE(window->wait_pictures(50, 5000)) << window->picture_count();

    play.file_seek_s = 1;
    ASSERT_EQ(S_P2P_SetLocalPlayTime(p, &play), 0);
    size_t before = window->picture_count();
    ASSERT_TRUE(eventually(
        [&] { return S_P2P_GetLocalPlayTime(p, &out) == 0 && out.play_time_s == 1; }, 5000));
    EXPECT_TRUE(window->wait_pictures(before + 20, 5000));
    play.file_seek_s = 3;  // past the end
    EXPECT_EQ(S_P2P_SetLocalPlayTime(p, &play), P2P_ERR_HANDLE);

    // The play moves to another window with its handle; a window without a play refuses.
    auto other = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
    auto empty = window::create<window::RecordingWindow>();
    EXPECT_EQ(S_P2P_SethWnd(h_, empty->handle(), other->handle()), P2P_ERR_HANDLE);
    ASSERT_EQ(S_P2P_SethWnd(h_, window->handle(), other->handle()), 0);
    play.file_seek_s = 0;
    ASSERT_EQ(S_P2P_SetLocalPlayTime(p, &play), 0) << "the play's handle follows it";
    EXPECT_TRUE(other->wait_pictures(10, 10000));
    EXPECT_EQ(S_P2P_SetHwnd(h_, other->handle()), 0);

    // A second file into the same window stops the first: its handle goes with it.
    play.file_window = other->handle();
    p2p_handle_t* second = S_P2P_OpenRecFile(&play, &err);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, p);
    EXPECT_EQ(S_P2P_CloseRecFile(p), P2P_ERR_HANDLE);
    EXPECT_EQ(S_P2P_CloseRecFile(second), 0);
    EXPECT_EQ(S_P2P_CloseRecFile(second), P2P_ERR_HANDLE);
    out.play_time_s = 77;
    EXPECT_EQ(S_P2P_GetLocalPlayTime(second, &out), P2P_ERR_HANDLE);
    EXPECT_EQ(out.play_time_s, 77) << "a failed call leaves the record";
    EXPECT_EQ(S_P2P_CloseRecFile(h_), P2P_ERR_HANDLE) << "the client's window has no file now";
    other->close();
    empty->close();

    std::string dir = std::string(SUITE_BINARY_DIR) + "/lantra_out";
    std::filesystem::create_directories(dir);
    std::string cover = dir + "/cover-" + std::to_string(getpid()) + ".jpg";
    p2p_play_param_t snap{};
    snprintf(snap.snapshot.source, sizeof snap.snapshot.source, "%s", file.c_str());
    snprintf(snap.snapshot.target, sizeof snap.snapshot.target, "%s", cover.c_str());
    ASSERT_EQ(S_P2P_SnapshotFromFile(&snap), 0);
    auto picture = testclips::reference_rgb(cover, 320, 240);
    ASSERT_EQ(picture.size(), 1u);
    window::Picture shown{320, 240, picture[0]};
    EXPECT_LT(mean_difference(shown, studio(reference[0])), 5.0);
    for (size_t later : {12u, 25u, 49u})
        EXPECT_LT(mean_difference(shown, studio(reference[0])),
                  mean_difference(shown, studio(reference[later])))
            << "the file's first picture, not picture " << later;
    unlink(cover.c_str());
    unlink((cover + ".bgr0").c_str());

    snprintf(snap.snapshot.source, sizeof snap.snapshot.source, "%s/none.mp4", dir.c_str());
    EXPECT_EQ(S_P2P_SnapshotFromFile(&snap), P2P_ERR_HANDLE);
    memset(snap.snapshot.source, 'x', sizeof snap.snapshot.source);
    EXPECT_EQ(S_P2P_SnapshotFromFile(&snap), P2P_ERR_HANDLE);
    window->close();
}

// Plays start and stop in their own windows from several threads while others read and set
// the type and the window set: every call answers as it would alone (a race on the type,
// the window set or the handles shows in the thread-sanitiser build).
TEST_F(LantraExports, CallsFromSeveralThreadsAtOnce) {
    h_ = Create();
    ASSERT_NE(h_, nullptr);
    std::string file = record_file();
    ASSERT_FALSE(file.empty());
    constexpr int kThreads = 3, kRounds = 10;
    std::vector<std::shared_ptr<window::RecordingWindow>> windows;
    for (int i = 0; i < kThreads; ++i)
        windows.push_back(window::create<window::RecordingWindow>(window::Size{320, 240}));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                p2p_play_param_t play{};
                play.handle = h_;
                play.file_window = windows[size_t(i)]->handle();
                play.file_path2 = file;
                int err = 5;
                p2p_handle_t* p = S_P2P_OpenRecFile(&play, &err);
                p2p_play_param_t out{};
                if (!p || err != 0 || S_P2P_GetLocalFileTotalTime(p, &out) != 0 ||
                    out.file_length_s != 2 || S_P2P_CloseRecFile(p) != 0)
                    ++failures;
            }
        });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds * 20; ++round) {
            if (S_P2P_SetP2PType(P2P_TYPE_NEWP2P) != 0 || S_P2P_GetP2PType() != P2P_TYPE_NEWP2P)
                ++failures;
            S_P2P_DeleteMapHwnd(windows[size_t(round % kThreads)]->handle());
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (auto& w : windows) w->close();
}

}  // namespace
