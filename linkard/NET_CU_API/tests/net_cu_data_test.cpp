// Downloads, firmware upgrade and two-way talk through the API against the
// simulated device: its command side lists the recordings and its data side
// serves them, the pictures, the talk and the upgrade.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DualTalk/DualTalkObj.h"
#include "NET_CU_API.h"
#include "audio/testing/no_sound_card.h"
#include "audio/voice.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "Download/DownloadObj.h"
#include "net_cu_handles.h"
#include "net_cu_login.h"
#include "net_cu_probe.h"
#include "testing/test_clips.h"
#include "vcx_data.h"
#include "base/testing/files_below.h"
#include "base/testing/next_temporaries.h"
#include "base/testing/wait_until.h"

namespace {

using devsim::DataServer;
using netcu_test::Probe;
using netcu_test::probe;
using std::chrono::milliseconds;

template <class T>
std::vector<char> bytes_of(const T& v) {
    auto* b = reinterpret_cast<const char*>(&v);
    return std::vector<char>(b, b + sizeof v);
}

template <class F>
bool wait_until(F cond, int ms = 10000) {
    return base::testing::wait_until(cond, milliseconds(ms));
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

struct Heard {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> calls;  // m: (code or kind, value)
    static void on(int code, int value, void* user) {
        auto* h = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(h->m);
        h->calls.push_back({code, value});
        h->cv.notify_all();
    }
    bool wait_for(int code, int ms = 15000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(ms), [&] {
            for (auto& c : calls)
                if (c.first == code) return true;
            return false;
        });
    }
    bool wait_value(int code, int value, int ms = 15000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(ms), [&] {
            for (auto& c : calls)
                if (c.first == code && c.second == value) return true;
            return false;
        });
    }
    int value_of(int code) {
        std::lock_guard<std::mutex> g(m);
        for (auto& c : calls)
            if (c.first == code) return c.second;
        return -999;
    }
    std::vector<int> values(int code) {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> v;
        for (auto& c : calls)
            if (c.first == code) v.push_back(c.second);
        return v;
    }
};

class NetCuData : public testing::Test {
protected:
    void SetUp() override {
        // The talk's intercom must use the null audio device, whatever ctest passed on.
        setenv("SUITE_AUDIO_DEVICE", "null", 1);
        ASSERT_GT(data.start(), 0);
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), data.port(), 80, 1935};
        dev.set_param(5, 0, bytes_of(ports));
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
        dir = std::string(SUITE_BINARY_DIR) + "/netcu_data." + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
    }
    void TearDown() override {
        NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
        data.stop();
        run("rm -rf '" + dir + "'");
    }
    // The clip as the device's recording: its access units with their times; a key
    // frame every 5 so a recording can be split.
    std::vector<DataServer::Frame> clip_frames() {
        std::string clip = testclips::clip(
            "netcu_data/g5.h264",
            "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuv420p -c:v libx264 "
            "-preset ultrafast -bf 0 -g 5");
        EXPECT_FALSE(clip.empty());
        std::vector<DataServer::Frame> out;
        for (auto& u : testclips::video_units(clip)) out.push_back({u.data, u.key, u.pts_ms});
        return out;
    }
    // The device lists one recording of the given name and size; the search finds it.
    _NET_CU_RECORD_ENTRY search(const std::string& name, uint32_t size) {
        static _NET_DEV_RECORD_QUERY_RSP page;
        memset(&page, 0, sizeof page);
        page.SessionId = 1;
        page.TotalCount = 1;
        page.RspCount = 1;
        page.Items[0].RecordType = 1;
        page.Items[0].RecordSize = int32_t(size);
        page.Items[0].BeginTime = 1000;
        page.Items[0].EndTime = 1001;
        snprintf(page.Items[0].Property, sizeof page.Items[0].Property, "%s", name.c_str());
        dev.set_param(1006, 1, bytes_of(page));
        auto q = std::make_unique<_NET_CU_RECORD_QUERY>();
        memset(q.get(), 0, sizeof *q);
        q->Channel = 1;
        q->EndTime = 0xFFFFFFFF;
        EXPECT_EQ(NET_CU_QUERY_RECORD(device, q.get()), 1);
        EXPECT_EQ(q->PageCount, 1u);
        return q->Entries[0];
    }
    _NET_CU_DOWNLOAD_INFO record_info(const _NET_CU_RECORD_ENTRY& e, const std::string& path,
                                      Heard* heard) {
        _NET_CU_DOWNLOAD_INFO info{};
        snprintf(info.SavePath, sizeof info.SavePath, "%s", path.c_str());
        info.Channel = 1;
        info.Entry = e;
        info.User = heard;
        info.Callback = &Heard::on;
        return info;
    }

    DataServer data;
    devsim::Device dev;
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
    std::string dir;
};

uint32_t payload_bytes(const std::vector<DataServer::Frame>& fs) {
    uint32_t n = 0;
    for (auto& f : fs) n += uint32_t(f.data.size());
    return n;
}

TEST_F(NetCuData, SearchedRecordingDownloadsIntoAnMp4LikeTheClip) {
    auto fs = clip_frames();
    ASSERT_EQ(fs.size(), 25u);
    data.add_recording("2024-01-01 rec&1", fs, 320, 240);
    auto entry = search("2024-01-01 rec&1", payload_bytes(fs));
    Heard heard;
    std::string path = dir + "/a.mp4";
    auto info = record_info(entry, path, &heard);
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
    ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END));
    EXPECT_EQ(heard.value_of(NET_CU_DOWNLOAD_END), 0);
    auto pct = heard.values(NET_CU_DOWNLOAD_PROGRESS);
    ASSERT_FALSE(pct.empty());
    EXPECT_EQ(pct.back(), 99);  // never 100: the end is 290 with 0
    for (size_t i = 1; i < pct.size(); i++) EXPECT_GE(pct[i], pct[i - 1]);
    NET_CU_STOP_DOWNLOAD_RECORD(h);
    Probe p = probe(path);
    EXPECT_EQ(p.codec, "h264");
    EXPECT_EQ(p.frames, 25);  // every frame written, the first included
    EXPECT_NEAR(p.duration, 1.0, 0.05);
    EXPECT_EQ(base::testing::files_below(dir), std::vector<std::string>{"a.mp4"})
        << "no temporary stays";
}

// A frame whose rate cannot be told (its number does not follow) is written all the same,
// and an unknown size gives 0 % rather than a division by zero.
TEST_F(NetCuData, EveryFrameIsWrittenAndAnUnknownSizeGivesNoPercentage) {
    auto fs = clip_frames();
    fs[1].number = 7;
    fs[2].number = 2;
    data.add_recording("gap", fs, 320, 240);
    Heard heard;
    auto info = record_info(search("gap", 0), dir + "/g.mp4", &heard);
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
    ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END));
    NET_CU_STOP_DOWNLOAD_RECORD(h);
    EXPECT_EQ(heard.value_of(NET_CU_DOWNLOAD_END), 0);
    for (int pct : heard.values(NET_CU_DOWNLOAD_PROGRESS)) EXPECT_EQ(pct, 0);
    EXPECT_EQ(probe(dir + "/g.mp4").frames, 25);
}

TEST_F(NetCuData, LongRecordingIsSplitIntoPartsAtKeyFrames) {
    auto fs = clip_frames();
    data.add_recording("long", fs, 320, 240);
    uint32_t total = payload_bytes(fs);
    CQivDownloadObj::SetPartSize(total / 3);
    Heard heard;
    auto info = record_info(search("long", total), dir + "/b.mp4", &heard);
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
    ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END));
    NET_CU_STOP_DOWNLOAD_RECORD(h);
    CQivDownloadObj::SetPartSize(0);
    EXPECT_EQ(heard.value_of(NET_CU_DOWNLOAD_END), 0);
    int frames = 0, parts = 0;
    for (int n = 0; n < 5; n++) {
        std::string part = n == 0 ? dir + "/b.mp4" : dir + "/b(" + std::to_string(n) + ").mp4";
        if (!exists(part)) continue;
        parts++;
        Probe p = probe(part);
        EXPECT_EQ(p.codec, "h264") << part;
        frames += p.frames;
    }
    EXPECT_GE(parts, 2);
    EXPECT_EQ(frames, 25);
    EXPECT_EQ(CQivDownloadObj::PartName("/r/a.b/c", 2), "/r/a.b/c(2)");
    EXPECT_EQ(CQivDownloadObj::PartName("/r/a.mp4", 1), "/r/a(1).mp4");
}

// A download that fails or is stopped leaves nothing under its final name.
TEST_F(NetCuData, FailedOrStoppedDownloadLeavesNoFile) {
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int end;  // 290's value; 1 = stopped before the end
    };
    std::vector<Case> cases = {
        {"connection dropped", DataServer::Fault::Drop, -1},
        {"device refuses", DataServer::Fault::Refuse, 5},
        {"device silent", DataServer::Fault::Silent, -3},
        {"stopped", DataServer::Fault::Slow, 1},
    };
    auto fs = clip_frames();
    data.add_recording("r", fs, 320, 240);
    data.set_chunk(2000);
    auto entry = search("r", payload_bytes(fs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        Heard heard;
        std::string path = dir + "/f.mp4";
        auto info = record_info(entry, path, &heard);
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
        if (c.end == 1) {
            ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_PROGRESS));
            // While it runs, what was fetched stands only under a hidden temporary name.
            int entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir)) {
                ++entries;
                EXPECT_EQ(e.path().filename().string()[0], '.') << e.path();
            }
            EXPECT_GT(entries, 0);
        } else {
            ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END, 10000));
            EXPECT_EQ(heard.value_of(NET_CU_DOWNLOAD_END), c.end);
        }
        NET_CU_STOP_DOWNLOAD_RECORD(h);
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no temporary stays";
    }
}

// Two downloads given one save path (a caller that did not tell them apart) each keep their
// file: the one that ends second never replaces the other's, it takes the next free name.
TEST_F(NetCuData, TwoDownloadsToOneNameEachKeepTheirFile) {
    auto fs = clip_frames();
    data.add_recording("same", fs, 320, 240);
    const auto entry = search("same", payload_bytes(fs));
    std::vector<uint8_t> pic = testclips::file_bytes(testclips::mjpeg(64, 48, 0.04));
    ASSERT_FALSE(pic.empty());
    data.add_picture("P01/1", pic);
    for (const bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "pictures" : "records");
        run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        const std::string path = dir + (picture ? "/20240501080000.jpg" : "/1000-1001.mp4");
        Heard heard[2];
        NET_CU_HANDLE h[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (picture) {
                _NET_CU_DOWNLOAD_PIC_INFO info{};
                snprintf(info.SavePath, sizeof info.SavePath, "%s", path.c_str());
                info.Entry.PicType = 2;
                info.Entry.Size = uint32_t(pic.size());
                snprintf(info.Entry.Property, sizeof info.Entry.Property, "P01");
                info.User = &heard[i];
                info.Callback = &Heard::on;
                ASSERT_EQ(NET_CU_START_DOWNLOAD_PICTURE(device, &info, &h[i]), 1);
            } else {
                auto info = record_info(entry, path, &heard[i]);
                ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h[i]), 1);
            }
        }
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(heard[i].wait_for(NET_CU_DOWNLOAD_END));
            EXPECT_EQ(heard[i].value_of(NET_CU_DOWNLOAD_END), 0);
            (picture ? NET_CU_STOP_DOWNLOAD_PICTURE : NET_CU_STOP_DOWNLOAD_RECORD)(h[i]);
        }
        const std::vector<std::string> want =
            picture ? std::vector<std::string>{"20240501080000.jpg", "20240501080000_2.jpg"}
                    : std::vector<std::string>{"1000-1001.mp4", "1000-1001_2.mp4"};
        EXPECT_EQ(base::testing::files_below(dir), want);
        for (const std::string& name : want) {
            if (picture) {
                EXPECT_EQ(testclips::file_bytes(dir + "/" + name), pic) << name;
            } else {
                Probe p = probe(dir + "/" + name);
                EXPECT_EQ(p.codec, "h264") << name;
                EXPECT_EQ(p.frames, 25) << name;
            }
        }
    }
}

TEST_F(NetCuData, PictureDownloadIsByteIdenticalAndFailuresAreReported) {
    std::vector<uint8_t> pic = testclips::file_bytes(testclips::mjpeg(64, 48, 0.04));
    ASSERT_FALSE(pic.empty());
    pic.resize(std::max<size_t>(pic.size(), 30000), 0xFF);  // several blocks
    data.add_picture("P01/1", pic);
    data.add_picture("P02/1", {});
    struct Case {
        const char* what;
        const char* property;
        DataServer::Fault fault;
        int skip;
        int end;
    };
    std::vector<Case> cases = {
        {"whole", "P01", DataServer::Fault::None, -1, 0},
        {"refused", "P01", DataServer::Fault::Refuse, -1, 5},
        {"a block lost", "P01", DataServer::Fault::None, 1, VCX_DT_E_LOST},
        // An empty picture is none: never a success with an empty file.
        {"empty", "P02", DataServer::Fault::None, -1, NET_CU_DOWNLOAD_INCOMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        data.set_skip_packet(c.skip);
        Heard heard;
        _NET_CU_DOWNLOAD_PIC_INFO info{};
        std::string path = dir + "/p.jpg";
        snprintf(info.SavePath, sizeof info.SavePath, "%s", path.c_str());
        info.Entry.PicType = 2;  // asked for as "P01/1"
        info.Entry.Size = uint32_t(pic.size());
        snprintf(info.Entry.Property, sizeof info.Entry.Property, "%s", c.property);
        info.User = &heard;
        info.Callback = &Heard::on;
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_DOWNLOAD_PICTURE(device, &info, &h), 1);
        ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END));
        EXPECT_EQ(heard.value_of(NET_CU_DOWNLOAD_END), c.end);
        NET_CU_STOP_DOWNLOAD_PICTURE(h);
        if (c.end == 0) {
            EXPECT_EQ(testclips::file_bytes(path), pic);
        } else {
            EXPECT_FALSE(exists(path));
        }
        unlink(path.c_str());
    }
}

// A file this computer cannot write never ends as a success: the start fails at once when
// the file cannot be made (the device is not asked), a later write, the next part or the
// rename ends the download with the write failure, and nothing half-written stays.
TEST_F(NetCuData, AFileThatCannotBeWrittenNeverEndsAsASuccess) {
    auto fs = clip_frames();
    data.add_recording("r", fs, 320, 240);
    data.set_chunk(2000);
    const _NET_CU_RECORD_ENTRY record = search("r", payload_bytes(fs));
    std::vector<uint8_t> pic(30000, 0xA5);  // several blocks
    data.add_picture("P01/1", pic);
    struct Case {
        const char* what;
        bool picture;
        const char* name;       // the save path in the folder
        const char* folder;     // a folder made first ("" none)
        bool small_file_limit;  // the file system refuses what lies past 20000 bytes
        bool small_parts;       // parts of a third of the recording
        int starts;             // the start's result
        int before_end;         // the code heard before the end (0 none)
        const char* file_left;  // the one file the folder holds afterwards ("" none)
        // The system's reason, heard as NET_CU_WRITE_FAILED right before the end (0 none).
        int error;
        int end = NET_CU_DOWNLOAD_WRITE_FAILED;
    } cases[] = {
        {"no folder for the record", false, "no/a.mp4", "", false, false, 0,
         NET_CU_DOWNLOAD_OPEN_FAILED, "", ENOENT},
        {"no folder for the picture", true, "no/p.jpg", "", false, false, 0, 0, "", ENOENT},
        // A taken name is never replaced: the next free one is taken.
        {"a folder holds the final name", false, "t.mp4", "t.mp4/x", false, false, 1, 0, "t_2.mp4",
         0, 0},
        {"the record's writes fail", false, "w.mp4", "", true, false, 1, 0, "", EFBIG},
        {"the picture's writes fail", true, "w.jpg", "", true, false, 1, 0, "", EFBIG},
        // The first part is complete and stays under its name (what stands under every name
        // the next part's temporary could take is a folder).
        {"the next part cannot be made", false, "b.mp4", "", false, true, 1,
         NET_CU_DOWNLOAD_PART_FAILED, "b.mp4", EEXIST},
    };
    // A write past the limit fails instead of ending the process. The limit, the part size
    // and the signal's handler are process-wide: each is put back however a case ends.
    struct Restore {
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        bool limited = false;
        void end_case() {
            if (limited) setrlimit(RLIMIT_FSIZE, &limit);
            limited = false;
            CQivDownloadObj::SetPartSize(0);
        }
        ~Restore() {
            end_case();
            signal(SIGXFSZ, handler);
        }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore.end_case();
        run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
        if (*c.folder) std::filesystem::create_directories(dir + "/" + c.folder);
        if (c.before_end == NET_CU_DOWNLOAD_PART_FAILED)
            for (const std::string& t : base::testing::next_temporaries(dir + "/b(1).mp4", 300))
                std::filesystem::create_directories(t);
        if (c.small_parts) CQivDownloadObj::SetPartSize(payload_bytes(fs) / 3);
        if (c.small_file_limit) {
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &restore.limit), 0);
            rlimit small = restore.limit;
            small.rlim_cur = 20000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            restore.limited = true;
        }
        Heard heard;
        const std::string path = dir + "/" + c.name;
        NET_CU_HANDLE h = 0;
        if (c.picture) {
            _NET_CU_DOWNLOAD_PIC_INFO info{};
            snprintf(info.SavePath, sizeof info.SavePath, "%s", path.c_str());
            info.Entry.PicType = 2;
            info.Entry.Size = uint32_t(pic.size());
            snprintf(info.Entry.Property, sizeof info.Entry.Property, "P01");
            info.User = &heard;
            info.Callback = &Heard::on;
            EXPECT_EQ(NET_CU_START_DOWNLOAD_PICTURE(device, &info, &h), c.starts);
        } else {
            auto info = record_info(record, path, &heard);
            EXPECT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), c.starts);
        }
        ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_END));
        // After the stop nothing more comes: what was heard is all there is.
        if (c.picture)
            NET_CU_STOP_DOWNLOAD_PICTURE(h);
        else
            NET_CU_STOP_DOWNLOAD_RECORD(h);
        restore.end_case();
        EXPECT_EQ(heard.values(NET_CU_DOWNLOAD_END), std::vector<int>{c.end});
        std::vector<int> codes;
        {
            std::lock_guard<std::mutex> g(heard.m);
            for (auto& [code, value] : heard.calls)
                if (code != NET_CU_DOWNLOAD_PROGRESS) codes.push_back(code);
        }
        std::vector<int> want{NET_CU_DOWNLOAD_END};
        if (c.error) want.insert(want.begin(), NET_CU_WRITE_FAILED);
        if (c.before_end) want.insert(want.begin(), c.before_end);
        EXPECT_EQ(codes, want);
        EXPECT_EQ(heard.values(NET_CU_WRITE_FAILED),
                  c.error ? std::vector<int>{c.error} : std::vector<int>{});
        EXPECT_EQ(base::testing::files_below(dir), *c.file_left
                                                       ? std::vector<std::string>{c.file_left}
                                                       : std::vector<std::string>{});
        if (*c.file_left) {
            EXPECT_EQ(probe(dir + "/" + c.file_left).codec, "h264");
        }
    }
}

TEST_F(NetCuData, DownloadSpeedAndPauseReachTheDevice) {
    data.set_fault(DataServer::Fault::Slow);
    auto fs = clip_frames();
    data.add_recording("r", fs, 320, 240);
    Heard heard;
    auto info = record_info(search("r", payload_bytes(fs)), dir + "/s.mp4", &heard);
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(device, &info, &h), 1);
    ASSERT_TRUE(heard.wait_for(NET_CU_DOWNLOAD_PROGRESS));
    EXPECT_EQ(NET_CU_SET_DOWNLOAD_SPEED(h, 9), 0);
    EXPECT_EQ(NET_CU_SET_DOWNLOAD_SPEED(h, 4), 1);
    NET_CU_PAUSE_DOWNLOAD(h);
    ASSERT_TRUE(wait_until([&] { return data.speeds().size() == 2; }));
    EXPECT_EQ(data.speeds(), (std::vector<int32_t>{4, 0}));
    NET_CU_STOP_DOWNLOAD_RECORD(h);
}

_NET_CU_UPGRADE_INFO upgrade_info(const std::string& path, Heard* heard) {
    _NET_CU_UPGRADE_INFO info{};
    snprintf(info.FilePath, sizeof info.FilePath, "%s", path.c_str());
    info.User = heard;
    info.Callback = &Heard::on;
    return info;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 20 MiB at 64 blocks per tick: about a second instead of the 51 s of the device's pace.
TEST_F(NetCuData, FirmwareUpgradeReachesOneHundredWithTheChecksumMatched) {
    std::string path = dir + "/fw.bin";
    auto fw = devsim::make_firmware(20u << 20, 11);
    write_file(path, fw);
    vcx_upg_set_chunks_per_tick(64);
    Heard heard;
    auto info = upgrade_info(path, &heard);
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &h), 1);
    EXPECT_TRUE(heard.wait_value(0, 100, 30000));
    NET_CU_STOP_REMOTE_UPGRADE(h);
    vcx_upg_set_chunks_per_tick(1);
    auto progress = heard.values(0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 1);  // accepted
    EXPECT_TRUE(heard.values(1).empty());
    EXPECT_TRUE(data.upgrade().checksum_ok);
    EXPECT_EQ(data.upgrade().received, fw.size());
}

TEST_F(NetCuData, FirmwareUpgradeFailuresArriveAsKindOneWithOneCodeEach) {
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int value;
    };
    std::vector<Case> cases = {
        {"dropped", DataServer::Fault::Drop, NET_CU_UPGRADE_LOST},
        {"silent", DataServer::Fault::Silent, NET_CU_UPGRADE_SILENT},
        {"refused", DataServer::Fault::Refuse, NET_CU_UPGRADE_REFUSED - 5},
        {"checksum", DataServer::Fault::BadCrc, NET_CU_UPGRADE_DEVICE_FAILED - 2},
    };
    std::string path = dir + "/fw.bin";
    write_file(path, devsim::make_firmware(1u << 20, 5));
    vcx_upg_set_chunks_per_tick(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        Heard heard;
        auto info = upgrade_info(path, &heard);
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &h), 1);
        ASSERT_TRUE(heard.wait_for(1, 10000));
        EXPECT_EQ(heard.values(1), std::vector<int>{c.value});
        for (int v : heard.values(0)) EXPECT_LT(v, 100);
        NET_CU_STOP_REMOTE_UPGRADE(h);
    }
    data.set_fault(DataServer::Fault::None);
    // A file the device does not take (no image head: its result 3), and a device
    // whose data side is gone: neither reads as the silence's -3 or another's -2.
    std::vector<uint8_t> plain(4096, 0x5A);
    write_file(dir + "/plain.bin", plain);
    for (auto [file, value] :
         {std::pair{std::string("/plain.bin"), NET_CU_UPGRADE_REFUSED - 3},
          std::pair{std::string("/fw.bin"), int(NET_CU_UPGRADE_NO_CONNECTION)}}) {
        SCOPED_TRACE(file);
        if (value == NET_CU_UPGRADE_NO_CONNECTION) data.stop();
        Heard heard;
        auto info = upgrade_info(dir + file, &heard);
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &h), 1);
        ASSERT_TRUE(heard.wait_for(1, 10000));
        EXPECT_EQ(heard.values(1), std::vector<int>{value});
        NET_CU_STOP_REMOTE_UPGRADE(h);
    }
    vcx_upg_set_chunks_per_tick(1);
    // A file that cannot be opened fails the start; the handle is still stopped.
    Heard heard;
    auto info = upgrade_info(dir + "/missing.bin", &heard);
    NET_CU_HANDLE h = 0;
    EXPECT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &h), 0);
    EXPECT_NE(h, 0u);
    NET_CU_STOP_REMOTE_UPGRADE(h);
}

// Four seconds of talk in real time: the null device captures silence at its own pace.
// (The G.711 round trip of the device's audio is compared in the client's own tests.)
TEST_F(NetCuData, TalkSendsTheMicrophoneAndPlaysTheDevice) {
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_START_DUALTALK(device, nullptr, &h), 1);  // the record is never read
    auto talk = netcu::handles().find_as<CQivDualTalkObj>(h, netcu::Kind::Talk);
    ASSERT_TRUE(talk);
    ASSERT_TRUE(wait_until([&] { return talk->Talking(); }));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    talk->Stop();
    // Blocks captured after the close are refused, never sent to the closed session.
    int refused = talk->Refused();
    size_t heard_bytes = data.talk_received().size();
    _NET_DEV_MEDIA_FRAME f{};
    uint8_t block[160] = {};
    f.codec = NET_DEV_MEDIA_CODEC_G711A;
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    f.length = 160;
    f.data = block;
    CQivDualTalkObj::OnCapturedAudio(&f, 32, reinterpret_cast<void*>(uintptr_t(h)));
    EXPECT_EQ(talk->Refused(), refused + 1);
    NET_CU_STOP_DUALTALK(h);
    EXPECT_EQ(data.talk_received().size(), heard_bytes);

    // 320-byte blocks of 16-bit mono at 8 kHz: 160 G.711 bytes per 20 ms.
    auto sizes = data.talk_block_sizes();
    EXPECT_GE(sizes.size(), 150u);
    for (uint32_t s : sizes) EXPECT_EQ(s, 160u);
    uint8_t silence = audio::pcm_to_alaw(0);
    for (uint8_t b : data.talk_received()) ASSERT_EQ(b, silence);
    // The device's blocks were played (one per block it heard, 20 ms each).
    EXPECT_GE(talk->Played(), 150);
}

// A machine without a sound card: the start fails with its reason, hands out no handle and
// never asks the device for a talk session.
TEST_F(NetCuData, TalkWithoutAMicrophoneFailsAndAsksTheDeviceNothing) {
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    NET_CU_HANDLE h = 0;
    EXPECT_EQ(NET_CU_START_DUALTALK(device, nullptr, &h), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NO_MICROPHONE);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(data.talks_open(), 0);
    EXPECT_TRUE(data.talk_received().empty());
    // A refused device handle says so.
    EXPECT_EQ(NET_CU_START_DUALTALK(0, nullptr, &h), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_CONNECTED);
}

}  // namespace

// What NET_CU_CAPTURE_CB heard: each call's code and the picture's bytes.
struct Shots {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, std::vector<uint8_t>>> calls;  // m
    static void on(int code, void* data, int size, void* user) {
        auto* s = static_cast<Shots*>(user);
        std::vector<uint8_t> bytes;
        if (data && size > 0)
            bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::lock_guard<std::mutex> g(s->m);
        s->calls.push_back({code, std::move(bytes)});
        s->cv.notify_all();
    }
    bool wait(size_t n, int ms = 15000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(ms), [&] { return calls.size() >= n; });
    }
};

TEST_F(NetCuData, CaptureGivesTheDevicePictureOrAFailure) {
    auto units = testclips::video_units(testclips::mjpeg(320, 240, 0.04));
    ASSERT_FALSE(units.empty());
    const std::vector<uint8_t>& jpeg = units[0].data;
    ASSERT_GT(jpeg.size(), 4000u);  // several blocks
    data.add_snapshot(2, jpeg);
    data.set_chunk(2000);
    struct Case {
        const char* what;
        DataServer::Fault fault;
        int skip;
        uint32_t channel;
        int code;
    };
    const Case cases[] = {
        {"whole", DataServer::Fault::None, -1, 2, 211},
        {"refused", DataServer::Fault::Refuse, -1, 2, 212},
        {"no picture on the channel", DataServer::Fault::None, -1, 3, 212},
        {"dropped mid-picture", DataServer::Fault::Drop, -1, 2, 212},
        {"a block lost", DataServer::Fault::None, 1, 2, 212},
        {"more than 16 MiB", DataServer::Fault::Oversize, -1, 2, 212},
        {"last chunk longer than its packet", DataServer::Fault::LongChunk, -1, 2, 212},
        {"ended without a picture", DataServer::Fault::EndFirst, -1, 2, 212},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.set_fault(c.fault);
        data.set_skip_packet(c.skip);
        Shots shots;
        _NET_CU_CAPTURE_INFO info{c.channel, 1, &shots, &Shots::on};
        ASSERT_EQ(NET_CU_CAPTURE(device, &info), 1);
        ASSERT_TRUE(shots.wait(1));
        std::this_thread::sleep_for(milliseconds(50));  // a second report would come now
        std::lock_guard<std::mutex> g(shots.m);
        ASSERT_EQ(shots.calls.size(), 1u);
        EXPECT_EQ(shots.calls[0].first, c.code);
        if (c.code == 211)
            EXPECT_EQ(shots.calls[0].second, jpeg);
        else
            EXPECT_TRUE(shots.calls[0].second.empty());
    }
    auto reqs = data.snapshot_requests();
    ASSERT_EQ(reqs.size(), std::size(cases));
    EXPECT_EQ(reqs[0].channel, 2u);
    EXPECT_EQ(reqs[0].stream, 1u);
    EXPECT_EQ(data.connections_refused(), 0);
    // Not a device, or no record: nothing is opened.
    _NET_CU_CAPTURE_INFO info{2, 0, nullptr, nullptr};
    EXPECT_EQ(NET_CU_CAPTURE(0, &info), 0);
    EXPECT_EQ(NET_CU_CAPTURE(device, nullptr), 0);
}

// A capture asked for from inside the capture callback, and a log-out while a
// snapshot is under way, neither hang nor report twice.
TEST_F(NetCuData, CaptureFromItsOwnCallbackAndLogoutMidSnapshot) {
    auto units = testclips::video_units(testclips::mjpeg(320, 240, 0.04));
    ASSERT_FALSE(units.empty());
    data.add_snapshot(1, units[0].data);
    struct Again {
        NET_CU_HANDLE device;
        Shots shots;
        std::atomic<int> calls{0};
        static void on(int code, void* d, int size, void* user) {
            auto* a = static_cast<Again*>(user);
            if (a->calls++ == 0) {
                _NET_CU_CAPTURE_INFO next{1, 0, &a->shots, &Shots::on};
                NET_CU_CAPTURE(a->device, &next);
            }
            Shots::on(code, d, size, &a->shots);
        }
    } again;
    again.device = device;
    _NET_CU_CAPTURE_INFO info{1, 0, &again, &Again::on};
    ASSERT_EQ(NET_CU_CAPTURE(device, &info), 1);
    ASSERT_TRUE(again.shots.wait(2));
    {
        std::lock_guard<std::mutex> g(again.shots.m);
        for (auto& call : again.shots.calls) EXPECT_EQ(call.first, 211);
    }
    data.set_fault(DataServer::Fault::Slow);
    Shots late;
    _NET_CU_CAPTURE_INFO slow{1, 0, &late, &Shots::on};
    ASSERT_EQ(NET_CU_CAPTURE(device, &slow), 1);
    NET_CU_LOGOUT(device);
    device = 0;
    std::this_thread::sleep_for(milliseconds(700));
    std::lock_guard<std::mutex> g(late.m);
    EXPECT_TRUE(late.calls.empty());
}
