// Video analysis bodies: abnormal-video detection, the perimeter /
// trip-wire rules and people counting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

// One detection rule, padded by Res to 32 bytes so that the five rules follow each other at a
// fixed step.
struct _NET_DEV_AVD_RULE {
    uint8_t Enable;
    uint8_t Level;
    uint8_t AlarmTimes;
    uint8_t Res[29];
};
static_assert(sizeof(_NET_DEV_AVD_RULE) == 32);

// The five rules always travel, in the order brightness, clarity, noise,
// colour, scene change.
struct _NET_DEV_AVD_CFG {
    uint8_t Enable;
    uint8_t Res;
    uint16_t DetectInterval;
    _NET_DEV_SCHED_WEEK Week;
    _NET_DEV_AVD_RULE Rules[5];
};
// 360 bytes before the rules plus 5 times 32 gives 520. The field tables address members by
// offset, so these checks catch a change that would shift the layout.
static_assert(sizeof(_NET_DEV_AVD_CFG) == 520);
static_assert(offsetof(_NET_DEV_AVD_CFG, Week) == 4);
static_assert(offsetof(_NET_DEV_AVD_CFG, Rules) == 360);

// The line form of a rule parameter: two points of 4 bytes each, then one word at offset 8.
struct _NET_DEV_PEAOSC_LINE {
    _NET_DEV_POINT Start;
    _NET_DEV_POINT End;
    int32_t Word;  // "Cross" of a trip wire, "Res" of a wrong-direction line
};
static_assert(sizeof(_NET_DEV_PEAOSC_LINE) == 12);

struct _NET_DEV_PEAOSC_POLYGON {
    // Number of used entries in Points, at most 8. It shares its bytes with the Start point of the
    // line form.
    uint32_t Count;
    _NET_DEV_POINT Points[8];
    int32_t Word;  // "Mode", "Duration" or "Res", by rule type
};
static_assert(sizeof(_NET_DEV_PEAOSC_POLYGON) == 40);

// The rule type says which form the parameter holds.
union _NET_DEV_PEAOSC_PARAM {
    // Line covers only the first 12 of the 40 bytes. Its Word is at offset 8, the polygon's at 36,
    // so the two are not interchangeable.
    _NET_DEV_PEAOSC_LINE Line;
    _NET_DEV_PEAOSC_POLYGON Polygon;
};
static_assert(sizeof(_NET_DEV_PEAOSC_PARAM) == 40);

// The filter type says which bounds hold: 0 sizes, 1 widths and heights.
union _NET_DEV_PEAOSC_BOUNDS {
    struct {
        // A size pair and the four 16-bit limits fill the same 8 bytes: MinSize overlaps MinWidth
        // and MaxWidth, MaxSize overlaps the heights.
        int32_t MinSize;
        int32_t MaxSize;
    } FilterSize;
    struct {
        uint16_t MinWidth;
        uint16_t MaxWidth;
        uint16_t MinHeight;
        uint16_t MaxHeight;
    } FilterWH;
};
static_assert(sizeof(_NET_DEV_PEAOSC_BOUNDS) == 8);

// Three filters side by side, each led by its own enable byte: target at 0, time at 8, size at 12.
struct _NET_DEV_PEAOSC_LIMIT {
    uint8_t TargetEnable;
    uint8_t TargetRes[3];
    int32_t Fliter;
    uint8_t TimeEnable;
    uint8_t MinTime;
    uint8_t MaxTime;
    uint8_t TimeRes;
    uint8_t SizeEnable;
    // Selects the member of Filter that is valid; a change of type without new bounds would leave
    // the old bytes to be taken in the other form.
    uint8_t FilterType;
    uint8_t SizeRes[2];
    _NET_DEV_PEAOSC_BOUNDS Filter;
};
static_assert(sizeof(_NET_DEV_PEAOSC_LIMIT) == 24);
static_assert(offsetof(_NET_DEV_PEAOSC_LIMIT, FilterType) == 13);
static_assert(offsetof(_NET_DEV_PEAOSC_LIMIT, Filter) == 16);

struct _NET_DEV_PEAOSC_RULE {
    uint8_t Enable;
    uint8_t Level;
    uint8_t Res[2];
    char Name[32];
    // Must match the form stored in Param, as it alone selects what is written.
    int32_t RuleType;
    _NET_DEV_PEAOSC_PARAM Param;
    _NET_DEV_PEAOSC_LIMIT Limit;
};
static_assert(sizeof(_NET_DEV_PEAOSC_RULE) == 104);
static_assert(offsetof(_NET_DEV_PEAOSC_RULE, RuleType) == 36);
static_assert(offsetof(_NET_DEV_PEAOSC_RULE, Limit) == 80);

struct _NET_DEV_PEAOSC_ANALYTICS {
    uint8_t IvsProFPS;
    uint8_t IvsProSensitivity;
    uint8_t IvsFaceDectEnable;
    uint8_t IvsObjEnterExitEnable;
    int32_t IvsProQuality;
    uint8_t ObjectSizeWidthMin;
    uint8_t ObjectSizeWidthMax;
    uint8_t ObjectSizeHeightMin;
    uint8_t ObjectSizeHeightMax;
};
static_assert(sizeof(_NET_DEV_PEAOSC_ANALYTICS) == 12);

struct _NET_DEV_PEAOSC_CFG {
    uint8_t Enable;
    uint8_t Scene;
    uint8_t Level;
    uint8_t Res;
    _NET_DEV_SCHED_WEEK Week;
    uint16_t MaxWidth;
    uint16_t MaxHeight;
    // Number of used entries in Rules, at most 8.
    uint32_t RuleCount;
    _NET_DEV_PEAOSC_RULE Rules[8];
    _NET_DEV_PEAOSC_ANALYTICS AnalyticsSet;
    uint16_t DetectInterval;
    uint8_t Res2[2];
};
// The rules start at 368 and take 8 times 104 bytes, which puts AnalyticsSet at 1200; its 12 bytes
// and the last 4 end the record at 1216.
static_assert(sizeof(_NET_DEV_PEAOSC_CFG) == 1216);
static_assert(offsetof(_NET_DEV_PEAOSC_CFG, MaxWidth) == 360);
static_assert(offsetof(_NET_DEV_PEAOSC_CFG, Rules) == 368);
static_assert(offsetof(_NET_DEV_PEAOSC_CFG, AnalyticsSet) == 1200);
static_assert(offsetof(_NET_DEV_PEAOSC_CFG, DetectInterval) == 1212);

struct _NET_DEV_CPC_RULE {
    uint8_t Enable;
    uint8_t Res[3];
    // Number of used entries in Points, at most 4.
    uint32_t PointCount;
    _NET_DEV_POINT Points[4];
};
static_assert(sizeof(_NET_DEV_CPC_RULE) == 24);

// Level to Rules travel inside the "Rule" element; the record has room for
// one counting rule only.
struct _NET_DEV_CPC_CFG {
    uint8_t Enable;
    uint8_t Res;
    uint16_t DetectInterval;
    _NET_DEV_SCHED_WEEK Week;
    uint16_t MaxWidth;
    uint16_t MaxHeight;
    uint8_t Level;
    uint8_t CountMax;
    uint8_t RuleRes[2];
    uint16_t MinSize;
    uint16_t MaxSize;
    // At most 1, the size of Rules.
    uint32_t RuleCount;
    _NET_DEV_CPC_RULE Rules[1];
};
// Level starts at 364, after the 356-byte week and the two maximum sizes; one rule of 24 bytes at
// 376 ends the record at 400.
static_assert(sizeof(_NET_DEV_CPC_CFG) == 400);
static_assert(offsetof(_NET_DEV_CPC_CFG, Level) == 364);
static_assert(offsetof(_NET_DEV_CPC_CFG, RuleCount) == 372);
static_assert(offsetof(_NET_DEV_CPC_CFG, Rules) == 376);

PT_DECLARE_CODEC(net_dev_param_avd_cfg);
PT_DECLARE_CODEC(net_dev_param_peaosc_cfg);
PT_DECLARE_CODEC(net_dev_param_cpc_cfg);
