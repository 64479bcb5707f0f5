/*
 * Describes the platform messages for accounts, verification codes, user devices and P2P settings.
 * Each message has a flat table that names its elements, and the codec lines at the end bind
 * message type, table and public name under PT_PLATFORM. The P2P server reply is the exception to
 * the flat form: it nests a table of servers. Requests and replies have separate records where
 * their contents differ.
 */
#include "pt_platform_accounts.h"

// These tables need no unnamed namespace: constexpr at namespace level already keeps them private
// to this source file.
constexpr pt_field kMsgCheckexistReq[] = {
    PT_NUM(pt_msg_checkexist_req, Type, "Type"),
    PT_TEXT(pt_msg_checkexist_req, Name, "Name"),
};

constexpr pt_field kMsgCheckexistRsp[] = {
    PT_NUM(pt_msg_checkexist_rsp, Exist, "Exist"),
};

constexpr pt_field kMsgGetvercode[] = {
    PT_TEXT(pt_msg_getvercode, Phone, "Phone"),
};

constexpr pt_field kMsgCheckvercode[] = {
    PT_TEXT(pt_msg_checkvercode, Phone, "Phone"),
    PT_NUM(pt_msg_checkvercode, VerCode, "VerCode"),
};

// Type comes after Name here but before it in the existence check. Both records are 36 bytes, so
// their size checks cannot tell one order from the other.
constexpr pt_field kMsgGetuservercode[] = {
    PT_TEXT(pt_msg_getuservercode, Name, "Name"),
    PT_NUM(pt_msg_getuservercode, Type, "Type"),
};

constexpr pt_field kMsgRegisteruser[] = {
    PT_TEXT(pt_msg_registeruser, Name, "Name"),
    PT_NUM(pt_msg_registeruser, Sex, "Sex"),
    PT_TEXT(pt_msg_registeruser, Password, "Password"),
    PT_TEXT(pt_msg_registeruser, Email, "Email"),
    PT_TEXT(pt_msg_registeruser, Phone, "Phone"),
    PT_NUM(pt_msg_registeruser, VerCode, "VerCode"),
};

// UpdateField is carried as a plain number. No entry here depends on it, so the table lists the
// other elements whatever its value.
constexpr pt_field kMsgUpdateuser[] = {
    PT_TEXT(pt_msg_updateuser, Name, "Name"),
    PT_NUM(pt_msg_updateuser, UpdateField, "UpdateField"),
    PT_TEXT(pt_msg_updateuser, NickName, "NickName"),
    PT_NUM(pt_msg_updateuser, Sex, "Sex"),
    PT_TEXT(pt_msg_updateuser, Password, "Password"),
    PT_TEXT(pt_msg_updateuser, Email, "Email"),
    PT_TEXT(pt_msg_updateuser, Phone, "Phone"),
};

constexpr pt_field kMsgModpasswd[] = {
    PT_TEXT(pt_msg_modpasswd, Name, "Name"),
    PT_TEXT(pt_msg_modpasswd, Password, "Password"),
    PT_NUM(pt_msg_modpasswd, VerCode, "VerCode"),
};

constexpr pt_field kMsgAdduserdev[] = {
    PT_TEXT(pt_msg_adduserdev, Name, "Name"),
    PT_TEXT(pt_msg_adduserdev, DevName, "DevName"),
    PT_TEXT(pt_msg_adduserdev, HwID, "HwID"),
};

// Names the device by HwID alone; unlike the message that adds one, it has no DevName.
constexpr pt_field kMsgDeluserdevReq[] = {
    PT_TEXT(pt_msg_deluserdev_req, Name, "Name"),
    PT_TEXT(pt_msg_deluserdev_req, HwID, "HwID"),
};

constexpr pt_field kMsgModdevname[] = {
    PT_TEXT(pt_msg_moddevname, DevID, "DevID"),
    PT_TEXT(pt_msg_moddevname, DevName, "DevName"),
};

// Has the same layout as the rename message above, two 32-byte texts, but its first element is
// HwID instead of DevID. The types must stay apart, since the size checks pass for either.
constexpr pt_field kMsgUpdatedev[] = {
    PT_TEXT(pt_msg_updatedev, HwID, "HwID"),
    PT_TEXT(pt_msg_updatedev, DevName, "DevName"),
};

constexpr pt_field kP2pServerItem[] = {
    PT_NUM(pt_p2p_server_item, P2PType, "P2PType"),
    PT_TEXT(pt_p2p_server_item, ServerIP, "ServerIP"),
    PT_NUM(pt_p2p_server_item, ServerClientPort, "ServerClientPort"),
    PT_NUM(pt_p2p_server_item, ServerDevPort, "ServerDevPort"),
};

// Defined before the list that uses it and exported through the header, so other bodies can embed
// the same server item.
const pt_fields pt_p2p_server_item_fields = pt_make_fields(kP2pServerItem);

// The outer element is "Srvs" and each entry is "Srv", not the "Item" of the device bodies. Count
// has room for two servers.
constexpr pt_field kMsgGetp2pserver[] = {
    PT_NUM(pt_msg_getp2pserver, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getp2pserver, Srvs, Count, "Srvs", "Srv", pt_p2p_server_item_fields),
};

constexpr pt_field kMsgGetdevconntypeReq[] = {
    PT_TEXT(pt_msg_getdevconntype_req, DevID, "DevID"),
};

constexpr pt_field kMsgGetdevconntypeRsp[] = {
    PT_NUM(pt_msg_getdevconntype_rsp, ConnType, "ConnType"),
};

// Spelled P2pType here but P2PType in the server item. Each name belongs to its own message, so
// they should not be made alike.
constexpr pt_field kMsgGetdevp2pcfgRsp[] = {
    PT_NUM(pt_msg_getdevp2pcfg_rsp, P2pType, "P2pType"),
    PT_TEXT(pt_msg_getdevp2pcfg_rsp, P2pID, "P2pID"),
};

PT_CODEC(msg_checkexist_req, PT_PLATFORM, pt_msg_checkexist_req, kMsgCheckexistReq);
PT_CODEC(msg_checkexist_rsp, PT_PLATFORM, pt_msg_checkexist_rsp, kMsgCheckexistRsp);
PT_CODEC(msg_getvercode, PT_PLATFORM, pt_msg_getvercode, kMsgGetvercode);
PT_CODEC(msg_checkvercode, PT_PLATFORM, pt_msg_checkvercode, kMsgCheckvercode);
PT_CODEC(msg_getuservercode, PT_PLATFORM, pt_msg_getuservercode, kMsgGetuservercode);
// The three messages with a Password element take the secret codec; a message that gains one
// belongs with them.
PT_SECRET_CODEC(msg_registeruser, PT_PLATFORM, pt_msg_registeruser, kMsgRegisteruser);
PT_SECRET_CODEC(msg_updateuser, PT_PLATFORM, pt_msg_updateuser, kMsgUpdateuser);
PT_SECRET_CODEC(msg_modpasswd, PT_PLATFORM, pt_msg_modpasswd, kMsgModpasswd);
PT_CODEC(msg_adduserdev, PT_PLATFORM, pt_msg_adduserdev, kMsgAdduserdev);
PT_CODEC(msg_deluserdev_req, PT_PLATFORM, pt_msg_deluserdev_req, kMsgDeluserdevReq);
PT_CODEC(msg_moddevname, PT_PLATFORM, pt_msg_moddevname, kMsgModdevname);
PT_CODEC(msg_updatedev, PT_PLATFORM, pt_msg_updatedev, kMsgUpdatedev);
PT_CODEC(msg_getp2pserver, PT_PLATFORM, pt_msg_getp2pserver, kMsgGetp2pserver);
PT_CODEC(msg_getdevconntype_req, PT_PLATFORM, pt_msg_getdevconntype_req, kMsgGetdevconntypeReq);
PT_CODEC(msg_getdevconntype_rsp, PT_PLATFORM, pt_msg_getdevconntype_rsp, kMsgGetdevconntypeRsp);
PT_CODEC(msg_getdevp2pcfg_rsp, PT_PLATFORM, pt_msg_getdevp2pcfg_rsp, kMsgGetdevp2pcfgRsp);
