// Bodies of the platform messages: TV walls, screens, display devices, divisions, tours, groups,
// steps and the tour groups of roles and users.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Members here are int32_t or char arrays whose length is a multiple of four, so int32_t alignment
// adds no padding and the asserted size is the plain sum: 4 + 32 + 4 + 4 = 44. The other structs
// in this header follow the same rule; a char array of, say, 30 bytes would bring hidden padding
// into the layout.
struct pt_msg_modtvwall {
    int32_t id;
    char name[32];
    int32_t lines;
    int32_t columns;
};
// The assert pins the total size only. Swapping lines and columns, or two other members of equal
// size, still compiles, so check the member order by eye when editing.
static_assert(sizeof(pt_msg_modtvwall) == 44);

struct pt_msg_gettvwalls_rsp_tw {
    int32_t id;
    char name[32];
    int32_t lines;
    int32_t columns;
};
static_assert(sizeof(pt_msg_gettvwalls_rsp_tw) == 44);

// One page of a list: total is kept apart from count, which refers to the slots of this body. The
// array is inline, so the body holds no pointers and takes 8 + 64 * 44 = 2824 bytes however few
// slots are filled. Keep count within 0 to 64 before using it as a loop bound over tws.
struct pt_msg_gettvwalls_rsp {
    int32_t total;
    int32_t count;
    pt_msg_gettvwalls_rsp_tw tws[64];
};
static_assert(sizeof(pt_msg_gettvwalls_rsp) == 2824);

struct pt_msg_addscreen_req {
    int32_t tw_id;
    char channel_id[24];
    int32_t x;
    int32_t y;
    int32_t length;
    int32_t width;
};
static_assert(sizeof(pt_msg_addscreen_req) == 44);

// A page_size above 64 cannot be met by one reply, because the reply array has 64 slots. A wall
// with 150 screens therefore takes at least three pages, for example 64, 64 and 22.
struct pt_msg_getscreens_req {
    int32_t tw_id;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getscreens_req) == 12);

// The four strings take 24 + 32 + 32 + 128 = 216 bytes and the eight integers 32, which gives 248.
struct pt_msg_getscreens_rsp_scr {
    int32_t id;
    char channel_id[24];
    char chnl_name[32];
    int32_t chnl_no;
    char dev_name[32];
    int32_t type;
    char dev_ip[128];
    int32_t x;
    int32_t y;
    int32_t length;
    int32_t width;
    int32_t online;
};
static_assert(sizeof(pt_msg_getscreens_rsp_scr) == 248);

// The grid size comes before the list header, so count sits at offset 12 here and not at 4 as in
// the replies that start with total. Code that handles several replies alike must not assume one
// common header. At 16 + 64 * 248 = 15888 bytes this is the largest body in the header, which
// matters when placing one on the stack.
struct pt_msg_getscreens_rsp {
    int32_t lines;
    int32_t columns;
    int32_t total;
    int32_t count;
    pt_msg_getscreens_rsp_scr scrs[64];
};
static_assert(sizeof(pt_msg_getscreens_rsp) == 15888);

struct pt_msg_getdisdev_rsp_dec {
    char dev_id[24];
    char dev_name[32];
    int32_t type;
    char dev_ip[128];
};
static_assert(sizeof(pt_msg_getdisdev_rsp_dec) == 188);

struct pt_msg_getdisdev_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getdisdev_rsp_dec decs[64];
};
static_assert(sizeof(pt_msg_getdisdev_rsp) == 12040);

struct pt_msg_getdivs_rsp_div {
    int32_t id;
    char name[32];
};
static_assert(sizeof(pt_msg_getdivs_rsp_div) == 36);

struct pt_msg_getdivs_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getdivs_rsp_div divs[64];
};
static_assert(sizeof(pt_msg_getdivs_rsp) == 2312);

// div_no and div_id are separate values and not interchangeable: this body carries only div_no,
// pt_msg_changedivmode only div_id, and pt_msg_playtour both.
struct pt_msg_stoptvwdiv {
    int32_t tw_id;
    int32_t scr_id;
    int32_t div_no;
};
static_assert(sizeof(pt_msg_stoptvwdiv) == 12);

struct pt_msg_getroletourgroups_req {
    int32_t role_id;
    int32_t type;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getroletourgroups_req) == 16);

// All three members are int32_t, so a positional initializer with the ids transposed compiles
// without complaint. Assign them by name; type comes first here but second in the request above.
struct pt_msg_addroletourgroup {
    int32_t type;
    int32_t tg_id;
    int32_t role_id;
};
static_assert(sizeof(pt_msg_addroletourgroup) == 12);

// has_perm makes this item 40 bytes, against 36 for the user variant below. The two arrays cannot
// be cast to each other: slot 1 starts at byte 40 in one and at byte 36 in the other.
struct pt_msg_getroletourgroups_rsp_tg {
    int32_t tg_id;
    char name[32];
    int32_t has_perm;
};
static_assert(sizeof(pt_msg_getroletourgroups_rsp_tg) == 40);

struct pt_msg_getroletourgroups_rsp {
    int32_t total;
    int32_t count;
    int32_t type;
    pt_msg_getroletourgroups_rsp_tg tgs[64];
};
static_assert(sizeof(pt_msg_getroletourgroups_rsp) == 2572);

// The user variant is keyed by a name, where the role variant uses an integer id; the type and
// paging members are the same in both.
struct pt_msg_getusertourgroups_req {
    char name[32];
    int32_t type;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getusertourgroups_req) == 44);

struct pt_msg_getusertourgroups_rsp_tg {
    int32_t tg_id;
    char name[32];
};
static_assert(sizeof(pt_msg_getusertourgroups_rsp_tg) == 36);

struct pt_msg_getusertourgroups_rsp {
    int32_t total;
    int32_t count;
    int32_t type;
    pt_msg_getusertourgroups_rsp_tg tgs[64];
};
static_assert(sizeof(pt_msg_getusertourgroups_rsp) == 2316);

struct pt_msg_getscreenstat_req {
    int32_t scr_id;
};
static_assert(sizeof(pt_msg_getscreenstat_req) == 4);

// Used as a single member and as an array in the status reply, and again as an array in
// pt_msg_tvwplaynotify. One more int32_t here adds 65 * 4 = 260 bytes to the reply and 64 * 4 =
// 256 to the notification, so both of their asserts have to change with it.
struct pt_msg_getscreenstat_rsp_st {
    int32_t div_no;
    int32_t type;
    char name[32];
    int32_t result;
    char chnl_name[32];
    int32_t chnl_no;
    int32_t level;
};
static_assert(sizeof(pt_msg_getscreenstat_rsp_st) == 84);

// full_screen_info is a fixed part of the body whatever is_full_screen holds, so count always sits
// at offset 12 + 84 = 96. There is no total and the request has no paging members, which makes 64
// states the ceiling for one screen.
struct pt_msg_getscreenstat_rsp {
    int32_t div_id;
    int32_t is_locked;
    int32_t is_full_screen;
    pt_msg_getscreenstat_rsp_st full_screen_info;
    int32_t count;
    pt_msg_getscreenstat_rsp_st states[64];
};
static_assert(sizeof(pt_msg_getscreenstat_rsp) == 5476);

struct pt_msg_tvwplaynotify {
    int32_t tw_id;
    int32_t scr_id;
    int32_t div_id;
    int32_t count;
    pt_msg_getscreenstat_rsp_st states[64];
    // Placed after the whole array, at offset 16 + 64 * 84 = 5392 even when count is 1. Copying
    // just the header and the used states would lose it.
    int32_t keep_other;
};
static_assert(sizeof(pt_msg_tvwplaynotify) == 5396);

struct pt_msg_changedivmode {
    int32_t scr_id;
    int32_t div_id;
};
static_assert(sizeof(pt_msg_changedivmode) == 8);

struct pt_msg_enterfullmode {
    int32_t scr_id;
    int32_t div_no;
};
static_assert(sizeof(pt_msg_enterfullmode) == 8);

struct pt_msg_tvwstepplay {
    int32_t scr_id;
    int32_t div_id;
    int32_t div_no;
    char channel_id[24];
    int32_t level;
};
static_assert(sizeof(pt_msg_tvwstepplay) == 40);

struct pt_msg_modtour {
    int32_t tour_id;
    char name[32];
};
static_assert(sizeof(pt_msg_modtour) == 36);

// Same layout as pt_msg_modtour but a separate type, so a member added to one does not reach the
// other.
struct pt_msg_gettours_rsp_tour {
    int32_t tour_id;
    char name[32];
};
static_assert(sizeof(pt_msg_gettours_rsp_tour) == 36);

struct pt_msg_gettours_rsp {
    int32_t total;
    int32_t count;
    pt_msg_gettours_rsp_tour tours[64];
};
static_assert(sizeof(pt_msg_gettours_rsp) == 2312);

struct pt_msg_gettourcfg_req {
    int32_t tour_id;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_gettourcfg_req) == 12);

// Shared by the tour configuration reply and pt_msg_settourcfg, so a size change moves both
// asserts. Each step has its own tour_id besides the one at the top of the set message; nothing in
// the types keeps the two equal, so the code that fills them has to.
struct pt_msg_gettourcfg_rsp_step {
    int32_t tour_id;
    int32_t step_no;
    char chnl_name[32];
    char channel_id[24];
    int32_t level;
    int32_t interval;
};
static_assert(sizeof(pt_msg_gettourcfg_rsp_step) == 72);

struct pt_msg_gettourcfg_rsp {
    int32_t total;
    int32_t count;
    pt_msg_gettourcfg_rsp_step steps[64];
};
static_assert(sizeof(pt_msg_gettourcfg_rsp) == 4616);

// One body holds at most 64 steps. total and start_row let a longer tour be split over several
// messages: 100 steps can go as 64 and then 36, with total staying 100 and count giving the size
// of each part.
struct pt_msg_settourcfg {
    int32_t tour_id;
    int32_t total;
    int32_t start_row;
    int32_t count;
    pt_msg_gettourcfg_rsp_step steps[64];
};
static_assert(sizeof(pt_msg_settourcfg) == 4624);

// Names its target by the same three members as pt_msg_tvwstepplay, with a tour_id in place of the
// channel and level.
struct pt_msg_playtour {
    int32_t scr_id;
    int32_t div_id;
    int32_t div_no;
    int32_t tour_id;
};
static_assert(sizeof(pt_msg_playtour) == 16);

struct pt_msg_addgroup_req {
    char group_name[32];
    int32_t tw_id;
};
static_assert(sizeof(pt_msg_addgroup_req) == 36);

struct pt_msg_modgroup {
    int32_t group_id;
    char group_name[32];
    int32_t tw_id;
    char tw_name[32];
};
static_assert(sizeof(pt_msg_modgroup) == 72);

// Repeats the members of pt_msg_modgroup in the same order; keep the two in step by hand when the
// group record changes.
struct pt_msg_getgroups_rsp_group {
    int32_t group_id;
    char group_name[32];
    int32_t tw_id;
    char tw_name[32];
};
static_assert(sizeof(pt_msg_getgroups_rsp_group) == 72);

struct pt_msg_getgroups_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getgroups_rsp_group groups[64];
};
static_assert(sizeof(pt_msg_getgroups_rsp) == 4616);

struct pt_msg_getgroupscrs_req {
    int32_t group_id;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getgroupscrs_req) == 12);

struct pt_msg_getgroupscrs_rsp_scr {
    int32_t id;
    int32_t x;
    int32_t y;
    int32_t length;
    int32_t width;
    char chnl_name[32];
};
static_assert(sizeof(pt_msg_getgroupscrs_rsp_scr) == 52);

struct pt_msg_getgroupscrs_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getgroupscrs_rsp_scr scrs[64];
};
static_assert(sizeof(pt_msg_getgroupscrs_rsp) == 3336);

struct pt_msg_addgroupscr {
    int32_t group_id;
    int32_t scr_id;
};
static_assert(sizeof(pt_msg_addgroupscr) == 8);

struct pt_msg_addgroupstep {
    int32_t group_id;
    int32_t interval;
};
static_assert(sizeof(pt_msg_addgroupstep) == 8);

// Same shape as pt_msg_addgroupstep, but the first integer is a step id here and a group id there.
// Mixing them up still gives a body of the right size.
struct pt_msg_modgroupstep {
    int32_t step_id;
    int32_t interval;
};
static_assert(sizeof(pt_msg_modgroupstep) == 8);

struct pt_msg_getgroupsteps_rsp_step {
    int32_t step_id;
    int32_t interval;
};
static_assert(sizeof(pt_msg_getgroupsteps_rsp_step) == 8);

struct pt_msg_getgroupsteps_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getgroupsteps_rsp_step steps[64];
};
static_assert(sizeof(pt_msg_getgroupsteps_rsp) == 520);

struct pt_msg_getgroupstepinfo_req {
    int32_t step_id;
    int32_t scr_id;
    int32_t start_row;
    int32_t page_size;
};
static_assert(sizeof(pt_msg_getgroupstepinfo_req) == 16);

// Each entry repeats step_id and scr_id from the request, so it can be read on its own once taken
// out of the page.
struct pt_msg_getgroupstepinfo_rsp_div {
    int32_t step_id;
    int32_t scr_id;
    int32_t div_id;
    int32_t div_no;
    int32_t level;
    char channel_id[24];
    char channel_name[32];
    char dev_id[24];
    char dev_name[32];
};
static_assert(sizeof(pt_msg_getgroupstepinfo_rsp_div) == 132);

struct pt_msg_getgroupstepinfo_rsp {
    int32_t total;
    int32_t count;
    pt_msg_getgroupstepinfo_rsp_div divs[64];
};
static_assert(sizeof(pt_msg_getgroupstepinfo_rsp) == 8456);

// Has no level, although the reply entry does; of the bodies that change step entries,
// pt_msg_modgroupstepinfo is the one that carries it.
struct pt_msg_addgroupstepinfo {
    int32_t step_id;
    int32_t scr_id;
    int32_t div_id;
    int32_t div_no;
    char channel_id[24];
};
static_assert(sizeof(pt_msg_addgroupstepinfo) == 40);

struct pt_msg_delgroupstepinfo {
    int32_t step_id;
    int32_t scr_id;
    int32_t div_no;
};
static_assert(sizeof(pt_msg_delgroupstepinfo) == 12);

struct pt_msg_modgroupstepinfo {
    int32_t step_id;
    int32_t scr_id;
    int32_t div_no;
    int32_t level;
};
static_assert(sizeof(pt_msg_modgroupstepinfo) == 16);

// Without a div_no this body cannot address a single division, only the step and screen pair;
// pt_msg_delgroupstepinfo is the one that names a division.
struct pt_msg_clsgroupstepinfo {
    int32_t step_id;
    int32_t scr_id;
};
static_assert(sizeof(pt_msg_clsgroupstepinfo) == 8);

// As large as pt_msg_addscreen_req and laid out alike, but the leading integer is the screen's own
// id and not the wall's. The size asserts cannot tell the two apart.
struct pt_msg_modscreen {
    int32_t id;
    char channel_id[24];
    int32_t x;
    int32_t y;
    int32_t length;
    int32_t width;
};
static_assert(sizeof(pt_msg_modscreen) == 44);

// A const object at namespace scope has internal linkage by default. These extern declarations
// give the tables external linkage, so the file that defines them must include this header first.
// Each item struct that is used inside a list above has one entry here.
extern const pt_fields pt_msg_gettvwalls_rsp_tw_fields;
extern const pt_fields pt_msg_getscreens_rsp_scr_fields;
extern const pt_fields pt_msg_getdisdev_rsp_dec_fields;
extern const pt_fields pt_msg_getdivs_rsp_div_fields;
extern const pt_fields pt_msg_getroletourgroups_rsp_tg_fields;
extern const pt_fields pt_msg_getusertourgroups_rsp_tg_fields;
extern const pt_fields pt_msg_getscreenstat_rsp_st_fields;
extern const pt_fields pt_msg_gettours_rsp_tour_fields;
extern const pt_fields pt_msg_gettourcfg_rsp_step_fields;
extern const pt_fields pt_msg_getgroups_rsp_group_fields;
extern const pt_fields pt_msg_getgroupscrs_rsp_scr_fields;
extern const pt_fields pt_msg_getgroupsteps_rsp_step_fields;
extern const pt_fields pt_msg_getgroupstepinfo_rsp_div_fields;

// Each argument is a struct name without its pt_ prefix. The item structs have no codec of their
// own, because they travel only inside a list body.
PT_DECLARE_CODEC(msg_modtvwall);
PT_DECLARE_CODEC(msg_gettvwalls_rsp);
PT_DECLARE_CODEC(msg_addscreen_req);
PT_DECLARE_CODEC(msg_getscreens_req);
PT_DECLARE_CODEC(msg_getscreens_rsp);
PT_DECLARE_CODEC(msg_getdisdev_rsp);
PT_DECLARE_CODEC(msg_getdivs_rsp);
PT_DECLARE_CODEC(msg_stoptvwdiv);
PT_DECLARE_CODEC(msg_getroletourgroups_req);
PT_DECLARE_CODEC(msg_addroletourgroup);
PT_DECLARE_CODEC(msg_getroletourgroups_rsp);
PT_DECLARE_CODEC(msg_getusertourgroups_req);
PT_DECLARE_CODEC(msg_getusertourgroups_rsp);
PT_DECLARE_CODEC(msg_getscreenstat_req);
PT_DECLARE_CODEC(msg_getscreenstat_rsp);
PT_DECLARE_CODEC(msg_tvwplaynotify);
PT_DECLARE_CODEC(msg_changedivmode);
PT_DECLARE_CODEC(msg_enterfullmode);
PT_DECLARE_CODEC(msg_tvwstepplay);
PT_DECLARE_CODEC(msg_modtour);
PT_DECLARE_CODEC(msg_gettours_rsp);
PT_DECLARE_CODEC(msg_gettourcfg_req);
PT_DECLARE_CODEC(msg_gettourcfg_rsp);
PT_DECLARE_CODEC(msg_settourcfg);
PT_DECLARE_CODEC(msg_playtour);
PT_DECLARE_CODEC(msg_addgroup_req);
PT_DECLARE_CODEC(msg_modgroup);
PT_DECLARE_CODEC(msg_getgroups_rsp);
PT_DECLARE_CODEC(msg_getgroupscrs_req);
PT_DECLARE_CODEC(msg_getgroupscrs_rsp);
PT_DECLARE_CODEC(msg_addgroupscr);
PT_DECLARE_CODEC(msg_addgroupstep);
PT_DECLARE_CODEC(msg_modgroupstep);
PT_DECLARE_CODEC(msg_getgroupsteps_rsp);
PT_DECLARE_CODEC(msg_getgroupstepinfo_req);
PT_DECLARE_CODEC(msg_getgroupstepinfo_rsp);
PT_DECLARE_CODEC(msg_addgroupstepinfo);
PT_DECLARE_CODEC(msg_delgroupstepinfo);
PT_DECLARE_CODEC(msg_modgroupstepinfo);
PT_DECLARE_CODEC(msg_clsgroupstepinfo);
PT_DECLARE_CODEC(msg_modscreen);
