// Lift floor bodies: the floor names a lift camera shows, the two larger
// records that add the floor-height server, and the lift's watched area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

struct _NET_DEV_LIFT_FLOOR_NAME {
    char FloorName[16];
};
static_assert(sizeof(_NET_DEV_LIFT_FLOOR_NAME) == 16);

struct _NET_DEV_LIFT_FLOOR_CFG {
    uint32_t FloorCount;
    int32_t CurFloor;
    uint16_t DisplayPosX;
    // The two 16-bit positions share one word, which leaves DisplayColor aligned at byte 12
    // without padding.
    uint16_t DisplayPosY;
    uint32_t DisplayColor;  // red in bits 16-23, green 8-15, blue 0-7
    // FloorCount says how many of the 256 places are listed, but the array keeps its full size: 16
    // + 256 * 16 = 4112 bytes.
    _NET_DEV_LIFT_FLOOR_NAME Floor[256];
};
static_assert(sizeof(_NET_DEV_LIFT_FLOOR_CFG) == 4112);
static_assert(offsetof(_NET_DEV_LIFT_FLOOR_CFG, Floor) == 16);

struct _NET_DEV_DB_LIFT_FLOOR_CFG {
    _NET_DEV_LIFT_FLOOR_CFG Lift;
    uint8_t FloorHeight[1024];
    // Holds the longest dotted IPv4 address, 15 characters, and a closing zero.
    char ServerIp[16];
    int32_t ServerPort;
    int32_t CorFloor;
    int32_t BaseHeigh;
    // Lies at byte 5164, where the other large record has CenterIp1. The two layouts agree up to
    // BaseHeigh and part here, so one must not be read as the other.
    int32_t Offset;
};
static_assert(sizeof(_NET_DEV_DB_LIFT_FLOOR_CFG) == 5168);
static_assert(offsetof(_NET_DEV_DB_LIFT_FLOOR_CFG, ServerIp) == 5136);

struct _NET_DEV_ASS_LIFT_FLOOR_CFG {
    _NET_DEV_LIFT_FLOOR_CFG Lift;
    uint8_t FloorHeight[1024];
    char ServerIp[16];
    int32_t ServerPort;
    int32_t CorFloor;
    int32_t BaseHeigh;
    char CenterIp1[16];
    char CenterIp2[16];
    int32_t CenterPort1;
    int32_t CenterPort2;
    int32_t Setdoortype;
    char ElavatorID[32];
    int32_t ReportTime;
};
static_assert(sizeof(_NET_DEV_ASS_LIFT_FLOOR_CFG) == 5244);
static_assert(offsetof(_NET_DEV_ASS_LIFT_FLOOR_CFG, CenterIp1) == 5164);
static_assert(offsetof(_NET_DEV_ASS_LIFT_FLOOR_CFG, ElavatorID) == 5208);

struct _NET_DEV_LIFT_POLYGON {
    uint32_t Count;
    // Four points of 4 bytes after the count give the 20-byte step between polygons.
    _NET_DEV_POINT Points[4];
};
static_assert(sizeof(_NET_DEV_LIFT_POLYGON) == 20);

struct _NET_DEV_ASS_LIFT_AREA_CFG {
    int32_t Enable;
    int32_t MaxWidth;
    int32_t MaxHeight;
    uint16_t Count;
    uint16_t RectMask;
    // Count has room for at most three polygons, and each polygon carries a point count of its
    // own: 16 + 3 * 20 = 76.
    _NET_DEV_LIFT_POLYGON Polygon[3];
};
static_assert(sizeof(_NET_DEV_ASS_LIFT_AREA_CFG) == 76);
static_assert(offsetof(_NET_DEV_ASS_LIFT_AREA_CFG, Polygon) == 16);

PT_DECLARE_CODEC(net_dev_param_lift_floor_cfg);
PT_DECLARE_CODEC(net_dev_param_db_lift_floor_cfg);
PT_DECLARE_CODEC(net_dev_param_ass_lift_floor_cfg);
PT_DECLARE_CODEC(net_dev_param_ass_lift_area_cfg);
