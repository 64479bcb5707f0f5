// Element groups that the image and analysis bodies embed: time segments,
// weekly schedules, rectangles, detection areas and points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

struct _NET_DEV_TIME_SEG {
    int32_t Enable;
    uint8_t StartHour;
    uint8_t StartMin;
    uint8_t EndHour;
    uint8_t EndMin;
};
static_assert(sizeof(_NET_DEV_TIME_SEG) == 8);

struct _NET_DEV_SCHED_DAY {
    uint32_t Count;
    int32_t DayId;
    int32_t AllDayFlag;
    _NET_DEV_TIME_SEG Segs[4];
};
static_assert(sizeof(_NET_DEV_SCHED_DAY) == 44);
static_assert(offsetof(_NET_DEV_SCHED_DAY, Segs) == 12);

struct _NET_DEV_SCHED_WEEK {
    uint32_t Count;
    _NET_DEV_SCHED_DAY Days[8];
};
static_assert(sizeof(_NET_DEV_SCHED_WEEK) == 356);

struct _NET_DEV_RECT {
    uint16_t Left;
    uint16_t Top;
    uint16_t Right;
    uint16_t Bottom;
};
static_assert(sizeof(_NET_DEV_RECT) == 8);

struct _NET_DEV_AREA {
    int32_t MaxWidth;
    int32_t MaxHeight;
    uint16_t Count;
    uint16_t RectMask;
    _NET_DEV_RECT Rects[4];
};
static_assert(sizeof(_NET_DEV_AREA) == 44);
static_assert(offsetof(_NET_DEV_AREA, Rects) == 12);

// X and Y in the coordinate space of the record that holds the point.
struct _NET_DEV_POINT {
    uint16_t X;
    uint16_t Y;
};
static_assert(sizeof(_NET_DEV_POINT) == 4);

// Field tables of the groups, offsets from the group's first byte.
extern const pt_fields pt_image_time_seg_fields;
extern const pt_fields pt_image_sched_week_fields;
extern const pt_fields pt_image_area_fields;
extern const pt_fields pt_image_point_fields;
