/*
 * Runs test clips through the decoder channels and compares the pictures, log lines and return
 * codes with what is expected. Library lines are captured in g_log by a sink installed once for
 * the suite, and the picture callback records into a Seen that travels as the channel's user
 * pointer. The log is emptied before each test, so counts cover that test alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "marvid.h"
#include "testing/test_clips.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex g_log_mutex;
// Touched only under g_log_mutex: capture_log appends, count_log reads and SetUp clears.
std::vector<std::string> g_log;

void capture_log(const base::LogRecord& r) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log.push_back(r.text);
}

int count_log(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    int n = 0;
    for (auto& l : g_log) n += l == line;
    return n;
}

// Expectations and results of one channel. ref is borrowed and must outlive the channel's use;
// diffs[i] belongs to infos[i] as long as ref has a picture i.
struct Seen {
    void* channel = nullptr;
    std::vector<ST_FF_PICTURE_INFO> infos;
    std::vector<int> diffs;
    const std::vector<std::vector<uint8_t>>* ref = nullptr;
};

int on_picture(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3], int strides[3],
               void* user) {
    auto* s = static_cast<Seen*>(user);
    EXPECT_EQ(handle, s->channel);
    // Taken before the push, so the first picture compares with reference 0.
    size_t i = s->infos.size();
    s->infos.push_back(*info);
    if (s->ref && i < s->ref->size())
        s->diffs.push_back(
            testclips::max_yuv_diff(planes, strides, info->width, info->height, (*s->ref)[i]));
    return 0;
}

class Marvid : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, which then clears the line this FFInit logs.
    static void SetUpTestSuite() {
        marvid::set_log_sink(base::make_log_sink(capture_log));
        FFInit();
    }
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log.clear();
    }
};

}  // namespace

TEST_F(Marvid, ChannelsGiveFfmpegsOwnPicturesForEachKind) {
    struct Kind {
        int decoder;
        std::string clip;
        void* device;
    };
    const Kind kinds[] = {
        {FF_DECODER_H264, testclips::h264(352, 288), nullptr},
        // A device asks for hardware decoding; without one it decodes in software.
        {FF_DECODER_H264, testclips::h264(352, 288), reinterpret_cast<void*>(1)},
        {FF_DECODER_H265, testclips::h265(352, 288), reinterpret_cast<void*>(1)},
        {FF_DECODER_MJPEG, testclips::mjpeg(352, 288), nullptr},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.clip);
        auto units = testclips::video_units(k.clip);
        auto ref = testclips::reference_yuv(k.clip, 352, 288);
        ASSERT_EQ(units.size(), 25u);
        Seen seen;
        seen.ref = &ref;
        seen.channel = FFOpenChannelEx2(k.device, FF_OUTPUT_YUV, on_picture, &seen);
        ASSERT_NE(seen.channel, nullptr);
        // Time stamps start above 32 bits and step by 40000, so frame 1 carries 4295007296; a
        // value cut to 32 bits would fail the comparison below.
        for (size_t i = 0; i < units.size(); ++i) {
            // Sizes 0 as a caller does that does not know them yet.
            ST_FF_VIDEO_FRAME f{uint16_t(i),
                                uint16_t(k.decoder),
                                units[i].key ? 1u : 2u,
                                uint64_t(i) * 40000 + 0x100000000ull,
                                0,
                                0,
                                uint32_t(units[i].data.size()),
                                units[i].data.data()};
            ASSERT_EQ(FFInputDataEx(seen.channel, &f), 0) << i;
        }
        FFCloseChannel(seen.channel);
        // Each unit must have given one picture by the time the channel closes, as nothing is
        // flushed before that. The check also guards the indexing below.
        ASSERT_EQ(seen.infos.size(), units.size());
        for (size_t i = 0; i < seen.infos.size(); ++i) {
            EXPECT_EQ(seen.infos[i].frame_no, i);
            EXPECT_EQ(seen.infos[i].time_stamp, i * 40000 + 0x100000000ull);
            EXPECT_EQ(seen.infos[i].mode, FF_OUTPUT_YUV);
            EXPECT_EQ(seen.infos[i].width, 352);
            EXPECT_EQ(seen.infos[i].height, 288);
            EXPECT_EQ(seen.diffs[i], 0) << "picture " << i;
        }
    }
}

TEST_F(Marvid, InitLogsToTheLibrarysSinkNotTheStandardStreams) {
    FFInit();
    EXPECT_EQ(count_log("INIT OK."), 1);
    // Without a sink of the host the line goes nowhere; stdout and stderr
    // (caught in a file here) stay empty.
    marvid::set_log_sink(nullptr);
    char path[] = "/tmp/marvid_streams_XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // Empties the stdio buffers first, so text written earlier does not land in the file and count
    // against the library.
    fflush(stdout);
    fflush(stderr);
    int out = dup(1), err = dup(2);
    dup2(file, 1);
    dup2(file, 2);
    FFInit();
    // Flushed while descriptors 1 and 2 still point at the file; later, buffered output would
    // escape the check.
    fflush(stdout);
    fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    off_t written = lseek(file, 0, SEEK_END);
    close(file);
    unlink(path);
    // The sink is shared by the process and the suite setup does not run again, so later tests
    // need it back before this one ends.
    marvid::set_log_sink(base::make_log_sink(capture_log));
    EXPECT_EQ(written, 0);
}

TEST_F(Marvid, FirstFrameOfUnknownKindFails) {
    Seen seen;
    seen.channel = FFOpenChannelEx(FF_OUTPUT_YUV, on_picture, &seen);
    uint8_t byte = 0;
    // Kind 3 is one past FF_DECODER_MJPEG, so start rejects it before the data byte is decoded.
    ST_FF_VIDEO_FRAME f{0, 3, 1, 0, 0, 0, 1, &byte};
    EXPECT_EQ(FFInputDataEx(seen.channel, &f), -1);
    EXPECT_EQ(count_log("FFMPEG decode err: uEncodeType:3"), 1);
    EXPECT_EQ(FFInputDataEx(seen.channel, nullptr), -1);
    EXPECT_EQ(FFInputDataEx(nullptr, &f), -1);
    FFCloseChannel(seen.channel);
}

TEST_F(Marvid, PackedChannelDecodesButDeliversNothing) {
    auto units = testclips::video_units(testclips::h264(352, 288));
    ASSERT_GE(units.size(), 5u);
    void* c = FFOpenChannel(FF_OUTPUT_RGB, nullptr, nullptr);
    // FFOpenChannel with a routine logs once per picture.
    void* c2 = FFOpenChannel(
        FF_OUTPUT_RGB,
        [](void*, ST_FF_PICTURE_INFO*, BYTE*, int, void*) {
            ADD_FAILURE() << "packed routine called";
            return 0;
        },
        nullptr);
    for (size_t i = 0; i < 5; ++i) {
        const auto& u = units[i];
        EXPECT_EQ(FFInputData(c, u.key ? 1 : 2, u.data.data(), int(u.data.size()), 0, 0), 0);
        EXPECT_EQ(FFInputData(c2, u.key ? 1 : 2, u.data.data(), int(u.data.size()), 0, 0), 0);
    }
    // One line per picture from c2; c has no routine at all and stays silent.
    EXPECT_EQ(count_log("FFMPEG decode not support rgb out!!!"), 5);
    FFCloseChannel(c);
    FFCloseChannel(c2);
}
