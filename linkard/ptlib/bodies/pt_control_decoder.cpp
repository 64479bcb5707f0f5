/*
 * Describes the bodies of the decoder commands as constexpr field tables and binds each to its
 * struct and codec name. Small tables are wrapped as pt_fields and nested in larger ones, either
 * as a repeated list item or as a named group, so they must be defined before the tables that use
 * them. The division item serves both the screen state and the TV-wall play command: a change to
 * its rows alters both bodies.
 */
#include "pt_control_decoder.h"

namespace {

using DivItem = _NET_DEV_MSG_DEC_DIV_ITEM;
using FullScreen = _NET_DEV_MSG_DEC_FULLSCREEN_INFO;
using ScreenState = _NET_DEV_MSG_DEC_SCREEN_STATE_RSP;
using TvwPlay = _NET_DEV_MSG_DEC_TVW_PLAY;
using ModeReq = _NET_DEV_MSG_DEC_DIVMODE_QUERY_REQ;
using ModeItem = _NET_DEV_MSG_DEC_DIVMODE_ITEM;
using ModeRsp = _NET_DEV_MSG_DEC_DIVMODE_QUERY_RSP;
using SetDiv = _NET_DEV_MSG_DEC_SCREEN_SETDIV_REQ;
using DivCmd = _NET_DEV_MSG_DEC_SCREEN_ENTERFULL_REQ;
using Bind = _NET_DEV_MSG_DEC_BIND_SET;
using BindReq = _NET_DEV_MSG_DEC_BIND_STATE_REQ;

// Offsets count from the start of one item, and the list adds the item's own place. In a screen
// state, Url of the second division lies at 8 + 408 + 148 = 564.
constexpr pt_field kDivItem[] = {
    PT_NUM(DivItem, No, "No"),
    PT_NUM(DivItem, Action, "Action"),
    PT_TEXT(DivItem, ActionName, "ActionName"),
    PT_NUM(DivItem, Result, "Result"),
    PT_TEXT(DivItem, Encoder, "Encoder"),
    PT_NUM(DivItem, EncChann, "EncChann"),
    PT_NUM(DivItem, Level, "Level"),
    PT_TEXT(DivItem, Url, "Url"),
    PT_NUM(DivItem, Flag, "Flag"),
};
constexpr pt_fields kDivItemFields = pt_make_fields(kDivItem);

// The string keeps the spelling EncChnn too, so it is part of the body format; correcting it on
// one side only would lose the field.
constexpr pt_field kFullScreen[] = {
    PT_TEXT(FullScreen, Encoder, "Encoder"),
    PT_NUM(FullScreen, EncChnn, "EncChnn"),
    PT_NUM(FullScreen, Level, "Level"),
    PT_NUM(FullScreen, Action, "Action"),
    PT_TEXT(FullScreen, ActionName, "ActionName"),
    PT_NUM(FullScreen, Result, "Result"),
};
constexpr pt_fields kFullScreenFields = pt_make_fields(kFullScreen);

// FullScreenInfo is a real nested struct whose rows count from its own start, so the group has to
// add its offset in ScreenState, 26124.
constexpr pt_field kScreenState[] = {
    PT_NUM(ScreenState, DivId, "DivId"),
    PT_NUM(ScreenState, DivCount, "DivCount"),
    PT_COUNTED_LIST(ScreenState, DivInfo, DivCount, "DivInfo", "Item", kDivItemFields),
    PT_NUM(ScreenState, IsFullScreen, "IsFullScreen"),
    PT_GROUP("FullScreenInfo", offsetof(ScreenState, FullScreenInfo), kFullScreenFields),
};

// DivCount is carried as a number and also bounds DivInfo: with DivCount 2, items 0 and 1 are
// listed and the other 62 places are left out.
constexpr pt_field kTvwPlay[] = {
    PT_NUM(TvwPlay, Action, "Action"),
    PT_TEXT(TvwPlay, Name, "Name"),
    PT_NUM(TvwPlay, Step, "Step"),
    PT_NUM(TvwPlay, DispChann, "DispChann"),
    PT_NUM(TvwPlay, DivId, "DivId"),
    PT_NUM(TvwPlay, KeepOther, "KeepOther"),
    PT_NUM(TvwPlay, DivCount, "DivCount"),
    PT_COUNTED_LIST(TvwPlay, DivInfo, DivCount, "DivInfo", "Item", kDivItemFields),
};

constexpr pt_field kModeReq[] = {
    PT_NUM(ModeReq, BeginNo, "BeginNo"),
    PT_NUM(ModeReq, ReqCount, "ReqCount"),
    PT_NUM(ModeReq, SessionId, "SessionId"),
};
constexpr pt_field kModeItem[] = {
    PT_NUM(ModeItem, DivId, "DivId"),
    PT_TEXT(ModeItem, Name, "Name"),
    PT_TEXT(ModeItem, Desc, "Desc"),
};
constexpr pt_fields kModeItemFields = pt_make_fields(kModeItem);
// TotalCount is only carried along; the list goes by RspCount. With TotalCount 50 and RspCount 3,
// the page has three items.
constexpr pt_field kModeRsp[] = {
    PT_NUM(ModeRsp, SessionId, "SessionId"),
    PT_NUM(ModeRsp, TotalCount, "TotalCount"),
    PT_NUM(ModeRsp, RspCount, "RspCount"),
    PT_COUNTED_LIST(ModeRsp, Items, RspCount, "Items", "Item", kModeItemFields),
};

constexpr pt_field kSetDiv[] = {
    PT_NUM(SetDiv, DivId, "DivId"),
    PT_NUM(SetDiv, DispChann, "DispChann"),
};
constexpr pt_field kDivCmd[] = {
    PT_NUM(DivCmd, DivNo, "DivNo"),
    PT_NUM(DivCmd, DispChann, "DispChann"),
};

// Type and Channel here are body fields, not the message's attribute and
// header element of the same names.
constexpr pt_field kBindAddr[] = {
    PT_TEXT(Bind, IpV4, "IpV4"),
    PT_TEXT(Bind, IpV6, "IpV6"),
};
constexpr pt_fields kBindAddrFields = pt_make_fields(kBindAddr);
// IpV4 and IpV6 are members of Bind itself, at 12 and 28, and kBindAddr already holds those
// offsets. IPAddr therefore adds 0 and is a level in the body only.
constexpr pt_field kBind[] = {
    PT_NUM(Bind, Type, "Type"), PT_NUM(Bind, Enable, "Enable"),
    PT_B64(Bind, Res, "Res"),   PT_NUM(Bind, Channel, "Channel"),
    PT_NUM(Bind, Port, "Port"), PT_GROUP("IPAddr", 0, kBindAddrFields),
};
constexpr pt_field kBindReq[] = {PT_NUM(BindReq, Type, "Type")};

}  // namespace

PT_CODEC(net_dev_msg_dec_divmode_query_req, PT_DEVICE, ModeReq, kModeReq);
PT_CODEC(net_dev_msg_dec_divmode_query_rsp, PT_DEVICE, ModeRsp, kModeRsp);
// Some codec names drop the REQ or RSP of their struct, as here, so go by the alias and not by the
// codec name to find the layout.
PT_CODEC(net_dev_msg_dec_screen_state, PT_DEVICE, ScreenState, kScreenState);
PT_CODEC(net_dev_msg_dec_screen_setdiv, PT_DEVICE, SetDiv, kSetDiv);
PT_CODEC(net_dev_msg_dec_screen_enterfull, PT_DEVICE, DivCmd, kDivCmd);
PT_CODEC(net_dev_msg_dec_tvw_play, PT_DEVICE, TvwPlay, kTvwPlay);
PT_CODEC(net_dev_msg_dec_bind_set, PT_DEVICE, Bind, kBind);
PT_CODEC(net_dev_msg_dec_bind_state_req, PT_DEVICE, BindReq, kBindReq);
