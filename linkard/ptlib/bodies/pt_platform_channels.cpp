/*
 * Maps the device lookup, channel and display channel messages to named fields. Requests and
 * single-record bodies are flat tables of text and number rows. List responses are built in two
 * levels: an entry table is wrapped into a pt_fields object, and the response table refers to that
 * object together with the Count member that bounds the array. The codec definitions at the end
 * join each table to its struct and message name. No body here has a password or Auth member, so
 * all of them use plain PT_CODEC.
 */
#include "pt_platform_channels.h"

// ExpStr sits beside StartRow and PageSize, so the search text is sent again with each page
// request and no earlier request has to be remembered for it.
constexpr pt_field kMsgLookupdevReq[] = {
    PT_TEXT(pt_msg_lookupdev_req, AreaID, "AreaID"),
    PT_NUM(pt_msg_lookupdev_req, Recursion, "Recursion"),
    PT_TEXT(pt_msg_lookupdev_req, ExpStr, "ExpStr"),
    PT_NUM(pt_msg_lookupdev_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_lookupdev_req, PageSize, "PageSize"),
};

constexpr pt_field kMsgDelchnl[] = {
    PT_TEXT(pt_msg_delchnl, ChannelID, "ChannelID"),
};

// Rows are set two to a line but still run in struct member order, left to right. Each row repeats
// the struct name, so a row copied from another table must have it changed.
constexpr pt_field kMsgAddchnl[] = {
    PT_TEXT(pt_msg_addchnl, ChannelID, "ChannelID"),    PT_TEXT(pt_msg_addchnl, Name, "Name"),
    PT_NUM(pt_msg_addchnl, ChnlNo, "ChnlNo"),           PT_NUM(pt_msg_addchnl, HasPTZ, "HasPTZ"),
    PT_NUM(pt_msg_addchnl, AlarmBypass, "AlarmBypass"), PT_TEXT(pt_msg_addchnl, DevID, "DevID"),
    PT_TEXT(pt_msg_addchnl, MSSID1, "MSSID1"),          PT_TEXT(pt_msg_addchnl, MSSID2, "MSSID2"),
};

// The addchnl rows without DevID: a modify message names the channel by ChannelID alone and has no
// field for moving it to another device.
constexpr pt_field kMsgModchnl[] = {
    PT_TEXT(pt_msg_modchnl, ChannelID, "ChannelID"),    PT_TEXT(pt_msg_modchnl, Name, "Name"),
    PT_NUM(pt_msg_modchnl, ChnlNo, "ChnlNo"),           PT_NUM(pt_msg_modchnl, HasPTZ, "HasPTZ"),
    PT_NUM(pt_msg_modchnl, AlarmBypass, "AlarmBypass"), PT_TEXT(pt_msg_modchnl, MSSID1, "MSSID1"),
    PT_TEXT(pt_msg_modchnl, MSSID2, "MSSID2"),
};

constexpr pt_field kMsgGetchnlparamRsp[] = {
    PT_TEXT(pt_msg_getchnlparam_rsp, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getchnlparam_rsp, ChannelName, "ChannelName"),
    PT_NUM(pt_msg_getchnlparam_rsp, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getchnlparam_rsp, HasPTZ, "HasPTZ"),
    PT_TEXT(pt_msg_getchnlparam_rsp, DevID, "DevID"),
    PT_TEXT(pt_msg_getchnlparam_rsp, DevName, "DevName"),
    PT_TEXT(pt_msg_getchnlparam_rsp, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getchnlparam_rsp, AreaName, "AreaName"),
};

constexpr pt_field kMsgGetdevchnlReq[] = {
    PT_TEXT(pt_msg_getdevchnl_req, DevID, "DevID"),
    PT_NUM(pt_msg_getdevchnl_req, Type, "Type"),
    PT_NUM(pt_msg_getdevchnl_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getdevchnl_req, PageSize, "PageSize"),
};

// The getdevchnl_req rows plus UserName. The two are separate tables because their responses also
// differ: the user list has shorter entries.
constexpr pt_field kMsgGetuserchnlReq[] = {
    PT_TEXT(pt_msg_getuserchnl_req, DevID, "DevID"),
    PT_TEXT(pt_msg_getuserchnl_req, UserName, "UserName"),
    PT_NUM(pt_msg_getuserchnl_req, Type, "Type"),
    PT_NUM(pt_msg_getuserchnl_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getuserchnl_req, PageSize, "PageSize"),
};

constexpr pt_field kMsgLookupchnlReq[] = {
    PT_TEXT(pt_msg_lookupchnl_req, DevID, "DevID"),
    PT_TEXT(pt_msg_lookupchnl_req, ExpStr, "ExpStr"),
    PT_NUM(pt_msg_lookupchnl_req, Type, "Type"),
    PT_NUM(pt_msg_lookupchnl_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_lookupchnl_req, PageSize, "PageSize"),
};

// Starts with the same eight fields as addchnl and adds MSSName1 and MSSName2, so a reader gets
// the names along with the ids. A channel property added to addchnl usually needs a row here too
// if lists should show it.
constexpr pt_field kDevchnlItem[] = {
    PT_TEXT(pt_devchnl_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_devchnl_item, Name, "Name"),
    PT_NUM(pt_devchnl_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_devchnl_item, HasPTZ, "HasPTZ"),
    PT_NUM(pt_devchnl_item, AlarmBypass, "AlarmBypass"),
    PT_TEXT(pt_devchnl_item, DevID, "DevID"),
    PT_TEXT(pt_devchnl_item, MSSID1, "MSSID1"),
    PT_TEXT(pt_devchnl_item, MSSID2, "MSSID2"),
    PT_TEXT(pt_devchnl_item, MSSName1, "MSSName1"),
    PT_TEXT(pt_devchnl_item, MSSName2, "MSSName2"),
};

// Not constexpr, so the constexpr response table below can refer to this object but cannot read
// its contents while compiling.
const pt_fields pt_devchnl_item_fields = pt_make_fields(kDevchnlItem);

// Total is a plain number; only Count bounds Chnls. With 150 matching channels and 64 slots, a
// full page has Count 64 and the rest must come in further pages.
constexpr pt_field kMsgGetdevchnlRsp[] = {
    PT_NUM(pt_msg_getdevchnl_rsp, Total, "Total"),
    PT_NUM(pt_msg_getdevchnl_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getdevchnl_rsp, Chnls, Count, "Chnls", "Chnl", pt_devchnl_item_fields),
};

// A shorter entry than kDevchnlItem: it leaves out AlarmBypass and the MSS ids and names. Both
// lists use the names "Chnls" and "Chnl", so the message, not the list name, decides which entry
// layout applies.
constexpr pt_field kUserchnlItem[] = {
    PT_TEXT(pt_userchnl_item, ChannelID, "ChannelID"), PT_TEXT(pt_userchnl_item, Name, "Name"),
    PT_TEXT(pt_userchnl_item, DevID, "DevID"),         PT_NUM(pt_userchnl_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_userchnl_item, HasPTZ, "HasPTZ"),
};

const pt_fields pt_userchnl_item_fields = pt_make_fields(kUserchnlItem);

constexpr pt_field kMsgGetuserchnlRsp[] = {
    PT_NUM(pt_msg_getuserchnl_rsp, Total, "Total"),
    PT_NUM(pt_msg_getuserchnl_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getuserchnl_rsp, Chnls, Count, "Chnls", "Chnl", pt_userchnl_item_fields),
};

constexpr pt_field kChnlMssItem[] = {
    PT_TEXT(pt_chnl_mss_item, MSSID, "MSSID"),
    PT_TEXT(pt_chnl_mss_item, Name, "Name"),
};

const pt_fields pt_chnl_mss_item_fields = pt_make_fields(kChnlMssItem);

// There is no Total and no paging, because the array has just two slots, in line with MSSID1 and
// MSSID2 of a channel.
constexpr pt_field kMsgGetchnlmssRsp[] = {
    PT_NUM(pt_msg_getchnlmss_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getchnlmss_rsp, MSSs, Count, "MSSs", "Mss", pt_chnl_mss_item_fields),
};

// Uses ChnlName where the other channel entries use Name, so the field names are not
// interchangeable between the lists.
constexpr pt_field kDisChnlItem[] = {
    PT_TEXT(pt_dis_chnl_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_dis_chnl_item, ChnlName, "ChnlName"),
    PT_NUM(pt_dis_chnl_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_dis_chnl_item, Inuse, "Inuse"),
    PT_TEXT(pt_dis_chnl_item, DevID, "DevID"),
};

const pt_fields pt_dis_chnl_item_fields = pt_make_fields(kDisChnlItem);

constexpr pt_field kMsgGetdischnlsRsp[] = {
    PT_NUM(pt_msg_getdischnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getdischnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getdischnls_rsp, Chnls, Count, "Chnls", "Chnl", pt_dis_chnl_item_fields),
};

// The first argument must match a PT_DECLARE_CODEC name in the header, and the struct and table
// must belong to the same message; several structs here share a size, so size alone would not
// expose a mix-up.
PT_CODEC(msg_lookupdev_req, PT_PLATFORM, pt_msg_lookupdev_req, kMsgLookupdevReq);
PT_CODEC(msg_delchnl, PT_PLATFORM, pt_msg_delchnl, kMsgDelchnl);
PT_CODEC(msg_addchnl, PT_PLATFORM, pt_msg_addchnl, kMsgAddchnl);
PT_CODEC(msg_modchnl, PT_PLATFORM, pt_msg_modchnl, kMsgModchnl);
PT_CODEC(msg_getchnlparam_rsp, PT_PLATFORM, pt_msg_getchnlparam_rsp, kMsgGetchnlparamRsp);
PT_CODEC(msg_getdevchnl_req, PT_PLATFORM, pt_msg_getdevchnl_req, kMsgGetdevchnlReq);
PT_CODEC(msg_getuserchnl_req, PT_PLATFORM, pt_msg_getuserchnl_req, kMsgGetuserchnlReq);
PT_CODEC(msg_lookupchnl_req, PT_PLATFORM, pt_msg_lookupchnl_req, kMsgLookupchnlReq);
PT_CODEC(msg_getdevchnl_rsp, PT_PLATFORM, pt_msg_getdevchnl_rsp, kMsgGetdevchnlRsp);
PT_CODEC(msg_getuserchnl_rsp, PT_PLATFORM, pt_msg_getuserchnl_rsp, kMsgGetuserchnlRsp);
PT_CODEC(msg_getchnlmss_rsp, PT_PLATFORM, pt_msg_getchnlmss_rsp, kMsgGetchnlmssRsp);
PT_CODEC(msg_getdischnls_rsp, PT_PLATFORM, pt_msg_getdischnls_rsp, kMsgGetdischnlsRsp);
