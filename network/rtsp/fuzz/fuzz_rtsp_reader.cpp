// Feeds arbitrary bytes to the connection reader through a socket pair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "rtsp_reader.h"

// One thread plays both ends: fds[1] sends the input, fds[0] is read by the code under test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int buf = 1 << 18;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    // Neither end may block, since nobody else would drain or fill the socket.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    rtsp_ctx* ctx = rtsp_ctx_new();
    size_t off = 0;
    bool closed = false;
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (off < size) {
            // A short or refused write is continued in a later round, after the reader has taken
            // some data.
            ssize_t n = write(fds[1], data + off, size - off);
            if (n > 0) off += static_cast<size_t>(n);
        } else if (!closed) {
            // Closing after the last byte lets the reader meet the end of the stream.
            close(fds[1]);
            closed = true;
        }
        rtsp_message* m = nullptr;
        int r = rtsp_ctx_read_message(ctx, fds[0], &m, nullptr);
        if (r == RTSP_OK) {
            char text[MIN_TO_STRING_LEN];
            if (m->type != RTSP_MESSAGE_DATA) rtsp_message_to_string(m, text);
            // A data body, lent in the read buffer or copied, is whole and terminated.
            if (m->type == RTSP_MESSAGE_DATA && m->body_size > 0) {
                // Touching each byte lets a memory checker notice a body shorter than body_size.
                volatile uint8_t sum = 0;
                for (uint32_t i = 0; i < m->body_size; ++i) sum = sum ^ m->body[i];
                // body_size includes the terminating zero; a trap makes the fuzzer report a
                // violation.
                if (m->body[m->body_size - 1] != 0) __builtin_trap();
            }
            continue;
        }
        if (r != RTSP_EINTR) break;
    }
    rtsp_ctx_close(ctx);
    close(fds[0]);
    if (!closed) close(fds[1]);
    return 0;
}
