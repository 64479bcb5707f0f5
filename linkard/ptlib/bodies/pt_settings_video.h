// Bodies of a channel's on-screen display and privacy masks, and of the
// device's disk list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

struct _NET_DEV_OSD_TEXT {
    int32_t TextEnable;
    int32_t TextX;
    int32_t TextY;
    int32_t TextW;
    int32_t TextH;
    char TextData[64];  // UTF-8
};
static_assert(sizeof(_NET_DEV_OSD_TEXT) == 84);

struct _NET_DEV_VENC_OSD {
    int32_t BitRateEnable;
    int32_t DisplayAttr;   // bit 0 inverse colours, above it the font size index
    int32_t DisplayColor;  // 0x00RRGGBB
    int32_t MaxWidth;      // reference space of every position below
    int32_t MaxHeight;
    int32_t TimeEnable;
    int32_t TimeX;
    int32_t TimeY;
    int32_t TimeW;
    int32_t TimeH;
    _NET_DEV_OSD_TEXT Texts[5];
    uint8_t WeekEnable;
    uint8_t DateFormat;
    uint8_t HourType;
    uint8_t Reserved;
    uint8_t TextColor[20];  // five little-endian 0x00RRGGBB words, one per text
};
static_assert(sizeof(_NET_DEV_VENC_OSD) == 484);
static_assert(offsetof(_NET_DEV_VENC_OSD, Texts) == 40);
static_assert(offsetof(_NET_DEV_VENC_OSD, WeekEnable) == 460);
static_assert(offsetof(_NET_DEV_VENC_OSD, TextColor) == 464);

// Unlike the display colours, the mask colour holds red in its low byte.
struct _NET_DEV_VENC_OVERLAY {
    int32_t Enable;
    int32_t Color;
    _NET_DEV_AREA Area;
};
static_assert(sizeof(_NET_DEV_VENC_OVERLAY) == 52);

struct _NET_DEV_DISK_INFO {
    int32_t DiskNo;
    int32_t TotalSize;
    int32_t FreeSize;
    int32_t IsBackup;
    int32_t State;
    int32_t DiskType;
    int32_t FileSystemType;
};
static_assert(sizeof(_NET_DEV_DISK_INFO) == 28);

struct _NET_DEV_PHY_DISK {
    uint32_t DiskCount;
    _NET_DEV_DISK_INFO PhyDisks[16];
};
static_assert(sizeof(_NET_DEV_PHY_DISK) == 452);

PT_DECLARE_CODEC(net_dev_param_venc_osd);
PT_DECLARE_CODEC(net_dev_param_venc_overlay);
PT_DECLARE_CODEC(net_dev_param_phy_disk);
