#pragma once
// The process at the other end of a TCP connection made on this machine (over loopback).
//
// TCP has no peer credentials (SO_PEERCRED answers for Unix sockets only), so the other end
// is found as `ss -p` finds it: the kernel's socket table, asked for the one socket whose
// local address is the connection's remote one and the other way round (sock_diag, an exact
// lookup: no table that a flood of connections makes long is read), gives the peer socket's
// inode and owner; the process is the one holding a descriptor of that inode
// (/proc/<pid>/fd). Processes in `likely` are looked into first, then every process of the
// socket's owner. A process the caller may not look into (another user's, one that made
// itself undumpable) is not found: the owner is still known. A socket that no process holds
// any more (its peer closed it) has no owner.
#include <sys/types.h>

#include <span>

namespace net {

struct LocalPeer {
    pid_t pid = 0;          // 0: no process found
    uid_t uid = uid_t(-1);  // the owner of the peer's socket; -1: no such socket held
    bool operator==(const LocalPeer&) const = default;
};

// The peer of the connected TCP socket `fd` (IPv4 or IPv6), when it is on this machine.
LocalPeer local_peer(int fd, std::span<const pid_t> likely = {});

}  // namespace net
