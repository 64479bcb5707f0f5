// Receiving and assembling a live 1080p H.264 stream over interleaved TCP: CPU time of
// our blocking player (message reader + framer) and of the client session on its loop
// threads (process CPU, loop threads included), against the ffmpeg tool copying the
// same stream.
// The stream plays in real time, so each benchmark lasts as long as the clip
// (RTSP_BENCH_SECONDS, 60 by default). The clip is encoded on first run and kept
// beside the build's bin folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "rtsp_play_client.h"
#include "rtsp_session.h"
#include "testing/test_clips.h"

namespace {

using namespace rtsp_play;

double g_ours = 0, g_session = 0, g_ffmpeg = 0;

int seconds() {
    const char* s = getenv("RTSP_BENCH_SECONDS");
    return s && atoi(s) > 0 ? atoi(s) : 60;
}

// The folder holding the clip h264.mkv (made on first use); empty on failure.
std::string clip_dir() {
    const std::string path = testclips::clip(
        "rtsp_bench_" + std::to_string(seconds()) + "s/h264.mkv",
        "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t " + std::to_string(seconds()) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -bf 0 -b:v 4M");
    return path.empty() ? path : path.substr(0, path.rfind('/'));
}

// The clip (made on first use) served on loopback; none, with the error set, on failure.
std::unique_ptr<Server> start_server(benchmark::State& state) {
    std::string dir = clip_dir();
    if (dir.empty()) {
        state.SkipWithError("cannot make the clip");
        return nullptr;
    }
    auto server = std::make_unique<Server>(dir, "none");
    if (server->port <= 0) {
        state.SkipWithError("no RTSP server");
        return nullptr;
    }
    return server;
}

double cpu_seconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_OurClientReceiveAndAssemble(benchmark::State& state) {
    std::unique_ptr<Server> server = start_server(state);
    if (!server) return;
    for (auto _ : state) {
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        Client client(server->port, nullptr, nullptr);
        client.max_seconds = seconds() + 30;
        Received got = client.play("h264", true, false, false);
        getrusage(RUSAGE_SELF, &after);
        g_ours = cpu_seconds(after) - cpu_seconds(before);
        state.SetIterationTime(g_ours);
        state.counters["frames"] = static_cast<double>(got.count);
        state.counters["MB"] = static_cast<double>(got.bytes) / 1e6;
        state.counters["cpu_s"] = g_ours;
        if (got.count + 1 < static_cast<size_t>(25 * seconds()))
            state.SkipWithError("frames missing");
    }
}

// The client session on its loop threads, with the framer in its data callback.
struct SessionSink {
    std::mutex m;
    std::condition_variable cv;
    frm_ctx* framer = _frm_init();
    size_t frames = 0, bytes = 0;
    ~SessionSink() { _frm_fin(framer); }
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info*, int) {
        if (!pkt) return;
        auto* k = static_cast<SessionSink*>(user);
        frm_t* frame = nullptr;
        if (h264_frm_fill(k->framer, pkt->data, pkt->length, &frame, false) == 1) {
            uint32_t total = 0;
            frame->frm_get(frame, &total);
            std::lock_guard<std::mutex> lock(k->m);
            ++k->frames;
            k->bytes += total;
            frame->frm_unref(frame);
            k->cv.notify_all();
        }
    }
    static void on_exception(void* user, int) {
        auto* k = static_cast<SessionSink*>(user);
        std::lock_guard<std::mutex> lock(k->m);
        k->cv.notify_all();
    }
};

void BM_ClientSessionReceiveAndAssemble(benchmark::State& state) {
    std::unique_ptr<Server> server = start_server(state);
    if (!server) return;
    rtsp_session_mgr_init(1);
    const size_t expected = static_cast<size_t>(25 * seconds());
    for (auto _ : state) {
        SessionSink sink;
        rusage before, after;
        getrusage(RUSAGE_SELF, &before);
        rtsp_session* s = rtsp_session_new();
        s->user = &sink;
        s->data_cb = SessionSink::on_data;
        std::string url = "rtsp://127.0.0.1:" + std::to_string(server->port) + "/h264";
        if (rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, nullptr, nullptr) != 0) {
            rtsp_session_destroy(s);
            return state.SkipWithError("open failed");
        }
        rtsp_session_play(s, 0, 0);
        {
            std::unique_lock<std::mutex> lock(sink.m);
            sink.cv.wait_for(lock, std::chrono::seconds(seconds() + 30),
                             [&] { return sink.frames + 1 >= expected; });
        }
        rtsp_session_destroy(s);
        getrusage(RUSAGE_SELF, &after);
        g_session = cpu_seconds(after) - cpu_seconds(before);
        state.SetIterationTime(g_session);
        state.counters["frames"] = static_cast<double>(sink.frames);
        state.counters["MB"] = static_cast<double>(sink.bytes) / 1e6;
        state.counters["cpu_s"] = g_session;
        if (sink.frames + 1 < expected) state.SkipWithError("frames missing");
    }
}

void BM_FfmpegCopy(benchmark::State& state) {
    std::unique_ptr<Server> server = start_server(state);
    if (!server) return;
    std::string url = "rtsp://127.0.0.1:" + std::to_string(server->port) + "/h264";
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                   url.c_str(), "-c", "copy", "-f", "null", "-", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        g_ffmpeg = cpu_seconds(usage);
        state.SetIterationTime(g_ffmpeg);
        state.counters["cpu_s"] = g_ffmpeg;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("ffmpeg failed");
    }
}

BENCHMARK(BM_OurClientReceiveAndAssemble)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientSessionReceiveAndAssemble)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ours > 0 && g_ffmpeg > 0)
        printf(
            "CPU for the %d s 1080p stream: blocking player %.3f s, client session %.3f s, "
            "ffmpeg %.3f s; ratios %.2f and %.2f\n",
            seconds(), g_ours, g_session, g_ffmpeg, g_ours / g_ffmpeg, g_session / g_ffmpeg);
    return 0;
}
