/*
 * Describes how the management centre messages and the media URL request map to named fields. Each
 * message has a constexpr table with one row per struct member, giving the member and its field
 * name, and a codec definition at the end ties the message name, the PT_PLATFORM group, the struct
 * and the table together. The child centre list nests a second table for its entries. Bodies that
 * carry Auth, directly or in a list entry, use PT_SECRET_CODEC; the others use PT_CODEC.
 */
#include "pt_platform_centres.h"

// Rows follow the member order of the struct. A member added to the struct also needs a row here,
// and the size check in the header does not notice a missing one.
constexpr pt_field kMsgGetmediaurlReq[] = {
    PT_TEXT(pt_msg_getmediaurl_req, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getmediaurl_req, MSSID, "MSSID"),
    PT_NUM(pt_msg_getmediaurl_req, SType, "SType"),
    PT_NUM(pt_msg_getmediaurl_req, MType, "MType"),
    PT_NUM(pt_msg_getmediaurl_req, LType, "LType"),
    PT_NUM(pt_msg_getmediaurl_req, Start, "Start"),
    PT_NUM(pt_msg_getmediaurl_req, End, "End"),
    PT_NUM(pt_msg_getmediaurl_req, RType, "RType"),
    PT_TEXT(pt_msg_getmediaurl_req, CMSIP, "CMSIP"),
    PT_TEXT(pt_msg_getmediaurl_req, Property, "Property"),
};
// Exported through the header in addition to the codec, so code elsewhere can refer to this table
// by name.
const pt_fields pt_msg_getmediaurl_req_fields = pt_make_fields(kMsgGetmediaurlReq);

constexpr pt_field kMsgGetparentmccfg[] = {
    PT_TEXT(pt_msg_getparentmccfg, CMSIP, "CMSIP"),
    PT_NUM(pt_msg_getparentmccfg, Port, "Port"),
    PT_TEXT(pt_msg_getparentmccfg, Auth, "Auth"),
    PT_NUM(pt_msg_getparentmccfg, Disable, "Disable"),
    PT_NUM(pt_msg_getparentmccfg, State, "State"),
};

constexpr pt_field kMsgAddchildmc[] = {
    PT_TEXT(pt_msg_addchildmc, ID, "ID"),
    PT_TEXT(pt_msg_addchildmc, Auth, "Auth"),
    PT_TEXT(pt_msg_addchildmc, MPAreaID, "MPAreaID"),
    PT_NUM(pt_msg_addchildmc, Flags, "Flags"),
};

// Has no MPAreaID row, unlike addchildmc, so a modify message cannot carry a new area for the
// centre.
constexpr pt_field kMsgModchildmc[] = {
    PT_TEXT(pt_msg_modchildmc, ID, "ID"),
    PT_TEXT(pt_msg_modchildmc, Auth, "Auth"),
    PT_NUM(pt_msg_modchildmc, Flags, "Flags"),
};

constexpr pt_field kMsgGetchildmcsRspItem[] = {
    PT_TEXT(pt_msg_getchildmcs_rsp_item, ID, "ID"),
    PT_TEXT(pt_msg_getchildmcs_rsp_item, Auth, "Auth"),
    PT_TEXT(pt_msg_getchildmcs_rsp_item, MPAreaID, "MPAreaID"),
    PT_TEXT(pt_msg_getchildmcs_rsp_item, MPAreaName, "MPAreaName"),
    PT_TEXT(pt_msg_getchildmcs_rsp_item, CMSIP, "CMSIP"),
    PT_NUM(pt_msg_getchildmcs_rsp_item, Flags, "Flags"),
    PT_NUM(pt_msg_getchildmcs_rsp_item, State, "State"),
};
const pt_fields pt_msg_getchildmcs_rsp_item_fields = pt_make_fields(kMsgGetchildmcsRspItem);

// Count is both a field of its own and the member that bounds Mcs. "Mcs" names the list and "Mc" a
// single entry, whose members come from the entry table above.
constexpr pt_field kMsgGetchildmcsRsp[] = {
    PT_NUM(pt_msg_getchildmcs_rsp, Total, "Total"),
    PT_NUM(pt_msg_getchildmcs_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getchildmcs_rsp, Mcs, Count, "Mcs", "Mc",
                    pt_msg_getchildmcs_rsp_item_fields),
};

constexpr pt_field kMsgDelchildmc[] = {
    PT_TEXT(pt_msg_delchildmc, ID, "ID"),
};

constexpr pt_field kMsgChildmcloginReq[] = {
    PT_TEXT(pt_msg_childmclogin_req, ID, "ID"),
    PT_TEXT(pt_msg_childmclogin_req, Auth, "Auth"),
};

constexpr pt_field kMsgChildmcloginRsp[] = {
    PT_NUM(pt_msg_childmclogin_rsp, RMode, "RMode"),
    PT_NUM(pt_msg_childmclogin_rsp, PFlags, "PFlags"),
    PT_TEXT(pt_msg_childmclogin_rsp, NATIP, "NATIP"),
    PT_TEXT(pt_msg_childmclogin_rsp, TimeZone, "TimeZone"),
};

constexpr pt_field kMsgChildmcipreport[] = {
    PT_TEXT(pt_msg_childmcipreport, CMSIP, "CMSIP"),
    PT_NUM(pt_msg_childmcipreport, Port, "Port"),
};

// Pick the macro by content: a body that gains a credential, even inside a list entry, should move
// to PT_SECRET_CODEC, as msg_getchildmcs_rsp does because of its entries' Auth.
PT_CODEC(msg_getmediaurl_req, PT_PLATFORM, pt_msg_getmediaurl_req, kMsgGetmediaurlReq);
PT_SECRET_CODEC(msg_getparentmccfg, PT_PLATFORM, pt_msg_getparentmccfg, kMsgGetparentmccfg);
PT_SECRET_CODEC(msg_addchildmc, PT_PLATFORM, pt_msg_addchildmc, kMsgAddchildmc);
PT_SECRET_CODEC(msg_modchildmc, PT_PLATFORM, pt_msg_modchildmc, kMsgModchildmc);
PT_SECRET_CODEC(msg_getchildmcs_rsp, PT_PLATFORM, pt_msg_getchildmcs_rsp, kMsgGetchildmcsRsp);
PT_CODEC(msg_delchildmc, PT_PLATFORM, pt_msg_delchildmc, kMsgDelchildmc);
PT_SECRET_CODEC(msg_childmclogin_req, PT_PLATFORM, pt_msg_childmclogin_req, kMsgChildmcloginReq);
PT_CODEC(msg_childmclogin_rsp, PT_PLATFORM, pt_msg_childmclogin_rsp, kMsgChildmcloginRsp);
PT_CODEC(msg_childmcipreport, PT_PLATFORM, pt_msg_childmcipreport, kMsgChildmcipreport);
