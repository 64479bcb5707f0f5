/*
 * Makes TCP connects that cannot block past a time limit. connect_tcp chains the steps: open,
 * start, then wait if the start reports 1. Errors travel as negative errno values, so one int
 * carries either a descriptor or state, or the reason of a failure.
 */
#include "net/net_connect.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace net {

int tcp_socket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : -errno;
}

int connect_begin(int fd, const sockaddr_in& to) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
    // EINTR: the connect goes on by itself, as one under way.
    return errno == EINPROGRESS || errno == EINTR ? 1 : -errno;
}

int connect_wait(int fd, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        // Rounded up: the wait never ends before the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, left > 0 ? int(left) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -errno;
        if (r == 0 && Clock::now() < deadline) continue;
        if (r == 0) return 0;
        // A failed connect wakes poll too, so waking proves nothing: SO_ERROR holds 0 for a
        // connect that succeeded, else its error.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -errno;
        return err ? -err : 1;
    }
}

bool mark_close_on_exec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

int connect_tcp(const sockaddr_in& to, int timeout_ms) {
    int fd = tcp_socket();
    if (fd < 0) return fd;
    int r = connect_begin(fd, to);
    if (r == 1) {
        r = connect_wait(fd, timeout_ms);
        // The wait's 1 becomes 0, the value connect_begin gives for success, so one test below
        // serves both ways.
        r = r == 1 ? 0 : r == 0 ? -ETIMEDOUT : r;
    }
    if (r == 0) return fd;
    close(fd);
    return r;
}

}  // namespace net
