// Bytes a device sends on a data connection, read by the "$c" frame reader of a
// data I/O record through a socket pair: every payload handed on must lie within
// the frame it came in, and a bad length must end the connection, not the reader.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data_io.h"

namespace {

struct Seen {
    uint64_t sum = 0;
    int ended = 0;
};

void on_message(void* owner, const uint8_t* msg, uint32_t len, int status) {
    auto* s = static_cast<Seen*>(owner);
    if (status != 0) {
        s->ended++;
        return;
    }
    if (len > DATA_FRAME_MAX) abort();
    for (uint32_t i = 0; i < len; i++) s->sum += msg[i];  // every byte must be readable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return 0;
    int big = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    Seen seen;
    data_io* io = data_io_new(sv[0], &seen, 1, on_message, nullptr);
    size_t off = 0;
    // Arrives in pieces whose sizes come from the input, so frames split anywhere.
    size_t piece = size ? 1 + data[0] % 61 : 1;
    int alive = 1;
    while (alive && off < size) {
        size_t n = piece < size - off ? piece : size - off;
        if (send(sv[1], data + off, n, MSG_NOSIGNAL) != ssize_t(n)) break;
        off += n;
        piece = piece * 3 % 4099 + 1;
        alive = io->head.dispatch(&io->head, VX_EV_READ, nullptr);
    }
    if (alive) {
        shutdown(sv[1], SHUT_WR);
        alive = io->head.dispatch(&io->head, VX_EV_READ, nullptr);
        if (alive) abort();  // a closed peer always ends the reader
    }
    if (seen.ended > 1) abort();  // the end is reported once
    vx_event_unref(&io->head);
    close(sv[1]);
    return 0;
}
