// A record file as the operator program's local recording writes it: the
// play control shows a device stream and records it to MP4. The stream is an
// FFmpeg test pattern whose colours turn with time, so pictures of different
// times differ plainly.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"
#include "frame/media_frame.h"
#include "testing/test_clips.h"
#include "vexel.h"
#include "window/testing/recording_window.h"
#include "base/testing/run_dir.h"

namespace revidor_test {

inline constexpr int kWidth = 320, kHeight = 240;

inline std::string out_dir() {
    return base::testing::run_dir(SUITE_BINARY_DIR, "revidor_out").string();
}

inline std::string run(const std::string& cmd) { return base::testing::shell_output(cmd); }

// Records `seconds` of the pattern (25 fps, a key frame every second) to `path`.
inline bool make_local_recording(const std::string& path, int seconds) {
    const std::string clip = testclips::clip(
        "revidor/hue" + std::to_string(seconds) + ".h264",
        "-f lavfi -i testsrc=size=320x240:rate=25,hue=H=2*PI*t/4 -t " + std::to_string(seconds) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25");
    if (clip.empty()) return false;
    auto w = window::create<window::RecordingWindow>(window::Size{kWidth, kHeight}, 2);
    IQZCUPlayCtrl* ctrl = CreateCUPlayCtrl();
    std::vector<uint8_t> hdr(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(hdr.data(), hdr.size(), kWidth, kHeight);
    bool ok = ctrl->OpenStream(w->handle(), 1, hdr.data(), int(hdr.size())) == 0;
    std::string p = path;
    ok = ok && ctrl->StartRecord(p.data(), 2, 0, 1, w->handle()) == 0;
    uint16_t n = 0;
    for (auto& u : testclips::video_units(clip)) {
        _NET_DEV_MEDIA_FRAME f{};
        f.frame_no = n++;
        f.codec = NET_DEV_MEDIA_CODEC_H264;
        f.time_stamp = uint32_t(u.pts_ms);
        f.frame_type = u.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
        f.frame_rate = 25;
        f.width = kWidth;
        f.height = kHeight;
        f.length = uint32_t(u.data.size());
        f.data = u.data.data();
        if (ok) ctrl->InputData(&f, int(f.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN, f.frame_type);
    }
    ctrl->StopRecord(w->handle());
    ctrl->Close();
    DestroyCUPlayCtrl(ctrl);
    return ok && std::filesystem::exists(path);
}

// ffmpeg's decode of the file's picture at `ms` as 32-bit pixels (bgr0).
inline std::vector<uint8_t> reference_at(const std::string& path, int ms) {
    const std::string out = out_dir() + "/ref" + std::to_string(ms) + ".raw";
    char ss[32];
    snprintf(ss, sizeof ss, "%d.%03d", ms / 1000, ms % 1000);
    run("ffmpeg -nostdin -v error -y -i '" + path + "' -ss " + ss +
        " -frames:v 1 -f rawvideo -pix_fmt bgr0 '" + out + "'");
    return testclips::file_bytes(out);
}

// ffmpeg's decode of a JPEG as 32-bit pixels (bgr0) of the pattern's size.
inline std::vector<uint8_t> jpeg_pixels(const std::string& jpeg) {
    const std::string out = jpeg + ".raw";
    run("ffmpeg -nostdin -v error -y -i '" + jpeg +
        "' -vf scale=320:240 -f rawvideo -pix_fmt bgr0 '" + out + "'");
    return testclips::file_bytes(out);
}

// Mean absolute difference of two bgr0 pictures (colour bytes only); 255 when
// their sizes differ.
inline double mean_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        sum += std::abs(int(a[i]) - int(b[i]));
        ++n;
    }
    return sum / double(n);
}

}  // namespace revidor_test
