// Two connections of one net, joined by a loopback TCP connection: the client
// side writes framed messages, the server side reassembles and decodes them
// in the loop thread. Reported: messages per second (wall clock) and the CPU
// time of the whole process per message (writer, loop thread and kernel).
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "vx_hlio.h"
#include "vx_net.h"
#include "vx_netio.h"
#include "tests/test_proto.h"

namespace {

// Framing is the tests' length-prefixed protocol; messages are counted, not kept.
struct message {
    const char* data;
    int size;
};

// The receiving side only counts: a decoded message is a tag, not an allocation.
std::atomic<long> received{0};
int tag;

void* decode(intptr_t, intptr_t, intptr_t) { return &tag; }

int encode(void* m, char* area, int size) {
    auto* msg = static_cast<message*>(m);
    if (msg->size > size) return -1;
    std::memcpy(area, msg->data, size_t(msg->size));
    return msg->size;
}

void destroy(void*, int) {}

int on_packet(vx_net_io*, void*, void*) {
    received.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

const vx_msg_proto msg_proto = {decode, encode, destroy};

double process_cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_WatchPairLoopback(benchmark::State& state) {
    // The runtime reports each connection's end on stdout; keep the table readable.
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");

    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(lfd, 1);

    vx_net* net = vx_net_new();
    vx_proto_record proto = {&testproto::packet_proto, &msg_proto, nullptr};
    int err = 0;
    vx_socket* cs = vx_socket_new(&err);
    // Second argument 1: the caller turns Nagle off on its socket, so that the
    // figure shows the runtime rather than the kernel's coalescing delays.
    int nodelay = int(state.range(1));
    setsockopt(cs->fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    vx_socket_connect(cs, &addr);
    vx_net_io* client = vx_net_connect_io(net, &proto, cs, nullptr, nullptr, nullptr, &err);
    int sfd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK);
    auto* ss = vx_new0<vx_socket>();
    ss->fd = sfd;
    ss->flags = VX_SOCK_STREAM | VX_SOCK_NONBLOCK;
    vx_net_io* server = vx_net_connect_io(net, &proto, ss, nullptr, nullptr, nullptr, &err);
    vx_net_io_set_on_packet(server, on_packet);

    const int body = int(state.range(0));
    const int batch = 1000;
    const long window = std::max(1L, 512L * 1024 / (body + 4));
    std::string payload(size_t(body), 'm');
    message msg = {payload.data(), body};
    long sent = 0, refused = 0;
    double cpu0 = process_cpu_seconds();
    for (auto _ : state) {
        for (int i = 0; i < batch; i++) {
            // Keep what is in flight within the send buffer so that nothing is refused.
            while (sent - received.load(std::memory_order_relaxed) >= window)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            int r = vx_net_io_write(client, &msg);
            if (r > 0)
                sent++;
            else
                refused++;
        }
        while (received.load(std::memory_order_relaxed) < sent)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    double cpu = process_cpu_seconds() - cpu0;
    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * (body + 4));
    state.counters["cpu_ns_per_msg"] = sent ? cpu * 1e9 / double(sent) : 0;
    state.counters["refused"] = double(refused);

    vx_net_remove_io(net, client);
    vx_net_remove_io(net, server);
    vx_net_io_unref(client);
    vx_net_io_unref(server);
    vx_net_kill(net);
    close(lfd);
    received = 0;
    std::fclose(stdout);
    stdout = saved;
}

}  // namespace

BENCHMARK(BM_WatchPairLoopback)
    ->ArgNames({"body", "nodelay"})
    ->ArgsProduct({{64, 1024, 16384}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
