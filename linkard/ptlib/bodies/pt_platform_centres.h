// Bodies of the platform messages: parent and child management centres, URL path queries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// CMSIP is 128 bytes of text here and in the other bodies below, so the width has to change in all
// of them at once.
struct pt_msg_getmediaurl_req {
    char ChannelID[24];
    char MSSID[24];
    int32_t SType;
    int32_t MType;
    int32_t LType;
    int32_t Start;
    int32_t End;
    int32_t RType;
    char CMSIP[128];
    char Property[128];
};
static_assert(sizeof(pt_msg_getmediaurl_req) == 328);

struct pt_msg_getparentmccfg {
    char CMSIP[128];
    int32_t Port;
    char Auth[40];
    int32_t Disable;
    int32_t State;
};
static_assert(sizeof(pt_msg_getparentmccfg) == 180);

// ID and Auth keep the widths used by pt_msg_childmclogin_req, 32 and 40 bytes, so what is
// registered here also fits in a login.
struct pt_msg_addchildmc {
    char ID[32];
    char Auth[40];
    char MPAreaID[24];
    int32_t Flags;
};
static_assert(sizeof(pt_msg_addchildmc) == 100);

// The addchildmc layout without the 24-byte MPAreaID, which gives 100 - 24 = 76 bytes.
struct pt_msg_modchildmc {
    char ID[32];
    char Auth[40];
    int32_t Flags;
};
static_assert(sizeof(pt_msg_modchildmc) == 76);

struct pt_msg_getchildmcs_rsp_item {
    char ID[32];
    char Auth[40];
    char MPAreaID[24];
    char MPAreaName[32];
    char CMSIP[128];
    int32_t Flags;
    int32_t State;
};
static_assert(sizeof(pt_msg_getchildmcs_rsp_item) == 264);

// Mcs is stored inline, so the struct takes 8 + 64 * 264 = 16904 bytes however few entries are
// used; keep that in mind before placing one on a small stack. Count may not exceed 64.
struct pt_msg_getchildmcs_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getchildmcs_rsp_item Mcs[64];
};
static_assert(sizeof(pt_msg_getchildmcs_rsp) == 16904);

struct pt_msg_delchildmc {
    char ID[32];
};
static_assert(sizeof(pt_msg_delchildmc) == 32);

struct pt_msg_childmclogin_req {
    char ID[32];
    char Auth[40];
};
static_assert(sizeof(pt_msg_childmclogin_req) == 72);

struct pt_msg_childmclogin_rsp {
    int32_t RMode;
    int32_t PFlags;
    char NATIP[128];
    char TimeZone[32];
};
static_assert(sizeof(pt_msg_childmclogin_rsp) == 168);

struct pt_msg_childmcipreport {
    char CMSIP[128];
    int32_t Port;
};
static_assert(sizeof(pt_msg_childmcipreport) == 132);

// The extern gives these const tables external linkage; the source file must include this header
// for its definitions to match.
extern const pt_fields pt_msg_getmediaurl_req_fields;
extern const pt_fields pt_msg_getchildmcs_rsp_item_fields;

PT_DECLARE_CODEC(msg_getmediaurl_req);
PT_DECLARE_CODEC(msg_getparentmccfg);
PT_DECLARE_CODEC(msg_addchildmc);
PT_DECLARE_CODEC(msg_modchildmc);
PT_DECLARE_CODEC(msg_getchildmcs_rsp);
PT_DECLARE_CODEC(msg_delchildmc);
PT_DECLARE_CODEC(msg_childmclogin_req);
PT_DECLARE_CODEC(msg_childmclogin_rsp);
PT_DECLARE_CODEC(msg_childmcipreport);
