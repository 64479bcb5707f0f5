// Recordings a killed program left under their begin-only names: at the next start each
// that plays takes the end of its last picture and the file manager lists it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/local_time.h"
#include "base/testing/files_below.h"
#include "base/testing/run_dir.h"
#include "file_names.h"
#include "left_records.h"
#include "local_scan.h"
#include "mp4/mp4_reader.h"
#include "system_config.h"
#include "testing/fed_play_ctrl.h"
#include "testing/test_clips.h"

using namespace files;
namespace fs = std::filesystem;

namespace {

struct Played {
    int frames = 0;
    int64_t last_ms = -1;  // the last picture's time
    int64_t end_ms = 0;    // where the last picture ends
};
Played Play(const std::string& path) {
    Played p;
    auto reader = mp4::Reader::open(path);
    if (!reader) return p;
    p.end_ms = reader->info().duration_ms;
    mp4::VideoFrame f;
    while (reader->next(&f) == 1) {
        ++p.frames;
        p.last_ms = f.time_ms;
    }
    return p;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Local time is UTC in these tests (TZ=UTC from ctest).
time_t At(int h, int mi, int s) { return base::local_time(2024, 5, 1, h, mi, s); }

TEST(LeftRecords, EachThatPlaysTakesTheEndOfItsLastPicture) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_records");
    const std::string clip = testclips::clip(
        "files/left_records.h264",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    ASSERT_FALSE(clip.empty());
    // What a killed program leaves: the recording's file as it stood while it was written
    // (fragmented, flushed a picture at a time), never closed.
    std::string left;
    {
        vexel_testing::FedPlayCtrl rec(clip, 320, 240);
        ASSERT_TRUE(rec.ok());
        const std::string running = (root / "running.mp4").string();
        ASSERT_TRUE(rec.StartRecord(running));
        ASSERT_TRUE(rec.FeedAll());
        left = Bytes(running);
        rec.StopRecord();
        fs::remove(running);
    }
    // Cut inside a picture, as a kill in the middle of a write leaves it.
    const std::string cut = left.substr(0, left.size() * 2 / 3 + 7);

    CSystemConfig config;
    config.LocalRecord = (root / "home/rec/").string();
    config.RecordDisks = {{(root / "home").string(), 1}, {(root / "disk2").string(), 0}};
    struct Row {
        const char* what;
        std::string file;  // below the root
        std::string bytes;
        time_t begin;  // 0: the file stays as it is
    } rows[] = {
        {"killed while recording", "home/rec/Gate/CH1/20240501080000.mp4", left, At(8, 0, 0)},
        {"the second recording of that second", "home/rec/Gate/CH1/20240501080000_1.mp4", left,
         At(8, 0, 0)},
        {"killed in the middle of a write", "home/rec/Gate/CH2/20240501090000.mp4", cut,
         At(9, 0, 0)},
        {"on the disk the record folder was before", "disk2/rec/Gate/CH1/20240501110000.mp4", left,
         At(11, 0, 0)},
        {"its end's name taken", "home/rec/Gate/CH3/20240501120000.mp4", left, At(12, 0, 0)},
        {"no video", "home/rec/Gate/CH4/20240501130000.mp4", "not a video", 0},
        {"named with its end", "home/rec/Gate/CH1/20240501070000~20240501070500.mp4", left, 0},
        {"a writer's temporary", "home/rec/Gate/CH1/.20240501140000.123-1.part.mp4", left, 0},
    };
    for (const Row& r : rows) Write(root / r.file, r.bytes);
    const std::string taken =
        (root / "home/rec/Gate/CH3/20240501120000~20240501120003.mp4").string();
    Write(taken, "someone's file");

    const std::vector<FinishedRecording> done = FinishLeftRecordings(LocalRecordFolders(config));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string from = (root / r.file).string();
        const FinishedRecording* d = nullptr;
        for (const FinishedRecording& f : done)
            if (f.from == from) d = &f;
        if (!r.begin) {
            EXPECT_TRUE(fs::exists(from));
            if (d) {
                EXPECT_EQ(d->to, "") << d->to;
            }
            continue;
        }
        ASSERT_NE(d, nullptr) << "not found";
        ASSERT_NE(d->to, "") << d->error;
        EXPECT_FALSE(fs::exists(from));
        const Played p = Play(d->to);
        EXPECT_GT(p.frames, 10) << d->to;
        // Named with the end of its last picture, whole seconds up.
        std::string b, e;
        const std::string name = fs::path(d->to).filename().string();
        ASSERT_TRUE(RecordTitleTimes(name.substr(0, name.size() - 4), &b, &e)) << name;
        EXPECT_EQ(b, TimeDigits(r.begin));
        EXPECT_EQ(e, TimeDigits(r.begin + (p.end_ms + 999) / 1000)) << name;
        EXPECT_GE((r.begin + (p.end_ms + 999) / 1000 - r.begin) * 1000, p.last_ms);
        // Listed by the file manager's scan of the day.
        bool listed = false;
        ScanFolder(fs::path(d->to).parent_path().string() + "/", "mp4", true, "20240501000000",
                   "20240501235959", {}, [&](const LocalFile& f) { listed |= f.path == d->to; });
        EXPECT_TRUE(listed) << d->to;
    }
    // The whole clip and the cut one: 3 s, and what the cut left of it.
    EXPECT_EQ(Play((root / "home/rec/Gate/CH1/20240501080000~20240501080003.mp4").string()).frames,
              75);
    EXPECT_EQ(Bytes(taken), "someone's file");
    EXPECT_TRUE(fs::exists(root / "home/rec/Gate/CH3/20240501120000~20240501120003_1.mp4"));
    // A second start finds nothing more to do.
    for (const FinishedRecording& f : FinishLeftRecordings(LocalRecordFolders(config)))
        EXPECT_EQ(f.to, "") << f.from << " moved again";
    fs::remove_all(root);
}

}  // namespace
