// Every TCP listener of the test peers listens with the system's largest queue: a loaded
// parallel run connects to a peer faster than its accept loop takes the connections, and
// connects beyond a short queue are dropped and sent again only a second or more later, past
// the time-outs of the clients under test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../cloudsim/server.h"
#include "../cloudsim/service.h"
#include "../cloudsim/test_pki.h"
#include "../devsim/data_server.h"
#include "../devsim/devsim.h"
#include "../devsim/media_proxy.h"
#include "../devsim/platform_server.h"
#include "../devsim/record_server.h"
#include "../kirosim/sim_cloud.h"
#include "../onvifsim/onvif_sim.h"
#include "../vyrsim/vyrsim.h"
#include "base/testing/process_counts.h"
#include "base/testing/process_memory.h"
#include "base/testing/wait_until.h"
#include "net/testing/open_sockets.h"

namespace {

// SOMAXCONN as the system cuts it down (net.core.somaxconn).
int largest_queue() {
    int limit = SOMAXCONN;
    std::ifstream f("/proc/sys/net/core/somaxconn");
    f >> limit;
    return std::min(limit, SOMAXCONN);
}

struct Row {
    const char* what;
    // Starts the peer, kept running by `keep`; the ports it listens on (none: not started).
    std::function<std::vector<uint16_t>(std::shared_ptr<void>& keep)> start;
};

template <class T>
T& kept(std::shared_ptr<void>& keep, std::shared_ptr<T> made) {
    keep = made;
    return *made;
}

// Every TCP listener kind of the peers, started.
std::vector<Row> listeners() {
    return {
        {"devsim device",
         [](std::shared_ptr<void>& keep) {
             return std::vector<uint16_t>{kept(keep, std::make_shared<devsim::Device>()).start()};
         }},
        {"devsim record server",
         [](std::shared_ptr<void>& keep) {
             struct Peer {
                 devsim::Device device;
                 devsim::RecordServer server{device};
             };
             return std::vector<uint16_t>{kept(keep, std::make_shared<Peer>()).server.start()};
         }},
        {"devsim RTSP front",
         [](std::shared_ptr<void>& keep) {
             return std::vector<uint16_t>{
                 kept(keep, std::make_shared<devsim::MediaProxy>()).start(1, "live")};
         }},
        {"devsim data server",
         [](std::shared_ptr<void>& keep) {
             return std::vector<uint16_t>{
                 kept(keep, std::make_shared<devsim::DataServer>()).start()};
         }},
        {"devsim platform",
         [](std::shared_ptr<void>& keep) {
             auto& p = kept(keep, std::make_shared<devsim::Platform>());
             if (!p.start()) return std::vector<uint16_t>{};
             return std::vector<uint16_t>{p.query_port(), p.login_port()};
         }},
        {"kirosim listener",
         [](std::shared_ptr<void>& keep) {
             kirosim::LookupServer::Config config;
             config.listen = {kirosim::ip_of("127.0.0.1"), 0};
             auto& s = kept(keep, std::make_shared<kirosim::LookupServer>(config));
             if (!s.Start()) return std::vector<uint16_t>{};
             return std::vector<uint16_t>{s.Address().port};
         }},
        {"cloudsim server",
         [](std::shared_ptr<void>& keep) {
             struct Peer {
                 cloudsim::TestPki pki;
                 cloudsim::Service service;
                 cloudsim::Server server{service, pki.issue("IP:127.0.0.1")};
             };
             return std::vector<uint16_t>{kept(keep, std::make_shared<Peer>()).server.port()};
         }},
    };
}

TEST(PeerListeners, ListenWithTheSystemsLargestQueue) {
    const int largest = largest_queue();
    for (const Row& row : listeners()) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<void> keep;
        const std::vector<uint16_t> ports = row.start(keep);
        ASSERT_FALSE(ports.empty());
        for (uint16_t port : ports) {
            ASSERT_NE(port, 0);
            EXPECT_EQ(nettest::listen_queue_of(port), largest) << "port " << port;
        }
    }
}

size_t running_threads() { return base::testing::running_threads().size(); }

// A connection served on a thread of its own: connected and closed at once, as a client that
// gives up does.
bool connect_and_close(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Every peer that serves a connection on a thread of its own joins that thread once the
// connection ended, not at its stop: an ended thread that is never joined keeps its stack
// (8 MiB of address space and the pages it touched), and a test process that starts and stops
// the library against in-process peers grew by one such stack for every connection it ever made
// (the library's memory test, linkard_netcu). Rows: every listener kind above, and the Vyr and
// ONVIF simulators'. 30 connections a port; afterwards no more stacks are kept than glibc's
// cache of joined threads' stacks and the last connection's thread (joined when the next comes)
// once the first 30 have ended.
TEST(PeerConnections, EachThreadIsJoinedOnceItsConnectionEnded) {
    std::vector<Row> rows = listeners();
    rows.push_back({"vyrsim", [](std::shared_ptr<void>& keep) {
                        auto& sim = kept(keep, std::make_shared<vyrsim::Sim>());
                        if (!sim.Start(vyrsim::Options{})) return std::vector<uint16_t>{};
                        const vyrsim::Options& o = sim.options();
                        return std::vector<uint16_t>{uint16_t(o.xml_port), uint16_t(o.bin_port),
                                                     uint16_t(o.xml_talk_port),
                                                     uint16_t(o.bin_data_port)};
                    }});
    rows.push_back({"onvifsim", [](std::shared_ptr<void>& keep) {
                        OnvifSimConfig config;
                        config.host = "127.0.0.1";
                        auto& sim = kept(keep, std::make_shared<OnvifSim>(config));
                        if (!sim.start()) return std::vector<uint16_t>{};
                        return std::vector<uint16_t>{uint16_t(sim.port())};
                    }});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::shared_ptr<void> keep;
        const std::vector<uint16_t> ports = row.start(keep);
        ASSERT_FALSE(ports.empty());
        const int before = base::testing::stacks_kept();
        const size_t threads = running_threads();
        for (int i = 0; i < 30; ++i)
            for (uint16_t port : ports) ASSERT_TRUE(connect_and_close(port)) << "port " << port;
        // Once the connections' threads have ended, the next connection's start joins them.
        EXPECT_TRUE(base::testing::wait_until([&] { return running_threads() <= threads; }));
        for (uint16_t port : ports) ASSERT_TRUE(connect_and_close(port)) << "port " << port;
        int kept = 0;
        EXPECT_TRUE(base::testing::wait_until([&] {
            kept = base::testing::stacks_kept();
            return kept <= before + base::testing::kStackCache + int(ports.size());
        })) << kept - before
            << " more thread stacks kept after " << 31 * ports.size() << " connections";
    }
}

}  // namespace
