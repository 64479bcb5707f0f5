#include "net/net_connect.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "base/testing/closed_port.h"
#include "net/testing/open_sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

using nettest::loopback;

// A TCP socket bound to a free loopback port, listening with `backlog`.
struct Peer {
    int fd = -1;
    sockaddr_in at{};
    explicit Peer(int backlog) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        at = loopback(0);
        socklen_t len = sizeof at;
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            ADD_FAILURE() << "no loopback port";
        if (listen(fd, backlog) != 0) ADD_FAILURE() << "no listen";
    }
    ~Peer() { close(fd); }
};

int open_descriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
}

long elapsed_ms(Clock::time_point since) {
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

enum class PeerKind { Listening, ClosedPort, FullBacklog };

struct ConnectCase {
    const char* name;
    PeerKind peer;
    int timeout_ms;
    int result;  // 0: a connected socket
};

const ConnectCase kCases[] = {
    {"listening peer", PeerKind::Listening, 5000, 0},
    {"closed port", PeerKind::ClosedPort, 5000, -ECONNREFUSED},
    // Linux drops the SYN of a connect to a listener whose accept queue is full: the peer
    // never answers, as a host behind a silent firewall.
    {"full backlog", PeerKind::FullBacklog, 300, -ETIMEDOUT},
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class Connect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(Connect, GivesACloseOnExecSocketOrTheReasonAndLeavesNothingOpen) {
    const ConnectCase& c = GetParam();
    const base::testing::ClosedPort closed;
    Peer peer(0);
    const sockaddr_in to = c.peer == PeerKind::ClosedPort ? loopback(closed.port()) : peer.at;
    std::vector<int> fillers;
    if (c.peer == PeerKind::FullBacklog) {
        // Backlog 0 keeps one finished connection; the next one waits for ever.
        for (int i = 0; i < 4; ++i) {
            int f = net::connect_tcp(peer.at, 300);
            if (f < 0) break;
            fillers.push_back(f);
        }
        ASSERT_FALSE(fillers.empty());
    }
    const int before = open_descriptors();
    auto t0 = Clock::now();
    int fd = net::connect_tcp(to, c.timeout_ms);
    long took = elapsed_ms(t0);
    if (c.result == 0) {
        ASSERT_GE(fd, 0) << -fd;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        int accepted = accept4(peer.fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(accepted, 0) << "the peer has the connection";
        close(accepted);
        close(fd);
    } else {
        EXPECT_EQ(fd, c.result);
        EXPECT_EQ(open_descriptors(), before) << "a failed connect left a socket open";
    }
    if (c.result == -ETIMEDOUT) {
        EXPECT_GE(took, c.timeout_ms);
        EXPECT_LT(took, 30000) << "the time limit was not kept";
    }
    for (int f : fillers) close(f);
}

INSTANTIATE_TEST_SUITE_P(Cases, Connect, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == ' ') ch = '_';
    return n;
});

// The event-loop form: a started connect is polled with no wait, then with one.
TEST(ConnectBegin, AStartedConnectIsWaitedForInSteps) {
    Peer peer(4);
    int fd = net::tcp_socket();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    // Connected at once (0), or under way (1) and connected after the wait.
    int r = net::connect_begin(fd, peer.at);
    if (r == 1) r = net::connect_wait(fd, 5000) == 1 ? 0 : -1;
    EXPECT_EQ(r, 0);
    close(fd);

    const base::testing::ClosedPort closed;
    fd = net::tcp_socket();
    r = net::connect_begin(fd, loopback(closed.port()));
    if (r == 1) r = net::connect_wait(fd, 5000);
    EXPECT_EQ(r, -ECONNREFUSED);
    close(fd);
}

}  // namespace
