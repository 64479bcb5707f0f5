/*
 * Sends one request over two UDP sockets at once and merges the answers into a singly linked list.
 * kiroeuclocalsearch fills in the parameters and kiro_local_search_with starts the broadcast and
 * multicast searches on separate threads; each opens a socket and hands it to search(), which
 * sends, collects and closes. Each thread builds a private list and only reads the shared
 * parameters, so the lists need no lock. They are joined after both threads have ended.
 */
#include "kiro_search.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <future>

#include "kiro_sock.h"
#include "stravik_log.h"

namespace {

constexpr int kAnswerMax = 399;

// Borrows the port the kernel picked for a throwaway UDP socket. That socket is closed again by
// then, so the number is not reserved.
uint32_t local_port_for(const char* tag) {
    uint32_t ip = 0, port = 0;
    if (kirogetlocaladdr(kiro_ip_of("8.8.8.8"), 53, &ip, &port)) return port;
    stravik_log("%s kirogetlocaladdr erro\n", tag);
    // The mask keeps the result at or below 0xF52F (62767) and the OR sets bit 14, so it is at
    // least 0x4000 (16384). An id of 5 gives 0x4005, which is 16389.
    return ((kiro_fresh_trans_id() % 65535) & 0xF52F) | 0x4000;
}

// Steps 2 to 8 of one search thread on an open socket.
local_search_item* search(const char* tag, int sock, const local_search_param* param,
                          uint32_t dst_ip, uint32_t dst_port) {
    local_search_item* first = nullptr;
    local_search_item** tail = &first;
    const uint32_t id = kiro_fresh_trans_id();
    rpc_body_buf body;
    rpc_msg_buf msg;
    // Each failure in this chain falls through to the close at the end, so the socket handed in is
    // closed on return whatever happened.
    if (param->device_type > 1) {
        stravik_log("%s no support device_type\n", tag);
    } else if (!SearchDevice_RpcRequest_encode(&body, nullptr)) {
        stravik_log("%s SearchDevice_RpcRequest_encode fail!\n", tag);
    } else if (!kiro_rpc_RpcHeader_encode(&msg, "SearchDevice", RPC_TYPE_REQUEST, &body, id,
                                          param->encrypt_flag)) {
        stravik_log("%s kiro_rpc_RpcHeader_encode fail!\n", tag);
    } else if (kirosendudpmsg(dst_ip, dst_port, sock, msg.data, msg.len) != 0) {
        stravik_log("%s kirosendudpmsg SearchDevice erro\n", tag);
    } else {
        stravik_log("%s kirosendudpmsg SEARCH suc\n", tag);
        // kiroselect only reads this value, so each pass waits the full time again, and a datagram
        // that is dropped below restarts the wait too.
        uint32_t wait = param->timeout_us;
        for (;;) {
            int r = kiroselect(sock, &wait);
            if (r < 0) stravik_log("%s kiroselect erro\n", tag);
            if (r <= 0) break;
            rpc_msg_buf in;
            uint32_t from_ip = 0, from_port = 0;
            in.len = kirorecvudpmsg(sock, in.data, kAnswerMax, &from_ip, &from_port);
            if (in.len < 0) {
                stravik_log("%s kirorecvudpmsg erro\n", tag);
                break;
            }
            stravik_log_bytes(tag, in.data, size_t(in.len));
            kiro_rpc_RpcHeader header;
            if (!kiro_rpc_RpcHeader_decode(&in, &header)) {
                stravik_log("%s decode kirorpcHeader failed\n", tag);
                continue;
            }
            // A request from another searching host carries the same method name, so the type is
            // tested as well.
            if (strcmp(header.method, "SearchDevice") != 0 || header.rpc_type != RPC_TYPE_RESPONSE)
                continue;
            // Only answers to this request: its id and its flag.
            if (header.id != id || header.encrypt_flag != param->encrypt_flag) {
                stravik_log("%s answer id or flag not matched\n", tag);
                continue;
            }
            auto* item = new local_search_item{};
            // body held the outgoing request, which has been sent by now, so it is reused for the
            // answer.
            if (!kiro_rpc_open_body(&header, &body) ||
                !SearchDevice_RpcResponse_decode(&body, &item->rsp)) {
                stravik_log("%s SearchDevice_RpcResponse_decode fail!\n", tag);
                delete item;
                continue;
            }
            kiro_ip_text(from_ip, item->rsp.ip);
            *tail = item;
            tail = &item->next;
        }
    }
    stravik_log("%s query over..will quit..\n", tag);
    kiroclosesock(sock);
    return first;
}

}  // namespace

// A null device_id leaves the optional field out, as search() does; text that kiro_copy_text
// refuses fails the encode.
bool SearchDevice_RpcRequest_encode(rpc_body_buf* out, const char* device_id) {
    kiro_SearchDevice_RpcRequest r = kiro_SearchDevice_RpcRequest_init_zero;
    if (device_id) {
        if (!kiro_copy_text(r.device_id, sizeof r.device_id, device_id)) {
            stravik_codec_error("device_id_size overflow!");
            return false;
        }
        r.has_device_id = true;
    }
    return kiro_body_encode(out, kiro_SearchDevice_RpcRequest_fields, &r,
                            "Encode SearchDevice RpcRequest failed: %s\n");
}

bool SearchDevice_RpcResponse_decode(const rpc_body_buf* in, kiro_SearchDevice_RpcResponse* out) {
    return out && kiro_body_decode(in, kiro_SearchDevice_RpcResponse_fields, out,
                                   "Decode SearchDevice_RpcResponse failed: %s\n");
}

local_search_item* local_broad_search(const local_search_param* param) {
    const char* tag = "local_broad_search";
    uint32_t port = local_port_for(tag);
    int sock = kirocreateudpsock(0, port);
    int one = 1;
    // The kernel refuses a send to a broadcast address unless this option is set. Setting sock to
    // -1 sends a failure here through the same exit as a failed create.
    if (sock >= 0 && setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        kiroclosesock(sock);
        sock = -1;
    }
    if (sock < 0) {
        stravik_log("%s kirocreateudpsock erro\n", tag);
        return nullptr;
    }
    stravik_log("%s dstPort:%d\n", tag, int(param->dst_port));
    return search(tag, sock, param, param->broadcast_ip, param->dst_port);
}

local_search_item* local_multicast_search(const local_search_param* param) {
    const char* tag = "local_multicast_search";
    if (param->multicast_ip == 0) return nullptr;
    uint32_t port = local_port_for(tag);
    int sock = kirocreateudpsock_multicast_request(param->multicast_ip, port);
    if (sock < 0) {
        stravik_log("%s kirocreateudpsock erro\n", tag);
        return nullptr;
    }
    return search(tag, sock, param, param->multicast_ip, param->multicast_port);
}

// Compares each item with all that follow, so the time grows with the square of the length. The
// head is never removed, which keeps the caller's pointer valid: ids A, B, A become A, B.
void local_search_dedup(local_search_item* first) {
    for (local_search_item* keep = first; keep; keep = keep->next) {
        local_search_item** link = &keep->next;
        while (*link) {
            if (strcmp((*link)->rsp.device_id, keep->rsp.device_id) == 0) {
                // link stays put after a removal, since it then leads to the next item, which must
                // be compared too.
                local_search_item* gone = *link;
                *link = gone->next;
                delete gone;
            } else {
                link = &(*link)->next;
            }
        }
    }
}

void local_search_free(local_search_item* first) {
    while (first) {
        local_search_item* next = first->next;
        delete first;
        first = next;
    }
}

local_search_item* kiro_local_search_with(const local_search_param& param) {
    std::future<local_search_item*> broad, multi;
    try {
        // The launch policy forces a real thread instead of a deferred call. param is passed by
        // address, which holds because each path waits for the started threads before returning.
        broad = std::async(std::launch::async, local_broad_search, &param);
        multi = std::async(std::launch::async, local_multicast_search, &param);
    } catch (const std::system_error&) {
        stravik_log("kiroeuclocalsearch pthread_create broadcast erro..\n");
        // When only the second launch failed, the broadcast thread is still using param, so wait
        // for it and free its list. valid() is false if the first launch failed.
        if (broad.valid()) local_search_free(broad.get());
        return nullptr;
    }
    local_search_item* b = broad.get();
    local_search_item* m = multi.get();
    stravik_log("kiroeuclocalsearcyh broadcast and muiltcast thread search finish\n");
    if (!b && !m) {
        stravik_log("kiroeuclocalsearcyh not find any device\n");
        return nullptr;
    }
    if (b && m) {
        stravik_log("kiroeuclocalsearch broadcast search not null, but muiltcast not null\n");
        // Broadcast answers go first, so the dedup keeps those where both searches found a device:
        // A, B joined with B, C gives A, B, C.
        local_search_item* last = b;
        while (last->next) last = last->next;
        last->next = m;
    } else {
        stravik_log(b ? "kiroeuclocalsearch muiltcast search is null, but broadcast not null\n"
                      : "kiroeuclocalsearch broadcast search is null, but muiltcast not null\n");
    }
    local_search_item* all = b ? b : m;
    local_search_dedup(all);
    stravik_log("kiroeuclocalsearch search over now back to user\n");
    return all;
}

// port applies to the broadcast alone; the multicast request keeps its default port. The call
// blocks until both searches have ended.
local_search_item* kiroeuclocalsearch(uint32_t port, uint32_t encrypt_flag) {
    local_search_param param;
    param.dst_port = port;
    param.encrypt_flag = encrypt_flag;
    return kiro_local_search_with(param);
}
