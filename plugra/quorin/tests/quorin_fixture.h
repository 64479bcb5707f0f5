// What the browser control's direct-device tests share: the GStreamer RTSP test server
// (tools/rtspserver) on loopback serving the test clips in a loop, file checks with
// ffprobe, and the comparison of a captured JPEG with the clip's own pictures.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "quorin.h"
#include "quorin_log.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "base/testing/run_dir.h"

namespace quorin_test {

// Output files of this test process.
inline std::filesystem::path out_dir(const char* what) {
    return base::testing::run_dir(SUITE_BINARY_DIR, what);
}

using rtsp_play::run;

// QUORIN_TEST_LOG=1 shows the device library's log on the standard error stream.
inline void log_from_env() {
    if (getenv("QUORIN_TEST_LOG"))
        quorin_set_log_sink(base::make_log_sink(
            [](const base::LogRecord& r) { fprintf(stderr, "quorin: %s\n", r.text); }));
}

// How long the tests' opens wait for media. The test server prepares a pipeline for every
// client; on a loaded machine its first answer can take many seconds, so an open waits long
// enough that only a failure ends it (the control itself sets 5 s).
inline constexpr int kTestOpenWaitSeconds = 60;

// The loop-serving test server with digest credentials admin / s3cret.
inline std::unique_ptr<rtsp_play::Server> start_server() {
    std::string clips = testclips::stream_clips();
    if (clips.empty()) return nullptr;
    auto s =
        std::make_unique<rtsp_play::Server>(clips, "digest", std::vector<std::string>{"--loop"});
    if (s->port <= 0) return nullptr;
    return s;
}

// What a test suite of the layer starts once: the library, with the tests' open wait, and the
// test server (null when it did not start); stop_suite ends both.
inline rtsp_play::Server* start_suite() {
    log_from_env();
    Quorin_Startup();
    Quorin_SetOption(kTestOpenWaitSeconds, -1, 3);
    return start_server().release();
}
inline void stop_suite(rtsp_play::Server* server) {
    Quorin_Cleanup();
    delete server;
}

// Video codec and packet count of a recording ("" and 0 when it does not read).
struct Probe {
    std::string codec;
    int packets = 0;
};
inline Probe probe(const std::string& path) {
    Probe p;
    std::string out =
        run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
            "stream=codec_name,nb_read_packets -of csv=p=0 '" +
            path + "' 2>/dev/null");
    size_t comma = out.find(',');
    if (comma == std::string::npos) return p;
    p.codec = out.substr(0, comma);
    p.packets = atoi(out.c_str() + comma + 1);
    return p;
}

// The smallest mean difference (per colour value, 0..255) between the JPEG at `path`, read
// at 320 x 240, and any picture of the test server's H.264 clip; 255 when it does not read.
inline double jpeg_distance_to_clip(const std::string& path) {
    const std::string raw_path = path + ".bgr0";
    run("ffmpeg -v error -y -i '" + path + "' -vf scale=320:240 -f rawvideo -pix_fmt bgr0 '" +
        raw_path + "' 2>/dev/null");
    std::vector<uint8_t> raw = testclips::file_bytes(raw_path);
    std::filesystem::remove(raw_path);
    if (raw.size() != 320u * 240u * 4u) return 255;
    auto refs = testclips::reference_rgb(testclips::stream_clips() + "/h264.mkv", 320, 240);
    double best = 255;
    for (const auto& ref : refs) {
        if (ref.size() != 320u * 240u) continue;
        double sum = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            uint32_t a, b = ref[i];
            memcpy(&a, raw.data() + i * 4, 4);
            for (int k = 0; k < 3; ++k)
                sum += std::abs(int((a >> (8 * k)) & 0xFF) - int((b >> (8 * k)) & 0xFF));
        }
        best = std::min(best, sum / (ref.size() * 3.0));
    }
    return best;
}

}  // namespace quorin_test
