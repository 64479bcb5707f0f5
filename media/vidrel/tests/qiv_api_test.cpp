#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "vidrel.h"
#include "window/recording_window.h"

using namespace vidrel_test;

TEST(QivApi, InitCountsAndGuards) {
    _NET_DEV_MEDIA_FRAME f{};
    EXPECT_EQ(QIV_InputData(reinterpret_cast<void*>(1), &f, 32), -1);
    EXPECT_EQ(QIV_StartSmooth(nullptr), -1);
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    EXPECT_EQ(QIV_OpenStream(w->handle(), hdr.data(), int(hdr.size()), 0, 1), nullptr);
    EXPECT_EQ(QIV_Init(), 0);
    EXPECT_EQ(QIV_Init(), 0);
    QIV_Uninit();
    EXPECT_EQ(QIV_InputData(nullptr, &f, 32), -100);
    QIV_Uninit();
    EXPECT_EQ(QIV_InputData(nullptr, &f, 32), -1);

    // The do-nothing exports answer also without QIV_Init.
    EXPECT_EQ(QIV_OpenFile(nullptr, nullptr), 0);
    EXPECT_EQ(QIV_GetCurPlayTime(nullptr), 0.0);
    EXPECT_EQ(QIV_Fast(nullptr), 0);
    EXPECT_EQ(QIV_GetLastErr(), 0);
}

TEST(QivApi, OpenRefusesBadArguments) {
    ASSERT_EQ(QIV_Init(), 0);
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    EXPECT_EQ(QIV_OpenStream(nullptr, hdr.data(), int(hdr.size()), 0, 1), nullptr);
    EXPECT_EQ(QIV_OpenStream(w->handle(), nullptr, 10, 0, 1), nullptr);
    EXPECT_EQ(QIV_OpenStream(w->handle(), hdr.data(), 0, 0, 1), nullptr);
    // Too short to hold the picture size.
    EXPECT_EQ(QIV_OpenStream(w->handle(), hdr.data(), 4, 0, 1), nullptr);
    QIV_Uninit();
}

TEST(QivApi, WindowOperationsOnAPlayingStream) {
    ASSERT_EQ(QIV_Init(), 0);
    auto units = testclips::video_units(testclips::h264(320, 240));
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    auto other = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    void* ch = QIV_OpenStream(w->handle(), hdr.data(), int(hdr.size()), 1, 1);
    ASSERT_NE(ch, nullptr);
    // Nothing shown yet.
    EXPECT_EQ(QIV_RefreshHwnd(ch, w->handle()), -1);
    for (size_t i = 0; i < 3; ++i) {
        auto f = video_frame(units[i], NET_DEV_MEDIA_CODEC_H264, 320, 240, uint16_t(i));
        ASSERT_EQ(QIV_InputData(ch, &f, total(f)), 0);
    }
    ASSERT_EQ(w->picture_count(), 3u);
    EXPECT_EQ(QIV_RefreshHwnd(ch, w->handle()), 0);
    EXPECT_EQ(w->picture_count(), 4u);
    EXPECT_EQ(QIV_RefreshHwnd(ch, other->handle()), -1);
    EXPECT_EQ(QIV_RefreshHwnd(ch, nullptr), -100);

    EXPECT_EQ(QIV_SetRenderActualProportion(ch, w->handle(), 1), 0);
    QIV_VIDEO_INFO info{};
    QIV_GetVideoInfo(ch, &info, w->handle());
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.aspect_mode, 1);
    EXPECT_EQ(QIV_SetScreenScale(ch, w->handle(), 0), 0);
    QIV_GetVideoInfo(ch, &info, w->handle());
    EXPECT_EQ(info.aspect_mode, 0);

    // The drawing routine draws over every picture before it is shown.
    int calls = 0;
    ASSERT_EQ(QIV_RegisterDrawFun(
                  ch, w->handle(),
                  [](HDC dc, RECT* r, void* u) {
                      ++*static_cast<int*>(u);
                      gdi::rectangle(dc, r->left, r->top, 10, 10);
                      return 0;
                  },
                  &calls),
              0);
    auto f = video_frame(units[3], NET_DEV_MEDIA_CODEC_H264, 320, 240, 3);
    ASSERT_EQ(QIV_InputData(ch, &f, total(f)), 0);
    EXPECT_EQ(calls, 1);

    // A digital zoom on the top-left quarter fills the window with it.
    RECT quarter{0, 0, 160, 120};
    EXPECT_EQ(QIV_SetDigitalZoom(ch, w->handle(), &quarter), 0);
    EXPECT_EQ(QIV_RegisterDrawFun(ch, w->handle(), nullptr, nullptr), 0);
    auto before = w->last_picture();
    auto f4 = video_frame(units[4], NET_DEV_MEDIA_CODEC_H264, 320, 240, 4);
    ASSERT_EQ(QIV_InputData(ch, &f4, total(f4)), 0);
    auto zoomed = w->last_picture();
    EXPECT_NE(zoomed->at(319, 239), before->at(319, 239));

    auto dir = std::filesystem::path(SUITE_BINARY_DIR) / "vidrel_snapshots";
    std::filesystem::create_directories(dir);
    auto bmp = (dir / "shot.bmp").string();
    std::filesystem::remove(bmp);
    EXPECT_EQ(QIV_Snapshot(ch, w->handle(), bmp.c_str(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(std::filesystem::file_size(bmp), 54u + 320 * 240 * 4);
    auto jpg = (dir / "shot.jpg").string();
    std::filesystem::remove(jpg);
    int done_result = 99;
    EXPECT_EQ(QIV_Snapshot(ch, w->handle(), jpg.c_str(), 1,
                           [](const char*, int type, int result, void* u) {
                               *static_cast<int*>(u) = result * 10 + type;
                               return 0;
                           },
                           &done_result),
              0);
    EXPECT_EQ(done_result, 1);
    auto jpeg_bytes = testclips::file_bytes(jpg);
    ASSERT_GT(jpeg_bytes.size(), 1000u);
    EXPECT_EQ(jpeg_bytes[0], 0xFF);
    EXPECT_EQ(jpeg_bytes[1], 0xD8);
    // ffmpeg reads it back at the window's size.
    std::string probe = "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + jpg + "'";
    FILE* p = popen(probe.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_STREQ(line, "320,240\n");
    EXPECT_EQ(QIV_Snapshot(ch, w->handle(), (dir / "no/such/dir.bmp").c_str(), 0, nullptr, nullptr),
              -1);
    EXPECT_EQ(QIV_Snapshot(ch, nullptr, bmp.c_str(), 0, nullptr, nullptr), -100);

    EXPECT_EQ(QIV_StartSmooth(ch), 0);
    EXPECT_EQ(QIV_StopSmooth(ch), 0);
    QIV_CloseStream(ch);
    QIV_Uninit();
}

TEST(QivApi, AudioOnlyChannel) {
    ASSERT_EQ(QIV_Init(), 0);
    void* ch = QIV_OpenAudio(1, 8000, 320);
    ASSERT_NE(ch, nullptr);
    uint8_t block[320] = {};
    EXPECT_EQ(QIV_InputAudio(ch, block, 320, 1, 8000), 0);
    // A larger block reopens the output.
    uint8_t big[640] = {};
    EXPECT_EQ(QIV_InputAudio(ch, big, 640, 2, 8000), 0);
    EXPECT_EQ(QIV_InputAudio(ch, nullptr, 640, 2, 8000), -100);
    _NET_DEV_MEDIA_FRAME f{};
    // Video on an audio-only channel has no decoder to go to.
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_I;
    f.length = 1;
    f.data = block;
    EXPECT_EQ(QIV_InputData(ch, &f, 33), 0);
    QIV_CloseStream(ch);
    EXPECT_EQ(QIV_OpenAudio(9, 8000, 320), nullptr);
    QIV_Uninit();
}
