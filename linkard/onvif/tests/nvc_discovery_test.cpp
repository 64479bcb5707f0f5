// The result list, the reading of one match, and a real probe between two network namespaces.
#include "onvif/nvc_discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "net/testing/net_pair.h"
#include "onvif/nvc_device.h"
#include "soapH.h"

namespace {
nvc_search_item item(const char* ip, int port) {
    nvc_search_item it{};
    strcpy(it.ip, ip);
    it.port = port;
    return it;
}
}  // namespace

TEST(NvcSearchList, OrderedWithoutDuplicatesAndGrows) {
    nvc_search_list* list = nvc_search_list_new();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->timeout, 2);
    EXPECT_EQ(list->capacity, 32);
    const nvc_search_item adds[] = {item("192.168.1.20", 80),   item("192.168.1.3", 80),
                                    item("bogus", 80),          item("192.168.1.20", 80),
                                    item("192.168.1.20", 8080), item("10.0.0.1", 80),
                                    item("bogus", 80)};
    for (const auto& a : adds) nvc_search_list_add(list, &a);
    const char* order[] = {"10.0.0.1",     "192.168.1.3", "192.168.1.20",
                           "192.168.1.20", "bogus",       "bogus"};
    ASSERT_EQ(list->count, 6);  // the repeated address and port is dropped; texts never match
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(nvc_search_list_get(list, i)->ip, order[i]) << i;
    EXPECT_EQ(nvc_search_list_get(list, 3)->port, 8080);
    EXPECT_EQ(nvc_search_list_get(list, 6), nullptr);
    EXPECT_EQ(nvc_search_list_get(list, -1), nullptr);
    for (int i = 0; i < 40; ++i) {
        std::string ip = "172.16.0." + std::to_string(100 - i);
        nvc_search_item it = item(ip.c_str(), 80);
        nvc_search_list_add(list, &it);
    }
    EXPECT_EQ(list->count, 46);
    EXPECT_EQ(list->capacity, 64);
    EXPECT_STREQ(nvc_search_list_get(list, 1)->ip, "172.16.0.61");
    nvc_search_list_free(list);
}

TEST(NvcSearchList, ParsesMatch) {
    struct {
        const char *address, *scopes, *xaddrs;
        const char *uuid, *name, *ip;
        int port;
    } cases[] = {
        {"urn:uuid:abcd-1", "onvif://www.onvif.org/type/x onvif://www.onvif.org/name/Cam1",
         "http://192.168.1.64:8080/onvif/device_service http://[fe80::1]/onvif", "abcd-1", "Cam1",
         "192.168.1.64", 8080},
        {"uuid:abcd", nullptr, "http://192.168.1.64/onvif/device_service", "", "", "192.168.1.64",
         80},
        {nullptr, nullptr, "https://10.0.0.1/", "", "", "0.0.0.0", 80},
        {"urn:uuid:x", "onvif://www.onvif.org/name/Door onvif://www.onvif.org/location/x",
         "http://:99/", "x", "Door", "0.0.0.0", 99},
        // A port that names none counts as none: 80.
        {nullptr, nullptr, "http://10.0.0.2:-1/onvif", "", "", "10.0.0.2", 80},
        {nullptr, nullptr, "http://10.0.0.2:65536/onvif", "", "", "10.0.0.2", 80},
        {nullptr, nullptr, "http://10.0.0.2:+8080/onvif", "", "", "10.0.0.2", 80},
        {nullptr, nullptr, "http://10.0.0.2:8080x/onvif", "", "", "10.0.0.2", 80},
    };
    for (const auto& c : cases) {
        nvc_search_item it;
        nvc_search_item_parse(&it, c.address, c.scopes, c.xaddrs);
        EXPECT_STREQ(it.uuid, c.uuid);
        EXPECT_STREQ(it.name, c.name);
        EXPECT_STREQ(it.ip, c.ip);
        EXPECT_EQ(it.port, c.port);
    }
    std::string long_name = "onvif://www.onvif.org/name/" + std::string(40, 'n');
    nvc_search_item it;
    nvc_search_item_parse(&it, nullptr, long_name.c_str(), nullptr);
    EXPECT_STREQ(it.name, "");
}

TEST(NvcSearchList, MessageIdsCount) {
    char a[128], b[128];
    nvc_message_id(a);
    nvc_message_id(b);
    EXPECT_EQ(strlen(a), 6u);
    EXPECT_EQ(atoi(b), atoi(a) + 1);
}

using nettest::NetPair;

// A probe declares only the namespaces it uses, so it fits one datagram on a 1500-byte
// network with room to spare (another ONVIF client's probe is about 770 bytes).
TEST(NvcDiscovery, ProbeFitsOneSmallDatagram) {
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::string endpoint = "soap.udp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const char id[] = "urn:uuid:0b7c1f4e-2d3a-4c5b-8e9f-a0b1c2d3e4f5";
    for (const char* type : {"tds:Device", "dn:NetworkVideoTransmitter"}) {
        soap* s = soap_new1(SOAP_IO_UDP);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(nvc_send_probe(s, endpoint.c_str(), type, id), SOAP_OK) << type;
        s->header = nullptr;  // our own texts
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
        char buf[4096];
        pollfd p{rx, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1) << type;
        ssize_t n = recv(rx, buf, sizeof buf, 0);
        std::string probe(buf, n > 0 ? size_t(n) : 0);
        EXPECT_LE(probe.size(), 800u) << probe;
        EXPECT_NE(probe.find(std::string(">") + type + "</"), std::string::npos) << probe;
        EXPECT_NE(probe.find(id), std::string::npos);
        EXPECT_NE(probe.find("xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""),
                  std::string::npos);
        EXPECT_NE(probe.find("xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""),
                  std::string::npos);
        std::string prefix = std::string(type).substr(0, std::string(type).find(':'));
        EXPECT_NE(probe.find("xmlns:" + prefix + "="), std::string::npos) << probe;
        for (const char* unused : {"xmlns:tt=", "xmlns:wsse=", "xmlns:xenc=", "xmlns:timg="})
            EXPECT_EQ(probe.find(unused), std::string::npos) << unused;
    }
    close(rx);
}

// Probes from inside the client namespace of `net` while the simulator answers in the
// device's with `extra` arguments; the list of the last probe that found something (null
// when none could run: *entered tells whether the namespace was entered).
nvc_search_list* probe_in(const NetPair& net, const std::vector<std::string>& extra,
                          bool* entered) {
    std::string sim = std::string(SUITE_BINARY_DIR) + "/bin/onvifsim";
    std::vector<std::string> args = {"ip",     "netns",      "exec",      net.device, sim,
                                     "--host", "10.213.0.2", "--port",    "8080",     "--discovery",
                                     "--name", "NsCam",      "--seconds", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    base::testing::ErrorTap errors;
    const pid_t pid = base::testing::start_peer(args, {.out = errors.fd(), .err = -2});
    errors.started();
    if (pid <= 0) return nullptr;
    // It says so once its discovery socket has joined the group; a loaded machine may take
    // longer to start it than the probes below last.
    EXPECT_TRUE(errors.wait_for("onvifsim: device service", std::chrono::seconds(60)));
    nvc_search_list* found = nullptr;
    *entered = false;
    // The probe runs on a thread of its own inside the client namespace. Each adapter costs
    // two probes of one second each, so a probe takes a few seconds.
    std::thread probe([&] {
        int fd = open(("/run/netns/" + net.client).c_str(), O_RDONLY);
        *entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
        if (!*entered) return;
        for (int attempt = 0; attempt < 3; ++attempt) {  // the simulator may still be starting
            nvc_search_list_free(found);
            found = nvc_discover_devices();
            if (found && found->count > 0) break;
        }
    });
    probe.join();
    EXPECT_EQ(base::testing::stop_and_judge(pid, errors), "") << "onvifsim";
    return found;
}

TEST(NvcDiscovery, FindsDeviceInNamespacePastBrokenAndForgedAnswers) {
    NetPair net;
    if (!net.ok) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
    bool entered = false;
    nvc_search_list* found = probe_in(net, {"--forge", "--garble"}, &entered);
    if (!entered) GTEST_SKIP() << "cannot enter the network namespace " << net.client;

    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->count, 1);  // the forged match is not listed
    EXPECT_STREQ(found->entries[0].ip, "10.213.0.2");
    EXPECT_EQ(found->entries[0].port, 8080);
    EXPECT_STREQ(found->entries[0].name, "NsCam");
    EXPECT_STREQ(found->entries[0].uuid, "5f0c3b4e-7d7a-4c1e-9a53-0a1b2c3d4e5f");
    nvc_search_list_free(found);
}

namespace {
std::mutex g_lines_lock;
std::vector<std::string> g_lines;  // g_lines_lock
void keep_line(const char* text) {
    std::lock_guard<std::mutex> g(g_lines_lock);
    g_lines.emplace_back(text);
}
int lines_with(const char* part) {
    std::lock_guard<std::mutex> g(g_lines_lock);
    int n = 0;
    for (const std::string& l : g_lines) n += l.find(part) != std::string::npos;
    return n;
}
}  // namespace

// Any host of the network can answer a probe as often as it likes: 60 broken and 60 forged
// answers to each probe write a few lines of each probe's, not one each.
TEST(NvcDiscovery, RepeatedBrokenAndForgedAnswersWriteAFewLines) {
    NetPair net;
    if (!net.ok) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
    nvc_set_msg_hook(keep_line);
    nvc_set_warning_hook(keep_line);
    bool entered = false;
    nvc_search_list* found = probe_in(net, {"--forge", "--garble", "--repeat", "60"}, &entered);
    nvc_set_msg_hook(nullptr);
    nvc_set_warning_hook(nullptr);
    if (!entered) GTEST_SKIP() << "cannot enter the network namespace " << net.client;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->count, 1);  // the device answered past them
    nvc_search_list_free(found);
    // Two probes an adapter, each with a limit of its own.
    const int probes = 2 * lines_with("eth => name");
    const int n = lines_with("skipped a reply") + lines_with("ignored a ProbeMatches");
    EXPECT_GE(n, 1) << "no broken or forged answer was heard";
    EXPECT_LE(n, probes * int(base::LogLimit::kBurst)) << probes << " probes";
}
