// The parameter containers on a real X server, from the device tree, with
// real input: a right click on the device and a click on its remote
// configuration entry open the device container; clicks in its tree switch
// pages; typing in a field and clicking Save brings the popup with the
// device's answer; the channel entry opens the channel container. Against
// the simulated device. Screenshots of every page in both languages go to
// OCULANT_SCREENSHOT_DIR when it is set.
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>

#include "../../controls/tests/x_app.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_video.h"
#include "device_link.h"
#include "dlg_dev.h"
#include "ftp_page.h"
#include "local_options_page.h"
#include "pages_fixture.h"
#include "pages_x11_util.h"
#include "local_param_dlg.h"
#include "multi_tree.h"
#include "param_container.h"
#include "param_page.h"
#include "request_runner.h"
#include "system_config.h"
#include "system_pages.h"
#include "time_pages.h"
#include "tree_ctrl_bt.h"
#include "users_page.h"
#include "wait_loading_wnd.h"

namespace pages {
namespace {

using config::PageId;

using pagetest::Bytes;
using pagetest::ClickAt;
using pagetest::ClickEntry;
using pagetest::WaitPopup;

class PagesX11 : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        ManagerTest::SetUp();
        Seed();
        Start(GetParam() == 1 ? "Gate recorder" : "大门录像机");
    }
    void Close() override {
        channel_dlg.reset();
        device_dlg.reset();
    }
    // What the device reports besides its capabilities.
    void Seed() {
        _NET_DEV_VERSION v{};
        v.DevType = 1;
        strcpy(v.ProductName, "SIM-NVR");
        strcpy(v.SerialNo, "NVR20240501");
        strcpy(v.SoftwareVer, "V4.0.2 build 240501");
        strcpy(v.SoftwareDate, "2024-05-01");
        strcpy(v.DspSoftwareVer, "V2.3.1");
        strcpy(v.DspSoftwareDate, "2024-04-11");
        strcpy(v.PanelVer, "V1.1");
        strcpy(v.HardwareVer, "HW-C");
        strcpy(v.CompanyName, "Demo Devices");
        strcpy(v.CompanyAddr, "Loopback 1");
        dev.set_param(1, 0, Bytes(v));
        _NET_DEV_BASECFG base{};
        strcpy(base.DevName, "NVR-01");
        base.Language = 1;
        base.VoMode = 5;
        base.DevIRId = 8;
        base.StandbyTime = 10;
        dev.set_param(2, 0, Bytes(base));
        _NET_DEV_TIME_EX t{8, 2024, 5, 3, 10, 20, 30, 6, 0};
        dev.set_param(3, 0, Bytes(t));
        _NET_DEV_ETHCFG eth{};
        eth.NICCount = 1;
        strcpy(eth.NICs[0].IPAddr.IpV4, "127.0.0.1");
        strcpy(eth.NICs[0].Netmask.IpV4, "255.0.0.0");
        strcpy(eth.NICs[0].Gateway.IpV4, "127.0.0.1");
        strcpy(eth.NICs[0].MACAddr, "02:00:00:00:00:01");
        strcpy(eth.NICs[0].DNS1.IpV4, "127.0.0.53");
        dev.set_param(4, 0, Bytes(eth));
        _NET_DEV_NTPCFG ntp{};
        ntp.EnableNTP = 1;
        strcpy(ntp.NTPServer, "127.0.0.1");
        ntp.TimeZone = 8;
        ntp.UpdateInterval = 24;
        dev.set_param(41, 0, Bytes(ntp));
        _NET_DEV_FTPUPLOAD_CFG ftp{};
        strcpy(ftp.IpAddr, "127.0.0.1");
        ftp.Port = 21;
        strcpy(ftp.UserName, "upload");
        strcpy(ftp.PassWord, "devpw");
        ftp.DirLevel = 1;
        ftp.TopDirMode = 1;
        ftp.SubDirMode = 1;
        dev.set_param(42, 0, Bytes(ftp));
        _NET_DEV_AUTO_REBOOT_CFG reboot{1, {0, 0}, 7, 3 * 3600};
        dev.set_param(64, 0, Bytes(reboot));
        _NET_DEV_PHY_DISK disks{};
        disks.DiskCount = 2;
        disks.PhyDisks[0] = {1, 953869, 812340, 0, 0, 0, 5};
        disks.PhyDisks[1] = {2, 61035, 48828, 1, 1, 4, 5};
        dev.set_param(27, 0, Bytes(disks));
    }

    void Shot(QWidget* w, const std::string& name) { pagetest::Shot(w, name, GetParam()); }
    // A right click on a tree item, then a click on the menu entry with this text.
    static bool MenuEntry(devtree::CDlgDev& panel, devtree::TreeNode* node, int text) {
        auto* tree = panel.tree();
        const QRect r = tree->visualItemRect(panel.ItemOf(node));
        if (!ClickAt(tree->viewport(),
                     QPoint(r.left() + tree->iconSize().width() + 12, r.center().y()), "3"))
            return false;
        QMenu* menu = WaitPopup();
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == GetXmlString(text) && a->isEnabled())
                return ClickAt(menu, menu->actionGeometry(a).center());
        menu->close();
        return false;
    }
    std::unique_ptr<config::CRemoteDeviceParamDlg> device_dlg;
    std::unique_ptr<config::CDlgRemoteParam1> channel_dlg;
};

TEST_P(PagesX11, ContainersFromTheDeviceTreeWithRealInput) {
    devtree::CDlgDev panel(nullptr, db, *mgr, "/nonexistent/");
    panel.widget()->setGeometry(10, 10, 180, 300);
    panel.widget()->show();
    panel.on_size(180, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    panel.model().DeviceOnline(id);
    // The containers run modally in the program; here they are shown so the
    // test can go on driving them.
    panel.commands().open_device_params = [&](int dev) {
        device_dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *mgr->FindDevice(dev));
        device_dlg->widget()->setGeometry(130, 10, 880, 650);
        device_dlg->widget()->show();
        return true;
    };
    panel.commands().open_channel_params = [&](int channel) {
        const _CHANNEL_INFO__* ch = mgr->FindChannel(channel);
        channel_dlg =
            std::make_unique<config::CDlgRemoteParam1>(*env, *mgr->FindDevice(ch->DevID), *ch);
        channel_dlg->widget()->setGeometry(130, 10, 880, 650);
        channel_dlg->widget()->show();
        return true;
    };
    QTest::qWait(200);

    devtree::TreeNode* node = panel.model().FindDevice(id);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(MenuEntry(panel, node, 53));
    for (int i = 0; i < 40 && !device_dlg; ++i) QTest::qWait(50);
    ASSERT_TRUE(device_dlg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(device_dlg->widget()));
    auto* version = dynamic_cast<config::CParamPage*>(device_dlg->CurrentPage());
    ASSERT_NE(version, nullptr);
    ui::pump_until([&] { return !version->controller().Busy(); }, 15000);
    EXPECT_EQ(version->item_text(1051), "NVR20240501");
    Shot(device_dlg->widget(), "param_version");

    const std::pair<PageId, const char*> pages[] = {
        {PageId::kTime, "param_time"},         {PageId::kGeneral, "param_general"},
        {PageId::kUsers, "param_users"},       {PageId::kMaintenance, "param_maintenance"},
        {PageId::kEthernet, "param_ethernet"}, {PageId::kPorts, "param_ports"},
        {PageId::kDisks, "param_disks"},       {PageId::kFtp, "param_ftp"},
    };
    for (auto [page, name] : pages) {
        SCOPED_TRACE(name);
        if (page == PageId::kTime) {
            // A frame of two pages: the click shows it.
            QTreeWidget* tree = device_dlg->tree();
            const QRect r = tree->visualItemRect(device_dlg->ItemOf(page));
            ASSERT_TRUE(ClickAt(tree->viewport(), QPoint(r.left() + 40, r.center().y())));
            auto* frame = dynamic_cast<CSystemTimeFrameDlg*>(device_dlg->CurrentPage());
            ASSERT_NE(frame, nullptr);
            ui::pump_until([&] { return !frame->time().controller().Busy(); }, 15000);
            EXPECT_TRUE(frame->time().ClockKnown());
        } else {
            config::CParamPage* p = ClickEntry(*device_dlg, page);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded);
        }
        Shot(device_dlg->widget(), name);
    }

    // The FTP page is shown: the port typed with real keys, Save clicked.
    auto* ftp = dynamic_cast<CNetFTPDlg*>(device_dlg->CurrentPage());
    ASSERT_NE(ftp, nullptr);
    auto* port = ftp->item_as<QLineEdit>(CNetFTPDlg::IDC_PORT);
    ASSERT_TRUE(ClickAt(port, port->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::xdo({"type", "--delay", "20", "2121"}));
    QTest::qWait(100);
    auto* save = ftp->item_as<QPushButton>(CNetFTPDlg::IDC_SAVE);
    ASSERT_TRUE(ClickAt(save, save->rect().center()));
    ui::pump_until([&] { return device_dlg->popup().shown(); }, 15000);
    ASSERT_TRUE(device_dlg->popup().shown());
    EXPECT_TRUE(device_dlg->popup().success());
    _NET_DEV_FTPUPLOAD_CFG stored{};
    memcpy(&stored, dev.param(42, 0).data(), sizeof stored);
    EXPECT_EQ(stored.Port, 2121);
    EXPECT_STREQ(stored.PassWord, "devpw");  // not typed: the device's own
    QTest::qWait(200);
    Shot(device_dlg->widget(), "param_ftp_saved");

    // A refused save: the popup says what the device answered, the edit stays.
    dev.set_error(42, -7);
    ASSERT_TRUE(ClickAt(port, port->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::xdo({"type", "--delay", "20", "2222"}));
    ASSERT_TRUE(ClickAt(save, save->rect().center()));
    ui::pump_until([&] { return !ftp->controller().Busy() && !device_dlg->popup().success(); },
                   15000);
    EXPECT_FALSE(device_dlg->popup().success());
    EXPECT_NE(device_dlg->popup().detail().find("-7"), std::string::npos);
    EXPECT_EQ(port->text().toStdString(), "2222");
    QTest::qWait(200);
    Shot(device_dlg->widget(), "param_ftp_refused");
    dev.set_error(42, 0);

    // The add user dialog.
    config::CParamPage* users = ClickEntry(*device_dlg, PageId::kUsers);
    ASSERT_NE(users, nullptr);
    {
        CSysInfoModifyUserInfo add(*device_dlg, nullptr, users);
        add.widget()->move(320, 80);
        add.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(add.widget()));
        Shot(add.widget(), "param_user_add");
    }

    device_dlg->on_cancel();
    device_dlg.reset();

    // The channel container from a channel's entry.
    devtree::TreeNode* channel = node->children.empty() ? nullptr : node->children[0].get();
    ASSERT_NE(channel, nullptr);
    panel.ItemOf(node)->setExpanded(true);
    QTest::qWait(100);
    ASSERT_TRUE(MenuEntry(panel, channel, 212));
    for (int i = 0; i < 40 && !channel_dlg; ++i) QTest::qWait(50);
    ASSERT_TRUE(channel_dlg);
    EXPECT_EQ(channel_dlg->CurrentPageId(), PageId::kVideoEffect);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(channel_dlg->widget()));
    Shot(channel_dlg->widget(), "param_channel");
}

TEST_P(PagesX11, LocalOptionsPage) {
    CSystemConfig config;
    config.SwitchTime = 30;
    config.KeepAliveInterval = 5;
    config.DeviceDefaultLoginUsername = "admin";
    config.DeviceDefaultLoginPort = 8080;
    CLocalParamDlg dlg(config, LocalPathEnv::System(config), nullptr,
                       [](ui::Window* parent, CSystemConfig& c) {
                           return std::make_unique<CLocalParamOtherDlg>(parent, c);
                       });
    dlg.widget()->setGeometry(60, 40, 820, 600);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    auto* tree = dlg.item_as<QTreeWidget>(CLocalParamDlg::IDC_TREE);
    const QRect r = tree->visualItemRect(dlg.OtherItem());
    ASSERT_TRUE(ClickAt(tree->viewport(), QPoint(r.left() + 40, r.center().y())));
    for (int i = 0; i < 40 && !dlg.OtherPage(); ++i) QTest::qWait(50);
    ASSERT_NE(dlg.OtherPage(), nullptr);
    EXPECT_TRUE(dlg.OtherPage()->widget()->isVisible());
    Shot(dlg.widget(), "local_options");
}

INSTANTIATE_TEST_SUITE_P(Languages, PagesX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
}  // namespace pages
