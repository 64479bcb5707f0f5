// The connection layer: process-wide connection settings and NAT state, and
// the connection handle `kiroeucconn` that the race (kiro_race.h) and the
// direct LAN connection (kiro_localconn.h) hand out. The link layer reads,
// writes and closes a connection only through the lib_kiroeucconn_* handle
// operations, whatever its kind (TCP socket or reliable-UDP channel).
//
// Handles are owned by their caller from the call that returns them to
// lib_kiroeucconn_close. A null handle is refused (with its log line); any
// other pointer is taken as a handle this layer gave out.
//
// Lock order: the settings lock is a leaf (never held while calling out).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "kiro_conn.pb.h"
#include "kiro_rudp.h"

enum {
    KIRO_CONN_TIMEOUT_US = 3000000,
    KIRO_LOOKUP_PORT = 80,
    KIRO_ERR_RESOLVE = 8001,
    KIRO_ERR_RESOLVE_IPV6 = 8002,
    KIRO_ERR_RESOLVE_FAMILY = 8003,
    KIRO_ERR_NAT_LOOKUP = 8004,
    KIRO_ERR_NAT_LOCAL = 8005,
    KIRO_ERR_NAT_CHECK = 8006,
    KIRO_ERR_NAT_UNUSABLE = 8007,
    KIRO_ERR_NAT_REPORT = 8008,
};

enum kiro_conn_type {
    KIRO_CONN_P2P_LAN = 0,  // punched to the device's LAN address
    KIRO_CONN_P2P_WAN = 1,  // punched to its public address
    KIRO_CONN_RELAY = 2,
    KIRO_CONN_DIRECT = 3,    // UPnP or a direct LAN connection
    KIRO_CONN_LAN_RACE = 4,  // LAN connection won in the race
};

enum kiro_sock_type { KIRO_SOCK_TCP = 1, KIRO_SOCK_RUDP = 2 };

struct conn_info {
    char identifier[49] = {};    // its MD5 is the link's media key
    std::atomic<uint8_t> ok{0};  // 1 once this path is connected; written last
    int32_t conn_type = 0;
    int sock = -1;  // TCP (sock type 1)
    int32_t sock_type = 0;
    uint32_t local_ip = 0;
    uint16_t local_port = 0;
    uint32_t peer_ip = 0;
    uint16_t peer_port = 0;
    kirorudp rudp;  // sock type 2
};

struct kiroeucconn_peer_addr {
    uint32_t ip;
    uint16_t port;
};

// One connection attempt and, once handed out, one connection. Racer threads
// write only their own socket slot, conn_info and outcome flag (set last);
// the race's thread reads the flags.
struct kiroeucconn {
    // The peer's rendezvous data, cleared when the rendezvous starts.
    kiro_P2pInfo_RpcRequest p2p_info = kiro_P2pInfo_RpcRequest_init_zero;
    kiro_P2pHb_RpcResponse p2pinit_rsp = kiro_P2pHb_RpcResponse_init_zero;
    // Racer sockets (-1 when empty) and their addresses.
    std::atomic<int> punch_sock{-1};
    uint32_t punch_ip = 0;
    uint16_t punch_port = 0;
    std::atomic<int> upnp_sock{-1};
    uint32_t upnp_local_ip = 0;
    uint16_t upnp_local_port = 0;
    std::atomic<int> relay_sock{-1};
    uint32_t relay_local_ip = 0;
    uint16_t relay_local_port = 0;
    // Servers of this attempt (from the lookup).
    uint32_t p2psrv_ip = 0;
    uint16_t p2psrv_port = 0;
    uint32_t relaysrv_ip = 0;
    uint16_t relaysrv_port = 0;
    // One record per path.
    conn_info upnp, p2p, relay, local;
    std::thread relay_thread, p2p_thread, upnp_thread, local_thread;
    // Inputs.
    char device_id[49] = {};
    char user_name[60] = {};
    char user_pass[60] = {};
    // Outcomes.
    std::atomic<bool> p2p_started{false}, p2p_failed{false}, upnp_failed{false},
        relay_failed{false}, local_failed{false}, relay_started{false};
    std::atomic<int32_t> err_code{0};
    std::atomic<bool> handed_out{false};
    char device_ver[16] = {};
    // The winner: a copy of the winning path's record (its transport moved in).
    conn_info* winner = nullptr;
};

// Process-wide settings and NAT state.
struct kiro_conn_state {
    std::string server_host;
    uint32_t server_ip = 0;  // host order
    uint16_t server_port = KIRO_LOOKUP_PORT;
    int32_t encrypt_flag = 0;
    uint32_t timeout_us = KIRO_CONN_TIMEOUT_US;
    bool initialised = false;
    int32_t nat_type = -1;
    uint32_t local_ip = 0;
    uint16_t local_port = 0;
    uint32_t outside_ip = 0;
    uint16_t outside_port = 0;
    bool nat_checked = false;
};

// Starts reliable UDP, clears the state and resolves the server. The server
// text is a host name or a literal address, optionally followed by ":port"
// (default 80). 0 also when already initialised; -1 when reliable UDP cannot
// start; 8001 (not resolved), 8002 (IPv6 only), 8003 (other family).
int lib_kiroeucconn_init(const char* server, int encrypt_flag);
// Clears the initialised flag (the library's uninitialisation).
void lib_kiroeucconn_uninit();
int resolve_cmssrv();
// A copy of the current state.
kiro_conn_state kiro_conn_state_get();
// Writers of the NAT state (NAT check, P2P racer).
void kiro_conn_set_nat(int32_t nat_type, uint32_t local_ip, uint16_t local_port,
                       uint32_t outside_ip, uint16_t outside_port, bool checked);
void kiro_conn_set_outside(uint32_t outside_ip, uint16_t outside_port);

// Handle operations (see the table of results in each comment).
// TCP: 0 all sent, -1 failure; reliable UDP: 0, -1, -2 budget exhausted.
int lib_kiroeucconn_send(kiroeucconn* conn, const void* data, int length);
// TCP: bytes received (one receive), -1 closed or error, -3 nothing waiting;
// reliable UDP: as kirorudp_recv; -2 bad buffer; -1 bad handle.
int lib_kiroeucconn_recv(kiroeucconn* conn, void* buffer, int size);
// >0 readable, 0 time-out, -1 error or bad handle (TCP only).
int lib_kiroeucconn_select(kiroeucconn* conn, uint32_t wait_us);
// Closes the winner's transport, joins the racers, frees the handle.
void lib_kiroeucconn_close(kiroeucconn* conn);
int lib_kiroeucconn_get_sock_type(kiroeucconn* conn);
int lib_kiroeucconn_get_conn_type(kiroeucconn* conn);
const char* lib_kiroeucconn_get_conn_identifer(kiroeucconn* conn);
int lib_kiroeucconn_get_peer_name(kiroeucconn* conn, kiroeucconn_peer_addr* out);
int lib_kiroeucconn_get_err_code(kiroeucconn* conn);

// Shared by the race and the LAN connection: closes a conn_info's transport
// (TCP socket or reliable-UDP channel) and marks it empty.
void kiro_conn_info_close(conn_info* info);
// Moves a path's record into a new winner record (the path keeps no transport).
conn_info* kiro_conn_take_winner(conn_info* from);
// Joins the racers, closes what the winner and the paths still hold, frees.
void kiroeucconn_free(kiroeucconn* conn);
