// LAN device discovery: the answer intake on its own, then the three exports end
// to end between two network namespaces with simulated devices answering.
#include "DeviceDiscovery/DeviceDiscovery.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/byte_reader.h"
#include "brisel.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "net/testing/net_pair.h"
#include "net_cu_log.h"
#include "net_cu_search_exports.h"
#include "net_cu_threads.h"
#include "sadp/sadp_lib.h"

namespace {

using Clock = std::chrono::steady_clock;

// Gathers what a search delivers on the library's threads for the test thread to look at. The
// search reaches it through the raw address in User, so it must stay in place until that search
// has been stopped.
struct Collector {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<_NET_CU_SEARCH_RESULT> got;  // guarded by mutex
    int finals = 0;                          // guarded by mutex
    static void callback(void* result, void* user) {
        auto* c = static_cast<Collector*>(user);
        std::lock_guard<std::mutex> lock(c->mutex);
        // A null result is the search's final call. The record is copied here, because the pointer
        // is used for the length of the call and no longer.
        if (result)
            c->got.push_back(*static_cast<_NET_CU_SEARCH_RESULT*>(result));
        else
            ++c->finals;
        c->cv.notify_all();
    }
    // The condition is checked under the mutex before sleeping, so a final call that came before
    // this wait is still seen. False means the time ran out; a second final call would pass here
    // too, which is why tests check the number themselves.
    bool wait_final(int seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return finals > 0; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return got.size();
    }
};

// Stores the collector's address, not a copy, so a search started with this record has to end
// before the collector leaves its scope.
_NET_CU_SEARCH_INFO info_for(uint32_t kind, Collector& c) {
    _NET_CU_SEARCH_INFO info{};
    info.Kind = kind;
    info.User = &c;
    info.Flag = 1;
    info.Callback = Collector::callback;
    return info;
}

// A device's answer body as it travels: the record with its numbers big-endian.
std::vector<uint8_t> newer_body(const char* ip, const char* mac, uint16_t port) {
    // Zeroing the whole record first gives every text field its terminator and leaves the fields
    // not set below at zero.
    _NET_CU_SEARCH_RESULT r{};
    // This text must not survive the intake: the result's DeviceId is expected to be the source id
    // of the answer instead.
    strcpy(r.DeviceId, "whatever the device put here");
    // Two different bytes make a missing swap visible: on a little-endian host an unswapped value
    // would come out as 0x0201 instead of 0x0102.
    r.Source = htons(0x0102);
    r.DevType = 4;
    r.EthCfg.NICCount = 1;
    strcpy(r.EthCfg.NICs[0].IPAddr.IpV4, ip);
    strcpy(r.EthCfg.NICs[0].MACAddr, mac);
    // Four different bytes tell a proper 32-bit swap from none at all and from one done in 16-bit
    // halves, which 0x01010101 could not.
    r.EnableWifi = htonl(0x01020304);
    r.MsgPort = htons(port);
    r.RtspPort = htons(554);
    r.HttpPort = htons(8080);
    r.RtmpPort = htons(1935);
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    return std::vector<uint8_t>(b, b + sizeof r);
}

// The answer points into the vector's bytes, so the body must outlive it and must not be resized
// while it is in use. The source id is cut to one byte less than its field, whose last byte is
// already zero from the initializer.
mb_rsp answer(const std::vector<uint8_t>& body, const char* src) {
    mb_rsp rsp{1, 0, uint32_t(body.size()), body.data(), {}, false};
    strncpy(rsp.src_id, src, sizeof rsp.src_id - 1);
    return rsp;
}

}  // namespace

// The library started for a test's searches (a search before NET_CU_INIT is refused).
struct Started {
    Started() { EXPECT_EQ(NET_CU_INIT(), 1); }
    ~Started() { NET_CU_RELEASE(); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
};

// Feeds the result list directly, without a network or a search thread. Callbacks therefore run on
// this thread inside the Take call, and the collector can be read afterwards without its mutex.
TEST(DeviceDiscovery, NewerAnswersTurnIntoHostOrderRecordsOncePerIpAndMac) {
    Collector c;
    CDeviceDiscovery::Results d(info_for(0, c));
    auto a = newer_body("192.168.1.10", "00:11:22:33:44:55", 6001);
    mb_rsp ra = answer(a, "DEV-A#v1");
    EXPECT_TRUE(d.TakeNewerAnswer(&ra));
    EXPECT_FALSE(d.TakeNewerAnswer(&ra)) << "the same device answering the next repetition";
    auto same_ip = newer_body("192.168.1.10", "00:11:22:33:44:66", 6001);
    mb_rsp rb = answer(same_ip, "DEV-B#v1");
    EXPECT_TRUE(d.TakeNewerAnswer(&rb)) << "same address, other MAC: another device";
    auto short_body = a;
    // One byte less than the record is the border case: a length check that is off by one would
    // let it through and read past the end.
    short_body.resize(sizeof(_NET_CU_SEARCH_RESULT) - 1);
    mb_rsp rs = answer(short_body, "DEV-S#v1");
    EXPECT_FALSE(d.TakeNewerAnswer(&rs));
    // Texts the device left unterminated are cut inside their fields.
    auto raw = newer_body("192.168.1.11", "00:11:22:33:44:77", 1);
    // Overwrites 128 bytes from Text1 on, terminators included. A 32-byte field has room for 31
    // characters and its zero, hence the length of 31 expected below for both the first and the
    // last text.
    memset(raw.data() + offsetof(_NET_CU_SEARCH_RESULT, Text1), 'T', 32 * 4);
    mb_rsp rt = answer(raw, "DEV-T#v1");
    EXPECT_TRUE(d.TakeNewerAnswer(&rt));
    d.Close();
    EXPECT_FALSE(d.TakeNewerAnswer(&rt)) << "nothing is delivered after the search ended";

    // Five different answers and two repeats went in; the three that count are DEV-A, DEV-B and
    // DEV-T, in the order they were delivered.
    ASSERT_EQ(c.got.size(), 3u);
    const _NET_CU_SEARCH_RESULT& r = c.got[0];
    EXPECT_STREQ(r.DeviceId, "DEV-A#v1") << "the answering device's id replaces the first bytes";
    EXPECT_EQ(r.Source, 0x0102);
    EXPECT_EQ(r.DevType, 4);
    EXPECT_EQ(r.EnableWifi, 0x01020304u);
    EXPECT_EQ(r.MsgPort, 6001);
    EXPECT_EQ(r.RtspPort, 554);
    EXPECT_EQ(r.HttpPort, 8080);
    EXPECT_EQ(r.RtmpPort, 1935);
    EXPECT_STREQ(r.EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.10");
    EXPECT_STREQ(c.got[1].DeviceId, "DEV-B#v1");
    EXPECT_EQ(strlen(c.got[2].Text1), 31u);
    EXPECT_EQ(strlen(c.got[2].Text4), 31u);
    // Closing the list stops deliveries but does not make the final call; that is a separate step,
    // which this test leaves out.
    EXPECT_EQ(c.finals, 0);
}

TEST(DeviceDiscovery, OlderAnswersMapFieldsAndDeviceTypes) {
    // The codes sit on both sides of the borders: 517 gives type 2 but 518 gives 0, 8192 gives 7
    // but 8193 gives 0, and 20514 gives 1 but 20515 gives 0. Codes that belong to no group give 0.
    struct {
        uint32_t code;
        uint8_t type;
    } types[] = {{300, 2},   {1, 2},     {517, 2},   {518, 0},   {8192, 7},  {8193, 0},
                 {16385, 0}, {20480, 1}, {20500, 1}, {20514, 1}, {20515, 0}, {24576, 3},
                 {24577, 3}, {24578, 0}, {30000, 0}, {0, 0}};
    for (auto t : types) EXPECT_EQ(CDeviceDiscovery::OlderDeviceType(t.code), t.type) << t.code;

    namespace a = sadp::vyr::answer;
    // Exactly the smallest accepted size, so the copy that is one byte shorter further down must
    // be refused.
    std::vector<uint8_t> b(a::kMinSize, 0);
    // Copies the characters without a terminator; the zero-filled buffer supplies it.
    auto put = [&](size_t at, const char* t) { memcpy(b.data() + at, t, strlen(t)); };
    put(a::kId, "VYR-0001");
    put(a::kText2, "model");
    put(a::kText3, "v2");
    base::put_le32(b.data() + a::kTypeCode, 8192);
    b[a::kFlag] = 9;
    b[a::kDhcp] = 1;
    put(a::kMac, "00:AA:BB:CC:DD:EE");
    // The result's address text must come out as 15 characters, cut to leave room for its zero,
    // and the cut must not disturb the neighbouring fields. The mask and the later texts are
    // written after this fill.
    memset(b.data() + a::kIp, '1', 64);  // an address text without its zero
    put(a::kMask, "255.255.0.0");
    put(a::kGateway, "10.0.0.1");
    put(a::kDns1, "10.0.0.2");
    put(a::kDns2, "10.0.0.3");
    b[a::kAutoDns] = 1;
    base::put_le16(b.data() + a::kPort, 34567);

    Collector c;
    CDeviceDiscovery::Results d(info_for(2, c));
    // The source id has no part in this form of answer: DeviceId and Text1 are both expected to
    // hold the id from the body.
    mb_rsp rsp = answer(b, "ignored");
    EXPECT_TRUE(d.TakeOlderAnswer(&rsp));
    EXPECT_FALSE(d.TakeOlderAnswer(&rsp)) << "same IP and MAC";
    std::vector<uint8_t> short_body(b.begin(), b.end() - 1);
    mb_rsp rs = answer(short_body, "ignored");
    EXPECT_FALSE(d.TakeOlderAnswer(&rs));
    d.Close();
    ASSERT_EQ(c.got.size(), 1u);
    const _NET_CU_SEARCH_RESULT& r = c.got[0];
    EXPECT_STREQ(r.DeviceId, "VYR-0001");
    EXPECT_STREQ(r.Text1, "VYR-0001");
    EXPECT_STREQ(r.Text2, "model");
    EXPECT_STREQ(r.Text3, "v2");
    EXPECT_EQ(r.Source, NET_CU_SEARCH_SOURCE_OLDER);
    EXPECT_EQ(r.DevType, 7);
    EXPECT_EQ(r.DevFlag, 9);
    EXPECT_EQ(r.EthCfg.NICCount, 1);
    EXPECT_EQ(std::string(r.EthCfg.NICs[0].IPAddr.IpV4), std::string(15, '1'));
    EXPECT_STREQ(r.EthCfg.NICs[0].Netmask.IpV4, "255.255.0.0");
    EXPECT_STREQ(r.EthCfg.NICs[0].Gateway.IpV4, "10.0.0.1");
    EXPECT_STREQ(r.EthCfg.NICs[0].MACAddr, "00:AA:BB:CC:DD:EE");
    EXPECT_STREQ(r.EthCfg.NICs[0].DNS1.IpV4, "10.0.0.2");
    EXPECT_STREQ(r.EthCfg.NICs[0].DNS2.IpV4, "10.0.0.3");
    EXPECT_EQ(r.EthCfg.NICs[0].EnableDHCP, 1);
    EXPECT_EQ(r.EthCfg.NICs[0].EnableAutoDNS, 1);
    EXPECT_EQ(r.MsgPort, 34567);
}

TEST(DeviceDiscovery, UnknownKindEndsWithoutCallbackAndSetInfoNeedsASearchFirst) {
    Started started;
    Collector c;
    // Kind 4 lies just past the known kinds 0 to 3. The start itself still succeeds with 0, but
    // the search ends without a result and without even the final call.
    _NET_CU_SEARCH_INFO info = info_for(4, c);
    EXPECT_EQ(NET_CU_SEARCH_DEV(&info), 0);
    EXPECT_EQ(NET_CU_STOP_SEARCH(), 0);
    EXPECT_EQ(NET_CU_STOP_SEARCH(), 0) << "nothing running: nothing to do";
    EXPECT_EQ(c.finals, 0);
    EXPECT_TRUE(c.got.empty());

    _NET_CU_SET_DEV_INFO rec{};
    strcpy(rec.DeviceId, "DEV-S#v1");
    // Numbers with two different bytes show whether the export swapped them in the caller's record
    // instead of in a copy of its own.
    rec.MsgPort = 0x1234;
    rec.Protocol = 0x0102;
    EXPECT_EQ(NET_CU_SET_DEV_INFO(&rec, 1), 0) << "no LAN search has run";
    EXPECT_EQ(rec.MsgPort, 0x1234) << "the caller's record is not changed";
    EXPECT_EQ(rec.Protocol, 0x0102);
    EXPECT_EQ(NET_CU_SET_DEV_INFO(nullptr, 0), 0);
}

// Replies of the device SDK's search (kind 3): the XML family's id and "key=value;" text,
// the binary family's 104 bytes; each family of one device is its own result.
TEST(DeviceDiscovery, VyrRepliesOfBothFamilies) {
    Collector c;
    CDeviceDiscovery::Results d(info_for(NET_CU_SEARCH_KIND_VYR, c));
    char id[32] = "VYR-1";
    // The length passed is that of the text without its terminating zero, so the parser has to go
    // by the length.
    auto xml = [&](const std::string& text) {
        return d.TakeVyrAnswer(ZOLT_PROTOCOL_XML, id, text.c_str(), int(text.size()));
    };
    uint8_t bin[104] = {};
    strcpy(reinterpret_cast<char*>(bin), "VYR-1");
    // The binary form holds the address at offset 48 in network order and the port at 52 as a
    // little-endian 16-bit number, so the last byte needed is byte 53.
    inet_pton(AF_INET, "192.0.2.7", bin + 48);
    base::put_le16(bin + 52, 6000);

    EXPECT_TRUE(xml("ip=192.0.2.7;port=5000;channels=4;"));
    // The same pairs in another order still name the same device, so the reply is dropped as a
    // repeat.
    EXPECT_FALSE(xml("channels=4;port=5000;ip=192.0.2.7;")) << "the same device again";
    // The same id and address through the other family is a result of its own. Its port is 6000
    // instead of 5000, so the two records cannot be mistaken for each other below.
    EXPECT_TRUE(d.TakeVyrAnswer(ZOLT_PROTOCOL_BINARY, nullptr, bin, sizeof bin));
    EXPECT_FALSE(d.TakeVyrAnswer(ZOLT_PROTOCOL_BINARY, nullptr, bin, sizeof bin));
    const std::string refused[] = {
        "ip=192.0.2.8;",             // no port
        "ip=192.0.2.8;port=0;",      // no usable port
        "ip=192.0.2.8;port=70000;",  // beyond the port range
        "ip=192.0.2.8;port=12x;",    // not a number
        "ip=192.0.2.8;port=+5000;",  // digits only
        "ip=192.0.2.8;port= 5000;",
        "ip=192.0.2.8;port=-65535;",
        "ip=camera.example;port=5000;",  // a name is never resolved
        "ip=192.0.2.8 ;port=5000;",      // not an address
        "port=5000;",                    // no address
        "",
    };
    for (const std::string& t : refused) EXPECT_FALSE(xml(t)) << t;
    // With 53 bytes the valid indexes end at 52, so the second byte of the port is missing.
    EXPECT_FALSE(d.TakeVyrAnswer(ZOLT_PROTOCOL_BINARY, nullptr, bin, 53)) << "cut short";
    base::put_le16(bin + 52, 0);
    EXPECT_FALSE(d.TakeVyrAnswer(ZOLT_PROTOCOL_BINARY, nullptr, bin, sizeof bin));
    EXPECT_FALSE(d.TakeVyrAnswer(0x20000001, id, bin, sizeof bin)) << "unknown family";
    d.Close();

    ASSERT_EQ(c.got.size(), 2u);
    EXPECT_STREQ(c.got[0].DeviceId, "VYR-1");
    EXPECT_STREQ(c.got[0].Text1, "VYR-1");
    EXPECT_STREQ(c.got[0].Text2, "xml");
    EXPECT_STREQ(c.got[0].EthCfg.NICs[0].IPAddr.IpV4, "192.0.2.7");
    EXPECT_EQ(c.got[0].MsgPort, 5000);
    EXPECT_EQ(c.got[0].Source, NET_CU_SEARCH_SOURCE_VYR);
    EXPECT_STREQ(c.got[1].Text2, "binary");
    EXPECT_EQ(c.got[1].MsgPort, 6000);
    EXPECT_STREQ(c.got[1].EthCfg.NICs[0].IPAddr.IpV4, "192.0.2.7");
}

// Callers on several threads starting and stopping searches: one search at a time,
// never a second thread over a running one. Kind 9 sends nothing and ends at once.
TEST(DeviceDiscovery, ConcurrentStartsAndStopsKeepOneSearch) {
    Started started;
    Collector c;
    _NET_CU_SEARCH_INFO info = info_for(9, c);
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            // Each of the six callers starts 300 searches and stops after every third, 600 stops
            // in all. A start has to return 0 even when it first has to end another caller's
            // search or wait for one that is already ending.
            for (int i = 0; i < 300; ++i) {
                EXPECT_EQ(NET_CU_SEARCH_DEV(&info), 0);
                if (i % 3 == 0) NET_CU_STOP_SEARCH();
            }
        });
    for (auto& t : callers) t.join();
    // The collector is declared after the library's guard and is destroyed before it, so the last
    // search has to be ended here and not by the release in the guard's destructor.
    NET_CU_STOP_SEARCH();
    EXPECT_EQ(c.finals, 0);
    EXPECT_TRUE(c.got.empty());
}

namespace {

// A simulator in a namespace, given its own run time besides `args`; started once it says
// that it listens.
struct Peers : nettest::Peers {
    // The arguments are taken by value, so putting the run time in front does not touch the
    // caller's list. The limit of 60 seconds must cover the whole test, since a simulator that has
    // ended answers nothing.
    bool start(const std::string& ns, const char* program, std::vector<std::string> args) {
        args.insert(args.begin(), {"--seconds", "60"});
        // The ready text depends on the program. Waiting for one that the program does not print
        // would make the start fail although the simulator is running.
        const char* ready = std::string(program) == "onvifsim" ? "device service" : "ready";
        return nettest::Peers::start(ns, std::string(SUITE_BINARY_DIR) + "/bin", program, args,
                                     ready);
    }
};

// One search of `kind` through the exports; the results in delivery order.
std::vector<_NET_CU_SEARCH_RESULT> search(uint32_t kind, int* finals = nullptr) {
    Collector c;
    _NET_CU_SEARCH_INFO info = info_for(kind, c);
    EXPECT_EQ(NET_CU_SEARCH_DEV(&info), 0);
    EXPECT_TRUE(c.wait_final(20)) << "kind " << kind << " ended with its final call";
    // The stop comes before the collector goes out of scope, also when the wait above ran out.
    // Since it waits for the search thread, the collector can be read afterwards without its
    // mutex.
    NET_CU_STOP_SEARCH();
    if (finals) *finals = c.finals;
    return c.got;
}

// The same pair of texts by which a search drops repeats, joined as "ip/mac", so that results of
// different kinds can be compared with each other.
std::string key(const _NET_CU_SEARCH_RESULT& r) {
    return std::string(r.EthCfg.NICs[0].IPAddr.IpV4) + "/" + r.EthCfg.NICs[0].MACAddr;
}

// Starts from what the device reported, so that a request changes the address and the message port
// and sends the other settings back as they were. Credentials that are too long are cut inside
// their zeroed fields.
_NET_CU_SET_DEV_INFO set_record(const _NET_CU_SEARCH_RESULT& found, const char* user,
                                const char* password, const char* ip, uint16_t msg_port) {
    _NET_CU_SET_DEV_INFO rec{};
    memcpy(rec.DeviceId, found.DeviceId, sizeof rec.DeviceId);
    strncpy(rec.UserName, user, sizeof rec.UserName - 1);
    strncpy(rec.Password, password, sizeof rec.Password - 1);
    rec.Protocol = found.Source;
    rec.EthCfg = found.EthCfg;
    // This field already holds the reported address. strncpy fills the rest of the length with
    // zeros, so a shorter address leaves no digits of the old one behind.
    strncpy(rec.EthCfg.NICs[0].IPAddr.IpV4, ip, sizeof rec.EthCfg.NICs[0].IPAddr.IpV4 - 1);
    rec.EnableWifi = found.EnableWifi;
    rec.Wifi = found.Wifi;
    rec.MsgPort = msg_port;
    rec.RtspPort = found.RtspPort;
    rec.HttpPort = found.HttpPort;
    rec.RtmpPort = found.RtmpPort;
    return rec;
}

#define NEED_NAMESPACES NETTEST_NEED_NAMESPACES

}  // namespace

// The three kinds, one after the other as the operator's device list runs them,
// give one list: every device once, whatever the repetitions and forms.
TEST(DeviceDiscoveryLan, ThreeKindsGiveOneListWithoutDuplicates) {
    nettest::NetPair net("ddsa", 21);
    NEED_NAMESPACES(net);
    Peers peers;
    const std::string& ifd = net.veth_d;
    // This device answers in two forms, so one search hears it more than once in different shapes
    // and still has to report it once. DEV-B answers in a single form.
    ASSERT_TRUE(peers.start(net.device, "lansim",
                            {"--ifname", ifd, "--id", "DEV-A#v1", "--forms", "raw,mc", "--ip",
                             "192.168.1.10", "--msg-port", "6001", "--source", "5"}));
    ASSERT_TRUE(peers.start(
        net.device, "lansim",
        {"--ifname", ifd, "--id", "DEV-B#v2", "--forms", "mc", "--ip", "192.168.1.11"}));
    ASSERT_TRUE(peers.start(net.device, "lansim",
                            {"--ifname", ifd, "--id", "VYR-C", "--build", "older", "--ip",
                             "192.168.1.12", "--type-code", "20500", "--msg-port", "34567"}));
    // Each kind of bad answer comes from two simulators, one per build, so both LAN searches meet
    // all three. The "-o" suffix keeps the ids apart, so a bad record that got through would show
    // which build let it in.
    for (const char* bad : {"unterminated", "oversized", "foreign"}) {
        std::string id = std::string("BAD-") + bad;
        ASSERT_TRUE(
            peers.start(net.device, "lansim", {"--ifname", ifd, "--id", id, "--misbehave", bad}));
        ASSERT_TRUE(peers.start(
            net.device, "lansim",
            {"--ifname", ifd, "--id", id + "-o", "--build", "older", "--misbehave", bad}));
    }
    ASSERT_TRUE(
        peers.start(net.device, "onvifsim",
                    {"--host", net.device_ip, "--port", "8080", "--discovery", "--name", "NsCam"}));

    std::vector<_NET_CU_SEARCH_RESULT> own, own_again, onvif, older;
    int finals[4] = {};
    // The searches run in the client's namespace, while the results are kept outside the lambda so
    // that they can be checked after it has returned.
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        Started started;
        own = search(0, &finals[0]);
        own_again = search(0, &finals[1]);
        onvif = search(1, &finals[2]);
        older = search(2, &finals[3]);
        // Stopping a search does not end the LAN search builds it started; the release does, and
        // it is made while still inside the client's namespace.
        netcu::search_release();
    }));
    for (int f : finals) EXPECT_EQ(f, 1) << "one final call per search";

    std::map<std::string, _NET_CU_SEARCH_RESULT> by_id;
    // emplace reports false when the id is already there, so a device delivered twice fails here
    // by name before the count is checked.
    for (auto& r : own) EXPECT_TRUE(by_id.emplace(r.DeviceId, r).second) << r.DeviceId;
    ASSERT_EQ(own.size(), 2u) << "DEV-A and DEV-B once each, nothing from the bad devices";
    ASSERT_EQ(by_id.count("DEV-A#v1"), 1u);
    ASSERT_EQ(by_id.count("DEV-B#v2"), 1u);
    EXPECT_STREQ(by_id["DEV-A#v1"].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.10");
    EXPECT_EQ(by_id["DEV-A#v1"].Source, 5);
    EXPECT_EQ(by_id["DEV-A#v1"].MsgPort, 6001);
    EXPECT_EQ(by_id["DEV-A#v1"].RtspPort, 554);
    EXPECT_STREQ(by_id["DEV-B#v2"].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.11");
    EXPECT_EQ(own_again.size(), 2u) << "the next search reports the devices again";

    ASSERT_EQ(onvif.size(), 1u);
    EXPECT_EQ(onvif[0].Source, NET_CU_SEARCH_SOURCE_ONVIF);
    EXPECT_EQ(onvif[0].DevType, 2);
    EXPECT_EQ(onvif[0].DevFlag, 1);
    EXPECT_EQ(onvif[0].EthCfg.NICCount, 1);
    EXPECT_EQ(onvif[0].EthCfg.NICs[0].IPAddr.IpV4, net.device_ip);
    EXPECT_EQ(onvif[0].Text1, net.device_ip);
    EXPECT_EQ(onvif[0].MsgPort, 8080);
    EXPECT_STREQ(onvif[0].DeviceId, "");

    ASSERT_EQ(older.size(), 1u) << "VYR-C once, nothing from the bad devices";
    EXPECT_STREQ(older[0].DeviceId, "VYR-C");
    EXPECT_EQ(older[0].Source, NET_CU_SEARCH_SOURCE_OLDER);
    EXPECT_EQ(older[0].DevType, 1);
    EXPECT_STREQ(older[0].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.12");
    EXPECT_EQ(older[0].MsgPort, 34567);

    // The operator's list: every kind's results together, told apart by IP and MAC.
    std::set<std::string> merged;
    // The repeated LAN search is left out, since its devices are the same as the first one's. The
    // others give 2 + 1 + 1 = 4 different keys.
    for (auto* list : {&own, &onvif, &older})
        for (auto& r : *list) EXPECT_TRUE(merged.insert(key(r)).second) << key(r);
    EXPECT_EQ(merged.size(), 4u);
}

TEST(DeviceDiscoveryLan, SetInformationChangesTheDeviceOrReportsItsRefusal) {
    nettest::NetPair net("ddsb", 22);
    NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, "lansim",
                            {"--ifname", net.veth_d, "--id", "DEV-S#v1", "--ip", "192.168.1.20",
                             "--user", "admin", "--password", "s3cret", "--msg-port", "6001"}));
    std::vector<_NET_CU_SEARCH_RESULT> before, after, last;
    // The starting values are ones that the checks below reject, so a step skipped by an early
    // return shows up as a failure. For example, -1 is neither the 0 nor the 1 that a call
    // returns, and 99 seconds is over both time limits.
    int wrong = -1, right = -1, unwaited = -1, absent = -1, early = -1, woken = -1, released = -1;
    int early_error = 0, wrong_error = 0, right_error = -1, absent_error = 0;
    double woken_after = 99;
    double stop_took = 99;
    _NET_CU_SET_DEV_INFO good{}, gone{};
    int stop_finals = 0;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        Started started;
        _NET_CU_SET_DEV_INFO none{};
        strcpy(none.DeviceId, "DEV-S#v1");
        early = NET_CU_SET_DEV_INFO(&none, 1);
        // The last error belongs to the calling thread and is read right after the call it
        // describes, before another call can replace it.
        early_error = NET_CU_GET_LAST_ERROR();
        before = search(0);
        // This leaves the lambda, not the test. The size check after the run reports the failure,
        // and it keeps the indexing below from reading an empty list.
        if (before.size() != 1) return;
        auto bad = set_record(before[0], "admin", "guess", "192.168.1.66", 7002);
        wrong = NET_CU_SET_DEV_INFO(&bad, 1);
        wrong_error = NET_CU_GET_LAST_ERROR();
        good = set_record(before[0], "admin", "s3cret", "192.168.1.77", 7001);
        right = NET_CU_SET_DEV_INFO(&good, 1);
        right_error = NET_CU_GET_LAST_ERROR();
        EXPECT_EQ(good.MsgPort, 7001) << "the caller's record keeps host order";
        // The accepted change is proved by searching again: the new list starts empty, so the
        // device is reported afresh with the address and the port it now has.
        after = search(0);
        if (after.size() != 1) return;
        auto back = set_record(after[0], "admin", "s3cret", "192.168.1.20", 6001);
        // Without waiting, a return of 1 says that the request was sent, not that the device
        // accepted it, so the address it has afterwards is not checked.
        unwaited = NET_CU_SET_DEV_INFO(&back, 0);
        gone = set_record(after[0], "admin", "s3cret", "192.168.1.21", 6001);
        // No simulator has this id, so a request that waits for its answer runs until it expires.
        // The same record later keeps the waiter blocked until the release.
        strcpy(gone.DeviceId, "DEV-X#v1");
        absent = NET_CU_SET_DEV_INFO(&gone, 1);
        absent_error = NET_CU_GET_LAST_ERROR();

        // A stop two seconds in ends the waiting early, after the final call.
        Collector c;
        _NET_CU_SEARCH_INFO info = info_for(0, c);
        ASSERT_EQ(NET_CU_SEARCH_DEV(&info), 0);
        // A LAN search waits five times for one second, so after two seconds about three are left.
        // The limit of 1.5 seconds for the stop therefore fails if it sits the remaining waits
        // out.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto t0 = Clock::now();
        NET_CU_STOP_SEARCH();
        stop_took = std::chrono::duration<double>(Clock::now() - t0).count();
        stop_finals = c.finals;
        last = c.got;

        // Release wakes a caller still waiting for a device that never answers.
        std::thread waiter([&] {
            auto w0 = Clock::now();
            woken = NET_CU_SET_DEV_INFO(&gone, 1);
            woken_after = std::chrono::duration<double>(Clock::now() - w0).count();
        });
        // Gives the waiter time to send its request and start waiting. If the release came first,
        // the call would be refused at once and the wake-up would not be tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        netcu::search_release();
        // Joining first makes it sound to read the waiter's results, and keeps the thread from
        // using the record and the locals after they are gone.
        waiter.join();
        // This record was accepted earlier, so the 0 expected now comes from the release and not
        // from its contents.
        released = NET_CU_SET_DEV_INFO(&good, 1);
    }));
    EXPECT_EQ(early, 0) << "no LAN search has run yet";
    EXPECT_EQ(early_error, NET_CU_ERR_NOT_CONNECTED);
    EXPECT_EQ(wrong_error, -2) << "the device's refusal (result 2), negated as a device Err";
    EXPECT_EQ(right_error, 0);
    EXPECT_EQ(absent_error, NET_CU_ERR_NO_ANSWER);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_STREQ(before[0].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.20");
    EXPECT_EQ(wrong, 0) << "the device refused the wrong password";
    EXPECT_EQ(right, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_STREQ(after[0].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.77");
    EXPECT_EQ(after[0].MsgPort, 7001) << "the port went out and came back in network order";
    EXPECT_EQ(unwaited, 1) << "sent, not waited for";
    EXPECT_EQ(absent, 0) << "no answer before the request expired";
    EXPECT_LT(stop_took, 1.5);
    EXPECT_EQ(stop_finals, 1);
    EXPECT_LE(last.size(), 1u);
    EXPECT_EQ(woken, 0);
    EXPECT_LT(woken_after, 3.0) << "woken by the release, not by the expiry";
    EXPECT_EQ(released, 0) << "after the release nothing is sent";
}

// No device answers: five one-second waits, each logged, then the one final call.
TEST(DeviceDiscoveryLan, SilentNetworkGivesFiveWaitsThenTheFinalCall) {
    nettest::NetPair net("ddsc", 23);
    NEED_NAMESPACES(net);
    std::mutex m;
    std::vector<std::string> lines;
    // Log lines can come from the library's own threads, so the sink takes a lock. It holds the
    // mutex and the list by reference and has to be taken out before they go out of scope.
    netcu::log_outlet().Install(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(r.text);
    }));
    std::vector<_NET_CU_SEARCH_RESULT> got;
    int finals = 0;
    double took = 0;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        Started started;
        auto t0 = Clock::now();
        got = search(0, &finals);
        took = std::chrono::duration<double>(Clock::now() - t0).count();
        netcu::search_release();
    }));
    netcu::log_outlet().Install(nullptr);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(finals, 1);
    // Five waits of one second, less a tenth for timer slack. The upper limit leaves room for
    // starting and ending the search but would catch several additional waits.
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 8.0);
    std::vector<std::string> waits;
    for (auto& l : lines)
        if (l.find("waiting for search result") != std::string::npos) waits.push_back(l);
    // The waits are numbered from 1 in the log, so the first and the last line carry 1 and 5.
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_NE(waits[0].find("...... 1"), std::string::npos) << waits[0];
    EXPECT_NE(waits[4].find("...... 5"), std::string::npos) << waits[4];
}

// ---- a search's callback and its caller at once --------------------------------------------

namespace {

// From the search's callback, and at the same time from the caller's own thread: the stop of
// the search, the library's release, a new search of the same kind.
enum class Action { Stop, Release, Restart };

// One row of the test table: which callback is caught, what that callback does, and what the
// caller does at about the same time.
struct Race {
    uint32_t kind;
    bool final_call;  // the callback is the final call, which the caller's action brings
    Action from_callback;
    Action from_caller;
};

// The kind and the actions are used as indexes, so the name arrays must follow kinds 0 to 2 and
// the order of Action. Kind 0, a result, Stop from the callback and Release from the caller give
// "NewerResultStopAndCallerRelease". GoogleTest needs these names to be unique and alphanumeric.
std::string race_name(const testing::TestParamInfo<Race>& info) {
    static const char* const kinds[] = {"Newer", "Onvif", "Older"};
    static const char* const actions[] = {"Stop", "Release", "Restart"};
    const Race& r = info.param;
    return std::string(kinds[r.kind]) + (r.final_call ? "FinalCall" : "Result") +
           actions[int(r.from_callback)] + "AndCaller" + actions[int(r.from_caller)];
}

// One run: the library started (twice when the callback releases: its first release counts
// down, the second is refused), a search, the callback's action after a pause of `pause_ms`,
// and the caller's `delay_ms` after the callback came (or, for the final call, after the
// search began: the caller's action is what ends it).
struct RaceRun {
    RaceRun(const Race& race, int pause, int delay) : r(race), pause_ms(pause), delay_ms(delay) {}
    const Race r;
    const int pause_ms, delay_ms;
    // The successful starts of the library that nobody has released yet. Whoever releases takes
    // the whole number with one exchange, so the callback and the caller cannot both release the
    // same start.
    std::atomic<int> starts{0};
    std::atomic<bool> started{false}, fired{false}, returned{false}, caller_done{false};
    // A weak reference, so watching the search does not prolong its life. It is set once for the
    // first search, and a restart does not move it.
    std::weak_ptr<const void> search;  // what calls back
    // A plain bool is enough: it is written before the atomic `returned` is set and read after
    // that has been seen.
    bool alive_in_callback = false;

    static void callback(void* result, void* user) {
        auto* run = static_cast<RaceRun*>(user);
        // Passes over the sort of callback this row is not about: when the final call is wanted, a
        // non-null result gives true == true and returns. The exchange then lets the first match
        // through and no other, so further results and the callbacks of a restarted search do not
        // act again.
        if (bool(result) == run->r.final_call || run->fired.exchange(true)) return;
        // The first callback can come before the starting call has returned. Waiting here keeps it
        // from reading `search` while the main thread is still assigning it.
        base::testing::wait_until([&] { return run->started.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(run->pause_ms));
        run->act(run->r.from_callback);
        // Checked after the action, while still inside the callback: a search that was stopped or
        // replaced from here must stay in memory until this call has returned.
        run->alive_in_callback = !run->search.expired();
        run->returned = true;
    }
    _NET_CU_SEARCH_INFO info() {
        _NET_CU_SEARCH_INFO i{};
        i.Kind = r.kind;
        i.User = this;
        i.Callback = callback;
        return i;
    }
    void act(Action a) {
        switch (a) {
            case Action::Stop:
                NET_CU_STOP_SEARCH();
                break;
            case Action::Release:
                // The loop runs on the number taken by the exchange. If both sides release with
                // two starts left, one makes two calls and the other none.
                for (int n = starts.exchange(0); n > 0; --n) NET_CU_RELEASE();
                break;
            case Action::Restart: {
                _NET_CU_SEARCH_INFO again = info();
                // The return value is not checked, because a start that meets a release on the
                // other side may be refused.
                NET_CU_SEARCH_DEV(&again);
                break;
            }
        }
    }
    void run() {
        for (int want = r.from_callback == Action::Release ? 2 : 1; starts < want; ++starts)
            ASSERT_EQ(NET_CU_INIT(), 1);
        // The deadline of 30 seconds is longer than the 25 seconds of the wait below, so a
        // callback that merely fails to come is reported as an ordinary failure first. A join or
        // stop that blocks for good is left to the deadline.
        base::testing::HoldWatchdog deadline(
            [] {
                base::testing::fail_and_end(
                    "the search's callback and its caller wait for each other");
            },
            std::chrono::seconds(30));
        std::thread caller([&] {
            // For a final call the caller must not wait for the callback, because its own action
            // is what brings that call; waiting for `fired` would have each side waiting for the
            // other.
            base::testing::wait_until([&] { return (r.final_call ? started : fired).load(); },
                                      std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            // The callback's release from the first start took one of the two starts, or not.
            act(r.from_caller);
            caller_done = true;
        });
        _NET_CU_SEARCH_INFO i = info();
        EXPECT_EQ(NET_CU_SEARCH_DEV(&i), 0);
        // Must come before `started` is set, since that flag is what lets the callback read the
        // reference.
        search = netcu::search_running();
        started = true;
        EXPECT_TRUE(base::testing::wait_until([&] { return returned && caller_done; },
                                              std::chrono::seconds(25)))
            << "the callback did not come, or an action did not return";
        caller.join();
        // An action may have left a new search running or starts unreleased. Both are cleared
        // before the checks, which expect that nothing of the run is left.
        NET_CU_STOP_SEARCH();
        for (int n = starts.exchange(0); n > 0; --n) NET_CU_RELEASE();
        netcu::search_release();
        deadline.answered();
        EXPECT_TRUE(alive_in_callback) << "the search was gone before its callback returned";
        EXPECT_TRUE(search.expired()) << "the search outlived the release";
        // A stop from a callback hands the search thread over instead of joining it. The release
        // has to wait for such threads, so none may still be held here.
        EXPECT_EQ(netcu::threads().held(), 0u) << "a thread let go outlived the release";
    }
};

}  // namespace

// Each kind's callbacks (the LAN builds' results on their receive threads, their final call on
// the search thread, WS-Discovery's results on the search thread) × the callback's action × the
// caller's action at once, each row run a few times with random pauses (0-300 ms) on both
// sides. With its lock held across the join, a stop met a stop from the callback, and each
// waited for the other for good; the deadline fails such a row and ends the process.
class DeviceDiscoveryRace : public testing::TestWithParam<Race> {};

TEST_P(DeviceDiscoveryRace, NeitherWaitsForTheOther) {
    const Race& r = GetParam();
    nettest::NetPair net("ddr", 24);
    NEED_NAMESPACES(net);
    Peers peers;
    const std::string& ifd = net.veth_d;
    if (r.kind == 0) {
        ASSERT_TRUE(peers.start(net.device, "lansim",
                                {"--ifname", ifd, "--id", "DEV-R#v1", "--ip", "192.168.1.30"}));
    } else if (r.kind == 2) {
        ASSERT_TRUE(peers.start(
            net.device, "lansim",
            {"--ifname", ifd, "--id", "VYR-R", "--build", "older", "--ip", "192.168.1.31"}));
    } else {
        ASSERT_TRUE(peers.start(net.device, "onvifsim",
                                {"--host", net.device_ip, "--port", "8080", "--discovery"}));
    }
    // WS-Discovery probes for two seconds a search: fewer runs of it.
    const int runs = r.kind == 1 ? 2 : 3;
    std::mt19937 random(std::random_device{}());
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        // Ends at the first failure, so the trace names the pauses of the run that failed. The
        // flags of a run are set once and not reset, hence a new object for each pass.
        for (int i = 0; i < runs && !testing::Test::HasFailure(); ++i) {
            // The remainder of 301 lies between 0 and 300, so either side may act first or both
            // nearly together.
            RaceRun run{r, int(random() % 301), int(random() % 301)};
            SCOPED_TRACE("run " + std::to_string(i) + ": the callback pauses " +
                         std::to_string(run.pause_ms) + " ms, the caller acts " +
                         std::to_string(run.delay_ms) + " ms after it came");
            run.run();
        }
    }));
}

// Five callbacks times three actions times three actions give 45 rows. The final call of kind 1 is
// not among them. At three runs a row, or two for kind 1, that makes 36 * 3 + 9 * 2 = 126 runs.
std::vector<Race> races() {
    std::vector<Race> out;
    const std::pair<uint32_t, bool> callbacks[] = {
        {0, false}, {0, true}, {2, false}, {2, true}, {1, false}};
    for (auto [kind, final_call] : callbacks)
        for (Action cb : {Action::Stop, Action::Release, Action::Restart})
            for (Action caller : {Action::Stop, Action::Release, Action::Restart})
                out.push_back({kind, final_call, cb, caller});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeviceDiscoveryRace, testing::ValuesIn(races()), race_name);

// Two callers stop one search while its result callback is held: the first takes the search
// out and joins it, the second finds nothing running and must still wait for the search the
// first is ending. Neither stop returns before the held callback returned and the final call
// came, and nothing is called after either returned.
TEST(DeviceDiscoveryLan, TwoStopsBothReturnAfterTheSearchOneOfThemEnds) {
    nettest::NetPair net("ddts", 25);
    NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, "lansim",
                            {"--ifname", net.veth_d, "--id", "DEV-S#v1", "--ip", "192.168.1.32"}));
    struct Held {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, release = false, returned = false;       // m
        int finals = 0, stops_returned = 0, calls_after_a_return = 0;  // m
        static void callback(void* result, void* user) {
            auto* h = static_cast<Held*>(user);
            std::unique_lock<std::mutex> lock(h->m);
            // Counted before anything else, so a late result and a late final call are both caught
            // once one of the stops has returned.
            if (h->stops_returned > 0) ++h->calls_after_a_return;
            if (!result) {
                ++h->finals;
                return;
            }
            // One result is held and later ones return at once, so the search is kept busy by a
            // single callback.
            if (h->entered) return;
            h->entered = true;
            h->cv.notify_all();
            // The wait gives the mutex back, so the stops and the test can take it meanwhile. The
            // time limit keeps a failed test from holding the search's thread for good.
            h->cv.wait_for(lock, std::chrono::seconds(20), [&] { return h->release; });
            h->returned = true;
        }
    } held;
    base::testing::HoldWatchdog deadline(
        [] { base::testing::fail_and_end("two stops and the held search wait for each other"); },
        std::chrono::seconds(60));
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        ASSERT_EQ(NET_CU_INIT(), 1);
        _NET_CU_SEARCH_INFO info{};
        info.Kind = 0;
        info.User = &held;
        info.Callback = Held::callback;
        ASSERT_EQ(NET_CU_SEARCH_DEV(&info), 0);
        {
            std::unique_lock<std::mutex> lock(held.m);
            ASSERT_TRUE(held.cv.wait_for(lock, std::chrono::seconds(20), [&] {
                return held.entered;
            })) << "no answer came";
        }
        bool after[2] = {false, false};
        std::vector<std::thread> stops;
        // The loop variable is a reference, so each thread captures its own element of the array
        // and not a variable that changes with the next pass.
        for (bool& ok : after)
            stops.emplace_back([&held, &ok] {
                NET_CU_STOP_SEARCH();
                std::lock_guard<std::mutex> lock(held.m);
                // The result is checked and the return counted under one lock, so no callback can
                // slip in between unseen.
                ok = held.returned && held.finals == 1;
                ++held.stops_returned;
            });
        // Both stops are under way (one joining the search, the other waiting for it) well
        // before the callback is let go; a stop that does not wait returns inside this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        {
            std::lock_guard<std::mutex> lock(held.m);
            // Set under the mutex, so the held callback cannot check the flag, miss the change and
            // then sleep through the notification.
            held.release = true;
        }
        held.cv.notify_all();
        for (std::thread& t : stops) t.join();
        EXPECT_TRUE(after[0]) << "a stop returned before the held callback and the final call";
        EXPECT_TRUE(after[1]) << "a stop returned before the held callback and the final call";
        NET_CU_STOP_SEARCH();
        NET_CU_RELEASE();
        netcu::search_release();
    }));
    deadline.answered();
    std::lock_guard<std::mutex> lock(held.m);
    EXPECT_EQ(held.finals, 1);
    EXPECT_EQ(held.calls_after_a_return, 0);
}
