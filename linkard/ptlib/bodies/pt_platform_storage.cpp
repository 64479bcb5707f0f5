/*
 * Maps the storage message bodies, covering channels, recording policies, disks, record lists and
 * IP SAN hosts, between structs and a named document form. Members have lower-case names with
 * underscores while the document names are quoted separately, so renaming a member leaves the
 * message format alone and editing a quoted name changes it. Where a message repeats an element,
 * the element's table comes first, is wrapped in a pt_fields object, and is then named by the list
 * entry of the message table. The codec lines at the end bind message, struct and table, and no
 * state is kept between messages.
 */
#include "pt_platform_storage.h"

constexpr pt_field kMsgMssrunningmodechg[] = {
    PT_NUM(pt_msg_mssrunningmodechg, running_mode, "RunningMode"),
};

constexpr pt_field kMsgGetmsschnlsReq[] = {
    PT_TEXT(pt_msg_getmsschnls_req, mss_id, "MSSID"),
    PT_NUM(pt_msg_getmsschnls_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getmsschnls_req, page_size, "PageSize"),
};

// The getmsschnls request with ExpStr added; the other three entries have the same document names
// in both.
constexpr pt_field kMsgLookupmsschnlsReq[] = {
    PT_TEXT(pt_msg_lookupmsschnls_req, mss_id, "MSSID"),
    PT_TEXT(pt_msg_lookupmsschnls_req, exp_str, "ExpStr"),
    PT_NUM(pt_msg_lookupmsschnls_req, start_row, "StartRow"),
    PT_NUM(pt_msg_lookupmsschnls_req, page_size, "PageSize"),
};

// Describes one channel for the getmsschnls response. The mssgetchnls response uses the same Chnls
// and Chnl names for a smaller element, so the two tables are not interchangeable.
constexpr pt_field kMsgGetmsschnlsRspChnl[] = {
    PT_TEXT(pt_msg_getmsschnls_rsp_chnl, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getmsschnls_rsp_chnl, name, "Name"),
    PT_NUM(pt_msg_getmsschnls_rsp_chnl, chnl_no, "ChnlNo"),
    PT_TEXT(pt_msg_getmsschnls_rsp_chnl, dev_id, "DevID"),
    PT_TEXT(pt_msg_getmsschnls_rsp_chnl, dev_name, "DevName"),
};
// Built from the element table above, so it has to follow it. The object is const and not
// constexpr, which means the constexpr message table can refer to it but cannot read its value
// while compiling.
const pt_fields pt_msg_getmsschnls_rsp_chnl_fields = pt_make_fields(kMsgGetmsschnlsRspChnl);

// Count is sent as a number and is also the counter for chnls, so a sender has to set it to match
// the elements it filled. Total is not tied to the array.
constexpr pt_field kMsgGetmsschnlsRsp[] = {
    PT_NUM(pt_msg_getmsschnls_rsp, total, "Total"),
    PT_NUM(pt_msg_getmsschnls_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getmsschnls_rsp, chnls, count, "Chnls", "Chnl",
                    pt_msg_getmsschnls_rsp_chnl_fields),
};

// One text per channel: this list gives IDs only, and the details of a channel have their own
// request and response, mssgetchnldetail.
constexpr pt_field kMsgMssgetchnlsRspChnl[] = {
    PT_TEXT(pt_msg_mssgetchnls_rsp_chnl, channel_id, "ChannelID"),
};
const pt_fields pt_msg_mssgetchnls_rsp_chnl_fields = pt_make_fields(kMsgMssgetchnlsRspChnl);

constexpr pt_field kMsgMssgetchnlsRsp[] = {
    PT_NUM(pt_msg_mssgetchnls_rsp, total, "Total"),
    PT_NUM(pt_msg_mssgetchnls_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_mssgetchnls_rsp, chnls, count, "Chnls", "Chnl",
                    pt_msg_mssgetchnls_rsp_chnl_fields),
};

constexpr pt_field kMsgMssgetchnldetailReq[] = {
    PT_TEXT(pt_msg_mssgetchnldetail_req, mss_id, "MSSID"),
    PT_TEXT(pt_msg_mssgetchnldetail_req, channel_id, "ChannelID"),
};

// The channel ID comes back with the answer but the MSSID of the request does not. The policy is
// given by number alone, without its name.
constexpr pt_field kMsgMssgetchnldetailRsp[] = {
    PT_TEXT(pt_msg_mssgetchnldetail_rsp, channel_id, "ChannelID"),
    PT_NUM(pt_msg_mssgetchnldetail_rsp, policy_id, "PolicyID"),
    PT_NUM(pt_msg_mssgetchnldetail_rsp, s_type, "SType"),
    PT_NUM(pt_msg_mssgetchnldetail_rsp, prerec_sec, "PrerecSec"),
};

// PolicyChanged is a number beside the channel ID; the new policy itself is not part of this body.
constexpr pt_field kMsgMsschnlchg[] = {
    PT_TEXT(pt_msg_msschnlchg, channel_id, "ChannelID"),
    PT_NUM(pt_msg_msschnlchg, policy_changed, "PolicyChanged"),
};

// A reduced server element with ID and name only. It shares the MDSs and MDS names with the area
// list of the server messages, whose element has eleven entries.
constexpr pt_field kMsgMssgetallmdsRspMds[] = {
    PT_TEXT(pt_msg_mssgetallmds_rsp_mds, mds_id, "MDSID"),
    PT_TEXT(pt_msg_mssgetallmds_rsp_mds, name, "Name"),
};
const pt_fields pt_msg_mssgetallmds_rsp_mds_fields = pt_make_fields(kMsgMssgetallmdsRspMds);

constexpr pt_field kMsgMssgetallmdsRsp[] = {
    PT_NUM(pt_msg_mssgetallmds_rsp, total, "Total"),
    PT_NUM(pt_msg_mssgetallmds_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_mssgetallmds_rsp, mdss, count, "MDSs", "MDS",
                    pt_msg_mssgetallmds_rsp_mds_fields),
};

// A flat body that describes a single channel, with no list and no count.
constexpr pt_field kMsgGetmediaurlRsp[] = {
    PT_TEXT(pt_msg_getmediaurl_rsp, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getmediaurl_rsp, url, "Url"),
    PT_NUM(pt_msg_getmediaurl_rsp, chnl_no, "ChnlNo"),
    PT_TEXT(pt_msg_getmediaurl_rsp, chnl_name, "ChnlName"),
    PT_TEXT(pt_msg_getmediaurl_rsp, dec_plug, "DecPlug"),
};

// The matching response, msg_getpolicy_rsp, has a body header of its own because its schedules are
// nested, unlike the flat tables here.
constexpr pt_field kMsgGetpolicyReq[] = {
    PT_NUM(pt_msg_getpolicy_req, policy_id, "PolicyID"),
};

// A summary of a policy, without any schedule. The PolicyID found here is the one value that the
// getpolicy request takes.
constexpr pt_field kMsgGetpoliciesRspPol[] = {
    PT_NUM(pt_msg_getpolicies_rsp_pol, policy_id, "PolicyID"),
    PT_TEXT(pt_msg_getpolicies_rsp_pol, name, "Name"),
    PT_NUM(pt_msg_getpolicies_rsp_pol, type, "Type"),
};
const pt_fields pt_msg_getpolicies_rsp_pol_fields = pt_make_fields(kMsgGetpoliciesRspPol);

constexpr pt_field kMsgGetpoliciesRsp[] = {
    PT_NUM(pt_msg_getpolicies_rsp, total, "Total"),
    PT_NUM(pt_msg_getpolicies_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getpolicies_rsp, pols, count, "Pols", "Pol",
                    pt_msg_getpolicies_rsp_pol_fields),
};

// ChannelID comes before MSSID here, the reverse of the mssgetchnldetail request.
constexpr pt_field kMsgGetchnlpolicyReq[] = {
    PT_TEXT(pt_msg_getchnlpolicy_req, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_getchnlpolicy_req, mss_id, "MSSID"),
};

// Gives the policy's number, name and level but repeats neither ID of the request, so the caller
// has to know which channel it asked about.
constexpr pt_field kMsgGetchnlpolicyRsp[] = {
    PT_NUM(pt_msg_getchnlpolicy_rsp, policy_id, "PolicyID"),
    PT_TEXT(pt_msg_getchnlpolicy_rsp, name, "Name"),
    PT_NUM(pt_msg_getchnlpolicy_rsp, level, "Level"),
};

// SetAllChnl travels next to a ChannelID and does not replace it; both are entries of every such
// message. Level is the same document name that the getchnlpolicy response uses.
constexpr pt_field kMsgSetchnlpolicy[] = {
    PT_TEXT(pt_msg_setchnlpolicy, channel_id, "ChannelID"),
    PT_TEXT(pt_msg_setchnlpolicy, mss_id, "MSSID"),
    PT_NUM(pt_msg_setchnlpolicy, policy_id, "PolicyID"),
    PT_NUM(pt_msg_setchnlpolicy, level, "Level"),
    PT_NUM(pt_msg_setchnlpolicy, set_all_chnl, "SetAllChnl"),
};

// Has the same six names as the group disk element further down. They describe two distinct
// structs, so a new disk entry must be added in both tables.
constexpr pt_field kMsgGetmssidlehdsRspHd[] = {
    PT_TEXT(pt_msg_getmssidlehds_rsp_hd, hd_name, "HDName"),
    PT_NUM(pt_msg_getmssidlehds_rsp_hd, hd_id, "HDID"),
    PT_NUM(pt_msg_getmssidlehds_rsp_hd, total_size, "TotalSize"),
    PT_NUM(pt_msg_getmssidlehds_rsp_hd, used_size, "UsedSize"),
    PT_NUM(pt_msg_getmssidlehds_rsp_hd, status, "Status"),
    PT_NUM(pt_msg_getmssidlehds_rsp_hd, fs_type, "FSType"),
};
const pt_fields pt_msg_getmssidlehds_rsp_hd_fields = pt_make_fields(kMsgGetmssidlehdsRspHd);

// No Total here, unlike the channel and policy lists: Count is the only number in the body and it
// belongs to the list.
constexpr pt_field kMsgGetmssidlehdsRsp[] = {
    PT_NUM(pt_msg_getmssidlehds_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getmssidlehds_rsp, hds, count, "HDs", "HD",
                    pt_msg_getmssidlehds_rsp_hd_fields),
};

constexpr pt_field kMsgGetgrouphdsReq[] = {
    PT_TEXT(pt_msg_getgrouphds_req, mss_id, "MSSID"),
    PT_NUM(pt_msg_getgrouphds_req, group_id, "GroupID"),
};

// The order and names follow the idle disk element exactly, and only the struct named in the
// entries differs.
constexpr pt_field kMsgGetgrouphdsRspHd[] = {
    PT_TEXT(pt_msg_getgrouphds_rsp_hd, hd_name, "HDName"),
    PT_NUM(pt_msg_getgrouphds_rsp_hd, hd_id, "HDID"),
    PT_NUM(pt_msg_getgrouphds_rsp_hd, total_size, "TotalSize"),
    PT_NUM(pt_msg_getgrouphds_rsp_hd, used_size, "UsedSize"),
    PT_NUM(pt_msg_getgrouphds_rsp_hd, status, "Status"),
    PT_NUM(pt_msg_getgrouphds_rsp_hd, fs_type, "FSType"),
};
const pt_fields pt_msg_getgrouphds_rsp_hd_fields = pt_make_fields(kMsgGetgrouphdsRspHd);

// GroupID stands once at the top for the whole list, so the disk elements do not repeat it.
constexpr pt_field kMsgGetgrouphdsRsp[] = {
    PT_NUM(pt_msg_getgrouphds_rsp, group_id, "GroupID"),
    PT_NUM(pt_msg_getgrouphds_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getgrouphds_rsp, hds, count, "HDs", "HD",
                    pt_msg_getgrouphds_rsp_hd_fields),
};

// A disk is named by its numeric HDID together with the server ID; the HDName text of the disk
// lists is not sent.
constexpr pt_field kMsgAddgrouphd[] = {
    PT_TEXT(pt_msg_addgrouphd, mss_id, "MSSID"),
    PT_NUM(pt_msg_addgrouphd, group_id, "GroupID"),
    PT_NUM(pt_msg_addgrouphd, hd_id, "HDID"),
};

// Carries both the name and the number of the disk along with its server and group, so the body
// identifies the disk without reference to the request.
constexpr pt_field kMsgGethdfmtprogressRsp[] = {
    PT_TEXT(pt_msg_gethdfmtprogress_rsp, mss_id, "MSSID"),
    PT_TEXT(pt_msg_gethdfmtprogress_rsp, hd_name, "HDName"),
    PT_NUM(pt_msg_gethdfmtprogress_rsp, group_id, "GroupID"),
    PT_NUM(pt_msg_gethdfmtprogress_rsp, hd_id, "HDID"),
    PT_NUM(pt_msg_gethdfmtprogress_rsp, percent, "Percent"),
};

// SType is the same document name as in the channel detail response. AlarmType and SubType are
// separate numbers from it.
constexpr pt_field kMsgMssalarmrec[] = {
    PT_TEXT(pt_msg_mssalarmrec, channel_id, "ChannelID"),
    PT_NUM(pt_msg_mssalarmrec, s_type, "SType"),
    PT_NUM(pt_msg_mssalarmrec, time_length, "TimeLength"),
    PT_NUM(pt_msg_mssalarmrec, alarm_no, "AlarmNo"),
    PT_NUM(pt_msg_mssalarmrec, alarm_type, "AlarmType"),
    PT_NUM(pt_msg_mssalarmrec, sub_type, "SubType"),
};

// Combines the server and channel IDs, two type numbers, a begin and end pair, and the row and
// page numbers. All eight are plain entries, none of them grouped in the document.
constexpr pt_field kMsgGetrecordlistReq[] = {
    PT_TEXT(pt_msg_getrecordlist_req, mss_id, "MSSID"),
    PT_TEXT(pt_msg_getrecordlist_req, channel_id, "ChannelID"),
    PT_NUM(pt_msg_getrecordlist_req, file_type, "FileType"),
    PT_NUM(pt_msg_getrecordlist_req, rec_type, "RecType"),
    PT_NUM(pt_msg_getrecordlist_req, utc_begin, "UTCBegin"),
    PT_NUM(pt_msg_getrecordlist_req, utc_end, "UTCEnd"),
    PT_NUM(pt_msg_getrecordlist_req, start_row, "StartRow"),
    PT_NUM(pt_msg_getrecordlist_req, page_size, "PageSize"),
};

// The times of a record are named Begin and End here, without the UTC prefix that the request puts
// on its own pair.
constexpr pt_field kMsgGetrecordlistRspRec[] = {
    PT_NUM(pt_msg_getrecordlist_rsp_rec, type, "Type"),
    PT_NUM(pt_msg_getrecordlist_rsp_rec, size, "Size"),
    PT_NUM(pt_msg_getrecordlist_rsp_rec, begin, "Begin"),
    PT_NUM(pt_msg_getrecordlist_rsp_rec, end, "End"),
    PT_TEXT(pt_msg_getrecordlist_rsp_rec, property, "Property"),
};
const pt_fields pt_msg_getrecordlist_rsp_rec_fields = pt_make_fields(kMsgGetrecordlistRspRec);

constexpr pt_field kMsgGetrecordlistRsp[] = {
    PT_NUM(pt_msg_getrecordlist_rsp, total, "Total"),
    PT_NUM(pt_msg_getrecordlist_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrecordlist_rsp, records, count, "Records", "Rec",
                    pt_msg_getrecordlist_rsp_rec_fields),
};

// The request element holds only a channel ID; the state number is added in the response element.
constexpr pt_field kMsgGetrecordstateReqSt[] = {
    PT_TEXT(pt_msg_getrecordstate_req_st, channel_id, "ChannelID"),
};
const pt_fields pt_msg_getrecordstate_req_st_fields = pt_make_fields(kMsgGetrecordstateReqSt);

// The list is named State and its elements St, although in the request they carry no state value.
constexpr pt_field kMsgGetrecordstateReq[] = {
    PT_TEXT(pt_msg_getrecordstate_req, mss_id, "MSSID"),
    PT_NUM(pt_msg_getrecordstate_req, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrecordstate_req, state, count, "State", "St",
                    pt_msg_getrecordstate_req_st_fields),
};

// The name State appears at two levels of the response: outside it is the list, and inside an St
// element it is the number for one channel. Code that looks up State must know which level it is
// at.
constexpr pt_field kMsgGetrecordstateRspSt[] = {
    PT_TEXT(pt_msg_getrecordstate_rsp_st, channel_id, "ChannelID"),
    PT_NUM(pt_msg_getrecordstate_rsp_st, state, "State"),
};
const pt_fields pt_msg_getrecordstate_rsp_st_fields = pt_make_fields(kMsgGetrecordstateRspSt);

// Same shape as the request table, but the list must use the response element, otherwise the state
// numbers would be missing from the document.
constexpr pt_field kMsgGetrecordstateRsp[] = {
    PT_TEXT(pt_msg_getrecordstate_rsp, mss_id, "MSSID"),
    PT_NUM(pt_msg_getrecordstate_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getrecordstate_rsp, state, count, "State", "St",
                    pt_msg_getrecordstate_rsp_st_fields),
};

// The document name exist is all lower case, unlike the other entry names in these tables, and the
// spelling is part of the format.
constexpr pt_field kMsgTestiscsicapRsp[] = {
    PT_NUM(pt_msg_testiscsicap_rsp, exist, "exist"),
};

constexpr pt_field kMsgGetinitiatornameRsp[] = {
    PT_TEXT(pt_msg_getinitiatorname_rsp, mss_id, "MSSID"),
    PT_TEXT(pt_msg_getinitiatorname_rsp, initiator_name, "InitiatorName"),
};

constexpr pt_field kMsgGetipsanhostsRspIpsan[] = {
    PT_TEXT(pt_msg_getipsanhosts_rsp_ipsan, host_ip, "HostIP"),
    PT_NUM(pt_msg_getipsanhosts_rsp_ipsan, host_port, "HostPort"),
};
const pt_fields pt_msg_getipsanhosts_rsp_ipsan_fields = pt_make_fields(kMsgGetipsanhostsRspIpsan);

// The list name is IPSANS, in capitals throughout, where other lists add a small s, as in HDs and
// MDSs.
constexpr pt_field kMsgGetipsanhostsRsp[] = {
    PT_NUM(pt_msg_getipsanhosts_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_getipsanhosts_rsp, ipsans, count, "IPSANS", "IPSAN",
                    pt_msg_getipsanhosts_rsp_ipsan_fields),
};

constexpr pt_field kMsgAddipsanhost[] = {
    PT_TEXT(pt_msg_addipsanhost, mss_id, "MSSID"),
    PT_TEXT(pt_msg_addipsanhost, host_ip, "HostIP"),
    PT_NUM(pt_msg_addipsanhost, host_port, "HostPort"),
};

// HostPort is absent, so a deletion names the host by address alone even though adding it takes a
// port.
constexpr pt_field kMsgDelipsanhost[] = {
    PT_TEXT(pt_msg_delipsanhost, mss_id, "MSSID"),
    PT_TEXT(pt_msg_delipsanhost, host_ip, "HostIP"),
};

constexpr pt_field kMsgGethosttargetsRspTarget[] = {
    PT_TEXT(pt_msg_gethosttargets_rsp_target, target_name, "TargetName"),
    PT_NUM(pt_msg_gethosttargets_rsp_target, state, "State"),
};
const pt_fields pt_msg_gethosttargets_rsp_target_fields =
    pt_make_fields(kMsgGethosttargetsRspTarget);

// The element name target starts with a small letter while its list is Targets. Changing either
// spelling changes the document.
constexpr pt_field kMsgGethosttargetsRsp[] = {
    PT_NUM(pt_msg_gethosttargets_rsp, count, "Count"),
    PT_COUNTED_LIST(pt_msg_gethosttargets_rsp, targets, count, "Targets", "target",
                    pt_msg_gethosttargets_rsp_target_fields),
};

// Disable is a number inside the body, set beside the host address and target name that identify
// the target. As in delipsanhost, no port is included.
constexpr pt_field kMsgDisabletarget[] = {
    PT_TEXT(pt_msg_disabletarget, mss_id, "MSSID"),
    PT_NUM(pt_msg_disabletarget, disable, "Disable"),
    PT_TEXT(pt_msg_disabletarget, host_ip, "HostIP"),
    PT_TEXT(pt_msg_disabletarget, target_name, "TargetName"),
};

// A codec line takes the struct and the message table built from it; a table for another struct
// would describe the wrong members. Element tables do not appear here, as they are reached through
// the lists.
PT_CODEC(msg_mssrunningmodechg, PT_PLATFORM, pt_msg_mssrunningmodechg, kMsgMssrunningmodechg);
PT_CODEC(msg_getmsschnls_req, PT_PLATFORM, pt_msg_getmsschnls_req, kMsgGetmsschnlsReq);
PT_CODEC(msg_lookupmsschnls_req, PT_PLATFORM, pt_msg_lookupmsschnls_req, kMsgLookupmsschnlsReq);
PT_CODEC(msg_getmsschnls_rsp, PT_PLATFORM, pt_msg_getmsschnls_rsp, kMsgGetmsschnlsRsp);
// Needs its own struct and table although the name differs from the line above only in word order;
// the elements of the two lists are not alike.
PT_CODEC(msg_mssgetchnls_rsp, PT_PLATFORM, pt_msg_mssgetchnls_rsp, kMsgMssgetchnlsRsp);
PT_CODEC(msg_mssgetchnldetail_req, PT_PLATFORM, pt_msg_mssgetchnldetail_req,
         kMsgMssgetchnldetailReq);
PT_CODEC(msg_mssgetchnldetail_rsp, PT_PLATFORM, pt_msg_mssgetchnldetail_rsp,
         kMsgMssgetchnldetailRsp);
PT_CODEC(msg_msschnlchg, PT_PLATFORM, pt_msg_msschnlchg, kMsgMsschnlchg);
PT_CODEC(msg_mssgetallmds_rsp, PT_PLATFORM, pt_msg_mssgetallmds_rsp, kMsgMssgetallmdsRsp);
// DecPlug, Url: data only, carried for the caller; nothing named here is opened or loaded.
PT_CODEC(msg_getmediaurl_rsp, PT_PLATFORM, pt_msg_getmediaurl_rsp, kMsgGetmediaurlRsp);
PT_CODEC(msg_getpolicy_req, PT_PLATFORM, pt_msg_getpolicy_req, kMsgGetpolicyReq);
PT_CODEC(msg_getpolicies_rsp, PT_PLATFORM, pt_msg_getpolicies_rsp, kMsgGetpoliciesRsp);
PT_CODEC(msg_getchnlpolicy_req, PT_PLATFORM, pt_msg_getchnlpolicy_req, kMsgGetchnlpolicyReq);
PT_CODEC(msg_getchnlpolicy_rsp, PT_PLATFORM, pt_msg_getchnlpolicy_rsp, kMsgGetchnlpolicyRsp);
PT_CODEC(msg_setchnlpolicy, PT_PLATFORM, pt_msg_setchnlpolicy, kMsgSetchnlpolicy);
// Idle and group disks are bound separately because their bodies differ: the group response begins
// with GroupID.
PT_CODEC(msg_getmssidlehds_rsp, PT_PLATFORM, pt_msg_getmssidlehds_rsp, kMsgGetmssidlehdsRsp);
PT_CODEC(msg_getgrouphds_req, PT_PLATFORM, pt_msg_getgrouphds_req, kMsgGetgrouphdsReq);
PT_CODEC(msg_getgrouphds_rsp, PT_PLATFORM, pt_msg_getgrouphds_rsp, kMsgGetgrouphdsRsp);
PT_CODEC(msg_addgrouphd, PT_PLATFORM, pt_msg_addgrouphd, kMsgAddgrouphd);
PT_CODEC(msg_gethdfmtprogress_rsp, PT_PLATFORM, pt_msg_gethdfmtprogress_rsp,
         kMsgGethdfmtprogressRsp);
PT_CODEC(msg_mssalarmrec, PT_PLATFORM, pt_msg_mssalarmrec, kMsgMssalarmrec);
PT_CODEC(msg_getrecordlist_req, PT_PLATFORM, pt_msg_getrecordlist_req, kMsgGetrecordlistReq);
PT_CODEC(msg_getrecordlist_rsp, PT_PLATFORM, pt_msg_getrecordlist_rsp, kMsgGetrecordlistRsp);
// The request has a list as well as the response, so the caller fills both Count and the St
// elements before sending.
PT_CODEC(msg_getrecordstate_req, PT_PLATFORM, pt_msg_getrecordstate_req, kMsgGetrecordstateReq);
PT_CODEC(msg_getrecordstate_rsp, PT_PLATFORM, pt_msg_getrecordstate_rsp, kMsgGetrecordstateRsp);
PT_CODEC(msg_testiscsicap_rsp, PT_PLATFORM, pt_msg_testiscsicap_rsp, kMsgTestiscsicapRsp);
PT_CODEC(msg_getinitiatorname_rsp, PT_PLATFORM, pt_msg_getinitiatorname_rsp,
         kMsgGetinitiatornameRsp);
PT_CODEC(msg_getipsanhosts_rsp, PT_PLATFORM, pt_msg_getipsanhosts_rsp, kMsgGetipsanhostsRsp);
PT_CODEC(msg_addipsanhost, PT_PLATFORM, pt_msg_addipsanhost, kMsgAddipsanhost);
PT_CODEC(msg_delipsanhost, PT_PLATFORM, pt_msg_delipsanhost, kMsgDelipsanhost);
PT_CODEC(msg_gethosttargets_rsp, PT_PLATFORM, pt_msg_gethosttargets_rsp, kMsgGethosttargetsRsp);
PT_CODEC(msg_disabletarget, PT_PLATFORM, pt_msg_disabletarget, kMsgDisabletarget);
