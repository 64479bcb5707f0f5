#include "pt_platform_url_path.h"

namespace {

using Step = pt_msg_childmcpathreport_item;
using Report = pt_msg_childmcpathreport;
using Hop = pt_msg_queryurlpath_req_item;
using Query = pt_msg_queryurlpath_req;
using Answer = pt_msg_queryurlpath_rsp;

constexpr pt_field kStep[] = {
    PT_TEXT(Step, Value, "Value"),
    PT_TEXT(Step, CMSIP, "CMSIP"),
    PT_NUM(Step, Port, "Port"),
};
constexpr pt_fields kStepFields = pt_make_fields(kStep);

// "Path" holds the whole record; a Count or Steps directly under Content is
// not read.
constexpr pt_field kPath[] = {
    PT_NUM(Report, Count, "Count"),
    PT_COUNTED_LIST(Report, Steps, Count, "Steps", "Step", kStepFields),
};
constexpr pt_fields kPathFields = pt_make_fields(kPath);
constexpr pt_field kReport[] = {PT_GROUP("Path", 0, kPathFields)};

constexpr pt_field kHop[] = {
    PT_TEXT(Hop, IP, "IP"),
    PT_NUM(Hop, Port, "Port"),
};
constexpr pt_fields kHopFields = pt_make_fields(kHop);

constexpr pt_field kQuery[] = {
    PT_TEXT(Query, ChannelID, "ChannelID"),
    PT_TEXT(Query, CMSIP, "CMSIP"),
    PT_NUM(Query, Count, "Count"),
    PT_COUNTED_LIST(Query, Steps, Count, "Steps", "Step", kHopFields),
    PT_GROUP("Orig", offsetof(Query, Orig), pt_msg_getmediaurl_req_fields),
};

// DecPlug names a decoder plug-in of the peer's choosing: data only, carried
// for the caller; nothing named here is opened or loaded.
constexpr pt_field kAnswer[] = {
    PT_TEXT(Answer, DevID, "DevID"),
    PT_TEXT(Answer, ChnlName, "ChnlName"),
    PT_NUM(Answer, ChnlNo, "ChnlNo"),
    PT_TEXT(Answer, DecPlug, "DecPlug"),
    PT_NUM(Answer, Count, "Count"),
    PT_COUNTED_LIST(Answer, Steps, Count, "Steps", "Step", kHopFields),
    PT_GROUP("Orig", offsetof(Answer, Orig), pt_msg_getmediaurl_req_fields),
};

}  // namespace

PT_CODEC(msg_childmcpathreport, PT_PLATFORM, Report, kReport);
PT_CODEC(msg_queryurlpath_req, PT_PLATFORM, Query, kQuery);
PT_CODEC(msg_queryurlpath_rsp, PT_PLATFORM, Answer, kAnswer);
