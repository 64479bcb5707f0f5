// The dialogs and the main frame without a screen: fields in, decisions out,
// the frame's parts and its close.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

#include <cstdlib>

#include "about_dlg.h"
#include "app_host.h"
#include "balloon_msg.h"
#include "dlg_info.h"
#include "grid_events.h"
#include "device_layer.h"
#include "fake_user_store.h"
#include "language.h"
#include "login_dialogs.h"
#include "main_frame.h"
#include "splash_wnd.h"
#include "my_menu.h"
#include "splitter_ex.h"
#include "system_config.h"
#include "tool_bar_dlg.h"
#include "ui/ui_message_box.h"

namespace app {
namespace {

QApplication& qt() {
    static int argc = 1;
    static char name[] = "oculant_app_windows_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct Boxes {
    std::vector<std::string> texts;
    int answer = ui::IDOK;
    Boxes() {
        ui::set_message_box_hook([this](const std::string& text, const std::string&, unsigned) {
            texts.push_back(text);
            return answer;
        });
    }
    ~Boxes() { ui::set_message_box_hook({}); }
};

class AppWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qt();
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    }
    static std::string MakeBase() {
        char tmpl[] = "/tmp/oculant_windows_XXXXXX";
        return mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf " + base_).c_str()); }

    // The program's folders inside the scratch folder (the settings follow
    // XDG_CONFIG_HOME); empty texts when they cannot be made.
    AppFolders UserFolders() {
        setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
        AppFolders f{base_ + "/config/QivDvrClient", base_ + "/data/QivDvrClient",
                     base_ + "/state/QivDvrClient"};
        std::string error;
        if (!MakeAppFolders(f, error)) {
            ADD_FAILURE() << error;
            return {};
        }
        return f;
    }

    std::string base_ = MakeBase();
    testing::FakeUserStore store_;
    CSystemConfig config_;
};

int result_of(ui::Dialog& d) { return static_cast<QDialog*>(d.widget())->result(); }

TEST_F(AppWindowsTest, RegisterDialogShowsTheFirstFailedRule) {
    Boxes boxes;
    RegisterController controller(store_, config_);
    CUserRegister dlg(controller);
    // The edits cut what is typed at their limits.
    EXPECT_EQ(dlg.item_as<QLineEdit>(CUserRegister::IDC_NAME)->maxLength(), 12);
    EXPECT_EQ(dlg.item_as<QLineEdit>(CUserRegister::IDC_PASSWORD)->maxLength(), 24);
    EXPECT_EQ(dlg.item_as<QLineEdit>(CUserRegister::IDC_CONFIRM)->echoMode(), QLineEdit::Password);
    // Each hint gives the limits of the edit beside it.
    const std::pair<int, int> hints[] = {{1155, CUserRegister::IDC_NAME},
                                         {1156, CUserRegister::IDC_PASSWORD},
                                         {1157, CUserRegister::IDC_CONFIRM},
                                         {1158, CUserRegister::IDC_DEVICE_PASSWORD}};
    for (auto [hint, edit] : hints) {
        const std::string max = std::to_string(dlg.item_as<QLineEdit>(edit)->maxLength());
        const std::string text = dlg.item_text(hint);
        EXPECT_NE(text.find("-" + max + " "), std::string::npos) << hint << ": " << text;
    }
    dlg.set_item_text(CUserRegister::IDC_NAME, "admin");
    dlg.set_item_text(CUserRegister::IDC_PASSWORD, "Secret1");
    dlg.set_item_text(CUserRegister::IDC_CONFIRM, "SECRET1");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], GetXmlString(9));
    EXPECT_EQ(store_.adds, 0);
    EXPECT_NE(result_of(dlg), ui::IDOK);

    dlg.set_item_text(CUserRegister::IDC_CONFIRM, "Secret1");
    dlg.set_item_text(CUserRegister::IDC_DEVICE_USER, "admin");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED), 0);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(result_of(dlg), ui::IDOK);
    EXPECT_EQ(store_.rows["admin"].level, 2);
    EXPECT_EQ(config_.DeviceDefaultLoginUsername, "admin");
}

TEST_F(AppWindowsTest, LoginDialogErrorsAndBalloons) {
    store_.rows["admin"] = {"Secret1", 255, 2};
    AutoLoginToken token(base_, base_);
    LoginController controller(store_, config_, token);
    CLoginDlg dlg(controller);
    // The super user is offered when nobody logged in before.
    EXPECT_EQ(dlg.item_text(CLoginDlg::IDC_USER), "admin");
    EXPECT_EQ(dlg.item_as<QLineEdit>(CLoginDlg::IDC_USER)->maxLength(), 12);

    // An empty password: a balloon at the password, no error text.
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(CLoginDlg::IDC_LOCAL_LOGIN, 0), 0);
    EXPECT_NE(BalloonMsgWindow(), nullptr);
    EXPECT_EQ(dlg.ErrorText(), "");
    CloseBalloonMsg();

    dlg.set_item_text(CLoginDlg::IDC_PASSWORD, "secret1");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(CLoginDlg::IDC_LOCAL_LOGIN, 0), 0);
    EXPECT_EQ(dlg.ErrorText(), GetXmlString(1147));
    EXPECT_NE(result_of(dlg), ui::IDOK);

    dlg.set_item_text(CLoginDlg::IDC_USER, "nobody");
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, 0), 0);
    EXPECT_EQ(dlg.ErrorText(), GetXmlString(1146));

    dlg.set_item_text(CLoginDlg::IDC_USER, "admin");
    dlg.set_item_text(CLoginDlg::IDC_PASSWORD, "Secret1");
    dlg.item_as<QCheckBox>(CLoginDlg::IDC_REMEMBER)->setChecked(true);
    dlg.window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(CLoginDlg::IDC_LOCAL_LOGIN, 0), 0);
    EXPECT_EQ(result_of(dlg), ui::IDOK);
    EXPECT_EQ(controller.session().user, "admin");
    EXPECT_EQ(config_.AutoLoginUser, "admin");

    // Next start: the token logs in before the dialog is ever shown.
    LoginController again(store_, config_, token);
    CLoginDlg second(again);
    EXPECT_EQ(second.Run(), ui::IDOK);
    EXPECT_FALSE(second.widget()->isVisible());
    EXPECT_EQ(again.session().right, 255);
}

MainFrameParts plain_parts() {
    auto plain = [](MainFrame&, QWidget* parent) -> QWidget* { return new QWidget(parent); };
    MainFrameParts p{plain, plain, plain, plain, plain};
    return p;
}

// A part that cannot be made fails the creation, whichever it is.
TEST_F(AppWindowsTest, HalfBuiltFrameFails) {
    using Member = std::function<QWidget*(MainFrame&, QWidget*)> MainFrameParts::*;
    const Member members[] = {&MainFrameParts::tool_bar, &MainFrameParts::left_pane,
                              &MainFrameParts::work_area, &MainFrameParts::bottom_pane,
                              &MainFrameParts::status_bar};
    for (Member m : members) {
        MainFrameParts parts = plain_parts();
        parts.*m = [](MainFrame&, QWidget*) -> QWidget* { return nullptr; };
        MainFrame frame;
        EXPECT_FALSE(frame.Create(parts, 1080));
    }
    MainFrame whole;
    EXPECT_TRUE(whole.Create(plain_parts(), 1080));
}

TEST_F(AppWindowsTest, FrameLayoutAndPanes) {
    MainFrame frame;
    ASSERT_TRUE(frame.Create(plain_parts(), 1080));
    frame.widget()->resize(1280, 900);
    frame.show();
    QApplication::processEvents();
    QWidget* left = frame.part("LeftPane");
    QWidget* work = frame.part("WorkArea");
    QWidget* bottom = frame.part("BottomPane");
    ASSERT_TRUE(left && work && bottom);
    EXPECT_EQ(left->width(), MainFrame::kLeftWidth);
    EXPECT_EQ(bottom->height(), 70);
    EXPECT_EQ(frame.part("ToolBar")->height(), MainFrame::kToolBarHeight);
    EXPECT_GT(work->height(), 600);
    EXPECT_EQ(work->width(), bottom->width());

    frame.ShowLeftView(false);
    EXPECT_FALSE(frame.IsLeftViewShown());
    EXPECT_FALSE(left->isVisible());
    EXPECT_GT(work->width(), 1200);
    frame.ShowBottomView(false);
    EXPECT_FALSE(bottom->isVisible());
    frame.ShowLeftView(true);
    frame.ShowBottomView(true);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(bottom->isVisible());
    EXPECT_EQ(left->width(), MainFrame::kLeftWidth);
}

// Full screen hides the side panes and both bars; Esc from any window leaves
// it and brings both side panes back whatever they were; Esc while windowed
// changes nothing.
TEST_F(AppWindowsTest, FullScreenAndEscape) {
    MainFrame frame;
    ASSERT_TRUE(frame.Create(plain_parts(), 1080));
    QWidget* work = frame.part("WorkArea");
    work->setFocusPolicy(Qt::StrongFocus);
    std::vector<bool> told;
    frame.on_full_screen = [&](bool full) { told.push_back(full); };
    frame.widget()->resize(1280, 900);
    frame.show();
    QApplication::processEvents();
    QWidget* parts[] = {frame.part("LeftPane"), frame.part("BottomPane"), frame.part("ToolBar"),
                        frame.part("StatusBar")};
    for (bool bottom_before : {true, false}) {
        SCOPED_TRACE(bottom_before);
        frame.ShowBottomView(bottom_before);
        QTest::keyClick(work, Qt::Key_Escape);
        EXPECT_FALSE(frame.IsFullScreen());
        EXPECT_EQ(frame.IsBottomViewShown(), bottom_before);

        frame.ToggleFullScreen();
        QApplication::processEvents();
        EXPECT_TRUE(frame.IsFullScreen());
        EXPECT_TRUE(frame.widget()->windowState() & Qt::WindowFullScreen);
        for (QWidget* p : parts) EXPECT_FALSE(p->isVisible()) << p->objectName().toStdString();
        EXPECT_FALSE(frame.IsLeftViewShown());
        EXPECT_TRUE(work->isVisible());

        // A key of another kind changes nothing; Esc leaves.
        QTest::keyClick(work, Qt::Key_A);
        EXPECT_TRUE(frame.IsFullScreen());
        QTest::keyClick(work, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(frame.IsFullScreen());
        EXPECT_FALSE(frame.widget()->windowState() & Qt::WindowFullScreen);
        for (QWidget* p : parts) EXPECT_TRUE(p->isVisible()) << p->objectName().toStdString();
        EXPECT_TRUE(frame.IsLeftViewShown());
        EXPECT_TRUE(frame.IsBottomViewShown());
        EXPECT_EQ(frame.part("LeftPane")->width(), MainFrame::kLeftWidth);
    }
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    // Another window of the program reaches the same hook.
    frame.ToggleFullScreen();
    QWidget other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(frame.IsFullScreen());
}

// The notice pop-up follows the frame: it rises from the screen's bottom
// while the frame is full screen, and going in or out of full screen closes it.
TEST_F(AppWindowsTest, FullScreenClosesTheNotice) {
    MainFrame frame;
    ASSERT_TRUE(frame.Create(plain_parts(), 1080));
    CDlgInfo notice(std::string(SUITE_SOURCE_DIR) + "/data/Skin/");
    frame.SetNotice(&notice);
    frame.show();
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        notice.ShowNotice("disk switched");
        EXPECT_TRUE(notice.Slider().running(NoticeSlider::kSlideIn));
        EXPECT_TRUE(notice.widget()->isVisible());
        ASSERT_TRUE(notice.is_full_screen);
        EXPECT_EQ(notice.is_full_screen(), full);
        frame.ToggleFullScreen();
        EXPECT_FALSE(notice.Slider().running(NoticeSlider::kSlideIn));
        EXPECT_EQ(notice.Slider().shown(), 0);
        EXPECT_FALSE(notice.widget()->isVisible());
    }
    EXPECT_FALSE(frame.IsFullScreen());
    frame.SetNotice(nullptr);
}

// The grid's finished snapshots and recordings in the notice: the picture
// and its path, or the record's folder with the file icon; the file is what
// a click on the picture opens.
TEST_F(AppWindowsTest, GridFileNoticesShowTheirFiles) {
    const std::string skin = std::string(SUITE_SOURCE_DIR) + "/data/Skin/";
    CDlgInfo notice(skin);
    QImage shot(64, 48, QImage::Format_RGB32);
    shot.fill(Qt::darkGreen);
    const std::string picture = base_ + "/shot.jpg";
    ASSERT_TRUE(shot.save(QString::fromStdString(picture), "JPG"));
    ShowFileNotice(notice, 1, picture, skin);
    EXPECT_EQ(notice.InfoType(), 1);
    EXPECT_EQ(notice.PathText(), picture);
    EXPECT_TRUE(notice.PictureShown());
    EXPECT_EQ(notice.FilePath(), picture);
    EXPECT_TRUE(notice.widget()->isVisible());
    notice.ClosePopup();

    const std::string record = base_ + "/Gate/CH1/20261217081500~20261217081600.mp4";
    ShowFileNotice(notice, 2, record, skin);
    EXPECT_EQ(notice.InfoType(), 2);
    EXPECT_EQ(notice.PathText(), base_ + "/Gate/CH1");
    EXPECT_TRUE(notice.PictureShown());  // the skin's file icon
    EXPECT_EQ(notice.FilePath(), record);
    notice.ClosePopup();

    // A text (why a file could not be written) shows as a text notice.
    const std::string said = "Recording of Gate-CH1 stopped: the disk is full.";
    ShowFileNotice(notice, 0, said, skin);
    EXPECT_EQ(notice.InfoType(), 0);
    EXPECT_EQ(notice.item(CDlgInfo::IDC_TEXT)->property("text").toString().toStdString(), said);
    notice.ClosePopup();

    // Another kind shows nothing.
    notice.SetInfoType(0);
    ShowFileNotice(notice, 3, picture, skin);
    EXPECT_FALSE(notice.widget()->isVisible());
}

// The grid's device events become alarm-list rows with the device's texts
// and the local time of the event.
TEST_F(AppWindowsTest, GridEventsBecomeAlarmRows) {
    struct Directory : IDeviceDirectory {
        DeviceTexts Describe(int id) override {
            if (id == 7) return {"Gate", "10.0.0.7", "Entrance", 5};
            return {};
        }
    } directory;
    std::vector<std::string> rows;
    auto log = MakeGridEventLog(
        directory,
        [&](const std::string& d, const std::string& a, const std::string& area, int area_id,
            const std::string& t, int text) {
            rows.push_back(d + "|" + a + "|" + area + "|" + std::to_string(area_id) + "|" + t +
                           "|" + std::to_string(text));
        },
        [] { return time_t(1700000000); });
    log(7, 306);
    log(9, 1147);  // a device the database does not know: empty texts
    const std::string when = FormatAlarmTime(1700000000);
    EXPECT_EQ(rows, (std::vector<std::string>{"Gate|10.0.0.7|Entrance|5|" + when + "|306",
                                              "|||0|" + when + "|1147"}));
}

// The splash: only when enabled and one at a time; the language's picture at
// its own size in the screen's centre; a key or mouse-button press anywhere
// is swallowed and ends it, and so does its half-second timer.
TEST_F(AppWindowsTest, SplashShowsItsPictureAndGoesAtInputOrTime) {
    const std::string skin = base_ + "/";
    QImage picture(240, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(QString::fromStdString(skin + "splash_ENU.jpg"), "JPG"));
    EXPECT_EQ(CSplashWnd::PicturePath(skin, 0), skin + "splash_CHS.jpg");
    QWidget frame;
    frame.resize(800, 600);
    frame.show();
    auto* target = new QWidget(&frame);
    target->setFocusPolicy(Qt::StrongFocus);
    target->show();
    target->setFocus();
    int keys = 0, presses = 0;
    struct Counter : QObject {
        int& keys;
        int& presses;
        Counter(int& k, int& p) : keys(k), presses(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++keys;
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            return false;
        }
    } counter(keys, presses);
    target->installEventFilter(&counter);

    CSplashWnd::EnableSplashScreen(false);
    CSplashWnd::ShowSplashScreen(&frame, skin, 1);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);

    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(&frame, skin, 1);
    QWidget* splash = CSplashWnd::Current();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(240, 120));
    // Centred within the rounding of an odd-sized screen.
    EXPECT_LE((splash->geometry().center() - frame.screen()->geometry().center()).manhattanLength(),
              2);
    CSplashWnd::ShowSplashScreen(&frame, skin, 1);
    EXPECT_EQ(CSplashWnd::Current(), splash);
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_EQ(keys, 0);
    QTest::qWait(20);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_EQ(keys, 1);

    CSplashWnd::ShowSplashScreen(&frame, skin, 1);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    QTest::mouseClick(target, Qt::RightButton);
    EXPECT_EQ(presses, 0);
    QTest::qWait(20);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);

    // Without a picture nothing shows, and the timer still ends it.
    CSplashWnd::ShowSplashScreen(&frame, skin, 0);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    EXPECT_FALSE(CSplashWnd::Current()->isVisible());
    EXPECT_TRUE(
        QTest::qWaitFor([] { return CSplashWnd::Current() == nullptr; }, CSplashWnd::kShowMs * 4));
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    CSplashWnd::EnableSplashScreen(false);
}

struct NoAlarms : IAlarmSource, IDeviceDirectory, IAlarmSink {
    AlarmBatch Take(size_t) override { return {}; }
    DeviceTexts Describe(int) override { return {}; }
    void Deliver(AlarmEvent) override {}
    void Dropped(uint64_t) override {}
};

TEST_F(AppWindowsTest, CloseAsksAndCancelKeepsRunning) {
    Boxes boxes;
    NoAlarms none;
    MainFrame frame;
    ASSERT_TRUE(frame.Create(plain_parts(), 1080));
    int closed = 0;
    frame.on_closed = [&] { ++closed; };
    frame.show();
    frame.StartAlarmWorker(none, none, none, {});
    boxes.answer = ui::IDCANCEL;
    // The close box goes the same way as the command.
    frame.widget()->close();
    EXPECT_FALSE(frame.Close());
    EXPECT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], GetXmlString(90));
    EXPECT_TRUE(frame.widget()->isVisible());
    EXPECT_TRUE(frame.alarm_worker_running());
    EXPECT_EQ(closed, 0);
    boxes.answer = ui::IDOK;
    EXPECT_TRUE(frame.Close());
    EXPECT_FALSE(frame.alarm_worker_running());
    EXPECT_FALSE(frame.widget()->isVisible());
    EXPECT_EQ(closed, 1);
}

// Switching the user closes without asking and asks for a restart; the new
// copy will show the log-in dialog (the remembered user is forgotten).
TEST_F(AppWindowsTest, SwitchUserRestartsThroughTheLifecycle) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    AppConfig().AutoLoginUser = "admin";
    Boxes boxes;
    OculantHost host(folders);
    AppLifecycle life(host);
    host.set_lifecycle(&life);
    ASSERT_TRUE(host.CreateMainFrame());
    ASSERT_NE(host.tool_bar(), nullptr);
    EXPECT_NE(host.frame()->part("BottomPane"), nullptr);
    host.tool_bar()->window_proc(ui::WM_COMMAND,
                                 ui::MAKEWPARAM(CToolBarDlg::IDC_SWITCH_USER, ui::BN_CLICKED), 0);
    EXPECT_TRUE(life.restart_requested());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(host.frame()->widget()->isVisible());
    EXPECT_EQ(AppConfig().AutoLoginUser, "");
}

// The real host with the session as the log-in leaves it for one user of
// the store (no dialog, no instance lock, no crash handler).
struct SessionHost : OculantHost {
    SessionHost(const AppFolders& folders, std::string user)
        : OculantHost(folders), user(std::move(user)) {}
    std::string user;
    testing::FakeUserStore* store = nullptr;
    IUserStore& Users() override { return *store; }
    bool RunLogin(Session& s) override {
        s.user = user;
        s.right = store->rows[user].right;
        return true;
    }
    void InstallCrashHandler() override {}
    bool AcquireInstance() override { return true; }
    void ReleaseInstance() override {}
};

// A user without the configuration right gets a message instead of the
// settings window; the administrator gets the window.
TEST_F(AppWindowsTest, ConfigurationNeedsItsRight) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    for (int right : {0, 0xFD, 255}) {
        SCOPED_TRACE(right);
        // The session as the log-in leaves it.
        testing::FakeUserStore store;
        store.rows["user"] = {"pw", right, 0};
        SessionHost host(folders, "user");
        host.store = &store;
        AppLifecycle life(host);
        host.set_lifecycle(&life);
        ASSERT_EQ(life.Start(), StartResult::Started);
        Boxes boxes;
        bool dialog_shown = false;
        // Owned by this pass: a timer left running would close a later
        // test's dialog and write to this pass's gone variables.
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                dialog_shown = true;
                modal->close();
            }
        });
        closer.start(300);
        host.tool_bar()->window_proc(ui::WM_COMMAND,
                                     ui::MAKEWPARAM(CToolBarDlg::IDC_CONFIG, ui::BN_CLICKED), 0);
        const bool allowed = (right >> 1) & 1;
        EXPECT_EQ(dialog_shown, allowed);
        if (allowed) {
            EXPECT_TRUE(boxes.texts.empty());
        } else {
            ASSERT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(boxes.texts[0], GetXmlString(2071));
        }
        host.frame()->confirm_on_close = false;
        host.frame()->on_closed = {};  // no quit left for the next test's modal loop
        host.frame()->Close();
        life.Shutdown(StartResult::Started);
    }
}

// The about box shows the program's name and version; the contact rows and
// the copyright's caption only when the settings carry a hot line.
TEST_F(AppWindowsTest, AboutBoxRowsFollowTheHotline) {
    for (const char* hotline : {"", "400-100-200"}) {
        SCOPED_TRACE(hotline);
        CSystemConfig config;
        config.SoftwareVersion = "V2.3.4";
        config.Hotline = hotline;
        config.Website = "https://example.org/<b>";
        config.Copyright = "(c) Someone";
        CAboutDlg dlg(config, nullptr);
        auto text = [&](int id) {
            return static_cast<QLabel*>(dlg.item(id))->text().toStdString();
        };
        EXPECT_EQ(dlg.text(), GetXmlString(1));
        EXPECT_EQ(text(CAboutDlg::IDC_PRODUCT), GetXmlString(0));
        EXPECT_EQ(text(CAboutDlg::IDC_VERSION), "V2.3.4");
        EXPECT_EQ(text(CAboutDlg::IDC_COPYRIGHT), "(c) Someone");
        EXPECT_EQ(text(CAboutDlg::IDC_HOTLINE), hotline);
        EXPECT_FALSE(dlg.item(CAboutDlg::IDC_PRODUCT)->isHidden());
        EXPECT_FALSE(dlg.item(CAboutDlg::IDC_COPYRIGHT)->isHidden());
        // The address is shown escaped, never as markup of its own.
        EXPECT_NE(text(CAboutDlg::IDC_WEBSITE).find("&lt;b&gt;"), std::string::npos);
        const bool contact = *hotline != 0;
        for (int id : {int(CAboutDlg::IDC_HOTLINE_LABEL), int(CAboutDlg::IDC_WEBSITE_LABEL),
                       int(CAboutDlg::IDC_WEBSITE), int(CAboutDlg::IDC_COPYRIGHT_LABEL)}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(dlg.item(id)->isHidden(), !contact);
        }
    }
    const struct {
        const char* url;
        bool web;
    } urls[] = {{"https://example.org", true}, {"http://10.0.0.1/a", true},
                {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
                {"example.org", false},        {"", false},
                {"https:///nohost", false},    {"ftp://example.org", false}};
    for (const auto& u : urls) EXPECT_EQ(CAboutDlg::IsWebAddress(u.url), u.web) << u.url;
}

// The help menu's about item opens the about box once the program supplies it.
TEST_F(AppWindowsTest, HelpMenuOpensTheAboutBox) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    testing::FakeUserStore store;
    store.rows["admin"] = {"pw", 255, 0};
    SessionHost host(folders, "admin");
    host.store = &store;
    AppLifecycle life(host);
    host.set_lifecycle(&life);
    ASSERT_EQ(life.Start(), StartResult::Started);
    bool about_enabled = false;
    host.tool_bar()->track_menu = [&](CMyMenu& menu, const QPoint&) {
        for (QAction* a : menu.actions())
            if (a->data().toInt() == CToolBarDlg::ID_ABOUT) about_enabled = a->isEnabled();
        return int(CToolBarDlg::ID_ABOUT);
    };
    std::string shown;
    // Closes the box as soon as it is up (checked every 50 ms for 5 s).
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            shown = modal->objectName().toStdString();
            modal->close();
        }
        if (modal || ++polls > 100) poll.stop();
    });
    poll.start(50);
    host.tool_bar()->window_proc(ui::WM_COMMAND,
                                 ui::MAKEWPARAM(CToolBarDlg::IDC_HELP, ui::BN_CLICKED), 0);
    EXPECT_TRUE(about_enabled);
    EXPECT_EQ(shown, "AboutDialog");
    host.frame()->confirm_on_close = false;
    host.frame()->on_closed = {};  // no quit left for the next test's modal loop
    host.frame()->Close();
    life.Shutdown(StartResult::Started);
}

// The tool bar's log button is live and opens the local log query, modal.
TEST_F(AppWindowsTest, LogButtonOpensTheLocalLogQuery) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    testing::FakeUserStore store;
    store.rows["user"] = {"pw", 0, 0};
    SessionHost host(folders, "user");
    host.store = &store;
    AppLifecycle life(host);
    host.set_lifecycle(&life);
    ASSERT_EQ(life.Start(), StartResult::Started);
    EXPECT_TRUE(host.tool_bar()->item(CToolBarDlg::IDC_LOG)->isEnabled());
    std::string title;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle().toStdString();
            modal->close();
        }
    });
    closer.start(300);
    host.tool_bar()->window_proc(ui::WM_COMMAND,
                                 ui::MAKEWPARAM(CToolBarDlg::IDC_LOG, ui::BN_CLICKED), 0);
    EXPECT_EQ(title, GetXmlString(965));
    host.frame()->confirm_on_close = false;
    host.frame()->on_closed = {};
    host.frame()->Close();
    life.Shutdown(StartResult::Started);
}

// The tool bar's map button opens the electronic map window (one however
// often clicked), with the database's devices to place.
TEST_F(AppWindowsTest, MapButtonOpensTheElectronicMap) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    testing::FakeUserStore store;
    store.rows["user"] = {"pw", 0, 0};
    SessionHost host(folders, "user");
    host.store = &store;
    AppLifecycle life(host);
    host.set_lifecycle(&life);
    ASSERT_EQ(life.Start(), StartResult::Started);
    ASSERT_TRUE(host.tool_bar()->item(CToolBarDlg::IDC_MAP)->isEnabled());
    for (int click = 0; click < 2; ++click)
        host.tool_bar()->window_proc(ui::WM_COMMAND,
                                     ui::MAKEWPARAM(CToolBarDlg::IDC_MAP, ui::BN_CLICKED), 0);
    QCoreApplication::processEvents();
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown += w->isVisible() && w->windowTitle().toStdString() == GetXmlString(2106);
    EXPECT_EQ(shown, 1);
    host.frame()->confirm_on_close = false;
    host.frame()->on_closed = {};
    host.frame()->Close();
    life.Shutdown(StartResult::Started);
}

// SIGTERM while a window of the frame is modal (the device manager, a
// window; the log query, a dialog in its own loop) closes it and then the
// frame: the program ends instead of waiting for the operator.
TEST_F(AppWindowsTest, TerminationSignalClosesModalWindowsAndTheFrame) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    for (int button : {int(CToolBarDlg::IDC_DEVICES), int(CToolBarDlg::IDC_LOG)}) {
        SCOPED_TRACE(button);
        testing::FakeUserStore store;
        store.rows["user"] = {"pw", int(RightBit(kRightDeviceManage)), 0};
        SessionHost host(folders, "user");
        host.store = &store;
        AppLifecycle life(host);
        host.set_lifecycle(&life);
        ASSERT_EQ(life.Start(), StartResult::Started);
        host.CatchTerminationSignals();
        bool closed = false;
        host.frame()->on_closed = [&] { closed = true; };
        std::string modal_title;
        QTimer signal;
        signal.setSingleShot(true);
        QObject::connect(&signal, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget())
                modal_title = m->windowTitle().toStdString();
            raise(SIGTERM);
        });
        signal.start(200);
        host.tool_bar()->window_proc(ui::WM_COMMAND, ui::MAKEWPARAM(button, ui::BN_CLICKED), 0);
        for (int i = 0; i < 300 && !closed; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        EXPECT_EQ(modal_title, GetXmlString(button == CToolBarDlg::IDC_LOG ? 965 : 488));
        EXPECT_TRUE(closed) << "the frame closed";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        host.frame()->on_closed = {};
        life.Shutdown(StartResult::Started);
    }
}

// The tool bar's device management opens the device manager dialog for a user
// with the device right and a message for any other; a second click brings the
// open dialog to the front instead of making another.
TEST_F(AppWindowsTest, DeviceManagerNeedsItsRight) {
    const AppFolders folders = UserFolders();
    ASSERT_FALSE(folders.config.empty());
    for (uint32_t right : {0u, ~RightBit(kRightDeviceManage), RightBit(kRightDeviceManage)}) {
        SCOPED_TRACE(right);
        testing::FakeUserStore store;
        store.rows["user"] = {"pw", int(right), 0};
        SessionHost host(folders, "user");
        host.store = &store;
        AppLifecycle life(host);
        host.set_lifecycle(&life);
        ASSERT_EQ(life.Start(), StartResult::Started);
        ASSERT_NE(host.devices(), nullptr);
        Boxes boxes;
        const bool allowed = UserRights{right}.Has(kRightDeviceManage);
        for (int click = 0; click < 2; ++click) {
            host.tool_bar()->window_proc(
                ui::WM_COMMAND, ui::MAKEWPARAM(CToolBarDlg::IDC_DEVICES, ui::BN_CLICKED), 0);
            QCoreApplication::processEvents();
            if (!allowed) continue;
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            EXPECT_EQ(modal->windowTitle().toStdString(), GetXmlString(488));
        }
        if (allowed) {
            ASSERT_NE(host.devices()->device_manager(), nullptr);
            EXPECT_TRUE(boxes.texts.empty());
            // Centred over the main frame, not at the screen's corner over its tool bar.
            ASSERT_NE(QApplication::activeModalWidget(), nullptr);
            // (Window frames may shift the centre by their margins.)
            const QRect dialog = QApplication::activeModalWidget()->frameGeometry();
            const QRect frame = host.frame()->widget()->frameGeometry();
            EXPECT_LE((dialog.center() - frame.center()).manhattanLength(), 10)
                << dialog.x() << "," << dialog.y() << " frame " << frame.x() << "," << frame.y()
                << " " << frame.width() << "x" << frame.height();
            int shown = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                shown += w->isVisible() && w->windowTitle().toStdString() == GetXmlString(488);
            EXPECT_EQ(shown, 1) << "one dialog however often clicked";
        } else {
            EXPECT_EQ(host.devices()->device_manager(), nullptr);
            ASSERT_EQ(boxes.texts.size(), 2u);
            EXPECT_EQ(boxes.texts[0], GetXmlString(2071));
        }
        // The device tree's own entry checks the same right.
        ASSERT_NE(host.device_tree(), nullptr);
        if (QWidget* open = QApplication::activeModalWidget()) open->close();
        QCoreApplication::processEvents();
        boxes.texts.clear();
        DeviceLayer::RunTreeCommand(*host.device_tree(), 32918);
        QCoreApplication::processEvents();
        if (allowed) {
            ASSERT_NE(QApplication::activeModalWidget(), nullptr);
            EXPECT_EQ(QApplication::activeModalWidget()->windowTitle().toStdString(),
                      GetXmlString(488));
            EXPECT_TRUE(boxes.texts.empty());
        } else {
            EXPECT_EQ(host.devices()->device_manager(), nullptr);
            EXPECT_EQ(boxes.texts, std::vector<std::string>{GetXmlString(2071)});
        }
        host.frame()->confirm_on_close = false;
        host.frame()->on_closed = {};  // no quit left for the next test's modal loop
        host.frame()->Close();
        life.Shutdown(StartResult::Started);
    }
}

}  // namespace
}  // namespace app
