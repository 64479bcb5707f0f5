/*
 * Finds the process behind a loopback TCP connection in two stages. A netlink query turns the
 * connection's two addresses into the inode and owner of the peer's socket; then the descriptor
 * links under /proc are compared with that inode. The first stage decides how much the second can
 * do: without an inode there is nothing to search for, and the owner's uid narrows the search. A
 * search that finds no process still returns the uid.
 */
#include "net_local_peer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace net {

namespace {

// The defaults stand for "not found": each early return of peer_socket hands them back unchanged.
struct PeerSocket {
    uid_t uid = uid_t(-1);
    unsigned long inode = 0;  // 0: no process holds it
};

// The socket whose local end is `peer` and whose remote end is `local`, from the kernel's
// table by its four parts.
PeerSocket peer_socket(const sockaddr_storage& local, const sockaddr_storage& peer) {
    PeerSocket found;
    if (local.ss_family != peer.ss_family) return found;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = uint8_t(local.ss_family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // The ports and addresses as the kernel's table keeps them (network order).
    auto ends = [&](uint16_t local_port, uint16_t peer_port, const void* local_addr,
                    const void* peer_addr, size_t addr_size) {
        // The query is put from the peer's side, so the ends are swapped. With our end at port
        // 8080 and the peer's at 50000, it asks for source 50000 and destination 8080; unswapped,
        // it would describe our own socket.
        ask.req.id.idiag_sport = peer_port;
        ask.req.id.idiag_dport = local_port;
        memcpy(ask.req.id.idiag_src, peer_addr, addr_size);
        memcpy(ask.req.id.idiag_dst, local_addr, addr_size);
    };
    if (local.ss_family == AF_INET) {
        const auto& l = reinterpret_cast<const sockaddr_in&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
        ends(l.sin_port, p.sin_port, &l.sin_addr, &p.sin_addr, sizeof l.sin_addr);
    } else if (local.ss_family == AF_INET6) {
        const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
        ends(l.sin6_port, p.sin6_port, &l.sin6_addr, &p.sin6_addr, sizeof l.sin6_addr);
    } else {
        return found;
    }
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return found;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof ask)) {
        // The kernel answers within the send: the answer waits already, nothing blocks.
        alignas(nlmsghdr) char buf[8192];
        const ssize_t n = recv(nl, buf, sizeof buf, MSG_DONTWAIT);
        const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
        // The lengths are checked before the payload is read. An error reply has another message
        // type, so it leaves the inode at 0.
        if (n >= ssize_t(sizeof(nlmsghdr)) && h->nlmsg_len <= size_t(n) &&
            h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            found.uid = m->idiag_uid;
            found.inode = m->idiag_inode;
        }
    }
    close(nl);
    return found;
}

// Whether the process holds a descriptor of the socket (its link reads "socket:[inode]"; the
// link is read, never followed).
bool holds(int proc, pid_t pid, const std::string& link) {
    char path[32];
    snprintf(path, sizeof path, "%d/fd", int(pid));
    const int dir = openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it directly.
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return false;
    }
    bool found = false;
    char target[64];
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target);
        // readlinkat writes no terminating zero, so the length is compared first. Matching the
        // whole text also keeps inode 123 from matching 1234.
        if (n == ssize_t(link.size()) && memcmp(target, link.data(), link.size()) == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

LocalPeer local_peer(int fd, std::span<const pid_t> likely) {
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
        return {};
    const PeerSocket s = peer_socket(local, peer);
    if (s.inode == 0) return {};
    LocalPeer result;
    result.uid = s.uid;
    DIR* d = opendir("/proc");
    if (!d) return result;
    // This descriptor belongs to the stream and is the base for the relative paths below, so the
    // stream stays open until the search ends.
    const int proc = dirfd(d);
    const std::string link = "socket:[" + std::to_string(s.inode) + "]";
    for (const pid_t pid : likely)
        if (pid > 0 && holds(proc, pid, link)) {
            result.pid = pid;
            break;
        }
    while (result.pid == 0) {
        const dirent* e = readdir(d);
        if (!e) break;
        char* end = nullptr;
        const long pid = strtol(e->d_name, &end, 10);
        // Keeps only names that are wholly a positive number: "412" passes, "self" parses as 0 and
        // is skipped.
        if (pid <= 0 || *end != '\0') continue;
        // These were already looked into above, whoever owns them; a second look would only repeat
        // the work.
        if (std::find(likely.begin(), likely.end(), pid_t(pid)) != likely.end()) continue;
        struct stat st;
        // Only the owner's processes are looked into: they hold the owner's sockets, as a rule
        // (another user's could not be read).
        if (fstatat(proc, e->d_name, &st, 0) != 0 || st.st_uid != s.uid) continue;
        if (holds(proc, pid_t(pid), link)) result.pid = pid_t(pid);
    }
    closedir(d);
    return result;
}

}  // namespace net
