/*
 * Holds the editing rules of a weekly schedule without any window code. WeekModel spreads a device
 * block over rows indexed by day id; its changing methods mark the rows they touch as edited, and
 * that mark decides what Check examines and whether Block rebuilds the week or returns the opened
 * one. WeekAt and PutWeek move a week between a record's bytes and the struct, and
 * CopyWeekToChannels uses PutWeek in a read, replace and write round per channel.
 * ScheduleRefusalText turns a failed check into a sentence.
 */
#include "week_schedule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "language.h"
#include "param_fields.h"

namespace config {
namespace {

constexpr int kTextSchedule = 1223;
// Indexed by row, so the order must stay that of the day ids, with the every-day row last.
constexpr int kDayTexts[kScheduleRows] = {236, 237, 238, 239, 240, 241, 242, 232};

// 24:00 passes as the end of the day, but 24:01 does not.
bool InDay(int hour, int minute) {
    return hour >= 0 && minute >= 0 && minute < 60 && (hour < 24 || (hour == 24 && minute == 0));
}

}  // namespace

// ---- TimePicker --------------------------------------------------------------

void TimePicker::Increase() {
    // The fields wrap without a carry: 10:59 steps to 10:00, not to 11:00.
    if (field == kMinute)
        minute = minute >= 59 ? 0 : uint8_t(minute + 1);
    else
        hour = hour >= 23 ? 0 : uint8_t(hour + 1);
}

void TimePicker::Decrease() {
    if (field == kMinute)
        minute = minute == 0 ? 59 : uint8_t(minute - 1);
    else
        hour = hour == 0 ? 23 : uint8_t(hour - 1);
}

void TimePicker::Digit(int digit) {
    if (digit < 0 || digit > 9) return;
    uint8_t& v = field == kMinute ? minute : hour;
    const int limit = field == kMinute ? 59 : 23;
    // With the minute at 4, typing 5 gives 45; typing 7 next would give 457, so the field restarts
    // at 7.
    const int candidate = v * 10 + digit;
    v = uint8_t(candidate <= limit ? candidate : digit);
}

void TimePicker::Click(int x, int width) { field = x < width / 2 ? kHour : kMinute; }

// ---- segments ------------------------------------------------------------------

int StartMinutes(const _NET_DEV_TIME_SEG& s) { return s.StartHour * 60 + s.StartMin; }

int EndMinutes(const _NET_DEV_TIME_SEG& s) {
    const int m = s.EndHour * 60 + s.EndMin;
    // Both 23:59 and 24:00 come out as 1440, so a segment ending at either compares as running to
    // midnight.
    return m == kDayMinutes - 1 ? kDayMinutes : m;
}

_NET_DEV_TIME_SEG MakeSegment(int start, int end, bool enable) {
    // Clamping first keeps the hour within 0 to 24, so the narrowing to bytes below loses nothing.
    // For example, 510 becomes 08:30.
    start = std::clamp(start, 0, kDayMinutes);
    end = std::clamp(end, 0, kDayMinutes);
    if (end == kDayMinutes) end = kDayMinutes - 1;  // the record's end of the day
    return _NET_DEV_TIME_SEG{enable ? 1 : 0, uint8_t(start / 60), uint8_t(start % 60),
                             uint8_t(end / 60), uint8_t(end % 60)};
}

SegmentCheck CheckSegments(const _NET_DEV_TIME_SEG* segs, int count) {
    // Range and order are settled for all enabled segments first, so the overlap pass compares
    // only well-formed ones.
    for (int i = 0; i < count; ++i) {
        const _NET_DEV_TIME_SEG& s = segs[i];
        if (!s.Enable) continue;
        if (!InDay(s.StartHour, s.StartMin) || !InDay(s.EndHour, s.EndMin))
            return {SegmentFault::kOutOfDay, i, -1};
        if (EndMinutes(s) <= StartMinutes(s)) return {SegmentFault::kReversed, i, -1};
    }
    for (int i = 0; i < count; ++i) {
        if (!segs[i].Enable) continue;
        for (int j = i + 1; j < count; ++j) {
            if (!segs[j].Enable) continue;
            // Both comparisons are strict, so touching passes: for 08:00-12:00 and 12:00-14:00,
            // 480 < 840 holds but 720 < 720 does not. On a fault the later index is reported as
            // the segment and the earlier as the other.
            if (StartMinutes(segs[i]) < EndMinutes(segs[j]) &&
                StartMinutes(segs[j]) < EndMinutes(segs[i]))
                return {SegmentFault::kOverlap, j, i};
        }
    }
    return {};
}

// ---- WeekModel -------------------------------------------------------------------

WeekModel::WeekModel(const _NET_DEV_SCHED_WEEK& block) : opened_(block) {
    // Count is data from the block, so it is capped before it bounds the walk over Days.
    const uint32_t count = std::min<uint32_t>(block.Count, kScheduleRows);
    for (uint32_t i = 0; i < count; ++i) {
        const _NET_DEV_SCHED_DAY& day = block.Days[i];
        if (day.DayId < 0 || day.DayId >= kScheduleRows) continue;
        DayRow& row = rows_[size_t(day.DayId)];
        // The flag is kept as received, not reduced to 0 or 1, so Block can return an untouched
        // row unchanged.
        row.all_day = day.AllDayFlag;
        std::copy(std::begin(day.Segs), std::end(day.Segs), row.segs.begin());
    }
}

// The setters do not check their indexes, and they mark the row edited even when the value stays
// the same.
void WeekModel::SetAllDay(int r, bool on) {
    rows_[size_t(r)].all_day = on ? 1 : 0;
    rows_[size_t(r)].edited = true;
}

void WeekModel::SetEnable(int r, int s, bool on) {
    rows_[size_t(r)].segs[size_t(s)].Enable = on ? 1 : 0;
    rows_[size_t(r)].edited = true;
}

void WeekModel::SetStart(int r, int s, uint8_t hour, uint8_t minute) {
    _NET_DEV_TIME_SEG& seg = rows_[size_t(r)].segs[size_t(s)];
    seg.StartHour = hour;
    seg.StartMin = minute;
    rows_[size_t(r)].edited = true;
}

void WeekModel::SetEnd(int r, int s, uint8_t hour, uint8_t minute) {
    _NET_DEV_TIME_SEG& seg = rows_[size_t(r)].segs[size_t(s)];
    seg.EndHour = hour;
    seg.EndMin = minute;
    rows_[size_t(r)].edited = true;
}

ScheduleRefusal WeekModel::AddSegment(int r, int start, int end) {
    if (start > end) std::swap(start, end);
    DayRow& row = rows_[size_t(r)];
    auto free = std::find_if(row.segs.begin(), row.segs.end(),
                             [](const _NET_DEV_TIME_SEG& s) { return !s.Enable; });
    if (free == row.segs.end()) return {{SegmentFault::kNoFreeSegment, -1, -1}, r};
    // The new segment is tried on a copy, so a refusal leaves the row as it was. The whole row is
    // checked, so a fault already present in another enabled segment also refuses the new one.
    std::array<_NET_DEV_TIME_SEG, kDaySegments> trial = row.segs;
    trial[size_t(free - row.segs.begin())] = MakeSegment(start, end);
    if (SegmentCheck c = CheckSegments(trial.data(), kDaySegments)) return {c, r};
    row.segs = trial;
    row.edited = true;
    return {};
}

void WeekModel::CopyToAllDays(int r) {
    // The bound stops before row 7. Copying from row 7 therefore fills all seven days, and copying
    // from a weekday fills the other six.
    for (int d = 0; d < kScheduleRows - 1; ++d) {
        if (d == r) continue;
        rows_[size_t(d)].all_day = rows_[size_t(r)].all_day;
        rows_[size_t(d)].segs = rows_[size_t(r)].segs;
        rows_[size_t(d)].edited = true;
    }
}

bool WeekModel::edited() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const DayRow& d) { return d.edited; });
}

ScheduleRefusal WeekModel::Check() const {
    for (int r = 0; r < kScheduleRows; ++r) {
        // Faults the device sent in rows nobody edited do not hold up the operator.
        if (!rows_[size_t(r)].edited) continue;
        if (SegmentCheck c = CheckSegments(rows_[size_t(r)].segs.data(), kDaySegments))
            return {c, r};
    }
    return {};
}

_NET_DEV_SCHED_WEEK WeekModel::Block() const {
    if (!edited()) return opened_;
    // One edited row is enough to rebuild all eight entries; a day the opened block did not list
    // goes out with zeroed segments.
    _NET_DEV_SCHED_WEEK week{};
    week.Count = kScheduleRows;
    for (int r = 0; r < kScheduleRows; ++r) {
        _NET_DEV_SCHED_DAY& day = week.Days[r];
        day.Count = kDaySegments;
        day.DayId = r;
        day.AllDayFlag = rows_[size_t(r)].all_day;
        std::copy(rows_[size_t(r)].segs.begin(), rows_[size_t(r)].segs.end(), day.Segs);
    }
    return week;
}

_NET_DEV_SCHED_WEEK WeekAt(const uint8_t* record, size_t size, uint32_t offset) {
    _NET_DEV_SCHED_WEEK week{};
    // A null record or one too short for the week yields an all-zero week. The bytes are copied
    // because the offset need not suit the struct's alignment.
    if (record && size_t(offset) + sizeof week <= size) memcpy(&week, record + offset, sizeof week);
    return week;
}

void PutWeek(uint8_t* record, size_t size, uint32_t offset, const _NET_DEV_SCHED_WEEK& week) {
    if (record && size_t(offset) + sizeof week <= size) memcpy(record + offset, &week, sizeof week);
}

void CopyWeekToChannels(DeviceLink& link, RequestRunner& runner, const Target& target,
                        const WeekCopy& copy, std::vector<uint32_t> channels,
                        std::function<void(const std::vector<ChannelAnswer>&)> done) {
    // The two callbacks share this list: the job fills it and the completion callback reads it.
    // The link is captured by reference and must outlive the run, while target and copy are held
    // by value.
    auto answers = std::make_shared<std::vector<ChannelAnswer>>();
    runner.Run(
        [&link, target, copy, channels = std::move(channels), answers] {
            for (uint32_t ch : channels) {
                // A fresh zeroed buffer per channel keeps one channel's data out of the next one's
                // record.
                std::vector<uint8_t> record(copy.record_size, 0);
                const ParamRequest request{copy.param_id, ch};
                Answer a = link.Query(target, request, record.data(), copy.record_size);
                if (a.ok()) {
                    PutWeek(record.data(), record.size(), copy.week_offset, copy.week);
                    a = link.Set(target, request, record.data(), copy.record_size);
                }
                answers->push_back({ch, a});
            }
        },
        [answers, done = std::move(done)] {
            if (done) done(*answers);
        });
}

// A row outside the table, such as the -1 of a default refusal, gets the general schedule text.
int RowText(int r) { return r >= 0 && r < kScheduleRows ? kDayTexts[r] : kTextSchedule; }

std::string ScheduleRefusalText(const ScheduleRefusal& refusal) {
    const std::string day = GetXmlString(RowText(refusal.row));
    const SegmentCheck& c = refusal.check;
    switch (c.fault) {
        case SegmentFault::kNone:
            return {};
        case SegmentFault::kOutOfDay:
            return FillText(GetXmlString(kTextSegmentOutOfDay),
                            {day, std::to_string(c.segment + 1)});
        case SegmentFault::kReversed:
            return FillText(GetXmlString(kTextSegmentReversed),
                            {day, std::to_string(c.segment + 1)});
        case SegmentFault::kNoFreeSegment:
            return FillText(GetXmlString(kTextNoFreeSegment), {day});
        case SegmentFault::kOverlap:
            // Segments count from 0 in the check and from 1 in the text, the earlier one first: an
            // overlap of 0 and 2 is reported as 1 and 3.
            return FillText(GetXmlString(kTextSegmentsOverlap),
                            {day, std::to_string(c.other + 1), std::to_string(c.segment + 1)});
    }
    return {};
}

}  // namespace config
