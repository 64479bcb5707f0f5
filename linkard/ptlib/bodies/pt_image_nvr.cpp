/*
 * Describes how one NVR channel is bound to its source: the channel's own settings, then a device
 * login or a pair of RTSP addresses. Both forms lie over the same bytes, and RemoteType selects
 * between them. The record holds a password, so its codec is the secret kind.
 */
#include "pt_image_nvr.h"

namespace {

using Chan = _NET_DEV_NVR_CHANNEL;
using Dev = _NET_DEV_REMOTE_DEVICE;
using Rtsp = _NET_DEV_REMOTE_RTSP;

constexpr pt_field kDev[] = {
    PT_TEXT(Dev, UserName, "UserName"),
    PT_TEXT(Dev, PassWord, "PassWord"),
    PT_GROUP("IpAddr", offsetof(Dev, IpAddr), pt_settings_ipaddr_fields),
    PT_NUM(Dev, Port, "Port"),
    PT_NUM(Dev, ChannNum, "ChannNum"),
    PT_NUM(Dev, DevType, "DevType"),
    PT_NUM(Dev, ProtolType, "ProtolType"),
    PT_NUM(Dev, FromNIC, "FromNIC"),
    PT_NUM(Dev, Res, "Res"),
};

}  // namespace

// Must stand outside the unnamed namespace. Inside it, this would be a separate private object,
// and the header's extern declaration would have no definition.
const pt_fields pt_image_remote_device_fields = pt_make_fields(kDev);

namespace {

constexpr pt_field kRtsp[] = {
    PT_TEXT(Rtsp, RtspUrl0, "RtspUrl0"),
    PT_TEXT(Rtsp, RtspUrl1, "RtspUrl1"),
};
constexpr pt_fields kRtspFields = pt_make_fields(kRtsp);

// "Remote" opens at the record's start so that its forms can test RemoteType;
// reading takes each form by its name, whatever RemoteType says.
constexpr size_t kType = offsetof(Chan, RemoteType);
// Added to offsets that count from the form's own start: the device's Port at 112 becomes byte 56
// + 112 = 168 of the channel, and RtspUrl1 becomes 56 + 256 = 312.
constexpr size_t kArea = offsetof(Chan, Remote);
constexpr pt_field kRemote[] = {
    pt_when(PT_GROUP("RemoteDevice", kArea, pt_image_remote_device_fields), kType, 0),
    pt_when(PT_GROUP("RemoteRtsp", kArea, kRtspFields), kType, 1),
};
constexpr pt_fields kRemoteFields = pt_make_fields(kRemote);

constexpr pt_field kRemoteChann[] = {
    PT_NUM(Chan, ChannNo, "ChannNo"),
    PT_NUM(Chan, TransProtol, "TransProtol"),
};
constexpr pt_fields kRemoteChannFields = pt_make_fields(kRemoteChann);

constexpr pt_field kChan[] = {
    PT_NUM(Chan, No, "No"),
    PT_NUM(Chan, Type, "Type"),
    PT_NUM(Chan, Enable, "Enable"),
    PT_TEXT(Chan, Name, "Name"),
    PT_GROUP("RemoteChann", 0, kRemoteChannFields),
    PT_NUM(Chan, RemoteType, "RemoteType"),
    PT_GROUP("Remote", 0, kRemoteFields),
};

}  // namespace

PT_SECRET_CODEC(net_dev_param_nvr_channel, PT_DEVICE, Chan, kChan);
