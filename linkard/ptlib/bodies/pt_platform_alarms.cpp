/*
 * Ties the struct members of the platform's alarm, system-message and operation-log bodies to the
 * names they carry in a message, using constant tables. A list response takes three steps: a table
 * for one entry, a pt_fields object made from it, and an outer table whose counted list refers to
 * that object. The PT_CODEC lines at the end bind a message name, PT_PLATFORM, a struct and its
 * table together, so callers work with message names and structs and do not touch the tables. A
 * new member has to go into the struct, its size check and its table together.
 */
#include "pt_platform_alarms.h"

// The macro has to match the member type: PT_NUM goes with the int32_t members and PT_TEXT with
// the char arrays. Message names are spelled out because they can't be derived from the member
// names: utc_time becomes "UTCTime" and t_id becomes "TID". Renaming a member leaves the message
// as it was, while editing a string changes it.
constexpr pt_field kMsgSysmessage[] = {
    PT_NUM(pt_msg_sysmessage, msg_no, "MsgNo"),     PT_NUM(pt_msg_sysmessage, type, "Type"),
    PT_NUM(pt_msg_sysmessage, sub_type, "SubType"), PT_NUM(pt_msg_sysmessage, utc_time, "UTCTime"),
    PT_NUM(pt_msg_sysmessage, target, "Target"),    PT_NUM(pt_msg_sysmessage, level, "Level"),
    PT_TEXT(pt_msg_sysmessage, t_id, "TID"),        PT_TEXT(pt_msg_sysmessage, t_name, "TName"),
    PT_TEXT(pt_msg_sysmessage, data, "Data"),
};

// Holds Action and ChnlNo where the system message has Target and Level, and names both a channel
// and a device by id and name. The rows are bound to pt_msg_almmessage, so the list entry further
// down needs a table of its own although its members are the same.
constexpr pt_field kMsgAlmmessage[] = {
    PT_NUM(pt_msg_almmessage, msg_no, "MsgNo"),
    PT_NUM(pt_msg_almmessage, type, "Type"),
    PT_NUM(pt_msg_almmessage, sub_type, "SubType"),
    PT_NUM(pt_msg_almmessage, utc_time, "UTCTime"),
    PT_NUM(pt_msg_almmessage, action, "Action"),
    PT_NUM(pt_msg_almmessage, chnl_no, "ChnlNo"),
    PT_TEXT(pt_msg_almmessage, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_almmessage, chnl_name, "ChnlName"),
    PT_TEXT(pt_msg_almmessage, dev_id, "DevID"),
    PT_TEXT(pt_msg_almmessage, dev_name, "DevName"),
    PT_TEXT(pt_msg_almmessage, data, "Data"),
};

// Combines a Start and End range, filters and paging in one flat body. The table gives no defaults
// or limits, so the sender has to fill in every member, including those it does not want to filter
// by.
constexpr pt_field kMsgGetalarmmsgsReq[] = {
    PT_NUM(pt_msg_getalarmmsgs_req, start, "Start"),
    PT_NUM(pt_msg_getalarmmsgs_req, end, "End"),
    PT_TEXT(pt_msg_getalarmmsgs_req, channel_id, "ChannelID"),
    PT_NUM(pt_msg_getalarmmsgs_req, alarm_type, "AlarmType"),
    PT_NUM(pt_msg_getalarmmsgs_req, sub_type, "SubType"),
    PT_NUM(pt_msg_getalarmmsgs_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getalarmmsgs_req, page_size, "PageSize"),
};

// Matches kMsgAlmmessage name for name. A field that should appear both in a single alarm message
// and in the alarm list has to be added to both tables and both structs.
constexpr pt_field kMsgGetalarmmsgsRspMsg[] = {
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, msg_no, "MsgNo"),
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, type, "Type"),
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, sub_type, "SubType"),
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, utc_time, "UTCTime"),
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, action, "Action"),
    PT_NUM(pt_msg_getalarmmsgs_rsp_msg, chnl_no, "ChnlNo"),
    PT_TEXT(pt_msg_getalarmmsgs_rsp_msg, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getalarmmsgs_rsp_msg, chnl_name, "ChnlName"),
    PT_TEXT(pt_msg_getalarmmsgs_rsp_msg, dev_id, "DevID"),
    PT_TEXT(pt_msg_getalarmmsgs_rsp_msg, dev_name, "DevName"),
    PT_TEXT(pt_msg_getalarmmsgs_rsp_msg, data, "Data"),
};
// A const object at namespace scope is normally private to its source file; the extern declaration
// in the header is what gives this one external linkage. The call takes the array without a
// length, so a row added above needs no change here.
const pt_fields pt_msg_getalarmmsgs_rsp_msg_fields = pt_make_fields(kMsgGetalarmmsgsRspMsg);

// The list row names the array, the member that says how many entries are in use, the name of the
// list, the name of one entry, and the fields of an entry. Only count is tied to the array. With
// 150 matches and a page of 64, total would be 150 and count 64.
constexpr pt_field kMsgGetalarmmsgsRsp[] = {
    PT_NUM(pt_msg_getalarmmsgs_rsp, total, "Total"),
    PT_NUM(pt_msg_getalarmmsgs_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getalarmmsgs_rsp, msgs, count, "Msgs", "Msg",
                    pt_msg_getalarmmsgs_rsp_msg_fields),
};

// "Ttype" here is not the same name as "Type" in the returned entries. Both spellings are part of
// the messages, so making them uniform would change the request. TID is text while the other
// filters are numbers.
constexpr pt_field kMsgGetsysmsgsReq[] = {
    PT_NUM(pt_msg_getsysmsgs_req, start, "Start"),
    PT_NUM(pt_msg_getsysmsgs_req, end, "End"),
    PT_NUM(pt_msg_getsysmsgs_req, ttype, "Ttype"),
    PT_TEXT(pt_msg_getsysmsgs_req, t_id, "TID"),
    PT_NUM(pt_msg_getsysmsgs_req, level, "Level"),
    PT_NUM(pt_msg_getsysmsgs_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getsysmsgs_req, page_size, "PageSize"),
};

// Uses the same nine names as kMsgSysmessage, so the two have to be extended together if a list
// entry is to keep carrying what the single message carries.
constexpr pt_field kMsgGetsysmsgsRspMsg[] = {
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, msg_no, "MsgNo"),
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, type, "Type"),
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, sub_type, "SubType"),
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, utc_time, "UTCTime"),
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, target, "Target"),
    PT_NUM(pt_msg_getsysmsgs_rsp_msg, level, "Level"),
    PT_TEXT(pt_msg_getsysmsgs_rsp_msg, t_id, "TID"),
    PT_TEXT(pt_msg_getsysmsgs_rsp_msg, t_name, "TName"),
    PT_TEXT(pt_msg_getsysmsgs_rsp_msg, data, "Data"),
};
// The table that follows is constexpr and this object is only const, so the list row can refer to
// the object but can't copy its contents at compile time. The object therefore has to live as long
// as the table, which its namespace scope ensures.
const pt_fields pt_msg_getsysmsgs_rsp_msg_fields = pt_make_fields(kMsgGetsysmsgsRspMsg);

// Shares "Msgs" and "Msg" with the alarm list, and both entries have MsgNo, Type, SubType, UTCTime
// and Data. The rest differs, so the message name has to select the codec; the list names alone do
// not tell the two apart.
constexpr pt_field kMsgGetsysmsgsRsp[] = {
    PT_NUM(pt_msg_getsysmsgs_rsp, total, "Total"),
    PT_NUM(pt_msg_getsysmsgs_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getsysmsgs_rsp, msgs, count, "Msgs", "Msg",
                    pt_msg_getsysmsgs_rsp_msg_fields),
};

// The range is named "StartUTC" and "EndUTC" here, but "Start" and "End" in the two message
// queries above. Code that fills in several of these requests can't share the names.
constexpr pt_field kMsgGetuseroplogReq[] = {
    PT_TEXT(pt_msg_getuseroplog_req, user_name, "UserName"),
    PT_NUM(pt_msg_getuseroplog_req, start_utc, "StartUTC"),
    PT_NUM(pt_msg_getuseroplog_req, end_utc, "EndUTC"),
    PT_NUM(pt_msg_getuseroplog_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getuseroplog_req, page_size, "PageSize"),
};

// An entry shows the user as NickName, while the request filters by UserName. The two are separate
// fields, so a returned NickName should not be fed back as the filter.
constexpr pt_field kMsgGetuseroplogRspLog[] = {
    PT_NUM(pt_msg_getuseroplog_rsp_log, item_id, "ItemID"),
    PT_TEXT(pt_msg_getuseroplog_rsp_log, nick_name, "NickName"),
    PT_TEXT(pt_msg_getuseroplog_rsp_log, nat_ip, "NATIP"),
    PT_NUM(pt_msg_getuseroplog_rsp_log, op_id, "OpID"),
    PT_NUM(pt_msg_getuseroplog_rsp_log, op_time, "OpTime"),
    PT_NUM(pt_msg_getuseroplog_rsp_log, op_result, "OpResult"),
};
const pt_fields pt_msg_getuseroplog_rsp_log_fields = pt_make_fields(kMsgGetuseroplogRspLog);

// Same shape as the message lists, but with "Logs" and "Log" as the names and logs as the array.
// The count row is still needed next to the list, because the list takes its length from that
// member.
constexpr pt_field kMsgGetuseroplogRsp[] = {
    PT_NUM(pt_msg_getuseroplog_rsp, total, "Total"),
    PT_NUM(pt_msg_getuseroplog_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getuseroplog_rsp, logs, count, "Logs", "Log",
                    pt_msg_getuseroplog_rsp_log_fields),
};

// From this table on, the members are spelled exactly like the message names, unlike the
// lower-case members above. The string is still a separate argument, so renaming a member does not
// rename the field. PolicyID is a number, whereas ChannelID, DevID and AreaID are text.
constexpr pt_field kMsgGetalmsrcsRspItem[] = {
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getalmsrcs_rsp_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getalmsrcs_rsp_item, PolicyID, "PolicyID"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, PolicyName, "PolicyName"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getalmsrcs_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getalmsrcs_rsp_item_fields = pt_make_fields(kMsgGetalmsrcsRspItem);

// Count appears twice with different roles: once as an ordinary number in the body, and once as
// the member that sets how many Almsrcs entries are in use. Setting one member serves both.
constexpr pt_field kMsgGetalmsrcsRsp[] = {
    PT_NUM(pt_msg_getalmsrcs_rsp, Total, "Total"),
    PT_NUM(pt_msg_getalmsrcs_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getalmsrcs_rsp, Almsrcs, Count, "Almsrcs", "Almsrc",
                    pt_msg_getalmsrcs_rsp_item_fields),
};

// Sends only the two ids. The channel, policy, device and area names seen in a list entry are not
// part of adding a source.
constexpr pt_field kMsgAddalmsrc[] = {
    PT_TEXT(pt_msg_addalmsrc, ChannelID, "ChannelID"),
    PT_NUM(pt_msg_addalmsrc, PolicyID, "PolicyID"),
};

// AlarmChannelID is the alarm side of a link, and the channels linked to it are what the response
// lists. StartRow and PageSize select the page.
constexpr pt_field kMsgGetalvideochnlsReq[] = {
    PT_NUM(pt_msg_getalvideochnls_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getalvideochnls_req, PageSize, "PageSize"),
    PT_TEXT(pt_msg_getalvideochnls_req, AlarmChannelID, "AlarmChannelID"),
};

// A link is named by its two channel ids alone. AlarmType and SubType are absent, so this body
// can't single out one of two links that differ only in those values.
constexpr pt_field kMsgDelalvideochnl[] = {
    PT_TEXT(pt_msg_delalvideochnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_delalvideochnl, ChannelID, "ChannelID"),
};

// An entry describes the linked channel but does not repeat the AlarmChannelID from the request. A
// receiver that needs both ends of the link has to remember which alarm channel it asked about.
constexpr pt_field kMsgGetalvideochnlsRspItem[] = {
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getalvideochnls_rsp_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getalvideochnls_rsp_item, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_getalvideochnls_rsp_item, Level, "Level"),
    PT_NUM(pt_msg_getalvideochnls_rsp_item, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_getalvideochnls_rsp_item, SubType, "SubType"),
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getalvideochnls_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getalvideochnls_rsp_item_fields = pt_make_fields(kMsgGetalvideochnlsRspItem);

// The video, ptz, io, rec and tvw lists all use "Chnls" and "Chnl" and differ in the last
// argument. When copying this block, the entry fields must be those of the array's own element
// type, since the names give no hint of a mismatch.
constexpr pt_field kMsgGetalvideochnlsRsp[] = {
    PT_NUM(pt_msg_getalvideochnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getalvideochnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getalvideochnls_rsp, Chnls, Count, "Chnls", "Chnl",
                    pt_msg_getalvideochnls_rsp_item_fields),
};

// Has the settings of a list entry (TimeLen, Level, AlarmType, SubType) plus AlarmChannelID, which
// the entry lacks. Editing a link from a list entry therefore means supplying that id separately.
constexpr pt_field kMsgAddalvideochnl[] = {
    PT_TEXT(pt_msg_addalvideochnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_addalvideochnl, ChannelID, "ChannelID"),
    PT_NUM(pt_msg_addalvideochnl, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_addalvideochnl, Level, "Level"),
    PT_NUM(pt_msg_addalvideochnl, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_addalvideochnl, SubType, "SubType"),
};

// Carries two channels, each as an id and a name: ChannelID with Name, and AsChannelID with
// AsName. Both pairs have the same types and sizes, so swapping them still gives a well-formed
// body with the roles reversed.
constexpr pt_field kMsgAlrmvideo[] = {
    PT_TEXT(pt_msg_alrmvideo, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_alrmvideo, Name, "Name"),
    PT_TEXT(pt_msg_alrmvideo, AsChannelID, "AsChannelID"),
    PT_TEXT(pt_msg_alrmvideo, AsName, "AsName"),
    PT_NUM(pt_msg_alrmvideo, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_alrmvideo, Level, "Level"),
    PT_NUM(pt_msg_alrmvideo, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_alrmvideo, SubType, "SubType"),
};

// Type and PtzNo stand where the video entry has TimeLen and Level. The device and area fields
// also come in a different order: here DevName directly follows DevID, while the video entry puts
// AreaID between them.
constexpr pt_field kMsgGetalptzchnlsRspItem[] = {
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getalptzchnls_rsp_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getalptzchnls_rsp_item, Type, "Type"),
    PT_NUM(pt_msg_getalptzchnls_rsp_item, PtzNo, "PtzNo"),
    PT_NUM(pt_msg_getalptzchnls_rsp_item, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_getalptzchnls_rsp_item, SubType, "SubType"),
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getalptzchnls_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getalptzchnls_rsp_item_fields = pt_make_fields(kMsgGetalptzchnlsRspItem);

// Total and Count work as in the video list; the entry fields are what make this a separate table.
constexpr pt_field kMsgGetalptzchnlsRsp[] = {
    PT_NUM(pt_msg_getalptzchnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getalptzchnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getalptzchnls_rsp, Chnls, Count, "Chnls", "Chnl",
                    pt_msg_getalptzchnls_rsp_item_fields),
};

// Both ids are needed along with Type and PtzNo, because the body has no other reference to an
// existing link or channel.
constexpr pt_field kMsgAddalptzchnl[] = {
    PT_TEXT(pt_msg_addalptzchnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_addalptzchnl, ChannelID, "ChannelID"),
    PT_NUM(pt_msg_addalptzchnl, Type, "Type"),
    PT_NUM(pt_msg_addalptzchnl, PtzNo, "PtzNo"),
    PT_NUM(pt_msg_addalptzchnl, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_addalptzchnl, SubType, "SubType"),
};

// Close to the ptz entry, but TimeLen replaces PtzNo. There is no Level, which the video, rec and
// tvw entries do have.
constexpr pt_field kMsgGetaliochnlsRspItem[] = {
    PT_TEXT(pt_msg_getaliochnls_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getaliochnls_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getaliochnls_rsp_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getaliochnls_rsp_item, Type, "Type"),
    PT_NUM(pt_msg_getaliochnls_rsp_item, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_getaliochnls_rsp_item, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_getaliochnls_rsp_item, SubType, "SubType"),
    PT_TEXT(pt_msg_getaliochnls_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getaliochnls_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getaliochnls_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getaliochnls_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getaliochnls_rsp_item_fields = pt_make_fields(kMsgGetaliochnlsRspItem);

constexpr pt_field kMsgGetaliochnlsRsp[] = {
    PT_NUM(pt_msg_getaliochnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getaliochnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getaliochnls_rsp, Chnls, Count, "Chnls", "Chnl",
                    pt_msg_getaliochnls_rsp_item_fields),
};

// The settings match the list entry: Type and TimeLen, without Level. A setting added to one
// belongs in the other as well, or it could be set but not read back.
constexpr pt_field kMsgAddaliochnl[] = {
    PT_TEXT(pt_msg_addaliochnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_addaliochnl, ChannelID, "ChannelID"),
    PT_NUM(pt_msg_addaliochnl, Type, "Type"),
    PT_NUM(pt_msg_addaliochnl, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_addaliochnl, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_addaliochnl, SubType, "SubType"),
};

// MSSID and MSSName, both text, sit between ChnlNo and TimeLen. Those four numeric settings after
// them are the same as in the video entry.
constexpr pt_field kMsgGetalrecchnlsRspItem[] = {
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getalrecchnls_rsp_item, ChnlNo, "ChnlNo"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, MSSID, "MSSID"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, MSSName, "MSSName"),
    PT_NUM(pt_msg_getalrecchnls_rsp_item, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_getalrecchnls_rsp_item, Level, "Level"),
    PT_NUM(pt_msg_getalrecchnls_rsp_item, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_getalrecchnls_rsp_item, SubType, "SubType"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getalrecchnls_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getalrecchnls_rsp_item_fields = pt_make_fields(kMsgGetalrecchnlsRspItem);

constexpr pt_field kMsgGetalrecchnlsRsp[] = {
    PT_NUM(pt_msg_getalrecchnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getalrecchnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getalrecchnls_rsp, Chnls, Count, "Chnls", "Chnl",
                    pt_msg_getalrecchnls_rsp_item_fields),
};

// MSSID is sent and MSSName is not, in line with the other add bodies, which refer to things by
// id.
constexpr pt_field kMsgAddalrecchnl[] = {
    PT_TEXT(pt_msg_addalrecchnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_addalrecchnl, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_addalrecchnl, MSSID, "MSSID"),
    PT_NUM(pt_msg_addalrecchnl, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_addalrecchnl, Level, "Level"),
    PT_NUM(pt_msg_addalrecchnl, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_addalrecchnl, SubType, "SubType"),
};

// Needs MSSID besides the two channel ids, unlike the video delete body. Links between the same
// two channels can thus be told apart by MSSID.
constexpr pt_field kMsgDelalrecchnl[] = {
    PT_TEXT(pt_msg_delalrecchnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_delalrecchnl, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_delalrecchnl, MSSID, "MSSID"),
};

// ScrID and DivID are numbers despite the ID ending, so they use PT_NUM; the channel, device and
// area ids are text. DivID and DivNo are separate values and both have to be filled in.
constexpr pt_field kMsgGetaltvwchnlsRspItem[] = {
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, ChannelID, "ChannelID"),
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, Name, "Name"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, ChnlNo, "ChnlNo"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, ScrID, "ScrID"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, DivID, "DivID"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, DivNo, "DivNo"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, Level, "Level"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_getaltvwchnls_rsp_item, SubType, "SubType"),
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, DevID, "DevID"),
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, AreaID, "AreaID"),
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, DevName, "DevName"),
    PT_TEXT(pt_msg_getaltvwchnls_rsp_item, AreaName, "AreaName"),
};
const pt_fields pt_msg_getaltvwchnls_rsp_item_fields = pt_make_fields(kMsgGetaltvwchnlsRspItem);

// The entry table and its pt_fields object are specific to pt_msg_getaltvwchnls_rsp_item, the
// largest numeric set among the channel entries with eight int32_t members.
constexpr pt_field kMsgGetaltvwchnlsRsp[] = {
    PT_NUM(pt_msg_getaltvwchnls_rsp, Total, "Total"),
    PT_NUM(pt_msg_getaltvwchnls_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getaltvwchnls_rsp, Chnls, Count, "Chnls", "Chnl",
                    pt_msg_getaltvwchnls_rsp_item_fields),
};

// ScrID, DivID and DivNo go in together with the timing and alarm settings, so one body describes
// the whole link.
constexpr pt_field kMsgAddaltvwchnl[] = {
    PT_TEXT(pt_msg_addaltvwchnl, AlarmChannelID, "AlarmChannelID"),
    PT_TEXT(pt_msg_addaltvwchnl, ChannelID, "ChannelID"),
    PT_NUM(pt_msg_addaltvwchnl, ScrID, "ScrID"),
    PT_NUM(pt_msg_addaltvwchnl, DivID, "DivID"),
    PT_NUM(pt_msg_addaltvwchnl, DivNo, "DivNo"),
    PT_NUM(pt_msg_addaltvwchnl, TimeLen, "TimeLen"),
    PT_NUM(pt_msg_addaltvwchnl, Level, "Level"),
    PT_NUM(pt_msg_addaltvwchnl, AlarmType, "AlarmType"),
    PT_NUM(pt_msg_addaltvwchnl, SubType, "SubType"),
};

// The first argument has to match a PT_DECLARE_CODEC name in the header. The entry tables have no
// line here because entries travel only inside a list; a new message needs both its declaration
// and its line.
PT_CODEC(msg_sysmessage, PT_PLATFORM, pt_msg_sysmessage, kMsgSysmessage);
PT_CODEC(msg_almmessage, PT_PLATFORM, pt_msg_almmessage, kMsgAlmmessage);
PT_CODEC(msg_getalarmmsgs_req, PT_PLATFORM, pt_msg_getalarmmsgs_req, kMsgGetalarmmsgsReq);
PT_CODEC(msg_getalarmmsgs_rsp, PT_PLATFORM, pt_msg_getalarmmsgs_rsp, kMsgGetalarmmsgsRsp);
PT_CODEC(msg_getsysmsgs_req, PT_PLATFORM, pt_msg_getsysmsgs_req, kMsgGetsysmsgsReq);
PT_CODEC(msg_getsysmsgs_rsp, PT_PLATFORM, pt_msg_getsysmsgs_rsp, kMsgGetsysmsgsRsp);
PT_CODEC(msg_getuseroplog_req, PT_PLATFORM, pt_msg_getuseroplog_req, kMsgGetuseroplogReq);
PT_CODEC(msg_getuseroplog_rsp, PT_PLATFORM, pt_msg_getuseroplog_rsp, kMsgGetuseroplogRsp);
PT_CODEC(msg_getalmsrcs_rsp, PT_PLATFORM, pt_msg_getalmsrcs_rsp, kMsgGetalmsrcsRsp);
PT_CODEC(msg_addalmsrc, PT_PLATFORM, pt_msg_addalmsrc, kMsgAddalmsrc);
PT_CODEC(msg_getalvideochnls_req, PT_PLATFORM, pt_msg_getalvideochnls_req, kMsgGetalvideochnlsReq);
PT_CODEC(msg_delalvideochnl, PT_PLATFORM, pt_msg_delalvideochnl, kMsgDelalvideochnl);
PT_CODEC(msg_getalvideochnls_rsp, PT_PLATFORM, pt_msg_getalvideochnls_rsp, kMsgGetalvideochnlsRsp);
PT_CODEC(msg_addalvideochnl, PT_PLATFORM, pt_msg_addalvideochnl, kMsgAddalvideochnl);
PT_CODEC(msg_alrmvideo, PT_PLATFORM, pt_msg_alrmvideo, kMsgAlrmvideo);
PT_CODEC(msg_getalptzchnls_rsp, PT_PLATFORM, pt_msg_getalptzchnls_rsp, kMsgGetalptzchnlsRsp);
PT_CODEC(msg_addalptzchnl, PT_PLATFORM, pt_msg_addalptzchnl, kMsgAddalptzchnl);
PT_CODEC(msg_getaliochnls_rsp, PT_PLATFORM, pt_msg_getaliochnls_rsp, kMsgGetaliochnlsRsp);
PT_CODEC(msg_addaliochnl, PT_PLATFORM, pt_msg_addaliochnl, kMsgAddaliochnl);
PT_CODEC(msg_getalrecchnls_rsp, PT_PLATFORM, pt_msg_getalrecchnls_rsp, kMsgGetalrecchnlsRsp);
PT_CODEC(msg_addalrecchnl, PT_PLATFORM, pt_msg_addalrecchnl, kMsgAddalrecchnl);
PT_CODEC(msg_delalrecchnl, PT_PLATFORM, pt_msg_delalrecchnl, kMsgDelalrecchnl);
PT_CODEC(msg_getaltvwchnls_rsp, PT_PLATFORM, pt_msg_getaltvwchnls_rsp, kMsgGetaltvwchnlsRsp);
PT_CODEC(msg_addaltvwchnl, PT_PLATFORM, pt_msg_addaltvwchnl, kMsgAddaltvwchnl);
