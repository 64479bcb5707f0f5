/*
 * Exercises the exported QIV calls end to end: start-up counting, refused arguments, a playing
 * video stream and an audio-only channel. The tests balance QIV_Init with QIV_Uninit, because a
 * channel opens only in between. Frames built from a test clip are pushed in by hand, and a
 * recording window keeps what would have been shown. Nothing waits or polls: picture counts and
 * callback counters are read straight after a frame goes in, so the tests depend on decoding,
 * drawing and snapshots finishing inside QIV_InputData.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "test_support.h"
#include "vidrel.h"
#include "window/testing/recording_window.h"

using namespace vidrel_test;

TEST(QivApi, InitCountsAndGuards) {
    _NET_DEV_MEDIA_FRAME f{};
    // The pointer 1 is no real channel, so the -1 has to come back before anything reads through
    // it.
    EXPECT_EQ(QIV_InputData(reinterpret_cast<void*>(1), &f, 32), -1);
    EXPECT_EQ(QIV_StartSmooth(nullptr), -1);
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    EXPECT_EQ(QIV_OpenStream(w->handle(), hdr.data(), int(hdr.size()), 0, 1), nullptr);
    // Initialisation is counted. After two calls and one QIV_Uninit the library is still up, so a
    // null channel gives -100 for a bad argument; after the second QIV_Uninit the same call gives
    // -1.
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
    // Without this the calls below would return null for lack of initialisation, and the argument
    // checks would go untested.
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

namespace {

// Result and type a snapshot's completion routine reported.
struct Done {
    // The starting values match no result the tests expect, so a routine that never ran cannot
    // pass for a success.
    int calls = 0, type = -1, result = 99;
    static int routine(const char*, int type, int result, void* u) {
        auto* d = static_cast<Done*>(u);
        ++d->calls;
        d->type = type;
        d->result = result;
        return 0;
    }
};

// Returns the first line ffprobe prints, newline included, such as "320,240\n". If the command
// cannot start or prints nothing the result is empty, so the caller's comparison fails.
std::string probe_size(const std::string& file) {
    std::string cmd =
        "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char line[64] = {};
    if (!fgets(line, sizeof line, p)) line[0] = 0;
    pclose(p);
    return line;
}

}  // namespace

TEST(QivApi, WindowOperationsOnAPlayingStream) {
    ASSERT_EQ(QIV_Init(), 0);
    auto units = testclips::video_units(testclips::h264(320, 240));
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    auto other = window::create<window::RecordingWindow>();
    auto hdr = stream_header(320, 240);
    void* ch = QIV_OpenStream(w->handle(), hdr.data(), int(hdr.size()), 1, 1);
    ASSERT_NE(ch, nullptr);
    size_t next = 0;
    // Sends the next unit of the clip, using its index as the frame number as well. The whole test
    // feeds nine times, so the clip must hold at least nine units.
    auto feed = [&] {
        auto f = video_frame(units[next], NET_DEV_MEDIA_CODEC_H264, 320, 240, uint16_t(next));
        ++next;
        return QIV_InputData(ch, &f, total(f));
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(feed(), 0);
    // One picture for each unit, with none held back. The later checks that follow a single feed
    // depend on this.
    ASSERT_EQ(w->picture_count(), 3u);
    // The window's card answers a refresh; windows outside the channel do not.
    EXPECT_EQ(QIV_RefreshHwnd(ch, w->handle()), 0);
    EXPECT_EQ(QIV_RefreshHwnd(ch, other->handle()), -1);
    // A missing handle is a bad argument, told apart from the -1 for a window that is merely not
    // part of the channel.
    EXPECT_EQ(QIV_RefreshHwnd(ch, nullptr), -100);

    EXPECT_EQ(QIV_SetRenderActualProportion(ch, w->handle(), 1), 0);
    QIV_VIDEO_INFO info{};
    QIV_GetVideoInfo(ch, &info, w->handle());
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    // Both setters act on the same aspect_mode: this one turns it to 1, and QIV_SetScreenScale
    // below brings it back to 0.
    EXPECT_EQ(info.aspect_mode, 1);
    EXPECT_EQ(QIV_SetScreenScale(ch, w->handle(), 0), 0);
    QIV_GetVideoInfo(ch, &info, w->handle());
    EXPECT_EQ(info.aspect_mode, 0);

    // The drawing routine draws over every picture before it is shown.
    int calls = 0;
    // The lambda captures nothing so that it converts to a plain function pointer; the counter
    // reaches it through the user pointer.
    ASSERT_EQ(QIV_RegisterDrawFun(
                  ch, w->handle(),
                  [](HDC dc, RECT* r, void* u) {
                      ++*static_cast<int*>(u);
                      gdi::rectangle(dc, r->left, r->top, 10, 10);
                      return 0;
                  },
                  &calls),
              0);
    ASSERT_EQ(feed(), 0);
    EXPECT_EQ(calls, 1);
    // A null routine removes the registered one, so the next picture leaves the counter at 1.
    EXPECT_EQ(QIV_RegisterDrawFun(ch, w->handle(), nullptr, nullptr), 0);
    ASSERT_EQ(feed(), 0);
    EXPECT_EQ(calls, 1);

    // The zoom is kept by the card, which still shows the whole picture.
    RECT quarter{0, 0, 160, 120};
    EXPECT_EQ(QIV_SetDigitalZoom(ch, w->handle(), &quarter), 0);
    const size_t before = w->picture_count();
    ASSERT_EQ(feed(), 0);
    EXPECT_EQ(w->picture_count(), before + 1);
    EXPECT_EQ(w->last_picture()->width, 320);

    // A snapshot is written from the window's next picture, at the picture's size.
    auto dir = std::filesystem::path(SUITE_BINARY_DIR) / "vidrel_snapshots";
    std::filesystem::create_directories(dir);
    const struct {
        const char* name;
        int type;
    } shots[] = {{"shot.bmp", 0}, {"shot.jpg", 1}};
    for (const auto& s : shots) {
        SCOPED_TRACE(s.name);
        auto path = (dir / s.name).string();
        // A file left by an earlier run would otherwise satisfy the size checks even if nothing
        // were written.
        std::filesystem::remove(path);
        Done done;
        EXPECT_EQ(QIV_Snapshot(ch, w->handle(), path.c_str(), s.type, &Done::routine, &done), 0);
        // The request only arms the snapshot; file and callback come with the next picture, within
        // the feed below.
        EXPECT_EQ(done.calls, 0);
        ASSERT_EQ(feed(), 0);
        EXPECT_EQ(done.calls, 1);
        EXPECT_EQ(done.result, 0);
        EXPECT_EQ(done.type, s.type);
        if (s.type == 0) {
            // A 54-byte BMP header and four bytes for each pixel: 54 + 307200 = 307254.
            EXPECT_EQ(std::filesystem::file_size(path), 54u + 320 * 240 * 4);
        }
        EXPECT_EQ(probe_size(path), "320,240\n");
    }
    Done failed;
    auto nowhere = (dir / "no/such/dir.bmp").string();
    // The request is accepted although the folder does not exist, since the path is first used
    // when the picture is written. The error therefore arrives through the routine, not as a
    // return value.
    EXPECT_EQ(QIV_Snapshot(ch, w->handle(), nowhere.c_str(), 0, &Done::routine, &failed), 0);
    ASSERT_EQ(feed(), 0);
    EXPECT_EQ(failed.calls, 1);
    EXPECT_EQ(failed.result, ENOENT);  // the system's reason of the write that failed
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    // A null window, by contrast, is refused at once.
    EXPECT_EQ(QIV_Snapshot(ch, nullptr, nowhere.c_str(), 0, nullptr, nullptr), -100);

    EXPECT_EQ(QIV_StartSmooth(ch), 0);
    EXPECT_EQ(QIV_StopSmooth(ch), 0);
    // The channel is closed while the library is still initialised.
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
    // The frame is dropped without an error, so a caller may send mixed input to such a channel.
    EXPECT_EQ(QIV_InputData(ch, &f, 33), 0);
    QIV_CloseStream(ch);
    // Only the first argument differs from the successful call above, so the null result comes
    // from the 9.
    EXPECT_EQ(QIV_OpenAudio(9, 8000, 320), nullptr);
    QIV_Uninit();
}
