// Send buffer of a socket watch: 8 slots of 131072 bytes that keep what the
// socket did not take at once.
#pragma once

#include "vx_thread_posix.h"

#define VX_NET_BUF_SLOTS 8
#define VX_NET_BUF_SLOT_SIZE 131072

struct vx_net_buf_slot {
    int is_busy;
    int start;
    int end;
    char* data;  // allocated on first use
};

struct vx_net_buf {
    vx_net_buf_slot slots[VX_NET_BUF_SLOTS];
    int full;
    int write_index;
    int read_index;  // VX_NET_BUF_SLOTS when no slot is busy
    int pending;     // bytes waiting
    vx_mutex* lock;
    // Sends bytes on the owner's socket: count sent or a negative error.
    int (*write_fn)(void* owner, const void* bytes, int n);
};

vx_net_buf* vx_net_buf_alloc(int (*write_fn)(void* owner, const void* bytes, int n));
void vx_net_buf_free(vx_net_buf* b);
// Lock held. n when sent or queued (*pending 0 when all went out), 0 when the
// message was dropped because every slot is busy, else a negative error.
int vx_net_buf_write(vx_net_buf* b, void* owner, const void* bytes, int n, int* pending);
// Lock held, loop thread. 0 when empty, the bytes still waiting, or a negative error.
int vx_net_buf_flush(vx_net_buf* b, void* owner);
