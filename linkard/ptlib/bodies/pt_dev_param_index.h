// The item selector that the GET requests of alarm inputs (20), alarm outputs
// (21), alarm linkage (23), cruise ways (30) and serial ports (34) carry.
#pragma once

#include <cstdint>

#include "pt_codec.h"

struct _NET_DEV_PARAM_INDEX {
    int32_t ParamId;
    union {
        int32_t Index;  // input, output, cruise or serial port number
        struct {
            uint16_t AlarmType;
            uint16_t AlarmNo;
        } AlarmSource;  // id 23: the two halves of the index word
    };
};
static_assert(sizeof(_NET_DEV_PARAM_INDEX) == 8);
static_assert(offsetof(_NET_DEV_PARAM_INDEX, Index) == 4);
static_assert(offsetof(_NET_DEV_PARAM_INDEX, AlarmSource.AlarmType) == 4);
static_assert(offsetof(_NET_DEV_PARAM_INDEX, AlarmSource.AlarmNo) == 6);

PT_DECLARE_CODEC(net_dev_param_alarmin_alarm_req);
