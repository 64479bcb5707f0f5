// Bodies of the platform messages: system and alarm messages, the operation log, alarm sources and
// the channels linked to an alarm.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Every member in these structs is an int32_t or a char array whose length is a multiple of 4, so
// no padding arises. Keep new members to that pattern or the size checks will shift.
struct pt_msg_sysmessage {
    int32_t msg_no;
    int32_t type;
    int32_t sub_type;
    int32_t utc_time;
    int32_t target;
    int32_t level;
    // 24 bytes leave room for 23 characters if the text is to end in a zero byte.
    char t_id[24];
    char t_name[32];
    char data[64];
};
// Six numbers take 24 bytes and the texts 24 + 32 + 64 = 120, which gives 144. The check stops the
// build when a member changes size.
static_assert(sizeof(pt_msg_sysmessage) == 144);

// Same layout as the alarm list entry below, yet a distinct type, so converting between them means
// copying the members.
struct pt_msg_almmessage {
    int32_t msg_no;
    int32_t type;
    int32_t sub_type;
    int32_t utc_time;
    int32_t action;
    int32_t chnl_no;
    char channel_id[24];
    char chnl_name[32];
    char dev_id[24];
    char dev_name[32];
    char data[64];
};
static_assert(sizeof(pt_msg_almmessage) == 200);

// The id sits between the numbers, so alarm_type starts at offset 32: 8 bytes for the range plus
// 24 for channel_id.
struct pt_msg_getalarmmsgs_req {
    int32_t start;
    int32_t end;
    char channel_id[24];
    int32_t alarm_type;
    int32_t sub_type;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getalarmmsgs_req) == 48);

struct pt_msg_getalarmmsgs_rsp_msg {
    int32_t msg_no;
    int32_t type;
    int32_t sub_type;
    int32_t utc_time;
    int32_t action;
    int32_t chnl_no;
    char channel_id[24];
    char chnl_name[32];
    char dev_id[24];
    char dev_name[32];
    char data[64];
};
static_assert(sizeof(pt_msg_getalarmmsgs_rsp_msg) == 200);

struct pt_msg_getalarmmsgs_rsp {
    int32_t total;
    // Number of entries in use in msgs; it has to stay within 0 to 64. total may be larger, as it
    // is not bound to the array.
    int32_t count;
    pt_msg_getalarmmsgs_rsp_msg msgs[64];
};
// 8 + 64 * 200 = 12808. A 4-byte member added to the entry makes this 256 bytes larger, so both
// checks need new values.
static_assert(sizeof(pt_msg_getalarmmsgs_rsp) == 12808);

struct pt_msg_getsysmsgs_req {
    int32_t start;
    int32_t end;
    int32_t ttype;
    char t_id[24];
    int32_t level;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getsysmsgs_req) == 48);

// Same size and member order as pt_msg_sysmessage, 144 bytes, but not interchangeable with it as a
// C++ type.
struct pt_msg_getsysmsgs_rsp_msg {
    int32_t msg_no;
    int32_t type;
    int32_t sub_type;
    int32_t utc_time;
    int32_t target;
    int32_t level;
    char t_id[24];
    char t_name[32];
    char data[64];
};
static_assert(sizeof(pt_msg_getsysmsgs_rsp_msg) == 144);

// About 9 KB because all 64 entries are stored in place, however few are in use. Keep that in mind
// before putting one on a small stack.
struct pt_msg_getsysmsgs_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getsysmsgs_rsp_msg msgs[64];
};
static_assert(sizeof(pt_msg_getsysmsgs_rsp) == 9224);

struct pt_msg_getuseroplog_req {
    char user_name[32];
    int32_t start_utc;
    int32_t end_utc;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getuseroplog_req) == 48);

struct pt_msg_getuseroplog_rsp_log {
    int32_t item_id;
    char nick_name[32];
    // The widest text in an entry: it takes 128 of the 176 bytes, from offset 36 to 163, so op_id
    // starts at 164.
    char nat_ip[128];
    int32_t op_id;
    int32_t op_time;
    int32_t op_result;
};
static_assert(sizeof(pt_msg_getuseroplog_rsp_log) == 176);

struct pt_msg_getuseroplog_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getuseroplog_rsp_log logs[64];
};
static_assert(sizeof(pt_msg_getuseroplog_rsp) == 11272);

// PolicyName splits the numbers from the device fields: ChnlNo is at 56, PolicyID at 60 and DevID
// not until 96.
struct pt_msg_getalmsrcs_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t PolicyID;
    char PolicyName[32];
    char DevID[24];
    char DevName[32];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getalmsrcs_rsp_item) == 208);

struct pt_msg_getalmsrcs_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getalmsrcs_rsp_item Almsrcs[64];
};
static_assert(sizeof(pt_msg_getalmsrcs_rsp) == 13320);

// Only 28 bytes, since int32_t alignment needs no rounding beyond 24 + 4.
struct pt_msg_addalmsrc {
    char ChannelID[24];
    int32_t PolicyID;
};
static_assert(sizeof(pt_msg_addalmsrc) == 28);

struct pt_msg_getalvideochnls_req {
    int32_t StartRow;
    int32_t PageSize;
    char AlarmChannelID[24];
};
static_assert(sizeof(pt_msg_getalvideochnls_req) == 32);

struct pt_msg_delalvideochnl {
    char AlarmChannelID[24];
    char ChannelID[24];
};
static_assert(sizeof(pt_msg_delalvideochnl) == 48);

// Has the same 188 bytes as the ptz and io entries but another layout: offset 100 holds AreaID
// here and DevName there. The size check can't reveal a mix-up.
struct pt_msg_getalvideochnls_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
    char DevID[24];
    char AreaID[24];
    char DevName[32];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getalvideochnls_rsp_item) == 188);

struct pt_msg_getalvideochnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getalvideochnls_rsp_item Chnls[64];
};
static_assert(sizeof(pt_msg_getalvideochnls_rsp) == 12040);

struct pt_msg_addalvideochnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_addalvideochnl) == 64);

// The two id and name pairs fill the first 112 bytes, with AsChannelID starting at 56. The four
// numbers bring it to 128.
struct pt_msg_alrmvideo {
    char ChannelID[24];
    char Name[32];
    char AsChannelID[24];
    char AsName[32];
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_alrmvideo) == 128);

// Offset 60 holds Type and 64 holds PtzNo, where the video entry has TimeLen and Level.
struct pt_msg_getalptzchnls_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t Type;
    int32_t PtzNo;
    int32_t AlarmType;
    int32_t SubType;
    char DevID[24];
    char DevName[32];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getalptzchnls_rsp_item) == 188);

struct pt_msg_getalptzchnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getalptzchnls_rsp_item Chnls[64];
};
static_assert(sizeof(pt_msg_getalptzchnls_rsp) == 12040);

// At 64 bytes it equals the video and io add bodies in size, so the type, not the size, tells them
// apart.
struct pt_msg_addalptzchnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    int32_t Type;
    int32_t PtzNo;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_addalptzchnl) == 64);

// Differs from the ptz entry in one member: offset 64 is TimeLen instead of PtzNo.
struct pt_msg_getaliochnls_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t Type;
    int32_t TimeLen;
    int32_t AlarmType;
    int32_t SubType;
    char DevID[24];
    char DevName[32];
    char AreaID[24];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getaliochnls_rsp_item) == 188);

struct pt_msg_getaliochnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getaliochnls_rsp_item Chnls[64];
};
static_assert(sizeof(pt_msg_getaliochnls_rsp) == 12040);

struct pt_msg_addaliochnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    int32_t Type;
    int32_t TimeLen;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_addaliochnl) == 64);

// MSSID and MSSName add 56 bytes to the 188 of the video entry, giving 244 and moving TimeLen from
// offset 60 to 116.
struct pt_msg_getalrecchnls_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    char MSSID[24];
    char MSSName[32];
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
    char DevID[24];
    char AreaID[24];
    char DevName[32];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getalrecchnls_rsp_item) == 244);

// The largest body here: 8 + 64 * 244 = 15624 bytes.
struct pt_msg_getalrecchnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getalrecchnls_rsp_item Chnls[64];
};
static_assert(sizeof(pt_msg_getalrecchnls_rsp) == 15624);

struct pt_msg_addalrecchnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    char MSSID[24];
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_addalrecchnl) == 88);

// Three ids of 24 bytes each; all three take part in naming the link to remove.
struct pt_msg_delalrecchnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    char MSSID[24];
};
static_assert(sizeof(pt_msg_delalrecchnl) == 72);

// Three extra numbers beyond the video entry add 12 bytes, 188 + 12 = 200, which happens to equal
// the alarm entry.
struct pt_msg_getaltvwchnls_rsp_item {
    char ChannelID[24];
    char Name[32];
    int32_t ChnlNo;
    int32_t ScrID;
    int32_t DivID;
    int32_t DivNo;
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
    char DevID[24];
    char AreaID[24];
    char DevName[32];
    char AreaName[32];
};
static_assert(sizeof(pt_msg_getaltvwchnls_rsp_item) == 200);

struct pt_msg_getaltvwchnls_rsp {
    int32_t Total;
    int32_t Count;
    pt_msg_getaltvwchnls_rsp_item Chnls[64];
};
static_assert(sizeof(pt_msg_getaltvwchnls_rsp) == 12808);

// Two ids and seven numbers: 48 + 28 = 76.
struct pt_msg_addaltvwchnl {
    char AlarmChannelID[24];
    char ChannelID[24];
    int32_t ScrID;
    int32_t DivID;
    int32_t DivNo;
    int32_t TimeLen;
    int32_t Level;
    int32_t AlarmType;
    int32_t SubType;
};
static_assert(sizeof(pt_msg_addaltvwchnl) == 76);

// These declarations give the const objects external linkage, which a namespace-scope const lacks
// by default. Each describes one list entry and can be reused by another body that embeds the same
// struct.
extern const pt_fields pt_msg_getalarmmsgs_rsp_msg_fields;
extern const pt_fields pt_msg_getsysmsgs_rsp_msg_fields;
extern const pt_fields pt_msg_getuseroplog_rsp_log_fields;
extern const pt_fields pt_msg_getalmsrcs_rsp_item_fields;
extern const pt_fields pt_msg_getalvideochnls_rsp_item_fields;
extern const pt_fields pt_msg_getalptzchnls_rsp_item_fields;
extern const pt_fields pt_msg_getaliochnls_rsp_item_fields;
extern const pt_fields pt_msg_getalrecchnls_rsp_item_fields;
extern const pt_fields pt_msg_getaltvwchnls_rsp_item_fields;

// Each name here pairs with a PT_CODEC line in the source file, in the same order. A declaration
// without that line compiles and then fails at link time if used.
PT_DECLARE_CODEC(msg_sysmessage);
PT_DECLARE_CODEC(msg_almmessage);
PT_DECLARE_CODEC(msg_getalarmmsgs_req);
PT_DECLARE_CODEC(msg_getalarmmsgs_rsp);
PT_DECLARE_CODEC(msg_getsysmsgs_req);
PT_DECLARE_CODEC(msg_getsysmsgs_rsp);
PT_DECLARE_CODEC(msg_getuseroplog_req);
PT_DECLARE_CODEC(msg_getuseroplog_rsp);
PT_DECLARE_CODEC(msg_getalmsrcs_rsp);
PT_DECLARE_CODEC(msg_addalmsrc);
PT_DECLARE_CODEC(msg_getalvideochnls_req);
PT_DECLARE_CODEC(msg_delalvideochnl);
PT_DECLARE_CODEC(msg_getalvideochnls_rsp);
PT_DECLARE_CODEC(msg_addalvideochnl);
PT_DECLARE_CODEC(msg_alrmvideo);
PT_DECLARE_CODEC(msg_getalptzchnls_rsp);
PT_DECLARE_CODEC(msg_addalptzchnl);
PT_DECLARE_CODEC(msg_getaliochnls_rsp);
PT_DECLARE_CODEC(msg_addaliochnl);
PT_DECLARE_CODEC(msg_getalrecchnls_rsp);
PT_DECLARE_CODEC(msg_addalrecchnl);
PT_DECLARE_CODEC(msg_delalrecchnl);
PT_DECLARE_CODEC(msg_getaltvwchnls_rsp);
PT_DECLARE_CODEC(msg_addaltvwchnl);
