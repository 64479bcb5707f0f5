// Every TCP listener of the test peers listens with the system's largest queue: a loaded
// parallel run connects to a peer faster than its accept loop takes the connections, and
// connects beyond a short queue are dropped and sent again only a second or more later, past
// the time-outs of the clients under test.
#include <sys/socket.h>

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

TEST(PeerListeners, ListenWithTheSystemsLargestQueue) {
    const Row rows[] = {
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
    const int largest = largest_queue();
    for (const Row& row : rows) {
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

}  // namespace
