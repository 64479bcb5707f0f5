// The simulated camera's own rules: access units of a real clip, record search by overlap,
// the PTZ codes it takes, the stream format and the looped frames.
#include "p2p_camera.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base/byte_reader.h"
#include "testing/test_clips.h"

namespace p2psim {
namespace {

// The clip's 320x240 equals the CameraConfig defaults, which is what the format test reads back.
CameraConfig config_with_clip() {
    CameraConfig c;
    c.settings = {"ABCD-000001-XYZWV", "admin", "pw", "abcd", "12345678", "0123456789"};
    c.clip = testclips::h264(320, 240, 1.0);
    return c;
}

TEST(P2PCamera, AccessUnitsAreTheClipsFrames) {
    std::string clip = testclips::h264(320, 240, 1.0);
    // Without a clip the later checks would have nothing to compare, so the test stops here.
    ASSERT_FALSE(clip.empty());
    auto units = split_access_units(testclips::file_bytes(clip));
    // ffmpeg's own split of the same clip.
    auto reference = testclips::video_units(clip);
    // Has to be fatal, because the loop below indexes reference by the positions of units.
    ASSERT_EQ(units.size(), reference.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].key, reference[i].key) << i;
    EXPECT_TRUE(units.front().key);

    // A slice that goes on with the same picture (first macroblock not 0) joins its unit.
    std::vector<uint8_t> two_slices = {0, 0, 0, 1,    0x67, 0x42, 0, 0, 1,    0x65, 0x88,
                                       0, 0, 1, 0x65, 0x40, 0,    0, 1, 0x41, 0x9A};
    // The units have types 7, 5, 5 and 1. 0x88 has its top bit set but no picture came before it,
    // 0x40 has it clear and joins, and 0x9A has it set after a picture, so only the last opens a
    // second unit.
    auto split = split_access_units(two_slices);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_TRUE(split[0].key);
    EXPECT_FALSE(split[1].key);
    EXPECT_TRUE(split_access_units({1, 2, 3}).empty());
}

TEST(P2PCamera, SearchAnswersTheRecordingsThatOverlapTheSpan) {
    // SearchFiles works in local time while the spans below are built with gmtime_r; the two agree
    // only when the zone is UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    CameraConfig c = config_with_clip();
    // Gives 1699999200, which is 2023-11-14 22:00:00 UTC, the date the last check spells out.
    const int64_t t0 = 1700000000 / 3600 * 3600;  // a full hour
    c.recordings = {
        {1, t0, t0 + 600, 100}, {2, t0 + 3600, t0 + 4200, 200}, {1, t0 + 7200, t0 + 7800, 300}};
    // No Load is needed, since a search reads only the configured recordings.
    Camera camera(c);
    auto span = [](int64_t s) {
        time_t t = time_t(s);
        tm l{};
        gmtime_r(&t, &l);
        return glnk::SearchSpan{uint16_t(l.tm_year + 1900), uint8_t(l.tm_mon + 1),
                                uint8_t(l.tm_mday),         uint8_t(l.tm_hour),
                                uint8_t(l.tm_min),          uint8_t(l.tm_sec)};
    };
    // The middle hour stops at t0 + 7199, one second before the third recording begins; one second
    // more would bring that in too. The span from t0 + 600 starts exactly where the first
    // recording ends and must still find it.
    struct Case {
        const char* what;
        int64_t begin, end;
        uint32_t camera;
        int result;
        std::vector<int> sizes;
    } cases[] = {
        {"all three", t0, t0 + 3 * 3600, 0, 0, {100, 200, 300}},
        {"the middle hour", t0 + 3600, t0 + 2 * 3600 - 1, 0, 0, {200}},
        {"touching the end of the first", t0 + 600, t0 + 601, 0, 0, {100}},
        {"between recordings", t0 + 700, t0 + 3500, 0, 0, {}},
        {"another camera", t0, t0 + 3 * 3600, 1, -1, {}},
        {"a span that ends before it begins", t0 + 3600, t0, 0, -1, {}},
    };
    for (const auto& k : cases) {
        glnk::Search q;
        q.camera = k.camera;
        q.max_items = 255;
        q.begin = span(k.begin);
        q.end = span(k.end);
        auto a = camera.SearchFiles(q);
        EXPECT_EQ(a.result, k.result) << k.what;
        std::vector<int> sizes;
        for (auto& item : a.items) {
            sizes.push_back(item[2]);
            // Every item has to carry the number of items in the whole answer.
            EXPECT_EQ(item[16], int(a.items.size())) << k.what;
        }
        EXPECT_EQ(sizes, k.sizes) << k.what;
    }
    glnk::Search q;
    q.begin = span(t0);
    q.end = span(t0 + 600);
    auto a = camera.SearchFiles(q);
    ASSERT_EQ(a.items.size(), 1u);
    // Kind, camera and size come first, then six values each for begin (22:00:00) and end
    // (22:10:00), then the item's position 0 and the total 1.
    std::array<int32_t, 17> expect = {1,    0,  100, 2023, 11, 14, 22, 0, 0,
                                      2023, 11, 14,  22,   10, 0,  0,  1};
    EXPECT_EQ(a.items[0], expect);
}

TEST(P2PCamera, TakesOnlyItsPtzCodes) {
    Camera camera(config_with_clip());
    // Code 19 lies in the gap between 18 and 21, and 25 is just past the highest code. Arguments
    // 11 and -1 sit just outside the range of 0 to 10, tried with a code that is otherwise taken.
    struct Case {
        int code, argument, result;
    } cases[] = {{15, 4, 0},  {0, 4, 0},   {24, 4, 0},   {1, 4, -1},  {19, 4, -1},
                 {25, 4, -1}, {-1, 4, -1}, {15, 11, -1}, {15, -1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(camera.Ptz(c.code, c.argument), c.result) << c.code << " " << c.argument;
    // The log holds the accepted pairs alone, in the order they were sent.
    EXPECT_EQ(camera.PtzLog(), (std::vector<std::pair<int, int>>{{15, 4}, {0, 4}, {24, 4}}));
}

TEST(P2PCamera, FormatAndLoopedFrames) {
    Camera camera(config_with_clip());
    // Frame returns false until the clip is loaded, so this must come before the frame checks.
    ASSERT_TRUE(camera.Load());
    auto f = camera.Format(0, 1);
    ASSERT_EQ(f.size(), 40u);
    EXPECT_EQ(base::le16(f.data() + 12), 320);
    EXPECT_EQ(base::le16(f.data() + 14), 240);
    EXPECT_TRUE(camera.Format(0, 2).empty());
    EXPECT_TRUE(camera.Format(1, 0).empty());
    glnk::MediaFrame first, again;
    ASSERT_TRUE(camera.Frame(0, 0, 0, &first));
    // 25 % 25 is 0, so the data is the first frame's again, while the number runs on to 25 and the
    // time stamp to 25 * 1000 / 25 = 1000.
    ASSERT_TRUE(camera.Frame(0, 0, 25, &again));  // the 1 s clip holds 25 frames
    EXPECT_TRUE(first.key);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(again.frame_no, 25u);
    EXPECT_EQ(again.timestamp, 1000u);

    CameraConfig no_clip = config_with_clip();
    no_clip.clip = "/nonexistent.h264";
    Camera broken(no_clip);
    EXPECT_FALSE(broken.Load());
    // The failed Load left no units, so Start returns before it makes a device and the null
    // transport is not used.
    EXPECT_NE(broken.Start(nullptr, ""), 0);
}

}  // namespace
}  // namespace p2psim
