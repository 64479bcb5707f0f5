/*
 * Ties the server lookup, log-in and log-out bodies to their document names. Each message has one
 * flat table of texts and numbers, with no lists or groups, and the codec lines at the end join
 * message name, struct and table.
 */
#include "pt_platform_session.h"

constexpr pt_field kMsgGetloginserverReq[] = {
    PT_TEXT(pt_msg_getloginserver_req, User, "User"),
    PT_TEXT(pt_msg_getloginserver_req, Host, "Host"),
};

constexpr pt_field kMsgGetloginserverRsp[] = {
    PT_TEXT(pt_msg_getloginserver_rsp, Host, "Host"),
    PT_NUM(pt_msg_getloginserver_rsp, Port, "Port"),
};

constexpr pt_field kMsgUserloginReq[] = {
    PT_TEXT(pt_msg_userlogin_req, Name, "Name"),
    PT_TEXT(pt_msg_userlogin_req, Password, "Password"),
    PT_NUM(pt_msg_userlogin_req, Type, "Type"),
    PT_NUM(pt_msg_userlogin_req, Version, "Version"),
};

constexpr pt_field kMsgUserloginRsp[] = {
    PT_TEXT(pt_msg_userlogin_rsp, NickName, "NickName"),
    PT_NUM(pt_msg_userlogin_rsp, Sex, "Sex"),
    PT_NUM(pt_msg_userlogin_rsp, Permissions, "Permissions"),
    PT_NUM(pt_msg_userlogin_rsp, KeepAlive, "KeepAlive"),
};

constexpr pt_field kMsgUserlogout[] = {
    PT_NUM(pt_msg_userlogout, Reason, "Reason"),
};

PT_CODEC(msg_getloginserver_req, PT_PLATFORM, pt_msg_getloginserver_req, kMsgGetloginserverReq);
PT_CODEC(msg_getloginserver_rsp, PT_PLATFORM, pt_msg_getloginserver_rsp, kMsgGetloginserverRsp);
// The request carries Password, so it is bound with the secret form of the macro; the log-in
// response has no password entry and uses the plain one.
PT_SECRET_CODEC(msg_userlogin_req, PT_PLATFORM, pt_msg_userlogin_req, kMsgUserloginReq);
PT_CODEC(msg_userlogin_rsp, PT_PLATFORM, pt_msg_userlogin_rsp, kMsgUserloginRsp);
PT_CODEC(msg_userlogout, PT_PLATFORM, pt_msg_userlogout, kMsgUserlogout);
