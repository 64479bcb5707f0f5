/*
 * Hands out UDP port numbers from one process-wide range and opens RTP/RTCP socket pairs on them.
 * A flag per port tells whether it is free, and a cursor walks the range in a ring, so a port
 * given back is not the next one tried unless the ring has come round. Helpers that touch g_pool
 * expect g_mutex to be held, and the public functions take it. The flags start empty, so every
 * request fails until rtp_port_pool_reset has run.
 */
#include "rtp_port_pool.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "base/log_limit.h"
#include "rtsp_util.h"

namespace {

// What the pool says when a stream gets no ports: under one limit, since every stream asks.
base::LogLimit g_told;

// used and reserved equal the number of flags with 1 and 2, and the cursor stays within [low,
// high).
struct port_pool {
    int low = RTP_PORT_LOW;
    int high = RTP_PORT_HIGH;
    int used = 0;
    int cursor = RTP_PORT_LOW;
    int reserved = 0;
    std::vector<uint8_t> flags;  // per port of [low, high): 1 taken, 2 reserved
};

std::mutex g_mutex;
// Never destroyed: the session manager's loop threads are never stopped, and one may give a
// stream's ports back while the process runs its exit handlers.
port_pool& g_pool = *new port_pool;

int size() { return g_pool.high - g_pool.low; }

void advance() {
    if (++g_pool.cursor >= g_pool.high) g_pool.cursor = g_pool.low;
}

int get_locked(int* port) {
    if (g_pool.flags.empty()) return RTSP_ERROR;
    if (g_pool.used + g_pool.reserved >= size()) return RTSP_ERROR;
    for (int tries = 0; tries < size(); ++tries) {
        int p = g_pool.cursor;
        uint8_t& f = g_pool.flags[static_cast<size_t>(p - g_pool.low)];
        // The cursor moves on whether or not the port is free, so the next request starts behind
        // this one.
        advance();
        if (!f) {
            f = 1;
            ++g_pool.used;
            *port = p;
            return 0;
        }
    }
    return RTSP_ERROR;
}

void put_locked(int port) {
    if (port < g_pool.low || port >= g_pool.high) return;
    uint8_t& f = g_pool.flags[static_cast<size_t>(port - g_pool.low)];
    // Giving back a free or a reserved port changes nothing, which keeps used right after a double
    // put.
    if (f != 1) return;
    f = 0;
    --g_pool.used;
}

// Finds an even port and the odd one after it by taking single ports in turn. From 5001: 5001 is
// odd and put back, then 5002 and 5003 make the pair. If 5003 is taken, the next port is 5004,
// which becomes the new candidate for the RTP port.
int get_pair_locked(int* rtp, int* rtcp) {
    if (g_pool.used + g_pool.reserved + 2 > size()) return RTSP_ERROR;
    int countdown = size();
    int p = 0;
    for (;;) {
        // One budget of size() steps serves both loops. Without it, a range whose free ports have
        // no free neighbour would be searched forever.
        if (--countdown < 0) return RTSP_ERROR;
        if (get_locked(&p) != 0) return RTSP_ERROR;
        if (p & 1) {
            put_locked(p);
            continue;
        }
        for (;;) {
            int q = 0;
            if (get_locked(&q) != 0) {
                put_locked(p);
                return RTSP_ERROR;
            }
            // This also rejects a wrap: after an even last port comes low, which is not p + 1.
            if (q == p + 1) {
                *rtp = p;
                *rtcp = q;
                return 0;
            }
            put_locked(p);
            if (q & 1) {
                put_locked(q);
                break;
            }
            // p was already given back above, so only q is left to return.
            if (--countdown < 0) {
                put_locked(q);
                return RTSP_ERROR;
            }
            p = q;
        }
    }
}

}  // namespace

int rtp_port_pool_reset(int low) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // low must not exceed RTP_PORT_HIGH, or the negative difference becomes a huge size.
    std::vector<uint8_t> flags(static_cast<size_t>(RTP_PORT_HIGH - low), 0);
    // A restart must not hand out again the ports of streams that are still running.
    int used = 0;
    for (size_t i = 0; i < g_pool.flags.size(); ++i) {
        int port = g_pool.low + static_cast<int>(i);
        // Taken ports outside the new range are forgotten, and put ignores them later by its range
        // check. Reservations are not carried over and have to be made again.
        if (g_pool.flags[i] == 1 && port >= low && port < RTP_PORT_HIGH) {
            flags[static_cast<size_t>(port - low)] = 1;
            ++used;
        }
    }
    g_pool.flags.swap(flags);
    g_pool.low = g_pool.cursor = low;
    g_pool.high = RTP_PORT_HIGH;
    g_pool.used = used;
    g_pool.reserved = 0;
    return 0;
}

// Moves the cursor to a random even port, so that the first pair tried can match at once. A reset
// sets the cursor back to low, so this belongs after it.
void rtp_port_pool_start_random() {
    std::random_device random;
    std::lock_guard<std::mutex> lock(g_mutex);
    int pairs = (g_pool.high - g_pool.low) / 2;
    if (pairs <= 0) return;
    // An odd low is rounded up: for [5001, 5006) there are two pairs, and the cursor starts at
    // 5002 or 5004.
    int low_even = g_pool.low + (g_pool.low & 1);
    g_pool.cursor = low_even + 2 * static_cast<int>(random() % static_cast<unsigned>(pairs));
    if (g_pool.cursor >= g_pool.high) g_pool.cursor = low_even;
}

int rtp_port_pool_get(int* port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return get_locked(port);
}

int rtp_port_pool_get_pair(int* rtp_port, int* rtcp_port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return get_pair_locked(rtp_port, rtcp_port);
}

void rtp_port_pool_put(int port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    put_locked(port);
}

void rtp_port_pool_reserve(int port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (port < g_pool.low || port >= g_pool.high) return;
    uint8_t& f = g_pool.flags[static_cast<size_t>(port - g_pool.low)];
    // A port already taken stays taken and does not become reserved.
    if (f) return;
    f = 2;
    ++g_pool.reserved;
}

int rtp_port_pool_used() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pool.used;
}

namespace {

// The socket, or a negative errno (the pair search skips ports in use by that).
int bind_udp(int* port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -errno;
    int buf = 2097152;
    // The result is not checked: the kernel may grant less than asked, and the socket works with a
    // smaller buffer.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(*port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Saved before close, which may overwrite errno.
        int e = errno;
        close(s);
        return -e;
    }
    // Port 0 lets the kernel choose, and the caller learns the choice through port.
    if (*port == 0) {
        socklen_t len = sizeof a;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            int e = errno;
            close(s);
            return -e;
        }
        *port = ntohs(a.sin_port);
    }
    return s;
}

}  // namespace

int rtp_udp_socket_bind(int* port) {
    int s = bind_udp(port);
    return s >= 0 ? s : RTSP_ESYS;
}

// Takes a pair from the pool and binds both ports, moving on to the next pair while other sockets
// hold them. On success the ports stay taken, and the caller closes the sockets and puts the ports
// back.
int rtp_udp_pair_open(int* rtp_port, int* rtcp_port, int* rtp_fd, int* rtcp_fd) {
    int first_busy = -1;
    for (;;) {
        int p = 0, q = 0;
        int low, high;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            low = g_pool.low;
            high = g_pool.high;
            if (get_pair_locked(&p, &q) != 0) {
                rtsp_log_limited(&g_told, 1, "[FC] No RTP ports left in [%d, %d).", low, high);
                return RTSP_ERROR;
            }
        }
        // Locks for itself: the sockets are bound without the mutex, which must not be held when
        // this runs.
        auto give_back = [p, q] {
            std::lock_guard<std::mutex> lock(g_mutex);
            put_locked(p);
            put_locked(q);
        };
        int port = p;
        int a = bind_udp(&port);
        int b = -1;
        if (a >= 0) {
            port = q;
            b = bind_udp(&port);
            // A pair is kept whole or not at all, so the first socket goes when the second fails.
            if (b < 0) close(a);
        }
        if (a >= 0 && b >= 0) {
            *rtp_port = p;
            *rtcp_port = q;
            *rtp_fd = a;
            *rtcp_fd = b;
            return 0;
        }
        give_back();
        const int err = a < 0 ? a : b;
        // Only a port in use is worth another try; other errors, such as running out of
        // descriptors, end the search.
        if (err != -EADDRINUSE) {
            rtsp_log_limited(&g_told, 1, "[FC] An RTP port could not be bound (%d): %s.",
                             a < 0 ? p : q, strerror(-err));
            return RTSP_ESYS;
        }
        // The cursor goes round the ring, so meeting the first busy pair again means the search
        // has come full circle.
        if (p == first_busy) {
            rtsp_log_limited(&g_told, 1, "[FC] No RTP ports left in [%d, %d): all are in use.", low,
                             high);
            return RTSP_ERROR;
        }
        if (first_busy < 0) first_busy = p;
    }
}
