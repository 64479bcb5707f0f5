/*
 * Maps the bodies for services, machine control, network interfaces and addresses to their message
 * keys. Lists are built in two steps: an entry table is wrapped by pt_make_fields, then the body
 * table refers to it together with the count member. The bonding body also nests a single struct
 * as a group. The codec lines at the end tie each body table to its type and message name.
 */
#include "pt_platform_network.h"

constexpr pt_field kServiceItem[] = {
    PT_NUM(pt_service_item, ID, "ID"),
    PT_NUM(pt_service_item, State, "State"),
};

const pt_fields pt_service_item_fields = pt_make_fields(kServiceItem);

// Srvs has 12 slots and Count says how many are in use, so Count must stay between 0 and 12. There
// is no Total and no paging: one body holds the whole answer.
constexpr pt_field kMsgGetservices[] = {
    PT_NUM(pt_msg_getservices, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getservices, Srvs, Count, "Srvs", "Srv", pt_service_item_fields),
};

// The key "modules" starts in lower case, unlike Action beside it. Keep the spelling, as the key
// string is what appears in the message.
constexpr pt_field kMsgCtrlservices[] = {
    PT_NUM(pt_msg_ctrlservices, Action, "Action"),
    PT_NUM(pt_msg_ctrlservices, modules, "modules"),
};

constexpr pt_field kMsgCtrlmachine[] = {
    PT_NUM(pt_msg_ctrlmachine, Action, "Action"),
};

constexpr pt_field kNwIfItem[] = {
    PT_TEXT(pt_nw_if_item, IfName, "IfName"), PT_TEXT(pt_nw_if_item, HwAddr, "HwAddr"),
    PT_NUM(pt_nw_if_item, State, "State"),    PT_NUM(pt_nw_if_item, Linked, "Linked"),
    PT_NUM(pt_nw_if_item, Speed, "Speed"),    PT_NUM(pt_nw_if_item, Bonding, "Bonding"),
};

const pt_fields pt_nw_if_item_fields = pt_make_fields(kNwIfItem);

// At most 8 interfaces fit.
constexpr pt_field kMsgGetnwifs[] = {
    PT_NUM(pt_msg_getnwifs, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getnwifs, Ifs, Count, "Ifs", "If", pt_nw_if_item_fields),
};

constexpr pt_field kMsgCtrlif[] = {
    PT_TEXT(pt_msg_ctrlif, IfName, "IfName"),
    PT_NUM(pt_msg_ctrlif, State, "State"),
};

// Key spelling varies between these messages: IfName here, Ifname in the response, and ExIfName or
// ExIfname for the extra addresses. Copying an entry from one table to another can therefore
// change the key.
constexpr pt_field kMsgGetifipReq[] = {
    PT_TEXT(pt_msg_getifip_req, IfName, "IfName"),
};

constexpr pt_field kMsgDelexifip[] = {
    PT_TEXT(pt_msg_delexifip, ExIfName, "ExIfName"),
};

constexpr pt_field kMsgGetifipRsp[] = {
    PT_TEXT(pt_msg_getifip_rsp, Ifname, "Ifname"),   PT_TEXT(pt_msg_getifip_rsp, Addr, "Addr"),
    PT_TEXT(pt_msg_getifip_rsp, Netmask, "Netmask"), PT_TEXT(pt_msg_getifip_rsp, DefGw, "DefGw"),
    PT_TEXT(pt_msg_getifip_rsp, DNS1, "DNS1"),       PT_TEXT(pt_msg_getifip_rsp, DNS2, "DNS2"),
};

// Same three keys as kExIfIpItem below, but bound to another struct, so both need the same edit
// when the address data changes.
constexpr pt_field kMsgAddexifip[] = {
    PT_TEXT(pt_msg_addexifip, ExIfname, "ExIfname"),
    PT_TEXT(pt_msg_addexifip, Addr, "Addr"),
    PT_TEXT(pt_msg_addexifip, Netmask, "Netmask"),
};

constexpr pt_field kExIfIpItem[] = {
    PT_TEXT(pt_ex_if_ip_item, ExIfname, "ExIfname"),
    PT_TEXT(pt_ex_if_ip_item, Addr, "Addr"),
    PT_TEXT(pt_ex_if_ip_item, Netmask, "Netmask"),
};

const pt_fields pt_ex_if_ip_item_fields = pt_make_fields(kExIfIpItem);

constexpr pt_field kMsgGetifexipsRsp[] = {
    PT_NUM(pt_msg_getifexips_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getifexips_rsp, IPs, Count, "IPs", "IP", pt_ex_if_ip_item_fields),
};

constexpr pt_field kBondIfItem[] = {
    PT_TEXT(pt_bond_if_item, IfName, "IfName"),
};

const pt_fields pt_bond_if_item_fields = pt_make_fields(kBondIfItem);

// The same six address keys as kMsgGetifipRsp, for the address that the bonded interface is to
// get.
constexpr pt_field kMsgAddbondingIp[] = {
    PT_TEXT(pt_msg_addbonding_ip, Ifname, "Ifname"),
    PT_TEXT(pt_msg_addbonding_ip, Addr, "Addr"),
    PT_TEXT(pt_msg_addbonding_ip, Netmask, "Netmask"),
    PT_TEXT(pt_msg_addbonding_ip, DefGw, "DefGw"),
    PT_TEXT(pt_msg_addbonding_ip, DNS1, "DNS1"),
    PT_TEXT(pt_msg_addbonding_ip, DNS2, "DNS2"),
};
// Constexpr and without a declaration in the header, because only kMsgAddbonding below uses it.
constexpr pt_fields kMsgAddbondingIpFields = pt_make_fields(kMsgAddbondingIp);

// Mixes three shapes: plain numbers, a counted list of up to 8 interface names, and one nested
// struct. The group gets the offset of Ip, 4 + 8 * 16 + 4 = 136, and the fields inside it count
// from the start of that struct, so Addr lies at 136 + 16 = 152 in the body.
constexpr pt_field kMsgAddbonding[] = {
    PT_NUM(pt_msg_addbonding, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_addbonding, Ifs, Count, "Ifs", "IP", pt_bond_if_item_fields),
    PT_NUM(pt_msg_addbonding, Mode, "Mode"),
    PT_GROUP("Ip", offsetof(pt_msg_addbonding, Ip), kMsgAddbondingIpFields),
};

constexpr pt_field kMsgGetwanip[] = {
    PT_TEXT(pt_msg_getwanip, WanIP, "WanIP"),
};

// None of these bodies has a password member, so all of them use PT_CODEC.
PT_CODEC(msg_getservices, PT_PLATFORM, pt_msg_getservices, kMsgGetservices);
PT_CODEC(msg_ctrlservices, PT_PLATFORM, pt_msg_ctrlservices, kMsgCtrlservices);
PT_CODEC(msg_ctrlmachine, PT_PLATFORM, pt_msg_ctrlmachine, kMsgCtrlmachine);
PT_CODEC(msg_getnwifs, PT_PLATFORM, pt_msg_getnwifs, kMsgGetnwifs);
PT_CODEC(msg_ctrlif, PT_PLATFORM, pt_msg_ctrlif, kMsgCtrlif);
PT_CODEC(msg_getifip_req, PT_PLATFORM, pt_msg_getifip_req, kMsgGetifipReq);
PT_CODEC(msg_delexifip, PT_PLATFORM, pt_msg_delexifip, kMsgDelexifip);
PT_CODEC(msg_getifip_rsp, PT_PLATFORM, pt_msg_getifip_rsp, kMsgGetifipRsp);
PT_CODEC(msg_addexifip, PT_PLATFORM, pt_msg_addexifip, kMsgAddexifip);
PT_CODEC(msg_getifexips_rsp, PT_PLATFORM, pt_msg_getifexips_rsp, kMsgGetifexipsRsp);
PT_CODEC(msg_addbonding, PT_PLATFORM, pt_msg_addbonding, kMsgAddbonding);
PT_CODEC(msg_getwanip, PT_PLATFORM, pt_msg_getwanip, kMsgGetwanip);
