// Every log file the suite writes stays within its bound however much is written: a file
// moves aside once it passes its size, and of the files moved aside only the newest of its
// count stay. One row per writer, each driven through what its program uses (the libraries'
// exports, the text log's calls, the demo camera as scripts/run starts it). Each row finds
// older files left by earlier runs (written long ago), writes past its size, and checks
// that no file of the log is much larger than its size, that each file it moved aside
// reached its size, that no more than its count of older files stayed, and that the oldest
// of those left before went.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_script_server.h"
#include "NET_CU_API.h"
#include "base/log_files.h"
#include "base/testing/wait_until.h"
#include "brisel.h"
#include "demo_camera.h"
#include "display_log.h"
#include "glimra.h"
#include "log/log_tool.h"
#include "net_cu_login.h"

namespace {

namespace fs = std::filesystem;

// The device library keeps its files under the state folder, which it reads once per
// process: the tests of this process have a folder of their own, made before the first test
// (StateFolder below) and removed after the last.
std::string g_state;

std::string temp_folder() {
    char tmpl[] = "/tmp/log-bounds-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// A file left by an earlier run, last written `days` days ago.
void put_old(const std::string& path, int days) {
    std::ofstream(path, std::ios::binary) << "an earlier run's line\n";
    const time_t then = time(nullptr) - time_t(days) * 86400;
    const timespec times[2] = {{then, 0}, {then, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A process id no process can have (above the kernel's largest).
constexpr const char* kGonePid = "4194305";

struct Log {
    std::string folder;  // where its files lie
    std::string live;    // the file written now ("" when every file is named like the older)
    base::LogFileNames older;
};

struct Row {
    const char* name;
    uint64_t size;  // the writer's bound
    unsigned kept;  // older files that stay
    // Earlier runs' older files, oldest first.
    std::vector<std::string> earlier;
    // Sets the writer up; the log it writes.
    std::function<Log()> open;
    // Writes at least `bytes` bytes of lines into it.
    std::function<void(uint64_t bytes)> flood;
    std::function<void()> close;
    uint64_t line;  // its longest line
};

// ---- the rows' writers ----

// The device library: glog's three files, a line of each refusal of a handle.
Log open_device_library() {
    const std::string folder = g_state + "/QivDvrClient/log";
    fs::create_directories(folder);
    EXPECT_EQ(NET_CU_INIT(), 1);
    return {folder, "", {folder, "Trellan_Warning.log", ""}};
}
void flood_device_library(uint64_t bytes) {
    // A line "refused ... 0x0000beef" and glog's prefix: well over 60 bytes in the file.
    for (uint64_t n = 0; n < bytes / 60; ++n) NET_CU_LOGOUT(NET_CU_HANDLE(0xBEEF));
}

// The Vyr SDK: its file under "LogDir" with the size "LogSize" the host chose.
std::string g_vyr_folder;
constexpr uint64_t kVyrSize = 65536;
Log open_vyr_sdk() {
    g_vyr_folder = temp_folder();
    EXPECT_EQ(ZoltSetOption("LogDir", g_vyr_folder.c_str()), 0);
    EXPECT_EQ(ZoltSetOption("LogSize", std::to_string(kVyrSize).c_str()), 0);
    EXPECT_EQ(ZoltInit("ZoltSDKLog"), 0);
    return {g_vyr_folder, g_vyr_folder + "/ZoltSDKLog.log", {g_vyr_folder, "ZoltSDKLog", ".log"}};
}
void flood_vyr_sdk(uint64_t bytes) {
    // "<time>\trefused ... <handle>\r\n": more than 30 bytes.
    for (uint64_t n = 0; n < bytes / 30; ++n) ZoltStreamClose(0x7ABC);
}
void close_vyr_sdk() {
    ZoltCleanup();
    ZoltSetOption("LogSize", "10485760");
    fs::remove_all(g_vyr_folder);
}

// The text log "debug.log" of the operator program, the player library and the browser
// control's host (each moves it into its own folder as the program does).
std::string g_text_folder;
Log open_text_log() {
    g_text_folder = temp_folder();
    LogTool::SetLogFolder(g_text_folder.c_str());
    return {g_text_folder, g_text_folder + "/debug.log", {g_text_folder, "debug.log.", ""}};
}
void flood_text_log(uint64_t bytes) {
    const std::string text(8000, 't');
    for (uint64_t n = 0; n < bytes / 8000 + 1; ++n)
        LogTool::WriteLog(0, 4, "LogBounds::Flood", int(n), "%s", text.c_str());
}

// The display library's "Glimra.log": a line for each card it cannot make.
std::string g_display_folder;
Log open_display_log() {
    g_display_folder = temp_folder();
    glimra::display_log_set_path(g_display_folder + "/Glimra.log");
    return {g_display_folder,
            g_display_folder + "/Glimra.log",
            {g_display_folder, "Glimra.log.bak", ""}};
}
void flood_display_log(uint64_t bytes) {
    // "\r\n[<date> <time>] display card input param error[0, 0]": more than 50 bytes.
    for (uint64_t n = 0; n < bytes / 50; ++n)
        EXPECT_EQ(CreateCard(nullptr, 0, 0, DISPLAY_KIND_DDRAW, 0, nullptr), nullptr);
}
void close_display_log() {
    glimra::display_log_set_path("");
    fs::remove_all(g_display_folder);
}

// The demo camera as scripts/run starts it, its PTZ commands sent through the device
// library as the operator program's PTZ panel sends them.
std::unique_ptr<devsimtest::DemoCamera> g_camera;
NET_CU_HANDLE g_camera_login = 0;
// The log-in's event function is handed this until the log-out: it outlives the open.
OnlineWait g_camera_wait;
Log g_camera_log;
Log open_demo_camera() {
    g_camera = std::make_unique<devsimtest::DemoCamera>(devsimtest::RunScriptArguments());
    const std::string folder = g_camera->Folder();
    EXPECT_GT(g_camera->Port(), 0) << g_camera->Output();
    EXPECT_EQ(NET_CU_INIT(), 1);
    {
        std::lock_guard<std::mutex> g(g_camera_wait.m);
        g_camera_wait.online = false;  // of an open before
        g_camera_wait.lost = 0;
    }
    // The flood keeps the camera busy: the log-in's time-out, which the library's keep-alive
    // waits for the camera's answer (3 s in a plain build), scales with the build, or a loaded
    // sanitizer build drops the connection with the batch the camera had not read yet.
    const auto timeout = base::testing::scaled(std::chrono::seconds(3));
    EXPECT_TRUE(
        login_online(g_camera->Port(), &g_camera_wait, &g_camera_login, uint32_t(timeout.count())))
        << g_camera->Output();
    g_camera_log = {folder, folder + "/devsim.out", {folder, "devsim.out.", ""}};
    return g_camera_log;
}
// The text is in the live file or in the file last moved aside.
bool recently_written(const Log& log, const std::string& text) {
    if (devsimtest::ReadFile(log.live).find(text) != std::string::npos) return true;
    const std::vector<std::string> older = base::log_older_files(log.older, log.live);
    return !older.empty() && devsimtest::ReadFile(older.back()).find(text) != std::string::npos;
}
void flood_demo_camera(uint64_t bytes) {
    // "devsim PTZ channel 1: right (action 3) flag 1 speed 50 number 0": more than 60 bytes.
    const uint64_t commands = bytes / 60 + 1;
    uint32_t batches = 0;
    for (uint64_t sent = 0; sent < commands; ++batches) {
        // In batches, each seen through before the next (the camera takes them at its pace);
        // a batch ends with a command of its own speed (the 88 batches of the row's 1.25 MiB
        // each have their own). The batch is small: the camera answers the library's keep-alive
        // after the commands sent before it, and 2000 of them under the thread sanitizer on a
        // loaded machine kept the answer past the library's wait, which then dropped the
        // connection with what the camera had not read yet.
        const uint64_t batch = std::min<uint64_t>(250, commands - sent);
        const uint32_t speed = 1 + batches % 90;
        for (uint64_t i = 0; i < batch; ++i, ++sent) {
            _NET_DEV_PTZ_CTRL ptz{};
            ptz.Action = i + 1 == batch ? 4 : 3;
            ptz.Flag = 1;
            ptz.Speed = i + 1 == batch ? speed : 50;
            ASSERT_EQ(NET_CU_PTZ_CONTROL(g_camera_login, 0, &ptz), 1);
        }
        const std::string last = "up (action 4) flag 1 speed " + std::to_string(speed) + " ";
        ASSERT_TRUE(base::testing::wait_until([&] { return recently_written(g_camera_log, last); }))
            << "the camera did not write " << last << "; connections lost: " << [] {
                   std::lock_guard<std::mutex> g(g_camera_wait.m);
                   return g_camera_wait.lost;
               }();
    }
}
void close_demo_camera() {
    NET_CU_LOGOUT(g_camera_login);
    NET_CU_RELEASE();
    g_camera.reset();
}

std::vector<std::string> stamped(const std::string& prefix, const std::string& suffix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(1000 + i) + suffix);
    return out;
}

const Row kRows[] = {
    {"DeviceLibraryGlogFiles", 10485760, base::kLogFileBound.kept + 1,
     [] {
         std::vector<std::string> out;
         for (int day = 1; day <= 7; ++day)
             out.push_back("Trellan_Warning.log2020010" + std::to_string(day) + "-000000." +
                           kGonePid);
         return out;
     }(),
     open_device_library, flood_device_library, [] { NET_CU_RELEASE(); }, 200},
    {"VyrSdkFile", kVyrSize, base::kLogFileBound.kept, stamped("ZoltSDKLog2020010100", ".log", 7),
     open_vyr_sdk, flood_vyr_sdk, close_vyr_sdk, 200},
    {"TextLogDebugLog", LogTool::kFileSizeLimit, LogTool::kKeptFiles,
     stamped("debug.log.157", "", 7), open_text_log, flood_text_log,
     [] { fs::remove_all(g_text_folder); }, 8200},
    {"DisplayLibraryGlimraLog",
     10485760,
     1,
     {"Glimra.log.bak"},
     open_display_log,
     flood_display_log,
     close_display_log,
     200},
    {"DemoCameraPtzLog", 1 << 20, 4, stamped("devsim.out.157", "", 7), open_demo_camera,
     flood_demo_camera, close_demo_camera, 200},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class LogBounds : public ::testing::TestWithParam<Row> {};

TEST_P(LogBounds, FilesStayWithinTheirSizeAndCount) {
    const Row& row = GetParam();
    ASSERT_FALSE(g_state.empty());
    // The earlier runs' files are put where the writer will write before it starts (a row
    // whose folder the writer makes puts them right after).
    Log log = row.open();
    ASSERT_FALSE(log.folder.empty());
    for (size_t i = 0; i < row.earlier.size(); ++i)
        put_old(log.folder + "/" + row.earlier[i], int(row.earlier.size() - i));
    const std::string oldest = log.folder + "/" + row.earlier.front();
    const uint64_t earlier_size = fs::file_size(oldest);
    // One move aside at least.
    row.flood(row.size + row.size / 4);
    if (HasFatalFailure()) return row.close();

    const std::vector<std::string> older = base::log_older_files(log.older, log.live);
    EXPECT_LE(older.size(), row.kept) << ::testing::PrintToString(older);
    EXPECT_GE(older.size(), 1u) << "nothing was moved aside";
    // Gone, or (a log of one older file under a fixed name) replaced.
    EXPECT_FALSE(fs::exists(oldest) && fs::file_size(oldest) == earlier_size)
        << "the oldest file of an earlier run stayed: " << oldest;
    std::vector<std::string> files = older;
    if (!log.live.empty() && fs::exists(log.live)) files.push_back(log.live);
    for (const std::string& f : files)
        EXPECT_LE(fs::file_size(f), row.size + row.line) << f << " grew past its size";
    // A file this run moved aside reached its size first: a writer that moves its file too
    // early keeps less than its bound allows.
    for (size_t i = 0; i < older.size(); ++i) {
        const std::string& f = older[i];
        const std::string name = fs::path(f).filename();
        // Where every file is named alike, the newest is the one written now.
        if (log.live.empty() && i + 1 == older.size()) continue;
        if (std::find(row.earlier.begin(), row.earlier.end(), name) != row.earlier.end()) continue;
        EXPECT_GE(fs::file_size(f) + row.line, row.size) << f << " was moved aside early";
    }
    row.close();
}

// What stands at a log's name is outside input: a link or a hard link to a file elsewhere, a
// FIFO someone reads. No log writer of the suite writes through it (each opens its file
// without following a link or blocking and writes only a regular file of its own of one link);
// what stood there stays as it was. A writer a row, each started on a folder of its own where
// the thing stands at its file's name before it writes.
struct NamedWriter {
    const char* name;
    const char* file;                                      // the live file's name in its folder
    std::function<void(const std::string& folder)> write;  // a line or more into it
};

const NamedWriter kNamedWriters[] = {
    {"TextLogDebugLog", "debug.log",
     [](const std::string& folder) {
         LogTool::SetLogFolder(folder.c_str());
         LogTool::WriteLog(0, 4, "LogWriters", 1, "%s", "a line");
     }},
    {"DisplayLibraryGlimraLog", "Glimra.log",
     [](const std::string& folder) {
         glimra::display_log_set_path(folder + "/Glimra.log");
         EXPECT_EQ(CreateCard(nullptr, 0, 0, DISPLAY_KIND_DDRAW, 0, nullptr), nullptr);
         glimra::display_log_set_path("");
     }},
    {"VyrSdkFile", "ZoltSDKLog.log",
     [](const std::string& folder) {
         EXPECT_EQ(ZoltSetOption("LogDir", folder.c_str()), 0);
         EXPECT_EQ(ZoltInit("ZoltSDKLog"), 0);
         ZoltStreamClose(0x7ABC);
         ZoltCleanup();
     }},
    {"AppendedLogOfTheCameras", "devsim.out",
     [](const std::string& folder) { base::LogFile(folder + "/devsim.out").Append("a line\n"); }},
};

TEST(LogWriters, NoneWritesThroughWhatStandsAtItsName) {
    enum class Planted { link, hard_link, fifo };
    const std::pair<const char*, Planted> planted_things[] = {
        {"a link to a file elsewhere", Planted::link},
        {"a hard link to a file elsewhere", Planted::hard_link},
        {"a FIFO someone reads", Planted::fifo},
    };
    for (const NamedWriter& w : kNamedWriters) {
        for (const auto& [what, planted] : planted_things) {
            SCOPED_TRACE(std::string(w.name) + ": " + what);
            const std::string folder = temp_folder();
            ASSERT_FALSE(folder.empty());
            const std::string outside = folder + "/outside.txt", live = folder + "/" + w.file;
            std::ofstream(outside) << "someone's";
            int reader = -1;
            if (planted == Planted::link) {
                ASSERT_EQ(symlink(outside.c_str(), live.c_str()), 0);
            } else if (planted == Planted::hard_link) {
                ASSERT_EQ(link(outside.c_str(), live.c_str()), 0);
            } else {
                ASSERT_EQ(mkfifo(live.c_str(), 0600), 0);
                reader = open(live.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
            }
            struct stat before {};
            ASSERT_EQ(lstat(live.c_str(), &before), 0);
            w.write(folder);
            EXPECT_EQ(devsimtest::ReadFile(outside), "someone's") << "written through";
            if (reader >= 0) {
                char c = 0;
                EXPECT_LE(read(reader, &c, 1), 0) << "written into the FIFO";
                close(reader);
            }
            struct stat after {};
            ASSERT_EQ(lstat(live.c_str(), &after), 0) << "what stood there went";
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            fs::remove_all(folder);
        }
    }
}

class StateFolder : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/log-bounds-state-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        g_state = tmpl;
        setenv("XDG_STATE_HOME", g_state.c_str(), 1);
    }
    void TearDown() override {
        if (!g_state.empty()) fs::remove_all(g_state);
    }
};
[[maybe_unused]] const auto* const g_state_env =
    ::testing::AddGlobalTestEnvironment(new StateFolder);

INSTANTIATE_TEST_SUITE_P(Writers, LogBounds, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The folder's bytes, its subfolders' included.
uint64_t folder_bytes(const std::string& folder) {
    uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

struct RawFrames {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;  // m
    static void On(_NET_DEV_MEDIA_FRAME*, void* user) {
        auto* r = static_cast<RawFrames*>(user);
        std::lock_guard<std::mutex> g(r->m);
        ++r->frames;
        r->cv.notify_all();
    }
};

// A camera that sends 5000 broken AAC packets to the demo camera's live front, as fast as
// the connection takes them: the device library's log folder grows by a few lines, not by
// a line a packet (a camera once wrote three files of 11 MiB in 20 s so).
TEST(DeviceLibraryLog, AFloodOfBadAudioPacketsLeavesTheFolderSmall) {
    ASSERT_FALSE(g_state.empty());
    script_rtsp::Server camera([](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "DESCRIBE")
            a.body =
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
                "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n"
                "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
                "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;"
                "indexlength=3;indexdeltalength=3;config=1190\r\na=control:trackID=1\r\n";
        return a;
    });
    std::vector<std::string> args = devsimtest::RunScriptArguments();
    for (const std::string& a : devsimtest::LiveFront(camera.port)) args.push_back(a);
    devsimtest::DemoCamera demo(args);
    ASSERT_GT(demo.Port(), 0) << demo.Output();
    ASSERT_EQ(NET_CU_INIT(), 1);
    OnlineWait wait;
    NET_CU_HANDLE device = 0;
    ASSERT_TRUE(login_online(demo.Port(), &wait, &device)) << demo.Output();
    RawFrames frames;
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = 1;
    p.RawCallback = &RawFrames::On;
    p.RawUser = &frames;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    ASSERT_TRUE(camera.wait_answered("PLAY", 15000));
    const std::string folder = g_state + "/QivDvrClient/log";
    const uint64_t before = folder_bytes(folder);

    // AU headers of 0xFFFF bits, more than the packet holds.
    for (uint16_t i = 0; i < 5000; ++i) {
        std::vector<uint8_t> b = {
            0x80, 0x80 | 97, uint8_t(i >> 8), uint8_t(i), 0, 0, 0, 0, 0, 0, 0x5E, 0xED, 0xFF, 0xFF,
            0,    0};
        ASSERT_TRUE(camera.send_interleaved(2, b));
    }
    // A key frame of 320x240 after them (its parameter sets in the stream, packets of one
    // time): once it is handed on, the packets before it were taken.
    const std::vector<std::vector<uint8_t>> units = {
        {0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
         0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x42, 0xa4, 0x80},
        {0x68, 0xcb, 0x83, 0xcb, 0x20},
        {0x65, 0x88, 0x84, 0x00}};
    for (uint16_t i = 0; i < units.size(); ++i) {
        std::vector<uint8_t> b = {0x80, uint8_t(i + 1u == units.size() ? 0xE0 : 0x60),
                                  0,    uint8_t(i),
                                  0,    0,
                                  0,    0,
                                  0,    0,
                                  0x5E, 0xED};
        b.insert(b.end(), units[i].begin(), units[i].end());
        ASSERT_TRUE(camera.send_interleaved(0, b));
    }
    {
        std::unique_lock<std::mutex> g(frames.m);
        EXPECT_TRUE(frames.cv.wait_for(g, std::chrono::seconds(15), [&] {
            return frames.frames > 0;
        })) << "the closing frame did not come through";
    }
    NET_CU_STOP_PREVIEW(st);
    NET_CU_LOGOUT(device);
    NET_CU_RELEASE();  // writes out what glog holds
    // A line in three severity files is about 300 bytes: a line a packet would be 1.5 MB.
    EXPECT_LT(folder_bytes(folder) - before, 64u * 1024) << "of " << folder;
}

}  // namespace
