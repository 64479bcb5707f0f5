// Bodies of the platform messages: existence checks, verification codes, user registration and
// changes, user devices, P2P servers and connection types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

struct pt_msg_checkexist_req {
    int32_t Type;
    // Text members here have lengths divisible by four, so a number after or before them stays
    // aligned and no padding appears.
    char Name[32];
};
static_assert(sizeof(pt_msg_checkexist_req) == 36);

struct pt_msg_checkexist_rsp {
    int32_t Exist;
};
static_assert(sizeof(pt_msg_checkexist_rsp) == 4);

struct pt_msg_getvercode {
    char Phone[32];
};
static_assert(sizeof(pt_msg_getvercode) == 32);

struct pt_msg_checkvercode {
    char Phone[32];
    int32_t VerCode;
};
static_assert(sizeof(pt_msg_checkvercode) == 36);

struct pt_msg_getuservercode {
    char Name[32];
    // At byte 32, whereas the existence check keeps its Type at byte 0; the two records cannot
    // stand in for each other.
    int32_t Type;
};
static_assert(sizeof(pt_msg_getuservercode) == 36);

struct pt_msg_registeruser {
    char Name[32];
    int32_t Sex;
    // Forty bytes, longer than the 16 that the device's own user records give a password. A value
    // that fits here may not fit there.
    char Password[40];
    char Email[32];
    char Phone[32];
    int32_t VerCode;
};
static_assert(sizeof(pt_msg_registeruser) == 144);

struct pt_msg_updateuser {
    char Name[32];
    int32_t UpdateField;
    char NickName[32];
    int32_t Sex;
    // Starts at 32 + 4 + 32 + 4 = 72, not at 36 as in registration, because UpdateField and
    // NickName come first.
    char Password[40];
    char Email[32];
    char Phone[32];
};
static_assert(sizeof(pt_msg_updateuser) == 176);

struct pt_msg_modpasswd {
    char Name[32];
    char Password[40];
    int32_t VerCode;
};
static_assert(sizeof(pt_msg_modpasswd) == 76);

struct pt_msg_adduserdev {
    char Name[32];
    char DevName[32];
    // At byte 64 here but at byte 32 in the deletion request, which lacks DevName.
    char HwID[32];
};
static_assert(sizeof(pt_msg_adduserdev) == 96);

struct pt_msg_deluserdev_req {
    char Name[32];
    char HwID[32];
};
static_assert(sizeof(pt_msg_deluserdev_req) == 64);

struct pt_msg_moddevname {
    char DevID[32];
    char DevName[32];
};
static_assert(sizeof(pt_msg_moddevname) == 64);

struct pt_msg_updatedev {
    char HwID[32];
    char DevName[32];
};
static_assert(sizeof(pt_msg_updatedev) == 64);

struct pt_p2p_server_item {
    int32_t P2PType;
    // Eight times the room of a 16-byte address field. It ends at 132, where the two ports follow.
    char ServerIP[128];
    int32_t ServerClientPort;
    int32_t ServerDevPort;
};
static_assert(sizeof(pt_p2p_server_item) == 140);

struct pt_msg_getp2pserver {
    int32_t Count;
    // The second server starts at 4 + 140 = 144, so its ServerIP is at 148. Both places are
    // present in the record even when Count is lower.
    pt_p2p_server_item Srvs[2];
};
static_assert(sizeof(pt_msg_getp2pserver) == 284);

struct pt_msg_getdevconntype_req {
    // Shorter than the 32-byte DevID of the rename message: an identifier of 24 characters or more
    // leaves no room here for a closing zero.
    char DevID[24];
};
static_assert(sizeof(pt_msg_getdevconntype_req) == 24);

struct pt_msg_getdevconntype_rsp {
    int32_t ConnType;
};
static_assert(sizeof(pt_msg_getdevconntype_rsp) == 4);

struct pt_msg_getdevp2pcfg_rsp {
    int32_t P2pType;
    char P2pID[32];
};
static_assert(sizeof(pt_msg_getdevp2pcfg_rsp) == 36);

// Offsets in this table count from the start of one server item, so a list can apply it to each
// entry.
extern const pt_fields pt_p2p_server_item_fields;

PT_DECLARE_CODEC(msg_checkexist_req);
PT_DECLARE_CODEC(msg_checkexist_rsp);
PT_DECLARE_CODEC(msg_getvercode);
PT_DECLARE_CODEC(msg_checkvercode);
PT_DECLARE_CODEC(msg_getuservercode);
PT_DECLARE_CODEC(msg_registeruser);
PT_DECLARE_CODEC(msg_updateuser);
PT_DECLARE_CODEC(msg_modpasswd);
PT_DECLARE_CODEC(msg_adduserdev);
PT_DECLARE_CODEC(msg_deluserdev_req);
PT_DECLARE_CODEC(msg_moddevname);
PT_DECLARE_CODEC(msg_updatedev);
PT_DECLARE_CODEC(msg_getp2pserver);
PT_DECLARE_CODEC(msg_getdevconntype_req);
PT_DECLARE_CODEC(msg_getdevconntype_rsp);
PT_DECLARE_CODEC(msg_getdevp2pcfg_rsp);
