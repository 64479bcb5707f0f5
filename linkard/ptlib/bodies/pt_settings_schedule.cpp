/*
 * Describes the recording and snapshot records as tables that the shared engine walks to write and
 * read their XML. Both records start with the same weekly schedule group, whose table comes from
 * the image groups. The nested tables must be defined before kSnap, which points at them.
 */
#include "pt_settings_schedule.h"

namespace {

using Record = _NET_DEV_RECORD;
using Timer = _NET_DEV_SNAP_TIMER;
using Alarm = _NET_DEV_SNAP_ALARM;
using Snap = _NET_DEV_SNAPPIC;

constexpr pt_field kRecord[] = {
    PT_GROUP("Week", offsetof(Record, Week), pt_image_sched_week_fields),
    PT_NUM(Record, EnableWeek, "EnableWeek"),
    PT_NUM(Record, StreamType, "StreamType"),
    PT_NUM(Record, PreRecord, "PreRecord"),
    PT_NUM(Record, AutoCover, "AutoCover"),
    PT_NUM(Record, RecordTime, "RecordTime"),
    PT_NUM(Record, Redundancy, "Redundancy"),
    PT_NUM(Record, AudioRec, "AudioRec"),
    PT_NUM(Record, LockDuration, "LockDuration"),
    PT_NUM(Record, RecordBackup, "RecordBackup"),
    PT_NUM(Record, SVCLevel, "SVCLevel"),
    PT_NUM(Record, RecPackTime, "RecPackTime"),
    PT_B64(Record, Res, "Res"),
};

// The two Res bytes travel as four Base64 characters, the last one "=". Text that does not decode
// or does not fit leaves them as they were.
constexpr pt_field kTimer[] = {
    PT_NUM(Timer, Enable, "Enable"),
    PT_NUM(Timer, PicType, "PicType"),
    PT_NUM(Timer, Resolution, "Resolution"),
    PT_NUM(Timer, Quality, "Quality"),
    PT_NUM(Timer, Interval, "Interval"),
    PT_NUM(Timer, Ftp, "Ftp"),
    PT_B64(Timer, Res, "Res"),
};
constexpr pt_fields kTimerFields = pt_make_fields(kTimer);

// The alarm block has no reserved bytes, so a "Res" inside it is skipped.
constexpr pt_field kAlarm[] = {
    PT_NUM(Alarm, Enable, "Enable"),
    PT_NUM(Alarm, PicType, "PicType"),
    PT_NUM(Alarm, Resolution, "Resolution"),
    PT_NUM(Alarm, Quality, "Quality"),
    PT_NUM(Alarm, Interval, "Interval"),
    PT_NUM(Alarm, Times, "Times"),
    PT_NUM(Alarm, Ftp, "Ftp"),
    PT_NUM(Alarm, Email, "Email"),
};
constexpr pt_fields kAlarmFields = pt_make_fields(kAlarm);

// Timer and alarm share names such as "Enable", but each group is parsed as a level of its own, so
// they cannot mix. One-byte members wrap: an Interval of 300 is stored as 44.
constexpr pt_field kSnap[] = {
    PT_GROUP("Week", offsetof(Snap, Week), pt_image_sched_week_fields),
    PT_GROUP("TimerParam", offsetof(Snap, TimerParam), kTimerFields),
    PT_GROUP("AlarmParam", offsetof(Snap, AlarmParam), kAlarmFields),
};

}  // namespace

PT_CODEC(net_dev_param_record, PT_DEVICE, Record, kRecord);
PT_CODEC(net_dev_param_snappic, PT_DEVICE, Snap, kSnap);
