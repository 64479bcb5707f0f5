// Bodies of the platform messages: device lookup, channel add, modify, delete and parameters,
// channel lists, the storage servers and display channels of a channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// The number between the two text members causes no padding, since each array length is a multiple
// of four: 24 + 4 + 32 + 4 + 4 = 68.
struct pt_msg_lookupdev_req {
    char AreaID[24];
    int32_t Recursion;
    char ExpStr[32];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_lookupdev_req) == 68);

struct pt_msg_delchnl {
    char ChannelID[24];
};
static_assert(sizeof(pt_msg_delchnl) == 24);

// MSSID1 and MSSID2 are separate members rather than an array, which fixes the limit at two per
// channel. Raising it means changing this struct, pt_msg_modchnl, pt_devchnl_item and the two-slot
// array in pt_msg_getchnlmss_rsp.
struct pt_msg_addchnl {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t HasPTZ;
    int32_t AlarmBypass;
    char DevID[24];
    char MSSID1[24];
    char MSSID2[24];
};
static_assert(sizeof(pt_msg_addchnl) == 140);

// The addchnl layout without the 24-byte DevID, 140 - 24 = 116. DevID sat in the middle, so the
// offsets of MSSID1 and MSSID2 differ and one struct cannot be copied over the other as raw bytes.
struct pt_msg_modchnl {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t HasPTZ;
    int32_t AlarmBypass;
    char MSSID1[24];
    char MSSID2[24];
};
static_assert(sizeof(pt_msg_modchnl) == 116);

// DevName is 24 bytes, while ChannelName and AreaName are 32; a longer name has to be cut before
// it is stored here.
struct pt_msg_getchnlparam_rsp {
    char ChannelID[24];
    char ChannelName[32];
    int32_t ChnlNo;
    int32_t HasPTZ;
    char DevID[24];
    char DevName[24];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getchnlparam_rsp) == 168);

struct pt_msg_getdevchnl_req {
    char DevID[24];
    int32_t Type;
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getdevchnl_req) == 36);

struct pt_msg_getuserchnl_req {
    char DevID[24];
    char UserName[32];
    int32_t Type;
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getuserchnl_req) == 68);

// Has the same size and member widths as pt_msg_getuserchnl_req, but the second text is a search
// expression instead of a user name.
struct pt_msg_lookupchnl_req {
    char DevID[24];
    char ExpStr[32];
    int32_t Type;
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_lookupchnl_req) == 68);

struct pt_devchnl_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t HasPTZ;
    int32_t AlarmBypass;
    char DevID[24];
    char MSSID1[24];
    char MSSID2[24];
    char MSSName1[32];
    char MSSName2[32];
};
static_assert(sizeof(pt_devchnl_item) == 204);

// The largest body in this header, 8 + 64 * 204 = 13064 bytes, all inline. Count must stay within
// 0 to 64.
struct pt_msg_getdevchnl_rsp {
    int32_t Total;
    int32_t Count;
    pt_devchnl_item Chnls[64];
};
static_assert(sizeof(pt_msg_getdevchnl_rsp) == 13064);

struct pt_userchnl_item {
    char ChannelID[24];
    char Name[32];
    char DevID[24];
    int32_t ChnlNo;
    int32_t HasPTZ;
};
static_assert(sizeof(pt_userchnl_item) == 88);

struct pt_msg_getuserchnl_rsp {
    int32_t Total;
    int32_t Count;
    pt_userchnl_item Chnls[64];
};
static_assert(sizeof(pt_msg_getuserchnl_rsp) == 5640);

struct pt_chnl_mss_item {
    char MSSID[24];
    char Name[32];
};
static_assert(sizeof(pt_chnl_mss_item) == 56);

// Count may be at most 2 here, not 64 as in the other lists, so a shared limit of 64 would run
// past the array. The size is 4 + 2 * 56 = 116.
struct pt_msg_getchnlmss_rsp {
    int32_t Count;
    pt_chnl_mss_item MSSs[2];
};
static_assert(sizeof(pt_msg_getchnlmss_rsp) == 116);

struct pt_dis_chnl_item {
    char ChannelID[24];
    char ChnlName[32];
    int32_t ChnlNo;
    int32_t Inuse;
    char DevID[24];
};
static_assert(sizeof(pt_dis_chnl_item) == 88);

// Equal in size to pt_msg_getuserchnl_rsp, because both entry types take 88 bytes, yet the entries
// are laid out differently.
struct pt_msg_getdischnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_dis_chnl_item Chnls[64];
};
static_assert(sizeof(pt_msg_getdischnls_rsp) == 5640);

// Without extern these const objects would be local to one source file and could not be shared.
extern const pt_fields pt_devchnl_item_fields;
extern const pt_fields pt_userchnl_item_fields;
extern const pt_fields pt_chnl_mss_item_fields;
extern const pt_fields pt_dis_chnl_item_fields;

PT_DECLARE_CODEC(msg_lookupdev_req);
PT_DECLARE_CODEC(msg_delchnl);
PT_DECLARE_CODEC(msg_addchnl);
PT_DECLARE_CODEC(msg_modchnl);
PT_DECLARE_CODEC(msg_getchnlparam_rsp);
PT_DECLARE_CODEC(msg_getdevchnl_req);
PT_DECLARE_CODEC(msg_getuserchnl_req);
PT_DECLARE_CODEC(msg_lookupchnl_req);
PT_DECLARE_CODEC(msg_getdevchnl_rsp);
PT_DECLARE_CODEC(msg_getuserchnl_rsp);
PT_DECLARE_CODEC(msg_getchnlmss_rsp);
PT_DECLARE_CODEC(msg_getdischnls_rsp);
