// Bodies of the paged record, picture and log searches, file deletion, device
// control, the media URL and the alarm report.
#pragma once

#include <cstdint>

#include "pt_codec.h"
#include "pt_settings_net.h"  // _NET_DEV_IPADDR

struct _NET_DEV_RECORD_QUERY {
    int32_t DetailType;  // 0 record files, 1 condensed answer
    int32_t RecordType;
    uint32_t BeginTime;  // seconds since 1970, UTC
    uint32_t EndTime;
    uint32_t BeginNo;
    uint32_t ReqCount;
    int32_t SessionId;
};
static_assert(sizeof(_NET_DEV_RECORD_QUERY) == 28);

struct _NET_DEV_RECORD_ITEM {
    int32_t RecordType;
    int32_t RecordSize;
    uint32_t BeginTime;
    uint32_t EndTime;
    char Property[72];  // the device's own text, carried unchanged
};
static_assert(sizeof(_NET_DEV_RECORD_ITEM) == 88);

// RspCount bounds the list both ways, counted unsigned.
struct _NET_DEV_RECORD_QUERY_RSP {
    int32_t SessionId;
    uint32_t TotalCount;
    uint32_t RspCount;
    _NET_DEV_RECORD_ITEM Items[512];
};
static_assert(sizeof(_NET_DEV_RECORD_QUERY_RSP) == 45068);

struct _NET_DEV_RECORD_ITEM_V2 {
    int32_t RecordType;
    uint32_t RecordSizeL;  // the 64-bit size in two halves
    uint32_t RecordSizeH;
    uint32_t BeginTime;
    uint32_t EndTime;
    char Property[72];
};
static_assert(sizeof(_NET_DEV_RECORD_ITEM_V2) == 92);

struct _NET_DEV_RECORD_QUERY_V2_RSP {
    int32_t SessionId;
    uint32_t TotalCount;
    uint32_t RspCount;
    _NET_DEV_RECORD_ITEM_V2 Items[512];
};
static_assert(sizeof(_NET_DEV_RECORD_QUERY_V2_RSP) == 47116);

// The size of a record item, but its first two words are file and record type.
struct _NET_DEV_DELETE_FILE {
    int32_t FileType;
    int32_t RecordType;
    uint32_t BeginTime;
    uint32_t EndTime;
    char Property[72];
};
static_assert(sizeof(_NET_DEV_DELETE_FILE) == 88);

struct _NET_DEV_DEV_CONTROL {
    int32_t Command;  // 1 shut down, 2 reboot, 3 factory settings, 4 bad pixels, 5 iris
    int32_t Param;
};
static_assert(sizeof(_NET_DEV_DEV_CONTROL) == 8);

struct _NET_DEV_LOG_QUERY {
    uint32_t BeginTime;
    uint32_t EndTime;
    int32_t MajorType;
    char UserName[32];
    _NET_DEV_IPADDR IpAddr;
    uint32_t BeginNo;
    uint32_t ReqCount;
    int32_t SessionId;
};
static_assert(sizeof(_NET_DEV_LOG_QUERY) == 120);

struct _NET_DEV_LOG_ITEM {
    uint32_t Time;
    int32_t MajorType;
    int32_t MinorType;
    int32_t Args;
    int32_t Res;  // a number here, not reserved bytes
    char UserName[32];
    _NET_DEV_IPADDR IpAddr;
};
static_assert(sizeof(_NET_DEV_LOG_ITEM) == 116);

struct _NET_DEV_LOG_QUERY_RSP {
    int32_t SessionId;
    uint32_t TotalCount;
    uint32_t RspCount;
    _NET_DEV_LOG_ITEM Items[512];
};
static_assert(sizeof(_NET_DEV_LOG_QUERY_RSP) == 59404);

struct _NET_DEV_PIC_QUERY {
    uint32_t BeginTime;
    uint32_t EndTime;
    int32_t PictureType;
    uint32_t BeginNo;
    uint32_t ReqCount;
    int32_t SessionId;
};
static_assert(sizeof(_NET_DEV_PIC_QUERY) == 24);

struct _NET_DEV_PIC_ITEM {
    uint32_t Time;
    int32_t PictureType;
    int32_t PictureSize;
    char Property[72];
};
static_assert(sizeof(_NET_DEV_PIC_ITEM) == 84);

struct _NET_DEV_PIC_QUERY_RSP {
    int32_t SessionId;
    uint32_t TotalCount;
    uint32_t RspCount;
    _NET_DEV_PIC_ITEM Items[512];
};
static_assert(sizeof(_NET_DEV_PIC_QUERY_RSP) == 43020);

struct _NET_DEV_MEDIA_URL {
    int32_t StreamType;
    int32_t MediaType;
    _NET_DEV_IPADDR IpAddr;
    char Url[256];
    _NET_DEV_IPADDR ClientIpAddr;
};
static_assert(sizeof(_NET_DEV_MEDIA_URL) == 392);

// An alarm or device exception as the device reports it. Channel, AlarmSubType
// and the first word of Data (the detail kind) are carried unchanged: whoever
// picks a text or a row by them must check the range first.
struct _NET_DEV_ALARMSUBMIT {
    int32_t Channel;
    int32_t AlarmType;  // 0 alarm, 1 device exception
    int32_t AlarmSubType;
    int32_t Action;  // 0 starts, any other value stops
    uint32_t Time;
    uint8_t Data[64];
};
static_assert(sizeof(_NET_DEV_ALARMSUBMIT) == 84);

PT_DECLARE_CODEC(net_dev_msg_record_query_req);
PT_DECLARE_CODEC(net_dev_msg_record_query_rsp);
PT_DECLARE_CODEC(net_dev_msg_record_query_v2_rsp);
PT_DECLARE_CODEC(net_dev_msg_delete_file);
PT_DECLARE_CODEC(net_dev_msg_dev_control);
PT_DECLARE_CODEC(net_dev_msg_log_query_req);
PT_DECLARE_CODEC(net_dev_msg_log_query_rsp);
PT_DECLARE_CODEC(net_dev_msg_pic_query_req);
PT_DECLARE_CODEC(net_dev_msg_pic_query_rsp);
PT_DECLARE_CODEC(net_dev_msg_media_url);
PT_DECLARE_CODEC(net_dev_msg_alarmsubmit);
