// Bodies that tell what a device is: the capability record read right after
// log-in and the version parameter.
#pragma once

#include <cstdint>

#include "pt_codec.h"

// The per-channel members sit flat at the end of the record, although the body nests them in a
// group of their own.
struct _NET_DEV_CAPABILITIES {
    char ProductName[32];
    uint8_t DevType;
    uint8_t EncChnCount;
    uint8_t DecChnCount;
    uint8_t AudioInCount;
    uint8_t AudioOutCount;
    uint8_t AlarmInCount;
    uint8_t AlarmOutCount;
    uint8_t Rs232Count;
    uint8_t Rs485Count;
    uint8_t EthCount;
    uint8_t DiskCount;
    uint8_t VoutCount;
    uint8_t UsbCount;
    uint8_t CruisesPerChn;
    uint8_t PatternPerChn;
    uint8_t ScreenCount;
    // The last of seventeen single bytes after ProductName ends at 49, so three bytes of padding
    // follow before SystemCap at 52. Up to three more uint8_t members would fit there without
    // moving anything; a fourth would shift all that follows.
    uint8_t MixEncChn;
    int32_t SystemCap;
    int32_t ProtolCap;
    int32_t InProtolCap;
    int32_t IvsCap;
    int32_t CamConfig;
    int32_t DayNightCap;
    int32_t VoMode;
    // The per-channel group, carried under "ChannelCap".
    uint8_t VideoEncType;
    uint8_t AudioEncType;
    uint8_t OverlayCount;
    uint8_t HideAlarmCount;
    uint8_t MotionAlarmCount;
    uint8_t OsdCount;
    uint8_t LostAlarm;
    uint8_t StreamCount;  // 0 when the device sent none
    uint8_t Resolution[12];
    uint8_t FPS[12];
    // Eight single bytes from 80 and two arrays of 12 end at 112, already a multiple of four, so
    // no padding comes before this member.
    int32_t Ima;
};
static_assert(sizeof(_NET_DEV_CAPABILITIES) == 116);
static_assert(offsetof(_NET_DEV_CAPABILITIES, SystemCap) == 52);
static_assert(offsetof(_NET_DEV_CAPABILITIES, VideoEncType) == 80);
static_assert(offsetof(_NET_DEV_CAPABILITIES, Ima) == 112);

struct _NET_DEV_VERSION {
    int32_t DevType;
    char ProductName[32];
    char SerialNo[32];
    char SoftwareVer[32];
    char SoftwareDate[32];
    char DspSoftwareVer[32];
    char DspSoftwareDate[32];
    char PanelVer[32];
    char HardwareVer[32];
    char CompanyName[64];
    char CompanyAddr[64];
};
// DevType, eight texts of 32 and two of 64 make 4 + 256 + 128 = 388, with no padding.
static_assert(sizeof(_NET_DEV_VERSION) == 388);

PT_DECLARE_CODEC(net_dev_msg_capabilities);
PT_DECLARE_CODEC(net_dev_param_version);
