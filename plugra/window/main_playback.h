// The main window's playback panels (play type 4 and the local-file slider of play type 2):
// the time bar, the position slider, the playback tool bar and the playback time-line
// dialog, and the calendar. The main window places them by layout kind and drives them
// through this seam; without panels (null) those kinds place nothing and the seek and
// position timers only keep their counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "main_dlg.h"

namespace plugra {

// What the time line holds under its last pick.
struct TimelinePick {
    PlugraTime picked;                // the picked time
    int index = -1;                   // the record span under it, -1 for none
    std::array<uint8_t, 348> span{};  // the span's record as the time line keeps it
    PlugraTime span_start, span_end;  // the span's start and end
};

class CMainDlgPlayback {
public:
    virtual ~CMainDlgPlayback() = default;
    // The window of a layout kind (6, 7, 10, 11), or of the calendar (kind 0); null for none.
    virtual ui::Window* Child(int kind) = 0;
    virtual void PlacePlaybackButtons(int width, int height) = 0;

    // Time line (row 0 is the day's row, the selected pane's row follows it).
    virtual bool PickedSpan(TimelinePick* out) = 0;
    virtual bool SpanAt(int index, TimelinePick* out) = 0;
    virtual void SetMarker(int row, int hour, int minute, int second) = 0;
    virtual void RepaintTimeline() = 0;
    virtual bool BeforeDay() const = 0;
    virtual int BeforeDayOffset() const = 0;
    virtual void ClearBeforeDay() = 0;

    // Position slider of a local file: labels 214 (position) and 215 (length), 0..100.
    virtual void SetPositionText(const std::string& text) = 0;
    virtual void SetLengthText(const std::string& text) = 0;
    virtual void SetSliderPos(int percent) = 0;
    // The playback tool bar's record button (224).
    virtual void SetRecordText(const std::string& text) = 0;
    // The record button back to not recording (a recording that did not start).
    virtual void SetRecordIdle() = 0;
};

// The panels of plugra/playback as children of `main`, wired to it (picks on the time line,
// the position slider, the playback tool bar's buttons).
std::unique_ptr<CMainDlgPlayback> MakePlaybackPanels(CMainDlg* main);

}  // namespace plugra
