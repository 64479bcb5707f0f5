// Live streams through the manager: each channel's stream into a recording
// window, local recording (checked by ffprobe), snapshot, sound, a channel
// changed while it streams, and a start that yields no stream. The device's
// media side is the GStreamer RTSP test server behind the simulated device's
// RTSP front, which serves one session at a time: channels play in turn.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "media_proxy.h"
#include "mgr_fixture.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "vcx_msg.h"
#include "vcx_proto.h"
#include "vx_io.h"

namespace {

std::string g_clips;

class StreamTest : public mgrtest::ManagerTest {
protected:
    static void SetUpTestSuite() {
        std::string clip = testclips::clip(
            "devmgr_stream/h264.mkv",
            "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 500 -pix_fmt yuv420p "
            "-c:v libx264 -g 25 -bf 0");
        ASSERT_FALSE(clip.empty());
        g_clips = clip.substr(0, clip.rfind('/'));
    }
    void SetUp() override {
        ASSERT_GT(server.port, 0);
        ASSERT_GT(media.start(uint16_t(server.port), "h264"), 0);
        ManagerTest::SetUp();
        set_media_port(media.port());
        add(1);
        mgr->LoginDevice(1);
        ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
        out = std::string(SUITE_BINARY_DIR) + "/devmgr_out.XXXXXX";
        ASSERT_NE(mkdtemp(out.data()), nullptr);
    }
    void TearDown() override {
        ManagerTest::TearDown();
        media.stop();
        if (!HasFailure()) rtsp_play::run("rm -rf '" + out + "'");
    }
    PreviewTarget target(int ch_no, HWND window) {
        PreviewTarget t;
        t.DevID = 1;
        t.ChannelID = 100 + ch_no;
        t.Window = window;
        t.PaneIndex = ch_no - 1;
        return t;
    }

    rtsp_play::Server server{g_clips, "none"};
    devsim::MediaProxy media;
    std::string out;
};

TEST_F(StreamTest, EachChannelStreamsIntoItsWindow) {
    for (int ch = 1; ch <= 4; ++ch) {
        SCOPED_TRACE(ch);
        auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
        PreviewTarget t = target(ch, pane->handle());
        ASSERT_EQ(mgr->StartPreview(t), 1);
        _CHANNEL_INFO__* rec = mgr->FindChannel(t.ChannelID);
        EXPECT_EQ(rec->Previewing, 1);
        EXPECT_EQ(rec->PaneIndex, ch - 1);
        EXPECT_NE(rec->StreamHandle, 0u);
        EXPECT_TRUE(wait_message(grid, {WM_STREAM_STARTED, 1, intptr_t(t.ChannelID)}));
        EXPECT_TRUE(wait_message(tree, {WM_STREAM_STARTED, 1, intptr_t(t.ChannelID)}));
        EXPECT_TRUE(pane->wait_pictures(10, 15000)) << pane->picture_count();
        auto pic = pane->last_picture();
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->width, 320);
        EXPECT_FALSE(mgr->GetBitrateText(t.ChannelID).empty());
        mgr->StopPreview(t);
        EXPECT_EQ(rec->StreamHandle, 0u);
        EXPECT_EQ(rec->Previewing, 0);
        EXPECT_EQ(rec->PaneIndex, -1);
        EXPECT_EQ(calls.count("Icon4 " + std::to_string(t.ChannelID)), 1u);
        pane->close();
    }
}

TEST_F(StreamTest, LocalRecordingSnapshotAndSound) {
    auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
    PreviewTarget t = target(2, pane->handle());
    ASSERT_EQ(mgr->StartPreview(t), 1);
    ASSERT_TRUE(pane->wait_pictures(5, 15000));

    // Sound on and off while pictures go on (the library reports no result).
    mgr->OpenSound(1, t.ChannelID);
    size_t shown = pane->picture_count();
    ASSERT_TRUE(pane->wait_pictures(shown + 5, 10000));
    mgr->CloseSound(1, t.ChannelID);
    EXPECT_EQ(mgr->OpenSound(1, 999), 0);  // no such channel

    std::string jpg = out + "/shot.jpg", mp4 = out + "/CH2 live.mp4";
    mgr->CaptureStream(1, t.ChannelID, jpg);
    EXPECT_TRUE(wait_message(grid, {WM_SNAPSHOT_DONE, 1, FileEndParam(t.ChannelID, {true})}));
    PreviewTarget rec = t;
    rec.Path = mp4;
    mgr->StartLocalRecord(rec);
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->LocalRecording, 1);
    // Two seconds of pictures shown (longer on a loaded machine) go into the file.
    size_t at_start = pane->picture_count();
    EXPECT_TRUE(pane->wait_pictures(at_start + 50, 20000));
    mgr->StopLocalRecord(rec);
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->LocalRecording, 0);
    EXPECT_TRUE(wait_message(grid, {WM_RECORD_DONE, 1, FileEndParam(t.ChannelID, {true})}));
    mgr->StopPreview(t);
    pane->close();
    EXPECT_TRUE(of(tree, WM_SNAPSHOT_DONE).empty());  // the grid's alone

    std::string shot =
        rtsp_play::run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + jpg);
    EXPECT_NE(shot.find("320,240"), std::string::npos) << shot;
    std::string renamed = RenameRecFileWithEndTime(mp4);
    ASSERT_NE(renamed, mp4);
    std::string probe = rtsp_play::run(
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
        renamed + "'");
    EXPECT_EQ(probe.rfind("h264,320,240,", 0), 0u) << probe;
    EXPECT_GT(atoi(probe.c_str() + probe.rfind(',') + 1), 25) << probe;
}

// The grid's message window for the table below: it delivers each message on the thread that
// posted it. When the library reports a recording's file closed (1186) on the watched thread,
// inside a manager call, another thread reads the channel's bitrate as the grid's status timer
// does (through the channel list's lock), and the report waits for that read a bounded time:
// a manager that called the library under the lock keeps the read waiting until it returns.
class ReportWatch : public NativeWindow {
public:
    explicit ReportWatch(CLocalDeviceObjMgr* mgr, int32_t channel_id)
        : mgr_(mgr), channel_id_(channel_id) {}
    ~ReportWatch() override { Disarm(); }

    void Arm() {
        std::lock_guard<std::mutex> g(lock_);
        caller_ = std::this_thread::get_id();
        reported_ = false;
        read_in_time_ = false;
    }
    // After the manager's call returned: the read (done by now, or once the lock is free).
    void Disarm() {
        std::thread read;
        {
            std::lock_guard<std::mutex> g(lock_);
            caller_ = {};
            read.swap(read_);
        }
        if (read.joinable()) read.join();
    }
    bool Reported() {
        std::lock_guard<std::mutex> g(lock_);
        return reported_;
    }
    bool ReadInTime() {
        std::lock_guard<std::mutex> g(lock_);
        return read_in_time_;
    }

    void show_picture(std::shared_ptr<const window::Picture>) override {}
    window::Size client_size() const override { return {640, 480}; }
    window::Rect screen_rect() const override { return {0, 0, 640, 480}; }

protected:
    void wake() override { deliver_pending(); }
    void on_message(const window::Message& m) override {
        if (m.msg != WM_RECORD_DONE || int32_t(m.lparam) != channel_id_) return;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (caller_ != std::this_thread::get_id() || reported_) return;
            reported_ = true;
        }
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> read_done = done->get_future();
        std::thread read([mgr = mgr_, id = channel_id_, done] {
            mgr->GetBitrateText(id);
            done->set_value();
        });
        // Far beyond a read of a free lock on a loaded machine; the call holds on meanwhile.
        const bool in_time =
            read_done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        std::lock_guard<std::mutex> g(lock_);
        read_in_time_ = in_time;
        read_ = std::move(read);  // joined once the manager's call returned
    }

private:
    CLocalDeviceObjMgr* mgr_;
    int32_t channel_id_;
    std::mutex lock_;
    std::thread::id caller_;     // lock_
    bool reported_ = false;      // lock_
    bool read_in_time_ = false;  // lock_
    std::thread read_;           // lock_
};

// The calls in which the library closes a recording's file and reports it (210) on the calling
// thread: a start that replaces a running recording, a stop. The channel list stays free for
// other threads while each runs. A start whose file cannot be made is reported there too, as
// the start's answer: the system's reason, and no message (nothing of it is left to name).
TEST_F(StreamTest, RecordCallsLeaveTheChannelsFreeWhileTheLibraryReports) {
    auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
    PreviewTarget t = target(3, pane->handle());
    ASSERT_EQ(mgr->StartPreview(t), 1);
    ASSERT_TRUE(pane->wait_pictures(5, 15000));  // the stream's play control is there
    auto watch = window::create<ReportWatch>(mgr.get(), t.ChannelID);
    g_hVideoMngWnd = watch->handle();

    PreviewTarget unmade = t, first = t, second = t;
    unmade.Path = out + "/no such folder/CH3.mp4";
    first.Path = out + "/CH3 first.mp4";
    second.Path = out + "/CH3 second.mp4";
    struct Row {
        const char* name;
        std::function<void()> before;
        std::function<void()> call;
    };
    watch->Arm();
    EXPECT_EQ(mgr->StartLocalRecord(unmade), -ENOENT);
    watch->Disarm();
    EXPECT_FALSE(watch->Reported());
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->LocalRecording, 0);
    const Row rows[] = {
        {"a start that replaces a recording",
         [&] {
             mgr->StartLocalRecord(first);
             const size_t shown = pane->picture_count();
             ASSERT_TRUE(pane->wait_pictures(shown + 10, 15000));
         },
         [&] { mgr->StartLocalRecord(second); }},
        {"a stop",
         [&] {
             const size_t shown = pane->picture_count();
             ASSERT_TRUE(pane->wait_pictures(shown + 10, 15000));
         },
         [&] { mgr->StopLocalRecord(second); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.before) row.before();
        ASSERT_FALSE(HasFatalFailure());
        watch->Arm();
        row.call();
        watch->Disarm();
        // The library's report came on the caller's thread, inside the call.
        ASSERT_TRUE(watch->Reported());
        EXPECT_TRUE(watch->ReadInTime()) << "the channel read waited for the library's call";
    }
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->LocalRecording, 0);
    g_hVideoMngWnd = grid->handle();
    watch->close();
    mgr->StopPreview(t);
    pane->close();
}

// A channel changed while it streams: the stream is stopped first, not left
// running with nobody holding its handle.
TEST_F(StreamTest, ChangingAStreamingChannelStopsItsStream) {
    auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
    PreviewTarget t = target(3, pane->handle());
    ASSERT_EQ(mgr->StartPreview(t), 1);
    ASSERT_TRUE(pane->wait_pictures(5, 15000));
    NET_CU_HANDLE old = mgr->FindChannel(t.ChannelID)->StreamHandle;
    ChannelData changed = mgrtest::channel_data(1, 3);
    changed.StreamType = 1;
    mgr->ModifyChannel(changed);
    EXPECT_EQ(calls.count("CloseVideo 103"), 1u);
    EXPECT_EQ(calls.count("ModifyChannel 103"), 1u);
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->StreamHandle, 0u);
    EXPECT_EQ(mgr->GetChannelStreamType(t.ChannelID), 1);
    EXPECT_EQ(NET_CU_GET_PREVIEW_BITRATE(old), 0);  // the old handle is stopped
    size_t shown = pane->picture_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(pane->picture_count(), shown);
    // Without a grid the manager stops it itself.
    mgr->SetVideoMngDlg(nullptr);
    ASSERT_EQ(mgr->StartPreview(t), 1);
    old = mgr->FindChannel(t.ChannelID)->StreamHandle;
    ASSERT_TRUE(pane->wait_pictures(shown + 3, 15000));
    mgr->ModifyChannel(changed);
    EXPECT_EQ(NET_CU_GET_PREVIEW_BITRATE(old), 0);
    pane->close();
}

// A start that gets no stream handle clears the channel's state and tells the
// tree and the grid at once.
TEST_F(StreamTest, FailedStartClearsThePreviewStateAndIsReported) {
    PreviewTarget t = target(4, nullptr);
    _SERVER_INFO__* dev_rec = mgr->FindDevice(1);
    NET_CU_LOGOUT(dev_rec->LoginHandle);  // the library no longer knows the handle
    EXPECT_EQ(mgr->StartPreview(t), 0);
    _CHANNEL_INFO__* ch = mgr->FindChannel(t.ChannelID);
    EXPECT_EQ(ch->Previewing, 0);
    EXPECT_EQ(ch->PaneIndex, -1);
    EXPECT_EQ(ch->StreamHandle, 0u);
    EXPECT_TRUE(wait_message(grid, {WM_STREAM_ERROR, 1, intptr_t(t.ChannelID)}, 2000));
    EXPECT_TRUE(wait_message(tree, {WM_STREAM_ERROR, 1, intptr_t(t.ChannelID)}, 2000));
    dev_rec->LoginHandle = 0;
}

// Logging a device out closes its streams through the grid first.
TEST_F(StreamTest, LogOutClosesTheDevicesStreams) {
    auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
    PreviewTarget t = target(1, pane->handle());
    ASSERT_EQ(mgr->StartPreview(t), 1);
    NET_CU_HANDLE st = mgr->FindChannel(t.ChannelID)->StreamHandle;
    ASSERT_TRUE(pane->wait_pictures(3, 15000));
    mgr->LogoutDevice(1);
    EXPECT_EQ(calls.count("CloseVideo 101"), 1u);
    EXPECT_EQ(NET_CU_GET_PREVIEW_BITRATE(st), 0);
    EXPECT_EQ(mgr->FindChannel(t.ChannelID)->StreamHandle, 0u);
    pane->close();
}

// The device's answer of its service ports with the RTSP port as a text of
// our choice (a number its 16-bit field cannot hold, for one).
std::string ServicePortsAnswer(uint16_t msg_port, const std::string& rtsp_port) {
    _NET_DEV_SERVICECFG ports{msg_port, 4321, 80, 1935};
    xml_msg* m = pt_xml_msg_new(5, PT_GET, 1);
    pt_xml_msg_set_payload_copy(m, &ports, sizeof ports);
    std::vector<char> buf(VX_IO_RBUF_SIZE);
    vcx_msg rec{0, m, nullptr, nullptr, 0, 0};
    const int n = vcx_proto_encode(&rec, buf.data(), int(buf.size()));
    pt_xml_msg_free(m);
    std::string text(buf.data(), strnlen(buf.data(), size_t(std::max(n, 0))));
    const std::string from = "<RtspPort>4321</RtspPort>";
    const size_t at = text.find(from);
    if (at == std::string::npos) return {};
    return text.replace(at, from.size(), "<RtspPort>" + rtsp_port + "</RtspPort>");
}

// A device whose RTSP port is 0, or names none of 1-65535 (65536, -1):
// the stream is refused at once and the grid and the tree hear of it, instead
// of a pane left waiting for pictures.
using PortTest = mgrtest::ManagerTest;

TEST_F(PortTest, ARtspPortOutsideOneTo65535FailsTheStreamAtOnce) {
    int id = 40;
    // -1 and -65535 would read as 65535 and 1, 70000 as 4464, in the 16-bit field.
    for (const char* port : {"0", "65536", "-1", "-65535", "70000"}) {
        SCOPED_TRACE(port);
        const std::string answer = ServicePortsAnswer(dev.port(), port);
        ASSERT_FALSE(answer.empty());
        dev.set_answer_text(5, answer);
        add(++id);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
        auto pane = window::create<window::RecordingWindow>(window::Size{320, 240});
        PreviewTarget t;
        t.DevID = id;
        t.ChannelID = id * 100 + 1;
        t.Window = pane->handle();
        t.PaneIndex = 0;
        ASSERT_EQ(mgr->StartPreview(t), 1);
        EXPECT_TRUE(
            wait_message(grid, {WM_STREAM_ERROR, uintptr_t(id), intptr_t(t.ChannelID)}, 10000));
        EXPECT_TRUE(
            wait_message(tree, {WM_STREAM_ERROR, uintptr_t(id), intptr_t(t.ChannelID)}, 10000));
        mgr->StopPreview(t);
        pane->close();
    }
}

}  // namespace
