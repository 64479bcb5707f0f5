/*
 * Translates between the API's fixed parameter records and the requests of the ONVIF client. Query
 * lays the device's values over a copy of the caller's record, while Set checks the record and
 * then writes it, first reading the current settings where the record covers only part of them.
 * Client errors pass through ResultOf, so callers see one set of outcomes. Nothing is kept between
 * calls: the functions work on the device record they are given, which must stay open and free of
 * other requests meanwhile.
 */
#include "OnvifParamMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_cut.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_dev_login.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "net_cu_log.h"
#include "onvif/nvc_imaging.h"
#include "onvif/nvc_media.h"
#include "onvif/nvc_net.h"

namespace onvif_param {
namespace {

// The ids handled here. A new one needs an entry in Served and a case in Query, plus a case in Set
// if it can be written; kVersion has none there and is read-only.
enum : uint32_t {
    kVersion = 1,
    kTime = 3,
    kNet = 4,
    kServiceCfg = 5,
    kVideoInEffect = 10,
    kEncodeCfg = 13,
    kNtpCfg = 41,
};

// Also the length of the array in set_encoding. Raising it needs more stream fields in stream_of,
// which sends each index above 1 to Third.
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
    // The limit leaves out the terminator, hence the + 1; N takes over when the field itself is
    // smaller. A limit of 31 thus uses at most 32 bytes.
    base::copy_text(dst, std::min(N, max + 1), src);
}
// From a caller's field, which need not be terminated, into the client's record.
template <size_t N, size_t M>
void take(char (&dst)[N], const char (&src)[M]) {
    base::copy_text(dst, N, src, strnlen(src, M));
}

// The caller's record as it is (so the fields without a counterpart keep their values),
// changed by `fill` (which returns the ONVIF client's result) and copied back, at most
// `size` bytes either way.
template <class Record, class Fill>
Result fill_buffer(void* buffer, size_t size, Fill&& fill) {
    // The work is done on a full-size local copy, so a caller with a short buffer gets just the
    // leading part of the record, and fields past its end start as zero. The copy back comes after
    // fill has succeeded, so on an error the caller's buffer is unchanged.
    Record r{};
    size_t n = std::min(size, sizeof r);
    memcpy(&r, buffer, n);
    if (int err = fill(r)) return ResultOf(err);
    memcpy(buffer, &r, n);
    return Result::kOk;
}

template <class Record>
bool read_record(const void* record, size_t size, Record* out) {
    // Stricter than fill_buffer: a short record is refused, since its missing fields would be
    // written to the device as made-up values. A longer one is accepted and its tail ignored.
    // Copying also frees the caller from aligning the record.
    if (!record || size < sizeof *out) return false;
    memcpy(out, record, sizeof *out);
    return true;
}

// Null when the device has no profiles or fewer than i + 1. The pointer leads into the device
// record and must not outlive it; i must not be negative.
nvc_profile* profile(nvc_device* device, int i) {
    return device->profiles && i < device->profiles->count ? &device->profiles->profiles[i]
                                                           : nullptr;
}

// A fourth or later profile has no place in the record and is left alone; a device without
// profiles gives 0. Indexes below this count make profile return non-null, which the encoding
// loops rely on.
int profile_count(nvc_device* device) {
    return device->profiles ? std::min(device->profiles->count, kStreams) : 0;
}

// Expects i below kStreams: 2 and anything higher land on Third.
_NET_DEV_ENCODE_STREAM* stream_of(_NET_DEV_ENCODECFG& cfg, int i) {
    return i == 0 ? &cfg.Main : i == 1 ? &cfg.Second : &cfg.Third;
}

// The record's quality (QPValue: 0 worst .. 100 best) is the camera's Quality placed on the
// camera's own QualityRange, in whole percent: 4 of 0..10 reads 40, 60 of 0..100 reads 60.
int32_t quality_level(float value, const nvc_quality_range& r) {
    // On a range of 1 to 5 the value 3 gives 2 * 100 / 4 = 50. A range whose ends are equal
    // divides by zero: a value on it gives NaN and reads 0, one above it gives infinity and reads
    // 100. Both are caught before lround, which cannot convert them.
    const double level = (double(value) - r.min) * 100.0 / (double(r.max) - r.min);
    if (!(level > 0)) return 0;  // NaN too
    return level >= 100 ? 100 : int32_t(std::lround(level));
}

// The camera's Quality for a record's level: the level the camera's own value reads as keeps
// that value exactly (a record written back unchanged changes nothing); any other is placed on
// the range in its whole steps (a QualityRange is an integer range): 79 of 0..10 is 8.
float quality_value(int32_t level, float current, const nvc_quality_range& r) {
    // On 0 to 10 a camera value of 3.96 reads as 40, and writing 40 back returns 3.96, not 4. The
    // finite test is needed because NaN reads as 0, so a level of 0 would otherwise send NaN back
    // to the camera.
    if (std::isfinite(current) && level == quality_level(current, r)) return current;
    return float(r.min + std::round(level * (double(r.max) - r.min) / 100.0));
}

// a: the profile's audio encoder, null for a profile without one.
void stream_from(const nvc_video_enc_conf& v, const nvc_quality_range& range,
                 const nvc_audio_enc_conf* a, _NET_DEV_ENCODE_STREAM* s) {
    // The client's profile number is the index: High, 3, reads as level 2. Extended reads as -1,
    // and a number outside the table as 0. stream_to searches the same table the other way.
    s->EncodeLevel = v.level < 4 ? kLevelOfProfile[v.level] : 0;
    s->FrameRate = v.frame_rate;
    s->IframeInterval = v.gov_length;
    s->ImageResolution = ResolutionCode(v.resolution.width, v.resolution.height);
    s->QPValue = quality_level(v.quality_value, range);
    s->BitRate = v.bitrate;
    // These get fixed zeros instead of keeping the caller's values. stream_to reads none of them,
    // nor the audio type below, so changing them in a written record has no effect.
    s->StreamMixType = s->IsFrameRatePreferred = s->VideoEncodeType = s->VideoFormat = 0;
    s->BitRateType = s->AudioInputMode = 0;
    // No encoder gives kNoAudio, client type 0 stays 0, type 1 becomes 2 and any other becomes 4.
    s->AudioEncodeType = !a ? kNoAudio : a->enc_type == 0 ? 0 : a->enc_type == 1 ? 2 : 4;
}

// Stream `i` of the record into the profile's configuration `v` as read from the device
// (`range`: its encoder's QualityRange); false (logged with the reason) when a field has no
// ONVIF counterpart. A resolution code that is the one of the size read keeps that size,
// whether the table names it or not.
bool stream_to(const _NET_DEV_ENCODE_STREAM& s, int i, const nvc_quality_range& range,
               nvc_video_enc_conf* v) {
    // The checks come before the assignments, so a refused stream leaves v as the device gave it.
    if (s.QPValue < 0 || s.QPValue > 100) {
        NETCU_LOG(kError, "encoding stream %d: quality %d is not 0 to 100", i, int(s.QPValue));
        return false;
    }
    // Searches by value for the index: level 2 is found at index 3, High, and -1 at index 2,
    // Extended, so each level that stream_from gives can be written back.
    const int* level =
        std::find(std::begin(kLevelOfProfile), std::end(kLevelOfProfile), s.EncodeLevel);
    if (level == std::end(kLevelOfProfile)) {
        NETCU_LOG(kError, "encoding stream %d: level %d has no H.264 profile", i,
                  int(s.EncodeLevel));
        return false;
    }
    // The order matters: ResolutionSize writes the new size into v and runs only when the code
    // differs from the current one. A camera at 704x480 reads as code 3; writing 3 back keeps
    // 704x480, while the table alone would turn it into 704x576.
    if (s.ImageResolution != ResolutionCode(v->resolution.width, v->resolution.height) &&
        !ResolutionSize(s.ImageResolution, &v->resolution.width, &v->resolution.height)) {
        NETCU_LOG(kError, "encoding stream %d: resolution code %d names no picture size", i,
                  int(s.ImageResolution));
        return false;
    }
    // The distance from the start of the table is the client's profile number.
    v->level = uint16_t(level - kLevelOfProfile);
    v->frame_rate = uint16_t(s.FrameRate);
    v->gov_length = uint16_t(s.IframeInterval);
    // Needs the quality as read from the device, so v must not have been given another value
    // before this call.
    v->quality_value = quality_value(s.QPValue, v->quality_value, range);
    v->bitrate = uint16_t(s.BitRate);
    return true;
}

Result query_encoding(nvc_device* device, void* buffer, size_t size) {
    return fill_buffer<_NET_DEV_ENCODECFG>(buffer, size, [&](_NET_DEV_ENCODECFG& cfg) {
        // Streams beyond the device's profiles keep what the caller had in them. An error at any
        // profile drops the whole result, including streams already filled in the local copy.
        for (int i = 0; i < profile_count(device); ++i) {
            const nvc_profile* p = profile(device, i);
            nvc_video_enc_conf v{};
            nvc_quality_range range{};
            nvc_audio_enc_conf a{};
            // An empty token marks a profile without an audio encoder. No audio request is made
            // for it, and the null passed on below becomes kNoAudio.
            const bool audio = p->audio_enc_token[0] != '\0';
            if (int err = nvc_get_video_enc_configuration(device, &v, p->profile_token)) return err;
            if (int err = nvc_get_video_enc_quality_range(device, &range, p->profile_token))
                return err;
            if (audio) {
                if (int err = nvc_get_audio_enc_configuration(device, &a, p->profile_token))
                    return err;
            }
            stream_from(v, range, audio ? &a : nullptr, stream_of(cfg, i));
        }
        return 0;
    });
}

Result set_encoding(nvc_device* device, const void* record, size_t size) {
    _NET_DEV_ENCODECFG cfg;
    if (!read_record(record, size, &cfg)) return Result::kBadRecord;
    int n = profile_count(device);
    // Each entry starts as the device's own configuration and stream_to changes only the fields
    // the record covers, so the other settings go back as they were read.
    nvc_video_enc_conf conf[kStreams] = {};
    // Every stream is checked and read before the first write: nothing half-written.
    for (int i = 0; i < n; ++i) {
        const char* token = profile(device, i)->profile_token;
        nvc_quality_range range{};
        if (int err = nvc_get_video_enc_configuration(device, &conf[i], token))
            return ResultOf(err);
        if (int err = nvc_get_video_enc_quality_range(device, &range, token)) return ResultOf(err);
        if (!stream_to(*stream_of(cfg, i), i, range, &conf[i])) return Result::kBadRecord;
    }
    // Written in stream order up to the first error; streams written before it keep their new
    // settings.
    for (int i = 0; i < n; ++i)
        if (int err = nvc_set_video_enc_configuration(device, &conf[i],
                                                      profile(device, i)->profile_token))
            return ResultOf(err);
    return Result::kOk;
}

// Network and service ports share the ONVIF client's net_info record.
Result set_net_info(nvc_device* device, void (*change)(const void*, nvc_net_info*),
                    const void* record) {
    // Read, change, write: the client writes the whole record, so the half that change does not
    // touch must hold the device's current values. Setting ports therefore keeps the addresses,
    // and the reverse. If the read fails nothing is written.
    nvc_net_info info{};
    if (int err = nvc_get_net_info(device, &info)) return ResultOf(err);
    change(record, &info);
    return ResultOf(nvc_set_net_info(&info, device));
}

// Only the first network card is taken from the record, matching the single one that Query fills
// in.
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

// The pairs are the message port with cmd_port and the RTSP port with data_port. Query uses the
// same pairs in the other direction, so a change here must be made there too.
void ports_to(const void* record, nvc_net_info* info) {
    const auto* ports = static_cast<const _NET_DEV_SERVICECFG*>(record);
    info->cmd_port = ports->MsgPort;
    info->data_port = ports->RtspPort;
    info->http_port = ports->HttpPort;
}

// Record must be the type that change casts its void pointer back to; the compiler cannot check
// this. kNet pairs the Ethernet record with net_to, kServiceCfg the service record with ports_to.
template <class Record>
Result set_net_record(nvc_device* device, const void* record, size_t size,
                      void (*change)(const void*, nvc_net_info*)) {
    Record r;
    if (!read_record(record, size, &r)) return Result::kBadRecord;
    return set_net_info(device, change, &r);
}

// The NTP server goes alone (the network write would also rewrite the addresses and the
// protocols, which some devices do not take); a name stays a name.
Result set_ntp(nvc_device* device, const void* record, size_t size) {
    _NET_DEV_NTPCFG n;
    if (!read_record(record, size, &n)) return Result::kBadRecord;
    char server[sizeof n.NTPServer];
    take(server, n.NTPServer);
    int err = nvc_set_ntp_server(device, server);
    // Picked out before ResultOf, which has no path to kBadRecord: the fault lies in the caller's
    // text, not in the device.
    if (err == NVC_ERR_ARG) {
        NETCU_LOG(kError, "NTP server \"%s\" is neither an address nor a host name", server);
        return Result::kBadRecord;
    }
    return ResultOf(err);
}

}  // namespace

// An outcome not listed in the switch ends as kNotServed, together with requests that were not
// sent.
Result ResultOf(int client_error) {
    switch (nvc_outcome_of(client_error)) {
        case NVC_OUTCOME_OK:
            return Result::kOk;
        case NVC_OUTCOME_NO_ANSWER:
            return Result::kNoAnswer;
        case NVC_OUTCOME_REFUSED:
            return Result::kRefused;
        case NVC_OUTCOME_BAD_ANSWER:
            return Result::kBadAnswer;
        case NVC_OUTCOME_NOT_SENT:
            break;
    }
    return Result::kNotServed;
}

// The main table is searched first, then the NTSC sizes, which share its codes: 704x576 and
// 704x480 both give 3. Both sides must match exactly, so 1000x1000 gives kResolutionUnknown.
int ResolutionCode(int width, int height) {
    for (const Size& s : kSizes)
        if (s.width == width && s.height == height) return s.code;
    for (const Size& s : kAlsoSizes)
        if (s.width == width && s.height == height) return s.code;
    return kResolutionUnknown;
}

// Searches the main table only, so a code shared with an NTSC size gives the main one: 1 is
// 352x288, not 352x240. For an unknown code the outputs stay untouched, which stream_to relies on.
bool ResolutionSize(int code, uint16_t* width, uint16_t* height) {
    for (const Size& s : kSizes)
        if (s.code == code) {
            *width = s.width;
            *height = s.height;
            return true;
        }
    return false;
}

// Tells what can be read, not what can be written: kVersion is in the list although Set refuses
// it. Query asks here first, so an id missing from this list is refused even if the switch has a
// case for it.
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
                if (int err = nvc_get_device_info(device, &info)) return err;
                v.DevType = 2;
                // Longer texts from the device are cut to 31 bytes.
                put(v.ProductName, info.model, 31);
                put(v.SerialNo, info.serial_number, 31);
                put(v.SoftwareVer, info.firmware_version, 31);
                return 0;
            });
        case kTime:
            return fill_buffer<_NET_DEV_TIME_EX>(buffer, size, [&](_NET_DEV_TIME_EX& t) {
                nvc_system_time now{};
                if (int err = nvc_get_system_time(device, &now)) return err;
                t.Year = uint16_t(now.year);
                t.Month = uint8_t(now.month);
                t.Date = uint8_t(now.day);
                t.Hour = uint8_t(now.hour);
                t.Minute = uint8_t(now.minute);
                t.Second = uint8_t(now.second);
                return 0;
            });
        case kNet:
            return fill_buffer<_NET_DEV_ETHCFG>(buffer, size, [&](_NET_DEV_ETHCFG& e) {
                nvc_net_info info{};
                if (int err = nvc_get_net_info(device, &info)) return err;
                const nvc_ip_info& ip = info.ip_info;
                _NET_DEV_NICCFG& nic = e.NICs[0];
                // Only the first card is described; entries after it keep whatever the caller's
                // record held.
                e.NICCount = 1;
                nic.EnableDHCP = ip.dhcp_enable;
                nic.EnableAutoDNS = ip.dns_auto_enable;
                // 15 characters hold the longest dotted address, 255.255.255.255. The 19 allowed
                // for the MAC leave room for the usual 17 with separators.
                put(nic.IPAddr.IpV4, ip.ip_addr, 15);
                put(nic.Netmask.IpV4, ip.mask, 15);
                put(nic.Gateway.IpV4, ip.gateway, 15);
                put(nic.DNS1.IpV4, ip.dns1, 15);
                put(nic.DNS2.IpV4, ip.dns2, 15);
                put(nic.MACAddr, ip.mac, 19);
                return 0;
            });
        case kServiceCfg:
            return fill_buffer<_NET_DEV_SERVICECFG>(buffer, size, [&](_NET_DEV_SERVICECFG& p) {
                nvc_net_info info{};
                if (int err = nvc_get_net_info(device, &info)) return err;
                p.MsgPort = info.cmd_port;
                p.RtspPort = info.data_port;
                p.HttpPort = info.http_port;
                return 0;
            });
        case kNtpCfg:
            return fill_buffer<_NET_DEV_NTPCFG>(buffer, size, [&](_NET_DEV_NTPCFG& n) {
                char server[sizeof n.NTPServer] = {};
                if (int err = nvc_get_ntp_server(device, server, sizeof server)) return err;
                put(n.NTPServer, server, 255);
                return 0;
            });
        case kVideoInEffect:
            return fill_buffer<_NET_DEV_VIDEO_INPUT_EFFECT>(
                buffer, size, [&](_NET_DEV_VIDEO_INPUT_EFFECT& e) {
                    nvc_imaging_attribute a{};
                    nvc_profile* first = profile(device, 0);
                    // Picture settings are requested through a profile token, so a device without
                    // profiles ends here before a request is made. The cast keeps the lambda's
                    // return type int, as all its returns must agree.
                    if (!first) return int(NVC_ERR_PROFILE);
                    if (int err = nvc_get_imaging_attribute(device, &a, first->profile_token))
                        return err;
                    e.Bright = a.brightness;
                    e.Contrast = a.contrast;
                    e.Saturation = a.saturation;
                    e.Sharpness = a.sharpness;
                    // The attributes read from the device supply neither of these, and Set ignores
                    // them.
                    e.EffectMode = e.Hue = 0;
                    return 0;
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
            if (!read_record(record, size, &t)) return Result::kBadRecord;
            // Filled by position, so the order must follow the members of nvc_system_time; the
            // last pair of braces zeroes the member after the seconds.
            nvc_system_time now{t.Year, t.Month, t.Date, t.Hour, t.Minute, t.Second, {}};
            return ResultOf(nvc_set_system_time(device, &now));
        }
        case kNet:
            return set_net_record<_NET_DEV_ETHCFG>(device, record, size, net_to);
        case kServiceCfg:
            return set_net_record<_NET_DEV_SERVICECFG>(device, record, size, ports_to);
        case kNtpCfg:
            return set_ntp(device, record, size);
        case kVideoInEffect: {
            _NET_DEV_VIDEO_INPUT_EFFECT e;
            if (!read_record(record, size, &e)) return Result::kBadRecord;
            // Checked after the record, so a short record is reported as such even on a device
            // without profiles.
            nvc_profile* first = profile(device, 0);
            if (!first) return Result::kNotServed;
            // Also filled by position. Only these four values are taken from the record, and they
            // are sent without reading the current ones first.
            nvc_imaging_attribute a{uint8_t(e.Bright), uint8_t(e.Contrast), uint8_t(e.Saturation),
                                    uint8_t(e.Sharpness)};
            return ResultOf(nvc_set_imaging_attribute(device, &a, first->profile_token));
        }
        case kEncodeCfg:
            return set_encoding(device, record, size);
        default:
            return Result::kUnsupported;
    }
}

}  // namespace onvif_param
