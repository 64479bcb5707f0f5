/*
 * Finds devices on the local network by UDP broadcast and hands their answers over as
 * "address|name|number" lines. search() opens a socket for each local IPv4 address not yet served
 * and sends the probes on the caller's thread, while a background thread polls the same sockets,
 * queues the answers and calls notify_, after which take_answers() empties the queue. mutex_
 * guards the socket list and the queue. thread_ is not under it, so search(), stop() and
 * destruction must not overlap. After stop(), another search() starts afresh.
 */
#include "lan_search.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "base/text_cut.h"

namespace plugra {

namespace {

constexpr char kProbeText[] = "search.....";
constexpr char kCameraKind[] = "IPCAMERA";
// The kind can fill bytes 13 to 59 and the name bytes 175 to 211, each ending early at a zero
// byte.
constexpr size_t kKindAt = 13, kKindMax = 47;
constexpr size_t kFlagAt = 164;
constexpr size_t kNameAt = 175, kNameMax = 37;
constexpr size_t kMaxSockets = 64;

// The zero-terminated text at `at` of at most `max` bytes, ending at the buffer's end.
std::string field(const uint8_t* buf, size_t at, size_t max) {
    const char* p = reinterpret_cast<const char*>(buf + at);
    size_t n = 0;
    while (n < max && at + n < kLanAnswerSize && p[n] != 0) ++n;
    return std::string(p, n);
}

// Keeps '|' free to separate the fields: that character, control characters and each byte that
// starts no valid UTF-8 character become '?', so "a|b" gives "a?b".
std::string printable(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t n = base::utf8_char(s.data() + i, s.size() - i);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7f || c == '|'))) {
            out += '?';
            i += n == 0 ? 1 : n;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> lan_probe() {
    std::vector<uint8_t> p(kLanProbeSize, 0);
    // sizeof counts the terminating zero, so 12 bytes are copied and kLanProbeSize must be at
    // least that.
    std::memcpy(p.data(), kProbeText, sizeof kProbeText);
    return p;
}

std::optional<std::string> lan_answer_text(const uint8_t* data, size_t len, in_addr sender) {
    if (len == 0) return std::nullopt;
    // A short datagram is padded with zeros, so its missing name reads as empty and its missing
    // flag as 0; a longer one is cut.
    uint8_t buf[kLanAnswerSize] = {};
    std::memcpy(buf, data, len < kLanAnswerSize ? len : kLanAnswerSize);
    if (field(buf, kKindAt, kKindMax) != kCameraKind) return std::nullopt;
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender, address, sizeof address);
    return std::string(address) + "|" + printable(field(buf, kNameAt, kNameMax)) + "|" +
           std::to_string(buf[kFlagAt]);
}

// The callback runs on the receiving thread and must not be empty, since calling an empty
// std::function throws.
CLanSearch::CLanSearch(std::function<void()> notify) : notify_(std::move(notify)) {}

CLanSearch::~CLanSearch() {
    stop();
    // The loop uses the members until it returns, so it is joined before they are destroyed.
    if (thread_.joinable()) thread_.join();
}

std::vector<uint32_t> CLanSearch::local_addresses() {
    std::vector<uint32_t> out;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) != 0) return out;
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        uint32_t a = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if ((a >> 24) == 127) continue;
        bool seen = false;
        for (uint32_t b : out) seen = seen || b == a;
        if (!seen) out.push_back(a);
    }
    freeifaddrs(ifs);
    return out;
}

void CLanSearch::search() {
    // A stopped loop may still be finishing its last round; it is joined without the lock, which
    // that round may need.
    if (thread_.joinable() && thread_.get_stop_token().stop_requested()) thread_.join();
    if (!thread_.joinable())
        thread_ = std::jthread([this](std::stop_token st) { receive_loop(st); });

    const std::vector<uint32_t> addresses = local_addresses();
    {
        std::lock_guard lock(mutex_);
        // Closed entries go first, so that they neither count towards kMaxSockets nor reach
        // getsockname().
        std::erase_if(sockets_, [](const Entry& e) { return e.fd < 0; });
        for (uint32_t a : addresses) {
            bool served = false;
            for (const Entry& e : sockets_) {
                sockaddr_in bound{};
                socklen_t len = sizeof bound;
                if (getsockname(e.fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0 &&
                    ntohl(bound.sin_addr.s_addr) == a)
                    served = true;
            }
            if (served || sockets_.size() >= kMaxSockets) continue;
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            int on = 1;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(a);
            // Sending to the broadcast address is refused without SO_BROADCAST. The port stays 0,
            // so the system picks a free one.
            if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                close(fd);
                continue;
            }
            sockets_.push_back({fd, a});
        }
    }

    // One probe per socket, 50 ms apart; the lock is not held while waiting.
    const std::vector<uint8_t> probe = lan_probe();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kLanSearchPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The wait comes before the end check, so three sockets take four waits, about 200 ms.
    for (size_t i = 0;; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex_);
        if (i >= sockets_.size()) break;
        if (sockets_[i].fd < 0) continue;
        (void)sendto(sockets_[i].fd, probe.data(), probe.size(), MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

// Entries stay in the list with fd -1, because erasing them would shift the indexes search() is
// sending by.
void CLanSearch::close_all_locked() {
    for (Entry& e : sockets_) {
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
    }
}

// Does not wait for the thread, so notify_ may call it. Answers already queued remain for
// take_answers().
void CLanSearch::stop() {
    thread_.request_stop();
    std::lock_guard lock(mutex_);
    close_all_locked();
}

std::vector<std::string> CLanSearch::take_answers() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

size_t CLanSearch::open_sockets() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Entry& e : sockets_) n += e.fd >= 0;
    return n;
}

bool CLanSearch::thread_running() const {
    return thread_.joinable() && !thread_.get_stop_token().stop_requested();
}

void CLanSearch::receive_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<pollfd> set;
        {
            // The descriptors are copied so that poll() waits without the lock; a socket added
            // meanwhile joins the next round.
            std::lock_guard lock(mutex_);
            for (const Entry& e : sockets_)
                if (e.fd >= 0 && set.size() < kMaxSockets) set.push_back({e.fd, POLLIN, 0});
        }
        if (set.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (poll(set.data(), set.size(), 100) <= 0) continue;
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            for (const pollfd& p : set) {
                // POLLERR is let through because recvfrom() then reports the socket's pending
                // error.
                if (!(p.revents & (POLLIN | POLLERR))) continue;
                // The socket may have been closed (and its number reused) since the poll:
                // only a socket still in the list is read.
                Entry* e = nullptr;
                for (Entry& x : sockets_)
                    if (x.fd == p.fd) e = &x;
                if (!e) continue;
                uint8_t buf[kLanAnswerSize] = {};
                sockaddr_in from{};
                socklen_t from_len = sizeof from;
                // The lock is held here, so the read must not block, even if the number now
                // belongs to a newer socket with nothing to read.
                ssize_t n = recvfrom(e->fd, buf, sizeof buf, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EINTR) continue;
                    // Any other error gives up this socket; the next search() can open a new one
                    // for its address.
                    close(e->fd);
                    e->fd = -1;
                    continue;
                }
                if (from.sin_family != AF_INET) continue;
                if (auto text = lan_answer_text(buf, size_t(n), from.sin_addr)) {
                    // Answers beyond 1024 are dropped, yet notify_ is still called so that the
                    // queue gets emptied.
                    if (queue_.size() < 1024) queue_.push_back(std::move(*text));
                    queued = true;
                }
            }
        }
        // Called once per round and after the lock is released, so the callback can call
        // take_answers(). It must not destroy this object, as the thread would then join itself.
        if (queued) notify_();
    }
}

}  // namespace plugra
