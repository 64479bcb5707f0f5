// Codecs of the messages between the client, the lookup, NAT, P2P and relay
// servers and the device before a link exists (kiro_conn.proto). Each encoder
// checks its texts in a fixed order, fills a cleared record and encodes it into
// a body buffer; each decoder sets the record's defaults and decodes a clear
// body. Failures return false with one text in the codec log.
#pragma once

#include <cstdint>

#include "kiro_conn.pb.h"
#include "kiro_rpc.h"

bool NatOne_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass);
bool NatGetInfo_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass);
bool PutNatInfo_RpcRequest_encode(rpc_body_buf* out, const char* local_ip, const char* outside_ip,
                                  const char* user_name, const char* user_pass, uint32_t nat_type,
                                  uint32_t local_port, uint32_t outside_port);
bool c2sGetServ_RpcRequest_encode(rpc_body_buf* out, const char* device_id, const char* user_name,
                                  const char* user_pass, uint32_t count, const uint32_t* srv_types);
bool P2pInit_RpcRequest_encode(rpc_body_buf* out, const char* req_id, const char* local_ip,
                               const char* user_name, const char* user_pass, uint32_t local_port,
                               uint32_t nat_type, const char* outside_ip);
bool P2pConn_RpcRequest_encode(rpc_body_buf* out, const char* security_key);
bool EchoTest_RpcResponse_encode(rpc_body_buf* out, const char* ans_msg);
bool RelayInit_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass,
                                 const char* req_id);
bool LocalAuth_RpcRequest_encode(rpc_body_buf* out, const char* user_name, const char* user_pass);

bool NatOne_RpcResponse_decode(const rpc_body_buf* in, kiro_NatOne_RpcResponse* out);
bool NatCheckData_RpcRequest_decode(const rpc_body_buf* in, kiro_NatCheckData_RpcRequest* out);
bool NatGetInfo_RpcResponse_decode(const rpc_body_buf* in, kiro_NatGetInfo_RpcResponse* out);
bool PutNatInfo_RpcResponse_decode(const rpc_body_buf* in, kiro_PutNatInfo_RpcResponse* out);
bool c2sGetServ_RpcResponse_decode(const rpc_body_buf* in, kiro_c2sGetServ_RpcResponse* out);
bool P2pHb_RpcResponse_decode(const rpc_body_buf* in, kiro_P2pHb_RpcResponse* out);
bool P2pInfo_RpcRequest_decode(const rpc_body_buf* in, kiro_P2pInfo_RpcRequest* out);
bool P2pConn_RpcRequest_decode(const rpc_body_buf* in, kiro_P2pConn_RpcRequest* out);
bool RelayInit_RpcResponse_decode(const rpc_body_buf* in, kiro_RelayInit_RpcResponse* out);
bool LocalAuth_RpcResponse_decode(const rpc_body_buf* in, kiro_LocalAuth_RpcResponse* out);

// The messages the servers and the device read and write (tools/kirosim); the
// client never calls these.
bool kiro_conn_decode(const rpc_body_buf* in, const pb_msgdesc_t* fields, void* out);
bool kiro_conn_encode(rpc_body_buf* out, const pb_msgdesc_t* fields, const void* message);
