// LAN search against simulated cameras. The broadcast goes to the loopback
// network's broadcast address, so nothing leaves the host; the multicast
// request is switched off there (with multicast loopback off, as the request
// socket has it, a search can only be answered from another host). The
// multicast half is tested with the searcher and the cameras in two network
// namespaces joined by a veth pair.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/held_udp_port.h"
#include "kiro_search.h"
#include "kiro_sock.h"
#include "log_capture.h"
#include "net/testing/net_pair.h"
#include "sim_search.h"
#include "test_secrets.h"

using kirosim::SearchFault;
using kirosim::SearchResponder;

namespace {

local_search_param loopback_search(uint16_t port, uint32_t flag) {
    local_search_param p;
    p.dst_port = port;
    p.encrypt_flag = flag;
    p.timeout_us = 300000;
    p.broadcast_ip = kiro_ip_of("127.255.255.255");
    p.multicast_ip = 0;
    return p;
}

std::vector<std::string> listed(const local_search_item* item) {
    std::vector<std::string> out;
    for (; item; item = item->next)
        out.push_back(std::string(item->rsp.device_id) + "@" + item->rsp.ip);
    return out;
}

}  // namespace

TEST(LanSearch, ListsAnsweringCamerasOnceAndRefusesForeignAnswers) {
    stravik_test::TestSecrets secrets;
    // The cameras' search port, held for the test: no other test's camera answers there.
    const base::testing::HeldUdpPort held(base::testing::HeldUdpPort::Share::with_listeners);
    const uint16_t port = held.port();
    ASSERT_NE(port, 0);
    struct Camera {
        const char* ip;
        const char* id;
        SearchFault fault;
    } cameras[] = {
        {"127.0.0.5", "CAM-A", SearchFault::none},        {"127.0.0.8", "CAM-B", SearchFault::none},
        {"127.0.0.10", "CAM-X", SearchFault::wrong_id},    // not an answer to this request
        {"127.0.0.11", "CAM-Y", SearchFault::wrong_flag},  // idem
        {"127.0.0.12", "CAM-Z", SearchFault::as_request},  // a request, not an answer
    };
    for (uint32_t flag : {0u, 1u}) {
        std::vector<std::unique_ptr<SearchResponder>> responders;
        for (const auto& c : cameras) {
            SearchResponder::Config config;
            config.port = port;
            config.answer_ip = kiro_ip_of(c.ip);
            config.device_id = c.id;
            config.fault = c.fault;
            responders.push_back(std::make_unique<SearchResponder>(config));
            ASSERT_TRUE(responders.back()->Start());
        }
        local_search_item* list = kiro_local_search_with(loopback_search(port, flag));
        auto names = listed(list);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"CAM-A@127.0.0.5", "CAM-B@127.0.0.8"}))
            << "flag " << flag;
        for (auto& r : responders) EXPECT_EQ(r->Answered(), 1);
        if (list) {
            EXPECT_STREQ(list->rsp.text6, "kirosim");
            EXPECT_TRUE(list->rsp.has_number8);
        }
        local_search_free(list);
    }
}

TEST(LanSearch, NoAnswerAndOversizedAnswersGiveNothing) {
    const base::testing::HeldUdpPort held(base::testing::HeldUdpPort::Share::with_listeners);
    const uint16_t port = held.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(kiro_local_search_with(loopback_search(port, 0)), nullptr);
    SearchResponder::Config config;
    config.port = port;
    config.answer_ip = kiro_ip_of("127.0.0.5");
    config.fault = SearchFault::oversized;
    SearchResponder big(config);
    ASSERT_TRUE(big.Start());
    stravik_test::LogCapture log;
    EXPECT_EQ(kiro_local_search_with(loopback_search(port, 0)), nullptr);
    EXPECT_TRUE(log.Has("local_broad_search kirorecvudpmsg erro\n"));
}

TEST(LanSearch, MulticastAnswersFromAnotherHostJoinTheBroadcastOnesOnce) {
    nettest::NetPair net("sks", 1);
    NETTEST_NEED_NAMESPACES(net);
    stravik_test::TestSecrets secrets;
    const uint16_t port = 14100;  // the namespaces are fresh: any port is free there
    const std::string lan = "10.213.1.";
    struct Camera {
        int host;
        const char* id;
        bool broadcast, multicast;
        SearchFault fault;
    } cameras[] = {
        {2, "CAM-A", true, true, SearchFault::none},  // found by both halves, listed once
        {3, "CAM-B", true, false, SearchFault::none},
        {4, "CAM-M", false, true, SearchFault::none},
        {5, "CAM-X", false, true, SearchFault::wrong_id},    // forged: not this request's id
        {6, "CAM-Y", false, true, SearchFault::wrong_flag},  // forged: not its flag
    };
    // A host on a LAN has a default route; without one, 255.255.255.255 is unreachable.
    ASSERT_EQ(nettest::sh("ip -n " + net.client + " route add default dev " + net.veth_c), 0);
    for (const auto& c : cameras) {
        if (c.host == 2) continue;  // the pair's own device address
        ASSERT_EQ(nettest::sh("ip -n " + net.device + " addr add " + lan + std::to_string(c.host) +
                              "/24 dev " + net.veth_d),
                  0);
    }
    for (uint32_t flag : {0u, 1u}) {
        std::vector<std::unique_ptr<SearchResponder>> responders;
        bool started = true;
        ASSERT_TRUE(nettest::run_in(net.device, [&] {
            for (const auto& c : cameras) {
                SearchResponder::Config config;
                config.port = c.broadcast ? port : 0;
                config.multicast_group = c.multicast ? kiro_ip_of("234.5.6.7") : 0;
                config.answer_ip = kiro_ip_of((lan + std::to_string(c.host)).c_str());
                config.device_id = c.id;
                config.fault = c.fault;
                responders.push_back(std::make_unique<SearchResponder>(config));
                started = responders.back()->Start() && started;
            }
        }));
        ASSERT_TRUE(started);
        // The default destinations: 255.255.255.255 and the group 234.5.6.7:14102.
        local_search_param param;
        param.dst_port = port;
        param.encrypt_flag = flag;
        param.timeout_us = 500000;
        local_search_item* list = nullptr;
        ASSERT_TRUE(nettest::run_in(net.client, [&] { list = kiro_local_search_with(param); }));
        auto names = listed(list);
        local_search_free(list);
        ASSERT_EQ(names.size(), 3u) << "flag " << flag << ": " << testing::PrintToString(names);
        // The broadcast half's answers come first; the multicast-only camera last.
        EXPECT_EQ(names.back(), "CAM-M@" + lan + "4");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"CAM-A@" + lan + "2", "CAM-B@" + lan + "3",
                                                   "CAM-M@" + lan + "4"}))
            << "flag " << flag;
        // Every camera was reached by each request it listens for, and answered.
        for (size_t i = 0; i < responders.size(); ++i) {
            EXPECT_EQ(responders[i]->Answered(), int(cameras[i].broadcast) + cameras[i].multicast)
                << cameras[i].id;
            EXPECT_EQ(responders[i]->AnsweredMulticast(), int(cameras[i].multicast))
                << cameras[i].id;
        }
    }
}

TEST(LanSearch, DedupKeepsTheFirstOfEachIdInOrder) {
    std::vector<std::pair<const char*, const char*>> items = {{"A", "1"}, {"B", "2"}, {"A", "3"},
                                                              {"C", "4"}, {"B", "5"}, {"A", "6"}};
    local_search_item* first = nullptr;
    local_search_item** tail = &first;
    for (auto [id, ip] : items) {
        auto* item = new local_search_item{};
        strcpy(item->rsp.device_id, id);
        strcpy(item->rsp.ip, ip);
        *tail = item;
        tail = &item->next;
    }
    local_search_dedup(first);
    EXPECT_EQ(listed(first), (std::vector<std::string>{"A@1", "B@2", "C@4"}));
    local_search_free(first);
}

TEST(LanSearch, RequestCodecChecksTheDeviceId) {
    stravik_test::LogCapture log;
    rpc_body_buf body;
    ASSERT_TRUE(SearchDevice_RpcRequest_encode(&body, nullptr));
    EXPECT_EQ(body.len, 0);  // no device id: an empty body
    EXPECT_TRUE(SearchDevice_RpcRequest_encode(&body, std::string(48, 'd').c_str()));
    EXPECT_FALSE(SearchDevice_RpcRequest_encode(&body, std::string(49, 'd').c_str()));
    EXPECT_TRUE(log.Has("device_id_size overflow!"));
}
