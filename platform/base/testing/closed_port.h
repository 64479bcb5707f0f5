// A TCP port on loopback where nothing listens, for tests of a peer that refuses every
// connection. The port stays bound (never listening) while the object lives: a connect to it
// is refused, and no other process of a parallel test run can take the number and answer in
// its place (a port bound and closed again was once taken by another test's server, and the
// refusal the test waited for never came). port() is 0 when no port could be had.
//
// Share::with_server is for a server of the test that goes away and comes back on the same
// number (a device lost and found again): the server binds the number with SO_REUSEADDR, as
// the test peers do, and listens on it while the holder lives; while it is stopped a connect
// is refused again. The kernel never gives a held number to a bind of port 0, whatever its
// options, so only a socket that names the number can share it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace base::testing {

// A TCP socket bound to a free loopback port (SO_REUSEADDR first when asked); its port, or 0.
inline uint16_t bind_loopback(int fd, bool reuse = false) {
    const int one = 1;
    if (fd < 0 || (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0))
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

class ClosedPort {
public:
    enum class Share { none, with_server };

    explicit ClosedPort(Share share = Share::none)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
          port_(bind_loopback(fd_, share == Share::with_server)) {}
    ~ClosedPort() {
        if (fd_ >= 0) close(fd_);
    }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// A TCP port on loopback whose connects never complete, for tests of a peer that does not
// answer a connect: it listens with a queue of one place that the holder fills itself, so the
// kernel drops the SYNs of every other connect (they stay in progress until their time-out).
class SilentPort {
public:
    SilentPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(bind_loopback(fd_)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        if (!port_ || listen(fd_, 0) != 0) {
            port_ = 0;
            return;
        }
        for (int& f : fillers_) {
            f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~SilentPort() {
        for (int f : fillers_)
            if (f >= 0) close(f);
        if (fd_ >= 0) close(fd_);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_;
    int fillers_[2] = {-1, -1};
};

}  // namespace base::testing
