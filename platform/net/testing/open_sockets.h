// Tests: the sockets of this process connected to a port or listening on one, and whether a
// program the process starts would inherit them; a loopback address (header only).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace nettest {

// 127.0.0.1:port.
inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Every descriptor this process has open.
inline std::vector<int> open_descriptors() {
    std::vector<int> out;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == dirfd(d)) continue;
        out.push_back(fd);
    }
    closedir(d);
    return out;
}

// Descriptors of the IPv4 sockets whose peer is `port` (the client side of a connection
// to a local server on that port).
inline std::vector<int> sockets_connected_to(uint16_t port) {
    std::vector<int> out;
    for (int fd : open_descriptors()) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            out.push_back(fd);
    }
    return out;
}

// The accept queue's bound of this process's IPv4 TCP socket listening on `port` (the backlog
// it listens with, as the system cut it down), or -1 when none listens there.
inline int listen_queue_of(uint16_t port) {
    int queue = -1;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return queue;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (e->d_name[0] == '.' || fd == dirfd(d)) continue;
        int listening = 0;
        socklen_t len = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
            continue;
        sockaddr_in at{};
        len = sizeof at;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0 ||
            at.sin_family != AF_INET || ntohs(at.sin_port) != port)
            continue;
        // Of a listening socket the kernel gives its queue's bound in tcpi_sacked.
        tcp_info info{};
        len = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0) queue = int(info.tcpi_sacked);
        break;
    }
    closedir(d);
    return queue;
}

inline bool close_on_exec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

}  // namespace nettest
