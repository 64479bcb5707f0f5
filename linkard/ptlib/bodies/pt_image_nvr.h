// Body of one NVR channel's binding to its remote source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_settings_net.h"

// A source device reached by address and login; the password travels in the
// clear because the devices expect it so.
struct _NET_DEV_REMOTE_DEVICE {
    char UserName[32];
    char PassWord[16];
    _NET_DEV_IPADDR IpAddr;
    int32_t Port;
    int32_t ChannNum;
    uint8_t DevType;
    uint8_t ProtolType;
    uint8_t FromNIC;
    uint8_t Res;
};
static_assert(sizeof(_NET_DEV_REMOTE_DEVICE) == 124);
static_assert(offsetof(_NET_DEV_REMOTE_DEVICE, Port) == 112);

struct _NET_DEV_REMOTE_RTSP {
    char RtspUrl0[256];
    char RtspUrl1[256];
};
static_assert(sizeof(_NET_DEV_REMOTE_RTSP) == 512);

// RemoteType says which form the shared area holds: 0 device, 1 RTSP.
union _NET_DEV_REMOTE_AREA {
    _NET_DEV_REMOTE_DEVICE RemoteDevice;
    _NET_DEV_REMOTE_RTSP RemoteRtsp;
};
static_assert(sizeof(_NET_DEV_REMOTE_AREA) == 512);

struct _NET_DEV_NVR_CHANNEL {
    int32_t No;
    int32_t Type;
    int32_t Enable;
    char Name[32];
    int32_t ChannNo;
    int32_t TransProtol;
    int32_t RemoteType;
    _NET_DEV_REMOTE_AREA Remote;
};
static_assert(sizeof(_NET_DEV_NVR_CHANNEL) == 568);
static_assert(offsetof(_NET_DEV_NVR_CHANNEL, ChannNo) == 44);
static_assert(offsetof(_NET_DEV_NVR_CHANNEL, RemoteType) == 52);
static_assert(offsetof(_NET_DEV_NVR_CHANNEL, Remote) == 56);

// The remote device's fields; the NVR's device search list items share its
// layout and elements.
extern const pt_fields pt_image_remote_device_fields;

PT_DECLARE_CODEC(net_dev_param_nvr_channel);
