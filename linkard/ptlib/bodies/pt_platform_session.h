// Bodies of the platform messages: the server lookup, user log-in and log-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// A C string in User has room for 31 characters and its terminator, and one in Host for 127.
struct pt_msg_getloginserver_req {
    char User[32];
    char Host[128];
};
static_assert(sizeof(pt_msg_getloginserver_req) == 160);

struct pt_msg_getloginserver_rsp {
    char Host[128];
    int32_t Port;
};
static_assert(sizeof(pt_msg_getloginserver_rsp) == 132);

// Password is 40 bytes against 32 for Name. The numbers start at offset 72, so no padding is
// needed and the size is 32 + 40 + 8 = 80.
struct pt_msg_userlogin_req {
    char Name[32];
    char Password[40];
    int32_t Type;
    int32_t Version;
};
static_assert(sizeof(pt_msg_userlogin_req) == 80);

// 32 + 3 * 4 = 44 bytes.
struct pt_msg_userlogin_rsp {
    char NickName[32];
    int32_t Sex;
    int32_t Permissions;
    int32_t KeepAlive;
};
static_assert(sizeof(pt_msg_userlogin_rsp) == 44);

struct pt_msg_userlogout {
    int32_t Reason;
};
static_assert(sizeof(pt_msg_userlogout) == 4);

PT_DECLARE_CODEC(msg_getloginserver_req);
PT_DECLARE_CODEC(msg_getloginserver_rsp);
PT_DECLARE_CODEC(msg_userlogin_req);
PT_DECLARE_CODEC(msg_userlogin_rsp);
PT_DECLARE_CODEC(msg_userlogout);
