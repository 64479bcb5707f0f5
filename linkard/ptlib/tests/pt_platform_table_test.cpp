// The platform message table, ids 200 to 468: every row with its name, id,
// kind, the codec and record size of each side. A row marked pending waits
// for its body codecs and must not be registered yet; once its codecs land
// and the row is added to tables/platform_msgs.def, its mark is dropped here.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "pt_registry.h"

namespace {

// One expected registration, seen from both directions of the exchange: the request's codec and
// record size, then the answer's. The strings are compared by content with what the registry
// holds, so a row restates a registration independently and doesn't depend on how it was built.
// Rows are filled by position, which means swapping the two sizes or the two stems still compiles
// and shows up only as a failing comparison. A new field has to be added to each row in the same
// place.
struct PlatformRow {
    // Full message name including the kind prefix, "POST_", because the lookup by name takes the
    // whole name. The handler's stored name must match it character for character.
    const char* name;
    // Must be unique within the table, and is looked up together with PT_POST since the registry's
    // key is the pair of id and kind. The rows run from 200 to 468, the bounds of the sweep at the
    // end of the first test, so a row with an id outside them would be counted as registered but
    // not found there.
    int32_t id;
    // Stem of the request's codec. The suffix doesn't tell the side: codecs are shared, and
    // POST_MSG_ADDAREA takes "msg_getarea_rsp" as its request and "msg_getarea_req" as its answer.
    // Copy the stem from the registration instead of deriving it from the message name.
    const char* req;
    // Size of the request's record, 0 when the side is "platform_header". That 0 is a filler which
    // is not compared. A stem that serves several messages needs its size changed in each row that
    // uses it: msg_getareadev_rsp, for example, stands with 38152 in the rows 289, 299, 309 and
    // 310.
    uint32_t req_size;
    // Stem of the answer's codec, under the same rules as the request's. A message whose answer
    // brings back no record has "platform_header" here, as POST_MSG_USERLOGOUT does.
    const char* rsp;
    // Size of the answer's record, again 0 and not compared for a header-only side. Sizes change
    // with the record's layout, so widening a field in a shared record makes each row that names
    // its stem fail.
    uint32_t rsp_size;
    // Turns the row's meaning round: when true, the test demands that neither lookup finds the
    // message, and the codec columns are not checked. The id still counts toward the table's total
    // of 265.
    bool pending;
};

// In registration order (POST_MSG_LOOKUPAGWDEVS, 364, is registered between
// 310 and 311). "platform_header" marks a side that carries the header only.
const PlatformRow kRows[] = {
    {"POST_MSG_GETLOGINSERVER", 200, "msg_getloginserver_req", 160, "msg_getloginserver_rsp", 132,
     false},
    {"POST_MSG_USERLOGIN", 201, "msg_userlogin_req", 80, "msg_userlogin_rsp", 44, false},
    {"POST_MSG_USERLOGOUT", 202, "msg_userlogout", 4, "platform_header", 0, false},
    {"POST_MSG_USERKEEPALIVE", 203, "platform_header", 0, "param_systemtime", 36, false},
    {"POST_MSG_GETNEXTID", 204, "msg_getnextid_req", 28, "msg_getnextid_rsp", 36, false},
    {"POST_MSG_SYSMESSAGE", 205, "msg_sysmessage", 144, "platform_header", 0, false},
    {"POST_MSG_ALMMESSAGE", 206, "msg_almmessage", 200, "platform_header", 0, false},
    {"POST_MSG_GETUSEROPLOG", 207, "msg_getuseroplog_req", 48, "msg_getuseroplog_rsp", 11272,
     false},
    {"POST_MSG_GETRECOVERYHOST", 208, "platform_header", 0, "msg_getrecoveryhost", 204, false},
    {"POST_MSG_SYSDBBACKUP", 209, "platform_header", 0, "msg_sysdbbackup", 268, false},
    {"POST_MSG_SYSDBRECOVERY", 210, "msg_sysdbrecovery", 64, "platform_header", 0, false},
    {"POST_MSG_RESOURCEUPDATED", 211, "msg_resourceupdated", 4, "platform_header", 0, false},
    {"POST_MSG_SYSTEMAUDIT", 213, "platform_header", 0, "msg_systemaudit", 20, false},
    {"POST_MSG_GETSYSUPDATEPATH", 214, "platform_header", 0, "msg_getsysupdatepath", 1024, false},
    {"POST_MSG_SYSTEMUPDATE", 215, "msg_sysdbrecovery", 64, "platform_header", 0, false},
    {"POST_MSG_GETMACHINEINFO", 216, "platform_header", 0, "msg_getmachineinfo", 1804, false},
    {"POST_MSG_GETRTIINFO", 217, "platform_header", 0, "msg_getrtiinfo", 840, false},
    {"POST_MSG_GETUNIQUEFILE", 219, "msg_getuniquefile_req", 4, "msg_sysdbrecovery", 64, false},
    {"POST_MSG_CHECKEXIST", 221, "msg_checkexist_req", 36, "msg_checkexist_rsp", 4, false},
    {"POST_MSG_GETVERCODE", 222, "msg_getvercode", 32, "platform_header", 0, false},
    {"POST_MSG_CHECKVERCODE", 223, "msg_checkvercode", 36, "platform_header", 0, false},
    {"POST_MSG_GETUSERVERCODE", 224, "msg_getuservercode", 36, "platform_header", 0, false},
    {"POST_MSG_REGISTERUSER", 225, "msg_registeruser", 144, "platform_header", 0, false},
    {"POST_MSG_UPDATEUSER", 226, "msg_updateuser", 176, "platform_header", 0, false},
    {"POST_MSG_MODPASSWD", 227, "msg_modpasswd", 76, "platform_header", 0, false},
    {"POST_MSG_ADDUSERDEV", 228, "msg_adduserdev", 96, "msg_adduserdev", 96, false},
    {"POST_MSG_DELUSERDEV", 229, "msg_deluserdev_req", 64, "msg_adduserdev", 96, false},
    {"POST_MSG_MODDEVNAME", 230, "msg_moddevname", 64, "platform_header", 0, false},
    {"POST_MSG_UPDATEDEV", 231, "msg_updatedev", 64, "platform_header", 0, false},
    {"POST_MSG_GETP2PSERVER", 232, "platform_header", 0, "msg_getp2pserver", 284, false},
    {"POST_MSG_GETDEVCONNTYPE", 233, "msg_getdevconntype_req", 24, "msg_getdevconntype_rsp", 4,
     false},
    {"POST_MSG_GETDEVP2PCFG", 234, "msg_getdevconntype_req", 24, "msg_getdevp2pcfg_rsp", 36, false},
    {"POST_MSG_GETSERVICES", 235, "platform_header", 0, "msg_getservices", 100, false},
    {"POST_MSG_CTRLSERVICES", 236, "msg_ctrlservices", 8, "platform_header", 0, false},
    {"POST_MSG_CTRLMACHINE", 237, "msg_ctrlmachine", 4, "platform_header", 0, false},
    {"POST_MSG_GETNWIFS", 238, "platform_header", 0, "msg_getnwifs", 516, false},
    {"POST_MSG_CTRLIF", 239, "msg_ctrlif", 20, "platform_header", 0, false},
    {"POST_MSG_GETIFIP", 240, "msg_getifip_req", 16, "msg_getifip_rsp", 208, false},
    {"POST_MSG_SETIFIP", 241, "msg_getifip_rsp", 208, "platform_header", 0, false},
    {"POST_MSG_GETIFEXIPS", 242, "msg_getifip_req", 16, "msg_getifexips_rsp", 1284, false},
    {"POST_MSG_ADDEXIFIP", 243, "msg_addexifip", 160, "platform_header", 0, false},
    {"POST_MSG_DELEXIFIP", 244, "msg_delexifip", 16, "platform_header", 0, false},
    {"POST_MSG_ADDBONDING", 245, "msg_addbonding", 344, "platform_header", 0, false},
    {"POST_MSG_DELBONDING", 246, "msg_getifip_req", 16, "platform_header", 0, false},
    {"POST_MSG_GETWANIP", 247, "platform_header", 0, "msg_getwanip", 128, false},
    {"POST_MSG_SETWANIP", 248, "msg_getwanip", 128, "platform_header", 0, false},
    {"POST_MSG_GETCMSCFG", 249, "platform_header", 0, "msg_getcmscfg", 172, false},
    {"POST_MSG_SETCMSCFG", 250, "msg_getcmscfg", 172, "platform_header", 0, false},
    {"POST_MSG_GETMDSCFG", 251, "platform_header", 0, "msg_getmdscfg", 24, false},
    {"POST_MSG_SETMDSCFG", 252, "msg_getmdscfg", 24, "platform_header", 0, false},
    {"POST_MSG_GETMSSCFG", 253, "platform_header", 0, "msg_getmsscfg", 28, false},
    {"POST_MSG_SETMSSCFG", 254, "msg_getmsscfg", 28, "platform_header", 0, false},
    {"POST_MSG_GETAGWCFG", 255, "platform_header", 0, "msg_getagwcfg", 24, false},
    {"POST_MSG_SETAGWCFG", 256, "msg_getagwcfg", 24, "platform_header", 0, false},
    {"POST_MSG_GETCMSIP", 257, "platform_header", 0, "msg_getcmsip", 1412, false},
    {"POST_MSG_GETROOTAREA", 258, "platform_header", 0, "msg_getrootarea", 136, false},
    {"POST_MSG_GETCHILDAREA", 259, "msg_getchildarea_req", 32, "msg_getchildarea_rsp", 8712, false},
    {"POST_MSG_GETAREA", 260, "msg_getarea_req", 24, "msg_getarea_rsp", 248, false},
    {"POST_MSG_ADDAREA", 261, "msg_getarea_rsp", 248, "msg_getarea_req", 24, false},
    {"POST_MSG_DELAREA", 262, "msg_getarea_req", 24, "platform_header", 0, false},
    {"POST_MSG_MODAREA", 263, "msg_getarea_rsp", 248, "platform_header", 0, false},
    {"POST_MSG_GETROLES", 264, "msg_getroles_req", 8, "msg_getroles_rsp", 3080, false},
    {"POST_MSG_ADDROLE", 265, "msg_addrole_req", 44, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELROLE", 266, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODROLE", 267, "msg_modrole", 48, "platform_header", 0, false},
    {"POST_MSG_GETROLEPERM", 268, "msg_addrole_rsp", 4, "msg_getroleperm_rsp", 8, false},
    {"POST_MSG_SETROLEPERM", 269, "msg_getroleperm_rsp", 8, "platform_header", 0, false},
    {"POST_MSG_GETAUTOAUTHTAG", 270, "msg_addrole_rsp", 4, "msg_getautoauthtag_rsp", 8, false},
    {"POST_MSG_SETAUTOAUTHTAG", 271, "msg_getautoauthtag_rsp", 8, "platform_header", 0, false},
    {"POST_MSG_GETROLEAREAROOT", 272, "msg_addrole_rsp", 4, "msg_getrolearearoot_rsp", 64, false},
    {"POST_MSG_GETROLEAREAS", 273, "msg_getroleareas_req", 36, "msg_getroleareas_rsp", 4104, false},
    {"POST_MSG_SETROLEAREAS", 274, "msg_setroleareas", 1552, "platform_header", 0, false},
    {"POST_MSG_GETDEPARTMENTS", 275, "msg_getroles_req", 8, "msg_getdepartments_rsp", 6408, false},
    {"POST_MSG_ADDDEPARTMENT", 276, "msg_adddepartment_req", 96, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELDEPARTMENT", 277, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODDEPARTMENT", 278, "msg_moddepartment", 100, "platform_header", 0, false},
    {"POST_MSG_GETUSERS", 279, "msg_getroles_req", 8, "msg_getusers_rsp", 17160, false},
    {"POST_MSG_ADDUSER", 280, "msg_adduser", 268, "platform_header", 0, false},
    {"POST_MSG_DELUSER", 281, "msg_deluser", 32, "platform_header", 0, false},
    {"POST_MSG_MODUSER", 282, "msg_adduser", 268, "platform_header", 0, false},
    {"POST_MSG_MODUSERPASSWD", 283, "msg_moduserpasswd", 112, "platform_header", 0, false},
    {"POST_MSG_GETUSERONLINES", 284, "msg_getuseronlines_req", 40, "msg_getuseronlines_rsp", 12808,
     false},
    {"POST_MSG_GETUSERAREAROOT", 285, "msg_deluser", 32, "msg_getuserarearoot_rsp", 64, false},
    {"POST_MSG_GETUSERAREAS", 286, "msg_getuserareas_req", 64, "msg_getuserareas_rsp", 4104, false},
    {"POST_MSG_GETUSERAREADEV", 287, "msg_getuserareas_req", 64, "msg_getuserareadev_rsp", 6152,
     false},
    {"POST_MSG_GETUSERCHNL", 288, "msg_getuserchnl_req", 68, "msg_getuserchnl_rsp", 5640, false},
    {"POST_MSG_GETAREADEV", 289, "msg_getareadev_req", 36, "msg_getareadev_rsp", 38152, false},
    {"POST_MSG_ADDDEV", 290, "msg_adddev", 484, "platform_header", 0, false},
    {"POST_MSG_ADDDEVS", 291, "msg_adddevs_req", 396, "msg_adddevs_rsp", 4, false},
    {"POST_MSG_DELDEV", 292, "msg_getdevconntype_req", 24, "platform_header", 0, false},
    {"POST_MSG_MODDEV", 293, "msg_moddev", 412, "platform_header", 0, false},
    {"POST_MSG_GENDEVCHNLSNAME", 294, "msg_getdevconntype_req", 24, "platform_header", 0, false},
    {"POST_MSG_SETDEVAVCHNLS", 295, "msg_setdevavchnls", 28, "platform_header", 0, false},
    {"POST_MSG_SEARCHDEV", 296, "msg_searchdev_req", 28, "msg_searchdev_rsp", 32, false},
    {"POST_MSG_GETSEARCHDEV", 297, "msg_getsearchdev_req", 36, "msg_getsearchdev_rsp", 15624,
     false},
    {"POST_MSG_ADDSEARCHDEV", 298, "msg_adddev", 484, "platform_header", 0, false},
    {"POST_MSG_LOOKUPDEV", 299, "msg_lookupdev_req", 68, "msg_getareadev_rsp", 38152, false},
    {"POST_MSG_GETDEVCHNL", 300, "msg_getdevchnl_req", 36, "msg_getdevchnl_rsp", 13064, false},
    {"POST_MSG_ADDCHNL", 301, "msg_addchnl", 140, "platform_header", 0, false},
    {"POST_MSG_DELCHNL", 302, "msg_delchnl", 24, "platform_header", 0, false},
    {"POST_MSG_MODCHNL", 303, "msg_modchnl", 116, "platform_header", 0, false},
    {"POST_MSG_LOOKUPCHNL", 304, "msg_lookupchnl_req", 68, "msg_getdevchnl_rsp", 13064, false},
    {"POST_MSG_GETAREAMDS", 305, "msg_getareadev_req", 36, "msg_getareamds_rsp", 16904, false},
    {"POST_MSG_ADDMDS", 306, "msg_addmds", 96, "platform_header", 0, false},
    {"POST_MSG_DELMDS", 307, "msg_getmdscfg", 24, "platform_header", 0, false},
    {"POST_MSG_MODMDS", 308, "msg_modmds", 72, "platform_header", 0, false},
    {"POST_MSG_GETMDSDEV", 309, "msg_getmdsdev_req", 32, "msg_getareadev_rsp", 38152, false},
    {"POST_MSG_LOOKUPMDSDEV", 310, "msg_lookupmdsdev_req", 64, "msg_getareadev_rsp", 38152, false},
    {"POST_MSG_LOOKUPAGWDEVS", 364, "msg_lookupagwdevs_req", 68, "msg_lookupagwdevs_rsp", 21256,
     false},
    {"POST_MSG_GETMDSIP", 311, "msg_getmdscfg", 24, "msg_getcmsip", 1412, false},
    {"POST_MSG_GETRTTABLE", 312, "msg_getmdscfg", 24, "msg_getrttable_rsp", 5216, false},
    {"POST_MSG_SETRTTABLE", 313, "msg_setrttable", 28, "platform_header", 0, false},
    {"POST_MSG_MODRTTABLE", 314, "msg_getrttable_rsp", 5216, "platform_header", 0, false},
    {"POST_MSG_GETMDSADDR", 315, "msg_getmdsaddr_req", 152, "msg_getmdsaddr_rsp", 156, false},
    {"POST_MSG_MDSREGISTER", 316, "msg_mdsregister_req", 1436, "msg_mdsregister_rsp", 84, false},
    {"POST_MSG_MDSKEEPALIVE", 317, "msg_mdsregister_req", 1436, "msg_mdskeepalive_rsp", 4, false},
    {"POST_MSG_PORTEXCEPTION", 318, "msg_portexception", 32, "platform_header", 0, false},
    {"POST_MSG_GETAREAMSS", 319, "msg_getareadev_req", 36, "msg_getareamss_rsp", 16392, false},
    {"POST_MSG_ADDMSS", 320, "msg_addmss", 88, "platform_header", 0, false},
    {"POST_MSG_DELMSS", 321, "msg_delmss", 24, "platform_header", 0, false},
    {"POST_MSG_MODMSS", 322, "msg_modmss", 64, "platform_header", 0, false},
    {"POST_MSG_GETMSSCHNLS", 323, "msg_getmsschnls_req", 32, "msg_getmsschnls_rsp", 7432, false},
    {"POST_MSG_LOOKUPMSSCHNLS", 324, "msg_lookupmsschnls_req", 64, "msg_getmsschnls_rsp", 7432,
     false},
    {"POST_MSG_GETPOLICIES", 325, "msg_getroles_req", 8, "msg_getpolicies_rsp", 2568, false},
    {"POST_MSG_GETPOLICY", 326, "msg_getpolicy_req", 4, "msg_getpolicy_rsp", 620, false},
    {"POST_MSG_ADDPOLICY", 327, "msg_getpolicy_rsp", 620, "msg_getpolicy_req", 4, false},
    {"POST_MSG_DELPOLICY", 328, "msg_getpolicy_req", 4, "platform_header", 0, false},
    {"POST_MSG_MODPOLICY", 329, "msg_getpolicy_rsp", 620, "platform_header", 0, false},
    {"POST_MSG_GETCHNLPOLICY", 330, "msg_getchnlpolicy_req", 48, "msg_getchnlpolicy_rsp", 40,
     false},
    {"POST_MSG_SETCHNLPOLICY", 331, "msg_setchnlpolicy", 60, "platform_header", 0, false},
    {"POST_MSG_MSSREGISTER", 332, "msg_delmss", 24, "msg_mssregister_rsp", 76, false},
    {"POST_MSG_MSSKEEPALIVE", 333, "msg_delmss", 24, "msg_mdskeepalive_rsp", 4, false},
    {"POST_MSG_MSSRUNNINGMODECHG", 334, "msg_mssrunningmodechg", 4, "platform_header", 0, false},
    {"POST_MSG_MSSGETCHNLS", 335, "msg_getmsschnls_req", 32, "msg_mssgetchnls_rsp", 1544, false},
    {"POST_MSG_MSSGETCHNLDETAIL", 336, "msg_mssgetchnldetail_req", 48, "msg_mssgetchnldetail_rsp",
     36, false},
    {"POST_MSG_POLICYCHG", 337, "msg_getpolicy_req", 4, "platform_header", 0, false},
    {"POST_MSG_MSSCHNLCHG", 339, "msg_msschnlchg", 28, "platform_header", 0, false},
    {"POST_MSG_MSSGETALLMDS", 340, "msg_getmsschnls_req", 32, "msg_mssgetallmds_rsp", 3592, false},
    {"POST_MSG_MDSCHG", 341, "platform_header", 0, "platform_header", 0, false},
    {"POST_MSG_GETMSSIDLEHDS", 342, "msg_delmss", 24, "msg_getmssidlehds_rsp", 2308, false},
    {"POST_MSG_GETGROUPHDS", 343, "msg_getgrouphds_req", 28, "msg_getgrouphds_rsp", 2312, false},
    {"POST_MSG_ADDGROUPHD", 344, "msg_addgrouphd", 32, "platform_header", 0, false},
    {"POST_MSG_DELGROUPHD", 345, "msg_addgrouphd", 32, "platform_header", 0, false},
    {"POST_MSG_GETHDFMTPROGRESS", 346, "msg_delmss", 24, "msg_gethdfmtprogress_rsp", 52, false},
    {"POST_MSG_MSSALARMREC", 347, "msg_mssalarmrec", 44, "platform_header", 0, false},
    {"POST_MSG_GETCHNLMSS", 348, "msg_delchnl", 24, "msg_getchnlmss_rsp", 116, false},
    {"POST_MSG_GETRECORDLIST", 349, "msg_getrecordlist_req", 72, "msg_getrecordlist_rsp", 9224,
     false},
    {"POST_MSG_GETRECORDSTATE", 350, "msg_getrecordstate_req", 1564, "msg_getrecordstate_rsp", 1820,
     false},
    {"POST_MSG_TESTISCSICAP", 351, "msg_delmss", 24, "msg_testiscsicap_rsp", 4, false},
    {"POST_MSG_GETINITIATORNAME", 352, "msg_delmss", 24, "msg_getinitiatorname_rsp", 152, false},
    {"POST_MSG_SETINITIATORNAME", 353, "msg_getinitiatorname_rsp", 152, "platform_header", 0,
     false},
    {"POST_MSG_GETIPSANHOSTS", 354, "msg_delmss", 24, "msg_getipsanhosts_rsp", 2116, false},
    {"POST_MSG_ADDIPSANHOST", 355, "msg_addipsanhost", 156, "platform_header", 0, false},
    {"POST_MSG_DELIPSANHOST", 356, "msg_delipsanhost", 152, "platform_header", 0, false},
    {"POST_MSG_GETHOSTTARGETS", 357, "msg_delipsanhost", 152, "msg_gethosttargets_rsp", 1060,
     false},
    {"POST_MSG_DISABLETARGET", 358, "msg_disabletarget", 284, "platform_header", 0, false},
    {"POST_MSG_GETAREAAGW", 359, "msg_getareadev_req", 36, "msg_getareaagw_rsp", 16136, false},
    {"POST_MSG_ADDAGW", 360, "msg_addagw", 84, "platform_header", 0, false},
    {"POST_MSG_DELAGW", 361, "msg_getagwcfg", 24, "platform_header", 0, false},
    {"POST_MSG_MODAGW", 362, "msg_modagw", 60, "platform_header", 0, false},
    {"POST_MSG_GETAGWDEVS", 363, "msg_getagwdevs_req", 36, "msg_lookupagwdevs_rsp", 21256, false},
    {"POST_MSG_MODAGWDEV", 365, "msg_modagwdev", 232, "platform_header", 0, false},
    {"POST_MSG_AGWREGISTER", 366, "msg_getagwcfg", 24, "msg_agwregister_rsp", 72, false},
    {"POST_MSG_AGWKEEPALIVE", 367, "msg_getagwcfg", 24, "msg_mdskeepalive_rsp", 4, false},
    {"POST_MSG_AGWDEVCHG", 368, "msg_getdevconntype_req", 24, "platform_header", 0, false},
    {"POST_MSG_AGWGETDEV", 369, "msg_getdevconntype_req", 24, "msg_modagwdev", 232, false},
    {"POST_MSG_GETALARMMSGS", 370, "msg_getalarmmsgs_req", 48, "msg_getalarmmsgs_rsp", 12808,
     false},
    {"POST_MSG_GETSYSMSGS", 371, "msg_getsysmsgs_req", 48, "msg_getsysmsgs_rsp", 9224, false},
    {"POST_MSG_GETALMSRCS", 372, "msg_getareadev_req", 36, "msg_getalmsrcs_rsp", 13320, false},
    {"POST_MSG_ADDALMSRC", 373, "msg_addalmsrc", 28, "platform_header", 0, false},
    {"POST_MSG_DELALMSRC", 374, "msg_delchnl", 24, "platform_header", 0, false},
    {"POST_MSG_MODALMSRC", 375, "msg_addalmsrc", 28, "platform_header", 0, false},
    {"POST_MSG_GETALVIDEOCHNLS", 376, "msg_getalvideochnls_req", 32, "msg_getalvideochnls_rsp",
     12040, false},
    {"POST_MSG_ADDALVIDEOCHNL", 377, "msg_addalvideochnl", 64, "platform_header", 0, false},
    {"POST_MSG_DELALVIDEOCHNL", 378, "msg_delalvideochnl", 48, "platform_header", 0, false},
    {"POST_MSG_MODALVIDEOCHNL", 379, "msg_addalvideochnl", 64, "platform_header", 0, false},
    {"POST_MSG_ALRMVIDEO", 380, "msg_alrmvideo", 128, "platform_header", 0, false},
    {"POST_MSG_GETALPTZCHNLS", 381, "msg_getalvideochnls_req", 32, "msg_getalptzchnls_rsp", 12040,
     false},
    {"POST_MSG_ADDALPTZCHNL", 382, "msg_addalptzchnl", 64, "platform_header", 0, false},
    {"POST_MSG_DELALPTZCHNL", 383, "msg_delalvideochnl", 48, "platform_header", 0, false},
    {"POST_MSG_MODALPTZCHNL", 384, "msg_addalptzchnl", 64, "platform_header", 0, false},
    {"POST_MSG_GETALIOCHNLS", 385, "msg_getalvideochnls_req", 32, "msg_getaliochnls_rsp", 12040,
     false},
    {"POST_MSG_ADDALIOCHNL", 386, "msg_addaliochnl", 64, "platform_header", 0, false},
    {"POST_MSG_DELALIOCHNL", 387, "msg_delalvideochnl", 48, "platform_header", 0, false},
    {"POST_MSG_MODALIOCHNL", 388, "msg_addaliochnl", 64, "platform_header", 0, false},
    {"POST_MSG_GETALRECCHNLS", 389, "msg_getalvideochnls_req", 32, "msg_getalrecchnls_rsp", 15624,
     false},
    {"POST_MSG_ADDALRECCHNL", 390, "msg_addalrecchnl", 88, "platform_header", 0, false},
    {"POST_MSG_DELALRECCHNL", 391, "msg_delalrecchnl", 72, "platform_header", 0, false},
    {"POST_MSG_MODALRECCHNL", 392, "msg_addalrecchnl", 88, "platform_header", 0, false},
    {"POST_MSG_GETALTVWCHNLS", 393, "msg_getalvideochnls_req", 32, "msg_getaltvwchnls_rsp", 12808,
     false},
    {"POST_MSG_ADDALTVWCHNL", 394, "msg_addaltvwchnl", 76, "platform_header", 0, false},
    {"POST_MSG_DELALTVWCHNL", 395, "msg_delalvideochnl", 48, "platform_header", 0, false},
    {"POST_MSG_MODALTVWCHNL", 396, "msg_addaltvwchnl", 76, "platform_header", 0, false},
    {"POST_MSG_GETMEDIAURL", 397, "msg_getmediaurl_req", 328, "msg_getmediaurl_rsp", 1116, false},
    {"POST_MSG_GETTVWALLS", 398, "msg_getroles_req", 8, "msg_gettvwalls_rsp", 2824, false},
    {"POST_MSG_ADDTVWALL", 399, "msg_deluser", 32, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELTVWALL", 400, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODTVWALL", 401, "msg_modtvwall", 44, "platform_header", 0, false},
    {"POST_MSG_GETSCREENS", 402, "msg_getscreens_req", 12, "msg_getscreens_rsp", 15888, false},
    {"POST_MSG_ADDSCREEN", 403, "msg_addscreen_req", 44, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELSCREEN", 404, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODSCREEN", 405, "msg_modscreen", 44, "platform_header", 0, false},
    {"POST_MSG_GETDISDEV", 406, "msg_getroles_req", 8, "msg_getdisdev_rsp", 12040, false},
    {"POST_MSG_GETDISCHNLS", 407, "msg_getdevchnl_req", 36, "msg_getdischnls_rsp", 5640, false},
    {"POST_MSG_GETDIVS", 408, "msg_getroles_req", 8, "msg_getdivs_rsp", 2312, false},
    {"POST_MSG_GETSCREENSTAT", 409, "msg_getscreenstat_req", 4, "msg_getscreenstat_rsp", 5476,
     false},
    {"POST_MSG_TVWPLAYNOTIFY", 410, "msg_tvwplaynotify", 5396, "platform_header", 0, false},
    {"POST_MSG_CHANGEDIVMODE", 411, "msg_changedivmode", 8, "platform_header", 0, false},
    {"POST_MSG_ENTERFULLMODE", 412, "msg_enterfullmode", 8, "platform_header", 0, false},
    {"POST_MSG_EXITFULLMODE", 413, "msg_getscreenstat_req", 4, "platform_header", 0, false},
    {"POST_MSG_CLEARDIV", 414, "msg_enterfullmode", 8, "platform_header", 0, false},
    {"POST_MSG_TVWSTEPPLAY", 415, "msg_tvwstepplay", 40, "platform_header", 0, false},
    {"POST_MSG_GETTOURS", 416, "msg_getroles_req", 8, "msg_gettours_rsp", 2312, false},
    {"POST_MSG_ADDTOUR", 417, "msg_deluser", 32, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELTOUR", 418, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODTOUR", 419, "msg_modtour", 36, "platform_header", 0, false},
    {"POST_MSG_GETTOURCFG", 420, "msg_gettourcfg_req", 12, "msg_gettourcfg_rsp", 4616, false},
    {"POST_MSG_SETTOURCFG", 421, "msg_settourcfg", 4624, "platform_header", 0, false},
    {"POST_MSG_PLAYTOUR", 422, "msg_playtour", 16, "platform_header", 0, false},
    {"POST_MSG_GETGROUPS", 423, "msg_getroles_req", 8, "msg_getgroups_rsp", 4616, false},
    {"POST_MSG_ADDGROUP", 424, "msg_addgroup_req", 36, "msg_addrole_rsp", 4, false},
    {"POST_MSG_DELGROUP", 425, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODGROUP", 426, "msg_modgroup", 72, "platform_header", 0, false},
    {"POST_MSG_GETGROUPSCRS", 427, "msg_getgroupscrs_req", 12, "msg_getgroupscrs_rsp", 3336, false},
    {"POST_MSG_ADDGROUPSCR", 428, "msg_addgroupscr", 8, "platform_header", 0, false},
    {"POST_MSG_DELGROUPSCR", 429, "msg_addgroupscr", 8, "platform_header", 0, false},
    {"POST_MSG_GETGROUPSTEPS", 430, "msg_getgroupscrs_req", 12, "msg_getgroupsteps_rsp", 520,
     false},
    {"POST_MSG_ADDGROUPSTEP", 431, "msg_addgroupstep", 8, "platform_header", 0, false},
    {"POST_MSG_DELGROUPSTEP", 432, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_MODGROUPSTEP", 433, "msg_modgroupstep", 8, "platform_header", 0, false},
    {"POST_MSG_GETGROUPSTEPINFO", 434, "msg_getgroupstepinfo_req", 16, "msg_getgroupstepinfo_rsp",
     8456, false},
    {"POST_MSG_ADDGROUPSTEPINFO", 435, "msg_addgroupstepinfo", 40, "platform_header", 0, false},
    {"POST_MSG_DELGROUPSTEPINFO", 436, "msg_delgroupstepinfo", 12, "platform_header", 0, false},
    {"POST_MSG_MODGROUPSTEPINFO", 437, "msg_modgroupstepinfo", 16, "platform_header", 0, false},
    {"POST_MSG_CLSGROUPSTEPINFO", 438, "msg_clsgroupstepinfo", 8, "platform_header", 0, false},
    {"POST_MSG_PLAYGROUP", 439, "msg_addrole_rsp", 4, "platform_header", 0, false},
    {"POST_MSG_GETROLETOURGROUPS", 440, "msg_getroletourgroups_req", 16,
     "msg_getroletourgroups_rsp", 2572, false},
    {"POST_MSG_ADDROLETOURGROUP", 441, "msg_addroletourgroup", 12, "platform_header", 0, false},
    {"POST_MSG_DELROLETOURGROUP", 442, "msg_addroletourgroup", 12, "platform_header", 0, false},
    {"POST_MSG_GETUSERTOURGROUPS", 443, "msg_getusertourgroups_req", 44,
     "msg_getusertourgroups_rsp", 2316, false},
    {"POST_MSG_STOPTVWDIV", 444, "msg_stoptvwdiv", 12, "platform_header", 0, false},
    {"POST_MSG_GETMAPROOT", 445, "platform_header", 0, "msg_getmaproot", 180, false},
    {"POST_MSG_GETCHILDMAP", 446, "msg_getchildmap_req", 32, "msg_getchildmap_rsp", 11528, false},
    {"POST_MSG_GETMAPSERVER", 447, "msg_getmapserver_req", 4, "msg_getmapserver_rsp", 208, false},
    {"POST_MSG_ADDMAP", 448, "msg_addmap_req", 148, "msg_addmap_rsp", 24, false},
    {"POST_MSG_DELMAP", 449, "msg_addmap_rsp", 24, "platform_header", 0, false},
    {"POST_MSG_MODMAP", 450, "msg_modmap", 56, "platform_header", 0, false},
    {"POST_MSG_GETMAPCHNLS", 451, "msg_getchildmap_req", 32, "msg_getmapchnls_rsp", 5896, false},
    {"POST_MSG_ADDMAPCHNL", 452, "msg_addmapchnl", 60, "platform_header", 0, false},
    {"POST_MSG_DELMAPCHNL", 453, "msg_delmapchnl", 48, "platform_header", 0, false},
    {"POST_MSG_MODMAPCHNL", 454, "msg_addmapchnl", 60, "platform_header", 0, false},
    {"POST_MSG_GETAREAUNMAPCHNLS", 455, "msg_getareaunmapchnls_req", 36,
     "msg_getareaunmapchnls_rsp", 3592, false},
    {"POST_MSG_GETCHNLPARAM", 456, "msg_delchnl", 24, "msg_getchnlparam_rsp", 168, false},
    {"POST_MSG_GETPARENTMCCFG", 457, "platform_header", 0, "msg_getparentmccfg", 180, false},
    {"POST_MSG_SETPARENTMCCFG", 458, "msg_getparentmccfg", 180, "platform_header", 0, false},
    {"POST_MSG_GETCHILDMCS", 459, "msg_getroles_req", 8, "msg_getchildmcs_rsp", 16904, false},
    {"POST_MSG_ADDCHILDMC", 460, "msg_addchildmc", 100, "platform_header", 0, false},
    {"POST_MSG_DELCHILDMC", 461, "msg_delchildmc", 32, "platform_header", 0, false},
    {"POST_MSG_MODCHILDMC", 462, "msg_modchildmc", 76, "platform_header", 0, false},
    {"POST_MSG_CHILDMCLOGIN", 463, "msg_childmclogin_req", 72, "msg_childmclogin_rsp", 168, false},
    {"POST_MSG_CHILDMCIPREPORT", 464, "msg_childmcipreport", 132, "platform_header", 0, false},
    {"POST_MSG_CHILDMCKEEPALIVE", 465, "msg_delchildmc", 32, "msg_mdskeepalive_rsp", 4, false},
    {"POST_MSG_CHILDMCPATHREPORT", 466, "msg_childmcpathreport", 824, "platform_header", 0, false},
    {"POST_MSG_QUERYURLPATH", 467, "msg_queryurlpath_req", 1144, "msg_queryurlpath_rsp", 1084,
     false},
    {"POST_MSG_GLSREPORTSTATUS", 468, "msg_glsreportstatus", 32, "platform_header", 0, false},
};

// Checks one side of a handler against its row; the main test calls it once for the request and
// once for the answer. The text in what is added to each failure, because both calls report the
// same source lines and would otherwise look alike. It has to return void, since the fatal ASSERT
// form can be used only in functions without a result.
void expect_side(const pt_body* body, const char* stem, uint32_t size, const char* what) {
    // A side without a body ends this call at once, before the pointer is read below. It leaves
    // only this function, not the test: when the request is null, the answer of the same row and
    // the remaining rows are still checked.
    ASSERT_NE(body, nullptr) << what;
    // Compares the characters, not the pointers, as the row and the body hold separate strings.
    // The check isn't fatal, so a wrong codec also reports its family, flag and size, which
    // together help to tell which body was attached instead.
    EXPECT_STREQ(body->stem, stem) << what;
    // Device messages live in the same registry with bodies of their own, such as
    // pt_body_device_header. A platform message given the device header by mistake would fail both
    // here and on the stem.
    EXPECT_EQ(body->family, PT_PLATFORM) << what;
    // Derived from the row and not from the body, so that the next line can hold the body's own
    // flag against it.
    const bool header_only = std::strcmp(stem, "platform_header") == 0;
    // Works in both directions: a body under a record's stem that is flagged header-only fails,
    // and so does a "platform_header" body without the flag. The comparison with 0 turns the
    // integer flag into a bool first, so a flag of 1 or of 4 counts the same.
    EXPECT_EQ(body->header_only != 0, header_only) << what;
    // Size and field count are checked for bodies with a record only. For POST_MSG_MDSCHG,
    // header-only on both sides, the checks end above; for the request of POST_MSG_GETLOGINSERVER
    // the size must be 160 and the field table must have entries.
    if (!header_only) {
        // Catches a record whose layout drifted from the expected one, for instance by a field
        // added or by different padding, even though the codec's stem is still right.
        EXPECT_EQ(body->size, size) << what;
        // A record with the right size but an empty field table would pass the size check, yet
        // would give the table codecs no field to work on.
        EXPECT_GT(body->fields.n, 0u) << what;
    }
}

// Compares table and registry in both directions. The first loop goes from the rows to the
// registry and checks each handler; the sweep over 200 to 468 goes from the registry back to the
// rows, so that an extra registration in that range is noticed too. The set of ids links the two:
// the first loop fills it and the sweep uses it to tell a listed id from a gap. A new message
// therefore needs its row, the total of 265 raised and, if it takes one of the four gaps, that id
// removed from the list at the end.
TEST(PlatformMessageTable, EveryRowIsRegisteredWithItsCodecs) {
    // Has to come before the first lookup, since the rows are compared with what this call puts
    // into the registry. Both tests in this file make the call themselves, so either can be run
    // alone with a filter.
    pt_register_handlers();
    // Ids of all rows, pending ones included. The sweep below treats an id that isn't in here as a
    // gap.
    std::set<int32_t> ids;
    // Counts the rows that must have a handler. It is kept apart from the size of the id set
    // because pending rows are in the set but have no handler; with no row pending, both come to
    // 265.
    int registered = 0;
    for (const PlatformRow& row : kRows) {
        // Adds the row's name to each failure until the end of this pass, including those raised
        // inside expect_side. Without it, a failure would give a line number shared by 265 rows.
        SCOPED_TRACE(row.name);
        // The insertion reports false in second when the id is already there. A copied row whose
        // id wasn't changed fails here, and the total further down drops to 264 as well.
        EXPECT_TRUE(ids.insert(row.id).second) << "id listed twice";
        // Looks the message up along both of the registry's paths. A handler can be reachable by
        // one and not by the other, so the results are fetched separately and compared below.
        const pt_handler* by_name = pt_handler_find_by_name(row.name);
        const pt_handler* by_id = pt_handler_find_by_id(row.id, PT_POST);
        // Both lookups must come back empty, because a message that is registered without its body
        // codecs would be accepted by name but could not be converted. The row is then skipped
        // before the counter, which keeps registered equal to the number of handlers expected in
        // the sweep.
        if (row.pending) {
            // Fails as soon as the message is registered while its row is still marked, so the
            // mark can't outlive the reason for it and go on hiding the codec checks.
            EXPECT_EQ(by_name, nullptr) << "registered: drop its pending mark";
            EXPECT_EQ(by_id, nullptr);
            continue;
        }
        // Stands after the pending branch and before the fatal check, so it counts what the table
        // demands and not what was found.
        ++registered;
        // Being in the test body itself, this ends the whole test: the rows after a missing
        // handler and the sweep aren't run. Expect one missing name per run when several are
        // absent.
        ASSERT_NE(by_name, nullptr);
        // The same entry must be reached by both paths, which compares pointers and not contents.
        // Since by_name is known to be non-null here, this also proves that the lookup by id found
        // something.
        EXPECT_EQ(by_name, by_id);
        // Not implied by the successful lookup: the registry cuts long names to 31 characters and
        // still finds such an entry by its uncut name. Comparing the stored text shows that the
        // name was kept whole.
        EXPECT_STREQ(by_name->name, row.name);
        // Reads the id from the entry that the name led to, so two names with their ids exchanged
        // are told with the wrong number and not just as differing pointers.
        EXPECT_EQ(by_name->id, row.id);
        EXPECT_EQ(by_name->gset, PT_POST);
        // Platform messages all go through the same pair of table adapters; what differs from one
        // to the next is the pair of bodies checked below. A message that got functions of its own
        // would fail here even if its bodies were right.
        EXPECT_EQ(by_name->pack, pt_pack_table);
        EXPECT_EQ(by_name->unpack, pt_unpack_table);
        // The sides are checked separately because exchanging them is an easy slip in a
        // registration. For POST_MSG_SETCMSCFG a swap would put "platform_header" where
        // "msg_getcmscfg" with 172 belongs, and both calls would fail.
        expect_side(by_name->req, row.req, row.req_size, "request");
        expect_side(by_name->rsp, row.rsp, row.rsp_size, "answer");
    }
    // Guards the table itself, as a row deleted by accident would otherwise just not be checked.
    // The range 200 to 468 holds 269 ids, and leaving out the four unused ones 212, 218, 220 and
    // 338 gives 265.
    EXPECT_EQ(ids.size(), 265u);
    // Nothing beyond the table: the ids between the rows have no handler.
    int found = 0;
    // Both ends are included, as 200 and 468 are themselves rows. The range has to grow along with
    // the table, or handlers beyond it would go unnoticed.
    for (int32_t id = 200; id <= 468; ++id) {
        // Counts each handler in the range, whether or not its id has a row, so that the total can
        // be compared with what the rows demanded.
        if (pt_handler_find_by_id(id, PT_POST) != nullptr) ++found;
        // Only the gaps are examined here, since the first loop has already dealt with the listed
        // ids, pending ones among them. The lookup is repeated inside so that the failure prints
        // the id of the surplus handler.
        if (ids.count(id) == 0) {
            EXPECT_EQ(pt_handler_find_by_id(id, PT_POST), nullptr) << id;
        }
    }
    // A surplus handler in a gap or under a pending row makes found larger, a missing one makes it
    // smaller. The two could cancel out, which is why the checks on single ids are needed beside
    // this total.
    EXPECT_EQ(found, registered);
    // The sweep asked for the kind PT_POST alone, so for the unused ids the other two kinds are
    // checked here. A handler registered for 212 with PT_GET would have passed everything above.
    for (int32_t id : {212, 218, 220, 338}) {
        // Ties this list to the table: once a row takes one of the four ids, this fails and the id
        // has to leave the list.
        EXPECT_EQ(ids.count(id), 0u) << id;
        EXPECT_EQ(pt_handler_find_by_id(id, PT_GET), nullptr) << id;
        EXPECT_EQ(pt_handler_find_by_id(id, PT_SET), nullptr) << id;
    }
}

// Handlers take the registry's entries in registration order, so their
// addresses in the table follow it: the gateway device lookup (364) stands
// among the media distribution server messages, between 310 and 311.
TEST(PlatformMessageTable, GatewayLookupIsRegisteredAmongTheMediaServerMessages) {
    // Repeated here because the order of the tests isn't to be relied on; the pointers below are
    // meaningful only once the registry is filled.
    pt_register_handlers();
    // The four lookups go by id, but what matters below is where the entries lie. They can be
    // compared by address because the entries are neighbours in one table.
    const pt_handler* h310 = pt_handler_find_by_id(310, PT_POST);
    const pt_handler* h311 = pt_handler_find_by_id(311, PT_POST);
    const pt_handler* h364 = pt_handler_find_by_id(364, PT_POST);
    const pt_handler* h363 = pt_handler_find_by_id(363, PT_POST);
    // All four must exist before the arithmetic below: adding 1 to a null pointer has no meaning,
    // and a missing handler would otherwise be reported as a wrong order.
    ASSERT_TRUE(h310 && h311 && h364 && h363);
    // Demands direct neighbours, not just the right order, so a message registered between 310 and
    // 364 fails here even though both would still stand in sequence.
    EXPECT_EQ(h364, h310 + 1);
    // Completes the run 310, 364, 311. Were the table sorted by id, 311 would follow 310 directly
    // and both of these checks would fail.
    EXPECT_EQ(h311, h364 + 1);
    // Only the order counts here, as the messages from 312 to 362 lie in between. Together with
    // the check before it, this shows that 364 stands ahead of 363, although its number is the
    // higher one.
    EXPECT_LT(h311, h363);
}

}  // namespace
