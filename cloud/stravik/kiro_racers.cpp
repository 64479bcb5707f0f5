// The P2P rendezvous and the four racers.
#include <pthread.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>

#include "kiro_cipher.h"
#include "kiro_conn_msg.h"
#include "kiro_localconn.h"
#include "kiro_punch.h"
#include "kiro_race.h"
#include "kiro_rpc.h"
#include "kiro_sock.h"
#include "kiro_srv.h"
#include "stravik_log.h"

namespace {

unsigned long self_id() { return static_cast<unsigned long>(pthread_self()); }

// Length of one wait step, 100 ms, for both the rendezvous and the UPnP racer. With kUpnpWaits at
// 30 the UPnP racer gives up after about 3 s of silence.
constexpr uint32_t kRendezvousStepUs = 100000;
constexpr int kUpnpWaits = 30;
constexpr int kMsgBuffer = RPC_MSG_MAX;

// Hands sock over to the record. The ok flag is left to the caller, which must set it afterwards,
// because the race's thread reads the other fields as soon as it sees ok.
void fill_tcp_info(conn_info* info, int sock, uint32_t local_ip, uint32_t local_port,
                   uint32_t peer_ip, uint32_t peer_port, int conn_type, const char* identifier) {
    info->sock = sock;
    info->sock_type = KIRO_SOCK_TCP;
    info->local_ip = local_ip;
    info->local_port = uint16_t(local_port);
    info->peer_ip = peer_ip;
    info->peer_port = uint16_t(peer_port);
    info->conn_type = conn_type;
    kiro_copy_text(info->identifier, sizeof info->identifier, identifier ? identifier : "");
}

// Builds a request of the attempt (new id from the counter, the process-wide flag).
bool build_request(rpc_msg_buf* msg, const char* method, const rpc_body_buf& body,
                   uint32_t* id_out = nullptr) {
    uint32_t id = next_trans_id();
    if (id_out) *id_out = id;
    return kiro_rpc_RpcHeader_encode(msg, method, RPC_TYPE_REQUEST, &body, id,
                                     uint32_t(kiro_conn_state_get().encrypt_flag));
}

}  // namespace

// Refuses pairs in which punching has little chance. A symmetric NAT picks a new outside port per
// destination, and a peer that is itself symmetric or filters by port cannot know that port in
// advance. Swapping own and peer gives the same answer. Pairs not named, such as two
// RESTRICTED_PORT_CONE sides, are allowed.
bool kiro_nat_pair_punchable(int own, int peer) {
    if (own == DYNAMIC_IP || peer == DYNAMIC_IP) return false;
    if (own == SYMMETRIC_NAT && (peer == SYMMETRIC_NAT || peer == RESTRICTED_PORT_CONE))
        return false;
    if (own == RESTRICTED_PORT_CONE && peer == SYMMETRIC_NAT) return false;
    return true;
}

namespace {

// The rendezvous request (P2pInit) from the punch socket's local address.
bool p2p_init_request(const kiroeucconn* conn, const kiro_conn_state& s, uint32_t local_ip,
                      uint32_t local_port, rpc_msg_buf* msg) {
    // Two buffers, since both texts are arguments of the same call. 16 bytes hold the longest
    // dotted address, 15 characters, and its terminator.
    char local_text[16], outside_text[16];
    rpc_body_buf body;
    if (!P2pInit_RpcRequest_encode(&body, conn->device_id, kiro_ip_text(local_ip, local_text),
                                   conn->user_name, conn->user_pass, local_port,
                                   uint32_t(s.nat_type),
                                   kiro_ip_text(s.outside_ip, outside_text))) {
        stravik_log("kiroeucconninitbyp2p P2pInit_RpcRequest_encode  faile!\n");
        return false;
    }
    if (!build_request(msg, "P2pInit", body)) {
        stravik_log("kiroeucconninitbyp2p kiro_rpc_RpcHeader_encode fail!\n");
        return false;
    }
    return true;
}

// Opens the punch socket on the local address (the connection keeps it) and sends the request
// to the P2P server from it: the socket, or -1 with nothing left open.
int send_p2p_init(kiroeucconn* conn, uint32_t local_ip, uint32_t local_port,
                  const rpc_msg_buf& msg) {
    // Bound to the same address and port that the request names. Sending from this socket also
    // makes the NAT map this port, so the outside address the server sees belongs to the socket
    // used for punching later.
    int sock = kirocreateudpsock(local_ip, local_port);
    if (sock < 0) {
        stravik_log("kiroeucconninitbyp2p Failed to open and bind punch socket!\n");
        return -1;
    }
    // Kept because the reliable UDP client later binds to the same pair after the punch socket is
    // closed.
    conn->punch_ip = local_ip;
    conn->punch_port = uint16_t(local_port);
    conn->punch_sock.store(sock);
    if (kirosendudpmsg(conn->p2psrv_ip, conn->p2psrv_port, sock, msg.data, msg.len) != 0) {
        stravik_log("kiroeucconninitbyp2p kiroudpsendMsg failed..\n");
        // Taking the descriptor out of the slot while closing it leaves -1 behind, so it is not
        // closed a second time through conn.
        kiroclosesock(conn->punch_sock.exchange(-1));
        return -1;
    }
    return sock;
}

// One wait step for a message of the P2P server: 1 with its header, 0 for none (silence, or
// a datagram from elsewhere or not readable), -1 when the socket failed.
int read_server_message(const kiroeucconn* conn, int sock, kiro_rpc_RpcHeader* header) {
    uint32_t wait = kRendezvousStepUs;
    int r = kiroselect(sock, &wait);
    if (r < 0) {
        stravik_log("kiroeucconninitbyp2p select_p2pinfo kiroselect erro..\n");
        return -1;
    }
    if (r == 0) {
        stravik_log("kiroeucconninitbyp2p P2pInit or P2pInfo  recv timeout..\n");
        return 0;
    }
    rpc_msg_buf in;
    uint32_t from_ip, from_port;
    in.len = kirorecvudpmsg(sock, in.data, kMsgBuffer, &from_ip, &from_port);
    if (in.len < 0) {
        stravik_log("kiroeucconninitbyp2p kirorecvudpmsg  erro\n");
        return -1;
    }
    // Only the P2P server takes part in the rendezvous.
    const bool from_server = from_ip == conn->p2psrv_ip && from_port == conn->p2psrv_port;
    return from_server && kiro_rpc_RpcHeader_decode(&in, header) ? 1 : 0;
}

// The LAN racer (a device above 0.0.5 behind the same outside address) and the P2P racer.
void start_lan_and_p2p_racers(kiroeucconn* conn) {
    // Runs after both server messages were stored in conn, because the racers started here read
    // them without a lock.
    stravik_log("************start trypunch***************\n");
    stravik_log("peer %s:%u lan %s:%u nat %u upnp %u\n", conn->p2p_info.p2p_info.p2p_ipaddr,
                conn->p2p_info.p2p_info.p2p_port, conn->p2p_info.p2p_info.local_ip,
                conn->p2p_info.p2p_info.local_port, conn->p2p_info.nat_info.nat_type,
                conn->p2pinit_rsp.upnp_status);
    // Versions compare number by number ("0.0.10" is above "0.0.5").
    if (kiro_version_compare(conn->p2pinit_rsp.device_ver, "0.0.5") > 0 &&
        strcmp(conn->p2pinit_rsp.wan_ip, conn->p2p_info.p2p_info.p2p_ipaddr) == 0) {
        // This side's outside address, wan_ip, equals the camera's, so both are taken to share one
        // network and its LAN address is worth trying.
        conn->local_thread = std::thread(connlocal_thread, conn);
    } else {
        stravik_log("kiroeucconninitbyp2p device ver len than 0.0.5 so local fail\n");
        // No LAN racer exists to report, so the flag is set for it. Left unset, others_failed
        // could not become true and the race would poll to its end even when the other paths had
        // failed.
        conn->local_failed.store(true);
    }
    conn->p2p_thread = std::thread(connnatp2p_thread, conn);
    conn->p2p_started.store(true);
}

// The rendezvous's messages: a value ends it (0 once the racers started, else the server's
// refusal); none waits on.

// The server's answer to P2pInit: the device's version and UPnP address; the UPnP racer starts.
std::optional<int> take_p2p_init(kiroeucconn* conn, const kiro_rpc_RpcHeader& header, uint32_t code,
                                 bool* have_init) {
    stravik_log("kiroeucconninitbyp2p recv P2pInit rsp...\n");
    if (code != 0) {
        stravik_log("kiroeucconninitbyp2p recv p2pInit rsp but code no euqal 0\n");
        return int(code);
    }
    rpc_body_buf body;
    // A repeated answer is ignored: the UPnP racer is already reading p2pinit_rsp, and assigning
    // to a std::thread that is still joinable would terminate the program.
    if (*have_init || !kiro_rpc_open_body(&header, &body) ||
        !P2pHb_RpcResponse_decode(&body, &conn->p2pinit_rsp))
        return std::nullopt;
    *have_init = true;
    // Started without waiting for P2pInfo, since the UPnP attempt needs nothing beyond this
    // answer.
    conn->upnp_thread = std::thread(connupnp_thread, conn);
    return std::nullopt;
}

// The device's addresses (P2pInfo), taken only after the answer to P2pInit.
std::optional<int> take_p2p_info(kiroeucconn* conn, const kiro_rpc_RpcHeader& header, uint32_t code,
                                 bool* have_init) {
    stravik_log("kiroeucconninitbyp2p P2pInfo recv!!\n");
    if (code != 0) {
        stravik_log("kiroeucconninitbyp2p recv p2pInfo rsp but code no euqal 0\n");
        return int(code);
    }
    rpc_body_buf body;
    // The racers use device_ver and wan_ip from the P2pInit answer, so addresses that arrive ahead
    // of it are dropped and the wait goes on.
    if (!*have_init || !kiro_rpc_open_body(&header, &body) ||
        !P2pInfo_RpcRequest_decode(&body, &conn->p2p_info))
        return std::nullopt;
    start_lan_and_p2p_racers(conn);
    return 0;
}

std::optional<int> take_rendezvous_message(kiroeucconn* conn, const kiro_rpc_RpcHeader& header,
                                           bool* have_init) {
    using Take = std::optional<int> (*)(kiroeucconn*, const kiro_rpc_RpcHeader&, uint32_t, bool*);
    // An entry matches by name and direction together: a P2pInit marked as a request, for example,
    // fits neither row and is passed over.
    static const struct {
        const char* method;
        uint32_t rpc_type;
        Take take;
    } kMessages[] = {
        {"P2pInfo", RPC_TYPE_REQUEST, take_p2p_info},
        {"P2pInit", RPC_TYPE_RESPONSE, take_p2p_init},
    };
    const uint32_t code = header.has_code ? header.code : 0;
    for (const auto& m : kMessages)
        if (strcmp(header.method, m.method) == 0 && header.rpc_type == m.rpc_type)
            return m.take(conn, header, code, have_init);
    return std::nullopt;
}

// Waits out the rendezvous: the P2pInit answer, then the device's P2pInfo.
int await_p2p_info(kiroeucconn* conn, int sock, uint32_t timeout_us) {
    bool have_init = false;
    // Whole steps of 100 ms: 3000000 gives 30, and the added 1 lets 2999999 give 30 as well
    // instead of 29. A message uses up a step just as silence does, so this caps the number of
    // reads and the waiting time is at most that many steps.
    const int waits = int((timeout_us + 1) / kRendezvousStepUs);
    for (int i = 0; i < waits; ++i) {
        kiro_rpc_RpcHeader header;
        const int got = read_server_message(conn, sock, &header);
        if (got < 0) return -1;
        if (got == 0) continue;
        // The condition tests whether the optional holds a value, not the value itself, so a
        // result of 0 ends the wait just as a refusal code does.
        if (const std::optional<int> end = take_rendezvous_message(conn, header, &have_init))
            return *end;
    }
    stravik_log("kiroeucconninitbyp2p kiroselect timeout\n");
    return -1;
}

}  // namespace

// Runs on the race's thread and returns once the racers are started or the rendezvous has failed.
// It needs a NAT check completed earlier in the process, whose type and outside address go into
// the request. If the wait fails after sending, the punch socket stays in conn.
int kiroeucconninitbyp2p(kiroeucconn* conn) {
    kiro_conn_state s = kiro_conn_state_get();
    if (!s.nat_checked) {
        stravik_log("kiroeucconninitbyp2p kiroconnnatcheck failed\n");
        return -1;
    }
    // Both records are cleared before a message can fill them, so fields the server leaves out
    // read as absent.
    conn->p2p_info = kiro_P2pInfo_RpcRequest_init_zero;
    conn->p2pinit_rsp = kiro_P2pHb_RpcResponse_init_zero;
    uint32_t local_ip = 0, local_port = 0;
    if (!kirogetlocaladdr(conn->p2psrv_ip, conn->p2psrv_port, &local_ip, &local_port)) {
        stravik_log(
            "kiroeucconninitbyp2p th_p2ppun Can not get local address and port, may be the "
            "network is not available\n");
        return -1;
    }
    stravik_log("kiroeucconninitbyp2p user: %s device: %s\n", conn->user_name, conn->device_id);
    rpc_msg_buf msg;
    if (!p2p_init_request(conn, s, local_ip, local_port, &msg)) return -1;
    const int sock = send_p2p_init(conn, local_ip, local_port, msg);
    if (sock < 0) return -1;
    stravik_log("kiroeucconninitbyp2p start recvie p2pinit_rsp and p2pinfo...!\n");
    return await_p2p_info(conn, sock, s.timeout_us);
}

// Reports one outcome on every way out: failure through upnp_failed here, success through upnp.ok,
// set inside kiroeucconnbyp2pupnp. A way out without either could keep others_failed false and
// delay the race.
void connupnp_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    stravik_log("connupnp:[%lu] upnp %s:%u status %u ver %s\n", me, conn->p2pinit_rsp.upnp_ipaddr,
                conn->p2pinit_rsp.upnp_port, conn->p2pinit_rsp.upnp_status,
                conn->p2pinit_rsp.device_ver);
    if (conn->p2pinit_rsp.upnp_status != 1) {
        stravik_log(
            "connupnp:[%lu] upnp_status:%u no euqal 1 upnp no use upnpthread will be quit\n", me,
            conn->p2pinit_rsp.upnp_status);
        conn->upnp_failed.store(true);
        return;
    }
    if (kiroeucconnbyp2pupnp(conn) != 0) {
        stravik_log("connupnp:[%lu] kiroeucconnbyp2pupnp faile\n", me);
        conn->upnp_failed.store(true);
        return;
    }
    stravik_log("connupnp:[%lu] -------conn_by_upnp suc-----\n", me);
}

// Connects to the device's UPnP address, presents the security key from the P2pInit answer and
// waits for the P2pConn response. Returns 0 with conn->upnp filled and its ok set, or -1 with no
// socket left open.
int kiroeucconnbyp2pupnp(kiroeucconn* conn) {
    const uint32_t peer_ip = kiro_ip_of(conn->p2pinit_rsp.upnp_ipaddr);
    const uint32_t peer_port = conn->p2pinit_rsp.upnp_port;
    uint32_t wait = kiro_conn_state_get().timeout_us, local_ip = 0, local_port = 0;
    int sock =
        peer_ip ? kirocreatetcpsock_once(peer_ip, peer_port, &wait, &local_ip, &local_port) : -1;
    if (sock < 0) {
        stravik_log("kiroeucconnbyp2pupnp kirocreatetcpsock erro...!\n");
        return -1;
    }
    conn->upnp_local_ip = local_ip;
    conn->upnp_local_port = uint16_t(local_port);
    // Published so that the race can shut the socket down and wake this thread if another path
    // wins meanwhile.
    conn->upnp_sock.store(sock);
    rpc_body_buf body;
    rpc_msg_buf msg;
    bool ok = false;
    if (!P2pConn_RpcRequest_encode(&body, conn->p2pinit_rsp.security_key))
        stravik_log("kiroeucconnbyp2pupnp P2pConn_RpcRequest_encode failed\n");
    else if (!build_request(&msg, "P2pConn", body))
        stravik_log("kiroeucconnbyp2pupnp kiro_rpc_RpcHeader_encode failed\n");
    else if (kirosendtcpmsg(sock, msg.data, msg.len) != 0)
        stravik_log("kiroeucconnbyp2pupnp kirosendtcpmsg p2pconn error \n");
    else
        for (int i = 0; i < kUpnpWaits && !ok; ++i) {
            // Reset on each pass, because kiroselect receives it by pointer and may change it.
            uint32_t step = kRendezvousStepUs;
            int r = kiroselect(sock, &step);
            if (r == 0) {
                stravik_log("kiroeucconnbyp2pupnp kiroselect timeout...!\n");
                continue;
            }
            if (r < 0) {
                stravik_log("kiroeucconnbyp2pupnp kiroselect erro...!\n");
                break;
            }
            rpc_msg_buf in;
            in.len = kirorecvtcpmsg(sock, in.data, kMsgBuffer);
            kiro_rpc_RpcHeader header;
            if (in.len < 0) {
                stravik_log("kiroeucconnbyp2pupnp kirorecvtcpmsg erro...\n");
                break;
            }
            if (!kiro_rpc_RpcHeader_decode(&in, &header)) {
                stravik_log("kiroeucconnbyp2pupnp parse rpcHeader failed\n");
                break;
            }
            if (header.has_code && header.code != 0) break;
            ok = strcmp(header.method, "P2pConn") == 0 && header.rpc_type == RPC_TYPE_RESPONSE;
        }
    if (!ok) {
        kiroclosesock(conn->upnp_sock.exchange(-1));
        stravik_log("kiroeucconnbyp2pupnp erro...!\n");
        return -1;
    }
    stravik_log("kiroeucconnbyp2pupnp recv P2pConn upnp conn suc\n");
    // Ownership moves from the slot to the record here: the race shuts down sockets in slots but
    // closes finished records.
    fill_tcp_info(&conn->upnp, conn->upnp_sock.exchange(-1), local_ip, local_port, peer_ip,
                  peer_port, KIRO_CONN_DIRECT, conn->p2pinit_rsp.security_key);
    // Last, since poll_once may take the record over the moment it sees the flag.
    conn->upnp.ok.store(1);
    return 0;
}

// Punches first, then replaces the punch socket by a reliable UDP connection between the same two
// addresses. ok is set after that connection stands; both failures set p2p_failed.
void connnatp2p_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    if (kiroeucconnbyp2pnat(conn) != 0) {
        stravik_log("connnatp2p:[%lu] kiroeucconnbyp2pnat faile\n", me);
        conn->p2p_failed.store(true);
        return;
    }
    // The punched port now carries reliable UDP.
    kiroclosesock(conn->punch_sock.exchange(-1));
    // The punch socket had to be closed first so that the client can bind the same local port, the
    // one the NAT mapping belongs to.
    if (kirorudp_client_create_and_connect(&conn->p2p.rudp, conn->p2p.local_ip,
                                           conn->p2p.local_port, conn->p2p.peer_ip,
                                           conn->p2p.peer_port) != 0) {
        stravik_log("connnatp2p:[%lu] kirorudp_client_create_and_connect erro..\n", me);
        conn->p2p_failed.store(true);
        return;
    }
    conn->p2p.ok.store(1);
    stravik_log("connnatp2p:[%lu] ----------conn_by_p2pnat suc--------\n", me);
}

// Tries up to two addresses with one punch record and fills conn->p2p with the one that worked. ok
// stays unset, because the caller still has to connect reliable UDP. Both -1 returns have closed
// the punch socket.
int kiroeucconnbyp2pnat(kiroeucconn* conn) {
    kiro_conn_state s = kiro_conn_state_get();
    p2p_punch_rec rec;
    rec.sock = conn->punch_sock.load();
    rec.encrypt_flag = uint32_t(s.encrypt_flag);
    kiro_copy_text(rec.security_key, sizeof rec.security_key, conn->p2p_info.p2p_info.security_key);
    // The P2P server has just seen this host's outside address, so its view replaces the stored
    // one. The state is then read again, or same_public below would compare with the old address.
    if (conn->p2pinit_rsp.has_wan_ip) {
        stravik_log("kiroeucconnbyp2pnat p2pinitrsp has_wan_ip\n");
        kiro_conn_set_outside(kiro_ip_of(conn->p2pinit_rsp.wan_ip),
                              uint16_t(conn->p2pinit_rsp.wan_port));
        s = kiro_conn_state_get();
    }
    const auto& peer = conn->p2p_info.p2p_info;
    int conn_type = -1;
    bool same_public = kiro_ip_of(peer.p2p_ipaddr) == s.outside_ip;
    // Behind one NAT the LAN address comes first, as not every NAT lets its own hosts reach each
    // other through its outside address. If that fails conn_type is still -1 and the outside
    // address is tried next, without the NAT pair test.
    if (same_public) {
        stravik_log("kiroeucconnbyp2pnat start try localip\n");
        rec.peer_ip = kiro_ip_of(peer.local_ip);
        rec.peer_port = uint16_t(peer.local_port);
        if (kirop2ptrypeer(&rec)) conn_type = KIRO_CONN_P2P_LAN;
    } else if (!kiro_nat_pair_punchable(s.nat_type, int(conn->p2p_info.nat_info.nat_type))) {
        stravik_log("srcNat and dstNat between  can not punch ...!\n");
        kiroclosesock(conn->punch_sock.exchange(-1));
        return -1;
    }
    if (conn_type < 0) {
        stravik_log("kiroeucconnbyp2pnat start try outsideip\n");
        rec.peer_ip = kiro_ip_of(peer.p2p_ipaddr);
        rec.peer_port = uint16_t(peer.p2p_port);
        rec.recv_timeout_us = 1000000;
        if (!kirop2ptrypeer(&rec)) {
            stravik_log("tryoutsideIp erro...!\n");
            kiroclosesock(conn->punch_sock.exchange(-1));
            return -1;
        }
        conn_type = KIRO_CONN_P2P_WAN;
    }
    conn_info& info = conn->p2p;
    info.sock_type = KIRO_SOCK_RUDP;
    // The local side is the punch socket's address and the peer side is the address that answered,
    // so reliable UDP runs over the path just punched.
    info.local_ip = conn->punch_ip;
    info.local_port = conn->punch_port;
    info.peer_ip = rec.peer_ip;
    info.peer_port = rec.peer_port;
    info.conn_type = conn_type;
    kiro_copy_text(info.identifier, sizeof info.identifier, peer.security_key);
    stravik_log("***********p2ppunchover****************\n");
    return 0;
}

// Adds the failure flag to kiroeucconnbyrelay, which the race also calls directly, without a
// thread, as its late attempt; there the return value is enough.
void connrelay_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    if (kiroeucconnbyrelay(conn) != 0) {
        stravik_log("connrelay:[%lu] kiroeucconnbyrelay faile\n", me);
        conn->relay_failed.store(true);
        return;
    }
    stravik_log("connrelay:[%lu] -------------conn_by_relay suc------------\n", me);
}

// Introduces itself to the relay server with RelayInit, then waits until an EchoTest request
// arrives on the same connection. The RelayInit response alone is not success; it delivers the
// identifier and the loop goes on. Returns 0 with conn->relay filled and ok set, or -1 with no
// socket left open.
int kiroeucconnbyrelay(kiroeucconn* conn) {
    uint32_t wait = kiro_conn_state_get().timeout_us, local_ip = 0, local_port = 0;
    int sock = kirocreatetcpsock_once(conn->relaysrv_ip, conn->relaysrv_port, &wait, &local_ip,
                                      &local_port);
    if (sock < 0) {
        stravik_log("kiroeucconnbyrelay kirocreatetcpsock erro...!\n");
        return -1;
    }
    conn->relay_local_ip = local_ip;
    conn->relay_local_port = uint16_t(local_port);
    conn->relay_sock.store(sock);
    char identifier[49] = {};
    rpc_body_buf body;
    rpc_msg_buf msg;
    bool ok = false;
    if (!RelayInit_RpcRequest_encode(&body, conn->user_name, conn->user_pass, conn->device_id))
        stravik_log("kiroeucconnbyrelay encode RelayInit RpcRequest failed!\n");
    else if (!build_request(&msg, "RelayInit", body))
        stravik_log("kiroeucconnbyrelay encode rpbHeader failed!\n");
    else if (kirosendtcpmsg(sock, msg.data, msg.len) != 0)
        stravik_log("kiroeucconnbyrelay kirosendtcpmsg error \n");
    else
        for (;;) {
            uint32_t step = KIRO_CONN_TIMEOUT_US;
            int r = kiroselect(sock, &step);
            if (r <= 0) {
                stravik_log(r == 0 ? "kiroeucconnbyrelay relay timeout...!\n"
                                   : "kiroeucconnbyrelay relay select erro...!\n");
                break;
            }
            rpc_msg_buf in;
            in.len = kirorecvtcpmsg(sock, in.data, kMsgBuffer);
            if (in.len < 0) {
                stravik_log("kiroeucconnbyrelay kirorecvtcpmsg erro...\n");
                break;
            }
            kiro_rpc_RpcHeader header;
            if (!kiro_rpc_RpcHeader_decode(&in, &header)) {
                stravik_log("kiroeucconnbyrelay parse rpcHeader failed\n");
                break;
            }
            if (strcmp(header.method, "RelayInit") == 0 && header.rpc_type == RPC_TYPE_RESPONSE) {
                stravik_log("kiroeucconnbyrelay recv RelayInit RpcResponse\n");
                if (header.has_code && header.code != 0) {
                    stravik_log("kiroeucconnbyrelay RelayInit rpcHeader.code:%u no equal 0\n",
                                header.code);
                    break;
                }
                kiro_RelayInit_RpcResponse rsp;
                // body is reused here; the request it held was already encoded into msg and sent.
                if (!kiro_rpc_open_body(&header, &body) ||
                    !RelayInit_RpcResponse_decode(&body, &rsp)) {
                    stravik_log("kiroeucconnbyrelay RelayInit_RpcResponse_decode failed\n");
                    break;
                }
                if (rsp.has_identifier)
                    kiro_copy_text(identifier, sizeof identifier, rsp.identifier);
                continue;
            }
            if (strcmp(header.method, "EchoTest") == 0 && header.rpc_type == RPC_TYPE_REQUEST) {
                stravik_log("kiroeucconnbyrelay recv EchoTest_RpcRequest\n");
                ok = true;
                break;
            }
        }
    if (!ok) {
        kiroclosesock(conn->relay_sock.exchange(-1));
        if (conn->handed_out.load()) conn->err_code.store(0);
        stravik_log("kiroeucconnbyrelay erro...!\n");
        return -1;
    }
    fill_tcp_info(&conn->relay, conn->relay_sock.exchange(-1), local_ip, local_port,
                  conn->relaysrv_ip, conn->relaysrv_port, KIRO_CONN_RELAY, identifier);
    conn->relay.ok.store(1);
    return 0;
}

// Uses the ordinary local connect, which builds a complete handle, and keeps just its socket and
// addresses. Missing credentials and a failed connect end the same way, with lan null and
// local_failed set.
void connlocal_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    char user[33], pass[33];
    kiroeucconn* lan = nullptr;
    if (kiro_lan_credentials(conn->device_id, user, pass))
        lan = lib_kiroeucconn_localconnect(user, pass, conn->device_id, conn->p2pinit_rsp.local_ip,
                                           uint16_t(conn->p2pinit_rsp.local_port));
    memset(pass, 0, sizeof pass);
    if (!lan) {
        stravik_log("connclocal:[%lu] kirolocalconnconetc faile\n", me);
        stravik_log("connlocal:[%lu] fail will be quit\n", me);
        conn->local_failed.store(true);
        return;
    }
    conn_info* w = lan->winner;
    // Copied before the handle is closed, because w belongs to it. The type becomes
    // KIRO_CONN_LAN_RACE in place of the KIRO_CONN_DIRECT that the local connect wrote.
    fill_tcp_info(&conn->local, w->sock, w->local_ip, w->local_port, w->peer_ip, w->peer_port,
                  KIRO_CONN_LAN_RACE, w->identifier);
    // The socket now belongs to the LAN record; the handle goes without closing it.
    w->sock = -1;
    lib_kiroeucconn_close(lan);
    conn->local.ok.store(1);
    stravik_log("connlocal:[%lu] ----------conn_by_local suc--------\n", me);
}
