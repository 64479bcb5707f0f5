// The weekly schedule and the time segments that many device records carry
// (alarm inputs and outputs, motion, blind and video-loss detection, timed
// snapshots, recording, intelligent rules, day/night switching), as plain
// logic that the editors (time_picker_wnd, week_time_dlg) and the tests
// share.
//
// A week block lists up to eight day entries (0 Sunday ... 6 Saturday,
// 7 every day), each with an all-day flag and four segments of hours and
// minutes. The editor shows one row per day id; a block nobody edited goes
// back byte for byte as it came, an edited one is written whole: eight
// entries in day order, four segments each, rows the operator did not touch
// exactly as the device sent them.
//
// Checks (only the rows the operator edited, only enabled segments): a time
// lies in 00:00 .. 24:00, a segment ends after it starts, and two segments
// of a day do not overlap (touching is allowed: one may end when the next
// starts). The record has no 24:00: a segment that runs to the end of the
// day is written ending 23:59, the latest end the record carries, and an
// end of 23:59 counts as the day's end when segments are compared.
#pragma once

#include <array>
#include <string>
#include <cstdint>
#include <functional>
#include <vector>

#include "bodies/pt_image_groups.h"
#include "device_link.h"
#include "request_runner.h"

namespace config {

inline constexpr int kDayMinutes = 24 * 60;
inline constexpr int kScheduleRows = 8;  // 0 Sunday ... 6 Saturday, 7 every day
inline constexpr int kDaySegments = 4;

// ---- one time of day -------------------------------------------------------

// The hour-and-minute field of the editors. New: 00:00, minute selected. It
// keeps whatever it is given (a device may send 25:61); stepping and typing
// keep it inside 0-23 and 0-59.
struct TimePicker {
    enum Field : uint8_t { kHour = 0, kMinute = 1 };
    uint8_t hour = 0, minute = 0;
    Field field = kMinute;

    void Increase();
    void Decrease();
    // A digit typed into the selected field: the field takes ten times its
    // value plus the digit when that is a valid value, the digit alone
    // otherwise.
    void Digit(int digit);
    // A click at x of a picker `width` wide: the left half selects the hour.
    void Click(int x, int width);
};

// ---- segments --------------------------------------------------------------

// Minutes from 00:00; an end of 23:59 is the end of the day (24:00).
int StartMinutes(const _NET_DEV_TIME_SEG& s);
int EndMinutes(const _NET_DEV_TIME_SEG& s);
// A segment from `start` to `end` minutes (0 .. 1440); 1440 is written 23:59.
_NET_DEV_TIME_SEG MakeSegment(int start, int end, bool enable = true);

enum class SegmentFault : uint8_t { kNone, kOutOfDay, kReversed, kOverlap, kNoFreeSegment };

struct SegmentCheck {
    SegmentFault fault = SegmentFault::kNone;
    int segment = -1;  // the segment at fault (from 0)
    int other = -1;    // kOverlap: the segment it overlaps
    explicit operator bool() const { return fault != SegmentFault::kNone; }
};

// The enabled segments of one day: in the day, ending after they start, and
// not overlapping each other.
SegmentCheck CheckSegments(const _NET_DEV_TIME_SEG* segs, int count);

// ---- the week ----------------------------------------------------------------

struct DayRow {
    int32_t all_day = 0;
    std::array<_NET_DEV_TIME_SEG, kDaySegments> segs{};
    bool edited = false;
};

struct ScheduleRefusal {
    SegmentCheck check;
    int row = -1;
    explicit operator bool() const { return bool(check); }
};

class WeekModel {
public:
    WeekModel() = default;
    // Rows from the block: each of the first Count entries (at most 8) goes
    // to the row of its day id (ids above 7 skipped; a later entry of the
    // same day wins), all four segments whatever the day's own count.
    explicit WeekModel(const _NET_DEV_SCHED_WEEK& block);

    const DayRow& row(int r) const { return rows_[size_t(r)]; }
    void SetAllDay(int r, bool on);
    void SetEnable(int r, int s, bool on);
    void SetStart(int r, int s, uint8_t hour, uint8_t minute);
    void SetEnd(int r, int s, uint8_t hour, uint8_t minute);
    // A segment drawn on the week grid (minutes, either order): it takes the
    // row's first disabled segment. Refused (nothing changes) when it is
    // empty, overlaps an enabled segment or the row has no free segment.
    ScheduleRefusal AddSegment(int r, int start, int end);
    // The row's all-day flag and its four segments, exactly, into each of
    // the seven days (0 .. 6) but itself; the every-day row keeps its own.
    void CopyToAllDays(int r);

    bool edited() const;
    // The first edited row whose enabled segments do not pass CheckSegments.
    ScheduleRefusal Check() const;
    // The block to keep: the opened block as it came when nothing was
    // edited, else the whole week in day order.
    _NET_DEV_SCHED_WEEK Block() const;

private:
    _NET_DEV_SCHED_WEEK opened_{};
    std::array<DayRow, kScheduleRows> rows_{};
};

// A week in a record (the pages keep their record's copy): read and written
// at the record's week offset.
_NET_DEV_SCHED_WEEK WeekAt(const uint8_t* record, size_t size, uint32_t offset);
void PutWeek(uint8_t* record, size_t size, uint32_t offset, const _NET_DEV_SCHED_WEEK& week);

// "Copy the schedule to all channels": the week the operator edited goes
// into the same record of each of `channels`. Each channel's record is read,
// only its week replaced and the record written back, so nothing else of it
// changes; a channel whose record cannot be read is not written. One request
// after the other on the runner; `done` gets every channel's answer (the
// read's when it failed) on the GUI thread.
struct ChannelAnswer {
    uint32_t channel;
    Answer answer;
};
struct WeekCopy {
    uint32_t param_id;
    uint32_t record_size;
    uint32_t week_offset;
    _NET_DEV_SCHED_WEEK week;
};
void CopyWeekToChannels(DeviceLink& link, RequestRunner& runner, const Target& target,
                        const WeekCopy& copy, std::vector<uint32_t> channels,
                        std::function<void(const std::vector<ChannelAnswer>&)> done);

// Language texts of the refusals and the text of one ("Monday, period 2
// ends before it starts.").
inline constexpr int kTextSegmentOutOfDay = 2500;
inline constexpr int kTextSegmentReversed = 2501;
inline constexpr int kTextSegmentsOverlap = 2502;
inline constexpr int kTextNoFreeSegment = 2503;
// The day names of the rows (Sunday ... Saturday, every day).
int RowText(int r);
std::string ScheduleRefusalText(const ScheduleRefusal& refusal);

}  // namespace config
