// Cuts a connection's byte stream into packets and builds outgoing ones, leaving message contents
// to the layer above. Received bytes gather in one fixed buffer, where the protocol's check gives
// a whole packet's length, 0 for more bytes needed, or a negative value for bad data. An error or
// close frees that buffer, and the null pointer then tells the receive path to stop.
#define VX_UNIT "src/vx_io"
#include "vx_io.h"
#include "vx_log.h"

#include <cstdio>
#include <cstring>

namespace {

void free_rbuf(vx_watch* w) {
    vx_free(w->rbuf, VX_IO_RBUF_SIZE);
    w->rbuf = nullptr;
}

void compact(vx_watch* w) {
    std::memmove(w->rbuf, w->rbuf + w->start_pos, size_t(w->end_pos - w->start_pos));
    w->end_pos -= w->start_pos;
    w->start_pos = 0;
}

vx_watch* io_accept(vx_watch*, vx_socket*) { return nullptr; }

void io_error(vx_watch* w, int direction, int code) {
    // The upper layer is told first, while the buffer still exists.
    BUG_ON(!w->hl);
    if (w->hl->error) w->hl->error(w, direction, code);
    free_rbuf(w);
}

void io_close(vx_watch* w, int by_peer) {
    BUG_ON(!w->hl);
    if (w->hl->close) w->hl->close(w, by_peer);
    free_rbuf(w);
}

const vx_watch_funcs io_funcs = {io_accept, vx_io_recv, io_error, io_close, vx_io_format};

}  // namespace

vx_watch* vx_io_create_watch(vx_socket* sock, const vx_packet_proto* proto, const vx_hl_funcs* hl) {
    if (!(sock->flags & VX_SOCK_NONBLOCK)) {
        VX_LOG(1, "Net create io on blocked connection '%p'.\n", static_cast<void*>(sock));
        return nullptr;
    }
    vx_watch* w = vx_watch_create(sock);
    w->funcs = &io_funcs;
    w->rbuf = static_cast<char*>(vx_malloc(VX_IO_RBUF_SIZE));
    w->start_pos = 0;
    w->end_pos = 0;
    w->pproto = proto;
    w->hl = hl;
    return w;
}

int vx_io_recv(vx_watch* w, const char* bytes, int n) {
    while (n > 0) {
        if (!w->rbuf) return 0;  // the connection already reported its end
        int room = VX_IO_RBUF_SIZE - w->end_pos;
        // Leftovers were moved to the front after the last round, so no room means a full buffer
        // without one complete packet.
        if (room <= 0) return VX_E_PACKET;
        int take = n < room ? n : room;
        std::memcpy(w->rbuf + w->end_pos, bytes, size_t(take));
        w->end_pos += take;
        bytes += take;
        n -= take;

        const vx_packet_proto* proto = w->pproto;
        BUG_ON(!proto);
        BUG_ON(!w->hl);
        int effective = proto->check(w->rbuf + w->start_pos, w->rbuf + w->end_pos);
        while (effective > 0) {
            BUG_ON(effective > w->end_pos - w->start_pos);
            vx_packet record{};
            const char* start = w->rbuf + w->start_pos;
            int r = proto->parse(start, start + effective, &record);
            if (r) return r;
            r = w->hl->packet(w, record.w[2], record.w[3], record.w[4]);
            if (r) return r;
            // The packet handler may release the watch lock while it runs, so the connection can
            // have ended meanwhile; the positions must not be used then.
            if (!w->rbuf) return VX_E_PACKET;
            w->start_pos += effective;
            // With 30 bytes held, a 10-byte packet leaves the start at 10, off a boundary, so the
            // other 20 move to the front; after a 12-byte packet they stay in place.
            if (w->start_pos >= w->end_pos)
                w->start_pos = w->end_pos = 0;
            else if (w->start_pos % 4)
                compact(w);  // packets are parsed from 4-byte boundaries
            effective = proto->check(w->rbuf + w->start_pos, w->rbuf + w->end_pos);
        }
        if (effective < 0) return VX_E_PACKET;
        if (w->start_pos > 0) compact(w);
    }
    return 0;
}

int vx_io_format(vx_watch* w, void* message, char* area, int size) {
    const vx_packet_proto* proto = w->pproto;
    BUG_ON(!proto);
    BUG_ON(!w->hl);
    if (!proto->build_head) return 0;
    // The header is built twice, because its final form needs the body length: -1 asks for the
    // space to reserve, and the second call may use less but not more. With 8 reserved, a 20-byte
    // body and a final header of 6, the body slides down 2 bytes and the result is 26.
    int pack_head_len = proto->build_head(message, -1, area, size);
    if (pack_head_len < 0) return pack_head_len;
    BUG_ON(pack_head_len >= (int)size);
    int body = w->hl->format_body(w, message, area + pack_head_len, size - pack_head_len);
    if (body < 0) return body;
    int phl = proto->build_head(message, body, area, pack_head_len);
    if (phl < 0) return phl;
    BUG_ON(phl > pack_head_len);
    if (phl < pack_head_len) std::memmove(area + phl, area + pack_head_len, size_t(body));
    return phl + body;
}
