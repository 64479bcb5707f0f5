// Opens and drives non-blocking sockets and keeps the list of one owner's live connections.
// vx_net_connect_io creates an object, lists it in the net and then attaches it to a loop, undoing
// the earlier steps if a later one fails. A listed object and its net hold references to each
// other, so removal or kill has to break that cycle before either can be freed. The net's lock
// guards the list and the killed flag.
#define VX_UNIT "src/vx_net"
#include "vx_net.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/net_connect.h"
#include "vx_netio.h"
#include "vx_scheduler.h"

vx_socket* vx_socket_new(int* error) {
    int fd = net::tcp_socket();
    if (fd < 0) {
        *error = fd;
        return nullptr;
    }
    auto* sock = vx_new0<vx_socket>();
    sock->fd = fd;
    // These flags record what the descriptor already is; setting them changes nothing on it.
    sock->flags = VX_SOCK_STREAM | VX_SOCK_NONBLOCK;
    return sock;
}

int vx_socket_connect(vx_socket* sock, const sockaddr_in* addr) {
    int r = net::connect_begin(sock->fd, *addr);
    // Only a connect still in progress sets the flag; one that finishes at once also returns 0 but
    // leaves it clear.
    if (r == 1) sock->flags |= VX_SOCK_CONNECTING;
    return r < 0 ? r : 0;
}

int vx_socket_send(vx_socket* sock, const void* bytes, int n) {
    int sent = 0;
    while (sent < n) {
        ssize_t r =
            send(sock->fd, static_cast<const char*>(bytes) + sent, size_t(n - sent), MSG_NOSIGNAL);
        if (r >= 0) {
            sent += int(r);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return sent;
        return -errno;
    }
    return sent;
}

void vx_socket_free(vx_socket* sock) {
    if (!sock) return;
    if (sock->fd >= 0) close(sock->fd);
    vx_delete(sock);
}

vx_net* vx_net_new() {
    auto* net = vx_new0<vx_net>();
    net->ref = 1;
    net->lock = vx_mutex_new();
    net->scheduler = vx_scheduler_new(1);
    return net;
}

void vx_net_ref(vx_net* net) { vx_atomic_add(&net->ref, 1); }

void vx_net_unref(vx_net* net) {
    if (!net || !vx_atomic_dec_and_test(&net->ref)) return;
    // The last reference may only go after vx_net_kill, which sets killed and empties the list.
    BUG_ON(!net->killed);
    BUG_ON(net->io_list);
    vx_scheduler_unref(net->scheduler);
    vx_mutex_free(net->lock);
    vx_delete(net);
}

void vx_net_kill(vx_net* net) {
    vx_mutex_lock(net->lock);
    net->killed = 1;
    // Once killed nobody unlinks a connection any more, so the ones an owner left
    // open (a log-out still on its way at shut-down) end here: otherwise their
    // list references would keep them, and the net, alive for ever.
    vx_list* left = net->io_list;
    net->io_list = nullptr;
    vx_mutex_unlock(net->lock);
    // Runs without the net lock, because a callback path on the loop thread may be waiting for
    // that lock and the stop waits for that thread.
    vx_scheduler_stop(net->scheduler);
    while (left) {
        auto* io = static_cast<vx_net_io*>(left->data);
        left = vx_list_delete_link(left, left);
        vx_net_io_kill(io);
        // Drops the list's reference, after the kill has dropped the object's reference to the
        // net.
        vx_net_io_unref(io);
    }
    // The net stays usable through the loop above because the owner's own reference is released
    // last.
    vx_net_unref(net);
}

int vx_net_add_io(vx_net* net, vx_net_io* io, void* user, int notify) {
    if (net->killed) return VX_E_NET_KILLED;
    if (vx_list_find(net->io_list, io)) return VX_E_EXIST;
    net->io_list = vx_list_prepend(net->io_list, io);
    vx_net_io_set_net(io, net);
    // This reference belongs to io->net and the next one to the list node; kill and removal give
    // them back separately.
    vx_net_ref(net);
    vx_net_io_ref(io);
    if (notify && net->on_add) {
        // on_add may call back into the net and vx_net_remove_io takes this lock itself, so it is
        // released here and taken again for the caller. The list may have changed in between.
        vx_mutex_unlock(net->lock);
        int r = net->on_add(io, user);
        if (r) vx_net_remove_io(net, io);
        vx_mutex_lock(net->lock);
        return r;
    }
    return 0;
}

int vx_net_remove_io(vx_net* net, vx_net_io* io) {
    vx_mutex_lock(net->lock);
    // On a killed net the list belongs to vx_net_kill, which does the unlinking itself.
    vx_list* node = net->killed ? nullptr : vx_list_find(net->io_list, io);
    if (node) net->io_list = vx_list_delete_link(net->io_list, node);
    vx_mutex_unlock(net->lock);
    if (!node) return VX_E_NOT_IN_NET;
    vx_net_io_kill(io);
    vx_net_io_unref(io);
    return 0;
}

vx_net_io* vx_net_connect_io(vx_net* net, const vx_proto_record* proto, vx_socket* sock,
                             void (*on_connected)(vx_net_io*, void*), void (*finalize2)(void*),
                             void* finalize2_data, int* error) {
    vx_net_io* io = vx_net_io_create(sock, proto, error);
    if (!io) {
        *error = VX_E_NO_WATCH;
        vx_socket_free(sock);
        return nullptr;
    }
    vx_net_io_set_on_connected(io, on_connected);
    vx_net_io_set_finalize2(io, finalize2, finalize2_data);
    vx_mutex_lock(net->lock);
    int r = vx_net_add_io(net, io, proto->user, 0);
    vx_mutex_unlock(net->lock);
    if (r == 0) r = vx_scheduler_attach(net->scheduler, io);
    if (r) {
        *error = r;
        // The owner's object must not be released by a connection that never was.
        vx_net_io_set_finalize2(io, nullptr, nullptr);
        // When the object is not listed, or a concurrent vx_net_kill has taken the list, the
        // removal refuses and the kill is done directly. A second kill finds no links and does
        // nothing.
        if (vx_net_remove_io(net, io) != 0) vx_net_io_kill(io);
        vx_net_io_unref(io);
        return nullptr;
    }
    return io;
}
