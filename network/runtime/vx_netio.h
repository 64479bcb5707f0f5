// One connection of a net: its socket watch, packet callbacks and finalizers.
//
// Callbacks (on_packet, on_connected, the net's on_add and on_remove) run on
// the connection's loop thread, or on a writer's thread when a write fails,
// with no lock of the runtime held: they may write to, kill or remove any
// object, their own included, and add or remove others. They must not stop
// the net's scheduler (vx_net_kill), which joins the loop thread they run on.
#pragma once

#include "vx_net.h"

struct vx_watch;
struct vx_packet_proto;
struct vx_msg_proto;

// Given by the owner when a connection is made.
struct vx_proto_record {
    const vx_packet_proto* packet;
    const vx_msg_proto* msg;
    void* user;
};

struct vx_net_io {
    vx_atomic_t ref;
    vx_watch* io_watch;  // none once detached
    vx_net* net;         // none once removed
    vx_mutex* lock;      // guards io_watch, net and on_packet
    // 0 takes the message; anything else hands it back to be destroyed.
    int (*on_packet)(vx_net_io* io, void* message, void* user);
    void (*on_connected)(vx_net_io* io, void* user);
    void (*finalize)(void* data);  // set by the scheduler
    void* finalize_data;
    void* user;
    void (*finalize2)(void* data);  // set by the owner
    void* finalize2_data;
};

// Net I/O objects alive in the process.
extern vx_atomic_t vx_net_io_live;

vx_net_io* vx_net_io_create(vx_socket* sock, const vx_proto_record* proto, int* error);
void vx_net_io_ref(vx_net_io* io);
void vx_net_io_unref(vx_net_io* io);
void vx_net_io_kill(vx_net_io* io);
// Bytes accepted, 0 when the object has no watch any more, VX_E_DETACHED when
// its watch is closing, VX_E_NOBUFS when every send slot is busy, or another
// negative error (the connection then ends).
int vx_net_io_write(vx_net_io* io, void* message);
void vx_net_io_set_on_packet(vx_net_io* io, int (*cb)(vx_net_io*, void*, void*));
void vx_net_io_set_on_connected(vx_net_io* io, void (*cb)(vx_net_io*, void*));
void vx_net_io_set_finalize2(vx_net_io* io, void (*fn)(void*), void* data);
void* vx_net_io_get_finalize2_data(vx_net_io* io);

// Net side, called from the connection's loop thread.
// The object leaves its net with reason (0 closed by the peer, else the error).
void vx_net_io_remove_notify(vx_net_io* io, int reason);
// Calls on_connected while the object is still in its net.
void vx_net_io_connected(vx_net_io* io);
// Sets or clears the object's net (guarded against doing either twice).
void vx_net_io_set_net(vx_net_io* io, vx_net* net);
