/*
 * Moves bytes over one socket descriptor and runs a session's polling thread. The timed reads and
 * sends try the call first without blocking, then poll in short slices until a deadline, loading
 * fd_ afresh on each round so that a Close on another thread is noticed. A descriptor comes from
 * ConnectStart, whose outcome PollConnect tells, or ready-made through Attach. The thread half
 * loops over Poll while holding a reference to its owner, until StopThread asks the loop to end.
 */
#include "vx_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/net_connect.h"
#include "vx_util.h"

namespace brisel {

// The descriptor stays local until the connect has begun, so a refused argument or a failed start
// leaves fd_ at -1. True means only that the connect is under way.
bool VxSock::ConnectStart(uint32_t ip, int port) {
    Close();
    if (port <= 0 || port > 65535 || ip == 0) return false;
    int fd = net::tcp_socket();
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(ip);
    if (net::connect_begin(fd, a) < 0) {
        close(fd);
        return false;
    }
    fd_.store(fd);
    return true;
}

int VxSock::PollConnect(int wait_ms) {
    int fd = fd_.load();
    if (fd < 0) return -1;
    int r = net::connect_wait(fd, wait_ms);
    return r < 0 ? -1 : r;
}

// An error or hang-up also makes poll return above 0, so true does not promise bytes; the next
// read tells which it was.
bool VxSock::WaitReadable(int ms) {
    int fd = fd_.load();
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// The deadline covers the whole length, not each piece. On -1 the bytes already read are gone from
// the socket, so the caller has lost its place in the stream.
int VxSock::RecvExact(void* buf, size_t len, int timeout_ms) {
    uint8_t* out = static_cast<uint8_t*>(buf);
    size_t got = 0;
    uint64_t deadline = vx_tick() + uint64_t(timeout_ms);
    while (got < len) {
        int fd = fd_.load();
        if (fd < 0) return -1;
        ssize_t n = recv(fd, out + got, len - got, MSG_DONTWAIT);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n == 0) return -1;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        uint64_t now = vx_tick();
        if (now >= deadline) return -1;
        pollfd p{fd, POLLIN, 0};
        // With 1200 ms left this waits 50 and loops; with 30 left it waits 30.
        poll(&p, 1, int(deadline - now < 50 ? deadline - now : 50));
    }
    return int(len);
}

int VxSock::RecvSome(void* buf, size_t cap) {
    int fd = fd_.load();
    if (fd < 0) return -1;
    ssize_t n = recv(fd, buf, cap, MSG_DONTWAIT);
    if (n > 0) return int(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // An end of stream (recv gives 0) lands here too, which keeps 0 free to mean that nothing has
    // come yet.
    return -1;
}

int VxSock::Send(const void* data, size_t len, int timeout_ms) {
    std::lock_guard<std::mutex> guard(send_mutex_);
    return SendLocked(data, len, timeout_ms);
}

int VxSock::SendBuilt(const std::function<std::vector<uint8_t>()>& message, int timeout_ms) {
    std::lock_guard<std::mutex> guard(send_mutex_);
    std::vector<uint8_t> m = message();
    if (m.empty()) return -1;
    return SendLocked(m.data(), m.size(), timeout_ms);
}

// The caller holds send_mutex_, which keeps a message whole when the buffer takes it in parts. A
// -1 may follow a partial send, leaving the peer with a cut message.
int VxSock::SendLocked(const void* data, size_t len, int timeout_ms) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    uint64_t deadline = vx_tick() + uint64_t(timeout_ms);
    while (sent < len) {
        int fd = fd_.load();
        if (fd < 0) return -1;
        ssize_t n = send(fd, p + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        uint64_t now = vx_tick();
        if (now >= deadline) return -1;
        pollfd q{fd, POLLOUT, 0};
        poll(&q, 1, int(deadline - now < 50 ? deadline - now : 50));
    }
    return int(len);
}

bool VxSock::SendTo(const void* data, size_t len, uint32_t ip, int port) {
    std::lock_guard<std::mutex> guard(send_mutex_);
    int fd = fd_.load();
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(ip);
    return sendto(fd, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           ssize_t(len);
}

void VxSock::Shutdown() {
    std::lock_guard<std::mutex> guard(close_mutex_);
    int fd = fd_.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void VxSock::Close() {
    std::lock_guard<std::mutex> closing(close_mutex_);
    // A send waiting on a full buffer ends at once instead of holding the close.
    int fd = fd_.load();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(send_mutex_);
    // The exchange lets a repeated Close find -1 and do nothing.
    fd = fd_.exchange(-1);
    if (fd >= 0) close(fd);
}

void VxSock::SetBuffers(int rcv, int snd) {
    int fd = fd_.load();
    if (fd < 0) return;
    if (rcv > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    if (snd > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
}

void VxSock::Attach(int fd) {
    Close();
    fd_.store(fd);
}

base::ThreadCount& vx_threads() {
    static base::ThreadCount* threads = new base::ThreadCount;  // used by threads at exit
    return *threads;
}

VxThread::~VxThread() { vx_threads().stop(thread_); }

// The owner must already be held by a shared_ptr, or shared_from_this throws. A thread already
// there counts as success.
bool VxThread::StartThread() {
    std::lock_guard<std::mutex> guard(thread_mutex_);
    if (thread_.joinable()) return true;
    std::shared_ptr<VxThread> self = shared_from_this();
    try {
        thread_ = std::jthread([self](std::stop_token stop) {
            // Stored here as well as by the starter: the first Poll may run before the starter
            // gets that far, and OnOwnThread must already be right in it.
            self->id_.store(std::this_thread::get_id());
            while (!stop.stop_requested()) self->Poll();
        });
    } catch (...) {
        return false;
    }
    id_.store(thread_.get_id());
    return true;
}

// The thread is moved out under the lock and joined outside it. A second caller finds thread_
// empty and returns at once, without waiting for the first one's join.
void VxThread::StopThread() {
    std::jthread t;
    {
        std::lock_guard<std::mutex> guard(thread_mutex_);
        thread_.request_stop();
        t = std::move(thread_);
    }
    if (!t.joinable()) return;
    // Joined also on the event thread, inside a callback: the session's close goes on with its
    // sockets once the thread is out, and no session thread waits for the event thread (their
    // closes from a callback run beside, vx_release).
    if (t.get_id() == std::this_thread::get_id())
        vx_threads().keep(std::move(t));
    else
        t.join();
}

}  // namespace brisel
