// Bodies of the device's user table: the whole table, one account, a changed
// account and an account to delete (also the log-out request).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Passwords travel in the clear because the devices expect them so; callers
// must not log these records.
struct _NET_DEV_USER_DEL {
    char UserName[32];
    char PassWord[16];
};
static_assert(sizeof(_NET_DEV_USER_DEL) == 48);

struct _NET_DEV_USER_INFO {
    char UserName[32];
    char PassWord[16];
    int32_t LocalRight;
    int32_t RemoteRight;
    int32_t Reserve;
};
static_assert(sizeof(_NET_DEV_USER_INFO) == 60);
static_assert(offsetof(_NET_DEV_USER_INFO, LocalRight) == 48);

struct _NET_DEV_USERSET {
    uint32_t UserCount;
    _NET_DEV_USER_INFO Users[16];
};
static_assert(sizeof(_NET_DEV_USERSET) == 964);

struct _NET_DEV_MODIFY_USER_CFG {
    char OldUserName[32];
    char OldPassWord[16];
    char NewUserName[32];
    char NewPassWord[16];
    int32_t LocalRight;
    int32_t RemoteRight;
    int32_t Reserve;
};
static_assert(sizeof(_NET_DEV_MODIFY_USER_CFG) == 108);
static_assert(offsetof(_NET_DEV_MODIFY_USER_CFG, NewUserName) == 48);
static_assert(offsetof(_NET_DEV_MODIFY_USER_CFG, LocalRight) == 96);

PT_DECLARE_CODEC(net_dev_param_user_del);
PT_DECLARE_CODEC(net_dev_param_user_add);
PT_DECLARE_CODEC(net_dev_param_user_query);
PT_DECLARE_CODEC(net_dev_param_modify_user_cfg);
