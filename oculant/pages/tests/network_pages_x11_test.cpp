// The network and service pages on a real X server with real input: each
// page opened by a click on its container entry, an edit typed and saved
// with a click; the Wi-Fi page's network menu by a right click, the key
// dialog it opens, the NVR channel dialog, and the LAN device network
// dialog's OK. Screenshots of every one in both languages go to
// OCULANT_SCREENSHOT_DIR when it is set.
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <cstring>

#include "bodies/pt_control_alarm_state.h"
#include "grid_list_ctrl.h"
#include "modify_net_dlg.h"
#include "nvr_channel_page.h"
#include "pages_fixture.h"
#include "pages_x11_util.h"
#include "pt_control_nvr_platform.h"
#include "pt_image_lift.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "serial_record.h"
#include "service_pages.h"
#include "wait_loading_wnd.h"
#include "wifi_page.h"

namespace pages {
namespace {

using config::PageId;
using pagetest::Bytes;
using pagetest::ClickAt;
using pagetest::ClickEntry;
using pagetest::Key;
using pagetest::kInputWaitMs;
using pagetest::WaitPopup;

// Test fixture that fills a fake device with records, starts a session on it and leaves the
// dialogs to the test bodies. SetUp seeds before it starts, the tests then drive the widgets
// through the X server, and results are read back from the same device store, so a passing save
// has gone all the way from the keys to the record. The integer parameter is the language: it
// picks the string table, the device name and the variant of the screenshots.
class NetworkPagesX11 : public pagetest::DevicePages, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        // The string table goes in before any page is built; the expected menu text is later taken
        // from this same table, so the check holds in both languages.
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        ManagerTest::SetUp();
        // The records are in the store before Start(), so whatever is read from then on finds
        // them.
        Seed();
        // The shared recorder capabilities, changed to have one port of both serial kinds; 0x82
        // sets bits 1 and 7 of SystemCap.
        _NET_DEV_CAPABILITIES caps = pagetest::NvrCapabilities();
        caps.Rs232Count = 1;
        caps.Rs485Count = 1;
        caps.SystemCap = 0x82;
        Start(GetParam() == 1 ? "Gate recorder" : "大门录像机", caps);
    }
    // Resetting an empty pointer does nothing, so this also suits a test that never creates dlg.
    void Close() override { dlg.reset(); }
    void Shot(QWidget* w, const std::string& name) { pagetest::Shot(w, name, GetParam()); }
    // What the device reports on these pages.
    void Seed() {
        // The records are value-initialised, so unset fields are zero and the copied strings stay
        // terminated. set_param() takes a record number, an index and the raw bytes; the tests
        // read back with the same numbers, such as 43 for e-mail and 37 for the Wi-Fi card.
        _NET_DEV_PPPOECFG ppp{};
        ppp.EnablePPPOE = 1;
        strcpy(ppp.UserName, "dialer");
        strcpy(ppp.Passwd, "devpw");
        ppp.Status = 1;
        // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4; taken as seconds that is 1 day 02:03:04, with a
        // different value in each place.
        ppp.OnlineTime = 93784;
        dev.set_param(38, 0, Bytes(ppp));
        _NET_DEV_SMTP_CFG smtp{};
        strcpy(smtp.IpAddr, "10.0.0.25");
        // Must differ from the 465 typed in the test, or the stored port would prove nothing about
        // the edit.
        smtp.Port = 25;
        strcpy(smtp.FromAddr, "camera@example.org");
        strcpy(smtp.ToAddr1, "guard@example.org");
        dev.set_param(43, 0, Bytes(smtp));
        _NET_DEV_UPNP_CFG upnp{};
        upnp.EnableUpnp = 1;
        strcpy(upnp.IpAddr.IpV4, "192.168.0.1");
        upnp.RefreshTime = 2;
        upnp.ExpectMsgPort = {1, 16001};
        dev.set_param(44, 0, Bytes(upnp));
        _NET_DEV_MSG_DEV_STATE_RSP upnp_state{};
        upnp_state.StateType = 1;
        upnp_state.UpnpState.ResultMsgPort = {3, 6001, 16001};
        // The state record sits under index 1, the same value as its StateType, while the
        // configuration records around it use index 0.
        dev.set_param(1010, 1, Bytes(upnp_state));
        _NET_DEV_DDNS_CFG ddns{};
        strcpy(ddns.Account, "gate.example.org");
        ddns.Type = 2;
        ddns.Port = 80;
        ddns.UpdateInterval = 24;
        dev.set_param(45, 0, Bytes(ddns));
        _NET_DEV_CMS_CFG cms{};
        strcpy(cms.PuId, "PU-0001");
        strcpy(cms.CmsIP, "10.0.0.100");
        cms.CmsPort = 5060;
        dev.set_param(48, 0, Bytes(cms));
        // Filled by position, so the values depend on the order in which the struct declares its
        // members.
        _NET_DEV_ONVIF_CFG onvif{8554, 1, 1, 8899, {}};
        dev.set_param(61, 0, Bytes(onvif));
        _NET_DEV_SERIAL_CFG serial{0, 1, 0, 9600, 8, 1, 0, 0};
        dev.set_param(34, 0, Bytes(serial));
        _NET_DEV_WIFI_APSET set{};
        set.Count = 3;
        // One network for each of the security values 1, 2 and 3. Office comes first with 2: the
        // test right-clicks row 0 and expects the WPA-PSK key dialog there.
        const std::pair<const char*, int32_t> nets[] = {{"Office", 2}, {"Guest", 1}, {"Lab", 3}};
        for (int i = 0; i < 3; ++i) {
            strcpy(set.APs[i].EssId, nets[i].first);
            set.APs[i].Security = nets[i].second;
            // Gives 25, 55 and 85, so the three rows differ.
            set.APs[i].Quality = 30 * i + 25;
            set.APs[i].BitRate = 54000000;
        }
        dev.set_param(36, 0, Bytes(set));
        // EssID stays empty here, so the "Office" found in this record later can only come from
        // the join.
        _NET_DEV_WIFICFG card{};
        card.NicCfg.EnableDHCP = 1;
        card.NicCfg.EnableAutoDNS = 1;
        strcpy(card.NicCfg.MACAddr, "02:00:00:00:00:0A");
        dev.set_param(37, 0, Bytes(card));
        // Channels are stored by their number from 0, but named from 1: index 1 is "Camera 2" at
        // 192.168.1.65. Channels 0 and 1 are enabled, 2 and 3 are not, and only 3 has protocol 1.
        for (int32_t no = 0; no < 4; ++no) {
            _NET_DEV_NVR_CHANNEL c{};
            c.No = no;
            c.Enable = no < 2;
            snprintf(c.Name, sizeof c.Name, "Camera %d", no + 1);
            snprintf(c.Remote.RemoteDevice.IpAddr.IpV4, 16, "192.168.1.%d", no + 64);
            c.Remote.RemoteDevice.Port = 8000;
            c.Remote.RemoteDevice.ProtolType = no == 3 ? 1 : 0;
            dev.set_param(11, no, Bytes(c));
        }
        _NET_DEV_LIFT_FLOOR_CFG lift{};
        // FloorCount, the names array and the loop bound all say 5 and have to change together.
        lift.FloorCount = 5;
        lift.CurFloor = 2;
        lift.DisplayPosX = 600;
        lift.DisplayPosY = 40;
        lift.DisplayColor = 0xFFFF00;
        const char* names[] = {"B1", "1F", "2F", "3F", "Roof"};
        for (int i = 0; i < 5; ++i) strcpy(lift.Floor[i].FloorName, names[i]);
        dev.set_param(59, 0, Bytes(lift));
    }
    // Owned by the fixture and not by the test body, so that Close() can destroy it.
    std::unique_ptr<config::CRemoteDeviceParamDlg> dlg;
};

TEST_P(NetworkPagesX11, EveryPageFromTheContainerWithRealInput) {
    dlg = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    dlg->widget()->setGeometry(60, 10, 900, 720);
    dlg->widget()->show();
    // Real clicks land on whatever the screen shows, so the window has to be exposed before the
    // first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg->widget(), kInputWaitMs));
    const std::pair<PageId, const char*> pages[] = {
        {PageId::kSerial, "param_serial"},   {PageId::kPlatform, "param_platform"},
        {PageId::kPppoe, "param_pppoe"},     {PageId::kSmtp, "param_smtp"},
        {PageId::kUpnp, "param_upnp"},       {PageId::kDdns, "param_ddns"},
        {PageId::kOnvif, "param_onvif"},     {PageId::kWifi, "param_wifi"},
        {PageId::kLiftFloors, "param_lift"},
    };
    for (auto [page, name] : pages) {
        SCOPED_TRACE(name);
        config::CParamPage* p = ClickEntry(*dlg, page);
        ASSERT_NE(p, nullptr);
        // The Wi-Fi page has work of its own beside its controller; waiting for it keeps a
        // half-filled list out of the screenshot.
        if (auto* wifi = dynamic_cast<CWifiAPDlg*>(p))
            ui::pump_until([&] { return !wifi->busy(); }, kInputWaitMs);
        EXPECT_EQ(p->controller().status().state, config::PageState::kLoaded);
        Shot(dlg->widget(), name);
    }

    // The e-mail page: a port typed with real keys, Save clicked.
    auto* smtp = dynamic_cast<CSMTPCfgDlg*>(ClickEntry(*dlg, PageId::kSmtp));
    ASSERT_NE(smtp, nullptr);
    auto* port = smtp->item_as<QLineEdit>(CSMTPCfgDlg::IDC_PORT);
    ASSERT_TRUE(ClickAt(port, port->rect().center()));
    // Selects the seeded 25 so that typing replaces it instead of adding to it.
    ASSERT_TRUE(Key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "465"}));
    // The keys come back through the X server as events, so the text is complete only after the
    // loop has run. A timeout is caught by the next check, before a wrong port is saved.
    ui::pump_until([&] { return port->text() == "465"; }, kInputWaitMs);
    ASSERT_EQ(port->text().toStdString(), "465");
    auto* save = smtp->item_as<QPushButton>(CSMTPCfgDlg::IDC_SAVE);
    ASSERT_TRUE(ClickAt(save, save->rect().center()));
    // Both are needed: the popup carries the result, and the idle controller shows that the save
    // has ended before the record is read.
    ui::pump_until([&] { return dlg->popup().shown() && !smtp->controller().Busy(); },
                   kInputWaitMs);
    EXPECT_TRUE(dlg->popup().success());
    EXPECT_EQ(pagetest::Stored<_NET_DEV_SMTP_CFG>(dev, 43).Port, 465);

    // The Wi-Fi page: a right click on a network, its join entry, the key dialog.
    auto* wifi = dynamic_cast<CWifiAPDlg*>(ClickEntry(*dlg, PageId::kWifi));
    ASSERT_NE(wifi, nullptr);
    ui::pump_until([&] { return !wifi->busy(); }, kInputWaitMs);
    bool asked = false;
    // Stands in for the modal run of the key dialog. It captures locals of this test by reference,
    // so it must not run after the test body returns. Inside it the checks are EXPECT, because
    // ASSERT returns without a value and the lambda has to return an int.
    wifi->run_key_dialog = [&](CWifiKeyDlg& key) {
        asked = true;
        key.widget()->move(300, 200);
        key.widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(key.widget(), kInputWaitMs));
        Shot(key.widget(), "wifi_key_wpapsk");
        auto* box = key.item_as<QLineEdit>(CWiFiWPAPSKDlg::IDC_KEY);
        EXPECT_TRUE(ClickAt(box, box->rect().center()));
        EXPECT_TRUE(xtest::input({"type", "--delay", "20", "office-key"}));
        ui::pump_until([&] { return box->text() == "office-key"; }, kInputWaitMs);
        EXPECT_EQ(box->text().toStdString(), "office-key");
        auto* ok = key.item_as<QPushButton>(ui::IDOK);
        EXPECT_TRUE(ClickAt(ok, ok->rect().center()));
        ui::pump_until([&] { return !key.widget()->isVisible(); }, kInputWaitMs);
        EXPECT_FALSE(key.widget()->isVisible()) << "the key dialog stayed open after OK";
        // The dialog was shown and not executed, so there is no result code; the answer is derived
        // from visibility, hidden meaning OK and still open meaning Cancel.
        return key.widget()->isVisible() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    CGridListCtrlEx* list = wifi->list();
    // The row's rectangle is taken from the present layout; if the list moved afterwards, the
    // click would miss the row.
    pagetest::Settle();
    const QRect row0 = list->visualRect(list->model()->index(0, 0));
    // visualRect() is in viewport coordinates, hence the click on the viewport and not on the
    // list. "3" is the X number of the right button.
    ASSERT_TRUE(ClickAt(list->viewport(), row0.center(), "3"));
    QMenu* menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), GetXmlString(1129));
    Shot(dlg->widget(), "param_wifi_menu");
    ASSERT_TRUE(ClickAt(menu, menu->actionGeometry(menu->actions()[0]).center()));
    // asked turns true as the hook starts, before the key is typed, so the wait also needs the
    // joined state and an idle page.
    ui::pump_until([&] { return asked && wifi->wifi_state() == 1 && !wifi->busy(); }, kInputWaitMs);
    ASSERT_TRUE(asked);
    EXPECT_EQ(wifi->wifi_state(), 1) << "the page did not join the network";
    const auto joined = pagetest::Stored<_NET_DEV_WIFICFG>(dev, 37);
    EXPECT_STREQ(joined.EssID, "Office");
    EXPECT_STREQ(reinterpret_cast<const char*>(joined.Key.WpaPsk.KeyInfo), "office-key");
    // Security 2 was covered by the click above; the other two dialogs are only built and shown
    // for their screenshots.
    for (int security : {1, 3}) {
        std::unique_ptr<CWifiKeyDlg> key = CWifiKeyDlg::ForSecurity(security, wifi);
        key->widget()->move(300, 200);
        key->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(key->widget(), kInputWaitMs));
        Shot(key->widget(), security == 1 ? "wifi_key_wep" : "wifi_key_wpaeap");
    }

    // The NVR's channels: a row clicked, Modify clicked, the channel dialog.
    ClickEntry(*dlg, PageId::kNvrChannels);  // not a page of one record: no controller to wait for
    // The result of ClickEntry() is not used for this page, so the dialog itself is asked which
    // page is current.
    ASSERT_EQ(dlg->CurrentPageId(), PageId::kNvrChannels);
    auto* nvr = dynamic_cast<CNVRChannelCfgDlg*>(dlg->CurrentPage());
    ASSERT_NE(nvr, nullptr);
    ui::pump_until([&] { return !nvr->busy(); }, kInputWaitMs);
    // The disabled channels are listed too: four records, four rows.
    ASSERT_EQ(nvr->list()->rowCount(), 4);
    Shot(dlg->widget(), "param_nvr_channels");
    bool modified = false;
    nvr->run_dialog = [&](CAddNVRChannelDlg& d) {
        d.widget()->move(250, 40);
        d.widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.widget(), kInputWaitMs));
        Shot(d.widget(), "nvr_channel_dialog");
        auto* name = d.item_as<QLineEdit>(CAddNVRChannelDlg::IDC_NAME);
        EXPECT_TRUE(ClickAt(name, name->rect().center()));
        EXPECT_TRUE(Key("ctrl+a"));
        EXPECT_TRUE(xtest::input({"type", "--delay", "20", "Gate"}));
        ui::pump_until([&] { return name->text() == "Gate"; }, kInputWaitMs);
        EXPECT_EQ(name->text().toStdString(), "Gate");
        auto* ok = d.item_as<QPushButton>(CAddNVRChannelDlg::IDC_SAVE);
        EXPECT_TRUE(ClickAt(ok, ok->rect().center()));
        ui::pump_until([&] { return !d.widget()->isVisible(); }, kInputWaitMs);
        EXPECT_FALSE(d.widget()->isVisible()) << "the channel dialog stayed open after Save";
        // Set last, unlike asked above, so seeing it true means that the typing and the click on
        // Save are over.
        modified = true;
        return d.widget()->isVisible() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    // Each step waits for what the click did: the row selected, the dialog run, the record
    // stored (the deadlines only bound a failure on a loaded machine).
    CGridListCtrlEx* channels = nvr->list();
    pagetest::Settle();  // the list where the page shows it once its status line went
    // Rows count from 0, so this is channel 1, "Camera 2", clicked in its second column.
    const QRect row1 = channels->visualRect(channels->model()->index(1, 1));
    ASSERT_TRUE(ClickAt(channels->viewport(), row1.center()));
    auto row1_selected = [&] {
        return channels->currentRow() == 1 && channels->selectionModel()->isRowSelected(1, {});
    };
    ui::pump_until(row1_selected, kInputWaitMs);
    // Looked up only for the failure message: it tells whether another widget covered the row when
    // the click arrived.
    const QWidget* under = QApplication::widgetAt(channels->viewport()->mapToGlobal(row1.center()));
    ASSERT_TRUE(row1_selected()) << "current row " << channels->currentRow()
                                 << ", under the pointer "
                                 << (under ? under->metaObject()->className() : "nothing");
    auto* modify = nvr->item_as<QPushButton>(CNVRChannelCfgDlg::IDC_MODIFY);
    ASSERT_TRUE(ClickAt(modify, modify->rect().center()));
    ui::pump_until([&] { return modified; }, kInputWaitMs);
    ASSERT_TRUE(modified) << "the channel dialog did not open";
    // modified is set before the hook returns, so the page may still have to store the record; the
    // wait goes on until the new name is in the device.
    ui::pump_until(
        [&] {
            return !nvr->busy() &&
                   std::string(pagetest::Stored<_NET_DEV_NVR_CHANNEL>(dev, 11, 1).Name) == "Gate";
        },
        kInputWaitMs);
    EXPECT_STREQ(pagetest::Stored<_NET_DEV_NVR_CHANNEL>(dev, 11, 1).Name, "Gate");
    dlg->on_cancel();
}

// The LAN device network dialog: the password typed with real keys, OK
// clicked; the dialog closes once the device took the settings.
TEST_P(NetworkPagesX11, LanDeviceNetworkDialog) {
    _NET_CU_SET_DEV_INFO info{};
    strcpy(info.DeviceId, "DEV-A#v1");
    strcpy(info.UserName, "admin");
    info.EthCfg.NICCount = 1;
    strcpy(info.EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.10");
    strcpy(info.EthCfg.NICs[0].Netmask.IpV4, "255.255.255.0");
    strcpy(info.EthCfg.NICs[0].MACAddr, "02:00:00:00:00:10");
    info.MsgPort = 6001;
    info.RtspPort = 554;
    info.HttpPort = 80;
    info.RtmpPort = 1935;
    std::string sent_password;
    // The sender is a lambda that keeps the password and answers that the device accepted, so no
    // device takes part. info holds no password, so the one captured must be the one typed.
    CModifyNetDlg net(
        info, *runner,
        [&](_NET_CU_SET_DEV_INFO& r) {
            // strnlen() stops at the end of the field, so a password that fills it without a
            // terminator is still read within bounds.
            sent_password.assign(r.Password, strnlen(r.Password, sizeof r.Password));
            return devdlg::SetInfoAnswer{devdlg::SetInfoAnswer::kAccepted, 0};
        },
        nullptr);
    net.widget()->move(200, 40);
    net.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(net.widget(), kInputWaitMs));
    Shot(net.widget(), "lan_device_network");
    auto* password = net.item_as<QLineEdit>(CModifyNetDlg::IDC_PASSWORD);
    ASSERT_TRUE(ClickAt(password, password->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "typed-pw"}));
    ui::pump_until([&] { return password->text() == "typed-pw"; }, kInputWaitMs);
    auto* ok = net.item_as<QPushButton>(CModifyNetDlg::IDC_OK);
    ASSERT_TRUE(ClickAt(ok, ok->rect().center()));
    // Closing follows the accepted answer, so the sender has run by the time the window is hidden.
    ui::pump_until([&] { return !net.widget()->isVisible(); }, kInputWaitMs);
    EXPECT_FALSE(net.widget()->isVisible());
    EXPECT_EQ(sent_password, "typed-pw");
}

// The parameter 1 is English and 0 Chinese, as in SetUp(). The names become test name suffixes,
// which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Languages, NetworkPagesX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
}  // namespace pages
