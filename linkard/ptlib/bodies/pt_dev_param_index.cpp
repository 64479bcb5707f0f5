#include "pt_dev_param_index.h"

namespace {

using Index = _NET_DEV_PARAM_INDEX;
constexpr size_t kId = offsetof(Index, ParamId);

constexpr pt_field kAlarmSource[] = {
    PT_NUM(Index, AlarmSource.AlarmType, "AlarmType"),
    PT_NUM(Index, AlarmSource.AlarmNo, "AlarmNo"),
};
constexpr pt_fields kAlarmSourceFields = pt_make_fields(kAlarmSource);

// Writing picks the one child that the id names; reading takes every child,
// whatever ParamId says, so the last one wins for the bytes it covers.
constexpr pt_field kParam[] = {
    pt_when(PT_NUM(Index, Index, "CruiseNo"), kId, 30),
    pt_when(PT_NUM(Index, Index, "SerialNo"), kId, 34),
    pt_when(PT_NUM(Index, Index, "AlarmInNo"), kId, 20),
    pt_when(PT_NUM(Index, Index, "AlarmOutNo"), kId, 21),
    pt_when(PT_GROUP("AlarmSource", 0, kAlarmSourceFields), kId, 23),
};
constexpr pt_fields kParamFields = pt_make_fields(kParam);

constexpr pt_field kBody[] = {
    PT_NUM(Index, ParamId, "ParamId"),
    PT_GROUP("Param", 0, kParamFields),
};

}  // namespace

PT_CODEC(net_dev_param_alarmin_alarm_req, PT_DEVICE, Index, kBody);
