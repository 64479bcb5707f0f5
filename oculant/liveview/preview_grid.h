// The live-view grid without a screen: 64 panes, the page of them a split
// layout shows, the selected pane, the one pane with sound, the maximised
// pane, the channel each pane shows and the layout file. The windows
// (video_mng_dlg) draw what this holds and feed it clicks and messages.
//
// Panes hold the DevID and ChannelID of their channel, never record
// addresses: every use looks the records up in the device manager again, so
// a channel or device removed meanwhile is simply not found. Messages that
// name panes, devices or channels that no longer exist change nothing.
//
// GUI thread only; the manager's callbacks reach the grid as posted messages.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/menu_table.h"
#include "device_obj_mgr.h"
#include "gdi/gdi.h"
#include "preview_layout.h"
#include "write_failure.h"

// What the video window of a pane shows besides pictures.
enum VideoState : int {
    kVideoIdle = 0,
    kVideoStarted = 1,
    kVideoStopped = 2,
    kVideoOffline = 3,
    kVideoOpening = 4,
    kVideoWaiting = 6,
    kVideoFailed = 7,   // the last start gave no stream
    kVideoNoVideo = 8,  // shown only: no picture came, the pane tries again
};

// Language text of a state, 0 for none.
int VideoStateText(int state);

// The mouse zones of a pane's picture: the outer eighth of its width and height
// is a band whose top, middle and bottom parts (left band 0, 1, 2; right band 6,
// 5, 4) and the middle column's top and bottom (7, 3) each steer a PTZ camera one
// way; the rest, a point on a band's border, and anything outside the picture is
// the centre (kZoneCentre). video: the picture's rectangle, pt in the same
// coordinates.
enum : int { kZoneCentre = 8 };
int PaneHitZone(const RECT& video, POINT pt);
// The PTZ command of an edge zone (PTZ_CMD_UP_LEFT for 0 ...), 0 for the centre.
uint32_t PaneZoneCommand(int zone);

struct PreviewPane {
    int index = -1;  // 0..63, changes only by a swap
    int slot = -1;   // the window pair the pane draws into; never changes
    RECT rect{};     // where the grid last placed it (grid client coordinates)
    bool visible = false;
    int32_t DevID = 0, ChannelID = 0;  // the binding; 0, 0 = unbound
    bool video_open = false;
    bool sound_open = false;
    bool recording = false;          // a local recording of the stream runs
    bool actual_proportion = false;  // pictures drawn in their own proportion
    bool positioning_3d = false;     // 3D positioning on: the pane's window draws the box
    bool blinking = false;
    int state = kVideoIdle;
    std::string title;
    std::string snapshot_path;  // the last snapshot asked for
    int snapshots_owed = 0;     // asked for here, not yet reported (1185)
    // Reopening a stream that ended or failed: the delay of the next attempt
    // (0 before the first), when it is due (0: none planned), whether the
    // start under way is such a reopening, and when the stream last started.
    int reopen_delay_ms = 0;
    int64_t reopen_at_ms = 0;
    bool reopening = false;
    int64_t started_at_ms = 0;
    // A stream asked for that has not started by then failed (0: none).
    int64_t open_deadline_ms = 0;
    // No picture came: the library said so (its stream error) or the pane's own
    // wait ended first (no_video_at_ms, 0: none). Kept through the attempts
    // that follow until a stream starts, the pane closes or the device goes.
    bool no_video = false;
    int64_t no_video_at_ms = 0;
    bool bound() const { return DevID != 0 && ChannelID != 0; }
};

// What the pane's video window shows: its state, or kVideoNoVideo while a pane
// without a picture waits for one or for its next attempt.
int PaneShownState(const PreviewPane& p);

// Commands of a pane's buttons and context menu.
enum : int {
    kPaneClose = 32897,
    kPaneRecord = 32898,
    kPaneCapture = 32899,
    kPaneSound = 32900,
    kPaneTitleBar = 32901,
    kPaneFullScreen = 32902,
    kPaneActualProportion = 32906,
    kPane3D = 32919,
    kPaneUnbind = 32952,
};

// What the notice pop-up shows: a text (why a recording or a snapshot failed, the record
// disk's room), a finished snapshot (its picture) or recording (its file).
enum : int { kNoticeText = 0, kNoticeSnapshot = 1, kNoticeRecord = 2 };

// Messages of the device tree, the device manager and the alarm worker the
// grid takes (wParam DevID, lParam ChannelID or a code).
enum : uint32_t {
    WM_ALARM_START = 1404,
    WM_ALARM_STOP = 1405,
    WM_PANE_SELECTED = 1651,
};

class CPreviewGrid : public CVideoMngObserver {
public:
    struct Hooks {
        // The video window of a slot (0..63): the stream draws into it.
        std::function<HWND(int slot)> video_window;
        // A device event for the alarm list (language text number).
        std::function<void(int32_t dev_id, int text)> log_event;
        // The selection may have changed (message 1651 to the left panel).
        std::function<void()> pane_selected;
        // Paths of a new local recording and of a new snapshot of a channel
        // ("" when none can be made: nothing starts).
        std::function<std::string(int32_t dev_id, int32_t channel_id)> record_file;
        std::function<std::string(int32_t dev_id, int32_t channel_id)> capture_file;
        // A snapshot or recording is finished: the notice with its file (kNoticeSnapshot,
        // kNoticeRecord), or a text for the operator (kNoticeText: why one failed).
        std::function<void(int kind, const std::string& path)> notice;
        // Where failures of files are gathered into one notice with those of other windows
        // (the program's one, beside the one notice pop-up); null: the grid's own.
        WriteFailureNotices* failures = nullptr;
        // The clock of the reopen delays (steady milliseconds; the steady
        // clock when empty) and the wake-up the grid asks for: RunReopens is
        // to be called after ms (a later call replaces an earlier one; -1
        // cancels it).
        std::function<int64_t()> now_ms;
        std::function<void(int ms)> wake_after;
    };

    // Delays between attempts to reopen a pane's stream: the first, doubled
    // after each attempt that fails or ends at once, up to the last. A stream
    // that played for kPlayedMs or more starts over from the first.
    static constexpr int kReopenFirstMs = 2000;
    static constexpr int kReopenMaxMs = 60000;
    static constexpr int kPlayedMs = 5000;
    // A stream that shows no picture this long after its start failed (the
    // library keeps trying an address that refuses without a word).
    static constexpr int kOpenTimeoutMs = 30000;
    // A stream that shows no picture this long after its start: the pane says
    // so, whether or not the library has (some families say nothing).
    static constexpr int kNoVideoMs = 10000;

    // layout_path "" keeps the layout in memory only.
    CPreviewGrid(CDeviceObjMgr& mgr, std::string layout_path, Hooks hooks);
    CPreviewGrid(const CPreviewGrid&) = delete;
    CPreviewGrid& operator=(const CPreviewGrid&) = delete;

    // Reads the layout file and binds the panes to its entries.
    void Init();
    // Closes every open video, keeping the bindings for the next start; every recording's
    // file whose end was not handled yet takes its end time (no notice).
    void Shutdown();

    // Geometry: the grid's client rectangle and the frame's state.
    void SetClientRect(const RECT& rc);
    void SetLeftPaneShown(bool shown);
    void SetFullScreen(bool full);
    RECT GridArea() const;
    RECT SinglePaneArea() const;
    // The rectangle framed in green: the selected pane or the single-pane area.
    RECT SelectionFrame() const;

    PreviewPane* GetPane(int index);
    const PreviewPane* GetPane(int index) const;
    PreviewPane* GetSelectedPane() { return GetPane(selected_); }
    int selected() const { return selected_; }
    int page() const { return page_; }
    int count() const { return count_; }
    int variant() const { return variant_; }
    int LastPage() const;
    bool single_view() const { return single_view_; }
    int maximised() const { return maximised_; }
    int sound_pane() const { return sound_pane_; }
    // What the layout file keeps: an entry per pane of the page and for every
    // bound pane after them, each the channel the pane shows (0, 0 for none).
    std::vector<PaneBinding> Bindings() const;
    // The pane shown at position i of page p (wrapping above 63).
    int PaneAt(int page, int i) const { return (page * count_ + i) % kPaneCount; }

    void SelectPane(int index);
    PreviewPane* FindFreePane();
    PreviewPane* FindPaneByChannel(int32_t channel_id);
    int PaneFromPoint(int x, int y) const;  // grid client coordinates; -1 outside
    void PrevPage();
    void NextPage();
    void ChangeSplit(int count, int variant);
    void ToggleMaximise(int index);
    void SwapPanes(int from, int to);
    void SetSoundPane(int index);

    // Pane operations.
    void OpenVideo(int index, int32_t dev_id, int32_t channel_id);
    void CloseVideo(int index, bool unbind);
    void Unbind(int index);
    void ToggleSound(int index);
    // Starts or stops the local recording of an open pane. A start without a file name (the
    // folder cannot be made) or that the manager refuses lights nothing and says why; a
    // recording that ends by itself (its file could not be written, its stream ended, its
    // bound) lets the pane's mark go when its file is reported closed, and says why.
    void ToggleRecord(int index);
    // Asks for a snapshot of an open pane's stream; its end comes as 1185.
    void Capture(int index);
    void ToggleActualProportion(int index);
    // The picture's edge zones steer the camera: an open pane outside 3D
    // positioning whose device serves PTZ (bit 0 of its SystemCap).
    bool PtzZones(int index) const;
    // The zone's move started (flag 1) or stopped (flag 0) at the grid's PTZ speed,
    // or the stop when the pointer left the pane with the button held (action 6,
    // flag 0, speed 0), through the manager.
    static constexpr uint32_t kPtzSpeed = 50;
    void PanePtz(int index, uint32_t action, uint32_t flag, uint32_t speed);
    // 3D positioning of an open pane on or off; the pane's window makes and
    // hands over the drawing object (CDraw3DDomeCtrl) as the flag says.
    void Toggle3DPositioning(int index);
    CDeviceObjMgr& manager() { return mgr_; }
    // The context menu of a pane; title_bar: the panes' title bars are shown.
    base::MenuTable ContextMenu(int index, bool title_bar) const;
    bool full_screen() const { return full_screen_; }
    // A channel chosen in the device tree (double click): the selected pane
    // closes its video and opens the channel. False when no such channel.
    bool OpenChannelInSelectedPane(int32_t channel_id);
    // Drop of a channel from the device tree on pane index.
    void DropChannel(int index, int32_t dev_id, int32_t channel_id);

    // Reopens the panes whose delay is over, while their device is online,
    // and gives up the starts that showed no picture in time.
    void RunReopens();

    // The messages of the table in the header comment; false for others.
    bool HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    // CVideoMngObserver: the manager lets go of a channel.
    void CloseVideoOfChannel(int32_t channel_id) override;

    // Called after any change that the windows must show.
    std::function<void()> on_changed;

private:
    void Changed() {
        if (on_changed) on_changed();
    }
    void ShowPage(int target);
    void ShowCurrentPage(int index);
    void MaximisePane(int index);
    void LayoutPage();
    void RefreshBinding(PreviewPane& p);
    void SetIdleTitle(PreviewPane& p);
    void SetChannelTitle(PreviewPane& p, const _SERVER_INFO__& d, const _CHANNEL_INFO__& c);
    void SaveLayout();
    void SetState(PreviewPane& p, int state);
    int64_t Now() const;
    bool DeviceOnline(int32_t dev_id);
    // The pane's stream ended or failed: it is closed (the binding stays) and
    // reopened after the pane's next delay while the device is online.
    void StreamLost(PreviewPane& p, int state);
    void PlanReopen(PreviewPane& p);
    void ArmWake();
    template <class F>
    void ForPanesOf(int32_t dev_id, int32_t channel_id, F f);
    // Whether a message still names a live device (and its channel, where it carries one).
    bool Names(uint32_t msg, int32_t dev, int32_t ch);
    void LogEvent(int32_t dev, int text);
    // HandleMessage's handling of each message kind, for a device (and channel) it names.
    void OnDeviceOffline(int32_t dev);
    void OnDeviceOnline(int32_t dev, bool open_first);
    void OnStreamStarted(int32_t dev, int32_t ch);
    void OnStreamStopped(int32_t dev, int32_t ch);
    void OnStreamError(int32_t dev, int32_t ch);
    void OnStreamNoMedia(int32_t dev, int32_t ch);
    void OnSnapshotDone(int32_t dev, int32_t ch, FileEnd end);
    void OnRecordDone(int32_t ch, FileEnd end);
    // A text notice of the failure `text` (write_failure.h) of the channel's file, logged.
    void TellFailure(int text, int32_t channel_id, int why, const std::string& path);
    void OnAlarm(int32_t dev, bool started);

    CDeviceObjMgr& mgr_;
    std::string layout_path_;
    Hooks hooks_;
    // Index → pane; a swap exchanges the entries.
    std::array<std::unique_ptr<PreviewPane>, kPaneCount> panes_;
    // The third integer of each entry of the layout file, by pane index,
    // carried through unchanged.
    std::array<int32_t, kPaneCount> reserved_{};
    int count_ = 4;
    int variant_ = 0;
    int selected_ = 0;
    int page_ = 0;
    bool single_view_ = false;
    int maximised_ = -1;
    bool full_screen_ = false;
    bool left_shown_ = true;
    bool keep_selection_ = false;
    int sound_pane_ = -1;
    RECT client_{};
    // ChannelID → the files its recordings write, oldest first, until 1186
    // reports each closed (the pane may have let the channel go by then), with why the
    // grid ended it when the operator did not (kWhyStreamEnded; 0: the operator).
    // The slot of the pane that records it: its mark is that pane's, whatever other pane
    // the channel is bound to meanwhile.
    struct Recording {
        std::string path;
        int why = 0;
        int slot = -1;
    };
    std::map<int32_t, std::deque<Recording>> records_;
    // Failures of files told together (the hooks' shared one, else the grid's own).
    WriteFailureNotices own_failures_;
    WriteFailureNotices& failures() { return hooks_.failures ? *hooks_.failures : own_failures_; }
    // A layout that could not be saved was told; said again only after a save succeeded.
    bool layout_unsaved_told_ = false;
};
