// IPv4 socket functions of the cloud-device link. Addresses and ports are in
// host byte order, time-outs in microseconds. Each function that creates a
// socket closes it again on its failure paths. Waits use poll(), so any
// descriptor number works.
//
// A caller keeps a time-out variable and passes it by address to kiroselect,
// kirowaitforsend and kirocreatetcpsock_once; it keeps its value after a wait,
// so every later wait again lasts up to the whole time-out. An exchange of
// several waits that must end in bounded time keeps a kiro_deadline instead.
#pragma once

#include <chrono>
#include <cstdint>

// One deadline for a whole exchange (a request, the wait for its answer and the
// reads of it): a peer that trickles its answer or sends strays cannot stretch it.
class kiro_deadline {
public:
    explicit kiro_deadline(uint32_t total_us)
        : end_(std::chrono::steady_clock::now() + std::chrono::microseconds(total_us)) {}
    // Microseconds left; 0 once the deadline passed.
    uint32_t left_us() const {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                        end_ - std::chrono::steady_clock::now())
                        .count();
        return left > 0 ? uint32_t(left) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

bool kiroclosesock(int sock);
// The local address and port the system picks towards test_ip:test_port (a
// connected UDP socket; nothing is sent).
bool kirogetlocaladdr(uint32_t test_ip, uint32_t test_port, uint32_t* local_ip,
                      uint32_t* local_port);
// -1 error (or a socket of -1), 0 time-out, else the number of ready sockets.
int kiroselect(int sock, uint32_t* timeout_us);
int kirowaitforsend(int sock, uint32_t* timeout_us);
// Up to four attempts, a new socket each, each waiting up to 5 s; a connected
// non-blocking socket or -1.
int kirocreatetcpsock(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip,
                      uint32_t* local_port);
int kirocreatetcpsock_once(uint32_t peer_ip, uint32_t peer_port, uint32_t* timeout_us,
                           uint32_t* local_ip, uint32_t* local_port);
int kirosendtcpmsg(int sock, const void* buffer, int length);
// One whole length-prefixed message (length 5 .. capacity) into buffer: its
// length, or -1 (then the stream is out of step and the caller drops it).
int kirorecvtcpmsg(int sock, void* buffer, int capacity);
// The same, ended (-1) when the deadline passes before the message is whole.
int kirorecvtcpmsg_by(int sock, void* buffer, int capacity, const kiro_deadline& deadline);
// Bound non-blocking UDP socket; a local address of 0 or 127.0.0.1 binds to every address.
int kirocreateudpsock(uint32_t local_ip, uint32_t local_port);
int kirosendudpmsg(uint32_t peer_ip, uint32_t peer_port, int sock, const void* buffer, int length);
// One datagram whose length word equals its size (above 4 and at most
// capacity): its size and sender, or -1.
int kirorecvudpmsg(int sock, void* buffer, int capacity, uint32_t* peer_ip, uint32_t* peer_port);
// Unbound non-blocking UDP socket for multicast requests (loopback off, TTL
// 255); a group outside 224.0.2.0 .. 238.255.255.255 is replaced by 234.5.6.7.
int kirocreateudpsock_multicast_request(uint32_t group_ip, uint32_t local_port);

// Dotted text of a host-order address (into out of at least 16 bytes).
const char* kiro_ip_text(uint32_t ip, char* out);
// Host-order address of dotted text; 0 when the text is not a literal address.
uint32_t kiro_ip_of(const char* text);
