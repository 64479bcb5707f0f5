// The browser control's main window: the one child window of the control. It owns the
// single live view, the four-pane multi-screen view, the tool bars and the playback panels,
// lays them out from the layout file, carries the state of the current play and runs the
// short worker threads of the play tool bar (play, stop, capture, record, stop record).
//
// Threads: every member runs on the GUI thread unless its comment says otherwise. Worker
// threads never touch a widget: they post to the main window (PostToGui, or the messages
// below) and the GUI thread acts. The play state that workers and the GUI thread share
// (handles, pane maps, record counters) is guarded by `state_mutex_`; no callback, no
// device-library call and no P2P call runs under it.
//
// Events: the main window never fires a page event. It posts the control's messages to
// the owner window (CMainDlgOwner::OwnerWindow), whose GUI thread fires the events:
//   kMsgClickBtnToPlay   (WM_USER+102) wParam 0       -> ClickBtnToPlay(selected serial text)
//   kMsgCaptureStatus    (WM_USER+104) wParam 0 / -1  -> GetCaptureStatus(status)
//   kMsgPopDeleteDlg     (WM_USER+109) wParam 0       -> PopDeleteDlg()
//   kMsgRecordFailed     (WM_USER+110) wParam 0       -> RecordFailed()
// A capture that cannot be taken tells -1, and a recording that cannot start is refused (its
// record button goes back, the page hears RecordFailed), each with a line in the control's
// trace (CMainDlgOwner::Log) saying why: no storage folder, a level below it that is no
// folder of the user's own, a disk that takes no file, a path longer than the P2P interface
// takes, no play in the view, or the writer refusing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "lantra.h"
#include "ui/ui_window.h"
#include "window/native_window.h"

class QTimer;
class QPainter;

namespace plugra {

inline constexpr uint32_t kMsgLanAnswer = ui::WM_USER + 100;       // 1124
inline constexpr uint32_t kMsgPlayStatus = ui::WM_USER + 101;      // 1125
inline constexpr uint32_t kMsgClickBtnToPlay = ui::WM_USER + 102;  // 1126
inline constexpr uint32_t kMsgCaptureStatus = ui::WM_USER + 104;   // 1128
inline constexpr uint32_t kMsgPlayStopped = ui::WM_USER + 105;     // 1129
inline constexpr uint32_t kMsgPlayStarted = ui::WM_USER + 106;     // 1130
inline constexpr uint32_t kMsgSearchDone = ui::WM_USER + 107;      // 1131
inline constexpr uint32_t kMsgSearchFailed = ui::WM_USER + 108;    // 1132
inline constexpr uint32_t kMsgPopDeleteDlg = ui::WM_USER + 109;    // 1133
inline constexpr uint32_t kMsgRecordFailed = ui::WM_USER + 110;    // 1134
inline constexpr uint32_t kMsgTimePicked = ui::WM_USER + 400;      // 1424

// Play types of the control (SelectType).
enum PlayType {
    kPlayDirect = 0,
    kPlayP2PLive = 1,
    kPlayLocalFile = 2,
    kPlayMulti = 3,
    kPlayRemote = 4,
};

// Local time as the control's clock keeps it.
struct PlugraTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// The direct-device values the page gave (SetAutoPlay*), UTF-8.
struct AutoPlayValues {
    std::string address;
    int http_port = 0;
    int rtsp_port = 0;
    std::string user;
    std::string password;
};

// Where the control's files lie.
struct StoragePlace {
    // The storage folder the user chose (it may be a link): every level below it is the
    // control's own (CreateFolders).
    std::string folder;
    // This control's trees' folder: its origin's folder in the storage folder, or the storage
    // folder itself for a control of no page.
    std::string files;
};

// The control's side of the main window: values the main window reads from the control and
// the few actions it asks of it. The control implements it; every member may be called from
// the main window's worker threads, so an implementation guards what it hands out.
class CMainDlgOwner {
public:
    virtual ~CMainDlgOwner() = default;

    // The control's window: receives kMsgClickBtnToPlay, kMsgCaptureStatus, kMsgPopDeleteDlg,
    // kMsgRecordFailed.
    virtual HWND OwnerWindow() const = 0;
    // Folder of the layout file (SkinAlterLini/Login.ini), the language files and the
    // button pictures (res/<id>.png).
    virtual std::string ModuleFolder() const = 0;
    virtual int PlayType() const = 0;
    virtual int MultiPlayType() const = 0;
    virtual int ControlWidth() const = 0;
    virtual int ControlHeight() const = 0;
    virtual AutoPlayValues AutoPlay() const = 0;
    // The image name as the page set it (the main window keeps only [A-Za-z0-9_-] of it).
    virtual std::string ImageName() const = 0;
    virtual std::string LocalRecordFile() const = 0;
    // Read again from storagefilepath.ini ("FilePath", "Dir"); empty when there is none.
    virtual StoragePlace StorageFolder() const = 0;
    // A line of the control's trace.
    virtual void Log(const std::string& line) const = 0;
    virtual int LanguageType() const = 0;
    virtual std::string SelectedSerial() const = 0;
    virtual bool PlayStarted() const = 0;

    // Process-wide P2P client handle, or null.
    virtual p2p_handle_t* P2PHandle() const = 0;
    virtual int CurrentStream() const = 0;
    virtual void SetCurrentStream(int stream) = 0;
    // Offer flags: [0] stream 2 (button 222), [1] stream 1 (221), [2] stream 0 (223).
    virtual std::array<uint8_t, 3> StreamOffer() const = 0;

    // Window-to-channel map of P2P live plays: false when the window has no entry.
    virtual bool WindowChannel(HWND window, int* channel, int* stream) const = 0;
    virtual void SetWindowStream(HWND window, int stream) = 0;
    // Pane-to-channel and combined-play pane-to-device maps (pane 0..3).
    virtual bool PaneChannel(int pane, int* channel) const = 0;
    virtual bool ChannelInPanes(int channel) const = 0;
    virtual void SetPaneChannel(int pane, int channel) = 0;
    virtual void ErasePaneChannel(int pane) = 0;
    virtual bool PaneDevice(int pane, std::string* device) const = 0;
    virtual bool DeviceInPanes(const std::string& device) const = 0;
    virtual void SetPaneDevice(int pane, const std::string& device) = 0;
    virtual void ErasePaneDevice(int pane) = 0;
    // Combined-play parameters (StartMixingRealPlay).
    virtual void MixingParams(int* channel_id, int* stream_id, int* total_channels) const = 0;
    // Record search criteria (SetSearchParam): channel, video type, stream id.
    virtual void SearchCriteria(int* channel, int* video_type, int* stream_id) const = 0;

    // P2P type 1 live start of the single view (the control's AutoPlay path).
    virtual void StartLivePlay() = 0;
    // Remote playback: a seek succeeded (playback kind 10, counter cleared, flag set).
    virtual void OnRemoteSeekDone() = 0;
    virtual void SetPlayingRecord(int index) = 0;
    virtual void StopPlaybackTimer() = 0;
    virtual void SetCurrentPlaybackTime(const PlugraTime& time) = 0;
    // The main window enters (true) or has left (false) a modal loop (a full-screen view):
    // the owner must not destroy the main window while one runs.
    virtual void ModalLoop(bool) {}
};

class CLiveViewDlg;
class CMultiScreenViewDlg;
class CPlayToolDlg;
class CToolPanelDlg;
class CMainDlgPlayback;
struct LayoutRect;
struct TimelinePick;

// What a file or recording the main window writes is named after; see capture_names.h.
class CMainDlg : public ui::Window {
public:
    // `owner` outlives the main window. `parent` is the control's window object (null in tests:
    // a top-level window). Creates the children hidden; InitWindow lays them out.
    CMainDlg(CMainDlgOwner* owner, ui::Window* parent);
    ~CMainDlg() override;

    // The playback panels (time bar, slider, playback tool bar and time line, calendar):
    // InitWindow makes those of plugra/playback unless others were set before it.
    void SetPlayback(std::unique_ptr<CMainDlgPlayback> panels);
    CMainDlgPlayback* Playback() const { return playback_.get(); }
    // Creates and lays out the children (dialog creation + OnInitDialog).
    void InitWindow();
    void LayoutChildren();
    void PlaceChildren();

    // Any thread: runs `fn` on the GUI thread, unless the main window is gone by then.
    void PostToGui(std::function<void()> fn);

    void SetP2PType(int type) { p2p_type_.store(type); }
    int GetP2PType() const { return p2p_type_.load(); }
    int GetPlayType() const;

    // Window handles and the selected pane (any thread).
    void SetVideoWnd(HWND hwnd);
    void SetSelectedPaneWnd(HWND hwnd);
    void SetFullScreenWnd(HWND hwnd);
    void SetFocusPaneWnd(HWND hwnd);
    void SetSelectedPane(int index);
    HWND VideoWnd() const;
    HWND SelectedPaneWnd() const;
    HWND FullScreenWnd() const;
    int SelectedPane() const;
    // The live view's video static and the panes' windows (fixed for the main window's life).
    HWND LiveVideoWnd() const;
    HWND PaneWnd(int index) const;

    void AttachVideo(HWND from);
    void RestoreVideo(HWND from);
    // Stops every play; a running recording ends first and takes its final name.
    void StopAllPlay();
    void PtzControl(int command);
    void SwitchStream(int stream);
    // The channel's name on this main window's plays (and those it starts later) or not.
    void SetShowChannel(int on);
    void ResizeMultiView(int width, int height);
    void SeekLocalFile(int percent);
    // Plays a local record file in the video window on a worker (any thread); the position
    // runs on timer 0. CloseLocalFile closes it (GUI thread).
    void PlayLocalFile(std::string path);
    void CloseLocalFile();
    p2p_handle_t* LocalFileHandle() const;
    // Remote playback moved on to record `index` starting at `time` (any thread: the status
    // callback's; the work is posted to the GUI thread).
    void ChangePlayPos(int index, PlugraTime time);
    // WM_USER+400 relayed by the playback time-line dialog.
    void SeekToTimelinePick();

    // The play tool bar's work: each runs on the main window's one ordered worker, in the
    // order of the clicks.
    void StartPlayThread();
    void StartStopThread();
    void StartCapture();
    void StartRecordThread();
    void StartStopRecordThread();
    // Whether every click's work has run (tests).
    bool ClicksDone() const;
    void OpenStorageFolder();
    void RequestDelete();
    // Full-screen button: the 2x2 dialog in play type 3, else the live view's full screen.
    void OpenFullScreen();
    // Double click on a video window: its picture full screen.
    void OpenFullScreenOf(HWND source);
    // Whether a full-screen view's modal loop runs; CloseModal leaves it as Escape does (the
    // loop returns once the current event is handled).
    bool InModal() const;
    void CloseModal();

    // Handles held by the main window (any thread). Direct-device handles are the device
    // library's (plugra/quorin); P2P handles are the interface's.
    int DirectHandle() const;
    void SetDirectHandle(int handle);
    int PaneDirectHandle(int pane) const;
    void SetPaneDirectHandle(int pane, int handle);
    p2p_handle_t* PaneLiveHandle(int pane) const;
    void SetPaneLiveHandle(int pane, p2p_handle_t* h);
    p2p_handle_t* PaneMixHandle(int pane) const;
    void SetPaneMixHandle(int pane, p2p_handle_t* h);
    p2p_handle_t* RemoteHandle() const;
    void SetRemoteHandle(p2p_handle_t* h);
    // The single view's P2P live play.
    p2p_handle_t* LiveHandle() const;
    void SetLiveHandle(p2p_handle_t* h);
    // The P2P client is every page's: the main window acts only on its own plays, by their
    // handles. The play of this main window shown in `window`, or null (any thread).
    p2p_handle_t* OwnPlayIn(HWND window) const;
    // Whether the pane records (has a record start tick).
    bool PaneRecording(int pane) const;
    bool AnyPaneRecording() const;
    // Ends the pane's recording and gives its file the final name (any thread).
    void EndPaneRecording(int pane);
    // Ends the single view's recording, when one runs, and gives its file the final name (any
    // thread).
    void EndSingleRecording();

    // Tool bar states (GUI thread; the control's workers post through PostToGui).
    void SetPlayButtonPlaying(bool playing);
    void SetRecordButtonRecording(bool recording);
    void EnablePlayButtons(bool enable);  // record, capture and full screen
    void DisableStreamButtons();
    // Gives one stream button (222, 221 or 223) its selectable pictures and enables it.
    void SetStreamButtonsReady(int button_id);
    // Buttons by the control's current stream (the play tool bar's placement rule).
    void ShowCurrentStream();
    void SetPlayingFlag(bool playing);
    void SetRecordingFlag(bool recording);
    bool PlayingFlag() const;
    bool RecordingFlag() const;

    // Children (null before InitWindow).
    CLiveViewDlg* LiveView() const { return live_view_.get(); }
    CMultiScreenViewDlg* MultiView() const { return multi_view_.get(); }
    CPlayToolDlg* PlayTool() const { return play_tool_.get(); }

    CMainDlgOwner* Owner() const { return owner_; }

    // Timers of the main window (ids 0, 1, 2, 3, 103).
    void StartTimer(int id, int ms);
    void StopTimer(int id);

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void on_paint(QPainter& painter) override;
    void on_size(int width, int height) override;
    // WM_ERASEBKGND of the four-pane view.
    void OnEraseBackground();

    // Where the last layout put a kind's child (empty when it was not placed).
    LayoutRect PlacedRect(int kind) const;
    // The single view's record time as the record button shows it.
    std::string RecordTimeText() const;
    void OnTimer(int id);
    // Seconds counted by timer 103 since the last seek.
    long long ElapsedSeconds() const;
    void AdvancePlaybackCursor();
    void ShowPickedTime();

private:
    std::map<int, ui::Window*> ChildrenByKind() const;
    void Place(bool with_buttons);
    void StartWorker(std::function<void(std::stop_token)> fn);
    void PlayThread();
    void PlayPane(int p2p, p2p_handle_t* global);
    void OpenLocalFile(int p2p, p2p_handle_t* global, const std::string& path);
    void StopThread();
    void StopDirect(uint32_t direct);
    void StopSingleLive();
    void StopLocalFile(int p2p, p2p_handle_t* global, p2p_handle_t* file);
    void StopSelectedPane();
    void EndPaneLive(int pane, p2p_handle_t* live);
    void EndPaneDirectOrMixed(int pane, uint32_t direct, p2p_handle_t* mix);
    void CaptureThread();
    void RecordThread();
    // A recording that did not start: its button goes back, the page and the trace are told.
    void RecordRefused(int type, const std::string& why);
    void StopRecordThread();
    void MoveVideo(HWND from, HWND to);
    // The window the play tool bar acts on: the selected pane in play type 3, else the live
    // view's.
    HWND ViewWnd() const;
    // The P2P plays this main window holds the handles of.
    std::vector<p2p_handle_t*> OwnPlays() const;
    // A new play of this main window takes its channel-name setting.
    void ShowChannelOn(p2p_handle_t* h);
    void RunModal(ui::Dialog& dialog);
    bool ChannelOfView(int* channel, int* stream) const;
    void SeekTo(const TimelinePick& pick, const PlugraTime& from, const PlugraTime& to,
                bool always);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    CMainDlgOwner* owner_;
    std::atomic<int> p2p_type_{P2P_TYPE_NEWP2P};
    std::unique_ptr<CLiveViewDlg> live_view_;
    std::unique_ptr<CPlayToolDlg> play_tool_;
    std::unique_ptr<CToolPanelDlg> left_tool_, right_tool_, top_tool_;
    std::unique_ptr<CMultiScreenViewDlg> multi_view_;
    std::unique_ptr<CMainDlgPlayback> playback_;
};

}  // namespace plugra
