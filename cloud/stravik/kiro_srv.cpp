/*
 * Talks to the link's servers and works out what kind of NAT the client sits behind. Each request
 * is encoded as a body, wrapped in an RPC header with a transaction id and encrypt flag, and an
 * answer counts only if it carries the same two values. The TCP requests go through
 * kiro_tcp_exchange, which opens and closes its own connection. The NAT check uses the caller's
 * UDP socket: kironatcheck sends one request and passes arriving datagrams to stage1_datagram,
 * which collects evidence in a NatCheck. kironatcheck then judges that evidence, or goes on to
 * stage2 when no probe got through.
 */
#include "kiro_srv.h"

#include <cstring>

#include "kiro_conn_msg.h"
#include "kiro_sock.h"
#include "stravik_log.h"

// The array index is the enum value, so the order must follow kiro_nat_type. KIRO_NAT_NONE (-1)
// and values above 7 get the fallback text; a new type needs both a new entry and a higher bound.
const char* kiro_nat_type_name(int nat_type) {
    static const char* const names[] = {
        "NETWORK_NOT_AVAILABLE", "OPEN_IP",       "FULL_CONE",  "RESTRICTED_CONE",
        "RESTRICTED_PORT_CONE",  "SYMMETRIC_NAT", "DYNAMIC_IP", "UDP_BLOCKED",
    };
    return nat_type >= 0 && nat_type <= 7 ? names[nat_type] : "UnKnown_NAT_TYPE";
}

int kiro_tcp_exchange(const char* tag, uint32_t ip, uint32_t port, uint32_t timeout_us,
                      const rpc_msg_buf& request, const char* method, uint32_t id,
                      uint32_t encrypt_flag, rpc_body_buf* body) {
    uint32_t local_ip, local_port;
    // Connecting is not covered by timeout_us: up to four attempts of 5 s each can take about 20 s
    // before the deadline below even starts.
    int sock = kirocreatetcpsock(ip, port, &local_ip, &local_port);
    if (sock < 0) {
        stravik_log("%s kirocreatetcpsock failed\n", tag);
        return 4;
    }
    // The chain below stops at the first step that fails, which sets the status; a status still 0
    // at its end means body holds the opened answer. No branch returns early, so the one close at
    // the end serves them all.
    int status = 0;
    // Sending, waiting and reading the answer share the one time-out.
    const kiro_deadline deadline(timeout_us);
    uint32_t wait = timeout_us;
    rpc_msg_buf answer;
    kiro_rpc_RpcHeader header;
    int r;
    if (kirosendtcpmsg(sock, request.data, request.len) != 0) {
        stravik_log("%s kirosendtcpmsg failed\n", tag);
        status = 9;
    } else if ((wait = deadline.left_us()) == 0) {
        status = 7;
    } else if ((r = kiroselect(sock, &wait)) < 0) {
        stravik_log("%s kiroselect error\n", tag);
        status = 8;
    } else if (r == 0) {
        status = 7;
    } else if (stravik_log("%s data is availabe now, time not slept: %u\n", tag, wait),
               (answer.len = kirorecvtcpmsg_by(sock, answer.data, RPC_MSG_MAX, deadline)) <= 4) {
        // A message has at least 5 bytes, so 4 or less means failure. The reader gives -1 for a
        // deadline passed in mid-message too, so that case ends as 5 and not as the time-out
        // status 7.
        stravik_log("%s read no data or socket closed\n", tag);
        status = 5;
    } else if (!kiro_rpc_RpcHeader_decode(&answer, &header)) {
        stravik_log("%s decode kiro_rpc_RpcHeader failed\n", tag);
        status = 11;
    } else if (header.id != id || header.encrypt_flag != encrypt_flag) {
        stravik_log("%s trans_id or encryptFlag not matched\n", tag);
        status = 11;
    } else if (header.has_code && header.code != 0) {
        // The id and flag were compared first, so an error code seen here belongs to this request.
        stravik_log("%s sever error %u[%s]\n", tag, header.code, header.code_msg);
        status = 11;
    } else if (strcmp(header.method, method) != 0 || header.rpc_type != RPC_TYPE_RESPONSE) {
        stravik_log("%s recv unkonwn method\n", tag);
        status = 11;
    } else if (!kiro_rpc_open_body(&header, body)) {
        stravik_log("%s KiroDecrypt key is not matched\n", tag);
        status = 11;
    }
    kiroclosesock(sock);
    return status;
}

bool kirogetsrv(const char* device_id, const uint32_t* srv_types, uint32_t count,
                uint32_t server_ip, uint32_t server_port, uint32_t timeout_us,
                uint32_t encrypt_flag, kiro_c2sGetServ_RpcResponse* answer, const char* user_name,
                const char* user_pass) {
    if (!device_id || !user_name || !user_pass || !answer) {
        stravik_log("kirogetsrv euc req need userame,userass and deviceid\n");
        return false;
    }
    // A new id for each call lets the exchange tell this answer from one to another request.
    uint32_t id = kiro_fresh_trans_id();
    *answer = kiro_c2sGetServ_RpcResponse_init_zero;
    rpc_body_buf body;
    if (!c2sGetServ_RpcRequest_encode(&body, device_id, user_name, user_pass, count, srv_types)) {
        stravik_log("kirogetsrv c2sGetServ_RpcRequest_encode faile!\n");
        return false;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "c2sGetServ", RPC_TYPE_REQUEST, &body, id, encrypt_flag)) {
        stravik_log("kirogetsrv kiro_rpc_RpcHeader_encode faile!\n");
        return false;
    }
    rpc_body_buf clear;
    if (kiro_tcp_exchange("kirogetsrv", server_ip, server_port, timeout_us, msg, "c2sGetServ", id,
                          encrypt_flag, &clear) != 0)
        return false;
    if (!c2sGetServ_RpcResponse_decode(&clear, answer)) {
        stravik_log("kirogetsrv  decode c2sGetServ_RpcResponse failed\n");
        return false;
    }
    return true;
}

int kiroputnatinfo(uint32_t local_ip, uint32_t nat_ip, uint32_t nat_port, uint32_t timeout_us,
                   uint32_t encrypt_flag, const char* user_name, const char* user_pass,
                   uint32_t nat_type, uint32_t local_port, uint32_t outside_ip,
                   uint32_t outside_port) {
    // 16 bytes hold the longest dotted text, 15 characters, and its terminator.
    char local_text[16], outside_text[16];
    kiro_ip_text(local_ip, local_text);
    kiro_ip_text(outside_ip, outside_text);
    uint32_t id = kiro_fresh_trans_id();
    rpc_body_buf body;
    if (!PutNatInfo_RpcRequest_encode(&body, local_text, outside_text, user_name, user_pass,
                                      nat_type, local_port, outside_port)) {
        stravik_log("kiroputnatinfo PutNatInfo_RpcRequest_encode failed\n");
        return 10;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "PutNatInfo", RPC_TYPE_REQUEST, &body, id, encrypt_flag)) {
        stravik_log("kiroputnatinfo kiro_rpc_RpcHeader_encode failed\n");
        return 10;
    }
    rpc_body_buf clear;
    int status = kiro_tcp_exchange("kiroputnatinfo", nat_ip, nat_port, timeout_us, msg,
                                   "PutNatInfo", id, encrypt_flag, &clear);
    // Exchange failures start at 4, so they pass through without clashing with the results 1 and 2
    // below.
    if (status != 0) return status;
    kiro_PutNatInfo_RpcResponse rsp;
    if (!PutNatInfo_RpcResponse_decode(&clear, &rsp)) {
        stravik_log("kiroputnatinfo PutNatInfo_RpcResponse_decode failed\n");
        return 11;
    }
    // A missing result field counts as 2, the same as a result other than 1: the server answered
    // but did not report 1.
    return rsp.has_result && rsp.result == 1 ? 1 : 2;
}

namespace {

// Working state of one NAT check, shared by both stages. kironatcheck fills the first seven fields
// by position, so their order must match its initialiser. result points to the caller's struct,
// which must outlive the check.
struct NatCheck {
    int sock;
    uint32_t id;
    uint32_t wait_us;
    uint32_t flag;
    uint32_t nat_ip, nat_port;
    nat_result* result;
    // got_natone: the server's answer is in. probe_other: a probe came from an address other than
    // the NAT server's. probe_same: one came from the NAT server's own address.
    bool got_natone = false, probe_other = false, probe_same = false;
    kiro_NatOne_RpcResponse natone = kiro_NatOne_RpcResponse_init_zero;
    // Sender of the latest probe; probe_ip is set only for one from another address.
    uint32_t probe_ip = 0, probe_port = 0;
};

// What the stage 1 loop does next: wait reads on, done_true and done_false end the check with that
// return value, and decide leaves the loop early to judge the collected evidence.
enum class Step { wait, done_true, done_false, decide };

// One received datagram of stage 1.
Step stage1_datagram(NatCheck& c) {
    rpc_msg_buf in;
    uint32_t from_ip = 0, from_port = 0;
    kiro_rpc_RpcHeader header;
    in.len = kirorecvudpmsg(c.sock, in.data, RPC_MSG_MAX, &from_ip, &from_port);
    if (in.len < 0 || !kiro_rpc_RpcHeader_decode(&in, &header)) {
        stravik_log("kironatcheck decode kirorpcHeader failed\n");
        return Step::done_false;
    }
    // Datagrams of another exchange are passed over before their error code is looked at, so a
    // stray one cannot end this check with its error.
    if (header.id != c.id || header.encrypt_flag != c.flag) return Step::wait;
    if (header.has_code && header.code != 0) {
        stravik_log("kironatcheck server error %u[%s]\n", header.code, header.code_msg);
        return Step::done_false;
    }
    rpc_body_buf body;
    if (!kiro_rpc_open_body(&header, &body)) return Step::wait;
    char text[16];
    if (strcmp(header.method, "NatOne") == 0 && header.rpc_type == RPC_TYPE_RESPONSE) {
        // Only the first answer from the server that was asked counts; repeats are ignored.
        if (from_ip != c.nat_ip || from_port != c.nat_port || c.got_natone) return Step::wait;
        if (!NatOne_RpcResponse_decode(&body, &c.natone)) {
            stravik_log("kironatcheck decode NatoneRpcReponse failed\n");
            return Step::done_false;
        }
        stravik_log("kironatcheck recv from %s:%u  NatOne_RpcResponse!\n",
                    kiro_ip_text(from_ip, text), from_port);
        stravik_log("outside_ip: %s\n", c.natone.outside_ip);
        stravik_log("outside_port: %u\n", c.natone.outside_port);
        stravik_log("nat_port2: %u\n", c.natone.nat_port2);
        stravik_log("ip2: %s\n", c.natone.second_server.ip2);
        stravik_log("p1: %u\n", c.natone.second_server.p1);
        stravik_log("p2: %u\n", c.natone.second_server.p2);
        c.result->outside_ip = kiro_ip_of(c.natone.outside_ip);
        c.result->outside_port = c.natone.outside_port;
        // The server sees the same address the client has locally, so no address translation lies
        // between them. This relies on the caller having set local_ip.
        if (c.result->outside_ip == c.result->local_ip) {
            c.result->nat_type = OPEN_IP;
            return Step::done_true;
        }
        // The probe overtook the answer: a sender this client never wrote to has already got
        // through, so there is nothing more to wait for.
        if (c.probe_other) {
            c.result->nat_type = FULL_CONE;
            return Step::done_true;
        }
        // Keep listening, since the probes that tell the cone types apart may still be on their
        // way.
        c.got_natone = true;
        return Step::wait;
    }
    if (strcmp(header.method, "NatCheckData") == 0 && header.rpc_type == RPC_TYPE_REQUEST) {
        kiro_NatCheckData_RpcRequest probe;
        if (!NatCheckData_RpcRequest_decode(&body, &probe)) {
            stravik_log("kironatcheck decode NatCheckDataRpcRequest failed\n");
            return Step::done_false;
        }
        if (strcmp(probe.write_body, "NatCheckData") != 0) {
            stravik_log("kironatcheck NatCheckData_RpcRequest write_body not matched\n");
            return Step::done_false;
        }
        stravik_log("kironatcheck recv from %s:%u  NatCheckData_RpcRequest!\n",
                    kiro_ip_text(from_ip, text), from_port);
        // A probe from the NAT server's own address does not end the stage: one from another
        // address may still follow, and it shows a more open NAT, so it takes precedence.
        if (from_ip == c.nat_ip) {
            c.probe_same = true;
            c.probe_port = from_port;
            return Step::wait;
        }
        c.probe_other = true;
        c.probe_ip = from_ip;
        c.probe_port = from_port;
        // Judging the probe needs the second server's address, which comes with the NatOne answer;
        // without it the loop has to go on.
        return c.got_natone ? Step::decide : Step::wait;
    }
    return Step::wait;
}

// Sends one request of the check. A failed send is an outcome, not an error: it sets
// NETWORK_NOT_AVAILABLE, and the callers then return true.
bool send_to(NatCheck& c, const rpc_msg_buf& msg, uint32_t ip, uint32_t port, const char* failure) {
    if (kirosendudpmsg(ip, port, c.sock, msg.data, msg.len) == 0) return true;
    stravik_log("%s", failure);
    c.result->nat_type = NETWORK_NOT_AVAILABLE;
    return false;
}

// Stage 2: the second server's view of this client.
bool stage2(NatCheck& c, const char* user_name, const char* user_pass) {
    rpc_body_buf body;
    if (!NatGetInfo_RpcRequest_encode(&body, user_name, user_pass)) {
        stravik_log("kironatcheck encode NatGetInfo RpcRequest failed\n");
        return false;
    }
    rpc_msg_buf msg;
    // A different id from stage 1 makes late stage 1 datagrams fail the id test below: with
    // trans_id 100 this request uses 103, and a delayed probe with 100 is skipped.
    const uint32_t id2 = c.id + 3;
    if (!kiro_rpc_RpcHeader_encode(&msg, "NatGetInfo", RPC_TYPE_REQUEST, &body, id2, c.flag)) {
        stravik_log("kironatcheck encode kiroRpcHeader(2) failed\n");
        return false;
    }
    // The second server is known only from the NatOne answer, so stage 2 cannot run before
    // got_natone is set.
    const uint32_t ip2 = kiro_ip_of(c.natone.second_server.ip2);
    const uint32_t p2 = c.natone.second_server.p2;
    const char* send_failure = "kironatcheck send natgetinforeq to server failed\n";
    // Each of the four rounds has one deadline: datagrams that are not the answer
    // do not lengthen it.
    kiro_deadline round(c.wait_us);
    stravik_log("\033[33mkironatcheck in stage 2\033[0m\n");
    if (!send_to(c, msg, ip2, p2, send_failure)) return true;
    for (int timeouts = 0;;) {
        uint32_t wait = round.left_us();
        // An expired round counts as a time-out without another wait, so a steady flow of strays
        // cannot keep it alive.
        int r = wait == 0 ? 0 : kiroselect(c.sock, &wait);
        if (r < 0) {
            stravik_log("kironatcheck kiroselect error(2)\n");
            return false;
        }
        if (r == 0) {
            // Time-outs 1 to 3 each send the request again with a new deadline; the fourth gives
            // up and reports SYMMETRIC_NAT. With a time-out of 500000 us, silence therefore takes
            // about 2 s.
            if (++timeouts > 3) {
                c.result->nat_type = SYMMETRIC_NAT;
                return true;
            }
            stravik_log("kironatcheck try_again\n");
            round = kiro_deadline(c.wait_us);
            stravik_log("\033[33mkironatcheck in stage 2\033[0m\n");
            if (!send_to(c, msg, ip2, p2, send_failure)) return true;
            continue;
        }
        stravik_log("kironatcheck data is availabe now, time not slept: %u\n", wait);
        rpc_msg_buf in;
        uint32_t from_ip = 0, from_port = 0;
        kiro_rpc_RpcHeader header;
        in.len = kirorecvudpmsg(c.sock, in.data, RPC_MSG_MAX, &from_ip, &from_port);
        if (in.len < 0 || !kiro_rpc_RpcHeader_decode(&in, &header)) {
            stravik_log("kironatcheck decode kirorpcHeader failed(2)\n");
            return false;
        }
        // Skipping a stray neither sends again nor counts as a time-out; the round goes on with
        // the time it has left.
        if (from_ip != ip2 || from_port != p2 || header.id != id2 || header.encrypt_flag != c.flag)
            continue;
        if (header.has_code && header.code != 0) {
            stravik_log("kironatcheck server error(2) %u[%s]\n", header.code, header.code_msg);
            return false;
        }
        if (strcmp(header.method, "NatGetInfo") != 0 || header.rpc_type != RPC_TYPE_RESPONSE)
            continue;
        kiro_NatGetInfo_RpcResponse info;
        // The request already lies encoded in msg, so body can be reused for the clear answer.
        if (!kiro_rpc_open_body(&header, &body) || !NatGetInfo_RpcResponse_decode(&body, &info)) {
            stravik_log("kironatcheck decode NatGetInfo_RpcResponse failed\n");
            return false;
        }
        char text[16];
        stravik_log("kironatcheck recv from %s:%u NatGetInfo_RpcResponse\n",
                    kiro_ip_text(from_ip, text), from_port);
        stravik_log("outside_ip: %s\n", info.outside_ip);
        stravik_log("outside_port: %u\n", info.outside_port);
        // Compares how the two servers see the same socket. A changed address gives DYNAMIC_IP
        // whatever the port. With the same address, port 40000 at both means the mapping does not
        // depend on the destination, so RESTRICTED_PORT_CONE; 40000 at one and 40001 at the other
        // means it does, so SYMMETRIC_NAT.
        if (strcmp(info.outside_ip, c.natone.outside_ip) != 0)
            c.result->nat_type = DYNAMIC_IP;
        else if (info.outside_port == c.natone.outside_port)
            c.result->nat_type = RESTRICTED_PORT_CONE;
        else
            c.result->nat_type = SYMMETRIC_NAT;
        return true;
    }
}

}  // namespace

bool kironatcheck(int sock, uint32_t trans_id, uint32_t timeout_us, uint32_t encrypt_flag,
                  uint32_t nat_ip, uint32_t nat_port, const char* user_name, const char* user_pass,
                  nat_result* result) {
    if (!result) return false;
    // Reset first, so that an error or an undecided check leaves -1 and no outside address from an
    // earlier run. The local address stays, because stage 1 compares against it.
    result->nat_type = KIRO_NAT_NONE;
    result->outside_ip = result->outside_port = 0;
    NatCheck c{sock, trans_id, timeout_us, encrypt_flag, nat_ip, nat_port, result};
    rpc_body_buf body;
    if (!NatOne_RpcRequest_encode(&body, user_name, user_pass)) {
        stravik_log("kironatcheck encode NatOne RpcRequest failed\n");
        return false;
    }
    rpc_msg_buf msg;
    if (!kiro_rpc_RpcHeader_encode(&msg, "NatOne", RPC_TYPE_REQUEST, &body, trans_id,
                                   encrypt_flag)) {
        stravik_log("kironatcheck encode kiroRpcHeader failed\n");
        return false;
    }
    stravik_log("\033[33mkironatcheck in stage 1\033[0m\n");
    if (!send_to(c, msg, nat_ip, nat_port, "kironatcheck send natone to server failed\n"))
        return true;
    // Stage 1 ends at its deadline whatever arrives meanwhile.
    const kiro_deadline deadline(timeout_us);
    for (;;) {
        uint32_t wait = deadline.left_us();
        int r = wait == 0 ? 0 : kiroselect(sock, &wait);
        if (r < 0) {
            stravik_log("kironatcheck  kiroselect error\n");
            return false;
        }
        // A time-out is not a failure here: what arrived, or did not, is the evidence judged
        // below.
        if (r == 0) break;
        stravik_log("kironatcheck data is availabe now, time not slept: %u\n", wait);
        Step step = stage1_datagram(c);
        if (step == Step::done_true) return true;
        if (step == Step::done_false) return false;
        if (step == Step::decide) break;
    }
    // Without the NatOne answer, a probe shows that UDP gets in but leaves nothing to compare it
    // with, so the check fails. Complete silence is read as UDP_BLOCKED.
    if (!c.got_natone) {
        if (c.probe_other || c.probe_same) return false;
        result->nat_type = UDP_BLOCKED;
        return true;
    }
    // Tested before probe_same because it shows the more open NAT. The loop was left on this very
    // probe, so probe_port is its port and not that of an earlier one. A sender other than ip2:p2
    // leaves the type at -1, still with a true return.
    if (c.probe_other) {
        if (c.probe_ip == kiro_ip_of(c.natone.second_server.ip2) &&
            c.probe_port == c.natone.second_server.p2)
            result->nat_type = FULL_CONE;
        return true;
    }
    // The NAT server's address got through from its second port, which the client never wrote to:
    // the NAT filters by address but not by port. If the port is not nat_port2, the type stays -1.
    if (c.probe_same) {
        if (c.probe_port == c.natone.nat_port2) result->nat_type = RESTRICTED_CONE;
        return true;
    }
    // The answer came but no probe did, so the NAT filters by port at least. Whether its mapping
    // also changes with the destination takes a second server to tell.
    return stage2(c, user_name, user_pass);
}
