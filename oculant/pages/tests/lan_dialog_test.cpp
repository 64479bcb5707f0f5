// The LAN device network dialog against LAN device simulators in a network
// namespace of the test's own: a device found by the library's search, its
// new settings sent with the log-in typed in the dialog. A wrong password is
// refused by the device and the dialog stays open saying so; the right one
// is taken and the dialog closes (a second search shows the new address); a
// device that never answers is told as such. About 20 s: two searches and
// one expired request.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "NET_CU_API.h"
#include "../../devices/dialogs/lan_search.h"
#include "modify_address.h"
#include "modify_net_dlg.h"
#include "net/testing/net_pair.h"
#include "netcu_search.h"
#include "pages_test_util.h"

namespace pages {
namespace {

struct Peers : nettest::Peers {
    bool start(const std::string& ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"--seconds", "60"});
        return nettest::Peers::start(ns, std::string(SUITE_BINARY_DIR) + "/bin", "lansim", args);
    }
};

// One search in the client namespace; the devices found by id.
std::map<std::string, devdlg::FoundDevice> Search(nettest::NetPair& net,
                                                  devdlg::NetCuSearchBackend& backend) {
    ui::Window window;
    devdlg::LanSearch search(backend, window);
    std::vector<devdlg::FoundDevice> found;
    bool ended = false;
    window.on(devdlg::WM_LAN_SEARCH_REPLIES, [&](uintptr_t, intptr_t) -> intptr_t {
        bool end = false;
        for (auto& f : search.TakeReplies(&end)) found.push_back(f);
        ended = ended || end;
        return 0;
    });
    bool started = false;
    EXPECT_TRUE(nettest::run_in(net.client, [&] { started = search.Start(0, 0); }));
    EXPECT_TRUE(started);
    ui::pump_until([&] { return ended; }, 20000);
    search.Close();
    std::map<std::string, devdlg::FoundDevice> by_id;
    for (auto& f : found) by_id[f.device_id] = f;
    return by_id;
}

// The device library started for a test's searches (a search before NET_CU_INIT is refused).
struct LibraryStarted {
    LibraryStarted() { EXPECT_EQ(NET_CU_INIT(), 1); }
    ~LibraryStarted() { NET_CU_RELEASE(); }
    LibraryStarted(const LibraryStarted&) = delete;
    LibraryStarted& operator=(const LibraryStarted&) = delete;
};

TEST(LanDeviceNetworkDialog, SendsToTheDeviceAndShowsItsAnswer) {
    pagetest::App();
    pagetest::Texts(1);
    nettest::NetPair net("pgla", 34);
    NETTEST_NEED_NAMESPACES(net);
    Peers peers;
    ASSERT_TRUE(peers.start(net.device, {"--ifname", net.veth_d, "--id", "CAM-A#v1", "--ip",
                                         "192.168.4.10", "--user", "admin", "--password", "pw"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the peer starts
    LibraryStarted library;
    devdlg::NetCuSearchBackend backend;
    auto found = Search(net, backend);
    ASSERT_EQ(found.count("CAM-A#v1"), 1u);
    ASSERT_NE(found["CAM-A#v1"].record, nullptr);

    // The worker that sends lives in the client namespace too.
    std::unique_ptr<config::ThreadRunner> runner;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        runner = std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    }));
    {
        const _NET_CU_SET_DEV_INFO info = devdlg::SetInfoOf(*found["CAM-A#v1"].record, "admin", "");
        CModifyNetDlg dlg(info, *runner, devdlg::SendSetInfo, nullptr);
        dlg.widget()->show();
        pagetest::Type(*dlg.cards().card(0), CNetworkCardInfoDlg::IDC_IP, "192.168.4.77");
        pagetest::Type(dlg, CModifyNetDlg::IDC_PASSWORD, "wrong");
        dlg.on_ok();
        ui::pump_until([&] { return !dlg.waiting(); }, 15000);
        EXPECT_EQ(dlg.answer().kind, devdlg::SetInfoAnswer::kRefused);
        EXPECT_TRUE(dlg.widget()->isVisible()) << "a refusal keeps the dialog open";
        EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_STATUS),
                  devdlg::SetInfoAnswerText(dlg.answer()));

        pagetest::Type(dlg, CModifyNetDlg::IDC_PASSWORD, "pw");
        dlg.on_ok();
        ui::pump_until([&] { return !dlg.waiting(); }, 15000);
        EXPECT_EQ(dlg.answer().kind, devdlg::SetInfoAnswer::kAccepted);
        EXPECT_FALSE(dlg.widget()->isVisible());
    }
    {
        // No device on the LAN has this id: nothing answers.
        _NET_CU_SET_DEV_INFO info = devdlg::SetInfoOf(*found["CAM-A#v1"].record, "admin", "");
        std::strcpy(info.DeviceId, "GONE#v1");
        CModifyNetDlg dlg(info, *runner, devdlg::SendSetInfo, nullptr);
        dlg.widget()->show();
        pagetest::Type(dlg, CModifyNetDlg::IDC_PASSWORD, "pw");
        dlg.on_ok();
        ui::pump_until([&] { return !dlg.waiting(); }, 15000);
        EXPECT_EQ(dlg.answer().kind, devdlg::SetInfoAnswer::kNoAnswer);
        EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_STATUS),
                  GetXmlString(devdlg::kTextSetInfoSilent));
    }
    runner.reset();
    auto after = Search(net, backend);
    ASSERT_EQ(after.count("CAM-A#v1"), 1u);
    EXPECT_EQ(after["CAM-A#v1"].address, "192.168.4.77");
}

}  // namespace
}  // namespace pages
