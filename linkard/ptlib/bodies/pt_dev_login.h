// Bodies of the device log-in and keep-alive commands.
#pragma once

#include <cstdint>

#include "pt_codec.h"

struct _NET_DEV_MSG_LOGIN_REQ {
    char UserName[32];
    char PassWord[16];
    int32_t KeepAliveTime;
};
static_assert(sizeof(_NET_DEV_MSG_LOGIN_REQ) == 52);

struct _NET_DEV_MSG_LOGIN_RSP {
    char UserName[32];
    char PassWord[16];
    int32_t LocalRight;
    int32_t RemoteRight;
    int32_t Reserve;
};
static_assert(sizeof(_NET_DEV_MSG_LOGIN_RSP) == 60);

// Time stamp of the answering device, as the clock record: Day 1 (Sunday) to 7.
struct _NET_DEV_MSG_KEEPALIVE_RSP {
    int32_t Zone;
    uint16_t Year;
    uint8_t Month;
    uint8_t Date;
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
    uint8_t Day;
    int32_t MilliSec;
};
static_assert(sizeof(_NET_DEV_MSG_KEEPALIVE_RSP) == 16);
static_assert(offsetof(_NET_DEV_MSG_KEEPALIVE_RSP, Year) == 4);
static_assert(offsetof(_NET_DEV_MSG_KEEPALIVE_RSP, Day) == 11);
static_assert(offsetof(_NET_DEV_MSG_KEEPALIVE_RSP, MilliSec) == 12);

PT_DECLARE_CODEC(net_dev_msg_login_req);
PT_DECLARE_CODEC(net_dev_msg_login_rsp);
PT_DECLARE_CODEC(net_dev_msg_keepalive);
