// Bodies of a channel's scheduled recording and timed snapshots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

// Fixes the byte layout of the recording and snapshot records, which the field tables address by
// offset. Both begin with a 356-byte week, and the assertions stop the build if a member moves or
// padding appears.
struct _NET_DEV_RECORD {
    _NET_DEV_SCHED_WEEK Week;
    uint16_t EnableWeek;
    uint16_t StreamType;
    uint16_t PreRecord;
    uint16_t AutoCover;
    uint16_t RecordTime;
    uint16_t Redundancy;
    uint16_t AudioRec;
    uint16_t LockDuration;
    uint16_t RecordBackup;
    uint16_t SVCLevel;
    uint8_t RecPackTime;
    uint8_t Res[3];
};
// 356 for the week, ten 16-bit members and four single bytes: 356 + 20 + 4 = 380.
static_assert(sizeof(_NET_DEV_RECORD) == 380);
static_assert(offsetof(_NET_DEV_RECORD, EnableWeek) == 356);
static_assert(offsetof(_NET_DEV_RECORD, RecPackTime) == 376);

struct _NET_DEV_SNAP_TIMER {
    uint8_t Enable;
    uint8_t PicType;
    uint8_t Resolution;
    uint8_t Quality;
    uint8_t Interval;
    uint8_t Ftp;
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_SNAP_TIMER) == 8);

// As large as the timer block but not interchangeable with it: byte 5 is Times here and Ftp there.
struct _NET_DEV_SNAP_ALARM {
    uint8_t Enable;
    uint8_t PicType;
    uint8_t Resolution;
    uint8_t Quality;
    uint8_t Interval;
    uint8_t Times;
    uint8_t Ftp;
    uint8_t Email;
};
static_assert(sizeof(_NET_DEV_SNAP_ALARM) == 8);

struct _NET_DEV_SNAPPIC {
    _NET_DEV_SCHED_WEEK Week;
    _NET_DEV_SNAP_TIMER TimerParam;
    _NET_DEV_SNAP_ALARM AlarmParam;
};
// 356 + 8 + 8, with the alarm block last.
static_assert(sizeof(_NET_DEV_SNAPPIC) == 372);
static_assert(offsetof(_NET_DEV_SNAPPIC, AlarmParam) == 364);

PT_DECLARE_CODEC(net_dev_param_record);
PT_DECLARE_CODEC(net_dev_param_snappic);
