// Bodies of the alarm settings: motion and blind detection, video loss and
// PIR, alarm inputs and outputs, alarm linkage and exception handling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

struct _NET_DEV_MOTION_ALARM {
    int32_t Enable;
    int32_t Sensitive;
    int32_t AlarmInterval;
    _NET_DEV_AREA Area;
    _NET_DEV_SCHED_WEEK Week;
};
static_assert(sizeof(_NET_DEV_MOTION_ALARM) == 412);
static_assert(offsetof(_NET_DEV_MOTION_ALARM, Week) == 56);

// The blind alarm keeps the interval before the sensitivity.
struct _NET_DEV_HIDE_ALARM {
    int32_t Enable;
    int32_t AlarmInterval;
    int32_t Sensitive;
    _NET_DEV_AREA Area;
    _NET_DEV_SCHED_WEEK Week;
};
static_assert(sizeof(_NET_DEV_HIDE_ALARM) == 412);

struct _NET_DEV_LOST_ALARM {
    int32_t Enable;
    int32_t AlarmInterval;
    _NET_DEV_SCHED_WEEK Week;
};
static_assert(sizeof(_NET_DEV_LOST_ALARM) == 364);

// The PIR alarm travels in the video-loss body.
using _NET_DEV_PIR_ALARM = _NET_DEV_LOST_ALARM;

struct _NET_DEV_ALARMIN_ALARM {
    char Name[32];
    uint16_t AlarmInNo;
    uint16_t Enable;
    int32_t InputType;
    int32_t AlarmInterval;
    _NET_DEV_SCHED_WEEK Week;
};
static_assert(sizeof(_NET_DEV_ALARMIN_ALARM) == 400);
static_assert(offsetof(_NET_DEV_ALARMIN_ALARM, Week) == 44);

struct _NET_DEV_ALARMOUTCFG {
    char Name[32];
    uint16_t AlarmOutNo;
    uint16_t Enable;
    int32_t OutDelay;
    _NET_DEV_SCHED_WEEK Week;
};
static_assert(sizeof(_NET_DEV_ALARMOUTCFG) == 396);

struct _NET_DEV_PTZ_LINK {
    uint8_t Action;
    uint8_t No;
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_PTZ_LINK) == 4);

struct _NET_DEV_ALARM_PROCESS {
    int32_t TypeMask;
    uint8_t AlarmOutMask[16];     // one flag byte per alarm output
    uint8_t RecordChannMask[36];  // one flag byte per video channel
    uint8_t SnapChannMask[36];
    _NET_DEV_PTZ_LINK Ptzs[36];
};
static_assert(sizeof(_NET_DEV_ALARM_PROCESS) == 236);
static_assert(offsetof(_NET_DEV_ALARM_PROCESS, Ptzs) == 92);

struct _NET_DEV_ALARM_JOINT {
    uint16_t AlarmType;
    uint16_t AlarmNo;
    _NET_DEV_ALARM_PROCESS Process;
};
static_assert(sizeof(_NET_DEV_ALARM_JOINT) == 240);

struct _NET_DEV_EXCEPTION {
    _NET_DEV_ALARM_PROCESS Handles[5];
};
static_assert(sizeof(_NET_DEV_EXCEPTION) == 1180);

PT_DECLARE_CODEC(net_dev_param_motion_alarm);
PT_DECLARE_CODEC(net_dev_param_hide_alarm);
PT_DECLARE_CODEC(net_dev_param_lost_alarm);
PT_DECLARE_CODEC(net_dev_param_alarmin_alarm);
PT_DECLARE_CODEC(net_dev_param_alarmoutcfg);
PT_DECLARE_CODEC(net_dev_param_alarm_joint);
PT_DECLARE_CODEC(net_dev_param_exception);
