/*
 * Runs the control's main window: it lays out the child panels for the current play type, starts
 * and stops plays, takes pictures, records, and seeks in remote playback. Tool bar clicks become
 * jobs on one ordered queue. A job copies or takes handles from Impl under its mutex, calls the
 * device library or the P2P client with the mutex released, and posts widget changes back to the
 * GUI thread. Direct-device streams are numbers and P2P plays are pointers; zero or null means
 * there is none. GUI timers drive the recording counters and the playback position.
 */
#include "main_dlg.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <thread>
#include <vector>

#include "base/name_claim.h"
#include "base/ordered_worker.h"
#include "base/secret_wipe.h"
#include "base/text_cut.h"
#include "capture_names.h"
#include "main_layout.h"
#include "main_playback.h"
#include "p2p_calls.h"
#include "quorin.h"
#include "tool_dlgs.h"
#include "../playback/video_record_time_ctrl.h"
#include "view_dlgs.h"

extern char** environ;

namespace plugra {

namespace {

// The callback the play thread hands the device library: gives back its second value.
int keep_second(uint32_t, uint32_t b, uint32_t, uint32_t) { return int(b); }

// The steady clock does not jump when the system time is set, so the difference of two ticks is a
// true recording length.
uint64_t tick_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// 3725 seconds give "01:02:05". A negative count shows as zero, and the hours simply grow past two
// digits when they must.
std::string hms(long long seconds) {
    if (seconds < 0) seconds = 0;
    char t[32];
    snprintf(t, sizeof t, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return t;
}

// The result carries the password in plain text, so the caller has to wipe it once the device
// library has been given it, as PlayThread does right after Quorin_Open.
DirectOpenParam open_param(const AutoPlayValues& v, void* context, DirectOpenCallback cb) {
    DirectOpenParam p{};
    base::copy_text(p.address, sizeof p.address, v.address.c_str());
    p.rtsp_port = v.rtsp_port;
    base::copy_text(p.user, sizeof p.user, v.user.c_str());
    base::copy_text(p.password, sizeof p.password, v.password.c_str());
    p.flag_a = 1;
    p.flag_b = 1;
    p.http_port = uint16_t(v.http_port);
    p.context = context;
    p.callback = cb;
    return p;
}

void wipe(DirectOpenParam& p) { base::wipe(p.password, sizeof p.password); }

time_t make_local_time(const PlugraTime& t) {
    return MakeLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Together with make_local_time this lets callers add seconds to a calendar time: 23:59:59 plus 2
// becomes 00:00:01 of the next day, with no carrying by hand. The last field, which time_t cannot
// supply, is set to 0.
PlugraTime from_local(time_t v) {
    struct tm tm {};
    localtime_r(&v, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// The offset in force at this moment, in seconds east of UTC: 3600 where local time is one hour
// ahead. SeekTo sends it along with the range it asks for.
int utc_offset_s() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    return int(tm.tm_gmtoff);
}

}  // namespace

// Play state shared by the GUI thread and the tool bar's worker threads.
struct CMainDlg::Impl {
    // Held for short copies in and out, never across a call into the device library or the P2P
    // client. It is not recursive, so code that holds it must not call a method that locks it too,
    // such as SelectedPane or OwnPlays.
    mutable std::mutex mutex;  // guards every member below unless said otherwise
    HWND video_wnd = nullptr, selected_pane_wnd = nullptr, full_screen_wnd = nullptr,
         focus_pane_wnd = nullptr;
    int selected_pane = 0;
    // The single view's direct-device stream, 0 when there is none. Whoever closes it first takes
    // it out and stores 0 under the mutex, so that two threads do not close the same stream.
    uint32_t direct = 0;
    p2p_handle_t* local_file = nullptr;
    p2p_handle_t* remote = nullptr;
    p2p_handle_t* live = nullptr;  // the single view's live play
    bool playing = false;          // play type 2: a file is open
    // Stays 0 when the client could not tell the length; timer 0 then neither moves the slider nor
    // looks for the end of the file.
    int file_length_s = 0;
    std::array<p2p_handle_t*, 4> pane_live{};
    std::array<uint32_t, 4> pane_direct{};
    std::array<p2p_handle_t*, 4> pane_mix{};
    // Where each pane's direct-device stream shows now (its pane, or a full-screen window).
    std::array<HWND, 4> pane_shown_in{};
    // A key in this map is what makes a pane count as recording: PaneRecording and
    // AnyPaneRecording look at nothing else.
    std::map<int, uint64_t> record_tick;            // pane -> start tick (ms)
    std::map<int, std::string> pane_record;         // pane -> record path while recording
    std::map<int, p2p_handle_t*> pane_record_play;  // pane -> the P2P play it records
    std::map<int, int> stopped_channel;             // pane -> channel stopped with the stop button
    std::map<int, std::string> stopped_device;      // pane -> device stopped with the stop button
    std::string record_path;                        // single view's recording
    p2p_handle_t* record_play = nullptr;            // the P2P play the single view records
    int rec_h = 0, rec_m = 0, rec_s = 0;            // GUI thread (timers 2 and 3)
    int current_stream = 2;
    bool paused = false;
    bool play_flag = false, record_flag = false;
    bool show_channel = false;  // the channel's name on this main window's plays

    // Remote-playback clock.
    PlugraTime picked;
    PlugraTime record_start;
    int playing_index = -1;
    std::atomic<long long> elapsed{0};  // in seconds, or ms when elapsed_ms
    std::atomic<bool> elapsed_ms{false};
    std::atomic<long long> elapsed_s{0};
    std::array<uint8_t, 348> span{};
    bool seek_done = false;

    LayoutTable layout{};
    std::map<int, LayoutRect> placed;  // GUI thread: kind -> rectangle of the last placing

    // The tool bar's clicks (play, stop, capture, record, stop record) run here, one at a
    // time in click order: a stop never overtakes the play it stops.
    base::OrderedWorker clicks;
    // Other worker threads; joined when the main window goes.
    std::mutex threads_mutex;
    std::list<std::jthread> threads;
    // Set before the destructor stops anything. From then on PostToGui drops its work and
    // StartWorker starts no thread.
    std::atomic<bool> destroying{false};
    ui::Dialog* modal = nullptr;  // GUI thread: the modal view whose loop runs
};

CMainDlg::CMainDlg(CMainDlgOwner* owner, ui::Window* parent)
    : ui::Window(parent), impl_(std::make_unique<Impl>()), owner_(owner) {
    widget()->setObjectName("main201");
    // Promises Qt that each paint covers the whole widget, so Qt does not clear it first. on_paint
    // keeps the promise by filling the full rectangle.
    widget()->setAttribute(Qt::WA_OpaquePaintEvent);
    if (!parent) widget()->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
}

// The order matters. The flag goes up first so that no new work is accepted, then the click queue
// and the worker threads end, and the child windows go last because jobs on those threads still
// use them.
CMainDlg::~CMainDlg() {
    impl_->destroying.store(true);
    impl_->clicks.stop();
    std::list<std::jthread> threads;
    {
        std::lock_guard<std::mutex> g(impl_->threads_mutex);
        // The list is moved out so that the threads are joined without the lock. A StartWorker
        // call that waits for the lock then gets it, sees the flag and returns.
        threads.swap(impl_->threads);
    }
    threads.clear();  // each is asked to stop and joined
    playback_.reset();
    multi_view_.reset();
    top_tool_.reset();
    right_tool_.reset();
    left_tool_.reset();
    play_tool_.reset();
    live_view_.reset();
}

// Must come before InitWindow to take the place of the default panels, which InitWindow makes only
// when none are set.
void CMainDlg::SetPlayback(std::unique_ptr<CMainDlgPlayback> panels) {
    playback_ = std::move(panels);
}

// All the children are made before the first layout, because placing them reaches into the play
// tool's buttons and, for remote playback, into the playback panels. They start hidden, and
// LayoutChildren shows those the play type uses.
void CMainDlg::InitWindow() {
    if (!playback_) playback_ = MakePlaybackPanels(this);
    live_view_ = std::make_unique<CLiveViewDlg>(this, this);
    play_tool_ = std::make_unique<CPlayToolDlg>(this, this);
    left_tool_ = std::make_unique<CToolPanelDlg>(this, this, 206);
    right_tool_ = std::make_unique<CToolPanelDlg>(this, this, 207);
    top_tool_ = std::make_unique<CToolPanelDlg>(this, this, 205);
    multi_view_ = std::make_unique<CMultiScreenViewDlg>(this, this);
    for (ui::Window* w :
         std::initializer_list<ui::Window*>{live_view_.get(), play_tool_.get(), left_tool_.get(),
                                            right_tool_.get(), top_tool_.get(), multi_view_.get()})
        w->show(false);
    play_tool_->widget()->setObjectName("playtool203");
    multi_view_->widget()->setObjectName("multi279");
    play_tool_->OnInitDialog();
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // Each pane's stream starts out shown in the pane itself. MoveVideo searches these entries
        // by window, so a pane without a correct entry could not be moved to full screen.
        for (int i = 0; i < 4; ++i) impl_->pane_shown_in[size_t(i)] = multi_view_->PaneWnd(i);
    }
    if (playback_)
        if (ui::Window* cal = playback_->Child(0)) cal->show(true);
    LayoutChildren();
}

int CMainDlg::GetPlayType() const { return owner_->PlayType(); }

// Values can be null before InitWindow, and the playback kinds are present only when there are
// playback panels. Callers therefore check each window before using it.
std::map<int, ui::Window*> CMainDlg::ChildrenByKind() const {
    std::map<int, ui::Window*> m{
        {kKindLiveView, live_view_.get()}, {kKindTopTool, top_tool_.get()},
        {kKindLeftTool, left_tool_.get()}, {kKindRightTool, right_tool_.get()},
        {kKindPlayTool, play_tool_.get()}, {kKindMultiView, multi_view_.get()}};
    if (playback_)
        for (int k : {kKindTimeBar, kKindSlider, kKindPlaybackTools, kKindPlaybackTimeLine})
            m[k] = playback_->Child(k);
    return m;
}

// Everything is hidden first because Place only shows windows and never hides one: without this
// the panels of the previous play type would stay on the screen. The layout file is read again
// here, so a changed file takes effect with this call.
void CMainDlg::LayoutChildren() {
    for (auto& [kind, w] : ChildrenByKind())
        if (w) w->show(false);
    if (playback_)
        if (ui::Window* cal = playback_->Child(0)) cal->show(false);
    impl_->layout = ReadLayoutFile(owner_->ModuleFolder());
    Place(true);
}

// For a change of size alone: the layout already read is used again, and the buttons are left as
// they are.
void CMainDlg::PlaceChildren() { Place(false); }

// A kind that the last placing did not show gives an empty rectangle.
LayoutRect CMainDlg::PlacedRect(int kind) const {
    auto it = impl_->placed.find(kind);
    return it == impl_->placed.end() ? LayoutRect{} : it->second;
}

// Walks the layout entries in file order and places those that belong to the current play type.
// The width drives the scaling of each entry. with_buttons is true for a full layout, which also
// positions the buttons inside the panels and sets their state.
void CMainDlg::Place(bool with_buttons) {
    // A negative size from the owner is treated as 0.
    const int width = std::max(owner_->ControlWidth(), 0);
    const int height = std::max(owner_->ControlHeight(), 0);
    widget()->setGeometry(0, 0, width, height);
    widget()->show();
    const int type = GetPlayType();
    const int p2p = GetP2PType();
    auto children = ChildrenByKind();
    impl_->placed.clear();
    // Returns false when the kind has no window, so the conditions below skip the button work for
    // a panel that does not exist. A placed rectangle is remembered for PlacedRect.
    auto place = [&](int kind, const LayoutRect& r) {
        ui::Window* w = children[kind];
        if (!w) return false;
        w->widget()->setGeometry(r.left, r.top, r.width(), r.height());
        w->show(true);
        w->widget()->raise();  // the file's later entries lie above the earlier ones
        impl_->placed[kind] = r;
        return true;
    };
    for (const LayoutEntry& e : impl_->layout) {
        const int kind = e.id;
        LayoutRect r = EntryRect(e, width);
        switch (type) {
            case kPlayDirect:
            case kPlayP2PLive:
                // This range test relies on the kinds from the live view to the right tool having
                // consecutive numbers; a new kind numbered between them would be placed here as
                // well.
                if (kind >= kKindLiveView && kind <= kKindRightTool) {
                    // Placing the live view can change its size while a play runs in it, so this
                    // window's own play there is refreshed afterwards.
                    if (place(kind, r) && kind == kKindLiveView && owner_->PlayStarted() &&
                        p2p == P2P_TYPE_NEWP2P)
                        if (p2p_handle_t* own = OwnPlayIn(LiveVideoWnd()))
                            p2p_calls().RefreshHandle(own);
                } else if (kind == kKindPlayTool && place(kind, r) && with_buttons) {
                    play_tool_->PlaceButtons(r.width(), r.height());
                    ShowCurrentStream();
                }
                break;
            case kPlayLocalFile:
                if ((kind >= kKindLiveView && kind <= kKindRightTool) || kind == kKindSlider) {
                    place(kind, r);
                } else if (kind == kKindPlayTool) {
                    // The play tool sits lower for a local file, by 130 pixels at a width of 1920
                    // and in proportion at others: 65 pixels at 960.
                    const int down = width * 130 / 1920;
                    LayoutRect moved{r.left, r.top + down, r.right, r.bottom + down};
                    if (place(kind, moved) && with_buttons) {
                        // The buttons are placed before the delete button moves, because that one
                        // copies the position just given to the record button. A local file has
                        // neither recording nor a choice of stream, so those buttons are hidden.
                        play_tool_->PlaceButtons(r.width(), r.height());
                        for (int id : {kBtnRecord, kBtnStream2, kBtnStream1, kBtnStream0})
                            play_tool_->Button(id)->hide();
                        play_tool_->Button(kBtnDelete)->show();
                        play_tool_->Button(kBtnDelete)->move(play_tool_->Button(kBtnRecord)->pos());
                    }
                }
                break;
            case kPlayMulti:
                if (kind >= kKindTopTool && kind <= kKindRightTool) {
                    place(kind, r);
                } else if (kind == kKindPlayTool && place(kind, r) && with_buttons) {
                    play_tool_->PlaceButtons(r.width(), r.height());
                    ShowCurrentStream();
                } else if (kind == kKindMultiView) {
                    place(kind, r);
                }
                break;
            case kPlayRemote:
                if ((kind >= kKindLiveView && kind <= kKindRightTool) ||
                    kind == kKindPlaybackTimeLine) {
                    place(kind, r);
                } else if (kind == kKindPlaybackTools && place(kind, r) && with_buttons) {
                    playback_->PlacePlaybackButtons(r.width(), r.height());
                }
                break;
            default:
                break;
        }
    }
}

// The button of the stream now playing is disabled and the two others are enabled, so the only
// choices left are real changes. A stream number outside 0 to 2 leaves the buttons alone.
void CMainDlg::ShowCurrentStream() {
    if (!play_tool_) return;
    const int stream = owner_->CurrentStream();
    auto enable = [&](int id, bool on) { play_tool_->Button(id)->setEnabled(on); };
    switch (stream) {
        case 0:
            enable(kBtnStream0, false), enable(kBtnStream1, true), enable(kBtnStream2, true);
            break;
        case 1:
            enable(kBtnStream1, false), enable(kBtnStream2, true), enable(kBtnStream0, true);
            break;
        case 2:
            enable(kBtnStream2, false), enable(kBtnStream1, true), enable(kBtnStream0, true);
            break;
        default:
            break;
    }
}

void CMainDlg::on_paint(QPainter& painter) {
    if (GetPlayType() == kPlayMulti) OnEraseBackground();
    painter.fillRect(widget()->rect(), QColor(123, 123, 123));
}

// The four-pane view's background is erased: no pane counts as last clicked and the stream
// buttons wait for a pane to be picked. The buttons change after the paint, not within it.
void CMainDlg::OnEraseBackground() {
    SetFocusPaneWnd(nullptr);
    if (!play_tool_) return;
    bool enabled = false;
    for (int id : {kBtnStream2, kBtnStream1, kBtnStream0})
        enabled = enabled || play_tool_->Button(id)->isEnabled();
    // Once the three buttons are disabled nothing more is posted, so repeated paints do not keep
    // filling the GUI queue.
    if (enabled) PostToGui([this] { DisableStreamButtons(); });
}

void CMainDlg::on_size(int, int) {}

// Callable from worker threads. The function runs later, after the caller may have returned, so it
// must hold its data by value. It is dropped once the window is being destroyed.
void CMainDlg::PostToGui(std::function<void()> fn) {
    if (impl_->destroying.load()) return;
    ui::invoke_later(handle(), [fn = std::move(fn)](ui::Window&) { fn(); });
}

void CMainDlg::StartWorker(std::function<void(std::stop_token)> fn) {
    std::lock_guard<std::mutex> g(impl_->threads_mutex);
    // Tested under the lock that the destructor takes after raising the flag. A thread is thus
    // either refused here or already in the list the destructor joins; it cannot slip in between.
    if (impl_->destroying.load()) return;
    // Threads that ended are joined here, so the list stays short.
    impl_->threads.remove_if([](std::jthread& t) { return !t.joinable(); });
    impl_->threads.emplace_back(std::move(fn));
}

// Worker threads report by posting to this window; page events are passed on from here to the
// owner's window, while timeline picks and timers are handled on the spot.
intptr_t CMainDlg::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
        case kMsgClickBtnToPlay:
        case kMsgCaptureStatus:
        case kMsgPopDeleteDlg:
        case kMsgRecordFailed:
            // The control fires the page event on its own GUI thread.
            window::post(owner_->OwnerWindow(), msg, wparam, lparam);
            return 0;
        case kMsgTimePicked:
            // The picked time plays in the live view, so that becomes the video window before the
            // seek.
            SetVideoWnd(LiveVideoWnd());
            if (GetP2PType() == P2P_TYPE_NEWP2P) SeekToTimelinePick();
            return 0;
        case ui::WM_TIMER:
            OnTimer(int(wparam));
            return 0;
        default:
            return ui::Window::window_proc(msg, wparam, lparam);
    }
}

// ---- window handles ----

void CMainDlg::SetVideoWnd(HWND hwnd) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->video_wnd = hwnd;
}
void CMainDlg::SetSelectedPaneWnd(HWND hwnd) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->selected_pane_wnd = hwnd;
}
void CMainDlg::SetFullScreenWnd(HWND hwnd) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->full_screen_wnd = hwnd;
}
void CMainDlg::SetFocusPaneWnd(HWND hwnd) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->focus_pane_wnd = hwnd;
}
void CMainDlg::SetSelectedPane(int index) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    // An index outside 0 to 3 is ignored and the earlier selection stays, so the stored value can
    // always be used as an array index.
    if (index >= 0 && index < 4) impl_->selected_pane = index;
}
HWND CMainDlg::VideoWnd() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->video_wnd;
}
HWND CMainDlg::SelectedPaneWnd() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->selected_pane_wnd;
}
HWND CMainDlg::FullScreenWnd() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->full_screen_wnd;
}
int CMainDlg::SelectedPane() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->selected_pane;
}
// Null until InitWindow has made the live view; OwnPlayIn and OpenFullScreenOf accept that and do
// nothing.
HWND CMainDlg::LiveVideoWnd() const { return live_view_ ? live_view_->VideoWnd() : nullptr; }
HWND CMainDlg::PaneWnd(int index) const {
    return multi_view_ ? multi_view_->PaneWnd(index) : nullptr;
}

// ---- handles ----

#define PANE_OK(pane) ((pane) >= 0 && (pane) < 4)

int CMainDlg::DirectHandle() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    // The handle is unsigned inside and an int at this interface. Callers cast it back to
    // uint32_t, which restores the same bits even for a value above the int range.
    return int(impl_->direct);
}
void CMainDlg::SetDirectHandle(int handle) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->direct = uint32_t(handle);
}
int CMainDlg::PaneDirectHandle(int pane) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return PANE_OK(pane) ? int(impl_->pane_direct[size_t(pane)]) : 0;
}
void CMainDlg::SetPaneDirectHandle(int pane, int handle) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    if (!PANE_OK(pane)) return;
    impl_->pane_direct[size_t(pane)] = uint32_t(handle);
    // A newly set stream shows in its own pane again, so the record of where it shows goes back to
    // that pane whatever full-screen window it had before.
    if (multi_view_) impl_->pane_shown_in[size_t(pane)] = multi_view_->PaneWnd(pane);
}
p2p_handle_t* CMainDlg::PaneLiveHandle(int pane) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return PANE_OK(pane) ? impl_->pane_live[size_t(pane)] : nullptr;
}
// The lock ends with the inner block because ShowChannelOn takes the same mutex. The other P2P
// handle setters below are built the same way, and moving the call inside the block would deadlock
// them.
void CMainDlg::SetPaneLiveHandle(int pane, p2p_handle_t* h) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        if (!PANE_OK(pane)) return;
        impl_->pane_live[size_t(pane)] = h;
    }
    ShowChannelOn(h);
}
p2p_handle_t* CMainDlg::PaneMixHandle(int pane) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return PANE_OK(pane) ? impl_->pane_mix[size_t(pane)] : nullptr;
}
void CMainDlg::SetPaneMixHandle(int pane, p2p_handle_t* h) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        if (!PANE_OK(pane)) return;
        impl_->pane_mix[size_t(pane)] = h;
    }
    ShowChannelOn(h);
}
p2p_handle_t* CMainDlg::RemoteHandle() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->remote;
}
void CMainDlg::SetRemoteHandle(p2p_handle_t* h) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->remote = h;
    }
    ShowChannelOn(h);
}
p2p_handle_t* CMainDlg::LiveHandle() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->live;
}
void CMainDlg::SetLiveHandle(p2p_handle_t* h) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->live = h;
    }
    ShowChannelOn(h);
}

// A play's handle names its own window only: the interface answers for it whether `window`
// shows that play, and nothing about the client changes.
p2p_handle_t* CMainDlg::OwnPlayIn(HWND window) const {
    if (!window || GetP2PType() != P2P_TYPE_NEWP2P) return nullptr;
    // The handles are tried in the order OwnPlays lists them, single-view plays before panes, and
    // the first one that answers 0 is taken. Null means that the window shows none of this main
    // window's plays.
    for (p2p_handle_t* h : OwnPlays())
        if (p2p_calls().SetHwnd(h, window) == 0) return h;
    return nullptr;
}

// Returns a copy made under the lock, so that callers can go through it while calling the client
// with the mutex free. Empty slots are left out.
std::vector<p2p_handle_t*> CMainDlg::OwnPlays() const {
    std::vector<p2p_handle_t*> own;
    std::lock_guard<std::mutex> g(impl_->mutex);
    for (p2p_handle_t* h : {impl_->live, impl_->remote, impl_->local_file})
        if (h) own.push_back(h);
    for (size_t k = 0; k < 4; ++k)
        for (p2p_handle_t* h : {impl_->pane_live[k], impl_->pane_mix[k]})
            if (h) own.push_back(h);
    return own;
}

// The window that a picture, a recording, PTZ or a stream switch refers to: the selected pane in
// the four-pane view, otherwise the live view.
HWND CMainDlg::ViewWnd() const {
    return GetPlayType() == kPlayMulti ? SelectedPaneWnd() : LiveVideoWnd();
}

// Called for each new P2P play, since the setting made by SetShowChannel reaches only the plays
// that exist at that time. A null handle, as after a failed start, is ignored.
void CMainDlg::ShowChannelOn(p2p_handle_t* h) {
    bool show;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        show = impl_->show_channel;
    }
    // The client starts every play without the name.
    if (h && show && GetP2PType() == P2P_TYPE_NEWP2P) p2p_calls().SetShowChannel(h, 1);
}
bool CMainDlg::PaneRecording(int pane) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->record_tick.count(pane) > 0;
}
bool CMainDlg::AnyPaneRecording() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return !impl_->record_tick.empty();
}

// ---- tool bar states ----

void CMainDlg::SetPlayButtonPlaying(bool playing) {
    if (!play_tool_) return;
    if (playing)
        play_tool_->ShowPlayPlaying();
    else
        play_tool_->ShowPlayStopped();
    play_tool_->SetPlaying(playing);
}
void CMainDlg::SetRecordButtonRecording(bool recording) {
    if (!play_tool_) return;
    if (recording)
        play_tool_->ShowRecordOn();
    else
        play_tool_->ShowRecordIdle();
    play_tool_->SetRecording(recording);
}
void CMainDlg::EnablePlayButtons(bool enable) {
    if (play_tool_) play_tool_->EnableTriplet(enable);
}
void CMainDlg::DisableStreamButtons() {
    if (play_tool_) play_tool_->DisableStreamButtons();
}
void CMainDlg::SetStreamButtonsReady(int button_id) {
    if (play_tool_) play_tool_->SetStreamButtonReady(button_id, true);
}
void CMainDlg::SetPlayingFlag(bool playing) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->play_flag = playing;
}
void CMainDlg::SetRecordingFlag(bool recording) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->record_flag = recording;
}
bool CMainDlg::PlayingFlag() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->play_flag;
}
bool CMainDlg::RecordingFlag() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->record_flag;
}

void CMainDlg::StartTimer(int id, int ms) { set_timer(id, ms); }
void CMainDlg::StopTimer(int id) { kill_timer(id); }

// ---- moving pictures ----

void CMainDlg::MoveVideo(HWND from, HWND to) {
    // Three routes exist: the single device stream, a pane's device stream, and a P2P play. The
    // first two go by the stream's number, the last by asking the client which play shows in the
    // window.
    const int type = GetPlayType();
    if (type == kPlayDirect) {
        uint32_t h = uint32_t(DirectHandle());
        Quorin_SetWindow(h, to);
        Quorin_Refresh(h);
    } else if (type == kPlayMulti && owner_->MultiPlayType() == 0) {
        // The pane whose stream shows in `from` moves to `to`.
        uint32_t h = 0;
        {
            // The entry is changed to the new window in the same hold of the mutex, so that a
            // later move back finds the stream there. The library is called after the lock is
            // gone.
            std::lock_guard<std::mutex> g(impl_->mutex);
            for (size_t k = 0; k < 4; ++k)
                if (impl_->pane_shown_in[k] == from && impl_->pane_direct[k]) {
                    h = impl_->pane_direct[k];
                    impl_->pane_shown_in[k] = to;
                    break;
                }
        }
        if (h) {
            Quorin_SetWindow(h, to);
            Quorin_Refresh(h);
        }
    } else if (type == kPlayP2PLive || type == kPlayLocalFile || type == kPlayRemote ||
               type == kPlayMulti) {
        // The client is told the P2P type before it is used; the other methods that start or steer
        // a play do the same.
        p2p_calls().SetP2PType(GetP2PType());
        // This main window's play in `from` moves, by its own handle (which follows it).
        if (p2p_handle_t* own = OwnPlayIn(from); own && p2p_calls().SethWnd(own, from, to) == 0)
            p2p_calls().RefreshHandle(own);
    }
}

// The target window must have been stored before this call, with SetFullScreenWnd for the
// four-pane view or SetVideoWnd for the others.
void CMainDlg::AttachVideo(HWND from) {
    const int type = GetPlayType();
    HWND to = type == kPlayMulti ? FullScreenWnd() : VideoWnd();
    MoveVideo(from, to);
}

// The way back from AttachVideo. For device streams in panes the target is looked up by the window
// the stream shows in now, so it returns to its own pane even when another pane has been selected
// meanwhile.
void CMainDlg::RestoreVideo(HWND from) {
    const int type = GetPlayType();
    HWND to = type == kPlayMulti ? SelectedPaneWnd() : LiveVideoWnd();
    if (type == kPlayMulti && owner_->MultiPlayType() == 0) {
        // Back to the pane the stream came from.
        std::lock_guard<std::mutex> g(impl_->mutex);
        for (size_t k = 0; k < 4; ++k)
            if (impl_->pane_shown_in[k] == from && multi_view_) to = multi_view_->PaneWnd(int(k));
    }
    // Called with the mutex free, because MoveVideo locks it and then overwrites the entry that
    // the search above has read.
    MoveVideo(from, to);
}

void CMainDlg::OpenFullScreenOf(HWND source) {
    if (!source) return;
    // The dialog lives on the stack; that is enough because RunModal returns only after its loop
    // has ended.
    CFullScreenDlg dlg(this, source);
    RunModal(dlg);
}

void CMainDlg::OpenFullScreen() {
    // The four-pane view goes to full screen as a whole, with its four pane windows; the other
    // views take the single live window.
    if (GetPlayType() == kPlayMulti && multi_view_) {
        CFullScreen2x2 dlg(this, {PaneWnd(0), PaneWnd(1), PaneWnd(2), PaneWnd(3)});
        RunModal(dlg);
    } else {
        OpenFullScreenOf(LiveVideoWnd());
    }
}

// The owner knows while the loop runs: the main window is not destroyed inside it.
void CMainDlg::RunModal(ui::Dialog& dialog) {
    // The previous modal view is kept and put back afterwards, so a dialog opened from within
    // another leaves the outer one as the current one when it closes.
    ui::Dialog* outer = impl_->modal;
    impl_->modal = &dialog;
    owner_->ModalLoop(true);
    dialog.do_modal();
    impl_->modal = outer;
    owner_->ModalLoop(false);
}

bool CMainDlg::InModal() const { return impl_->modal != nullptr; }

// Cancels the innermost running dialog. Its loop then ends and RunModal restores the outer one.
void CMainDlg::CloseModal() {
    if (impl_->modal) impl_->modal->on_cancel();
}

// ---- stopping, PTZ, streams ----

void CMainDlg::StopAllPlay() {
    // Every running recording ends first, complete and under its final name.
    std::vector<int> panes;
    bool single;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // The pane numbers are copied first, because EndPaneRecording erases entries from this
        // same map and takes the mutex itself.
        for (const auto& [pane, tick] : impl_->record_tick) panes.push_back(pane);
        single = !impl_->record_path.empty();
    }
    // This has to come before the handles are cleared below: ending a device recording looks up
    // the stream's handle, and with 0 there the recorder would not be told to stop.
    for (int pane : panes) EndPaneRecording(pane);
    if (single) EndSingleRecording();
    uint32_t direct;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // The handle is taken and cleared in one hold of the mutex, so another thread that stops
        // the same stream finds 0 and does not close it a second time.
        direct = impl_->direct;
        impl_->direct = 0;
    }
    if (direct) Quorin_Close(direct);
    // The client is every page's: only this main window's plays stop, by their own handles,
    // each by its own kind whatever the P2P type is now.
    p2p_handle_t *file, *live;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        file = impl_->local_file;
        live = impl_->live;
        impl_->local_file = impl_->live = nullptr;
        impl_->playing = false;
    }
    end_play(KeptPlay::live, live);
    end_play(KeptPlay::file, file);
    // Each pane gives up all its handles at once under the lock and has its plays ended
    // afterwards, without the lock.
    for (int pane = 0; pane < 4; ++pane) {
        p2p_handle_t *live, *mix;
        uint32_t pd;
        {
            std::lock_guard<std::mutex> g(impl_->mutex);
            live = impl_->pane_live[size_t(pane)];
            mix = impl_->pane_mix[size_t(pane)];
            pd = impl_->pane_direct[size_t(pane)];
            impl_->pane_live[size_t(pane)] = nullptr;
            impl_->pane_mix[size_t(pane)] = nullptr;
            impl_->pane_direct[size_t(pane)] = 0;
        }
        end_play(KeptPlay::live, live);
        if (pd) Quorin_Close(pd);
        end_play(KeptPlay::mixed, mix);
    }
}

// Only the single live view and the four-pane view have a channel; the other play types give a
// null window and so false, and the callers then send nothing.
bool CMainDlg::ChannelOfView(int* channel, int* stream) const {
    const int type = GetPlayType();
    HWND w = type == kPlayP2PLive ? LiveVideoWnd()
             : type == kPlayMulti ? SelectedPaneWnd()
                                  : nullptr;
    return w && owner_->WindowChannel(w, channel, stream);
}

// PTZ and the stream switch go through this main window's play in the view (by its handle):
// without one nothing is sent.
void CMainDlg::PtzControl(int command) {
    p2p_calls().SetP2PType(GetP2PType());
    p2p_handle_t* global = owner_->P2PHandle();
    // Needs the newer P2P interface and a connected client. The play to act on is named by its own
    // handle, while the client's handle goes inside the parameters.
    if (GetP2PType() != P2P_TYPE_NEWP2P || !global) return;
    int channel = 0, stream = 0;
    if (!ChannelOfView(&channel, &stream)) return;
    p2p_handle_t* own = OwnPlayIn(ViewWnd());
    if (!own) return;
    p2p_play_param_t play{};
    play.handle = global;
    play.channel = channel;
    p2p_calls().PtzControl(own, &play, command);
}

void CMainDlg::SwitchStream(int stream) {
    if (stream == 1) p2p_calls().SetP2PType(GetP2PType());
    p2p_handle_t* global = owner_->P2PHandle();
    if (GetP2PType() != P2P_TYPE_NEWP2P || !global) return;
    int channel = 0, previous = 0;
    if (!ChannelOfView(&channel, &previous)) return;
    p2p_handle_t* own = OwnPlayIn(ViewWnd());
    if (!own) return;
    owner_->SetWindowStream(ViewWnd(), stream);
    p2p_play_param_t play{};
    play.handle = global;
    play.switch_channel = channel;
    play.switch_stream = stream;
    play.switch_previous = previous;
    // Only a switch the client has accepted changes the current stream, here and at the owner,
    // from where ShowCurrentStream later reads it.
    if (p2p_calls().SwitchStreamType(own, &play) != 0) return;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->current_stream = stream;
    }
    owner_->SetCurrentStream(stream);
}

void CMainDlg::SetShowChannel(int on) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // Stored before the P2P type is looked at, so the wish is kept even when no play can be
        // told now; ShowChannelOn applies it to later plays.
        impl_->show_channel = on != 0;
    }
    if (GetP2PType() != P2P_TYPE_NEWP2P) return;
    for (p2p_handle_t* h : OwnPlays()) p2p_calls().SetShowChannel(h, uint8_t(on ? 1 : 0));
}

void CMainDlg::ResizeMultiView(int width, int height) {
    if (GetPlayType() != kPlayMulti || !multi_view_) return;
    multi_view_->widget()->resize(width, height);
    multi_view_->widget()->update();
}

// The length is asked from the client at each seek and the percentage taken of it, rounded down:
// 50 percent of 3601 seconds is second 1800. The product is formed in 64 bits so that a long file
// cannot overflow it.
void CMainDlg::SeekLocalFile(int percent) {
    p2p_handle_t* file;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        file = impl_->local_file;
    }
    if (GetP2PType() != P2P_TYPE_NEWP2P || !file) return;
    p2p_play_param_t play{};
    play.handle = owner_->P2PHandle();
    p2p_calls().GetLocalFileTotalTime(file, &play);
    play.file_seek_s = int32_t(int64_t(percent) * play.file_length_s / 100);
    p2p_calls().SetLocalPlayTime(file, &play);
}

void CMainDlg::OpenStorageFolder() {
    const StoragePlace storage = owner_->StorageFolder();
    const std::string& folder = storage.files;
    // Only an absolute path is handed on; an empty or relative one is dropped silently.
    if (folder.empty() || folder[0] != '/') return;
    // The folder goes to the desktop's opener as one argument, never through a shell.
    const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
    pid_t pid;
    // The child has to be waited for, or it would remain as a zombie after it ends. A worker
    // thread does the waiting so that the GUI does not block.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
        StartWorker([pid](std::stop_token) { waitpid(pid, nullptr, 0); });
}

// Goes through this window's own queue; window_proc then passes the message on to the owner's
// window.
void CMainDlg::RequestDelete() { post_message(kMsgPopDeleteDlg); }

// ---- worker threads ----

void CMainDlg::StartPlayThread() {
    impl_->clicks.post([this](std::stop_token) { PlayThread(); });
}
void CMainDlg::StartStopThread() {
    impl_->clicks.post([this](std::stop_token) { StopThread(); });
}
void CMainDlg::StartCapture() {
    // For views fed by the P2P client no job is queued while the client reports play state 0. The
    // direct view and device panes do not use the client, so they skip this test.
    p2p_handle_t* global = owner_->P2PHandle();
    if (GetP2PType() == P2P_TYPE_NEWP2P && global && GetPlayType() != kPlayDirect &&
        !(GetPlayType() == kPlayMulti && owner_->MultiPlayType() == 0) &&
        p2p_calls().GetPlayState(global) == 0)
        return;
    impl_->clicks.post([this](std::stop_token) { CaptureThread(); });
}
void CMainDlg::StartRecordThread() {
    impl_->clicks.post([this](std::stop_token) { RecordThread(); });
}
void CMainDlg::StartStopRecordThread() {
    impl_->clicks.post([this](std::stop_token) { StopRecordThread(); });
}
// True once no click job is waiting or running.
bool CMainDlg::ClicksDone() const { return impl_->clicks.idle(); }

// Runs as a click job. The page is told of the click first, before the outcome is known. Each play
// type then has its own way to start, and local files and remote playback continue an existing
// play instead of opening a new one.
void CMainDlg::PlayThread() {
    post_message(kMsgClickBtnToPlay, 0);
    const int type = GetPlayType();
    const int p2p = GetP2PType();
    p2p_handle_t* global = owner_->P2PHandle();
    switch (type) {
        case kPlayDirect: {
            uint32_t old;
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                old = impl_->direct;
                impl_->direct = 0;
            }
            // The earlier stream is closed before the new one is opened, so a second press of the
            // button does not leave two streams to the device.
            if (old) Quorin_Close(old);
            DirectOpenParam p = open_param(owner_->AutoPlay(), this, keep_second);
            uint32_t h = Quorin_Open(&p, 0);
            // The password is needed no longer than the open call, so its copy is cleared straight
            // away, whether the open succeeded or not.
            wipe(p);
            HWND video = VideoWnd();
            if (h) Quorin_SetWindow(h, video);
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                impl_->direct = h;
            }
            // The buttons and the video area may be touched on the GUI thread only. The handle is
            // captured by value, because this function has usually ended by the time the posted
            // one runs.
            PostToGui([this, h] {
                SetPlayButtonPlaying(h != 0);
                if (!h) {
                    EnablePlayButtons(false);
                    if (live_view_) live_view_->FillVideo();
                }
            });
            // A device that cannot be opened is told to the page as a failed start.
            if (!h) window::post(owner_->OwnerWindow(), kMsgPlayStatus, uintptr_t(-2), 0);
            break;
        }
        case kPlayP2PLive:
            owner_->StartLivePlay();
            break;
        case kPlayLocalFile: {
            p2p_calls().SetP2PType(p2p);
            bool open;
            p2p_handle_t* file;
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                open = impl_->playing;
                file = impl_->local_file;
            }
            // A file that is already open is not opened again. The client gets play control 2, the
            // counterpart of the control 1 that StopLocalFile sends.
            if (open) {
                PostToGui([this] { play_tool_->Button(kBtnFullScreen)->setEnabled(true); });
                if (p2p == P2P_TYPE_NEWP2P && file) {
                    p2p_play_param_t play{};
                    play.handle = global;
                    play.play_control = 2;
                    p2p_calls().PlaybackCtrl(file, &play);
                }
                break;
            }
            OpenLocalFile(p2p, global, owner_->LocalRecordFile());
            break;
        }
        case kPlayMulti:
            PlayPane(p2p, global);
            break;
        case kPlayRemote: {
            p2p_calls().SetP2PType(p2p);
            bool paused;
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                paused = impl_->paused;
                // Each press flips the flag: the first finds false, stores true and sends control
                // 2, the next finds true, stores false and sends control 1.
                impl_->paused = !paused;
            }
            p2p_play_param_t play{};
            play.handle = global;
            play.play_control = paused ? 1 : 2;
            // This main window's own remote playback, by its handle.
            if (p2p_handle_t* remote = RemoteHandle(); p2p == P2P_TYPE_NEWP2P && remote)
                p2p_calls().PlaybackCtrl(remote, &play);
            break;
        }
        default:
            break;
    }
}

// Opens a local record file in the video window (closing the one open), shows its length
// and starts timer 0 for its position. Worker thread.
void CMainDlg::OpenLocalFile(int p2p, p2p_handle_t* global, const std::string& path) {
    p2p_handle_t* file;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        file = impl_->local_file;
        // The old handle is taken out before it is ended, so timer 0 and the other readers of it
        // find null and not a play that is going away.
        impl_->local_file = nullptr;
        impl_->playing = false;
    }
    end_play(KeptPlay::file, file);  // whatever the P2P type is now
    p2p_calls().SetP2PType(p2p);
    p2p_play_param_t play{};
    play.handle = global;
    play.file_window = VideoWnd();
    play.file_path = play.file_path2 = path;
    int err = 0;
    file = p2p == P2P_TYPE_NEWP2P ? p2p_calls().OpenRecFile(&play, &err) : nullptr;
    int length = 0;
    // When the client cannot tell the length it stays 0 and the file still plays, but without a
    // moving slider.
    if (p2p == P2P_TYPE_NEWP2P && file && p2p_calls().GetLocalFileTotalTime(file, &play) == 0)
        length = play.file_length_s;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->local_file = file;
        impl_->playing = file != nullptr;
        impl_->file_length_s = length;
    }
    ShowChannelOn(file);
    // The results are captured by value for the GUI thread. Timer 0 starts only for a file that
    // opened, and at 50 ms it keeps the position display close to the picture.
    PostToGui([this, length, ok = file != nullptr] {
        play_tool_->SetPlaying(ok);
        SetPlayingFlag(ok);
        if (ok) play_tool_->ShowPlayPlaying();
        play_tool_->Button(kBtnCapture)->setEnabled(ok);
        play_tool_->Button(kBtnFullScreen)->setEnabled(ok);
        if (playback_) playback_->SetLengthText(hms(length));
        if (ok) StartTimer(0, 50);
    });
}

void CMainDlg::PlayLocalFile(std::string path) {
    // The video window is set here, before the thread starts, because OpenLocalFile reads it for
    // the play's target.
    SetVideoWnd(LiveVideoWnd());
    const int p2p = GetP2PType();
    p2p_handle_t* global = owner_->P2PHandle();
    p2p_calls().SetP2PType(p2p);
    StartWorker([this, p2p, global, path = std::move(path)](std::stop_token) {
        OpenLocalFile(p2p, global, path);
    });
}

void CMainDlg::CloseLocalFile() {
    p2p_handle_t* file;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        file = impl_->local_file;
        impl_->local_file = nullptr;
        impl_->playing = false;
        impl_->file_length_s = 0;
    }
    // With no file open the widgets are left alone, so a call when nothing plays has no effect on
    // another play's display. What follows changes widgets and a timer directly, so this method
    // belongs on the GUI thread.
    if (!file) return;
    end_play(KeptPlay::file, file);  // whatever the P2P type is now
    StopTimer(0);
    if (playback_) {
        playback_->SetPositionText("00:00:00");
        playback_->SetSliderPos(0);
    }
    play_tool_->SetPlaying(false);
    SetPlayingFlag(false);
    EnablePlayButtons(false);
    play_tool_->Button(kBtnPlay)->repaint();
}

p2p_handle_t* CMainDlg::LocalFileHandle() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->local_file;
}

void CMainDlg::PlayPane(int p2p, p2p_handle_t* global) {
    // The multi-play type decides the source: 0 means device streams, for which only the button
    // changes here, 1 means combined plays found by device, and other values mean plays found by
    // channel.
    const int multi = owner_->MultiPlayType();
    const int pane = SelectedPane();
    HWND pane_wnd = PaneWnd(pane);
    bool started = multi == 0;
    // The pane's own combined play stops (by its handle: the client's current window may be
    // another page's), whatever the P2P type is now.
    auto stop_mix = [&] {
        p2p_handle_t* mix = PaneMixHandle(pane);
        end_play(KeptPlay::mixed, mix);
        if (mix) SetPaneMixHandle(pane, nullptr);
    };
    if (multi == 1) {
        stop_mix();
        std::string device;
        {
            std::lock_guard<std::mutex> g(impl_->mutex);
            for (auto& [k, d] : impl_->stopped_device)
                if (k != pane) return;
            auto it = impl_->stopped_device.find(pane);
            if (it != impl_->stopped_device.end()) device = it->second;
        }
        // A device that has come up in a pane since it was stopped is not started a second time.
        if (!device.empty() && owner_->DeviceInPanes(device)) return;
        p2p_play_param_t play{};
        play.handle = global;
        int id = 0, stream = 0, total = 0;
        owner_->MixingParams(&id, &stream, &total);
        play.mix_channel_id = id;
        play.mix_stream_id = stream;
        play.mix_total_channels = total;
        play.mix_window = play.live_window = pane_wnd;
        p2p_calls().SetP2PType(p2p);
        int err = 0;
        p2p_handle_t* h = p2p_calls().MixingRealPlayStart(&play, &err);
        SetPaneMixHandle(pane, h);
        if (p2p == P2P_TYPE_NEWP2P && err != 0) return;
        started = true;
    } else if (multi != 0) {
        stop_mix();
        int channel = -1;
        {
            std::lock_guard<std::mutex> g(impl_->mutex);
            for (auto& [k, c] : impl_->stopped_channel)
                if (k != pane) return;
            auto it = impl_->stopped_channel.find(pane);
            if (it != impl_->stopped_channel.end()) channel = it->second;
        }
        if (channel >= 0 && owner_->ChannelInPanes(channel)) return;
        p2p_play_param_t play{};
        play.handle = global;
        play.live_window = play.mix_window = pane_wnd;
        play.live_flag = 1;
        play.pane = pane;
        // A kept channel 3 is sent as 2; no kept channel (-1) and channel 0 are both sent as 0.
        play.channel = channel <= 0 ? 0 : channel - 1;  // the map keeps channels from 1
        play.quality = owner_->CurrentStream();
        p2p_calls().SetP2PType(p2p);
        int err = 0;
        p2p_handle_t* h = p2p_calls().MixingRealPlayStart(&play, &err);
        SetPaneLiveHandle(pane, h);
        if (p2p == P2P_TYPE_NEWP2P && err != 0) return;
        // Puts back the pane's entry at the owner, which EndPaneLive removed when the pane was
        // stopped.
        if (channel >= 0) owner_->SetPaneChannel(pane, channel);
        started = true;
    }
    if (started) PostToGui([this] { SetPlayButtonPlaying(true); });
}

// The stop button's work: the view's play stops by its play type.
void CMainDlg::StopThread() {
    const int type = GetPlayType();
    const int p2p = GetP2PType();
    p2p_handle_t* global = owner_->P2PHandle();
    uint32_t direct;
    p2p_handle_t* file;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        direct = impl_->direct;
        file = impl_->local_file;
        // The direct stream is taken away only when it is the one to be stopped. For other play
        // types the handle stays in place.
        if (type == kPlayDirect) impl_->direct = 0;
    }
    if (type == kPlayDirect && direct)
        StopDirect(direct);
    else if (type == kPlayP2PLive)
        StopSingleLive();
    else if (type == kPlayLocalFile)
        StopLocalFile(p2p, global, file);
    // The panes keep handles of their own, so this branch does not use those copied above.
    if (type == kPlayMulti) StopSelectedPane();
}

// The single view's direct-device stream (taken from the main window already).
void CMainDlg::StopDirect(uint32_t direct) {
    bool recording;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        recording = !impl_->record_path.empty();
    }
    // A running recording ends complete and gets its final name first.
    if (recording) Quorin_StopRecord(direct);
    // The handle in Impl is already 0, so this call finds no stream to stop and only takes the
    // path and renames the file. That is why the recorder is stopped just before it with the
    // handle passed in.
    if (recording) StopRecordThread();
    // Closing comes after the recording has ended, since the recording is fed from this stream.
    Quorin_Close(direct);
    PostToGui([this] {
        play_tool_->Button(kBtnFullScreen)->setEnabled(false);
        if (live_view_) live_view_->FillVideo();
    });
}

// The single view's own live play, by its handle, whatever the P2P type is now.
void CMainDlg::StopSingleLive() {
    p2p_handle_t* live;
    {
        // Taken and cleared in one step, so StopAllPlay cannot end the same play again.
        std::lock_guard<std::mutex> g(impl_->mutex);
        live = impl_->live;
        impl_->live = nullptr;
    }
    end_play(KeptPlay::live, live);
    PostToGui([this] {
        if (play_tool_->widget()->isVisible())
            play_tool_->Button(kBtnFullScreen)->setEnabled(false);
    });
}

// The local record file's stop: the client's play control 1.
void CMainDlg::StopLocalFile(int p2p, p2p_handle_t* global, p2p_handle_t* file) {
    PostToGui([this] { play_tool_->Button(kBtnFullScreen)->setEnabled(true); });
    p2p_calls().SetP2PType(p2p);
    if (p2p == P2P_TYPE_NEWP2P && file) {
        p2p_play_param_t play{};
        play.handle = global;
        play.play_control = 1;
        p2p_calls().PlaybackCtrl(file, &play);
    }
}

// Only the selected pane's play ends, by its own kind whatever the P2P type is now; what it
// showed is kept for the play button's restart of that pane.
void CMainDlg::StopSelectedPane() {
    // The pane is read once and used throughout, so a click on another pane while this runs does
    // not split the work between two panes.
    const int pane = SelectedPane();
    p2p_handle_t* live = PaneLiveHandle(pane);
    const uint32_t direct = uint32_t(PaneDirectHandle(pane));
    p2p_handle_t* mix = PaneMixHandle(pane);
    if (live) EndPaneLive(pane, live);
    if (direct || mix) EndPaneDirectOrMixed(pane, direct, mix);
    PostToGui([this, pane] {
        if (multi_view_) multi_view_->FillPane(pane);
    });
}

// A pane's live play; its channel is kept.
void CMainDlg::EndPaneLive(int pane, p2p_handle_t* live) {
    end_play(KeptPlay::live, live);
    SetPaneLiveHandle(pane, nullptr);
    int channel = 0;
    // The channel moves from the owner's table to stopped_channel. PlayPane reads it there when
    // the pane is started again.
    if (owner_->PaneChannel(pane, &channel)) {
        owner_->ErasePaneChannel(pane);
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->stopped_channel[pane] = channel;
    }
}

// A pane's direct-device stream or combined play, its recording first; its device is kept.
void CMainDlg::EndPaneDirectOrMixed(int pane, uint32_t direct, p2p_handle_t* mix) {
    // The recording ends while the pane's handle is still set, because EndPaneRecording looks the
    // stream up by pane in order to stop its recorder.
    if (PaneRecording(pane)) EndPaneRecording(pane);
    if (direct) {
        Quorin_Close(direct);
        SetPaneDirectHandle(pane, 0);
    }
    if (mix) {
        end_play(KeptPlay::mixed, mix);
        SetPaneMixHandle(pane, nullptr);
    }
    std::string device;
    // As with a live play's channel, the device leaves the owner's table and is kept in
    // stopped_device for the restart.
    if (owner_->PaneDevice(pane, &device)) {
        owner_->ErasePaneDevice(pane);
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->stopped_device[pane] = device;
    }
}

namespace {

// The P2P interface's records hold a path in a field of their own size: a longer one would be
// cut to another file's path.
template <size_t N>
std::string PathTooLong(const std::string& path, const char (&)[N]) {
    // One byte of the field is needed for the ending zero, so a field of 260 takes a path of at
    // most 259 bytes.
    if (path.size() < N) return {};
    return path + " is longer than the " + std::to_string(N - 1) + " bytes the P2P interface takes";
}

}  // namespace

void CMainDlg::CaptureThread() {
    // Runs as a click job. It settles the name, makes the folder, claims a free path and then asks
    // either the device library or the P2P client for the picture. The time is read once so that
    // the date folder and the file name agree.
    const LocalTime now = NowLocal();
    const int type = GetPlayType();
    const int p2p = GetP2PType();
    p2p_handle_t* global = owner_->P2PHandle();
    const StoragePlace storage = owner_->StorageFolder();
    auto report = [this](bool ok) { post_message(kMsgCaptureStatus, uintptr_t(ok ? 0 : -1)); };
    auto refused = [&](const std::string& why) {
        owner_->Log("no picture taken: " + why);
        report(false);
    };
    std::string name = owner_->ImageName();
    const int pane = SelectedPane();
    // A picture from a recorded file is named after that recording. If the file's name has another
    // form the result is empty, and SafeImageName turns it into "T".
    if (type == kPlayLocalFile) name = NameOfRecordFile(owner_->LocalRecordFile());
    std::string device;
    // In the four-pane view the selected pane's device gives the name when the pane has one;
    // otherwise the page's image name stays.
    if (type == kPlayMulti && owner_->PaneDevice(pane, &device)) name = device;
    // The day's folder first (files go only under an absolute storage folder): the name's
    // claim lies beside it. Held while the picture is taken (both captures return once the
    // file stands or failed), so a failed one leaves nothing behind.
    const std::string chosen = CapturePath(storage.files, name, now);
    if (const std::string why = CreateFolders(storage.folder, chosen); !why.empty())
        return refused(why);
    const base::NameClaim claim = base::claim_name(chosen);
    // A reference into the claim, valid because the claim lives until the function returns.
    const std::string& path = claim.path();
    if (path.empty()) return refused(chosen + ": no free name");

    uint32_t direct = 0;
    if (type == kPlayDirect) direct = uint32_t(DirectHandle());
    if (type == kPlayMulti && owner_->MultiPlayType() == 0)
        direct = uint32_t(PaneDirectHandle(pane));
    // Device streams are captured by the device library and never reach the P2P part below.
    if (type == kPlayDirect || (type == kPlayMulti && owner_->MultiPlayType() == 0)) {
        if (!direct) return refused("no stream of a device in the view");
        if (Quorin_Capture(direct, path.c_str(), 0) != QUORIN_OK)
            return refused(path + ": the device library could not write it");
        return report(true);
    }

    if (p2p != P2P_TYPE_NEWP2P || !global) return;  // no P2P call, no report
    // The client is every page's: only this main window's own play in the view is captured,
    // by its handle; without one the capture fails.
    p2p_play_param_t play{};
    // Checked before the copy, since copy_text gets only the field's size to work with and a
    // shortened path would name a different file.
    if (const std::string why = PathTooLong(path, play.capture.path); !why.empty())
        return refused(why);
    p2p_handle_t* own = OwnPlayIn(ViewWnd());
    if (!own) return refused("no play of this page in the view");
    play.handle = global;
    base::copy_text(play.capture.path, sizeof play.capture.path, path.c_str());
    play.capture2 = play.capture;
    if (p2p_calls().CapturePicture(own, &play) != 0)
        return refused(path + ": the P2P interface could not write it");
    report(true);
}

// Every refusal takes this way: the reason goes to the log, the page gets its event, and the
// record button goes back to idle. In remote playback that button is on the playback panel,
// otherwise on the play tool.
void CMainDlg::RecordRefused(int type, const std::string& why) {
    owner_->Log("recording not started: " + why);
    post_message(kMsgRecordFailed);
    PostToGui([this, type] {
        if (type == kPlayRemote && playback_)
            playback_->SetRecordIdle();
        else
            SetRecordButtonRecording(false);
    });
}

void CMainDlg::RecordThread() {
    const int p2p = GetP2PType();
    p2p_calls().SetP2PType(p2p);
    const LocalTime now = NowLocal();
    const int type = GetPlayType();
    auto refused = [this, type](const std::string& why) { RecordRefused(type, why); };
    // Refused before any folder or claim is made, so nothing has to be undone.
    if (type == kPlayLocalFile) return refused("a local record file plays");
    p2p_handle_t* global = owner_->P2PHandle();
    const StoragePlace storage = owner_->StorageFolder();
    const int pane = SelectedPane();
    std::string name = owner_->ImageName();
    std::string device;
    if (type == kPlayMulti && owner_->PaneDevice(pane, &device)) name = device;
    // Every recording gets a path of its own, claimed beside it in the day's folder and kept
    // for the writer, which makes the file later; a recording that does not start gives it
    // back.
    const std::string chosen = RecordPath(storage.files, name, now);
    if (const std::string why = CreateFolders(storage.folder, chosen); !why.empty())
        return refused(why);
    const std::string path = UniquePath(chosen);
    if (path.empty()) return refused(chosen + ": no free name");
    // For failures after the name was claimed. Without giving the claim back, the name would stay
    // held though no file will ever come; refusals before that point use refused directly.
    auto not_started = [&](const std::string& why) {
        base::give_back(path);
        refused(why);
    };

    // The client is every page's: only this main window's own play in the view records, by
    // its handle. Why it did not start, "" when it did.
    p2p_handle_t* recorded = nullptr;
    auto p2p_record = [&]() -> std::string {
        if (p2p != P2P_TYPE_NEWP2P) return {};  // no P2P call
        p2p_play_param_t play{};
        if (std::string why = PathTooLong(path, play.record.path); !why.empty()) return why;
        recorded = global ? OwnPlayIn(ViewWnd()) : nullptr;
        if (!recorded) return "no play of this page in the view";
        play.handle = global;
        base::copy_text(play.record.path, sizeof play.record.path, path.c_str());
        play.record2 = play.record;
        if (p2p_calls().StartPictrueRecord(recorded, &play) == 0) return {};
        // A play that did not start recording must not be stored as recorded, or ending the
        // recording later would act on it.
        recorded = nullptr;
        return path + ": the P2P interface did not start it";
    };
    // A zero handle means that the view has no open device stream, and that is reported with its
    // own reason rather than as a library failure.
    auto direct_record = [&](uint32_t stream) -> std::string {
        if (!stream) return "no stream of a device in the view";
        if (Quorin_StartRecord(stream, path.c_str(), 0) != QUORIN_OK)
            return path + ": the device library did not start it";
        return {};
    };
    if (type == kPlayMulti) {
        const std::string why = owner_->MultiPlayType() == 0
                                    ? direct_record(uint32_t(PaneDirectHandle(pane)))
                                    : p2p_record();
        if (!why.empty()) return not_started(why);
        {
            std::lock_guard<std::mutex> g(impl_->mutex);
            // Path, play and start tick are stored in one hold of the mutex, so a stop from
            // another thread sees either the whole recording or none of it.
            impl_->pane_record[pane] = path;
            impl_->pane_record_play[pane] = recorded;
            impl_->record_tick[pane] = tick_ms();
        }
        PostToGui([this] { StartTimer(1, 1000); });
        return;
    }
    const std::string why =
        type == kPlayDirect ? direct_record(uint32_t(DirectHandle())) : p2p_record();
    if (!why.empty()) return not_started(why);
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->record_path = path;
        impl_->record_play = recorded;
    }
    // Both timers advance the same counters; 3 writes the time to the playback panel and 2 to the
    // play tool. EndSingleRecording picks the number in the same way to stop the right one.
    const int timer = type == kPlayRemote ? 3 : 2;
    PostToGui([this, timer] {
        // The counters belong to the GUI thread, so they are reset there, and before the timer
        // that advances them starts.
        impl_->rec_h = impl_->rec_m = impl_->rec_s = 0;
        StartTimer(timer, 1000);
    });
}

// The pane's entries are taken out under the lock, and only then is the recorder stopped. A second
// call for the same pane finds no path and therefore moves no file.
void CMainDlg::EndPaneRecording(int pane) {
    std::string path;
    p2p_handle_t* recorded = nullptr;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->record_tick.erase(pane);
        auto it = impl_->pane_record.find(pane);
        if (it != impl_->pane_record.end()) {
            path = it->second;
            impl_->pane_record.erase(it);
        }
        auto play = impl_->pane_record_play.find(pane);
        if (play != impl_->pane_record_play.end()) {
            recorded = play->second;
            impl_->pane_record_play.erase(play);
        }
    }
    // By the recorded play's kind, whatever the P2P type is now.
    if (recorded) {
        // The play it records, by its handle (the client's other plays may be other pages').
        end_play(KeptPlay::recording, recorded);
    } else if (uint32_t pd = uint32_t(PaneDirectHandle(pane))) {
        Quorin_StopRecord(pd);  // complete when it returns
    }
    // Moved only after the recorder has stopped, so the file is complete. A recording begun at
    // 10:15:00 and stopped at 10:20:00 changes its ending from "T-101500.avi" to
    // "T-101500-102000.avi".
    if (!path.empty()) MoveToFinalName(path, EndedRecordPath(path, NowLocal()));
}

void CMainDlg::StopRecordThread() {
    // In the four-pane view only the selected pane's recording ends; the others go on.
    if (GetPlayType() == kPlayMulti) {
        EndPaneRecording(SelectedPane());
        return;
    }
    EndSingleRecording();
}

// The single view's recording ends; its file takes its final name once it is closed.
void CMainDlg::EndSingleRecording() {
    const int type = GetPlayType();
    std::string path;
    p2p_handle_t* recorded;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // The swap leaves the stored path empty, so a second stop, by the button or by
        // StopAllPlay, returns at the test below instead of renaming twice.
        path.swap(impl_->record_path);
        recorded = impl_->record_play;
        impl_->record_play = nullptr;
    }
    if (path.empty() && !recorded) return;  // nothing records
    if (type == kPlayDirect) {
        uint32_t h = uint32_t(DirectHandle());
        if (h) Quorin_StopRecord(h);
    } else if (recorded) {
        // The play it records, by its handle (the client's other plays may be other pages'),
        // whatever the P2P type is now.
        end_play(KeptPlay::recording, recorded);
    }
    const int timer = type == kPlayRemote ? 3 : 2;
    PostToGui([this, timer] {
        StopTimer(timer);
        impl_->rec_h = impl_->rec_m = impl_->rec_s = 0;
    });
    // The recording is closed and complete: only now does it take its final name.
    if (!path.empty()) MoveToFinalName(path, EndedRecordPath(path, NowLocal()));
}

// ---- timers ----

void CMainDlg::OnTimer(int id) {
    // Timer 0 follows a local file, 1 shows a pane's recording time, 2 and 3 count a single
    // recording, and 103 moves the remote-playback cursor.
    switch (id) {
        case 0: {
            if (GetP2PType() != P2P_TYPE_NEWP2P) return;
            p2p_handle_t* file;
            int length;
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                file = impl_->local_file;
                length = impl_->file_length_s;
            }
            if (!file) return;
            p2p_play_param_t play{};
            play.handle = owner_->P2PHandle();
            p2p_calls().GetLocalPlayTime(file, &play);
            const int pos = play.play_time_s;
            if (playback_) {
                playback_->SetPositionText(hms(pos));
                // The slider runs in percent: second 30 of 120 gives 25. The test on the length
                // also prevents a division by zero.
                if (length > 0) playback_->SetSliderPos(int(int64_t(pos) * 100 / length));
            }
            // At the end the display goes back to the start and the timer stops. With playing
            // false, the next press of play opens the file anew, and OpenLocalFile ends the handle
            // that is still stored.
            if (length > 0 && pos == length) {
                if (playback_) {
                    playback_->SetPositionText("00:00:00");
                    playback_->SetSliderPos(0);
                }
                play_tool_->SetPlaying(false);
                SetPlayingFlag(false);
                {
                    std::lock_guard<std::mutex> g(impl_->mutex);
                    impl_->playing = false;
                }
                EnablePlayButtons(false);
                play_tool_->Button(kBtnPlay)->repaint();
                StopTimer(0);
            }
            return;
        }
        case 1: {
            const int pane = SelectedPane();
            uint64_t start = 0;
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                auto it = impl_->record_tick.find(pane);
                // The timer serves all four panes, so the selected one may not be recording; the
                // text is then left unchanged.
                if (it == impl_->record_tick.end()) return;
                start = it->second;
            }
            // Computed from the start tick and not counted, so switching panes shows the right
            // time at once and late timer events cause no drift.
            play_tool_->SetRecordText(hms(static_cast<long long>((tick_ms() - start) / 1000)));
            return;
        }
        case 2:
        case 3: {
            Impl& d = *impl_;
            // The carry goes from seconds to minutes to hours: after 00:59:59 the next tick gives
            // 01:00:00.
            if (++d.rec_s > 59) {
                d.rec_s = 0;
                if (++d.rec_m > 59) {
                    d.rec_m = 0;
                    ++d.rec_h;
                }
            }
            const std::string text = hms(d.rec_h * 3600LL + d.rec_m * 60 + d.rec_s);
            if (id == 2)
                play_tool_->SetRecordText(text);
            else if (playback_)
                playback_->SetRecordText(text);
            return;
        }
        case 103: {
            // The position of this main window's own remote playback.
            p2p_handle_t* remote = RemoteHandle();
            if (GetP2PType() == P2P_TYPE_NEWP2P && remote) {
                p2p_play_param_t play{};
                play.handle = owner_->P2PHandle();
                p2p_calls().GetRecordPlayTime(remote, &play);
            }
            AdvancePlaybackCursor();
            return;
        }
        default:
            return;
    }
}

// Reads counters that belong to the GUI thread without a lock, so call it from there.
std::string CMainDlg::RecordTimeText() const {
    return hms(impl_->rec_h * 3600LL + impl_->rec_m * 60 + impl_->rec_s);
}

// ---- remote-playback seek ----

long long CMainDlg::ElapsedSeconds() const { return impl_->elapsed_s.load(); }

void CMainDlg::AdvancePlaybackCursor() {
    // fetch_add returns the value from before the step. SeekTo stores 1, so the first tick, one
    // second after the seek, shows the picked time plus 1 and leaves 2 for the next.
    const long long elapsed = impl_->elapsed_s.fetch_add(1);
    if (GetP2PType() != P2P_TYPE_NEWP2P) return;
    PlugraTime picked;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->seek_done = false;
        picked = impl_->picked;
    }
    // Adding through time_t carries over midnight and month ends correctly.
    PlugraTime now = from_local(make_local_time(picked) + time_t(elapsed));
    if (playback_) {
        playback_->SetMarker(0, now.hour, now.minute, now.second);
        // Marker 0 is moved together with the selected pane's own, which has the number of the
        // pane plus 1.
        playback_->SetMarker(1 + SelectedPane(), now.hour, now.minute, now.second);
    }
    owner_->SetCurrentPlaybackTime(now);
}

void CMainDlg::ShowPickedTime() {
    PlugraTime start;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        start = impl_->record_start;
    }
    // A start year below 1900 is taken to mean that no recording's start is known, and no marker
    // is moved.
    if (start.year < 1900 || !playback_) return;
    long long add = impl_->elapsed.load();
    // The count can be in milliseconds, as the flag tells: 90500 then becomes 90 seconds.
    if (impl_->elapsed_ms.load()) add /= 1000;
    if (playback_->BeforeDay()) add -= playback_->BeforeDayOffset();
    PlugraTime t = from_local(make_local_time(start) + time_t(add));
    playback_->SetMarker(1 + SelectedPane(), t.hour, t.minute, t.second);
}

void CMainDlg::SeekToTimelinePick() {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        // With -1 here the test for the same span in SeekTo cannot match, because a negative pick
        // index is turned away below. A new pick in the span being played thus really seeks.
        impl_->playing_index = -1;
    }
    StopTimer(103);
    TimelinePick pick;
    // Without a recording at the picked place there is nothing to seek to; only the marker and the
    // timeline are brought up to date, and timer 103 stays stopped.
    if (!playback_ || !playback_->PickedSpan(&pick) || pick.index < 0) {
        ShowPickedTime();
        if (playback_) playback_->RepaintTimeline();
        return;
    }
    SeekTo(pick, pick.picked, pick.span_end, false);
}

// Needs the playback panels, so both callers check for them first. With always set, the span is
// played from the given time even if it is the one playing now.
void CMainDlg::SeekTo(const TimelinePick& pick, const PlugraTime& from, const PlugraTime& to,
                      bool always) {
    int playing;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->span = pick.span;
        impl_->picked = from;
        playing = impl_->playing_index;
    }
    // The same span goes on playing; only the marker moves.
    if (!always && playing == pick.index) {
        playback_->SetMarker(0, from.hour, from.minute, from.second);
        playback_->RepaintTimeline();
        return;
    }
    impl_->elapsed.store(0);
    impl_->elapsed_ms.store(false);
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->playing_index = pick.index;
    }
    const int p2p = GetP2PType();
    p2p_calls().SetP2PType(p2p);
    p2p_handle_t* global = owner_->P2PHandle();
    if (p2p == P2P_TYPE_NEWP2P) {
        // Starts at 1 because the first tick of timer 103 comes one second after the seek.
        impl_->elapsed_s.store(1);
        p2p_play_param_t play{};
        play.handle = global;
        // The seek fields and the playback fields of the record are filled with the same range,
        // offset and search values, so both describe the same request.
        play.seek_start_s = play.playback_start_s = int32_t(make_local_time(from));
        play.seek_end_s = play.playback_end_s = int32_t(make_local_time(to));
        play.seek_utc_offset_s = play.playback_utc_offset_s = utc_offset_s();
        play.playback_kind = 10;
        int channel = 0, video_type = 0, stream_id = 0;
        owner_->SearchCriteria(&channel, &video_type, &stream_id);
        play.seek_channel = play.playback_channel = channel;
        play.seek_video_type = play.playback_video_type = video_type;
        play.seek_stream_id = play.playback_stream_id = stream_id;
        play.playback_window = LiveVideoWnd();
        // The seek acts on this main window's own remote playback, by its handle.
        if (p2p_handle_t* remote = RemoteHandle()) {
            if (p2p_calls().SkipRecordStream(remote, &play) != 0) return;  // the old play goes on
            {
                std::lock_guard<std::mutex> g(impl_->mutex);
                impl_->record_start = pick.span_start;
                impl_->seek_done = true;
            }
            owner_->OnRemoteSeekDone();
        }
    }
    owner_->SetPlayingRecord(pick.index);
    // The owner's playback timer is stopped before timer 103 takes over the cursor, so that the
    // two do not both move it.
    owner_->StopPlaybackTimer();
    StartTimer(103, 1000);
    playback_->SetMarker(0, from.hour, from.minute, from.second);
    playback_->RepaintTimeline();
}

// May be called off the GUI thread, as the whole work is posted. An index without a span is
// ignored.
void CMainDlg::ChangePlayPos(int index, PlugraTime time) {
    PostToGui([this, index, time] {
        if (!playback_) return;
        playback_->ClearBeforeDay();
        TimelinePick pick;
        if (!playback_->SpanAt(index, &pick)) return;
        // Plays the span from its start to its end, and with always set, so that choosing the span
        // already playing starts it over.
        SeekTo(pick, pick.span_start, pick.span_end, true);
        (void)time;
    });
}

}  // namespace plugra
