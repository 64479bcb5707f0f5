// A hostile or scripted device on loopback: every accepted connection runs the test's
// script on a thread of its own, with reads and writes of whole messages of either wire
// family. Stop (or the destructor) shuts every connection down and joins the threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vx_wire_kwz.h"
#include "vx_wire_vyr.h"

namespace sdktest {

// Lets a test play the device side of either wire protocol without a real device. ScriptedDevice
// listens on a port the kernel picks and hands each accepted socket, wrapped in a ScriptedConn, to
// the script. The wrapper borrows the descriptor. The device keeps it in fds_ and closes it in
// Stop, after the script threads have ended. A script therefore ends by returning, and a blocked
// read or write is released when Stop shuts its socket down.
class ScriptedConn {
public:
    explicit ScriptedConn(int fd) : fd_(fd) {}
    int fd() const { return fd_; }

    // Exactly n bytes within ms; false on time-out, end or error.
    bool Read(void* buf, size_t n, int ms = 5000) {
        auto* out = static_cast<uint8_t*>(buf);
        // One deadline covers the whole read, so a peer that trickles bytes can't stretch it. With
        // n = 10 and 4 bytes in first, the next recv asks for 6 at out + 4 against the same
        // deadline. Bytes taken before a time-out are not put back, so after false the stream may
        // stand inside a message.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        size_t got = 0;
        while (got < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            ssize_t r = recv(fd_, out + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    bool Write(const std::vector<uint8_t>& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Binary family: one message (header and payload).
    bool ReadVyr(brisel::VyrHeader* h, std::vector<uint8_t>* payload = nullptr, int ms = 5000) {
        uint8_t head[brisel::kVyrHeaderSize];
        if (!Read(head, sizeof head, ms) || !brisel::vyr_parse_header(head, h)) return false;
        // The length comes from the peer, so it is bounded before it sizes the buffer.
        if (h->length > brisel::kVyrMaxPayload) return false;
        std::vector<uint8_t> p(h->length);
        // The payload gets a fresh ms, so a call may last about twice that. An empty payload skips
        // the read, and *payload is set only on success.
        if (h->length && !Read(p.data(), p.size(), ms)) return false;
        if (payload) *payload = std::move(p);
        return true;
    }
    bool WriteVyr(uint16_t command, uint32_t seq, uint32_t result,
                  const std::vector<uint8_t>& payload = {}) {
        brisel::VyrHeader h;
        h.command = command;
        h.seq = seq;
        h.result = result;
        return Write(brisel::vyr_message(h, payload.data(), payload.size()));
    }

    // XML family: one message; its frame's sequence number in *seq.
    bool ReadKwz(uint32_t* seq, brisel::KwzMessage* m, int ms = 5000) {
        uint8_t head[brisel::kKwzHeaderSize];
        brisel::KwzHeader h;
        if (!Read(head, sizeof head, ms) || !brisel::kwz_parse_header(head, &h)) return false;
        if (h.len > brisel::kKwzMaxText) return false;
        std::string text(h.len, '\0');
        if (h.len && !Read(text.data(), h.len, ms)) return false;
        *seq = h.seq;
        // The whole frame is consumed and *seq set by now, so a script can still answer a message
        // whose text doesn't parse.
        return brisel::kwz_parse(text.data(), text.size(), m);
    }
    // `children`: the message's child elements, written as given.
    bool WriteKwz(uint32_t seq, const std::string& type, const std::string& children) {
        // Nothing is escaped, neither type nor children, so a script must escape what it wants
        // well-formed and can send broken XML on purpose.
        return Write(brisel::kwz_frame(seq,
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                       "<message type=\"" +
                                           type + "\">" + children + "</message>"));
    }

private:
    int fd_;
};

class ScriptedDevice {
public:
    using Script = std::function<void(ScriptedConn&)>;

    explicit ScriptedDevice(Script script) : script_(std::move(script)) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // On failure port_ stays 0 and no acceptor starts. Stop still works then, because it
        // checks joinable.
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_, 64) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~ScriptedDevice() { Stop(); }
    // The running threads hold `this`, so the object must stay where it was built.
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    int port() const { return port_; }
    // Connections accepted so far; the count doesn't drop when one ends.
    int connections() const { return accepted_.load(); }

    void Stop() {
        // The first call does the work, so the destructor after an explicit Stop closes nothing
        // twice. A script must not call Stop, which would join the script's own thread.
        if (stopping_.exchange(true)) return;
        shutdown(listen_, SHUT_RDWR);
        // With the acceptor gone, fds_ and threads_ can't grow, so no late connection escapes the
        // shutdown below.
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> g(mu_);
            for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : threads_) t.join();
        // Closed only after the joins: a script thread still uses its descriptor, and a number
        // closed early could be reused for another socket.
        for (int fd : fds_) close(fd);
        close(listen_);
    }

private:
    void Accept() {
        for (;;) {
            pollfd p{listen_, POLLIN, 0};
            // The 50 ms limit bounds how long a stop can go unnoticed when nobody connects.
            if (poll(&p, 1, 50) < 0 || stopping_.load()) return;
            if (!(p.revents & POLLIN)) continue;
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted_;
            std::lock_guard<std::mutex> g(mu_);
            fds_.push_back(fd);
            threads_.emplace_back([this, fd] {
                ScriptedConn c(fd);
                script_(c);
                // The peer sees the end of the stream as soon as the script returns. The
                // descriptor stays open because fds_ still lists it for Stop.
                shutdown(fd, SHUT_RDWR);
            });
        }
    }

    // Shared by all the connection threads, so state it captures needs its own locking when
    // connections overlap.
    Script script_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<int> fds_;              // guarded by mu_ while the acceptor runs
    std::vector<std::thread> threads_;  // guarded by mu_ while the acceptor runs
};

}  // namespace sdktest
