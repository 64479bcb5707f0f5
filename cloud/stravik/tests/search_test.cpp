// LAN search against simulated cameras. The broadcast goes to the loopback
// network's broadcast address, so nothing leaves the host; the multicast
// request is switched off here (with multicast loopback off, as the request
// socket has it, a search can only be answered from another host).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kiro_search.h"
#include "kiro_sock.h"
#include "log_capture.h"
#include "sim_search.h"
#include "test_secrets.h"

using kirosim::SearchFault;
using kirosim::SearchResponder;

namespace {

uint16_t free_udp_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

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
    const uint16_t port = free_udp_port();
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
    const uint16_t port = free_udp_port();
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
