// The base of every kirosim server: one thread polls the service's UDP
// sockets and TCP listeners; each accepted TCP connection is served on a
// thread of its own, so clients are served concurrently. Stop() wakes the
// poll thread, shuts every open connection down and joins every thread.
//
// Addresses are IPv4 in host byte order; servers bind literal loopback
// addresses (127.0.0.x), or addresses inside a network namespace a test made.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_count.h"

namespace kirosim {

struct Endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
};

// "127.0.0.2" -> host-order address; 0 for text that is not a dotted quad.
uint32_t ip_of(const char* dotted);
std::string dotted(uint32_t ip);
sockaddr_in sockaddr_of(Endpoint at);
Endpoint endpoint_of(const sockaddr_in& sa);

class Service {
public:
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service();

    // Idempotent; derived destructors call it before their members go.
    void Stop();

protected:
    // Bound sockets, owned and closed by the service. -1 on failure. A port of
    // 0 lets the system choose; LocalEndpoint() tells which.
    // `shared`: several services may bind the same port (broadcast listeners).
    int BindUdp(Endpoint at, bool shared = false);
    int ListenTcp(Endpoint at);
    static Endpoint LocalEndpoint(int fd);
    // Starts the poll thread over the sockets bound so far.
    bool Start();
    // A TCP listener at `at` (its bound address into *bound), then Start().
    bool StartTcp(Endpoint at, Endpoint* bound);
    bool Stopping() const { return stop_.stop_requested(); }

    // A datagram is waiting on `fd` (poll thread).
    virtual void OnUdp(int fd) { (void)fd; }
    // One accepted connection, on its own thread; the base closes `fd` after
    // the call returns. Return when a read fails or Stopping() is true.
    virtual void OnTcp(int listen_fd, int fd, Endpoint peer) {
        (void)listen_fd;
        (void)fd;
        (void)peer;
    }

    // Reads exactly `size` bytes with a deadline; false on close, error, stop or time-out.
    bool ReadFull(int fd, void* data, size_t size, int timeout_ms);
    // Reads one length-prefixed RPC message (length word counting itself,
    // 5..capacity): its size, or -1 (the connection is then to be dropped).
    int ReadMessage(int fd, uint8_t* buffer, int capacity, int timeout_ms);

public:
    static bool WriteFull(int fd, const void* data, size_t size);

private:
    void Run(std::stop_token stop);
    void Serve(int listen_fd, int fd, Endpoint peer);

    // The service's one stop: the poll thread and every connection thread watch it.
    std::stop_source stop_;
    int wake_[2] = {-1, -1};   // the stop's wake-up for the poll thread
    std::vector<int> udp_;     // set before Start, then read by the poll thread only
    std::vector<int> listen_;  // idem
    std::jthread poll_thread_;
    std::mutex mutex_;
    std::set<int> open_;  // guarded by mutex_: accepted connections still served
    // The connections' threads: one that ended is joined when the next one starts, not kept
    // with its stack until the stop.
    base::ThreadCount conn_threads_;
    bool started_ = false;
};

}  // namespace kirosim
