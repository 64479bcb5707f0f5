// Ties a socket watch, a net and the owner's callbacks into one reference-counted connection
// object. Creation gives one reference to the caller and one to the watch. The object ends its
// links either by a kill from the owner's side or by a remove notice when the connection closes;
// whichever comes first takes both pointers, and the later one finds nothing. The finalizers run
// when the last reference goes.
#define VX_UNIT "src/vx_netio"
#include "vx_netio.h"

#include <cstdio>

#include "vx_hlio.h"
#include "vx_watch.h"

vx_atomic_t vx_net_io_live;

namespace {

// Takes and clears the object's watch and net under its lock.
void take_links(vx_net_io* io, vx_watch** w, vx_net** net) {
    // Both pointers are taken in one step under the lock, so the references behind them pass to
    // exactly one caller, who must release them.
    vx_mutex_lock(io->lock);
    *w = io->io_watch;
    *net = io->net;
    io->io_watch = nullptr;
    io->net = nullptr;
    vx_mutex_unlock(io->lock);
}

}  // namespace

vx_net_io* vx_net_io_create(vx_socket* sock, const vx_proto_record* proto, int* error) {
    vx_watch* w = vx_io_create_watch(sock, proto->packet, &vx_hlio_funcs);
    if (!w) {
        *error = VX_E_NO_WATCH;
        return nullptr;
    }
    w->mproto = proto->msg;
    auto* io = vx_new0<vx_net_io>();
    io->ref = 1;
    io->io_watch = w;
    io->lock = vx_mutex_new();
    io->user = proto->user;
    vx_net_io_ref(io);  // the watch's back reference
    vx_watch_set_priv_data(w, io);
    vx_atomic_add(&vx_net_io_live, 1);
    return io;
}

void vx_net_io_ref(vx_net_io* io) { vx_atomic_add(&io->ref, 1); }

void vx_net_io_unref(vx_net_io* io) {
    if (!io || !vx_atomic_dec_and_test(&io->ref)) return;
    // The scheduler's finalizer runs before the owner's, and both before the checks below. Those
    // checks demand that the object was killed or removed first, since freeing it with a link set
    // would leak that reference.
    if (io->finalize) io->finalize(io->finalize_data);
    if (io->finalize2) io->finalize2(io->finalize2_data);
    // The count stays readable (vx_net_io_live); the runtime prints nothing to the host's
    // standard output.
    vx_atomic_add(&vx_net_io_live, -1);
    BUG_ON(io->io_watch);
    BUG_ON(io->net);
    vx_mutex_free(io->lock);
    vx_delete(io);
}

void vx_net_io_kill(vx_net_io* io) {
    vx_watch* w;
    vx_net* net;
    take_links(io, &w, &net);
    if (w) {
        vx_watch_kill(w);
        vx_watch_unref(w);
    }
    if (net) vx_net_unref(net);
}

int vx_net_io_write(vx_net_io* io, void* message) {
    vx_mutex_lock(io->lock);
    vx_watch* w = io->io_watch;
    // The extra reference keeps the watch alive once the object's lock is released, even if
    // another thread kills the connection meanwhile.
    if (w) vx_watch_ref(w);
    vx_mutex_unlock(io->lock);
    if (!w) return 0;
    vx_mutex_lock(w->lock);
    // killed is read under the watch's own lock, so the test and the send form one step.
    int r = w->killed ? VX_E_DETACHED : vx_watch_send(w, message);
    vx_mutex_unlock(w->lock);
    vx_watch_unref(w);
    return r;
}

void vx_net_io_set_on_packet(vx_net_io* io, int (*cb)(vx_net_io*, void*, void*)) {
    vx_mutex_lock(io->lock);
    io->on_packet = cb;
    vx_mutex_unlock(io->lock);
}

void vx_net_io_set_on_connected(vx_net_io* io, void (*cb)(vx_net_io*, void*)) {
    // Stored without the lock: vx_net_connect_io sets it before the object is listed or attached
    // to a loop.
    io->on_connected = cb;
}

void vx_net_io_set_finalize2(vx_net_io* io, void (*fn)(void*), void* data) {
    io->finalize2 = fn;
    io->finalize2_data = data;
}

void* vx_net_io_get_finalize2_data(vx_net_io* io) { return io->finalize2_data; }

void vx_net_io_set_net(vx_net_io* io, vx_net* net) {
    vx_mutex_lock(io->lock);
    if (net) {
        BUG_ON(io->net);
    } else {
        BUG_ON(!io->net);
    }
    io->net = net;
    vx_mutex_unlock(io->lock);
}

void vx_net_io_remove_notify(vx_net_io* io, int reason) {
    vx_watch* w;
    vx_net* net;
    take_links(io, &w, &net);
    if (w) vx_watch_unref(w);  // already closing; the loop still holds its own
    if (!net) return;
    vx_mutex_lock(net->lock);
    // If the owner has already removed the object, or the net is killed, no node is found and
    // on_remove is not called.
    vx_list* node = net->killed ? nullptr : vx_list_find(net->io_list, io);
    if (node) {
        net->io_list = vx_list_delete_link(net->io_list, node);
        if (net->on_remove) {
            // The callback may use the net, which needs this lock. The object lives on through the
            // list's reference and the net through the one from take_links; both are released only
            // at the end.
            vx_mutex_unlock(net->lock);
            net->on_remove(io, reason, io->user);
            vx_mutex_lock(net->lock);
        }
    }
    vx_mutex_unlock(net->lock);
    if (node) vx_net_io_unref(io);
    vx_net_unref(net);
}

void vx_net_io_connected(vx_net_io* io) {
    vx_mutex_lock(io->lock);
    vx_net* net = io->net;
    // Keeps the net valid between the two locks and during the callback, should the object be
    // removed meanwhile.
    if (net) vx_net_ref(net);
    vx_mutex_unlock(io->lock);
    if (!net) return;
    vx_mutex_lock(net->lock);
    bool listed = !net->killed && vx_list_find(net->io_list, io);
    vx_mutex_unlock(net->lock);
    if (listed && io->on_connected) io->on_connected(io, io->user);
    vx_net_unref(net);
}
