/*
 * Maps a flat policy record to a nested message: a Policy element holds a version, a Week of days
 * and a list of Dates, and days and dates hold time segments. The tables are built from the inside
 * out, because each outer table takes the address of an inner one.
 */
#include "pt_platform_policy.h"

namespace {

using Seg = pt_msg_getpolicy_rsp_seg;
using Day = pt_msg_getpolicy_rsp_day;
using Date = pt_msg_getpolicy_rsp_date;
using Policy = pt_msg_getpolicy_rsp;

constexpr pt_field kSeg[] = {
    PT_NUM(Seg, enable, "Enable"),  PT_NUM(Seg, start_h, "StartH"), PT_NUM(Seg, start_m, "StartM"),
    PT_NUM(Seg, start_s, "StartS"), PT_NUM(Seg, end_h, "EndH"),     PT_NUM(Seg, end_m, "EndM"),
    PT_NUM(Seg, end_s, "EndS"),     PT_NUM(Seg, unused, "unused"),
};
constexpr pt_fields kSegFields = pt_make_fields(kSeg);

constexpr pt_field kDay[] = {
    PT_NUM(Day, day, "Day"),
    PT_LIST(Day, segs, "Segs", "Seg", kSegFields),
};
constexpr pt_fields kDayFields = pt_make_fields(kDay);

constexpr pt_field kDate[] = {
    PT_NUM(Date, year, "Year"),
    PT_NUM(Date, mon, "Mon"),
    PT_NUM(Date, date, "Date"),
    PT_LIST(Date, segs, "Segs", "Seg", kSegFields),
};
constexpr pt_fields kDateFields = pt_make_fields(kDate);

// The nested elements hold flat members of the record: each group's fields
// count their offsets from the first member the group holds.
constexpr uint32_t at(size_t member, size_t group) { return static_cast<uint32_t>(member - group); }

// Written out because the group starts at the days array itself, hence offset 0. Size is that of
// one Day, not of the array, and capacity must not exceed the array's length. PT_LIST without
// parentheses is the enumerator, not the macro used above.
constexpr pt_field kWeek[] = {
    pt_field{.name = "Days",
             .kind = PT_LIST,
             .offset = 0,
             .size = sizeof(Day),
             .capacity = 7,
             .item = "Day",
             .sub = &kDayFields},
};
constexpr pt_fields kWeekFields = pt_make_fields(kWeek);

// Offsets count from count, so dates must come after it in Policy; otherwise the unsigned
// subtraction in at() wraps.
constexpr pt_field kDates[] = {
    pt_field{.name = "Count", .kind = PT_I32, .offset = 0},
    pt_field{.name = "Dates",
             .kind = PT_LIST,
             .offset = at(offsetof(Policy, dates), offsetof(Policy, count)),
             .size = sizeof(Date),
             .capacity = 8,
             .item = "Date",
             .sub = &kDateFields},
};
constexpr pt_fields kDatesFields = pt_make_fields(kDates);

constexpr pt_field kSchedule[] = {
    pt_field{.name = "Version", .kind = PT_I32, .offset = 0},
    PT_GROUP("Week", at(offsetof(Policy, days), offsetof(Policy, version)), kWeekFields),
    PT_GROUP("Dates", at(offsetof(Policy, count), offsetof(Policy, version)), kDatesFields),
};
constexpr pt_fields kScheduleFields = pt_make_fields(kSchedule);

// Nested offsets add up to the real one: with version at 40, count at 500 and dates at 504, the
// steps are 40 + 460 + 4 = 504.
constexpr pt_field kPolicy[] = {
    PT_NUM(Policy, policy_id, "PolicyID"),
    PT_TEXT(Policy, name, "Name"),
    PT_NUM(Policy, type, "Type"),
    PT_GROUP("Policy", offsetof(Policy, version), kScheduleFields),
};

}  // namespace

PT_CODEC(msg_getpolicy_rsp, PT_PLATFORM, Policy, kPolicy);
