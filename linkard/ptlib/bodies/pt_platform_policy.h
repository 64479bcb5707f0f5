// Body of a storage policy: its weekly and dated schedules. The record is
// flat, the document nests it ("Policy" / "Week" / "Days", "Policy" / "Dates" /
// "Dates"); the three arrays are fixed, every entry always travels, and the
// dated schedule's count bounds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

struct pt_msg_getpolicy_rsp_seg {
    uint8_t enable;
    uint8_t start_h;
    uint8_t start_m;
    uint8_t start_s;
    uint8_t end_h;
    uint8_t end_m;
    uint8_t end_s;
    uint8_t unused;
};
static_assert(sizeof(pt_msg_getpolicy_rsp_seg) == 8);

struct pt_msg_getpolicy_rsp_day {
    int32_t day;
    pt_msg_getpolicy_rsp_seg segs[4];
};
static_assert(sizeof(pt_msg_getpolicy_rsp_day) == 36);

// Two bytes of padding after the segments keep the year aligned.
struct pt_msg_getpolicy_rsp_date {
    int32_t year;
    uint8_t mon;
    uint8_t date;
    pt_msg_getpolicy_rsp_seg segs[4];
};
static_assert(sizeof(pt_msg_getpolicy_rsp_date) == 40);
static_assert(offsetof(pt_msg_getpolicy_rsp_date, segs) == 6);

struct pt_msg_getpolicy_rsp {
    int32_t policy_id;
    char name[32];
    int32_t type;
    int32_t version;
    pt_msg_getpolicy_rsp_day days[7];
    int32_t count;
    pt_msg_getpolicy_rsp_date dates[8];
};
static_assert(sizeof(pt_msg_getpolicy_rsp) == 620);
static_assert(offsetof(pt_msg_getpolicy_rsp, count) == 296);

PT_DECLARE_CODEC(msg_getpolicy_rsp);
