/*
 * Describes the log-in request, its answer and the keep-alive time stamp as field tables, and
 * binds each table to its record as a codec. An inner table is wrapped first, then named by the
 * group that nests it.
 */
#include "pt_dev_login.h"

namespace {

using LoginReq = _NET_DEV_MSG_LOGIN_REQ;
using LoginRsp = _NET_DEV_MSG_LOGIN_RSP;
using KeepAlive = _NET_DEV_MSG_KEEPALIVE_RSP;

constexpr pt_field kLoginReqUser[] = {
    PT_TEXT(LoginReq, UserName, "UserName"),
    PT_TEXT(LoginReq, PassWord, "PassWord"),
};
constexpr pt_fields kLoginReqUserFields = pt_make_fields(kLoginReqUser);
// "User" exists in the message only. The record is flat, so the group adds offset 0 and its
// members keep their offsets from the record's start.
constexpr pt_field kLoginReq[] = {
    PT_GROUP("User", 0, kLoginReqUserFields),
    PT_NUM(LoginReq, KeepAliveTime, "KeepAliveTime"),
};

constexpr pt_field kLoginRspUser[] = {
    PT_TEXT(LoginRsp, UserName, "UserName"),    PT_TEXT(LoginRsp, PassWord, "PassWord"),
    PT_NUM(LoginRsp, LocalRight, "LocalRight"), PT_NUM(LoginRsp, RemoteRight, "RemoteRight"),
    PT_NUM(LoginRsp, Reserve, "Reserve"),
};
constexpr pt_fields kLoginRspUserFields = pt_make_fields(kLoginRspUser);
constexpr pt_field kLoginRsp[] = {PT_GROUP("UserInfo", 0, kLoginRspUserFields)};

constexpr pt_field kTimeEx[] = {
    PT_NUM(KeepAlive, Zone, "Zone"),         PT_NUM(KeepAlive, Year, "Year"),
    PT_NUM(KeepAlive, Month, "Month"),       PT_NUM(KeepAlive, Date, "Date"),
    PT_NUM(KeepAlive, Hour, "Hour"),         PT_NUM(KeepAlive, Minute, "Minute"),
    PT_NUM(KeepAlive, Second, "Second"),     PT_NUM(KeepAlive, Day, "Day"),
    PT_NUM(KeepAlive, MilliSec, "MilliSec"),
};
constexpr pt_fields kTimeExFields = pt_make_fields(kTimeEx);
constexpr pt_field kKeepAlive[] = {PT_GROUP("TimeEx", 0, kTimeExFields)};

}  // namespace

// The log-in request and answer both hold a PassWord, hence the secret form of the codec; the
// keep-alive body has none.
PT_SECRET_CODEC(net_dev_msg_login_req, PT_DEVICE, LoginReq, kLoginReq);
PT_SECRET_CODEC(net_dev_msg_login_rsp, PT_DEVICE, LoginRsp, kLoginRsp);
PT_CODEC(net_dev_msg_keepalive, PT_DEVICE, KeepAlive, kKeepAlive);
