// The add and edit device dialog: its three ways in, the name that follows the
// address, the checks of OK in the order of the boxes, and the window that
// stays open with a balloon at the refused box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "balloon_msg.h"
#include "device_form.h"
#include "language.h"
#include "server_info_dlg.h"
#include "server_info_form.h"
#include "system_config.h"
#include "test_app.h"

using namespace devdlg;

namespace {

// The label beside a box of a laid-out form (the grid's first column).
std::string FormLabel(ui::Window& dlg, int box) {
    QWidget* w = dlg.item(box);
    // A missing box, or one whose parent is laid out by something other than a grid, gives an
    // empty text, so the caller's comparison fails instead of the test crashing.
    auto* grid = w ? qobject_cast<QGridLayout*>(w->parentWidget()->layout()) : nullptr;
    if (!grid) return {};
    int row, col, rs, cs;
    // The call fills all four values, but only the row matters: the label sits in column 0 of the
    // row that holds the box.
    grid->getItemPosition(grid->indexOf(w), &row, &col, &rs, &cs);
    auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
    return label ? label->text().toStdString() : std::string();
}

ServerInfoForm Add() {
    ServerInfoForm f = ServerInfoForm::ForAdd(3, false, "admin", "pw");
    f.AddressChanged("192.168.1.20");
    return f;
}

// A stored device as the edit opens it.
DeviceData Gate() {
    // DevID, IsP2PDevice and the protocol keep their defaults; a test that depends on one of them
    // sets it itself.
    DeviceData d;
    d.AreaID = 4;
    d.ServerName = "gate";
    d.DevIP = "10.0.0.9";
    d.DevPort = 6001;
    d.ChannelNum = 4;
    d.LoginName = "op";
    return d;
}

// A change of the boxes and the refusal it must get (0: accepted).
struct FieldCase {
    const char* what;
    // Works on the form's fields directly, so neither AddressChanged nor NameEdited runs and the
    // name does not move along with a changed address.
    std::function<void(ServerInfoFields&)> change;
    int text, box;
};

}  // namespace

TEST(ServerInfoForm, WaysInGiveTheirFields) {
    ServerInfoForm add = ServerInfoForm::ForAdd(3, false, "admin", "pw");
    EXPECT_EQ(add.TitleText(), 39);
    EXPECT_EQ(add.fields.port, 8080);
    EXPECT_EQ(add.fields.channels, 1);
    EXPECT_EQ(add.fields.user, "admin");
    EXPECT_TRUE(add.fields.auto_login);
    EXPECT_EQ(add.fields.protocol, 0);
    EXPECT_EQ(ServerInfoForm::ForAdd(3, true, "a", "").TitleText(), 1116);

    // The ONVIF search reports the address as the name.
    FoundDevice onvif;
    // Name and address are equal here, yet the form still joins them as name(address), which gives
    // the doubled text expected below.
    onvif.name = onvif.address = "10.1.2.3";
    onvif.port = 80;
    onvif.protocol = 1;
    ServerInfoForm found = ServerInfoForm::ForFound(onvif, 3, "admin", "pw");
    EXPECT_EQ(found.TitleText(), 40);
    EXPECT_EQ(found.fields.name, "10.1.2.3(10.1.2.3)");
    EXPECT_EQ(found.fields.protocol, 1);
    EXPECT_EQ(found.fields.channels, 1);
    // Pairs of the protocol number a search reports and the one the form must show. 17 becomes 2,
    // and 5 falls back to 0.
    const std::pair<int, int> sources[] = {{0, 0}, {1, 1}, {17, 2}, {5, 0}};
    for (auto [source, protocol] : sources) {
        FoundDevice f = onvif;
        f.protocol = source;
        f.channels = 8;
        ServerInfoForm form = ServerInfoForm::ForFound(f, 3, "admin", "pw");
        EXPECT_EQ(form.fields.protocol, protocol) << source;
        EXPECT_EQ(form.fields.channels, 8);
    }

    DeviceData d = Gate();
    // Both values differ from what an add form starts with (automatic log-in on, protocol 0), so
    // the checks below can only pass if the form reads the record.
    d.AutoLogin = 0;
    d.ProtocolType = 2;
    ServerInfoForm edit = ServerInfoForm::ForEdit(d);
    EXPECT_EQ(edit.TitleText(), 41);
    EXPECT_EQ(edit.fields.address, "10.0.0.9");
    EXPECT_FALSE(edit.fields.auto_login);
    EXPECT_EQ(edit.fields.protocol, 2);
}

// In add mode the name follows the address until the operator edits the
// name (before or after typing the address); a named device's name never does.
TEST(ServerInfoForm, NameFollowsTheAddressUntilTheOperatorTypesOne) {
    ServerInfoForm add = ServerInfoForm::ForAdd(1, false, "admin", "");
    add.AddressChanged("10.0.0.1");
    EXPECT_EQ(add.fields.name, "10.0.0.1");
    add.NameEdited("typed");
    add.AddressChanged("10.0.0.2");
    EXPECT_EQ(add.fields.name, "typed");
    EXPECT_FALSE(add.name_follows());
    // The opposite order: the name is edited while no address has been typed yet. The edit itself
    // must end the following, since there is no earlier address to compare the name with.
    ServerInfoForm first = ServerInfoForm::ForAdd(1, false, "admin", "");
    first.NameEdited("Gate");
    first.AddressChanged("10.0.0.9");
    EXPECT_EQ(first.fields.name, "Gate");

    FoundDevice f;
    f.name = "cam";
    f.address = "10.0.0.3";
    ServerInfoForm found = ServerInfoForm::ForFound(f, 1, "admin", "");
    found.AddressChanged("10.0.0.4");
    EXPECT_EQ(found.fields.name, "cam(10.0.0.3)");

    DeviceData d;
    d.ServerName = "gate";
    ServerInfoForm edit = ServerInfoForm::ForEdit(d);
    edit.AddressChanged("10.0.0.5");
    EXPECT_EQ(edit.fields.name, "gate");
}

TEST(ServerInfoForm, OkChecksTheBoxesInOrder) {
    // A case changes at most one field of an accepted form, so the refusal belongs to that field.
    // The limits are tried from both sides: ports 1 to 65535, channels 1 to 36, names up to 63
    // bytes.
    const FieldCase cases[] = {
        {"valid", [](ServerInfoFields&) {}, 0, 0},
        {"no name", [](ServerInfoFields& v) { v.name.clear(); }, 43, kBoxName},
        {"no address", [](ServerInfoFields& v) { v.address.clear(); }, 1119, kBoxAddress},
        {"octet above 255", [](ServerInfoFields& v) { v.address = "192.168.1.300"; }, 1119,
         kBoxAddress},
        // A host name is nothing this program resolves: only P2P ids go by name.
        {"host name", [](ServerInfoFields& v) { v.address = "cam.example.org"; }, kTextBadAddress,
         kBoxAddress},
        {"port 65536", [](ServerInfoFields& v) { v.port = 65536; }, 46, kBoxPort},
        {"port 65535", [](ServerInfoFields& v) { v.port = 65535; }, 0, 0},
        {"port 0", [](ServerInfoFields& v) { v.port = 0; }, 46, kBoxPort},
        {"port 1", [](ServerInfoFields& v) { v.port = 1; }, 0, 0},
        {"37 channels", [](ServerInfoFields& v) { v.channels = 37; }, 45, kBoxChannels},
        {"0 channels", [](ServerInfoFields& v) { v.channels = 0; }, 45, kBoxChannels},
        {"1 channel", [](ServerInfoFields& v) { v.channels = 1; }, 0, 0},
        {"name of 64 bytes", [](ServerInfoFields& v) { v.name = std::string(64, 'n'); },
         kTextNameTooLong, kBoxName},
        {"name of 63 bytes", [](ServerInfoFields& v) { v.name = std::string(63, 'n'); }, 0, 0},
        // 22 Chinese characters are 66 bytes: refused, never cut without a word.
        {"name of 22 Chinese characters",
         [](ServerInfoFields& v) {
             // The name already holds the address from Add(), so it is emptied first. 22
             // characters of 3 bytes exceed the 63 allowed although 22 is far below it: the limit
             // counts bytes, not characters.
             v.name.clear();
             for (int i = 0; i < 22; ++i) v.name += "门";
         },
         kTextNameTooLong, kBoxName},
        {"36 channels", [](ServerInfoFields& v) { v.channels = 36; }, 0, 0},
        {"no user", [](ServerInfoFields& v) { v.user.clear(); }, 10, kBoxUser},
        {"password of 16", [](ServerInfoFields& v) { v.password = std::string(16, 'p'); },
         kTextBadLogin, kBoxUser},
        {"no password: an ordinary device may have none",
         [](ServerInfoFields& v) { v.password.clear(); }, 0, 0},
        {"name with a path", [](ServerInfoFields& v) { v.name = "../cam"; }, 0, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each case, so that no change carries over into the next one.
        ServerInfoForm f = Add();
        c.change(f.fields);
        DeviceData out;
        // A marker that shows whether a refused Accept has already written part of the record.
        out.ServerName = "untouched";
        Refusal r = f.Accept(out);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.box, c.box);
        // A Refusal is true when OK was refused; an accepted form gives text 0 and box 0.
        if (r) {
            EXPECT_EQ(out.ServerName, "untouched") << "a refusal leaves the record alone";
        } else {
            EXPECT_EQ(out.AreaID, 3);
            EXPECT_EQ(out.DevIP, "192.168.1.20");
            // This matters for the case "../cam": the name is accepted, but its slash must not
            // reach the stored record.
            EXPECT_EQ(out.ServerName.find('/'), std::string::npos) << out.ServerName;
        }
    }
}

TEST(ServerInfoForm, AnAddressAndPortAnotherDeviceHasAreRefused) {
    // Stored: device 5 at 192.168.1.20:8080.
    auto taken = [](const std::string& address, int port, int dev_id) {
        // The form passes the id of its own device, so that a device does not collide with itself.
        // Address and port must both match for a clash.
        return dev_id != 5 && address == "192.168.1.20" && port == 8080;
    };
    ServerInfoForm f = Add();
    // The other tests leave this callback unset, and Accept then goes on without the check.
    f.address_taken = taken;
    DeviceData out;
    Refusal r = f.Accept(out);
    EXPECT_EQ(r.text, kTextAddressTaken);
    EXPECT_EQ(r.box, kBoxAddress);
    f.fields.port = 8081;  // another port of the same address is another device
    EXPECT_FALSE(f.Accept(out));
    // The device itself, edited, keeps its address.
    DeviceData d = Gate();
    // With this id the callback gets dev_id 5 and reports no clash; any other id at the same
    // address and port would be refused as above.
    d.DevID = 5;
    d.DevIP = "192.168.1.20";
    d.DevPort = 8080;
    ServerInfoForm e = ServerInfoForm::ForEdit(d);
    e.address_taken = taken;
    EXPECT_FALSE(e.Accept(out));
}

TEST(ServerInfoForm, BatchRefusesOnlyAnEmptyUser) {
    ServerInfoForm f = ServerInfoForm::ForAdd(2, true, "", "");
    // A plain add refuses such a port with text 46. Here no address has been typed either, and
    // still the empty user is the one thing reported.
    f.fields.port = -5;
    DeviceData out;
    EXPECT_EQ(f.Accept(out).text, 10);
    f.fields.user = "admin";
    f.fields.protocol = 1;
    // The record is filled only by an accepted form, so the checks below make sense only after
    // this one.
    ASSERT_FALSE(f.Accept(out));
    EXPECT_EQ(out.LoginName, "admin");
    EXPECT_EQ(out.ProtocolType, 1);
    EXPECT_EQ(out.AreaID, 2);
}

TEST(ServerInfoForm, EditKeepsTheRecordsOtherFields) {
    DeviceData d = Gate();
    // The dialog has no box for the id, so it has to travel through the form unseen.
    d.DevID = 17;
    ServerInfoForm edit = ServerInfoForm::ForEdit(d);
    edit.AddressChanged("10.0.0.10");
    // Starts out blank: the id 17 and area 4 expected below must come from the record that the
    // form has kept since ForEdit.
    DeviceData out;
    ASSERT_FALSE(edit.Accept(out));
    EXPECT_EQ(out.DevID, 17);
    EXPECT_EQ(out.AreaID, 4);
    EXPECT_EQ(out.DevIP, "10.0.0.10");
    EXPECT_EQ(out.ServerName, "gate");

    // A host name must not pass because the stored address was a good one.
    edit.AddressChanged("cam.example.org");
    // The same form is used again after an accepted OK, so Accept has to judge the address as it
    // now stands.
    EXPECT_EQ(edit.Accept(out).text, kTextBadAddress);
}

// The window: a refused OK keeps it open with a balloon at the box; the
// accepted record is the form's.
TEST(ServerInfoDlg, RefusedOkStaysWithABalloonAtTheBox) {
    // Qt needs its application object before the first widget is made.
    TestApp();
    CServerInfoDlg dlg(nullptr, ServerInfoForm::ForAdd(1, false, "admin", "pw"), "Root");
    dlg.widget()->show();
    EXPECT_EQ(dlg.text(), GetXmlString(39));
    auto* address = dlg.item_as<QLineEdit>(kBoxAddress);
    ASSERT_NE(address, nullptr);
    address->setText("192.168.1.300");
    // QLineEdit sends textEdited only for typing, not for setText, so the signal is sent by hand
    // to let the name follow as it would for the operator.
    emit address->textEdited(address->text());
    EXPECT_EQ(dlg.item_text(kBoxName), "192.168.1.300") << "the name follows";
    // Hands the dialog the message of a click on OK directly, so the test needs no real mouse
    // input.
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    EXPECT_EQ(dlg.refusal().text, 1119);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    // Closed here so that a later check for a balloon cannot find this one.
    CloseBalloonMsg();

    address->setText("192.168.1.30");
    dlg.set_item_text(kBoxChannels, "4");
    dlg.item_as<QComboBox>(kBoxProtocol)->setCurrentIndex(1);
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    // The second OK must also clear the refusal left by the first.
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().DevIP, "192.168.1.30");
    EXPECT_EQ(dlg.device().ChannelNum, 4);
    EXPECT_EQ(dlg.device().ProtocolType, 1);
    EXPECT_EQ(dlg.device().ServerName, "192.168.1.300") << "the name as the box shows it";
}

// The P2P device dialog: its defaults, the P2P id in both address fields and
// the P2P flag, the checks of the add form plus those of the id.
TEST(ServerInfoForm, P2PDeviceTakesItsIdAndTheP2PLogIn) {
    const ServerInfoForm opened = ServerInfoForm::ForP2P(5, "admin", "secret");
    EXPECT_EQ(opened.TitleText(), 1025);
    EXPECT_EQ(opened.AddressText(), 1309);
    EXPECT_EQ(opened.fields.port, 8080);
    EXPECT_EQ(opened.fields.channels, 1);
    EXPECT_EQ(opened.fields.user, "admin");
    EXPECT_EQ(opened.fields.password, "secret");
    EXPECT_TRUE(opened.fields.auto_login);
    // One protocol is offered, unlike in the add form, so the choice is fixed from the start.
    EXPECT_EQ(opened.Protocols(), std::vector<int>{NET_CU_PROTOCOL_GLINK_P2P});
    EXPECT_EQ(opened.fields.protocol, NET_CU_PROTOCOL_GLINK_P2P);

    const FieldCase cases[] = {
        {"valid", [](ServerInfoFields&) {}, 0, 0},
        {"no name", [](ServerInfoFields& v) { v.name.clear(); }, 43, kBoxName},
        {"no id", [](ServerInfoFields& v) { v.address.clear(); }, 47, kBoxAddress},
        {"id of 31", [](ServerInfoFields& v) { v.address = std::string(31, 'A'); }, 0, 0},
        {"id of 32", [](ServerInfoFields& v) { v.address = std::string(32, 'A'); }, kTextBadP2PId,
         kBoxAddress},
        {"id with a blank", [](ServerInfoFields& v) { v.address = "GLK 42"; }, kTextBadP2PId,
         kBoxAddress},
        {"id with a control character", [](ServerInfoFields& v) { v.address = "GLK\n42"; },
         kTextBadP2PId, kBoxAddress},
        {"id with a path", [](ServerInfoFields& v) { v.address = "../42"; }, kTextBadP2PId,
         kBoxAddress},
        {"id not UTF-8", [](ServerInfoFields& v) { v.address = "GLK\xff"; }, kTextBadP2PId,
         kBoxAddress},
        {"port 0", [](ServerInfoFields& v) { v.port = 0; }, 46, kBoxPort},
        {"port 65536", [](ServerInfoFields& v) { v.port = 65536; }, 46, kBoxPort},
        {"37 channels", [](ServerInfoFields& v) { v.channels = 37; }, 45, kBoxChannels},
        {"no user", [](ServerInfoFields& v) { v.user.clear(); }, 10, kBoxUser},
        {"user of 24", [](ServerInfoFields& v) { v.user = std::string(24, 'u'); }, kTextBadLogin,
         kBoxUser},
        {"password of 16", [](ServerInfoFields& v) { v.password = std::string(16, 'p'); },
         kTextBadLogin, kBoxUser},
        {"no password", [](ServerInfoFields& v) { v.password.clear(); }, 11, kBoxPassword},
        {"name with control characters", [](ServerInfoFields& v) { v.name = "yard\x01/cam"; }, 0,
         0},
        {"name of blanks only", [](ServerInfoFields& v) { v.name = "   "; }, kTextBadName,
         kBoxName},
        {"own protocol typed in", [](ServerInfoFields& v) { v.protocol = 0; }, 0, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        ServerInfoForm f = ServerInfoForm::ForP2P(5, "admin", "secret");
        // Written past NameEdited, so the form does not count it as the operator's own name and
        // the id typed next still replaces it.
        f.fields.name = "typed first";
        f.AddressChanged("GLK-000042");
        EXPECT_EQ(f.fields.name, "GLK-000042") << "the name follows the id as it is typed";
        // Nothing calls AddressChanged after this point, as the cases write the fields directly,
        // so "yard" stays unless a case changes the name.
        f.fields.name = "yard";  // a name typed after the id stays
        c.change(f.fields);
        DeviceData out;
        out.ServerName = "untouched";
        const Refusal r = f.Accept(out);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.box, c.box);
        if (r) {
            EXPECT_EQ(out.ServerName, "untouched");
            continue;
        }
        EXPECT_EQ(out.AreaID, 5);
        EXPECT_EQ(out.IsP2PDevice, 1);
        // Compared with the form's own fields rather than fixed texts, because accepted cases
        // change them, such as the id of 31 letters. The id must arrive in both DevIP and
        // HostName.
        EXPECT_EQ(out.DevIP, f.fields.address);
        EXPECT_EQ(out.HostName, f.fields.address);
        EXPECT_EQ(out.ProtocolType, NET_CU_PROTOCOL_GLINK_P2P) << "only what the box offers";
        EXPECT_EQ(out.LoginName, f.fields.user);
        EXPECT_EQ(out.LoginPsw, f.fields.password);
        EXPECT_EQ(out.DevPort, f.fields.port);
        EXPECT_EQ(out.ChannelNum, f.fields.channels);
        EXPECT_EQ(out.AutoLogin, 1);
        // The name "yard\x01/cam" is accepted, but neither its control character nor its slash may
        // be stored.
        EXPECT_EQ(out.ServerName.find_first_of("/\x01"), std::string::npos) << out.ServerName;
    }
}

// Editing a P2P device keeps it one and a changed id reaches both fields.
TEST(ServerInfoForm, EditOfAP2PDeviceChangesBothIdFields) {
    DeviceData d = Gate();
    d.IsP2PDevice = 1;
    // A stored P2P device carries its id in both fields, as Accept writes it; an edit that changed
    // just one would leave the two apart.
    d.DevIP = d.HostName = "GLK-1";
    d.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
    ServerInfoForm edit = ServerInfoForm::ForEdit(d);
    EXPECT_EQ(edit.fields.address, "GLK-1");
    edit.AddressChanged("GLK-2");
    DeviceData out;
    ASSERT_FALSE(edit.Accept(out));
    EXPECT_EQ(out.DevIP, "GLK-2");
    EXPECT_EQ(out.HostName, "GLK-2");
    EXPECT_EQ(out.IsP2PDevice, 1);
}

// The P2P window: the id box under its own label, the P2P protocol entry, and
// a refused id keeps it open with a balloon.
TEST(ServerInfoDlg, P2PDeviceDialogTakesTheTypedId) {
    TestApp();
    // Set before the dialog is made, which takes its user and password from here.
    AppConfig().DeviceDefaultLoginUsername = "viewer";
    AppConfig().DeviceDefaultLoginPassword = "pw2";
    CP2PDeviceInfo dlg(nullptr, 2, "Root");
    dlg.widget()->show();
    EXPECT_EQ(dlg.text(), GetXmlString(1025));
    EXPECT_EQ(dlg.item_text(kBoxUser), "viewer");
    EXPECT_EQ(dlg.item_text(kBoxPort), "8080");
    EXPECT_EQ(FormLabel(dlg, kBoxProtocol), GetXmlString(1330));
    auto* protocol = dlg.item_as<QComboBox>(kBoxProtocol);
    ASSERT_NE(protocol, nullptr);
    ASSERT_EQ(protocol->count(), 1);
    EXPECT_EQ(protocol->currentText(), "P2P(Glink)");
    // Set by the program and not typed, so it does not stop the name from following the id below.
    dlg.set_item_text(kBoxName, "Yard");
    auto* id = dlg.item_as<QLineEdit>(kBoxAddress);
    id->setText("GLK 7");
    emit id->textEdited(id->text());
    EXPECT_EQ(dlg.item_text(kBoxName), "GLK 7") << "the name follows the typed id";
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    EXPECT_EQ(dlg.refusal().text, kTextBadP2PId);
    EXPECT_EQ(dlg.refusal().box, kBoxAddress);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    CloseBalloonMsg();

    // Blanks around the id are dropped and it is accepted as GLK-7, whereas the blank inside "GLK
    // 7" was refused above.
    dlg.set_item_text(kBoxAddress, " GLK-7 ");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    ASSERT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().HostName, "GLK-7");
    EXPECT_EQ(dlg.device().DevIP, "GLK-7");
    EXPECT_EQ(dlg.device().IsP2PDevice, 1);
    EXPECT_EQ(dlg.device().ProtocolType, NET_CU_PROTOCOL_GLINK_P2P);
    // The password box was never touched, so this is the configured default passing through the
    // dialog.
    EXPECT_EQ(dlg.device().LoginPsw, "pw2");
    EXPECT_EQ(dlg.device().AreaID, 2);
}
