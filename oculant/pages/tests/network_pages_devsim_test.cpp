// The network and service pages against the simulated own-protocol device,
// through the device manager, the program's link and the device access API:
// load, change every field the page edits, save, read again and compare with
// what the device stored. Passwords typed on the pages reach the device and
// no line of the program's logs.
#include <gtest/gtest.h>
#include <glog/logging.h>

#include <QCheckBox>
#include <QComboBox>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "bodies/pt_control_alarm_state.h"
#include "grid_list_ctrl.h"
#include "lift_page.h"
#include "log/log_tool.h"
#include "nvr_channel_page.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "pt_control_nvr_platform.h"
#include "pt_image_lift.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "serial_page.h"
#include "serial_record.h"
#include "service_pages.h"
#include "ui/ui_message_box.h"
#include "wait_loading_wnd.h"
#include "wifi_page.h"

namespace pages {
namespace {

using config::PageId;
using pagetest::Bytes;
using pagetest::Check;
using pagetest::Choose;
using pagetest::Idle;
using pagetest::Radio;
using pagetest::SaveAndReload;
using pagetest::Stored;
using pagetest::Text;
using pagetest::Type;

// A password no earlier run typed, so no old log line can hold it.
std::string Unique(const std::string& what) {
    // The remainder keeps the suffix to six digits at most, so "smtpPw" grows to 12 characters at
    // most and fits the 16 byte password fields of the records with its terminator.
    return what +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
}

// Every line the program logs: its own log and the device library's files.
std::string EveryLogLine() {
    // glog holds lines back in a buffer. Without the flush the newest lines, those about the
    // passwords just typed, could be absent from the files read below and a leak would go
    // unnoticed.
    google::FlushLogFiles(google::GLOG_INFO);
    std::string all;
    // Appends a whole file to the text, read as binary so that nothing is translated. A file that
    // cannot be opened adds nothing and raises no failure, which is why a caller has to check that
    // the result is not empty before it trusts a search in it.
    auto read = [&](const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        all += s.str();
    };
    read(LogTool::Settings().log_file_path);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // The folder then becomes "/QivDvrClient/log".
    const char* state = getenv("XDG_STATE_HOME");
    const std::filesystem::path folder = std::string(state ? state : "") + "/QivDvrClient/log";
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty range instead of an
    // exception, so a run in which the library wrote no files still returns the program's own log.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) read(e.path());
    return all;
}

// Fixture for the tests that need a device which answers. SetUp starts the simulator with the
// capabilities the pages depend on, Show opens a page in a container made on first use, and Close
// takes back what the fixture installed. The tests seed `dev` first, then show the page, since a
// page reads its record when it is opened.
class NetworkPagesDevsim : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        _NET_DEV_CAPABILITIES caps = pagetest::NvrCapabilities();
        // One port of each kind gives the serial page two ports, numbered 0 and 1. The serial case
        // below works on port 1, so both counts are needed.
        caps.Rs232Count = 1;
        caps.Rs485Count = 1;
        caps.SystemCap = 0x82;  // a Wi-Fi card and lift floors
        Start("sim", caps);
        // Answers each question with Yes, so that no message box waits for an operator. The NVR
        // test relies on it: its Delete asks before it clears a channel.
        ui::set_message_box_hook(
            [](const std::string&, const std::string&, unsigned) { return int(ui::IDYES); });
    }
    // The hook outlives the test object unless it is replaced, so an empty one is put back here.
    // The container was built on `env` and `device` and is dropped along with it.
    void Close() override {
        ui::set_message_box_hook({});
        container.reset();
    }
    // The container is created once and kept, so the pages one test shows share it and its popup.
    // A failed ShowPage is recorded but does not stop the test. Callers therefore cast the result
    // and assert that it is not null before they use it.
    ui::Window* Show(PageId page) {
        if (!container) container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
        EXPECT_TRUE(container->ShowPage(page));
        return container->CurrentPage();
    }
    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

// Each page of a field table: what the device holds, what the operator
// changes, what the device must hold after the save.
TEST_F(NetworkPagesDevsim, FieldPagesRoundTrip) {
    // Made before the table because three places need the same value: the edit that types it, the
    // check that reads it from the device and the log search at the end.
    const std::string ppp_pw = Unique("pppPw"), ddns_pw = Unique("ddnsPw"),
                      smtp_pw = Unique("smtpPw");
    // The loop runs `seed`, opens the page and waits for it, runs `edit`, saves and reloads, then
    // runs `check`. `seed` and `check` work on the device's store and `edit` on the page, so a
    // value passes through the whole chain before it is compared.
    struct Case {
        const char* name;
        PageId page;
        std::function<void()> seed;
        std::function<void(ui::Window&)> edit;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"PPPoE", PageId::kPppoe,
         [&] {
             _NET_DEV_PPPOECFG p{};
             // Differs from the password typed below, so the check can tell a replaced password
             // from one that was left alone.
             strcpy(p.Passwd, "oldpw");
             // 3725 seconds are 1 * 3600 + 2 * 60 + 5, which the page has to show as 01 hours 02
             // minutes 05 seconds.
             p.OnlineTime = 3725;
             dev.set_param(38, 0, Bytes(p));
         },
         [&](ui::Window& p) {
             EXPECT_EQ(Text(p, CPPPOECfgDlg::IDC_ONLINE), "01 hours 02 minutes 05 seconds");
             Check(p, CPPPOECfgDlg::IDC_ENABLE, true);
             Choose(p, CPPPOECfgDlg::IDC_CARD, 1);  // WIFI0, after the one wired card
             Type(p, CPPPOECfgDlg::IDC_ADDRESS, "10.7.0.2");
             Type(p, CPPPOECfgDlg::IDC_USER, "dialer");
             Type(p, CPPPOECfgDlg::IDC_PASSWORD, ppp_pw);
         },
         [&] {
             const auto s = Stored<_NET_DEV_PPPOECFG>(dev, 38);
             EXPECT_EQ(s.EnablePPPOE, 1);
             EXPECT_EQ(s.NICUsed, 1);
             EXPECT_STREQ(s.IPAddr.IpV4, "10.7.0.2");
             EXPECT_STREQ(s.UserName, "dialer");
             // Comparing the char array with a std::string compares the characters up to the
             // terminator, not two pointers.
             EXPECT_EQ(s.Passwd, ppp_pw);
             EXPECT_EQ(s.OnlineTime, 3725) << "read only: as the device said it";
         }},
        {"DDNS", PageId::kDdns, [] {},
         [&](ui::Window& p) {
             // Nothing is seeded for this page: the fields compared afterwards are all set here.
             Check(p, CDDNSCfgDlg::IDC_ENABLE, true);
             Type(p, CDDNSCfgDlg::IDC_ACCOUNT, "cam.example");
             Type(p, CDDNSCfgDlg::IDC_USER, "dyn");
             Type(p, CDDNSCfgDlg::IDC_PASSWORD, ddns_pw);
             Choose(p, CDDNSCfgDlg::IDC_TYPE, 2);
             Type(p, CDDNSCfgDlg::IDC_PORT, "8245");
             Type(p, CDDNSCfgDlg::IDC_INTERVAL, "12");
         },
         [&] {
             const auto s = Stored<_NET_DEV_DDNS_CFG>(dev, 45);
             EXPECT_EQ(s.Enable, 1);
             EXPECT_STREQ(s.Account, "cam.example");
             EXPECT_STREQ(s.UserName, "dyn");
             EXPECT_EQ(s.PassWord, ddns_pw);
             EXPECT_EQ(s.Type, 2);
             EXPECT_EQ(s.Port, 8245);
             EXPECT_EQ(s.UpdateInterval, 12);
         }},
        {"UPnP", PageId::kUpnp,
         [&] {
             _NET_DEV_UPNP_CFG u{};
             // The page has no control for EnableNat, so the 1 must come back untouched. NatMode
             // starts at 1 so that choosing 0 below is a real change.
             u.EnableNat = 1;
             u.NatMode = 1;
             dev.set_param(44, 0, Bytes(u));
         },
         [&](ui::Window& p) {
             Check(p, CUPNPCfgDlg::IDC_ENABLE, true);
             Type(p, CUPNPCfgDlg::IDC_ROUTER, "192.168.0.1");
             Choose(p, CUPNPCfgDlg::IDC_MODE, 0);
             // In mode 1 the port requests are disabled. Follow brings the controls in line with
             // the mode just chosen, so it comes before the requests are ticked and their ports
             // typed.
             static_cast<CUPNPCfgDlg&>(p).Follow();
             Type(p, CUPNPCfgDlg::IDC_REFRESH_TIME, "6");
             const std::pair<int, int> ports[] = {
                 {CUPNPCfgDlg::IDC_MSG_ON, CUPNPCfgDlg::IDC_MSG_PORT},
                 {CUPNPCfgDlg::IDC_RTSP_ON, CUPNPCfgDlg::IDC_RTSP_PORT},
                 {CUPNPCfgDlg::IDC_HTTP_ON, CUPNPCfgDlg::IDC_HTTP_PORT},
                 {CUPNPCfgDlg::IDC_RTMP_ON, CUPNPCfgDlg::IDC_RTMP_PORT}};
             int n = 0;
             for (auto [on, port] : ports) {
                 Check(p, on, true);
                 // The ports count up in table order: message 16000, RTSP 16001, HTTP 16002 and
                 // RTMP 16003. As they differ, a port stored in the wrong field is seen in the
                 // check.
                 Type(p, port, std::to_string(16000 + n++));
             }
         },
         [&] {
             const auto s = Stored<_NET_DEV_UPNP_CFG>(dev, 44);
             EXPECT_EQ(s.EnableUpnp, 1);
             EXPECT_EQ(s.EnableNat, 1);
             EXPECT_STREQ(s.IpAddr.IpV4, "192.168.0.1");
             EXPECT_EQ(s.NatMode, 0);
             EXPECT_EQ(s.RefreshTime, 6);
             EXPECT_EQ(s.ExpectMsgPort.Enable, 1);
             EXPECT_EQ(s.ExpectMsgPort.ExtPort, 16000);
             EXPECT_EQ(s.ExpectRtmpPort.ExtPort, 16003);
         }},
        {"platform", PageId::kPlatform,
         [&] {
             _NET_DEV_CMS_CFG c{};
             // PuAC and MdsPort are not touched by the edit. They are seeded with values other
             // than zero so that a save which rebuilds the record from the page's fields alone
             // would fail the check.
             strcpy(c.PuAC, "AC-7");
             c.MdsPort = 6000;
             dev.set_param(48, 0, Bytes(c));
         },
         [&](ui::Window& p) {
             Check(p, CCMSCfgDlg::IDC_ENABLE, true);
             Type(p, CCMSCfgDlg::IDC_ID, "PU-0001");
             Type(p, CCMSCfgDlg::IDC_SERVER, "10.0.0.100");
             Type(p, CCMSCfgDlg::IDC_PORT, "5060");
         },
         [&] {
             const auto s = Stored<_NET_DEV_CMS_CFG>(dev, 48);
             EXPECT_EQ(s.Enable, 1);
             EXPECT_STREQ(s.PuId, "PU-0001");
             EXPECT_STREQ(s.CmsIP, "10.0.0.100");
             EXPECT_EQ(s.CmsPort, 5060);
             EXPECT_STREQ(s.PuAC, "AC-7");
             EXPECT_EQ(s.MdsPort, 6000);
         }},
        {"ONVIF", PageId::kOnvif, [] {},
         [&](ui::Window& p) {
             Type(p, COnvifConfigDlg::IDC_PORT, "8899");
             Check(p, COnvifConfigDlg::IDC_AUTH, true);
             Type(p, COnvifConfigDlg::IDC_RTSP_PORT, "8554");
             Check(p, COnvifConfigDlg::IDC_RTSP_AUTH, true);
         },
         [&] {
             const auto s = Stored<_NET_DEV_ONVIF_CFG>(dev, 61);
             EXPECT_EQ(s.OnvifPort, 8899);
             EXPECT_EQ(s.OnvifAuth, 1);
             EXPECT_EQ(s.OnvifRtspPort, 8554);
             EXPECT_EQ(s.OnvifRtspAuth, 1);
         }},
        {"SMTP", PageId::kSmtp, [] {},
         [&](ui::Window& p) {
             Type(p, CSMTPCfgDlg::IDC_SERVER, "10.0.0.25");
             Type(p, CSMTPCfgDlg::IDC_PORT, "465");
             Check(p, CSMTPCfgDlg::IDC_SSL, true);
             Type(p, CSMTPCfgDlg::IDC_FROM, "cam@example.org");
             Type(p, CSMTPCfgDlg::IDC_USER, "cam");
             Type(p, CSMTPCfgDlg::IDC_PASSWORD, smtp_pw);
             Type(p, CSMTPCfgDlg::IDC_TO1, "a@example.org");
             Type(p, CSMTPCfgDlg::IDC_TO2, "b@example.org");
             Type(p, CSMTPCfgDlg::IDC_TO3, "c@example.org");
         },
         [&] {
             const auto s = Stored<_NET_DEV_SMTP_CFG>(dev, 43);
             EXPECT_STREQ(s.IpAddr, "10.0.0.25");
             EXPECT_EQ(s.Port, 465);
             EXPECT_EQ(s.SSLEnable, 1);
             EXPECT_STREQ(s.FromAddr, "cam@example.org");
             EXPECT_STREQ(s.FromUserName, "cam");
             EXPECT_EQ(s.FromPassWord, smtp_pw);
             EXPECT_STREQ(s.ToAddr1, "a@example.org");
             EXPECT_STREQ(s.ToAddr3, "c@example.org");
         }},
        {"serial port 1", PageId::kSerial,
         [&] {
             // In field order: port 1, work mode 2, alarm box 5, 9600 baud, 8 data bits, 1 stop
             // bit, parity 0, flow control 0. The edit changes the last five to other values and
             // leaves the first three alone.
             _NET_DEV_SERIAL_CFG port{1, 2, 5, 9600, 8, 1, 0, 0};
             dev.set_param(34, 1, Bytes(port));
         },
         [&](ui::Window& w) {
             auto& p = static_cast<CSerialCfgDlg&>(w);
             p.ChoosePort(1);
             // Choosing a port starts a new read. Edits made before it ends could be overwritten
             // by the port's record. A failed assertion here leaves this lambda only, not the test
             // that called it.
             ASSERT_TRUE(Idle(&p));
             EXPECT_EQ(pagetest::Selected(p, CSerialCfgDlg::IDC_BAUD), 9600);
             Choose(p, CSerialCfgDlg::IDC_BAUD, 38400);
             Choose(p, CSerialCfgDlg::IDC_DATA, 7);
             Choose(p, CSerialCfgDlg::IDC_STOP, 2);
             Choose(p, CSerialCfgDlg::IDC_PARITY, 1);
             Choose(p, CSerialCfgDlg::IDC_FLOW, 2);
         },
         [&] {
             const auto s = Stored<_NET_DEV_SERIAL_CFG>(dev, 34, 1);
             EXPECT_EQ(s.SerialNo, 1);
             EXPECT_EQ(s.WorkMode, 2) << "a mode the page has no entry for, unchanged";
             EXPECT_EQ(s.AlarmBox, 5);
             EXPECT_EQ(s.BaudRate, 38400);
             EXPECT_EQ(s.DataBit, 7);
             EXPECT_EQ(s.StopBit, 2);
             EXPECT_EQ(s.Verify, 1);
             EXPECT_EQ(s.FlowControl, 2);
             EXPECT_EQ(Stored<_NET_DEV_SERIAL_CFG>(dev, 34, 0).BaudRate, 0) << "port 0 untouched";
         }},
        {"lift floors", PageId::kLiftFloors,
         [&] {
             _NET_DEV_LIFT_FLOOR_CFG l{};
             // Two floors at the start and four after the edit: row 0 must keep its name, while
             // rows 2 and 3 are new and get their row number as a name.
             l.FloorCount = 2;
             strcpy(l.Floor[0].FloorName, "B1");
             dev.set_param(59, 0, Bytes(l));
         },
         [&](ui::Window& w) {
             auto& p = static_cast<CLiftConfigDlg&>(w);
             Type(p, CLiftConfigDlg::IDC_COUNT, "4");
             // Typing the count does not add the rows; this call does. Row 3 exists only
             // afterwards, so the renaming has to follow it.
             p.SetFloorCount();
             p.RenameFloor(3, "\xe9\xa1\xb6\xe5\xb1\x82");  // UTF-8, as the device keeps it
             Type(p, CLiftConfigDlg::IDC_CURRENT, "3");
             Type(p, CLiftConfigDlg::IDC_X, "704");
             Type(p, CLiftConfigDlg::IDC_Y, "576");
             // 0x00FF00 is 255 * 256 = 65280, the number the check expects in the record.
             p.SetColor(0x00FF00);
         },
         [&] {
             const auto s = Stored<_NET_DEV_LIFT_FLOOR_CFG>(dev, 59);
             EXPECT_EQ(s.FloorCount, 4u);
             EXPECT_EQ(s.CurFloor, 3);
             EXPECT_EQ(s.DisplayPosX, 704);
             EXPECT_EQ(s.DisplayPosY, 576);
             EXPECT_EQ(s.DisplayColor, 65280u);
             EXPECT_STREQ(s.Floor[0].FloorName, "B1");
             EXPECT_STREQ(s.Floor[2].FloorName, "2");
             EXPECT_STREQ(s.Floor[3].FloorName, "\xe9\xa1\xb6\xe5\xb1\x82");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Show. The page loads as it opens, so a record seeded later would not be
        // what the page displays and edits.
        c.seed();
        ui::Window* w = Show(c.page);
        auto* p = dynamic_cast<config::CParamPage*>(w);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(Idle(p));
        // An idle page may also be one whose load failed. Editing and saving make sense only from
        // a loaded record, so the state is asserted too.
        ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
        c.edit(*p);
        // The check that follows reads the simulator's store, not the page, so a page that merely
        // kept its own input would not pass.
        SaveAndReload(p);
        c.check();
        EXPECT_TRUE(container->popup().success());
    }
    // The typed passwords went to the device and nowhere else.
    const std::string logs = EveryLogLine();
    // A search in an empty text finds nothing and would pass for the wrong reason, so the log must
    // hold something before the passwords are looked for.
    EXPECT_FALSE(logs.empty()) << "the program logs";
    for (const std::string& pw : {ppp_pw, ddns_pw, smtp_pw})
        EXPECT_EQ(logs.find(pw), std::string::npos) << pw << " in a log line";
}

// Wi-Fi: the networks the device sees, a join with its key (the device
// then reports the card joined), the card's settings saved, a leave.
TEST_F(NetworkPagesDevsim, WifiJoinSaveAndLeave) {
    const std::string key = Unique("wpaKey");
    _NET_DEV_WIFI_APSET set{};
    set.Count = 2;
    strcpy(set.APs[0].EssId, "home");
    // The security kind decides which key dialog a join opens. With 2 it is the WPA-PSK one, whose
    // controls the dialog callback below fills.
    set.APs[0].Security = 2;
    set.APs[0].Quality = 90;
    strcpy(set.APs[1].EssId, "guest");
    set.APs[1].Security = 1;
    dev.set_param(36, 0, Bytes(set));
    _NET_DEV_WIFICFG card{};
    // The MTU, the interface and the access point's name have no part in a join. They are set here
    // so the check after it can prove that the card's other settings were sent back unchanged.
    card.NicCfg.Mtu = 220;
    card.NicCfg.Interface = 5;
    strcpy(card.NicCfg.MACAddr, "02:00:00:00:00:09");
    strcpy(card.apEssID, "camap");
    dev.set_param(37, 0, Bytes(card));
    auto* p = dynamic_cast<CWifiAPDlg*>(Show(PageId::kWifi));
    ASSERT_NE(p, nullptr);
    // The page's own work and its controller's are two separate flags, and the list and the card's
    // fields are complete only when both are clear.
    ui::pump_until([&] { return !p->busy() && !p->controller().Busy(); }, 20000);
    ASSERT_EQ(p->list()->rowCount(), 2);
    EXPECT_EQ(Text(*p, CWifiAPDlg::IDC_MAC), "02:00:00:00:00:09");
    // Runs in place of the modal dialog: it fills the controls, presses OK and returns the code
    // the page would get from the operator. A refused key returns IDCANCEL, so nothing is sent and
    // the checks below fail.
    p->run_key_dialog = [&](CWifiKeyDlg& d) {
        Choose(d, CWiFiWPAPSKDlg::IDC_ENCRYPTION, 1);
        Type(d, CWiFiWPAPSKDlg::IDC_KEY, key);
        d.on_ok();
        return d.refusal() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    p->Join(0);
    // A stored setting is not yet a joined network. The wait therefore includes the state the
    // device reports, which has to become 1 before the row's text and command are compared.
    ui::pump_until([&] { return p->wifi_state() == 1 && !p->busy() && !p->controller().Busy(); },
                   20000);
    auto s = Stored<_NET_DEV_WIFICFG>(dev, 37);
    EXPECT_EQ(s.EnableWifi, 1);
    EXPECT_STREQ(s.EssID, "home");
    EXPECT_EQ(s.Security, 2);
    EXPECT_EQ(s.Key.WpaPsk.EncryptType, 1);
    // The key is a byte array. Reading it as a C string stops at the first zero byte, which the
    // key leaves behind it as it is shorter than the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Key.WpaPsk.KeyInfo)), key);
    EXPECT_EQ(s.NicCfg.Mtu, 220);
    EXPECT_EQ(s.NicCfg.Interface, 5);
    EXPECT_STREQ(s.apEssID, "camap");
    EXPECT_EQ(p->list()->GetItemText(0, CWifiAPDlg::kColState), GetXmlString(1325));
    EXPECT_EQ(p->CommandFor(0), CWifiAPDlg::kCmdLeave);

    // The card's own settings, saved with the page's Save.
    Radio(*p, CWifiAPDlg::IDC_DHCP, 0);
    Type(*p, CWifiAPDlg::IDC_IP, "192.168.9.5");
    Type(*p, CWifiAPDlg::IDC_MASK, "255.255.255.0");
    Type(*p, CWifiAPDlg::IDC_GATEWAY, "192.168.9.1");
    Radio(*p, CWifiAPDlg::IDC_AUTO_DNS, 0);
    Type(*p, CWifiAPDlg::IDC_DNS1, "192.168.9.53");
    Type(*p, CWifiAPDlg::IDC_DNS2, "192.168.9.54");
    // Value 2 makes the card an access point. The list of networks is hidden in that mode, and the
    // fields for the access point's name and key come into use.
    Radio(*p, CWifiAPDlg::IDC_LINK_MODE, 2);
    Type(*p, CWifiAPDlg::IDC_AP_NAME, "camap2");
    Type(*p, CWifiAPDlg::IDC_AP_KEY, "apkey-2");
    EXPECT_TRUE(p->list()->isHidden()) << "an access point lists no networks";
    SaveAndReload(p);
    s = Stored<_NET_DEV_WIFICFG>(dev, 37);
    EXPECT_EQ(s.NicCfg.EnableDHCP, 0);
    EXPECT_STREQ(s.NicCfg.IPAddr.IpV4, "192.168.9.5");
    EXPECT_STREQ(s.NicCfg.Netmask.IpV4, "255.255.255.0");
    EXPECT_STREQ(s.NicCfg.Gateway.IpV4, "192.168.9.1");
    EXPECT_EQ(s.NicCfg.EnableAutoDNS, 0);
    EXPECT_STREQ(s.NicCfg.DNS1.IpV4, "192.168.9.53");
    EXPECT_STREQ(s.NicCfg.DNS2.IpV4, "192.168.9.54");
    EXPECT_EQ(s.WifiLinkMode, 2);
    EXPECT_STREQ(s.apEssID, "camap2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.apKeyInfo)), "apkey-2");
    // The page does not show the network's key, so a save built from visible fields alone would
    // wipe it and cut the card off from the network joined above.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Key.WpaPsk.KeyInfo)), key)
        << "the joined network's key stays the device's";
    // After the reload the device holds "apkey-2", yet the box stays empty: a stored key is not
    // put on the screen.
    EXPECT_EQ(Text(*p, CWifiAPDlg::IDC_AP_KEY), "");

    p->Leave();
    // Waits for the reported state to return to 0, the counterpart of the wait after the join,
    // before the stored switch is read.
    ui::pump_until([&] { return p->wifi_state() == 0 && !p->busy() && !p->controller().Busy(); },
                   20000);
    EXPECT_EQ(Stored<_NET_DEV_WIFICFG>(dev, 37).EnableWifi, 0);
    EXPECT_EQ(EveryLogLine().find(key), std::string::npos) << "the key in a log line";
}

// The NVR's channels: read channel by channel, one modified with its camera
// password typed, one cleared after the question.
TEST_F(NetworkPagesDevsim, NvrChannelsModifyAndClear) {
    const std::string pw = Unique("camPw");
    for (int32_t no = 0; no < 4; ++no) {
        _NET_DEV_NVR_CHANNEL c{};
        c.No = no;
        c.Enable = 1;
        // The remote channel and the network card number are not typed in the dialog below. Values
        // other than zero show whether a modify carries them over.
        c.ChannNo = 2;
        snprintf(c.Remote.RemoteDevice.IpAddr.IpV4, 16, "10.3.0.%d", no + 1);
        c.Remote.RemoteDevice.FromNIC = 1;
        strcpy(c.Remote.RemoteDevice.PassWord, "oldcam");
        dev.set_param(11, no, Bytes(c));
    }
    auto* p = dynamic_cast<CNVRChannelCfgDlg*>(Show(PageId::kNvrChannels));
    ASSERT_NE(p, nullptr);
    // The channels are read one after another, and busy() clears when the last one is done. The
    // row count is meaningful only then.
    ui::pump_until([&] { return !p->busy(); }, 20000);
    ASSERT_EQ(p->list()->rowCount(), 4);
    p->run_dialog = [&](CAddNVRChannelDlg& d) {
        Type(d, CAddNVRChannelDlg::IDC_ADDRESS, "10.3.1.9");
        Type(d, CAddNVRChannelDlg::IDC_PORT, "8001");
        Type(d, CAddNVRChannelDlg::IDC_USER, "cam");
        Type(d, CAddNVRChannelDlg::IDC_PASSWORD, pw);
        d.on_ok();
        return d.refusal() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    // The four channels all answer, so row 1 is channel 1 here. Where a channel fails, rows and
    // channel numbers drift apart.
    p->Modify(1);
    // The popup is waited for as well, because the check of its success below needs the one that
    // reports this save.
    ui::pump_until([&] { return !p->busy() && container->popup().shown(); }, 20000);
    auto c = Stored<_NET_DEV_NVR_CHANNEL>(dev, 11, 1);
    EXPECT_STREQ(c.Remote.RemoteDevice.IpAddr.IpV4, "10.3.1.9");
    EXPECT_EQ(c.Remote.RemoteDevice.Port, 8001);
    EXPECT_EQ(c.Remote.RemoteDevice.PassWord, pw);
    EXPECT_EQ(c.ChannNo, 2);
    EXPECT_EQ(c.Remote.RemoteDevice.FromNIC, 1);
    EXPECT_TRUE(container->popup().success());
    EXPECT_EQ(p->list()->GetItemText(1, CNVRChannelCfgDlg::kColAddress), "10.3.1.9");

    // Delete works on the selected row. Its question is answered Yes by the hook installed in
    // SetUp.
    p->list()->selectRow(2);
    p->Delete();
    ui::pump_until(
        [&] { return !p->busy() && Stored<_NET_DEV_NVR_CHANNEL>(dev, 11, 2).Enable == 0; }, 20000);
    c = Stored<_NET_DEV_NVR_CHANNEL>(dev, 11, 2);
    // Clearing switches the channel off and empties the remote device's address, but the remote
    // channel number 2 remains.
    EXPECT_EQ(c.Enable, 0);
    EXPECT_STREQ(c.Remote.RemoteDevice.IpAddr.IpV4, "");
    EXPECT_EQ(c.ChannNo, 2);
    EXPECT_EQ(EveryLogLine().find(pw), std::string::npos) << "the camera password in a log line";
}

// An NVR that announces 255 channels and answers none of their requests: the
// list ends at its first channel left unanswered, the other pages of the
// device load meanwhile, closing the container returns at once, and the
// program's end (stop, log-out, join) does not wait for the NVR's time-out.
class SilentNvr : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        ManagerTest::SetUp();
        DeviceMgrSettings settings;
        // With 30 a request waits 60 s. Asking 255 silent channels one by one would take 255 * 60
        // s, over four hours, so the 2 s limits in the test below cannot be met by waiting.
        settings.KeepAliveInterval = keepalive;  // a request waits twice that for its answer
        mgr->SetSettings(settings);
        _NET_DEV_CAPABILITIES caps = pagetest::NvrCapabilities();
        caps.EncChnCount = 255;
        // A delay of -1 leaves the channel requests without an answer, while requests for other
        // records are answered. It is set before Start so that it holds from the first request.
        dev.set_answer_delay(11, -1);
        Start("silent", caps);
    }
    // The tests may have dropped the container already; resetting an empty pointer does nothing.
    void Close() override { container.reset(); }
    // Read in SetUp. A derived fixture changes it in its constructor, which runs before SetUp.
    int keepalive = 30;
    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

TEST_F(SilentNvr, OtherPagesLoadAndClosingReturnsAtOnce) {
    using Clock = std::chrono::steady_clock;
    container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    ASSERT_TRUE(container->ShowPage(PageId::kNvrChannels));
    auto* nvr = dynamic_cast<CNVRChannelCfgDlg*>(container->CurrentPage());
    ASSERT_NE(nvr, nullptr);
    // The request has to be on its way before the rest means anything. pump_until just returns
    // when its time is up, so the count is asserted afterwards.
    ui::pump_until([&] { return dev.requests_of(11) == 1; }, 20000);
    ASSERT_EQ(dev.requests_of(11), 1);
    EXPECT_TRUE(nvr->busy());
    // Another page of the device answers while the channel's request waits.
    ASSERT_TRUE(container->ShowPage(PageId::kGeneral));
    auto* general = dynamic_cast<config::CParamPage*>(container->CurrentPage());
    ASSERT_NE(general, nullptr);
    // If the general page had to queue behind the waiting channel it would need up to 60 s to
    // load.
    ASSERT_TRUE(Idle(general));
    EXPECT_EQ(general->controller().status().state, config::PageState::kLoaded);
    EXPECT_TRUE(nvr->busy()) << "the channel list waits still";
    EXPECT_EQ(dev.requests_of(11), 1) << "one channel asked, one at a time";

    // The channel's request is still unanswered at this point, so a container that waited for it
    // would exceed the 2 s by far.
    auto begin = Clock::now();
    container->on_cancel();
    container.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));

    // The program's end: the worker stops, the devices log out (which ends
    // the request that waits), the worker is joined.
    begin = Clock::now();
    // The order matters. Stop keeps the worker from taking up more work, the log-out ends the
    // request it is blocked on, and only then can the join return quickly. Joining before the
    // log-out would wait for the request's time-out.
    runner->Stop();
    mgr->LogoutAllDevices();
    runner.reset();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(dev.requests_of(11), 1) << "no channel after the first unanswered one";
}

// The same NVR with a short answer time-out: the list ends at its first
// channel, no second channel is asked, and the page says why. Takes the
// time-out once (4 s).
class SilentNvrTimeOut : public SilentNvr {
protected:
    // 2 gives a time-out of 2 * 2 = 4 s. The constructor is early enough, since SetUp copies the
    // value into the settings later.
    SilentNvrTimeOut() { keepalive = 2; }
};

TEST_F(SilentNvrTimeOut, TheListEndsAtItsFirstUnansweredChannel) {
    container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, *device);
    ASSERT_TRUE(container->ShowPage(PageId::kNvrChannels));
    auto* nvr = dynamic_cast<CNVRChannelCfgDlg*>(container->CurrentPage());
    ASSERT_NE(nvr, nullptr);
    // 30 s are ample for one time-out of 4 s but not for 255 of them, which would take 1020 s. A
    // list that went on after its first channel would still be busy here.
    ui::pump_until([&] { return !nvr->busy(); }, 30000);
    ASSERT_FALSE(nvr->busy());
    EXPECT_EQ(dev.requests_of(11), 1);
    EXPECT_EQ(nvr->list()->rowCount(), 0);
    // The list is empty and the state says not loaded, with no answer as the reason, so the
    // operator can tell this from an NVR that has no channels.
    EXPECT_EQ(nvr->status().state, config::PageState::kNotLoaded);
    EXPECT_EQ(nvr->status().answer.outcome, config::Outcome::kNoAnswer);
}

}  // namespace
}  // namespace pages
