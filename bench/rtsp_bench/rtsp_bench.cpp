// rtsp_bench: CPU to receive and assemble a live 1080p H.264 stream over interleaved
// TCP, the product's receive path (the client session on its loop threads, with the
// H.264 framer in its data callback) against `ffmpeg -rtsp_transport tcp -i URL -c copy
// -f null -` on the same stream from the same server.
//
// Both sides run as processes of their own (this program re-started with --receive,
// and the ffmpeg tool), timed the same way: the child's user + system CPU from wait4.
// Sides alternate over the rounds; the closing lines give each side's CPU and the ratio
// as min / median / max.
//
//   rtsp_bench [--rounds=N]         RTSP_BENCH_SECONDS sets the clip's length (20 s)
//
// The stream plays in real time, so each run lasts as long as the clip. The clip is
// encoded on first run and kept beside the build's bin folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_common.h"
#include "rtsp_play_client.h"
#include "rtsp_session.h"
#include "testing/test_clips.h"

namespace {

using namespace rtsp_play;

int seconds() {
    const char* s = getenv("RTSP_BENCH_SECONDS");
    return s && atoi(s) > 0 ? atoi(s) : 20;
}

std::string self_path() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

// The folder holding the clip h264.mkv (made on first use); empty on failure.
std::string clip_dir() {
    const std::string path = testclips::clip(
        "rtsp_bench_" + std::to_string(seconds()) + "s/h264.mkv",
        "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t " + std::to_string(seconds()) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -bf 0 -b:v 4M");
    return path.empty() ? path : path.substr(0, path.rfind('/'));
}

// The receiving side, in the child: the client session with the framer in its data
// callback, until the clip's frames are in. Exit status 0, or 3 with frames missing.
struct SessionSink {
    std::mutex m;
    std::condition_variable cv;
    frm_ctx* framer = _frm_init();
    size_t frames = 0, bytes = 0;  // guarded by m
    ~SessionSink() { _frm_fin(framer); }
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info*, int) {
        if (!pkt) return;
        auto* k = static_cast<SessionSink*>(user);
        frm_t* frame = nullptr;
        if (h264_frm_fill(k->framer, pkt->data, pkt->length, &frame, false) == 1) {
            uint32_t total = 0;
            frame->frm_get(frame, &total);
            frame->frm_unref(frame);
            std::lock_guard<std::mutex> lock(k->m);
            ++k->frames;
            k->bytes += total;
            k->cv.notify_all();
        }
    }
};

int receive(const char* url) {
    const size_t expected = static_cast<size_t>(25 * seconds());
    rtsp_session_mgr_init(1);
    SessionSink sink;
    rtsp_session* s = rtsp_session_new();
    s->user = &sink;
    s->data_cb = SessionSink::on_data;
    if (rtsp_session_open(s, url, RTSP_TRANSPORT_TCP, nullptr, nullptr) != 0) {
        rtsp_session_destroy(s);
        return 2;
    }
    rtsp_session_play(s, 0, 0);
    size_t frames;
    {
        std::unique_lock<std::mutex> lock(sink.m);
        sink.cv.wait_for(lock, std::chrono::seconds(seconds() + 30),
                         [&] { return sink.frames + 1 >= expected; });
        frames = sink.frames;
    }
    rtsp_session_destroy(s);
    return frames + 1 >= expected ? 0 : 3;
}

using bench::run_child;
using bench::spread;
using bench::Spread;

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--receive=", 10) == 0) return receive(argv[i] + 10);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            std::fprintf(stderr, "usage: rtsp_bench [--rounds=N]\n");
            return 2;
        }
    }
    const std::string dir = clip_dir();
    if (dir.empty()) {
        std::fprintf(stderr, "rtsp_bench: cannot make the clip\n");
        return 1;
    }
    Server server(dir, "none");
    if (server.port <= 0) {
        std::fprintf(stderr, "rtsp_bench: no RTSP server\n");
        return 1;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/h264";
    const std::vector<std::string> ours = {self_path(), "--receive=" + url};
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url, "-c",
        "copy",   "-f",       "null",      "-"};
    double load[3] = {};
    getloadavg(load, 3);
    std::printf(
        "rtsp_bench: %d s 1080p H.264 (4 Mbit/s) over interleaved TCP, %d rounds; "
        "load average %.2f %.2f %.2f\n",
        seconds(), rounds, load[0], load[1], load[2]);
    std::vector<double> t_ours, t_ffmpeg, ratio;
    for (int r = 0; r < rounds; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            const int side = (k + r) % 2;  // a different side starts each round
            t[side] = run_child(side == 0 ? ours : ffmpeg);
        }
        if (t[0] < 0 || t[1] <= 0) {
            std::fprintf(stderr, "rtsp_bench: round %d failed (session %.3f, ffmpeg %.3f)\n", r,
                         t[0], t[1]);
            return 1;
        }
        t_ours.push_back(t[0]);
        t_ffmpeg.push_back(t[1]);
        ratio.push_back(t[0] / t[1]);
        std::printf("  round %d: client session %.3f s CPU, ffmpeg %.3f s CPU\n", r, t[0], t[1]);
    }
    const Spread a = spread(t_ours), b = spread(t_ffmpeg), q = spread(ratio);
    getloadavg(load, 3);
    std::printf(
        "CPU seconds, min / median / max: client session %.3f / %.3f / %.3f, "
        "ffmpeg %.3f / %.3f / %.3f\n",
        a.min, a.median, a.max, b.min, b.median, b.max);
    std::printf("client session / ffmpeg: %.2f / %.2f / %.2f; load average at end %.2f %.2f %.2f\n",
                q.min, q.median, q.max, load[0], load[1], load[2]);
    return 0;
}
