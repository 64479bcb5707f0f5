// The playback work area without a screen: four playback panes, each bound to
// one device channel, that search the channel's recordings of a day into their
// row of the record time line and play them back through the device access
// API; the selected pane, the one- and four-pane layouts and the maximised
// pane; the tool bar's commands on the selected pane and the state the tool
// bar shows for it. The windows (play_back_mng_dlg and the ones it holds) draw
// what this holds and hand it clicks, the time line's seeks and the messages.
//
// Panes hold the DevID and ChannelID of their channel, never record
// addresses: every use looks the records up in the device manager again, so a
// device or channel removed meanwhile is found missing and the pane lets it
// go. The channel record's PlaybackWndIndex names the pane while the pane is
// bound to it, so the device manager can have the pane stopped when the
// channel or its device goes (StopPlayOfWnd).
//
// A pane plays only once the library reported its first picture: Play starts
// the playback and the pane waits; the tool bar goes to the playing state when
// the picture came, and a start that fails shows the device's reason in the
// pane's video window.
//
// Threads: the GUI thread calls everything. The library's playback callbacks
// come on its threads and only post WM_PLAYBACK_STREAM to the window named by
// g_hPlayBackMngWnd, carrying the pane and the number of the start they belong
// to (never an address); events of an earlier start are dropped. The record
// search runs on the request worker as a long request (files::SearchRecords):
// its pages come back to the GUI thread as they arrive and fill the pane's
// row of the time line; the search bar's button stops it; it ends at
// files::kSearchRowLimit rows with a notice. A batch of a search that was
// stopped, replaced, or whose manager went, touches nothing.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/alive.h"
#include "device_obj_mgr.h"
#include "device_search.h"
#include "gdi/gdi.h"
#include "playback_tools.h"
#include "record_time_line.h"
#include "write_failure.h"

namespace config {
class RequestRunner;
}

namespace playback {

inline constexpr int kPaneCount = kTimeLineRows;

// Window messages of the playback work area.
enum : uint32_t {
    WM_PLAYBACK_QUERY_ERROR = 1289,  // wParam the device's error code of a search page
    WM_PLAYBACK_STREAM = 1290,       // wParam code | value << 16, lParam start << 8 | pane
    WM_PLAYBACK_REFRESH = 1291,      // look the panes' channels up again
};

// Language texts of the playback work area.
enum : int {
    kTextNoChannel = 128,
    kTextOffline = 91,
    kTextNoDisk = 1001,
    kTextFound = 1002,
    kTextErrorCode = 1018,
    kTextFailed = 1019,
    kTextWindow = 78,
    kTextRow = 69,
    kTextVideoNotOpened = 2140,
    kTextPlayEnded = 2141,
    kTextNoRecording = 2142,
    kTextConnectionLost = 2143,
    kTextPlayRefused = 2144,
    kTextRefusedStatus = 2145,
    kTextNoPicture = 2146,
    kTextPlayNotOpened = 2147,
    kTextOpening = 2148,
};

// What the video window of a pane says in place of pictures for a play state
// that NET_CU_PLAYBACK_END reported; "" for none. `started`: pictures had come.
std::string PlayEndText(int value, bool started);

enum class PlayState { Stopped, Starting, Playing };

struct PlaybackPane {
    int index = 0;
    RECT cell{};  // where the layout put the pane (work-area client coordinates)
    int32_t DevID = 0, ChannelID = 0;
    time_t day = 0;        // local midnight of the searched day, 0 before a search
    int record_type = -1;  // of the last search, or of the recording last started
    NET_CU_HANDLE handle = 0;
    uint32_t start = 0;  // number of the running start
    PlayState play = PlayState::Stopped;
    bool clipping = false;
    int speed = kNormalSpeed;    // speed slider position last given
    bool speed_pending = false;  // given while paused: sent at the resume
    int start_second = -1;       // picked on the time line while stopped, -1 none
    std::string title;
    std::string play_time;
    std::string message;  // shown in the video window instead of pictures, "" none
    std::string capture_path;
    // The clip that records (while `clipping`), and those stopped whose closed file
    // the library has not reported yet, oldest first: its reports come in that order.
    std::string clip_path;
    std::deque<std::string> clips_closing;
    // The record search under way: its stop and its number (0 none).
    std::stop_source search;
    uint64_t searching = 0;
    bool bound() const { return DevID != 0 && ChannelID != 0; }
};

class CPlayBackMng : public CPlayBackMngObserver {
public:
    struct Hooks {
        // The video window of a pane: the playback draws into it.
        std::function<HWND(int pane)> video_window;
        // The search bar's record type and day (local midnight); false when none.
        std::function<bool(int* record_type, time_t* day)> search_criteria;
        // A plain notice, and a finished snapshot (1, the picture) or clip (2, the file).
        std::function<void(const std::string& text)> notice;
        std::function<void(int kind, const std::string& path)> file_notice;
        // Where failures of files are gathered into one notice with those of other windows
        // (the program's one, beside the one notice pop-up); null: the manager's own.
        WriteFailureNotices* failures = nullptr;
        // Paths of a new snapshot and clip of a channel ("" when none can be made).
        std::function<std::string(int32_t dev_id, int32_t channel_id)> capture_file, clip_file;
        // The length of a local record file in minutes (the local settings), handed to the
        // library with a clip; 30 when not set.
        std::function<int()> clip_minutes;
        // The main frame's left pane (the tool bar's full-screen mode hides it).
        std::function<void(bool show)> show_left_view;
        std::function<bool()> left_view_shown;
        // The folder record downloads go below (ends with '/').
        std::function<std::string()> download_folder;
        // The record download list of a pane: filled and shown, or every
        // download of it ended and the list hidden. None: no downloads.
        std::function<void(int pane)> show_download, stop_download;
        // Where record searches run (the program's request worker); none: no searches.
        config::RequestRunner* requests = nullptr;
        // Whether the selected pane searches, each time that may have changed
        // (the search bar's button turns into Stop).
        std::function<void(bool searching)> selected_searching;
    };
    static constexpr int kToolBarHeight = 38;
    static constexpr int kRecordBarHeight = 140;

    // events: the window that takes the posted messages (it becomes
    // g_hPlayBackMngWnd while the manager lives); the manager becomes the
    // device manager's playback manager.
    CPlayBackMng(CDeviceObjMgr& mgr, HWND events, Hooks hooks);
    ~CPlayBackMng() override;
    CPlayBackMng(const CPlayBackMng&) = delete;
    CPlayBackMng& operator=(const CPlayBackMng&) = delete;

    CDeviceObjMgr& manager() { return mgr_; }
    const Hooks& hooks() const { return hooks_; }
    PlaybackPane& pane(int i) { return panes_[size_t(i)]; }
    const PlaybackPane& pane(int i) const { return panes_[size_t(i)]; }
    RecordTimeLine& time_line() { return line_; }
    int selected() const { return selected_; }
    int count() const { return count_; }
    bool maximised() const { return maximised_; }
    bool full_screen() const { return full_screen_; }
    int record_bar_height() const { return full_screen_ ? 0 : kRecordBarHeight; }

    // Layout (work-area client coordinates).
    void SetClientRect(const RECT& rc);
    RECT ToolBarRect() const;
    RECT RecordBarRect() const;
    RECT PaneArea() const;
    void SetLayout(int count);
    // A double click on a pane's video: one pane over the area, and back.
    void ToggleMaximise(int i);
    RECT SelectionFrame() const;
    // The pane under a point, -1 for none.
    int PaneFromPoint(int x, int y) const;
    bool PaneShown(int i) const;
    // The rectangle a pane's window takes now.
    RECT PaneRect(int i) const;

    // One pane.
    void SetChannel(int i, int32_t dev_id, int32_t channel_id);
    void QueryRecords(int i);
    bool Searching(int i) const { return Valid(i) && pane(i).searching != 0; }
    // Ends the pane's search; the records found stay.
    void StopSearch(int i);
    bool StartPlay(int i);
    bool StartPlayAt(int i, const _NET_CU_RECORD_ENTRY& item);
    void StopPlay(int i);
    bool IsPlaying(int i) const { return pane(i).handle != 0; }
    void Pause(int i);
    void Resume(int i);
    bool IsPause(int i) const;
    // While playing a paused pane steps: the picture one second later, still paused.
    void Step(int i);
    void SetPlaySpeed(int i, int position);
    void OpenSound(int i);
    void CloseSound(int i);
    bool IsSoundOpen(int i) const;
    void Capture(int i);
    void StartClip(int i);
    void StopClip(int i);
    // The library's word that a clip's file was closed (written: a file was left; error: the
    // system's reason it could not be written, 0 none).
    void ClipClosed(int i, bool written, int error = 0);
    // A clip's closed file takes its end time and the operator is told how the clip ended: its
    // file, or why there is none or it ended (`why`, write_failure.h; 0: by the operator).
    // written: the library reported a file (1) or none (0), or said nothing (-1: a clip ended
    // with its playback, whose reports are dropped; what is on the disk tells).
    void EndClip(int i, const std::string& path, int written, int why);
    // The play-position poll (every 500 ms): time labels and cursors.
    void UpdatePlayTimes();

    // The tool bar's commands on the selected pane.
    void SelectPane(int i);
    void PlaySelected();
    void PauseSelected();
    void StopSelected();
    void StepSelected();
    void CaptureSelected();
    void ToggleClip();
    void ToggleSound();
    void SetSelectedSpeed(int position);
    void StopAllPlay();
    // The selected pane's record download list; the downloads of it, of all four.
    void DownloadSelected();
    void StopDownloadOfSelected();
    void StopAllDownloads();
    void ToggleFullScreen();
    // The search bar: the selected pane takes the channel and searches.
    void SearchSelected(int32_t dev_id, int32_t channel_id);
    // A channel dropped from the device tree on pane i.
    void SetWndChannel(int i, int32_t dev_id, int32_t channel_id);
    // The time line chose a time on row i.
    void OnTimelineSeek(int row);

    // What the tool bar shows for the selected pane.
    struct ToolView {
        int state = kStateNoRecords;
        bool sound_on = false;
        bool clip_on = false;
        int speed = kNormalSpeed;
    };
    ToolView Tools() const;

    // CPlayBackMngObserver (the device manager, GUI thread).
    void StopPlayOfWnd(int32_t i) override;
    void StopDownloadOfWnd(int32_t i) override;

    // The messages above and the device tree's 1175/1176; false for others.
    bool HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    // Called after any change the windows must show.
    std::function<void()> on_changed;

private:
    void Changed() {
        if (on_changed) on_changed();
    }
    bool Valid(int i) const { return i >= 0 && i < kPaneCount; }
    void SetIdleTitle(PlaybackPane& p);
    void Unbind(int i);
    void SearchEnded(int i, const files::SearchOutcome& out);
    // Ends the pane's search quietly (another takes its place, or the channel went).
    void DropSearch(int i);
    void TellSearchState();
    void Start(int i, uint32_t begin, int record_type);
    void OnStream(int i, uint32_t start, int code, int value, int error);
    void EndPlay(int i, int value);
    // Stops the playback; its running clip, ended for `why` (write_failure.h, 0: by the
    // operator), says so instead of its file's notice.
    void StopPlay(int i, int why);
    // The failure `text` (write_failure.h) of the pane's file, as a notice and a log line.
    void TellClip(int i, int text, int why, const std::string& path);
    void Seek(int i, time_t to);
    // The recording time the pane shows now (0 before any).
    uint32_t PlayTime(int i);

    CDeviceObjMgr& mgr_;
    HWND events_;
    Hooks hooks_;
    std::array<PlaybackPane, kPaneCount> panes_;
    RecordTimeLine line_;
    RECT client_{};
    int selected_ = 0;
    int count_ = 4;
    bool maximised_ = false;
    bool full_screen_ = false;
    uint32_t starts_ = 0;
    uint64_t searches_ = 0;
    // What a search's results check on the GUI thread before they touch the panes.
    base::Alive<CPlayBackMng> alive_{this};
    bool closing_ = false;  // in the destructor: ended clips are not told
    WriteFailureNotices own_failures_;
    WriteFailureNotices& failures() { return hooks_.failures ? *hooks_.failures : own_failures_; }
    static int64_t NowMs();
};

}  // namespace playback
