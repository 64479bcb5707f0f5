// Bodies of a child centre's path report and of the URL path query: step lists
// of five without a total, the report's inside a "Path" element, the query's
// followed by the media URL request it carries ("Orig").
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_platform_centres.h"

struct pt_msg_childmcpathreport_item {
    char Value[32];
    char CMSIP[128];
    int32_t Port;
};
static_assert(sizeof(pt_msg_childmcpathreport_item) == 164);

struct pt_msg_childmcpathreport {
    int32_t Count;
    pt_msg_childmcpathreport_item Steps[5];
};
static_assert(sizeof(pt_msg_childmcpathreport) == 824);

struct pt_msg_queryurlpath_req_item {
    char IP[128];
    int32_t Port;
};
static_assert(sizeof(pt_msg_queryurlpath_req_item) == 132);

struct pt_msg_queryurlpath_req {
    char ChannelID[24];
    char CMSIP[128];
    int32_t Count;
    pt_msg_queryurlpath_req_item Steps[5];
    pt_msg_getmediaurl_req Orig;
};
static_assert(sizeof(pt_msg_queryurlpath_req) == 1144);

struct pt_msg_queryurlpath_rsp {
    char DevID[24];
    char ChnlName[32];
    int32_t ChnlNo;
    char DecPlug[32];
    int32_t Count;
    pt_msg_queryurlpath_req_item Steps[5];
    pt_msg_getmediaurl_req Orig;
};
static_assert(sizeof(pt_msg_queryurlpath_rsp) == 1084);

PT_DECLARE_CODEC(msg_childmcpathreport);
PT_DECLARE_CODEC(msg_queryurlpath_req);
PT_DECLARE_CODEC(msg_queryurlpath_rsp);
