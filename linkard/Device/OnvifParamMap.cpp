#include "OnvifParamMap.h"

#include <algorithm>
#include <cstring>

#include "base/text_cut.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_dev_login.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "onvif/nvc_imaging.h"
#include "onvif/nvc_media.h"
#include "onvif/nvc_net.h"

namespace onvif_param {
namespace {

enum : uint32_t {
    kVersion = 1,
    kTime = 3,
    kNet = 4,
    kServiceCfg = 5,
    kVideoInEffect = 10,
    kEncodeCfg = 13,
    kNtpCfg = 41,
};

constexpr int kStreams = 3;  // main, second and third stream: profiles 0, 1 and 2

struct Size {
    int code;
    uint16_t width, height;
};
constexpr Size kSizes[] = {
    {0, 176, 144},    {1, 352, 288},    {2, 704, 288},    {3, 704, 576},    {4, 160, 112},
    {5, 320, 240},    {6, 640, 480},    {7, 800, 600},    {8, 1024, 768},   {9, 1280, 800},
    {10, 1280, 1024}, {11, 1600, 1200}, {12, 1280, 720},  {13, 1280, 960},  {14, 1920, 1080},
    {15, 2048, 1536}, {16, 2560, 1440}, {17, 2592, 1944}, {18, 3840, 2160},
};
// NTSC forms of the first four sizes.
constexpr Size kAlsoSizes[] = {{0, 176, 120}, {1, 352, 240}, {2, 704, 240}, {3, 704, 480}};

// H.264 profile (0 Baseline, 1 Main, 2 Extended, 3 High) and the encoding level of the record.
constexpr int kLevelOfProfile[] = {0, 1, -1, 2};

// From the ONVIF client's terminated texts into a record field, at most `max` bytes.
template <size_t N>
void put(char (&dst)[N], const char* src, size_t max) {
    base::copy_text(dst, std::min(N, max + 1), src);
}
// From a caller's field, which need not be terminated, into the client's record.
template <size_t N, size_t M>
void take(char (&dst)[N], const char (&src)[M]) {
    base::copy_text(dst, N, src, strnlen(src, M));
}

// The caller's record as it is (so the fields without a counterpart keep their values),
// changed by `fill` and copied back, at most `size` bytes either way.
template <class Record, class Fill>
Result fill_buffer(void* buffer, size_t size, Fill&& fill) {
    Record r{};
    size_t n = std::min(size, sizeof r);
    memcpy(&r, buffer, n);
    if (!fill(r)) return Result::kFailed;
    memcpy(buffer, &r, n);
    return Result::kOk;
}

template <class Record>
bool read_record(const void* record, size_t size, Record* out) {
    if (!record || size < sizeof *out) return false;
    memcpy(out, record, sizeof *out);
    return true;
}

nvc_profile* profile(nvc_device* device, int i) {
    return device->profiles && i < device->profiles->count ? &device->profiles->profiles[i]
                                                           : nullptr;
}

int profile_count(nvc_device* device) {
    return device->profiles ? std::min(device->profiles->count, kStreams) : 0;
}

_NET_DEV_ENCODE_STREAM* stream_of(_NET_DEV_ENCODECFG& cfg, int i) {
    return i == 0 ? &cfg.Main : i == 1 ? &cfg.Second : &cfg.Third;
}

void stream_from(const nvc_video_enc_conf& v, const nvc_audio_enc_conf& a,
                 _NET_DEV_ENCODE_STREAM* s) {
    s->EncodeLevel = v.level < 4 ? kLevelOfProfile[v.level] : 0;
    s->FrameRate = v.frame_rate;
    s->IframeInterval = v.gov_length;
    s->ImageResolution = ResolutionCode(v.resolution.width, v.resolution.height);
    s->QPValue = v.quality;
    s->BitRate = v.bitrate;
    s->StreamMixType = s->IsFrameRatePreferred = s->VideoEncodeType = s->VideoFormat = 0;
    s->BitRateType = s->AudioInputMode = 0;
    s->AudioEncodeType = a.enc_type == 0 ? 0 : a.enc_type == 1 ? 2 : 4;
}

// False when a field has no ONVIF counterpart.
bool stream_to(const _NET_DEV_ENCODE_STREAM& s, nvc_video_enc_conf* v) {
    const int* level =
        std::find(std::begin(kLevelOfProfile), std::end(kLevelOfProfile), s.EncodeLevel);
    if (level == std::end(kLevelOfProfile)) return false;
    if (!ResolutionSize(s.ImageResolution, &v->resolution.width, &v->resolution.height))
        return false;
    v->level = uint16_t(level - kLevelOfProfile);
    v->frame_rate = uint16_t(s.FrameRate);
    v->gov_length = uint16_t(s.IframeInterval);
    v->quality = uint16_t(s.QPValue);
    v->bitrate = uint16_t(s.BitRate);
    return true;
}

Result query_encoding(nvc_device* device, void* buffer, size_t size) {
    return fill_buffer<_NET_DEV_ENCODECFG>(buffer, size, [&](_NET_DEV_ENCODECFG& cfg) {
        for (int i = 0; i < profile_count(device); ++i) {
            const char* token = profile(device, i)->profile_token;
            nvc_video_enc_conf v{};
            nvc_audio_enc_conf a{};
            if (nvc_get_video_enc_configuration(device, &v, token) != 0 ||
                nvc_get_audio_enc_configuration(device, &a, token) != 0)
                return false;
            stream_from(v, a, stream_of(cfg, i));
        }
        return true;
    });
}

Result set_encoding(nvc_device* device, const void* record, size_t size) {
    _NET_DEV_ENCODECFG cfg;
    if (!read_record(record, size, &cfg)) return Result::kRefused;
    int n = profile_count(device);
    nvc_video_enc_conf conf[kStreams] = {};
    // Every stream is checked and read before the first write: nothing half-written.
    for (int i = 0; i < n; ++i) {
        const char* token = profile(device, i)->profile_token;
        if (nvc_get_video_enc_configuration(device, &conf[i], token) != 0) return Result::kFailed;
        if (!stream_to(*stream_of(cfg, i), &conf[i])) return Result::kRefused;
    }
    for (int i = 0; i < n; ++i)
        if (nvc_set_video_enc_configuration(device, &conf[i], profile(device, i)->profile_token) !=
            0)
            return Result::kFailed;
    return Result::kOk;
}

// Network, service ports and NTP server share the ONVIF client's net_info record.
Result set_net_info(nvc_device* device, void (*change)(const void*, nvc_net_info*),
                    const void* record) {
    nvc_net_info info{};
    if (nvc_get_net_info(device, &info) != 0) return Result::kFailed;
    change(record, &info);
    return nvc_set_net_info(&info, device) == 0 ? Result::kOk : Result::kFailed;
}

void net_to(const void* record, nvc_net_info* info) {
    const auto& nic = static_cast<const _NET_DEV_ETHCFG*>(record)->NICs[0];
    nvc_ip_info& ip = info->ip_info;
    ip.dhcp_enable = nic.EnableDHCP;
    ip.dns_auto_enable = nic.EnableAutoDNS;
    take(ip.ip_addr, nic.IPAddr.IpV4);
    take(ip.mask, nic.Netmask.IpV4);
    take(ip.gateway, nic.Gateway.IpV4);
    take(ip.dns1, nic.DNS1.IpV4);
    take(ip.dns2, nic.DNS2.IpV4);
    take(ip.mac, nic.MACAddr);
}

void ports_to(const void* record, nvc_net_info* info) {
    const auto* ports = static_cast<const _NET_DEV_SERVICECFG*>(record);
    info->cmd_port = ports->MsgPort;
    info->data_port = ports->RtspPort;
    info->http_port = ports->HttpPort;
}

void ntp_to(const void* record, nvc_net_info* info) {
    take(info->ntp_server, static_cast<const _NET_DEV_NTPCFG*>(record)->NTPServer);
}

template <class Record>
Result set_net_record(nvc_device* device, const void* record, size_t size,
                      void (*change)(const void*, nvc_net_info*)) {
    Record r;
    if (!read_record(record, size, &r)) return Result::kRefused;
    return set_net_info(device, change, &r);
}

}  // namespace

int ResolutionCode(int width, int height) {
    for (const Size& s : kSizes)
        if (s.width == width && s.height == height) return s.code;
    for (const Size& s : kAlsoSizes)
        if (s.width == width && s.height == height) return s.code;
    return kResolutionUnknown;
}

bool ResolutionSize(int code, uint16_t* width, uint16_t* height) {
    for (const Size& s : kSizes)
        if (s.code == code) {
            *width = s.width;
            *height = s.height;
            return true;
        }
    return false;
}

bool Served(uint32_t id) {
    static constexpr uint32_t kRead[] = {kVersion, kTime,          kNet,      kServiceCfg,
                                         kNtpCfg,  kVideoInEffect, kEncodeCfg};
    return std::find(std::begin(kRead), std::end(kRead), id) != std::end(kRead);
}

Result Query(nvc_device* device, uint32_t id, void* buffer, size_t size) {
    if (!Served(id)) return Result::kUnsupported;
    switch (id) {
        case kVersion:
            return fill_buffer<_NET_DEV_VERSION>(buffer, size, [&](_NET_DEV_VERSION& v) {
                nvc_device_info info{};
                if (nvc_get_device_info(device, &info) != 0) return false;
                v.DevType = 2;
                put(v.ProductName, info.model, 31);
                put(v.SerialNo, info.serial_number, 31);
                put(v.SoftwareVer, info.firmware_version, 31);
                return true;
            });
        case kTime:
            return fill_buffer<_NET_DEV_TIME_EX>(buffer, size, [&](_NET_DEV_TIME_EX& t) {
                nvc_system_time now{};
                if (nvc_get_system_time(device, &now) != 0) return false;
                t.Year = uint16_t(now.year);
                t.Month = uint8_t(now.month);
                t.Date = uint8_t(now.day);
                t.Hour = uint8_t(now.hour);
                t.Minute = uint8_t(now.minute);
                t.Second = uint8_t(now.second);
                return true;
            });
        case kNet:
            return fill_buffer<_NET_DEV_ETHCFG>(buffer, size, [&](_NET_DEV_ETHCFG& e) {
                nvc_net_info info{};
                if (nvc_get_net_info(device, &info) != 0) return false;
                const nvc_ip_info& ip = info.ip_info;
                _NET_DEV_NICCFG& nic = e.NICs[0];
                e.NICCount = 1;
                nic.EnableDHCP = ip.dhcp_enable;
                nic.EnableAutoDNS = ip.dns_auto_enable;
                put(nic.IPAddr.IpV4, ip.ip_addr, 15);
                put(nic.Netmask.IpV4, ip.mask, 15);
                put(nic.Gateway.IpV4, ip.gateway, 15);
                put(nic.DNS1.IpV4, ip.dns1, 15);
                put(nic.DNS2.IpV4, ip.dns2, 15);
                put(nic.MACAddr, ip.mac, 19);
                return true;
            });
        case kServiceCfg:
            return fill_buffer<_NET_DEV_SERVICECFG>(buffer, size, [&](_NET_DEV_SERVICECFG& p) {
                nvc_net_info info{};
                if (nvc_get_net_info(device, &info) != 0) return false;
                p.MsgPort = info.cmd_port;
                p.RtspPort = info.data_port;
                p.HttpPort = info.http_port;
                return true;
            });
        case kNtpCfg:
            return fill_buffer<_NET_DEV_NTPCFG>(buffer, size, [&](_NET_DEV_NTPCFG& n) {
                nvc_net_info info{};
                if (nvc_get_net_info(device, &info) != 0) return false;
                put(n.NTPServer, info.ntp_server, 255);
                return true;
            });
        case kVideoInEffect:
            return fill_buffer<_NET_DEV_VIDEO_INPUT_EFFECT>(
                buffer, size, [&](_NET_DEV_VIDEO_INPUT_EFFECT& e) {
                    nvc_imaging_attribute a{};
                    nvc_profile* first = profile(device, 0);
                    if (!first || nvc_get_imaging_attribute(device, &a, first->profile_token) != 0)
                        return false;
                    e.Bright = a.brightness;
                    e.Contrast = a.contrast;
                    e.Saturation = a.saturation;
                    e.Sharpness = a.sharpness;
                    e.EffectMode = e.Hue = 0;
                    return true;
                });
        case kEncodeCfg:
            return query_encoding(device, buffer, size);
        default:
            return Result::kUnsupported;
    }
}

Result Set(nvc_device* device, uint32_t id, const void* record, size_t size) {
    switch (id) {
        case kTime: {
            _NET_DEV_TIME_EX t;
            if (!read_record(record, size, &t)) return Result::kRefused;
            nvc_system_time now{t.Year, t.Month, t.Date, t.Hour, t.Minute, t.Second, {}};
            return nvc_set_system_time(device, &now) == 0 ? Result::kOk : Result::kFailed;
        }
        case kNet:
            return set_net_record<_NET_DEV_ETHCFG>(device, record, size, net_to);
        case kServiceCfg:
            return set_net_record<_NET_DEV_SERVICECFG>(device, record, size, ports_to);
        case kNtpCfg:
            return set_net_record<_NET_DEV_NTPCFG>(device, record, size, ntp_to);
        case kVideoInEffect: {
            _NET_DEV_VIDEO_INPUT_EFFECT e;
            if (!read_record(record, size, &e)) return Result::kRefused;
            nvc_profile* first = profile(device, 0);
            if (!first) return Result::kFailed;
            nvc_imaging_attribute a{uint8_t(e.Bright), uint8_t(e.Contrast), uint8_t(e.Saturation),
                                    uint8_t(e.Sharpness)};
            return nvc_set_imaging_attribute(device, &a, first->profile_token) == 0
                       ? Result::kOk
                       : Result::kFailed;
        }
        case kEncodeCfg:
            return set_encoding(device, record, size);
        default:
            return Result::kUnsupported;
    }
}

}  // namespace onvif_param
