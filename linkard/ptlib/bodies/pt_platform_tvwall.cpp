/*
 * Describes the video wall messages as constant field tables: walls, screens, divisions, tours,
 * tour group permissions and timed group steps. Each table pairs struct members with message field
 * names, and the PT_CODEC lines at the end bind every whole-message table to its struct. Entry
 * tables become pt_fields objects, which the counted lists refer to; two of them are shared by
 * several messages, so editing those changes more than one message. Requests for long lists carry
 * a start row and a page size, and their answers carry a total beside the count of entries
 * actually present.
 */
#include "pt_platform_tvwall.h"

// Member names are lower case with underscores and message names are not, so the quoted strings
// cannot be derived from the members. Change a string only when the name in the message is meant
// to change.
constexpr pt_field kMsgModtvwall[] = {
    PT_NUM(pt_msg_modtvwall, id, "ID"),
    PT_TEXT(pt_msg_modtvwall, name, "Name"),
    PT_NUM(pt_msg_modtvwall, lines, "Lines"),
    PT_NUM(pt_msg_modtvwall, columns, "Columns"),
};

// Same four fields as kMsgModtvwall but taken from another struct, so neither table can stand in
// for the other. A property added to a wall usually has to go into both.
constexpr pt_field kMsgGettvwallsRspTw[] = {
    PT_NUM(pt_msg_gettvwalls_rsp_tw, id, "ID"),
    PT_TEXT(pt_msg_gettvwalls_rsp_tw, name, "Name"),
    PT_NUM(pt_msg_gettvwalls_rsp_tw, lines, "Lines"),
    PT_NUM(pt_msg_gettvwalls_rsp_tw, columns, "Columns"),
};
const pt_fields pt_msg_gettvwalls_rsp_tw_fields = pt_make_fields(kMsgGettvwallsRspTw);

// The arguments of the list entry are the array, its counter, the name of the list, the name of
// one item and the item's table. If count is 2, tws[0] and tws[1] are the entries in use. total is
// an ordinary number with no tie to the array.
constexpr pt_field kMsgGettvwallsRsp[] = {
    PT_NUM(pt_msg_gettvwalls_rsp, total, "Total"),
    PT_NUM(pt_msg_gettvwalls_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_gettvwalls_rsp, tws, count, "Tws", "Tw",
                    pt_msg_gettvwalls_rsp_tw_fields),
};

// Has no screen identifier, only the wall the screen goes on. kMsgModscreen is the counterpart,
// with the identifier and without the wall.
constexpr pt_field kMsgAddscreenReq[] = {
    PT_NUM(pt_msg_addscreen_req, tw_id, "TwID"),
    PT_TEXT(pt_msg_addscreen_req, channel_id, "ChannelID"),
    PT_NUM(pt_msg_addscreen_req, x, "X"),
    PT_NUM(pt_msg_addscreen_req, y, "Y"),
    PT_NUM(pt_msg_addscreen_req, length, "Length"),
    PT_NUM(pt_msg_addscreen_req, width, "Width"),
};

// tw_id selects the wall, and the other two pick a slice of its screens. The same start and size
// pair closes the other paged requests in this file.
constexpr pt_field kMsgGetscreensReq[] = {
    PT_NUM(pt_msg_getscreens_req, tw_id, "TwID"),
    PT_NUM(pt_msg_getscreens_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getscreens_req, page_size, "PageSize"),
};

// A screen entry carries channel and device details along with its position, so a caller can draw
// the wall without another lookup for each screen.
constexpr pt_field kMsgGetscreensRspScr[] = {
    PT_NUM(pt_msg_getscreens_rsp_scr, id, "ID"),
    PT_TEXT(pt_msg_getscreens_rsp_scr, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getscreens_rsp_scr, chnl_name, "ChnlName"),
    PT_NUM(pt_msg_getscreens_rsp_scr, chnl_no, "ChnlNo"),
    PT_TEXT(pt_msg_getscreens_rsp_scr, dev_name, "DevName"),
    PT_NUM(pt_msg_getscreens_rsp_scr, type, "Type"),
    PT_TEXT(pt_msg_getscreens_rsp_scr, dev_ip, "DevIP"),
    PT_NUM(pt_msg_getscreens_rsp_scr, x, "X"),
    PT_NUM(pt_msg_getscreens_rsp_scr, y, "Y"),
    PT_NUM(pt_msg_getscreens_rsp_scr, length, "Length"),
    PT_NUM(pt_msg_getscreens_rsp_scr, width, "Width"),
    PT_NUM(pt_msg_getscreens_rsp_scr, online, "Online"),
};
const pt_fields pt_msg_getscreens_rsp_scr_fields = pt_make_fields(kMsgGetscreensRspScr);

// The wall's grid size is sent with each page of screens, ahead of the paging numbers, so
// positions can be read against the grid without fetching the wall separately.
constexpr pt_field kMsgGetscreensRsp[] = {
    PT_NUM(pt_msg_getscreens_rsp, lines, "Lines"),
    PT_NUM(pt_msg_getscreens_rsp, columns, "Columns"),
    PT_NUM(pt_msg_getscreens_rsp, total, "Total"),
    PT_NUM(pt_msg_getscreens_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getscreens_rsp, scrs, count, "Scrs", "Scr",
                    pt_msg_getscreens_rsp_scr_fields),
};

// The device identifier is text here, whereas walls, screens and divisions use numeric ones.
constexpr pt_field kMsgGetdisdevRspDec[] = {
    PT_TEXT(pt_msg_getdisdev_rsp_dec, dev_id, "DevID"),
    PT_TEXT(pt_msg_getdisdev_rsp_dec, dev_name, "DevName"),
    PT_NUM(pt_msg_getdisdev_rsp_dec, type, "Type"),
    PT_TEXT(pt_msg_getdisdev_rsp_dec, dev_ip, "DevIP"),
};
const pt_fields pt_msg_getdisdev_rsp_dec_fields = pt_make_fields(kMsgGetdisdevRspDec);

constexpr pt_field kMsgGetdisdevRsp[] = {
    PT_NUM(pt_msg_getdisdev_rsp, total, "Total"),
    PT_NUM(pt_msg_getdisdev_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getdisdev_rsp, decs, count, "Decs", "Dec",
                    pt_msg_getdisdev_rsp_dec_fields),
};

// This id is what other tables call DivID. DivNo is a different value: several messages below
// carry both, so the two must not be swapped.
constexpr pt_field kMsgGetdivsRspDiv[] = {
    PT_NUM(pt_msg_getdivs_rsp_div, id, "ID"),
    PT_TEXT(pt_msg_getdivs_rsp_div, name, "Name"),
};
const pt_fields pt_msg_getdivs_rsp_div_fields = pt_make_fields(kMsgGetdivsRspDiv);

constexpr pt_field kMsgGetdivsRsp[] = {
    PT_NUM(pt_msg_getdivs_rsp, total, "Total"),
    PT_NUM(pt_msg_getdivs_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getdivs_rsp, divs, count, "Divs", "Div", pt_msg_getdivs_rsp_div_fields),
};

// Stopping needs the wall, the screen and the DivNo position on it. No DivID is sent.
constexpr pt_field kMsgStoptvwdiv[] = {
    PT_NUM(pt_msg_stoptvwdiv, tw_id, "TwID"),
    PT_NUM(pt_msg_stoptvwdiv, scr_id, "ScrID"),
    PT_NUM(pt_msg_stoptvwdiv, div_no, "DivNo"),
};

// The role is given by number. The matching user request below identifies the user by name text
// instead.
constexpr pt_field kMsgGetroletourgroupsReq[] = {
    PT_NUM(pt_msg_getroletourgroups_req, role_id, "RoleID"),
    PT_NUM(pt_msg_getroletourgroups_req, type, "Type"),
    PT_NUM(pt_msg_getroletourgroups_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getroletourgroups_req, page_size, "PageSize"),
};

constexpr pt_field kMsgAddroletourgroup[] = {
    PT_NUM(pt_msg_addroletourgroup, type, "Type"),
    PT_NUM(pt_msg_addroletourgroup, tg_id, "TGID"),
    PT_NUM(pt_msg_addroletourgroup, role_id, "RoleID"),
};

// has_perm is what sets this entry apart from the user one: the role answer can list a group
// together with a flag, so being in the list does not by itself mean that permission is held.
constexpr pt_field kMsgGetroletourgroupsRspTg[] = {
    PT_NUM(pt_msg_getroletourgroups_rsp_tg, tg_id, "TGID"),
    PT_TEXT(pt_msg_getroletourgroups_rsp_tg, name, "Name"),
    PT_NUM(pt_msg_getroletourgroups_rsp_tg, has_perm, "HasPerm"),
};
const pt_fields pt_msg_getroletourgroups_rsp_tg_fields = pt_make_fields(kMsgGetroletourgroupsRspTg);

// type stands between count and the list and is a single value for the whole answer, not one for
// each group.
constexpr pt_field kMsgGetroletourgroupsRsp[] = {
    PT_NUM(pt_msg_getroletourgroups_rsp, total, "Total"),
    PT_NUM(pt_msg_getroletourgroups_rsp, count, "Count"),
    PT_NUM(pt_msg_getroletourgroups_rsp, type, "Type"),
    PT_COUNTED_LIST(pt_msg_getroletourgroups_rsp, tgs, count, "TGs", "TG",
                    pt_msg_getroletourgroups_rsp_tg_fields),
};

constexpr pt_field kMsgGetusertourgroupsReq[] = {
    PT_TEXT(pt_msg_getusertourgroups_req, name, "Name"),
    PT_NUM(pt_msg_getusertourgroups_req, type, "Type"),
    PT_NUM(pt_msg_getusertourgroups_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getusertourgroups_req, page_size, "PageSize"),
};

// No has_perm here, so an entry consists of the group's number and name alone. Code shared between
// role and user answers cannot expect the flag.
constexpr pt_field kMsgGetusertourgroupsRspTg[] = {
    PT_NUM(pt_msg_getusertourgroups_rsp_tg, tg_id, "TGID"),
    PT_TEXT(pt_msg_getusertourgroups_rsp_tg, name, "Name"),
};
const pt_fields pt_msg_getusertourgroups_rsp_tg_fields = pt_make_fields(kMsgGetusertourgroupsRspTg);

constexpr pt_field kMsgGetusertourgroupsRsp[] = {
    PT_NUM(pt_msg_getusertourgroups_rsp, total, "Total"),
    PT_NUM(pt_msg_getusertourgroups_rsp, count, "Count"),
    PT_NUM(pt_msg_getusertourgroups_rsp, type, "Type"),
    PT_COUNTED_LIST(pt_msg_getusertourgroups_rsp, tgs, count, "TGs", "TG",
                    pt_msg_getusertourgroups_rsp_tg_fields),
};

constexpr pt_field kMsgGetscreenstatReq[] = {
    PT_NUM(pt_msg_getscreenstat_req, scr_id, "ScrID"),
};

// State of one division. The table is used in three places: the full-screen group and the list in
// kMsgGetscreenstatRsp, and the list in kMsgTvwplaynotify. A field added here appears in all
// three.
constexpr pt_field kMsgGetscreenstatRspSt[] = {
    PT_NUM(pt_msg_getscreenstat_rsp_st, div_no, "DivNo"),
    PT_NUM(pt_msg_getscreenstat_rsp_st, type, "Type"),
    PT_TEXT(pt_msg_getscreenstat_rsp_st, name, "Name"),
    PT_NUM(pt_msg_getscreenstat_rsp_st, result, "Result"),
    PT_TEXT(pt_msg_getscreenstat_rsp_st, chnl_name, "ChnlName"),
    PT_NUM(pt_msg_getscreenstat_rsp_st, chnl_no, "ChnlNo"),
    PT_NUM(pt_msg_getscreenstat_rsp_st, level, "Level"),
};
const pt_fields pt_msg_getscreenstat_rsp_st_fields = pt_make_fields(kMsgGetscreenstatRspSt);

// full_screen_info is a single embedded state placed by its offset, while states is the counted
// list, and count does not include the embedded one. The table puts no condition on the group, so
// is_full_screen is the value to look at before using it.
constexpr pt_field kMsgGetscreenstatRsp[] = {
    PT_NUM(pt_msg_getscreenstat_rsp, div_id, "DivID"),
    PT_NUM(pt_msg_getscreenstat_rsp, is_locked, "IsLocked"),
    PT_NUM(pt_msg_getscreenstat_rsp, is_full_screen, "IsFullScreen"),
    PT_GROUP("FullScreenInfo", offsetof(pt_msg_getscreenstat_rsp, full_screen_info),
             pt_msg_getscreenstat_rsp_st_fields),
    PT_NUM(pt_msg_getscreenstat_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getscreenstat_rsp, states, count, "States", "St",
                    pt_msg_getscreenstat_rsp_st_fields),
};

// Reuses the entry table of the screen state answer, which is right only while states is an array
// of pt_msg_getscreenstat_rsp_st, since the table's offsets belong to that struct. A single count
// governs the whole list, and keep_other follows it as an ordinary field.
constexpr pt_field kMsgTvwplaynotify[] = {
    PT_NUM(pt_msg_tvwplaynotify, tw_id, "TwID"),
    PT_NUM(pt_msg_tvwplaynotify, scr_id, "ScrID"),
    PT_NUM(pt_msg_tvwplaynotify, div_id, "DivID"),
    PT_NUM(pt_msg_tvwplaynotify, count, "Count"),
    PT_COUNTED_LIST(pt_msg_tvwplaynotify, states, count, "States", "St",
                    pt_msg_getscreenstat_rsp_st_fields),
    PT_NUM(pt_msg_tvwplaynotify, keep_other, "KeepOther"),
};

// Switching the layout takes DivID, while entering full screen just below takes DivNo. The two
// tables look almost alike, so check the member when copying one.
constexpr pt_field kMsgChangedivmode[] = {
    PT_NUM(pt_msg_changedivmode, scr_id, "ScrID"),
    PT_NUM(pt_msg_changedivmode, div_id, "DivID"),
};

constexpr pt_field kMsgEnterfullmode[] = {
    PT_NUM(pt_msg_enterfullmode, scr_id, "ScrID"),
    PT_NUM(pt_msg_enterfullmode, div_no, "DivNo"),
};

// Carries both DivID and DivNo, followed by the channel to show there. kMsgPlaytour addresses its
// target with the same three leading fields.
constexpr pt_field kMsgTvwstepplay[] = {
    PT_NUM(pt_msg_tvwstepplay, scr_id, "ScrID"),
    PT_NUM(pt_msg_tvwstepplay, div_id, "DivID"),
    PT_NUM(pt_msg_tvwstepplay, div_no, "DivNo"),
    PT_TEXT(pt_msg_tvwstepplay, channel_id, "ChannelID"),
    PT_NUM(pt_msg_tvwstepplay, level, "Level"),
};

constexpr pt_field kMsgModtour[] = {
    PT_NUM(pt_msg_modtour, tour_id, "TourID"),
    PT_TEXT(pt_msg_modtour, name, "Name"),
};

// Matches kMsgModtour field for field but reads from the list entry struct, so both need the
// change when a tour gains a property.
constexpr pt_field kMsgGettoursRspTour[] = {
    PT_NUM(pt_msg_gettours_rsp_tour, tour_id, "TourID"),
    PT_TEXT(pt_msg_gettours_rsp_tour, name, "Name"),
};
const pt_fields pt_msg_gettours_rsp_tour_fields = pt_make_fields(kMsgGettoursRspTour);

constexpr pt_field kMsgGettoursRsp[] = {
    PT_NUM(pt_msg_gettours_rsp, total, "Total"),
    PT_NUM(pt_msg_gettours_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_gettours_rsp, tours, count, "Tours", "Tour",
                    pt_msg_gettours_rsp_tour_fields),
};

// Steps are paged within one tour. The tour list answer above gives only the number and name, so
// the steps have to be asked for separately.
constexpr pt_field kMsgGettourcfgReq[] = {
    PT_NUM(pt_msg_gettourcfg_req, tour_id, "TourID"),
    PT_NUM(pt_msg_gettourcfg_req, start_row, "StartRow"),
    PT_NUM(pt_msg_gettourcfg_req, page_size, "PageSize"),
};

// Each step repeats its tour_id, even in kMsgSettourcfg, where the message already has one at the
// top. Fill both with the same value when building such a message.
constexpr pt_field kMsgGettourcfgRspStep[] = {
    PT_NUM(pt_msg_gettourcfg_rsp_step, tour_id, "TourID"),
    PT_NUM(pt_msg_gettourcfg_rsp_step, step_no, "StepNo"),
    PT_TEXT(pt_msg_gettourcfg_rsp_step, chnl_name, "ChnlName"),
    PT_TEXT(pt_msg_gettourcfg_rsp_step, channel_id, "ChannelID"),
    PT_NUM(pt_msg_gettourcfg_rsp_step, level, "Level"),
    PT_NUM(pt_msg_gettourcfg_rsp_step, interval, "Interval"),
};
// Shared by the answer that reads a tour and the message that writes one, so steps have the same
// form in both directions.
const pt_fields pt_msg_gettourcfg_rsp_step_fields = pt_make_fields(kMsgGettourcfgRspStep);

constexpr pt_field kMsgGettourcfgRsp[] = {
    PT_NUM(pt_msg_gettourcfg_rsp, total, "Total"),
    PT_NUM(pt_msg_gettourcfg_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_gettourcfg_rsp, steps, count, "Steps", "Step",
                    pt_msg_gettourcfg_rsp_step_fields),
};

// Writing is paged as well: total is the length of the whole tour and count the number of steps in
// this message. For example, total 10 with count 3 leaves seven steps for other messages, and
// start_row tells where these three belong.
constexpr pt_field kMsgSettourcfg[] = {
    PT_NUM(pt_msg_settourcfg, tour_id, "TourID"),
    PT_NUM(pt_msg_settourcfg, total, "Total"),
    PT_NUM(pt_msg_settourcfg, start_row, "StartRow"),
    PT_NUM(pt_msg_settourcfg, count, "Count"),
    PT_COUNTED_LIST(pt_msg_settourcfg, steps, count, "Steps", "Step",
                    pt_msg_gettourcfg_rsp_step_fields),
};

// The target is given as in kMsgTvwstepplay, but tour_id takes the place of the channel and level,
// because the steps of the tour supply those.
constexpr pt_field kMsgPlaytour[] = {
    PT_NUM(pt_msg_playtour, scr_id, "ScrID"),
    PT_NUM(pt_msg_playtour, div_id, "DivID"),
    PT_NUM(pt_msg_playtour, div_no, "DivNo"),
    PT_NUM(pt_msg_playtour, tour_id, "TourID"),
};

// The new group is tied to a wall by tw_id. It has no identifier here, while the modify table that
// follows needs one.
constexpr pt_field kMsgAddgroupReq[] = {
    PT_TEXT(pt_msg_addgroup_req, group_name, "GroupName"),
    PT_NUM(pt_msg_addgroup_req, tw_id, "TwID"),
};

// Carries the wall's name as well as its number, in the same form as a group entry in the list
// answer, so a listed group can be edited and sent back member by member.
constexpr pt_field kMsgModgroup[] = {
    PT_NUM(pt_msg_modgroup, group_id, "GroupID"),
    PT_TEXT(pt_msg_modgroup, group_name, "GroupName"),
    PT_NUM(pt_msg_modgroup, tw_id, "TwID"),
    PT_TEXT(pt_msg_modgroup, tw_name, "TwName"),
};

constexpr pt_field kMsgGetgroupsRspGroup[] = {
    PT_NUM(pt_msg_getgroups_rsp_group, group_id, "GroupID"),
    PT_TEXT(pt_msg_getgroups_rsp_group, group_name, "GroupName"),
    PT_NUM(pt_msg_getgroups_rsp_group, tw_id, "TwID"),
    PT_TEXT(pt_msg_getgroups_rsp_group, tw_name, "TwName"),
};
const pt_fields pt_msg_getgroups_rsp_group_fields = pt_make_fields(kMsgGetgroupsRspGroup);

constexpr pt_field kMsgGetgroupsRsp[] = {
    PT_NUM(pt_msg_getgroups_rsp, total, "Total"),
    PT_NUM(pt_msg_getgroups_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getgroups_rsp, groups, count, "Groups", "Group",
                    pt_msg_getgroups_rsp_group_fields),
};

constexpr pt_field kMsgGetgroupscrsReq[] = {
    PT_NUM(pt_msg_getgroupscrs_req, group_id, "GroupID"),
    PT_NUM(pt_msg_getgroupscrs_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getgroupscrs_req, page_size, "PageSize"),
};

// A reduced form of the screen entry in kMsgGetscreensRspScr: position, size and channel name
// remain, while the device details and the online flag are left out.
constexpr pt_field kMsgGetgroupscrsRspScr[] = {
    PT_NUM(pt_msg_getgroupscrs_rsp_scr, id, "ID"),
    PT_NUM(pt_msg_getgroupscrs_rsp_scr, x, "X"),
    PT_NUM(pt_msg_getgroupscrs_rsp_scr, y, "Y"),
    PT_NUM(pt_msg_getgroupscrs_rsp_scr, length, "Length"),
    PT_NUM(pt_msg_getgroupscrs_rsp_scr, width, "Width"),
    PT_TEXT(pt_msg_getgroupscrs_rsp_scr, chnl_name, "ChnlName"),
};
const pt_fields pt_msg_getgroupscrs_rsp_scr_fields = pt_make_fields(kMsgGetgroupscrsRspScr);

constexpr pt_field kMsgGetgroupscrsRsp[] = {
    PT_NUM(pt_msg_getgroupscrs_rsp, total, "Total"),
    PT_NUM(pt_msg_getgroupscrs_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getgroupscrs_rsp, scrs, count, "Scrs", "Scr",
                    pt_msg_getgroupscrs_rsp_scr_fields),
};

// Refers to an existing screen by number. Nothing about its position is sent, so the link between
// group and screen is the whole content.
constexpr pt_field kMsgAddgroupscr[] = {
    PT_NUM(pt_msg_addgroupscr, group_id, "GroupID"),
    PT_NUM(pt_msg_addgroupscr, scr_id, "ScrID"),
};

// A new step is addressed by its group. The modify table below is addressed by step_id alone, so a
// step number has to identify a step without its group.
constexpr pt_field kMsgAddgroupstep[] = {
    PT_NUM(pt_msg_addgroupstep, group_id, "GroupID"),
    PT_NUM(pt_msg_addgroupstep, interval, "Interval"),
};

constexpr pt_field kMsgModgroupstep[] = {
    PT_NUM(pt_msg_modgroupstep, step_id, "StepID"),
    PT_NUM(pt_msg_modgroupstep, interval, "Interval"),
};

// A step entry holds only its number and interval. What each screen shows during the step is
// fetched through the step info request.
constexpr pt_field kMsgGetgroupstepsRspStep[] = {
    PT_NUM(pt_msg_getgroupsteps_rsp_step, step_id, "StepID"),
    PT_NUM(pt_msg_getgroupsteps_rsp_step, interval, "Interval"),
};
const pt_fields pt_msg_getgroupsteps_rsp_step_fields = pt_make_fields(kMsgGetgroupstepsRspStep);

constexpr pt_field kMsgGetgroupstepsRsp[] = {
    PT_NUM(pt_msg_getgroupsteps_rsp, total, "Total"),
    PT_NUM(pt_msg_getgroupsteps_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getgroupsteps_rsp, steps, count, "Steps", "Step",
                    pt_msg_getgroupsteps_rsp_step_fields),
};

// Needs both the step and the screen, so the content of one step is read screen by screen, with
// paging inside each screen.
constexpr pt_field kMsgGetgroupstepinfoReq[] = {
    PT_NUM(pt_msg_getgroupstepinfo_req, step_id, "StepID"),
    PT_NUM(pt_msg_getgroupstepinfo_req, scr_id, "ScrID"),
    PT_NUM(pt_msg_getgroupstepinfo_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getgroupstepinfo_req, page_size, "PageSize"),
};

// Each entry repeats the step and screen it belongs to, so entries remain usable after pages for
// different screens are merged. DivID and DivNo are both present.
constexpr pt_field kMsgGetgroupstepinfoRspDiv[] = {
    PT_NUM(pt_msg_getgroupstepinfo_rsp_div, step_id, "StepID"),
    PT_NUM(pt_msg_getgroupstepinfo_rsp_div, scr_id, "ScrID"),
    PT_NUM(pt_msg_getgroupstepinfo_rsp_div, div_id, "DivID"),
    PT_NUM(pt_msg_getgroupstepinfo_rsp_div, div_no, "DivNo"),
    PT_NUM(pt_msg_getgroupstepinfo_rsp_div, level, "Level"),
    PT_TEXT(pt_msg_getgroupstepinfo_rsp_div, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getgroupstepinfo_rsp_div, channel_name, "ChannelName"),
    PT_TEXT(pt_msg_getgroupstepinfo_rsp_div, dev_id, "DevID"),
    PT_TEXT(pt_msg_getgroupstepinfo_rsp_div, dev_name, "DevName"),
};
const pt_fields pt_msg_getgroupstepinfo_rsp_div_fields = pt_make_fields(kMsgGetgroupstepinfoRspDiv);

constexpr pt_field kMsgGetgroupstepinfoRsp[] = {
    PT_NUM(pt_msg_getgroupstepinfo_rsp, total, "Total"),
    PT_NUM(pt_msg_getgroupstepinfo_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getgroupstepinfo_rsp, divs, count, "Divs", "Div",
                    pt_msg_getgroupstepinfo_rsp_div_fields),
};

// Adds one channel at one position. No level is carried here; kMsgModgroupstepinfo is the table
// that has it.
constexpr pt_field kMsgAddgroupstepinfo[] = {
    PT_NUM(pt_msg_addgroupstepinfo, step_id, "StepID"),
    PT_NUM(pt_msg_addgroupstepinfo, scr_id, "ScrID"),
    PT_NUM(pt_msg_addgroupstepinfo, div_id, "DivID"),
    PT_NUM(pt_msg_addgroupstepinfo, div_no, "DivNo"),
    PT_TEXT(pt_msg_addgroupstepinfo, channel_id, "ChannelID"),
};

// Step, screen and DivNo together point at one entry. DivID is not part of that key, and the
// modify table below uses the same three fields.
constexpr pt_field kMsgDelgroupstepinfo[] = {
    PT_NUM(pt_msg_delgroupstepinfo, step_id, "StepID"),
    PT_NUM(pt_msg_delgroupstepinfo, scr_id, "ScrID"),
    PT_NUM(pt_msg_delgroupstepinfo, div_no, "DivNo"),
};

// level is the only value beyond the key, so this message cannot move an entry or give it another
// channel.
constexpr pt_field kMsgModgroupstepinfo[] = {
    PT_NUM(pt_msg_modgroupstepinfo, step_id, "StepID"),
    PT_NUM(pt_msg_modgroupstepinfo, scr_id, "ScrID"),
    PT_NUM(pt_msg_modgroupstepinfo, div_no, "DivNo"),
    PT_NUM(pt_msg_modgroupstepinfo, level, "Level"),
};

// Without a DivNo this addresses everything the step has on the screen, where kMsgDelgroupstepinfo
// addresses one position.
constexpr pt_field kMsgClsgroupstepinfo[] = {
    PT_NUM(pt_msg_clsgroupstepinfo, step_id, "StepID"),
    PT_NUM(pt_msg_clsgroupstepinfo, scr_id, "ScrID"),
};

// Two entries share each source line here, so read across before adding a field. It matches
// kMsgAddscreenReq except that the screen's own id takes the place of tw_id, which means the wall
// cannot be changed with it.
constexpr pt_field kMsgModscreen[] = {
    PT_NUM(pt_msg_modscreen, id, "ID"),         PT_TEXT(pt_msg_modscreen, channel_id, "ChannelID"),
    PT_NUM(pt_msg_modscreen, x, "X"),           PT_NUM(pt_msg_modscreen, y, "Y"),
    PT_NUM(pt_msg_modscreen, length, "Length"), PT_NUM(pt_msg_modscreen, width, "Width"),
};

// Struct and table are separate arguments, and neither name is derived from the other. Keep them
// paired, because a table's offsets fit only the struct it was written for. Entry tables have no
// line here, as they are reached through the messages that list them.
PT_CODEC(msg_modtvwall, PT_PLATFORM, pt_msg_modtvwall, kMsgModtvwall);
PT_CODEC(msg_gettvwalls_rsp, PT_PLATFORM, pt_msg_gettvwalls_rsp, kMsgGettvwallsRsp);
PT_CODEC(msg_addscreen_req, PT_PLATFORM, pt_msg_addscreen_req, kMsgAddscreenReq);
PT_CODEC(msg_getscreens_req, PT_PLATFORM, pt_msg_getscreens_req, kMsgGetscreensReq);
PT_CODEC(msg_getscreens_rsp, PT_PLATFORM, pt_msg_getscreens_rsp, kMsgGetscreensRsp);
PT_CODEC(msg_getdisdev_rsp, PT_PLATFORM, pt_msg_getdisdev_rsp, kMsgGetdisdevRsp);
PT_CODEC(msg_getdivs_rsp, PT_PLATFORM, pt_msg_getdivs_rsp, kMsgGetdivsRsp);
PT_CODEC(msg_stoptvwdiv, PT_PLATFORM, pt_msg_stoptvwdiv, kMsgStoptvwdiv);
PT_CODEC(msg_getroletourgroups_req, PT_PLATFORM, pt_msg_getroletourgroups_req,
         kMsgGetroletourgroupsReq);
PT_CODEC(msg_addroletourgroup, PT_PLATFORM, pt_msg_addroletourgroup, kMsgAddroletourgroup);
PT_CODEC(msg_getroletourgroups_rsp, PT_PLATFORM, pt_msg_getroletourgroups_rsp,
         kMsgGetroletourgroupsRsp);
PT_CODEC(msg_getusertourgroups_req, PT_PLATFORM, pt_msg_getusertourgroups_req,
         kMsgGetusertourgroupsReq);
PT_CODEC(msg_getusertourgroups_rsp, PT_PLATFORM, pt_msg_getusertourgroups_rsp,
         kMsgGetusertourgroupsRsp);
PT_CODEC(msg_getscreenstat_req, PT_PLATFORM, pt_msg_getscreenstat_req, kMsgGetscreenstatReq);
PT_CODEC(msg_getscreenstat_rsp, PT_PLATFORM, pt_msg_getscreenstat_rsp, kMsgGetscreenstatRsp);
// Only the outer struct and table are named on this line, although the list inside depends on the
// entry table of the screen state answer. A change to that entry table therefore affects this
// codec without any edit here.
PT_CODEC(msg_tvwplaynotify, PT_PLATFORM, pt_msg_tvwplaynotify, kMsgTvwplaynotify);
PT_CODEC(msg_changedivmode, PT_PLATFORM, pt_msg_changedivmode, kMsgChangedivmode);
PT_CODEC(msg_enterfullmode, PT_PLATFORM, pt_msg_enterfullmode, kMsgEnterfullmode);
PT_CODEC(msg_tvwstepplay, PT_PLATFORM, pt_msg_tvwstepplay, kMsgTvwstepplay);
PT_CODEC(msg_modtour, PT_PLATFORM, pt_msg_modtour, kMsgModtour);
PT_CODEC(msg_gettours_rsp, PT_PLATFORM, pt_msg_gettours_rsp, kMsgGettoursRsp);
PT_CODEC(msg_gettourcfg_req, PT_PLATFORM, pt_msg_gettourcfg_req, kMsgGettourcfgReq);
PT_CODEC(msg_gettourcfg_rsp, PT_PLATFORM, pt_msg_gettourcfg_rsp, kMsgGettourcfgRsp);
// Uses the step entries of msg_gettourcfg_rsp, so the two codecs stay in agreement about a step as
// long as both tables refer to the same pt_fields object.
PT_CODEC(msg_settourcfg, PT_PLATFORM, pt_msg_settourcfg, kMsgSettourcfg);
PT_CODEC(msg_playtour, PT_PLATFORM, pt_msg_playtour, kMsgPlaytour);
PT_CODEC(msg_addgroup_req, PT_PLATFORM, pt_msg_addgroup_req, kMsgAddgroupReq);
PT_CODEC(msg_modgroup, PT_PLATFORM, pt_msg_modgroup, kMsgModgroup);
PT_CODEC(msg_getgroups_rsp, PT_PLATFORM, pt_msg_getgroups_rsp, kMsgGetgroupsRsp);
PT_CODEC(msg_getgroupscrs_req, PT_PLATFORM, pt_msg_getgroupscrs_req, kMsgGetgroupscrsReq);
PT_CODEC(msg_getgroupscrs_rsp, PT_PLATFORM, pt_msg_getgroupscrs_rsp, kMsgGetgroupscrsRsp);
PT_CODEC(msg_addgroupscr, PT_PLATFORM, pt_msg_addgroupscr, kMsgAddgroupscr);
PT_CODEC(msg_addgroupstep, PT_PLATFORM, pt_msg_addgroupstep, kMsgAddgroupstep);
PT_CODEC(msg_modgroupstep, PT_PLATFORM, pt_msg_modgroupstep, kMsgModgroupstep);
PT_CODEC(msg_getgroupsteps_rsp, PT_PLATFORM, pt_msg_getgroupsteps_rsp, kMsgGetgroupstepsRsp);
PT_CODEC(msg_getgroupstepinfo_req, PT_PLATFORM, pt_msg_getgroupstepinfo_req,
         kMsgGetgroupstepinfoReq);
PT_CODEC(msg_getgroupstepinfo_rsp, PT_PLATFORM, pt_msg_getgroupstepinfo_rsp,
         kMsgGetgroupstepinfoRsp);
// The add, delete, modify and clear codecs use four different structs with overlapping leading
// fields. Pick the one that matches the operation, since the fields after step and screen differ.
PT_CODEC(msg_addgroupstepinfo, PT_PLATFORM, pt_msg_addgroupstepinfo, kMsgAddgroupstepinfo);
PT_CODEC(msg_delgroupstepinfo, PT_PLATFORM, pt_msg_delgroupstepinfo, kMsgDelgroupstepinfo);
PT_CODEC(msg_modgroupstepinfo, PT_PLATFORM, pt_msg_modgroupstepinfo, kMsgModgroupstepinfo);
PT_CODEC(msg_clsgroupstepinfo, PT_PLATFORM, pt_msg_clsgroupstepinfo, kMsgClsgroupstepinfo);
PT_CODEC(msg_modscreen, PT_PLATFORM, pt_msg_modscreen, kMsgModscreen);
