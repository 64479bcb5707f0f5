// The main frame's full screen and the about box on a real X server: the
// live view's button and the Esc key arrive as real input events.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "about_dlg.h"
#include "alarm_info_dlg.h"
#include "auto_login.h"
#include "fake_user_store.h"
#include "file_mgr_dlg.h"
#include "left_play_back_bar.h"
#include "play_back_mng_dlg.h"
#include "rec_file_down_dlg.h"
#include "request_runner.h"
#include "left_view_dlg.h"
#include "login_dialogs.h"
#include "login_logic.h"
#include "tool_bar_dlg.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_skin.h"
#include "language.h"
#include "live_view.h"
#include "local_device_obj_mgr.h"
#include "main_frame.h"
#include "png_button.h"
#include "skin_list_ctrl.h"
#include "splash_wnd.h"
#include "splitter_ex.h"
#include "system_config.h"
#include "video_mng_dlg.h"
#include "ui/testing/x_app.h"

namespace app {
namespace {

void Texts(const char* lang) {
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/" + lang + ".xml");
}

// Pictures for a look, when OCULANT_SCREENSHOT_DIR names a folder.
void Shoot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    QTest::qWait(150);  // for a look only (never in a check): time to paint
    QDir().mkpath(dir);
    w->screen()->grabWindow(0).save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; !done() && waited < ms; waited += 20) QTest::qWait(20);
    return done();
}

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The screen's rows from the first to the last that is not black (a pixel brighter
// than the black of the grid's background): the rows a band of black would leave out.
std::pair<int, int> LitRows(QScreen* screen) {
    const QImage shot = screen->grabWindow(0).toImage();
    int first = -1, last = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (std::max({qRed(c), qGreen(c), qBlue(c)}) <= 32) continue;
            if (first < 0) first = y;
            last = y;
            break;
        }
    return {first, last};
}

// The main frame as the program's host makes it: its tool bar, the left pane (with the
// playback's search bar), the live view, the alarm panel and the status bar, shown on the
// screen less a title bar. It closes without the question.
struct ProgramFrame {
    bool Make(CSystemConfig& config, ToolBarHost host) {
        host.switch_mode = [](int) {};
        const std::string skin = std::string(SUITE_SOURCE_DIR) + "/data/Skin/";
        MainFrameParts parts;
        parts.tool_bar = [&](MainFrame& f, QWidget*) -> QWidget* {
            bar = std::make_unique<CToolBarDlg>(&f, config, skin, host);
            return bar->widget();
        };
        parts.left_pane = [&](MainFrame& f, QWidget*) -> QWidget* {
            left = std::make_unique<CLeftViewDlg>(&f, skin);
            search = std::make_unique<playback::CLeftPlayBackBar>(skin, left.get());
            left->SetPlaybackBar(search->widget());
            return left->widget();
        };
        parts.work_area = [&](MainFrame& f, QWidget*) -> QWidget* {
            view = liveview::MakeLiveView(mgr, &f, "");
            return liveview::LiveViewWidget(*view);
        };
        parts.bottom_pane = [&](MainFrame& f, QWidget*) -> QWidget* {
            alarms = std::make_unique<CAlarmInfoDlg>(&f, skin, nullptr);
            return alarms->widget();
        };
        parts.status_bar = [](MainFrame&, QWidget* parent) -> QWidget* {
            return new QStatusBar(parent);
        };
        if (!frame.Create(parts, 768)) return false;
        frame.widget()->setGeometry(0, 0, 1024, 740);
        frame.show();
        return QTest::qWaitForWindowExposed(frame.widget());
    }
    ~ProgramFrame() {
        frame.confirm_on_close = false;
        frame.Close();
        view.reset();
    }
    CLocalDeviceObjMgr mgr;
    std::unique_ptr<liveview::CVideoMngDlg, liveview::LiveViewDeleter> view;
    std::unique_ptr<CToolBarDlg> bar;
    std::unique_ptr<CLeftViewDlg> left;
    std::unique_ptr<playback::CLeftPlayBackBar> search;
    std::unique_ptr<CAlarmInfoDlg> alarms;
    MainFrame frame;
};

class FrameX : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { REQUIRE_X_SERVER(); }
    void TearDown() override {
        if (xtest::app()) xtest::app()->setStyleSheet(QString());
    }
    int Language() const { return std::string(GetParam()) == "CHS" ? 0 : 1; }
    static std::string Skin() { return std::string(SUITE_SOURCE_DIR) + "/data/Skin/"; }
    // The texts and the program's skin, as the operator sees the windows.
    void AsTheProgram() {
        Texts(GetParam());
        ui::Skin skin;
        ASSERT_TRUE(skin.load(Skin() + "Style/NormalBlue.ini"));
        skin.apply(*xtest::app());
    }
    // The window shown where it stands, pictured and checked: within the
    // screen, no control over another, no text cut.
    void ExpectFits(QWidget* w, const std::string& name) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const std::vector<std::string> problems = uitest::ShootAndCheck(w, name, Language());
        EXPECT_TRUE(problems.empty()) << name << uitest::JoinProblems(problems);
    }
};

TEST_P(FrameX, FullScreenByTheLiveViewButtonAndBackByEsc) {
    Texts(GetParam());
    CLocalDeviceObjMgr mgr;
    std::unique_ptr<liveview::CVideoMngDlg, liveview::LiveViewDeleter> view;
    MainFrame frame;
    MainFrameParts parts;
    auto plain = [](MainFrame&, QWidget* parent) -> QWidget* { return new QWidget(parent); };
    parts.tool_bar = parts.left_pane = parts.bottom_pane = parts.status_bar = plain;
    parts.work_area = [&](MainFrame& f, QWidget*) -> QWidget* {
        view = liveview::MakeLiveView(mgr, &f, "");
        liveview::SetFullScreenCommand(*view, [&f] { f.ToggleFullScreen(); });
        return liveview::LiveViewWidget(*view);
    };
    ASSERT_TRUE(frame.Create(parts, 768));
    frame.on_full_screen = [&](bool full) { liveview::SetFullScreen(*view, full); };
    frame.widget()->setGeometry(20, 20, 960, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.widget()));
    QWidget* button = view->tool_bar().item(liveview::CDlgPviewToolbar::IDC_FULLSCREEN);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(xtest::click(button, button->rect().center()));
    ASSERT_TRUE(WaitFor([&] { return frame.IsFullScreen(); }));
    EXPECT_TRUE(WaitFor([&] { return frame.widget()->width() == 1024; }));
    EXPECT_FALSE(frame.part("LeftPane")->isVisible());
    EXPECT_FALSE(view->tool_bar().widget()->isVisible());

    // The grid covers the screen: its panes keep 4 pixels from every edge (the grid's 2
    // and a pane's 2), the top as the others, in the grid of four and in the single-pane
    // view, and no rows of black are left at the top or the bottom of the screen (the
    // selection frame lies 2 pixels from the top).
    QScreen* screen = frame.widget()->screen();
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(WaitFor([&] { return frame.widget()->frameGeometry() == screen->geometry(); }))
        << Text(frame.widget()->frameGeometry());
    auto panes_on_screen = [&] {
        QRect all;
        for (int slot = 0; slot < kPaneCount; ++slot) {
            QWidget* pane = view->pane_window(slot).widget();
            if (pane->isVisible()) all |= QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
        }
        return all;
    };
    const QRect inside = screen->geometry().adjusted(4, 4, -4, -4);
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "single pane" : "four panes");
        if (single) view->grid().ToggleMaximise(0);
        ASSERT_EQ(view->grid().single_view(), single);
        EXPECT_TRUE(WaitFor([&] { return panes_on_screen() == inside; }))
            << "the panes lie at " << Text(panes_on_screen());
        std::pair<int, int> lit;
        EXPECT_TRUE(WaitFor(
            [&] {
                lit = LitRows(screen);
                return lit.first >= 0 && lit.first <= 4 && lit.second >= 763;
            },
            20000))
            << "the screen is black above row " << lit.first << " and below row " << lit.second;
        Shoot(
            frame.widget(),
            std::string(single ? "frame_full_screen_single_" : "frame_full_screen_") + GetParam());
    }
    view->grid().ToggleMaximise(0);

    ASSERT_TRUE(xtest::input({"key", "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return !frame.IsFullScreen(); }));
    EXPECT_TRUE(frame.part("LeftPane")->isVisible());
    EXPECT_TRUE(frame.part("BottomPane")->isVisible());
    EXPECT_TRUE(view->tool_bar().widget()->isVisible());
    EXPECT_FALSE(view->grid().full_screen());
    // Esc while windowed changes nothing (once the frame took its release).
    ASSERT_TRUE(xtest::xdo_received({"key", "Escape"}, 1));
    EXPECT_FALSE(frame.IsFullScreen());
    Shoot(frame.widget(), std::string("frame_windowed_") + GetParam());
    frame.confirm_on_close = false;
    frame.Close();
    view.reset();
}

TEST_P(FrameX, AboutBoxClosesByItsButton) {
    Texts(GetParam());
    CSystemConfig config;
    config.SoftwareVersion = "V1.0.0";
    config.Hotline = "400-800-1234";
    config.Website = "https://example.org";
    config.Copyright = "Copyright (c) 2026";
    CAboutDlg dlg(config, nullptr);
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        QWidget* ok = dlg.item(ui::IDOK);
        if (!QTest::qWaitForWindowExposed(dlg.widget())) return;
        Shoot(dlg.widget(), std::string("about_") + GetParam());
        clicked = xtest::click(ok, ok->rect().center());
    });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.end_dialog(ui::IDCANCEL); });
    guard.start(10000);
    EXPECT_EQ(dlg.do_modal(), ui::IDOK);
    EXPECT_TRUE(clicked);
}

// A real click on the frame while the splash is up ends the splash and does
// not reach the frame's button.
TEST_P(FrameX, SplashGoesAtARealClick) {
    char tmpl[] = "/tmp/oculant_splash_XXXXXX";
    const std::string skin = std::string(mkdtemp(tmpl)) + "/";
    QImage picture(320, 160, QImage::Format_RGB32);
    picture.fill(QColor(30, 60, 120));
    const int language = std::string(GetParam()) == "CHS" ? 0 : 1;
    ASSERT_TRUE(
        picture.save(QString::fromStdString(CSplashWnd::PicturePath(skin, language)), "JPG"));
    QWidget frame;
    frame.setGeometry(20, 20, 900, 700);
    auto* button = new QPushButton("x", &frame);
    button->setGeometry(10, 10, 120, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CSplashWnd::EnableSplashScreen(true);
    // Up long enough for the click: the timer is not what ends it here.
    CSplashWnd::ShowSplashScreen(&frame, skin, language, 20000);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    EXPECT_TRUE(CSplashWnd::Current()->isVisible());
    Shoot(&frame, std::string("splash_") + GetParam());
    ASSERT_TRUE(xtest::click(button, button->rect().center()));
    EXPECT_TRUE(WaitFor([] { return CSplashWnd::Current() == nullptr; }));
    EXPECT_EQ(clicks, 0);
    ASSERT_TRUE(xtest::click(button, button->rect().center()));
    EXPECT_TRUE(WaitFor([&] { return clicks == 1; }));
    CSplashWnd::EnableSplashScreen(false);
    std::system(("rm -rf " + skin).c_str());
}

// The program's own windows under its skin on a 1024 x 768 screen: the main
// frame with its tool bar, device pane, live view and alarm list, the
// first-run and log-in dialogs and the about box, each as it opens.
TEST_P(FrameX, TheProgramsWindowsFitASmallScreen) {
    AsTheProgram();
    auto fits = [&](ui::Window& w, const std::string& name) {
        w.widget()->move(0, 0);  // at the size it opens with
        ExpectFits(w.widget(), name);
        w.widget()->hide();
    };

    CSystemConfig config;
    config.ProgramFolder = std::string(SUITE_SOURCE_DIR) + "/data/";
    config.SoftwareVersion = "V1.0.0";
    config.Hotline = "400-800-1234";
    config.Website = "https://example.org";
    config.Copyright = "Copyright (c) 2026";
    testing::FakeUserStore users;
    RegisterController registering(users, config);
    CUserRegister first_run(registering);
    fits(first_run, "window_register");
    users.rows["admin"] = {"Secret1", 255, 2};
    char tmpl[] = "/tmp/oculant_frame_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    AutoLoginToken token(folder, folder);
    LoginController logging_in(users, config, token);
    CLoginDlg login(logging_in);
    fits(login, "window_login");
    CAboutDlg about(config, nullptr);
    fits(about, "window_about");

    ProgramFrame program;
    ASSERT_TRUE(program.Make(config, ToolBarHost{}));
    MainFrame& frame = program.frame;
    program.bar->SetUserName("admin");
    // The alarm list as alarms fill it: every column within the list's width,
    // its title whole in the font the header paints.
    for (int i = 0; i < 30; ++i)
        program.alarms->AddAlarmRow("Demo camera-" + GetXmlString(48) + "1", "127.0.0.1",
                                    GetXmlString(270), "2026-12-17 06:00:00",
                                    GetXmlString(190) + "   " + GetXmlString(1088),
                                    GetXmlString(190));
    ExpectFits(frame.widget(), "window_main_frame");
    CSkinListCtrl* list = program.alarms->AlarmList();
    QHeaderView* header = list->horizontalHeader();
    ASSERT_TRUE(uitest::Settle(frame.widget()));
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int s = 0; s < header->count(); ++s) {
        const QString title = header->model()->headerData(s, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        EXPECT_LE(header->sectionPosition(s) + header->sectionSize(s), list->viewport()->width());
        EXPECT_LE(header->fontMetrics().horizontalAdvance(title) + 4, header->sectionSize(s));
    }
    std::system(("rm -rf " + folder).c_str());
}

// The file manager and the playback (its search bar, its work area and a
// pane's download list) under the program's skin on a 1024 x 768 screen.
TEST_P(FrameX, TheFileManagerAndPlaybackFitASmallScreen) {
    AsTheProgram();
    CSystemConfig config;
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    files::CFileMgrDlg files(
        nullptr, config, {{1, Language() == 1 ? "Gate camera" : "大门摄像机", "127.0.0.1", 4, {}}},
        runner);
    files.widget()->move(0, 0);  // at the size it opens with
    ExpectFits(files.widget(), "window_file_manager");
    files.widget()->hide();

    CLocalDeviceObjMgr mgr;
    playback::CLeftPlayBackBar bar(Skin(), nullptr);
    bar.widget()->setGeometry(0, 40, MainFrame::kLeftWidth, 640);
    ExpectFits(bar.widget(), "window_playback_search");
    playback::CPlayBackMngDlg view(mgr, {}, Skin(), nullptr);
    view.widget()->setGeometry(MainFrame::kLeftWidth, 40, 1024 - MainFrame::kLeftWidth, 600);
    ExpectFits(view.widget(), "window_playback");
    playback::CRecFileDownDlg& down = view.download_dialog(0);
    down.widget()->move(100, 100);
    ExpectFits(down.widget(), "window_record_download");
}

// A button as the screen shows it.
QImage OnScreen(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// Columns of a picture without one pixel brighter than black: where the button leaves
// its parent's black background showing.
int BlackColumns(const QImage& img) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x) {
        bool lit = false;
        for (int y = 0; y < img.height() && !lit; ++y) lit = qGray(img.pixel(x, y)) > 16;
        n += lit ? 0 : 1;
    }
    return n;
}

// The first and last columns of the caption's pixels (brighter than the button's
// picture) and their brightest grey.
struct CaptionSeen {
    int first = -1, last = -1, brightest = 0;
};
CaptionSeen Caption(const QImage& img) {
    CaptionSeen c;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const int g = qGray(img.pixel(x, y));
            c.brightest = std::max(c.brightest, g);
            if (g < 120) continue;
            if (c.first < 0) c.first = x;
            c.last = x;
        }
    return c;
}

// The left pane widened by a real drag of its divider: its buttons stretch with it, the
// captions whole and the pictures across their whole width (the live view's title and PTZ
// button, the playback's Download and Search). Both dividers show the resize cursor
// where the pointer finds them. The buttons that cannot act (the PTZ button without a PTZ
// panel, Download, the live-view button in the live view) show a faded caption; those
// that can, a white one.
TEST_P(FrameX, TheLeftPaneWidenedByItsDividerKeepsItsButtonsWhole) {
    AsTheProgram();
    CSystemConfig config;
    config.ProgramFolder = std::string(SUITE_SOURCE_DIR) + "/data/";
    ToolBarHost host;
    host.playback_available = true;
    ProgramFrame program;
    ASSERT_TRUE(program.Make(config, host));
    MainFrame& frame = program.frame;
    CLeftViewDlg* left = program.left.get();
    playback::CLeftPlayBackBar* search = program.search.get();
    CToolBarDlg* bar = program.bar.get();
    auto* main_split = frame.widget()->findChild<CSplitterEx*>("MainSplitter");
    auto* right_split = frame.widget()->findChild<CSplitterEx*>("RightSplitter");
    ASSERT_TRUE(main_split && right_split);

    // Where the pointer finds each divider: the resize cursor.
    QWidget* left_pane = frame.part("LeftPane");
    const QPoint column_bar = left_pane->mapToGlobal(QPoint(left_pane->width(), 300));
    QWidget* work = frame.part("WorkArea");
    const QPoint row_bar = work->mapToGlobal(QPoint(200, work->height()));
    for (auto [at, shape] :
         {std::pair{column_bar, Qt::SplitHCursor}, std::pair{row_bar, Qt::SplitVCursor}}) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(xtest::input({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        EXPECT_TRUE(WaitFor([&] {
            QWidget* under = QApplication::widgetAt(QCursor::pos());
            return under && under->cursor().shape() == shape;
        })) << "no resize cursor over the divider";
    }

    // The divider dragged 220 pixels to the right, through the X server.
    const int before = left_pane->width();
    QStringList drag{"mousemove", QString::number(column_bar.x()), QString::number(column_bar.y()),
                     "mousedown", "1"};
    for (int i = 1; i <= 4; ++i)
        drag << "mousemove" << QString::number(column_bar.x() + 55 * i)
             << QString::number(column_bar.y());
    drag << "mouseup"
         << "1";
    ASSERT_TRUE(xtest::xdo_received(drag, 1));
    ASSERT_TRUE(WaitFor([&] { return left_pane->width() >= before + 200; }))
        << "the pane is " << left_pane->width() << " pixels wide, was " << before;

    struct Row {
        const char* what;
        std::function<CPngButton*()> button;
        int mode;  // the left pane's: 0 live view, 1 playback
        bool can_act;
        bool stretched;
    };
    const Row rows[] = {
        {"device list title", [&] { return left->item_as<CPngButton>(CLeftViewDlg::IDC_LIST); }, 0,
         true, true},
        {"PTZ button without a PTZ panel",
         [&] { return left->item_as<CPngButton>(CLeftViewDlg::IDC_PTZ); }, 0, false, true},
        {"playback Download",
         [&] { return search->item_as<CPngButton>(playback::CLeftPlayBackBar::IDC_SECOND); }, 1,
         false, true},
        {"playback Search",
         [&] { return search->item_as<CPngButton>(playback::CLeftPlayBackBar::IDC_SEARCH); }, 1,
         true, true},
        {"live-view button in the live view",
         [&] { return bar->item_as<CPngButton>(CToolBarDlg::IDC_PREVIEW); }, 0, false, false},
        {"playback button in the live view",
         [&] { return bar->item_as<CPngButton>(CToolBarDlg::IDC_PLAYBACK); }, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        left->SetMode(row.mode);
        CPngButton* b = row.button();
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(WaitFor([&] { return b->isVisible(); }));
        // Painted: the screen shows the same button twice running.
        QImage seen;
        EXPECT_TRUE(WaitFor([&] {
            const QImage now = OnScreen(b);
            const bool same = now == seen;
            seen = now;
            return same;
        }));
        const CaptionSeen caption = Caption(seen);
        if (row.stretched) {
            EXPECT_GT(b->width(), b->PictureStateWidth());
            EXPECT_EQ(BlackColumns(seen), 0) << "the picture leaves black bands";
            // Whole and centred: as wide as the caption's own drawing, its middle the
            // button's.
            if (caption.first < 0) {
                ADD_FAILURE() << "no caption";
                continue;
            }
            const int drawn = caption.last - caption.first + 1;
            const int middle = (b->CaptionOffsetX() + b->width()) / 2;
            EXPECT_LE(std::abs((caption.first + caption.last) / 2 - middle), 3)
                << "the caption is cut or off its middle: columns " << caption.first << " to "
                << caption.last << " of " << b->width();
            EXPECT_GE(drawn, CPngButton::CaptionWidth(b->Caption(), b->CaptionFontHeight()) * 3 / 4)
                << "the caption is cut";
        }
        if (row.can_act) {
            EXPECT_GE(caption.brightest, 230) << "a button that acts looks disabled";
        } else {
            EXPECT_LT(caption.brightest, 180) << "a button that cannot act looks like one that can";
        }
        Shoot(frame.widget(), std::string("frame_wide_left_") + row.what + "_" + GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FrameX, ::testing::Values("ENU", "CHS"));

}  // namespace
}  // namespace app
