// The main window on a real X server with real clicks and keys (ui/testing/x_app.h): the
// RTSP test stream plays in the panes, a click selects a pane, the full-screen button takes
// the four panes over and Escape gives them back, the record and capture buttons write their
// files, a button shows its hover picture under the pointer. Screenshots of every window in
// English and Chinese are written to <build>/plugra_window_out/screens/ for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <regex>

#include "base/testing/time_scale.h"
#include "main_dlg.h"
#include "main_playback.h"
#include "quorin.h"
#include "quorin_fixture.h"
#include "test_owner.h"
#include "tool_dlgs.h"
#include "ui/testing/x_app.h"
#include "ui/widget_window.h"
#include "view_dlgs.h"

using namespace plugra;
using plugra_test::TestOwner;

namespace {

rtsp_play::Server* g_server = nullptr;

// Deadlines only bound a failure: a loaded machine may be slow to open a stream or show a window.
bool wait_for(const std::function<bool()>& done, int ms = 60000) {
    ui::pump_until(done, base::testing::scaled_ms(ms));
    return done();
}

uint64_t shown(HWND h) {
    auto w = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(h));
    return w ? w->pictures_presented() : 0;
}

// A screenshot of the whole X screen, as the user sees it.
void screenshot(const std::string& name) {
    auto dir = std::filesystem::path(SUITE_BINARY_DIR) / "plugra_window_out" / "screens";
    std::filesystem::create_directories(dir);
    QTest::qWait(300);
    QApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString((dir / (name + ".png")).string()));
}

// Each pane its own mount: the test server plays one clip per client.
uint32_t open_device(const char* address) {
    DirectOpenParam p{};
    snprintf(p.address, sizeof p.address, "%s", address);
    p.rtsp_port = g_server->port;
    snprintf(p.user, sizeof p.user, "admin");
    snprintf(p.password, sizeof p.password, "s3cret");
    return Quorin_Open(&p, 0);
}

class MainDlgX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Quorin_Startup();
        Quorin_SetOption(quorin_test::kTestOpenWaitSeconds, -1, 3);
        g_server = quorin_test::start_server().release();
    }
    static void TearDownTestSuite() {
        Quorin_Cleanup();
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        ASSERT_NE(g_server, nullptr);
    }
    std::unique_ptr<CMainDlg> Make(TestOwner& owner, int p2p_type = 0) {
        auto dlg = std::make_unique<CMainDlg>(&owner, nullptr);
        dlg->SetP2PType(p2p_type);
        dlg->InitWindow();
        dlg->widget()->move(0, 0);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->widget()));
        return dlg;
    }
};

}  // namespace

// Four panes, two of them playing: clicks select panes, the full-screen button shows the
// 2x2 dialog with the pictures, Escape brings them back.
TEST_F(MainDlgX, PanesSelectAndGoFullScreen) {
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        TestOwner owner(plugra_test::module_folder("x_panes" + std::to_string(language)));
        owner.play_type = kPlayMulti;
        owner.multi_play_type = 0;
        owner.language = language;
        auto dlg = Make(owner);
        for (int pane : {0, 3}) {
            uint32_t h = open_device(pane == 0 ? "127.0.0.1/h264" : "127.0.0.1/h264-sdp-sets");
            ASSERT_NE(h, 0u);
            Quorin_SetWindow(h, dlg->PaneWnd(pane));
            dlg->SetPaneDirectHandle(pane, int(h));
        }
        ASSERT_TRUE(
            wait_for([&] { return shown(dlg->PaneWnd(0)) > 3 && shown(dlg->PaneWnd(3)) > 3; }));

        CVideoStatic* pane1 = dlg->MultiView()->Pane(1);
        ASSERT_TRUE(xtest::click(pane1->widget(), QPoint(30, 30)));
        EXPECT_TRUE(wait_for([&] { return dlg->SelectedPane() == 1; }));
        EXPECT_TRUE(pane1->Selected());
        EXPECT_EQ(dlg->PlayTool()->Button(kBtnPlay)->Normal(), 234);  // pane 1 does not play
        CVideoStatic* pane3 = dlg->MultiView()->Pane(3);
        ASSERT_TRUE(xtest::click(pane3->widget(), QPoint(30, 30)));
        EXPECT_TRUE(wait_for([&] { return dlg->SelectedPane() == 3; }));
        EXPECT_FALSE(pane1->Selected());
        EXPECT_EQ(dlg->PlayTool()->Button(kBtnPlay)->Normal(), 232);  // pane 3 plays
        screenshot(std::string("multi_") + (language ? "zh" : "en"));

        // The 2x2 dialog is modal: it is checked and left from inside its own loop, step by
        // step as each condition holds (a loaded machine may take a while to show it, to move
        // the pictures and to hand it the keyboard).
        enum { kWaiting, kShown, kChecked } stage = kWaiting;
        uint64_t full_from = 0, pane_from = 0;
        int ticks = 0;
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (stage == kWaiting) {
                if (!modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
                EXPECT_EQ(modal->objectName(), "fullscreen331");
                EXPECT_NE(modal->findChild<QWidget*>("pane228"), nullptr);
                full_from = shown(dlg->FullScreenWnd());
                pane_from = shown(dlg->PaneWnd(3));
                stage = kShown;
                return;
            }
            if (stage == kShown) {
                // Pane 3's picture went to its full-screen pane: that one shows new pictures,
                // the pane below at most those already on their way.
                if (shown(dlg->FullScreenWnd()) < full_from + 10) return;
                EXPECT_LE(shown(dlg->PaneWnd(3)), pane_from + 2);
                screenshot(std::string("fullscreen2x2_") + (language ? "zh" : "en"));
                stage = kChecked;
            }
            // Escape to the dialog's window once it has the keyboard; again while it stays.
            if (ticks++ % 10 == 0 && xtest::focus(modal)) xtest::input({"key", "Escape"});
        });
        poll.start();
        ASSERT_TRUE(xtest::click(dlg->PlayTool()->Button(kBtnFullScreen), QPoint(10, 10)));
        EXPECT_TRUE(
            wait_for([&] { return stage == kChecked && !QApplication::activeModalWidget(); }));
        poll.stop();
        uint64_t back = shown(dlg->PaneWnd(0));
        EXPECT_TRUE(wait_for([&] { return shown(dlg->PaneWnd(0)) > back + 5; }))
            << "the picture did not come back to pane 0";
        dlg->StopAllPlay();
    }
}

// Play, record, capture and stop of the single view with real clicks; the hover picture.
TEST_F(MainDlgX, ToolBarButtonsUnderThePointer) {
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        TestOwner owner(plugra_test::module_folder("x_single" + std::to_string(language)));
        owner.language = language;
        owner.auto_play = {"127.0.0.1/h264", 0, g_server->port, "admin", "s3cret"};
        auto dlg = Make(owner);
        CPlayToolDlg* tool = dlg->PlayTool();
        ASSERT_TRUE(xtest::click(tool->Button(kBtnPlay), QPoint(10, 10)));
        ASSERT_TRUE(wait_for([&] { return shown(dlg->LiveVideoWnd()) > 10; }));
        EXPECT_EQ(tool->Button(kBtnPlay)->Normal(), 232);

        // Hover and leave.
        CMyButton* capture = tool->Button(kBtnCapture);
        const QPoint at = capture->mapToGlobal(QPoint(10, 10));
        ASSERT_TRUE(xtest::input({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        EXPECT_TRUE(wait_for([&] { return capture->Shown() == 218; }, 5000));
        ASSERT_TRUE(xtest::input({"mousemove", "900", "20"}));
        EXPECT_TRUE(wait_for([&] { return capture->Shown() == 217; }, 5000));

        ASSERT_TRUE(xtest::click(tool->Button(kBtnRecord), QPoint(10, 10)));
        uint64_t from = shown(dlg->LiveVideoWnd());
        ASSERT_TRUE(wait_for([&] { return shown(dlg->LiveVideoWnd()) > from + 60; }));
        // The button tells the recording's time as it runs (a second at least by now; a slow
        // machine may show later seconds once the pictures came).
        EXPECT_TRUE(wait_for([&] {
            const std::string t = tool->Button(kBtnRecord)->Text();
            return std::regex_match(t, std::regex(R"(\d\d:\d\d:\d\d)")) && t > "00:00:00";
        })) << tool->Button(kBtnRecord)->Text();
        screenshot(std::string("single_recording_") + (language ? "zh" : "en"));
        ASSERT_TRUE(xtest::click(tool->Button(kBtnRecord), QPoint(10, 10)));
        ASSERT_TRUE(xtest::click(capture, QPoint(10, 10)));
        EXPECT_TRUE(wait_for([&] {
            for (auto& m : owner.Events())
                if (m.msg == kMsgCaptureStatus && m.wparam == 0) return true;
            return false;
        }));
        std::vector<std::string> names;
        EXPECT_TRUE(wait_for([&] {
            names.clear();
            for (auto& e : std::filesystem::recursive_directory_iterator(owner.Storage()))
                if (e.is_regular_file()) names.push_back(e.path().filename().string());
            return names.size() == 2;
        }));
        int records = 0, captures = 0;
        for (auto& n : names) {
            records += std::regex_match(n, std::regex(R"(TT-\d{6}-\d{6}\.avi)"));
            captures += std::regex_match(n, std::regex(R"(TT-\d{6}\.jpg)"));
        }
        EXPECT_EQ(records, 1);
        EXPECT_EQ(captures, 1);
        ASSERT_TRUE(xtest::click(tool->Button(kBtnPlay), QPoint(10, 10)));
        EXPECT_TRUE(wait_for([&] { return dlg->DirectHandle() == 0; }));
        screenshot(std::string("single_stopped_") + (language ? "zh" : "en"));
    }
}

// The local-file layout (the tool bar moved down, the delete button and the position slider)
// and the remote-playback layout (playback tool bar and time line), in both languages.
TEST_F(MainDlgX, PlaybackLayoutScreens) {
    for (int language : {0, 1}) {
        for (int type : {kPlayLocalFile, kPlayRemote}) {
            TestOwner owner(plugra_test::module_folder("x_layout" + std::to_string(language) +
                                                       std::to_string(type)));
            owner.play_type = type;
            owner.language = language;
            owner.height = 620;  // room for the bar moved down
            auto dlg = Make(owner, 2);
            EXPECT_EQ(dlg->PlayTool()->Button(kBtnDelete)->isVisible(), type == kPlayLocalFile);
            EXPECT_EQ(dlg->Playback()->Child(11)->widget()->isVisible(), type == kPlayRemote);
            screenshot(std::string(type == kPlayLocalFile ? "local_file_" : "remote_") +
                       (language ? "zh" : "en"));
        }
    }
}
