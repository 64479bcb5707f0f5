/*
 * Maps the bodies for maps, map servers and map channels to their message keys. Small tables list
 * the members of one struct each, and the three list responses refer to an entry table that is
 * wrapped by pt_make_fields just above them. The codec lines at the end bind each body table to
 * its type and message name. Key strings are part of the message format, so changing one affects
 * the other side of the exchange, while a struct member can be renamed freely as long as its table
 * follows.
 */
#include "pt_platform_maps.h"

constexpr pt_field kMsgGetmaproot[] = {
    PT_TEXT(pt_msg_getmaproot, map_name, "MapName"),
    PT_TEXT(pt_msg_getmaproot, map_id, "MapID"),
    PT_NUM(pt_msg_getmaproot, map_type, "MapType"),
    PT_TEXT(pt_msg_getmaproot, area_name, "AreaName"),
    PT_TEXT(pt_msg_getmaproot, area_id, "AreaID"),
    PT_TEXT(pt_msg_getmaproot, location, "Location"),
};

// The id here is that of the map whose children are wanted; the entries in the response carry
// their own MapID.
constexpr pt_field kMsgGetchildmapReq[] = {
    PT_TEXT(pt_msg_getchildmap_req, map_id, "MapID"),
    PT_NUM(pt_msg_getchildmap_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getchildmap_req, page_size, "PageSize"),
};

// Repeats the six keys of kMsgGetmaproot because the tables are bound to different struct types. A
// key added to one does not appear in the other.
constexpr pt_field kMsgGetchildmapRspMap[] = {
    PT_TEXT(pt_msg_getchildmap_rsp_map, map_name, "MapName"),
    PT_TEXT(pt_msg_getchildmap_rsp_map, map_id, "MapID"),
    PT_NUM(pt_msg_getchildmap_rsp_map, map_type, "MapType"),
    PT_TEXT(pt_msg_getchildmap_rsp_map, area_name, "AreaName"),
    PT_TEXT(pt_msg_getchildmap_rsp_map, area_id, "AreaID"),
    PT_TEXT(pt_msg_getchildmap_rsp_map, location, "Location"),
};
// Has to stand before kMsgGetchildmapRsp in this file only for reading order; the header already
// declares it, and its address is what a nested list needs.
const pt_fields pt_msg_getchildmap_rsp_map_fields = pt_make_fields(kMsgGetchildmapRspMap);

// Count limits the entries in use and must not pass the 64 slots of maps. For 70 child maps, total
// can be 70 while one response holds at most 64 of them.
constexpr pt_field kMsgGetchildmapRsp[] = {
    PT_NUM(pt_msg_getchildmap_rsp, total, "Total"),
    PT_NUM(pt_msg_getchildmap_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getchildmap_rsp, maps, count, "Maps", "Map",
                    pt_msg_getchildmap_rsp_map_fields),
};

constexpr pt_field kMsgAddmapRsp[] = {
    PT_TEXT(pt_msg_addmap_rsp, map_id, "MapID"),
};

// MapType is the whole question, and the response repeats it beside the host and login, so an
// answer can be matched to its request by type.
constexpr pt_field kMsgGetmapserverReq[] = {
    PT_NUM(pt_msg_getmapserver_req, map_type, "MapType"),
};

constexpr pt_field kMsgGetmapserverRsp[] = {
    PT_NUM(pt_msg_getmapserver_rsp, map_type, "MapType"),
    PT_TEXT(pt_msg_getmapserver_rsp, host, "Host"),
    PT_NUM(pt_msg_getmapserver_rsp, port, "Port"),
    PT_TEXT(pt_msg_getmapserver_rsp, user_name, "UserName"),
    PT_TEXT(pt_msg_getmapserver_rsp, passwd, "Passwd"),
};

// Carries ParentMapID but no MapID: the id of the new map comes back in kMsgAddmapRsp.
constexpr pt_field kMsgAddmapReq[] = {
    PT_TEXT(pt_msg_addmap_req, map_name, "MapName"),
    PT_NUM(pt_msg_addmap_req, map_type, "MapType"),
    PT_TEXT(pt_msg_addmap_req, parent_map_id, "ParentMapID"),
    PT_TEXT(pt_msg_addmap_req, area_id, "AreaID"),
    PT_TEXT(pt_msg_addmap_req, location, "Location"),
};

// MapID selects the map and MapName is the one value to change; type, area and location cannot be
// sent with this message.
constexpr pt_field kMsgModmap[] = {
    PT_TEXT(pt_msg_modmap, map_id, "MapID"),
    PT_TEXT(pt_msg_modmap, map_name, "MapName"),
};

// X, Y and Z are int32_t members, so a position with a fraction must be rounded or scaled before
// it is stored.
constexpr pt_field kMsgAddmapchnl[] = {
    PT_TEXT(pt_msg_addmapchnl, map_id, "MapID"),
    PT_TEXT(pt_msg_addmapchnl, channel_id, "ChannelID"),
    PT_NUM(pt_msg_addmapchnl, x, "X"),
    PT_NUM(pt_msg_addmapchnl, y, "Y"),
    PT_NUM(pt_msg_addmapchnl, z, "Z"),
};

// A channel is addressed by the pair of map and channel ids, the same pair that kMsgAddmapchnl
// sends.
constexpr pt_field kMsgDelmapchnl[] = {
    PT_TEXT(pt_msg_delmapchnl, map_id, "MapID"),
    PT_TEXT(pt_msg_delmapchnl, channel_id, "ChannelID"),
};

// Gives the position along with the channel's name and area, so a caller can place a channel from
// this entry alone.
constexpr pt_field kMsgGetmapchnlsRspChnl[] = {
    PT_TEXT(pt_msg_getmapchnls_rsp_chnl, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getmapchnls_rsp_chnl, name, "Name"),
    PT_TEXT(pt_msg_getmapchnls_rsp_chnl, area_id, "AreaID"),
    PT_NUM(pt_msg_getmapchnls_rsp_chnl, x, "X"),
    PT_NUM(pt_msg_getmapchnls_rsp_chnl, y, "Y"),
    PT_NUM(pt_msg_getmapchnls_rsp_chnl, z, "Z"),
};
const pt_fields pt_msg_getmapchnls_rsp_chnl_fields = pt_make_fields(kMsgGetmapchnlsRspChnl);

constexpr pt_field kMsgGetmapchnlsRsp[] = {
    PT_NUM(pt_msg_getmapchnls_rsp, total, "Total"),
    PT_NUM(pt_msg_getmapchnls_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getmapchnls_rsp, chnls, count, "Chnls", "Chnl",
                    pt_msg_getmapchnls_rsp_chnl_fields),
};

// Filters by area and channel type and then pages with StartRow and PageSize. A PageSize above 64
// asks for more than one response body can hold.
constexpr pt_field kMsgGetareaunmapchnlsReq[] = {
    PT_TEXT(pt_msg_getareaunmapchnls_req, area_id, "AreaID"),
    PT_NUM(pt_msg_getareaunmapchnls_req, chnl_type, "ChnlType"),
    PT_NUM(pt_msg_getareaunmapchnls_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getareaunmapchnls_req, page_size, "PageSize"),
};

// No coordinates here, unlike kMsgGetmapchnlsRspChnl. The two entry types share the item name
// "Chnl" but not a layout, so their tables are not interchangeable.
constexpr pt_field kMsgGetareaunmapchnlsRspChnl[] = {
    PT_TEXT(pt_msg_getareaunmapchnls_rsp_chnl, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getareaunmapchnls_rsp_chnl, name, "Name"),
};
const pt_fields pt_msg_getareaunmapchnls_rsp_chnl_fields =
    pt_make_fields(kMsgGetareaunmapchnlsRspChnl);

// Uses the same list and item names as kMsgGetmapchnlsRsp; only the entry table differs.
constexpr pt_field kMsgGetareaunmapchnlsRsp[] = {
    PT_NUM(pt_msg_getareaunmapchnls_rsp, total, "Total"),
    PT_NUM(pt_msg_getareaunmapchnls_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getareaunmapchnls_rsp, chnls, count, "Chnls", "Chnl",
                    pt_msg_getareaunmapchnls_rsp_chnl_fields),
};

// One codec per body. The entry types have none, since they travel only inside their responses.
PT_CODEC(msg_getmaproot, PT_PLATFORM, pt_msg_getmaproot, kMsgGetmaproot);
PT_CODEC(msg_getchildmap_req, PT_PLATFORM, pt_msg_getchildmap_req, kMsgGetchildmapReq);
PT_CODEC(msg_getchildmap_rsp, PT_PLATFORM, pt_msg_getchildmap_rsp, kMsgGetchildmapRsp);
PT_CODEC(msg_addmap_rsp, PT_PLATFORM, pt_msg_addmap_rsp, kMsgAddmapRsp);
PT_CODEC(msg_getmapserver_req, PT_PLATFORM, pt_msg_getmapserver_req, kMsgGetmapserverReq);
// The only body here with a password key, and the only one using PT_SECRET_CODEC.
PT_SECRET_CODEC(msg_getmapserver_rsp, PT_PLATFORM, pt_msg_getmapserver_rsp, kMsgGetmapserverRsp);
PT_CODEC(msg_addmap_req, PT_PLATFORM, pt_msg_addmap_req, kMsgAddmapReq);
PT_CODEC(msg_modmap, PT_PLATFORM, pt_msg_modmap, kMsgModmap);
PT_CODEC(msg_addmapchnl, PT_PLATFORM, pt_msg_addmapchnl, kMsgAddmapchnl);
PT_CODEC(msg_delmapchnl, PT_PLATFORM, pt_msg_delmapchnl, kMsgDelmapchnl);
PT_CODEC(msg_getmapchnls_rsp, PT_PLATFORM, pt_msg_getmapchnls_rsp, kMsgGetmapchnlsRsp);
PT_CODEC(msg_getareaunmapchnls_req, PT_PLATFORM, pt_msg_getareaunmapchnls_req,
         kMsgGetareaunmapchnlsReq);
PT_CODEC(msg_getareaunmapchnls_rsp, PT_PLATFORM, pt_msg_getareaunmapchnls_rsp,
         kMsgGetareaunmapchnlsRsp);
