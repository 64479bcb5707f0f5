// Bodies of the platform parameters: configuration, notice, system time and
// the device protocols the platform knows.
#pragma once

#include <cstdint>

#include "pt_codec.h"

struct pt_param_mcconfig {
    char MCNum[32];  // a text, leading zeros kept
    char MCName[40];
    int32_t UTCTime;
    int32_t Modules;
};
static_assert(sizeof(pt_param_mcconfig) == 80);

struct pt_param_mcnotice {
    char Notice[128];
};
static_assert(sizeof(pt_param_mcnotice) == 128);

// Also the answer of the user keep-alive.
struct pt_param_systemtime {
    int32_t UTCTime;
    char TimeZone[32];
};
static_assert(sizeof(pt_param_systemtime) == 36);

struct pt_proto_item {
    int32_t ID;
    char Name[32];
    char UserName[32];
    char UserPasswd[40];
    int32_t DevicePort;
};
static_assert(sizeof(pt_proto_item) == 112);

// Count bounds the list both ways, counted unsigned.
struct pt_param_devproto {
    int32_t Count;
    pt_proto_item Protos[16];
};
static_assert(sizeof(pt_param_devproto) == 1796);

PT_DECLARE_CODEC(param_mcconfig);
PT_DECLARE_CODEC(param_mcnotice);
PT_DECLARE_CODEC(param_systemtime);
PT_DECLARE_CODEC(param_devproto);
