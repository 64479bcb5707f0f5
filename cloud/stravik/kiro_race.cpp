// The connection race (lib_kiroeucconn_connect).
#include "kiro_race.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/byte_reader.h"
#include "kiro_conn_msg.h"
#include "kiro_localconn.h"
#include "kiro_rpc.h"
#include "kiro_sock.h"
#include "kiro_srv.h"
#include "stravik_log.h"

namespace {

// Together these bound the polling to 100 times 50 ms, about 5 s, counted from the end of the
// rendezvous.
constexpr int kPolls = 100;
constexpr int kPollMs = 50;
constexpr int kAckBuffer = 8192;
const char* const kTag = "KiroConnConect";

// Wakes a racer waiting on a dropped path's TCP socket; the racer closes it.
void drop_socket(std::atomic<int>& slot) {
    int sock = slot.load();
    if (sock >= 0) shutdown(sock, SHUT_RDWR);
}

// A path that won after the decision keeps nothing open.
void drop_path(conn_info& info) {
    // A racer sets ok after its last write to the record, so a set flag means the record can be
    // closed from this thread.
    if (info.ok.load()) kiro_conn_info_close(&info);
}

int send_on_winner(void* ctx, const void* data, int length) {
    return lib_kiroeucconn_send(static_cast<kiroeucconn*>(ctx), data, length);
}

// The ready notice over reliable UDP: whole packets, 3 s from the start of the wait.
bool wait_dot_frame_rudp(kiroeucconn* conn) {
    static thread_local uint8_t buffer[kAckBuffer];
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
            stravik_log("KiroConnConect udp recive timeout\n");
            return false;
        }
        memset(buffer, 0, sizeof buffer);
        int n = lib_kiroeucconn_recv(conn, buffer, kAckBuffer);
        // These two results end the wait; other negative ones are retried until the 3 s are over.
        if (n == -1 || n == -2) {
            stravik_log("KiroConnConect KiroConnRecv Unavailable or Invalid recvbuf:%d\n", n);
            return false;
        }
        if (n < 0) continue;
        stravik_log_bytes(kTag, buffer, size_t(n));
        // Checking n first keeps both reads inside the received bytes. The number is read low byte
        // first, so the packet skipped here begins 03 00 00 00 04.
        if (n >= 5 && base::le32(buffer) == 3 && buffer[4] == 4) {
            stravik_log("KiroConnConect KiroConnRecv extendmethod\n");
            continue;
        }
        if (kiro_is_dot_frame(buffer, n)) {
            stravik_log("KiroConnConect recv device notice now conn is ready\n");
            return true;
        }
    }
}

// What is exchanged depends on the device version: below 0.0.3 nothing, from 0.0.3 the echo
// confirmation without a wait, from 0.0.4 the confirmation followed by the wait for the dot frame.
bool confirm(kiroeucconn* conn) {
    if (kiro_version_compare(conn->device_ver, "0.0.3") < 0) {
        stravik_log(
            "KiroConnConect device verison than 0.0.3 so no send confirm to device current "
            "version:%s\n",
            conn->device_ver);
        return true;
    }
    if (!kiro_send_echo_confirm(kTag, conn->device_id, kiro_conn_state_get().encrypt_flag,
                                send_on_winner, conn))
        return false;
    if (kiro_version_compare(conn->device_ver, "0.0.4") < 0) {
        stravik_log(
            "KiroConnConect device verison than 0.0.4 so no waitfor ack  device-version:%s\n",
            conn->device_ver);
        return true;
    }
    // Over reliable UDP the notice has to be read through the handle, while a TCP winner has a
    // socket that can be waited on directly.
    if (conn->winner->sock_type == KIRO_SOCK_RUDP) return wait_dot_frame_rudp(conn);
    return kiro_wait_dot_frame_tcp(kTag, conn->winner->sock, KIRO_CONN_TIMEOUT_US);
}

// When the P2P racer was not started the other flags are not consulted, because after a failed
// rendezvous nobody may ever set them. The rendezvous is over before the polling begins, so
// p2p_started no longer changes by then.
bool others_failed(kiroeucconn* conn) {
    return !conn->p2p_started.load() ||
           (conn->p2p_failed.load() && conn->upnp_failed.load() && conn->local_failed.load());
}

// confirm means a winner still to go through confirm(), ready a winner that skips it, late_relay
// that the relay has yet to be tried on the race's own thread.
enum class Decision { pending, confirm, ready, late_relay, fail };

// The order of the tests is the order of preference when several paths are up at once: UPnP, P2P,
// relay, LAN. The relay has the extra condition that the others failed, so otherwise it is held in
// reserve.
Decision poll_once(kiroeucconn* conn) {
    if (conn->upnp.ok.load()) {
        // Two calls, because the relay may be in either state: still waiting on its socket, or
        // finished with an open record.
        drop_socket(conn->relay_sock);
        drop_path(conn->relay);
        stravik_log("KiroConnConect upnp suc to close relay and p2p\n");
        conn->winner = kiro_conn_take_winner(&conn->upnp);
        return Decision::confirm;
    }
    if (conn->p2p.ok.load()) {
        drop_socket(conn->relay_sock);
        drop_socket(conn->upnp_sock);
        drop_path(conn->relay);
        drop_path(conn->upnp);
        stravik_log("KiroConnConect p2p suc to close relay and upnp\n");
        conn->winner = kiro_conn_take_winner(&conn->p2p);
        return Decision::confirm;
    }
    if (conn->relay.ok.load() && others_failed(conn)) {
        stravik_log(
            "KiroConnConect current upnp and p2p faile but relay already suc break wait to "
            "back\n");
        conn->winner = kiro_conn_take_winner(&conn->relay);
        return Decision::confirm;
    }
    // No confirmation follows, since connlocal_thread got this path from
    // lib_kiroeucconn_localconnect, which has already sent it and seen the dot frame.
    if (conn->local.ok.load()) {
        stravik_log("KiroConnConect local suc to close relay and upnp p2p\n");
        drop_socket(conn->relay_sock);
        drop_socket(conn->upnp_sock);
        drop_path(conn->relay);
        drop_path(conn->upnp);
        conn->winner = kiro_conn_take_winner(&conn->local);
        return Decision::ready;
    }
    if (!conn->relay_started.load() && others_failed(conn)) {
        stravik_log(
            "KiroConnConect device version than 0.0.3 relay not start now break to start "
            "relay\n");
        return Decision::late_relay;
    }
    if (conn->relay_failed.load() && others_failed(conn)) {
        stravik_log("KiroConnConect relay p2p upnp all faile so not wait for timeout\n");
        return Decision::fail;
    }
    return Decision::pending;
}

}  // namespace

kiroeucconn* lib_kiroeucconn_connect(const char* device_id, const char* user_name,
                                     const char* user_pass) {
    // Allocated before the arguments are checked, so each early return has to free it.
    auto* conn = new kiroeucconn;
    if (!device_id || !kiro_copy_text(conn->device_id, sizeof conn->device_id, device_id) ||
        !kiro_copy_text(conn->user_name, sizeof conn->user_name, user_name) ||
        !kiro_copy_text(conn->user_pass, sizeof conn->user_pass, user_pass)) {
        stravik_log("KiroConnConect invalid param..\n");
        kiroeucconn_free(conn);
        return nullptr;
    }
    kiro_conn_state s = kiro_conn_state_get();
    const uint32_t types[] = {KIRO_SRV_P2P, KIRO_SRV_RELAY};
    kiro_c2sGetServ_RpcResponse servers;
    if (!kirogetsrv(conn->device_id, types, 2, s.server_ip, s.server_port, s.timeout_us,
                    uint32_t(s.encrypt_flag), &servers, conn->user_name, conn->user_pass)) {
        stravik_log("KiroConnConect kirogetsrv erro\n");
        kiroeucconn_free(conn);
        return nullptr;
    }
    for (pb_size_t i = 0; i < servers.servers_count; ++i) {
        const kiro_ServerEntry& e = servers.servers[i];
        if (e.srv_type == KIRO_SRV_P2P) {
            conn->p2psrv_ip = kiro_ip_of(e.ipaddr);
            conn->p2psrv_port = uint16_t(e.port);
            // At most 15 characters of the version text are kept.
            snprintf(conn->device_ver, sizeof conn->device_ver, "%.15s",
                     e.has_other_arg ? e.other_arg : "");
            stravik_log("KiroConnConect p2psrvPort :%u\n", e.port);
            stravik_log("KiroConnConect p2p_ipaddr: %s\n", e.ipaddr);
            stravik_log("KiroConnConect other_arg: %s\n", conn->device_ver);
        } else if (e.srv_type == KIRO_SRV_RELAY) {
            conn->relaysrv_ip = kiro_ip_of(e.ipaddr);
            conn->relaysrv_port = uint16_t(e.port);
            stravik_log("KiroConnConect relaysrvPort:%u\n", e.port);
            stravik_log("KiroConnConect relay_ipaddr: %s\n", e.ipaddr);
        }
    }
    // Started ahead of the rendezvous, which blocks this thread, so the relay is set up in
    // parallel.
    if (kiro_version_compare(conn->device_ver, "0.0.3") >= 0) {
        conn->relay_started.store(true);
        conn->relay_thread = std::thread(connrelay_thread, conn);
    }
    // Not fatal: p2p_started stays false, which others_failed treats as failure, and the relay can
    // still win.
    if (kiroeucconninitbyp2p(conn) != 0) stravik_log("KiroConnConect kiroeucconninitbyp2p erro\n");
    Decision d = Decision::pending;
    for (int i = 0; i < kPolls && d == Decision::pending; ++i) {
        d = poll_once(conn);
        if (d == Decision::pending) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // Time ran out undecided. A relay held in reserve is taken now, without confirm(); a relay
    // that was not started gets its attempt below.
    if (d == Decision::pending) {
        if (conn->relay.ok.load()) {
            conn->winner = kiro_conn_take_winner(&conn->relay);
            d = Decision::ready;
        } else {
            d = conn->relay_started.load() ? Decision::fail : Decision::late_relay;
        }
    }
    if (d == Decision::late_relay) {
        uint32_t ip, port;
        // A trial connection that only shows whether the relay server can be reached;
        // kiroeucconnbyrelay opens its own.
        int probe = conn->relaysrv_ip
                        ? kirocreatetcpsock(conn->relaysrv_ip, conn->relaysrv_port, &ip, &port)
                        : -1;
        if (probe < 0) {
            stravik_log("kiroeucconninitbyrelay kirocreatetcpsock erro...!\n");
            d = Decision::fail;
        } else {
            kiroclosesock(probe);
            if (kiroeucconnbyrelay(conn) == 0) {
                conn->winner = kiro_conn_take_winner(&conn->relay);
                d = Decision::confirm;
            } else {
                stravik_log("KiroConnConect resouce some erro now conn to exit\n");
                d = Decision::fail;
            }
        }
    }
    // The winner is final at this point: if its confirmation fails, the attempt fails without
    // going back to another path.
    if (d == Decision::confirm && !confirm(conn)) d = Decision::fail;
    if (d == Decision::fail) {
        kiroeucconn_free(conn);
        return nullptr;
    }
    conn->handed_out.store(true);
    conn->err_code.store(0);
    stravik_log("KiroConnConect KiroConnSend confirm suc and recv ack now back conn to user\n");
    return conn;
}
