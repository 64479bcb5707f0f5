// Queues outgoing bytes in a ring of slots so that they leave in the order they were written. A
// write goes straight to the socket while nothing waits; otherwise it joins the newest slot or
// opens the next one. The flush drains from read_index until the ring is empty or the socket takes
// less than offered. Both rely on the caller holding the buffer's lock.
#define VX_UNIT "src/vx_netbuf"
#include "vx_netbuf.h"

#include <cstring>

#include "vx_types.h"

vx_net_buf* vx_net_buf_alloc(int (*write_fn)(void* owner, const void* bytes, int n)) {
    auto* b = vx_new0<vx_net_buf>();
    b->read_index = VX_NET_BUF_SLOTS;
    b->lock = vx_mutex_new();
    b->write_fn = write_fn;
    return b;
}

void vx_net_buf_free(vx_net_buf* b) {
    if (!b) return;
    for (auto& slot : b->slots) vx_free(slot.data, VX_NET_BUF_SLOT_SIZE);
    vx_mutex_free(b->lock);
    vx_delete(b);
}

int vx_net_buf_write(vx_net_buf* b, void* owner, const void* bytes, int n, int* pending) {
    if (n > VX_NET_BUF_SLOT_SIZE) return VX_E_TOO_BIG;
    if (n <= 0) return 0;
    *pending = 1;
    const char* src = static_cast<const char*>(bytes);
    int sent = 0;
    // The newest slot lies just before write_index, wrapping round: with write_index 0 it is (0 +
    // 8 - 1) % 8 = 7.
    vx_net_buf_slot* last = &b->slots[(b->write_index + VX_NET_BUF_SLOTS - 1) % VX_NET_BUF_SLOTS];
    if (b->read_index == VX_NET_BUF_SLOTS) {
        // Nothing queued: straight to the socket, queue only the rest.
        sent = b->write_fn(owner, src, n);
        if (sent < 0) return sent;
        if (sent == n) {
            *pending = 0;
            return n;
        }
    } else {
        BUG_ON(!last->is_busy);
        // Only room behind end counts; bytes already sent from the front are not reclaimed until
        // the slot is empty.
        if (last->end + n <= VX_NET_BUF_SLOT_SIZE) {
            std::memcpy(last->data + last->end, src, size_t(n));
            last->end += n;
            b->pending += n;
            return n;
        }
    }
    // Reached only with nothing of this message sent: an empty ring is never full, so a partly
    // sent message always finds a slot and is not cut short.
    if (b->full) return 0;
    vx_net_buf_slot* slot = &b->slots[b->write_index];
    if (slot->is_busy) BUG();
    if (!slot->data) slot->data = static_cast<char*>(vx_malloc(VX_NET_BUF_SLOT_SIZE));
    int rest = n - sent;
    slot->is_busy = 1;
    slot->start = 0;
    slot->end = rest;
    std::memcpy(slot->data, src + sent, size_t(rest));
    b->pending += rest;
    if (b->read_index == VX_NET_BUF_SLOTS) b->read_index = b->write_index;
    b->write_index = (b->write_index + 1) % VX_NET_BUF_SLOTS;
    // Equal indexes alone would be ambiguous, so full marks that all slots are busy.
    if (b->write_index == b->read_index) b->full = 1;
    return n;
}

int vx_net_buf_flush(vx_net_buf* b, void* owner) {
    while (b->read_index != VX_NET_BUF_SLOTS) {
        vx_net_buf_slot* slot = &b->slots[b->read_index];
        if (!slot->is_busy) BUG();
        int left = slot->end - slot->start;
        if (left <= 0) BUG();
        int ret = b->write_fn(owner, slot->data + slot->start, left);
        if (ret < 0) return ret;
        BUG_ON(ret > left);
        b->pending -= ret;
        if (ret < left) {
            // The slot stays busy and the next flush resumes at the first unsent byte.
            slot->start += ret;
            return b->pending;
        }
        slot->is_busy = 0;
        b->read_index = (b->read_index + 1) % VX_NET_BUF_SLOTS;
        b->full = 0;
        // With read_index 2 and write_index 3, draining slot 2 moves on to the idle slot 3, so the
        // index becomes 8, meaning empty.
        if (!b->slots[b->read_index].is_busy) b->read_index = VX_NET_BUF_SLOTS;
    }
    return 0;
}
