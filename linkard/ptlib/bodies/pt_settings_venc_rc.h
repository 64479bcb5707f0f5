// Body of the encoders' rate-control parameters: three streams, each with a
// constant and a variable bit-rate block for H.264 and for H.265.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Lays out the rate-control record from the inside: a CBR and a VBR block, a stream with two of
// each, and three such streams in a row. Offsets and sizes are asserted because the field tables
// reach into the raw bytes.
struct _NET_DEV_CBR_PARAM {
    int32_t Gop;
    int32_t StatTime;
    int32_t SrcFrmRate;
    int32_t DstFrmRate;
    int32_t BitRate;
    int32_t FluctuateLevel;
    int32_t MinIprop;
    int32_t MaxIprop;
    int32_t MaxQp;
    int32_t MinQp;
    uint8_t IPQPDelta;
    uint8_t QualityLevel;
    uint8_t MaxReEncodeTimes;
    uint8_t Res;
    int32_t MinIQp;
};
static_assert(sizeof(_NET_DEV_CBR_PARAM) == 48);
// Ten 32-bit members take bytes 0 to 39, so the four single bytes fill 40 to 43 and MinIQp starts
// aligned at 44.
static_assert(offsetof(_NET_DEV_CBR_PARAM, Res) == 43);

struct _NET_DEV_VBR_PARAM {
    int32_t Gop;
    int32_t StatTime;
    int32_t SrcFrmRate;
    int32_t DstFrmRate;
    int32_t MaxBitRate;
    int32_t MaxQp;
    int32_t MinQp;
    uint8_t IPQPDelta;
    uint8_t ChangePos;
    uint8_t Res[2];
    int32_t MinIprop;
    int32_t MaxIprop;
    int32_t MinIQP;
};
static_assert(sizeof(_NET_DEV_VBR_PARAM) == 44);
// Seven 32-bit members and four single bytes come first: 28 + 4 = 32.
static_assert(offsetof(_NET_DEV_VBR_PARAM, MinIprop) == 32);

struct _NET_DEV_VENC_RC_STREAM {
    int32_t EncType;
    int32_t FlowType;
    _NET_DEV_CBR_PARAM CbrH264Param;
    _NET_DEV_CBR_PARAM CbrH265Param;
    _NET_DEV_VBR_PARAM VbrH264Param;
    _NET_DEV_VBR_PARAM VbrH265Param;
};
static_assert(sizeof(_NET_DEV_VENC_RC_STREAM) == 192);
// 8 + 2 * 48 = 104; the second VBR block follows at 148 and ends at 192.
static_assert(offsetof(_NET_DEV_VENC_RC_STREAM, VbrH264Param) == 104);

struct _NET_DEV_VENC_RC_PARAM_CFG {
    _NET_DEV_VENC_RC_STREAM Main;
    _NET_DEV_VENC_RC_STREAM Second;
    _NET_DEV_VENC_RC_STREAM Third;
};
static_assert(sizeof(_NET_DEV_VENC_RC_PARAM_CFG) == 576);

PT_DECLARE_CODEC(net_dev_param_venc_rc_param_cfg);
