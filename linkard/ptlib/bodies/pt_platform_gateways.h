// Bodies of the platform messages: access gateways, their devices and registration, status reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Fixed-size bodies for adding, changing, registering and listing gateways, for working with the
// devices behind them, and for a status report. Requests and responses are separate structs, and
// the two list responses embed 64 entries whose types are defined just before them. Those entry
// types have extern field tables, while the whole bodies have codec declarations. The structs
// consist of 4-byte numbers and char arrays with lengths divisible by 4, so the asserted sizes are
// plain sums of the members.
struct pt_msg_addagw {
    char agw_id[24];
    char name[32];
    int32_t keep_alive;
    char area_id[24];
};
static_assert(sizeof(pt_msg_addagw) == 84);

// Equals the first 60 bytes of pt_msg_addagw, which goes on with area_id.
struct pt_msg_modagw {
    char agw_id[24];
    char name[32];
    int32_t keep_alive;
};
static_assert(sizeof(pt_msg_modagw) == 60);

struct pt_msg_getareaagw_rsp_agw {
    char agw_id[24];
    char name[32];
    int32_t devs;
    int32_t online;
    int32_t keep_alive;
    char nat_ip[128];
    char area_id[24];
    char area_name[32];
};
static_assert(sizeof(pt_msg_getareaagw_rsp_agw) == 252);

struct pt_msg_getareaagw_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getareaagw_rsp_agw agws[64];
};
// 8 + 64 * 252 = 16136, with the 8 bytes being total and count.
static_assert(sizeof(pt_msg_getareaagw_rsp) == 16136);

struct pt_msg_agwregister_rsp {
    int32_t keep_alive;
    int32_t utc_time;
    char time_zone[32];
    char mc_num[32];
};
static_assert(sizeof(pt_msg_agwregister_rsp) == 72);

struct pt_msg_getagwdevs_req {
    char agw_id[24];
    int32_t proto;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getagwdevs_req) == 36);

// Differs from pt_msg_getagwdevs_req by exp_str, which moves proto from offset 24 to 56.
struct pt_msg_lookupagwdevs_req {
    char agw_id[24];
    char exp_str[32];
    int32_t proto;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_lookupagwdevs_req) == 68);

struct pt_msg_lookupagwdevs_rsp_item {
    char DevID[24];
    char Name[32];
    int32_t Online;
    int32_t Proto;
    char ProtoName[32];
    char DevIP[128];
    int32_t DevPort;
    char UserName[32];
    char UserPasswd[40];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_lookupagwdevs_rsp_item) == 332);

struct pt_msg_lookupagwdevs_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_lookupagwdevs_rsp_item Devs[64];
};
// 8 + 64 * 332 = 21256. The full array is part of each object, even when Count is 0.
static_assert(sizeof(pt_msg_lookupagwdevs_rsp) == 21256);

// DevID is the only identifier in the body; no gateway id goes with it.
struct pt_msg_modagwdev {
    char DevID[24];
    int32_t Proto;
    char DevIP[128];
    int32_t DevPort;
    char UserName[32];
    char UserPasswd[40];
};
static_assert(sizeof(pt_msg_modagwdev) == 232);

struct pt_msg_glsreportstatus {
    char ID[24];
    int32_t OLUsers;
    int32_t OLDevs;
};
static_assert(sizeof(pt_msg_glsreportstatus) == 32);

struct pt_msg_getagwcfg {
    char agw_id[24];
};
static_assert(sizeof(pt_msg_getagwcfg) == 24);

// Needed by code that nests these entries in a list; the definitions must keep the same type and
// const.
extern const pt_fields pt_msg_getareaagw_rsp_agw_fields;
extern const pt_fields pt_msg_lookupagwdevs_rsp_item_fields;

PT_DECLARE_CODEC(msg_addagw);
PT_DECLARE_CODEC(msg_modagw);
PT_DECLARE_CODEC(msg_getareaagw_rsp);
PT_DECLARE_CODEC(msg_agwregister_rsp);
PT_DECLARE_CODEC(msg_getagwdevs_req);
PT_DECLARE_CODEC(msg_lookupagwdevs_req);
PT_DECLARE_CODEC(msg_lookupagwdevs_rsp);
PT_DECLARE_CODEC(msg_modagwdev);
PT_DECLARE_CODEC(msg_glsreportstatus);
PT_DECLARE_CODEC(msg_getagwcfg);
