// Small device settings: video output, sport camera, scheduled restart and
// face detection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

struct _NET_DEV_VO_CFG {
    int32_t IntfSync;
    int32_t AudioDisable;
};
static_assert(sizeof(_NET_DEV_VO_CFG) == 8);

struct _NET_DEV_SPORT_CFG {
    uint8_t ShutDownTime;
    uint8_t KeyToneEn;
    uint8_t voMode;
    uint8_t nightMode;
    uint8_t recBootup;
    uint8_t recSegTime;
    uint8_t recReduceTime;
    uint8_t recThumbTime;
    uint8_t capWaitTime;
    uint8_t capAutoTime;
    // Rounds the ten settings up to 12 bytes. Single bytes need no alignment, so the compiler
    // would add nothing here by itself.
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_SPORT_CFG) == 12);

// Time: seconds after midnight; WeekDay 0 Sunday ... 6 Saturday, 7 every day.
struct _NET_DEV_AUTO_REBOOT_CFG {
    uint8_t Enable;
    // Stands before WeekDay, not at the end: WeekDay is byte 3 and Time starts on the word
    // boundary at 4.
    uint8_t Res[2];
    uint8_t WeekDay;
    // 02:30 is 2 * 3600 + 30 * 60 = 9000. The last second of a day, 86399, would not fit in 16
    // bits.
    int32_t Time;
};
static_assert(sizeof(_NET_DEV_AUTO_REBOOT_CFG) == 8);

struct _NET_DEV_FACE_SIZE {
    uint16_t Width;
    uint16_t Height;
};

struct _NET_DEV_FACE_DETECT_CFG {
    uint8_t Enable;
    uint8_t Ftp;
    uint8_t Http;
    uint8_t Resize;
    uint8_t Type;
    // Brings the five bytes above to 8, where the angles start.
    uint8_t Res[3];
    int32_t Roll;
    int32_t Pitch;
    int32_t Yaw;
    _NET_DEV_FACE_SIZE FaceMin;
    _NET_DEV_FACE_SIZE FaceMax;
};
static_assert(sizeof(_NET_DEV_FACE_DETECT_CFG) == 28);
static_assert(offsetof(_NET_DEV_FACE_DETECT_CFG, Roll) == 8);
static_assert(offsetof(_NET_DEV_FACE_DETECT_CFG, FaceMin) == 20);

PT_DECLARE_CODEC(net_dev_param_vo_cfg);
PT_DECLARE_CODEC(net_dev_param_sport_cfg);
PT_DECLARE_CODEC(net_dev_param_auto_reboot_cfg);
PT_DECLARE_CODEC(net_dev_param_face_detect_cfg);
