/*
 * Runs the sockets of a simulated server. One poll thread calls OnUdp itself and gives each
 * accepted TCP connection its own thread for OnTcp. Sockets must be bound before Start, since Run
 * lists them once. Stop ends the poll thread first, then the connections, and closes the listening
 * sockets last; a subclass calls it in its own destructor because the threads use its overrides.
 */
#include "sim_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/byte_reader.h"

namespace kirosim {

uint32_t ip_of(const char* text) {
    in_addr a;
    if (!text || inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

std::string dotted(uint32_t ip) {
    in_addr a;
    a.s_addr = htonl(ip);
    char out[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, out, sizeof out);
    return out;
}

sockaddr_in sockaddr_of(Endpoint at) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(at.ip);
    sa.sin_port = htons(at.port);
    return sa;
}

Endpoint endpoint_of(const sockaddr_in& sa) {
    return Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

Service::~Service() { Stop(); }

int Service::BindUdp(Endpoint at, bool shared) {
    // Non-blocking, because a datagram can be dropped after poll reported it, and a blocking read
    // would then stall every socket of the service.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Has to be set before bind for several sockets to share the port.
    if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = sockaddr_of(at);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    udp_.push_back(fd);
    return fd;
}

int Service::ListenTcp(Endpoint at) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Allows binding again while old connections on the port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = sockaddr_of(at);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    listen_.push_back(fd);
    return fd;
}

Endpoint Service::LocalEndpoint(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return {};
    return endpoint_of(sa);
}

bool Service::Start() {
    if (started_ || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    started_ = true;
    poll_thread_ = std::jthread([this] { Run(stop_.get_token()); });
    return true;
}

bool Service::StartTcp(Endpoint at, Endpoint* bound) {
    int fd = ListenTcp(at);
    if (fd < 0) return false;
    *bound = LocalEndpoint(fd);
    return Start();
}

void Service::Stop() {
    // True only for the first call, so the cleanup runs once, even when a subclass destructor and
    // ~Service both call this.
    if (!stop_.request_stop()) return;
    if (started_) {
        char c = 1;
        (void)!write(wake_[1], &c, 1);
        // After the join no connection can be added to open_, so the loop below reaches all that
        // remain.
        poll_thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Shutdown wakes threads blocked in recv or send; closing is left to Serve, which still
        // owns the descriptor.
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    conn_threads_.wait();
    for (int fd : udp_) close(fd);
    for (int fd : listen_) close(fd);
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void Service::Run(std::stop_token stop) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    for (int fd : udp_) fds.push_back({fd, POLLIN, 0});
    for (int fd : listen_) fds.push_back({fd, POLLIN, 0});
    while (!stop.stop_requested()) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            // Index 0 is the wake pipe, then come the UDP sockets, then the listeners. With two
            // UDP sockets and one listener, 1 and 2 are UDP and 3 accepts.
            if (i <= udp_.size()) {
                OnUdp(fds[i].fd);
                continue;
            }
            sockaddr_in sa{};
            socklen_t len = sizeof sa;
            int conn = accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
            if (conn < 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop.stop_requested()) {
                    close(conn);
                    continue;
                }
                // Entered before its thread starts, so Stop can reach the connection and Serve
                // finds it to erase.
                open_.insert(conn);
            }
            // Stop joins this loop before it waits for the connections' threads.
            conn_threads_.run([this, listen_fd = fds[i].fd, conn, peer = endpoint_of(sa)] {
                Serve(listen_fd, conn, peer);
            });
        }
    }
}

void Service::Serve(int listen_fd, int fd, Endpoint peer) {
    OnTcp(listen_fd, fd, peer);
    // Erase and close share the lock; otherwise Stop could shut down a number already reused for
    // another socket.
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(fd);
    close(fd);
}

// One deadline covers the whole read, however many pieces arrive. Waiting in slices of at most 100
// ms lets a stop be noticed. False also means the peer closed early.
bool Service::ReadFull(int fd, void* data, size_t size, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        if (Stopping()) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int r = poll(&pfd, 1, int(left < 100 ? left : 100));
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

int Service::ReadMessage(int fd, uint8_t* buffer, int capacity, int timeout_ms) {
    if (capacity < 5 || !ReadFull(fd, buffer, 4, timeout_ms)) return -1;
    uint32_t total = base::be32(buffer);
    // The prefix counts its own 4 bytes, so a total of 20 leaves 16 to read. At least one byte
    // must follow it.
    if (total < 5 || total > uint32_t(capacity)) return -1;
    if (!ReadFull(fd, buffer + 4, total - 4, timeout_ms)) return -1;
    return int(total);
}

bool Service::WriteFull(int fd, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // process. send may take only part of the data, hence the loop.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace kirosim
