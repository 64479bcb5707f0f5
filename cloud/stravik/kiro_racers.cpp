// The P2P rendezvous and the four racers.
#include <pthread.h>
#include <sys/socket.h>

#include <cstring>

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

constexpr uint32_t kRendezvousStepUs = 100000;
constexpr int kUpnpWaits = 30;
constexpr int kMsgBuffer = RPC_MSG_MAX;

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

bool kiro_nat_pair_punchable(int own, int peer) {
    if (own == DYNAMIC_IP || peer == DYNAMIC_IP) return false;
    if (own == SYMMETRIC_NAT && (peer == SYMMETRIC_NAT || peer == RESTRICTED_PORT_CONE))
        return false;
    if (own == RESTRICTED_PORT_CONE && peer == SYMMETRIC_NAT) return false;
    return true;
}

int kiroeucconninitbyp2p(kiroeucconn* conn) {
    kiro_conn_state s = kiro_conn_state_get();
    if (!s.nat_checked) {
        stravik_log("kiroeucconninitbyp2p kiroconnnatcheck failed\n");
        return -1;
    }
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
    char local_text[16], outside_text[16];
    rpc_body_buf body;
    if (!P2pInit_RpcRequest_encode(&body, conn->device_id, kiro_ip_text(local_ip, local_text),
                                   conn->user_name, conn->user_pass, local_port,
                                   uint32_t(s.nat_type),
                                   kiro_ip_text(s.outside_ip, outside_text))) {
        stravik_log("kiroeucconninitbyp2p P2pInit_RpcRequest_encode  faile!\n");
        return -1;
    }
    rpc_msg_buf msg;
    if (!build_request(&msg, "P2pInit", body)) {
        stravik_log("kiroeucconninitbyp2p kiro_rpc_RpcHeader_encode fail!\n");
        return -1;
    }
    int sock = kirocreateudpsock(local_ip, local_port);
    if (sock < 0) {
        stravik_log("kiroeucconninitbyp2p Failed to open and bind punch socket!\n");
        return -1;
    }
    conn->punch_ip = local_ip;
    conn->punch_port = uint16_t(local_port);
    conn->punch_sock.store(sock);
    if (kirosendudpmsg(conn->p2psrv_ip, conn->p2psrv_port, sock, msg.data, msg.len) != 0) {
        stravik_log("kiroeucconninitbyp2p kiroudpsendMsg failed..\n");
        kiroclosesock(conn->punch_sock.exchange(-1));
        return -1;
    }
    stravik_log("kiroeucconninitbyp2p start recvie p2pinit_rsp and p2pinfo...!\n");
    bool have_init = false;
    const int waits = int((s.timeout_us + 1) / kRendezvousStepUs);
    for (int i = 0; i < waits; ++i) {
        uint32_t wait = kRendezvousStepUs;
        int r = kiroselect(sock, &wait);
        if (r < 0) {
            stravik_log("kiroeucconninitbyp2p select_p2pinfo kiroselect erro..\n");
            return -1;
        }
        if (r == 0) {
            stravik_log("kiroeucconninitbyp2p P2pInit or P2pInfo  recv timeout..\n");
            continue;
        }
        rpc_msg_buf in;
        uint32_t from_ip, from_port;
        in.len = kirorecvudpmsg(sock, in.data, kMsgBuffer, &from_ip, &from_port);
        if (in.len < 0) {
            stravik_log("kiroeucconninitbyp2p kirorecvudpmsg  erro\n");
            return -1;
        }
        kiro_rpc_RpcHeader header;
        // Only the P2P server takes part in the rendezvous.
        if (from_ip != conn->p2psrv_ip || from_port != conn->p2psrv_port ||
            !kiro_rpc_RpcHeader_decode(&in, &header))
            continue;
        uint32_t code = header.has_code ? header.code : 0;
        if (strcmp(header.method, "P2pInfo") == 0 && header.rpc_type == RPC_TYPE_REQUEST) {
            stravik_log("kiroeucconninitbyp2p P2pInfo recv!!\n");
            if (code != 0) {
                stravik_log("kiroeucconninitbyp2p recv p2pInfo rsp but code no euqal 0\n");
                return int(code);
            }
            if (!have_init || !kiro_rpc_open_body(&header, &body) ||
                !P2pInfo_RpcRequest_decode(&body, &conn->p2p_info))
                continue;
            stravik_log("************start trypunch***************\n");
            stravik_log("peer %s:%u lan %s:%u nat %u upnp %u\n", conn->p2p_info.p2p_info.p2p_ipaddr,
                        conn->p2p_info.p2p_info.p2p_port, conn->p2p_info.p2p_info.local_ip,
                        conn->p2p_info.p2p_info.local_port, conn->p2p_info.nat_info.nat_type,
                        conn->p2pinit_rsp.upnp_status);
            // Versions compare number by number ("0.0.10" is above "0.0.5").
            if (kiro_version_compare(conn->p2pinit_rsp.device_ver, "0.0.5") > 0 &&
                strcmp(conn->p2pinit_rsp.wan_ip, conn->p2p_info.p2p_info.p2p_ipaddr) == 0) {
                conn->local_thread = std::thread(connlocal_thread, conn);
            } else {
                stravik_log("kiroeucconninitbyp2p device ver len than 0.0.5 so local fail\n");
                conn->local_failed.store(true);
            }
            conn->p2p_thread = std::thread(connnatp2p_thread, conn);
            conn->p2p_started.store(true);
            return 0;
        }
        if (strcmp(header.method, "P2pInit") == 0 && header.rpc_type == RPC_TYPE_RESPONSE) {
            stravik_log("kiroeucconninitbyp2p recv P2pInit rsp...\n");
            if (code != 0) {
                stravik_log("kiroeucconninitbyp2p recv p2pInit rsp but code no euqal 0\n");
                return int(code);
            }
            if (have_init || !kiro_rpc_open_body(&header, &body) ||
                !P2pHb_RpcResponse_decode(&body, &conn->p2pinit_rsp))
                continue;
            have_init = true;
            conn->upnp_thread = std::thread(connupnp_thread, conn);
        }
    }
    stravik_log("kiroeucconninitbyp2p kiroselect timeout\n");
    return -1;
}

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
    fill_tcp_info(&conn->upnp, conn->upnp_sock.exchange(-1), local_ip, local_port, peer_ip,
                  peer_port, KIRO_CONN_DIRECT, conn->p2pinit_rsp.security_key);
    conn->upnp.ok.store(1);
    return 0;
}

void connnatp2p_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    if (kiroeucconnbyp2pnat(conn) != 0) {
        stravik_log("connnatp2p:[%lu] kiroeucconnbyp2pnat faile\n", me);
        conn->p2p_failed.store(true);
        return;
    }
    // The punched port now carries reliable UDP.
    kiroclosesock(conn->punch_sock.exchange(-1));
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

int kiroeucconnbyp2pnat(kiroeucconn* conn) {
    kiro_conn_state s = kiro_conn_state_get();
    p2p_punch_rec rec;
    rec.sock = conn->punch_sock.load();
    rec.encrypt_flag = uint32_t(s.encrypt_flag);
    kiro_copy_text(rec.security_key, sizeof rec.security_key, conn->p2p_info.p2p_info.security_key);
    if (conn->p2pinit_rsp.has_wan_ip) {
        stravik_log("kiroeucconnbyp2pnat p2pinitrsp has_wan_ip\n");
        kiro_conn_set_outside(kiro_ip_of(conn->p2pinit_rsp.wan_ip),
                              uint16_t(conn->p2pinit_rsp.wan_port));
        s = kiro_conn_state_get();
    }
    const auto& peer = conn->p2p_info.p2p_info;
    int conn_type = -1;
    bool same_public = kiro_ip_of(peer.p2p_ipaddr) == s.outside_ip;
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
    info.local_ip = conn->punch_ip;
    info.local_port = conn->punch_port;
    info.peer_ip = rec.peer_ip;
    info.peer_port = rec.peer_port;
    info.conn_type = conn_type;
    kiro_copy_text(info.identifier, sizeof info.identifier, peer.security_key);
    stravik_log("***********p2ppunchover****************\n");
    return 0;
}

void connrelay_thread(kiroeucconn* conn) {
    const unsigned long me = self_id();
    if (kiroeucconnbyrelay(conn) != 0) {
        stravik_log("connrelay:[%lu] kiroeucconnbyrelay faile\n", me);
        conn->relay_failed.store(true);
        return;
    }
    stravik_log("connrelay:[%lu] -------------conn_by_relay suc------------\n", me);
}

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
    fill_tcp_info(&conn->local, w->sock, w->local_ip, w->local_port, w->peer_ip, w->peer_port,
                  KIRO_CONN_LAN_RACE, w->identifier);
    // The socket now belongs to the LAN record; the handle goes without closing it.
    w->sock = -1;
    lib_kiroeucconn_close(lan);
    conn->local.ok.store(1);
    stravik_log("connlocal:[%lu] ----------conn_by_local suc--------\n", me);
}
