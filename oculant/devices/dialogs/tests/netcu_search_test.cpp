// The search session over the library's LAN search, end to end: LAN device
// simulators answer in a network namespace of the test's own, their replies
// reach the dialog's window by posted messages, made safe; closing in the
// middle of a search returns although the GUI thread pumps nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "../lan_search.h"
#include "net/testing/net_pair.h"
#include "modify_address.h"
#include "netcu_search.h"
#include "test_app.h"
#include "ui/ui_window.h"

using namespace devdlg;

namespace {

// lansim in a namespace, given its own run time besides `args`; started once it listens.
struct Peers : nettest::Peers {
    bool start(const std::string& ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"--seconds", "60"});
        return nettest::Peers::start(ns, std::string(SUITE_BINARY_DIR) + "/bin", "lansim", args,
                                     "ready");
    }
};

// A dialog window that collects what the session hands it.
struct Collecting {
    ui::Window window;
    std::vector<FoundDevice> found;
    bool ended = false;
    std::thread::id delivered_on;
    void Attach(LanSearch& search) {
        window.on(WM_LAN_SEARCH_REPLIES, [this, &search](uintptr_t, intptr_t) -> intptr_t {
            delivered_on = std::this_thread::get_id();
            bool end = false;
            for (auto& f : search.TakeReplies(&end)) found.push_back(f);
            ended = ended || end;
            return 0;
        });
    }
    bool PumpUntilEnded(int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!ended && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ended;
    }
};

// One whole search from the client namespace: the devices found, by id.
std::map<std::string, FoundDevice> SearchAll(nettest::NetPair& net, LanSearch& search,
                                             Collecting& dialog) {
    dialog.found.clear();
    dialog.ended = false;
    bool started = false;
    EXPECT_TRUE(nettest::run_in(net.client, [&] { started = search.Start(0, 0); }));
    EXPECT_TRUE(started);
    EXPECT_TRUE(dialog.PumpUntilEnded(20));
    std::map<std::string, FoundDevice> by_id;
    for (auto& f : dialog.found) by_id[f.device_id] = f;
    return by_id;
}

// The device library started for a test's searches (a search before NET_CU_INIT is refused).
struct LibraryStarted {
    LibraryStarted() { EXPECT_EQ(NET_CU_INIT(), 1); }
    ~LibraryStarted() { NET_CU_RELEASE(); }
    LibraryStarted(const LibraryStarted&) = delete;
    LibraryStarted& operator=(const LibraryStarted&) = delete;
};

}  // namespace

TEST(NetCuSearch, TheLibrarysRepliesReachTheDialogSanitised) {
    TestApp();
    nettest::NetPair net("dlgs", 31);
    NETTEST_NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-A#v1", "--ip",
                                         "192.168.1.10", "--msg-port", "6001"}));
    // An id that would climb out of a folder when used as a path component.
    ASSERT_TRUE(peers.start(
        net.device, {"--ifname", net.veth_d, "--id", "../../x#v1", "--ip", "192.168.1.11"}));
    ASSERT_TRUE(peers.start(
        net.device, {"--ifname", net.veth_d, "--id", "BAD-u", "--misbehave", "unterminated"}));

    LibraryStarted library;
    NetCuSearchBackend backend;
    Collecting dialog;
    LanSearch search(backend, dialog.window);
    dialog.Attach(search);
    bool started = false;
    // The library's search thread starts inside the client namespace and stays there.
    ASSERT_TRUE(nettest::run_in(net.client, [&] { started = search.Start(0, 0); }));
    ASSERT_TRUE(started);
    ASSERT_TRUE(dialog.PumpUntilEnded(20)) << "the search reported its end";
    EXPECT_EQ(dialog.delivered_on, std::this_thread::get_id()) << "delivered on the GUI thread";
    EXPECT_FALSE(search.searching());

    std::map<std::string, FoundDevice> by_address;
    for (auto& f : dialog.found) by_address[f.address] = f;
    ASSERT_EQ(dialog.found.size(), 2u) << "the two good devices once each";
    ASSERT_EQ(by_address.count("192.168.1.10"), 1u);
    ASSERT_EQ(by_address.count("192.168.1.11"), 1u);
    const FoundDevice& a = by_address["192.168.1.10"];
    EXPECT_EQ(a.device_id, "DEV-A#v1");
    EXPECT_EQ(a.name, "lansim");
    EXPECT_EQ(a.port, 6001);
    EXPECT_EQ(a.mac.size(), 17u) << a.mac;
    const FoundDevice& b = by_address["192.168.1.11"];
    EXPECT_EQ(b.device_id.find('/'), std::string::npos) << b.device_id;
    EXPECT_NE(b.device_id.front(), '.') << b.device_id;
    EXPECT_NE(b.device_id.find("x#v1"), std::string::npos) << b.device_id;

    // Closing while the library still waits for answers: the GUI thread joins the
    // search thread without pumping; nothing the search thread does waits for it.
    ASSERT_TRUE(nettest::run_in(net.client, [&] { started = search.Start(0, 0); }));
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // replies are under way
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed) {
            fprintf(stderr, "closing the search hung\n");
            std::_Exit(3);
        }
    });
    search.Close();
    closed = true;
    watchdog.join();
    EXPECT_FALSE(search.searching());
}

// Modify IP end to end: the found devices' own records go back through the
// library with the operator's log-in and the next addresses; a device whose
// log-in differs refuses and keeps its address. A second search shows it.
// About 12 s: two searches run the library's whole search time each.
TEST(NetCuSearch, ModifyIpChangesTheFoundDevicesAddresses) {
    TestApp();
    nettest::NetPair net("dlgm", 32);
    NETTEST_NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-A#v1", "--ip",
                                         "192.168.1.30", "--user", "admin", "--password", "pw"}));
    ASSERT_TRUE(peers.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-B#v1", "--ip",
                                         "192.168.1.31", "--user", "admin", "--password", "pw"}));
    ASSERT_TRUE(
        peers.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-C#v1", "--ip", "192.168.1.32",
                                 "--user", "admin", "--password", "other"}));

    LibraryStarted library;
    NetCuSearchBackend backend;
    Collecting dialog;
    LanSearch search(backend, dialog.window);
    dialog.Attach(search);
    auto find = [&] { return SearchAll(net, search, dialog); };
    std::map<std::string, FoundDevice> before = find();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_NE(before["DEV-A#v1"].record, nullptr);
    const std::vector<FoundDevice> ticked{before["DEV-A#v1"], before["DEV-B#v1"],
                                          before["DEV-C#v1"]};
    AddressChangeReport report;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        report = ChangeAddresses(ticked, "192.168.1.254", "admin", "pw", SendSetInfo);
    }));
    EXPECT_EQ(report.addresses,
              (std::vector<std::string>{"192.168.1.254", "192.168.2.1", "192.168.2.2"}));
    EXPECT_EQ(report.unassigned, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the devices answer
    std::map<std::string, FoundDevice> after = find();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after["DEV-A#v1"].address, "192.168.1.254");
    EXPECT_EQ(after["DEV-B#v1"].address, "192.168.2.1");
    EXPECT_EQ(after["DEV-C#v1"].address, "192.168.1.32") << "wrong log-in: refused";
    search.Close();
}

// Each device's own answer: the device that took the settings, the one whose
// log-in differs (it refuses), and a device that never answers (an id no
// device on the LAN has: the request expires after its 5 s). About 12 s: a
// whole search, then the expiry.
TEST(NetCuSearch, EveryDevicesAnswerComesBack) {
    TestApp();
    nettest::NetPair net("dlga", 33);
    NETTEST_NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, {"--ifname", net.veth_d, "--id", "GOOD#v1", "--ip",
                                         "192.168.3.30", "--user", "admin", "--password", "pw"}));
    ASSERT_TRUE(
        peers.start(net.device, {"--ifname", net.veth_d, "--id", "PICKY#v1", "--ip", "192.168.3.31",
                                 "--user", "admin", "--password", "other"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the peers start

    LibraryStarted library;
    NetCuSearchBackend backend;
    Collecting dialog;
    LanSearch search(backend, dialog.window);
    dialog.Attach(search);
    std::map<std::string, FoundDevice> by_id = SearchAll(net, search, dialog);
    ASSERT_EQ(by_id.size(), 2u);
    FoundDevice silent = by_id["GOOD#v1"];
    auto gone = std::make_shared<_NET_CU_SEARCH_RESULT>(*silent.record);
    std::strcpy(gone->DeviceId, "GONE#v1");
    silent.record = gone;
    const std::vector<FoundDevice> ticked{by_id["GOOD#v1"], by_id["PICKY#v1"], silent};
    AddressChangeReport report;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        report = ChangeAddresses(ticked, "192.168.3.100", "admin", "pw", SendSetInfo);
    }));
    ASSERT_EQ(report.answers.size(), 3u);
    EXPECT_EQ(report.answers[0].kind, SetInfoAnswer::kAccepted);
    EXPECT_EQ(report.answers[1].kind, SetInfoAnswer::kRefused);
    EXPECT_EQ(report.answers[1].result, 2u) << "the device's own refusal";
    EXPECT_EQ(report.answers[2].kind, SetInfoAnswer::kNoAnswer);
    EXPECT_EQ(report.failed, 2u);
    search.Close();
}
