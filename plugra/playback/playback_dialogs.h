// The four child dialogs of the main window around playback:
//   CDlgPlaybackTimeSlider (301) the searched day's recordings on a time line;
//       a pick is posted on to the owner (the main window) as WM_USER+400;
//   CDlgPlaybackPlayTools (300)  capture, record and full-screen buttons;
//   TimeSliderDlg (212)          a running clock with its own time line and
//                                the button that shows the month calendar;
//   CSlider (241)                the trackbar of a local record file.
// Also the remote-playback clock (counted seconds, changed only atomically)
// and the search-result lookup by time that the control's timers use.
//
// GUI thread, except RemotePlayClock (any thread).
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_window.h"
#include "video_record_time_ctrl.h"

class CBitmapSlider;

namespace plugra {

class CCalendarDlg;

inline constexpr int kIdTimeLine = 1;
inline constexpr int kIdClockText = -1, kIdDateButton = 216;
inline constexpr int kIdTrackbar = 213, kIdPosLabel = 214, kIdLengthLabel = 215;
inline constexpr int kIdToolNone = 202, kIdToolCapture = 205, kIdToolRecord = 224,
                     kIdToolFullScreen = 225;
inline constexpr uint32_t kColourRecordSpan = 0xFFA346;  // RGB(70, 163, 255)
inline constexpr uint32_t kColourAlarmSpan = 0x0000FF;   // RGB(255, 0, 0)

// One result of the remote record search, as AddRecord takes it.
struct PlaybackRecordItem {
    time_t start = 0, end = 0;  // calendar times
    int32_t type = 1;
    uint32_t value = 0;
    char name[32] = {};
    int row = 0;
};

// The span of a recording on the searched day, with the before-the-day mark
// and offset; nullopt when nothing of it lies on that day.
struct DaySpan {
    _recfile_info_t span{};
    bool before_day = false;
    int64_t offset = 0;  // seconds from the recording's start to the day's start
};
std::optional<DaySpan> SpanForRecord(const PlaybackRecordItem& item, int year, int month, int day);

// "%02d:%02d:%02d %04d-%02d-%02d" of a local time.
std::string ClockText(time_t t);
// "%02d:%02d:%02d" of a count of seconds.
std::string DurationText(int64_t seconds);

// Seconds played of the current remote record: set to 1 when a record starts,
// advanced by one each second; both atomic.
class RemotePlayClock {
public:
    void Start() { counted_.store(1); }
    // The value before the tick.
    int Tick() { return counted_.fetch_add(1); }
    int counted() const { return counted_.load(); }

private:
    std::atomic<int> counted_{0};
};

struct RecordRange {
    int64_t start_ms = 0, end_ms = 0;
};
// The 1-based index of the first result with start < t <= end + 300 s, else -1.
int FindRecordAtTime(const std::vector<RecordRange>& results, time_t t);

class CDlgPlaybackTimeSlider : public ui::Window {
public:
    CDlgPlaybackTimeSlider(ui::Window* parent, const std::string& skin_folder);

    // Where picks are relayed (the main window); a posted message, never sent.
    void SetOwner(HWND owner) { owner_ = owner; }
    void SetSearchedDay(int year, int month, int day);
    void AddRecord(const PlaybackRecordItem& item);

    CVideoRecordTimeCtrl* time_line() const { return time_line_; }
    bool before_day() const { return before_day_; }
    int64_t before_offset() const { return before_offset_; }

    void on_paint(QPainter& p) override;
    void on_size(int width, int height) override;

private:
    CVideoRecordTimeCtrl* time_line_ = nullptr;
    HWND owner_ = nullptr;
    int year_ = 0, month_ = 0, day_ = 0;
    bool before_day_ = false;
    int64_t before_offset_ = 0;
};

class CDlgPlaybackPlayTools : public ui::Window {
public:
    explicit CDlgPlaybackPlayTools(ui::Window* parent);

    std::function<void()> on_capture;
    std::function<void(bool on)> on_record;
    std::function<void()> on_full_screen;
    bool recording() const { return recording_; }
    // The record button's caption (the recording's time while it records).
    void SetRecordText(const std::string& text);
    std::string record_text() const;
    // Back to not recording, as a second click leaves it (a recording that did not start).
    void ShowRecordIdle();

    void on_paint(QPainter& p) override;
    void on_size(int width, int height) override;

private:
    bool recording_ = false;
    QSize old_size_;
};

class TimeSliderDlg : public ui::Window {
public:
    TimeSliderDlg(ui::Window* parent, const std::string& skin_folder, int language_type);

    // The main window's month calendar, which the date button shows and hides.
    void SetCalendar(CCalendarDlg* calendar);
    // The clock: one second on (timer 1 calls it).
    void Tick();
    void SetShownTime(time_t t);
    time_t shown_time() const { return shown_; }
    void SetClockText(const std::string& text);
    std::string clock_text() const { return item_text(kIdClockText); }
    bool calendar_shown() const { return calendar_shown_; }
    CVideoRecordTimeCtrl* time_line() const { return time_line_; }

    void on_paint(QPainter& p) override;
    void on_size(int width, int height) override;

private:
    void ToggleCalendar();

    CVideoRecordTimeCtrl* time_line_ = nullptr;
    CCalendarDlg* calendar_ = nullptr;
    time_t shown_ = 0;
    bool calendar_shown_ = false;
};

class CSlider : public ui::Window {
public:
    CSlider(ui::Window* parent, const std::string& skin_folder);

    // The user moved the thumb to a percentage: the main window seeks there.
    std::function<void(int percent)> on_seek;
    void SetPos(int percent);
    int GetPos() const;
    void SetPositionText(int64_t seconds);
    void SetLengthText(int64_t seconds);
    CBitmapSlider* trackbar() const { return slider_; }

    void on_paint(QPainter& p) override;
    void on_size(int width, int height) override;

private:
    CBitmapSlider* slider_ = nullptr;
    QSize old_size_;
};

// Proportional layout of a dialog's controls on WM_SIZE: each rectangle
// scaled by new/old size (truncated).
QRect ScaleRect(const QRect& r, QSize from, QSize to);

}  // namespace plugra
