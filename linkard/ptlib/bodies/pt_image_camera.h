// Camera image bodies: day/night switching, image settings, regions of
// interest, image stabilisation, camera module and twin-lens view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_image_groups.h"

// The four segments stand in the record without a count.
struct _NET_DEV_DAYNIGHT {
    uint8_t DayNightFilterType;
    uint8_t FilterLevel;
    uint8_t AlarmTrigState;
    uint8_t FilterSignal;
    // The four single bytes above fill one word, so the segments start at byte 4. Each takes 8
    // bytes: Segs[1] starts at 12 and the array ends at 36.
    _NET_DEV_TIME_SEG Segs[4];
    uint8_t IRThreshold;
    // Spells out the three bytes that four-byte alignment would add after IRThreshold at byte 36,
    // so the 40-byte record has no hidden padding.
    uint8_t Res[3];
};
static_assert(sizeof(_NET_DEV_DAYNIGHT) == 40);
static_assert(offsetof(_NET_DEV_DAYNIGHT, Segs) == 4);
static_assert(offsetof(_NET_DEV_DAYNIGHT, IRThreshold) == 36);

// Twenty-four words without padding, so an offset is four times the zero-based position: WdrMode,
// at position 4, lies at byte 16. The size check below catches an added or removed member but not
// two swapped ones.
struct _NET_DEV_CAMERA_PARAM {
    int32_t Mirror;
    int32_t Flip;
    int32_t ScenceMode;
    int32_t AntiFlicker;
    int32_t WdrMode;
    int32_t WdrStreng;
    int32_t DeNoiseLevel;
    int32_t LdcStreng;
    int32_t AntiFog;
    int32_t Rotate;
    int32_t Shutter;
    int32_t AwbMode;
    int32_t AwbRed;
    int32_t AwbBlue;
    int32_t Blc;
    int32_t Frezon;
    int32_t Hlc;
    int32_t Dis;
    int32_t DisVi;
    int32_t Ois;
    int32_t AECompLevel;
    int32_t ISO;
    int32_t Gamma;
    int32_t AfMode;
};
static_assert(sizeof(_NET_DEV_CAMERA_PARAM) == 96);

struct _NET_DEV_CAMERACFG {
    int32_t CameraMode;
    // CameraMode pushes each parameter up by 4 bytes: Shutter is at 40 inside the parameters and
    // at 44 in this record.
    _NET_DEV_CAMERA_PARAM CameraParam;
};
static_assert(sizeof(_NET_DEV_CAMERACFG) == 100);

struct _NET_DEV_ROI {
    int32_t Enable;
    int32_t AbsQp;
    int32_t QpVal;
    // Its own header takes 12 bytes, so the first rectangle starts at 12 + 12 = 24 and the fourth
    // ends at 56, the end of the record.
    _NET_DEV_AREA Area;
};
static_assert(sizeof(_NET_DEV_ROI) == 56);
static_assert(offsetof(_NET_DEV_ROI, Area) == 12);

struct _NET_DEV_DIS_CFG {
    int32_t isp_en;
    uint8_t isp_res[12];
    int32_t vi_en;
    int32_t vi_moving;
    int32_t vi_nomovement;
    uint8_t vi_res[132];
};
// 4 + 12 + 3 * 4 + 132 = 160. A change of this size would also move struOis in the joint record.
static_assert(sizeof(_NET_DEV_DIS_CFG) == 160);

// The bar code and the coefficients travel as Base64 of their words as
// stored, least significant byte first.
struct _NET_DEV_OIS_CFG {
    int32_t en;
    // As Base64 the two words are one run of 8 bytes, not two numbers, so byte order matters: a
    // word of value 1 gives the bytes 01 00 00 00.
    int32_t oisbarcode[2];
    int32_t iirki[2];
    int32_t oiskct[4];
    int32_t tmperature;
    int32_t correct_flag;
    uint8_t res[12];
};
static_assert(sizeof(_NET_DEV_OIS_CFG) == 56);

struct _NET_DEV_IS_CFG {
    _NET_DEV_DIS_CFG struDis;
    _NET_DEV_OIS_CFG struOis;
};
static_assert(sizeof(_NET_DEV_IS_CFG) == 216);
static_assert(offsetof(_NET_DEV_IS_CFG, struOis) == 160);

struct _NET_DEV_PV_CAM_CFG {
    uint8_t FocusMode;
    uint8_t FocusNLimit;
    uint8_t AwbMode;
    uint8_t AwbRGain;
    uint8_t AwbBGain;
    uint8_t PicEffect;
    uint8_t AeMode;
    uint8_t Gain;
    uint8_t Shutter;
    uint8_t Iris;
    uint8_t AeComp;
    uint8_t AeCompPos;
    uint8_t AeSpot;
    uint8_t AeSpotPosX;
    uint8_t AeSpotPosY;
    uint8_t AeSlowShutter;
    uint8_t BLC;
    uint8_t WDR;
    uint8_t Denoise;
    uint8_t Freeze;
    uint8_t Gamma;
    uint8_t Defog;
    uint8_t Brightness;
    uint8_t Contrast;
    uint8_t Aperture;
    uint8_t ByPassZoomRatio;
    uint8_t CameraAddr;
    // The 27 one-byte settings and these five bytes make 32, which keeps the record that embeds
    // this one at 4 + 4 + 32 = 40.
    uint8_t Res[5];
};
static_assert(sizeof(_NET_DEV_PV_CAM_CFG) == 32);

struct _NET_DEV_CAM_CFG {
    int32_t CamType;
    int32_t CameraId;
    _NET_DEV_PV_CAM_CFG PvCamCfg;
};
static_assert(sizeof(_NET_DEV_CAM_CFG) == 40);

struct _NET_DEV_TWIN_ONE_CFG {
    uint8_t viewMode;
    uint8_t scanDrive;
    uint8_t scanSpeed;
    uint8_t osdEnable;
    uint8_t osdPosition;
    uint8_t osdColor;
    uint8_t camId;
    uint8_t res;
};
static_assert(sizeof(_NET_DEV_TWIN_ONE_CFG) == 8);

PT_DECLARE_CODEC(net_dev_param_daynight);
PT_DECLARE_CODEC(net_dev_param_camera_cfg);
PT_DECLARE_CODEC(net_dev_param_venc_roi);
PT_DECLARE_CODEC(net_dev_param_is_cfg);
PT_DECLARE_CODEC(net_dev_param_cam_cfg);
PT_DECLARE_CODEC(net_dev_param_twin_one_cfg);
