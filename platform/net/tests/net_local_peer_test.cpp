#include "net/net_local_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/testing/other_user.h"
#include "base/testing/peer_process.h"
#include "net/testing/open_sockets.h"

namespace {

using nettest::loopback;

// A loopback listener on a free port.
struct Listener {
    int fd = -1;
    sockaddr_in at{};
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        at = loopback(0);
        socklen_t len = sizeof at;
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0 || listen(fd, 8) != 0)
            ADD_FAILURE() << "no loopback listener";
    }
    ~Listener() { close(fd); }
    // The next connection, within 30 s (a loaded machine); -1 when none came.
    int take() const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

int connect_to(const sockaddr_in& at) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A child process that runs `connect` (which makes its end of a connection, or fails) and then
// waits until `release` is called (or the test ends).
struct Child {
    pid_t pid = -1;
    int go[2] = {-1, -1}, said[2] = {-1, -1};
    explicit Child(const std::function<bool()>& connect) {
        if (pipe2(go, O_CLOEXEC) != 0 || pipe2(said, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid != 0) {
            close(go[0]);
            close(said[1]);
            return;
        }
        base::testing::die_with_parent(parent);
        close(go[1]);
        close(said[0]);
        const char ok = connect() ? 'y' : 'n';
        if (write(said[1], &ok, 1) != 1) _exit(2);
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    // Whether the child made its end.
    bool made() const {
        pollfd p{said[0], POLLIN, 0};
        char c = 0;
        return poll(&p, 1, 30000) == 1 && read(said[0], &c, 1) == 1 && c == 'y';
    }
    ~Child() {
        close(go[1]);
        close(said[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

// Who holds the other end of a loopback connection: this process, another one (found by
// looking into every process of its owner, or into the likely ones first), a process of
// another user; nobody when the peer closed its end, and nothing for what is no TCP connection.
TEST(LocalPeer, TheProcessAtTheOtherEnd) {
    const Listener listener;
    {
        SCOPED_TRACE("a connection of this process");
        const int mine = connect_to(listener.at), taken = listener.take();
        EXPECT_EQ(net::local_peer(taken), (net::LocalPeer{getpid(), getuid()}));
        // From either end: the other end is ours too.
        EXPECT_EQ(net::local_peer(mine), (net::LocalPeer{getpid(), getuid()}));
        close(mine);
        close(taken);
    }
    const bool root = getuid() == 0;
    const struct {
        const char* what;
        bool needs_root;
        uid_t uid;    // the child's user
        bool closes;  // the child closes its end before the connection is looked at
        bool likely;  // the child is named as likely
    } rows[] = {
        {"another process", false, getuid(), false, false},
        {"another process, named as likely", false, getuid(), false, true},
        {"a process of another user", true, base::testing::kOtherUser, false, false},
        {"a peer that closed its end", false, getuid(), true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs_root && !root) {
            fprintf(stderr, "not run (not root): %s\n", row.what);
            continue;
        }
        Child child([&] {
            if (row.uid != getuid() && setuid(row.uid) != 0) return false;
            const int s = connect_to(listener.at);
            if (s >= 0 && row.closes) close(s);
            return s >= 0;
        });
        ASSERT_GT(child.pid, 0);
        if (!child.made()) {
            fprintf(stderr, "not run (the child could not become user %u): %s\n", unsigned(row.uid),
                    row.what);
            continue;
        }
        const int taken = listener.take();
        ASSERT_GE(taken, 0);
        const std::vector<pid_t> likely = {getpid(), child.pid};
        const net::LocalPeer got =
            row.likely ? net::local_peer(taken, likely) : net::local_peer(taken);
        const net::LocalPeer want =
            row.closes ? net::LocalPeer{} : net::LocalPeer{child.pid, row.uid};
        EXPECT_EQ(got, want);
        close(taken);
    }
    {
        SCOPED_TRACE("no TCP connection");
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        EXPECT_EQ(net::local_peer(pair[0]), net::LocalPeer{});
        EXPECT_EQ(net::local_peer(listener.fd), net::LocalPeer{});
        close(pair[0]);
        close(pair[1]);
    }
}

}  // namespace
