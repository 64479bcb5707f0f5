// Sockets and nets of the vx runtime. A net is the set of live connections of
// one owner, with callbacks for their removal.
//
// Lock order: net lock, then a net I/O object's lock, then the loop mutex.
// No callback runs with a net lock held.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "vx_thread_posix.h"
#include "vx_types.h"

#define VX_SOCK_STREAM 0x1u
#define VX_SOCK_NONBLOCK 0x100u
#define VX_SOCK_CONNECTING 0x200u

struct vx_socket {
    int fd;
    uint32_t flags;
};

// A non-blocking IPv4 TCP socket, or none with the negated errno in *error.
vx_socket* vx_socket_new(int* error);
// Starts a connect: 0 done or in progress (VX_SOCK_CONNECTING set), else the negated errno.
int vx_socket_connect(vx_socket* sock, const sockaddr_in* addr);
// Sends until n bytes are out; when the socket would block, the count so far;
// the negated errno on any other failure.
int vx_socket_send(vx_socket* sock, const void* bytes, int n);
void vx_socket_free(vx_socket* sock);

struct vx_net_io;
struct vx_scheduler;
struct vx_proto_record;

struct vx_net {
    vx_atomic_t ref;
    int killed;
    vx_list* io_list;  // newest first; each node holds a reference to its object
    vx_mutex* lock;
    vx_scheduler* scheduler;
    int (*on_add)(vx_net_io* io, void* user);
    void (*on_remove)(vx_net_io* io, int reason, void* user);
};

// A net with its own scheduler and loop thread.
vx_net* vx_net_new();
void vx_net_ref(vx_net* net);
void vx_net_unref(vx_net* net);
// The owner's shut-down: marks the net killed, stops its loop thread (never
// call it from that thread), kills the connections still listed (without
// on_remove; their owners' references stay theirs) and releases the owner's
// reference.
void vx_net_kill(vx_net* net);

// Net lock held by the caller.
int vx_net_add_io(vx_net* net, vx_net_io* io, void* user, int notify);
// Unlinks without on_remove, kills the object and drops the list's reference.
// VX_E_NOT_IN_NET when it is not listed or the net is killed.
int vx_net_remove_io(vx_net* net, vx_net_io* io);
// Creates the connection's object on sock, adds it to the net and places it
// on the net's loop. On success the caller holds one reference.
vx_net_io* vx_net_connect_io(vx_net* net, const vx_proto_record* proto, vx_socket* sock,
                             void (*on_connected)(vx_net_io*, void*), void (*finalize2)(void*),
                             void* finalize2_data, int* error);
