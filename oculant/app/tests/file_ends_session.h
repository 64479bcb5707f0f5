// What the sessions of the file-ends tests share (`oculant_ends_session`): the program's
// own host, modal dialogs answered with keys, the window manager's close, and the running
// program as the user sees it, driven by real clicks and keys on the test's X server.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QTreeWidget>
#include <QTableView>
#include <QLineEdit>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_host.h"
#include "dlg_info.h"
#include "write_failure.h"
#include "file_mgr_dlg.h"
#include "file_list_model.h"
#include "combo_tree.h"
#include "app_lifecycle.h"
#include "base/testing/time_scale.h"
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

namespace fileends {

// The program's own host; a restart asked by the user's log-out is noted instead of starting
// this session again, and no crash handler is installed (a crash ends the session by its
// signal, which the test reports).
class SessionHost : public app::OculantHost {
public:
    SessionHost(app::AppFolders folders, std::string marks)
        : OculantHost(std::move(folders)), marks_(std::move(marks)) {}
    void InstallCrashHandler() override {}
    bool StartNewCopy() override {
        // The path is the one Home::Mark("new-copy") gives. RunSession looks for this file after
        // Shutdown and expects it for the log-out row and for no other, so both names must stay
        // the same.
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
    // Make this before the step that opens the dialog: a dialog with its own event loop keeps its
    // opener from going on, so only a timer that is already running can reach it.
    explicit ModalAnswer(std::function<bool(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The answer may wait in an event loop of its own, where this timer fires again; busy_
            // keeps that second tick from answering the same window twice.
            if (!modal || busy_ || done_) return;
            busy_ = true;
            ok_ = answer_(modal);
            done_ = true;
            // One object answers one window. A second modal window needs a ModalAnswer of its own.
            timer_.stop();
        });
        timer_.start();
    }
    // False both before any window came and when the answer itself failed; done() tells the two
    // apart.
    bool ok() const { return ok_; }
    bool done() const { return done_; }

private:
    std::function<bool(QWidget*)> answer_;
    QTimer timer_;
    bool busy_ = false, done_ = false, ok_ = false;
};

// Sends the entries in order to the focused window: "key:Tab" presses the key Tab (the four
// characters of "key:" are cut off), while "admin" is typed as text with 20 ms between characters.
// It stops at the first entry that cannot be sent, and what was typed before stays in the field.
inline bool TypeInto(QWidget* window, const std::vector<QString>& keys) {
    if (!xtest::focus(window)) return false;
    for (const QString& k : keys) {
        const bool sent = k.startsWith("key:") ? xtest::key(k.mid(4))
                                               : xtest::input({"type", "--delay", "20", k});
        if (!sent) return false;
    }
    return true;
}

// The window manager's close of a top-level window: the WM_DELETE_WINDOW message it sends.
inline bool CloseAsTheWindowManager(QWidget* window) {
    // Null unless Qt runs on its X11 platform, which Home::Environment asks for with
    // QT_QPA_PLATFORM=xcb.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return false;
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        // The reply is allocated by xcb and must be freed by the caller. No reply gives
        // XCB_ATOM_NONE, which the return value below checks for WM_PROTOCOLS.
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    // A window manager addresses the top-level window, so a child widget passed in is first
    // resolved to the window that holds it.
    e.window = xcb_window_t(window->window()->winId());
    e.type = atom("WM_PROTOCOLS");
    // With the type WM_PROTOCOLS, the first data word names the protocol and the second carries
    // the timestamp.
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here this same program. Qt then takes the path of a user's close, with its question,
    // not that of a direct call.
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    // xcb buffers its requests; without the flush the message could stay unsent while the caller
    // waits for the window to go.
    xcb_flush(c);
    return e.type != xcb_atom_t(XCB_ATOM_NONE);
}

// The running program as the user sees it, and its files.
class Session {
public:
    Session(SessionHost& host, const Home& home, int dev_id)
        : host_(host), home_(home), dev_id_(dev_id) {}

    // The program under test runs in this same process, so waiting has to keep its event loop
    // turning; a plain sleep would stop the very thing waited for. The limit is stretched by
    // scaled_ms, and a timeout gives false.
    bool Until(const std::function<bool()>& done, int ms = 30000) {
        return QTest::qWaitFor(done, base::testing::scaled_ms(ms));
    }
    static bool Click(QWidget* w) {
        // A null, hidden or disabled widget gives false at once, so callers may pass the result of
        // a lookup directly. True means only that the click was sent: its effect arrives through
        // the event loop, which is why callers follow it with Until.
        return w && w->isVisible() && w->isEnabled() && xtest::click(w, w->rect().center());
    }

    liveview::CVideoMngDlg& live() { return *host_.live_view(); }
    CPreviewGrid& grid() { return live().grid(); }
    // Looked up afresh on each call, so a condition polled by Until sees the pane's present state,
    // also after the layout changed.
    const PreviewPane& pane() { return *grid().GetPane(0); }
    // The button belongs to the window in the pane's slot, so the slot is read from the pane and
    // not taken to be 0.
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
        // Nothing is clicked when the wanted view already shows, so steps can ask for their mode
        // without knowing which one came before.
        if (area->isVisible()) return ::testing::AssertionSuccess();
        if (!Click(button) || !Until([&] { return area->isVisible(); }))
            return ::testing::AssertionFailure() << "the tool bar did not switch to mode " << mode;
        return ::testing::AssertionSuccess();
    }

    // The begin-only file a recording of this kind writes, once it holds `ms` of pictures.
    ::testing::AssertionResult Recorded(int width, int64_t ms, std::string* path) {
        // Remembers the last file of the right width and how far it got, so that a timeout can
        // tell a recording that stalled from one that never appeared.
        std::string seen;
        const bool ok = Until([&] {
            for (const std::string& f : NamedFiles(home_.records, ".mp4")) {
                const std::string title = fs::path(f).stem().string();
                // Skips recordings that already have their end time, so a finished file from an
                // earlier step is not taken for the one now being written.
                if (!files::UnfinishedRecordTitle(title, nullptr)) continue;
                const Played p = Play(f);
                // Pane recordings and clips share the record folder and are told apart by picture
                // width: 320 for the live stream, 176 for the camera's recordings.
                if (p.width != width) continue;
                seen = f + " " + std::to_string(p.last_ms) + " ms";
                // Play leaves last_ms at -1 when it can read no frame, so an empty or unreadable
                // file keeps the wait going. With ms = 3000, a last frame at 2960 is polled again
                // and one at 3000 is taken.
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
        // A file "A.mp4" is expected to become "A~" followed by the end time and ".mp4"; the "~"
        // in the prefix keeps another file whose name merely begins with "A" from matching.
        const std::string stem = fs::path(path).stem().string() + "~";
        std::string now;
        const bool ok = Until(
            [&] {
                // The old name must be gone first: a finished file beside a leftover of the
                // begin-only one does not count as a move.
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
        // The new name travels as the message of the success, for a caller that wants to print it.
        return ::testing::AssertionSuccess() << now;
    }

    ::testing::AssertionResult LivePlaying() {
        // The device layer may not exist yet on the first polls, hence the null check ahead of
        // IsOnline. The login is waited for separately from the picture so that a failure says
        // which of the two did not happen.
        if (!Until([&] { return host_.devices() && host_.devices()->IsOnline(dev_id_); }))
            return ::testing::AssertionFailure() << "the camera did not log in";
        if (!Until([&] { return pane().state == kVideoStarted; }))
            return ::testing::AssertionFailure() << "pane 1 does not play: state " << pane().state;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult StartRecording(std::string* path) {
        // The recording flag alone proves only that the button worked. Recorded then waits for
        // three seconds of pictures in the file, so that later steps end a recording with content.
        if (!Click(PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)) ||
            !Until([&] { return pane().recording; }))
            return ::testing::AssertionFailure() << "the record button did not start a recording";
        return Recorded(kLiveWidth, kRecordedMs, path);
    }
    ::testing::AssertionResult Snapshot() {
        // Counted before the click, since the wait wants exactly one more picture than there was:
        // from 2 it must reach 3, and a click that wrote two would time out.
        const size_t before = NamedFiles(home_.pictures, ".jpg").size();
        if (!Click(PaneButton(liveview::CVideoPViewDlg::IDC_CAPTURE)) ||
            !Until([&] { return NamedFiles(home_.pictures, ".jpg").size() == before + 1; }))
            return ::testing::AssertionFailure() << "the capture button wrote no picture";
        return ::testing::AssertionSuccess();
    }
    // A point on the text of a tree row (beside it a press starts a band).
    QPoint OnLabel(const QModelIndex& item) {
        // The point lies 12 pixels past the icon's width: with a row starting at x = 40 and an
        // icon 16 wide, x = 68.
        const QRect r = tree().tree()->visualRect(item);
        return QPoint(r.left() + tree().tree()->iconSize().width() + 12, r.center().y());
    }
    // The camera's channel chosen in the tree, searched for today, played and clipped.
    ::testing::AssertionResult StartClip(std::string* path) {
        ::testing::AssertionResult played = PlayBack();
        if (!played) return played;
        ::testing::AssertionResult clipped = ClickClip();
        if (!clipped) return clipped;
        // The clip's state is checked before its file, so a button that did nothing is reported as
        // such and not as a missing recording.
        if (!Until([&] { return pb().Tools().clip_on; }))
            return ::testing::AssertionFailure() << "the clip button did not start a clip";
        return Recorded(kRecordedWidth, kRecordedMs, path);
    }
    // The clip button clicked.
    ::testing::AssertionResult ClickClip() {
        // Click refuses a disabled button at once, so the wait for it to be enabled has to come
        // first.
        if (!Until([&] { return PlaybackButton(playback::kToolClip)->isEnabled(); }) ||
            !Click(PlaybackButton(playback::kToolClip)))
            return ::testing::AssertionFailure() << "the clip button could not be clicked";
        return ::testing::AssertionSuccess();
    }
    // The camera's channel chosen in the tree, searched for today and played.
    ::testing::AssertionResult PlayBack() {
        ::testing::AssertionResult mode = Mode(1);
        if (!mode) return mode;
        // The camera must already be in the tree with at least one channel; RunSession makes sure
        // of the login with LivePlaying before it gets here.
        devtree::TreeNode* device = tree().model().FindDevice(dev_id_);
        CXTreeCtrl* t = tree().tree();
        t->expandAll();  // the area and the device opened, as the user opens them first
        const QModelIndex channel = tree().ItemOf(device->children.at(0).get());
        // The row has no valid rectangle until the tree has laid it out, and a click computed
        // before that would land elsewhere. The chosen channel is then confirmed in the model,
        // because the search below works on the tree's current node.
        if (!Until([&] { return t->visualRect(channel).isValid(); }) ||
            !xtest::click(t->viewport(), OnLabel(channel)) ||
            !Until([&] { return tree().model().current() == device->children.at(0).get(); }))
            return ::testing::AssertionFailure() << "the channel could not be chosen";
        // At least one span on the first pane's time line is the sign that the search found
        // something; without it there is nothing to play. The failure text gives both the pane's
        // channel and the tree's, to show whether the choice reached the pane.
        if (!Click(host_.search_bar()->item(playback::CLeftPlayBackBar::IDC_SEARCH)) ||
            !Until([&] { return pb().time_line().GetSpanCount(0) >= 1; }))
            return ::testing::AssertionFailure()
                   << "the search found no recording: pane 1 shows channel "
                   << pb().pane(0).ChannelID << ", the tree's current "
                   << (tree().model().current() ? tree().model().current()->id : 0) << "; "
                   << pb().pane(0).message;
        return PlayPane();
    }
    // The play button of the selected pane, its playback shown.
    ::testing::AssertionResult PlayPane() {
        // The button is waited for because it may still be disabled when the search has just
        // ended. Success means that pane 0 reports Playing, not merely that the click went out.
        if (!Until([&] { return PlaybackButton(playback::kToolPlay)->isEnabled(); }) ||
            !Click(PlaybackButton(playback::kToolPlay)) ||
            !Until([&] { return pb().pane(0).play == playback::PlayState::Playing; }))
            return ::testing::AssertionFailure() << "the play button did not play";
        return ::testing::AssertionSuccess();
    }
    // What the notice pop-up says now, as read (NoticeAsRead): its text for a text notice, ""
    // else.
    std::string NoticeText() {
        // A missing pop-up and a notice of another type both give "", so Told can poll this before
        // any notice has come.
        CDlgInfo* n = host_.notice();
        if (!n || n->InfoType() != 0) return "";
        return NoticeAsRead(n->item(CDlgInfo::IDC_TEXT)->property("text").toString().toStdString());
    }
    // The notice pop-up comes with these words.
    ::testing::AssertionResult Told(const std::string& said) {
        // The words alone are not enough: the pop-up can hold a text while it is out of sight, so
        // some of it must have slid into view too.
        if (!Until([&] { return NoticeText() == said && host_.notice()->Slider().shown() > 0; }))
            return ::testing::AssertionFailure()
                   << "no notice \"" << said << "\"; it says \"" << NoticeText() << "\"";
        return ::testing::AssertionSuccess();
    }
    // The tool bar's file button opens the file manager (a modal dialog): `steps` run in it
    // once it shows, and it is closed by its own button afterwards.
    ::testing::AssertionResult InFileManager(
        const std::function<::testing::AssertionResult(QWidget* dialog)>& steps) {
        ::testing::AssertionResult result = ::testing::AssertionFailure() << "it never opened";
        bool closed = false;
        // Set up before the click on the file button. The steps then run inside the timer's
        // callback, within the dialog's own loop, and can use waits and clicks there as usual.
        ModalAnswer answer([&](QWidget* dialog) {
            if (!QTest::qWaitForWindowExposed(dialog)) return false;
            result = steps(dialog);
            // Closed whether or not the steps succeeded; a dialog left open would block the steps
            // after it and the program's exit.
            closed = Click(FindItem(dialog, ui::IDCANCEL)) &&
                     Until([&] { return !dialog->isVisible(); });
            return true;
        });
        // The limit covers everything done in the dialog, not just its opening. RunSession's steps
        // wait up to 120000 ms for each of two downloads, 240000 together, which fits into these
        // 300000.
        if (!Click(host_.tool_bar()->item(CToolBarDlg::IDC_FILES)) ||
            !Until([&] { return answer.done(); }, 300000))
            return ::testing::AssertionFailure() << "the file manager did not open";
        // Reported ahead of the steps' own result, which is lost in this case.
        if (!closed) return ::testing::AssertionFailure() << "the file manager did not close";
        return result;
    }
    // A control of a window by its id.
    static QWidget* FindItem(QWidget* window, int id) {
        // An unset property converts to 0, so without isValid a search for id 0 would match the
        // first widget that has no id. No match gives null, which Click turns into false.
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->property("ctrl_id").isValid() && w->property("ctrl_id").toInt() == id) return w;
        return nullptr;
    }
    // The pane's record downloaded by its download dialog, until it is under way.
    ::testing::AssertionResult StartDownload() {
        if (!Click(PlaybackButton(playback::kToolDownload)))
            return ::testing::AssertionFailure() << "no download button";
        playback::CRecFileDownDlg& dlg = playback().download_dialog(0);
        CCheckListCtrl* list = dlg.list();
        // The dialog can be visible before its list is filled, so both are waited for.
        if (!Until([&] { return dlg.widget()->isVisible() && list->rowCount() >= 1; }))
            return ::testing::AssertionFailure() << "the download dialog showed no record";
        // The window must be exposed on the X server before a real click can reach it. The tick is
        // read back from the list because starting needs a chosen record.
        if (!QTest::qWaitForWindowExposed(dlg.widget()) ||
            !xtest::click(list->viewport(), list->visualItemRect(list->item(0, 0)).center()) ||
            !Until([&] { return list->GetCheck(0); }))
            return ::testing::AssertionFailure() << "the record could not be ticked";
        // A percentage in the first row's state column is what counts as under way; the click on
        // start alone would not show that data is coming.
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
        // Button 3 is the right mouse button in X. Pointer move and click go out as one command,
        // so the press falls on the camera's label.
        if (!xtest::xdo_received(xtest::move_to(t->viewport(), at) << "click"
                                                                   << "3",
                                 1))
            return ::testing::AssertionFailure() << "no right click";
        QMenu* menu = nullptr;
        // The menu opens some time after the click, so it is fetched inside the polled condition;
        // a popup that is not a QMenu casts to null and the wait goes on.
        if (!Until(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }))
            return ::testing::AssertionFailure() << "the right click opened no menu";
        // Entries are matched by the command number in their data, not by their text, so the
        // language does not matter. A disabled entry is passed over and ends in the "no entry"
        // failure.
        for (QAction* a : menu->actions())
            if (a->data().toInt() == command && a->isEnabled())
                return xtest::click(menu, menu->actionGeometry(a).center())
                           ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << "the entry was not clicked";
        return ::testing::AssertionFailure() << "the menu has no entry " << command;
    }
    // OK to the exit question of the window manager's close.
    ::testing::AssertionResult Exit() {
        // Must exist before the close message goes out, as the question comes up while the wait
        // below runs the event loop.
        ModalAnswer ok([](QWidget* box) { return TypeInto(box, {"key:Return"}); });
        QWidget* frame = host_.frame()->widget();
        if (!CloseAsTheWindowManager(frame) || !Until([&] { return !frame->isVisible(); }))
            return ::testing::AssertionFailure() << "the frame did not close";
        // A frame that closed without its question having been answered is a failure too.
        return ok.ok() ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "the question was not answered";
    }
    ::testing::AssertionResult UserLogOut() {
        // Unlike in Exit no answer is prepared: the frame is expected to go without a question.
        QWidget* frame = host_.frame()->widget();
        if (!Click(host_.tool_bar()->item(CToolBarDlg::IDC_SWITCH_USER)) ||
            !Until([&] { return !frame->isVisible(); }))
            return ::testing::AssertionFailure() << "the user icon did not close the frame";
        return ::testing::AssertionSuccess();
    }

private:
    // Host and home are held by reference and must outlive the session; in RunSession the Program
    // owns the host and is declared first.
    SessionHost& host_;
    const Home& home_;
    int dev_id_;
};

// The file manager as the user works it, by real clicks on its controls.
class FileManagerView {
public:
    explicit FileManagerView(QWidget* dialog) : dialog_(dialog) {}
    QWidget* Item(int id) const { return Session::FindItem(dialog_, id); }
    QTableView* List() const { return static_cast<QTableView*>(Item(files::IDC_FM_LIST)); }
    files::CFileListModel& Model() const {
        return *static_cast<files::CFileListModel*>(List()->model());
    }
    std::string Status() const {
        return Item(files::IDC_FM_STATUS)->property("text").toString().toStdString();
    }
    std::string State(int row) const { return Model().Text(row, Model().StateColumn()); }

    // The camera's first channel in the device box, records or pictures of today searched.
    ::testing::AssertionResult Search(int type) {
        // The type number is also the entry's index in this box, so the constants passed in must
        // follow the order of its list.
        auto* combo = static_cast<QComboBox*>(Item(files::IDC_FM_FILE_TYPE));
        if (combo->currentIndex() != type) {
            QAbstractItemView* view = combo->view();
            if (!Session::Click(combo) || !Wait([&] { return view->isVisible(); }))
                return ::testing::AssertionFailure() << "the file type list did not open";
            // Measured only once the popup shows, when its rows have their places.
            const QRect at = view->visualRect(combo->model()->index(type, 0));
            // Waits for the popup to close as well as for the choice, since an open popup would
            // catch the next click.
            if (!xtest::click(view->viewport(), at.center()) ||
                !Wait([&] { return combo->currentIndex() == type && !view->isVisible(); }))
                return ::testing::AssertionFailure() << "the file type was not chosen";
        }
        auto* box = static_cast<CDeviceComboTree*>(Item(files::IDC_FM_DEVICE));
        auto* field = box->findChild<QLineEdit*>();
        if (!field || !xtest::click(field, field->rect().center()) ||
            !Wait([&] { return box->DropWindow()->isVisible(); }))
            return ::testing::AssertionFailure() << "the device box did not open";
        QTreeWidget* tree = box->Tree();
        // Takes the first child of the first top-level entry, so the camera under test has to be
        // the first device listed.
        QTreeWidgetItem* channel =
            tree->topLevelItem(0) ? tree->topLevelItem(0)->child(0) : nullptr;
        if (!channel) return ::testing::AssertionFailure() << "the device box lists no channel";
        const QRect at = tree->visualItemRect(channel);
        if (!xtest::click(tree->viewport(), QPoint(at.left() + 20, at.center().y())) ||
            !Wait([&] { return !box->DropWindow()->isVisible(); }))
            return ::testing::AssertionFailure() << "the channel was not picked";
        QWidget* stop = Item(files::IDC_FM_STOP);
        // Rows can appear while the search still runs; the stop button going disabled marks its
        // end. A search without results runs into the time limit and is reported as having found
        // nothing.
        if (!Session::Click(Item(ui::IDOK)) ||
            !Wait([&] { return Model().rows() > 0 && !stop->isEnabled(); }))
            return ::testing::AssertionFailure() << "the search found nothing: " << Status();
        return ::testing::AssertionSuccess();
    }
    // The first row whose item `pick` takes.
    template <class Pick>
    int RowWhere(Pick pick) const {
        // In list order, with -1 when nothing matches. Download accepts that -1 and reports it, so
        // a caller can pass the result on unchecked.
        for (int r = 0; r < Model().rows(); ++r)
            if (pick(Model().row(r))) return r;
        return -1;
    }
    // A row ticked by its box and downloaded by the Download button.
    ::testing::AssertionResult Download(int row) {
        if (row < 0) return ::testing::AssertionFailure() << "no such row";
        const QRect box = List()->visualRect(Model().index(row, 0));
        // A row that is already ticked is left alone, because a click on its box would untick it.
        // The point is 10 pixels into the first column, where the box is.
        if (!Model().row(row).checked &&
            (!xtest::click(List()->viewport(), QPoint(box.left() + 10, box.center().y())) ||
             !Wait([&] { return Model().row(row).checked; })))
            return ::testing::AssertionFailure() << "the row could not be ticked";
        // Returns as soon as the button is clicked. The caller waits for the end itself, as
        // RunSession does by comparing Status() with the text for one finished download.
        if (!Session::Click(Item(files::IDC_FM_DOWNLOAD)))
            return ::testing::AssertionFailure() << "the download button could not be clicked";
        return ::testing::AssertionSuccess();
    }
    // The same wait as Session::Until, static here so that the view needs no session.
    static bool Wait(const std::function<bool()>& done, int ms = 30000) {
        return QTest::qWaitFor(done, base::testing::scaled_ms(ms));
    }

private:
    // Not owned: the view may be used only while the dialog exists, which is why RunSession makes
    // it inside the steps given to InFileManager.
    QWidget* dialog_;
};

// The program started as its main starts it (its folders, log, libraries' logs, settings,
// locale, toolkit, host and lifecycle), the first run's registration typed into its dialog.
// `prepare` runs before the lifecycle starts (the settings are read by then).
class Program {
public:
    explicit Program(const Home& home) : home_(home) {}
    ::testing::AssertionResult Start(const std::function<void()>& prepare = {}) {
        // home_ is not passed in, so the process must already run with the environment that
        // Home::Environment lists for this home.
        folders_ = app::ResolveAppFolders();
        std::string error;
        if (!app::MakeAppFolders(folders_, error)) return ::testing::AssertionFailure() << error;
        // Set before the settings are read, so that what is logged from here on lands in the state
        // folder, where Log() reads debug.log.
        LogTool::SetLogFolder(folders_.state.c_str());
        app::InstallLibraryLogs(folders_.state);
        // The language comes from the settings, so they are read before the locale below is made
        // from them.
        AppConfig().InitPath();
        locale_.emplace(ToolkitLocale(AppConfig().Language));
        // QApplication keeps references to argc and argv as long as it lives, so they are static
        // and not locals of this call.
        static int argc = 1;
        static char name[] = "oculant";
        static char* argv[] = {name, nullptr};
        static QApplication* qt = new QApplication(argc, argv);  // never destroyed, as the X tests'
        (void)qt;
        // On Unix the QApplication constructor sets the process locale from the environment
        // itself, so this step has to follow it.
        locale_->Take();
        if (prepare) prepare();
        host_ = std::make_unique<SessionHost>(folders_, home_.marks);
        life_ = std::make_unique<app::AppLifecycle>(*host_);
        // Host and lifecycle refer to each other: the lifecycle takes the host when it is made,
        // and the host learns of the lifecycle here, before Start needs either.
        host_->set_lifecycle(life_.get());
        // Start returns only after the dialog has been dealt with, so the answer must be waiting
        // beforehand. It types the name, the password and the password again, with Tab between the
        // fields, and Return to accept.
        ModalAnswer registration([](QWidget* dlg) {
            return TypeInto(dlg,
                            {"admin", "key:Tab", kPassword, "key:Tab", kPassword, "key:Return"});
        });
        started_ = life_->Start();
        if (started_ != app::StartResult::Started)
            return ::testing::AssertionFailure() << "the start ended with " << int(started_);
        // A start that went through without asking for a registration fails here, so each session
        // needs a home where no user is registered yet.
        if (!registration.ok()) return ::testing::AssertionFailure() << "no registration typed";
        return ::testing::AssertionSuccess();
    }
    // Needs an earlier Start that got as far as making the lifecycle. The start's result is handed
    // on, and RunSession expects 0 back.
    int Shutdown() { return life_->Shutdown(started_); }
    SessionHost& host() { return *host_; }
    const app::AppFolders& folders() const { return folders_; }
    std::string Log() const { return ReadFile(folders_.state + "/debug.log"); }

private:
    const Home& home_;
    app::AppFolders folders_;
    std::optional<ui::ProgramLocale> locale_;
    std::unique_ptr<SessionHost> host_;
    // Declared after host_ and therefore destroyed before it, as the lifecycle holds a reference
    // to the host.
    std::unique_ptr<app::AppLifecycle> life_;
    app::StartResult started_ = app::StartResult::Cancelled;
};

}  // namespace fileends
