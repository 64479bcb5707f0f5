// The file manager's download worker against the simulated device (its data
// side serves the recordings and pictures), and against library calls that
// never report, for the starts that must end anyway.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "base/testing/case_name.h"
#include "base/testing/peer_process.h"
#include "base/testing/sibling_process.h"
#include "base/testing/files_below.h"
#include "base/testing/next_temporaries.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "file_downloader.h"
#include "file_names.h"
#include "language.h"
#include "local_paths.h"
#include "local_scan.h"
#include "net_cu_login.h"
#include "device_media.h"
#include "device_obj_mgr.h"
#include "media_proxy.h"
#include "mp4/mp4_reader.h"
#include "system_config.h"
#include "testing/test_clips.h"
#include "testing/fed_play_ctrl.h"
#include "time_picture.h"

using namespace files;
using devsim::DataServer;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {

// A command's output, as bytes (pictures hold zeros).
std::string run(const std::string& cmd) { return base::testing::shell_output(cmd); }

double duration_of(const std::string& path) {
    std::string out = run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path +
                          "' 2>/dev/null");
    return out.empty() ? -1 : atof(out.c_str());
}

// What the worker reported, in order.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<DownloadEvent> list;  // m
    void operator()(const DownloadEvent& e) {
        std::lock_guard<std::mutex> g(m);
        list.push_back(e);
        cv.notify_all();
    }
    std::vector<DownloadEvent> ended() {
        std::lock_guard<std::mutex> g(m);
        std::vector<DownloadEvent> out;
        for (auto& e : list)
            if (e.type == DownloadEvent::Ended) out.push_back(e);
        return out;
    }
    bool wait_ended(size_t n, int ms = 30000) {
        return base::testing::wait_until([&] { return ended().size() >= n; }, milliseconds(ms));
    }
    bool wait_progress(int ms = 30000) {
        return base::testing::wait_until(
            [&] {
                std::lock_guard<std::mutex> g(m);
                for (auto& e : list)
                    if (e.type == DownloadEvent::Progress) return true;
                return false;
            },
            milliseconds(ms));
    }
};

// Three seconds at 25 fps, a key frame every second: the device's recording.
std::string three_seconds() {
    return testclips::clip("files/down3s.h264",
                           "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p "
                           "-c:v libx264 -preset ultrafast -bf 0 -g 25");
}

class Downloads : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(data.start(), 0);
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), data.port(), 80, 1935};
        std::vector<char> b(reinterpret_cast<char*>(&ports),
                            reinterpret_cast<char*>(&ports) + sizeof ports);
        dev.set_param(5, 0, b);
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
        dir = fs::path(SUITE_BINARY_DIR) / ("files_down." + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string clip = three_seconds();
        ASSERT_FALSE(clip.empty());
        for (auto& u : testclips::video_units(clip)) {
            frames.push_back({u.data, u.key, u.pts_ms});
            bytes += uint32_t(u.data.size());
        }
        data.add_recording("rec", frames, 320, 240);
        data.set_chunk(4000);
    }
    void TearDown() override {
        NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
        data.stop();
        fs::remove_all(dir);
    }
    DownloadEntry Record(uint64_t id, time_t begin, time_t end) {
        DownloadEntry e;
        e.id = id;
        e.kind = FileKind::Record;
        e.record.RecordType = 1;
        e.record.Size = bytes;
        e.record.BeginTime = uint32_t(begin);
        e.record.EndTime = uint32_t(end);
        snprintf(e.record.Property, sizeof e.record.Property, "rec");
        e.target = RecordTargetPath(dir.string() + "/", "127.0.0.1", 0, begin, end);
        return e;
    }

    DataServer data;
    devsim::Device dev;
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
    fs::path dir;
    std::vector<DataServer::Frame> frames;
    uint32_t bytes = 0;
};

TEST_F(Downloads, QueuedRecordsCompleteOneAfterTheOtherUnderTheirNames) {
    Events events;
    CFileDownloader down([&](const DownloadEvent& e) { events(e); });
    auto first = Record(1, 1714550400, 1714550403);
    down.Enqueue(first);
    auto second = Record(2, 1714550400, 1714550403);  // the same times: a name of its own
    second.target = FreeDownloadPath(second.target);
    EXPECT_NE(second.target, first.target);
    down.Enqueue(second);
    down.Start(FileKind::Record, device, 0, [] { return 8; });
    ASSERT_TRUE(events.wait_ended(2));
    auto ended = events.ended();
    EXPECT_EQ(ended[0].id, 1u);
    EXPECT_EQ(ended[1].id, 2u);
    for (auto& e : ended) {
        EXPECT_EQ(e.value, 0) << e.target;
        EXPECT_NEAR(duration_of(e.target), 3.0, 0.1) << e.target;
    }
    EXPECT_EQ(base::testing::files_below(dir),
              (std::vector<std::string>{"127.0.0.1/CH1/20240501080000-20240501080003.mp4",
                                        "127.0.0.1/CH1/20240501080000-20240501080003_2.mp4"}));
    EXPECT_EQ(down.Queued(FileKind::Record), 0u);
    EXPECT_EQ(down.Current(FileKind::Record), 0u);
}

TEST_F(Downloads, StoppedDroppedOrUnwritableLeaveNoFileUnderTheFinalName) {
    struct Case {
        const char* what;
        DataServer::Fault fault;
        bool stop_midway;
        bool small_file_limit;
        bool no_file;  // a folder stands where the library makes its file
        int end;       // the end's value (stopped: none)
    } cases[] = {
        {"stopped midway", DataServer::Fault::Slow, true, false, false, 0},
        {"device drops the connection", DataServer::Fault::Drop, false, false, false,
         kEndConnectionLost},
        // The system's reason comes with the write failure (the library's NET_CU_WRITE_FAILED).
        {"write failure", DataServer::Fault::None, false, true, false, WriteFailedEnd(EFBIG)},
        {"the file cannot be made", DataServer::Fault::None, false, false, true,
         WriteFailedEnd(EEXIST)},
    };
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        Events events;
        CFileDownloader down([&](const DownloadEvent& e) { events(e); });
        auto e = Record(7, 1714550400, 1714550403);
        // Folders under every name the library's temporary could take.
        std::vector<std::string> made;
        if (c.no_file) {
            fs::create_directories(fs::path(e.target).parent_path());
            made = base::testing::next_temporaries(e.target, 300);
            for (const std::string& m : made) fs::create_directories(m);
        }
        down.Enqueue(e);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.small_file_limit) {
            rlimit small = old;
            small.rlim_cur = 20000;  // the file system refuses what lies beyond
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        down.Start(FileKind::Record, device, 0);
        if (c.stop_midway) {
            ASSERT_TRUE(events.wait_progress());
            down.Stop();
            EXPECT_TRUE(events.ended().empty());  // a stop is no end of the file
        } else {
            ASSERT_TRUE(events.wait_ended(1));
            EXPECT_EQ(events.ended()[0].value, c.end);
        }
        down.Stop();
        if (c.small_file_limit) setrlimit(RLIMIT_FSIZE, &old);
        for (const std::string& m : made) fs::remove(m);
        EXPECT_FALSE(fs::exists(e.target));
        EXPECT_EQ(base::testing::files_below(dir), std::vector<std::string>{});
        EXPECT_EQ(down.Queued(FileKind::Record), 0u);  // the entry went with its end
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// What the device did, as the operator reads it: words, never a bare number.
TEST_F(Downloads, AFailedDownloadSaysWhyInWords) {
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int value;  // 1: any refusal of the device
        const char* line;
    } cases[] = {
        {"refused", DataServer::Fault::Refuse, 1, "Download failed: the device refused the file"},
        {"dropped", DataServer::Fault::Drop, kEndConnectionLost,
         "Download failed: the connection was lost"},
        {"silent", DataServer::Fault::Silent, kEndDeviceSilent,
         "Download failed: the device stopped answering"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        Events events;
        CFileDownloader down([&](const DownloadEvent& e) { events(e); });
        down.Enqueue(Record(9, 1714550400, 1714550403));
        down.Start(FileKind::Record, device, 0);
        ASSERT_TRUE(events.wait_ended(1));
        const int value = events.ended()[0].value;
        EXPECT_TRUE(c.value == 1 ? value > 0 : value == c.value) << value;
        EXPECT_EQ(DownloadFailedLine(value), c.line);
        down.Stop();
    }
    // The worker's own ends, and a value nobody named.
    EXPECT_EQ(DownloadFailureText(kDownloadRefused), "the download could not start");
    EXPECT_EQ(DownloadFailureText(kDownloadTimedOut), "no data for 30 s");
    EXPECT_EQ(DownloadFailureText(kEndUnreachable), "the device could not be reached");
    EXPECT_EQ(DownloadFailureText(kEndIncomplete), "part of the file was lost on the way");
    EXPECT_EQ(DownloadFailureText(kEndWriteFailed),
              "the file could not be written on this computer");
    // A write failure whose reason the system gave says it.
    EXPECT_EQ(DownloadFailedLine(WriteFailedEnd(ENOSPC)), "Download failed: the disk is full");
    EXPECT_EQ(DownloadFailedLine(WriteFailedEnd(EROFS)), "Download failed: the disk is read-only");
    EXPECT_EQ(DownloadFailureText(WriteFailedEnd(ENOENT)), "its folder is gone or cannot be made");
    EXPECT_EQ(DownloadFailureText(-77), "an unknown failure (code -77)");
}

TEST_F(Downloads, PicturesAreDownloadedByteForByte) {
    auto units = testclips::video_units(testclips::mjpeg(320, 240, 0.04));
    ASSERT_FALSE(units.empty());
    const std::vector<uint8_t> jpeg = units[0].data;
    data.add_picture("pic", jpeg);
    Events events;
    CFileDownloader down([&](const DownloadEvent& e) { events(e); });
    DownloadEntry e;
    e.id = 3;
    e.kind = FileKind::Picture;
    e.picture.Time = 1714550400;
    e.picture.Size = uint32_t(jpeg.size());
    snprintf(e.picture.Property, sizeof e.picture.Property, "pic");
    e.target = PictureTargetPath(dir.string() + "/", "127.0.0.1", 0, 1714550400);
    down.Enqueue(e);
    down.Start(FileKind::Picture, device, 0);
    ASSERT_TRUE(events.wait_ended(1));
    EXPECT_EQ(events.ended()[0].value, 0);
    EXPECT_EQ(testclips::file_bytes(e.target), jpeg);
}

// A device as the demo camera is: its media port serves the playback of its
// recordings and their downloads (data-transfer connections), the files are
// the pictures the recording holds, and the first one shows its begin. The
// port is the playback's own, or the live front that takes both over (the
// demo camera's with a live stream).
TEST(DeviceRecordings, DownloadThroughTheDevicesMediaPort) {
    devsim::Device dev;
    devsim::DeviceMedia recorded(dev);
    devsim::MediaProxy live;
    live.set_playback(&recorded.playback());
    live.set_data(&recorded.data());
    ASSERT_GT(dev.start(), 0);
    ASSERT_GT(recorded.start(), 0);
    // The live server behind the front is never reached by downloads.
    ASSERT_GT(live.start(1, "/live"), 0);
    const uint32_t t0 = 1714550400;
    dev.set_recordings(1, {{2, t0, t0 + 4, ""}});
    ASSERT_EQ(NET_CU_INIT(), 1);
    const fs::path dir = fs::path(SUITE_BINARY_DIR) / ("files_devrec." + std::to_string(getpid()));
    for (uint16_t port : {recorded.port(), live.port()}) {
        SCOPED_TRACE(port == live.port() ? "the live front" : "the playback's port");
        fs::remove_all(dir);
        dev.set_media_port(port);
        OnlineWait wait;
        NET_CU_HANDLE device = 0;
        EXPECT_TRUE(login_online(dev.port(), &wait, &device));
        // The recording as a search lists it: its property names it.
        DownloadEntry e;
        e.id = 1;
        e.record.RecordType = 2;
        e.record.Size = 4 * 40000;
        e.record.BeginTime = t0;
        e.record.EndTime = t0 + 4;
        snprintf(e.record.Property, sizeof e.record.Property, "%s",
                 dev.recordings(1)[0].property.c_str());
        e.target = RecordTargetPath(dir.string() + "/", "127.0.0.1", 1, t0, t0 + 4);
        Events events;
        CFileDownloader down([&](const DownloadEvent& ev) { events(ev); });
        down.Enqueue(e);
        down.Start(FileKind::Record, device, 1);
        const bool ended = events.wait_ended(1);
        down.Stop();
        NET_CU_LOGOUT(device);
        // The library is released below whatever happened.
        if (!ended || events.ended()[0].value != 0) {
            ADD_FAILURE() << "no file: " << (ended ? events.ended()[0].value : 1);
            continue;
        }
        EXPECT_NEAR(duration_of(e.target), 4.0, 0.1);
        EXPECT_EQ(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 '" +
                      e.target + "'"),
                  "100\n");
        // Its first picture, as the player shows it, is the recording's begin.
        const std::string pixels = run("ffmpeg -v error -i '" + e.target +
                                       "' -frames:v 1 -f rawvideo -pix_fmt bgr0 - 2>/dev/null");
        devsim::TimeCode code;
        EXPECT_EQ(pixels.size(), size_t(devsim::kPictureWidth * devsim::kPictureHeight * 4));
        EXPECT_TRUE(pixels.size() == size_t(devsim::kPictureWidth * devsim::kPictureHeight * 4) &&
                    devsim::ReadTimeCode(reinterpret_cast<const uint32_t*>(pixels.data()),
                                         devsim::kPictureWidth, devsim::kPictureHeight, &code));
        EXPECT_EQ(code.second, t0);
        EXPECT_EQ(code.channel, 1);
    }
    NET_CU_RELEASE();
    recorded.stop();
    live.stop();
    dev.stop();
    fs::remove_all(dir);
}

// Library calls that refuse the start, or accept it and never report.
int refuse_start(NET_CU_HANDLE, _NET_CU_DOWNLOAD_INFO*, NET_CU_HANDLE*) { return 0; }
std::atomic<int> stops{0};
int silent_start(NET_CU_HANDLE, _NET_CU_DOWNLOAD_INFO*, NET_CU_HANDLE* h) {
    *h = 77;
    return 1;
}
int count_stop(NET_CU_HANDLE h) {
    if (h == 77) ++stops;
    return 0;
}

TEST(DownloadStarts, EveryStartEndsInSuccessFailureOrTimeOut) {
    const std::string folder =
        (fs::temp_directory_path() / ("files_starts." + std::to_string(getpid()))).string() + "/";
    Events events;
    DownloadCalls calls;
    calls.start_record = &refuse_start;
    calls.stop_record = &count_stop;
    CFileDownloader refused([&](const DownloadEvent& e) { events(e); }, calls);
    DownloadEntry e;
    e.id = 1;
    e.target = folder + "a/CH1/x.mp4";
    refused.Enqueue(e);
    e.id = 2;
    refused.Enqueue(e);
    refused.Start(FileKind::Record, 5, 0);
    ASSERT_TRUE(events.wait_ended(2, 10000));  // the next entry starts after a refusal
    EXPECT_EQ(events.ended()[0].value, kDownloadRefused);
    EXPECT_EQ(events.ended()[1].value, kDownloadRefused);

    Events quiet_events;
    calls.start_record = &silent_start;
    CFileDownloader quiet([&](const DownloadEvent& ev) { quiet_events(ev); }, calls);
    quiet.SetIdleTimeout(milliseconds(300));
    e.id = 9;
    quiet.Enqueue(e);
    quiet.Start(FileKind::Record, 5, 0);
    ASSERT_TRUE(quiet_events.wait_ended(1, 10000));
    EXPECT_EQ(quiet_events.ended()[0].value, kDownloadTimedOut);
    EXPECT_EQ(stops.load(), 1);  // the silent download was stopped
    EXPECT_FALSE(quiet.Running());

    // A path too long for the library's record ends as refused, without a start.
    Events long_events;
    CFileDownloader longer([&](const DownloadEvent& ev) { long_events(ev); }, calls);
    e.id = 10;
    e.target = folder + std::string(300, 'a') + ".mp4";
    longer.Enqueue(e);
    longer.Start(FileKind::Record, 5, 0);
    ASSERT_TRUE(long_events.wait_ended(1, 10000));
    EXPECT_EQ(long_events.ended()[0].value, kDownloadRefused);
    EXPECT_EQ(stops.load(), 1);

    // A download folder that cannot be made (a file stands where it would be) is a file
    // that cannot be written on this computer, not a start the library refused.
    fs::create_directories(folder);
    std::ofstream(folder + "taken") << "a file";
    Events unmade_events;
    calls.start_record = &refuse_start;
    CFileDownloader unmade([&](const DownloadEvent& ev) { unmade_events(ev); }, calls);
    e.id = 11;
    e.target = folder + "taken/CH1/x.mp4";
    unmade.Enqueue(e);
    unmade.Start(FileKind::Record, 5, 0);
    ASSERT_TRUE(unmade_events.wait_ended(1, 10000));
    EXPECT_EQ(unmade_events.ended()[0].value, WriteFailedEnd(ENOENT));
    fs::remove_all(folder);
}

constexpr time_t kSameSecond = 1714550400;  // 2024-05-01 08:00:00 UTC

// One second of pictures, a key frame first, for the recordings of one second.
std::string same_second_clip() {
    return testclips::clip("files/same_second.h264",
                           "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuv420p "
                           "-c:v libx264 -preset ultrafast -bf 0 -g 25");
}

int frames_in(const std::string& path) {
    int n = 0;
    auto reader = mp4::Reader::open(path);
    mp4::VideoFrame f;
    while (reader && reader->next(&f) == 1) ++n;
    return n;
}

bool one_picture(const std::string& path) {
    return testclips::reference_rgb(path, 320, 240).size() == 1;
}

// The file manager's scan of the second's day lists the file.
bool listed(const std::string& path, bool record) {
    const fs::path p(path);
    bool found = false;
    ScanFolder(p.parent_path().string() + "/", p.extension().string().substr(1), record,
               TimeDigits(kSameSecond - kSameSecond % 86400),
               TimeDigits(kSameSecond - kSameSecond % 86400 + 86399), {},
               [&](const LocalFile& f) { found = found || f.path == path; });
    return found;
}

}  // namespace

// Every writer of the program that names a file by the time, twice in the same second: both
// choose their names before either file exists (a recording's file comes with its header, a
// picture's once drawn, a download's once complete), and each keeps a file of its own under the
// name it was given, read whole afterwards and listed by the file manager's scan of the day.
// The live view and the playback name recordings and
// clips, and snapshots, through the same two calls; the file manager and a playback pane each
// run a download worker.
TEST_F(Downloads, TwoWritersInTheSameSecondEachKeepAFile) {
    constexpr time_t kSecond = kSameSecond;
    const std::string clip = same_second_clip();
    ASSERT_FALSE(clip.empty());
    const std::vector<uint8_t> jpeg =
        testclips::video_units(testclips::mjpeg(320, 240, 0.04)).at(0).data;
    data.add_picture("pic", jpeg);
    CSystemConfig config;
    config.LocalRecord = (dir / "Video Records/Local/").string();
    config.LocalPicture = (dir / "Capture Pictures/Local/").string();
    LocalPathEnv env;
    env.now = [] { return kSecond; };

    // Two local recordings: names first, then the files.
    auto recordings = [&] {
        const std::string a = GetLocalRecordFilePath(config, env, "Gate", 0);
        const std::string b = GetLocalRecordFilePath(config, env, "Gate", 0);
        vexel_testing::FedPlayCtrl one(clip, 320, 240), two(clip, 320, 240);
        EXPECT_TRUE(one.ok() && two.ok());
        EXPECT_TRUE(two.StartRecord(b) && one.StartRecord(a));
        one.FeedAll();
        two.FeedAll();
        one.StopRecord();
        two.StopRecord();
        return std::vector<std::string>{RenameRecFileWithEndTime(a), RenameRecFileWithEndTime(b)};
    };
    auto snapshots = [&](int jpg) {
        return [&, jpg] {
            config.CaptureJPG = jpg;
            const std::string a = GetCaptureFilePath(config, env, "Gate", 0);
            const std::string b = GetCaptureFilePath(config, env, "Gate", 0);
            vexel_testing::FedPlayCtrl one(clip, 320, 240), two(clip, 320, 240);
            EXPECT_EQ(two.Snapshot(b), 0);
            EXPECT_EQ(one.Snapshot(a), 0);
            return std::vector<std::string>{a, b};
        };
    };
    // Two workers at once, each with one entry of the same times.
    auto downloads = [&](FileKind kind) {
        return [&, kind] {
            std::vector<DownloadEntry> entries;
            for (uint64_t id : {1, 2}) {
                DownloadEntry e = Record(id, kSecond, kSecond + 3);
                if (kind == FileKind::Picture) {
                    e.kind = kind;
                    e.picture.Time = uint32_t(kSecond);
                    e.picture.Size = uint32_t(jpeg.size());
                    snprintf(e.picture.Property, sizeof e.picture.Property, "pic");
                    e.target = PictureTargetPath(dir.string() + "/", "127.0.0.1", 0, kSecond);
                }
                e.target = FreeDownloadPath(e.target);
                entries.push_back(e);
            }
            Events events[2];
            CFileDownloader manager([&](const DownloadEvent& e) { events[0](e); });
            CFileDownloader pane([&](const DownloadEvent& e) { events[1](e); });
            manager.Enqueue(entries[0]);
            pane.Enqueue(entries[1]);
            manager.Start(kind, device, 0);
            pane.Start(kind, device, 0);
            std::vector<std::string> got;
            for (Events& ev : events) {
                EXPECT_TRUE(ev.wait_ended(1));
                for (const DownloadEvent& e : ev.ended()) {
                    EXPECT_EQ(e.value, 0) << e.target;
                    got.push_back(e.target);
                }
            }
            return got;
        };
    };
    struct Row {
        const char* writer;
        std::function<std::vector<std::string>()> two;
        std::function<bool(const std::string&)> whole;
        bool record = false;
    } rows[] = {
        {"local recording or clip", recordings,
         [&](const std::string& p) { return frames_in(p) == 25; }, true},
        {"snapshot (JPEG)", snapshots(1), &one_picture},
        {"snapshot (BMP)", snapshots(0), &one_picture},
        {"record download", downloads(FileKind::Record),
         [&](const std::string& p) { return frames_in(p) == int(frames.size()); }, true},
        {"picture download", downloads(FileKind::Picture),
         [&](const std::string& p) { return testclips::file_bytes(p) == jpeg; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        const std::vector<std::string> files = row.two();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_NE(files[0], files[1]) << "both writers were given " << files[0];
        EXPECT_EQ(base::testing::files_below(dir).size(), 2u) << "a file besides the two";
        for (const std::string& f : files) {
            EXPECT_TRUE(row.whole(f)) << f << " is not whole";
            EXPECT_TRUE(listed(f, row.record)) << f << " is not listed";
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// The same writers in two processes of the program at once (a second copy of the program, or
// another program of the suite, over the same folders), in the same second: each process
// chooses its name, the two meet, and only then write, so both names are chosen before either
// file exists. Each keeps a file of its own under the name it was given, read whole and listed,
// and nothing else is left in the folders (no claim's marker, no temporary).
TEST_F(Downloads, TwoProcessesInTheSameSecondEachKeepAFile) {
    const std::string clip = same_second_clip();
    const std::string long_clip = three_seconds();
    ASSERT_FALSE(clip.empty() || long_clip.empty());
    const std::vector<uint8_t> jpeg =
        testclips::video_units(testclips::mjpeg(320, 240, 0.04)).at(0).data;
    struct Row {
        const char* writer;
        std::function<bool(const std::string&)> whole;
        bool record = false;
    } rows[] = {
        {"local recording or clip",
         [&](const std::string& p) { return frames_in(p) == int(frames.size()); }, true},
        {"snapshot (JPEG)", &one_picture},
        {"snapshot (BMP)", &one_picture},
        {"record download",
         [&](const std::string& p) { return frames_in(p) == int(frames.size()); }, true},
        {"picture download",
         [&](const std::string& p) { return testclips::file_bytes(p) == jpeg; }},
    };
    if (const auto self = base::testing::sibling()) {
        const std::string shared = self->folder + "/files/";
        data.add_picture("pic", jpeg);
        CSystemConfig config;
        config.LocalRecord = shared + "Video Records/Local/";
        config.LocalPicture = shared + "Capture Pictures/Local/";
        config.CaptureJPG = self->what == "snapshot (BMP)" ? 0 : 1;
        LocalPathEnv env;
        env.now = [] { return kSameSecond; };
        const std::string what = self->what;
        if (what == "local recording or clip") {
            const std::string name = GetLocalRecordFilePath(config, env, "Gate", 0);
            ASSERT_FALSE(name.empty());
            ASSERT_TRUE(base::testing::meet(*self, "chosen"));
            // Three seconds: the file stands once the writer has seen two seconds without
            // sound; both stand before either recording ends.
            vexel_testing::FedPlayCtrl play(long_clip, 320, 240);
            ASSERT_TRUE(play.ok() && play.StartRecord(name));
            ASSERT_TRUE(play.Feed(0, 55));
            ASSERT_TRUE(base::testing::wait_until([&] { return fs::exists(name); }));
            ASSERT_TRUE(base::testing::meet(*self, "recording"));
            ASSERT_TRUE(play.Feed(55, play.frames()));
            play.StopRecord();
            base::testing::tell(*self, RenameRecFileWithEndTime(name));
        } else if (what.starts_with("snapshot")) {
            const std::string name = GetCaptureFilePath(config, env, "Gate", 0);
            ASSERT_FALSE(name.empty());
            ASSERT_TRUE(base::testing::meet(*self, "chosen"));
            vexel_testing::FedPlayCtrl play(clip, 320, 240);
            ASSERT_EQ(play.Snapshot(name), 0);
            base::testing::tell(*self, name);
        } else {
            const FileKind kind = what == "record download" ? FileKind::Record : FileKind::Picture;
            DownloadEntry e = Record(1, kSameSecond, kSameSecond + 3);
            e.target = RecordTargetPath(shared, "127.0.0.1", 0, kSameSecond, kSameSecond + 3);
            if (kind == FileKind::Picture) {
                e.kind = kind;
                e.picture.Time = uint32_t(kSameSecond);
                e.picture.Size = uint32_t(jpeg.size());
                snprintf(e.picture.Property, sizeof e.picture.Property, "pic");
                e.target = PictureTargetPath(shared, "127.0.0.1", 0, kSameSecond);
            }
            e.target = FreeDownloadPath(e.target);
            ASSERT_TRUE(base::testing::meet(*self, "chosen"));
            Events events;
            CFileDownloader worker([&](const DownloadEvent& ev) { events(ev); });
            worker.Enqueue(e);
            worker.Start(kind, device, 0);
            ASSERT_TRUE(events.wait_ended(1));
            ASSERT_EQ(events.ended()[0].value, 0);
            base::testing::tell(*self, events.ended()[0].target);
        }
        return;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        const std::string at = (dir / "two" / base::testing::case_name(row.writer)).string();
        for (const std::string& end : base::testing::run_siblings(at, row.writer))
            EXPECT_EQ(end, "") << "a writer's process";
        const std::vector<std::string> files = base::testing::told_once_each(at);
        ASSERT_EQ(std::count(files.begin(), files.end(), ""), 0) << "a process kept no file";
        EXPECT_NE(files[0], files[1]) << "both processes were given " << files[0];
        EXPECT_EQ(base::testing::files_below(at + "/files").size(), 2u) << "a file besides the two";
        for (const std::string& f : files) {
            EXPECT_TRUE(row.whole(f)) << f << " is not whole";
            EXPECT_TRUE(listed(f, row.record)) << f << " is not listed";
        }
    }
}
