/*
 * Lays out the bodies that search records, logs and pictures, and those for file deletion, device
 * control, media URLs and alarm reports. The searches share one pattern: a request nests its
 * conditions under Cond beside BeginNo, ReqCount and SessionId, and a response carries SessionId,
 * TotalCount and a list bounded by RspCount. Rows under Cond count from the whole request struct,
 * while item rows count from one list entry. Rows must name the right struct, since a wrong base
 * could still compile and reach other members.
 */
#include "pt_control_queries.h"

namespace {

using RecQuery = _NET_DEV_RECORD_QUERY;
using RecItem = _NET_DEV_RECORD_ITEM;
using RecRsp = _NET_DEV_RECORD_QUERY_RSP;
using RecItem2 = _NET_DEV_RECORD_ITEM_V2;
using RecRsp2 = _NET_DEV_RECORD_QUERY_V2_RSP;
using Delete = _NET_DEV_DELETE_FILE;
using Control = _NET_DEV_DEV_CONTROL;
using LogQuery = _NET_DEV_LOG_QUERY;
using LogItem = _NET_DEV_LOG_ITEM;
using LogRsp = _NET_DEV_LOG_QUERY_RSP;
using PicQuery = _NET_DEV_PIC_QUERY;
using PicItem = _NET_DEV_PIC_ITEM;
using PicRsp = _NET_DEV_PIC_QUERY_RSP;
using MediaUrl = _NET_DEV_MEDIA_URL;
using Alarm = _NET_DEV_ALARMSUBMIT;

// Only the members that belong under Cond are kept here; BeginNo, ReqCount and SessionId are in
// the same struct but get their rows in kRecQuery.
constexpr pt_field kRecCond[] = {
    PT_NUM(RecQuery, DetailType, "DetailType"),
    PT_NUM(RecQuery, RecordType, "RecordType"),
    PT_NUM(RecQuery, BeginTime, "BeginTime"),
    PT_NUM(RecQuery, EndTime, "EndTime"),
};
constexpr pt_fields kRecCondFields = pt_make_fields(kRecCond);
// Cond adds 0 because its rows already hold full offsets in RecQuery. Moving a row between this
// table and kRecCond changes its level in the body, not the member it reaches.
constexpr pt_field kRecQuery[] = {
    PT_GROUP("Cond", 0, kRecCondFields),
    PT_NUM(RecQuery, BeginNo, "BeginNo"),
    PT_NUM(RecQuery, ReqCount, "ReqCount"),
    PT_NUM(RecQuery, SessionId, "SessionId"),
};

// Offsets are those of a single RecItem; the list in kRecRsp adds the place of each entry.
constexpr pt_field kRecItem[] = {
    PT_NUM(RecItem, RecordType, "RecordType"), PT_NUM(RecItem, RecordSize, "RecordSize"),
    PT_NUM(RecItem, BeginTime, "BeginTime"),   PT_NUM(RecItem, EndTime, "EndTime"),
    PT_TEXT(RecItem, Property, "Property"),
};
constexpr pt_fields kRecItemFields = pt_make_fields(kRecItem);
// RspCount decides how many items are carried, and TotalCount is only told. With TotalCount 50 and
// RspCount 2, the body has two items.
constexpr pt_field kRecRsp[] = {
    PT_NUM(RecRsp, SessionId, "SessionId"),
    PT_NUM(RecRsp, TotalCount, "TotalCount"),
    PT_NUM(RecRsp, RspCount, "RspCount"),
    PT_COUNTED_LIST(RecRsp, Items, RspCount, "Items", "Item", kRecItemFields),
};

// RecordSizeL and RecordSizeH stand where the older item has one RecordSize. They travel as two
// separate numbers and nothing here joins them, so code that fills or reads an item has to handle
// both.
constexpr pt_field kRecItem2[] = {
    PT_NUM(RecItem2, RecordType, "RecordType"),   PT_NUM(RecItem2, RecordSizeL, "RecordSizeL"),
    PT_NUM(RecItem2, RecordSizeH, "RecordSizeH"), PT_NUM(RecItem2, BeginTime, "BeginTime"),
    PT_NUM(RecItem2, EndTime, "EndTime"),         PT_TEXT(RecItem2, Property, "Property"),
};
constexpr pt_fields kRecItem2Fields = pt_make_fields(kRecItem2);
// Has the same shape as kRecRsp, but the items differ in layout, so RspCount and Items must be
// taken from RecRsp2 and the item rows from kRecItem2.
constexpr pt_field kRecRsp2[] = {
    PT_NUM(RecRsp2, SessionId, "SessionId"),
    PT_NUM(RecRsp2, TotalCount, "TotalCount"),
    PT_NUM(RecRsp2, RspCount, "RspCount"),
    PT_COUNTED_LIST(RecRsp2, Items, RspCount, "Items", "Item", kRecItem2Fields),
};

constexpr pt_field kFileDesc[] = {
    PT_NUM(Delete, BeginTime, "BeginTime"),
    PT_NUM(Delete, EndTime, "EndTime"),
    PT_TEXT(Delete, Property, "Property"),
};
constexpr pt_fields kFileDescFields = pt_make_fields(kFileDesc);
// FileType and RecordType stay beside FileDesc, and the times and Property go inside it. All five
// are members of Delete itself, so FileDesc adds 0.
constexpr pt_field kDelete[] = {
    PT_NUM(Delete, FileType, "FileType"),
    PT_NUM(Delete, RecordType, "RecordType"),
    PT_GROUP("FileDesc", 0, kFileDescFields),
};

constexpr pt_field kControl[] = {
    PT_NUM(Control, Command, "Command"),
    PT_NUM(Control, Param, "Param"),
};

// The address ends up two levels deep. Cond adds 0 and IpAddr adds its offset in LogQuery, so the
// shared address rows, which count from the start of an address, land on the right member.
constexpr pt_field kLogCond[] = {
    PT_NUM(LogQuery, BeginTime, "BeginTime"),
    PT_NUM(LogQuery, EndTime, "EndTime"),
    PT_NUM(LogQuery, MajorType, "MajorType"),
    PT_TEXT(LogQuery, UserName, "UserName"),
    PT_GROUP("IpAddr", offsetof(LogQuery, IpAddr), pt_settings_ipaddr_fields),
};
constexpr pt_fields kLogCondFields = pt_make_fields(kLogCond);
constexpr pt_field kLogQuery[] = {
    PT_GROUP("Cond", 0, kLogCondFields),
    PT_NUM(LogQuery, BeginNo, "BeginNo"),
    PT_NUM(LogQuery, ReqCount, "ReqCount"),
    PT_NUM(LogQuery, SessionId, "SessionId"),
};
// Uses the same address rows as kLogCond on another base. The offset has to come from LogItem,
// because the one from LogQuery would compile as well and could point at other bytes.
constexpr pt_field kLogItem[] = {
    PT_NUM(LogItem, Time, "Time"),
    PT_NUM(LogItem, MajorType, "MajorType"),
    PT_NUM(LogItem, MinorType, "MinorType"),
    PT_NUM(LogItem, Args, "Args"),
    PT_NUM(LogItem, Res, "Res"),
    PT_TEXT(LogItem, UserName, "UserName"),
    PT_GROUP("IpAddr", offsetof(LogItem, IpAddr), pt_settings_ipaddr_fields),
};
constexpr pt_fields kLogItemFields = pt_make_fields(kLogItem);
// An address inside an item is found in three steps: the place of the entry in Items, the offset
// of IpAddr in LogItem, then the offset in the address rows.
constexpr pt_field kLogRsp[] = {
    PT_NUM(LogRsp, SessionId, "SessionId"),
    PT_NUM(LogRsp, TotalCount, "TotalCount"),
    PT_NUM(LogRsp, RspCount, "RspCount"),
    PT_COUNTED_LIST(LogRsp, Items, RspCount, "Items", "Item", kLogItemFields),
};

// Pictures are searched by time span and PictureType only; there is no user or address condition
// as in the log search.
constexpr pt_field kPicCond[] = {
    PT_NUM(PicQuery, BeginTime, "BeginTime"),
    PT_NUM(PicQuery, EndTime, "EndTime"),
    PT_NUM(PicQuery, PictureType, "PictureType"),
};
constexpr pt_fields kPicCondFields = pt_make_fields(kPicCond);
constexpr pt_field kPicQuery[] = {
    PT_GROUP("Cond", 0, kPicCondFields),
    PT_NUM(PicQuery, BeginNo, "BeginNo"),
    PT_NUM(PicQuery, ReqCount, "ReqCount"),
    PT_NUM(PicQuery, SessionId, "SessionId"),
};
// A picture has a single Time where a record item has BeginTime and EndTime, so the two item
// tables are not interchangeable.
constexpr pt_field kPicItem[] = {
    PT_NUM(PicItem, Time, "Time"),
    PT_NUM(PicItem, PictureType, "PictureType"),
    PT_NUM(PicItem, PictureSize, "PictureSize"),
    PT_TEXT(PicItem, Property, "Property"),
};
constexpr pt_fields kPicItemFields = pt_make_fields(kPicItem);
constexpr pt_field kPicRsp[] = {
    PT_NUM(PicRsp, SessionId, "SessionId"),
    PT_NUM(PicRsp, TotalCount, "TotalCount"),
    PT_NUM(PicRsp, RspCount, "RspCount"),
    PT_COUNTED_LIST(PicRsp, Items, RspCount, "Items", "Item", kPicItemFields),
};

// Two addresses of the same form are told apart only by group name and offset. If both groups took
// the same offset, one address would be carried twice and the other lost.
constexpr pt_field kMediaUrl[] = {
    PT_NUM(MediaUrl, StreamType, "StreamType"),
    PT_NUM(MediaUrl, MediaType, "MediaType"),
    PT_GROUP("IpAddr", offsetof(MediaUrl, IpAddr), pt_settings_ipaddr_fields),
    PT_TEXT(MediaUrl, Url, "Url"),
    PT_GROUP("ClientIpAddr", offsetof(MediaUrl, ClientIpAddr), pt_settings_ipaddr_fields),
};

// The body's Channel sits under Content; the envelope's is the header's.
constexpr pt_field kAlarm[] = {
    PT_NUM(Alarm, Channel, "Channel"),
    PT_NUM(Alarm, AlarmType, "AlarmType"),
    PT_NUM(Alarm, AlarmSubType, "AlarmSubType"),
    PT_NUM(Alarm, Action, "Action"),
    PT_NUM(Alarm, Time, "Time"),
    PT_B64(Alarm, Data, "Data"),
};

}  // namespace

PT_CODEC(net_dev_msg_record_query_req, PT_DEVICE, RecQuery, kRecQuery);
PT_CODEC(net_dev_msg_record_query_rsp, PT_DEVICE, RecRsp, kRecRsp);
// Only the response has a second form here; kRecQuery is the one record request table, and it is
// bound once.
PT_CODEC(net_dev_msg_record_query_v2_rsp, PT_DEVICE, RecRsp2, kRecRsp2);
PT_CODEC(net_dev_msg_delete_file, PT_DEVICE, Delete, kDelete);
PT_CODEC(net_dev_msg_dev_control, PT_DEVICE, Control, kControl);
PT_CODEC(net_dev_msg_log_query_req, PT_DEVICE, LogQuery, kLogQuery);
PT_CODEC(net_dev_msg_log_query_rsp, PT_DEVICE, LogRsp, kLogRsp);
PT_CODEC(net_dev_msg_pic_query_req, PT_DEVICE, PicQuery, kPicQuery);
PT_CODEC(net_dev_msg_pic_query_rsp, PT_DEVICE, PicRsp, kPicRsp);
PT_CODEC(net_dev_msg_media_url, PT_DEVICE, MediaUrl, kMediaUrl);
PT_CODEC(net_dev_msg_alarmsubmit, PT_DEVICE, Alarm, kAlarm);
