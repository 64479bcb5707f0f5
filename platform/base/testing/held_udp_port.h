// A UDP port number held for a test's life, on every address of the machine: datagrams sent
// there reach a socket that never reads them, so a peer waiting for an answer hears nothing,
// and no other process of a parallel test run gets the number (one bound, read and closed
// again could be another test's listener by the time the test sent to it). port() is 0 when
// no port could be had.
//
// The holder binds port 0 without SO_REUSEADDR, so the kernel gives it a number no socket
// has, whatever that socket's options. Share::with_listeners then sets SO_REUSEADDR, for
// listeners of the test that bind the number with SO_REUSEADDR too (several cameras answering
// one broadcast). Unlike TCP, the kernel may give such a shared UDP number to another socket
// that sets SO_REUSEADDR and binds port 0: the number is kept from every listener that names
// it, not from those clients.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace base::testing {

class HeldUdpPort {
public:
    enum class Share { none, with_listeners };

    explicit HeldUdpPort(Share share = Share::none)
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t n = sizeof a;
        const int one = 1;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0 &&
            (share == Share::none ||
             setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0))
            port_ = ntohs(a.sin_port);
    }
    ~HeldUdpPort() {
        if (fd_ >= 0) close(fd_);
    }
    HeldUdpPort(const HeldUdpPort&) = delete;
    HeldUdpPort& operator=(const HeldUdpPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

}  // namespace base::testing
