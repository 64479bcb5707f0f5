#include "codec/ffmpeg_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

struct Seen {
    int level;
    std::string function, file, text;
};

class FfmpegLog : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level_ = av_log_get_level();
        av_log_set_level(AV_LOG_INFO);
        codec::route_ffmpeg_log(base::make_log_sink([this](const base::LogRecord& r) {
            std::lock_guard<std::mutex> g(mutex_);
            seen_.push_back({r.level, r.function, r.file, r.text});
        }));
    }
    void TearDown() override {
        codec::route_ffmpeg_log(nullptr);
        av_log_set_level(saved_level_);
    }
    std::vector<Seen> Lines() {
        std::lock_guard<std::mutex> g(mutex_);
        return seen_;
    }
    int saved_level_ = 0;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Pieces of one line are joined, levels map to the log's numbering, and what
// FFmpeg's own level filters out never arrives.
TEST_F(FfmpegLog, WholeLinesWithTheirLevel) {
    av_log(nullptr, AV_LOG_WARNING, "first %d", 1);
    av_log(nullptr, AV_LOG_ERROR, " and more\n");
    av_log(nullptr, AV_LOG_INFO, "info\n");
    av_log(nullptr, AV_LOG_DEBUG, "dropped by the level\n");
    av_log(nullptr, AV_LOG_FATAL, "\n");  // an empty line is not a record
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "first 1 and more");
    EXPECT_EQ(lines[0].level, 1);  // the worst level of its pieces
    EXPECT_EQ(lines[0].function, "FFmpeg");
    EXPECT_EQ(lines[1].text, "info");
    EXPECT_EQ(lines[1].level, 3);
}

// A component's lines carry its name; each thread builds its own line.
TEST_F(FfmpegLog, ComponentNameAndThreadsApart) {
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(h264, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(h264);
    ASSERT_NE(ctx, nullptr);
    av_log(ctx, AV_LOG_WARNING, "no frame\n");
    avcodec_free_context(&ctx);

    std::thread a([] {
        for (int i = 0; i < 200; ++i) {
            av_log(nullptr, AV_LOG_ERROR, "a-");
            av_log(nullptr, AV_LOG_ERROR, "%d\n", i);
        }
    });
    std::thread b([] {
        for (int i = 0; i < 200; ++i) {
            av_log(nullptr, AV_LOG_ERROR, "b-");
            av_log(nullptr, AV_LOG_ERROR, "%d\n", i);
        }
    });
    a.join();
    b.join();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[0].file, "h264");
    EXPECT_NE(lines[0].text.find("no frame"), std::string::npos);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& t = lines[i].text;
        ASSERT_TRUE(t.rfind("a-", 0) == 0 || t.rfind("b-", 0) == 0) << t;
        ASSERT_EQ(t.find('-', 2), std::string::npos) << t;  // never two lines mixed
    }
}

// A line that never ends is handed on in bounded pieces, nothing held forever.
TEST_F(FfmpegLog, EndlessLineIsCut) {
    const std::string chunk(1000, 'x');
    for (int i = 0; i < 10; ++i) av_log(nullptr, AV_LOG_ERROR, "%s", chunk.c_str());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 4096u);
    EXPECT_EQ(lines[1].text.size(), 4096u);
}

}  // namespace
