// Bodies of the device commands for alarm subscription, manual snapshot,
// device state and disk formatting.
#pragma once

#include <cstdint>

#include "pt_codec.h"

// Like the other bodies, its size is pinned by a static_assert, so a changed or added member that
// alters the layout stops the build.
struct _NET_DEV_MSG_ALARMSUBSCRIBE_REQ {
    int32_t Subscribe;
};
static_assert(sizeof(_NET_DEV_MSG_ALARMSUBSCRIBE_REQ) == 4);

struct _NET_DEV_MSG_MANUL_SNAPPIC_REQ {
    uint8_t StreamType;
    uint8_t Quality;
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_MSG_MANUL_SNAPPIC_REQ) == 4);

// The picture from the start of Data; the record keeps no length of its own.
struct _NET_DEV_MSG_MANUL_SNAPPIC_RSP {
    // 512 KiB in one object; a local variable of this type takes a large part of a thread's stack.
    uint8_t Data[524288];
};
static_assert(sizeof(_NET_DEV_MSG_MANUL_SNAPPIC_RSP) == 524288);

struct _NET_DEV_MSG_DEV_STATE_REQ {
    int32_t StateType;
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_REQ) == 4);

// Only bytes, so it has alignment 1 and an odd size of 9. Members that follow it in a larger
// struct may start at odd offsets.
struct _NET_DEV_MSG_DEV_STATE_NET {
    uint8_t NicState[5];
    uint8_t PPPOEState;
    uint8_t DIALState;
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_NET) == 9);

// The 4-byte status and two 2-byte ports fill 8 bytes without padding.
struct _NET_DEV_MSG_DEV_STATE_PORT_RESULT {
    int32_t dwStatus;
    uint16_t InternalPort;
    uint16_t ExternalPort;
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_PORT_RESULT) == 8);

struct _NET_DEV_MSG_DEV_STATE_DISK_ITEM {
    int32_t Volume;
    int32_t FreeSpace;
    int32_t State;
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_DISK_ITEM) == 12);

// Four single bytes and BitRate make 16, again without padding or alignment needs.
struct _NET_DEV_MSG_DEV_STATE_CHANN_ITEM {
    uint8_t RecordState;
    uint8_t SignalState;
    uint8_t HardwareState;
    uint8_t Res;
    uint8_t BitRate[12];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_CHANN_ITEM) == 16);

// The two lists, as blocks of their own so that the state member and the
// work state share one field table each.
struct _NET_DEV_MSG_DEV_STATE_DISKS {
    // A fixed 16 entries of 12 bytes; no count says how many are in use.
    _NET_DEV_MSG_DEV_STATE_DISK_ITEM Items[16];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_DISKS) == 192);

struct _NET_DEV_MSG_DEV_STATE_CHANNS {
    // Also without a count: 36 entries of 16 bytes.
    _NET_DEV_MSG_DEV_STATE_CHANN_ITEM Items[36];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_CHANNS) == 576);

struct _NET_DEV_MSG_DEV_STATE_UPNP {
    // 256 bytes including the terminator, so at most 255 characters of address.
    char NatInternalIp[256];
    char NatExternalIp[256];
    _NET_DEV_MSG_DEV_STATE_PORT_RESULT ResultMsgPort;
    _NET_DEV_MSG_DEV_STATE_PORT_RESULT ResultRtspPort;
    _NET_DEV_MSG_DEV_STATE_PORT_RESULT ResultHttpPort;
    _NET_DEV_MSG_DEV_STATE_PORT_RESULT ResultRtmpPort;
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_UPNP) == 544);

// The largest block of the state reply, so it sets the size of the union there.
struct _NET_DEV_MSG_DEV_STATE_WORK {
    int32_t DeviceState;
    _NET_DEV_MSG_DEV_STATE_DISKS DiskState;
    _NET_DEV_MSG_DEV_STATE_NET NetState;
    _NET_DEV_MSG_DEV_STATE_CHANNS ChannState;
    uint8_t AlarmInState[16];
    uint8_t AlarmOutState[16];
    int32_t LocalDisplayState;
    uint8_t AudioChannState[36];
    uint8_t MotionAlarmState[36];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_WORK) == 892);
static_assert(offsetof(_NET_DEV_MSG_DEV_STATE_WORK, NetState) == 196);
// 196 + 9: the channel list follows the network block directly, as it holds only bytes.
static_assert(offsetof(_NET_DEV_MSG_DEV_STATE_WORK, ChannState) == 205);
// The two alarm arrays end at 205 + 576 + 32 = 813; three bytes of padding bring the int32_t to a
// multiple of 4.
static_assert(offsetof(_NET_DEV_MSG_DEV_STATE_WORK, LocalDisplayState) == 816);

struct _NET_DEV_MSG_DEV_STATE_SPORT {
    uint8_t BatCapacity;
    uint8_t BatCharging;
    uint8_t RecMode;
    uint8_t RecState;
    uint8_t WLEDState;
    uint8_t Res[3];
};
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_SPORT) == 8);

// StateType names the member meant; all members start behind it.
struct _NET_DEV_MSG_DEV_STATE_RSP {
    // Set it before writing the reply, and check it before reading the union.
    int32_t StateType;
    // The members overlap, so filling one overwrites the others.
    union {
        _NET_DEV_MSG_DEV_STATE_NET NetState;
        _NET_DEV_MSG_DEV_STATE_UPNP UpnpState;
        _NET_DEV_MSG_DEV_STATE_DISKS DiskState;
        int32_t PixCalState;
        int32_t IrisCalState;
        _NET_DEV_MSG_DEV_STATE_CHANNS ChannState;
        _NET_DEV_MSG_DEV_STATE_WORK WorkState;
        _NET_DEV_MSG_DEV_STATE_SPORT SportState;
    };
};
// 4 bytes of StateType plus the 892 of WorkState; shorter states still take the full size.
static_assert(sizeof(_NET_DEV_MSG_DEV_STATE_RSP) == 896);
static_assert(offsetof(_NET_DEV_MSG_DEV_STATE_RSP, WorkState) == 4);

struct _NET_DEV_MSG_FORMATDISK_REQ {
    int32_t DiskNo;
    int32_t Operate;  // 0 start formatting, 1 report the progress
};
static_assert(sizeof(_NET_DEV_MSG_FORMATDISK_REQ) == 8);

struct _NET_DEV_MSG_FORMATDISK_RSP {
    int32_t DiskNo;
    int32_t Progress;
};
static_assert(sizeof(_NET_DEV_MSG_FORMATDISK_RSP) == 8);

// Each name here pairs with a PT_CODEC line in the source file, which binds it to a struct and its
// field table.
PT_DECLARE_CODEC(net_dev_msg_alarmsubscribe);
PT_DECLARE_CODEC(net_dev_msg_manul_snappic_req);
PT_DECLARE_CODEC(net_dev_msg_manul_snappic_rsp);
PT_DECLARE_CODEC(net_dev_msg_dev_state_req);
PT_DECLARE_CODEC(net_dev_msg_dev_state_rsp);
PT_DECLARE_CODEC(net_dev_msg_formatdisk_req);
PT_DECLARE_CODEC(net_dev_msg_formatdisk_rsp);
