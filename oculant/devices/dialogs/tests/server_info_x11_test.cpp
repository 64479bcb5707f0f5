// The add device dialog on a real X server: typing an address moves the name
// with it, a real click on OK with a bad channel count keeps the dialog open
// with a balloon, a corrected count is accepted. Screenshots in both
// languages go to OCULANT_SCREENSHOT_DIR.
#include <QGuiApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "ui/testing/x_app.h"
#include "balloon_msg.h"
#include "device_form.h"
#include "language.h"
#include "area_dlg.h"
#include "modify_ip_dlg.h"
#include "server_info_dlg.h"
#include "system_config.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"

using namespace devdlg;

namespace {

class ServerInfoX11 : public ::testing::TestWithParam<int> {
protected:
    // The program's skin: the sizes the operator sees.
    void SetUp() override {
        if (!xtest::app()) return;
        ui::Skin skin;
        ASSERT_TRUE(skin.load(SUITE_SOURCE_DIR "/data/Skin/Style/NormalBlue.ini"));
        skin.apply(*xtest::app());
    }
    void TearDown() override {
        if (xtest::app()) xtest::app()->setStyleSheet(QString());
    }
};

// A picture of the dialog for a look, and the check that it fits the screen
// with no control over another and no text cut.
void Shot(QWidget* w, const char* name, int language) {
    const std::vector<std::string> problems = uitest::LayoutProblems(w);
    EXPECT_TRUE(problems.empty()) << name << uitest::JoinProblems(problems);
    const char* out = std::getenv("OCULANT_SCREENSHOT_DIR");
    if (!out || !out[0]) return;
    QTest::qWait(300);  // for a look only (never in a check): time to paint
    const QRect r = w->frameGeometry().adjusted(0, 0, 60, 60);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(std::string(out) + "/" + name +
                                     (language == 1 ? "_en" : "_zh") + ".png"));
}

// Shows a dialog at 20,20 and gives it the keyboard.
bool Present(ui::Window& dlg) {
    dlg.widget()->move(20, 20);
    dlg.widget()->show();
    if (!QTest::qWaitForWindowExposed(dlg.widget())) return false;
    return xtest::focus(dlg.widget());
}

TEST_P(ServerInfoX11, TypedAddressNamesTheDeviceAndOkChecksIt) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    CServerInfoDlg dlg(nullptr, ServerInfoForm::ForAdd(1, false, "admin", "secret"),
                       GetParam() == 1 ? "Entrance" : "入口");
    ASSERT_TRUE(Present(dlg));

    auto* address = dlg.item_as<QLineEdit>(kBoxAddress);
    auto* channels = dlg.item_as<QLineEdit>(kBoxChannels);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(address && channels && ok);
    ASSERT_TRUE(xtest::click(address, address->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "192.168.1.77"}));
    EXPECT_EQ(address->text().toStdString(), "192.168.1.77");
    EXPECT_EQ(dlg.item_text(kBoxName), "192.168.1.77");

    ASSERT_TRUE(xtest::click(channels, channels->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "40"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_EQ(dlg.refusal().text, 45);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    Shot(dlg.widget(), "add_device", GetParam());
    CloseBalloonMsg();

    ASSERT_TRUE(xtest::click(channels, channels->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "16"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().DevIP, "192.168.1.77");
    EXPECT_EQ(dlg.device().ChannelNum, 16);
    EXPECT_EQ(dlg.device().LoginName, "admin");
    EXPECT_FALSE(dlg.widget()->isVisible()) << "an accepted OK ends the dialog";
}

// The edit dialog of a device whose user name or password the device refused says so above
// its boxes, whole and inside the screen in both languages; the password typed anew is taken.
TEST_P(ServerInfoX11, EditOfARefusedDeviceSaysSoAndTakesTheNewPassword) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    DeviceData d;
    d.DevID = 4;
    d.AreaID = 1;
    d.ServerName = "Gate";
    d.DevIP = "192.168.1.64";
    d.DevPort = 8080;
    d.ChannelNum = 1;
    d.LoginName = "admin";
    d.LoginPsw = "wrong";
    CServerInfoDlg dlg(nullptr, ServerInfoForm::ForEdit(d, true),
                       GetParam() == 1 ? "Entrance" : "入口");
    ASSERT_TRUE(Present(dlg));
    auto* note = dlg.item(kNoteLine);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(dlg.item_text(kNoteLine), GetXmlString(kTextLoginRefusedNote));
    Shot(dlg.widget(), "edit_refused_device", GetParam());

    auto* password = dlg.item_as<QLineEdit>(kBoxPassword);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(password && ok);
    ASSERT_TRUE(xtest::click(password, password->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "s3cret"}));
    ASSERT_EQ(password->text().toStdString(), "s3cret");
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().LoginPsw, "s3cret");
    EXPECT_FALSE(dlg.widget()->isVisible());
}

// The operator names the device first, then types its address: the typed
// name stays (the name follows the address only until it is edited).
TEST_P(ServerInfoX11, NameTypedBeforeTheAddressStays) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    CServerInfoDlg dlg(nullptr, ServerInfoForm::ForAdd(1, false, "admin", "secret"),
                       GetParam() == 1 ? "Entrance" : "入口");
    ASSERT_TRUE(Present(dlg));
    auto* name = dlg.item_as<QLineEdit>(kBoxName);
    auto* address = dlg.item_as<QLineEdit>(kBoxAddress);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(name && address && ok);
    ASSERT_TRUE(xtest::click(name, name->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "Gate"}));
    ASSERT_TRUE(xtest::click(address, address->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "192.168.1.78"}));
    EXPECT_EQ(address->text().toStdString(), "192.168.1.78");
    EXPECT_EQ(name->text().toStdString(), "Gate");
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().ServerName, "Gate");
    EXPECT_EQ(dlg.device().DevIP, "192.168.1.78");
}

// The P2P device dialog: the name follows the id as it is typed; a typed id
// with a blank is refused at a real click on OK (balloon, stays open); the
// corrected id is taken into both fields, a name typed afterwards stays.
TEST_P(ServerInfoX11, P2PDialogTakesTheTypedId) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    AppConfig().DeviceDefaultLoginUsername = "admin";
    CP2PDeviceInfo dlg(nullptr, 1, GetParam() == 1 ? "Entrance" : "入口");
    ASSERT_TRUE(Present(dlg));

    auto* name = dlg.item_as<QLineEdit>(kBoxName);
    auto* id = dlg.item_as<QLineEdit>(kBoxAddress);
    auto* password = dlg.item_as<QLineEdit>(kBoxPassword);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(name && id && password && ok);
    ASSERT_TRUE(xtest::click(id, id->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "GLK 42"}));
    EXPECT_EQ(name->text().toStdString(), "GLK 42") << "the name follows the typed id";
    ASSERT_TRUE(xtest::click(password, password->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "p2p-pw"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_EQ(dlg.refusal().text, kTextBadP2PId);
    EXPECT_TRUE(dlg.widget()->isVisible());
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    Shot(dlg.widget(), "add_p2p_device", GetParam());
    CloseBalloonMsg();

    ASSERT_TRUE(xtest::click(id, id->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "GLK-42"}));
    // A name typed after the id stays.
    ASSERT_TRUE(xtest::click(name, name->rect().center()));
    ASSERT_TRUE(xtest::key("ctrl+a"));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "Yard"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.device().ServerName, "Yard");
    EXPECT_EQ(dlg.device().HostName, "GLK-42");
    EXPECT_EQ(dlg.device().DevIP, "GLK-42");
    EXPECT_EQ(dlg.device().IsP2PDevice, 1);
    EXPECT_EQ(dlg.device().LoginName, "admin") << "the configured default log-in";
    EXPECT_EQ(dlg.device().LoginPsw, "p2p-pw");
    EXPECT_FALSE(dlg.widget()->isVisible()) << "an accepted OK ends the dialog";
}

// The area dialog: a real click on OK with the name box emptied stays open
// with a balloon; a typed name is taken.
TEST_P(ServerInfoX11, AreaDialogTakesTheTypedName) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    CAreaAddDlg dlg(nullptr, AreaForm::ForAdd(1), GetParam() == 1 ? "Entrance" : "入口");
    ASSERT_TRUE(Present(dlg));
    auto* name = dlg.item_as<QLineEdit>(kBoxAreaName);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(name && ok);
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_EQ(dlg.refusal().text, 43);
    EXPECT_TRUE(dlg.widget()->isVisible());
    Shot(dlg.widget(), "add_area", GetParam());
    CloseBalloonMsg();
    ASSERT_TRUE(xtest::click(name, name->rect().center()));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "Yard 2"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.area().AreaName, "Yard 2");
    EXPECT_EQ(dlg.area().ParentAreaID, 1);
    EXPECT_FALSE(dlg.widget()->isVisible());
}

// The batch address dialog: a real click on OK with the start address
// 255.255.255.255 stays open with a balloon at the address box; a typed
// address is taken with the offered log-in.
TEST_P(ServerInfoX11, BatchAddressDialogChecksTheTypedAddress) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    CBatchModifyIPDlg dlg(nullptr, "255.255.255.255", "admin", "pw");
    ASSERT_TRUE(Present(dlg));
    auto* start = dlg.item_as<QLineEdit>(kBoxStartAddress);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(start && ok);
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_EQ(dlg.refusal().text, 1119);
    EXPECT_TRUE(dlg.widget()->isVisible());
    Shot(dlg.widget(), "batch_address", GetParam());
    CloseBalloonMsg();
    ASSERT_TRUE(xtest::click(start, start->rect().center()));
    ASSERT_TRUE(xtest::xdo_received({"key", "ctrl+a", "BackSpace"}, 3));
    ASSERT_TRUE(xtest::input({"type", "--delay", "20", "10.0.0.254"}));
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_FALSE(dlg.refusal());
    EXPECT_EQ(dlg.start(), "10.0.0.254");
    EXPECT_EQ(dlg.user(), "admin");
    EXPECT_FALSE(dlg.widget()->isVisible());
}

// The area chooser of a move: a real click opens the area list, a real
// click on an entry chooses it, a real click on OK takes it.
TEST_P(ServerInfoX11, MoveDialogTakesTheClickedArea) {
    REQUIRE_X_SERVER();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
    const bool en = GetParam() == 1;
    CAreaChooseDlg dlg(nullptr,
                       {{en ? "Device list" : "设备列表", 0, 1},
                        {en ? "Entrance" : "入口", 1, 2},
                        {en ? "Yard" : "院子", 1, 3}},
                       1);
    ASSERT_TRUE(Present(dlg));
    auto* box = dlg.item_as<QComboBox>(CAreaChooseDlg::kBoxTarget);
    auto* ok = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(box && ok);
    ASSERT_TRUE(xtest::click(box, box->rect().center()));
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, xtest::kInputWaitMs))
        << "the list did not open";
    Shot(dlg.widget(), "move_area", GetParam());
    const QRect yard = list->visualRect(box->model()->index(2, 0));
    ASSERT_TRUE(xtest::click(list->viewport(), yard.center()));
    EXPECT_EQ(box->currentIndex(), 2);
    ASSERT_TRUE(xtest::click(ok, ok->rect().center()));
    EXPECT_EQ(dlg.chosen(), 3);
    EXPECT_FALSE(dlg.widget()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, ServerInfoX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
