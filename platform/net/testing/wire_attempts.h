// Test helpers (header only) for counting what a client sends towards a peer, on the wire:
// the test process moves into a network namespace of its own, with loopback only, and a
// packet socket on its loopback counts the connects (TCP SYNs, each attempt once however
// often the kernel repeats it) and the datagrams that reach each port. A peer that refuses
// (nothing listens: a reset, or an ICMP unreachable for UDP) or never answers (a listener
// whose queue is full drops the SYN) cannot count the attempts itself; the wire can.
//
// enter_own_network() must run while the process has a single thread (a global test
// environment's SetUp, before any library starts one): threads started afterwards live in
// the namespace, and every port number of 127.0.0.1 is the test's own. Needs root
// (CAP_SYS_ADMIN and CAP_NET_RAW); a test skips with the reason otherwise.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nettest {

inline int thread_count_of_process() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++n;
    if (d) closedir(d);
    return n;
}

// Moves the process into a new network namespace and brings its loopback up. "" on success,
// else why not (the process stays where it was).
inline std::string enter_own_network() {
    if (geteuid() != 0) return "needs root for a network namespace of its own";
    if (thread_count_of_process() != 1)
        return "threads run already: they would stay in the old namespace";
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + strerror(errno);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &r) == 0 &&
              (r.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(fd, SIOCSIFFLAGS, &r) == 0);
    if (fd >= 0) close(fd);
    return up ? "" : std::string("loopback not up: ") + strerror(errno);
}

// Counts, per destination port of loopback, TCP connects (distinct SYNs: source port and
// sequence number) and UDP datagrams, from its construction or the last reset() on.
class WireAttempts {
public:
    WireAttempts() {
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd_ < 0) return;
        // UDP datagrams and TCP segments with SYN and without ACK; nothing else is copied.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 5),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13),
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog prog{sizeof code / sizeof code[0], code};
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = int(if_nametoindex("lo"));
        int size = 4 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0 ||
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
            bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        reader_ = std::thread([this] { Read(); });
    }
    ~WireAttempts() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
    }
    WireAttempts(const WireAttempts&) = delete;
    WireAttempts& operator=(const WireAttempts&) = delete;

    bool ok() const { return fd_ >= 0; }
    void reset() {
        std::lock_guard<std::mutex> g(lock_);
        syns_.clear();
        datagrams_.clear();
        times_.clear();
        since_ = std::chrono::steady_clock::now();
    }
    // When each connect to `port` was first seen, in ms since the construction or reset().
    std::vector<int64_t> connect_times(uint16_t port) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = times_.find(port);
        return it == times_.end() ? std::vector<int64_t>() : it->second;
    }
    int connects(uint16_t port) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = syns_.find(port);
        return it == syns_.end() ? 0 : int(it->second.size());
    }
    int datagrams(uint16_t port) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = datagrams_.find(port);
        return it == datagrams_.end() ? 0 : it->second;
    }

private:
    void Read() {
        uint8_t p[256];
        while (!stop_) {
            pollfd w{fd_, POLLIN, 0};
            if (poll(&w, 1, 100) <= 0) continue;
            sockaddr_ll from{};
            socklen_t fl = sizeof from;
            ssize_t n =
                recvfrom(fd_, p, sizeof p, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n < 20 || from.sll_pkttype == PACKET_OUTGOING) continue;
            size_t ihl = size_t(p[0] & 0x0F) * 4;
            if (ihl < 20 || size_t(n) < ihl + 8) continue;
            const uint8_t* l4 = p + ihl;
            uint16_t sport = uint16_t(l4[0] << 8 | l4[1]), dport = uint16_t(l4[2] << 8 | l4[3]);
            std::lock_guard<std::mutex> g(lock_);
            if (p[9] == IPPROTO_UDP) {
                ++datagrams_[dport];
            } else {
                uint32_t seq = uint32_t(l4[4]) << 24 | uint32_t(l4[5]) << 16 |
                               uint32_t(l4[6]) << 8 | uint32_t(l4[7]);
                if (syns_[dport].insert({sport, seq}).second)
                    times_[dport].push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - since_)
                                                .count());
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex lock_;
    std::map<uint16_t, std::set<std::pair<uint16_t, uint32_t>>> syns_;                // lock_
    std::map<uint16_t, int> datagrams_;                                               // lock_
    std::map<uint16_t, std::vector<int64_t>> times_;                                  // lock_
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();  // lock_
};

}  // namespace nettest
