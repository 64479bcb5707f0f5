// Bodies of the NVR device list and of the platform registration, media
// server lookup and keep-alive commands.
#pragma once

#include <cstdint>

#include "pt_codec.h"

struct _NET_DEV_MSG_NVR_DEVLIST_REQ {
    int32_t ProtolType;
};
static_assert(sizeof(_NET_DEV_MSG_NVR_DEVLIST_REQ) == 4);

struct _NET_DEV_MSG_NVR_DEV_ITEM {
    char UserName[32];
    char PassWord[16];
    char IpV4[16];
    char IpV6[48];
    int32_t Port;
    int32_t ChannNum;
    uint8_t DevType;
    uint8_t ProtolType;
    uint8_t FromNIC;
    uint8_t Res;
};
static_assert(sizeof(_NET_DEV_MSG_NVR_DEV_ITEM) == 124);
static_assert(offsetof(_NET_DEV_MSG_NVR_DEV_ITEM, Port) == 112);

// DeviceCount is carried as told; all 256 entries travel whatever it says.
struct _NET_DEV_MSG_NVR_DEVLIST_RSP {
    int32_t DeviceCount;
    _NET_DEV_MSG_NVR_DEV_ITEM Devices[256];
};
static_assert(sizeof(_NET_DEV_MSG_NVR_DEVLIST_RSP) == 31748);

struct _NET_DEV_MSG_PF_REGISTER_REQ {
    char DevID[32];
    char Passwd[16];
    char Ingress[128];
    int32_t OEMID;
};
static_assert(sizeof(_NET_DEV_MSG_PF_REGISTER_REQ) == 180);

struct _NET_DEV_MSG_PF_REGISTER_RSP {
    int32_t KeepAlive;
};
static_assert(sizeof(_NET_DEV_MSG_PF_REGISTER_RSP) == 4);

struct _NET_DEV_MSG_PF_GETMDS_REQ {
    char DevID[32];
    char Ingress[128];
};
static_assert(sizeof(_NET_DEV_MSG_PF_GETMDS_REQ) == 160);

struct _NET_DEV_MSG_PF_GETMDS_RSP {
    char IpV4[16];
    char IpV6[48];
    int32_t Port;
};
static_assert(sizeof(_NET_DEV_MSG_PF_GETMDS_RSP) == 68);

struct _NET_DEV_MSG_PF_KEEPALIVE_RSP {
    int32_t UTCTime;
    int32_t KeepAlive;
};
static_assert(sizeof(_NET_DEV_MSG_PF_KEEPALIVE_RSP) == 8);

// Answer of the media, stream, gateway and child MC keep-alive messages.
struct _MSG_MDSKEEPALIVE_RSP {
    int32_t UTCTime;
};
static_assert(sizeof(_MSG_MDSKEEPALIVE_RSP) == 4);

PT_DECLARE_CODEC(net_dev_msg_nvr_devlist_req);
PT_DECLARE_CODEC(net_dev_msg_nvr_devlist_rsp);
PT_DECLARE_CODEC(net_dev_msg_pf_register_req);
PT_DECLARE_CODEC(net_dev_msg_pf_register_rsp);
PT_DECLARE_CODEC(net_dev_msg_pf_getmds_req);
PT_DECLARE_CODEC(net_dev_msg_pf_getmds_rsp);
PT_DECLARE_CODEC(net_dev_msg_pf_keepalive);
PT_DECLARE_CODEC(msg_mdskeepalive_rsp);
