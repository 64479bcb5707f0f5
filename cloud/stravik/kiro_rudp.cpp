/*
 * Runs a reliable UDP connection over ENet, with one peer and one channel per kirorudp. Callers
 * initialise once, connect, send and receive, then disconnect, which frees the host. kirorudp_send
 * only queues: packets leave when service() runs, so a caller has to keep calling kirorudp_recv
 * for its data to go out and the send budget to recover. The struct's mutex guards host, peer and
 * counters, because an ENet host is not thread-safe, and it stays held during waits.
 */
#include "kiro_rudp.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "net/net_connect.h"
#include "stravik_log.h"

namespace {

constexpr int kConnectAttempts = 6;
constexpr int kConnectWaitMs = 500;
constexpr int kRecvServiceMs = 5;
constexpr int kDisconnectWaitMs = 1000;

// ENet wants the host in network byte order but the port in host order, so only ip is converted.
ENetAddress enet_address(uint32_t ip, uint32_t port) {
    ENetAddress a;
    a.host = htonl(ip);
    a.port = uint16_t(port);
    return a;
}

// Services the host once (caller holds the lock) and settles the send budget.
int service(kirorudp* r, ENetEvent* event, int wait_ms) {
    int rc = enet_host_service(r->host, event, enet_uint32(wait_ms));
    uint32_t total = r->host->totalSentData;
    // Bytes sent are the growth of ENet's counter since the last call: with queued 1000, a mark of
    // 5000 and a total of 5600, 400 remain. The counter includes protocol headers and resends, so
    // it can grow by more than the queued payload; the result then stops at 0 instead of wrapping.
    size_t sent = total - r->sent_mark;
    r->sent_mark = total;
    r->queued = sent >= r->queued ? 0 : r->queued - sent;
    return rc;
}

// Destroying the host also frees its peer and the packets still queued, so the peer pointer and
// the budget are cleared with it.
void destroy_host(kirorudp* r) {
    if (r->host) enet_host_destroy(r->host);
    r->host = nullptr;
    r->peer = nullptr;
    r->in_use = false;
    r->queued = 0;
    r->sent_mark = 0;
}

}  // namespace

int kirorudp_init() {
    static const int rc = enet_initialize();
    return rc == 0 ? 0 : -1;
}

// Holds the lock for up to 6 waits of 500 ms, about 3 seconds, while other calls on the same
// struct block. If already connected, it returns 0 without comparing addresses.
int kirorudp_client_create_and_connect(kirorudp* rudp, uint32_t local_ip, uint32_t local_port,
                                       uint32_t peer_ip, uint32_t peer_port) {
    if (!rudp) {
        stravik_log("kirorudp_client_create_and_connect rudp is invalid\n");
        return -1;
    }
    std::unique_lock<std::mutex> lock(rudp->lock);
    if (rudp->in_use) {
        stravik_log("kirorudp_client_create_and_connect is already in use\n");
        return 0;
    }
    stravik_log("CLIENT: local_port: %u\tpeer_port: %u\n", local_port, peer_port);
    rudp->local_ip = local_ip;
    rudp->local_port = uint16_t(local_port);
    rudp->peer_ip = peer_ip;
    rudp->peer_port = uint16_t(peer_port);
    ENetAddress local = enet_address(local_ip, local_port);
    rudp->host = enet_host_create(&local, 1, 1, 0, 0);
    if (!rudp->host) {
        stravik_log("kirorudp_client_create_and_connect failed kirorudp_error_1\n");
        return -1;
    }
    net::mark_close_on_exec(rudp->host->socket);  // ENet opens it without
    rudp->sent_mark = rudp->host->totalSentData;
    ENetAddress peer = enet_address(peer_ip, peer_port);
    stravik_log("kirorudp_client_create_and_connect tryconnecttopeer_all_times: %u\n",
                kConnectAttempts);
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        stravik_log("kirorudp_client_create_and_connect try %u times\n", attempt);
        if (attempt > 1) {
            // The same request again on the one peer slot: reset it and connect anew.
            stravik_log("kirorudp_client_create_and_connect  should reset peer\n");
            // With the only slot still taken by the last attempt, enet_host_connect would find no
            // free peer and return null.
            enet_peer_reset(rudp->peer);
        }
        rudp->peer = enet_host_connect(rudp->host, &peer, 1, 0);
        if (!rudp->peer) {
            destroy_host(rudp);
            stravik_log("kirorudp_client_create_and_connect failed kirorudp_error_2\n");
            return -1;
        }
        ENetEvent event;
        int rc = service(rudp, &event, kConnectWaitMs);
        if (rc < 0 || event.type == ENET_EVENT_TYPE_NONE) {
            stravik_log(
                "kirorudp_client_create_and_connect failed in %u ms, KIRORUDP_TYPE_NONE return\n",
                kConnectWaitMs);
            continue;
        }
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            rudp->in_use = true;
            stravik_log("kirorudp_client_create_and_connect succeeded\n");
            return 0;
        }
        // An event other than a connect ends the attempts without a retry. A received packet
        // belongs to whoever takes the event, so it is freed here.
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        destroy_host(rudp);
        stravik_log("kirorudp_client_create_and_connect failed %s return\n",
                    event.type == ENET_EVENT_TYPE_DISCONNECT ? "KIRORUDP_TYPE_DISCONNECT"
                    : event.type == ENET_EVENT_TYPE_RECEIVE  ? "KIRORUDP_TYPE_RECEIVE"
                                                             : "KIRORUDP_TYPE_UnKnown");
        return -1;
    }
    destroy_host(rudp);
    stravik_log("kirorudp_client_create_and_connect failed, timeout\n");
    return -1;
}

int kirorudp_send(kirorudp* rudp, const void* buffer, size_t length) {
    if (!rudp || !buffer || length == 0) {
        stravik_log("kirorudp_send failed sendbuf or sendbuf_len is invalid\n");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(rudp->lock);
        if (!rudp->in_use) {
            stravik_log("kirorudp_send failed rudp is not in_use\n");
            return -1;
        }
    }
    // The packet is built outside the lock and copies the buffer, so the caller may reuse its
    // memory on return.
    ENetPacket* packet = enet_packet_create(buffer, length, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) {
        stravik_log("kirorudp_send failed kirorudp_error_3\n");
        return -1;
    }
    std::lock_guard<std::mutex> lock(rudp->lock);
    // Another thread may have disconnected between the two locked sections, so in_use is tested
    // again before the peer is used.
    if (!rudp->in_use) {
        enet_packet_destroy(packet);
        stravik_log("kirorudp_send failed rudp is not in_use\n");
        return -1;
    }
    if (rudp->queued + length > KIRORUDP_SEND_BUDGET) {
        enet_packet_destroy(packet);
        stravik_log("\033[31mkirorudp_send WARING BUFFER_EXHAUSTED(1M)\033[0m\n");
        return -2;
    }
    // On success ENet owns the packet; on failure it still belongs to this function and must be
    // freed.
    if (enet_peer_send(rudp->peer, 0, packet) != 0) {
        enet_packet_destroy(packet);
        stravik_log("kirorudp_send failed kirorudp_error_4\n");
        return -1;
    }
    rudp->queued += length;
    stravik_log("kirorudp_send succeeded\n");
    return 0;
}

// Returns the size of one packet, -1 when not connected, -2 for bad arguments or an oversized
// packet, -3 when nothing came or ENet failed, and -4 for a connect event.
int kirorudp_recv(kirorudp* rudp, void* buffer, size_t capacity) {
    if (!rudp) {
        stravik_log("kirorudp_recv rudp is invalid\n");
        return -2;
    }
    if (!buffer || capacity == 0) {
        stravik_log("kirorudp_recv failed recvbuf or recvbuf_len is invalid\n");
        return -2;
    }
    std::lock_guard<std::mutex> lock(rudp->lock);
    if (!rudp->in_use) {
        stravik_log("kirorudp_recv failed rudp is not in_use\n");
        return -1;
    }
    ENetEvent event;
    if (service(rudp, &event, kRecvServiceMs) < 0) return -3;
    switch (event.type) {
        case ENET_EVENT_TYPE_NONE:
            return -3;
        case ENET_EVENT_TYPE_CONNECT:
            return -4;
        case ENET_EVENT_TYPE_DISCONNECT:
            stravik_log("kirorudp_recv KIRORUDP_TYPE_DISCONNECT\n");
            // The host stays allocated; a later kirorudp_disconnect finds in_use false, skips the
            // handshake and destroys it.
            rudp->in_use = false;
            return -1;
        case ENET_EVENT_TYPE_RECEIVE: {
            stravik_log("kirorudp_recv KIRORUDP_TYPE_RECEIVE\n");
            size_t n = event.packet->dataLength;
            // An oversized packet is dropped, so calling again with a larger buffer does not bring
            // it back.
            if (n > capacity) {
                stravik_log("kirorudp_recv faild packet->Length[%zd] is too big[%zu]\n", n,
                            capacity);
                enet_packet_destroy(event.packet);
                return -2;
            }
            memcpy(buffer, event.packet->data, n);
            enet_packet_destroy(event.packet);
            return int(n);
        }
    }
    stravik_log("kirorudp_recv KIRORUDP_TYPE_UnKnown\n");
    return -3;
}

// Returns 0 when the peer confirms or there is nothing to close, otherwise -1. The host is gone
// after either result, so -1 needs no second call.
int kirorudp_disconnect(kirorudp* rudp) {
    if (!rudp) {
        stravik_log("kirorudp_disconnect rudp is invalid\n");
        return 0;
    }
    std::lock_guard<std::mutex> lock(rudp->lock);
    if (!rudp->host) {
        stravik_log("kirorudp_disconnect rudo is already not in_use\n");
        return 0;
    }
    bool was_in_use = rudp->in_use;
    rudp->in_use = false;
    // This discards packets not yet sent and queues the disconnect request, which the service
    // calls below put on the wire.
    if (was_in_use && rudp->peer) enet_peer_disconnect(rudp->peer, 0);
    bool any = false;
    ENetEvent event;
    // Each event starts a new wait of up to 1000 ms, so the loop can last longer than a second in
    // total. A timeout or an error ends it.
    while (was_in_use && service(rudp, &event, kDisconnectWaitMs) > 0) {
        any = true;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            stravik_log("kirorudp_disconnect KIRORUDP_TYPE_DISCONNECT\n");
            destroy_host(rudp);
            return 0;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            stravik_log("kirorudp_disconnect KIRORUDP_TYPE_RECEIVE\n");
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_CONNECT) {
            stravik_log("kirorudp_disconnect KIRORUDP_TYPE_CONNECT\n");
        } else {
            stravik_log("kirorudp_disconnect KIRORUDP_TYPE_UnKnown\n");
        }
    }
    destroy_host(rudp);
    if (!any) stravik_log("kirorudp_disconnect KIRORUDP_TYPE_NONE\n");
    stravik_log("kirorudp_disconnect return\n");
    return -1;
}
