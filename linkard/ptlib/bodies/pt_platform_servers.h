// Bodies of the platform messages: media distribution servers (configuration, lists, routes,
// addresses, registration, port exceptions), server configuration and addresses, storage servers
// (add, modify, area list, registration).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Port lands at offset 128, a multiple of four, so the compiler adds no padding before it.
struct pt_msg_getcmscfg {
    char CMSIP[128];
    int32_t Port;
    char Passwd[40];
};
// 128 + 4 + 40 = 172. The asserts in this file pin the struct sizes, so resizing a member stops
// the build until the number is updated as well.
static_assert(sizeof(pt_msg_getcmscfg) == 172);

struct pt_msg_getmsscfg {
    char MSSID[24];
    int32_t FSType;
};
static_assert(sizeof(pt_msg_getmsscfg) == 28);

// Made only of char arrays, so its alignment is one and it packs into arrays without gaps.
struct pt_lan_ip_item {
    char Ifname[16];
    char Addr[128];
    char Netmask[16];
};
static_assert(sizeof(pt_lan_ip_item) == 160);

// Count must stay within 0 to 8, the length of LAN.
struct pt_msg_getcmsip {
    int32_t Count;
    pt_lan_ip_item LAN[8];
    char WAN[128];
};
// 4 + 8 * 160 + 128 = 1412.
static_assert(sizeof(pt_msg_getcmsip) == 1412);

struct pt_msg_getmdscfg {
    char MDSID[24];
};
static_assert(sizeof(pt_msg_getmdscfg) == 24);

struct pt_msg_getmdsdev_req {
    char MDSID[24];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getmdsdev_req) == 32);

struct pt_msg_lookupmdsdev_req {
    char MDSID[24];
    char ExpStr[32];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_lookupmdsdev_req) == 64);

// The four numbers start at offset 56, after 24 + 32 bytes of text, so they are aligned without
// padding.
struct pt_msg_addmds {
    char MDSID[24];
    char Name[32];
    int32_t ServicePort;
    int32_t DevCmdPort;
    int32_t DevDataPort;
    int32_t KeepAlive;
    char AreaID[24];
};
static_assert(sizeof(pt_msg_addmds) == 96);

// Laid out like pt_msg_addmds up to KeepAlive, but it ends there without AreaID.
struct pt_msg_modmds {
    char MDSID[24];
    char Name[32];
    int32_t ServicePort;
    int32_t DevCmdPort;
    int32_t DevDataPort;
    int32_t KeepAlive;
};
static_assert(sizeof(pt_msg_modmds) == 72);

// Texts on both sides of the six numbers have lengths divisible by four, which keeps the struct
// free of padding: 56 + 24 + 184 = 264.
struct pt_mds_item {
    char MDSID[24];
    char Name[32];
    int32_t Devs;
    int32_t Online;
    int32_t ServicePort;
    int32_t DevCmdPort;
    int32_t DevDataPort;
    int32_t KeepAlive;
    char NATIP[128];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_mds_item) == 264);

// The array is held inline at full length, so the struct takes 8 + 64 * 264 = 16904 bytes even
// when Count is 0. That matters when one is placed on the stack.
struct pt_msg_getareamds_rsp {
    int32_t Total;
    int32_t Count;
    pt_mds_item MDSs[64];
};
static_assert(sizeof(pt_msg_getareamds_rsp) == 16904);

// A 4-byte Type is followed by two blocks of 128 + 16 + 16 bytes, giving 324.
struct pt_route_item {
    int32_t Type;
    char CMSIP[128];
    char CMSIfName[16];
    char CMSNetmask[16];
    char MDSIP[128];
    char MDSIfName[16];
    char MDSNetmask[16];
};
static_assert(sizeof(pt_route_item) == 324);

// At most 16 routes fit: 24 + 8 + 16 * 324 = 5216.
struct pt_msg_getrttable_rsp {
    char MDSID[24];
    int32_t Auto;
    int32_t Count;
    pt_route_item Routes[16];
};
static_assert(sizeof(pt_msg_getrttable_rsp) == 5216);

struct pt_msg_setrttable {
    char MDSID[24];
    int32_t Auto;
};
static_assert(sizeof(pt_msg_setrttable) == 28);

struct pt_msg_getmdsaddr_req {
    char MDSID[24];
    char CMSIP[128];
};
static_assert(sizeof(pt_msg_getmdsaddr_req) == 152);

struct pt_msg_getmdsaddr_rsp {
    char MDSID[24];
    char MDSIP[128];
    int32_t Port;
};
static_assert(sizeof(pt_msg_getmdsaddr_rsp) == 156);

// Same layout as pt_msg_getcmsip but a distinct type, so the limit of 8 LAN elements has to be
// kept in step in both.
struct pt_msg_mdsregister_req_ipaddr {
    int32_t Count;
    pt_lan_ip_item LAN[8];
    char WAN[128];
};
static_assert(sizeof(pt_msg_mdsregister_req_ipaddr) == 1412);

struct pt_msg_mdsregister_req {
    char MDSID[24];
    pt_msg_mdsregister_req_ipaddr IPAddr;
};
// 24 + 1412 = 1436, with no gap because 24 already suits the four-byte alignment of IPAddr.
static_assert(sizeof(pt_msg_mdsregister_req) == 1436);

// Five numbers and two 32-byte texts: 20 + 64 = 84.
struct pt_msg_mdsregister_rsp {
    int32_t ClientPort;
    int32_t DevCmdport;
    int32_t DevDataPort;
    int32_t KeepAlive;
    int32_t UTCTime;
    char TimeZone[32];
    char MCNum[32];
};
static_assert(sizeof(pt_msg_mdsregister_rsp) == 84);

struct pt_msg_portexception {
    char ID[24];
    int32_t Port;
    int32_t Type;
};
static_assert(sizeof(pt_msg_portexception) == 32);

struct pt_msg_addmss {
    char MSSID[24];
    char Name[32];
    int32_t KeepAlive;
    int32_t RunningMode;
    char AreaID[24];
};
static_assert(sizeof(pt_msg_addmss) == 88);

struct pt_msg_modmss {
    char MSSID[24];
    char Name[32];
    int32_t KeepAlive;
    int32_t RunningMode;
};
static_assert(sizeof(pt_msg_modmss) == 64);

// Four numbers here against six in pt_mds_item make this element 8 bytes smaller, 256 instead of
// 264.
struct pt_mss_item {
    char MSSID[24];
    char Name[32];
    int32_t Chnls;
    int32_t KeepAlive;
    int32_t RunningMode;
    int32_t Online;
    char NATIP[128];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_mss_item) == 256);

// Also holds up to 64 elements inline: 8 + 64 * 256 = 16392 bytes whatever Count says.
struct pt_msg_getareamss_rsp {
    int32_t Total;
    int32_t Count;
    pt_mss_item MSSs[64];
};
static_assert(sizeof(pt_msg_getareamss_rsp) == 16392);

struct pt_msg_mssregister_rsp {
    int32_t RunningMode;
    int32_t KeepAlive;
    int32_t UTCTime;
    char TimeZone[32];
    char MCNum[32];
};
static_assert(sizeof(pt_msg_mssregister_rsp) == 76);

struct pt_msg_delmss {
    char MSSID[24];
};
static_assert(sizeof(pt_msg_delmss) == 24);

// These describe the list elements, not whole messages. The extern is needed for the const
// definitions in the source file to be visible to other files.
extern const pt_fields pt_lan_ip_item_fields;
extern const pt_fields pt_mds_item_fields;
extern const pt_fields pt_route_item_fields;
extern const pt_fields pt_mss_item_fields;

// The name given here must match the first argument of the codec line in the source file.
PT_DECLARE_CODEC(msg_getcmscfg);
PT_DECLARE_CODEC(msg_getmsscfg);
PT_DECLARE_CODEC(msg_getcmsip);
PT_DECLARE_CODEC(msg_getmdscfg);
PT_DECLARE_CODEC(msg_getmdsdev_req);
PT_DECLARE_CODEC(msg_lookupmdsdev_req);
PT_DECLARE_CODEC(msg_addmds);
PT_DECLARE_CODEC(msg_modmds);
PT_DECLARE_CODEC(msg_getareamds_rsp);
PT_DECLARE_CODEC(msg_getrttable_rsp);
PT_DECLARE_CODEC(msg_setrttable);
PT_DECLARE_CODEC(msg_getmdsaddr_req);
PT_DECLARE_CODEC(msg_getmdsaddr_rsp);
PT_DECLARE_CODEC(msg_mdsregister_req);
PT_DECLARE_CODEC(msg_mdsregister_rsp);
PT_DECLARE_CODEC(msg_portexception);
PT_DECLARE_CODEC(msg_addmss);
PT_DECLARE_CODEC(msg_modmss);
PT_DECLARE_CODEC(msg_getareamss_rsp);
PT_DECLARE_CODEC(msg_mssregister_rsp);
PT_DECLARE_CODEC(msg_delmss);
