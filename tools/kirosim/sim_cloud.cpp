/*
 * Answers clients' lookup requests over TCP and their NAT checks over UDP and TCP, with results
 * set by each server's Config. Both servers take the same path: read one message, decode_request,
 * check the credentials, fill a response and send it through encode_reply under the request's own
 * id. Input that does not decode is dropped without an answer. Wrong credentials get an error code
 * over TCP but silence over UDP. The TCP handlers remember transaction ids under mutex_, which
 * also guards what Requests and LastReport read.
 */
#include "sim_cloud.h"

#include <sys/socket.h>

#include <cstring>

#include "base/byte_reader.h"
#include "kiro_conn_msg.h"

namespace kirosim {

namespace {

constexpr int kReadMs = 3000;
constexpr uint32_t kCodeRefused = 401;
constexpr uint32_t kCodeUnknownDevice = 404;

}  // namespace

// The buffer must hold RPC_MSG_MAX + 1 bytes. The extra byte makes an oversized datagram show up
// as too long instead of being cut to a length that looks valid.
int read_datagram(int fd, uint8_t* buffer, Endpoint* from) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = recvfrom(fd, buffer, RPC_MSG_MAX + 1, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    // The first four bytes hold the big-endian length of the whole datagram, themselves included,
    // so a 100-byte datagram must start with 100. The n <= 4 test also catches a failed recvfrom,
    // and from stays untouched on each of these failures.
    if (n <= 4 || n > RPC_MSG_MAX || base::be32(buffer) != uint32_t(n)) return -1;
    *from = endpoint_of(sa);
    return int(n);
}

// Only a wholly empty pair counts as anonymous; a name without a password, or the reverse, is
// still looked up in users.
bool Accounts::Accepts(const char* name, const char* pass) const {
    if (!*name && !*pass) return allow_anonymous;
    auto it = users.find(name);
    return it != users.end() && it->second == pass;
}

// Echoes the request's method, id and encrypt flag so that the client can match the answer. With a
// non-zero code the message is ignored and the body stays empty, so callers may pass a half-filled
// response.
bool encode_reply(const kiro_rpc_RpcHeader& request, const pb_msgdesc_t* fields,
                  const void* message, uint32_t code, rpc_msg_buf* out) {
    rpc_body_buf body{};
    if (fields && code == 0 && !kiro_conn_encode(&body, fields, message)) return false;
    return kiro_rpc_encode_with_code(out, request.method, RPC_TYPE_RESPONSE, &body, request.id,
                                     request.encrypt_flag, code, code ? "refused" : nullptr);
}

// The header is checked before the body is opened: a response, or a request that carries a
// non-zero code, fails here.
bool decode_request(const uint8_t* data, int size, kiro_rpc_RpcHeader* header, rpc_body_buf* body) {
    return kiro_rpc_decode_bytes(data, size, header) && header->rpc_type == RPC_TYPE_REQUEST &&
           !(header->has_code && header->code != 0) && kiro_rpc_open_body(header, body);
}

// ---- lookup ----

LookupServer::LookupServer(Config config) : config_(std::move(config)) {}
// Stops before config_, seen_ and mutex_ are destroyed, since OnTcp uses them.
LookupServer::~LookupServer() { Stop(); }

bool LookupServer::Start() { return StartTcp(config_.listen, &address_); }

// Counts each decoded lookup request, including replays, refused ones and those met with silence.
int LookupServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LookupServer::OnTcp(int, int fd, Endpoint) {
    uint8_t buffer[RPC_MSG_MAX];
    int n = ReadMessage(fd, buffer, sizeof buffer, kReadMs);
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_c2sGetServ_RpcRequest request;
    if (n < 0 || !decode_request(buffer, n, &header, &body) ||
        strcmp(header.method, "c2sGetServ") != 0 ||
        !kiro_conn_decode(&body, kiro_c2sGetServ_RpcRequest_fields, &request))
        return;  // not a lookup request: dropped
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
        if (!seen_.insert(header.id).second) return;  // a replay
    }
    // Keeps the connection open without answering, until the read ends or its 5000 ms run out, so
    // the client meets a server that accepts but never replies.
    if (config_.silent) {
        uint8_t sink[16];
        ReadFull(fd, sink, sizeof sink, 5000);
        return;
    }
    uint32_t code = credentials_ok(config_.accounts, request) ? 0 : kCodeRefused;
    kiro_c2sGetServ_RpcResponse answer = kiro_c2sGetServ_RpcResponse_init_zero;
    auto device = config_.devices.find(request.has_device_id ? request.device_id : "");
    // Refused credentials skip the loop. An unknown type or device ends it and voids earlier
    // entries: types 1 and 2 for an unknown device fill the NAT entry, then answer 404 with an
    // empty body.
    for (pb_size_t i = 0; i < request.srv_type_count && code == 0; ++i) {
        uint32_t type = request.srv_type[i];
        const Endpoint* at = type == 1   ? &config_.nat
                             : type == 2 ? &config_.p2p
                             : type == 3 ? &config_.relay
                                         : nullptr;
        // Device servers only for a known device; a server not configured is left out.
        if (!at || (type != 1 && device == config_.devices.end())) {
            code = kCodeUnknownDevice;
            break;
        }
        if (at->ip == 0) continue;
        kiro_ServerEntry& e = answer.servers[answer.servers_count++];
        e.srv_type = type;
        kiro_copy_text(e.ipaddr, sizeof e.ipaddr, dotted(at->ip).c_str());
        e.port = at->port;
        e.spare_7 = 0;
        // The dereference holds because types other than 1 get this far only when the device was
        // found.
        if (type == 2) {
            e.has_other_arg = true;
            kiro_copy_text(e.other_arg, sizeof e.other_arg, device->second.version.c_str());
        }
    }
    rpc_msg_buf out;
    if (encode_reply(header, kiro_c2sGetServ_RpcResponse_fields, &answer, code, &out))
        WriteFull(fd, out.data, size_t(out.len));
}

// ---- NAT ----

NatServer::NatServer(Config config) : config_(std::move(config)) {}
NatServer::~NatServer() { Stop(); }

// The first socket is bound before the rest because its port may be 0: LocalEndpoint then gives
// the real one, which the TCP listener must share. The second socket takes the same IP with its
// own port. All endpoints are set before Service::Start, as OnUdp puts them in its replies.
bool NatServer::Start() {
    first_udp_ = BindUdp(config_.first);
    if (first_udp_ < 0) return false;
    first_ = LocalEndpoint(first_udp_);
    Endpoint second = config_.second;
    second.ip = first_.ip;
    second_udp_ = BindUdp(second);
    other_udp_ = BindUdp(config_.other);
    if (second_udp_ < 0 || other_udp_ < 0 || ListenTcp(first_) < 0) return false;
    second_ = LocalEndpoint(second_udp_);
    other_ = LocalEndpoint(other_udp_);
    return Service::Start();
}

// The return value tells whether a report was ever accepted; out is overwritten either way.
bool NatServer::LastReport(kiro_PutNatInfo_RpcRequest* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    *out = last_report_;
    return have_report_;
}

void NatServer::Reply(int fd, Endpoint to, const rpc_msg_buf& msg) {
    sockaddr_in sa = sockaddr_of(to);
    sendto(fd, msg.data, size_t(msg.len), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// Sends a request, not a response, under the id of the client's NatOne. It leaves from a socket
// the client did not write to, so its arrival shows what the client's NAT lets through.
void NatServer::Probe(int fd, Endpoint to, uint32_t id, uint32_t flag) {
    kiro_NatCheckData_RpcRequest probe = kiro_NatCheckData_RpcRequest_init_zero;
    kiro_copy_text(probe.write_body, sizeof probe.write_body, "NatCheckData");
    rpc_body_buf body;
    rpc_msg_buf msg;
    if (kiro_conn_encode(&body, kiro_NatCheckData_RpcRequest_fields, &probe) &&
        kiro_rpc_RpcHeader_encode(&msg, "NatCheckData", RPC_TYPE_REQUEST, &body, id, flag))
        Reply(fd, to, msg);
}

void NatServer::OnUdp(int fd) {
    uint8_t buffer[RPC_MSG_MAX + 1];
    Endpoint from;
    int n = read_datagram(fd, buffer, &from);
    if (n < 0) return;
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_ConnReqPrefix request;
    if (!decode_request(buffer, int(n), &header, &body) ||
        !kiro_conn_decode(&body, kiro_ConnReqPrefix_fields, &request) ||
        !credentials_ok(config_.accounts, request) || config_.behaviour == NatBehaviour::blocked)
        return;
    // With real, the client's true address is reported and both probes go out, leaving the
    // filtering to the actual network.
    const bool real = config_.behaviour == NatBehaviour::real;
    const std::string seen_ip =
        config_.behaviour == NatBehaviour::open || real ? dotted(from.ip) : config_.public_ip;
    rpc_msg_buf out;
    if (fd == first_udp_ && strcmp(header.method, "NatOne") == 0) {
        kiro_NatOne_RpcResponse rsp = kiro_NatOne_RpcResponse_init_zero;
        kiro_copy_text(rsp.outside_ip, sizeof rsp.outside_ip, seen_ip.c_str());
        rsp.outside_port = from.port;
        rsp.nat_port2 = second_.port;
        kiro_copy_text(rsp.second_server.ip2, sizeof rsp.second_server.ip2,
                       dotted(other_.ip).c_str());
        rsp.second_server.p1 = other_.port;
        rsp.second_server.p2 = other_.port;
        if (encode_reply(header, kiro_NatOne_RpcResponse_fields, &rsp, 0, &out))
            Reply(fd, from, out);
        if (config_.behaviour == NatBehaviour::full_cone || real)
            Probe(other_udp_, from, header.id, header.encrypt_flag);
        if (config_.behaviour == NatBehaviour::restricted_cone || real)
            Probe(second_udp_, from, header.id, header.encrypt_flag);
        return;
    }
    if (fd == other_udp_ && strcmp(header.method, "NatGetInfo") == 0) {
        kiro_NatGetInfo_RpcResponse rsp = kiro_NatGetInfo_RpcResponse_init_zero;
        std::string ip = config_.behaviour == NatBehaviour::dynamic ? "203.0.113.9" : seen_ip;
        kiro_copy_text(rsp.outside_ip, sizeof rsp.outside_ip, ip.c_str());
        // Symmetric shows a different port per destination: a client on port 40000 reads 40000
        // from NatOne and 40001 here. Port 65535 wraps to 1, as 65536 does not fit a port.
        rsp.outside_port = config_.behaviour == NatBehaviour::symmetric
                               ? uint32_t(from.port == 65535 ? 1 : from.port + 1)
                               : from.port;
        if (encode_reply(header, kiro_NatGetInfo_RpcResponse_fields, &rsp, 0, &out))
            Reply(fd, from, out);
    }
}

void NatServer::OnTcp(int, int fd, Endpoint) {
    uint8_t buffer[RPC_MSG_MAX];
    int n = ReadMessage(fd, buffer, sizeof buffer, kReadMs);
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_PutNatInfo_RpcRequest request;
    if (n < 0 || !decode_request(buffer, n, &header, &body) ||
        strcmp(header.method, "PutNatInfo") != 0 ||
        !kiro_conn_decode(&body, kiro_PutNatInfo_RpcRequest_fields, &request))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seen_tcp_.insert(header.id).second) return;
    }
    uint32_t code = credentials_ok(config_.accounts, request) && request.nat_info.nat_type >= 1 &&
                            request.nat_info.nat_type <= 6 && ip_of(request.nat_info.local_ip) != 0
                        ? 0
                        : kCodeRefused;
    // Stored before the answer goes out, so a client that has its answer can rely on LastReport. A
    // configured put_result does not prevent storing.
    if (code == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        have_report_ = true;
        last_report_ = request;
    }
    kiro_PutNatInfo_RpcResponse rsp = kiro_PutNatInfo_RpcResponse_init_zero;
    // put_result travels in the body of a successful answer, apart from the header code; zero is
    // sent as an absent field.
    rsp.has_result = config_.put_result != 0;
    rsp.result = config_.put_result;
    rpc_msg_buf out;
    if (encode_reply(header, kiro_PutNatInfo_RpcResponse_fields, &rsp, code, &out))
        WriteFull(fd, out.data, size_t(out.len));
}

}  // namespace kirosim
