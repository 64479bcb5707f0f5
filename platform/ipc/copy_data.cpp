/*
 * Passes a block of bytes to another process over a Unix stream socket and brings back one integer
 * as the answer. A sender connects, checks the peer's user, writes a 16-byte head and the block,
 * then waits for 8 bytes; each connection carries a single exchange. On the receiving side one
 * thread accepts connections in turn, and serve reads the request, calls the handler and writes
 * its result. The listening socket and the wake-up pipe must exist before that thread starts and
 * may be closed only after it has been joined.
 */
#include "ipc/copy_data.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ipc/ipc_names.h"

namespace ipc {
namespace {

// Request: magic, data kind (u64), size (u32), bytes. Answer: result (i64).
constexpr uint32_t kMagic = 0x51434453;  // "QCDS"
// Applies separately to reading the request and to writing the answer; the handler's own running
// time counts against neither.
constexpr int kServeTimeoutMs = 5000;

// The path must fit with its terminating zero, hence >= and not >. An empty path is what
// object_path returns when there is no private folder.
bool make_address(const std::string& path, sockaddr_un* a) {
    if (path.empty() || path.size() >= sizeof a->sun_path) return false;
    std::memset(a, 0, sizeof *a);
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

using Clock = std::chrono::steady_clock;

// Reads or writes exactly n bytes before the deadline.
bool io_all(int fd, void* buf, size_t n, Clock::time_point deadline, bool writing) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        // The wait is worked out anew from a fixed deadline on each pass, so signals and partial
        // transfers do not restart the timeout. Less than a full millisecond left rounds to 0 and
        // counts as expired.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd pfd{fd, short(writing ? POLLOUT : POLLIN), 0};
        int r = ::poll(&pfd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // Without MSG_NOSIGNAL, writing to a peer that has already closed would raise SIGPIPE and
        // by default end the process.
        ssize_t k = writing ? ::send(fd, p, n, MSG_NOSIGNAL) : ::recv(fd, p, n, 0);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A recv of 0 means the peer closed before all n bytes came, so a cut-off message counts
        // as a failure.
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

int connect_to(const std::string& title) {
    sockaddr_un a;
    if (!make_address(object_path(title, ".sock"), &a)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !same_user(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CopyDataReceiver::CopyDataReceiver(const std::string& title, CopyDataHandler handler)
    : path_(object_path(title, ".sock")), handler_(std::move(handler)) {
    sockaddr_un a;
    if (!make_address(path_, &a)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // A socket left by a program that died answers nobody: take it over.
        int probe = connect_to(title);
        // ECONNREFUSED means the socket file is there but nobody listens on it; a live receiver or
        // any other error leaves the file alone. The errno tested is the one left by connect_to,
        // so no other call may come between the two.
        if (probe >= 0 || errno != ECONNREFUSED || ::unlink(path_.c_str()) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (probe >= 0) ::close(probe);
            ::close(fd);
            return;
        }
    }
    ::chmod(path_.c_str(), 0700);
    if (::listen(fd, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::unlink(path_.c_str());
        ::close(fd);
        return;
    }
    // Set only once everything has succeeded, because the destructor takes a negative value to
    // mean there is nothing to release; the failure paths above clean up for themselves. It must
    // also precede the thread, which polls it.
    listen_fd_ = fd;
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

CopyDataReceiver::~CopyDataReceiver() {
    if (listen_fd_ < 0) return;
    thread_.request_stop();
    // Waits for a handler that is still running, so the receiver must not be destroyed from inside
    // its own handler.
    thread_.join();
    ::unlink(path_.c_str());
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void CopyDataReceiver::run(std::stop_token stop) {
    // The poll below has no timeout and would not notice a stop request; the byte written here
    // ends it. If the stop came before this line, the callback runs at once. The byte is never
    // read, so the pipe stays readable.
    std::stop_callback wake(stop, [this] {
        char c = 0;
        (void)!::write(wake_[1], &c, 1);
    });
    for (;;) {
        pollfd pfd[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(pfd, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (pfd[1].revents) return;
        if (!(pfd[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (same_user(fd)) serve(fd);
        ::close(fd);
    }
}

void CopyDataReceiver::serve(int fd) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kServeTimeoutMs);
    uint8_t head[16];
    if (!io_all(fd, head, sizeof head, deadline, false)) return;
    uint32_t magic, size;
    uint64_t kind;
    // The fields are packed at offsets 0, 4 and 12, which leaves the 64-bit kind unaligned, hence
    // memcpy. They are in host byte order, as both ends run on the same machine.
    std::memcpy(&magic, head, 4);
    std::memcpy(&kind, head + 4, 8);
    std::memcpy(&size, head + 12, 4);
    // Checked before the vector is allocated, so an announced size cannot claim more than
    // kMaxCopyData. The sender gets no answer, only a closed connection.
    if (magic != kMagic || size > kMaxCopyData) return;
    std::vector<uint8_t> bytes(size);
    if (size && !io_all(fd, bytes.data(), size, deadline, false)) return;
    int64_t result = handler_ ? int64_t(handler_(uintptr_t(kind), std::move(bytes))) : 0;
    io_all(fd, &result, sizeof result, Clock::now() + std::chrono::milliseconds(kServeTimeoutMs),
           true);
}

// The receiver sees this probe as a connection that closes before its head is complete, so serve
// returns without calling the handler.
bool window_exists(const std::string& title) {
    int fd = connect_to(title);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool send_copy_data(const std::string& title, uintptr_t data_kind, const void* data, uint32_t size,
                    intptr_t* result, int timeout_ms) {
    if (size > kMaxCopyData || (size && !data)) return false;
    int fd = connect_to(title);
    if (fd < 0) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t head[16];
    uint32_t magic = kMagic;
    uint64_t kind = data_kind;
    std::memcpy(head, &magic, 4);
    std::memcpy(head + 4, &kind, 8);
    std::memcpy(head + 12, &size, 4);
    int64_t answer = 0;
    // Stops at the first step that fails. A false result does not prove that the handler never
    // ran, since its answer may simply have come too late.
    bool ok = io_all(fd, head, sizeof head, deadline, true) &&
              (size == 0 || io_all(fd, const_cast<void*>(data), size, deadline, true)) &&
              io_all(fd, &answer, sizeof answer, deadline, false);
    ::close(fd);
    if (ok && result) *result = intptr_t(answer);
    return ok;
}

}  // namespace ipc
