/*
 * Ties four device-setting records to named elements through constant field tables. A table entry
 * joins an element name to a member of the record, and PT_CODEC at the end binds the record type
 * and its table to a public codec name. Tables for nested groups come before the tables that refer
 * to them.
 */
#include "pt_image_device.h"

namespace {

using Vo = _NET_DEV_VO_CFG;
using Sport = _NET_DEV_SPORT_CFG;
using Reboot = _NET_DEV_AUTO_REBOOT_CFG;
using FaceSize = _NET_DEV_FACE_SIZE;
using Face = _NET_DEV_FACE_DETECT_CFG;

constexpr pt_field kVo[] = {
    PT_NUM(Vo, IntfSync, "IntfSync"),
    PT_NUM(Vo, AudioDisable, "AudioDisable"),
};

constexpr pt_field kSport[] = {
    PT_NUM(Sport, ShutDownTime, "ShutDownTime"),
    PT_NUM(Sport, KeyToneEn, "KeyToneEn"),
    PT_NUM(Sport, voMode, "voMode"),
    PT_NUM(Sport, nightMode, "nightMode"),
    PT_NUM(Sport, recBootup, "recBootup"),
    PT_NUM(Sport, recSegTime, "recSegTime"),
    PT_NUM(Sport, recReduceTime, "recReduceTime"),
    PT_NUM(Sport, recThumbTime, "recThumbTime"),
    PT_NUM(Sport, capWaitTime, "capWaitTime"),
    PT_NUM(Sport, capAutoTime, "capAutoTime"),
    PT_B64(Sport, Res, "Res"),
};

constexpr pt_field kReboot[] = {
    PT_NUM(Reboot, Enable, "Enable"),
    PT_B64(Reboot, Res, "Res"),
    PT_NUM(Reboot, WeekDay, "WeekDay"),
    PT_NUM(Reboot, Time, "Time"),
};

// These angles are direct members of the face record, although the elements nest them under
// "Pose". Their offsets already count from the record's start, which is why the group below has
// offset 0.
constexpr pt_field kPose[] = {
    PT_NUM(Face, Roll, "Roll"),
    PT_NUM(Face, Pitch, "Pitch"),
    PT_NUM(Face, Yaw, "Yaw"),
};
constexpr pt_fields kPoseFields = pt_make_fields(kPose);

// Offsets here count from the size pair, so one table serves both limits: Height at 2 becomes byte
// 22 in FaceMin and byte 26 in FaceMax.
constexpr pt_field kFaceSize[] = {
    PT_NUM(FaceSize, Width, "Width"),
    PT_NUM(FaceSize, Height, "Height"),
};
constexpr pt_fields kFaceSizeFields = pt_make_fields(kFaceSize);

constexpr pt_field kFace[] = {
    PT_NUM(Face, Enable, "Enable"),
    PT_NUM(Face, Ftp, "Ftp"),
    PT_NUM(Face, Http, "Http"),
    PT_NUM(Face, Resize, "Resize"),
    PT_NUM(Face, Type, "Type"),
    PT_B64(Face, Res, "Res"),
    PT_GROUP("Pose", 0, kPoseFields),
    PT_GROUP("FaceMin", offsetof(Face, FaceMin), kFaceSizeFields),
    PT_GROUP("FaceMax", offsetof(Face, FaceMax), kFaceSizeFields),
};

}  // namespace

PT_CODEC(net_dev_param_vo_cfg, PT_DEVICE, Vo, kVo);
PT_CODEC(net_dev_param_sport_cfg, PT_DEVICE, Sport, kSport);
PT_CODEC(net_dev_param_auto_reboot_cfg, PT_DEVICE, Reboot, kReboot);
PT_CODEC(net_dev_param_face_detect_cfg, PT_DEVICE, Face, kFace);
