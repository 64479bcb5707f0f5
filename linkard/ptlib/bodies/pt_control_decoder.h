// Bodies of the decoder commands: division modes, screen state and division,
// full screen, TV-wall play and the decoder's binding to a peer.
#pragma once

#include <cstdint>

#include "pt_codec.h"

// One division, as both the screen state and the TV-wall play command hold it. The numbers take
// four bytes and the text sizes are multiples of four, so no padding arises.
struct _NET_DEV_MSG_DEC_DIV_ITEM {
    int32_t No;
    int32_t Action;
    char ActionName[64];
    int32_t Result;
    char Encoder[64];
    int32_t EncChann;
    int32_t Level;
    char Url[256];
    int32_t Flag;
};
// Both division lists hold 64 of these, so one more int32_t here would grow each list by 256 bytes
// and fail the size asserts of the two outer structs as well.
static_assert(sizeof(_NET_DEV_MSG_DEC_DIV_ITEM) == 408);

// Shares several members with the division item but in another order and without No, Url and Flag,
// so neither a raw copy nor a common field table would fit both.
struct _NET_DEV_MSG_DEC_FULLSCREEN_INFO {
    char Encoder[64];
    int32_t EncChnn;  // sic: the division item calls it EncChann
    int32_t Level;
    int32_t Action;
    char ActionName[64];
    int32_t Result;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_FULLSCREEN_INFO) == 144);

// DivCount bounds the division list both ways, counted unsigned.
struct _NET_DEV_MSG_DEC_SCREEN_STATE_RSP {
    int32_t DivId;
    int32_t DivCount;
    // The room for 64 divisions is fixed: 64 x 408 = 26112 bytes are there even when DivCount is
    // 0, which puts IsFullScreen at 8 + 26112 = 26120.
    _NET_DEV_MSG_DEC_DIV_ITEM DivInfo[64];
    int32_t IsFullScreen;
    _NET_DEV_MSG_DEC_FULLSCREEN_INFO FullScreenInfo;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_SCREEN_STATE_RSP) == 26268);
static_assert(offsetof(_NET_DEV_MSG_DEC_SCREEN_STATE_RSP, IsFullScreen) == 26120);

struct _NET_DEV_MSG_DEC_TVW_PLAY {
    int32_t Action;
    char Name[64];
    int32_t Step;
    int32_t DispChann;
    int32_t DivId;
    int32_t KeepOther;
    int32_t DivCount;
    _NET_DEV_MSG_DEC_DIV_ITEM DivInfo[64];
};
static_assert(sizeof(_NET_DEV_MSG_DEC_TVW_PLAY) == 26200);
// One text of 64 and six numbers come before the list: 64 + 6 x 4 = 88.
static_assert(offsetof(_NET_DEV_MSG_DEC_TVW_PLAY, DivInfo) == 88);

struct _NET_DEV_MSG_DEC_DIVMODE_QUERY_REQ {
    int32_t BeginNo;
    int32_t ReqCount;
    int32_t SessionId;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_DIVMODE_QUERY_REQ) == 12);

struct _NET_DEV_MSG_DEC_DIVMODE_ITEM {
    int32_t DivId;
    char Name[64];
    char Desc[256];
};
static_assert(sizeof(_NET_DEV_MSG_DEC_DIVMODE_ITEM) == 324);

// One page of the decoder's division modes; RspCount bounds the list.
struct _NET_DEV_MSG_DEC_DIVMODE_QUERY_RSP {
    int32_t SessionId;
    int32_t TotalCount;
    // Number of entries used in Items, which has room for 32; TotalCount does not bound the list.
    int32_t RspCount;
    _NET_DEV_MSG_DEC_DIVMODE_ITEM Items[32];
};
// Three numbers and the full list make 12 + 32 x 324 = 10380.
static_assert(sizeof(_NET_DEV_MSG_DEC_DIVMODE_QUERY_RSP) == 10380);

struct _NET_DEV_MSG_DEC_SCREEN_SETDIV_REQ {
    int32_t DivId;
    int32_t DispChann;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_SCREEN_SETDIV_REQ) == 8);

// Full screen on and off and clearing a division.
struct _NET_DEV_MSG_DEC_SCREEN_ENTERFULL_REQ {
    int32_t DivNo;
    int32_t DispChann;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_SCREEN_ENTERFULL_REQ) == 8);

struct _NET_DEV_MSG_DEC_BIND_SET {
    int32_t Type;
    uint8_t Enable;
    // Fills the bytes after Enable, so Channel starts at 8 without hidden padding. It has a row in
    // the field table and is carried, so its content does reach the body.
    uint8_t Res[3];
    uint16_t Channel;
    uint16_t Port;
    char IpV4[16];
    char IpV6[48];
};
static_assert(sizeof(_NET_DEV_MSG_DEC_BIND_SET) == 76);
// Type takes 4 bytes, Enable with Res 4, Channel and Port 2 each, which makes 12.
static_assert(offsetof(_NET_DEV_MSG_DEC_BIND_SET, IpV4) == 12);

struct _NET_DEV_MSG_DEC_BIND_STATE_REQ {
    int32_t Type;
};
static_assert(sizeof(_NET_DEV_MSG_DEC_BIND_STATE_REQ) == 4);

PT_DECLARE_CODEC(net_dev_msg_dec_divmode_query_req);
PT_DECLARE_CODEC(net_dev_msg_dec_divmode_query_rsp);
PT_DECLARE_CODEC(net_dev_msg_dec_screen_state);
PT_DECLARE_CODEC(net_dev_msg_dec_screen_setdiv);
PT_DECLARE_CODEC(net_dev_msg_dec_screen_enterfull);
PT_DECLARE_CODEC(net_dev_msg_dec_tvw_play);
PT_DECLARE_CODEC(net_dev_msg_dec_bind_set);
PT_DECLARE_CODEC(net_dev_msg_dec_bind_state_req);
