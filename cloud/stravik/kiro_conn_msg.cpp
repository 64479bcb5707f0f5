/*
 * Turns the arguments of the requests exchanged before a link exists into body buffers, and reads
 * incoming bodies back into records. An encoder builds its record on the stack, runs its checks as
 * a chain that stops at the first failure, and reaches kiro_body_encode only when the chain has
 * passed, so a refused argument leaves the output buffer untouched. The named decoders come from
 * one macro that ties a record type to its field table, while the last two functions take the
 * table from their caller. No state is kept between calls.
 */
#include "kiro_conn_msg.h"

#include <cstring>

#include "stravik_log.h"

namespace {

// One length check of the encoders' table: the text (null reads as empty)
// must fit its field; otherwise the check's own failure text.
bool fits(char* field, size_t size, const char* text, const char* failure) {
    // A null text is replaced by an empty one here, so a missing argument is not a failure in
    // itself; only a text too long for its field is.
    if (kiro_copy_text(field, size, text ? text : "")) return true;
    // The text goes through "%s" because it is a finished line, not a format.
    stravik_codec_error("%s", failure);
    return false;
}

// Unlike the text given to fits, this failure text is the format itself and must hold exactly one
// %u, which receives the port. Ports arrive as 32-bit values, so 65535 passes and 65536 is refused
// instead of being encoded as an impossible port.
bool port_ok(uint32_t port, const char* failure) {
    if (port <= 65535) return true;
    stravik_codec_error(failure, port);
    return false;
}

// The user name and password of the request prefix, with their checks.
template <typename Request>
bool prefix(Request& r, const char* user_name, const char* user_pass) {
    // The has flags matter as much as the copies: nanopb leaves out an optional field whose flag
    // is false, so a text copied without its flag would silently not be sent.
    r.kind = 2;
    r.has_user_name = r.has_user_pass = true;
    return fits(r.user_name, sizeof r.user_name, user_name, "userName  overflow!\n") &&
           fits(r.user_pass, sizeof r.user_pass, user_pass, "userPass  overflow!\n");
}

// A template, so that the nat_info of both PutNatInfo and P2pInit can be passed. The record comes
// by reference because sizeof must see the real member arrays to give fits their capacity.
template <typename NatInfo>
bool nat_addresses(NatInfo& n, const char* local_ip, const char* outside_ip) {
    return fits(n.local_ip, sizeof n.local_ip, local_ip, "localIp overflow!\n") &&
           fits(n.outside_ip, sizeof n.outside_ip, outside_ip, "outsideIp overflow!\n");
}

}  // namespace

// Uses the same record as NatGetInfo, so for equal credentials the body alone does not tell the
// two requests apart; only the failure text differs.
bool NatOne_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass) {
    kiro_ConnReqPrefix r = kiro_ConnReqPrefix_init_zero;
    return prefix(r, user_name, user_pass) &&
           kiro_body_encode(out, kiro_ConnReqPrefix_fields, &r,
                            "Encode NatOne RpcRequest failed: %s\n");
}

bool NatGetInfo_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass) {
    kiro_ConnReqPrefix r = kiro_ConnReqPrefix_init_zero;
    return prefix(r, user_name, user_pass) &&
           kiro_body_encode(out, kiro_ConnReqPrefix_fields, &r,
                            "Encode NatGetInfo RpcRequest failed: %s\n");
}

bool PutNatInfo_RpcRequest_encode(rpc_body_buf* out, const char* local_ip, const char* outside_ip,
                                  const char* user_name, const char* user_pass, uint32_t nat_type,
                                  uint32_t local_port, uint32_t outside_port) {
    kiro_PutNatInfo_RpcRequest r = kiro_PutNatInfo_RpcRequest_init_zero;
    // The order of this chain decides which failure is logged when several arguments are bad:
    // local port, outside port, user name, password, local address, outside address. The NAT type
    // is passed on unchecked.
    if (!port_ok(local_port, "localPort[%u] overflow\n") ||
        !port_ok(outside_port, "outsidePort[%u] overflow\n") || !prefix(r, user_name, user_pass) ||
        !nat_addresses(r.nat_info, local_ip, outside_ip))
        return false;
    r.nat_info.upnp_status = 0;
    r.nat_info.nat_type = nat_type;
    r.nat_info.local_port = local_port;
    r.nat_info.outside_port = outside_port;
    return kiro_body_encode(out, kiro_PutNatInfo_RpcRequest_fields, &r,
                            "Encode PutNatInfo_RpcRequest failed: %s\n");
}

bool c2sGetServ_RpcRequest_encode(rpc_body_buf* out, const char* device_id, const char* user_name,
                                  const char* user_pass, uint32_t count,
                                  const uint32_t* srv_types) {
    kiro_c2sGetServ_RpcRequest r = kiro_c2sGetServ_RpcRequest_init_zero;
    if (!prefix(r, user_name, user_pass)) return false;
    r.has_device_id = true;
    if (!fits(r.device_id, sizeof r.device_id, device_id, "deviceId overflow\n")) return false;
    // Must come before the count is narrowed to pb_size_t and drives the copy loop, which would
    // otherwise run past the record's array. A null list is accepted only with a count of 0.
    if (count > std::size(r.srv_type) || (count > 0 && !srv_types)) {
        stravik_codec_error("getsrvtypeCount!\n");
        return false;
    }
    r.srv_type_count = pb_size_t(count);
    for (uint32_t i = 0; i < count; ++i) r.srv_type[i] = srv_types[i];
    return kiro_body_encode(out, kiro_c2sGetServ_RpcRequest_fields, &r,
                            "Encode c2sGetServ_RpcRequest failed: %s\n");
}

bool P2pInit_RpcRequest_encode(rpc_body_buf* out, const char* req_id, const char* local_ip,
                               const char* user_name, const char* user_pass, uint32_t local_port,
                               uint32_t nat_type, const char* outside_ip) {
    kiro_P2pInit_RpcRequest r = kiro_P2pInit_RpcRequest_init_zero;
    // The local address is copied twice, into the request itself and into its nat_info, while the
    // local port is stored only in the request.
    if (!port_ok(local_port, "localPort[%u] overflow\n") || !prefix(r, user_name, user_pass) ||
        !fits(r.local_ip, sizeof r.local_ip, local_ip, "localIp overflow!\n") ||
        !nat_addresses(r.nat_info, local_ip, outside_ip) ||
        !fits(r.req_id, sizeof r.req_id, req_id, "reqId overflow!\n"))
        return false;
    r.local_port = local_port;
    r.has_init_flag = true;
    r.init_flag = 1;
    // nat_info is an optional submessage here: without this flag nanopb would drop it whole,
    // including the addresses copied above.
    r.has_nat_info = true;
    r.nat_info.upnp_status = 0;
    r.nat_info.nat_type = nat_type;
    return kiro_body_encode(out, kiro_P2pInit_RpcRequest_fields, &r,
                            "Encode P2pInit_RpcRequest failed: %s\n");
}

// Carries no user name or password; the key is the only content.
bool P2pConn_RpcRequest_encode(rpc_body_buf* out, const char* security_key) {
    kiro_P2pConn_RpcRequest r = kiro_P2pConn_RpcRequest_init_zero;
    return fits(r.security_key, sizeof r.security_key, security_key, "securityKey overflow!\n") &&
           kiro_body_encode(out, kiro_P2pConn_RpcRequest_fields, &r,
                            "Encode P2pConn_RpcRequest failed: %s\n");
}

bool EchoTest_RpcResponse_encode(rpc_body_buf* out, const char* ans_msg) {
    kiro_EchoTest_RpcResponse r = kiro_EchoTest_RpcResponse_init_zero;
    return fits(r.ans_msg, sizeof r.ans_msg, ans_msg, "ansMsg overflow!\n") &&
           kiro_body_encode(out, kiro_EchoTest_RpcResponse_fields, &r,
                            "Encode EchoTest_RpcResponse failed: %s\n");
}

bool RelayInit_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass,
                                 const char* req_id) {
    kiro_RelayInit_RpcRequest r = kiro_RelayInit_RpcRequest_init_zero;
    return prefix(r, user_name, user_pass) &&
           fits(r.req_id, sizeof r.req_id, req_id, "reqId overflow\n") &&
           kiro_body_encode(out, kiro_RelayInit_RpcRequest_fields, &r,
                            "Encode RelayInit_RpcRequest failed: %s\n");
}

// Does not go through prefix: this record gets neither a kind nor has flags, and its overflow
// texts differ from those of the other requests.
bool LocalAuth_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass) {
    kiro_LocalAuth_RpcRequest r = kiro_LocalAuth_RpcRequest_init_zero;
    return fits(r.user_name, sizeof r.user_name, user_name, "user_name_size overflow!\n") &&
           fits(r.user_pass, sizeof r.user_pass, user_pass, "user_pass_size overflow!\n") &&
           kiro_body_encode(out, kiro_LocalAuth_RpcRequest_fields, &r,
                            "Encode LocalAuth_RpcRequest failed: %s\n");
}

// Pastes _fields onto the record type, so a decoder cannot be paired with another type's table.
// The text argument must be a string literal, since it is joined to its neighbours at compile
// time; the remaining %s is left for kiro_body_decode to fill. A null out returns false before
// anything is decoded, without a log line from here.
#define KIRO_DECODER(name, type, text)                                                          \
    bool name(const rpc_body_buf* in, type* out) {                                              \
        return out && kiro_body_decode(in, type##_fields, out, "Decode " text " failed: %s\n"); \
    }

KIRO_DECODER(NatOne_RpcResponse_decode, kiro_NatOne_RpcResponse, "NatOne RpcResponse")
KIRO_DECODER(NatCheckData_RpcRequest_decode, kiro_NatCheckData_RpcRequest,
             "NatCheckData_RpcRequest")
KIRO_DECODER(NatGetInfo_RpcResponse_decode, kiro_NatGetInfo_RpcResponse, "NatGetInfo_RpcResponse")
KIRO_DECODER(PutNatInfo_RpcResponse_decode, kiro_PutNatInfo_RpcResponse, "PutNatInfo_RpcRespons")
KIRO_DECODER(c2sGetServ_RpcResponse_decode, kiro_c2sGetServ_RpcResponse, "c2sGetServ_RpcResponse")
KIRO_DECODER(P2pHb_RpcResponse_decode, kiro_P2pHb_RpcResponse, "P2pHb_RpcResponse")
KIRO_DECODER(P2pInfo_RpcRequest_decode, kiro_P2pInfo_RpcRequest, "P2pInfo_RpcRequest")
KIRO_DECODER(P2pConn_RpcRequest_decode, kiro_P2pConn_RpcRequest, "P2pConn_RpcRequest")
KIRO_DECODER(RelayInit_RpcResponse_decode, kiro_RelayInit_RpcResponse, "RelayInit_RpcResponse")
KIRO_DECODER(LocalAuth_RpcResponse_decode, kiro_LocalAuth_RpcResponse, "LocalAuth_RpcResponse")

#undef KIRO_DECODER

bool kiro_conn_decode(const rpc_body_buf* in, const pb_msgdesc_t* fields, void* out) {
    // The record is a void pointer, so the compiler cannot check the pairing: out must point to a
    // record of the type that fields describes.
    return kiro_body_decode(in, fields, out, "Decode connection message failed: %s\n");
}

// The same pairing rule holds for message and fields. The failure text is shared by all types, so
// the log does not name the message.
bool kiro_conn_encode(rpc_body_buf* out, const pb_msgdesc_t* fields, const void* message) {
    return kiro_body_encode(out, fields, message, "Encode connection message failed: %s\n");
}
