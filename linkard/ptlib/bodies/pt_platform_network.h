// Bodies of the platform messages: services, machine control, network interfaces, addresses,
// bonding and the WAN address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Fixed-size bodies for service states, service and machine control, interface state, addresses
// and bonding. Lists here are short and complete: a Count and an inline array of 8 or 12 entries,
// with no Total or start row. Entry structs precede the body that embeds them and have extern
// field tables, while each whole body has a codec declaration. All members align to 4 bytes, so
// the asserted sizes are exact sums without padding.
struct pt_service_item {
    int32_t ID;
    int32_t State;
};
static_assert(sizeof(pt_service_item) == 8);

struct pt_msg_getservices {
    int32_t Count;
    pt_service_item Srvs[12];
};
// 4 + 12 * 8 = 100. Raising the array length changes this number and the largest Count allowed.
static_assert(sizeof(pt_msg_getservices) == 100);

struct pt_msg_ctrlservices {
    int32_t Action;
    int32_t modules;
};
static_assert(sizeof(pt_msg_ctrlservices) == 8);

struct pt_msg_ctrlmachine {
    int32_t Action;
};
static_assert(sizeof(pt_msg_ctrlmachine) == 4);

struct pt_nw_if_item {
    char IfName[16];
    char HwAddr[32];
    int32_t State;
    int32_t Linked;
    int32_t Speed;
    int32_t Bonding;
};
static_assert(sizeof(pt_nw_if_item) == 64);

struct pt_msg_getnwifs {
    int32_t Count;
    pt_nw_if_item Ifs[8];
};
// 4 + 8 * 64 = 516.
static_assert(sizeof(pt_msg_getnwifs) == 516);

struct pt_msg_ctrlif {
    char IfName[16];
    int32_t State;
};
static_assert(sizeof(pt_msg_ctrlif) == 20);

struct pt_msg_getifip_req {
    char IfName[16];
};
static_assert(sizeof(pt_msg_getifip_req) == 16);

struct pt_msg_delexifip {
    char ExIfName[16];
};
static_assert(sizeof(pt_msg_delexifip) == 16);

struct pt_msg_getifip_rsp {
    char Ifname[16];
    char Addr[128];
    char Netmask[16];
    char DefGw[16];
    char DNS1[16];
    char DNS2[16];
};
static_assert(sizeof(pt_msg_getifip_rsp) == 208);

struct pt_msg_addexifip {
    char ExIfname[16];
    char Addr[128];
    char Netmask[16];
};
static_assert(sizeof(pt_msg_addexifip) == 160);

// Laid out like pt_msg_addexifip, so an entry from the list has what an add request needs.
struct pt_ex_if_ip_item {
    char ExIfname[16];
    char Addr[128];
    char Netmask[16];
};
static_assert(sizeof(pt_ex_if_ip_item) == 160);

struct pt_msg_getifexips_rsp {
    int32_t Count;
    pt_ex_if_ip_item IPs[8];
};
// 4 + 8 * 160 = 1284.
static_assert(sizeof(pt_msg_getifexips_rsp) == 1284);

struct pt_bond_if_item {
    char IfName[16];
};
static_assert(sizeof(pt_bond_if_item) == 16);

struct pt_msg_addbonding_ip {
    char Ifname[16];
    char Addr[128];
    char Netmask[16];
    char DefGw[16];
    char DNS1[16];
    char DNS2[16];
};
static_assert(sizeof(pt_msg_addbonding_ip) == 208);

// Ifs lists the member interfaces, and Ip holds the one address set for the bond. Mode sits
// between them at offset 132, so a longer Ifs array moves both Mode and Ip.
struct pt_msg_addbonding {
    int32_t Count;
    pt_bond_if_item Ifs[8];
    int32_t Mode;
    pt_msg_addbonding_ip Ip;
};
// 4 + 8 * 16 + 4 + 208 = 344.
static_assert(sizeof(pt_msg_addbonding) == 344);

struct pt_msg_getwanip {
    char WanIP[128];
};
static_assert(sizeof(pt_msg_getwanip) == 128);

// Only the list entries are shared this way; the nested address struct of the bonding body has no
// declaration here.
extern const pt_fields pt_service_item_fields;
extern const pt_fields pt_nw_if_item_fields;
extern const pt_fields pt_ex_if_ip_item_fields;
extern const pt_fields pt_bond_if_item_fields;

PT_DECLARE_CODEC(msg_getservices);
PT_DECLARE_CODEC(msg_ctrlservices);
PT_DECLARE_CODEC(msg_ctrlmachine);
PT_DECLARE_CODEC(msg_getnwifs);
PT_DECLARE_CODEC(msg_ctrlif);
PT_DECLARE_CODEC(msg_getifip_req);
PT_DECLARE_CODEC(msg_delexifip);
PT_DECLARE_CODEC(msg_getifip_rsp);
PT_DECLARE_CODEC(msg_addexifip);
PT_DECLARE_CODEC(msg_getifexips_rsp);
PT_DECLARE_CODEC(msg_addbonding);
PT_DECLARE_CODEC(msg_getwanip);
