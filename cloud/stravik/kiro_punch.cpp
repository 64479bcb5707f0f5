/*
 * Opens a UDP path to one peer by sending requests from one thread while a second thread listens
 * on the same socket. kirop2ptrypeer prepares the record, starts the receive thread, repeats its
 * request and joins the thread before it returns the outcome. The receive thread keeps its
 * progress in a local PunchState and tells the sender about it through the two atomics in the
 * record. Sends from both threads go through the record's lock.
 */
#include "kiro_punch.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "kiro_conn_msg.h"
#include "kiro_rpc.h"
#include "kiro_sock.h"
#include "stravik_log.h"

namespace {

unsigned long self_id() { return static_cast<unsigned long>(pthread_self()); }

// Holds the lock for a single datagram, so requests and answers from the two threads can
// alternate. Returns 0 on success.
int locked_send(p2p_punch_rec* rec, const rpc_msg_buf& msg) {
    std::lock_guard<std::mutex> lock(rec->lock);
    return kirosendudpmsg(rec->peer_ip, rec->peer_port, rec->sock, msg.data, msg.len);
}

// The two directions of the path: the peer's request answered, the peer's answer heard.
struct PunchState {
    bool answered = false;
    bool got_answer = false;
};

// Waits for the next datagram; false when none came within the receive time-out or the wait
// failed (the receive is over).
bool wait_for_datagram(p2p_punch_rec* rec, unsigned long me) {
    // A fresh copy for each call, because kiroselect changes it to the time left, which the log
    // line prints.
    uint32_t wait = rec->recv_timeout_us;
    int r = kiroselect(rec->sock, &wait);
    if (r <= 0) {
        if (r < 0)
            stravik_log("th_p2ppunrecv[%lu] select error", me);
        else
            stravik_log("th_p2ppunrecv[%lu] select timeout\n", me);
        return false;
    }
    stravik_log("th_p2ppunrecv[%lu] data is availabe now, time not slept: %u\n", me, wait);
    return true;
}

// The datagram's header when it came from the peer, decoded and without an error code.
bool read_peer_header(p2p_punch_rec* rec, unsigned long me, kiro_rpc_RpcHeader* header) {
    rpc_msg_buf in;
    uint32_t from_ip = 0, from_port = 0;
    in.len = kirorecvudpmsg(rec->sock, in.data, RPC_MSG_MAX, &from_ip, &from_port);
    if (in.len < 0) {
        stravik_log("th_p2ppunrecv[%lu] recvdata error\n", me);
        // Keeps the receive loop from spinning when the socket stays readable but reading fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    if (from_ip != rec->peer_ip || from_port != rec->peer_port) {
        char text[16];
        stravik_log("th_p2ppunrecv[%lu]  recvdata from unknown host(port): %s:%u\n", me,
                    kiro_ip_text(from_ip, text), from_port);
        return false;
    }
    if (!kiro_rpc_RpcHeader_decode(&in, header)) {
        stravik_log("th_p2ppunrecv[%lu] kiro_rpc_RpcHeader_decode failed\n", me);
        return false;
    }
    if (header->has_code && header->code != 0) {
        stravik_log("th_p2ppunrecv[%lu] recv peer error %u[%s]\n", me, header->code,
                    header->code_msg);
        return false;
    }
    return true;
}

// The peer's P2pConn request with our key is answered answer_count times; the direction works
// when the last answer went out.
void answer_peer_request(p2p_punch_rec* rec, unsigned long me, const kiro_rpc_RpcHeader& header,
                         const rpc_body_buf& body, PunchState* state) {
    kiro_P2pConn_RpcRequest request;
    if (!P2pConn_RpcRequest_decode(&body, &request)) {
        stravik_log("th_p2ppunrecv[%lu] P2pConn_RpcRequest_decode failed\n", me);
        return;
    }
    // A wrong key is ignored rather than ending the attempt, since the right request may still
    // come.
    if (strcmp(request.security_key, rec->security_key) != 0) {
        stravik_log("th_p2ppunrecv[%lu] P2pConn security key not matched\n", me);
        return;
    }
    rpc_body_buf empty{};
    rpc_msg_buf answer;
    // The answer repeats the request's id and cipher flag, the same two values that
    // take_peer_answer compares on this side.
    if (!kiro_rpc_RpcHeader_encode(&answer, "P2pConn", RPC_TYPE_RESPONSE, &empty, header.id,
                                   header.encrypt_flag)) {
        stravik_log("th_p2ppunrecv[%lu] kiro_rpc_RpcHeader_encode failed\n", me);
        return;
    }
    bool last_ok = false;
    // UDP may lose datagrams, hence the repeats. Only the last send counts: with 20 answers,
    // failures in 0 to 18 followed by success in 19 set answered, while a failure in 19 does not.
    for (uint32_t i = 0; i < rec->answer_count; ++i) {
        last_ok = locked_send(rec, answer) == 0;
        stravik_log("th_p2ppunrecv[%lu] send P2pConn_RpcResponse [%u] %s\n", me, i,
                    last_ok ? "succeed" : "failed");
    }
    if (last_ok) state->answered = true;
}

// The peer's answer to our own request (its transaction and cipher flag ours).
void take_peer_answer(p2p_punch_rec* rec, unsigned long me, const kiro_rpc_RpcHeader& header,
                      PunchState* state) {
    // Each attempt has a fresh id, so a late answer to an earlier attempt on this socket is not
    // taken for the current one.
    if (header.id != rec->trans_id || header.encrypt_flag != rec->encrypt_flag) {
        stravik_log(
            "th_p2ppunrecv[%lu] P2pConn_RpcResponse transid%u[%u] or encryptFlag%u[%u] "
            "not matched\n",
            me, header.id, rec->trans_id, header.encrypt_flag, rec->encrypt_flag);
        return;
    }
    state->got_answer = true;
}

}  // namespace

void th_p2ppunrecv(p2p_punch_rec* rec) {
    const unsigned long me = self_id();
    PunchState state;
    while (wait_for_datagram(rec, me)) {
        kiro_rpc_RpcHeader header;
        if (!read_peer_header(rec, me, &header)) continue;
        const bool is_conn = strcmp(header.method, "P2pConn") == 0;
        // The peer may repeat its request. Answering 20 repeats 20 times each would send 400
        // datagrams, so once one round went out the rest are dropped here.
        if (is_conn && header.rpc_type == RPC_TYPE_REQUEST && state.answered) {
            stravik_log("th_p2ppunrecv[%lu] has_recv_p2pconreq\n", me);
            continue;
        }
        rpc_body_buf body;
        if (!kiro_rpc_open_body(&header, &body)) continue;
        if (is_conn && header.rpc_type == RPC_TYPE_REQUEST)
            answer_peer_request(rec, me, header, body, &state);
        else if (is_conn && header.rpc_type == RPC_TYPE_RESPONSE)
            take_peer_answer(rec, me, header, &state);
        else
            stravik_log("th_p2ppunrecv[%lu] recv unknown method: %s[%u]\n", me, header.method,
                        header.rpc_type);
        if (state.answered && state.got_answer) {
            stravik_log(
                "th_p2ppunrecv[%lu] recv P2pConn_RpcResponse succeed, p2p connection is "
                "ready\n\n",
                me);
            // Stored before done, so a thread that sees done set also sees the final ready.
            rec->ready.store(true);
            break;
        }
    }
    rec->done.store(true);
}

bool kirop2ptrypeer(p2p_punch_rec* rec) {
    if (!rec) return false;
    const unsigned long me = self_id();
    rec->trans_id = kiro_fresh_trans_id();
    // A record can be used for a second address. A done left over from the first would stop the
    // send loop after one request.
    rec->done.store(false);
    rec->ready.store(false);
    rpc_body_buf body;
    if (!P2pConn_RpcRequest_encode(&body, rec->security_key)) {
        stravik_log("kirop2ptrypeer[%lu] P2pConn_RpcRequest_encode failed\n", me);
        return false;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "P2pConn", RPC_TYPE_REQUEST, &body, rec->trans_id,
                                   rec->encrypt_flag)) {
        stravik_log("kirop2ptrypeer[%lu] kiro_rpc_RpcHeader_encode failed\n", me);
        return false;
    }
    // Started after the last early return: destroying a std::thread that is still joinable would
    // terminate the program.
    std::thread receiver(th_p2ppunrecv, rec);
    char text[16];
    stravik_log("kirop2ptrypeer[%lu] send P2pConn_RpcRequest peeraddr: %s:%u\n", me,
                kiro_ip_text(rec->peer_ip, text), rec->peer_port);
    // The sends are spaced 30 ms apart, so 20 of them spread over about 600 ms; done cuts this
    // short. Single send failures are ignored because the next repeat makes up for them.
    for (uint32_t i = 0; i < rec->send_count; ++i) {
        stravik_log("kirop2ptrypeer[%lu] send P2pConn_RpcRequest [%u]\n", me, i);
        locked_send(rec, msg);
        if (rec->done.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The receive thread always ends (after one receive time-out of silence
    // at the latest) and is joined here, whatever the outcome.
    receiver.join();
    return rec->ready.load();
}
