/*
 * Keeps the process-wide connection settings and carries the traffic of established connections.
 * Initialisation parses the server setting, resolves it to an IPv4 address and marks the state as
 * ready; the setters then record what is learnt about the NAT, and readers receive copies, all
 * under one mutex. The second half works on kiroeucconn handles: several paths may be tried, but
 * sending, receiving and queries go only through the winner, over TCP or RUDP according to its
 * socket type. Ownership of a socket moves from the path to the winner, so that freeing the handle
 * closes it once.
 */
#include "kiro_conn.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kiro_sock.h"
#include "stravik_log.h"

namespace {

std::mutex g_mutex;
kiro_conn_state g_state;  // guarded by g_mutex

// With a pause of 100 ms before each retry, interruptions add at most 300 ms of sleep to one
// receive.
constexpr int kInterruptRetries = 3;

// "host", "host:port" or "1.2.3.4:port"; false when the port is not a number 1..65535.
bool split_server(const char* server, std::string* host, uint16_t* port) {
    std::string text = server;
    *port = KIRO_LOOKUP_PORT;
    size_t colon = text.rfind(':');
    // First and last colon being the same means there is exactly one, and only then is a port
    // split off. Text with several colons, such as an IPv6 literal, stays whole as the host and
    // keeps the default port.
    if (colon != std::string::npos && text.find(':') == colon) {
        std::string digits = text.substr(colon + 1);
        // The limit of five digits, checked together with the character set, means that std::stoul
        // cannot throw. A value such as 70000 gets through here and is refused by the range test.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned long p = std::stoul(digits);
        if (p == 0 || p > 65535) return false;
        *port = uint16_t(p);
        text.resize(colon);
    }
    *host = text.substr(0, 255);
    // A setting such as ":80" has a good port but no host, and is refused here.
    return !host->empty();
}

}  // namespace

// A call after a successful one returns 0 and ignores its arguments; changing the server takes
// lib_kiroeucconn_uninit first. The initialised flag is set only once the address is resolved, so
// a failed call can be repeated.
int lib_kiroeucconn_init(const char* server, int encrypt_flag) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_state.initialised) {
            stravik_log("KiroConnInit already init \n");
            return 0;
        }
    }
    if (kirorudp_init() != 0) {
        stravik_log("KiroConnInit kirorudp_init failed\n");
        return -1;
    }
    std::string host;
    uint16_t port = KIRO_LOOKUP_PORT;
    if (!server || !split_server(server, &host, &port)) {
        stravik_log("kiroconnnatcheck bad server setting:%s\n", server ? server : "");
        return KIRO_ERR_RESOLVE;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Starts from a fresh state, which also drops the NAT results and server address of an
        // earlier initialisation.
        g_state = kiro_conn_state{};
        g_state.server_host = host;
        g_state.server_port = port;
        g_state.encrypt_flag = encrypt_flag;
        g_state.timeout_us = KIRO_CONN_TIMEOUT_US;
    }
    // Must run after the block above has released g_mutex: resolve_cmssrv reads the host from the
    // state and takes the same non-recursive mutex itself.
    int rc = resolve_cmssrv();
    if (rc == 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state.initialised = true;
    }
    return rc;
}

// Only the flag is dropped. The other fields stay readable through kiro_conn_state_get until the
// next initialisation resets them.
void lib_kiroeucconn_uninit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.initialised = false;
}

int resolve_cmssrv() {
    std::string host;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        host = g_state.server_host;
    }
    // The server setting is a literal address: nothing here asks a name service.
    addrinfo hints{};
    // Any family is accepted so that an IPv6 literal is parsed and can be reported with its own
    // error code below, instead of failing like malformed text.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
        stravik_log("kiroconnnatcheck server is not a literal address:%s\n", host.c_str());
        return KIRO_ERR_RESOLVE;
    }
    // Assumes an unusable family until the loop meets an IPv4 entry; the first one is taken and
    // the rest are ignored.
    int rc = KIRO_ERR_RESOLVE_FAMILY;
    int first_family = list->ai_family;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET) continue;
        // The address is stored in host byte order, so it needs htonl before it goes into a
        // sockaddr.
        uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
        char text[16];
        stravik_log("kiroconnnatcheck conn_cmssrv ip:%s\n", kiro_ip_text(ip, text));
        std::lock_guard<std::mutex> lock(g_mutex);
        g_state.server_ip = ip;
        rc = 0;
        break;
    }
    if (rc != 0 && first_family == AF_INET6) {
        stravik_log("kiroconnnatcheck conn_cmssrv %s, but only support IPV4\n", host.c_str());
        rc = KIRO_ERR_RESOLVE_IPV6;
    } else if (rc != 0) {
        stravik_log("kiroconnnatcheck Unkown conn_cmssrv type!\n");
    }
    freeaddrinfo(list);
    return rc;
}

// Returns a copy made under the lock: its fields agree with each other, but later changes do not
// show in it.
kiro_conn_state kiro_conn_state_get() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state;
}

void kiro_conn_set_nat(int32_t nat_type, uint32_t local_ip, uint16_t local_port,
                       uint32_t outside_ip, uint16_t outside_port, bool checked) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.nat_type = nat_type;
    g_state.local_ip = local_ip;
    g_state.local_port = local_port;
    g_state.outside_ip = outside_ip;
    g_state.outside_port = outside_port;
    // The flag is only ever raised here. Passing false stores the new addresses and leaves an
    // earlier completed check standing; a new initialisation clears it.
    if (checked) g_state.nat_checked = true;
}

void kiro_conn_set_outside(uint32_t outside_ip, uint16_t outside_port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.outside_ip = outside_ip;
    g_state.outside_port = outside_port;
}

// ---- handles ----

namespace {

// Null has two meanings: no handle, which is logged, and a handle whose race has no winner, which
// is not. Callers have to test the result before using it.
conn_info* winner_of(kiroeucconn* conn, const char* name) {
    if (!conn) {
        stravik_log("%s Invalid param\n", name);
        return nullptr;
    }
    return conn->winner;
}

}  // namespace

int lib_kiroeucconn_send(kiroeucconn* conn, const void* data, int length) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_send");
    if (!w || !data || length <= 0) return -1;
    if (w->sock_type == KIRO_SOCK_TCP) return kirosendtcpmsg(w->sock, data, length);
    if (w->sock_type == KIRO_SOCK_RUDP) return kirorudp_send(&w->rudp, data, size_t(length));
    return -1;
}

// Returns the bytes received, or for TCP -1 when the connection is closed or broken, -2 for bad
// arguments and -3 when nothing is waiting. A missing winner also gives -1. RUDP results are
// passed on as kirorudp_recv gives them.
int lib_kiroeucconn_recv(kiroeucconn* conn, void* buffer, int size) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_recv");
    if (!w) return -1;
    if (!buffer || size <= 0) return -2;
    if (w->sock_type == KIRO_SOCK_RUDP) return kirorudp_recv(&w->rudp, buffer, size_t(size));
    if (w->sock_type != KIRO_SOCK_TCP) return -2;
    for (int interrupts = 0;; ++interrupts) {
        ssize_t n = recv(w->sock, buffer, size_t(size), 0);
        if (n > 0) return int(n);
        // Zero bytes on a TCP socket means the peer has closed its side; size is above 0 here, so
        // it cannot come from an empty request.
        if (n == 0) {
            stravik_log("recv(peer1)\n");
            return -1;
        }
        // Three interruptions are retried; the fourth falls through to the -1 at the end.
        if (errno == EINTR && interrupts < kInterruptRetries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // A non-blocking socket with nothing waiting is not a failure of the connection.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -3;
        stravik_log(errno == EINTR ? "recv(peer2)\n" : "recv(peer3)\n");
        return -1;
    }
}

int lib_kiroeucconn_select(kiroeucconn* conn, uint32_t wait_us) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_select");
    if (!w) return -1;
    // wait_us is a by-value parameter, so whatever kiroselect writes through the pointer does not
    // reach the caller.
    return kiroselect(w->sock, &wait_us);
}

// Closes the transport but leaves the record itself to its owner. Setting sock to -1 makes a
// second call on a TCP record do nothing.
void kiro_conn_info_close(conn_info* info) {
    if (!info) return;
    if (info->sock_type == KIRO_SOCK_RUDP) {
        kirorudp_disconnect(&info->rudp);
    } else if (info->sock >= 0) {
        kiroclosesock(info->sock);
    }
    info->sock = -1;
}

// Moves a path's connection into a new record that the caller owns. Fields are copied one by one
// because the record holds a mutex and an atomic, which cannot be copied. A field added to
// conn_info that the winner needs must be added here too.
conn_info* kiro_conn_take_winner(conn_info* from) {
    auto* w = new conn_info;
    memcpy(w->identifier, from->identifier, sizeof w->identifier);
    w->conn_type = from->conn_type;
    w->sock_type = from->sock_type;
    w->sock = from->sock;
    w->local_ip = from->local_ip;
    w->local_port = from->local_port;
    w->peer_ip = from->peer_ip;
    w->peer_port = from->peer_port;
    if (from->sock_type == KIRO_SOCK_RUDP) {
        // The ENet host moves to the winner; the path record keeps nothing.
        std::lock_guard<std::mutex> lock(from->rudp.lock);
        w->rudp.local_ip = from->rudp.local_ip;
        w->rudp.local_port = from->rudp.local_port;
        w->rudp.peer_ip = from->rudp.peer_ip;
        w->rudp.peer_port = from->rudp.peer_port;
        w->rudp.host = from->rudp.host;
        w->rudp.peer = from->rudp.peer;
        w->rudp.in_use = from->rudp.in_use;
        w->rudp.queued = from->rudp.queued;
        w->rudp.sent_mark = from->rudp.sent_mark;
        // Clearing the source leaves the winner as the only holder of the ENet host; otherwise
        // kiroeucconn_free would disconnect it through both records.
        from->rudp.host = nullptr;
        from->rudp.peer = nullptr;
        from->rudp.in_use = false;
    }
    from->sock = -1;
    w->ok.store(1);
    return w;
}

void kiroeucconn_free(kiroeucconn* conn) {
    if (!conn) return;
    // The threads are joined before anything is closed, since they may still be using the path
    // records and sockets. It follows that this must not run on one of these threads, which cannot
    // join itself.
    for (std::thread* t :
         {&conn->relay_thread, &conn->upnp_thread, &conn->p2p_thread, &conn->local_thread})
        if (t->joinable()) t->join();
    if (conn->winner) {
        kiro_conn_info_close(conn->winner);
        delete conn->winner;
        conn->winner = nullptr;
    }
    // Whatever a path still holds (a racer that finished after the decision).
    for (conn_info* info : {&conn->upnp, &conn->p2p, &conn->relay, &conn->local})
        kiro_conn_info_close(info);
    // exchange takes the descriptor and leaves -1 in one step, so no other holder can pick up the
    // same number afterwards.
    for (std::atomic<int>* s : {&conn->punch_sock, &conn->upnp_sock, &conn->relay_sock})
        kiroclosesock(s->exchange(-1));
    delete conn;
}

void lib_kiroeucconn_close(kiroeucconn* conn) {
    if (!conn) {
        stravik_log("lib_kiroeucconn_close Invalid param\n");
        return;
    }
    kiroeucconn_free(conn);
}

int lib_kiroeucconn_get_sock_type(kiroeucconn* conn) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_get_sock_type");
    return w ? w->sock_type : -1;
}

int lib_kiroeucconn_get_conn_type(kiroeucconn* conn) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_get_conn_type");
    return w ? w->conn_type : -1;
}

// The text belongs to the winner record, so the pointer is good only until the handle is closed;
// copy it to keep it longer.
const char* lib_kiroeucconn_get_conn_identifer(kiroeucconn* conn) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_get_conn_identifer");
    return w ? w->identifier : nullptr;
}

int lib_kiroeucconn_get_peer_name(kiroeucconn* conn, kiroeucconn_peer_addr* out) {
    conn_info* w = winner_of(conn, "lib_kiroeucconn_get_peer_name");
    if (!w || !out) return -1;
    out->ip = w->peer_ip;
    out->port = w->peer_port;
    return 0;
}

// Does not go through winner_of, so the code can be read when no path has won.
int lib_kiroeucconn_get_err_code(kiroeucconn* conn) {
    if (!conn) {
        stravik_log("lib_kiroeucconn_get_err_code Invalid param\n");
        return -1;
    }
    return conn->err_code.load();
}
