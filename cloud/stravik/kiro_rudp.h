// Reliable UDP under the link's P2P connections: one ENet host and one peer
// per connection, bound to the punched socket's local address and port.
//
// Every ENet call and every test of in_use happens under the record's lock,
// held for the call only; the link's reader (kirorudp_recv, which services the
// host for up to 5 ms) and writer (kirorudp_send, which only queues) may run
// at the same time.
//
// Send budget: queueing adds the packet's length to `queued`; after every
// service the bytes that left the socket (ENet's totalSentData) are taken off
// it, never below 0. A packet that would take it above 1 MiB is refused (-2).
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

enum {
    KIRORUDP_TYPE_NONE = ENET_EVENT_TYPE_NONE,
    KIRORUDP_TYPE_CONNECT = ENET_EVENT_TYPE_CONNECT,
    KIRORUDP_TYPE_DISCONNECT = ENET_EVENT_TYPE_DISCONNECT,
    KIRORUDP_TYPE_RECEIVE = ENET_EVENT_TYPE_RECEIVE,
};

enum { KIRORUDP_SEND_BUDGET = 1048576 };

struct kirorudp {
    uint32_t local_ip = 0;  // host order
    uint16_t local_port = 0;
    uint32_t peer_ip = 0;
    uint16_t peer_port = 0;
    std::mutex lock;
    ENetHost* host = nullptr;  // guarded by lock
    ENetPeer* peer = nullptr;  // guarded by lock
    bool in_use = false;       // guarded by lock
    size_t queued = 0;         // guarded by lock: bytes queued and not yet sent
    uint32_t sent_mark = 0;    // guarded by lock: host->totalSentData at the last service
};

// ENet's global start; once per process (nothing undoes it).
int kirorudp_init();
// 0 connected (or already in use), -1 failure (nothing of the connection kept).
int kirorudp_client_create_and_connect(kirorudp* rudp, uint32_t local_ip, uint32_t local_port,
                                       uint32_t peer_ip, uint32_t peer_port);
// 0 queued, -1 failure, -2 send budget exhausted.
int kirorudp_send(kirorudp* rudp, const void* buffer, size_t length);
// Length of one packet; -1 gone, -2 bad arguments or packet over capacity
// (the packet is lost), -3 nothing within 5 ms, -4 a connect event.
int kirorudp_recv(kirorudp* rudp, void* buffer, size_t capacity);
// 0 disconnected by the peer's confirmation, or nothing to do; -1 otherwise.
// The record may be set up again afterwards.
int kirorudp_disconnect(kirorudp* rudp);
