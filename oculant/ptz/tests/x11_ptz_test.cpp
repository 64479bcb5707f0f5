// The PTZ panel on a real X server with real input (xdotool), logged in to the
// simulated own-protocol device through the device object manager: held
// buttons move and their release stops, the speed slider's eight steps reach
// the device, presets are stored, called and cleared, a cruise is run and
// its route edited, a pattern recorded and run, the video settings written
// back whole; a press ended by the pointer leaving or the window losing the
// focus stops. Pictures of every tab in both languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "ui/bitmap_slider.h"
#include "fake_ptz_link.h"
#include "language.h"
#include "mgr_fixture.h"
// The message core's parameter records: its PTZ header declares a PTZ record
// that clashes with the device access API's, so they are read into a namespace.
#include "pt_codec.h"
#include "pt_encode_cfg.h"
#include "pt_image_groups.h"
namespace ptbody {
#include "bodies/pt_settings_ptz.h"
}
using ptbody::_NET_DEV_CRUISEWAY;
using ptbody::_NET_DEV_CRUISEWAYSET_QUERY;
using ptbody::_NET_DEV_PRESETSET_QUERY;
using ptbody::_NET_DEV_VIDEO_INPUT_EFFECT;
#include "png_button.h"
#include "ptz_command.h"
#include "ptz_mgr_link.h"
#include "ptz_wnd.h"
#include "request_runner.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"
#include "ui/ui_window.h"
#include "ui/testing/x_app.h"

namespace ptz {
namespace {

using testing::Words;

QString Gallery() {
    QString dir = QString(SUITE_BINARY_DIR) + "/ptz_gallery";
    QDir().mkpath(dir);
    return dir;
}

class PtzX : public mgrtest::ManagerTest {
protected:
    void SetUp() override {
        std::string why;
        if (!xtest::app(&why)) GTEST_SKIP() << "no X server: " << why;
        mgrtest::ManagerTest::SetUp();
        set_capabilities(0, 4, 8);
        _NET_DEV_VIDEO_INPUT_EFFECT effect{3, 10, 20, 30, 40, 77};
        Store(10, 0, effect);
        _NET_DEV_CRUISEWAYSET_QUERY cruises{};
        cruises.CruiseCount = 8;
        strcpy(cruises.Cruises[0].Name, "Gate");
        Store(29, 0, cruises);
        add(1);
        mgr->LoginDevice(1);
        ASSERT_TRUE(wait_state(1, 101));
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
    // Until the panel's reads came back (on the worker, handed back through
    // the event loop).
    bool Settle() {
        ui::pump_until([this] { return wnd->reading() == 0; }, 20000);
        return wnd->reading() == 0;
    }
    template <class T>
    void Store(int32_t id, int32_t item, const T& record) {
        const char* b = reinterpret_cast<const char*>(&record);
        dev.set_param(id, item, std::vector<char>(b, b + sizeof record));
    }
    void Open(const char* lang) {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
        wnd.reset();
        wnd = std::make_unique<CPTZWnd>(nullptr, std::string(SUITE_BINARY_DIR) + "/bin/Skin/",
                                        *link, *runner);
        wnd->widget()->setGeometry(60, 60, 212, CPTZWnd::kPanelHeight);
        wnd->widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd->widget()));
        wnd->SetDevChannel(1, 101);
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(xtest::focus(wnd->widget()));
    }
    // The PTZ commands the device received so far.
    std::vector<Words> Commands() {
        std::vector<Words> out;
        for (const auto& body : dev.posts(1004)) {
            Words w{};
            if (body.size() >= sizeof w) memcpy(&w, body.data(), sizeof w);
            out.push_back(w);
        }
        return out;
    }
    // Waits (the device answers on its own thread) for n commands in all.
    bool WaitCommands(size_t n) {
        for (int i = 0; i < 400 && Commands().size() < n; ++i) QTest::qWait(10);
        return Commands().size() == n;
    }
    // A row's label, once the answer of the command that sets it came back.
    static bool WaitLabel(QTreeWidget* list, int row, const char* label) {
        for (int i = 0; i < 400 && list->topLevelItem(row)->text(1) != label; ++i) QTest::qWait(10);
        return list->topLevelItem(row)->text(1) == label;
    }
    static QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }
    static bool MoveTo(const QPoint& p) {
        return xtest::input({"mousemove", QString::number(p.x()), QString::number(p.y())});
    }
    static bool Press() { return xtest::input({"mousedown", "1"}); }
    // Runs `act` on the modal dialog from inside its loop once one is open, however late the
    // input that opens it is handled; the poll stops with the returned timer.
    static std::unique_ptr<QTimer> OnceModal(std::function<void(QDialog*)> act) {
        auto poll = std::make_unique<QTimer>();
        QTimer* t = poll.get();
        t->setInterval(20);
        QObject::connect(t, &QTimer::timeout, t, [t, act] {
            auto* dlg = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dlg) return;
            t->stop();
            act(dlg);
        });
        t->start();
        return poll;
    }
    static bool Release() { return xtest::input({"mouseup", "1"}); }
    static void Click(QWidget* w) { ASSERT_TRUE(xtest::click(w, w->rect().center())); }
    static void ClickRow(QWidget* list_widget, int row) {
        auto* list = static_cast<QTreeWidget*>(list_widget);
        list->scrollToItem(list->topLevelItem(row));
        QTest::qWait(50);
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        ASSERT_TRUE(xtest::click(list->viewport(), r.center()));
    }
    void Shoot(const QString& name) {
        QTest::qWait(150);  // for a look only (never in a check): time to paint
        wnd->widget()
            ->screen()
            ->grabWindow(wnd->widget()->winId())
            .save(Gallery() + "/" + name + ".png");
    }

    PaneRef selected{1, 101};
    std::unique_ptr<PtzLink> link;
    std::unique_ptr<config::ThreadRunner> runner =
        std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    std::unique_ptr<CPTZWnd> wnd;
};

TEST_F(PtzX, HeldButtonsMoveAndTheirReleaseStops) {
    Open("ENU");
    const uint32_t s = SpeedOfStep(kSpeedStepStart);
    const std::pair<int, uint32_t> buttons[] = {
        {CPtzDlg::IDC_UP, 4},         {CPtzDlg::IDC_DOWN, 5},        {CPtzDlg::IDC_LEFT, 2},
        {CPtzDlg::IDC_RIGHT, 3},      {CPtzDlg::IDC_UP_LEFT, 6},     {CPtzDlg::IDC_UP_RIGHT, 8},
        {CPtzDlg::IDC_DOWN_LEFT, 7},  {CPtzDlg::IDC_DOWN_RIGHT, 9},  {CPtzDlg::IDC_ZOOM_IN, 13},
        {CPtzDlg::IDC_ZOOM_OUT, 14},  {CPtzDlg::IDC_FOCUS_PLUS, 16}, {CPtzDlg::IDC_FOCUS_MINUS, 15},
        {CPtzDlg::IDC_IRIS_PLUS, 18}, {CPtzDlg::IDC_IRIS_MINUS, 17},
    };
    size_t n = 0;
    for (auto [id, action] : buttons) {
        ASSERT_TRUE(MoveTo(Centre(wnd->pad().item(id))));
        ASSERT_TRUE(Press());
        ASSERT_TRUE(WaitCommands(++n)) << id;
        // Held a while on purpose: a repeat of the command would go out meanwhile.
        QTest::qWait(150);
        EXPECT_EQ(Commands().size(), n);
        ASSERT_TRUE(Release());
        ASSERT_TRUE(WaitCommands(++n)) << id;
        const auto got = Commands();
        EXPECT_EQ(got[n - 2], (Words{action, 1, s, 0, 0})) << id;
        EXPECT_EQ(got[n - 1], (Words{0, 0, s, 0, 0})) << id;
    }

    // The pointer leaving a held button stops the move at once.
    ASSERT_TRUE(MoveTo(Centre(wnd->pad().item(CPtzDlg::IDC_UP))));
    ASSERT_TRUE(Press());
    ASSERT_TRUE(WaitCommands(++n));
    ASSERT_TRUE(MoveTo(wnd->widget()->mapToGlobal(QPoint(250, 300))));
    ASSERT_TRUE(WaitCommands(++n));
    EXPECT_EQ(Commands().back(), (Words{0, 0, s, 0, 0}));
    ASSERT_TRUE(Release());
    // A while on purpose: a second stop the release sent would reach the device meanwhile.
    QTest::qWait(150);
    EXPECT_EQ(Commands().size(), n) << "the release sends no second stop";
}

TEST_F(PtzX, APressEndedByAnotherWindowStops) {
    Open("ENU");
    ASSERT_TRUE(MoveTo(Centre(wnd->pad().item(CPtzDlg::IDC_RIGHT))));
    ASSERT_TRUE(Press());
    ASSERT_TRUE(WaitCommands(1));
    // Another window takes the focus while the button is still held.
    QWidget other;
    other.setGeometry(500, 100, 200, 150);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(xtest::xdo({"windowraise", QString::number(other.winId())}));
    ASSERT_TRUE(xtest::focus(&other));
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(Commands()[0].action, 3u);
    EXPECT_EQ(Commands()[1], (Words{0, 0, SpeedOfStep(kSpeedStepStart), 0, 0}));
    ASSERT_TRUE(Release());
}

TEST_F(PtzX, TheSpeedSliderStepsReachTheDevice) {
    Open("ENU");
    auto* slider = wnd->pad().item_as<CBitmapSlider>(CPtzDlg::IDC_SPEED);
    ASSERT_TRUE(slider);
    // A drag of the thumb from step 4 to the far left, then a click on each step.
    const int y = slider->height() / 2;
    ASSERT_TRUE(MoveTo(slider->mapToGlobal(QPoint(slider->Pos2Pixel(4), y))));
    ASSERT_TRUE(Press());
    for (int step = 4; step >= 1; --step)
        ASSERT_TRUE(MoveTo(slider->mapToGlobal(QPoint(slider->Pos2Pixel(step), y))));
    ASSERT_TRUE(Release());
    EXPECT_EQ(slider->GetPos(), 1);
    size_t n = 0;
    for (int step = 1; step <= 8; ++step) {
        // Exactly on the step's mark: the mark's own step, not the one below.
        ASSERT_TRUE(xtest::click(slider, QPoint(slider->Pos2Pixel(step), y)));
        EXPECT_EQ(slider->GetPos(), step);
        Click(wnd->pad().item(CPtzDlg::IDC_UP));
        n += 2;
        ASSERT_TRUE(WaitCommands(n)) << step;
        EXPECT_EQ(Commands()[n - 2], (Words{4, 1, SpeedOfStep(step), 0, 0})) << step;
    }
}

TEST_F(PtzX, PresetsAreStoredCalledAndCleared) {
    Open("ENU");
    Click(wnd->item(CPTZWnd::IDC_TAB_PRESET));
    CPresetDlg& p = wnd->presets();
    ASSERT_TRUE(p.widget()->isVisible());
    auto* list = p.item_as<QTreeWidget>(CPresetDlg::IDC_LIST);
    ClickRow(list, 4);
    Click(p.item(CPresetDlg::IDC_ADD));
    ASSERT_TRUE(WaitCommands(1));
    EXPECT_TRUE(WaitLabel(list, 4, "Point 5"));
    Click(p.item(CPresetDlg::IDC_CALL));
    Click(p.item(CPresetDlg::IDC_DOME_MENU));
    ASSERT_TRUE(WaitCommands(3));
    const uint32_t s = SpeedOfStep(kSpeedStepStart);
    EXPECT_EQ(Commands()[0], (Words{10, 0, 0, 1, 5}));
    EXPECT_EQ(Commands()[1], (Words{11, 0, s, 1, 5}));
    EXPECT_EQ(Commands()[2], (Words{11, 0, 0, 1, 95}));

    // The device keeps it: another channel and back shows its own label.
    wnd->SetDevChannel(1, 102);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(list->topLevelItem(4)->text(1), "");
    wnd->SetDevChannel(1, 101);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(list->topLevelItem(4)->text(1), "Presets 5");
    Shoot("ptz_presets_ENU");

    ClickRow(list, 4);
    Click(p.item(CPresetDlg::IDC_DELETE));
    ASSERT_TRUE(WaitCommands(4));
    EXPECT_EQ(Commands()[3], (Words{12, 0, 0, 1, 5}));
    EXPECT_TRUE(WaitLabel(list, 4, ""));
}

TEST_F(PtzX, ACruiseRunsAndItsRouteIsEdited) {
    // A preset to choose and a route of cruise 1 with one step.
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    memset(presets.get(), 0, sizeof *presets);
    presets->PresetCount = 2;
    presets->Presets[0] = {1, 2, ""};
    presets->Presets[1] = {1, 6, ""};
    Store(28, 0, *presets);
    _NET_DEV_CRUISEWAY way{};
    way.Cruise = {1, 1, "Gate"};
    way.StepCount = 16;
    way.Steps[0] = {{1, 2, ""}, 30, 8};
    Store(30, 1, way);
    Open("ENU");
    Click(wnd->item(CPTZWnd::IDC_TAB_CRUISE));
    CCuriseDlg& c = wnd->cruises();
    auto* list = c.item_as<QTreeWidget>(CCuriseDlg::IDC_LIST);
    ASSERT_EQ(list->topLevelItemCount(), 8);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Gate");
    ClickRow(list, 0);
    Click(c.item(CCuriseDlg::IDC_GO));
    Click(c.item(CCuriseDlg::IDC_STOP));
    ASSERT_TRUE(WaitCommands(2));
    EXPECT_EQ(Commands()[0], (Words{23, 0, 0, 1, 1}));
    // The device's message carries the number of a start only (its Param
    // element is empty for a stop).
    EXPECT_EQ(Commands()[1], (Words{24, 0, 0, 0, 0}));
    Shoot("ptz_cruises_ENU");

    // The editor: tick step 2, choose preset 6 for it, save with a real click.
    bool edited = false;
    const auto editor = OnceModal([&](QDialog* dlg) {
        auto* grid = dlg->findChild<QTableWidget*>();
        ASSERT_TRUE(grid);
        // The route is read on the request worker: its first step shows once it came.
        for (int i = 0; i < 1000 && grid->item(0, 0)->checkState() != Qt::Checked; ++i)
            QTest::qWait(10);
        EXPECT_EQ(grid->item(0, 0)->checkState(), Qt::Checked);
        dlg->screen()->grabWindow(dlg->winId()).save(Gallery() + "/ptz_cruise_editor_ENU.png");
        const std::vector<std::string> problems = uitest::LayoutProblems(dlg);
        EXPECT_TRUE(problems.empty()) << uitest::JoinProblems(problems);
        auto* preset = static_cast<QComboBox*>(grid->cellWidget(1, 1));
        preset->setCurrentIndex(preset->findData(6));
        const QRect cell = grid->visualItemRect(grid->item(1, 0));
        ASSERT_TRUE(xtest::click(grid->viewport(), QPoint(cell.left() + 10, cell.center().y())));
        EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Checked);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->property("ctrl_id").toInt() == CCruiseWayDetail::IDC_SAVE) {
                ASSERT_TRUE(xtest::click(b, b->rect().center()));
                edited = true;
            }
    });
    Click(c.item(CCuriseDlg::IDC_SET));
    for (int i = 0; i < 1500 && !edited; ++i) QTest::qWait(10);
    ASSERT_TRUE(edited);
    // The write answers on the request worker; the editor closes with it.
    for (int i = 0; i < 1000 && QApplication::activeModalWidget(); ++i) QTest::qWait(10);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "closed after the save";
    const std::vector<char> saved = dev.param(30, 1);
    ASSERT_EQ(saved.size(), sizeof(_NET_DEV_CRUISEWAY));
    _NET_DEV_CRUISEWAY got{};
    memcpy(&got, saved.data(), sizeof got);
    EXPECT_EQ(got.Cruise.No, 1);
    EXPECT_STREQ(got.Cruise.Name, "Gate");
    EXPECT_EQ(got.Steps[0].Preset.No, 2);
    EXPECT_EQ(got.Steps[0].Speed, 30);
    EXPECT_EQ(got.Steps[0].Dwell, 8);
    EXPECT_EQ(got.Steps[1].Preset.No, 6);
    EXPECT_EQ(got.Steps[1].Preset.Valid, 1);
}

TEST_F(PtzX, APatternIsRecordedAndRun) {
    Open("ENU");
    CPatternDlg& p = wnd->patterns();
    ASSERT_TRUE(p.widget()->isVisible());
    ClickRow(p.item(CPatternDlg::IDC_LIST), 1);
    Click(p.item(CPatternDlg::IDC_RECORD));
    ASSERT_TRUE(WaitCommands(1));
    // Steering while recording, then the stop, then a run.
    Click(wnd->pad().item(CPtzDlg::IDC_LEFT));
    selected = {1, 102};  // the stop still goes to where the recording began
    Click(p.item(CPatternDlg::IDC_RECORD));
    selected = {1, 101};
    Click(p.item(CPatternDlg::IDC_RUN));
    Click(p.item(CPatternDlg::IDC_AUTO_SCAN));
    Click(p.item(CPatternDlg::IDC_AUTO_SCAN));
    ASSERT_TRUE(WaitCommands(7));
    const uint32_t s = SpeedOfStep(kSpeedStepStart);
    // The stop of a recording travels without its number (the message's Param
    // is empty for it); the model test checks the number handed to the library.
    const std::vector<Words> want = {{30, 0, 0, 1, 2}, {2, 1, s, 0, 0},  {0, 0, s, 0, 0},
                                     {31, 0, 0, 0, 0}, {29, 0, 0, 1, 2}, {1, 1, s, 0, 0},
                                     {0, 0, s, 0, 0}};
    EXPECT_EQ(Commands(), want);
    EXPECT_TRUE(WaitLabel(p.item_as<QTreeWidget>(CPatternDlg::IDC_LIST), 1, "Pattern 2"));
}

TEST_F(PtzX, VideoSettingsWriteTheChannelTheyShowWhole) {
    Open("ENU");
    Click(wnd->item(CPTZWnd::IDC_TAB_VIDEO));
    CVideoSetDlg& v = wnd->video();
    auto* bright = v.item_as<CBitmapSlider>(CVideoSetDlg::IDC_BRIGHT);
    EXPECT_EQ(bright->GetPos(), 20);
    ASSERT_TRUE(xtest::click(bright, QPoint(bright->Pos2Pixel(200), bright->height() / 2)));
    _NET_DEV_VIDEO_INPUT_EFFECT got{};
    for (int i = 0; i < 300 && got.Bright != bright->GetPos(); ++i) {
        QTest::qWait(10);
        const std::vector<char> rec = dev.param(10, 0);
        if (rec.size() == sizeof got) memcpy(&got, rec.data(), sizeof got);
    }
    EXPECT_EQ(got.Bright, bright->GetPos());
    EXPECT_GT(got.Bright, 150);
    EXPECT_EQ(got.EffectMode, 3);
    EXPECT_EQ(got.Contrast, 10);
    EXPECT_EQ(got.Sharpness, 77);
}

// A device that stays silent holds the request worker, never the window: the
// channel's reads are under way while real clicks still switch the panel's
// tabs, and the video settings say they are being read (their sliders wait).
// Takes the library's answer time-out once (the read under way ends there).
TEST_F(PtzX, ASilentDeviceLeavesTheWindowAnswering) {
    Open("ENU");
    dev.set_silent(true);
    wnd->SetDevChannel(1, 102);
    Click(wnd->item(CPTZWnd::IDC_TAB_VIDEO));
    EXPECT_EQ(wnd->active_tab(), int(CPTZWnd::IDC_TAB_VIDEO));
    Click(wnd->item(CPTZWnd::IDC_TAB_PRESET));
    EXPECT_EQ(wnd->active_tab(), int(CPTZWnd::IDC_TAB_PRESET));
    EXPECT_GT(wnd->reading(), 0) << "the reads wait for the device on the worker";
    EXPECT_EQ(wnd->video().item_text(CVideoSetDlg::IDC_STATUS), GetXmlString(2815));
    EXPECT_FALSE(wnd->video().item(CVideoSetDlg::IDC_BRIGHT)->isEnabled());
    // The cruise route editor opens at once: it reads the route on the worker,
    // says so, and closes with a real Esc while its read still waits.
    Click(wnd->item(CPTZWnd::IDC_TAB_CRUISE));
    bool reading = false, closed = false;
    const auto editor = OnceModal([&](QDialog* dlg) {
        for (auto* l : dlg->findChildren<QLabel*>())
            reading = reading || l->text().toStdString() == GetXmlString(2815);
        for (auto* b : dlg->findChildren<QPushButton*>()) {
            if (b->property("ctrl_id").toInt() == CCruiseWayDetail::IDC_SAVE) {
                EXPECT_FALSE(b->isEnabled()) << "no save before the route came";
            }
        }
        // The keys go to the editor once the server has given it the keyboard (a dialog just
        // shown may not have it yet: the Esc went to the blocked panel on a slow machine).
        EXPECT_TRUE(xtest::focus(dlg));
        EXPECT_TRUE(xtest::key("Escape"));
        closed = QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000);
        if (!closed) dlg->reject();  // the test fails; its loop must not wait for ever
    });
    wnd->cruises().OpenEditor();
    EXPECT_TRUE(reading);
    EXPECT_TRUE(closed);
    Click(wnd->item(CPTZWnd::IDC_TAB_VIDEO));
    Shoot("ptz_video_reading_ENU");
    // The same state in the other language.
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/CHS.xml");
    wnd->video().Reload();
    Shoot("ptz_video_reading_CHS");
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/ENU.xml");
    dev.set_silent(false);
    ASSERT_TRUE(Settle());
}

// Another channel chosen and this one chosen again before the other's lists
// came: the other channel's answers never reach the panel.
TEST_F(PtzX, AQuickChangeOfChannelShowsTheNewestListsOnly) {
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    memset(presets.get(), 0, sizeof *presets);
    presets->PresetCount = 1;
    presets->Presets[0] = {1, 2, ""};
    Store(28, 0, *presets);
    presets->Presets[0] = {1, 9, ""};
    Store(28, 1, *presets);
    Open("ENU");
    Click(wnd->item(CPTZWnd::IDC_TAB_PRESET));
    auto* list = wnd->presets().item_as<QTreeWidget>(CPresetDlg::IDC_LIST);
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Presets 2");
    bool other_shown = false;
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, [&] {
        if (!list->topLevelItem(8)->text(1).isEmpty()) other_shown = true;
    });
    wnd->SetDevChannel(1, 102);
    wnd->SetDevChannel(1, 101);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(other_shown) << "channel 102's preset 9 showed in channel 101's panel";
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Presets 2");
    EXPECT_EQ(list->topLevelItem(8)->text(1), "");
    // The other channel on its own shows its list (the check above can see it).
    wnd->SetDevChannel(1, 102);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(other_shown);
    EXPECT_EQ(list->topLevelItem(8)->text(1), "Presets 9");
}

// Every tab in both languages under the program's skin, pictured and
// checked: no control over another, no text cut.
TEST_F(PtzX, PicturesInBothLanguages) {
    ui::Skin skin;
    ASSERT_TRUE(skin.load(std::string(OCULANT_DATA_DIR) + "/Skin/Style/NormalBlue.ini"));
    skin.apply(*xtest::app());
    for (const char* lang : {"ENU", "CHS"}) {
        Open(lang);
        const QString l = lang;
        for (auto [tab, name] : {std::pair{int(CPTZWnd::IDC_TAB_PATTERN), "patterns"},
                                 {int(CPTZWnd::IDC_TAB_PRESET), "presets"},
                                 {int(CPTZWnd::IDC_TAB_CRUISE), "cruises"},
                                 {int(CPTZWnd::IDC_TAB_VIDEO), "video"}}) {
            Click(wnd->item(tab));
            EXPECT_EQ(wnd->active_tab(), tab);
            Shoot(QString("ptz_%1_%2").arg(name, l));
            const std::vector<std::string> problems = uitest::LayoutProblems(wnd->widget());
            EXPECT_TRUE(problems.empty()) << name << " " << lang << uitest::JoinProblems(problems);
        }
    }
    xtest::app()->setStyleSheet(QString());
}

}  // namespace
}  // namespace ptz
