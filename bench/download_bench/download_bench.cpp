// download_bench [MiB, default 1024]
//
// The client's record download (data-transfer session, "$c" frames, packets,
// reassembly into frames) of a recording of the given size from the simulated
// device, which runs in a child process so that only the client's CPU is counted;
// then curl fetching a file of the same size from `python3 -m http.server`, both
// on 127.0.0.1. Prints MB/s and CPU milliseconds per MB of each, and the ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench_common.h"
#include "data_server.h"
#include "vcx_data.h"

namespace {

constexpr size_t kFrame = 128 * 1024;

struct Count {
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> end{1};  // 1 running, else the end's error
};

int on_event(void** user, vcx_conn_event* ev) {
    auto* c = static_cast<Count*>(*user);
    if (ev->id == 2 && ev->size == 0)
        c->bytes += static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data)->length;
    if (ev->id == 3) c->end = ev->error;
    return 0;
}

// The simulated device in a child: serves `frames` frames of kFrame bytes; writes its
// port to the pipe and runs until killed.
pid_t start_device(size_t frames, uint16_t* port) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        devsim::DataServer dev;
        uint16_t p = dev.start();
        dev.set_chunk(60000);
        std::vector<devsim::DataServer::Frame> one(1);
        one[0].data.assign(kFrame, 0x5A);
        one[0].key = true;
        dev.add_recording("bench", one, 1920, 1080, int(frames));
        if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
        for (;;) pause();
    }
    close(fds[1]);
    if (read(fds[0], port, sizeof *port) != sizeof *port) return -1;
    close(fds[0]);
    return pid;
}

bool accepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? size_t(atol(argv[1])) : 1024;
    size_t frames = mib * 1024 * 1024 / kFrame;
    double mb = double(frames * kFrame) / 1e6;
    printf("download_bench: %zu MiB (%zu frames of %zu KiB), load %s\n", mib, frames, kFrame / 1024,
           bench::load_average().c_str());

    uint16_t port = 0;
    pid_t dev = start_device(frames, &port);
    if (dev < 0 || !port) return 1;
    char url[256];
    snprintf(url, sizeof url, "rtsp://127.0.0.1:%u/2/1/0/start=0&end=0&property=bench&",
             unsigned(port));
    Count count;
    vcx_data_cb cb{&count, on_event};
    double cpu0 = bench::process_cpu(), t0 = bench::wall_now();
    vcx_down* d = vcx_net_down_open(url, 5, VCX_DOWN_RECORD, &cb);
    while (count.end == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double wall = bench::wall_now() - t0, cpu = bench::process_cpu() - cpu0;
    vcx_net_down_close(d);
    data_trans_shutdown();
    kill(dev, SIGKILL);
    bench::wait_child(dev);
    if (count.end != 0 || count.bytes != frames * kFrame) {
        printf("download failed: end %d, %llu bytes\n", count.end.load(),
               (unsigned long long)count.bytes.load());
        return 1;
    }
    printf("client download: %.1f MB/s, %.3f ms CPU per MB (%.2f s, %.2f s CPU)\n", mb / wall,
           cpu * 1000 / mb, wall, cpu);

    // curl over HTTP on loopback, the same number of bytes from a sparse file.
    std::string dir = std::string(SUITE_BINARY_DIR) + "/download_bench";
    mkdir(dir.c_str(), 0755);
    std::string file = dir + "/rec.bin";
    if (truncate(file.c_str(), off_t(frames * kFrame)) != 0) {
        FILE* f = fopen(file.c_str(), "wb");
        if (f) fclose(f);
        if (truncate(file.c_str(), off_t(frames * kFrame)) != 0) return 1;
    }
    int http_port = 20000 + getpid() % 20000;
    pid_t http = bench::spawn_child({"python3", "-m", "http.server", std::to_string(http_port),
                                     "--bind", "127.0.0.1", "--directory", dir});
    // The server takes seconds to start on a loaded machine: wait until it accepts.
    for (int i = 0; i < 300 && !accepts(uint16_t(http_port)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t0 = bench::wall_now();
    double curl_cpu =
        bench::run_child({"curl", "-s", "-o", "/dev/null",
                          "http://127.0.0.1:" + std::to_string(http_port) + "/rec.bin"});
    double curl_wall = bench::wall_now() - t0;
    kill(http, SIGTERM);
    waitpid(http, nullptr, 0);
    unlink(file.c_str());
    if (curl_cpu < 0) {
        printf("curl failed\n");
        return 1;
    }
    printf("curl over HTTP:  %.1f MB/s, %.3f ms CPU per MB (%.2f s, %.2f s CPU)\n", mb / curl_wall,
           curl_cpu * 1000 / mb, curl_wall, curl_cpu);
    printf("CPU per MB, client / curl: %.2f\n", cpu / curl_cpu);
    fflush(stdout);
    return 0;
}
