// The network and service pages beyond their field tables, against an
// in-memory device without a screen: write-only secrets, the fields a page
// does not show, the serial work mode, the lift's floors, the UPnP port
// requests, Wi-Fi joining and leaving, the NVR's channels, and the LAN
// device network dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <cstring>
#include <functional>

#include "ethernet_page.h"
#include "grid_list_ctrl.h"
#include "lift_page.h"
#include "modify_net_dlg.h"
#include "nvr_channel_page.h"
#include "pages_owner.h"
#include "pages_test_util.h"
#include "pt_image_lift.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "save_result.h"
#include "serial_page.h"
#include "serial_record.h"
#include "service_pages.h"
#include "wifi_page.h"

namespace pages {
namespace {

using config::Outcome;
using pagetest::Boxes;
using pagetest::Opened;
using pagetest::Owner;
using pagetest::Type;

// The newest record the page sent, read as T. Saves run on the owner's manual runner, so call it
// after Drain; before that the link has not received the record.
template <class T>
T Sent(const Owner& o) {
    return o.link_.Last<T>();
}

// The length is bounded by the field, since a fixed field filled to its last byte has no
// terminator and a plain C string read would run past it.
std::string Str(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
// A key field (bytes) as text.
std::string Key(const uint8_t (&field)[64]) {
    // The parameter is a reference to an array, so sizeof gives 64. With a pointer parameter it
    // would give the pointer's size and cut the key short.
    return Str(reinterpret_cast<const char*>(field), sizeof field);
}

// ---- secrets ------------------------------------------------------------------

// Every page's password: never shown, the device's own goes back while it is
// not typed, a typed one goes and leaves the box empty.
TEST(NetworkPages, PasswordsAreWriteOnly) {
    // The secret is described by its offset and length in the raw record, so one loop can plant it
    // and read it back for four different record types.
    struct Case {
        const char* page;
        uint32_t id, size, offset, bytes;
        int box;
        std::function<std::unique_ptr<config::CParamPage>(Owner&)> make;
    } cases[] = {
        {"PPPoE", 38, sizeof(_NET_DEV_PPPOECFG), offsetof(_NET_DEV_PPPOECFG, Passwd), 16,
         CPPPOECfgDlg::IDC_PASSWORD, [](Owner& o) { return Opened<CPPPOECfgDlg>(o); }},
        {"DDNS", 45, sizeof(_NET_DEV_DDNS_CFG), offsetof(_NET_DEV_DDNS_CFG, PassWord), 16,
         CDDNSCfgDlg::IDC_PASSWORD, [](Owner& o) { return Opened<CDDNSCfgDlg>(o); }},
        {"SMTP", 43, sizeof(_NET_DEV_SMTP_CFG), offsetof(_NET_DEV_SMTP_CFG, FromPassWord), 16,
         CSMTPCfgDlg::IDC_PASSWORD, [](Owner& o) { return Opened<CSMTPCfgDlg>(o); }},
        {"Wi-Fi access point", 37, sizeof(_NET_DEV_WIFICFG), offsetof(_NET_DEV_WIFICFG, apKeyInfo),
         64, CWifiAPDlg::IDC_AP_KEY, [](Owner& o) { return Opened<CWifiAPDlg>(o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Owner o;
        // The record is zero apart from the secret. The 9 bytes are copied without a terminator
        // and the zero behind them ends the text.
        std::vector<uint8_t> record(c.size, 0);
        memcpy(record.data() + c.offset, "devsecret", 9);
        o.link_.records[{c.id, 0}] = record;
        auto p = c.make(o);
        ASSERT_EQ(p->controller().status().state, config::PageState::kLoaded);
        EXPECT_EQ(pagetest::Text(*p, c.box), "");
        // Saved with the password box empty. An empty box means "not changed", so the record must
        // carry the device's own password and not an empty one.
        p->Save();
        o.runner_.Drain();
        ASSERT_FALSE(o.link_.sets.empty());
        EXPECT_EQ(Str(reinterpret_cast<const char*>(o.link_.sets.back().bytes.data() + c.offset),
                      c.bytes),
                  "devsecret");
        // Shorter than the old secret on purpose of the comparison: if its 7 characters were just
        // laid over "devsecret" without clearing the rest, the field would read "typed-1et".
        Type(*p, c.box, "typed-1");
        p->Save();
        // Checked before Drain, when the request is built but not sent. The typed password must
        // not stay on screen while the device is being waited for.
        EXPECT_EQ(pagetest::Text(*p, c.box), "") << "wiped once the request is built";
        o.runner_.Drain();
        EXPECT_EQ(Str(reinterpret_cast<const char*>(o.link_.sets.back().bytes.data() + c.offset),
                      c.bytes),
                  "typed-1");
        // Checked again after the answer, because handling it refreshes nothing into the box: the
        // new password stays hidden as well.
        EXPECT_EQ(pagetest::Text(*p, c.box), "");
    }
}

// ---- what a page does not show ---------------------------------------------------

TEST(NetworkPages, WhatThePageDoesNotShowGoesBackAsTheDeviceSentIt) {
    Owner o;
    // Apart from the identifier, which is typed over below, the fields set here are ones the
    // operator does not edit in this test. Each has a value other than zero, so one that was
    // dropped on the way back would be noticed.
    _NET_DEV_CMS_CFG cms{};
    strcpy(cms.PuId, "PU-1");
    strcpy(cms.PuAC, "AC-7");
    strcpy(cms.MdsIP, "10.0.0.9");
    cms.MdsPort = 6000;
    cms.TransProtol = 1;
    cms.State = 2;
    o.link_.Put(48, cms);
    auto platform = Opened<CCMSCfgDlg>(o);
    // State 2 is shown as text 1325. It is status information, yet it is part of the record and
    // has to go back with it.
    EXPECT_EQ(pagetest::Text(*platform, CCMSCfgDlg::IDC_STATE), GetXmlString(1325));
    Type(*platform, CCMSCfgDlg::IDC_ID, "PU-2");
    platform->Save();
    o.runner_.Drain();
    const auto sent = Sent<_NET_DEV_CMS_CFG>(o);
    EXPECT_STREQ(sent.PuId, "PU-2");
    EXPECT_STREQ(sent.PuAC, "AC-7") << "the access code is kept";
    EXPECT_STREQ(sent.MdsIP, "10.0.0.9");
    EXPECT_EQ(sent.MdsPort, 6000);
    EXPECT_EQ(sent.TransProtol, 1);
    EXPECT_EQ(sent.State, 2) << "the link state as the device said it";

    _NET_DEV_ONVIF_CFG onvif{};
    onvif.OnvifPort = 80;
    // A marker in the reserved bytes. It shows that the save starts from the record as received
    // and does not clear what the page has no name for.
    onvif.Res[23] = 0x5A;
    o.link_.Put(61, onvif);
    auto on = Opened<COnvifConfigDlg>(o);
    Type(*on, COnvifConfigDlg::IDC_PORT, "8000");
    on->Save();
    o.runner_.Drain();
    EXPECT_EQ(Sent<_NET_DEV_ONVIF_CFG>(o).OnvifPort, 8000);
    EXPECT_EQ(Sent<_NET_DEV_ONVIF_CFG>(o).Res[23], 0x5A);
}

// ---- serial ports ----------------------------------------------------------------

// A work mode goes back as the device sent it unless the operator chose
// another; the list shows only the three it knows.
TEST(NetworkPages, SerialWorkModeRoundTripsUnchanged) {
    // The two modes the list has no entry for must still appear as the selection, otherwise a save
    // would silently replace them with a listed one. 200 also lies above 127, where a signed
    // reading of the byte would give -56.
    const struct {
        uint8_t device;
        int64_t shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {200, 200}};  // 2 and 200 by their number
    for (auto c : cases) {
        SCOPED_TRACE(int(c.device));
        Owner o;
        // One RS232 and one RS485 port make the two entries expected in the port list.
        o.device_.Capability.Rs232Count = 1;
        o.device_.Capability.Rs485Count = 1;
        // The port number comes first, then the work mode under test. The 2 near the end is the
        // parity, which is compared after the save.
        _NET_DEV_SERIAL_CFG port1{1, c.device, 0, 9600, 8, 1, 2, 0};
        o.link_.Put(34, port1, 1);
        auto p = Opened<CSerialCfgDlg>(o);
        EXPECT_EQ(p->item_as<QComboBox>(CSerialCfgDlg::IDC_PORT)->count(), 2);
        // Choosing the port queues a new read with the port as its argument. It has to be drained
        // before the controls show port 1.
        p->ChoosePort(1);
        o.runner_.Drain();
        EXPECT_EQ(p->controller().arg(), 1u);
        EXPECT_EQ(pagetest::Selected(*p, CSerialCfgDlg::IDC_MODE), c.shown);
        EXPECT_EQ(pagetest::Selected(*p, CSerialCfgDlg::IDC_BAUD), 9600);
        pagetest::Choose(*p, CSerialCfgDlg::IDC_BAUD, 115200);
        p->Save();
        o.runner_.Drain();
        // Exactly one set: opening the page and changing the port must read but not write.
        ASSERT_EQ(o.link_.sets.size(), 1u);
        EXPECT_EQ(o.link_.sets[0].arg, 1u) << "the port is the set's channel";
        const auto sent = Sent<_NET_DEV_SERIAL_CFG>(o);
        EXPECT_EQ(sent.WorkMode, c.device);
        EXPECT_EQ(sent.BaudRate, 115200);
        EXPECT_EQ(sent.Verify, 2);
        // Now the operator does choose a mode, and the choice has to win over the one kept from
        // the device.
        pagetest::Choose(*p, CSerialCfgDlg::IDC_MODE, 3);
        p->Save();
        o.runner_.Drain();
        EXPECT_EQ(Sent<_NET_DEV_SERIAL_CFG>(o).WorkMode, 3);
    }
    // No serial port: nothing is asked, and the page says why.
    Owner o;
    // With no port there is no record to ask for. The page must stay usable enough to say so, with
    // Save disabled, instead of sending a request that has no valid port number.
    auto p = Opened<CSerialCfgDlg>(o);
    EXPECT_EQ(o.link_.queries, 0);
    EXPECT_EQ(p->item_as<QLabel>(config::CParamPage::IDC_STATUS)->text().toStdString(),
              GetXmlString(CSerialCfgDlg::kTextNoPort));
    EXPECT_FALSE(p->item(CSerialCfgDlg::IDC_SAVE)->isEnabled());
}

// ---- lift floors -----------------------------------------------------------------

TEST(NetworkPages, LiftFloorCountAndCurrentFloor) {
    // Floors count from 0, so the current floor must be below the count: with 3 floors 2 passes
    // and 3 is refused. A count of 0 is the exception, where the current floor must be 0. The
    // count itself ends at 255. A refusal of 0 means the save goes through.
    const struct {
        const char* count;
        const char* current;
        int refusal;
    } cases[] = {
        {"0", "0", 0},  // a lift of no floors can be saved
        {"0", "1", CLiftConfigDlg::kTextCurrentFloor},
        {"3", "2", 0},
        {"3", "3", CLiftConfigDlg::kTextCurrentFloor},
        {"255", "254", 0},
        {"256", "0", config::kTextOutOfRange},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string(c.count) + "/" + c.current);
        Owner o;
        o.device_.Capability.EncChnCount = 2;
        _NET_DEV_LIFT_FLOOR_CFG lift{};
        lift.FloorCount = 10;
        lift.DisplayColor = 16711680;
        o.link_.Put(59, lift);
        auto p = Opened<CLiftConfigDlg>(o);
        // 16711680 is 255 * 65536, that is 0xFF0000.
        EXPECT_EQ(p->color(), 0xFF0000u);
        EXPECT_EQ(p->floors()->rowCount(), 10);
        Type(*p, CLiftConfigDlg::IDC_COUNT, c.count);
        Type(*p, CLiftConfigDlg::IDC_CURRENT, c.current);
        // The count is typed but SetFloorCount is not called, so this also shows that a save takes
        // the count from its box and not from the ten rows loaded.
        p->Save();
        o.runner_.Drain();
        EXPECT_EQ(p->refusal().text, c.refusal);
        // A refused save sends nothing, and an accepted one sends something: the two sides must
        // agree in each row of the table.
        EXPECT_EQ(o.link_.sets.empty(), c.refusal != 0);
        if (!c.refusal) {
            EXPECT_EQ(Sent<_NET_DEV_LIFT_FLOOR_CFG>(o).FloorCount, uint32_t(atoi(c.count)));
            EXPECT_EQ(Sent<_NET_DEV_LIFT_FLOOR_CFG>(o).DisplayColor, 16711680u);
        }
    }
}

TEST(NetworkPages, LiftFloorNamesAndColour) {
    using V = std::vector<std::string>;
    // Shrinking keeps the names at the front. Growing names a new row after its index, so the rows
    // added behind "G" become "1" and "2".
    EXPECT_EQ(ResizeFloors({"G", "1", "2"}, 1), V{"G"});
    EXPECT_EQ(ResizeFloors({"G"}, 3), (V{"G", "1", "2"}));
    // The second argument is the index where numbering starts, and the numbers begin at 1: index 2
    // becomes "1" and index 4 becomes "3". A start at the end of the list, as in the next line,
    // changes nothing.
    EXPECT_EQ(NumberFloors({"a", "b", "c", "d", "e"}, 2), (V{"a", "b", "1", "2", "3"}));
    EXPECT_EQ(NumberFloors({"a", "b"}, 2), (V{"a", "b"}));

    Owner o;
    o.device_.Capability.EncChnCount = 1;
    _NET_DEV_LIFT_FLOOR_CFG lift{};
    // The count comes from the device and may exceed the 256 names the record has room for.
    // Trusting it would read past the array, so the page stops at 256 rows.
    lift.FloorCount = 300;  // more than the record holds: 256 rows
    for (int i = 0; i < 256; ++i) snprintf(lift.Floor[i].FloorName, 16, "F%d", i);
    o.link_.Put(59, lift);
    auto p = Opened<CLiftConfigDlg>(o);
    ASSERT_EQ(p->floors()->rowCount(), 256);
    Type(*p, CLiftConfigDlg::IDC_COUNT, "3");
    // Cuts the 256 rows to 3. The names beyond them must also go from the record, which the last
    // check of this test looks at.
    p->SetFloorCount();
    EXPECT_EQ(p->FloorNames(), (V{"F0", "F1", "F2"}));
    // The name field is 16 bytes with its terminator, so 16 characters are one too many and 15
    // just fit.
    p->RenameFloor(1, std::string(16, 'x'));
    // The refusal is decided within Save itself, so it can be read without a Drain. It names the
    // list as the control at fault.
    p->Save();
    EXPECT_EQ(p->refusal().text, config::kTextTooLong);
    EXPECT_EQ(p->refusal().control, CLiftConfigDlg::IDC_FLOORS);
    p->RenameFloor(1, std::string(15, 'x'));
    p->SetColor(0x00FF00);
    p->Save();
    o.runner_.Drain();
    ASSERT_FALSE(p->refusal());
    const auto sent = Sent<_NET_DEV_LIFT_FLOOR_CFG>(o);
    EXPECT_EQ(sent.FloorCount, 3u);
    EXPECT_EQ(sent.DisplayColor, 65280u);
    EXPECT_STREQ(sent.Floor[1].FloorName, std::string(15, 'x').c_str());
    // This field held "F3" when the record was loaded. A save that wrote the three remaining names
    // over the old record would leave it there.
    EXPECT_STREQ(sent.Floor[3].FloorName, "") << "rows gone, names gone";
}

// ---- PPPoE and UPnP ----------------------------------------------------------------

TEST(NetworkPages, PppoeCardsStateAndOnlineTime) {
    Owner o;  // the texts first
    EXPECT_EQ(OnlineTimeText(3725), "01 hours 02 minutes 05 seconds");
    // 360000 / 3600 = 100. The hours run on past 99 and are not turned into days; two digits are a
    // minimum width.
    EXPECT_EQ(OnlineTimeText(360000), "100 hours 00 minutes 00 seconds");
    // The function returns the number of a text, not the text itself. Status 1 gives 1325, whose
    // text is compared on the page further down.
    EXPECT_EQ(PppoeStateText(0), 854);
    EXPECT_EQ(PppoeStateText(1), 1325);
    EXPECT_EQ(PppoeStateText(2), 853);
    // Two wired cards take entries 0 and 1, and the Wi-Fi card that SystemCap 2 announces follows
    // as entry 2. NICUsed is an index into this list, so 2 must select WIFI0.
    o.device_.Capability.EthCount = 2;
    o.device_.Capability.SystemCap = 2;
    _NET_DEV_PPPOECFG ppp{};
    ppp.NICUsed = 2;
    ppp.Status = 1;
    o.link_.Put(38, ppp);
    auto p = Opened<CPPPOECfgDlg>(o);
    auto* cards = p->item_as<QComboBox>(CPPPOECfgDlg::IDC_CARD);
    ASSERT_EQ(cards->count(), 3);
    EXPECT_EQ(cards->itemText(2).toStdString(), "WIFI0");
    EXPECT_EQ(cards->currentText().toStdString(), "WIFI0");
    EXPECT_EQ(pagetest::Text(*p, CPPPOECfgDlg::IDC_STATE), GetXmlString(1325));
}

TEST(NetworkPages, UpnpPortRequestsFollowTheModeAndTheStateShows) {
    Owner o;
    _NET_DEV_UPNP_CFG upnp{};
    upnp.EnableUpnp = 1;
    upnp.EnableNat = 1;
    // Starts in the automatic mode, with a request for RTSP already ticked in the record, to show
    // that the mode overrules the tick.
    upnp.NatMode = 1;
    upnp.ExpectRtspPort = {1, 8554};
    o.link_.Put(44, upnp);
    _NET_DEV_MSG_DEV_STATE_RSP state{};
    state.StateType = 1;
    // The three numbers are the status, the internal port and the external port. The table shows
    // the last of them, 16001, and turns status 3 into text 942 and status 2 into text 941.
    state.UpnpState.ResultMsgPort = {3, 6001, 16001};
    state.UpnpState.ResultHttpPort = {2, 80, 8080};
    // The link keeps state answers as raw bytes under their state type, here 1. It must be filled
    // before the page is opened, because the page asks for the state while loading.
    o.link_.states[1].assign(reinterpret_cast<uint8_t*>(&state),
                             reinterpret_cast<uint8_t*>(&state) + sizeof state);
    auto p = Opened<CUPNPCfgDlg>(o);
    CGridListCtrlEx* states = p->states();
    EXPECT_EQ(states->GetItemText(0, CUPNPCfgDlg::kColExternal), "16001");
    EXPECT_EQ(states->GetItemText(0, CUPNPCfgDlg::kColStatus), GetXmlString(942));
    EXPECT_EQ(states->GetItemText(2, CUPNPCfgDlg::kColStatus), GetXmlString(941));
    auto enabled = [&](int id) { return p->item(id)->isEnabled(); };
    EXPECT_FALSE(enabled(CUPNPCfgDlg::IDC_RTSP_ON)) << "automatic mapping takes no requests";
    EXPECT_FALSE(enabled(CUPNPCfgDlg::IDC_RTSP_PORT));
    pagetest::Choose(*p, CUPNPCfgDlg::IDC_MODE, 0);
    // Applies the chosen mode to the controls. In mode 0 the ticks become available, but a port
    // box opens only if its own request is ticked: RTSP was ticked in the record, the message port
    // was not.
    p->Follow();
    EXPECT_TRUE(enabled(CUPNPCfgDlg::IDC_MSG_ON));
    EXPECT_FALSE(enabled(CUPNPCfgDlg::IDC_MSG_PORT)) << "its request is not ticked";
    EXPECT_TRUE(enabled(CUPNPCfgDlg::IDC_RTSP_PORT));
    Type(*p, CUPNPCfgDlg::IDC_RTSP_PORT, "9554");
    p->Save();
    o.runner_.Drain();
    const auto sent = Sent<_NET_DEV_UPNP_CFG>(o);
    EXPECT_EQ(sent.NatMode, 0);
    EXPECT_EQ(sent.ExpectRtspPort.ExtPort, 9554);
    EXPECT_EQ(sent.EnableNat, 1) << "not on the page: as the device sent it";
}

// ---- Wi-Fi ------------------------------------------------------------------------

TEST(NetworkPages, WifiSignalLevels) {
    // The pairs sit on the edges of the steps: 5 still gives level 0 and 6 gives 1, 20 gives 1 and
    // 21 gives 2, 80 gives 4 and 81 gives 5.
    const std::pair<uint32_t, int> cases[] = {{0, 0},  {5, 0},  {6, 1},  {20, 1}, {21, 2},
                                              {60, 3}, {80, 4}, {81, 5}, {100, 5}};
    for (auto [quality, level] : cases) EXPECT_EQ(SignalLevel(quality), level) << quality;
}

// Opens the Wi-Fi page on a card that belongs to the network "office". The tests compare what is
// sent with the values planted here, so a change to them has to be followed there.
class WifiPage : public ::testing::Test {
protected:
    void SetUp() override {
        card.NicCfg.Mtu = 200;
        card.NicCfg.Interface = 3;
        strcpy(card.NicCfg.IPAddr.IpV4, "192.168.8.20");
        strcpy(card.EssID, "office");
        card.Security = 2;
        // Copied without a terminator. The record is zeroed when the fixture is built, so the key
        // still ends correctly.
        memcpy(card.Key.WpaPsk.KeyInfo, "officekey", 9);
        strcpy(card.apEssID, "myap");
        memcpy(card.apKeyInfo, "apkey", 5);
        o.link_.Put(37, card);
        const std::pair<const char*, int32_t> nets[] = {
            {"home", 1}, {"", 2}, {"office", 2}, {"lab", 6}};
        // The count is larger than the array it describes, so the page must limit it. Slots after
        // the fourth have empty names and therefore give no rows.
        set.Count = 40;  // more than the record holds
        for (size_t i = 0; i < 4; ++i) {
            strcpy(set.APs[i].EssId, nets[i].first);
            // The kind picks the key dialog: 1 opens the WEP one, and 6 has none. The nameless
            // entry is skipped, so "lab" is entry 3 of the record but row 2 of the list.
            set.APs[i].Security = nets[i].second;
            set.APs[i].Quality = 70;
            // The list shows millions of bits per second, so 54000000 appears as "54".
            set.APs[i].BitRate = 54000000;
        }
        o.link_.Put(36, set);
        _NET_DEV_MSG_DEV_STATE_RSP state{};
        state.NetState.NicState[4] = 1;
        o.link_.states[0].assign(reinterpret_cast<uint8_t*>(&state),
                                 reinterpret_cast<uint8_t*>(&state) + sizeof state);
        // Comes last: opening the page reads the records and states put into the link above.
        p = Opened<CWifiAPDlg>(o);
    }
    // Declared before the page so that it is destroyed after it; the page is opened on this owner.
    Owner o;
    _NET_DEV_WIFICFG card{};
    _NET_DEV_WIFI_APSET set{};
    std::unique_ptr<CWifiAPDlg> p;
};

TEST_F(WifiPage, ListsTheNetworksWithTheJoinedOnesState) {
    ASSERT_EQ(p->list()->rowCount(), 3) << "a network without a name has no row";
    EXPECT_EQ(p->list()->GetItemText(0, CWifiAPDlg::kColName), "home");
    EXPECT_EQ(p->list()->GetItemText(1, CWifiAPDlg::kColRate), "54");
    EXPECT_EQ(p->list()->GetItemText(1, CWifiAPDlg::kColState), GetXmlString(1325));
    EXPECT_EQ(p->list()->GetItemText(0, CWifiAPDlg::kColState), "");
    EXPECT_EQ(p->CommandFor(0), CWifiAPDlg::kCmdJoin);
    EXPECT_EQ(p->CommandFor(1), CWifiAPDlg::kCmdLeave);
}

// Joining sends the card as loaded (MTU, link kind, link mode, access point)
// with the network, its security and the key typed in its dialog.
TEST_F(WifiPage, JoinSendsTheLoadedCardWithTheNetworkAndItsKey) {
    // An edit that has not been saved. The record sent by the join must still name the access
    // point "myap".
    Type(*p, CWifiAPDlg::IDC_AP_NAME, "not sent by a join");
    std::string refused;
    p->run_key_dialog = [&](CWifiKeyDlg& d) {
        // The field holds 64 bytes with its terminator, so 63 characters are the limit and the
        // refusal's text must mention that number.
        Type(d, CWiFiWEPDlg::IDC_KEY, std::string(64, 'k'));  // one byte too many
        d.on_ok();
        // Taken right after the first OK, because the second one replaces the refusal. The dialog
        // stays usable after a refusal, and the corrected key is accepted in the same run.
        refused = config::RefusalText(d.fields(), d.refusal());
        pagetest::Choose(d, CWiFiWEPDlg::IDC_INDEX, 4);
        pagetest::Choose(d, CWiFiWEPDlg::IDC_AUTH, 1);
        Type(d, CWiFiWEPDlg::IDC_KEY, "wepkey");
        d.on_ok();
        return d.refusal() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    p->Join(0);
    // Filled already, before any Drain: Join runs the dialog to its end and leaves just the
    // sending to the runner.
    EXPECT_NE(refused.find("63"), std::string::npos) << refused;
    o.runner_.Drain();
    ASSERT_EQ(o.link_.sets.size(), 1u);
    const auto sent = o.link_.Last<_NET_DEV_WIFICFG>();
    EXPECT_EQ(sent.EnableWifi, 1);
    EXPECT_STREQ(sent.EssID, "home");
    EXPECT_EQ(sent.Security, 1);
    EXPECT_EQ(sent.Key.Wep.Active, 4);
    EXPECT_EQ(sent.Key.Wep.Authentication, 1);
    EXPECT_EQ(Key(sent.Key.Wep.KeyInfo), "wepkey");
    // From here on the values are those of the loaded card. A join writes the whole card record,
    // so leaving them out would reset the card's network settings.
    EXPECT_EQ(sent.NicCfg.Mtu, 200);
    EXPECT_EQ(sent.NicCfg.Interface, 3);
    EXPECT_EQ(sent.WifiLinkMode, 0);
    EXPECT_STREQ(sent.apEssID, "myap");
    EXPECT_EQ(Key(sent.apKeyInfo), "apkey");
    EXPECT_STREQ(sent.NicCfg.IPAddr.IpV4, "192.168.8.20");
    ASSERT_EQ(o.told.size(), 1u);
    EXPECT_TRUE(o.told[0].ok()) << "the device's answer is shown";

    // A security kind without a key dialog cannot be joined.
    p->run_key_dialog = [](CWifiKeyDlg&) -> int {
        ADD_FAILURE() << "no dialog for this kind";
        return ui::IDCANCEL;
    };
    // Row 2 is "lab" with security kind 6. The count of sets staying at 1 shows that nothing was
    // sent for it either.
    p->Join(2);
    o.runner_.Drain();
    EXPECT_EQ(o.link_.sets.size(), 1u);
}

// Leaving sends the settings as last read, with the card off.
TEST_F(WifiPage, LeaveSendsTheSettingsAsRead) {
    // Typed but not saved, so it must not slip into the record a leave sends.
    Type(*p, CWifiAPDlg::IDC_IP, "10.9.9.9");
    // Makes the device refuse the set with error -3. The number must reach both the notice and the
    // status line, and the page has to be able to try again afterwards.
    o.link_.forced[37] = {Outcome::kRefused, -3};
    p->Leave();
    o.runner_.Drain();
    ASSERT_EQ(o.told.size(), 1u);
    EXPECT_EQ(o.told[0].error, -3);
    EXPECT_NE(p->item_as<QLabel>(config::CParamPage::IDC_STATUS)->text().toStdString().find("-3"),
              std::string::npos);
    o.link_.forced.erase(37);
    // The second attempt still starts from the settings as read: the refused one must not have
    // altered the page's copy.
    p->Leave();
    o.runner_.Drain();
    const auto sent = o.link_.Last<_NET_DEV_WIFICFG>();
    EXPECT_EQ(sent.EnableWifi, 0);
    // Leaving just switches the card off. The network's name and key stay in the record.
    EXPECT_STREQ(sent.EssID, "office");
    EXPECT_STREQ(sent.NicCfg.IPAddr.IpV4, "192.168.8.20") << "not the edited address";
    EXPECT_EQ(Key(sent.Key.WpaPsk.KeyInfo), "officekey");
}

// ---- NVR channels ----------------------------------------------------------------------

std::vector<uint8_t> ChannelBytes(const _NET_DEV_NVR_CHANNEL& c) {
    // The link keeps channels as bytes, the form in which they travel. The struct is copied byte
    // for byte, so it must not contain pointers.
    const auto* b = reinterpret_cast<const uint8_t*>(&c);
    return std::vector<uint8_t>(b, b + sizeof c);
}

// An NVR with four channels whose channel 2 cannot be read. The list thus has three rows, and row
// 2 is channel 3, which the tests use to show that the page goes by a record's own number and not
// by its row.
class NvrPage : public ::testing::Test {
protected:
    void SetUp() override {
        o.device_.Capability.EncChnCount = 4;
        o.device_.Capability.DevType = 1;
        for (int32_t no = 0; no < 4; ++no) {
            _NET_DEV_NVR_CHANNEL c{};
            c.No = no;
            c.Enable = 1;
            snprintf(c.Name, sizeof c.Name, "CH%d", no);
            c.ChannNo = 5;
            c.TransProtol = 2;
            _NET_DEV_REMOTE_DEVICE& d = c.Remote.RemoteDevice;
            strcpy(d.UserName, "cam");
            strcpy(d.PassWord, "campw");
            // Adding 10 keeps the addresses tied to the channel: channel 3 is 10.1.1.13.
            snprintf(d.IpAddr.IpV4, sizeof d.IpAddr.IpV4, "10.1.1.%d", no + 10);
            d.Port = 8000;
            d.FromNIC = 1;
            d.ProtolType = no == 3 ? 17 : 0;
            o.link_.nvr_channels[uint32_t(no)] = ChannelBytes(c);
        }
        // The failed read must not end the list, as channel 3 after it is still expected. A read
        // that gets no answer is a different matter and does end it.
        o.link_.nvr_failing = {2};
        p = std::make_unique<CNVRChannelCfgDlg>(o, &o.window_);
        p->Open();
        o.runner_.Drain();
    }
    _NET_DEV_NVR_CHANNEL Last() const {
        // Needs at least one set, since back() on an empty vector is undefined. The bytes are
        // copied into a real struct instead of being accessed through a cast pointer.
        _NET_DEV_NVR_CHANNEL c;
        memcpy(&c, o.link_.nvr_sets.back().data(), sizeof c);
        return c;
    }
    Owner o;
    std::unique_ptr<CNVRChannelCfgDlg> p;
};

TEST_F(NvrPage, ListShowsTheChannelsThatAnswered) {
    // 0 and 17 are known protocols. 5 is not, and gets the general text 2417 instead of an empty
    // cell.
    EXPECT_EQ(NvrProtocolName(0), GetXmlString(2416));
    EXPECT_EQ(NvrProtocolName(17), "Vyrkon");
    EXPECT_EQ(NvrProtocolName(5), GetXmlString(2417));
    CGridListCtrlEx* list = p->list();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->GetItemText(2, CNVRChannelCfgDlg::kColNo), "3") << "its own number";
    EXPECT_EQ(list->GetItemText(2, CNVRChannelCfgDlg::kColAddress), "10.1.1.13");
    EXPECT_EQ(list->GetItemText(2, CNVRChannelCfgDlg::kColRemoteChannel), "5");
    EXPECT_EQ(list->GetItemText(2, CNVRChannelCfgDlg::kColProtocol), "Vyrkon");
}

// Modify starts from the channel as the NVR sent it: the remote channel, the
// network card and the protocol stay unless changed; the password is never
// shown and goes back as the NVR holds it unless typed.
TEST_F(NvrPage, ModifyChangesOnlyWhatTheOperatorChanged) {
    // Set anew before each Modify. The callback refers to it, so the checks on the dialog's first
    // state run for both edits while the typing differs.
    std::function<void(CAddNVRChannelDlg&)> fill;
    p->run_dialog = [&](CAddNVRChannelDlg& d) {
        EXPECT_FALSE(d.add_mode());
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_PASSWORD), "");
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_REMOTE_CHANNEL), "5");
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_NIC), "1");
        fill(d);
        d.on_ok();
        return d.refusal() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    fill = [](CAddNVRChannelDlg& d) { Type(d, CAddNVRChannelDlg::IDC_NAME, "Door"); };
    // Row 2 holds channel 3. If the row were used as the number, the set would overwrite channel
    // 2, the one that could not be read.
    p->Modify(2);
    o.runner_.Drain();
    ASSERT_EQ(o.link_.nvr_sets.size(), 1u);
    _NET_DEV_NVR_CHANNEL c = Last();
    EXPECT_EQ(c.No, 3);
    EXPECT_STREQ(c.Name, "Door");
    EXPECT_EQ(c.ChannNo, 5);
    EXPECT_EQ(c.Remote.RemoteDevice.FromNIC, 1);
    EXPECT_EQ(c.Remote.RemoteDevice.ProtolType, 17);
    EXPECT_STREQ(c.Remote.RemoteDevice.PassWord, "campw");
    EXPECT_EQ(c.TransProtol, 2);

    fill = [](CAddNVRChannelDlg& d) {
        Type(d, CAddNVRChannelDlg::IDC_PASSWORD, "newpw");
        Type(d, CAddNVRChannelDlg::IDC_REMOTE_CHANNEL, "7");
    };
    p->Modify(0);
    o.runner_.Drain();
    c = Last();
    EXPECT_EQ(c.No, 0);
    EXPECT_STREQ(c.Remote.RemoteDevice.PassWord, "newpw");
    EXPECT_EQ(c.ChannNo, 7);
    EXPECT_EQ(o.told.size(), 2u);
    // The password of the rows stays in the rows' records only.
    EXPECT_STREQ(p->rows()[0].as<_NET_DEV_NVR_CHANNEL>().Remote.RemoteDevice.PassWord, "newpw");
}

TEST_F(NvrPage, DeleteAsksAndNeedsTheRight) {
    p->list()->selectRow(1);
    // Without the right, the one box shown is the refusal, text 2071. Its Yes must not be taken as
    // consent to the deletion.
    o.rights_ = UserRights{0};
    {
        Boxes boxes(ui::IDYES);
        p->Delete();
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0], GetXmlString(2071));
    }
    o.rights_ = UserRights{0xFFFFFFFFu};
    {
        Boxes no(ui::IDNO);
        p->Delete();
        EXPECT_EQ(no.asked.size(), 1u);
    }
    // Runs whatever the two attempts may have queued. Without it the empty list of sets would
    // prove nothing.
    o.runner_.Drain();
    EXPECT_TRUE(o.link_.nvr_sets.empty());
    Boxes yes(ui::IDYES);
    // The row selected at the start is still selected, as the two attempts before left the list
    // alone.
    p->Delete();
    o.runner_.Drain();
    ASSERT_EQ(o.link_.nvr_sets.size(), 1u);
    const _NET_DEV_NVR_CHANNEL c = Last();
    EXPECT_EQ(c.No, 1);
    EXPECT_EQ(c.Enable, 0);
    EXPECT_STREQ(c.Name, "CH1");
    EXPECT_EQ(c.ChannNo, 5);
    // Compares the whole remote device with zeros, which covers the log-in and password and not
    // just the address. The channel's name and remote channel number are kept.
    const uint8_t zeros[sizeof c.Remote.RemoteDevice] = {};
    EXPECT_EQ(memcmp(&c.Remote.RemoteDevice, zeros, sizeof zeros), 0);
}

// The NVR's search: the wait ends whatever came; a found device's address,
// port and log-in go into the form (its password unseen); at most 256.
TEST_F(NvrPage, SearchAndTakeAFoundDevice) {
    auto list = std::make_unique<_NET_DEV_MSG_NVR_DEVLIST_RSP>();
    memset(list.get(), 0, sizeof *list);
    // Announces 300 devices where the answer has 256 slots. The dialog must stop at the slots that
    // exist.
    list->DeviceCount = 300;
    for (int i = 0; i < 256; ++i) {
        _NET_DEV_MSG_NVR_DEV_ITEM& e = list->Devices[i];
        snprintf(e.IpV4, sizeof e.IpV4, "10.2.%d.%d", i / 200, i % 200 + 1);
        strcpy(e.UserName, "found");
        strcpy(e.PassWord, "foundpw");
        e.Port = 9000 + i;
        e.ProtolType = 1;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(list.get());
    // Found devices are filed under the protocol searched for. There are none under 0, so the
    // first search below ends with an error.
    o.link_.nvr_found[1].assign(b, b + sizeof *list);
    // A channel bound by address: taking a device makes it a device binding.
    _NET_DEV_NVR_CHANNEL rtsp{};
    rtsp.No = 1;
    rtsp.RemoteType = 1;
    // The stream address and the remote device share the same bytes of the record. This text is
    // long enough to reach the device's address fields, so leftovers would be seen if the binding
    // changed without clearing them.
    strcpy(rtsp.Remote.RemoteRtsp.RtspUrl0,
           "rtsp://10.0.0.1:554/streams/main/a-path-long-enough-to-reach-the-address-fields");
    o.link_.nvr_channels[1] = ChannelBytes(rtsp);
    // SetUp has read channel 1 already. The page must read again to see the changed record.
    p->Refresh();
    o.runner_.Drain();
    p->run_dialog = [&](CAddNVRChannelDlg& d) {
        d.Search();  // own protocol: the NVR answers with an error
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        // The search waits in the runner, and the dialog is still open inside this callback, so
        // the test has to run it here. Before the Drain the wait cursor must be up, and afterwards
        // it must be gone even though the search failed.
        o.runner_.Drain();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait ended after the error";
        EXPECT_FALSE(d.search_status().empty());
        EXPECT_EQ(d.found()->rowCount(), 0);
        pagetest::Choose(d, CAddNVRChannelDlg::IDC_SEARCH_PROTOCOL, 1);
        d.Search();
        o.runner_.Drain();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(d.found()->rowCount(), 256);
        // Copies entry 3 into the form. Its password is held back from the box but must still be
        // in the record that is sent.
        d.TakeFound(3);
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_ADDRESS), "10.2.0.4");
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_PORT), "9003");
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_USER), "found");
        EXPECT_EQ(pagetest::Text(d, CAddNVRChannelDlg::IDC_PASSWORD), "");
        d.on_ok();
        return d.refusal() ? int(ui::IDCANCEL) : int(ui::IDOK);
    };
    p->Modify(1);
    o.runner_.Drain();
    // One request for each search, with the protocol that was chosen at the time.
    EXPECT_EQ(o.link_.nvr_searches, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(o.link_.nvr_sets.size(), 1u);
    const _NET_DEV_NVR_CHANNEL c = Last();
    EXPECT_EQ(c.RemoteType, 0);
    const _NET_DEV_REMOTE_DEVICE& d = c.Remote.RemoteDevice;
    EXPECT_STREQ(d.IpAddr.IpV4, "10.2.0.4");
    EXPECT_EQ(d.Port, 9003);
    EXPECT_EQ(d.ProtolType, 1);
    EXPECT_STREQ(d.PassWord, "foundpw");
    EXPECT_EQ(c.ChannNo, 0);
    EXPECT_EQ(d.IpAddr.IpV6[0], 0) << "nothing of the stream address is left";
}

// ---- network cards and the LAN device network dialog ---------------------------------------

// The cards the record holds are the tabs: at most its two whatever count the
// device says, and none of the empty slots a count past the cards sent leaves;
// without a card the page is not loaded and offers no Save. A save writes the
// record back as it came where nothing was edited: the count and the empty
// slots as the device sent them.
TEST(NetworkPages, OnlyTheCardsTheRecordHoldsAreTabs) {
    // The tabs are the smallest of three numbers: the count announced, the two slots of the record
    // and the cards actually filled in. Thus 255 announced with 2 sent gives 2 tabs, and 2
    // announced with 1 sent gives 1.
    struct Case {
        uint8_t count;
        int sent, tabs;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2},   {3, 2, 2}, {255, 2, 2},
                 {2, 1, 1}, {3, 1, 1}, {255, 1, 1}, {2, 0, 0}, {1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " announced, " + std::to_string(c.sent) + " sent");
        Owner o;
        _NET_DEV_ETHCFG eth{};
        eth.NICCount = c.count;
        // Fills just the cards the case sends and leaves the other slots at zero, which is how the
        // page recognises an empty one.
        for (int i = 0; i < c.sent; ++i) {
            _NET_DEV_NICCFG& n = eth.NICs[i];
            const std::string ip = "10.0." + std::to_string(i) + ".5";
            const std::string mac = "02:00:00:00:00:0" + std::to_string(i);
            strcpy(n.IPAddr.IpV4, ip.c_str());
            strcpy(n.Netmask.IpV4, "255.255.255.0");
            strcpy(n.MACAddr, mac.c_str());
        }
        o.link_.Put(4, eth);
        auto p = Opened<CNetCommonDlg>(o);
        EXPECT_EQ(p->cards(), c.tabs);
        EXPECT_EQ(p->item_as<QTabWidget>(CNetCommonDlg::IDC_TABS)->count(), c.tabs);
        EXPECT_EQ(p->controller().status().state,
                  c.tabs ? config::PageState::kLoaded : config::PageState::kNotLoaded);
        EXPECT_EQ(p->item(CNetCommonDlg::IDC_SAVE)->isEnabled(), c.tabs > 0);
        // Called even where the button is disabled, to show that Save itself sends nothing without
        // a card.
        p->Save();
        o.runner_.Drain();
        if (c.tabs == 0) {
            EXPECT_TRUE(o.link_.sets.empty());
            continue;
        }
        const auto saved = Sent<_NET_DEV_ETHCFG>(o);
        EXPECT_EQ(saved.NICCount, c.count) << "the count stays the device's";
        // Compares the whole record. The fields pass through the page's controls and back, and a
        // save without edits must reproduce them exactly, empty slots included.
        EXPECT_EQ(0, memcmp(&saved, &eth, sizeof eth));
    }
}

TEST(NetworkPages, LanDeviceNetworkDialogSendsWhatWasTypedAndShowsTheAnswer) {
    pagetest::App();
    pagetest::Texts(1);
    _NET_CU_SET_DEV_INFO info{};
    strcpy(info.DeviceId, "DEV-A#v1");
    strcpy(info.UserName, "admin");
    // The record has two slots, so two cards are shown, but the 7 itself must be sent back
    // unchanged.
    info.EthCfg.NICCount = 7;
    strcpy(info.EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.10");
    // The second card gets its address by DHCP, so its empty address is accepted. The refusals
    // below then come from the first card alone.
    info.EthCfg.NICs[1].EnableDHCP = 1;
    info.MsgPort = 6001;
    info.RtspPort = info.HttpPort = info.RtmpPort = 554;
    config::testing::ManualRunner runner;
    std::vector<_NET_CU_SET_DEV_INFO> sent;
    // Captured by reference in the sending function, so assigning a new value later changes the
    // answer of the next attempt.
    devdlg::SetInfoAnswer reply{devdlg::SetInfoAnswer::kRefused, 2};
    CModifyNetDlg dlg(
        info, runner,
        [&](_NET_CU_SET_DEV_INFO& r) {
            // Keeps a copy of the request at the moment of sending, so its password can be
            // compared although the dialog has already emptied the box.
            sent.push_back(r);
            return reply;
        },
        nullptr);
    dlg.widget()->show();
    EXPECT_EQ(dlg.cards().cards(), 2);
    EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_USER), "admin");
    EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_PASSWORD), "") << "no password offered";

    // A fixed address must be there and not 0.0.0.0.
    for (const char* bad : {"0.0.0.0", ""}) {
        // Both a zero address and a missing one are refused with the same text, before anything is
        // handed to the runner.
        Type(*dlg.cards().card(0), CNetworkCardInfoDlg::IDC_IP, bad);
        dlg.on_ok();
        EXPECT_EQ(dlg.refusal().text, 1119) << bad;
    }
    EXPECT_TRUE(sent.empty());
    Type(*dlg.cards().card(0), CNetworkCardInfoDlg::IDC_IP, "192.168.1.50");
    Type(dlg, CModifyNetDlg::IDC_PASSWORD, "pw");
    Type(dlg, CModifyNetDlg::IDC_HTTP_PORT, "8080");
    dlg.on_ok();
    // The box is emptied as soon as the request is made, while the answer is still outstanding.
    // After a refusal the operator has to type the password again, as the second attempt below
    // does.
    EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_PASSWORD), "");
    EXPECT_TRUE(dlg.waiting());
    runner.Drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0].DeviceId, "DEV-A#v1");
    EXPECT_STREQ(sent[0].Password, "pw");
    EXPECT_STREQ(sent[0].EthCfg.NICs[0].IPAddr.IpV4, "192.168.1.50");
    EXPECT_EQ(sent[0].EthCfg.NICCount, 7) << "the count as the device said it";
    EXPECT_EQ(sent[0].HttpPort, 8080);
    EXPECT_EQ(sent[0].MsgPort, 6001);
    // Refused: the dialog stays and says what the device answered.
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_EQ(pagetest::Text(dlg, CModifyNetDlg::IDC_STATUS), devdlg::SetInfoAnswerText(reply));
    // The device's error number, 2, must appear in the text so that the operator can report it.
    EXPECT_NE(pagetest::Text(dlg, CModifyNetDlg::IDC_STATUS).find("2"), std::string::npos);

    reply = {devdlg::SetInfoAnswer::kAccepted, 0};
    Type(dlg, CModifyNetDlg::IDC_PASSWORD, "pw2");
    // The same dialog object is used for the second attempt, so a refusal must leave it ready to
    // send again.
    dlg.on_ok();
    runner.Drain();
    EXPECT_STREQ(sent.back().Password, "pw2");
    EXPECT_FALSE(dlg.widget()->isVisible()) << "taken: the dialog closed";
}

}  // namespace
}  // namespace pages
