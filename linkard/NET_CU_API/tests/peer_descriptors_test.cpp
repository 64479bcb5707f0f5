// The simulators the tests run in-process open every descriptor close-on-exec: a process the
// test starts meanwhile (the RTSP server, ffmpeg) inherits none of them, so a simulator that
// stops leaves its number refusing, and one brought back on it can bind it. One row per
// simulator: it is started, a client connects (and makes it open what a connection makes it
// open) and every descriptor it opened is looked at while the connection is served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_script_server.h"
#include "base/testing/wait_until.h"
#include "data_server.h"
#include "devsim.h"
#include "media_proxy.h"
#include "net/testing/open_sockets.h"
#include "onvif_sim.h"
#include "platform_server.h"
#include "record_server.h"
#include "vyrsim.h"

namespace {

using nettest::loopback;

// Descriptors of this process a program it starts would inherit.
std::set<int> inherited() {
    std::set<int> out;
    for (int fd : nettest::open_descriptors())
        if (fcntl(fd, F_GETFD) >= 0 && !nettest::close_on_exec(fd)) out.insert(fd);
    return out;
}

std::string what(int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "?";
}

uint16_t local_port(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0 ? ntohs(a.sin_port) : 0;
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A started simulator (whatever keeps it alive) and the port a client connects to.
struct Started {
    Started(std::shared_ptr<void> k, uint16_t p, std::string h = {})
        : keep(std::move(k)), port(p), hello(std::move(h)) {}
    std::shared_ptr<void> keep;
    uint16_t port = 0;
    // Sent once connected: what makes the simulator open the rest of a connection's
    // descriptors. Empty: nothing.
    std::string hello;
    // Called once connected; true when what the connection opens is open.
    std::function<bool()> opened = [] { return true; };
};

struct Row {
    const char* name;
    std::function<Started()> start;
};

const Row kRows[] = {
    {"device",
     [] {
         auto d = std::make_shared<devsim::Device>();
         const uint16_t port = d->start();
         return Started{d, port};
     }},
    {"data_server",
     [] {
         auto d = std::make_shared<devsim::DataServer>();
         const uint16_t port = d->start();
         return Started{d, port};
     }},
    {"platform",
     [] {
         auto p = std::make_shared<devsim::Platform>();
         const uint16_t port = p->start() ? p->query_port() : 0;
         return Started{p, port};
     }},
    {"record_server",
     [] {
         struct Both {
             devsim::Device device;
             devsim::RecordServer records{device};
         };
         auto b = std::make_shared<Both>();
         const uint16_t port = b->records.start();
         return Started{b, port};
     }},
    {"media_proxy",
     [] {
         // The proxy connects to its server as a request comes: the server is the test's.
         struct Both {
             Fd server{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
             Fd taken{-1};
             devsim::MediaProxy proxy;
         };
         auto b = std::make_shared<Both>();
         const sockaddr_in at = loopback(0);
         if (bind(b->server.fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
             listen(b->server.fd, 4) != 0)
             return Started{b, 0};
         const uint16_t port = b->proxy.start(local_port(b->server.fd), "h264");
         Started s{b, port, "OPTIONS rtsp://127.0.0.1/0/1/0/ RTSP/1.0\r\nCSeq: 1\r\n\r\n"};
         s.opened = [b] {
             pollfd p{b->server.fd, POLLIN, 0};
             if (b->taken.fd < 0 && poll(&p, 1, 0) == 1)
                 b->taken.fd = accept4(b->server.fd, nullptr, nullptr, SOCK_CLOEXEC);
             return b->taken.fd >= 0;
         };
         return s;
     }},
    {"onvif_camera",
     [] {
         auto sim = std::make_shared<OnvifSim>(OnvifSimConfig{});
         const uint16_t port = sim->start() ? uint16_t(sim->port()) : 0;
         return Started{sim, port, "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"};
     }},
    {"scripted_rtsp_server",
     [] {
         auto server = std::make_shared<script_rtsp::Server>(
             [](const script_rtsp::Request&) { return script_rtsp::Answer{}; });
         const uint16_t port = uint16_t(server->port);
         return Started{server, port, "OPTIONS rtsp://127.0.0.1/cam RTSP/1.0\r\nCSeq: 1\r\n\r\n"};
     }},
    {"vyr_device",
     [] {
         auto sim = std::make_shared<vyrsim::Sim>();
         const uint16_t port = sim->Start(vyrsim::Options{}) ? sim->options().xml_port : 0;
         return Started{sim, port};
     }},
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class PeerDescriptors : public ::testing::TestWithParam<Row> {};

TEST_P(PeerDescriptors, NoneIsInheritedByAProgramTheTestStarts) {
    const std::set<int> before = inherited();
    Started s = GetParam().start();
    ASSERT_NE(s.port, 0) << "the simulator did not start";
    const Fd client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = loopback(s.port);
    ASSERT_EQ(connect(client.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    if (!s.hello.empty()) {
        ASSERT_EQ(send(client.fd, s.hello.data(), s.hello.size(), MSG_NOSIGNAL),
                  ssize_t(s.hello.size()));
    }
    const uint16_t mine = local_port(client.fd);
    ASSERT_TRUE(base::testing::wait_until([&] {
        return !nettest::sockets_connected_to(mine).empty() && s.opened();
    })) << "the simulator never took the connection";
    for (int fd : inherited())
        EXPECT_TRUE(before.count(fd))
            << "descriptor " << fd << " (" << what(fd) << ") would be inherited";
}

INSTANTIATE_TEST_SUITE_P(Simulators, PeerDescriptors, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
