// Bodies of what a PTZ head stores and runs by itself: the preset, pattern
// and cruise lists, one cruise with its steps, the park action and the
// timed tasks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_control_ptz_encode.h"
#include "pt_image_groups.h"

struct _NET_DEV_PRESETSET_QUERY {
    uint32_t PresetCount;
    _NET_DEV_PTZ_ITEM Presets[256];
};
static_assert(sizeof(_NET_DEV_PRESETSET_QUERY) == 8196);

struct _NET_DEV_PATTERNSET_QUERY {
    uint32_t PatternCount;
    _NET_DEV_PTZ_ITEM Patterns[4];
};
static_assert(sizeof(_NET_DEV_PATTERNSET_QUERY) == 132);

struct _NET_DEV_CRUISEWAYSET_QUERY {
    uint32_t CruiseCount;
    _NET_DEV_PTZ_ITEM Cruises[8];
};
static_assert(sizeof(_NET_DEV_CRUISEWAYSET_QUERY) == 260);

struct _NET_DEV_CRUISE_STEP {
    _NET_DEV_PTZ_ITEM Preset;
    uint16_t Speed;
    uint16_t Dwell;
};
static_assert(sizeof(_NET_DEV_CRUISE_STEP) == 36);

struct _NET_DEV_CRUISEWAY {
    _NET_DEV_PTZ_ITEM Cruise;
    uint32_t StepCount;
    _NET_DEV_CRUISE_STEP Steps[16];
};
static_assert(sizeof(_NET_DEV_CRUISEWAY) == 612);
static_assert(offsetof(_NET_DEV_CRUISEWAY, Steps) == 36);

struct _NET_DEV_PTZ_PARKACTION_CFG {
    uint8_t Enable;
    uint8_t Res[3];
    int32_t ParkTime;  // seconds
    uint16_t Action;
    uint16_t No;  // preset, cruise or pattern number of the action
};
static_assert(sizeof(_NET_DEV_PTZ_PARKACTION_CFG) == 12);

struct _NET_DEV_PTZ_TASK {
    _NET_DEV_TIME_SEG Seg;
    uint16_t Action;
    uint16_t No;
};
static_assert(sizeof(_NET_DEV_PTZ_TASK) == 12);

struct _NET_DEV_PTZ_TIME_TASK {
    uint8_t Enable;
    uint8_t Res[3];
    int32_t ParkTime;
    uint32_t TaskCount;
    _NET_DEV_PTZ_TASK Tasks[8];
};
static_assert(sizeof(_NET_DEV_PTZ_TIME_TASK) == 108);
static_assert(offsetof(_NET_DEV_PTZ_TIME_TASK, Tasks) == 12);

PT_DECLARE_CODEC(net_dev_param_presetset_query);
PT_DECLARE_CODEC(net_dev_param_patternset_query);
PT_DECLARE_CODEC(net_dev_param_cruisewayset_query);
PT_DECLARE_CODEC(net_dev_param_cruiseway);
PT_DECLARE_CODEC(net_dev_param_ptz_parkaction_cfg);
PT_DECLARE_CODEC(net_dev_param_ptz_time_task);
