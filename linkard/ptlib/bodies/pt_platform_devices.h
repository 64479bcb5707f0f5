// Bodies of the platform messages: device add and modify, device search and batch add, area and
// user device lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Fixed-size bodies for the messages that add, change, search and list devices, each a flat struct
// of int32_t numbers and char arrays. The pt_msg_ structs are whole bodies and get a codec
// declaration at the end; the _item structs are entries of the response arrays and get an extern
// pt_fields table instead. Requests for long lists carry StartRow and PageSize, and their
// responses put Total and Count before an array of 64 entries. Each char array length is a
// multiple of 4, so the structs hold no padding, and a static_assert stops the build when a size
// changes.
struct pt_msg_adddev {
    char DevID[24];
    char Name[32];
    int32_t Proto;
    int32_t ConnType;
    int32_t KeepAlive;
    int32_t AvChnl;
    int32_t AiChnl;
    int32_t AoChnl;
    int32_t DsChnl;
    int32_t AuChnl;
    int32_t DevPort;
    char DevIP[128];
    char HwID[32];
    char UserName[32];
    char UserPasswd[40];
    char AGWID[24];
    char MDSID[24];
    char MSSID[24];
    char AreaID[24];
    char Description[64];
};
static_assert(sizeof(pt_msg_adddev) == 484);

// Shares its layout with pt_msg_adddev only up to KeepAlive at offset 64: DevPort follows here,
// AvChnl there. Copy between the two member by member, not as raw bytes.
struct pt_msg_moddev {
    char DevID[24];
    char Name[32];
    int32_t Proto;
    int32_t ConnType;
    int32_t KeepAlive;
    int32_t DevPort;
    char DevIP[128];
    char UserName[32];
    char UserPasswd[40];
    char AGWID[24];
    char MDSID[24];
    char AreaID[24];
    char Description[64];
    int32_t UpdateChnlName;
};
static_assert(sizeof(pt_msg_moddev) == 412);

struct pt_msg_setdevavchnls {
    char DevID[24];
    int32_t AVCount;
};
static_assert(sizeof(pt_msg_setdevavchnls) == 28);

struct pt_msg_searchdev_req {
    int32_t Proto;
    char AGWID[24];
};
static_assert(sizeof(pt_msg_searchdev_req) == 28);

struct pt_msg_searchdev_rsp {
    int32_t Count;
    int32_t Proto;
    char AGWID[24];
};
static_assert(sizeof(pt_msg_searchdev_rsp) == 32);

struct pt_msg_getsearchdev_req {
    int32_t Proto;
    char AGWID[24];
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getsearchdev_req) == 36);

// Carries HwID and DevIP but no DevID, unlike the entries of the area lists.
struct pt_search_dev_item {
    char Name[32];
    int32_t Proto;
    int32_t Type;
    int32_t EncChnls;
    char DevIP[128];
    int32_t DevPort;
    char HwID[32];
    char DevVer[32];
    int32_t Added;
};
static_assert(sizeof(pt_search_dev_item) == 244);

struct pt_msg_getsearchdev_rsp {
    int32_t Total;
    int32_t Count;
    pt_search_dev_item Devs[64];
};
// Two counters and 64 entries: 8 + 64 * 244 = 15624. A resized pt_search_dev_item trips its own
// assert and this one, so both numbers need working out again.
static_assert(sizeof(pt_msg_getsearchdev_rsp) == 15624);

// Holds a single Name, address and login next to StartDevID, Incr and Count, so one request cannot
// give each device its own values for them.
struct pt_msg_adddevs_req {
    char StartDevID[24];
    char Name[32];
    int32_t Incr;
    int32_t Count;
    int32_t Proto;
    int32_t ConnType;
    int32_t KeepAlive;
    int32_t AvChnl;
    int32_t AiChnl;
    int32_t AoChnl;
    int32_t DsChnl;
    int32_t AuChnl;
    int32_t DevPort;
    char DevIP[128];
    char UserName[32];
    char UserPasswd[40];
    char AGWID[24];
    char MDSID[24];
    char MSSID[24];
    char AreaID[24];
};
static_assert(sizeof(pt_msg_adddevs_req) == 396);

struct pt_msg_adddevs_rsp {
    int32_t Count;
};
static_assert(sizeof(pt_msg_adddevs_rsp) == 4);

struct pt_msg_getareadev_req {
    char AreaID[24];
    int32_t Recursion;
    int32_t StartRow;
    int32_t PageSize;
};
static_assert(sizeof(pt_msg_getareadev_req) == 36);

struct pt_area_dev_item {
    char DevID[24];
    char Name[32];
    int32_t Proto;
    int32_t ConnType;
    int32_t CTime;
    int32_t KeepAlive;
    int32_t Online;
    int32_t AvChnl;
    int32_t AiChnl;
    int32_t AoChnl;
    int32_t DsChnl;
    int32_t AuChnl;
    int32_t DevPort;
    char DevIP[128];
    char ProtoName[32];
    char HwID[32];
    char UserName[32];
    char UserPasswd[40];
    char AGWID[24];
    char MDSID[24];
    char AreaID[24];
    char AGWName[32];
    char MDSName[32];
    char AreaName[32];
    char Description[64];
};
static_assert(sizeof(pt_area_dev_item) == 596);

struct pt_msg_getareadev_rsp {
    int32_t Total;
    int32_t Count;
    pt_area_dev_item Devs[64];
};
// 8 + 64 * 596 = 38152 bytes whatever Count says, so passing this body by value copies all 64
// slots.
static_assert(sizeof(pt_msg_getareadev_rsp) == 38152);

// Short form of pt_area_dev_item: it leaves out the address, the login and the gateway and area
// members.
struct pt_user_area_dev_item {
    char DevID[24];
    char Name[32];
    int32_t Online;
    int32_t ConnType;
    char HwID[32];
};
static_assert(sizeof(pt_user_area_dev_item) == 96);

struct pt_msg_getuserareadev_rsp {
    int32_t Total;
    int32_t Count;
    pt_user_area_dev_item Devs[64];
};
static_assert(sizeof(pt_msg_getuserareadev_rsp) == 6152);

// These declarations also give the tables external linkage, since a const object at namespace
// scope is otherwise local to its source file.
extern const pt_fields pt_search_dev_item_fields;
extern const pt_fields pt_area_dev_item_fields;
extern const pt_fields pt_user_area_dev_item_fields;

PT_DECLARE_CODEC(msg_adddev);
PT_DECLARE_CODEC(msg_moddev);
PT_DECLARE_CODEC(msg_setdevavchnls);
PT_DECLARE_CODEC(msg_searchdev_req);
PT_DECLARE_CODEC(msg_searchdev_rsp);
PT_DECLARE_CODEC(msg_getsearchdev_req);
PT_DECLARE_CODEC(msg_getsearchdev_rsp);
PT_DECLARE_CODEC(msg_adddevs_req);
PT_DECLARE_CODEC(msg_adddevs_rsp);
PT_DECLARE_CODEC(msg_getareadev_req);
PT_DECLARE_CODEC(msg_getareadev_rsp);
PT_DECLARE_CODEC(msg_getuserareadev_rsp);
