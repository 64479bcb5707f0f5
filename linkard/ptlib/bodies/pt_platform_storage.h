// Bodies of the platform messages: storage servers and their channels, media URLs, storage
// policies, disks and disk groups, alarm recording, record lists and states, IP-SAN storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Lays out platform storage messages as plain fixed-size structs and declares a codec for each
// whole body. Text sits in char arrays and numbers in int32_t, with no pointers, so a struct owns
// nothing and assignment copies the full body. Lists are arrays inside the body: a count says how
// many leading entries are in use, and each entry type has its own pt_fields table, declared near
// the end. The static_asserts stop the build when an edit alters a struct's size. Members have no
// default values, so start a body with empty braces if it will not be filled completely.
struct pt_msg_mssrunningmodechg {
    int32_t running_mode;
};
static_assert(sizeof(pt_msg_mssrunningmodechg) == 4);

struct pt_msg_getmsschnls_req {
    char mss_id[24];
    int32_t start_row;
    int32_t page_size;
};
// 24 + 4 + 4 = 32, with no padding, because the char array lengths in this header are multiples of
// four and keep each int32_t aligned. The check notices an added or resized member, but not two
// members of equal size that change places.
static_assert(sizeof(pt_msg_getmsschnls_req) == 32);

// The search text moves the paging fields from offset 24 to offset 56, so this body cannot be read
// as a pt_msg_getmsschnls_req although the other members match.
struct pt_msg_lookupmsschnls_req {
    char mss_id[24];
    char exp_str[32];
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_lookupmsschnls_req) == 64);

struct pt_msg_getmsschnls_rsp_chnl {
    char channel_id[24];
    char name[32];
    int32_t chnl_no;
    char dev_id[24];
    char dev_name[32];
};
static_assert(sizeof(pt_msg_getmsschnls_rsp_chnl) == 116);

// Only count is limited by the array and must stay between 0 and 64. total is a separate number
// that may be larger when the rows are spread over several pages.
struct pt_msg_getmsschnls_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getmsschnls_rsp_chnl chnls[64];
};
// Two 4-byte numbers plus 64 entries of 116 bytes: 8 + 7424 = 7432. Changing the entry struct or
// the array length means working this sum out again.
static_assert(sizeof(pt_msg_getmsschnls_rsp) == 7432);

struct pt_msg_mssgetchnls_rsp_chnl {
    char channel_id[24];
};
static_assert(sizeof(pt_msg_mssgetchnls_rsp_chnl) == 24);

struct pt_msg_mssgetchnls_rsp {
    int32_t total;
    int32_t count;
    pt_msg_mssgetchnls_rsp_chnl chnls[64];
};
static_assert(sizeof(pt_msg_mssgetchnls_rsp) == 1544);

// The storage server comes first here, while pt_msg_getchnlpolicy_req puts the channel first. Both
// bodies are 48 bytes of two equal arrays, so the size checks cannot catch a mix-up; fill them by
// member name and not by position.
struct pt_msg_mssgetchnldetail_req {
    char mss_id[24];
    char channel_id[24];
};
static_assert(sizeof(pt_msg_mssgetchnldetail_req) == 48);

struct pt_msg_mssgetchnldetail_rsp {
    char channel_id[24];
    int32_t policy_id;
    int32_t s_type;
    int32_t prerec_sec;
};
static_assert(sizeof(pt_msg_mssgetchnldetail_rsp) == 36);

struct pt_msg_msschnlchg {
    char channel_id[24];
    int32_t policy_changed;
};
static_assert(sizeof(pt_msg_msschnlchg) == 28);

struct pt_msg_mssgetallmds_rsp_mds {
    char mds_id[24];
    char name[32];
};
static_assert(sizeof(pt_msg_mssgetallmds_rsp_mds) == 56);

struct pt_msg_mssgetallmds_rsp {
    int32_t total;
    int32_t count;
    pt_msg_mssgetallmds_rsp_mds mdss[64];
};
static_assert(sizeof(pt_msg_mssgetallmds_rsp) == 3592);

// url takes 1024 of the 1116 bytes. As a null-terminated string it holds at most 1023 characters.
struct pt_msg_getmediaurl_rsp {
    char channel_id[24];
    char url[1024];
    int32_t chnl_no;
    char chnl_name[32];
    char dec_plug[32];
};
static_assert(sizeof(pt_msg_getmediaurl_rsp) == 1116);

struct pt_msg_getpolicy_req {
    int32_t policy_id;
};
static_assert(sizeof(pt_msg_getpolicy_req) == 4);

struct pt_msg_getpolicies_rsp_pol {
    int32_t policy_id;
    char name[32];
    int32_t type;
};
static_assert(sizeof(pt_msg_getpolicies_rsp_pol) == 40);

struct pt_msg_getpolicies_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getpolicies_rsp_pol pols[64];
};
static_assert(sizeof(pt_msg_getpolicies_rsp) == 2568);

struct pt_msg_getchnlpolicy_req {
    char channel_id[24];
    char mss_id[24];
};
static_assert(sizeof(pt_msg_getchnlpolicy_req) == 48);

// Same shape as pt_msg_getpolicies_rsp_pol except that the last number is level here and type
// there, so one must not be copied over the other as raw bytes.
struct pt_msg_getchnlpolicy_rsp {
    int32_t policy_id;
    char name[32];
    int32_t level;
};
static_assert(sizeof(pt_msg_getchnlpolicy_rsp) == 40);

// Channel first, then server, as in pt_msg_getchnlpolicy_req. set_all_chnl travels beside
// channel_id and does not replace it, so both members are part of every body.
struct pt_msg_setchnlpolicy {
    char channel_id[24];
    char mss_id[24];
    int32_t policy_id;
    int32_t level;
    int32_t set_all_chnl;
};
static_assert(sizeof(pt_msg_setchnlpolicy) == 60);

struct pt_msg_getmssidlehds_rsp_hd {
    char hd_name[16];
    int32_t hd_id;
    // Sizes are signed 32-bit numbers, so neither can go above 2147483647 in whatever unit the two
    // ends agree on.
    int32_t total_size;
    int32_t used_size;
    int32_t status;
    int32_t fs_type;
};
static_assert(sizeof(pt_msg_getmssidlehds_rsp_hd) == 36);

// There is no total here, so the body has no way to say that more than 64 disks exist. The size is
// 4 + 64 * 36 = 2308.
struct pt_msg_getmssidlehds_rsp {
    int32_t count;
    pt_msg_getmssidlehds_rsp_hd hds[64];
};
static_assert(sizeof(pt_msg_getmssidlehds_rsp) == 2308);

struct pt_msg_getgrouphds_req {
    char mss_id[24];
    int32_t group_id;
};
static_assert(sizeof(pt_msg_getgrouphds_req) == 28);

// Member for member the same as pt_msg_getmssidlehds_rsp_hd, yet a separate type with its own
// field table. A member added to one does not appear in the other.
struct pt_msg_getgrouphds_rsp_hd {
    char hd_name[16];
    int32_t hd_id;
    int32_t total_size;
    int32_t used_size;
    int32_t status;
    int32_t fs_type;
};
static_assert(sizeof(pt_msg_getgrouphds_rsp_hd) == 36);

// group_id ahead of the count makes this body 4 bytes longer than the idle-disk one, 2312 against
// 2308, and moves the array from offset 4 to offset 8.
struct pt_msg_getgrouphds_rsp {
    int32_t group_id;
    int32_t count;
    pt_msg_getgrouphds_rsp_hd hds[64];
};
static_assert(sizeof(pt_msg_getgrouphds_rsp) == 2312);

struct pt_msg_addgrouphd {
    char mss_id[24];
    int32_t group_id;
    int32_t hd_id;
};
static_assert(sizeof(pt_msg_addgrouphd) == 32);

struct pt_msg_gethdfmtprogress_rsp {
    char mss_id[24];
    char hd_name[16];
    int32_t group_id;
    int32_t hd_id;
    int32_t percent;
};
static_assert(sizeof(pt_msg_gethdfmtprogress_rsp) == 52);

struct pt_msg_mssalarmrec {
    char channel_id[24];
    int32_t s_type;
    int32_t time_length;
    int32_t alarm_no;
    int32_t alarm_type;
    int32_t sub_type;
};
static_assert(sizeof(pt_msg_mssalarmrec) == 44);

// Server first, then channel, the reverse of the policy bodies. The time range and the paging pair
// are independent members: the range narrows what is asked for, and the pair picks a slice of it.
struct pt_msg_getrecordlist_req {
    char mss_id[24];
    char channel_id[24];
    int32_t file_type;
    int32_t rec_type;
    int32_t utc_begin;
    int32_t utc_end;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getrecordlist_req) == 72);

struct pt_msg_getrecordlist_rsp_rec {
    int32_t type;
    int32_t size;
    int32_t begin;
    int32_t end;
    char property[128];
};
static_assert(sizeof(pt_msg_getrecordlist_rsp_rec) == 144);

// The largest body in this header: 8 + 64 * 144 = 9224 bytes, of which 128 bytes per record are
// property text. Keep that in mind before placing several on a small stack.
struct pt_msg_getrecordlist_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getrecordlist_rsp_rec records[64];
};
static_assert(sizeof(pt_msg_getrecordlist_rsp) == 9224);

struct pt_msg_getrecordstate_req_st {
    char channel_id[24];
};
static_assert(sizeof(pt_msg_getrecordstate_req_st) == 24);

// Up to 64 channels are asked about at once, all under the single mss_id at the top.
struct pt_msg_getrecordstate_req {
    char mss_id[24];
    int32_t count;
    pt_msg_getrecordstate_req_st state[64];
};
static_assert(sizeof(pt_msg_getrecordstate_req) == 1564);

// The channel identifier is repeated beside its state, so a reader can match answers to questions
// by identifier without relying on their order.
struct pt_msg_getrecordstate_rsp_st {
    char channel_id[24];
    int32_t state;
};
static_assert(sizeof(pt_msg_getrecordstate_rsp_st) == 28);

struct pt_msg_getrecordstate_rsp {
    char mss_id[24];
    int32_t count;
    pt_msg_getrecordstate_rsp_st state[64];
};
static_assert(sizeof(pt_msg_getrecordstate_rsp) == 1820);

struct pt_msg_testiscsicap_rsp {
    int32_t exist;
};
static_assert(sizeof(pt_msg_testiscsicap_rsp) == 4);

struct pt_msg_getinitiatorname_rsp {
    char mss_id[24];
    char initiator_name[128];
};
static_assert(sizeof(pt_msg_getinitiatorname_rsp) == 152);

struct pt_msg_getipsanhosts_rsp_ipsan {
    char host_ip[128];
    int32_t host_port;
};
static_assert(sizeof(pt_msg_getipsanhosts_rsp_ipsan) == 132);

// Only 16 entries fit here, not 64 as in the channel and disk lists. The size is 4 + 16 * 132 =
// 2116.
struct pt_msg_getipsanhosts_rsp {
    int32_t count;
    pt_msg_getipsanhosts_rsp_ipsan ipsans[16];
};
static_assert(sizeof(pt_msg_getipsanhosts_rsp) == 2116);

struct pt_msg_addipsanhost {
    char mss_id[24];
    char host_ip[128];
    int32_t host_port;
};
static_assert(sizeof(pt_msg_addipsanhost) == 156);

// No port is carried, unlike pt_msg_addipsanhost. Two entries on one server that share host_ip and
// differ only in port cannot be told apart by this body.
struct pt_msg_delipsanhost {
    char mss_id[24];
    char host_ip[128];
};
static_assert(sizeof(pt_msg_delipsanhost) == 152);

struct pt_msg_gethosttargets_rsp_target {
    char target_name[128];
    int32_t state;
};
static_assert(sizeof(pt_msg_gethosttargets_rsp_target) == 132);

// The smallest list in this header, with room for 8 targets: 4 + 8 * 132 = 1060.
struct pt_msg_gethosttargets_rsp {
    int32_t count;
    pt_msg_gethosttargets_rsp_target targets[8];
};
static_assert(sizeof(pt_msg_gethosttargets_rsp) == 1060);

// disable is the switch, and it sits at offset 24 between the server and the two long texts. The
// target is named by host_ip and target_name together, again without a port.
struct pt_msg_disabletarget {
    char mss_id[24];
    int32_t disable;
    char host_ip[128];
    char target_name[128];
};
static_assert(sizeof(pt_msg_disabletarget) == 284);

// These tables describe single list entries, one for each entry struct above. Entries have no
// codec of their own; they are converted as part of the body that contains them.
extern const pt_fields pt_msg_getmsschnls_rsp_chnl_fields;
extern const pt_fields pt_msg_mssgetchnls_rsp_chnl_fields;
extern const pt_fields pt_msg_mssgetallmds_rsp_mds_fields;
extern const pt_fields pt_msg_getpolicies_rsp_pol_fields;
extern const pt_fields pt_msg_getmssidlehds_rsp_hd_fields;
extern const pt_fields pt_msg_getgrouphds_rsp_hd_fields;
extern const pt_fields pt_msg_getrecordlist_rsp_rec_fields;
extern const pt_fields pt_msg_getrecordstate_req_st_fields;
extern const pt_fields pt_msg_getrecordstate_rsp_st_fields;
extern const pt_fields pt_msg_getipsanhosts_rsp_ipsan_fields;
extern const pt_fields pt_msg_gethosttargets_rsp_target_fields;

// The macro takes the name without the pt_ prefix of the struct. A new whole body needs a line
// here, while a new list entry needs a pt_fields declaration above.
PT_DECLARE_CODEC(msg_mssrunningmodechg);
PT_DECLARE_CODEC(msg_getmsschnls_req);
PT_DECLARE_CODEC(msg_lookupmsschnls_req);
PT_DECLARE_CODEC(msg_getmsschnls_rsp);
PT_DECLARE_CODEC(msg_mssgetchnls_rsp);
PT_DECLARE_CODEC(msg_mssgetchnldetail_req);
PT_DECLARE_CODEC(msg_mssgetchnldetail_rsp);
PT_DECLARE_CODEC(msg_msschnlchg);
PT_DECLARE_CODEC(msg_mssgetallmds_rsp);
PT_DECLARE_CODEC(msg_getmediaurl_rsp);
PT_DECLARE_CODEC(msg_getpolicy_req);
PT_DECLARE_CODEC(msg_getpolicies_rsp);
PT_DECLARE_CODEC(msg_getchnlpolicy_req);
PT_DECLARE_CODEC(msg_getchnlpolicy_rsp);
PT_DECLARE_CODEC(msg_setchnlpolicy);
PT_DECLARE_CODEC(msg_getmssidlehds_rsp);
PT_DECLARE_CODEC(msg_getgrouphds_req);
PT_DECLARE_CODEC(msg_getgrouphds_rsp);
PT_DECLARE_CODEC(msg_addgrouphd);
PT_DECLARE_CODEC(msg_gethdfmtprogress_rsp);
PT_DECLARE_CODEC(msg_mssalarmrec);
PT_DECLARE_CODEC(msg_getrecordlist_req);
PT_DECLARE_CODEC(msg_getrecordlist_rsp);
PT_DECLARE_CODEC(msg_getrecordstate_req);
PT_DECLARE_CODEC(msg_getrecordstate_rsp);
PT_DECLARE_CODEC(msg_testiscsicap_rsp);
PT_DECLARE_CODEC(msg_getinitiatorname_rsp);
PT_DECLARE_CODEC(msg_getipsanhosts_rsp);
PT_DECLARE_CODEC(msg_addipsanhost);
PT_DECLARE_CODEC(msg_delipsanhost);
PT_DECLARE_CODEC(msg_gethosttargets_rsp);
PT_DECLARE_CODEC(msg_disabletarget);
