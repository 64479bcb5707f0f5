/*
 * Maps the capability record and the version parameter onto named body fields, with one constexpr
 * table row for each member carried. The tables hold no device data: a row ties a body name to a
 * member of the struct, and the PT_CODEC lines at the end join each table to its struct and codec
 * name. A new member therefore needs a row here as well as a place in the struct.
 */
#include "pt_control_capabilities.h"

namespace {

using Caps = _NET_DEV_CAPABILITIES;
using Version = _NET_DEV_VERSION;

// These members lie directly in Caps, so their offsets count from the start of the whole record.
// Resolution and FPS are raw byte arrays and take PT_B64, where char arrays take PT_TEXT.
constexpr pt_field kChannelCap[] = {
    PT_NUM(Caps, VideoEncType, "VideoEncType"),
    PT_NUM(Caps, AudioEncType, "AudioEncType"),
    PT_NUM(Caps, OverlayCount, "OverlayCount"),
    PT_NUM(Caps, HideAlarmCount, "HideAlarmCount"),
    PT_NUM(Caps, MotionAlarmCount, "MotionAlarmCount"),
    PT_NUM(Caps, OsdCount, "OsdCount"),
    PT_NUM(Caps, LostAlarm, "LostAlarm"),
    PT_NUM(Caps, StreamCount, "StreamCount"),
    PT_B64(Caps, Resolution, "Resolution"),
    PT_B64(Caps, FPS, "FPS"),
    PT_NUM(Caps, Ima, "Ima"),
};
constexpr pt_fields kChannelCapFields = pt_make_fields(kChannelCap);

// ChannelCap is a level in the body only. Its group adds 0 because kChannelCap already counts from
// Caps: VideoEncType stays at 80, while a base of 80 would put it at 160.
constexpr pt_field kCaps[] = {
    PT_TEXT(Caps, ProductName, "ProductName"),
    PT_NUM(Caps, DevType, "DevType"),
    PT_NUM(Caps, EncChnCount, "EncChnCount"),
    PT_NUM(Caps, DecChnCount, "DecChnCount"),
    PT_NUM(Caps, AudioInCount, "AudioInCount"),
    PT_NUM(Caps, AudioOutCount, "AudioOutCount"),
    PT_NUM(Caps, AlarmInCount, "AlarmInCount"),
    PT_NUM(Caps, AlarmOutCount, "AlarmOutCount"),
    PT_NUM(Caps, Rs232Count, "Rs232Count"),
    PT_NUM(Caps, Rs485Count, "Rs485Count"),
    PT_NUM(Caps, EthCount, "EthCount"),
    PT_NUM(Caps, DiskCount, "DiskCount"),
    PT_NUM(Caps, VoutCount, "VoutCount"),
    PT_NUM(Caps, UsbCount, "UsbCount"),
    PT_NUM(Caps, CruisesPerChn, "CruisesPerChn"),
    PT_NUM(Caps, PatternPerChn, "PatternPerChn"),
    PT_NUM(Caps, ScreenCount, "ScreenCount"),
    PT_NUM(Caps, MixEncChn, "MixEncChn"),
    PT_NUM(Caps, SystemCap, "SystemCap"),
    PT_NUM(Caps, ProtolCap, "ProtolCap"),
    PT_NUM(Caps, InProtolCap, "InProtolCap"),
    PT_NUM(Caps, IvsCap, "IvsCap"),
    PT_NUM(Caps, CamConfig, "CamConfig"),
    PT_NUM(Caps, DayNightCap, "DayNightCap"),
    PT_NUM(Caps, VoMode, "VoMode"),
    PT_GROUP("ChannelCap", 0, kChannelCapFields),
};

// DevType is four bytes wide here and one byte in Caps, so these rows must name Version even where
// the body names are the same.
constexpr pt_field kVersion[] = {
    PT_NUM(Version, DevType, "DevType"),
    PT_TEXT(Version, ProductName, "ProductName"),
    PT_TEXT(Version, SerialNo, "SerialNo"),
    PT_TEXT(Version, SoftwareVer, "SoftwareVer"),
    PT_TEXT(Version, SoftwareDate, "SoftwareDate"),
    PT_TEXT(Version, DspSoftwareVer, "DspSoftwareVer"),
    PT_TEXT(Version, DspSoftwareDate, "DspSoftwareDate"),
    PT_TEXT(Version, PanelVer, "PanelVer"),
    PT_TEXT(Version, HardwareVer, "HardwareVer"),
    PT_TEXT(Version, CompanyName, "CompanyName"),
    PT_TEXT(Version, CompanyAddr, "CompanyAddr"),
};

}  // namespace

PT_CODEC(net_dev_msg_capabilities, PT_DEVICE, Caps, kCaps);
PT_CODEC(net_dev_param_version, PT_DEVICE, Version, kVersion);
