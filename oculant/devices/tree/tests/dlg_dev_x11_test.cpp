// The device tree panel on a real X server: right clicks open the menus as
// popups, a click on an entry runs its command. Screenshots of the panel and
// its menu in both languages go to OCULANT_SCREENSHOT_DIR when it is set.
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/testing/x_app.h"
#include "audio/audio_log.h"
#include "audio/testing/no_sound_card.h"
#include "balloon_msg.h"
#include "base/log_sink.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/stderr_capture.h"
#include "dlg_dev.h"
#include "language.h"
#include "multi_tree.h"
#include "my_menu.h"
#include "tree_fixture.h"
#include "data_server.h"
#include "devsim.h"
#include "bodies/pt_settings_net.h"
#include "onvif_sim.h"
#include "request_runner.h"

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
    void Shot(const std::string& name, int width = 420, int height = 460) {
        const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
        if (!dir || !dir[0]) return;
        QTest::qWait(300);  // for a look only (never in a check): time to paint
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, width, height);
        screen.save(QString::fromStdString(std::string(dir) + "/" + name +
                                           (GetParam() == 1 ? "_en" : "_zh") + ".png"));
    }

public:
    // The menu that input opened (open once the input has been handled).
    QMenu* WaitPopup() {
        QMenu* m = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (m = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
            xtest::kInputWaitMs);
        return m;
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
    QStringList below = xtest::move_to(viewport, QPoint(100, 380));
    below << "click"
          << "3";
    ASSERT_TRUE(xtest::input(below));
    QMenu* menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), GetXmlString(35));
    EXPECT_TRUE(xtest::input({"key", "Escape"}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Esc left the menu open";
    if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();

    // A right click on the area, then a click on "Collapse all".
    TreeNode* area = panel.model().FindArea(entrance);
    const QPoint at = viewport->mapToGlobal(OnLabel(panel, area));
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    menu = WaitPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(panel.model().current(), area);
    ASSERT_GE(menu->actions().size(), 2);
    Shot("device_tree_menu");
    const QPoint entry = menu->mapToGlobal(menu->actionGeometry(menu->actions()[1]).center());
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(entry.x()), QString::number(entry.y()), "click", "1"}));
    EXPECT_FALSE(area->expanded);
    EXPECT_FALSE(panel.tree()->isExpanded(panel.ItemOf(area)));
    EXPECT_EQ(panel.last_result(), CommandResult::Done);
}

// A right click anywhere on a row's line opens that row's menu: beside its name (the line runs
// to the panel's edge) and in its indentation, for an area, a device and a channel. Below the
// rows is the blank area's menu (the device manager alone).
TEST_P(DlgDevX11, ARightClickOnARowsLineOpensTheRowsMenu) {
    const int entrance = Area(1, GetParam() == 1 ? "Entrance" : "入口");
    const int online = Device(entrance, GetParam() == 1 ? "Gate" : "大门", 2);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    Show(panel);
    panel.model().DeviceOnline(online);
    mgr.FindDevice(online)->Capability.StreamCount = 2;  // a channel's menu offers the streams
    TreeNode* device = panel.model().FindDevice(online);
    panel.tree()->expandAll();
    TreeNode* channel = device->children[0].get();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel.tree()->visualRect(panel.ItemOf(channel)).isValid(); }, 10000));
    QWidget* viewport = panel.tree()->viewport();
    struct Place {
        const char* what;
        std::function<QPoint(const QRect& row)> at;
    } places[] = {
        {"right of the name",
         [&](const QRect& r) { return QPoint(viewport->width() - 8, r.center().y()); }},
        // Its sign where it has one (an area's, a device's), else its indentation.
        {"left of its picture",
         [](const QRect& r) { return QPoint(r.left() - 4, r.center().y()); }},
    };
    for (TreeNode* node : {panel.model().FindArea(entrance), device, channel})
        for (const Place& p : places) {
            SCOPED_TRACE(node->text + ", " + p.what);
            const QRect row = panel.tree()->visualRect(panel.ItemOf(node));
            const QPoint at = p.at(row);
            ASSERT_GE(at.x(), 0);
            panel.model().SetCurrent(nullptr);
            ASSERT_TRUE(xtest::input(xtest::move_to(viewport, at) << "click"
                                                                  << "3"));
            QMenu* menu = WaitPopup();
            if (!menu) {
                ADD_FAILURE() << "no menu";
                continue;
            }
            EXPECT_EQ(panel.model().current(), node);
            EXPECT_GT(menu->actions().size(), 1) << "the blank area's menu";
            menu->close();
            ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 10000));
        }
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
        ASSERT_TRUE(xtest::input(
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

// The simulated device with its data side, logged in through the manager and shown in a
// panel at 20,20; its menu's talk entry is reached with real clicks. However a test ends:
// the talk stopped, the device logged out, the library released.
class TalkBench {
public:
    TalkBench(DlgDevX11& test, CDevDataAgent& db, CLocalDeviceObjMgr& mgr, int language)
        : test_(test), db_(db), mgr_(mgr) {
        // The device names its data side by its media port.
        if (sim.start() <= 0 || data.start() <= 0) return;
        _NET_DEV_SERVICECFG ports{sim.port(), data.port(), 80, 1935};
        const char* b = reinterpret_cast<const char*>(&ports);
        sim.set_param(5, 0, std::vector<char>(b, b + sizeof ports));
        if (NET_CU_INIT() != 1) return;
        started_ = true;
        dev.AreaID = 1;
        dev.DevIP = "127.0.0.1";
        dev.ServerName = language == 1 ? "Door camera" : "门口摄像机";
        dev.DevPort = sim.port();
        dev.ChannelNum = 1;
        dev.LoginName = "admin";
        dev.LoginPsw = "admin";
        if (!db_.AddDevice(dev)) return;
        panel = std::make_unique<CDlgDev>(nullptr, db_, mgr_, "/nonexistent/");
        panel->widget()->setGeometry(20, 20, 240, 400);
        panel->widget()->show();
        panel->on_size(240, 400);
        if (!QTest::qWaitForWindowExposed(panel->widget())) return;
        g_hDevTreeWnd = panel->handle();
        mgr_.LoginDevice(dev.DevID);
        device = panel->model().FindDevice(dev.DevID);
        ready_ = device && Wait([&] { return device->picture == kPicDeviceOnline; });
    }
    ~TalkBench() {
        mgr_.StopDualTalk();
        g_hDevTreeWnd = nullptr;
        panel.reset();
        if (!started_) return;
        mgr_.LogoutAllDevices();
        NET_CU_RELEASE();
    }
    // Logged in and online in the panel.
    bool ready() const { return ready_; }

    static bool Wait(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(50);
        return done();
    }
    // The device's menu by a right click, and the text of its talk entry, chosen with a
    // left click.
    std::string TalkEntry() {
        const QPoint at = panel->tree()->viewport()->mapToGlobal(test_.OnLabel(*panel, device));
        EXPECT_TRUE(xtest::input(
            {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
        QMenu* menu = test_.WaitPopup();
        if (!menu) return "(no menu)";
        std::string text = "(no talk entry)";
        for (QAction* a : menu->actions()) {
            const std::string t = a->text().toStdString();
            if (t != GetXmlString(177) && t != GetXmlString(178)) continue;
            text = t;
            const QPoint p = menu->mapToGlobal(menu->actionGeometry(a).center());
            EXPECT_TRUE(xtest::input(
                {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}));
            break;
        }
        if (text.front() == '(') xtest::key("Escape");
        Wait([] { return !QApplication::activePopupWidget(); });
        if (QWidget* left = QApplication::activePopupWidget()) left->close();
        return text;
    }
    // The body of the balloon shown now ("" for none).
    static std::string Balloon() {
        QWidget* tip = BalloonMsgWindow();
        if (!tip) return {};
        std::string body;
        for (QLabel* l : tip->findChildren<QLabel*>())
            if (l->textFormat() == Qt::PlainText) body = l->text().toStdString();
        return body;
    }

    devsim::Device sim;
    devsim::DataServer data;
    DeviceData dev;
    std::unique_ptr<CDlgDev> panel;
    TreeNode* device = nullptr;

private:
    DlgDevX11& test_;
    CDevDataAgent& db_;
    CLocalDeviceObjMgr& mgr_;
    bool started_ = false, ready_ = false;
};

// A two-way talk with the simulated device, started and stopped from the
// device's menu with real clicks: the entry follows the manager's talk, and
// the device's talk session ends with the stop.
TEST_P(DlgDevX11, TalkStartedFromTheTreeIsStoppedFromTheTree) {
    setenv("SUITE_AUDIO_DEVICE", "null", 1);  // the microphone captures silence
    TalkBench bench(*this, db, mgr, GetParam());
    ASSERT_TRUE(bench.ready());
    EXPECT_EQ(bench.TalkEntry(), GetXmlString(177));
    ASSERT_TRUE(TalkBench::Wait([&] {
        return bench.data.talks_open() == 1 && bench.data.talk_received().size() > 800;
    })) << bench.data.talks_open()
        << " talks, " << bench.data.talk_received().size() << " bytes";
    EXPECT_EQ(mgr.TalkingDevice(), bench.dev.DevID);
    EXPECT_EQ(bench.panel->last_result(), CommandResult::Done);
    Shot("device_tree_talk");

    // While it runs the entry stops it, and the device hears no more.
    EXPECT_EQ(bench.TalkEntry(), GetXmlString(178));
    EXPECT_TRUE(TalkBench::Wait([&] { return bench.data.talks_open() == 0; }));
    EXPECT_EQ(mgr.TalkingDevice(), 0);
    EXPECT_EQ(bench.TalkEntry(), GetXmlString(177));  // and a new one can start
    EXPECT_TRUE(TalkBench::Wait([&] { return bench.data.talks_open() == 1; }));
}

// A talk started from the tree on a machine without a sound card: the operator is told
// that the microphone could not be opened, the entry still offers to start a talk, the
// device is asked for no talk, and ALSA's lines reach the audio layer's log sink, not the
// console.
TEST_P(DlgDevX11, TalkWithoutASoundCardIsToldAndDoesNotRun) {
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    audio::set_log_sink(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> g(lines_mutex);
        lines.push_back(std::string(r.function) + ": " + r.text);
    }));
    struct Unroute {
        ~Unroute() { audio::set_log_sink(nullptr); }
    } unroute;
    TalkBench bench(*this, db, mgr, GetParam());
    ASSERT_TRUE(bench.ready());
    CloseBalloonMsg();

    // Twice: the entry still offers to start a talk after the first, which is told again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        base::testing::StderrCapture err;
        ASSERT_TRUE(err.ok());
        EXPECT_EQ(bench.TalkEntry(), GetXmlString(177));
        const bool told =
            TalkBench::Wait([&] { return TalkBench::Balloon() == GetXmlString(3121); });
        const std::string balloon = TalkBench::Balloon();
        if (attempt == 1) Shot("device_tree_no_microphone", 640, 520);  // the balloon below
        const std::string printed = err.Stop();
        EXPECT_TRUE(told) << "balloon: \"" << balloon << "\"";
        EXPECT_EQ(bench.panel->last_result(), CommandResult::Failed);
        EXPECT_EQ(mgr.TalkingDevice(), 0);
        if (QWidget* tip = BalloonMsgWindow()) {
            EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(tip->frameGeometry()));
        }
        EXPECT_EQ(printed.find("ALSA"), std::string::npos) << printed;
        // The device was asked for no talk.
        EXPECT_TRUE(TalkBench::Wait([&] { return mgr.TalkIdle(); }));
        EXPECT_EQ(bench.data.talks_open(), 0);
        EXPECT_TRUE(bench.data.talk_received().empty());
        CloseBalloonMsg();
    }
    std::lock_guard<std::mutex> g(lines_mutex);
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_NE(all.find("ALSA: "), std::string::npos) << all;
    EXPECT_NE(all.find("device \"default\" does not open"), std::string::npos) << all;
}

// A device that stops answering in the middle of a request (an ONVIF camera whose
// keep-alive it holds) holds no window: the log-out chosen from its menu with a real
// click returns, a real click on another device is answered while the camera still
// holds its answer, and the log-out completes in the background once it lets go. A
// watchdog lets the camera go after 30 s when the window does not answer by then (the
// client's own request time-out is two minutes), so a failure ends.
TEST_P(DlgDevX11, ALogOutWaitingForTheDeviceLeavesTheTreeAnswering) {
    OnvifSimConfig cfg;
    cfg.password = "admin";
    OnvifSim sim(cfg);
    ASSERT_TRUE(sim.start());
    ASSERT_EQ(NET_CU_INIT(), 1);
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    mgr.SetRequestRunner(&runner);
    DeviceMgrSettings settings;
    settings.KeepAliveInterval = 60;  // the client's request time-out: twice that
    settings.UpdateDeviceTime = 0;    // no clock set: the keep-alive is the one request
    mgr.SetSettings(settings);
    DeviceData camera;
    camera.AreaID = 1;
    camera.DevIP = "127.0.0.1";
    camera.ServerName = GetParam() == 1 ? "Door camera" : "门口摄像机";
    camera.DevPort = sim.port();
    camera.ChannelNum = 1;
    camera.LoginName = "admin";
    camera.LoginPsw = "admin";
    camera.ProtocolType = NET_CU_PROTOCOL_ONVIF;
    ASSERT_TRUE(db.AddDevice(camera));
    const int other = Device(1, GetParam() == 1 ? "Yard" : "院子", 1);
    auto panel = std::make_unique<CDlgDev>(nullptr, db, mgr, "/nonexistent/");
    Show(*panel);
    g_hDevTreeWnd = panel->handle();
    struct End {
        std::function<void()> f;
        ~End() { f(); }
    } end{[&] {
        sim.hold_requests(false);
        g_hDevTreeWnd = nullptr;
        panel.reset();
        mgr.SetRequestRunner(nullptr);
        mgr.LogoutAllDevices();
        NET_CU_RELEASE();
    }};
    mgr.LoginDevice(camera.DevID);
    TreeNode* device = panel->model().FindDevice(camera.DevID);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->picture == kPicDeviceOnline; }, 30000));

    // The camera holds the next request it reads: the client's keep-alive, within seconds
    // (its session thread, which the log-out ends, waits for the answer).
    sim.hold_requests(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.requests_held() >= 1; }, 30000));
    base::testing::HoldWatchdog watchdog([&] { sim.hold_requests(false); });
    QWidget* viewport = panel->tree()->viewport();
    const QPoint at = viewport->mapToGlobal(OnLabel(*panel, device));
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"}));
    QMenu* menu = WaitPopup();
    QAction* logout = nullptr;
    for (QAction* a : menu ? menu->actions() : QList<QAction*>())
        if (a->text().toStdString() == GetXmlString(52)) logout = a;
    if (logout) {
        const QPoint p = menu->mapToGlobal(menu->actionGeometry(logout).center());
        EXPECT_TRUE(xtest::xdo_received(
            {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}, 1));
    }
    // A click on the other device is answered while the camera keeps its answer.
    TreeNode* yard = panel->model().FindDevice(other);
    const QPoint to = viewport->mapToGlobal(OnLabel(*panel, yard));
    EXPECT_TRUE(xtest::xdo_received(
        {"mousemove", QString::number(to.x()), QString::number(to.y()), "click", "1"}, 1));
    const bool moved = QTest::qWaitFor([&] { return panel->model().current() == yard; }, 30000);
    const int held = sim.requests_held();
    const bool blocked = watchdog.answered();
    ASSERT_NE(logout, nullptr) << "no log-out entry";
    EXPECT_FALSE(blocked) << "the window waited for the camera";
    EXPECT_TRUE(moved);
    EXPECT_GE(held, 1) << "the camera let go before the window answered";
    EXPECT_EQ(device->picture, kPicDeviceOffline);
    EXPECT_EQ(mgr.FindDevice(camera.DevID)->LoginHandle, 0u);

    // The camera answers: the log-out, on the request worker, returns (a request queued
    // after it is done), and the client's session at the camera ends.
    sim.hold_requests(false);
    bool after = false;
    runner.Run([] {}, [&] { after = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.connections() == 0; }, 60000))
        << sim.connections() << " connections left";
}

INSTANTIATE_TEST_SUITE_P(Languages, DlgDevX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
