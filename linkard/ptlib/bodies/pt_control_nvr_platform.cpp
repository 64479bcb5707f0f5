#include "pt_control_nvr_platform.h"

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

constexpr pt_field kDevAddr[] = {
    PT_TEXT(Dev, IpV4, "IpV4"),
    PT_TEXT(Dev, IpV6, "IpV6"),
};
constexpr pt_fields kDevAddrFields = pt_make_fields(kDevAddr);
constexpr pt_field kDev[] = {
    PT_TEXT(Dev, UserName, "UserName"),
    PT_TEXT(Dev, PassWord, "PassWord"),
    PT_GROUP("IpAddr", 0, kDevAddrFields),
    PT_NUM(Dev, Port, "Port"),
    PT_NUM(Dev, ChannNum, "ChannNum"),
    PT_NUM(Dev, DevType, "DevType"),
    PT_NUM(Dev, ProtolType, "ProtolType"),
    PT_NUM(Dev, FromNIC, "FromNIC"),
    PT_NUM(Dev, Res, "Res"),
};
constexpr pt_fields kDevFields = pt_make_fields(kDev);
constexpr pt_field kListRsp[] = {
    PT_NUM(ListRsp, DeviceCount, "DeviceCount"),
    PT_LIST(ListRsp, Devices, "Devices", "Item", kDevFields),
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
constexpr pt_field kMdsAddr[] = {
    PT_TEXT(MdsRsp, IpV4, "IpV4"),
    PT_TEXT(MdsRsp, IpV6, "IpV6"),
};
constexpr pt_fields kMdsAddrFields = pt_make_fields(kMdsAddr);
constexpr pt_field kMdsRsp[] = {
    PT_GROUP("Ip", 0, kMdsAddrFields),
    PT_NUM(MdsRsp, Port, "Port"),
};

constexpr pt_field kPfKeepAlive[] = {
    PT_NUM(PfKeepAlive, UTCTime, "UTCTime"),
    PT_NUM(PfKeepAlive, KeepAlive, "KeepAlive"),
};
constexpr pt_field kMdsKeepAlive[] = {PT_NUM(MdsKeepAlive, UTCTime, "UTCTime")};

}  // namespace

PT_CODEC(net_dev_msg_nvr_devlist_req, PT_DEVICE, ListReq, kListReq);
PT_SECRET_CODEC(net_dev_msg_nvr_devlist_rsp, PT_DEVICE, ListRsp, kListRsp);
PT_SECRET_CODEC(net_dev_msg_pf_register_req, PT_DEVICE, RegReq, kRegReq);
PT_CODEC(net_dev_msg_pf_register_rsp, PT_DEVICE, RegRsp, kRegRsp);
PT_CODEC(net_dev_msg_pf_getmds_req, PT_DEVICE, MdsReq, kMdsReq);
PT_CODEC(net_dev_msg_pf_getmds_rsp, PT_DEVICE, MdsRsp, kMdsRsp);
PT_CODEC(net_dev_msg_pf_keepalive, PT_DEVICE, PfKeepAlive, kPfKeepAlive);
PT_CODEC(msg_mdskeepalive_rsp, PT_PLATFORM, MdsKeepAlive, kMdsKeepAlive);
