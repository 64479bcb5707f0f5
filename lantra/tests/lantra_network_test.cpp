// The P2P playback interface for real, through its exports: the P2P server (p2pserver) and
// the simulated newp2p platform (newp2psim platform) on the public side, the simulated
// camera (newp2psim camera) behind its router, this process's interface in the client's
// namespace, over Luntro's sessions: same LAN, cone NATs, symmetric NATs (relayed).
//
// One case per network runs the whole road (about 40 s: every play opens a P2P session of
// its own through the NATs, and the recordings, the seek and the record's end play in real
// time): platform log-in (4096), a refused password (-3), device log-in, live video compared
// with ffmpeg's decode, the quality switch, PTZ recorded by the camera, a picture, local
// recording to MP4 (ffprobe) and its playback, combined play, the stop of one play leaving
// another running, the search of a day, playback from a time with seek and record end, a
// picture from the record file, and the camera's loss. Needs root, iproute2 and iptables;
// skips otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"
#include "lantra.h"
#include "testing/np_test_support.h"
#include "net/testing/nat_net.h"
#include "qel_global.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

using namespace nptest;

const std::string kBin = SUITE_BINARY_DIR "/bin";
const char* const kPlatformId = "PLAT-000001-ABCDE";
const char* const kCameraId = "QVXA-000601-ABCDE";
constexpr int64_t kDay = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr int kRecordings = 4000;     // one every 21 s: more than a search table holds

std::string run(const std::string& cmd) { return base::testing::shell_output(cmd); }

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct SetupCase {
    nettest::NatSetup setup;
    const char* name;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class LantraNetwork : public testing::TestWithParam<SetupCase> {
protected:
    // The interface's threads report and draw until it is ended: the statuses they write and
    // the windows they draw into live here, so a body that returned early (a failed assertion)
    // leaves them nothing destroyed to write to.
    void TearDown() override { S_P2P_DeInitialize(); }
    std::deque<Statuses> statuses_;
    std::vector<std::shared_ptr<window::RecordingWindow>> windows_;
    Statuses& NewStatuses() { return statuses_.emplace_back(); }
    std::shared_ptr<window::RecordingWindow> NewWindow(window::Size size, size_t kept) {
        return windows_.emplace_back(window::create<window::RecordingWindow>(size, kept));
    }
};

TEST_P(LantraNetwork, LogInPlaySearchPlayBackAndRecordThroughNats) {
    nettest::NatNet net(GetParam().setup, "ln");
    NETTEST_NEED_NAMESPACES(net);
    // The records' path fields hold 128 bytes (a picture, a recording, a snapshot's source and
    // target): a short folder of the test's own under the temporary one, wherever the build is.
    const std::string dir =
        (base::testing::run_dir(std::filesystem::temp_directory_path(), "lantra-net") /
         GetParam().name)
            .string();
    std::filesystem::create_directories(dir);
    ASSERT_LT(dir.size() + sizeof "/capture.jpg", sizeof(p2p_path_block_t::path));  // the longest
    const std::string init =
        luntro::encode_init_string("2;" + net.server1 + ";" + net.server2) + "-test";
    std::ofstream(dir + "/platform.ini") << "key=8133920567\nusers=operator\n";
    std::ofstream(dir + "/camera.ini") << "user=admin\npassword=p2p-pass\n";
    std::ofstream(dir + "/newp2p.ini") << "platform_id=" << kPlatformId << "\nkey=8133920567\n";
    const std::string stream0 = testclips::h264(640, 480, 2.0);
    const std::string stream1 = testclips::h264(320, 240, 2.0);
    const std::string stream2 = testclips::h264(160, 120, 2.0);
    const std::string mixed = testclips::h264(384, 288, 2.0);
    ASSERT_FALSE(stream0.empty() || stream1.empty() || stream2.empty() || mixed.empty());
    const std::string ptz_log = dir + "/ptz.log";

    nettest::Peers peers;
    ASSERT_TRUE(peers.start(net.pub, kBin, "p2pserver",
                            {"--ip", net.server1, "--ip", net.server2, "--alt-port", "32101"}));
    ASSERT_TRUE(nettest::NatNet::wait_udp(net.pub, 32100));
    ASSERT_TRUE(peers.start(
        net.pub, kBin, "newp2psim",
        {"platform", "--id", kPlatformId, "--settings", dir + "/platform.ini", "--servers", init}));
    ASSERT_TRUE(peers.start(net.device, kBin, "newp2psim",
                            {"camera",
                             "--id",
                             kCameraId,
                             "--settings",
                             dir + "/camera.ini",
                             "--servers",
                             init,
                             "--stream0",
                             stream0 + "@640x480",
                             "--stream1",
                             stream1 + "@320x240",
                             "--stream2",
                             stream2 + "@160x120",
                             "--mixed",
                             mixed + "@384x288",
                             "--recordings",
                             std::to_string(kRecordings),
                             "--day-start",
                             std::to_string(kDay),
                             "--ptz-log",
                             ptz_log}));

    bool entered = nettest::run_in(net.client, [&] {
        setenv("NEWP2P_CONFIG", (dir + "/newp2p.ini").c_str(), 1);
        ASSERT_EQ(S_P2P_Initializ(), 0);
        ASSERT_EQ(S_P2P_SetP2PType(P2P_TYPE_NEWP2P), 0);
        Statuses& client = NewStatuses();
        p2p_create_param_t param;
        param.platform_user = "operator";
        param.platform_address = net.server1;
        param.device_id = kCameraId;
        param.device_user = "admin";
        param.device_password = "p2p-past";  // wrong at first
        param.client_version = "1.0.0.1";
        param.callback = &Statuses::Callback;
        param.context = &client;
        int err = 5;
        p2p_handle_t* h = S_P2P_CreateNewP2P(&param, &err);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(err, 0);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.Wait(NEWP2P_STATUS_PLATFORM_LOGGED_IN, 40000)) << GetParam().name;
        printf("[ %s ] platform log-in after %lld ms\n", GetParam().name,
               (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count());

        // A refused password: the log-in fails and -3 is reported; then the right one.
        EXPECT_EQ(S_P2P_LoginDev(h, 0), P2P_ERR_HANDLE);
        EXPECT_TRUE(client.Wait(NEWP2P_STATUS_DEVICE_LOST, 5000));
        param.device_password = "p2p-pass";
        ASSERT_EQ(S_P2P_SetDeviceParam(h, &param), 0);
        ASSERT_EQ(S_P2P_LoginDev(h, 0), 0);
        uint8_t offered[3] = {};
        ASSERT_EQ(S_P2P_GetStreamType(h, offered), 0);
        EXPECT_EQ(offered[0] + offered[1] + offered[2], 3);
        ASSERT_EQ(S_P2P_SetShowChannel(h, 0), 0);

        // Live video of quality 1 into window a, as ffmpeg decodes the clip.
        auto a = NewWindow(window::Size{320, 240}, 50);
        Statuses& live = NewStatuses();
        p2p_play_param_t play{};
        play.handle = h;
        play.create = param;
        play.create.callback = &Statuses::Callback;
        play.create.context = &live;
        play.live_window = a->handle();
        play.pane = 3;
        play.quality = 1;
        p2p_handle_t* pa = S_P2P_RealPlayStart(&play, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(pa, nullptr);
        Heard heard;
        ASSERT_TRUE(live.Wait(NEWP2P_STATUS_PLAYING, 30000, a->handle(), &heard));
        EXPECT_EQ(heard.record.stream, 1);
        EXPECT_EQ(heard.record.pane, 3);
        EXPECT_EQ(heard.record.channel, 0);
        ASSERT_TRUE(a->wait_pictures(10, 10000));
        auto reference1 = testclips::reference_rgb(stream1, 320, 240);
        EXPECT_LT(closest(*a->last_picture(), reference1), 3.0);

        // PTZ reaches the camera and is recorded there.
        p2p_play_param_t ptz{};
        ptz.channel = 0;
        EXPECT_EQ(S_P2P_PtzControl(h, &ptz, 21), 0);
        EXPECT_EQ(S_P2P_PtzControl(h, &ptz, 99), P2P_ERR_HANDLE);
        EXPECT_TRUE(eventually([&] { return file_text(ptz_log) == "ptz 0 21\n"; }, 5000))
            << file_text(ptz_log);

        // A picture of window a, written before the call returns.
        p2p_play_param_t capture{};
        const std::string jpeg = dir + "/capture.jpg";
        snprintf(capture.capture.path, sizeof capture.capture.path, "%s", jpeg.c_str());
        ASSERT_EQ(S_P2P_CapturePicture(pa, &capture), 0);
        auto captured = testclips::reference_rgb(jpeg, 320, 240);
        ASSERT_EQ(captured.size(), 1u);
        std::vector<std::vector<uint32_t>> studio1;
        for (const auto& r : reference1) studio1.push_back(studio(r));
        EXPECT_LT(closest(window::Picture{320, 240, captured[0]}, studio1), 5.0);

        // A play's handle switches its own play alone: window a2, started later with the same
        // channel and quality, switches to quality 0 and a goes on as it was.
        auto a2 = NewWindow(window::Size{320, 240}, 8);
        Statuses& live2 = NewStatuses();
        p2p_play_param_t second = play;
        second.live_window = a2->handle();
        second.create.context = &live2;
        p2p_handle_t* pa2 = S_P2P_RealPlayStart(&second, &err);
        ASSERT_NE(pa2, nullptr);
        ASSERT_TRUE(live2.Wait(NEWP2P_STATUS_PLAYING, 30000, a2->handle()));
        size_t mark = live.Size();
        const size_t mark2 = live2.Size();
        p2p_play_param_t sw{};
        sw.switch_channel = 0;
        sw.switch_stream = 0;
        sw.switch_previous = 1;
        ASSERT_EQ(S_P2P_SwitchStreamType(pa2, &sw), 0);
        ASSERT_TRUE(live2.Wait(NEWP2P_STATUS_PLAYING, 30000, a2->handle(), &heard, mark2));
        EXPECT_EQ(heard.record.stream, 0);
        size_t shown = a->picture_count();
        ASSERT_TRUE(a->wait_pictures(shown + 25, 10000));
        EXPECT_EQ(live.Size(), mark) << "a was not switched";
        EXPECT_EQ(S_P2P_RealPlayStop(pa2), 0);

        // The switch of a to quality 0: reported with the new stream; what is recorded now is it.
        ASSERT_EQ(S_P2P_SwitchStreamType(pa, &sw), 0);
        ASSERT_TRUE(live.Wait(NEWP2P_STATUS_PLAYING, 30000, a->handle(), &heard, mark));
        EXPECT_EQ(heard.record.stream, 0);
        std::string mp4 = dir + "/record.mp4";
        p2p_play_param_t rec{};
        snprintf(rec.record.path, sizeof rec.record.path, "%s", mp4.c_str());
        ASSERT_EQ(S_P2P_StartPictrueRecord(pa, &rec), 0);
        shown = a->picture_count();
        // The recording begins at the next key frame (one a second): 75 pictures hold 50.
        ASSERT_TRUE(a->wait_pictures(shown + 75, 20000));
        ASSERT_EQ(S_P2P_StopPictrueRecord(pa), 0);
        std::string probe =
            run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                mp4 + "'");
        int w = 0, hh = 0, frames = 0;
        char codec[16] = {};
        ASSERT_EQ(sscanf(probe.c_str(), "%15[^,],%d,%d,%d", codec, &w, &hh, &frames), 4) << probe;
        EXPECT_STREQ(codec, "h264");
        EXPECT_EQ(w, 640);
        EXPECT_EQ(hh, 480);
        EXPECT_GE(frames, 50);

        // Combined play in window b; then stopping a leaves b playing.
        auto b = NewWindow(window::Size{384, 288}, 50);
        p2p_play_param_t mix{};
        mix.handle = h;
        mix.mix_channel_id = 0;
        mix.mix_total_channels = 4;
        mix.mix_window = b->handle();
        mark = client.Size();
        p2p_handle_t* pb = S_P2P_MixingRealPlayStart(&mix, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(pb, nullptr);
        ASSERT_TRUE(client.Wait(NEWP2P_STATUS_PLAYING, 30000, b->handle(), &heard, mark));
        EXPECT_EQ(heard.record.kind, NEWP2P_PLAY_MIXED);
        ASSERT_TRUE(b->wait_pictures(10, 10000));
        EXPECT_LT(closest(*b->last_picture(), testclips::reference_rgb(mixed, 384, 288)), 3.0);
        EXPECT_EQ(S_P2P_RealPlayStop(pa), 0);
        EXPECT_EQ(S_P2P_RealPlayStop(pa), P2P_ERR_HANDLE) << "its handle went with the play";
        EXPECT_EQ(S_P2P_DeleteMapHwnd(a->handle()), 0) << "the stop took a out of the set";
        shown = b->picture_count();
        EXPECT_TRUE(b->wait_pictures(shown + 25, 10000)) << "b plays on";
        EXPECT_NE(S_P2P_GetPlayState(h), 0);
        EXPECT_EQ(S_P2P_MixingRealPlayStop(pb), 0);

        // The search of the day: the camera found 4000, the table holds 3072.
        auto search = std::make_unique<p2p_record_search_t>();
        search->handle = h;
        search->page.start_s = kDay;
        search->page.end_s = kDay + 86399;
        search->page.max_results = 5000;
        ASSERT_EQ(S_P2P_StartSearchRecordFile(search.get(), &err), nullptr);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(search->page.count, uint32_t(P2P_RECORD_PAGE_ITEMS));
        EXPECT_EQ(search->page.items[0].start_ms, uint64_t(kDay) * 1000);
        EXPECT_EQ(search->page.items[3071].start_ms, uint64_t(kDay + 3071 * 21) * 1000);
        EXPECT_EQ(search->page.items[3071].end_ms, uint64_t(kDay + 3071 * 21 + 20) * 1000);

        // A day without recordings: found nothing, no failure.
        auto none = std::make_unique<p2p_record_search_t>();
        none->handle = h;
        none->page.start_s = kDay - 86400;
        none->page.end_s = kDay - 1;
        none->page.count = 9;
        ASSERT_EQ(S_P2P_StartSearchRecordFile(none.get(), &err), nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(none->page.count, 0u);

        // Playback of the second recording in window c; a seek two seconds before the end
        // of the fifth, whose end is then reported.
        auto c = NewWindow(window::Size{640, 480}, 20);
        p2p_play_param_t back{};
        back.handle = h;
        back.playback_start_s = int32_t(search->page.items[1].start_ms / 1000);
        back.playback_end_s = int32_t(kDay + 86399);
        back.playback_kind = 10;
        back.playback_window = c->handle();
        mark = client.Size();
        p2p_handle_t* pc = S_P2P_PlayRecord(&back, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(pc, nullptr);
        ASSERT_TRUE(client.Wait(NEWP2P_STATUS_PLAYING, 30000, c->handle(), &heard, mark));
        EXPECT_EQ(heard.record.kind, NEWP2P_PLAY_RECORD);
        p2p_play_param_t at{};
        ASSERT_EQ(S_P2P_GetRecordPlayTime(pc, &at), 0);
        EXPECT_GE(at.play_time_s, back.playback_start_s);
        EXPECT_LT(at.play_time_s, back.playback_start_s + 20);
        p2p_play_param_t seek{};
        int64_t fifth_end = int64_t(search->page.items[4].end_ms / 1000);
        seek.seek_start_s = int32_t(fifth_end - 2);
        seek.seek_end_s = int32_t(kDay + 86399);
        mark = client.Size();
        ASSERT_EQ(S_P2P_SkipRecordStream(pc, &seek), 0);
        EXPECT_TRUE(eventually(
            [&] {
                return S_P2P_GetRecordPlayTime(pc, &at) == 0 && at.play_time_s >= fifth_end - 2;
            },
            10000));
        EXPECT_TRUE(client.Wait(NEWP2P_STATUS_RECORD_ENDED, 15000, c->handle(), nullptr, mark));
        EXPECT_EQ(S_P2P_StopRecord(pc), 0);

        // The recording plays back from its file; a picture is taken from it.
        auto d = NewWindow(window::Size{640, 480}, 20);
        p2p_play_param_t file{};
        file.handle = h;
        file.file_window = d->handle();
        file.file_path2 = mp4;
        p2p_handle_t* pd = S_P2P_OpenRecFile(&file, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(pd, nullptr);
        ASSERT_EQ(S_P2P_GetLocalFileTotalTime(pd, &file), 0);
        EXPECT_GE(file.file_length_s, 2);
        ASSERT_TRUE(d->wait_pictures(10, 10000));
        auto recorded = testclips::reference_rgb(mp4, 640, 480);
        ASSERT_FALSE(recorded.empty());
        EXPECT_LT(closest(*d->last_picture(), recorded), 3.0);
        EXPECT_EQ(S_P2P_CloseRecFile(pd), 0);
        p2p_play_param_t snap{};
        std::string cover = dir + "/cover.jpg";
        snprintf(snap.snapshot.source, sizeof snap.snapshot.source, "%s", mp4.c_str());
        snprintf(snap.snapshot.target, sizeof snap.snapshot.target, "%s", cover.c_str());
        ASSERT_EQ(S_P2P_SnapshotFromFile(&snap), 0);
        auto first = testclips::reference_rgb(cover, 640, 480);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_LT(mean_difference(window::Picture{640, 480, first[0]}, studio(recorded[0])), 5.0);

        // The camera goes away: the device session reports -3, the live play -10.
        play.quality = 2;
        play.live_window = a->handle();
        pa = S_P2P_RealPlayStart(&play, &err);
        ASSERT_NE(pa, nullptr);
        mark = live.Size();
        ASSERT_TRUE(live.Wait(NEWP2P_STATUS_PLAYING, 30000, a->handle(), nullptr, mark));
        // A second start into the same window: one window-set entry, the first play's
        // handle gone with its play.
        mark = live.Size();
        p2p_handle_t* again = S_P2P_RealPlayStart(&play, &err);
        ASSERT_NE(again, nullptr);
        ASSERT_TRUE(live.Wait(NEWP2P_STATUS_PLAYING, 30000, a->handle(), nullptr, mark));
        EXPECT_EQ(S_P2P_RefreshHandle(pa), P2P_ERR_HANDLE);
        EXPECT_EQ(S_P2P_RefreshHandle(again), 0);
        EXPECT_EQ(S_P2P_DeleteMapHwnd(a->handle()), 1);
        EXPECT_EQ(S_P2P_DeleteMapHwnd(a->handle()), 0);
        size_t client_mark = client.Size();
        peers.stop(peers.pids.back());
        EXPECT_TRUE(client.Wait(NEWP2P_STATUS_DEVICE_LOST, 20000, nullptr, nullptr, client_mark));
        EXPECT_TRUE(live.Wait(NEWP2P_STATUS_PLAY_ENDED, 20000, a->handle(), nullptr, mark));

        EXPECT_EQ(S_P2P_ReleaseNewP2P(h), 0);
        EXPECT_EQ(S_P2P_DeInitialize(), 0);
        for (auto* w : {a.get(), b.get(), c.get(), d.get()}) w->close();
        unsetenv("NEWP2P_CONFIG");
    });
    EXPECT_TRUE(entered);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(P2P, LantraNetwork,
                         testing::Values(SetupCase{nettest::NatSetup::SameLan, "SameLan"},
                                         SetupCase{nettest::NatSetup::ConeNats, "ConeNats"},
                                         SetupCase{nettest::NatSetup::SymmetricNat,
                                                   "SymmetricNat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
