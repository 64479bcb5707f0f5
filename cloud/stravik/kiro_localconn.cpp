/*
 * Brings a TCP connection to a camera up to the point where it can carry traffic, on the calling
 * thread. The LocalAuth request is encoded before a socket is opened, so an encoding failure has
 * nothing to close. After that, one socket passes through sending, await_auth, the echo
 * confirmation and the wait for the dot frame, in that order, and the first step that fails closes
 * it and yields null. The confirmation takes its send function as a callback, and the connection
 * race reuses it and both dot-frame functions for paths it set up itself.
 */
#include "kiro_localconn.h"

#include <cstring>
#include <string>

#include "kiro_cipher.h"
#include "kiro_conn_msg.h"
#include "kiro_rpc.h"
#include "kiro_sock.h"
#include "stravik_log.h"

namespace {

constexpr int kAuthBuffer = 400;
constexpr int kNoticeBuffer = 8192;

// Adapts a plain socket to the callback of kiro_send_echo_confirm: ctx points at the descriptor,
// which must stay alive during that call.
int send_tcp(void* ctx, const void* data, int length) {
    return kirosendtcpmsg(*static_cast<int*>(ctx), data, length);
}

// Step 5: the LocalAuth response; its identifier into `identifier` (49 bytes).
// The whole wait, skipped messages and a slow answer included, ends at one deadline.
bool await_auth(int sock, char* identifier) {
    uint8_t buffer[kAuthBuffer];
    const kiro_deadline deadline(KIRO_CONN_TIMEOUT_US);
    for (;;) {
        // With no time left the select is skipped and r becomes 0, so an expired deadline takes
        // the same path as silence.
        uint32_t wait = deadline.left_us();
        int r = wait > 0 ? kiroselect(sock, &wait) : 0;
        if (r < 0) {
            stravik_log("KiroLocalConnConect kiroselect erro\n");
            return false;
        }
        if (r == 0) {
            stravik_log("KiroLocalConnConect kiroselect timeout\n");
            return false;
        }
        int n = kirorecvtcpmsg_by(sock, buffer, kAuthBuffer - 1, deadline);
        if (n < 0) {
            stravik_log("KiroLocalConnConect kirorecvtcpmsg  erro\n");
            return false;
        }
        kiro_rpc_RpcHeader header;
        if (!kiro_rpc_decode_bytes(buffer, n, &header)) {
            stravik_log("KiroLocalConnConect decode kirorpcHeader failed\n");
            continue;
        }
        // Tested before the method name, so an error code in a message of some other method ends
        // the login too.
        if (header.has_code && header.code != 0) {
            stravik_log("KiroLocalConnConect rpchead.code no equal zero\n");
            return false;
        }
        if (strcmp(header.method, "LocalAuth") != 0 || header.rpc_type != RPC_TYPE_RESPONSE)
            continue;
        stravik_log("KiroLocalConnConect recv LocalAuth rsp\n");
        rpc_body_buf body;
        kiro_LocalAuth_RpcResponse rsp;
        // A LocalAuth response that cannot be read is skipped like a foreign message; a later one
        // may still arrive before the deadline.
        if (!kiro_rpc_open_body(&header, &body) || !LocalAuth_RpcResponse_decode(&body, &rsp)) {
            stravik_log("KiroLocalConnConect LocalAuth_RpcResponse_decode fail!\n");
            continue;
        }
        // A refusal can come at two levels: the header's code above, or auth_code inside a body
        // that decoded well.
        if (rsp.auth_code != 0) {
            stravik_log("KiroLocalConnConect localauthrsp.auth_code faile\n");
            return false;
        }
        stravik_log("KiroLocalConnConect localauthrsp.auth_code suc\n");
        // The identifier is optional, so a response without one still counts as a successful
        // login.
        kiro_copy_text(identifier, 49, rsp.has_identifier ? rsp.identifier : "");
        return true;
    }
}

}  // namespace

// The length is compared first, so shorter data is not indexed. Read as a big-endian number, the
// first four bytes give 5, equal to the whole frame's length with those four bytes included.
bool kiro_is_dot_frame(const uint8_t* data, int length) {
    return length == 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 5 &&
           data[4] == '.';
}

// Nests the encoded body in a header and passes the result to send, which must return 0 for
// success. It does not wait for the camera's reaction; that is left to the caller.
bool kiro_send_echo_confirm(const char* tag, const char* device_id, int encrypt_flag,
                            int (*send)(void* ctx, const void* data, int length), void* ctx) {
    rpc_body_buf body;
    if (!EchoTest_RpcResponse_encode(&body, device_id)) {
        stravik_log("%s EchoTest_RpcResponse_encode fail!\n", tag);
        return false;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "EchoTest", RPC_TYPE_REQUEST, &body, next_trans_id(),
                                   uint32_t(encrypt_flag))) {
        stravik_log("%s kiro_rpc_RpcHeader_encode fail!\n", tag);
        return false;
    }
    if (send(ctx, msg.data, msg.len) != 0) {
        stravik_log("%s KiroConnSend confirm erro\n", tag);
        return false;
    }
    return true;
}

bool kiro_wait_dot_frame_tcp(const char* tag, int sock, uint32_t total_us) {
    // One buffer per thread keeps 8 KB off the stack while calls on different threads stay apart.
    static thread_local uint8_t buffer[kNoticeBuffer];
    const kiro_deadline deadline(total_us);
    for (;;) {
        uint32_t wait = deadline.left_us();
        int r = wait > 0 ? kiroselect(sock, &wait) : 0;
        if (r < 0) {
            stravik_log("%s  KiroConnSelect erro..\n", tag);
            return false;
        }
        if (r == 0) {
            stravik_log("%s  KiroConnSelect timeout...\n", tag);
            return false;
        }
        int n = kirorecvtcpmsg_by(sock, buffer, kNoticeBuffer, deadline);
        if (n < 0) {
            stravik_log("%s KiroConnRecv erro\n", tag);
            return false;
        }
        stravik_log_bytes(tag, buffer, size_t(n));
        if (kiro_is_dot_frame(buffer, n)) {
            stravik_log("%s recv device notice now conn is ready\n", tag);
            return true;
        }
    }
}

kiroeucconn* lib_kiroeucconn_localconnect(const char* user_name, const char* user_pass,
                                          const char* device_id, const char* camera_ip,
                                          uint16_t camera_port) {
    const char* tag = "KiroLocalConnConect";
    uint32_t peer_ip = camera_ip ? kiro_ip_of(camera_ip) : 0;
    if (!device_id || !camera_ip) {
        stravik_log("KiroLocalConnConect Invalid param\n");
        return nullptr;
    }
    // Read once, so LocalAuth and the later confirmation carry the same flag even if the
    // process-wide state changes in between.
    int flag = kiro_conn_state_get().encrypt_flag;
    rpc_body_buf body;
    if (!LocalAuth_RpcRequest_encode(&body, user_name, user_pass)) {
        stravik_log("KiroLocalConnConect LocalAuth_RpcRequest_encode fail!\n");
        return nullptr;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "LocalAuth", RPC_TYPE_REQUEST, &body, next_trans_id(),
                                   uint32_t(flag))) {
        stravik_log("KiroLocalConnConect kiro_rpc_RpcHeader_encode fail!\n");
        return nullptr;
    }
    uint32_t wait = KIRO_CONN_TIMEOUT_US, local_ip = 0, local_port = 0;
    // Only literal addresses: nothing here resolves a name.
    int sock =
        peer_ip ? kirocreatetcpsock_once(peer_ip, camera_port, &wait, &local_ip, &local_port) : -1;
    if (sock < 0) {
        stravik_log("KiroLocalConnConect kirocreateudpsock erro\n");
        return nullptr;
    }
    char identifier[49] = {};
    bool ok = false;
    if (kirosendtcpmsg(sock, msg.data, msg.len) != 0)
        stravik_log("KiroLocalConnConect kirosendtcpmsg erro\n");
    else if (await_auth(sock, identifier) &&
             kiro_send_echo_confirm(tag, device_id, flag, send_tcp, &sock) &&
             kiro_wait_dot_frame_tcp(tag, sock, KIRO_CONN_TIMEOUT_US))
        ok = true;
    // The one place where a failed step gives the socket back; past it the handle owns the socket.
    if (!ok) {
        kiroclosesock(sock);
        return nullptr;
    }
    auto* conn = new kiroeucconn;
    conn->winner = new conn_info;
    conn_info* w = conn->winner;
    memcpy(w->identifier, identifier, sizeof identifier);
    w->sock = sock;
    w->sock_type = KIRO_SOCK_TCP;
    w->local_ip = local_ip;
    w->local_port = uint16_t(local_port);
    w->peer_ip = peer_ip;
    w->peer_port = camera_port;
    w->conn_type = KIRO_CONN_DIRECT;
    w->ok.store(1);
    conn->handed_out.store(true);
    return conn;
}
