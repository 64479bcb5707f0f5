// LAN search: a SearchDevice request goes out as a broadcast and to the
// multicast group 234.5.6.7:14102, each from a thread of its own; answers are
// collected until 3 s pass without one, joined, and duplicates (same device
// id) removed, the first answer staying.
//
// Answers are taken only when they carry the request's transaction id and
// encryption flag (any host could otherwise inject entries), and the device's
// address is always the address the answer came from.
#pragma once

#include <cstdint>

#include "kiro_rpc.h"
#include "kiro_search.pb.h"

struct local_search_item {
    kiro_SearchDevice_RpcResponse rsp;  // ip: the sender's address
    local_search_item* next;
};

struct local_search_param {
    uint32_t dst_port = 0;  // destination port of the broadcast
    uint32_t encrypt_flag = 0;
    uint32_t timeout_us = 3000000;
    uint32_t device_type = 0;
    // Where the two requests go; the defaults are 255.255.255.255 and
    // 234.5.6.7:14102 (a group of 0 skips the multicast search).
    uint32_t broadcast_ip = 0xffffffffu;
    uint32_t multicast_ip = 0xea050607u;
    uint32_t multicast_port = 14102;
};

// The list (owned by the caller: local_search_free), or null.
local_search_item* kiroeuclocalsearch(uint32_t port, uint32_t encrypt_flag);
// The same with every parameter given (tests aim the requests at loopback).
local_search_item* kiro_local_search_with(const local_search_param& param);
local_search_item* local_broad_search(const local_search_param* param);
local_search_item* local_multicast_search(const local_search_param* param);
void local_search_dedup(local_search_item* first);
void local_search_free(local_search_item* first);

bool SearchDevice_RpcRequest_encode(rpc_body_buf* out, const char* device_id);
bool SearchDevice_RpcResponse_decode(const rpc_body_buf* in, kiro_SearchDevice_RpcResponse* out);
