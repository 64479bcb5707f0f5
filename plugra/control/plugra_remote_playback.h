// Remote playback of a P2P device's recordings (play type 4) and the play of a local record
// file: the control's side. A worker searches one day through the P2P interface and hands
// the results to the GUI thread, which keeps them, draws them as spans on the playback time
// line and plays them one after the other in the live view; timer 12135 moves the position
// marker; the main window (CMainDlg) seeks when the user picks a time.
//
// Times: a result's start and end are milliseconds since 1970 (UTC); the control shows and
// searches in the system's local time (daylight saving as the system decides), the same
// clock the time line and the main window's seeks use.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "lantra.h"
#include "playback_dialogs.h"

namespace plugra {

// The control's remote-playback position timer.
inline constexpr int kTimerPlaybackPosition = 12135;
// The playback kind the device expects for a day's recordings.
inline constexpr int kPlaybackKind = 10;

// The local offset from UTC in seconds at t (east positive).
int LocalUtcOffset(time_t t);

// One searched day: its date after carrying over, and its first and last second.
struct SearchDay {
    int year = 0, month = 0, day = 0;
    time_t start = 0, end = 0;
};
SearchDay MakeSearchDay(int year, int month, int day);

// Where the position marker stands for a play time: the time of day on the searched day,
// 00:00:00 before it and 23:59:59 after it (a recording that crosses midnight).
TlTime DayPosition(const SearchDay& day, time_t t);

// The result to move on to when the played one ended (status -12): the next one, or -1 after
// the last (or for an index outside the results).
int NextResultAfterEnd(int current, int count);
// The result to move on to when the device says a recording ended (status 1024): the one
// after the result holding t, or -1 when none holds t or it is the last.
int NextResultAfterTime(const std::vector<RecordRange>& results, time_t t);
// The recordings of a page the client filled: at most the table's items, whatever count the
// device announced.
std::vector<p2p_record_item_t> TakeResults(const p2p_record_page_t& page);

// The control's remote-playback state.
struct RemotePlayback {
    // GUI thread.
    std::vector<p2p_record_item_t> results;
    std::vector<int> span_of_result;  // the time line's span of each result, -1 for none
    SearchDay day;
    int current = -1;  // the result playing
    int kind = kPlaybackKind;
    bool started = false;
    std::string local_file;  // the local record file ClickPicToPlay opened (resolved)
    uint64_t start = 0;      // the search as a start of the control (its one outcome)

    // Any thread: the counted seconds and the current remote play time.
    RemotePlayClock clock;
    std::atomic<time_t> play_time{0};

    // The search worker hands its results over under the mutex; a newer search's generation
    // makes an older hand-over stale.
    std::mutex mutex;
    uint64_t generation = 0;               // guarded by mutex
    std::vector<p2p_record_item_t> found;  // guarded by mutex
    int found_outcome = 0;                 // guarded by mutex
    bool found_ready = false;              // guarded by mutex
    int delivered = 0;                     // guarded by mutex: hand-overs taken

    std::jthread search;   // the search worker
    std::jthread watcher;  // the next-record watcher, from the first playback on

    std::vector<RecordRange> Ranges() const;
};

// The next-record watcher: every seventh pass of a second it asks the interface whether the
// next record is due and closes the record file when it says so.
void NextRecordWatch(std::stop_token stop, p2p_handle_t* (*handle)());

}  // namespace plugra
