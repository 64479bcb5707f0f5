// Every file the program writes while an action runs, however the action ends: the program
// on its own X server with real input, against the simulated camera (the demo camera's
// parts: the device, its recordings' playback and downloads, its live front over the RTSP
// test server), and the file manager's scan of the day afterwards.
//
// One row a way of ending, each a session of the program (`oculant_ends_session`, a child of
// this test: the program's own start and end as its main runs them, the first registration
// typed into its dialog, the row's actions given by real clicks and keys; the next start after
// the kill is the program `oculant` itself). The kinds of file each way can end:
//
//   way of ending                 pane recording  playback clip  snapshot  record download
//   its own button                      x               x            x            x
//   the pane closed (the Stop)          x               x
//   the device logged out               x               x                         x
//   the device removed                  x               x                         x
//   a layout change (goes on)           x               x
//   the program's exit                  x               x            x            x
//   the program user's log-out          x               x            x            x
//   a kill, then the next start         x               x            x            x
//
// A snapshot is written at once: no way ends it halfway, so it is taken by its button and in
// the rows where the program ends (it is whole and listed after them). A download ends by its
// own stop, its device's end and the program's; each cuts it (the camera sends slowly), and a
// cut download leaves no file under a final name. A download runs in no pane: a pane's stop
// leaves it running. A layout change ends neither recording: the row shows both go on
// through it and end by their buttons.
//
// After the session: every file the program left under a name (not a writer's hidden
// temporary) in the record folders is listed by the file manager's scan of the day, plays
// (its frames read with the MP4 reader), and its name's end lies no earlier than its last
// frame; each kind made one file; a cut download left none under a final name. Each
// session takes some seconds: the recordings run for seconds of pictures on purpose.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/child_environment.h"
#include "base/testing/files_below.h"
#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_settings_net.h"
#include "dev_data_agent.h"
#include "dev_data_users.h"
#include "device_media.h"
#include "devsim.h"
#include "file_ends.h"
#include "file_names.h"
#include "language.h"
#include "live_clip.h"
#include "local_scan.h"
#include "media_proxy.h"
#include "preview_layout.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "ui/testing/x_app.h"

namespace {

using namespace fileends;

// The camera: its device, its recordings (one of today's whole day, played and downloaded)
// and its live front over the suite's RTSP test server. Downloads go slowly, so one is
// under way whenever the program ends.
struct Camera {
    devsim::Device dev{devsim::Config{{{"admin", "admin"}}, 1}};
    devsim::DeviceMedia recorded{dev};
    devsim::MediaProxy media;

    template <class T>
    static std::vector<char> Record(const T& r) {
        const char* bytes = reinterpret_cast<const char*>(&r);
        return std::vector<char>(bytes, bytes + sizeof r);
    }
    bool Start(int rtsp_port) {
        if (dev.start() == 0) return false;
        _NET_DEV_CAPABILITIES caps{};
        caps.EncChnCount = 1;  // a camera of one channel with its disk
        caps.StreamCount = 2;
        caps.DiskCount = 1;
        dev.set_param(1002, 0, Record(caps));
        const time_t day = Midnight(time(nullptr));
        // The whole day (played and cut), and a short one the file manager downloads whole.
        dev.set_recordings(0, {{2, uint32_t(day), uint32_t(day + 86399), "today"},
                               {2, uint32_t(day + kShortBegin),
                                uint32_t(day + kShortBegin + kShortSeconds), "short"}});
        // A picture of the day, as its search answers it and its download sends it.
        const std::vector<testclips::Unit> jpeg =
            testclips::video_units(testclips::mjpeg(kLiveWidth, 240, 0.04));
        if (jpeg.empty()) return false;
        static _NET_DEV_PIC_QUERY_RSP pictures;
        pictures = {};
        pictures.TotalCount = pictures.RspCount = 1;
        pictures.Items[0].Time = uint32_t(day + kPictureAt);
        pictures.Items[0].PictureType = 1;
        pictures.Items[0].PictureSize = int32_t(jpeg[0].data.size());
        snprintf(pictures.Items[0].Property, sizeof pictures.Items[0].Property, "P01");
        dev.set_param(1007, 0, Record(pictures));
        recorded.data().add_picture("P01", jpeg[0].data);
        media.set_playback(&recorded.playback());
        media.set_data(&recorded.data());
        recorded.data().set_fault(devsim::DataServer::Fault::Slow);
        if (recorded.start() == 0) return false;
        const uint16_t media_port = media.start(uint16_t(rtsp_port), "h264");
        if (media_port == 0) return false;
        dev.set_param(5, 0, Record(_NET_DEV_SERVICECFG{dev.port(), media_port, 80, 1935}));
        return true;
    }
    ~Camera() {
        media.stop();
        recorded.stop();
        dev.stop();
    }
};

rtsp_play::Server* g_rtsp = nullptr;

class FileEnds : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        std::string why;
        if (!xtest::app(&why)) return;
        const std::string clips = livetest::ClipFolder();
        if (!clips.empty()) g_rtsp = new rtsp_play::Server(clips, "none", {"--loop"});
    }
    static void TearDownTestSuite() {
        delete g_rtsp;
        g_rtsp = nullptr;
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        ASSERT_TRUE(g_rtsp && g_rtsp->port > 0) << "no RTSP test server (ffmpeg, GStreamer)";
        InitXmlString(bin_ + "/Language/ENU.xml");
        home_ = Home::Make(ReadFile(bin_ + "/Systemcfg.xml"), Media());
        ASSERT_FALSE(home_.root.empty());
        ASSERT_TRUE(camera_.Start(g_rtsp->port));
        CDevDataAgent db;
        db.SetDatabaseFolder(home_.data + "/QivDvrClient");
        fs::create_directories(home_.data + "/QivDvrClient");
        chmod((home_.data + "/QivDvrClient").c_str(), 0700);
        std::string error;
        ASSERT_TRUE(app::EnsureDemoDevice(db, camera_.dev.port(), "admin", "admin", error))
            << error;
        AreaData root;
        std::vector<DeviceData> devices;
        ASSERT_TRUE(db.GetRootAreaData(root));
        ASSERT_TRUE(db.GetDeviceOfArea(root.AreaID, devices));
        ASSERT_EQ(devices.size(), 1u);
        dev_id_ = devices[0].DevID;
        std::vector<ChannelData> channels;
        ASSERT_TRUE(db.GetChannelOfDevice(dev_id_, channels));
        ASSERT_FALSE(channels.empty());
        // One pane that shows the camera from the start.
        ASSERT_TRUE(SavePreviewLayout(home_.config + "/QivDvrClient/PreviewStrategy.xml",
                                      PreviewLayout{1, 0, {{dev_id_, channels[0].ChannelID, 0}}}));
        env_ = base::testing::child_environment(home_.Environment(std::getenv("DISPLAY")));
    }
    // Where the record and picture folders lie below the home ("": in it).
    virtual std::string Media() const { return ""; }

    void TearDown() override {
        // Every program the row started is judged by what it wrote too.
        if (!home_.root.empty()) {
            EXPECT_EQ(base::testing::sanitizer_report(Output()), "");
        }
        for (pid_t p : children_)
            if (p > 0 && kill(p, 0) == 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        if (!home_.root.empty()) fs::remove_all(home_.root);
    }

    pid_t Start(std::vector<std::string> argv, std::vector<std::string> env) {
        const int out =
            open((home_.root / "output").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t pid = base::testing::start_peer(argv, {.out = out, .err = -2}, &env);
        if (out >= 0) close(out);
        children_.push_back(pid);
        return pid;
    }
    // The row's session.
    pid_t StartSession() {
        std::vector<std::string> env = env_;
        env.push_back(std::string(kRowVariable) + "=" + std::to_string(GetParam()));
        env.push_back(std::string(kDeviceVariable) + "=" + std::to_string(dev_id_));
        return Start({bin_ + "/oculant_ends_session", "--gtest_filter=FileEndsSession.Run"}, env);
    }
    // Exit status, or -1 when the process did not end within the time. Meanwhile what the
    // session asks of the camera is done (file_ends.h).
    int WaitExit(pid_t pid, int seconds) {
        int status = 0;
        if (!base::testing::wait_until(
                [&] {
                    ServeAsks();
                    return waitpid(pid, &status, WNOHANG) == pid;
                },
                std::chrono::seconds(seconds)))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void ServeAsks() {
        const std::pair<const char*, std::function<void()>> asks[] = {
            {kAskSilent, [&] { camera_.media.set_silent(true); }},
            {kAskLoud, [&] { camera_.media.set_silent(false); }},
            {kAskDropPlayback, [&] { camera_.recorded.playback().drop(); }},
            {kAskDropDownload, [&] { camera_.recorded.data().drop(); }},
        };
        for (const auto& [ask, act] : asks)
            if (fs::exists(home_.Mark(ask))) {
                act();
                fs::remove(home_.Mark(ask));
                std::ofstream(home_.Mark(std::string(ask) + "-done")) << "done";
            }
    }
    std::string Output() const { return ReadFile((home_.root / "output").string()); }
    std::string Log() const { return ReadFile(home_.state + "/QivDvrClient/debug.log"); }

    // A window of the programs by its title, once it is there ("" when it never came).
    static std::string WindowTitled(const std::string& title) {
        std::string id;
        base::testing::wait_until(
            [&] {
                id = base::testing::shell_output("xdotool search --name '^" + title +
                                                 "$' 2>/dev/null | head -1");
                while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
                return !id.empty();
            },
            std::chrono::seconds(60));
        return id;
    }
    // The next start of the program itself after a kill: it comes up to its log-in, the
    // password typed there opens its main window, and SIGTERM closes it in order (its exit
    // status 0, as every start's).
    void NextStart() {
        const pid_t pid = Start({bin_ + "/oculant"}, env_);
        const std::string login = WindowTitled(GetXmlString(108));
        ASSERT_FALSE(login.empty()) << "no log-in dialog\n" << Output();
        ASSERT_TRUE(xtest::focus_window(QString::fromStdString(login)))
            << "the log-in dialog never took the keyboard";
        ASSERT_TRUE(xtest::xdo({"type", "--delay", "20", kPassword}));
        ASSERT_TRUE(xtest::xdo({"key", "Return"}));
        EXPECT_FALSE(WindowTitled(GetXmlString(0)).empty()) << "no main window\n" << Output();
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 60), 0) << "the next start did not end well\n" << Output();
    }

    // What the file manager lists of the day, and what the program left.
    void Check(const Row& row, time_t began) {
        const time_t day = Midnight(began);
        auto scan = [&](bool records) {
            files::ScanRequest r;
            r.records = records;
            r.local_folder = records ? home_.records : home_.pictures;
            r.download_folder = records ? home_.downloads : home_.picture_downloads;
            r.device_name = app::kDemoDeviceName;
            r.device_folder = "127.0.0.1";
            r.channel = 0;
            r.begin = files::TimeDigits(day);
            r.end = files::TimeDigits(day + 2 * 86400 - 1);  // a session that ran past midnight
            std::vector<std::string> listed;
            files::ScanSink sink;
            sink.file = [&](const files::LocalFile& f) { listed.push_back(f.path); };
            files::RunLocalScan(r, {}, sink);
            std::sort(listed.begin(), listed.end());
            return listed;
        };
        const std::vector<std::string> records = scan(true);
        std::vector<std::string> left = NamedFiles(home_.records, ".mp4");
        for (const std::string& f : NamedFiles(home_.downloads, ".mp4")) left.push_back(f);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(records, left) << "files left that the file manager does not list";
        std::map<int, int> kinds;  // width -> files
        for (const std::string& f : records) {
            SCOPED_TRACE(f);
            if (!row.file_manager) {
                EXPECT_EQ(f.rfind(home_.records, 0), 0u) << "a cut download under a final name";
            }
            const std::string title = fs::path(f).stem().string();
            std::string b, e;
            ASSERT_TRUE(files::RecordTitleTimes(title, &b, &e));
            const Played p = Play(f);
            ++kinds[p.width];
            EXPECT_GE(p.frames, 50) << "it does not play";
            EXPECT_GE(p.last_ms, kRecordedMs - 1000);
            // The end in its name lies no earlier than its last frame (in whole seconds: the
            // begin is the second the recording was asked for, its first picture came after).
            EXPECT_GE(int64_t(DigitsTime(e) - DigitsTime(b)), p.last_ms / 1000)
                << b << "~" << e << ": " << p.frames << " frames " << p.width << " wide";
        }
        // A cut download left nothing but, after a kill, its writer's hidden temporary.
        if (row.download) {
            EXPECT_TRUE(fs::exists(home_.downloads)) << "no download was made";
            for (const std::string& f : base::testing::files_below(home_.downloads))
                EXPECT_TRUE(row.way == Way::Kill && fs::path(f).filename().string()[0] == '.')
                    << f << " left by a cut download";
        }
        EXPECT_EQ(kinds[kLiveWidth], 1) << "pane recordings";
        // The clip, and the file manager's download of the short recording.
        EXPECT_EQ(kinds[kRecordedWidth], row.file_manager ? 2 : 1) << "playback clips";
        if (row.file_manager) {
            EXPECT_EQ(NamedFiles(home_.downloads, ".mp4").size(), 1u) << "record downloads";
        }
        const std::vector<std::string> pictures = scan(false);
        std::vector<std::string> pictures_left = NamedFiles(home_.pictures, ".jpg");
        for (const std::string& f : NamedFiles(home_.picture_downloads, ".jpg"))
            pictures_left.push_back(f);
        std::sort(pictures_left.begin(), pictures_left.end());
        EXPECT_EQ(pictures, pictures_left) << "pictures left that the file manager does not list";
        EXPECT_EQ(pictures.size(), (row.snapshot ? 1u : 0u) + (row.file_manager ? 1u : 0u));
        EXPECT_EQ(NamedFiles(home_.picture_downloads, ".jpg").size(), row.file_manager ? 1u : 0u);
        for (const std::string& f : pictures) {
            const QImage picture(QString::fromStdString(f));
            EXPECT_EQ(picture.width(), kLiveWidth) << f;
        }
    }

    std::string bin_ = std::string(SUITE_BINARY_DIR) + "/bin";
    Home home_;
    Camera camera_;
    int dev_id_ = 0;
    std::vector<std::string> env_;
    std::vector<pid_t> children_;
};

TEST_P(FileEnds, EveryFileIsWholeNamedAndListed) {
    const Row& row = kRows[GetParam()];
    const time_t began = time(nullptr);
    const pid_t session = StartSession();
    if (row.way == Way::Kill) {
        int status = -1;
        ASSERT_TRUE(base::testing::wait_until(
            [&] {
                return fs::exists(home_.Mark("ready")) ||
                       waitpid(session, &status, WNOHANG) == session;
            },
            std::chrono::seconds(240)))
            << Output();
        ASSERT_TRUE(fs::exists(home_.Mark("ready"))) << "the session ended first\n" << Output();
        kill(session, SIGKILL);
        EXPECT_EQ(WaitExit(session, 60), 128 + SIGKILL) << "the session ended otherwise";
        // What the kill left: begin-only names, which nothing lists yet.
        for (const std::string& f : NamedFiles(home_.records, ".mp4"))
            EXPECT_TRUE(files::UnfinishedRecordTitle(fs::path(f).stem().string(), nullptr)) << f;
        NextStart();
        EXPECT_NE(Log().find("a recording left unfinished is now"), std::string::npos);
    } else {
        EXPECT_EQ(WaitExit(session, 240), 0) << Output();
    }
    Check(row, began);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileEnds, ::testing::Range(0, int(std::size(kRows))),
                         [](const auto& info) { return std::string(kRows[info.param].name); });

// A second copy of the program over the same user folders from a session that does not share
// the runtime folder (ssh, sudo, a cron job: no XDG_RUNTIME_DIR), while the first records,
// clips and downloads: it is refused with its message and touches nothing the first writes
// (its start's sweep would name the first's recordings by what they hold so far). The first
// is then killed and the next start clears up as after any kill, the download's temporary
// the kill left included.
class SecondCopy : public FileEnds {};

TEST_P(SecondCopy, FromAnotherSessionIsRefusedAndLeavesTheFirstsFiles) {
    const Row& row = kRows[GetParam()];
    ASSERT_EQ(row.way, Way::Kill);
    const time_t began = time(nullptr);
    const pid_t first = StartSession();
    int status = -1;
    ASSERT_TRUE(base::testing::wait_until(
        [&] {
            return fs::exists(home_.Mark("ready")) || waitpid(first, &status, WNOHANG) == first;
        },
        std::chrono::seconds(240)))
        << Output();
    ASSERT_TRUE(fs::exists(home_.Mark("ready"))) << "the first copy ended\n" << Output();
    std::vector<std::string> writing;  // the first's files under way, temporaries too
    for (const std::string& folder : {home_.records, home_.downloads})
        for (const std::string& f : base::testing::files_below(folder))
            writing.push_back(folder + f);
    ASSERT_FALSE(writing.empty());
    for (const std::string& f : NamedFiles(home_.records, ".mp4"))
        EXPECT_TRUE(files::UnfinishedRecordTitle(fs::path(f).stem().string(), nullptr)) << f;

    std::vector<std::string> env;
    for (const std::string& v : env_)
        if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(v);
    const pid_t second = Start({bin_ + "/oculant"}, env);
    const std::string caption = GetXmlString(93);
    std::string box;
    EXPECT_TRUE(base::testing::wait_until(
        [&] {
            box = base::testing::shell_output("xdotool search --name '^" + caption +
                                              "$' 2>/dev/null | head -1");
            return !box.empty() || waitpid(second, &status, WNOHANG) == second;
        },
        std::chrono::seconds(60)))
        << Output();
    EXPECT_FALSE(box.empty()) << "the second copy said nothing\n" << Output();
    while (!box.empty() && (box.back() == '\n' || box.back() == ' ')) box.pop_back();
    if (!box.empty()) {
        EXPECT_TRUE(xtest::focus_window(QString::fromStdString(box)));
        EXPECT_TRUE(xtest::xdo({"key", "Return"}));
        EXPECT_EQ(WaitExit(second, 60), 0) << Output();
    }
    EXPECT_NE(Log().find("another copy of the program runs for this user"), std::string::npos);
    EXPECT_EQ(Log().find("a recording left unfinished is now"), std::string::npos) << Log();

    // Every file the first writes keeps its name, and the first goes on writing them.
    for (const std::string& f : writing) EXPECT_TRUE(fs::exists(f)) << f << " went";
    for (const std::string& f : NamedFiles(home_.records, ".mp4"))
        EXPECT_TRUE(files::UnfinishedRecordTitle(fs::path(f).stem().string(), nullptr)) << f;
    EXPECT_EQ(kill(first, 0), 0) << "the first copy ended";

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const std::vector<std::string> cut = base::testing::files_below(home_.downloads);
    EXPECT_FALSE(cut.empty()) << "the kill left no download's temporary";
    NextStart();
    EXPECT_NE(Log().find("a recording left unfinished is now"), std::string::npos);
    // The next start removed what the kill left of the download: its hidden temporary.
    EXPECT_EQ(base::testing::files_below(home_.downloads), std::vector<std::string>{});
    Check(row, began);
}

INSTANTIATE_TEST_SUITE_P(Kill, SecondCopy, ::testing::Values(int(Way::Kill)),
                         [](const auto&) { return std::string("WhileTheFirstWrites"); });

// Every file an action writes, by every way its writing can fail (file_ends.h's kFailRows):
// the program's folders on a small file system of the session's own, made in a user and
// mount namespace the session is started in (it mounts the file systems and fails them
// itself, and checks what the program did, see write_fails_session.cpp); the camera is the
// test's, whose live stream and playbacks the session asks to end.
class WriteFails : public FileEnds {
protected:
    static void SetUpTestSuite() {
        FileEnds::SetUpTestSuite();
        // A machine that makes no user namespace for an unprivileged user cannot hold the
        // session's own file systems.
        namespaces_ =
            base::testing::shell_output(
                "unshare -Urm sh -c 'mount -t tmpfs tmpfs /mnt && echo made' 2>&1") == "made\n";
    }
    std::string Media() const override { return kDisk; }
    pid_t StartFailSession() {
        std::vector<std::string> env = env_;
        env.push_back(std::string(kFailRowVariable) + "=" + std::to_string(GetParam()));
        env.push_back(std::string(kDeviceVariable) + "=" + std::to_string(dev_id_));
        return Start({"unshare", "-Urm", bin_ + "/oculant_ends_session",
                      "--gtest_filter=WriteFailsSession.Run"},
                     env);
    }
    static inline bool namespaces_ = false;
};

TEST_P(WriteFails, TheActionEndsSaysWhyKeepsWhatItWroteAndOneClickWritesAgain) {
    if (!namespaces_) GTEST_SKIP() << "no user and mount namespace can be made here";
    const pid_t session = StartFailSession();
    const int status = WaitExit(session, 300);
    EXPECT_EQ(status, 0) << Output();
    // The session ran its row (a skipped session ends with 0 too).
    EXPECT_NE(Output().find("[  PASSED  ] 1 test."), std::string::npos) << Output();
}

INSTANTIATE_TEST_SUITE_P(Fails, WriteFails, ::testing::Range(0, int(std::size(kFailRows))),
                         [](const auto& info) { return std::string(kFailRows[info.param].name); });

}  // namespace
