// Socket watch: the loop side of one connection. Reads and hands bytes to the
// packet layer, completes an outgoing connect, writes through the send buffer
// and reports the peer's close and every error once.
//
// Lock order: watch lock, then the send buffer's lock. The watch lock is
// released around every call into its net I/O object or net.
#pragma once

#include "vx_event.h"
#include "vx_net.h"
#include "vx_netbuf.h"

struct vx_watch;
struct vx_net_io;
struct vx_packet_proto;
struct vx_msg_proto;
struct vx_hl_funcs;

#define VX_DIR_READ 0
#define VX_DIR_WRITE 1

struct vx_watch_funcs {
    vx_watch* (*accept)(vx_watch* w, vx_socket* sock);
    int (*recv)(vx_watch* w, const char* bytes, int n);
    void (*error)(vx_watch* w, int direction, int code);
    void (*close)(vx_watch* w, int by_peer);
    int (*format)(vx_watch* w, void* message, char* area, int size);
};

struct vx_watch {
    vx_event ev;
    vx_mutex* lock;
    vx_net_buf* buf;
    vx_socket* sock;
    const vx_watch_funcs* funcs;
    int write_pending;
    int killed;
    // Drops for a full send buffer are reported at most once a second; lock.
    int64_t full_report_ms;
    uint32_t full_held;
    vx_net_io* priv_data;  // holds a reference
    // Packet layer.
    const vx_packet_proto* pproto;
    const vx_msg_proto* mproto;
    const vx_hl_funcs* hl;
    char* rbuf;  // none once the connection reported an error or a close
    int start_pos;
    int end_pos;
};

// Reference count 1; interest WRITE while connecting, else READ.
vx_watch* vx_watch_create(vx_socket* sock);
void vx_watch_ref(vx_watch* w);
void vx_watch_unref(vx_watch* w);
void vx_watch_set_priv_data(vx_watch* w, vx_net_io* io);
// Watch lock held by the caller.
int vx_watch_send(vx_watch* w, void* message);
// A local close: leaves the loop and reports a close (not by the peer).
void vx_watch_kill(vx_watch* w);
