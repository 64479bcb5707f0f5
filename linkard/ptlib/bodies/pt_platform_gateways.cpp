/*
 * Maps the gateway bodies to the keys they have in a message. Each pt_field table ties struct
 * members to key names, as text or as a number, and a PT_CODEC or PT_SECRET_CODEC line at the end
 * joins a table to its body type and message name. List entries have tables of their own, wrapped
 * by pt_make_fields and defined before the response table that refers to them. A new member needs
 * a change in both the struct and its table, because nothing here derives one from the other.
 */
#include "pt_platform_gateways.h"

constexpr pt_field kMsgAddagw[] = {
    PT_TEXT(pt_msg_addagw, agw_id, "AGWID"),
    PT_TEXT(pt_msg_addagw, name, "Name"),
    PT_NUM(pt_msg_addagw, keep_alive, "KeepAlive"),
    PT_TEXT(pt_msg_addagw, area_id, "AreaID"),
};

// Has no AreaID entry, and neither does the struct, so this message cannot carry a new area for a
// gateway.
constexpr pt_field kMsgModagw[] = {
    PT_TEXT(pt_msg_modagw, agw_id, "AGWID"),
    PT_TEXT(pt_msg_modagw, name, "Name"),
    PT_NUM(pt_msg_modagw, keep_alive, "KeepAlive"),
};

constexpr pt_field kMsgGetareaagwRspAgw[] = {
    PT_TEXT(pt_msg_getareaagw_rsp_agw, agw_id, "AGWID"),
    PT_TEXT(pt_msg_getareaagw_rsp_agw, name, "Name"),
    PT_NUM(pt_msg_getareaagw_rsp_agw, devs, "Devs"),
    PT_NUM(pt_msg_getareaagw_rsp_agw, online, "Online"),
    PT_NUM(pt_msg_getareaagw_rsp_agw, keep_alive, "KeepAlive"),
    PT_TEXT(pt_msg_getareaagw_rsp_agw, nat_ip, "NATIP"),
    PT_TEXT(pt_msg_getareaagw_rsp_agw, area_id, "AreaID"),
    PT_TEXT(pt_msg_getareaagw_rsp_agw, area_name, "AreaName"),
};
// Not constexpr like the tables around it, but still shared: the extern declaration in the header
// gives it external linkage, so other source files can use the same entry layout.
const pt_fields pt_msg_getareaagw_rsp_agw_fields = pt_make_fields(kMsgGetareaagwRspAgw);

// The list entry names both agws and count, which ties the number of entries in use to that
// member. The array has 64 slots, so count has to stay between 0 and 64; total is a plain number
// and may be larger.
constexpr pt_field kMsgGetareaagwRsp[] = {
    PT_NUM(pt_msg_getareaagw_rsp, total, "Total"),
    PT_NUM(pt_msg_getareaagw_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getareaagw_rsp, agws, count, "AGWs", "AGW",
                    pt_msg_getareaagw_rsp_agw_fields),
};

constexpr pt_field kMsgAgwregisterRsp[] = {
    PT_NUM(pt_msg_agwregister_rsp, keep_alive, "KeepAlive"),
    PT_NUM(pt_msg_agwregister_rsp, utc_time, "UTCTime"),
    PT_TEXT(pt_msg_agwregister_rsp, time_zone, "TimeZone"),
    PT_TEXT(pt_msg_agwregister_rsp, mc_num, "MCNum"),
};

constexpr pt_field kMsgGetagwdevsReq[] = {
    PT_TEXT(pt_msg_getagwdevs_req, agw_id, "AGWID"),
    PT_NUM(pt_msg_getagwdevs_req, proto, "Proto"),
    PT_NUM(pt_msg_getagwdevs_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getagwdevs_req, page_size, "PageSize"),
};

// Same paging keys as kMsgGetagwdevsReq, with ExpStr added. A key common to both requests has to
// be changed in both tables.
constexpr pt_field kMsgLookupagwdevsReq[] = {
    PT_TEXT(pt_msg_lookupagwdevs_req, agw_id, "AGWID"),
    PT_TEXT(pt_msg_lookupagwdevs_req, exp_str, "ExpStr"),
    PT_NUM(pt_msg_lookupagwdevs_req, proto, "Proto"),
    PT_NUM(pt_msg_lookupagwdevs_req, start_row, "StartRow"),
    PT_NUM(pt_msg_lookupagwdevs_req, page_size, "PageSize"),
};

// Keys and member names are spelled alike here, while the agw tables map names such as agw_id to
// AGWID. Renaming a member leaves the key string as it is.
constexpr pt_field kMsgLookupagwdevsRspItem[] = {
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_lookupagwdevs_rsp_item, Online, "Online"),
    PT_NUM(pt_msg_lookupagwdevs_rsp_item, Proto, "Proto"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, ProtoName, "ProtoName"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, DevIP, "DevIP"),
    PT_NUM(pt_msg_lookupagwdevs_rsp_item, DevPort, "DevPort"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, UserName, "UserName"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, UserPasswd, "UserPasswd"),
    PT_TEXT(pt_msg_lookupagwdevs_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_lookupagwdevs_rsp_item_fields = pt_make_fields(kMsgLookupagwdevsRspItem);

// With Total 150 and pages of 64 entries, a caller needs three responses, with Count 64, 64 and
// 22.
constexpr pt_field kMsgLookupagwdevsRsp[] = {
    PT_NUM(pt_msg_lookupagwdevs_rsp, Total, "Total"),
    PT_NUM(pt_msg_lookupagwdevs_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_lookupagwdevs_rsp, Devs, Count, "Devs", "Dev",
                    pt_msg_lookupagwdevs_rsp_item_fields),
};

constexpr pt_field kMsgModagwdev[] = {
    PT_TEXT(pt_msg_modagwdev, DevID, "DevID"),
    PT_NUM(pt_msg_modagwdev, Proto, "Proto"),
    PT_TEXT(pt_msg_modagwdev, DevIP, "DevIP"),
    PT_NUM(pt_msg_modagwdev, DevPort, "DevPort"),
    PT_TEXT(pt_msg_modagwdev, UserName, "UserName"),
    PT_TEXT(pt_msg_modagwdev, UserPasswd, "UserPasswd"),
};

constexpr pt_field kMsgGlsreportstatus[] = {
    PT_TEXT(pt_msg_glsreportstatus, ID, "ID"),
    PT_NUM(pt_msg_glsreportstatus, OLUsers, "OLUsers"),
    PT_NUM(pt_msg_glsreportstatus, OLDevs, "OLDevs"),
};

constexpr pt_field kMsgGetagwcfg[] = {
    PT_TEXT(pt_msg_getagwcfg, agw_id, "AGWID"),
};

// The first argument must match a PT_DECLARE_CODEC name in the header, and the type must be the
// one its table was built from, since the table's members belong to that type.
PT_CODEC(msg_addagw, PT_PLATFORM, pt_msg_addagw, kMsgAddagw);
PT_CODEC(msg_modagw, PT_PLATFORM, pt_msg_modagw, kMsgModagw);
PT_CODEC(msg_getareaagw_rsp, PT_PLATFORM, pt_msg_getareaagw_rsp, kMsgGetareaagwRsp);
PT_CODEC(msg_agwregister_rsp, PT_PLATFORM, pt_msg_agwregister_rsp, kMsgAgwregisterRsp);
PT_CODEC(msg_getagwdevs_req, PT_PLATFORM, pt_msg_getagwdevs_req, kMsgGetagwdevsReq);
PT_CODEC(msg_lookupagwdevs_req, PT_PLATFORM, pt_msg_lookupagwdevs_req, kMsgLookupagwdevsReq);
// This body and msg_modagwdev are the ones here with a UserPasswd key, in the list entries and in
// the body itself, and both use PT_SECRET_CODEC. Keep to that when a login is added to another
// body.
PT_SECRET_CODEC(msg_lookupagwdevs_rsp, PT_PLATFORM, pt_msg_lookupagwdevs_rsp, kMsgLookupagwdevsRsp);
PT_SECRET_CODEC(msg_modagwdev, PT_PLATFORM, pt_msg_modagwdev, kMsgModagwdev);
PT_CODEC(msg_glsreportstatus, PT_PLATFORM, pt_msg_glsreportstatus, kMsgGlsreportstatus);
PT_CODEC(msg_getagwcfg, PT_PLATFORM, pt_msg_getagwcfg, kMsgGetagwcfg);
