// The PTZ panel against the other device families, with real input (xdotool)
// on its own X server: the ONVIF device (tools/onvifsim) moves and stops on a
// held button and offers no presets, cruises or patterns (their buttons are
// disabled with a tip and a click on them sends nothing); the Vyr device
// (tools/vyrsim, XML family) moves, stops and stores a preset; a camera slow to
// answer PTZ leaves the window answering and gets its commands in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "fake_ptz_link.h"
#include "language.h"
#include "mgr_fixture.h"
#include "onvif_sim.h"
#include "png_button.h"
#include "ptz_command.h"
#include "ptz_mgr_link.h"
#include "ptz_wnd.h"
#include "request_runner.h"
#include "ui/ui_window.h"
#include "vyrsim.h"
#include "ui/testing/x_app.h"

namespace ptz {
namespace {

class PtzFamiliesX : public mgrtest::ManagerTest {
protected:
    void SetUp() override {
        std::string why;
        if (!xtest::app(&why)) GTEST_SKIP() << "no X server: " << why;
        mgrtest::ManagerTest::SetUp();
        link = MakeMgrLink(
            *mgr,
            [this](int* d, int* ch) {
                *d = selected.dev;
                *ch = selected.channel;
                return selected.valid();
            },
            config::ThreadRunner::QtEventLoop());
    }
    void TearDown() override {
        wnd.reset();
        runner.reset();  // a read under way ends first
        if (mgr) mgrtest::ManagerTest::TearDown();
    }
    // Adds a device of the family at the port with one channel and logs it in.
    void AddDevice(int id, int protocol, int port, const char* password) {
        DeviceData d = mgrtest::device_data(id, uint16_t(port), password);
        d.ProtocolType = protocol;
        d.ChannelNum = 1;
        mgr->AddDevice(d);
        mgr->NewChannel(mgrtest::channel_data(id, 1));
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, 101));
        selected = {id, id * 100 + 1};
    }
    void Open() {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
        wnd = std::make_unique<CPTZWnd>(nullptr, std::string(SUITE_BINARY_DIR) + "/bin/Skin/",
                                        *link, *runner);
        wnd->widget()->setGeometry(60, 60, 212, CPTZWnd::kPanelHeight);
        wnd->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd->widget()));
        wnd->SetDevChannel(selected.dev, selected.channel);
        // The channel's reads come back through the event loop.
        ui::pump_until([this] { return wnd->reading() == 0; }, 20000);
        ASSERT_EQ(wnd->reading(), 0);
    }
    // Holds the pad button down until `moved`, then releases it until `stopped`.
    void Hold(int id, const std::function<bool()>& moved, const std::function<bool()>& stopped) {
        QWidget* b = wnd->pad().item(id);
        const QPoint at = b->mapToGlobal(b->rect().center());
        ASSERT_TRUE(xtest::input({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(xtest::input({"mousedown", "1"}));
        ASSERT_TRUE(Wait(moved)) << "no move";
        ASSERT_TRUE(xtest::input({"mouseup", "1"}));
        ASSERT_TRUE(Wait(stopped)) << "no stop";
    }
    static bool Wait(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    static void Click(QWidget* w) { ASSERT_TRUE(xtest::click(w, w->rect().center())); }
    // A control a family does not serve: disabled, saying so.
    static void ExpectNotServed(ui::Window& w, int id) {
        auto* b = w.item_as<CPngButton>(id);
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->isEnabled()) << id;
        EXPECT_EQ(b->toolTip().toStdString(), GetXmlString(2810)) << id;
    }

    PaneRef selected;
    std::unique_ptr<PtzLink> link;
    std::unique_ptr<config::ThreadRunner> runner =
        std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    std::unique_ptr<CPTZWnd> wnd;
};

TEST_F(PtzFamiliesX, OnvifMovesStopsAndOffersNoPresets) {
    OnvifSimConfig cfg;
    cfg.password = "admin";
    cfg.require_auth = true;
    OnvifSim sim(cfg);
    ASSERT_TRUE(sim.start());
    AddDevice(2, NET_CU_PROTOCOL_ONVIF, sim.port(), "admin");
    Open();
    auto state = [&](auto f) { return sim.with_state(f); };
    // The library's velocity: a tenth of the speed word, as a fraction of 1.
    const float v = float(SpeedOfStep(kSpeedStepStart) / 10) / 10;
    float tilt = 0;
    Hold(
        CPtzDlg::IDC_UP,
        [&] {
            return state([&](OnvifSimState& s) {
                tilt = s.tilt_speed;
                return s.pan_tilt_sent;
            });
        },
        [&] { return state([](OnvifSimState& s) { return s.stops_pan_tilt == 1; }); });
    EXPECT_EQ(state([](OnvifSimState& s) { return s.calls["ContinuousMove"]; }), 1);
    Hold(
        CPtzDlg::IDC_ZOOM_IN, [&] { return state([](OnvifSimState& s) { return s.zoom_sent; }); },
        [&] { return state([](OnvifSimState& s) { return s.stops_zoom == 1; }); });
    EXPECT_FLOAT_EQ(tilt, v);

    for (int id :
         {int(CPtzDlg::IDC_CENTER), int(CPtzDlg::IDC_FOCUS_PLUS), int(CPtzDlg::IDC_IRIS_MINUS)})
        ExpectNotServed(wnd->pad(), id);
    for (int id : {int(CPresetDlg::IDC_CALL), int(CPresetDlg::IDC_ADD), int(CPresetDlg::IDC_DELETE),
                   int(CPresetDlg::IDC_DOME_MENU)})
        ExpectNotServed(wnd->presets(), id);
    for (int id :
         {int(CPatternDlg::IDC_RECORD), int(CPatternDlg::IDC_RUN), int(CPatternDlg::IDC_AUTO_SCAN)})
        ExpectNotServed(wnd->patterns(), id);
    ExpectNotServed(wnd->cruises(), CCuriseDlg::IDC_GO);

    // Real clicks on the disabled preset buttons reach nothing.
    Click(wnd->item(CPTZWnd::IDC_TAB_PRESET));
    auto* list = wnd->presets().item_as<QTreeWidget>(CPresetDlg::IDC_LIST);
    ASSERT_TRUE(
        xtest::click(list->viewport(), list->visualItemRect(list->topLevelItem(2)).center()));
    Click(wnd->presets().item(CPresetDlg::IDC_ADD));
    Click(wnd->presets().item(CPresetDlg::IDC_CALL));
    // A while on purpose: a request the clicks made would reach the camera meanwhile.
    QTest::qWait(200);
    EXPECT_EQ(state([](OnvifSimState& s) { return s.calls["SetPreset"] + s.calls["GotoPreset"]; }),
              0);
    EXPECT_EQ(list->topLevelItem(2)->text(1), "");
    sim.stop();
}

// A camera slow to answer holds neither the window nor the order of its
// commands: while it keeps the answer of the first of two real presses and
// releases, the GUI thread's event loop keeps turning (the gaps between a 10 ms
// timer's ticks stay short), and the moves and stops reach the camera in the
// order they were given once it answers.
TEST_F(PtzFamiliesX, ASlowCameraLeavesThePadAnsweringAndKeepsTheOrder) {
    OnvifSim sim(OnvifSimConfig{});
    ASSERT_TRUE(sim.start());
    AddDevice(2, NET_CU_PROTOCOL_ONVIF, sim.port(), "admin");
    Open();
    auto log = [&] { return sim.with_state([](OnvifSimState& s) { return s.ptz_log; }); };
    sim.hold_ptz(true);

    QElapsedTimer clock;
    qint64 last = -1, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    for (int id : {int(CPtzDlg::IDC_UP), int(CPtzDlg::IDC_LEFT)}) {
        // The button's press and release were handled: the pad's filter sends
        // the move (and the stop) before the button itself sees the event.
        auto* b = wnd->pad().item_as<CPngButton>(id);
        ASSERT_TRUE(b);
        const QPoint at = b->mapToGlobal(b->rect().center());
        ASSERT_TRUE(xtest::input({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(xtest::input({"mousedown", "1"}));
        ASSERT_TRUE(Wait([&] { return b->isDown(); })) << id;
        ASSERT_TRUE(xtest::input({"mouseup", "1"}));
        ASSERT_TRUE(Wait([&] { return !b->isDown(); })) << id;
    }
    // The first move waits at the camera for a second and a half of the
    // window's own time; nothing after it has been sent meanwhile.
    ASSERT_TRUE(Wait([&] { return sim.ptz_held() == 1; }));
    const qint64 held_from = clock.elapsed();
    while (clock.elapsed() - held_from < 1500) QTest::qWait(20);
    EXPECT_EQ(sim.ptz_held(), 1);
    EXPECT_EQ(log().size(), 1u);
    sim.hold_ptz(false);
    ASSERT_TRUE(Wait([&] { return log().size() == 4; })) << log().size();
    tick.stop();
    const std::vector<std::string> want = {"ContinuousMove", "Stop", "ContinuousMove", "Stop"};
    EXPECT_EQ(log(), want);
    EXPECT_TRUE(Wait([&] {
        return sim.with_state([](OnvifSimState& s) {
            return s.stops_pan_tilt == 2 && s.pan_speed == 0 && s.tilt_speed == 0;
        });
    }));
    // A window that answers: no tick waited for the camera. A press handled on
    // the GUI thread stalls the loop for the client's 10 s time-out; the bound
    // leaves a loaded machine room.
    EXPECT_LT(longest, 4000) << "the event loop stalled for " << longest << " ms";
    sim.stop();
}

TEST_F(PtzFamiliesX, VyrMovesStopsAndStoresAPreset) {
    vyrsim::Sim sim;
    vyrsim::Options o;
    o.password = "secret";
    ASSERT_TRUE(sim.Start(o));
    AddDevice(3, NET_CU_PROTOCOL_VYR, sim.options().xml_port, "secret");
    Open();
    auto commands = [&] { return sim.ptz(); };
    const uint8_t speed = uint8_t(SpeedOfStep(kSpeedStepStart));
    Hold(
        CPtzDlg::IDC_LEFT, [&] { return commands().size() >= 1; },
        [&] { return commands().size() >= 2; });
    auto got = commands();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0][0] | got[0][1] << 8, 3);  // the SDK's left
    EXPECT_EQ(got[0][3], speed);
    EXPECT_EQ(got[1][0] | got[1][1] << 8, 17);  // its stop

    Click(wnd->item(CPTZWnd::IDC_TAB_PRESET));
    auto* list = wnd->presets().item_as<QTreeWidget>(CPresetDlg::IDC_LIST);
    ASSERT_TRUE(
        xtest::click(list->viewport(), list->visualItemRect(list->topLevelItem(6)).center()));
    Click(wnd->presets().item(CPresetDlg::IDC_ADD));
    ASSERT_TRUE(Wait([&] { return commands().size() >= 3; }));
    got = commands();
    EXPECT_EQ(got[2][0] | got[2][1] << 8, 18);  // store a preset
    EXPECT_EQ(got[2][4], 7);
    // The label once the command's answer came back.
    EXPECT_TRUE(Wait([&] { return list->topLevelItem(6)->text(1) == "Point 7"; }));
    // Cruises and patterns have no SDK command.
    ExpectNotServed(wnd->cruises(), CCuriseDlg::IDC_GO);
    ExpectNotServed(wnd->patterns(), CPatternDlg::IDC_RUN);
    sim.Stop();
}

}  // namespace
}  // namespace ptz
