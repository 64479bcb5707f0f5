// Every page against the simulated own-protocol device, through the device
// manager, the program's link and the device access API: load, change every
// field the page edits, save, read again and compare with what the device
// stored. The container runs unshown; requests run on the real worker and
// come back through the event loop.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <cstring>

#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_image_device.h"
#include "bodies/pt_image_users.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_video.h"
#include "device_link.h"
#include "disk_page.h"
#include "ethernet_page.h"
#include "ftp_page.h"
#include "general_page.h"
#include "grid_list_ctrl.h"
#include "maintenance_page.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "port_page.h"
#include "request_runner.h"
#include "system_pages.h"
#include "time_pages.h"
#include "ui/ui_message_box.h"
#include "users_page.h"
#include "version_page.h"
#include "wait_loading_wnd.h"

namespace pages {
namespace {

using config::PageId;
using config::PageState;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Radio;
using pagetest::Text;
using pagetest::Type;

using pagetest::Bytes;
using pagetest::Idle;
using pagetest::SaveAndReload;
using pagetest::Stored;

class PagesDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        Start("sim");
        ui::set_message_box_hook([this](const std::string&, const std::string&, unsigned) {
            ++asked;
            return answer;
        });
    }
    void Close() override {
        ui::set_message_box_hook({});
        container.reset();
    }

    // The container opens on the version page; `page` is then shown.
    template <class Page>
    Page* Show(PageId page) {
        if (!container) container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        container->ShowPage(page);
        return dynamic_cast<Page*>(container->CurrentPage());
    }
    // The time page reads the clock again by itself once the device took one.
    void SaveTime(CSysTimeDlg& t) {
        const int sets = dev.counters().requests;
        t.Save();
        ASSERT_FALSE(t.refusal()) << t.refusal().text;
        ui::pump_until(
            [&] { return dev.counters().requests >= sets + 2 && !t.controller().Busy(); }, 15000);
        EXPECT_TRUE(container->popup().success());
        EXPECT_EQ(t.controller().status().state, PageState::kLoaded);
    }

    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
    int answer = ui::IDYES;
    int asked = 0;
};

TEST_F(PagesDevsim, VersionPageShowsTheDevicesIdentity) {
    _NET_DEV_VERSION v{};
    v.DevType = 1;
    strcpy(v.SerialNo, "SN-42");
    strcpy(v.SoftwareVer, "V3.2");
    strcpy(v.CompanyName, "\xe6\xb5\x8b\xe8\xaf\x95");  // UTF-8 as the device sends it
    dev.set_param(1, 0, Bytes(v));
    auto* p = Show<CSysInfoBase>(PageId::kVersion);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(Text(*p, CSysInfoBase::IDC_DEV_TYPE), "NVR");
    EXPECT_EQ(Text(*p, CSysInfoBase::IDC_SERIAL), "SN-42");
    EXPECT_EQ(Text(*p, CSysInfoBase::IDC_SOFTWARE), "V3.2");
    EXPECT_EQ(Text(*p, CSysInfoBase::IDC_COMPANY), "\xe6\xb5\x8b\xe8\xaf\x95");
}

TEST_F(PagesDevsim, GeneralPageRoundTrip) {
    _NET_DEV_BASECFG base{};
    strcpy(base.DevName, "old");
    base.InVolume = 7;  // not on the page: must come back as it was
    dev.set_param(2, 0, Bytes(base));
    auto* p = Show<CSysCommonDlg>(PageId::kGeneral);
    ASSERT_TRUE(Idle(p));
    ASSERT_NE(p->nvr(), nullptr);
    Type(*p, CSysCommonDlg::IDC_NAME, "Hall \xe5\xa4\xa7\xe5\x8e\x85");
    Choose(*p, CSysCommonDlg::IDC_LANGUAGE, 1);
    Choose(*p, CSysCommonDlg::IDC_STANDARD, 1);
    Choose(*p, CSysCommonDlg::IDC_RECYCLE, 1);
    Choose(*p, CSysCommonDlg::IDC_OUTPUT, 8);
    ui::Window& nvr = *p->nvr();
    Type(nvr, CSysCommonNVRDlg::IDC_IR_ID, "42");
    Type(nvr, CSysCommonNVRDlg::IDC_STANDBY, "15");
    Check(nvr, CSysCommonNVRDlg::IDC_BOOT_GUIDE, true);
    Choose(nvr, CSysCommonNVRDlg::IDC_MAIN_OUT, 2);
    Choose(nvr, CSysCommonNVRDlg::IDC_MAIN_RES, 5);
    Check(nvr, CSysCommonNVRDlg::IDC_AUX_ENABLE, true);
    Choose(nvr, CSysCommonNVRDlg::IDC_AUX_RES, 3);
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_BASECFG>(dev, 2);
    EXPECT_STREQ(s.DevName, "Hall \xe5\xa4\xa7\xe5\x8e\x85");
    EXPECT_EQ(s.Language, 1);
    EXPECT_EQ(s.VideoMode, 1);
    EXPECT_EQ(s.RecordRecycle, 1);
    EXPECT_EQ(s.VoMode, 8);
    EXPECT_EQ(s.DevIRId, 42);
    EXPECT_EQ(s.StandbyTime, 15);
    EXPECT_EQ(s.BootGuide, 1);
    EXPECT_EQ(s.MainVideoOut, 2);
    EXPECT_EQ(s.MainResolution, 5);
    EXPECT_EQ(s.AuxEnable, 1);
    EXPECT_EQ(s.AuxResolution, 3);
    EXPECT_EQ(s.InVolume, 7);
    EXPECT_EQ(Text(*p, CSysCommonDlg::IDC_NAME), "Hall \xe5\xa4\xa7\xe5\x8e\x85");
    EXPECT_EQ(pagetest::Selected(*p, CSysCommonDlg::IDC_OUTPUT), 8);
    EXPECT_EQ(Text(nvr, CSysCommonNVRDlg::IDC_STANDBY), "15");
}

TEST_F(PagesDevsim, TimePagesRoundTrip) {
    _NET_DEV_NTPCFG ntp{};
    ntp.EnableNTP = 1;
    ntp.UpdateInterval = 24;
    dev.set_param(41, 0, Bytes(ntp));
    auto* frame = Show<CSystemTimeFrameDlg>(PageId::kTime);
    ASSERT_NE(frame, nullptr);
    CNTPDlg& n = frame->ntp();
    CSysTimeDlg& t = frame->time();
    ASSERT_TRUE(Idle(&n));
    ASSERT_TRUE(Idle(&t));
    EXPECT_FALSE(t.ClockKnown());  // the device's clock record is all zero

    // The two sources exclude each other; the server settings follow the NTP check.
    auto* platform = n.item_as<QCheckBox>(CNTPDlg::IDC_PLATFORM);
    auto* by_ntp = n.item_as<QCheckBox>(CNTPDlg::IDC_NTP);
    EXPECT_TRUE(by_ntp->isChecked());
    platform->click();
    EXPECT_FALSE(by_ntp->isChecked());
    EXPECT_FALSE(n.item(CNTPDlg::IDC_SERVER)->isEnabled());
    by_ntp->click();
    EXPECT_FALSE(platform->isChecked());
    EXPECT_TRUE(n.item(CNTPDlg::IDC_SERVER)->isEnabled());
    Check(n, CNTPDlg::IDC_DST, true);
    Choose(n, CNTPDlg::IDC_ZONE, 8);
    Type(n, CNTPDlg::IDC_SERVER, "10.1.2.3");
    Type(n, CNTPDlg::IDC_INTERVAL, "12");
    SaveAndReload(&n);
    const auto s = Stored<_NET_DEV_NTPCFG>(dev, 41);
    EXPECT_EQ(s.EnableNTP, 1);
    EXPECT_EQ(s.EnableDST, 1);
    EXPECT_EQ(s.TimeZone, 8);
    EXPECT_STREQ(s.NTPServer, "10.1.2.3");
    EXPECT_EQ(s.UpdateInterval, 12u);
    EXPECT_EQ(pagetest::Selected(n, CNTPDlg::IDC_ZONE), 8);

    // An entered time, in zone -3.
    t.SetSource(1);
    Choose(t, CSysTimeDlg::IDC_ZONE, -3);
    auto* clock = t.item_as<QDateTimeEdit>(CSysTimeDlg::IDC_DATETIME);
    clock->setDateTime(QDateTime(QDate(2024, 5, 3), QTime(10, 20, 30)));
    SaveTime(t);
    auto c = Stored<_NET_DEV_TIME_EX>(dev, 3);
    EXPECT_EQ(c.Zone, -3);
    EXPECT_EQ(c.Year, 2024);
    EXPECT_EQ(c.Month, 5);
    EXPECT_EQ(c.Date, 3);
    EXPECT_EQ(c.Hour, 10);
    EXPECT_EQ(c.Minute, 20);
    EXPECT_EQ(c.Second, 30);
    EXPECT_EQ(c.Day, 0);
    EXPECT_EQ(clock->dateTime(), QDateTime(QDate(2024, 5, 3), QTime(10, 20, 30)));

    // The computer's time, with the offset in force now.
    t.SetSource(0);
    const time_t before = time(nullptr);
    SaveTime(t);
    c = Stored<_NET_DEV_TIME_EX>(dev, 3);
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(c.Zone, int32_t(local.tm_gmtoff / 3600));
    EXPECT_EQ(c.Year, local.tm_year + 1900);
    EXPECT_GE(c.Day, 1);

    // The frame's commands over both pages: save both writes the NTP page's record
    // and the time page's; refresh both shows what the device holds then.
    Type(n, CNTPDlg::IDC_SERVER, "10.9.9.9");
    t.SetSource(1);
    clock->setDateTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    frame->item_as<QPushButton>(CSystemTimeFrameDlg::IDC_SAVE_BOTH)->click();
    ui::pump_until(
        [&] {
            return Stored<_NET_DEV_NTPCFG>(dev, 41).NTPServer == std::string("10.9.9.9") &&
                   Stored<_NET_DEV_TIME_EX>(dev, 3).Year == 2025;
        },
        15000);
    EXPECT_STREQ(Stored<_NET_DEV_NTPCFG>(dev, 41).NTPServer, "10.9.9.9");
    EXPECT_EQ(Stored<_NET_DEV_TIME_EX>(dev, 3).Year, 2025);
    ASSERT_TRUE(Idle(&n));
    ASSERT_TRUE(Idle(&t));
    ntp = Stored<_NET_DEV_NTPCFG>(dev, 41);
    strcpy(ntp.NTPServer, "10.7.7.7");
    dev.set_param(41, 0, Bytes(ntp));
    c = Stored<_NET_DEV_TIME_EX>(dev, 3);
    c.Year = 2030;
    dev.set_param(3, 0, Bytes(c));
    frame->item_as<QPushButton>(CSystemTimeFrameDlg::IDC_REFRESH_BOTH)->click();
    ASSERT_TRUE(Idle(&n));
    ASSERT_TRUE(Idle(&t));
    EXPECT_EQ(Text(n, CNTPDlg::IDC_SERVER), "10.7.7.7");
    EXPECT_EQ(clock->dateTime().date().year(), 2030);
}

TEST_F(PagesDevsim, EthernetPageRoundTrip) {
    _NET_DEV_ETHCFG eth{};
    eth.NICCount = 2;
    for (int i = 0; i < 2; ++i) {
        _NET_DEV_NICCFG& n = eth.NICs[i];
        snprintf(n.IPAddr.IpV4, sizeof n.IPAddr.IpV4, "192.168.%d.10", i);
        strcpy(n.IPAddr.IpV6, "fe80::1");
        snprintf(n.MACAddr, sizeof n.MACAddr, "02:00:00:00:00:0%d", i);
        n.EnableDHCP = 1;
        n.Mtu = 220;
        n.Interface = 3;
    }
    dev.set_param(4, 0, Bytes(eth));
    auto* p = Show<CNetCommonDlg>(PageId::kEthernet);
    ASSERT_TRUE(Idle(p));
    ASSERT_EQ(p->cards(), 2);
    EXPECT_EQ(p->item_as<QTabWidget>(CNetCommonDlg::IDC_TABS)->tabText(1).toStdString(),
              GetXmlString(855) + " 2");
    ui::Window& card = *p->card(1);
    EXPECT_FALSE(card.item(CNetworkCardInfoDlg::IDC_IP)->isEnabled());  // by DHCP
    Radio(card, CNetworkCardInfoDlg::IDC_DHCP, 0);
    EXPECT_TRUE(card.item(CNetworkCardInfoDlg::IDC_IP)->isEnabled());
    Type(card, CNetworkCardInfoDlg::IDC_IP, "10.0.0.7");
    Type(card, CNetworkCardInfoDlg::IDC_MASK, "255.255.255.0");
    Type(card, CNetworkCardInfoDlg::IDC_GATEWAY, "10.0.0.1");
    Radio(card, CNetworkCardInfoDlg::IDC_AUTO_DNS, 0);
    Type(card, CNetworkCardInfoDlg::IDC_DNS1, "10.0.0.53");
    Type(card, CNetworkCardInfoDlg::IDC_DNS2, "10.0.0.54");
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_ETHCFG>(dev, 4);
    EXPECT_EQ(s.NICCount, 2);
    EXPECT_STREQ(s.NICs[0].IPAddr.IpV4, "192.168.0.10");  // the first card as it was
    const _NET_DEV_NICCFG& n = s.NICs[1];
    EXPECT_EQ(n.EnableDHCP, 0);
    EXPECT_STREQ(n.IPAddr.IpV4, "10.0.0.7");
    EXPECT_STREQ(n.Netmask.IpV4, "255.255.255.0");
    EXPECT_STREQ(n.Gateway.IpV4, "10.0.0.1");
    EXPECT_EQ(n.EnableAutoDNS, 0);
    EXPECT_STREQ(n.DNS1.IpV4, "10.0.0.53");
    EXPECT_STREQ(n.DNS2.IpV4, "10.0.0.54");
    // What the card page does not show goes back as the device sent it.
    EXPECT_STREQ(n.IPAddr.IpV6, "fe80::1");
    EXPECT_STREQ(n.MACAddr, "02:00:00:00:00:01");
    EXPECT_EQ(n.Mtu, 220);
    EXPECT_EQ(n.Interface, 3);
    EXPECT_EQ(Text(*p->card(1), CNetworkCardInfoDlg::IDC_IP), "10.0.0.7");
}

// A record without a card is not loaded, with its reason: nothing to edit, no Save;
// through the codec, a count past the cards sent shows only those.
TEST_F(PagesDevsim, EthernetPageWithoutACardIsNotLoadedAndSaysWhy) {
    dev.set_param(4, 0, Bytes(_NET_DEV_ETHCFG{}));
    auto* p = Show<CNetCommonDlg>(PageId::kEthernet);
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(p->controller().status().state, PageState::kNotLoaded);
    EXPECT_EQ(p->cards(), 0);
    EXPECT_FALSE(p->item(CNetCommonDlg::IDC_SAVE)->isEnabled());
    EXPECT_TRUE(p->item(CNetCommonDlg::IDC_REFRESH)->isEnabled());
    const std::string status = Text(*p, config::CParamPage::IDC_STATUS);
    EXPECT_NE(status.find(GetXmlString(CNetCommonDlg::kTextNoCard)), std::string::npos) << status;
    const int writes = dev.writes_of(4);
    p->Save();
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(dev.writes_of(4), writes);
    // The next reads: the page loads with the cards the device sent. A count past
    // them reaches the page as empty slots, which are no cards; no card again
    // takes the cards shown before away.
    struct Read {
        uint8_t count;
        int sent, cards;
    } reads[] = {{1, 1, 1}, {2, 1, 1}, {2, 2, 2}, {2, 0, 0}, {1, 1, 1}, {0, 0, 0}};
    for (const Read& r : reads) {
        SCOPED_TRACE(std::to_string(r.count) + " announced, " + std::to_string(r.sent) + " sent");
        _NET_DEV_ETHCFG eth{};
        eth.NICCount = r.count;
        for (int i = 0; i < r.sent; ++i) strcpy(eth.NICs[i].MACAddr, "02:00:00:00:00:01");
        dev.set_param(4, 0, Bytes(eth));
        p->Refresh();
        ASSERT_TRUE(Idle(p));
        EXPECT_EQ(p->controller().status().state,
                  r.cards ? PageState::kLoaded : PageState::kNotLoaded);
        EXPECT_EQ(p->cards(), r.cards);
        EXPECT_EQ(p->item(CNetCommonDlg::IDC_SAVE)->isEnabled(), r.cards > 0);
    }
}

// The stored port follows the device only when the device took it.
TEST_F(PagesDevsim, PortPageRoundTripMovesTheStoredPortOnlyWhenTaken) {
    const int old_port = device->DevPort;
    auto* p = Show<CNetPortDlg>(PageId::kPorts);
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(Text(*p, CNetPortDlg::IDC_MSG), std::to_string(dev.port()));

    // Refused by the device: nothing of ours changes.
    dev.set_error(5, -5);
    Type(*p, CNetPortDlg::IDC_MSG, "7001");
    p->Save();
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(p->controller().status().state, PageState::kFailed);
    EXPECT_EQ(p->controller().status().answer.error, -5);
    EXPECT_EQ(Text(*p, CNetPortDlg::IDC_MSG), "7001");  // the edit stays
    EXPECT_EQ(device->DevPort, old_port);
    DeviceData row;
    ASSERT_TRUE(db.GetDeviceDataFromID(id, row));
    EXPECT_EQ(row.DevPort, old_port);
    EXPECT_FALSE(container->popup().success());

    dev.set_error(5, 0);  // the device answers again without error
    Type(*p, CNetPortDlg::IDC_RTSP, "8554");
    Type(*p, CNetPortDlg::IDC_HTTP, "8080");
    Type(*p, CNetPortDlg::IDC_RTMP, "1936");
    SaveAndReload(p);
    const auto s = Stored<_NET_DEV_SERVICECFG>(dev, 5);
    EXPECT_EQ(s.MsgPort, 7001);
    EXPECT_EQ(s.RtspPort, 8554);
    EXPECT_EQ(s.HttpPort, 8080);
    EXPECT_EQ(s.RtmpPort, 1936);
    EXPECT_TRUE(container->popup().success());
    EXPECT_EQ(device->DevPort, 7001);
    ASSERT_TRUE(db.GetDeviceDataFromID(id, row));
    EXPECT_EQ(row.DevPort, 7001);
}

TEST_F(PagesDevsim, FtpPageRoundTripKeepsThePasswordWriteOnly) {
    _NET_DEV_FTPUPLOAD_CFG ftp{};
    strcpy(ftp.PassWord, "devpw");
    ftp.TopDirMode = 1;
    ftp.SubDirMode = 1;
    ftp.Keepalive = 30;  // not on the page
    dev.set_param(42, 0, Bytes(ftp));
    auto* p = Show<CNetFTPDlg>(PageId::kFtp);
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(Text(*p, CNetFTPDlg::IDC_PASSWORD), "");  // never shown
    Type(*p, CNetFTPDlg::IDC_ADDRESS, "10.9.8.7");
    Type(*p, CNetFTPDlg::IDC_PORT, "2121");
    Type(*p, CNetFTPDlg::IDC_USER, "upload");
    Type(*p, CNetFTPDlg::IDC_PASSWORD, "newpw");
    Choose(*p, CNetFTPDlg::IDC_DIR_LEVEL, 2);
    Choose(*p, CNetFTPDlg::IDC_TOP_MODE, 6);
    Type(*p, CNetFTPDlg::IDC_TOP_CUSTOM, "site");
    Choose(*p, CNetFTPDlg::IDC_SUB_MODE, 5);
    Type(*p, CNetFTPDlg::IDC_SUB_CUSTOM, "door");
    Check(*p, CNetFTPDlg::IDC_ANONYMOUS, true);
    SaveAndReload(p);
    auto s = Stored<_NET_DEV_FTPUPLOAD_CFG>(dev, 42);
    EXPECT_STREQ(s.IpAddr, "10.9.8.7");
    EXPECT_EQ(s.Port, 2121);
    EXPECT_STREQ(s.UserName, "upload");
    EXPECT_STREQ(s.PassWord, "newpw");
    EXPECT_EQ(s.DirLevel, 2);
    EXPECT_EQ(s.TopDirMode, 6);
    EXPECT_STREQ(s.TopCustomDir, "site");
    EXPECT_EQ(s.SubDirMode, 5);
    EXPECT_STREQ(s.SubCustomDir, "door");
    EXPECT_EQ(s.EnableAnony, 1);
    EXPECT_EQ(s.Keepalive, 30);
    EXPECT_EQ(Text(*p, CNetFTPDlg::IDC_PASSWORD), "");
    EXPECT_FALSE(p->item(CNetFTPDlg::IDC_USER)->isEnabled());  // anonymous

    // A save that does not touch the password leaves the device's.
    Type(*p, CNetFTPDlg::IDC_PORT, "21");
    SaveAndReload(p);
    s = Stored<_NET_DEV_FTPUPLOAD_CFG>(dev, 42);
    EXPECT_EQ(s.Port, 21);
    EXPECT_STREQ(s.PassWord, "newpw");
}

TEST_F(PagesDevsim, UsersPageAddsModifiesAndDeletesAccounts) {
    auto* p = Show<CSysInfoUserDlg>(PageId::kUsers);
    ASSERT_TRUE(Idle(p));
    ASSERT_EQ(p->users().size(), 1u);
    // The passwords of the device's list are not kept.
    const auto& kept = p->controller().loaded().as<_NET_DEV_USERSET>();
    EXPECT_EQ(kept.Users[0].PassWord[0], 0);

    // The dialog is filled and applied as the operator would; it stays open
    // until the device answered, and closes only when the device took it.
    std::function<void(CSysInfoModifyUserInfo&)> fill;
    std::string said;
    p->run_dialog = [&](CSysInfoModifyUserInfo& d) {
        fill(d);
        d.Apply();
        ui::pump_until([&] { return !d.waiting(); }, 15000);
        said = Text(d, CSysInfoModifyUserInfo::IDC_STATUS);
        return d.accepted() ? int(ui::IDOK) : int(ui::IDCANCEL);
    };
    fill = [](CSysInfoModifyUserInfo& d) {
        Type(d, CSysInfoModifyUserInfo::IDC_NAME, "guard");
        Type(d, CSysInfoModifyUserInfo::IDC_NEW_PASSWORD, "pw1");
        Type(d, CSysInfoModifyUserInfo::IDC_CONFIRM, "pw1");
    };
    p->Add();
    ASSERT_TRUE(Idle(p));
    ASSERT_EQ(p->users().size(), 2u);
    EXPECT_EQ(p->users()[1].name, "guard");
    EXPECT_EQ(dev.users()[1], (std::pair<std::string, std::string>{"guard", "pw1"}));

    // A wrong old password: the device refuses and the dialog says so.
    p->list()->setCurrentRow(1);
    fill = [](CSysInfoModifyUserInfo& d) {
        Type(d, CSysInfoModifyUserInfo::IDC_OLD_PASSWORD, "wrong");
        Type(d, CSysInfoModifyUserInfo::IDC_NAME, "guard2");
    };
    p->Modify();
    EXPECT_NE(said.find("-13"), std::string::npos) << said;
    EXPECT_EQ(dev.users()[1].first, "guard");

    fill = [](CSysInfoModifyUserInfo& d) {
        Type(d, CSysInfoModifyUserInfo::IDC_OLD_PASSWORD, "pw1");
        Type(d, CSysInfoModifyUserInfo::IDC_NAME, "guard2");
    };
    p->Modify();
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(p->users()[1].name, "guard2");
    EXPECT_EQ(dev.users()[1], (std::pair<std::string, std::string>{"guard2", "pw1"}));

    // Delete asks first: "no" sends nothing.
    answer = ui::IDNO;
    p->list()->setCurrentRow(1);
    p->Delete();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dev.users().size(), 2u);
    answer = ui::IDYES;
    p->Delete();
    ui::pump_until([&] { return p->users().size() == 1; }, 15000);
    EXPECT_EQ(dev.users().size(), 1u);
    EXPECT_EQ(p->users().size(), 1u);
}

TEST_F(PagesDevsim, MaintenancePageSavesTheAutomaticRebootAndSendsAnsweredCommands) {
    _NET_DEV_AUTO_REBOOT_CFG reboot{0, {9, 9}, 7, 45000};
    dev.set_param(64, 0, Bytes(reboot));
    auto* p = Show<CSysMainteUpdateDlg>(PageId::kMaintenance);
    ASSERT_TRUE(Idle(p));
    EXPECT_EQ(p->item_as<QTimeEdit>(CSysMainteUpdateDlg::IDC_TIME)->time(), QTime(12, 30));
    Check(*p, CSysMainteUpdateDlg::IDC_AUTO, true);
    Choose(*p, CSysMainteUpdateDlg::IDC_DAY, 3);
    auto* time = p->item_as<QTimeEdit>(CSysMainteUpdateDlg::IDC_TIME);
    time->setTime(QTime(7, 5));
    config::MarkEdited(time);
    SaveAndReload(p);
    auto s = Stored<_NET_DEV_AUTO_REBOOT_CFG>(dev, 64);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_EQ(s.WeekDay, 3);
    EXPECT_EQ(s.Time, 25500);
    EXPECT_EQ(s.Res[0], 9);  // reserved bytes as the device sent them

    // Switching the automatic reboot off can be saved too.
    p->item_as<QCheckBox>(CSysMainteUpdateDlg::IDC_AUTO)->click();
    EXPECT_FALSE(p->item(CSysMainteUpdateDlg::IDC_DAY)->isEnabled());
    EXPECT_TRUE(p->item(CSysMainteUpdateDlg::IDC_SAVE)->isEnabled());
    SaveAndReload(p);
    EXPECT_EQ(Stored<_NET_DEV_AUTO_REBOOT_CFG>(dev, 64).Enable, 0);

    answer = ui::IDNO;
    p->Command(2);
    answer = ui::IDYES;
    p->Command(2);
    ui::pump_until([&] { return !dev.posts(1009).empty(); }, 15000);
    ASSERT_EQ(dev.posts(1009).size(), 1u);  // only the confirmed one
    int32_t command;
    memcpy(&command, dev.posts(1009)[0].data(), 4);
    EXPECT_EQ(command, 2);
}

// Formatting a disk: asked, sent, followed by progress answers that the
// library posts to the page until the device reports it done.
TEST_F(PagesDevsim, DiskPageFormatsTheTickedDiskAndFollowsIt) {
    _NET_DEV_PHY_DISK disks{};
    disks.DiskCount = 2;
    disks.PhyDisks[0] = {1, 1000, 10, 0, 0, 0, 5};
    disks.PhyDisks[1] = {2, 2000, 20, 1, 0, 7, 6};
    dev.set_param(27, 0, Bytes(disks));
    auto* p = Show<CPhyDiskDlg>(PageId::kDisks);
    ASSERT_TRUE(Idle(p));
    CGridListCtrlEx* list = p->list();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->GetItemText(1, 5), "ISCSI");  // 7 wraps to 2
    EXPECT_EQ(list->GetItemText(1, 6), "FAT16");  // 6 wraps to 0
    p->Tick(0);
    p->Tick(1);
    EXPECT_EQ(p->Ticked(), 1);
    p->Format();
    EXPECT_EQ(asked, 1);
    // Four progress answers of a quarter each (one per 500 ms poll), then the list is read again.
    ui::pump_until(
        [&] {
            return Stored<_NET_DEV_PHY_DISK>(dev, 27).PhyDisks[1].FreeSize == 2000 &&
                   p->formatting() < 0 && !p->controller().Busy();
        },
        20000);
    EXPECT_LT(p->formatting(), 0);
    EXPECT_EQ(list->GetItemText(1, 2), "2000");
    ASSERT_FALSE(dev.posts(1011).empty());
    int32_t first[2];
    memcpy(first, dev.posts(1011)[0].data(), 8);
    EXPECT_EQ(first[0], 2);  // the ticked disk
    EXPECT_EQ(first[1], 0);
}

// A count past what the device holds lists the disks it sent, never an empty
// slot as a disk the operator could tick and format.
TEST_F(PagesDevsim, DiskPageListsOnlyTheDisksTheRecordHolds) {
    for (uint32_t count : {2u, 16u, 17u, 65535u, 4294967295u}) {
        SCOPED_TRACE(count);
        _NET_DEV_PHY_DISK disks{};
        disks.DiskCount = count;
        disks.PhyDisks[0] = {1, 1000, 10, 0, 0, 0, 5};
        disks.PhyDisks[1] = {2, 2000, 20, 1, 0, 7, 6};
        dev.set_param(27, 0, Bytes(disks));
        auto* p = Show<CPhyDiskDlg>(PageId::kDisks);
        p->Refresh();
        ASSERT_TRUE(Idle(p));
        ASSERT_EQ(p->list()->rowCount(), 2);
        EXPECT_EQ(p->list()->GetItemText(1, 1), "2000");  // the second disk's size
        p->Tick(2);
        EXPECT_EQ(p->Ticked(), -1);
    }
}

}  // namespace
}  // namespace pages
