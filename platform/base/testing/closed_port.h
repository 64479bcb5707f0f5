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

class ClosedPort {
public:
    enum class Share { none, with_server };

    explicit ClosedPort(Share share = Share::none)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int one = 1;
        if (fd_ >= 0 && share == Share::with_server &&
            setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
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

}  // namespace base::testing
