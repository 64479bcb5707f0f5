// The program's session of one row of the file-ends test (`oculant_app_ends_x11_tests`): the
// program's own start and end as its main runs them (the host, the lifecycle, the first
// registration typed into its dialog), with the row's actions between them given by real
// clicks and keys on the test's X server (DISPLAY). A test peer: the row's test starts it
// with the session's home (HOME and the XDG folders), the row and the camera's device id,
// and reads its output; it ends with 0 when every step went as the row says. The kill's row
// is killed by the test once its mark says everything records.
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_host.h"
#include "app_lifecycle.h"
#include "check_list_ctrl.h"
#include "dev_tree_commands.h"
#include "device_layer.h"
#include "dlg_dev.h"
#include "file_ends.h"
#include "file_names.h"
#include "language.h"
#include "left_play_back_bar.h"
#include "library_logs.h"
#include "log/log_tool.h"
#include "main_frame.h"
#include "multi_tree.h"
#include "play_back_mng_dlg.h"
#include "play_back_tool_dlg.h"
#include "playback_tools.h"
#include "rec_file_down.h"
#include "rec_file_down_dlg.h"
#include "system_config.h"
#include "tool_bar_dlg.h"
#include "ui/testing/x_app.h"
#include "ui/ui_locale.h"
#include "video_mng_dlg.h"

namespace {

using namespace fileends;

// The program's own host; a restart asked by the user's log-out is noted instead of starting
// this session again, and no crash handler is installed (a crash ends the session by its
// signal, which the test reports).
class SessionHost : public app::OculantHost {
public:
    SessionHost(app::AppFolders folders, std::string marks)
        : OculantHost(std::move(folders)), marks_(std::move(marks)) {}
    void InstallCrashHandler() override {}
    bool StartNewCopy() override {
        std::ofstream(marks_ + "/new-copy") << "asked";
        return true;
    }

private:
    std::string marks_;
};

// Answers a modal window with keys once it comes: a timer looks for it from whatever loop
// runs (a dialog's own included) and types there. Stops itself after answering.
class ModalAnswer {
public:
    explicit ModalAnswer(std::function<bool(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || busy_ || done_) return;
            busy_ = true;
            ok_ = answer_(modal);
            done_ = true;
            timer_.stop();
        });
        timer_.start();
    }
    bool ok() const { return ok_; }

private:
    std::function<bool(QWidget*)> answer_;
    QTimer timer_;
    bool busy_ = false, done_ = false, ok_ = false;
};

bool TypeInto(QWidget* window, const std::vector<QString>& keys) {
    if (!xtest::focus(window)) return false;
    for (const QString& k : keys) {
        const bool sent = k.startsWith("key:") ? xtest::key(k.mid(4))
                                               : xtest::input({"type", "--delay", "20", k});
        if (!sent) return false;
    }
    return true;
}

// The window manager's close of a top-level window: the WM_DELETE_WINDOW message it sends.
bool CloseAsTheWindowManager(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return false;
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window->window()->winId());
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    return e.type != xcb_atom_t(XCB_ATOM_NONE);
}

// The running program as the user sees it, and its files.
class Session {
public:
    Session(SessionHost& host, const Home& home, int dev_id)
        : host_(host), home_(home), dev_id_(dev_id) {}

    bool Until(const std::function<bool()>& done, int ms = 30000) {
        return QTest::qWaitFor(done, ms);
    }
    static bool Click(QWidget* w) {
        return w && w->isVisible() && w->isEnabled() && xtest::click(w, w->rect().center());
    }

    liveview::CVideoMngDlg& live() { return *host_.live_view(); }
    CPreviewGrid& grid() { return live().grid(); }
    const PreviewPane& pane() { return *grid().GetPane(0); }
    QWidget* PaneButton(int id) { return live().pane_window(pane().slot).item(id); }
    playback::CPlayBackMngDlg& playback() { return *host_.playback_view(); }
    playback::CPlayBackMng& pb() { return playback().model(); }
    QWidget* PlaybackButton(int id) { return playback().tool_bar().item(id); }
    devtree::CDlgDev& tree() { return static_cast<devtree::CDlgDev&>(*host_.device_tree()); }

    ::testing::AssertionResult Mode(int mode) {
        QWidget* button = host_.tool_bar()->item(mode == 1 ? CToolBarDlg::IDC_PLAYBACK
                                                           : CToolBarDlg::IDC_PREVIEW);
        QWidget* area =
            mode == 1 ? playback::PlaybackWidget(playback()) : liveview::LiveViewWidget(live());
        if (area->isVisible()) return ::testing::AssertionSuccess();
        if (!Click(button) || !Until([&] { return area->isVisible(); }))
            return ::testing::AssertionFailure() << "the tool bar did not switch to mode " << mode;
        return ::testing::AssertionSuccess();
    }

    // The begin-only file a recording of this kind writes, once it holds `ms` of pictures.
    ::testing::AssertionResult Recorded(int width, int64_t ms, std::string* path) {
        std::string seen;
        const bool ok = Until([&] {
            for (const std::string& f : NamedFiles(home_.records, ".mp4")) {
                const std::string title = fs::path(f).stem().string();
                if (!files::UnfinishedRecordTitle(title, nullptr)) continue;
                const Played p = Play(f);
                if (p.width != width) continue;
                seen = f + " " + std::to_string(p.last_ms) + " ms";
                if (p.last_ms >= ms) {
                    *path = f;
                    return true;
                }
            }
            return false;
        });
        if (!ok)
            return ::testing::AssertionFailure()
                   << "no recording " << width << " wide of " << ms << " ms: " << seen;
        return ::testing::AssertionSuccess();
    }
    // The recording's file took its end time (it moved to a name with both times).
    ::testing::AssertionResult Named(const std::string& path) {
        const std::string stem = fs::path(path).stem().string() + "~";
        std::string now;
        const bool ok = Until(
            [&] {
                if (fs::exists(path)) return false;
                for (const std::string& f : NamedFiles(fs::path(path).parent_path(), ".mp4"))
                    if (fs::path(f).filename().string().rfind(stem, 0) == 0) {
                        now = f;
                        return true;
                    }
                return false;
            },
            10000);
        if (!ok) return ::testing::AssertionFailure() << path << " took no end time";
        return ::testing::AssertionSuccess() << now;
    }

    ::testing::AssertionResult LivePlaying() {
        if (!Until([&] { return host_.devices() && host_.devices()->IsOnline(dev_id_); }))
            return ::testing::AssertionFailure() << "the camera did not log in";
        if (!Until([&] { return pane().state == kVideoStarted; }))
            return ::testing::AssertionFailure() << "pane 1 does not play: state " << pane().state;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult StartRecording(std::string* path) {
        if (!Click(PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)) ||
            !Until([&] { return pane().recording; }))
            return ::testing::AssertionFailure() << "the record button did not start a recording";
        return Recorded(kLiveWidth, kRecordedMs, path);
    }
    ::testing::AssertionResult Snapshot() {
        const size_t before = NamedFiles(home_.pictures, ".jpg").size();
        if (!Click(PaneButton(liveview::CVideoPViewDlg::IDC_CAPTURE)) ||
            !Until([&] { return NamedFiles(home_.pictures, ".jpg").size() == before + 1; }))
            return ::testing::AssertionFailure() << "the capture button wrote no picture";
        return ::testing::AssertionSuccess();
    }
    // A point on the text of a tree row (beside it a press starts a band).
    QPoint OnLabel(const QModelIndex& item) {
        const QRect r = tree().tree()->visualRect(item);
        return QPoint(r.left() + tree().tree()->iconSize().width() + 12, r.center().y());
    }
    // The camera's channel chosen in the tree, searched for today, played and clipped.
    ::testing::AssertionResult StartClip(std::string* path) {
        ::testing::AssertionResult mode = Mode(1);
        if (!mode) return mode;
        devtree::TreeNode* device = tree().model().FindDevice(dev_id_);
        CXTreeCtrl* t = tree().tree();
        t->expandAll();  // the area and the device opened, as the user opens them first
        const QModelIndex channel = tree().ItemOf(device->children.at(0).get());
        if (!Until([&] { return t->visualRect(channel).isValid(); }) ||
            !xtest::click(t->viewport(), OnLabel(channel)) ||
            !Until([&] { return tree().model().current() == device->children.at(0).get(); }))
            return ::testing::AssertionFailure() << "the channel could not be chosen";
        if (!Click(host_.search_bar()->item(playback::CLeftPlayBackBar::IDC_SEARCH)) ||
            !Until([&] { return pb().time_line().GetSpanCount(0) >= 1; }))
            return ::testing::AssertionFailure()
                   << "the search found no recording: pane 1 shows channel "
                   << pb().pane(0).ChannelID << ", the tree's current "
                   << (tree().model().current() ? tree().model().current()->id : 0) << "; "
                   << pb().pane(0).message;
        if (!Until([&] { return PlaybackButton(playback::kToolPlay)->isEnabled(); }) ||
            !Click(PlaybackButton(playback::kToolPlay)) ||
            !Until([&] { return pb().pane(0).play == playback::PlayState::Playing; }))
            return ::testing::AssertionFailure() << "the play button did not play";
        if (!Until([&] { return PlaybackButton(playback::kToolClip)->isEnabled(); }) ||
            !Click(PlaybackButton(playback::kToolClip)) ||
            !Until([&] { return pb().Tools().clip_on; }))
            return ::testing::AssertionFailure() << "the clip button did not start a clip";
        return Recorded(kRecordedWidth, kRecordedMs, path);
    }
    // The pane's record downloaded by its download dialog, until it is under way.
    ::testing::AssertionResult StartDownload() {
        if (!Click(PlaybackButton(playback::kToolDownload)))
            return ::testing::AssertionFailure() << "no download button";
        playback::CRecFileDownDlg& dlg = playback().download_dialog(0);
        CCheckListCtrl* list = dlg.list();
        if (!Until([&] { return dlg.widget()->isVisible() && list->rowCount() >= 1; }))
            return ::testing::AssertionFailure() << "the download dialog showed no record";
        if (!QTest::qWaitForWindowExposed(dlg.widget()) ||
            !xtest::click(list->viewport(), list->visualItemRect(list->item(0, 0)).center()) ||
            !Until([&] { return list->GetCheck(0); }))
            return ::testing::AssertionFailure() << "the record could not be ticked";
        if (!Click(dlg.item(playback::CRecFileDownDlg::IDC_RD_START)) ||
            !Until([&] { return list->item(0, playback::kDownColState)->text().endsWith('%'); }))
            return ::testing::AssertionFailure() << "the download did not get under way";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult StopDownload() {
        playback::CRecFileDownDlg& dlg = playback().download_dialog(0);
        if (!Click(dlg.item(playback::CRecFileDownDlg::IDC_RD_STOP)) ||
            !Until([&] { return !dlg.model().active(); }))
            return ::testing::AssertionFailure() << "the stop button did not stop the download";
        return ::testing::AssertionSuccess();
    }
    // The tree's menu entry of the camera.
    ::testing::AssertionResult DeviceCommand(int command) {
        CXTreeCtrl* t = tree().tree();
        const QPoint at = OnLabel(tree().ItemOf(tree().model().FindDevice(dev_id_)));
        if (!xtest::xdo_received(xtest::move_to(t->viewport(), at) << "click"
                                                                   << "3",
                                 1))
            return ::testing::AssertionFailure() << "no right click";
        QMenu* menu = nullptr;
        if (!Until(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
            return ::testing::AssertionFailure() << "the right click opened no menu";
        for (QAction* a : menu->actions())
            if (a->data().toInt() == command && a->isEnabled())
                return xtest::click(menu, menu->actionGeometry(a).center())
                           ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << "the entry was not clicked";
        return ::testing::AssertionFailure() << "the menu has no entry " << command;
    }
    // OK to the exit question of the window manager's close.
    ::testing::AssertionResult Exit() {
        ModalAnswer ok([](QWidget* box) { return TypeInto(box, {"key:Return"}); });
        QWidget* frame = host_.frame()->widget();
        if (!CloseAsTheWindowManager(frame) || !Until([&] { return !frame->isVisible(); }))
            return ::testing::AssertionFailure() << "the frame did not close";
        return ok.ok() ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "the question was not answered";
    }
    ::testing::AssertionResult UserLogOut() {
        QWidget* frame = host_.frame()->widget();
        if (!Click(host_.tool_bar()->item(CToolBarDlg::IDC_SWITCH_USER)) ||
            !Until([&] { return !frame->isVisible(); }))
            return ::testing::AssertionFailure() << "the user icon did not close the frame";
        return ::testing::AssertionSuccess();
    }

private:
    SessionHost& host_;
    const Home& home_;
    int dev_id_;
};

// The session of one row, run by the child process: what main runs, with the row's actions
// between the start and the end.
void RunSession(const Row& row, const Home& home, int dev_id) {
    const app::AppFolders folders = app::ResolveAppFolders();
    std::string error;
    ASSERT_TRUE(app::MakeAppFolders(folders, error)) << error;
    LogTool::SetLogFolder(folders.state.c_str());
    app::InstallLibraryLogs(folders.state);
    AppConfig().InitPath();
    ui::ProgramLocale locale(ToolkitLocale(AppConfig().Language));
    static int argc = 1;
    static char name[] = "oculant";
    static char* argv[] = {name, nullptr};
    static QApplication* qt = new QApplication(argc, argv);  // never destroyed, as the X tests'
    (void)qt;
    locale.Take();
    SessionHost host(folders, home.marks);
    app::AppLifecycle life(host);
    host.set_lifecycle(&life);
    // The first run's registration, typed into its dialog.
    ModalAnswer registration([](QWidget* dlg) {
        return TypeInto(dlg, {"admin", "key:Tab", kPassword, "key:Tab", kPassword, "key:Return"});
    });
    const app::StartResult started = life.Start();
    ASSERT_EQ(started, app::StartResult::Started);
    ASSERT_TRUE(registration.ok());
    Session s(host, home, dev_id);
    ASSERT_TRUE(s.LivePlaying());

    std::string live, clip;
    switch (row.way) {
        case Way::Buttons:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.Snapshot());
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)));
            EXPECT_TRUE(s.Named(live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolClip)));
            EXPECT_TRUE(s.Named(clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.StopDownload());
            break;
        case Way::PaneClosed:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolStop)));
            EXPECT_TRUE(s.Named(clip));
            ASSERT_TRUE(s.Mode(0));
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_CLOSE)));
            EXPECT_TRUE(s.Named(live));
            break;
        case Way::DeviceLoggedOut:
        case Way::DeviceRemoved:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.DeviceCommand(row.way == Way::DeviceLoggedOut
                                            ? devtree::kCmdLogout
                                            : devtree::kCmdDeleteDevices));
            EXPECT_TRUE(s.Named(clip));
            EXPECT_TRUE(s.Named(live));
            EXPECT_TRUE(s.Until([&] { return !s.playback().download_dialog(0).model().active(); }))
                << "the download went on";
            break;
        case Way::LayoutChanged: {
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            const int64_t live_before = Play(live).last_ms, clip_before = Play(clip).last_ms;
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolOnePane)));
            ASSERT_TRUE(s.Until([&] { return s.pb().count() == 1; }));
            ASSERT_TRUE(s.Mode(0));
            QWidget* split = s.live().tool_bar().item(liveview::CDlgPviewToolbar::IDC_SPLIT);
            ASSERT_TRUE(Session::Click(split));
            QWidget* four = s.live().split_chooser().item(1013);
            ASSERT_TRUE(s.Until([&] { return four->isVisible(); }));
            ASSERT_TRUE(Session::Click(four));
            ASSERT_TRUE(s.Until([&] { return s.grid().count() == 4; }));
            // Both go on: a second more of pictures in each file after the change.
            EXPECT_TRUE(s.pane().recording);
            EXPECT_TRUE(s.pb().Tools().clip_on);
            EXPECT_TRUE(s.Until([&] {
                return Play(live).last_ms >= live_before + 1000 &&
                       Play(clip).last_ms >= clip_before + 1000;
            }));
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)));
            EXPECT_TRUE(s.Named(live));
            ASSERT_TRUE(s.Mode(1));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolClip)));
            EXPECT_TRUE(s.Named(clip));
            break;
        }
        case Way::Exit:
        case Way::UserLogOut:
        case Way::Kill:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.Snapshot());
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.pane().recording && s.pb().Tools().clip_on);
            if (row.way == Way::Kill) {
                std::ofstream(home.Mark("ready")) << "recording";
                s.Until([] { return false; }, 600000);  // until the test kills the program
                FAIL() << "not killed";
            }
            ASSERT_TRUE(row.way == Way::Exit ? s.Exit() : s.UserLogOut());
            break;
    }
    if (row.way != Way::Exit && row.way != Way::UserLogOut) {
        ASSERT_TRUE(s.Exit());
    }
    EXPECT_EQ(life.Shutdown(started), 0);
    EXPECT_EQ(fs::exists(home.Mark("new-copy")), row.way == Way::UserLogOut);
}

// The session of the row the test names (this program is started by the row's test).
TEST(FileEndsSession, Run) {
    const char* row = std::getenv(kRowVariable);
    const char* dev = std::getenv(kDeviceVariable);
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(row && dev && home) << "started without its row";
    const int index = std::atoi(row);
    ASSERT_TRUE(index >= 0 && index < int(std::size(kRows)));
    RunSession(kRows[index], Home::At(home), std::atoi(dev));
}

}  // namespace
