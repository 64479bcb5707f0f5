// Bodies of the platform messages: users, passwords and online users.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Also the body of msg_adduser through the alias below. The strings take 232 bytes and the nine
// integers 36, giving 268; a change in size also alters the user list by 64 times as much.
struct pt_user_item {
    char Name[32];
    char Passwd[40];
    char NickName[32];
    int32_t Sex;
    int32_t Rank;
    int32_t Role;
    int32_t Department;
    int32_t State;
    int32_t CTime;
    int32_t ExpireUtcTime;
    int32_t ShareCount;
    int32_t Authorized;
    char Phone[32];
    char Email[32];
    char Description[64];
};
static_assert(sizeof(pt_user_item) == 268);

using pt_msg_adduser = pt_user_item;

// Both password arrays have the 40 bytes of Passwd in pt_user_item. Keep the three equal, or a
// password accepted here may not fit the user record.
struct pt_msg_moduserpasswd {
    char Name[32];
    char OldPasswd[40];
    char NewPasswd[40];
};
static_assert(sizeof(pt_msg_moduserpasswd) == 112);

struct pt_msg_getuseronlines_req {
    char Name[32];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getuseronlines_req) == 40);

struct pt_user_online_item {
    char Name[32];
    char Session[32];
    int32_t Type;
    int32_t OnlineSecs;
    char NATIP[128];
};
static_assert(sizeof(pt_user_online_item) == 200);

struct pt_msg_getuseronlines_rsp {
    int32_t Total;
    int32_t Count;
    pt_user_online_item Sessions[64];
};
static_assert(sizeof(pt_msg_getuseronlines_rsp) == 12808);

// Every slot is a full user record, Passwd included, so the body takes 8 + 64 * 268 = 17160 bytes
// even for one user.
struct pt_msg_getusers_rsp {
    int32_t Total;
    int32_t Count;
    pt_user_item Users[64];
};
static_assert(sizeof(pt_msg_getusers_rsp) == 17160);

struct pt_msg_deluser {
    char Name[32];
};
static_assert(sizeof(pt_msg_deluser) == 32);

// The extern is what makes the const tables visible to other source files.
extern const pt_fields pt_user_item_fields;
extern const pt_fields pt_user_online_item_fields;

PT_DECLARE_CODEC(msg_adduser);
PT_DECLARE_CODEC(msg_moduserpasswd);
PT_DECLARE_CODEC(msg_getuseronlines_req);
PT_DECLARE_CODEC(msg_getuseronlines_rsp);
PT_DECLARE_CODEC(msg_getusers_rsp);
PT_DECLARE_CODEC(msg_deluser);
