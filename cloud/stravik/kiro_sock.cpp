/*
 * Wraps IPv4 TCP and UDP sockets: opening them, waiting on them with poll, sending bytes, and
 * receiving messages that begin with their own total length as a 4-byte big-endian word. Addresses
 * and ports are in host order in the signatures here and are converted inside. The sockets handed
 * out are non-blocking, so sends and receives pair with kirowaitforsend and kiroselect. No state
 * is kept between calls; the caller owns each returned descriptor and must close it.
 */
#include "kiro_sock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/byte_reader.h"
#include "net/net_connect.h"
#include "stravik_log.h"

namespace {

constexpr uint32_t kSendWaitUs = 1000000;
constexpr uint32_t kConnectWaitUs = 5000000;
constexpr int kConnectAttempts = 4;
constexpr int kInterruptRetries = 3;

void pause_100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Only the low 16 bits of port survive the cast (65616 would become 80), which is why
// kirocreatetcpsock and kirosendudpmsg refuse ports above 65535 beforehand.
sockaddr_in sockaddr_of(uint32_t ip, uint32_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(uint16_t(port));
    return sa;
}

// Returns 1 when ready, 0 on timeout and -1 on error. The timeout is only read, never reduced, so
// a caller may pass the same variable again for another full wait.
int wait_for(int sock, short events, uint32_t* timeout_us) {
    if (sock < 0 || !timeout_us) return -1;
    pollfd pfd{sock, events, 0};
    // Rounded up so that a short wait does not become a poll of 0 ms, which returns at once: 1500
    // us gives 2 ms, 1 us gives 1 ms, and 0 stays 0.
    int ms = int((*timeout_us + 999) / 1000);
    for (;;) {
        int r = poll(&pfd, 1, ms);
        // A signal restarts the wait with the full time.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        // An error or hang-up makes the socket "ready": the next call reports it.
        return 1;
    }
}

bool set_nonblocking(int sock) {
    int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool local_name(int sock, uint32_t* ip, uint32_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    *ip = ntohl(sa.sin_addr.s_addr);
    *port = ntohs(sa.sin_port);
    return true;
}

// One connect waiting up to *timeout_us; a connected socket or -1.
int connect_once(uint32_t peer_ip, uint32_t peer_port, uint32_t* timeout_us) {
    sockaddr_in sa = sockaddr_of(peer_ip, peer_port);
    // connect_tcp takes milliseconds and reports failure as a negated errno, hence the test
    // against -ETIMEDOUT and the strerror(-sock) below.
    int sock = net::connect_tcp(sa, int((*timeout_us + 999) / 1000));
    if (sock >= 0) {
        stravik_log("kirocreatetcpsock connect succeeded\n");
        return sock;
    }
    if (sock == -ETIMEDOUT)
        stravik_log("kirocreatetcpsock connect select timeout[%s]\n", strerror(ETIMEDOUT));
    else
        stravik_log("kiroselect connect errno[%s]\n", strerror(-sock));
    return -1;
}

// Step 5 and 6 of both connects: options, the local name, the log line.
int finish_tcp(int sock, uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip,
               uint32_t* local_port, bool once) {
    // From here this function owns sock: each failure closes it, so the callers can return the
    // result as it is.
    int one = 1;
    if (!set_nonblocking(sock)) {
        stravik_log("kirocreatetcpsock fcntl non-blocking[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        stravik_log("kirocreatetcpsock setsockopt[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    uint32_t ip = 0, port = 0;
    // A failed lookup counts as address 0, so it is still logged and then refused by the ip == 0
    // test below.
    if (!local_name(sock, &ip, &port)) ip = port = 0;
    char a[16], b[16];
    stravik_log(
        "\033[36mkirocreatetcpsock New TCP Socket %d, Bind to %s:%u, Connect to %s:%u\033[0m\n",
        sock, kiro_ip_text(ip, a), port, kiro_ip_text(peer_ip, b), peer_port);
    if (ip == 0) {
        if (once) stravik_log("kirocreatetcpsock seems the network is not available\n");
        close(sock);
        return -1;
    }
    // Either output may be null, and both are written on success only.
    if (local_ip) *local_ip = ip;
    if (local_port) *local_port = port;
    return sock;
}

// The argument checks of both sends, with their log lines.
bool send_args_ok(const char* name, int sock, const void* buffer, int length) {
    // A length of 0 passes: kirosendtcpmsg then returns 0 without sending, while kirosendudpmsg
    // sends an empty datagram.
    if (sock < 0)
        stravik_log("%s fd[%d] is invalid\n", name, sock);
    else if (!buffer)
        stravik_log("%s sendbuf is invalid\n", name);
    else if (length < 0)
        stravik_log("%s sendbuf_len[%d] is invalid\n", name, length);
    else
        return true;
    return false;
}

}  // namespace

const char* kiro_ip_text(uint32_t ip, char* out) {
    in_addr a;
    a.s_addr = htonl(ip);
    if (!inet_ntop(AF_INET, &a, out, 16)) out[0] = 0;
    return out;
}

uint32_t kiro_ip_of(const char* text) {
    in_addr a;
    if (!text || inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

// A negative descriptor counts as closed, so callers need not test for one first.
bool kiroclosesock(int sock) {
    if (sock < 0) return true;
    if (close(sock) != 0) {
        stravik_log("kiroclosesock close(fd)[%s]\n", strerror(errno));
        return false;
    }
    return true;
}

// Finds the local address used to reach test_ip without sending anything: connect on a UDP socket
// only fixes the peer, and the kernel then picks the source address and a free port for
// getsockname to report. The port is not held after the return.
bool kirogetlocaladdr(uint32_t test_ip, uint32_t test_port, uint32_t* local_ip,
                      uint32_t* local_port) {
    if (test_ip == 0 || test_port == 0) {
        stravik_log("kirogetlocaladdr test_ip[%u] or test_port[%u] is invalid\n", test_ip,
                    test_port);
        return false;
    }
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        stravik_log("kirogetlocaladdr socket failed\n");
        return false;
    }
    sockaddr_in sa = sockaddr_of(test_ip, test_port);
    if (connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        stravik_log("kirogetlocaladdr connect failed\n");
        close(sock);
        return false;
    }
    uint32_t ip, port;
    bool ok = local_name(sock, &ip, &port);
    close(sock);
    if (!ok) {
        stravik_log("kirogetlocaladdr getsockname failed\n");
        return false;
    }
    *local_ip = ip;
    *local_port = port;
    return true;
}

int kiroselect(int sock, uint32_t* timeout_us) { return wait_for(sock, POLLIN, timeout_us); }

int kirowaitforsend(int sock, uint32_t* timeout_us) { return wait_for(sock, POLLOUT, timeout_us); }

// Tries up to four times with 5 s each, so a peer that never answers costs about 20 s before -1.
int kirocreatetcpsock(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip,
                      uint32_t* local_port) {
    if (peer_port > 65535) {
        stravik_log("kirocreatetcpsock peer_port[%u] overflow\n", peer_port);
        return -1;
    }
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        // A failed socket is never reused: each attempt starts afresh.
        uint32_t wait = kConnectWaitUs;
        int sock = connect_once(peer_ip, peer_port, &wait);
        // Only the connect is retried; a failure in finish_tcp ends the call.
        if (sock >= 0) return finish_tcp(sock, peer_ip, peer_port, local_ip, local_port, false);
        if (attempt < kConnectAttempts)
            stravik_log("kirocreatetcpsock connect try again [%d]\n", attempt);
    }
    stravik_log("kirocreatetcpsock connect failedm try %d times\n", kConnectAttempts);
    return -1;
}

// Makes one attempt within the caller's own limit in microseconds; timeout_us is read, not
// updated, and must not be null.
int kirocreatetcpsock_once(uint32_t peer_ip, uint32_t peer_port, uint32_t* timeout_us,
                           uint32_t* local_ip, uint32_t* local_port) {
    if (peer_port > 65535) {
        stravik_log("kirocreatetcpsock peer_port[%u] overflow\n", peer_port);
        return -1;
    }
    int sock = connect_once(peer_ip, peer_port, timeout_us);
    if (sock < 0) return -1;
    return finish_tcp(sock, peer_ip, peer_port, local_ip, local_port, true);
}

// Returns 0 once the whole buffer has been handed to the socket. After -1 part of it may already
// have gone out, leaving the peer in the middle of a message.
int kirosendtcpmsg(int sock, const void* buffer, int length) {
    if (!send_args_ok("kirosendtcpmsg", sock, buffer, length)) return -1;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int left = length;
    uint32_t wait = kSendWaitUs;
    while (left > 0) {
        if (kirowaitforsend(sock, &wait) < 0) {
            stravik_log("kirosendtcpmsg in 1000ms, the tcpsocket %d is not ready for send msg\n",
                        sock);
            return -1;
        }
        // MSG_NOSIGNAL makes a closed connection show up as EPIPE instead of a SIGPIPE, whose
        // default action ends the process.
        ssize_t n = send(sock, p, size_t(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                pause_100ms();
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
            stravik_log("kirosendtcpmsg send(peer)[%s]\n", strerror(errno));
            return -1;
        }
        // send may take only part: if it accepts 600 of 1000 bytes, the next pass offers the
        // remaining 400.
        p += n;
        left -= int(n);
    }
    return 0;
}

namespace {

// Reads exactly size bytes from a non-blocking socket; waits up to 3 s of
// silence per piece, and never past the deadline when one is given. False on
// close, error, silence or the deadline.
bool recv_exact(int sock, uint8_t* p, int size, const kiro_deadline* deadline) {
    // Counted over the whole piece and not reset when data arrives: three interrupted reads are
    // retried, the fourth fails.
    int interrupts = 0;
    while (size > 0) {
        ssize_t n = recv(sock, p, size_t(size), 0);
        if (n > 0) {
            p += n;
            size -= int(n);
            continue;
        }
        if (n == 0) {
            stravik_log("kirorecvtcpmsg recv(peer)[%s]\n", "closed");
            return false;
        }
        if (errno == EINTR && ++interrupts <= kInterruptRetries) {
            pause_100ms();
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A fresh 3 s for each wait, cut to what the deadline leaves: with 1.2 s left the wait
            // is 1.2 s, and with none left kiroselect is not called.
            uint32_t wait = 3000000;
            if (deadline && deadline->left_us() < wait) wait = deadline->left_us();
            if (wait > 0 && kiroselect(sock, &wait) > 0) continue;
            if (deadline && deadline->left_us() == 0) {
                stravik_log("kirorecvtcpmsg recv(peer)[%s]\n", "deadline passed");
                return false;
            }
        }
        stravik_log("kirorecvtcpmsg recv(peer)[%s]\n", strerror(errno));
        return false;
    }
    return true;
}

// Reads the length word, then the rest. The length counts its own four bytes, which stay at the
// front of buffer, so a total of 20 means 16 more bytes and a return value of 20. After -1 the
// stream may stand inside a message, and a further read would take body bytes for a length.
int recv_message(int sock, void* buffer, int capacity, const kiro_deadline* deadline) {
    if (sock < 0) {
        stravik_log("kirorecvtcpmsg fd[%d] is invalid\n", sock);
        return -1;
    }
    if (capacity <= 0 || !buffer) {
        stravik_log("kirorecvtcpmsg recvbuf_len[%d] is invalid\n", capacity);
        return -1;
    }
    if (capacity < 5) {
        stravik_log("kirorecvtcpmsg recvbuf_len[%d] is invalid\n", capacity);
        return -1;
    }
    uint8_t* p = static_cast<uint8_t*>(buffer);
    stravik_log("kirorecvtcpmsg recv msg_len [%d]\n", 4);
    if (!recv_exact(sock, p, 4, deadline)) return -1;
    uint32_t total = base::be32(p);
    stravik_log("kirorecvtcpmsg msg_total: %u\n", total);
    // Below 5 there is no header: refused like an overflow, before any read.
    if (total < 5 || total > uint32_t(capacity)) {
        stravik_log("msg_total %u[%d] overflow\n", total, capacity);
        return -1;
    }
    stravik_log("kirorecvtcpmsg recv msg [%u]\n", total - 4);
    if (!recv_exact(sock, p + 4, int(total - 4), deadline)) return -1;
    return int(total);
}

}  // namespace

// With no deadline only silence limits the wait, so a message that keeps arriving in pieces may
// take longer than 3 s in total.
int kirorecvtcpmsg(int sock, void* buffer, int capacity) {
    return recv_message(sock, buffer, capacity, nullptr);
}

int kirorecvtcpmsg_by(int sock, void* buffer, int capacity, const kiro_deadline& deadline) {
    return recv_message(sock, buffer, capacity, &deadline);
}

int kirocreateudpsock(uint32_t local_ip, uint32_t local_port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        stravik_log("kirocreateudpsock socket[%s]\n", strerror(errno));
        return -1;
    }
    int one = 1;
    // Must come before bind, which is where the option takes effect.
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        stravik_log("kirocreateudpsock setsockopt[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    // Loopback is widened to all interfaces, as is 0. INADDR_LOOPBACK is a host-order constant, so
    // it compares directly with local_ip.
    uint32_t bind_ip = (local_ip == 0 || local_ip == INADDR_LOOPBACK) ? INADDR_ANY : local_ip;
    sockaddr_in sa = sockaddr_of(bind_ip, local_port);
    if (bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        stravik_log("kirocreateudpsock bind[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    if (!set_nonblocking(sock)) {
        stravik_log("kirocreateudpsock fcntl non-blocking[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    char a[16];
    stravik_log("\033[36mkirocreateudpsock New Udp Socket %d, Bind to %s:%u\033[0m\n", sock,
                kiro_ip_text(bind_ip, a), local_port);
    return sock;
}

int kirosendudpmsg(uint32_t peer_ip, uint32_t peer_port, int sock, const void* buffer, int length) {
    if (!send_args_ok("kirosendudpmsg", sock, buffer, length)) return -1;
    if (peer_ip == 0 || peer_port == 0 || peer_port > 65535) {
        stravik_log("kirosendudpmsg peer_ip[%u] or peer_port[%u] is invalid\n", peer_ip, peer_port);
        return -1;
    }
    uint32_t wait = kSendWaitUs;
    if (kirowaitforsend(sock, &wait) < 0) {
        stravik_log("kirosendudpmsg in 1000ms, the udpsocket %d is not ready for send msg\n", sock);
        return -1;
    }
    sockaddr_in sa = sockaddr_of(peer_ip, peer_port);
    for (;;) {
        ssize_t n = sendto(sock, buffer, size_t(length), MSG_NOSIGNAL,
                           reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n >= 0) return 0;
        if (errno == EINTR) {
            pause_100ms();
            continue;
        }
        stravik_log("kirosendudpmsg sendto(peer)[%s]\n", strerror(errno));
        return -1;
    }
}

// Returns the size of one datagram whose length word agrees with that size, or -1. On a
// non-blocking socket with nothing queued it fails at once, so callers wait with kiroselect first.
int kirorecvudpmsg(int sock, void* buffer, int capacity, uint32_t* peer_ip, uint32_t* peer_port) {
    if (sock < 0) {
        stravik_log("kirorecvudpmsg fd[%d] is invalid\n", sock);
        return -1;
    }
    if (capacity <= 0 || !buffer) {
        stravik_log("kirorecvudpmsg recvbuf_len[%d] is invalid\n", capacity);
        return -1;
    }
    sockaddr_in sa{};
    ssize_t n;
    int interrupts = 0;
    for (;;) {
        // Set again on each pass, because recvfrom overwrites it with the size of the address it
        // stored.
        socklen_t len = sizeof sa;
        // MSG_TRUNC gives the datagram's real size, so an over-long one is refused below.
        n = recvfrom(sock, buffer, size_t(capacity), MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa),
                     &len);
        if (n < 0 && errno == EINTR && ++interrupts <= kInterruptRetries) {
            pause_100ms();
            continue;
        }
        break;
    }
    if (n <= 0) {
        stravik_log("kirorecvudpmsg recvfrom(peer)[%s]\n", n == 0 ? "empty" : strerror(errno));
        return -1;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // The order matters: be32 may read buffer only once more than 4 bytes are known to be there.
    // With a capacity of 399, a 500-byte datagram gives n = 500 and is refused.
    if (n <= 4 || n > capacity || base::be32(p) != uint32_t(n)) {
        stravik_log("kirorecvudpmsg The received packet's length word does not match its size\n");
        stravik_log("\trecv_size: %u\n", unsigned(n));
        if (n <= 4)
            stravik_log("\tless than 4 Byte\n");
        else if (n <= capacity)
            stravik_log("\tshould recv: %u\n", base::be32(p));
        return -1;
    }
    if (peer_ip) *peer_ip = ntohl(sa.sin_addr.s_addr);
    if (peer_port) *peer_port = ntohs(sa.sin_port);
    return int(n);
}

int kirocreateudpsock_multicast_request(uint32_t group_ip, uint32_t local_port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        stravik_log("kirocreateudpsock_multicast_request socket[%s]\n", strerror(errno));
        return -1;
    }
    const uint32_t low = kiro_ip_of("224.0.2.0"), high = kiro_ip_of("238.255.255.255");
    if (group_ip < low || group_ip > high) {
        stravik_log(
            "kirocreateudpsock_multicast_request group_ip not in 224.0.2.0～238.255.255.255, "
            "default set to 234.5.6.7\n");
        group_ip = kiro_ip_of("234.5.6.7");
    }
    // A loop of 0 keeps this host from receiving its own multicast sends; a ttl of 255 is the
    // largest the field can hold.
    unsigned char loop = 0, ttl = 255;
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    // Holds the name of the first option that failed; the chain stops there, so errno still
    // belongs to that call when it is logged.
    const char* failed = nullptr;
    if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0)
        failed = "IP_MULTICAST_LOOP";
    else if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
        failed = "IP_MULTICAST_TTL";
    else if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof any) != 0)
        failed = "IP_MULTICAST_IF";
    if (failed) {
        stravik_log("kirocreateudpsock_multicast_request setting %s error[%s]\n", failed,
                    strerror(errno));
        close(sock);
        return -1;
    }
    if (!set_nonblocking(sock)) {
        stravik_log("kirocreateudpsock fcntl non-blocking[%s]\n", strerror(errno));
        close(sock);
        return -1;
    }
    char g[16];
    stravik_log(
        "\033[36mkirocreateudpsock_multicast_request New Udp Socket %d, Bind to %s:%u, send to "
        "group: %s\033[0m\n",
        sock, "0.0.0.0", local_port, kiro_ip_text(group_ip, g));
    return sock;
}
