/*
 * Builds the shared field tables that other bodies embed for time segments, weekly schedules,
 * areas and points. Small tables are nested into larger ones, segment into day into week and
 * rectangle into area, and the finished groups are exported at the end. A changed element name
 * here changes every body that embeds the group.
 */
#include "pt_image_groups.h"

namespace {

using Seg = _NET_DEV_TIME_SEG;
using Day = _NET_DEV_SCHED_DAY;
using Week = _NET_DEV_SCHED_WEEK;
using Rect = _NET_DEV_RECT;
using Area = _NET_DEV_AREA;
using Point = _NET_DEV_POINT;

constexpr pt_field kSeg[] = {
    PT_NUM(Seg, Enable, "Enable"),     PT_NUM(Seg, StartHour, "StartHour"),
    PT_NUM(Seg, StartMin, "StartMin"), PT_NUM(Seg, EndHour, "EndHour"),
    PT_NUM(Seg, EndMin, "EndMin"),
};
constexpr pt_fields kSegFields = pt_make_fields(kSeg);

constexpr pt_field kDay[] = {
    PT_NUM(Day, Count, "Count"),
    PT_NUM(Day, DayId, "DayId"),
    PT_NUM(Day, AllDayFlag, "AllDayFlag"),
    PT_COUNTED_LIST(Day, Segs, Count, "Segs", "Item", kSegFields),
};
constexpr pt_fields kDayFields = pt_make_fields(kDay);

// Each level has its own Count. With the header's layout, Days[1].Segs[2] starts at 4 + 44 + 12 +
// 2 * 8 = 76.
constexpr pt_field kWeek[] = {
    PT_NUM(Week, Count, "Count"),
    PT_COUNTED_LIST(Week, Days, Count, "Days", "Item", kDayFields),
};

constexpr pt_field kRect[] = {
    PT_NUM(Rect, Left, "Left"),
    PT_NUM(Rect, Top, "Top"),
    PT_NUM(Rect, Right, "Right"),
    PT_NUM(Rect, Bottom, "Bottom"),
};
constexpr pt_fields kRectFields = pt_make_fields(kRect);

constexpr pt_field kArea[] = {
    PT_NUM(Area, MaxWidth, "MaxWidth"),
    PT_NUM(Area, MaxHeight, "MaxHeight"),
    PT_NUM(Area, Count, "Count"),
    PT_NUM(Area, RectMask, "RectMask"),
    PT_COUNTED_LIST(Area, Rects, Count, "Rects", "Item", kRectFields),
};

constexpr pt_field kPoint[] = {
    PT_NUM(Point, X, "X"),
    PT_NUM(Point, Y, "Y"),
};

}  // namespace

// A namespace-level const is private to its source file by default; the extern declarations in the
// header make these four visible to others.
const pt_fields pt_image_time_seg_fields = kSegFields;
const pt_fields pt_image_sched_week_fields = pt_make_fields(kWeek);
const pt_fields pt_image_area_fields = pt_make_fields(kArea);
const pt_fields pt_image_point_fields = pt_make_fields(kPoint);
