/*
 * Describes how user accounts, password changes and online sessions map between fixed C structs
 * and named elements. Each table row ties a struct member to its element name, and the macros at
 * the end bind a table to its message. Item tables come before the list tables that refer to them,
 * and each list is tied to the Count member of its own body.
 */
#include "pt_platform_users.h"

// Serves both as the whole body of msg_adduser and as the entry of the user list, so a row added
// or renamed here changes both messages.
constexpr pt_field kUserItem[] = {
    PT_TEXT(pt_user_item, Name, "Name"),
    PT_TEXT(pt_user_item, Passwd, "Passwd"),
    PT_TEXT(pt_user_item, NickName, "NickName"),
    PT_NUM(pt_user_item, Sex, "Sex"),
    PT_NUM(pt_user_item, Rank, "Rank"),
    PT_NUM(pt_user_item, Role, "Role"),
    PT_NUM(pt_user_item, Department, "Department"),
    PT_NUM(pt_user_item, State, "State"),
    PT_NUM(pt_user_item, CTime, "CTime"),
    PT_NUM(pt_user_item, ExpireUtcTime, "ExpireUtcTime"),
    PT_NUM(pt_user_item, ShareCount, "ShareCount"),
    PT_NUM(pt_user_item, Authorized, "Authorized"),
    PT_TEXT(pt_user_item, Phone, "Phone"),
    PT_TEXT(pt_user_item, Email, "Email"),
    PT_TEXT(pt_user_item, Description, "Description"),
};

// Not static by intent: the extern declaration in the header gives this const object external
// linkage.
const pt_fields pt_user_item_fields = pt_make_fields(kUserItem);

constexpr pt_field kMsgModuserpasswd[] = {
    PT_TEXT(pt_msg_moduserpasswd, Name, "Name"),
    PT_TEXT(pt_msg_moduserpasswd, OldPasswd, "OldPasswd"),
    PT_TEXT(pt_msg_moduserpasswd, NewPasswd, "NewPasswd"),
};

constexpr pt_field kMsgGetuseronlinesReq[] = {
    PT_TEXT(pt_msg_getuseronlines_req, Name, "Name"),
    PT_NUM(pt_msg_getuseronlines_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getuseronlines_req, PageSize, "PageSize"),
};

constexpr pt_field kUserOnlineItem[] = {
    PT_TEXT(pt_user_online_item, Name, "Name"),
    PT_TEXT(pt_user_online_item, Session, "Session"),
    PT_NUM(pt_user_online_item, Type, "Type"),
    PT_NUM(pt_user_online_item, OnlineSecs, "OnlineSecs"),
    PT_TEXT(pt_user_online_item, NATIP, "NATIP"),
};

const pt_fields pt_user_online_item_fields = pt_make_fields(kUserOnlineItem);

// Count is a row of its own as well as the bound of Sessions, so the number is also carried as an
// element.
constexpr pt_field kMsgGetuseronlinesRsp[] = {
    PT_NUM(pt_msg_getuseronlines_rsp, Total, "Total"),
    PT_NUM(pt_msg_getuseronlines_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getuseronlines_rsp, Sessions, Count, "Sessions", "Session",
                    pt_user_online_item_fields),
};

constexpr pt_field kMsgGetusersRsp[] = {
    PT_NUM(pt_msg_getusers_rsp, Total, "Total"),
    PT_NUM(pt_msg_getusers_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getusers_rsp, Users, Count, "Users", "User", pt_user_item_fields),
};

constexpr pt_field kMsgDeluser[] = {
    PT_TEXT(pt_msg_deluser, Name, "Name"),
};

// Bodies that contain a password go through PT_SECRET_CODEC: this one and the user list through
// Passwd in the shared item table, the password change through its old and new values. Use the
// same macro for a body that gains such a field.
PT_SECRET_CODEC(msg_adduser, PT_PLATFORM, pt_msg_adduser, kUserItem);
PT_SECRET_CODEC(msg_moduserpasswd, PT_PLATFORM, pt_msg_moduserpasswd, kMsgModuserpasswd);
PT_CODEC(msg_getuseronlines_req, PT_PLATFORM, pt_msg_getuseronlines_req, kMsgGetuseronlinesReq);
PT_CODEC(msg_getuseronlines_rsp, PT_PLATFORM, pt_msg_getuseronlines_rsp, kMsgGetuseronlinesRsp);
PT_SECRET_CODEC(msg_getusers_rsp, PT_PLATFORM, pt_msg_getusers_rsp, kMsgGetusersRsp);
PT_CODEC(msg_deluser, PT_PLATFORM, pt_msg_deluser, kMsgDeluser);
