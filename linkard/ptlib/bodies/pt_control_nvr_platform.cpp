/*
 * Binds the device list, registration, media server lookup and keep-alive bodies to their field
 * tables. Two sets of rows are borrowed: the remote-device rows lay out the list items and the
 * shared address rows lay out the media server's address, though both were written against other
 * structs. The static asserts beside them tie the layouts together, so a change on one side stops
 * the build instead of putting data in the wrong member.
 */
#include "pt_control_nvr_platform.h"

#include <cstddef>

#include "pt_image_nvr.h"

namespace {

using ListReq = _NET_DEV_MSG_NVR_DEVLIST_REQ;
using ListRsp = _NET_DEV_MSG_NVR_DEVLIST_RSP;
using Dev = _NET_DEV_MSG_NVR_DEV_ITEM;
using RegReq = _NET_DEV_MSG_PF_REGISTER_REQ;
using RegRsp = _NET_DEV_MSG_PF_REGISTER_RSP;
using MdsReq = _NET_DEV_MSG_PF_GETMDS_REQ;
using MdsRsp = _NET_DEV_MSG_PF_GETMDS_RSP;
using PfKeepAlive = _NET_DEV_MSG_PF_KEEPALIVE_RSP;
using MdsKeepAlive = _MSG_MDSKEEPALIVE_RSP;

constexpr pt_field kListReq[] = {PT_NUM(ListReq, ProtolType, "ProtolType")};

// A search list item is a remote device record by another name.
static_assert(sizeof(Dev) == sizeof(_NET_DEV_REMOTE_DEVICE));
// Equal size alone would not be enough, since two members of the same width could change places
// and leave the total at 124. The borrowed rows find members by offset, so the places are compared
// as well.
static_assert(offsetof(Dev, PassWord) == offsetof(_NET_DEV_REMOTE_DEVICE, PassWord));
static_assert(offsetof(Dev, IpV4) == offsetof(_NET_DEV_REMOTE_DEVICE, IpAddr.IpV4));
static_assert(offsetof(Dev, IpV6) == offsetof(_NET_DEV_REMOTE_DEVICE, IpAddr.IpV6));
static_assert(offsetof(Dev, Port) == offsetof(_NET_DEV_REMOTE_DEVICE, Port));
static_assert(offsetof(Dev, ChannNum) == offsetof(_NET_DEV_REMOTE_DEVICE, ChannNum));
static_assert(offsetof(Dev, DevType) == offsetof(_NET_DEV_REMOTE_DEVICE, DevType));
static_assert(offsetof(Dev, Res) == offsetof(_NET_DEV_REMOTE_DEVICE, Res));

// PT_LIST takes no count member, unlike PT_COUNTED_LIST. With DeviceCount 3 the list still has 256
// items, and a reader must use DeviceCount to tell which to look at.
constexpr pt_field kListRsp[] = {
    PT_NUM(ListRsp, DeviceCount, "DeviceCount"),
    PT_LIST(ListRsp, Devices, "Devices", "Item", pt_image_remote_device_fields),
};

constexpr pt_field kRegReq[] = {
    PT_TEXT(RegReq, DevID, "DevID"),
    PT_TEXT(RegReq, Passwd, "Passwd"),
    PT_TEXT(RegReq, Ingress, "Ingress"),
    PT_NUM(RegReq, OEMID, "OEMID"),
};
constexpr pt_field kRegRsp[] = {PT_NUM(RegRsp, KeepAlive, "KeepAlive")};

constexpr pt_field kMdsReq[] = {
    PT_TEXT(MdsReq, DevID, "DevID"),
    PT_TEXT(MdsReq, Ingress, "Ingress"),
};

// The address rows are applied at offset 0, which fits only while MdsRsp begins with the same
// address layout. Port follows the 16 + 48 = 64 address bytes and needs its own row.
static_assert(offsetof(MdsRsp, IpV4) == offsetof(_NET_DEV_IPADDR, IpV4));
static_assert(offsetof(MdsRsp, IpV6) == offsetof(_NET_DEV_IPADDR, IpV6));
constexpr pt_field kMdsRsp[] = {
    PT_GROUP("Ip", 0, pt_settings_ipaddr_fields),
    PT_NUM(MdsRsp, Port, "Port"),
};

constexpr pt_field kPfKeepAlive[] = {
    PT_NUM(PfKeepAlive, UTCTime, "UTCTime"),
    PT_NUM(PfKeepAlive, KeepAlive, "KeepAlive"),
};
constexpr pt_field kMdsKeepAlive[] = {PT_NUM(MdsKeepAlive, UTCTime, "UTCTime")};

}  // namespace

PT_CODEC(net_dev_msg_nvr_devlist_req, PT_DEVICE, ListReq, kListReq);
// Each item holds a PassWord, so this body takes the secret form, as does the registration request
// with its Passwd.
PT_SECRET_CODEC(net_dev_msg_nvr_devlist_rsp, PT_DEVICE, ListRsp, kListRsp);
PT_SECRET_CODEC(net_dev_msg_pf_register_req, PT_DEVICE, RegReq, kRegReq);
PT_CODEC(net_dev_msg_pf_register_rsp, PT_DEVICE, RegRsp, kRegRsp);
PT_CODEC(net_dev_msg_pf_getmds_req, PT_DEVICE, MdsReq, kMdsReq);
PT_CODEC(net_dev_msg_pf_getmds_rsp, PT_DEVICE, MdsRsp, kMdsRsp);
PT_CODEC(net_dev_msg_pf_keepalive, PT_DEVICE, PfKeepAlive, kPfKeepAlive);
// Bound to PT_PLATFORM, unlike the other codecs here, and to a body that has UTCTime but no
// KeepAlive.
PT_CODEC(msg_mdskeepalive_rsp, PT_PLATFORM, MdsKeepAlive, kMdsKeepAlive);
