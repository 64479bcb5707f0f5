/*
 * Maps the server message bodies between C structs and a named document form, entirely through
 * constant tables. An entry pairs a struct member with its document name, so the two can be
 * changed apart. A repeated element such as a route has its own table, wrapped in a pt_fields
 * object that the list entries of the message tables refer to. The codec lines at the end tie a
 * message name to its struct and its table, and they come last because they use the tables above
 * them. No mutable state is kept here.
 */
#include "pt_platform_servers.h"

constexpr pt_field kMsgGetcmscfg[] = {
    PT_TEXT(pt_msg_getcmscfg, CMSIP, "CMSIP"),
    PT_NUM(pt_msg_getcmscfg, Port, "Port"),
    PT_TEXT(pt_msg_getcmscfg, Passwd, "Passwd"),
};

constexpr pt_field kMsgGetmsscfg[] = {
    PT_TEXT(pt_msg_getmsscfg, MSSID, "MSSID"),
    PT_NUM(pt_msg_getmsscfg, FSType, "FSType"),
};

// Two messages share this element: the LAN list of getcmsip and the LAN list inside the address
// group of the mdsregister request. An entry added or renamed here changes both of them.
constexpr pt_field kLanIpItem[] = {
    PT_TEXT(pt_lan_ip_item, Ifname, "Ifname"),
    PT_TEXT(pt_lan_ip_item, Addr, "Addr"),
    PT_TEXT(pt_lan_ip_item, Netmask, "Netmask"),
};

// A const object at namespace scope would normally be private to this file; the extern declaration
// in the header is what gives it external linkage. The initializer is a constant expression, so
// the object is ready before any run-time static initialization.
const pt_fields pt_lan_ip_item_fields = pt_make_fields(kLanIpItem);

// Count is an entry in its own right and also the counter the LAN list is tied to, so the number
// and the filled elements have to be set together. With Count at 2, LAN[0] and LAN[1] are the ones
// in use. WAN is a single text outside the list.
constexpr pt_field kMsgGetcmsip[] = {
    PT_NUM(pt_msg_getcmsip, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getcmsip, LAN, Count, "LAN", "IP", pt_lan_ip_item_fields),
    PT_TEXT(pt_msg_getcmsip, WAN, "WAN"),
};

constexpr pt_field kMsgGetmdscfg[] = {
    PT_TEXT(pt_msg_getmdscfg, MDSID, "MDSID"),
};

constexpr pt_field kMsgGetmdsdevReq[] = {
    PT_TEXT(pt_msg_getmdsdev_req, MDSID, "MDSID"),
    PT_NUM(pt_msg_getmdsdev_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getmdsdev_req, PageSize, "PageSize"),
};

// Same as the getmdsdev request with ExpStr added after the server ID.
constexpr pt_field kMsgLookupmdsdevReq[] = {
    PT_TEXT(pt_msg_lookupmdsdev_req, MDSID, "MDSID"),
    PT_TEXT(pt_msg_lookupmdsdev_req, ExpStr, "ExpStr"),
    PT_NUM(pt_msg_lookupmdsdev_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_lookupmdsdev_req, PageSize, "PageSize"),
};

constexpr pt_field kMsgAddmds[] = {
    PT_TEXT(pt_msg_addmds, MDSID, "MDSID"),
    PT_TEXT(pt_msg_addmds, Name, "Name"),
    PT_NUM(pt_msg_addmds, ServicePort, "ServicePort"),
    PT_NUM(pt_msg_addmds, DevCmdPort, "DevCmdPort"),
    PT_NUM(pt_msg_addmds, DevDataPort, "DevDataPort"),
    PT_NUM(pt_msg_addmds, KeepAlive, "KeepAlive"),
    PT_TEXT(pt_msg_addmds, AreaID, "AreaID"),
};

// Has the entries of addmds except AreaID, so a modify message cannot carry an area.
constexpr pt_field kMsgModmds[] = {
    PT_TEXT(pt_msg_modmds, MDSID, "MDSID"),
    PT_TEXT(pt_msg_modmds, Name, "Name"),
    PT_NUM(pt_msg_modmds, ServicePort, "ServicePort"),
    PT_NUM(pt_msg_modmds, DevCmdPort, "DevCmdPort"),
    PT_NUM(pt_msg_modmds, DevDataPort, "DevDataPort"),
    PT_NUM(pt_msg_modmds, KeepAlive, "KeepAlive"),
};

// Text entries go with the char arrays of the struct and number entries with its int32_t members.
// A member that changes type in the header needs its macro changed here too.
constexpr pt_field kMdsItem[] = {
    PT_TEXT(pt_mds_item, MDSID, "MDSID"),
    PT_TEXT(pt_mds_item, Name, "Name"),
    PT_NUM(pt_mds_item, Devs, "Devs"),
    PT_NUM(pt_mds_item, Online, "Online"),
    PT_NUM(pt_mds_item, ServicePort, "ServicePort"),
    PT_NUM(pt_mds_item, DevCmdPort, "DevCmdPort"),
    PT_NUM(pt_mds_item, DevDataPort, "DevDataPort"),
    PT_NUM(pt_mds_item, KeepAlive, "KeepAlive"),
    PT_TEXT(pt_mds_item, NATIP, "NATIP"),
    PT_TEXT(pt_mds_item, AreaID, "AreaID"),
    PT_TEXT(pt_mds_item, AreaName, "AreaName"),
};

const pt_fields pt_mds_item_fields = pt_make_fields(kMdsItem);

// Only Count is tied to the MDSs list. Total travels as a plain number and says nothing about how
// many elements of the array are filled.
constexpr pt_field kMsgGetareamdsRsp[] = {
    PT_NUM(pt_msg_getareamds_rsp, Total, "Total"),
    PT_NUM(pt_msg_getareamds_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getareamds_rsp, MDSs, Count, "MDSs", "MDS", pt_mds_item_fields),
};

// After Type come two matching groups of address, interface name and netmask, first the CMS side
// and then the MDS side.
constexpr pt_field kRouteItem[] = {
    PT_NUM(pt_route_item, Type, "Type"),
    PT_TEXT(pt_route_item, CMSIP, "CMSIP"),
    PT_TEXT(pt_route_item, CMSIfName, "CMSIfName"),
    PT_TEXT(pt_route_item, CMSNetmask, "CMSNetmask"),
    PT_TEXT(pt_route_item, MDSIP, "MDSIP"),
    PT_TEXT(pt_route_item, MDSIfName, "MDSIfName"),
    PT_TEXT(pt_route_item, MDSNetmask, "MDSNetmask"),
};

const pt_fields pt_route_item_fields = pt_make_fields(kRouteItem);

// MDSID and Auto belong to the whole table and appear once; the per-route values are in the
// element table above.
constexpr pt_field kMsgGetrttableRsp[] = {
    PT_TEXT(pt_msg_getrttable_rsp, MDSID, "MDSID"),
    PT_NUM(pt_msg_getrttable_rsp, Auto, "Auto"),
    PT_NUM(pt_msg_getrttable_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrttable_rsp, Routes, Count, "Routes", "Route", pt_route_item_fields),
};

// Carries the Auto value but no Routes list, so routes travel only in the getrttable response.
constexpr pt_field kMsgSetrttable[] = {
    PT_TEXT(pt_msg_setrttable, MDSID, "MDSID"),
    PT_NUM(pt_msg_setrttable, Auto, "Auto"),
};

constexpr pt_field kMsgGetmdsaddrReq[] = {
    PT_TEXT(pt_msg_getmdsaddr_req, MDSID, "MDSID"),
    PT_TEXT(pt_msg_getmdsaddr_req, CMSIP, "CMSIP"),
};

constexpr pt_field kMsgGetmdsaddrRsp[] = {
    PT_TEXT(pt_msg_getmdsaddr_rsp, MDSID, "MDSID"),
    PT_TEXT(pt_msg_getmdsaddr_rsp, MDSIP, "MDSIP"),
    PT_NUM(pt_msg_getmdsaddr_rsp, Port, "Port"),
};

// Has the same entries as the getcmsip table, but the entries name another struct, so the two
// tables are separate and a change to one has to be repeated in the other by hand.
constexpr pt_field kMsgMdsregisterReqIpaddr[] = {
    PT_NUM(pt_msg_mdsregister_req_ipaddr, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_mdsregister_req_ipaddr, LAN, Count, "LAN", "IP", pt_lan_ip_item_fields),
    PT_TEXT(pt_msg_mdsregister_req_ipaddr, WAN, "WAN"),
};
// This is constexpr and private to the file, unlike the element field objects, because its one
// user is the constexpr table just below.
constexpr pt_fields kMsgMdsregisterReqIpaddrFields = pt_make_fields(kMsgMdsregisterReqIpaddr);

// The group's entries are relative to IPAddr, which starts at offset 24, right after MDSID. LAN is
// at 4 within the group and so at 28 in the body; WAN is at 1284 within it and so at 1308.
constexpr pt_field kMsgMdsregisterReq[] = {
    PT_TEXT(pt_msg_mdsregister_req, MDSID, "MDSID"),
    PT_GROUP("IPAddr", offsetof(pt_msg_mdsregister_req, IPAddr), kMsgMdsregisterReqIpaddrFields),
};

// DevCmdport has a small p in both the member and the document name, while the other tables use
// DevCmdPort. The quoted spelling is part of the message format.
constexpr pt_field kMsgMdsregisterRsp[] = {
    PT_NUM(pt_msg_mdsregister_rsp, ClientPort, "ClientPort"),
    PT_NUM(pt_msg_mdsregister_rsp, DevCmdport, "DevCmdport"),
    PT_NUM(pt_msg_mdsregister_rsp, DevDataPort, "DevDataPort"),
    PT_NUM(pt_msg_mdsregister_rsp, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_mdsregister_rsp, UTCTime, "UTCTime"),
    PT_TEXT(pt_msg_mdsregister_rsp, TimeZone, "TimeZone"),
    PT_TEXT(pt_msg_mdsregister_rsp, MCNum, "MCNum"),
};

constexpr pt_field kMsgPortexception[] = {
    PT_TEXT(pt_msg_portexception, ID, "ID"),
    PT_NUM(pt_msg_portexception, Port, "Port"),
    PT_NUM(pt_msg_portexception, Type, "Type"),
};

constexpr pt_field kMsgAddmss[] = {
    PT_TEXT(pt_msg_addmss, MSSID, "MSSID"),
    PT_TEXT(pt_msg_addmss, Name, "Name"),
    PT_NUM(pt_msg_addmss, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_addmss, RunningMode, "RunningMode"),
    PT_TEXT(pt_msg_addmss, AreaID, "AreaID"),
};

constexpr pt_field kMsgModmss[] = {
    PT_TEXT(pt_msg_modmss, MSSID, "MSSID"),
    PT_TEXT(pt_msg_modmss, Name, "Name"),
    PT_NUM(pt_msg_modmss, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_modmss, RunningMode, "RunningMode"),
};

// Close to the element for distribution servers, but with Chnls and RunningMode in place of Devs
// and the three ports.
constexpr pt_field kMssItem[] = {
    PT_TEXT(pt_mss_item, MSSID, "MSSID"),
    PT_TEXT(pt_mss_item, Name, "Name"),
    PT_NUM(pt_mss_item, Chnls, "Chnls"),
    PT_NUM(pt_mss_item, KeepAlive, "KeepAlive"),
    PT_NUM(pt_mss_item, RunningMode, "RunningMode"),
    PT_NUM(pt_mss_item, Online, "Online"),
    PT_TEXT(pt_mss_item, NATIP, "NATIP"),
    PT_TEXT(pt_mss_item, AreaID, "AreaID"),
    PT_TEXT(pt_mss_item, AreaName, "AreaName"),
};

const pt_fields pt_mss_item_fields = pt_make_fields(kMssItem);

constexpr pt_field kMsgGetareamssRsp[] = {
    PT_NUM(pt_msg_getareamss_rsp, Total, "Total"),
    PT_NUM(pt_msg_getareamss_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getareamss_rsp, MSSs, Count, "MSSs", "MSS", pt_mss_item_fields),
};

// Matches the mdsregister response except that RunningMode stands where that one has its three
// port numbers.
constexpr pt_field kMsgMssregisterRsp[] = {
    PT_NUM(pt_msg_mssregister_rsp, RunningMode, "RunningMode"),
    PT_NUM(pt_msg_mssregister_rsp, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_mssregister_rsp, UTCTime, "UTCTime"),
    PT_TEXT(pt_msg_mssregister_rsp, TimeZone, "TimeZone"),
    PT_TEXT(pt_msg_mssregister_rsp, MCNum, "MCNum"),
};

constexpr pt_field kMsgDelmss[] = {
    PT_TEXT(pt_msg_delmss, MSSID, "MSSID"),
};

// This body holds Passwd, the only password entry in these tables, and is the only one here bound
// with the secret form of the macro. The struct and the table on a codec line must belong
// together, since the table describes members of that struct.
PT_SECRET_CODEC(msg_getcmscfg, PT_PLATFORM, pt_msg_getcmscfg, kMsgGetcmscfg);
PT_CODEC(msg_getmsscfg, PT_PLATFORM, pt_msg_getmsscfg, kMsgGetmsscfg);
PT_CODEC(msg_getcmsip, PT_PLATFORM, pt_msg_getcmsip, kMsgGetcmsip);
PT_CODEC(msg_getmdscfg, PT_PLATFORM, pt_msg_getmdscfg, kMsgGetmdscfg);
PT_CODEC(msg_getmdsdev_req, PT_PLATFORM, pt_msg_getmdsdev_req, kMsgGetmdsdevReq);
PT_CODEC(msg_lookupmdsdev_req, PT_PLATFORM, pt_msg_lookupmdsdev_req, kMsgLookupmdsdevReq);
PT_CODEC(msg_addmds, PT_PLATFORM, pt_msg_addmds, kMsgAddmds);
PT_CODEC(msg_modmds, PT_PLATFORM, pt_msg_modmds, kMsgModmds);
PT_CODEC(msg_getareamds_rsp, PT_PLATFORM, pt_msg_getareamds_rsp, kMsgGetareamdsRsp);
PT_CODEC(msg_getrttable_rsp, PT_PLATFORM, pt_msg_getrttable_rsp, kMsgGetrttableRsp);
PT_CODEC(msg_setrttable, PT_PLATFORM, pt_msg_setrttable, kMsgSetrttable);
PT_CODEC(msg_getmdsaddr_req, PT_PLATFORM, pt_msg_getmdsaddr_req, kMsgGetmdsaddrReq);
PT_CODEC(msg_getmdsaddr_rsp, PT_PLATFORM, pt_msg_getmdsaddr_rsp, kMsgGetmdsaddrRsp);
// Only the outer table is named; the address group and its LAN elements are reached through it.
PT_CODEC(msg_mdsregister_req, PT_PLATFORM, pt_msg_mdsregister_req, kMsgMdsregisterReq);
PT_CODEC(msg_mdsregister_rsp, PT_PLATFORM, pt_msg_mdsregister_rsp, kMsgMdsregisterRsp);
PT_CODEC(msg_portexception, PT_PLATFORM, pt_msg_portexception, kMsgPortexception);
PT_CODEC(msg_addmss, PT_PLATFORM, pt_msg_addmss, kMsgAddmss);
PT_CODEC(msg_modmss, PT_PLATFORM, pt_msg_modmss, kMsgModmss);
PT_CODEC(msg_getareamss_rsp, PT_PLATFORM, pt_msg_getareamss_rsp, kMsgGetareamssRsp);
PT_CODEC(msg_mssregister_rsp, PT_PLATFORM, pt_msg_mssregister_rsp, kMsgMssregisterRsp);
PT_CODEC(msg_delmss, PT_PLATFORM, pt_msg_delmss, kMsgDelmss);
