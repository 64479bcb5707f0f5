/*
 * Describes each command body as a constexpr table that ties struct members to element names, and
 * turns each table into a codec at the end. Blocks nest: a table wrapped by pt_make_fields can be
 * used as a group or list inside another, so inner tables stand before the outer ones. The
 * network, disk and channel tables serve both the state reply and the work state within it. In the
 * state reply, StateType decides which block is written.
 */
#include "pt_control_alarm_state.h"

namespace {

using Subscribe = _NET_DEV_MSG_ALARMSUBSCRIBE_REQ;
using SnapReq = _NET_DEV_MSG_MANUL_SNAPPIC_REQ;
using SnapRsp = _NET_DEV_MSG_MANUL_SNAPPIC_RSP;
using StateReq = _NET_DEV_MSG_DEV_STATE_REQ;
using StateRsp = _NET_DEV_MSG_DEV_STATE_RSP;
using Net = _NET_DEV_MSG_DEV_STATE_NET;
using Port = _NET_DEV_MSG_DEV_STATE_PORT_RESULT;
using Disk = _NET_DEV_MSG_DEV_STATE_DISK_ITEM;
using Chann = _NET_DEV_MSG_DEV_STATE_CHANN_ITEM;
using Disks = _NET_DEV_MSG_DEV_STATE_DISKS;
using Channs = _NET_DEV_MSG_DEV_STATE_CHANNS;
using Upnp = _NET_DEV_MSG_DEV_STATE_UPNP;
using Work = _NET_DEV_MSG_DEV_STATE_WORK;
using Sport = _NET_DEV_MSG_DEV_STATE_SPORT;
using FormatReq = _NET_DEV_MSG_FORMATDISK_REQ;
using FormatRsp = _NET_DEV_MSG_FORMATDISK_RSP;

// The first Subscribe is the type alias, the second the member and the third the element name.
constexpr pt_field kSubscribe[] = {PT_NUM(Subscribe, Subscribe, "Subscribe")};

constexpr pt_field kSnapReq[] = {
    PT_NUM(SnapReq, StreamType, "StreamType"),
    PT_NUM(SnapReq, Quality, "Quality"),
    PT_B64(SnapReq, Res, "Res"),
};
// The whole field goes out whatever part of it the picture fills.
constexpr pt_field kSnapRsp[] = {PT_B64(SnapRsp, Data, "Data")};

constexpr pt_field kStateReq[] = {PT_NUM(StateReq, StateType, "StateType")};

// Offsets here count from the start of Net, so each group using this table supplies the block's
// own place: 4 in the state reply, 196 in the work state.
constexpr pt_field kNet[] = {
    PT_B64(Net, NicState, "NicState"),
    PT_NUM(Net, PPPOEState, "PPPOEState"),
    PT_NUM(Net, DIALState, "DIALState"),
    PT_B64(Net, Res, "Res"),
};
constexpr pt_fields kNetFields = pt_make_fields(kNet);

// One table for four results; the groups in kUpnp differ only in element name and offset.
constexpr pt_field kPort[] = {
    PT_NUM(Port, dwStatus, "dwStatus"),
    PT_NUM(Port, InternalPort, "InternalPort"),
    PT_NUM(Port, ExternalPort, "ExternalPort"),
};
constexpr pt_fields kPortFields = pt_make_fields(kPort);

// The address is a plain char array in Upnp but is nested in the message, as an Addr element
// inside NatInternalIp. This one-field table supplies the inner level.
constexpr pt_field kInternalAddr[] = {PT_TEXT(Upnp, NatInternalIp, "Addr")};
constexpr pt_fields kInternalAddrFields = pt_make_fields(kInternalAddr);
constexpr pt_field kExternalAddr[] = {PT_TEXT(Upnp, NatExternalIp, "Addr")};
constexpr pt_fields kExternalAddrFields = pt_make_fields(kExternalAddr);

// The address groups have offset 0 because their fields already count from Upnp; adding the
// member's offset would count it twice. The port groups need offsetof, as kPort counts from Port.
constexpr pt_field kUpnp[] = {
    PT_GROUP("NatInternalIp", 0, kInternalAddrFields),
    PT_GROUP("NatExternalIp", 0, kExternalAddrFields),
    PT_GROUP("ResultMsgPort", offsetof(Upnp, ResultMsgPort), kPortFields),
    PT_GROUP("ResultRtspPort", offsetof(Upnp, ResultRtspPort), kPortFields),
    PT_GROUP("ResultHttpPort", offsetof(Upnp, ResultHttpPort), kPortFields),
    PT_GROUP("ResultRtmpPort", offsetof(Upnp, ResultRtmpPort), kPortFields),
};
constexpr pt_fields kUpnpFields = pt_make_fields(kUpnp);

constexpr pt_field kDisk[] = {
    PT_NUM(Disk, Volume, "Volume"),
    PT_NUM(Disk, FreeSpace, "FreeSpace"),
    PT_NUM(Disk, State, "State"),
};
constexpr pt_fields kDiskFields = pt_make_fields(kDisk);
// Two levels of elements: States holds the list and each entry is an Item. The enclosing group
// adds the outer DiskState.
constexpr pt_field kDisks[] = {PT_LIST(Disks, Items, "States", "Item", kDiskFields)};
constexpr pt_fields kDisksFields = pt_make_fields(kDisks);

// The Res of a channel is a number, unlike the reserved bytes of the blocks.
constexpr pt_field kChann[] = {
    PT_NUM(Chann, RecordState, "RecordState"),
    PT_NUM(Chann, SignalState, "SignalState"),
    PT_NUM(Chann, HardwareState, "HardwareState"),
    PT_NUM(Chann, Res, "Res"),
    PT_B64(Chann, BitRate, "BitRate"),
};
constexpr pt_fields kChannFields = pt_make_fields(kChann);
// Same shape as the disk list, with the channel table for each Item.
constexpr pt_field kChanns[] = {PT_LIST(Channs, Items, "States", "Item", kChannFields)};
constexpr pt_fields kChannsFields = pt_make_fields(kChanns);

// DeviceState and the alarm and display fields belong to this block itself; the three groups reuse
// tables that also describe whole replies of their own.
constexpr pt_field kWork[] = {
    PT_NUM(Work, DeviceState, "DeviceState"),
    PT_GROUP("DiskState", offsetof(Work, DiskState), kDisksFields),
    PT_GROUP("NetState", offsetof(Work, NetState), kNetFields),
    PT_GROUP("ChannState", offsetof(Work, ChannState), kChannsFields),
    PT_B64(Work, AlarmInState, "AlarmInState"),
    PT_B64(Work, AlarmOutState, "AlarmOutState"),
    PT_NUM(Work, LocalDisplayState, "LocalDisplayState"),
    PT_B64(Work, AudioChannState, "AudioChannState"),
    PT_B64(Work, MotionAlarmState, "MotionAlarmState"),
};
constexpr pt_fields kWorkFields = pt_make_fields(kWork);

// Res goes into the message too, so callers should set it rather than leave stale bytes there.
constexpr pt_field kSport[] = {
    PT_NUM(Sport, BatCapacity, "BatCapacity"), PT_NUM(Sport, BatCharging, "BatCharging"),
    PT_NUM(Sport, RecMode, "RecMode"),         PT_NUM(Sport, RecState, "RecState"),
    PT_NUM(Sport, WLEDState, "WLEDState"),     PT_B64(Sport, Res, "Res"),
};
constexpr pt_fields kSportFields = pt_make_fields(kSport);

// The writer picks the block that StateType names; the reader takes every
// block by its element name, so overlapping blocks leave the last one read.
constexpr size_t kType = offsetof(StateRsp, StateType);
// The last argument is the StateType value that selects the entry; the order of entries does not
// follow it. With StateType 6 only WorkState is written, and a value outside 0 to 7 selects none.
// PixCalState and IrisCalState share the same four bytes, so only StateType tells them apart. A
// new block needs its union member, its table and an unused number here.
constexpr pt_field kStates[] = {
    pt_when(PT_NUM(StateRsp, PixCalState, "PixCalState"), kType, 3),
    pt_when(PT_NUM(StateRsp, IrisCalState, "IrisCalState"), kType, 4),
    pt_when(PT_GROUP("NetState", offsetof(StateRsp, NetState), kNetFields), kType, 0),
    pt_when(PT_GROUP("UpnpState", offsetof(StateRsp, UpnpState), kUpnpFields), kType, 1),
    pt_when(PT_GROUP("DiskState", offsetof(StateRsp, DiskState), kDisksFields), kType, 2),
    pt_when(PT_GROUP("ChannState", offsetof(StateRsp, ChannState), kChannsFields), kType, 5),
    pt_when(PT_GROUP("WorkState", offsetof(StateRsp, WorkState), kWorkFields), kType, 6),
    pt_when(PT_GROUP("SportState", offsetof(StateRsp, SportState), kSportFields), kType, 7),
};
constexpr pt_fields kStatesFields = pt_make_fields(kStates);
// States exists only in the message, not in the struct, hence offset 0: its fields and kType both
// count from the start of StateRsp. A group offset of 4 would shift every block past its data.
constexpr pt_field kStateRsp[] = {
    PT_NUM(StateRsp, StateType, "StateType"),
    PT_GROUP("States", 0, kStatesFields),
};

// The request and the reply both carry DiskNo, so a progress report names the disk it is about.
constexpr pt_field kFormatReq[] = {
    PT_NUM(FormatReq, DiskNo, "DiskNo"),
    PT_NUM(FormatReq, Operate, "Operate"),
};
constexpr pt_field kFormatRsp[] = {
    PT_NUM(FormatRsp, DiskNo, "DiskNo"),
    PT_NUM(FormatRsp, Progress, "Progress"),
};

}  // namespace

// The names must match those declared in the header. Request and reply have separate codecs,
// except for the alarm subscription, which has one body here.
PT_CODEC(net_dev_msg_alarmsubscribe, PT_DEVICE, Subscribe, kSubscribe);
PT_CODEC(net_dev_msg_manul_snappic_req, PT_DEVICE, SnapReq, kSnapReq);
PT_CODEC(net_dev_msg_manul_snappic_rsp, PT_DEVICE, SnapRsp, kSnapRsp);
PT_CODEC(net_dev_msg_dev_state_req, PT_DEVICE, StateReq, kStateReq);
PT_CODEC(net_dev_msg_dev_state_rsp, PT_DEVICE, StateRsp, kStateRsp);
PT_CODEC(net_dev_msg_formatdisk_req, PT_DEVICE, FormatReq, kFormatReq);
PT_CODEC(net_dev_msg_formatdisk_rsp, PT_DEVICE, FormatRsp, kFormatRsp);
