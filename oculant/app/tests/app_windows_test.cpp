// The dialogs and the main frame without a screen: fields in, decisions out,
// the frame's parts and its close.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_host.h"
#include "balloon_msg.h"
#include "device_layer.h"
#include "fake_user_store.h"
#include "language.h"
#include "login_dialogs.h"
#include "main_frame.h"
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

struct NoAlarms : IAlarmSource, IDeviceDirectory, IAlarmSink {
    std::vector<AlarmRecord> TakeAll() override { return {}; }
    DeviceTexts Describe(int) override { return {}; }
    void Deliver(AlarmEvent) override {}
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

// A program whose log-in is "user" of the fake store, with the rights stored there.
struct UserHost : OculantHost {
    using OculantHost::OculantHost;
    testing::FakeUserStore* store = nullptr;
    IUserStore& Users() override { return *store; }
    bool RunLogin(Session& s) override {
        s.user = "user";
        s.right = store->rows["user"].right;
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
        UserHost host(folders);
        host.store = &store;
        AppLifecycle life(host);
        host.set_lifecycle(&life);
        ASSERT_EQ(life.Start(), StartResult::Started);
        Boxes boxes;
        bool dialog_shown = false;
        QTimer::singleShot(300, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                dialog_shown = true;
                modal->close();
            }
        });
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
        host.frame()->Close();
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
        UserHost host(folders);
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
            EXPECT_NE(host.devices()->device_manager(), nullptr);
            EXPECT_TRUE(boxes.texts.empty());
            int shown = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                shown += w->isVisible() && w->windowTitle().toStdString() == GetXmlString(488);
            EXPECT_EQ(shown, 1) << "one dialog however often clicked";
        } else {
            EXPECT_EQ(host.devices()->device_manager(), nullptr);
            ASSERT_EQ(boxes.texts.size(), 2u);
            EXPECT_EQ(boxes.texts[0], GetXmlString(2071));
        }
        host.frame()->confirm_on_close = false;
        host.frame()->Close();
        life.Shutdown(StartResult::Started);
    }
}

}  // namespace
}  // namespace app
