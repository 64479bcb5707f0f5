// The record download list of one playback pane, without a screen: its rows
// mirror the records the pane's row of the record time line holds, one to one
// and in order; ticked idle rows are queued, and a 500 ms timer starts the
// first queued row when none runs, so a pane downloads one record at a time.
// The download itself is the file manager's download worker (files::
// CFileDownloader): the device library writes under a hidden temporary name
// and renames only a complete file, a download the library stays silent about
// is stopped and counted as failed, and a target no file and no other download
// of the process has is chosen at the start.
//
// A row keeps a copy of the record it showed when the list was filled; the
// record's download state in the time line (which outlives hiding and filling
// the list) is written only while the time line still holds that record at the
// row's index, so a new search meanwhile touches nothing of it.
//
// Threads: the GUI thread calls everything. The worker's reports come on its
// threads and the library's and only post WM_RECDOWN_PROGRESS and
// WM_RECDOWN_ENDED to the events window (lParam the number of the start they
// belong to; a report of an earlier start is dropped).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_downloader.h"
#include "play_back_mng.h"

namespace playback {

enum : uint32_t {
    WM_RECDOWN_ENDED = 1424,     // wParam the end's value (0 complete), lParam the start
    WM_RECDOWN_PROGRESS = 1425,  // wParam the percentage, lParam the start
};

// A record's download state (the time line's `download_state`, a row's data).
enum : int32_t { kDownIdle = 0, kDownQueued = 1, kDownRunning = 2, kDownDone = 3 };

// Columns: check box, number, begin, end, state, size, target path without ".mp4".
enum : int { kDownColumns = 7, kDownColState = 4, kDownColPath = 6 };

// Language texts of the list.
enum : int {
    kTextDownTip = 16,
    kTextDownTitle = 302,
    kTextDownIdle = 183,
    kTextDownRunning = 186,
    kTextDownQueued = 187,
    kTextDownDone = 188,
    kTextPathTooLong = 1210,
    kTextPlaySelected = 2910,
};

// "%.2fM" of a size in bytes.
std::string SizeInMegabytes(uint32_t bytes);

class CRecFileDown {
public:
    struct Hooks {
        // The folder downloads of records go below (ends with '/').
        std::function<std::string()> download_folder;
        // A finished download: kind 2 (a saved file) and its path.
        std::function<void(int kind, const std::string& path)> file_notice;
        // A refusal shown at the list: title text 16 and this text.
        std::function<void(int text)> balloon;
    };
    struct Row {
        std::array<std::string, kDownColumns> texts;
        int32_t data = kDownIdle;
        _NET_CU_RECORD_ENTRY item{};
    };

    // events: the window that takes the posted reports.
    CRecFileDown(int pane, CPlayBackMng& mng, HWND events, Hooks hooks,
                 files::DownloadCalls calls = {});
    ~CRecFileDown();  // stops the running download
    CRecFileDown(const CRecFileDown&) = delete;
    CRecFileDown& operator=(const CRecFileDown&) = delete;

    int pane() const { return pane_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::string& title() const { return title_; }
    bool active() const { return active_; }
    int active_row() const { return active_row_; }
    files::CFileDownloader& downloader() { return down_; }

    // Fills the rows from the pane's records (the running download goes on).
    void ShowRecordList();
    // The start button: ticked idle rows are queued, from the top.
    void OnStartDownload(const std::vector<int>& ticked);
    // Timer 600: the first queued row starts when none runs.
    void OnTimer();
    // The stop button: ticked queued rows go back to idle, a ticked running one stops.
    void OnStopDownload(const std::vector<int>& ticked);
    // Every queued or running row ends, ticked or not.
    void StopAll();
    // The speed combo (index 0..7, the download speed is index + 1): the
    // running download takes it when its row is ticked; later starts take it.
    void OnSelchangeSpeed(int index, const std::vector<int>& ticked);
    int speed_index() const { return speed_.load(); }
    // The play button: the pane stops and plays the row's record to the end of
    // the day shown; false when the row holds none.
    bool PlayRow(int row);

    // WM_RECDOWN_PROGRESS and WM_RECDOWN_ENDED; false for other messages.
    bool HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

    // Called after any change the window must show.
    std::function<void()> on_changed;

private:
    enum EndKind { kEndQueued = 1, kEndStopped = 2, kEndFinished = 3, kEndFailed = 4 };
    bool ValidRow(int row) const { return row >= 0 && row < int(rows_.size()); }
    void SetRow(int row, int32_t state, const std::string& text);
    void StartRowDownload(int row);
    void EndDownload(int row, EndKind kind, int error = 0);
    std::string TargetStem(const _NET_CU_RECORD_ENTRY& item) const;
    void Changed() {
        if (on_changed) on_changed();
    }

    const int pane_;
    CPlayBackMng& mng_;
    HWND events_;
    Hooks hooks_;
    std::vector<Row> rows_;
    std::string title_;
    bool active_ = false;
    int active_row_ = -1;
    std::string active_target_;  // with ".mp4"
    uint64_t start_ = 0;         // number of the running start
    std::atomic<int> speed_{1};  // read by the worker at a start
    files::CFileDownloader down_;
};

}  // namespace playback
