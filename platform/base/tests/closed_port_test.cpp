#include "base/testing/closed_port.h"
#include "base/testing/held_udp_port.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::testing::ClosedPort;
using base::testing::HeldUdpPort;

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Another socket on the number, bound with the options a server of some other test might set.
struct Binder {
    const char* name;
    bool reuse_address;
    bool reuse_port;
};

const Binder kBinders[] = {
    {"plain", false, false},
    {"SO_REUSEADDR", true, false},
    {"SO_REUSEADDR_and_SO_REUSEPORT", true, true},
};

void PrintTo(const Binder& b, std::ostream* os) { *os << b.name; }

struct Bound {
    int fd = -1;
    int error = 0;  // of the bind, 0 when it succeeded
    Bound(uint16_t port, const Binder& how, int type = SOCK_STREAM) {
        fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const int one = 1;
        if (how.reuse_address) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (how.reuse_port) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        const sockaddr_in a = loopback(port);
        error = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    }
    ~Bound() { close(fd); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
};

// 0 for a connection made, else the connect's errno. Loopback answers a connect to a port
// nobody listens on with a reset at once, so a blocking connect never waits here.
int connect_to(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    const int r = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    close(fd);
    return r;
}

class ClosedPortHeld : public ::testing::TestWithParam<Binder> {};

TEST_P(ClosedPortHeld, RefusesAndKeepsTheNumberUntilItGoes) {
    uint16_t port = 0;
    {
        const ClosedPort closed;
        port = closed.port();
        ASSERT_NE(port, 0);
        EXPECT_EQ(connect_to(port), ECONNREFUSED);
        const Bound other(port, GetParam());
        EXPECT_EQ(other.error, EADDRINUSE) << "another socket took the held number";
        EXPECT_EQ(connect_to(port), ECONNREFUSED);
    }
    const Bound after(port, GetParam());
    EXPECT_EQ(after.error, 0) << "the number stayed taken after the holder went";
}

// A server of the test comes and goes on the shared number; sockets that do not set
// SO_REUSEADDR still cannot bind it, between the server's runs as while it listens.
TEST(ClosedPortShared, AServerListensOnItAndItRefusesAgainOnceTheServerStops) {
    const ClosedPort held(ClosedPort::Share::with_server);
    const uint16_t port = held.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(connect_to(port), ECONNREFUSED);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        {
            const Bound server(port, kBinders[1]);
            ASSERT_EQ(server.error, 0) << "the test's server cannot bind the held number";
            ASSERT_EQ(listen(server.fd, 4), 0);
            EXPECT_EQ(connect_to(port), 0);
            EXPECT_EQ(Bound(port, kBinders[0]).error, EADDRINUSE);
        }
        EXPECT_EQ(connect_to(port), ECONNREFUSED);
        EXPECT_EQ(Bound(port, kBinders[0]).error, EADDRINUSE)
            << "the number was free while the server was stopped";
    }
}

// Another test's server takes its number with a bind of port 0. In a network namespace of the
// test's own whose range for such binds is 32 numbers, every one of them is bound in turn, with
// each binder's options: none of them is the held number, shared with a server or not (UDP:
// see held_udp_port.h for the binders a shared number is kept from).
TEST(ClosedPortRange, ABindOfPortZeroNeverGetsTheHeldNumber) {
    if (geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    struct Outcome {
        std::string row;
        uint16_t held = 0;
        int bound = 0;  // numbers the binds of port 0 got before the range ran out
        bool got_held = false;
        // UDP binds of port 0 that set SO_REUSEADDR share numbers among themselves: how many
        // they get is not told.
        bool counted = true;
    };
    std::vector<Outcome> outcomes;
    bool made = false;
    // A thread of its own: the namespace stays with that thread.
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        const int range = open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY | O_CLOEXEC);
        const char numbers[] = "40000 40031";
        const bool ranged = range >= 0 && write(range, numbers, sizeof numbers - 1) > 0;
        if (range >= 0) close(range);
        ifreq lo{};
        strcpy(lo.ifr_name, "lo");
        const int ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        made = ranged && ioctl(ctl, SIOCGIFFLAGS, &lo) == 0 &&
               (lo.ifr_flags |= IFF_UP, ioctl(ctl, SIOCSIFFLAGS, &lo) == 0);
        close(ctl);
        if (!made) return;
        auto bind_all = [&](std::string row, uint16_t held, const Binder& how, int type) {
            Outcome o;
            o.row = std::move(row);
            o.held = held;
            std::vector<std::unique_ptr<Bound>> taken;
            for (int i = 0; i < 64; ++i) {
                auto b = std::make_unique<Bound>(0, how, type);
                if (b->error != 0) break;
                sockaddr_in a{};
                socklen_t n = sizeof a;
                getsockname(b->fd, reinterpret_cast<sockaddr*>(&a), &n);
                o.got_held |= ntohs(a.sin_port) == o.held;
                taken.push_back(std::move(b));
            }
            o.bound = int(taken.size());
            o.counted = type == SOCK_STREAM || !how.reuse_address;
            outcomes.push_back(o);
        };
        for (ClosedPort::Share share : {ClosedPort::Share::none, ClosedPort::Share::with_server})
            for (const Binder& how : kBinders) {
                const ClosedPort held(share);
                bind_all(std::string(share == ClosedPort::Share::none ? "alone" : "shared") + ", " +
                             how.name,
                         held.port(), how, SOCK_STREAM);
            }
        // A shared UDP number is kept from binds of port 0 without SO_REUSEADDR only.
        for (const Binder& how : kBinders) {
            const HeldUdpPort held;
            bind_all(std::string("UDP alone, ") + how.name, held.port(), how, SOCK_DGRAM);
        }
        const HeldUdpPort shared(HeldUdpPort::Share::with_listeners);
        bind_all("UDP shared, plain", shared.port(), kBinders[0], SOCK_DGRAM);
    });
    worker.join();
    if (!made) GTEST_SKIP() << "cannot make a network namespace with a port range of its own";
    ASSERT_EQ(outcomes.size(), 3 * std::size(kBinders) + 1);
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.row);
        EXPECT_NE(o.held, 0);
        EXPECT_FALSE(o.got_held) << "a bind of port 0 got the held number " << o.held;
        if (o.counted) {
            EXPECT_EQ(o.bound, 31) << "the range's other numbers were not all given out";
        }
    }
}

// The UDP holder: a number no other socket binds while it lives, but for the test's listeners
// that set SO_REUSEADDR on a shared one; free again once it goes.
TEST(HeldUdpPort, KeepsTheNumberFromOtherSocketsButTheTestsListenersUntilItGoes) {
    for (HeldUdpPort::Share share : {HeldUdpPort::Share::none, HeldUdpPort::Share::with_listeners})
        for (const Binder& how : kBinders) {
            const bool shared = share == HeldUdpPort::Share::with_listeners;
            SCOPED_TRACE(std::string(shared ? "shared, " : "alone, ") + how.name);
            uint16_t port = 0;
            {
                const HeldUdpPort held(share);
                port = held.port();
                ASSERT_NE(port, 0);
                const Bound other(port, how, SOCK_DGRAM);
                EXPECT_EQ(other.error, shared && how.reuse_address ? 0 : EADDRINUSE);
            }
            EXPECT_EQ(Bound(port, how, SOCK_DGRAM).error, 0) << "the number stayed taken";
        }
}

INSTANTIATE_TEST_SUITE_P(Binders, ClosedPortHeld, ::testing::ValuesIn(kBinders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
