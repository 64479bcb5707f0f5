// Carries length-prefixed frames over a stream socket without blocking in the socket calls. On the
// read side the loop calls read_dispatch, and read_pass gathers a head and then its payload in
// rx_buf, over several wakeups if need be, before handing it to on_message. On the write side
// data_msg_write builds the frame in tx_buf and repeats partial sends until it is out, fails or
// runs out of tries. finalize ends the record and releases what data_io_new set up.
#define VX_UNIT "src/data_io"
#include "data_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/byte_reader.h"
#include "net/net_connect.h"
#include "runtime/vx_log.h"

namespace {

constexpr uint32_t kBufSize = DATA_FRAME_HEAD + DATA_FRAME_MAX;

// 1 keep reading later, 0 the connection is over (reported to the owner).
int read_pass(data_io* io) {
    // Goes on until the socket has nothing more, so one wakeup can deliver several frames.
    // rx_count covers head and payload together: with a 10-byte payload and 6 bytes held, want is
    // 4 + 10 - 6 = 8.
    for (;;) {
        uint32_t want;
        if (io->rx_state == 0) {
            want = DATA_FRAME_HEAD - io->rx_count;
        } else {
            uint32_t len = base::be16(io->rx_buf + 2);
            want = DATA_FRAME_HEAD + len - io->rx_count;
        }
        int n = want ? data_sock_recv_n(io->head.fd, io->rx_buf + io->rx_count, int(want)) : 0;
        if (n < 0) {
            io->on_message(io->owner, nullptr, 0, -1);
            return 0;
        }
        // A partial frame stays in rx_buf, and the next wakeup resumes at rx_count.
        if (n == 0 && want) return 1;
        io->rx_count += uint32_t(n);
        if (io->rx_state == 0 && io->rx_count == DATA_FRAME_HEAD) {
            uint32_t len = base::be16(io->rx_buf + 2);
            // The 16-bit field can announce up to 65535 bytes but the buffer has room for 61440,
            // so this must come before any payload is read.
            if (len > DATA_FRAME_MAX) {
                VX_LOG(1, "data frame of %u bytes refused, connection dropped\n", len);
                io->on_message(io->owner, nullptr, 0, -1);
                return 0;
            }
            io->rx_state = 1;
        }
        // Tested in the same round as the head, so a frame of length 0 is delivered at once.
        if (io->rx_state == 1) {
            uint32_t len = base::be16(io->rx_buf + 2);
            if (io->rx_count == DATA_FRAME_HEAD + len) {
                // The io record is used again after the callback, so it must still exist when
                // on_message returns.
                io->rx_state = 0;
                io->rx_count = 0;
                io->on_message(io->owner, io->rx_buf + DATA_FRAME_HEAD, len, 0);
            }
        }
    }
}

int read_dispatch(vx_event* record, int revents, void*) {
    auto* io = reinterpret_cast<data_io*>(record);
    vx_tick_point("data session delivery", io->owner);
    if (revents < 0) {
        io->on_message(io->owner, nullptr, 0, -1);
        return 0;
    }
    if (revents & VX_EV_READ) return read_pass(io);
    return 1;
}

void finalize(vx_event* record) {
    auto* io = reinterpret_cast<data_io*>(record);
    // The owner is called first, while buffers, socket and lock still exist.
    if (io->on_finalize) io->on_finalize(io->owner);
    delete[] io->rx_buf;
    delete[] io->tx_buf;
    // On the loop that watched it, after the watcher's removal reached its poll set.
    vx_event_close_fd(&io->head);
    vx_mutex_free(io->lock);
}

}  // namespace

data_io* data_io_new(int fd, void* owner, int timeout_s, data_io_msg_fn on_message,
                     data_io_fin_fn on_finalize) {
    auto* io = vx_event_new_for<data_io>(VX_EV_READ, fd);
    io->head.user = io;
    // Both callbacks cast the record back to data_io, which requires head to stay its first
    // member.
    io->head.dispatch = read_dispatch;
    io->head.finalize = finalize;
    io->rx_buf = new uint8_t[kBufSize];
    io->tx_buf = new uint8_t[kBufSize];
    io->owner = owner;
    io->on_message = on_message;
    io->on_finalize = on_finalize;
    io->write_timeout_s = timeout_s >= 1 && timeout_s <= 299 ? timeout_s : 1;
    io->lock = vx_mutex_new();
    return io;
}

int data_msg_write(data_io* io, const void* data, uint32_t length, std::atomic<uint32_t>* seq) {
    if (length > DATA_FRAME_MAX) return -1;
    vx_mutex_lock(io->lock);
    if (io->stopped) {
        vx_mutex_unlock(io->lock);
        return 0;
    }
    io->tx_buf[0] = 0x24;
    io->tx_buf[1] = 0x63;
    base::put_be16(io->tx_buf + 2, uint16_t(length));
    if (length) memcpy(io->tx_buf + DATA_FRAME_HEAD, data, length);
    // The number goes into the copy in tx_buf, not the caller's data. A payload under 8 bytes has
    // no room for it and uses up no number.
    if (seq && length >= 8) base::put_be32(io->tx_buf + DATA_FRAME_HEAD + 4, ++*seq);
    int total = int(length + DATA_FRAME_HEAD);
    int sent = 0;
    int tries = 0;
    // With a 5 second limit this is 500, one try for each 10 ms wait.
    const int max_tries = io->write_timeout_s * 1000 / 10;
    int result = -1;
    for (;;) {
        int n = data_sock_send_n(io->head.fd, io->tx_buf + sent, total - sent);
        // Part of the frame may already be out, so another write on this socket would put a new
        // head inside the old payload.
        if (n < 0) break;
        if (n == 0) tries++;
        if (tries >= max_tries) {
            VX_LOG(2, "err %s wcnt = %d\n", "data_msg_write", tries);
            break;
        }
        sent += n;
        if (sent == total) {
            result = 0;
            break;
        }
        if (n == 0) {
            // The send buffer is full; the record's lock stays held so the frame stays whole.
            usleep(10 * 1000);
        }
        if (io->stopped) {
            result = 0;
            break;
        }
    }
    vx_mutex_unlock(io->lock);
    return result;
}

// Waits for a write under way, which holds the lock throughout; later writes then send nothing.
void data_io_stop(data_io* io) {
    vx_mutex_lock(io->lock);
    io->stopped = 1;
    vx_mutex_unlock(io->lock);
}

int data_sock_bind_any(int fd) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

int data_sock_connect(int fd, const char* host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (host && *host) {
        if (inet_pton(AF_INET, host, &a.sin_addr) != 1) return -EINVAL;
    } else {
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    int r = net::connect_begin(fd, a);
    return r == 1 ? -EINPROGRESS : r;
}

int data_sock_recv_n(int fd, void* buf, int count) {
    int got = 0;
    while (got < count) {
        ssize_t n = recv(fd, static_cast<uint8_t*>(buf) + got, size_t(count - got), MSG_DONTWAIT);
        // Bytes gathered earlier in this call are dropped, as they fall short of the piece asked
        // for.
        if (n == 0) return -1;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return -errno;
        }
        got += int(n);
    }
    return got;
}

int data_sock_send_n(int fd, const void* buf, int count) {
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would by default end the process.
        ssize_t n = send(fd, static_cast<const uint8_t*>(buf) + sent, size_t(count - sent),
                         MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return -errno;
        }
        sent += int(n);
    }
    return sent;
}
