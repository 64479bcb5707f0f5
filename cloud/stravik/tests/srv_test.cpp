// Server lookup, NAT check and NAT report against kirosim's servers on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "conn_fixture.h"
#include "kiro_natcheck.h"
#include "kiro_sock.h"
#include "kiro_srv.h"
#include "log_capture.h"
#include "sim_cloud.h"

using kirosim::Endpoint;
using kirosim::LookupServer;
using kirosim::NatBehaviour;
using kirosim::NatServer;
using stravik_test::LogCapture;

namespace {

const uint32_t kWait = 300000;  // short waits: the servers answer at once on loopback

// With port 0 the server gets a free port, and the tests read the real one back through Address()
// or First().
Endpoint at(const char* ip, uint16_t port = 0) { return {kiro_ip_of(ip), port}; }

// The nat, p2p and relay endpoints are just data to be handed out; the lookup tests never contact
// them. Their addresses and ports all differ, so an answer shows which entry it came from.
LookupServer::Config lookup_config() {
    LookupServer::Config c;
    c.listen = at("127.0.0.2");
    c.accounts.users["alice"] = "secret";
    c.nat = at("127.0.0.3", 7000);
    c.p2p = at("127.0.0.6", 7001);
    c.relay = at("127.0.0.7", 7002);
    c.devices["CAM-1"] = {"0.0.6"};
    return c;
}

// The server works from two addresses, first and other; clients are pointed at the first. The
// account matches the one in lookup_config, so the same credentials pass both servers.
NatServer::Config nat_config(NatBehaviour behaviour) {
    NatServer::Config c;
    c.first = at("127.0.0.3");
    c.other = at("127.0.0.4");
    c.accounts.users["alice"] = "secret";
    c.behaviour = behaviour;
    return c;
}

}  // namespace

TEST(ServerLookup, AnswersKnownDevicesAndCredentialsOnly) {
    LookupServer lookup(lookup_config());
    ASSERT_TRUE(lookup.Start());
    const uint32_t device_types[] = {KIRO_SRV_P2P, KIRO_SRV_RELAY};
    const uint32_t nat_only[] = {KIRO_SRV_NAT};
    struct Case {
        const char* name;
        const char* device;
        const uint32_t* types;
        const char* user;
        const char* pass;
        uint32_t flag;
        bool ok;
        int servers;
    } cases[] = {
        {"device servers", "CAM-1", device_types, "alice", "secret", 0, true, 2},
        {"enciphered", "CAM-1", device_types, "alice", "secret", 1, true, 2},
        {"anonymous", "CAM-1", device_types, "", "", 0, true, 2},
        {"NAT server without a device", "", nat_only, "alice", "secret", 0, true, 1},
        {"unknown device", "CAM-9", device_types, "alice", "secret", 0, false, 0},
        {"wrong password", "CAM-1", device_types, "alice", "guess", 0, false, 0},
    };
    stravik_test::TestSecrets secrets;
    for (const auto& c : cases) {
        kiro_c2sGetServ_RpcResponse answer;
        // The arrays have decayed to pointers in the table, so comparing with nat_only is how the
        // element count, 1 or 2, is recovered.
        EXPECT_EQ(kirogetsrv(c.device, c.types, c.types == nat_only ? 1 : 2, lookup.Address().ip,
                             lookup.Address().port, kWait, c.flag, &answer, c.user, c.pass),
                  c.ok)
            << c.name;
        // Failed lookups must leave the count at 0 as well. This is an ASSERT because the lines
        // below index the entries.
        ASSERT_EQ(answer.servers_count, c.servers) << c.name;
        if (c.servers == 2) {
            EXPECT_EQ(answer.servers[0].srv_type, 2u);
            EXPECT_STREQ(answer.servers[0].other_arg, "0.0.6");
            // The relay was asked for second and is expected second, with the address and port
            // from lookup_config.
            EXPECT_STREQ(answer.servers[1].ipaddr, "127.0.0.7");
            EXPECT_EQ(answer.servers[1].port, 7002u);
        }
    }
    LogCapture log;
    kiro_c2sGetServ_RpcResponse answer;
    // A null user name is refused with its own log line, unlike the anonymous case in the table,
    // which passes strings for both credentials.
    EXPECT_FALSE(kirogetsrv("CAM-1", device_types, 2, lookup.Address().ip, lookup.Address().port,
                            kWait, 0, &answer, nullptr, "x"));
    EXPECT_TRUE(log.Has("kirogetsrv euc req need userame,userass and deviceid\n"));
}

TEST(ServerLookup, ASilentServerTimesOut) {
    auto config = lookup_config();
    // The server is started and has a valid address, so the failure has to come from the wait
    // running out, not from a refused connection.
    config.silent = true;
    LookupServer lookup(config);
    ASSERT_TRUE(lookup.Start());
    const uint32_t types[] = {KIRO_SRV_P2P};
    kiro_c2sGetServ_RpcResponse answer;
    EXPECT_FALSE(kirogetsrv("CAM-1", types, 1, lookup.Address().ip, lookup.Address().port, kWait, 0,
                            &answer, "alice", "secret"));
}

namespace {
// A server socket on loopback run by a thread until stopped (or for 20 s at most, so a
// client that never gives up still lets the test end and fail).
struct HostileServer {
    int sock = -1;
    uint32_t port = 0;
    // Atomic because the test thread sets it while the server thread polls it.
    std::atomic<bool> stop{false};
    std::thread thread;

    // Takes SOCK_STREAM or SOCK_DGRAM; only the stream kind is put into listening. The thread is
    // not started here, so a test can use the port before calling Run.
    explicit HostileServer(int type) {
        sock = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (type == SOCK_STREAM) listen(sock, 4);
        getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The order matters: shutdown wakes a thread blocked in accept, the join then waits for it to
    // leave, and only after that is the descriptor closed. Closed earlier, its number could be
    // reused while the thread still held it.
    ~HostileServer() {
        stop = true;
        shutdown(sock, SHUT_RDWR);
        if (thread.joinable()) thread.join();
        close(sock);
    }
    // Runs `step` every `every` until stopped; `step` false ends early.
    template <class Step>
    void Run(std::chrono::milliseconds every, Step step) {
        // The step is copied into the thread, and mutable lets it keep its own state between
        // calls, such as a counter. Stop and the 20 s limit are looked at only between steps, so
        // neither interrupts a step that blocks.
        thread = std::thread([this, every, step]() mutable {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop && std::chrono::steady_clock::now() < end && step())
                std::this_thread::sleep_for(every);
        });
    }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

// A lookup server that trickles its answer one byte at a time cannot hold the call past
// its time-out: the wait and the reads share one deadline.
TEST(ServerLookup, ATricklingServerIsCutOffAtTheDeadline) {
    HostileServer server(SOCK_STREAM);
    int conn = -1;
    // The first step accepts the client and sends the length word; each later step adds one byte.
    // Since conn is captured by reference the test can close it afterwards, while sent belongs to
    // the step alone.
    server.Run(std::chrono::milliseconds(200), [&, sent = 0]() mutable {
        if (conn < 0) {
            conn = accept4(server.sock, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return false;
            const uint8_t length[4] = {0, 0, 1, 0};  // 256 bytes announced
            return send(conn, length, 4, MSG_NOSIGNAL) == 4;
        }
        const uint8_t byte = 0;
        // The announced 256 bytes include the 4 of the length word, leaving 252. Counting stops at
        // 251, so the message never becomes complete. MSG_NOSIGNAL turns a send after the client
        // has hung up into an error; otherwise SIGPIPE would end the test process.
        return ++sent < 252 && send(conn, &byte, 1, MSG_NOSIGNAL) == 1;
    });
    const uint32_t types[] = {KIRO_SRV_P2P};
    kiro_c2sGetServ_RpcResponse answer;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(kirogetsrv("CAM-1", types, 1, kiro_ip_of("127.0.0.1"), server.port, kWait, 0,
                            &answer, "alice", "secret"));
    EXPECT_LT(seconds_since(t0), 3.0);  // 0.3 s time-out; the trickle would last 50 s
    server.stop = true;
    if (conn >= 0) shutdown(conn, SHUT_RDWR);
    // Joined here and not left to the destructor: conn is declared after server and so is
    // destroyed before it, while the thread still refers to it. After the join the thread can no
    // longer change conn, and it can be closed.
    if (server.thread.joinable()) server.thread.join();
    if (conn >= 0) close(conn);
}

// Datagrams that are not the NAT server's answer (another transaction) do not lengthen the
// check: it ends by its deadline as if nothing had come.
TEST(NatCheck, StrayDatagramsDoNotHoldTheCheck) {
    HostileServer server(SOCK_DGRAM);
    uint32_t local_ip, local_port;
    // Finds the local address the system would use towards this server, so that the socket can be
    // bound to it and the result can name it.
    ASSERT_TRUE(kirogetlocaladdr(kiro_ip_of("127.0.0.1"), server.port, &local_ip, &local_port));
    int sock = kirocreateudpsock(local_ip, local_port);
    ASSERT_GE(sock, 0);
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(sock, reinterpret_cast<sockaddr*>(&me), &len);
    // The strays go to the loopback address whatever address the socket reports; only the port is
    // taken from getsockname.
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rpc_body_buf body{};
    rpc_msg_buf stray;
    // The stray is a correctly encoded NatOne response and not random bytes, so it has to be
    // turned down for belonging to another transaction.
    ASSERT_TRUE(kiro_rpc_RpcHeader_encode(&stray, "NatOne", RPC_TYPE_RESPONSE, &body, 999, 0));
    // One stray every 50 ms means about six within the 0.3 s time-out. If each of them restarted
    // the wait, it would never run out while they kept coming. The step returns true even when a
    // send fails, so the flow does not end early.
    server.Run(std::chrono::milliseconds(50), [&] {
        sendto(server.sock, stray.data, size_t(stray.len), 0, reinterpret_cast<sockaddr*>(&me),
               sizeof me);
        return true;
    });
    nat_result result;
    result.local_ip = local_ip;
    result.local_port = uint16_t(local_port);
    auto t0 = std::chrono::steady_clock::now();
    // True although nothing usable arrived: the return value says that the check ran to its end,
    // and the finding is in nat_type.
    EXPECT_TRUE(kironatcheck(sock, 100, kWait, 0, kiro_ip_of("127.0.0.1"), server.port, "alice",
                             "secret", &result));
    EXPECT_LT(seconds_since(t0), 3.0);  // 0.3 s time-out; the strays flow for 20 s
    EXPECT_EQ(result.nat_type, UDP_BLOCKED);
    kiroclosesock(sock);
}

TEST(NatCheck, ClassifiesEachBehaviour) {
    struct Case {
        NatBehaviour behaviour;
        int nat_type;
    } cases[] = {
        {NatBehaviour::open, OPEN_IP},
        {NatBehaviour::full_cone, FULL_CONE},
        {NatBehaviour::restricted_cone, RESTRICTED_CONE},
        {NatBehaviour::port_restricted, RESTRICTED_PORT_CONE},
        {NatBehaviour::symmetric, SYMMETRIC_NAT},
        {NatBehaviour::dynamic, DYNAMIC_IP},
        {NatBehaviour::blocked, UDP_BLOCKED},
    };
    // Server and socket are new for each behaviour, so no address mapping or late datagram from
    // one case can affect the next.
    for (const auto& c : cases) {
        NatServer nat(nat_config(c.behaviour));
        ASSERT_TRUE(nat.Start());
        uint32_t local_ip, local_port;
        // The route is looked up towards the address the server really got, because its port is
        // known only after Start.
        ASSERT_TRUE(kirogetlocaladdr(nat.First().ip, nat.First().port, &local_ip, &local_port));
        int sock = kirocreateudpsock(local_ip, local_port);
        ASSERT_GE(sock, 0);
        nat_result result;
        result.local_ip = local_ip;
        result.local_port = uint16_t(local_port);
        EXPECT_TRUE(kironatcheck(sock, 100, kWait, 0, nat.First().ip, nat.First().port, "alice",
                                 "secret", &result))
            << kiro_nat_type_name(c.nat_type);
        EXPECT_EQ(result.nat_type, c.nat_type) << kiro_nat_type_name(c.nat_type);
        kiroclosesock(sock);
    }
}

TEST(NatReport, StatusFollowsTheAnswer) {
    // Only result 1 is singled out: 5 gives the same status 2 as no result. The last two rows are
    // refused by the server itself, for the type and for an unknown user, and both end as 11.
    struct Case {
        uint32_t put_result;
        uint32_t nat_type;
        const char* user;
        int status;
    } cases[] = {
        {0, 3, "alice", 2},  // no result: success
        {5, 3, "alice", 2},
        {1, 3, "alice", 1},   // result 1: the connection layer treats it as refused
        {0, 0, "alice", 11},  // a type the server refuses: error code
        {0, 3, "mallory", 11},
    };
    for (const auto& c : cases) {
        auto config = nat_config(NatBehaviour::open);
        config.put_result = c.put_result;
        NatServer nat(config);
        ASSERT_TRUE(nat.Start());
        // The remaining arguments are the same in every row, so a difference in status can come
        // only from the columns of the table.
        EXPECT_EQ(
            kiroputnatinfo(kiro_ip_of("127.0.0.1"), nat.First().ip, nat.First().port, kWait, 0,
                           c.user, "secret", c.nat_type, 5000, kiro_ip_of("1.2.3.4"), 6000),
            c.status);
    }
    // Nobody listening: four connect attempts, then status 4.
    EXPECT_EQ(kiroputnatinfo(kiro_ip_of("127.0.0.1"), kiro_ip_of("127.0.0.3"), 1, kWait, 0, "alice",
                             "secret", 3, 5000, kiro_ip_of("1.2.3.4"), 6000),
              4);
}

// An empty subclass gives these tests a suite name of their own while they keep the fixture's
// Init.
class ConnNatCheck : public stravik_test::ConnLayer {};

TEST_F(ConnNatCheck, StoresTheTypeOnlyWhenReported) {
    struct Case {
        NatBehaviour behaviour;
        uint32_t put_result;
        int result;
    } cases[] = {
        {NatBehaviour::full_cone, 0, 0},
        {NatBehaviour::dynamic, 0, 0},  // usable for the check, refused by punching later
        {NatBehaviour::open, 1, KIRO_ERR_NAT_REPORT},
    };
    // Runs the whole chain: Init points the connection layer at the lookup server, which hands out
    // the NAT server, which is then used for the check and receives the report. The NAT server has
    // to start first because its real port goes into the lookup configuration.
    for (const auto& c : cases) {
        auto nat_cfg = nat_config(c.behaviour);
        nat_cfg.put_result = c.put_result;
        NatServer nat(nat_cfg);
        ASSERT_TRUE(nat.Start());
        auto lookup_cfg = lookup_config();
        lookup_cfg.nat = nat.First();
        LookupServer lookup(lookup_cfg);
        ASSERT_TRUE(lookup.Start());
        Init("127.0.0.2:" + std::to_string(lookup.Address().port), 0);
        EXPECT_EQ(kiroconnnatcheck("alice", "secret"), c.result);
        kiro_conn_state s = kiro_conn_state_get();
        // The refused row comes after two successful ones, so this also shows that nat_checked
        // does not stay true from an earlier round.
        EXPECT_EQ(s.nat_checked, c.result == 0);
        if (c.result != 0) continue;
        kiro_PutNatInfo_RpcRequest report;
        ASSERT_TRUE(nat.LastReport(&report));
        // Compares what the server received with what the client stored, so a value changed on
        // either side shows up.
        EXPECT_EQ(int(report.nat_info.nat_type), s.nat_type);
        EXPECT_EQ(report.nat_info.local_port, s.local_port);
        // The outside address appears in two forms: text in the report and a host-order number in
        // the state. It comes from a range reserved for documentation, so it cannot be mistaken
        // for an address of this host.
        EXPECT_STREQ(report.nat_info.outside_ip, "198.51.100.7");
        EXPECT_EQ(s.outside_ip, kiro_ip_of("198.51.100.7"));
    }
}

TEST_F(ConnNatCheck, LookupFailureIsReported) {
    Init("127.0.0.2:1", 0);  // nobody listens there
    // The error code names the stage that failed: this one is for the lookup, while a refused
    // report gives KIRO_ERR_NAT_REPORT in the test above.
    EXPECT_EQ(kiroconnnatcheck("alice", "secret"), KIRO_ERR_NAT_LOOKUP);
    EXPECT_FALSE(kiro_conn_state_get().nat_checked);
}
