// Turns parsed packet words into messages for the net I/O object's callback, and encodes bodies on
// the way out. A decoded message belongs to the callback once it returns 0; otherwise it is
// destroyed here. Errors and closes are only logged.
#define VX_UNIT "src/vx_hlio"
#include "vx_hlio.h"

#include <cstdio>

#include "vx_netio.h"
#include "vx_log.h"

const vx_hl_funcs vx_hlio_funcs = {nullptr, vx_hlio_packet, vx_hlio_error, vx_hlio_close,
                                   vx_hlio_format_body};

int vx_hlio_packet(vx_watch* w, intptr_t w3, intptr_t w4, intptr_t w5) {
    const vx_msg_proto* proto = w->mproto;
    BUG_ON(!proto);
    if (!proto->decode) return VX_E_NO_DECODER;
    void* message = proto->decode(w3, w4, w5);
    if (!message) return 0;
    int r;
    vx_net_io* io = w->priv_data;
    if (!io) {
        r = VX_E_DETACHED;
    } else {
        // The watch lock is dropped before the io lock is taken, so the two are never held
        // together here, and the callback runs with neither.
        vx_mutex_unlock(w->lock);
        vx_mutex_lock(io->lock);
        auto on_packet = io->io_watch ? io->on_packet : nullptr;
        vx_mutex_unlock(io->lock);
        r = on_packet ? on_packet(io, message, io->user) : VX_E_NO_HANDLER;
        vx_mutex_lock(w->lock);
    }
    if (r) {
        BUG_ON(!proto->destroy_pointer);
        proto->destroy_pointer(message, r);
    }
    // A refused message still gives 0, so the receive loop goes on with the next packet.
    return 0;
}

int vx_hlio_format_body(vx_watch* w, void* message, char* area, int size) {
    const vx_msg_proto* proto = w->mproto;
    BUG_ON(!proto);
    return proto->encode ? proto->encode(message, area, size) : 0;
}

void vx_hlio_error(vx_watch* w, int direction, int code) {
    VX_LOG(2, "Net IO '%p' %s error, Err: '%d', report from hl layer.\n", static_cast<void*>(w),
           direction == VX_DIR_READ ? "read" : "write", code);
}

void vx_hlio_close(vx_watch* w, int by_peer) {
    VX_LOG(3, "Net IO '%p' closed%s, report from hl layer.\n", static_cast<void*>(w),
           by_peer ? " by peer" : "");
}
