/*
 * Gives the platform parameters their field tables and binds them all to PT_PLATFORM. Three bodies
 * are flat, while the protocol list nests a table of items. Those items carry a UserPasswd, so
 * that codec alone takes the secret form.
 */
#include "pt_control_platform_params.h"

namespace {

using McConfig = pt_param_mcconfig;
using McNotice = pt_param_mcnotice;
using SystemTime = pt_param_systemtime;
using Proto = pt_proto_item;
using DevProto = pt_param_devproto;

constexpr pt_field kMcConfig[] = {
    PT_TEXT(McConfig, MCNum, "MCNum"),
    PT_TEXT(McConfig, MCName, "MCName"),
    PT_NUM(McConfig, UTCTime, "UTCTime"),
    PT_NUM(McConfig, Modules, "Modules"),
};
constexpr pt_field kMcNotice[] = {PT_TEXT(McNotice, Notice, "Notice")};
constexpr pt_field kSystemTime[] = {
    PT_NUM(SystemTime, UTCTime, "UTCTime"),
    PT_TEXT(SystemTime, TimeZone, "TimeZone"),
};
constexpr pt_field kProto[] = {
    PT_NUM(Proto, ID, "ID"),
    PT_TEXT(Proto, Name, "Name"),
    PT_TEXT(Proto, UserName, "UserName"),
    PT_TEXT(Proto, UserPasswd, "UserPasswd"),
    PT_NUM(Proto, DevicePort, "DevicePort"),
};
constexpr pt_fields kProtoFields = pt_make_fields(kProto);
// Count bounds the sixteen places of Protos: with Count 2, items 0 and 1 are carried, the second
// from offset 4 + 112 = 116.
constexpr pt_field kDevProto[] = {
    PT_NUM(DevProto, Count, "Count"),
    PT_COUNTED_LIST(DevProto, Protos, Count, "Protos", "Proto", kProtoFields),
};

}  // namespace

PT_CODEC(param_mcconfig, PT_PLATFORM, McConfig, kMcConfig);
PT_CODEC(param_mcnotice, PT_PLATFORM, McNotice, kMcNotice);
PT_CODEC(param_systemtime, PT_PLATFORM, SystemTime, kSystemTime);
PT_SECRET_CODEC(param_devproto, PT_PLATFORM, DevProto, kDevProto);
