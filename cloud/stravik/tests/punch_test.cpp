// Hole punching and reliable UDP against hand-driven peers on loopback.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/byte_reader.h"
#include "base/testing/held_udp_port.h"
#include "kiro_conn_msg.h"
#include "kiro_punch.h"
#include "kiro_rudp.h"
#include "kiro_sock.h"
#include "log_capture.h"

using stravik_test::LogCapture;

namespace {

const uint32_t kLoop = INADDR_LOOPBACK;

uint16_t port_of(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

void send_msg(int fd, uint32_t ip, uint16_t port, const char* method, uint32_t type,
              const rpc_body_buf& body, uint32_t id) {
    rpc_msg_buf m;
    ASSERT_TRUE(kiro_rpc_RpcHeader_encode(&m, method, type, &body, id, 0));
    kirosendudpmsg(ip, port, fd, m.data, m.len);
}

enum class PeerMode { good, never_requests, wrong_key, wrong_answer_id };

// The device's side of punching, driven by hand for 1.5 s.
struct Peer {
    int fd = kirocreateudpsock(kLoop, 0);
    std::atomic<int> answers_to_me{0};
    void Run(PeerMode mode, uint16_t client_port, const char* key) {
        rpc_body_buf mine;
        ASSERT_TRUE(
            P2pConn_RpcRequest_encode(&mine, mode == PeerMode::wrong_key ? "not-the-key" : key));
        const uint32_t my_id = 4242;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end) {
            if (mode != PeerMode::never_requests)
                send_msg(fd, kLoop, client_port, "P2pConn", 1, mine, my_id);
            uint32_t wait = 30000;
            if (kiroselect(fd, &wait) <= 0) continue;
            rpc_msg_buf in;
            in.len = kirorecvudpmsg(fd, in.data, RPC_MSG_MAX, nullptr, nullptr);
            kiro_rpc_RpcHeader h;
            if (in.len < 0 || !kiro_rpc_RpcHeader_decode(&in, &h)) continue;
            if (h.rpc_type == 2) {
                answers_to_me += h.id == my_id;
                continue;
            }
            rpc_body_buf empty{};
            send_msg(fd, kLoop, client_port, "P2pConn", 2, empty,
                     mode == PeerMode::wrong_answer_id ? h.id + 1 : h.id);
        }
    }
    ~Peer() { kiroclosesock(fd); }
};

}  // namespace

TEST(Punch, ReadyOnlyWhenBothDirectionsWorked) {
    struct Case {
        const char* name;
        PeerMode mode;
        bool ready;
        bool peer_answered;  // the client answered the peer's request
        const char* log;
    } cases[] = {
        {"good", PeerMode::good, true, true, "p2p connection is ready"},
        {"peer never requests", PeerMode::never_requests, false, false, "select timeout"},
        {"wrong key", PeerMode::wrong_key, false, false, "security key not matched"},
        {"answer to another id", PeerMode::wrong_answer_id, false, true, "not matched"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        Peer peer;
        p2p_punch_rec rec;
        rec.sock = kirocreateudpsock(kLoop, 0);
        rec.peer_ip = kLoop;
        rec.peer_port = port_of(peer.fd);
        rec.recv_timeout_us = 300000;
        strcpy(rec.security_key, "the-session-key");
        std::thread t([&] { peer.Run(c.mode, port_of(rec.sock), "the-session-key"); });
        EXPECT_EQ(kirop2ptrypeer(&rec), c.ready) << c.name;
        t.join();
        EXPECT_TRUE(rec.done.load()) << c.name;
        EXPECT_EQ(peer.answers_to_me.load() > 0, c.peer_answered) << c.name;
        EXPECT_TRUE(log.Has(c.log)) << c.name;
        kiroclosesock(rec.sock);
    }
}

TEST(Punch, StrangersAreDroppedWithoutEndingTheWait) {
    LogCapture log;
    Peer peer;
    int stranger = kirocreateudpsock(kLoop, 0);
    p2p_punch_rec rec;
    rec.sock = kirocreateudpsock(kLoop, 0);
    rec.peer_ip = kLoop;
    rec.peer_port = port_of(peer.fd);
    rec.recv_timeout_us = 300000;
    strcpy(rec.security_key, "k");
    std::thread noise([&] {
        rpc_body_buf body;
        P2pConn_RpcRequest_encode(&body, "k");
        for (int i = 0; i < 5; ++i) {
            send_msg(stranger, kLoop, port_of(rec.sock), "P2pConn", 1, body, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread t([&] { peer.Run(PeerMode::good, port_of(rec.sock), "k"); });
    EXPECT_TRUE(kirop2ptrypeer(&rec));
    t.join();
    noise.join();
    kiroclosesock(rec.sock);
    kiroclosesock(stranger);
}

namespace {

// An ENet host on loopback that accepts one peer; serviced only when asked.
struct EnetServer {
    ENetHost* host = nullptr;
    uint16_t port = 0;
    EnetServer() {
        kirorudp_init();
        ENetAddress a;
        a.host = htonl(kLoop);
        a.port = 0;
        host = enet_host_create(&a, 1, 1, 0, 0);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(host->socket, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~EnetServer() { enet_host_destroy(host); }
    // Services for ms; the bytes of the packets received.
    size_t Service(int ms, ENetPeer** peer = nullptr) {
        size_t bytes = 0;
        ENetEvent e;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            if (enet_host_service(host, &e, 10) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT && peer) *peer = e.peer;
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    bytes += e.packet->dataLength;
                    enet_packet_destroy(e.packet);
                }
            }
        return bytes;
    }
};

}  // namespace

TEST(ReliableUdp, CarriesPacketsBothWaysAndRefusesWhatDoesNotFit) {
    EnetServer server;
    kirorudp rudp;
    std::atomic<ENetPeer*> peer{nullptr};
    std::thread serve([&] {
        ENetPeer* p = nullptr;
        for (int i = 0; i < 20 && !p; ++i) server.Service(100, &p);
        peer = p;
    });
    ASSERT_EQ(kirorudp_client_create_and_connect(&rudp, kLoop, 0, kLoop, server.port), 0);
    // The server sees the connection once the client's host has sent its acknowledgement.
    uint8_t buffer[64];
    for (int i = 0; i < 100 && !peer.load(); ++i) kirorudp_recv(&rudp, buffer, sizeof buffer);
    serve.join();
    ASSERT_NE(peer.load(), nullptr);
    EXPECT_EQ(kirorudp_client_create_and_connect(&rudp, kLoop, 0, kLoop, server.port), 0);
    // Client to server: queued, leaves with the next service of the client's host.
    std::string data(3000, 'x');
    ASSERT_EQ(kirorudp_send(&rudp, data.data(), data.size()), 0);
    kirorudp_recv(&rudp, buffer, sizeof buffer);
    EXPECT_EQ(server.Service(300), data.size());
    // Server to client: one whole packet; one over the capacity is lost (-2).
    for (size_t size : {size_t(40), size_t(100), size_t(20)}) {
        ENetPacket* p = enet_packet_create(data.data(), size, ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer.load(), 0, p);
    }
    enet_host_flush(server.host);
    std::vector<int> got;
    for (int i = 0; i < 200 && got.size() < 3; ++i) {
        int n = kirorudp_recv(&rudp, buffer, sizeof buffer);
        if (n != -3 && n != -4) got.push_back(n);
    }
    EXPECT_EQ(got, (std::vector<int>{40, -2, 20}));
    // The peer ends the connection: -1 from then on.
    enet_peer_disconnect(peer.load(), 0);
    enet_host_flush(server.host);
    int n = -3;
    for (int i = 0; i < 200 && (n == -3 || n == -4); ++i)
        n = kirorudp_recv(&rudp, buffer, sizeof buffer);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(kirorudp_send(&rudp, data.data(), data.size()), -1);
    kirorudp_disconnect(&rudp);
}

TEST(ReliableUdp, SendBudgetRefusesPastOneMebibyte) {
    EnetServer server;
    kirorudp rudp;
    std::thread serve([&] { server.Service(700); });
    ASSERT_EQ(kirorudp_client_create_and_connect(&rudp, kLoop, 0, kLoop, server.port), 0);
    serve.join();
    // The peer is no longer serviced: nothing is acknowledged.
    std::string big(600 * 1024, 'b');
    EXPECT_EQ(kirorudp_send(&rudp, big.data(), big.size()), 0);
    EXPECT_EQ(kirorudp_send(&rudp, big.data(), big.size()), -2);
    EXPECT_EQ(kirorudp_send(&rudp, big.data(), 100 * 1024), 0);  // still within the budget
    EXPECT_EQ(rudp.queued, 700u * 1024);
    kirorudp_disconnect(&rudp);
}

TEST(ReliableUdp, ArgumentsAndRecordsNeverSetUp) {
    LogCapture log;
    kirorudp rudp;
    uint8_t b[4];
    EXPECT_EQ(kirorudp_disconnect(&rudp), 0);
    EXPECT_EQ(kirorudp_disconnect(nullptr), 0);
    EXPECT_EQ(kirorudp_recv(nullptr, b, 4), -2);
    EXPECT_EQ(kirorudp_recv(&rudp, nullptr, 4), -2);
    EXPECT_EQ(kirorudp_recv(&rudp, b, 4), -1);
    EXPECT_EQ(kirorudp_send(&rudp, b, 0), -1);
    EXPECT_EQ(kirorudp_send(&rudp, b, 4), -1);
    EXPECT_EQ(kirorudp_client_create_and_connect(nullptr, kLoop, 0, kLoop, 1), -1);
}

TEST(ReliableUdp, ConnectToNobodyFailsAfterSixWaits) {
    // About 3 s: six connection requests, 500 ms each.
    LogCapture log;
    // Held for the test: nothing reads there, and no other test's peer answers in its place.
    const base::testing::HeldUdpPort nobody;
    const uint16_t dead = nobody.port();
    ASSERT_NE(dead, 0);
    kirorudp rudp;
    EXPECT_EQ(kirorudp_client_create_and_connect(&rudp, kLoop, 0, kLoop, dead), -1);
    EXPECT_EQ(log.Count("kirorudp_client_create_and_connect try "), 6);
    EXPECT_TRUE(log.Has("kirorudp_client_create_and_connect failed, timeout\n"));
    EXPECT_EQ(rudp.host, nullptr);
}
