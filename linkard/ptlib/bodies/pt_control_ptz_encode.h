// Bodies of the encoding and video-input effect parameters, the serial and
// PTZ port parameters and the PTZ command.
#pragma once

#include <cstdint>

#include "pt_codec.h"
#include "pt_encode_cfg.h"

struct _NET_DEV_VIDEO_INPUT_EFFECT {
    int32_t EffectMode;
    int32_t Contrast;
    int32_t Bright;
    int32_t Hue;
    int32_t Saturation;
    int32_t Sharpness;
};
static_assert(sizeof(_NET_DEV_VIDEO_INPUT_EFFECT) == 24);

struct _NET_DEV_SERIAL_CFG {
    uint16_t SerialNo;
    uint8_t WorkMode;
    uint8_t AlarmBox;
    int32_t BaudRate;
    uint8_t DataBit;
    uint8_t StopBit;
    uint8_t Verify;
    uint8_t FlowControl;
};
static_assert(sizeof(_NET_DEV_SERIAL_CFG) == 12);

struct _NET_DEV_PTZ_CFG {
    uint16_t SerialNo;
    uint16_t PtzAddr;
    int32_t Protol;
    int32_t BaudRate;
    uint8_t DataBit;
    uint8_t StopBit;
    uint8_t Verify;
    uint8_t FlowControl;
    uint8_t ByPassMode;
    uint8_t Res[3];
};
static_assert(sizeof(_NET_DEV_PTZ_CFG) == 20);

// A numbered preset, cruise or pattern.
struct _NET_DEV_PTZ_ITEM {
    int32_t Valid;
    int32_t No;
    char Name[24];
};
static_assert(sizeof(_NET_DEV_PTZ_ITEM) == 32);

struct _NET_DEV_PTZ_D3D {
    int32_t XOffset;
    int32_t YOffset;
    int32_t Amplify;
};

struct _NET_DEV_PTZ_AUX {
    int32_t No;
};

// Action picks the form of the operand; all forms share its bytes.
struct _NET_DEV_PTZ_CTRL {
    int32_t Action;
    int32_t Flag;  // start (non-zero) or stop of a running command
    int32_t Speed;
    union {
        _NET_DEV_PTZ_ITEM Item;
        _NET_DEV_PTZ_D3D D3D;
        _NET_DEV_PTZ_AUX Aux;
    } Param;
};
static_assert(sizeof(_NET_DEV_PTZ_CTRL) == 44);
static_assert(offsetof(_NET_DEV_PTZ_CTRL, Param) == 12);

PT_DECLARE_CODEC(net_dev_param_encodecfg);
PT_DECLARE_CODEC(net_dev_param_videoin_effect);
PT_DECLARE_CODEC(net_dev_param_serial_cfg);
PT_DECLARE_CODEC(net_dev_param_ptz_cfg);
PT_DECLARE_CODEC(net_dev_msg_ptz_control);
