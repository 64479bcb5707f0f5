/*
 * Maps the alarm settings of a device between C records and named elements. Each table lists the
 * members of one record, and nested parts are reached as groups that pair a byte offset with a
 * table of their own. The area and week tables are shared by several alarm records, the process
 * table by the joint and exception records. The macros at the end bind the top-level tables to
 * their device messages.
 */
#include "pt_settings_alarm.h"

namespace {

using Motion = _NET_DEV_MOTION_ALARM;
using Hide = _NET_DEV_HIDE_ALARM;
using Lost = _NET_DEV_LOST_ALARM;
using AlarmIn = _NET_DEV_ALARMIN_ALARM;
using AlarmOut = _NET_DEV_ALARMOUTCFG;
using PtzLink = _NET_DEV_PTZ_LINK;
using Process = _NET_DEV_ALARM_PROCESS;
using Joint = _NET_DEV_ALARM_JOINT;
using Exception = _NET_DEV_EXCEPTION;

// Written in record order; read by name, so either order fills both bodies.
constexpr pt_field kMotion[] = {
    PT_NUM(Motion, Enable, "Enable"),
    PT_NUM(Motion, Sensitive, "Sensitive"),
    PT_NUM(Motion, AlarmInterval, "AlarmInterval"),
    PT_GROUP("Area", offsetof(Motion, Area), pt_image_area_fields),
    PT_GROUP("Week", offsetof(Motion, Week), pt_image_sched_week_fields),
};

// Has the same members as the motion table, but AlarmInterval comes before Sensitive. Copying the
// motion order would change the order of the written elements.
constexpr pt_field kHide[] = {
    PT_NUM(Hide, Enable, "Enable"),
    PT_NUM(Hide, AlarmInterval, "AlarmInterval"),
    PT_NUM(Hide, Sensitive, "Sensitive"),
    PT_GROUP("Area", offsetof(Hide, Area), pt_image_area_fields),
    PT_GROUP("Week", offsetof(Hide, Week), pt_image_sched_week_fields),
};

constexpr pt_field kLost[] = {
    PT_NUM(Lost, Enable, "Enable"),
    PT_NUM(Lost, AlarmInterval, "AlarmInterval"),
    PT_GROUP("Week", offsetof(Lost, Week), pt_image_sched_week_fields),
};

constexpr pt_field kAlarmIn[] = {
    PT_TEXT(AlarmIn, Name, "Name"),
    PT_NUM(AlarmIn, AlarmInNo, "AlarmInNo"),
    PT_NUM(AlarmIn, Enable, "Enable"),
    PT_NUM(AlarmIn, InputType, "InputType"),
    PT_NUM(AlarmIn, AlarmInterval, "AlarmInterval"),
    PT_GROUP("Week", offsetof(AlarmIn, Week), pt_image_sched_week_fields),
};

constexpr pt_field kAlarmOut[] = {
    PT_TEXT(AlarmOut, Name, "Name"),
    PT_NUM(AlarmOut, AlarmOutNo, "AlarmOutNo"),
    PT_NUM(AlarmOut, Enable, "Enable"),
    PT_NUM(AlarmOut, OutDelay, "OutDelay"),
    PT_GROUP("Week", offsetof(AlarmOut, Week), pt_image_sched_week_fields),
};

// Res, like the masks in the process table, is carried as base64 because it is raw bytes. Handled
// as text, a value such as 01 00 00 02 would end at its second byte.
constexpr pt_field kPtzLink[] = {
    PT_NUM(PtzLink, Action, "Action"),
    PT_NUM(PtzLink, No, "No"),
    PT_B64(PtzLink, Res, "Res"),
};
constexpr pt_fields kPtzLinkFields = pt_make_fields(kPtzLink);

// The PTZ actions and the exception items have no count: every slot is
// written, and reading fills slots by child position.
constexpr pt_field kProcess[] = {
    PT_NUM(Process, TypeMask, "TypeMask"),
    PT_B64(Process, AlarmOutMask, "AlarmOutMask"),
    PT_B64(Process, RecordChannMask, "RecordChannMask"),
    PT_B64(Process, SnapChannMask, "SnapChannMask"),
    PT_LIST(Process, Ptzs, "Ptzs", "Item", kPtzLinkFields),
};
// Used once per joint record and once per exception slot, so a new row shows up in both messages.
constexpr pt_fields kProcessFields = pt_make_fields(kProcess);

// AlarmType and AlarmNo are direct members of the joint record, so their offsets already count
// from its start. That is why the group below uses offset 0: "AlarmSource" exists as an element
// but not as a nested struct.
constexpr pt_field kSource[] = {
    PT_NUM(Joint, AlarmType, "AlarmType"),
    PT_NUM(Joint, AlarmNo, "AlarmNo"),
};
constexpr pt_fields kSourceFields = pt_make_fields(kSource);

constexpr pt_field kJoint[] = {
    PT_GROUP("AlarmSource", 0, kSourceFields),
    PT_GROUP("Process", offsetof(Joint, Process), kProcessFields),
};

// Position is the only key of an item: leaving out the first one would shift the second into slot
// 0.
constexpr pt_field kException[] = {
    PT_LIST(Exception, Handles, "Handles", "Item", kProcessFields),
};

}  // namespace

// These stand outside the unnamed namespace, whose contents are visible in this file only. The
// PTZ, process and source tables get no codec, since they occur only inside other records.
PT_CODEC(net_dev_param_motion_alarm, PT_DEVICE, Motion, kMotion);
PT_CODEC(net_dev_param_hide_alarm, PT_DEVICE, Hide, kHide);
PT_CODEC(net_dev_param_lost_alarm, PT_DEVICE, Lost, kLost);
PT_CODEC(net_dev_param_alarmin_alarm, PT_DEVICE, AlarmIn, kAlarmIn);
PT_CODEC(net_dev_param_alarmoutcfg, PT_DEVICE, AlarmOut, kAlarmOut);
PT_CODEC(net_dev_param_alarm_joint, PT_DEVICE, Joint, kJoint);
PT_CODEC(net_dev_param_exception, PT_DEVICE, Exception, kException);
