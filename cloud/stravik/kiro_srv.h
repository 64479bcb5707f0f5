// Server lookup and NAT check: where the NAT, P2P and relay servers are
// (kirogetsrv, TCP), what NAT the client sits behind (kironatcheck, UDP with
// the NAT server and a second NAT server), and the report of that type back
// to the NAT server (kiroputnatinfo, TCP). All run on the caller's thread
// and keep no state between calls.
#pragma once

#include <cstdint>

#include "kiro_conn.pb.h"
#include "kiro_rpc.h"

enum kiro_nat_type {
    KIRO_NAT_NONE = -1,
    NETWORK_NOT_AVAILABLE = 0,
    OPEN_IP = 1,
    FULL_CONE = 2,
    RESTRICTED_CONE = 3,
    RESTRICTED_PORT_CONE = 4,
    SYMMETRIC_NAT = 5,
    DYNAMIC_IP = 6,
    UDP_BLOCKED = 7,
};
const char* kiro_nat_type_name(int nat_type);

enum { KIRO_SRV_NAT = 1, KIRO_SRV_P2P = 2, KIRO_SRV_RELAY = 3 };

struct nat_result {
    int32_t nat_type = KIRO_NAT_NONE;
    uint32_t local_ip = 0;  // set by the caller
    uint16_t local_port = 0;
    uint32_t outside_ip = 0;
    uint32_t outside_port = 0;
};

bool kirogetsrv(const char* device_id, const uint32_t* srv_types, uint32_t count,
                uint32_t server_ip, uint32_t server_port, uint32_t timeout_us,
                uint32_t encrypt_flag, kiro_c2sGetServ_RpcResponse* answer, const char* user_name,
                const char* user_pass);

// Status: 1 result 1, 2 success otherwise, 4 connect, 5 receive, 7 time-out,
// 8 wait, 9 send, 10 encode, 11 answer refused.
int kiroputnatinfo(uint32_t local_ip, uint32_t nat_ip, uint32_t nat_port, uint32_t timeout_us,
                   uint32_t encrypt_flag, const char* user_name, const char* user_pass,
                   uint32_t nat_type, uint32_t local_port, uint32_t outside_ip,
                   uint32_t outside_port);

// `sock` is bound by the caller to result->local_ip:local_port. False on an
// error; true when result->nat_type holds the outcome (which may be -1).
bool kironatcheck(int sock, uint32_t trans_id, uint32_t timeout_us, uint32_t encrypt_flag,
                  uint32_t nat_ip, uint32_t nat_port, const char* user_name, const char* user_pass,
                  nat_result* result);

// One request and its answer over a fresh TCP connection to a server: the
// answer must carry the request's id and flag, no error code, `method` and
// rpc_type 2; its clear body goes to `body`. Result: 0, or the status
// numbers of kiroputnatinfo (4, 5, 7, 8, 9, 11). `tag` begins the log lines.
int kiro_tcp_exchange(const char* tag, uint32_t ip, uint32_t port, uint32_t timeout_us,
                      const rpc_msg_buf& request, const char* method, uint32_t id,
                      uint32_t encrypt_flag, rpc_body_buf* body);
