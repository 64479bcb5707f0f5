/*
 * Maps the user-table records to named elements: a deletion, a single account, the whole table and
 * a changed account. Each record carries passwords, so all four use the secret codec.
 */
#include "pt_image_users.h"

namespace {

using Del = _NET_DEV_USER_DEL;
using Info = _NET_DEV_USER_INFO;
using Set = _NET_DEV_USERSET;
using Modify = _NET_DEV_MODIFY_USER_CFG;

constexpr pt_field kDel[] = {
    PT_TEXT(Del, UserName, "UserName"),
    PT_TEXT(Del, PassWord, "PassWord"),
};

// Serves twice, as the body that adds one account and as each item of the user table, so a change
// here alters both.
constexpr pt_field kInfo[] = {
    PT_TEXT(Info, UserName, "UserName"),    PT_TEXT(Info, PassWord, "PassWord"),
    PT_NUM(Info, LocalRight, "LocalRight"), PT_NUM(Info, RemoteRight, "RemoteRight"),
    PT_NUM(Info, Reserve, "Reserve"),
};
constexpr pt_fields kInfoFields = pt_make_fields(kInfo);

// The list element is called "UserInfo" although the member is Users; the count comes from
// UserCount, with room for 16.
constexpr pt_field kSet[] = {
    PT_NUM(Set, UserCount, "UserCount"),
    PT_COUNTED_LIST(Set, Users, UserCount, "UserInfo", "Item", kInfoFields),
};

constexpr pt_field kModify[] = {
    PT_TEXT(Modify, OldUserName, "OldUserName"), PT_TEXT(Modify, OldPassWord, "OldPassWord"),
    PT_TEXT(Modify, NewUserName, "NewUserName"), PT_TEXT(Modify, NewPassWord, "NewPassWord"),
    PT_NUM(Modify, LocalRight, "LocalRight"),    PT_NUM(Modify, RemoteRight, "RemoteRight"),
    PT_NUM(Modify, Reserve, "Reserve"),
};

}  // namespace

PT_SECRET_CODEC(net_dev_param_user_del, PT_DEVICE, Del, kDel);
PT_SECRET_CODEC(net_dev_param_user_add, PT_DEVICE, Info, kInfo);
PT_SECRET_CODEC(net_dev_param_user_query, PT_DEVICE, Set, kSet);
PT_SECRET_CODEC(net_dev_param_modify_user_cfg, PT_DEVICE, Modify, kModify);
