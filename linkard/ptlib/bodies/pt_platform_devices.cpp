/*
 * Maps the messages for adding, changing, searching and listing devices to named fields.
 * Single-device bodies are flat tables, while the list responses pair a Count member with an array
 * and a separate entry table. Searching is split over two exchanges: searchdev names a protocol
 * and an AGWID and gets only a count back, and getsearchdev pages through the entries. The codec
 * definitions at the end bind the tables to their structs, using PT_SECRET_CODEC wherever
 * UserPasswd can appear, including inside list entries.
 */
#include "pt_platform_devices.h"

// The five channel counts, from AvChnl to AuChnl, are given when the device is added and have no
// rows in moddev. UserPasswd is what makes this body need the secret codec.
constexpr pt_field kMsgAdddev[] = {
    PT_TEXT(pt_msg_adddev, DevID, "DevID"),
    PT_TEXT(pt_msg_adddev, Name, "Name"),
    PT_NUM(pt_msg_adddev, Proto, "Proto"),
    PT_NUM(pt_msg_adddev, ConnType, "ConnType"),
    PT_NUM(pt_msg_adddev, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_adddev, AvChnl, "AvChnl"),
    PT_NUM(pt_msg_adddev, AiChnl, "AiChnl"),
    PT_NUM(pt_msg_adddev, AoChnl, "AoChnl"),
    PT_NUM(pt_msg_adddev, DsChnl, "DsChnl"),
    PT_NUM(pt_msg_adddev, AuChnl, "AuChnl"),
    PT_NUM(pt_msg_adddev, DevPort, "DevPort"),
    PT_TEXT(pt_msg_adddev, DevIP, "DevIP"),
    PT_TEXT(pt_msg_adddev, HwID, "HwID"),
    PT_TEXT(pt_msg_adddev, UserName, "UserName"),
    PT_TEXT(pt_msg_adddev, UserPasswd, "UserPasswd"),
    PT_TEXT(pt_msg_adddev, AGWID, "AGWID"),
    PT_TEXT(pt_msg_adddev, MDSID, "MDSID"),
    PT_TEXT(pt_msg_adddev, MSSID, "MSSID"),
    PT_TEXT(pt_msg_adddev, AreaID, "AreaID"),
    PT_TEXT(pt_msg_adddev, Description, "Description"),
};

// Leaves out the channel counts, HwID and MSSID of adddev, so these cannot be changed through this
// message. UpdateChnlName exists only here and describes the change itself, not a stored property
// to be read back in the device lists.
constexpr pt_field kMsgModdev[] = {
    PT_TEXT(pt_msg_moddev, DevID, "DevID"),
    PT_TEXT(pt_msg_moddev, Name, "Name"),
    PT_NUM(pt_msg_moddev, Proto, "Proto"),
    PT_NUM(pt_msg_moddev, ConnType, "ConnType"),
    PT_NUM(pt_msg_moddev, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_moddev, DevPort, "DevPort"),
    PT_TEXT(pt_msg_moddev, DevIP, "DevIP"),
    PT_TEXT(pt_msg_moddev, UserName, "UserName"),
    PT_TEXT(pt_msg_moddev, UserPasswd, "UserPasswd"),
    PT_TEXT(pt_msg_moddev, AGWID, "AGWID"),
    PT_TEXT(pt_msg_moddev, MDSID, "MDSID"),
    PT_TEXT(pt_msg_moddev, AreaID, "AreaID"),
    PT_TEXT(pt_msg_moddev, Description, "Description"),
    PT_NUM(pt_msg_moddev, UpdateChnlName, "UpdateChnlName"),
};

// Carries the one channel count that can be changed after adding, since moddev has no row for it.
// The field is AVCount here but AvChnl in the other tables, so do not expect the same name.
constexpr pt_field kMsgSetdevavchnls[] = {
    PT_TEXT(pt_msg_setdevavchnls, DevID, "DevID"),
    PT_NUM(pt_msg_setdevavchnls, AVCount, "AVCount"),
};

constexpr pt_field kMsgSearchdevReq[] = {
    PT_NUM(pt_msg_searchdev_req, Proto, "Proto"),
    PT_TEXT(pt_msg_searchdev_req, AGWID, "AGWID"),
};

// Count has no list beside it, so it is a plain number and not an array bound. Proto and AGWID
// repeat the request's fields, which lets a receiver match the answer to a search.
constexpr pt_field kMsgSearchdevRsp[] = {
    PT_NUM(pt_msg_searchdev_rsp, Count, "Count"),
    PT_NUM(pt_msg_searchdev_rsp, Proto, "Proto"),
    PT_TEXT(pt_msg_searchdev_rsp, AGWID, "AGWID"),
};

// Repeats the Proto and AGWID pair of searchdev_req, so the pages are selected by the same values
// the search was started with.
constexpr pt_field kMsgGetsearchdevReq[] = {
    PT_NUM(pt_msg_getsearchdev_req, Proto, "Proto"),
    PT_TEXT(pt_msg_getsearchdev_req, AGWID, "AGWID"),
    PT_NUM(pt_msg_getsearchdev_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getsearchdev_req, PageSize, "PageSize"),
};

// Has no DevID, because the entry describes a device that was found, which need not be registered;
// Added is the field that tells the two cases apart. With no user name or password in the entry,
// the list can use the plain codec.
constexpr pt_field kSearchDevItem[] = {
    PT_TEXT(pt_search_dev_item, Name, "Name"),   PT_NUM(pt_search_dev_item, Proto, "Proto"),
    PT_NUM(pt_search_dev_item, Type, "Type"),    PT_NUM(pt_search_dev_item, EncChnls, "EncChnls"),
    PT_TEXT(pt_search_dev_item, DevIP, "DevIP"), PT_NUM(pt_search_dev_item, DevPort, "DevPort"),
    PT_TEXT(pt_search_dev_item, HwID, "HwID"),   PT_TEXT(pt_search_dev_item, DevVer, "DevVer"),
    PT_NUM(pt_search_dev_item, Added, "Added"),
};

const pt_fields pt_search_dev_item_fields = pt_make_fields(kSearchDevItem);

// Count bounds Devs and must not exceed its slots, while Total is independent of the array. The
// other device lists below follow the same pattern.
constexpr pt_field kMsgGetsearchdevRsp[] = {
    PT_NUM(pt_msg_getsearchdev_rsp, Total, "Total"),
    PT_NUM(pt_msg_getsearchdev_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getsearchdev_rsp, Devs, Count, "Devs", "Dev", pt_search_dev_item_fields),
};

// Describes a run of devices by StartDevID, Incr and Count instead of listing them, so one set of
// settings covers the whole run. Count here is the number of devices wanted and bounds no array in
// the body. HwID and Description, which adddev has for a single device, are left out.
constexpr pt_field kMsgAdddevsReq[] = {
    PT_TEXT(pt_msg_adddevs_req, StartDevID, "StartDevID"),
    PT_TEXT(pt_msg_adddevs_req, Name, "Name"),
    PT_NUM(pt_msg_adddevs_req, Incr, "Incr"),
    PT_NUM(pt_msg_adddevs_req, Count, "Count"),
    PT_NUM(pt_msg_adddevs_req, Proto, "Proto"),
    PT_NUM(pt_msg_adddevs_req, ConnType, "ConnType"),
    PT_NUM(pt_msg_adddevs_req, KeepAlive, "KeepAlive"),
    PT_NUM(pt_msg_adddevs_req, AvChnl, "AvChnl"),
    PT_NUM(pt_msg_adddevs_req, AiChnl, "AiChnl"),
    PT_NUM(pt_msg_adddevs_req, AoChnl, "AoChnl"),
    PT_NUM(pt_msg_adddevs_req, DsChnl, "DsChnl"),
    PT_NUM(pt_msg_adddevs_req, AuChnl, "AuChnl"),
    PT_NUM(pt_msg_adddevs_req, DevPort, "DevPort"),
    PT_TEXT(pt_msg_adddevs_req, DevIP, "DevIP"),
    PT_TEXT(pt_msg_adddevs_req, UserName, "UserName"),
    PT_TEXT(pt_msg_adddevs_req, UserPasswd, "UserPasswd"),
    PT_TEXT(pt_msg_adddevs_req, AGWID, "AGWID"),
    PT_TEXT(pt_msg_adddevs_req, MDSID, "MDSID"),
    PT_TEXT(pt_msg_adddevs_req, MSSID, "MSSID"),
    PT_TEXT(pt_msg_adddevs_req, AreaID, "AreaID"),
};

// Returns a number only, without ids, so a caller cannot tell from this body which devices of the
// run it refers to.
constexpr pt_field kMsgAdddevsRsp[] = {
    PT_NUM(pt_msg_adddevs_rsp, Count, "Count"),
};

// Recursion goes with AreaID, as in lookupdev_req, and has to be repeated on each page request, or
// the rows being paged through could change between pages.
constexpr pt_field kMsgGetareadevReq[] = {
    PT_TEXT(pt_msg_getareadev_req, AreaID, "AreaID"),
    PT_NUM(pt_msg_getareadev_req, Recursion, "Recursion"),
    PT_NUM(pt_msg_getareadev_req, StartRow, "StartRow"),
    PT_NUM(pt_msg_getareadev_req, PageSize, "PageSize"),
};

// The full device record: besides the settings from adddev it has state such as Online and CTime,
// and names next to the AGWID, MDSID and AreaID values. It has no MSSID row. UserPasswd is
// included, so any message that lists these entries needs the secret codec.
constexpr pt_field kAreaDevItem[] = {
    PT_TEXT(pt_area_dev_item, DevID, "DevID"),
    PT_TEXT(pt_area_dev_item, Name, "Name"),
    PT_NUM(pt_area_dev_item, Proto, "Proto"),
    PT_NUM(pt_area_dev_item, ConnType, "ConnType"),
    PT_NUM(pt_area_dev_item, CTime, "CTime"),
    PT_NUM(pt_area_dev_item, KeepAlive, "KeepAlive"),
    PT_NUM(pt_area_dev_item, Online, "Online"),
    PT_NUM(pt_area_dev_item, AvChnl, "AvChnl"),
    PT_NUM(pt_area_dev_item, AiChnl, "AiChnl"),
    PT_NUM(pt_area_dev_item, AoChnl, "AoChnl"),
    PT_NUM(pt_area_dev_item, DsChnl, "DsChnl"),
    PT_NUM(pt_area_dev_item, AuChnl, "AuChnl"),
    PT_NUM(pt_area_dev_item, DevPort, "DevPort"),
    PT_TEXT(pt_area_dev_item, DevIP, "DevIP"),
    PT_TEXT(pt_area_dev_item, ProtoName, "ProtoName"),
    PT_TEXT(pt_area_dev_item, HwID, "HwID"),
    PT_TEXT(pt_area_dev_item, UserName, "UserName"),
    PT_TEXT(pt_area_dev_item, UserPasswd, "UserPasswd"),
    PT_TEXT(pt_area_dev_item, AGWID, "AGWID"),
    PT_TEXT(pt_area_dev_item, MDSID, "MDSID"),
    PT_TEXT(pt_area_dev_item, AreaID, "AreaID"),
    PT_TEXT(pt_area_dev_item, AGWName, "AGWName"),
    PT_TEXT(pt_area_dev_item, MDSName, "MDSName"),
    PT_TEXT(pt_area_dev_item, AreaName, "AreaName"),
    PT_TEXT(pt_area_dev_item, Description, "Description"),
};

// A separate object so that the response table can refer to the entry layout; the constexpr table
// below can hold a reference to it but not read it at compile time.
const pt_fields pt_area_dev_item_fields = pt_make_fields(kAreaDevItem);

constexpr pt_field kMsgGetareadevRsp[] = {
    PT_NUM(pt_msg_getareadev_rsp, Total, "Total"),
    PT_NUM(pt_msg_getareadev_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getareadev_rsp, Devs, Count, "Devs", "Dev", pt_area_dev_item_fields),
};

// A reduced record for the user's view, without the address, login and password fields of
// kAreaDevItem. Adding a credential here would also mean changing the codec of getuserareadev_rsp.
constexpr pt_field kUserAreaDevItem[] = {
    PT_TEXT(pt_user_area_dev_item, DevID, "DevID"),
    PT_TEXT(pt_user_area_dev_item, Name, "Name"),
    PT_NUM(pt_user_area_dev_item, Online, "Online"),
    PT_NUM(pt_user_area_dev_item, ConnType, "ConnType"),
    PT_TEXT(pt_user_area_dev_item, HwID, "HwID"),
};

const pt_fields pt_user_area_dev_item_fields = pt_make_fields(kUserAreaDevItem);

// Uses the same "Devs" and "Dev" names as getareadev_rsp but a different entry table, so the two
// lists must not be decoded with each other's struct.
constexpr pt_field kMsgGetuserareadevRsp[] = {
    PT_NUM(pt_msg_getuserareadev_rsp, Total, "Total"),
    PT_NUM(pt_msg_getuserareadev_rsp, Count, "Count"),
    PT_COUNTED_LIST(pt_msg_getuserareadev_rsp, Devs, Count, "Devs", "Dev",
                    pt_user_area_dev_item_fields),
};

// The secret variant covers the four bodies with UserPasswd: adddev, moddev, adddevs_req and
// getareadev_rsp. In the last one the field is only in the entry table, so check nested tables as
// well when choosing the macro for a new message.
PT_SECRET_CODEC(msg_adddev, PT_PLATFORM, pt_msg_adddev, kMsgAdddev);
PT_SECRET_CODEC(msg_moddev, PT_PLATFORM, pt_msg_moddev, kMsgModdev);
PT_CODEC(msg_setdevavchnls, PT_PLATFORM, pt_msg_setdevavchnls, kMsgSetdevavchnls);
PT_CODEC(msg_searchdev_req, PT_PLATFORM, pt_msg_searchdev_req, kMsgSearchdevReq);
PT_CODEC(msg_searchdev_rsp, PT_PLATFORM, pt_msg_searchdev_rsp, kMsgSearchdevRsp);
PT_CODEC(msg_getsearchdev_req, PT_PLATFORM, pt_msg_getsearchdev_req, kMsgGetsearchdevReq);
PT_CODEC(msg_getsearchdev_rsp, PT_PLATFORM, pt_msg_getsearchdev_rsp, kMsgGetsearchdevRsp);
PT_SECRET_CODEC(msg_adddevs_req, PT_PLATFORM, pt_msg_adddevs_req, kMsgAdddevsReq);
PT_CODEC(msg_adddevs_rsp, PT_PLATFORM, pt_msg_adddevs_rsp, kMsgAdddevsRsp);
PT_CODEC(msg_getareadev_req, PT_PLATFORM, pt_msg_getareadev_req, kMsgGetareadevReq);
PT_SECRET_CODEC(msg_getareadev_rsp, PT_PLATFORM, pt_msg_getareadev_rsp, kMsgGetareadevRsp);
// Plain codec, unlike getareadev_rsp just above, because the entries of this list have no
// password.
PT_CODEC(msg_getuserareadev_rsp, PT_PLATFORM, pt_msg_getuserareadev_rsp, kMsgGetuserareadevRsp);
