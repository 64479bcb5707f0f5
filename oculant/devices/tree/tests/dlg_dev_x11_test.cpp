// The device tree panel on a real X server: right clicks open the menus as
// popups, a click on an entry runs its command. Screenshots of the panel and
// its menu in both languages go to OCULANT_SCREENSHOT_DIR when it is set.
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <cstdlib>
#include <functional>

#include "ui/testing/x_app.h"
#include "dlg_dev.h"
#include "language.h"
#include "multi_tree.h"
#include "my_menu.h"
#include "tree_fixture.h"
#include "data_server.h"
#include "devsim.h"
#include "bodies/pt_settings_net.h"

using namespace devtree;

namespace {

class DlgDevX11 : public TreeFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", GetParam()));
        TreeFixture::SetUp();
        mgr.SetDevTreeDlg(nullptr);
    }
    void Shot(const std::string& name) {
        const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
        if (!dir || !dir[0]) return;
        QTest::qWait(300);
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 420, 460);
        screen.save(QString::fromStdString(std::string(dir) + "/" + name +
                                           (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }
    QMenu* WaitPopup() {
        for (int i = 0; i < 40; ++i) {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) return m;
            QTest::qWait(50);
        }
        return nullptr;
    }
    // The panel at 20,20, shown.
    void Show(CDlgDev& panel) {
        panel.widget()->setGeometry(20, 20, 240, 400);
        panel.widget()->show();
        panel.on_size(240, 400);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
    }
    // A point on the item's text (beside it the tree takes the click as empty space).
    QPoint OnLabel(CDlgDev& panel, TreeNode* node) {
        const QRect r = panel.tree()->visualRect(panel.ItemOf(node));
        return QPoint(r.left() + panel.tree()->iconSize().width() + 12, r.center().y());
    }
};

TEST_P(DlgDevX11, RightClicksOpenMenusAndEntriesRunCommands) {
    const int entrance = Area(1, GetParam() == 1 ? "Entrance" : "入口");
    const int online = Device(entrance, GetParam() == 1 ? "Gate camera" : "大门摄像机", 2);
    Device(entrance, GetParam() == 1 ? "Lobby camera" : "大厅摄像机", 1);
    Device(1, GetParam() == 1 ? "Yard" : "院子", 1);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    Show(panel);
    panel.model().DeviceOnline(online);
    panel.model().StreamStarted(panel.model().FindDevice(online)->children[0]->id);
    QTest::qWait(200);
    Shot("device_tree");

    // A right click below the items: the device manager entry alone.
    QWidget* viewport = panel.tree()->viewport();
    ASSERT_TRUE(
        xtest::xdo({"mousemove", QString::number(viewport->mapToGlobal(QPoint(100, 380)).x()),
                    QString::number(viewport->mapToGlobal(QPoint(100, 380)).y()), "click", "3"}));
    QMenu* menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), GetXmlString(35));
    xtest::key("Escape");
    for (int i = 0; i < 40 && QApplication::activePopupWidget(); ++i) QTest::qWait(50);
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    QTest::qWait(100);

    // A right click on the area, then a click on "Collapse all".
    TreeNode* area = panel.model().FindArea(entrance);
    const QPoint at = viewport->mapToGlobal(OnLabel(panel, area));
    ASSERT_TRUE(
        xtest::xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(panel.model().current(), area);
    ASSERT_GE(menu->actions().size(), 2);
    Shot("device_tree_menu");
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(xtest::xdo(
        {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"}));
    for (int i = 0; i < 40 && area->expanded; ++i) QTest::qWait(50);
    EXPECT_FALSE(area->expanded);
    EXPECT_FALSE(panel.tree()->isExpanded(panel.ItemOf(area)));
    EXPECT_EQ(panel.last_result(), CommandResult::Done);
}

// The menus of an area, a device and a channel show every entry whole in
// both languages ("Remote Configuration" of a channel among them).
TEST_P(DlgDevX11, MenusShowEveryEntryWhole) {
    const int entrance = Area(1, GetParam() == 1 ? "Entrance" : "入口");
    const int online = Device(entrance, GetParam() == 1 ? "Gate camera" : "大门摄像机", 2);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    Show(panel);
    panel.model().DeviceOnline(online);
    mgr.FindDevice(online)->Capability.StreamCount = 2;  // a channel menu offers the streams
    TreeNode* device = panel.model().FindDevice(online);
    panel.tree()->expandAll();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel.tree()->visualRect(panel.ItemOf(device->children[0].get())).isValid(); },
        10000));
    for (TreeNode* node : {panel.model().FindArea(entrance), device, device->children[0].get()}) {
        SCOPED_TRACE(node->text);
        const QPoint at = panel.tree()->viewport()->mapToGlobal(OnLabel(panel, node));
        ASSERT_TRUE(xtest::xdo(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        auto* menu = dynamic_cast<CMyMenu*>(WaitPopup());
        ASSERT_NE(menu, nullptr);
        Shot("device_tree_menu_" + std::to_string(int(node->kind())));
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            const int need = menu->fontMetrics().horizontalAdvance(a->text());
            EXPECT_LE(need, menu->TextRect(menu->actionGeometry(a)).width())
                << a->text().toStdString();
        }
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(menu->geometry()));
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 10000));
    }
}

// A two-way talk with the simulated device, started and stopped from the
// device's menu with real clicks: the entry follows the manager's talk, and
// the device's talk session ends with the stop.
TEST_P(DlgDevX11, TalkStartedFromTheTreeIsStoppedFromTheTree) {
    setenv("SUITE_AUDIO_DEVICE", "null", 1);  // the microphone captures silence
    devsim::Device sim;
    devsim::DataServer data;
    ASSERT_GT(sim.start(), 0);
    ASSERT_GT(data.start(), 0);
    // The device names its data side by its media port.
    _NET_DEV_SERVICECFG ports{sim.port(), data.port(), 80, 1935};
    const char* b = reinterpret_cast<const char*>(&ports);
    sim.set_param(5, 0, std::vector<char>(b, b + sizeof ports));
    ASSERT_EQ(NET_CU_INIT(), 1);
    // However the test ends: the talk stopped, the device logged out, the library released.
    struct End {
        decltype(mgr)& m;
        ~End() {
            m.StopDualTalk();
            g_hDevTreeWnd = nullptr;
            m.LogoutAllDevices();
            NET_CU_RELEASE();
        }
    } end{mgr};
    DeviceData d;
    d.AreaID = 1;
    d.DevIP = "127.0.0.1";
    d.ServerName = GetParam() == 1 ? "Door camera" : "门口摄像机";
    d.DevPort = sim.port();
    d.ChannelNum = 1;
    d.LoginName = "admin";
    d.LoginPsw = "admin";
    ASSERT_TRUE(db.AddDevice(d)) << db.LastError().message;
    {
        CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
        panel.widget()->setGeometry(20, 20, 240, 400);
        panel.widget()->show();
        panel.on_size(240, 400);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.widget()));
        g_hDevTreeWnd = panel.handle();
        struct Leave {  // before the panel goes, however the block ends
            decltype(mgr)& m;
            ~Leave() {
                m.StopDualTalk();
                g_hDevTreeWnd = nullptr;
            }
        } leave{mgr};
        mgr.LoginDevice(d.DevID);
        TreeNode* device = panel.model().FindDevice(d.DevID);
        ASSERT_NE(device, nullptr);
        for (int i = 0; i < 400 && device->picture != kPicDeviceOnline; ++i) QTest::qWait(50);
        ASSERT_EQ(device->picture, kPicDeviceOnline);

        // The device's menu by a right click; its talk entry by a left click.
        auto talk_entry = [&]() -> std::string {
            const QPoint at = panel.tree()->viewport()->mapToGlobal(OnLabel(panel, device));
            EXPECT_TRUE(xtest::xdo(
                {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
            QMenu* menu = WaitPopup();
            if (!menu) return "(no menu)";
            for (QAction* a : menu->actions()) {
                const std::string text = a->text().toStdString();
                if (text != GetXmlString(177) && text != GetXmlString(178)) continue;
                const QPoint p = menu->mapToGlobal(menu->actionGeometry(a).center());
                EXPECT_TRUE(xtest::xdo(
                    {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
                for (int i = 0; i < 40 && QApplication::activePopupWidget(); ++i) QTest::qWait(50);
                return text;
            }
            return "(no talk entry)";
        };
        auto wait = [](const std::function<bool()>& done) {
            for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(50);
            return done();
        };

        EXPECT_EQ(talk_entry(), GetXmlString(177));
        ASSERT_TRUE(wait([&] {
            return data.talks_open() == 1 && data.talk_received().size() > 800;
        })) << data.talks_open()
            << " talks, " << data.talk_received().size() << " bytes";
        EXPECT_EQ(mgr.TalkingDevice(), d.DevID);
        EXPECT_EQ(panel.last_result(), CommandResult::Done);
        Shot("device_tree_talk");

        // While it runs the entry stops it, and the device hears no more.
        EXPECT_EQ(talk_entry(), GetXmlString(178));
        EXPECT_TRUE(wait([&] { return data.talks_open() == 0; }));
        EXPECT_EQ(mgr.TalkingDevice(), 0);
        EXPECT_EQ(talk_entry(), GetXmlString(177));  // and a new one can start
        EXPECT_TRUE(wait([&] { return data.talks_open() == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DlgDevX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
