/*
 * Translates the API's parameter records, PTZ actions and capability block to and from the SDK's
 * forms. Query and Set check the id and the buffer size through RecordSize and then meet in run,
 * whose switch picks a converter pair or a routine of its own for the id; Device's Get and Set
 * carry out the exchange. A query converts onto a copy of the caller's buffer, so fields the
 * conversion does not write keep the caller's values, and the buffer changes only after the reads
 * it needs have succeeded. Nothing here keeps state between calls; PtzRecord and Capabilities only
 * convert and talk to no device.
 */
#include "VyrParamMap.h"

#include <algorithm>
#include <cstring>

#include "base/byte_reader.h"
#include "base/text_cut.h"
#include "bodies/pt_control_alarm_state.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_control_ptz_encode.h"
#include "bodies/pt_dev_login.h"
#include "bodies/pt_settings_alarm.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "bodies/pt_settings_video.h"

namespace vyr_param {
namespace {

using namespace vyr_sdk;

// Callers pass these numbers as the parameter id, so a value cannot change without breaking them.
// A new one needs both a row in kServed and a case in run.
enum : uint32_t {
    kVersion = 1,
    kTime = 3,
    kNet = 4,
    kServiceCfg = 5,
    kVideoInEffect = 10,
    kEncodeCfg = 13,
    kVencOsd = 15,
    kMotionAlarm = 17,
    kAlarmJoint = 23,
    kPhyDisk = 27,
    kWifiApSet = 36,
    kWifiCfg = 37,
    kPppoeCfg = 38,
    kNtpCfg = 41,
};

struct Served {
    uint32_t id;
    size_t size;
};
// The gate for Query and Set: an id without a row is unsupported before run is reached. The size
// is the least the caller's buffer must hold, so it has to be that of the struct which run's
// converter for the same id copies.
constexpr Served kServed[] = {
    {kVersion, sizeof(_NET_DEV_VERSION)},
    {kTime, sizeof(_NET_DEV_TIME_EX)},
    {kNet, sizeof(_NET_DEV_ETHCFG)},
    {kServiceCfg, sizeof(_NET_DEV_SERVICECFG)},
    {kVideoInEffect, sizeof(_NET_DEV_VIDEO_INPUT_EFFECT)},
    {kEncodeCfg, sizeof(_NET_DEV_ENCODECFG)},
    {kVencOsd, sizeof(_NET_DEV_VENC_OSD)},
    {kMotionAlarm, sizeof(_NET_DEV_MOTION_ALARM)},
    {kAlarmJoint, sizeof(_NET_DEV_ALARM_JOINT)},
    {kPhyDisk, sizeof(_NET_DEV_PHY_DISK)},
    {kWifiApSet, sizeof(_NET_DEV_WIFI_APSET)},
    {kWifiCfg, sizeof(_NET_DEV_WIFICFG)},
    {kPppoeCfg, sizeof(_NET_DEV_PPPOECFG)},
    {kNtpCfg, sizeof(_NET_DEV_NTPCFG)},
};

// A code translation: `to` for `from`; codes missing from a table leave the
// destination as it was.
struct Code {
    // 64 bits signed hold any int32_t or uint32_t without change, so one table type serves the
    // signed record fields and the unsigned SDK words alike.
    int64_t from, to;
};
// Linear search where the first match wins; `*to` is written only on success, which lets callers
// preset a fallback.
template <size_t N>
bool map_code(const Code (&table)[N], int64_t from, int64_t* to) {
    for (const Code& c : table)
        if (c.from == from) {
            *to = c.to;
            return true;
        }
    return false;
}
// The preset-then-map idiom of the converters rests on this: the destination is given its
// "unknown" value first, and a code without an entry leaves that value standing.
template <class T, size_t N>
void map_into(const Code (&table)[N], int64_t from, T& to) {
    int64_t v;
    if (map_code(table, from, &v)) to = T(v);
}
// Resolution codes of the encoding record and of the SDK.
constexpr Code kResolutions[] = {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {4, 32},  {5, 33},
                                 {6, 34},  {7, 35},  {8, 37},  {9, 38},  {10, 39}, {11, 36},
                                 {12, 64}, {13, 65}, {14, 66}, {15, 67}, {17, 68}, {18, 69}};

// The Set tables go from record to SDK and the Query tables back. Each pair must stay inverse, or
// a parameter read and written back unchanged would alter the device: 3 goes out as 12 and 12
// comes back as 3.
constexpr Code kVideoCodecSet[] = {{0, 11}, {1, 13}, {3, 12}};
constexpr Code kVideoCodecQuery[] = {{11, 0}, {13, 1}, {12, 3}};
constexpr Code kAudioCodecSet[] = {{0, 21}, {1, 22}};
constexpr Code kAudioCodecQuery[] = {{21, 0}, {22, 1}};
// Passes 0 and 1 through and filters out the rest, so a stray value never reaches the other side.
constexpr Code kZeroOne[] = {{0, 0}, {1, 1}};
// Used from SDK to record only. Kinds 4 and 5 both become 3, so the table cannot be turned round
// for a set.
constexpr Code kDevType[] = {{0, 0}, {1, 8}, {2, 2}, {3, 6}, {4, 3}, {5, 3}, {6, 1}};
// The numberings cross over: record type 4 is the SDK's 6, while record type 5 is the SDK's 4.
// Passing a number through untranslated would therefore name another alarm.
constexpr Code kAlarmTypeSet[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 4}, {6, 101}};
constexpr Code kAlarmTypeQuery[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 4}, {4, 5}, {101, 6}};

// A text field from a field of another record: at most `max` bytes, never past
// either field, cut at a character boundary.
template <size_t N, size_t M>
void text(char (&dst)[N], size_t max, const char (&src)[M]) {
    // The extra one leaves room for the terminator, and N caps it at the real field. strnlen stops
    // at the end of the source field, so a field filled to its last byte without a terminator is
    // not read past.
    base::copy_text(dst, std::min(N, max + 1), src, strnlen(src, M));
}
template <size_t N, size_t M>
void text(uint8_t (&dst)[N], size_t max, const char (&src)[M]) {
    base::copy_text(reinterpret_cast<char*>(dst), std::min(N, max + 1), src, strnlen(src, M));
}
template <size_t N, size_t M>
void text(char (&dst)[N], size_t max, const uint8_t (&src)[M]) {
    const char* s = reinterpret_cast<const char*>(src);
    base::copy_text(dst, std::min(N, max + 1), s, strnlen(s, M));
}

// Exchanges the lowest and the third byte and keeps the other two: 0x00112233 becomes 0x00332211.
// It is its own inverse, so both OSD directions use it.
uint32_t swap_red_blue(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// --- Wi-Fi security: one code of ours, three words of the SDK ------------------

enum class Key { kNone, kWep, kPsk, kEap };

// Record -> SDK; returns which key form the record's key area holds.
Key security_to_sdk(int32_t security, int32_t authentication, int32_t encrypt_type, uint32_t& s,
                    uint32_t& a, uint32_t& e) {
    // Security 4 with encryption 1 becomes the words 2, 2, 2, and security_from_sdk turns these
    // back into 4 and 1. An authentication or encryption value other than 0 or 1 leaves its word
    // as the caller had it, and an unlisted security touches none of the three.
    switch (security) {
        case 0:
            s = a = e = 0;
            return Key::kNone;
        case 1:
            s = 3;
            if (authentication == 0 || authentication == 1) a = uint32_t(authentication) + 3;
            e = 0;
            return Key::kWep;
        case 2:
        case 4:
            s = security == 2 ? 1 : 2;
            a = 2;
            if (encrypt_type == 0 || encrypt_type == 1) e = uint32_t(encrypt_type) + 1;
            return Key::kPsk;
        case 3:
        case 5:
            s = security == 3 ? 1 : 2;
            a = 1;
            return Key::kEap;
        default:
            return Key::kNone;
    }
}

// SDK -> record; the key form the record takes, kNone when `security` was left alone.
Key security_from_sdk(uint32_t s, uint32_t a, uint32_t e, int32_t& security,
                      int32_t& authentication, int32_t& encrypt_type) {
    // This triple must be tested whole: a zero in `s` alone is not taken for an open network but
    // falls through to the end, where the record's security stays as it was.
    if (s == 0 && a == 0 && e == 0) {
        security = 0;
        return Key::kNone;
    }
    if (s == 3) {
        security = 1;
        if (a == 3 || a == 4) authentication = int32_t(a) - 3;
        return Key::kWep;
    }
    // `s` tells 2 from 4 (and below, 3 from 5), while `a` tells the pre-shared form from the EAP
    // one. With `s` 2, `a` 2 and `e` 1 the record gets security 4 and encryption 0.
    if ((s == 1 || s == 2) && a == 2) {
        security = s == 1 ? 2 : 4;
        if (e == 1 || e == 2) encrypt_type = int32_t(e) - 1;
        return Key::kPsk;
    }
    if ((s == 1 || s == 2) && a == 1) {
        security = s == 1 ? 3 : 5;
        return Key::kEap;
    }
    return Key::kNone;
}

// --- the conversions, each pair side by side -----------------------------------

void nic_to_sdk(const _NET_DEV_NICCFG& n, Nic& s) {
    s.dhcp = n.EnableDHCP;
    text(s.mac, 31, n.MACAddr);
    text(s.ip, 63, n.IPAddr.IpV4);
    text(s.mask, 31, n.Netmask.IpV4);
    text(s.gateway, 31, n.Gateway.IpV4);
}
// Kept apart from nic_to_sdk because the SDK holds the DNS settings once on the network record and
// not per interface. Whichever of the wired and Wi-Fi parameters is set last therefore decides
// them.
void dns_to_sdk(const _NET_DEV_NICCFG& n, Network& s) {
    s.auto_dns = n.EnableAutoDNS;
    text(s.dns1, 31, n.DNS1.IpV4);
    text(s.dns2, 31, n.DNS2.IpV4);
}
// Joins what the two functions above split: addresses from the interface `i`, DNS from the network
// record `s` that holds it.
void nic_from_sdk(const Network& s, const Nic& i, _NET_DEV_NICCFG& n) {
    n.EnableDHCP = uint8_t(i.dhcp);
    text(n.IPAddr.IpV4, 15, i.ip);
    text(n.MACAddr, 19, i.mac);
    text(n.Netmask.IpV4, 15, i.mask);
    text(n.Gateway.IpV4, 15, i.gateway);
    n.EnableAutoDNS = uint8_t(s.auto_dns);
    text(n.DNS1.IpV4, 15, s.dns1);
    text(n.DNS2.IpV4, 15, s.dns2);
}

void eth_to_sdk(const _NET_DEV_ETHCFG& r, Network& s) {
    nic_to_sdk(r.NICs[0], s.nics[0]);
    dns_to_sdk(r.NICs[0], s);
    // Kind 1 is what wireless() searches for, so the first interface is marked as a different kind
    // here and a later Wi-Fi set will not pick it.
    s.nics[0].kind = 0;
    s.reserved = 0;
}
void eth_from_sdk(const Network& s, _NET_DEV_ETHCFG& r) {
    // Only the first entry is filled, whatever number of interfaces the SDK record holds; the
    // other entries keep the caller's bytes.
    r.NICCount = 1;
    nic_from_sdk(s, s.nics[0], r.NICs[0]);
}

// Writes the four ports and nothing else; the addresses in `s` are those set_network has just read
// from the device.
void ports_to_sdk(const _NET_DEV_SERVICECFG& r, Network& s) {
    s.msg_port = r.MsgPort;
    s.rtsp_port = r.RtspPort;
    s.http_port = r.HttpPort;
    s.rtmp_port = r.RtmpPort;
}
void ports_from_sdk(const Network& s, _NET_DEV_SERVICECFG& r) {
    r.MsgPort = uint16_t(s.msg_port);
    r.RtspPort = uint16_t(s.rtsp_port);
    r.HttpPort = uint16_t(s.http_port);
    r.RtmpPort = uint16_t(s.rtmp_port);
}

// The pointer leads into `s`, so changes through it become part of the record that is sent. It is
// null when no interface has kind 1, and both Wi-Fi converters then leave out the address part.
Nic* wireless(Network& s) {
    for (Nic& n : s.nics)
        if (n.kind == 1) return &n;
    return nullptr;
}

void wifi_to_sdk(const _NET_DEV_WIFICFG& r, Wifi& w, Network& s) {
    text(w.name, 31, r.EssID);
    // Both key words are passed whatever form the key area holds; security decides which one is
    // used. The returned form then selects the member the key text is copied from.
    switch (security_to_sdk(r.Security, r.Key.Wep.Authentication, r.Key.WpaPsk.EncryptType,
                            w.security, w.authentication, w.encryption)) {
        case Key::kWep:
            text(w.key, 63, r.Key.Wep.KeyInfo);
            break;
        case Key::kPsk:
            text(w.key, 63, r.Key.WpaPsk.KeyInfo);
            break;
        case Key::kEap:
            text(w.key, 63, r.Key.WpaEap.KeyInfo);
            break;
        case Key::kNone:
            break;
    }
    w.enable = uint32_t(r.EnableWifi);
    w.link_state = 0;
    // Without a wireless interface the name, security and key are still converted, but the address
    // and DNS settings of the record go nowhere.
    if (Nic* n = wireless(s)) {
        nic_to_sdk(r.NicCfg, *n);
        dns_to_sdk(r.NicCfg, s);
    }
}
void wifi_from_sdk(const Wifi& w, Network& s, _NET_DEV_WIFICFG& r) {
    text(r.EssID, 63, w.name);
    // Writes the security code and the word belonging to its key form into `r` before the key text
    // is copied. With kNone the key area stays the caller's.
    switch (security_from_sdk(w.security, w.authentication, w.encryption, r.Security,
                              r.Key.Wep.Authentication, r.Key.WpaPsk.EncryptType)) {
        case Key::kWep:
            text(r.Key.Wep.KeyInfo, 63, w.key);
            break;
        case Key::kPsk:
            text(r.Key.WpaPsk.KeyInfo, 63, w.key);
            break;
        case Key::kEap:
            text(r.Key.WpaEap.KeyInfo, 63, w.key);
            break;
        case Key::kNone:
            break;
    }
    r.EnableWifi = int32_t(w.enable);
    if (const Nic* n = wireless(s)) nic_from_sdk(s, *n, r.NicCfg);
}

void aps_to_sdk(const _NET_DEV_WIFI_APSET& r, WifiAps& s) {
    // The count comes from the caller and is held to the 16 slots both arrays have. The loop
    // converts all 16 regardless, so slots past the count are filled too.
    s.count = std::min<uint32_t>(r.Count, 16);
    for (int i = 0; i < 16; ++i) {
        const _NET_DEV_WIFI_AP& a = r.APs[i];
        WifiAp& b = s.aps[i];
        text(b.name, 31, a.EssId);
        // The returned key form is dropped, as no key is copied for a list entry.
        security_to_sdk(a.Security, a.Authentication, a.EncryptType, b.security, b.authentication,
                        b.encryption);
        b.quality = uint32_t(a.Quality);
        b.bit_rate = uint32_t(a.BitRate);
    }
}
void aps_from_sdk(const WifiAps& s, _NET_DEV_WIFI_APSET& r) {
    r.Count = std::min<uint32_t>(s.count, 16);
    for (int i = 0; i < 16; ++i) {
        const WifiAp& b = s.aps[i];
        _NET_DEV_WIFI_AP& a = r.APs[i];
        text(a.EssId, 63, b.name);
        security_from_sdk(b.security, b.authentication, b.encryption, a.Security, a.Authentication,
                          a.EncryptType);
        a.Quality = int32_t(b.quality);
        a.BitRate = int32_t(b.bit_rate);
    }
}

void pppoe_to_sdk(const _NET_DEV_PPPOECFG& r, Pppoe& s) {
    s.enable = uint32_t(r.EnablePPPOE);
    text(s.address, 63, r.IPAddr.IpV4);
    text(s.user, 31, r.UserName);
    text(s.password, 15, r.Passwd);
    // Record values 0 to 3 share SDK interface 0, 4 is interface 1 and the rest go out as 3. The
    // way back is coarser: a record set with 2 is read back as 0, and SDK values above 1 are read
    // as 5.
    s.interface = r.NICUsed >= 0 && r.NICUsed <= 3 ? 0 : r.NICUsed == 4 ? 1 : 3;
}
void pppoe_from_sdk(const Pppoe& s, _NET_DEV_PPPOECFG& r) {
    r.EnablePPPOE = int32_t(s.enable);
    text(r.IPAddr.IpV4, 15, s.address);
    text(r.UserName, 31, s.user);
    text(r.Passwd, 15, s.password);
    r.NICUsed = s.interface == 0 ? 0 : s.interface == 1 ? 4 : 5;
    // Set to 0 on each query, so that leftovers in the caller's buffer cannot pass for a
    // connection state.
    r.Status = 0;
    r.OnlineTime = 0;
}

void version_to_sdk(const _NET_DEV_VERSION& r, Version& s) {
    text(s.maker, 127, r.CompanyName);
    text(s.software_date, 31, r.SoftwareDate);
    text(s.software_version, 11, r.SoftwareVer);
    text(s.hardware_version, 11, r.HardwareVer);
}
void version_from_sdk(const Version& s, _NET_DEV_VERSION& r) {
    text(r.CompanyName, 63, s.maker);
    text(r.SoftwareDate, 31, s.software_date);
    text(r.SoftwareVer, 31, s.software_version);
    text(r.HardwareVer, 31, s.hardware_version);
    // The value reported for a device kind that kDevType does not list.
    r.DevType = 8;
    map_into(kDevType, s.device_kind, r.DevType);
}

void time_to_sdk(const _NET_DEV_TIME_EX& r, DateTime& s) {
    // The SDK's year counts from 1900 in one byte: 2024 is sent as 124 and time_from_sdk adds the
    // 1900 again. The range that survives the trip is 1900 to 2155.
    s.time.year = uint8_t(r.Year - 1900);
    s.time.month = r.Month;
    s.time.day = r.Date;
    s.time.hour = r.Hour;
    s.time.minute = r.Minute;
    s.time.second = r.Second;
    s.time.weekday = r.Day;
    s.zone = uint32_t(r.Zone);
}
void time_from_sdk(const DateTime& s, _NET_DEV_TIME_EX& r) {
    r.Year = uint16_t(s.time.year + 1900);
    r.Month = s.time.month;
    r.Date = s.time.day;
    r.Hour = s.time.hour;
    r.Minute = s.time.minute;
    r.Second = s.time.second;
    r.Day = uint8_t(s.time.weekday);
    r.Zone = int32_t(s.zone);
}

void ntp_to_sdk(const _NET_DEV_NTPCFG& r, Ntp& s) {
    text(s.server, 63, r.NTPServer);
    s.zone = uint32_t(r.TimeZone);
    s.interval = uint32_t(r.UpdateInterval);
    s.enable = uint32_t(r.EnableNTP);
    s.dst = uint32_t(r.EnableDST);
}
void ntp_from_sdk(const Ntp& s, _NET_DEV_NTPCFG& r) {
    text(r.NTPServer, 255, s.server);
    r.TimeZone = int32_t(s.zone);
    r.UpdateInterval = int32_t(s.interval);
    r.EnableNTP = int32_t(s.enable);
    r.EnableDST = int32_t(s.dst);
}

void effect_to_sdk(const _NET_DEV_VIDEO_INPUT_EFFECT& r, VideoEffect& s) {
    // The braces fill VideoEffect by position, so this order must follow its member order.
    // EffectMode is not sent, and a query reports it as 0.
    s = {uint32_t(r.Contrast), uint32_t(r.Bright), uint32_t(r.Hue), uint32_t(r.Saturation),
         uint32_t(r.Sharpness)};
}
void effect_from_sdk(const VideoEffect& s, _NET_DEV_VIDEO_INPUT_EFFECT& r) {
    r.EffectMode = 0;
    r.Contrast = int32_t(s.contrast);
    r.Bright = int32_t(s.brightness);
    r.Hue = int32_t(s.hue);
    r.Saturation = int32_t(s.saturation);
    r.Sharpness = int32_t(s.sharpness);
}

// False when the stream names a resolution the SDK has no code for.
bool stream_to_sdk(const _NET_DEV_ENCODE_STREAM& r, Encode& s) {
    // Checked before anything is written, so a refused stream leaves `s` untouched. The record's
    // code 16, for one, has no entry and is refused.
    int resolution = ResolutionToSdk(r.ImageResolution);
    if (resolution < 0) return false;
    s.resolution = uint32_t(resolution);
    s.frame_rate = uint32_t(r.FrameRate);
    s.iframe_interval = uint32_t(r.IframeInterval);
    // An unlisted codec goes out as 0. The kind word is separate: type 1 gives codec 13 and kind
    // 1, while type 3 gives codec 12 and leaves the kind at the 0 the caller initialised.
    s.video_codec = 0;
    map_into(kVideoCodecSet, r.VideoEncodeType, s.video_codec);
    map_into(kZeroOne, r.VideoEncodeType, s.video_kind);
    s.audio_codec = 0;
    map_into(kAudioCodecSet, r.AudioEncodeType, s.audio_codec);
    map_into(kZeroOne, r.AudioInputMode, s.audio_input_mode);
    map_into(kZeroOne, r.StreamMixType, s.stream_mixing);
    s.quality = uint32_t(r.QPValue);
    s.bit_rate = uint32_t(r.BitRate);
    s.frame_rate_preferred = uint32_t(r.IsFrameRatePreferred);
    // 4 stands for every type outside 0 to 3, in both directions. The level has no such value, so
    // one outside 0 to 2 is not copied at all.
    s.bit_rate_type = r.BitRateType >= 0 && r.BitRateType <= 3 ? uint32_t(r.BitRateType) : 4;
    if (r.EncodeLevel >= 0 && r.EncodeLevel <= 2) s.level = uint32_t(r.EncodeLevel);
    return true;
}
void stream_from_sdk(const Encode& s, _NET_DEV_ENCODE_STREAM& r) {
    r.FrameRate = int32_t(s.frame_rate);
    r.IframeInterval = int32_t(s.iframe_interval);
    // The answer when the codec is not in the table, and so also what a stream that was never read
    // shows; 4 plays the same part for audio below.
    r.VideoEncodeType = 5;
    map_into(kVideoCodecQuery, s.video_codec, r.VideoEncodeType);
    // The kind word tells H.265 apart; a kind of 0 says nothing the codec did not.
    if (s.video_kind == 1) r.VideoEncodeType = 1;
    r.AudioEncodeType = 4;
    map_into(kAudioCodecQuery, s.audio_codec, r.AudioEncodeType);
    map_into(kZeroOne, s.audio_input_mode, r.AudioInputMode);
    r.StreamMixType = s.stream_mixing ? 1 : 0;
    r.ImageResolution = ResolutionFromSdk(s.resolution);
    r.QPValue = int32_t(s.quality);
    r.BitRate = int32_t(s.bit_rate);
    r.IsFrameRatePreferred = int32_t(s.frame_rate_preferred);
    r.BitRateType = s.bit_rate_type <= 3 ? int32_t(s.bit_rate_type) : 4;
    if (s.level <= 2) r.EncodeLevel = int32_t(s.level);
}

void osd_to_sdk(const _NET_DEV_VENC_OSD& r, Osd& s) {
    s.time.enable = uint32_t(r.TimeEnable);
    s.time.x = uint32_t(r.TimeX);
    s.time.y = uint32_t(r.TimeY);
    s.time_width = uint32_t(r.TimeW);
    s.time_height = uint32_t(r.TimeH);
    // The record has one display colour for the time and the first text, so it is stored in both
    // places. text0 is replaced as a whole further down, which is why its initialiser takes the
    // colour from here again.
    s.time.colour = s.text0.colour = swap_red_blue(uint32_t(r.DisplayColor));
    s.max_width = uint32_t(r.MaxWidth);
    s.max_height = uint32_t(r.MaxHeight);
    s.bit_rate = uint32_t(r.BitRateEnable);
    s.attribute = uint32_t(r.DisplayAttr);
    s.weekday = r.WeekEnable;
    const _NET_DEV_OSD_TEXT& t0 = r.Texts[0];
    s.text0 = {uint32_t(t0.TextEnable), uint32_t(t0.TextX), uint32_t(t0.TextY), s.text0.colour};
    s.text0_width = uint32_t(t0.TextW);
    s.text0_height = uint32_t(t0.TextH);
    text(s.text0_text, 127, t0.TextData);
    for (int i = 0; i < 2; ++i) {
        // The record's first text is text0 in the SDK record; its second and third are texts[0]
        // and texts[1], hence the shift by one.
        const _NET_DEV_OSD_TEXT& t = r.Texts[i + 1];
        OsdText& o = s.texts[i];
        o.enable = uint32_t(t.TextEnable);
        o.x = uint32_t(t.TextX);
        o.y = uint32_t(t.TextY);
        o.width = uint32_t(t.TextW);
        o.height = uint32_t(t.TextH);
        text(o.text, 127, t.TextData);
    }
}
void osd_from_sdk(const Osd& s, _NET_DEV_VENC_OSD& r) {
    r.TimeEnable = int32_t(s.time.enable);
    r.TimeX = int32_t(s.time.x);
    r.TimeY = int32_t(s.time.y);
    r.TimeW = int32_t(s.time_width);
    r.TimeH = int32_t(s.time_height);
    // Reported from the time's colour alone; a different colour on the device's first text does
    // not show.
    r.DisplayColor = int32_t(swap_red_blue(s.time.colour));
    r.MaxWidth = int32_t(s.max_width);
    r.MaxHeight = int32_t(s.max_height);
    r.BitRateEnable = int32_t(s.bit_rate);
    r.DisplayAttr = int32_t(s.attribute);
    r.WeekEnable = s.weekday;
    _NET_DEV_OSD_TEXT& t0 = r.Texts[0];
    t0.TextEnable = int32_t(s.text0.enable);
    t0.TextX = int32_t(s.text0.x);
    t0.TextY = int32_t(s.text0.y);
    t0.TextW = int32_t(s.text0_width);
    t0.TextH = int32_t(s.text0_height);
    text(t0.TextData, 63, s.text0_text);
    for (int i = 0; i < 2; ++i) {
        const OsdText& o = s.texts[i];
        _NET_DEV_OSD_TEXT& t = r.Texts[i + 1];
        t.TextEnable = int32_t(o.enable);
        t.TextX = int32_t(o.x);
        t.TextY = int32_t(o.y);
        t.TextW = int32_t(o.width);
        t.TextH = int32_t(o.height);
        text(t.TextData, 63, o.text);
    }
}

void disks_to_sdk(const _NET_DEV_PHY_DISK& r, Disks& s) {
    // The entries are copied as raw bytes, so both arrays must have the same layout. The assertion
    // catches a difference in total size but not fields that change places.
    static_assert(sizeof r.PhyDisks == sizeof s.disks);
    s.count = std::min<uint32_t>(r.DiskCount, 16);
    memcpy(s.disks, r.PhyDisks, sizeof s.disks);
}
void disks_from_sdk(const Disks& s, _NET_DEV_PHY_DISK& r) {
    r.DiskCount = std::min<uint32_t>(s.count, 16);
    memcpy(r.PhyDisks, s.disks, sizeof s.disks);
}

void motion_to_sdk(const _NET_DEV_MOTION_ALARM& r, Motion& s) {
    s.enable = uint32_t(r.Enable);
    s.sensitivity = uint32_t(r.Sensitive);
    s.interval = uint32_t(r.AlarmInterval);
    s.max_width = uint32_t(r.Area.MaxWidth);
    s.max_height = uint32_t(r.Area.MaxHeight);
    // Each count is cut to its array's size (4 areas, 8 days, 4 segments a day) before it bounds a
    // loop, so an oversized count cannot index past either record. Unused slots keep the zeros of
    // the fresh SDK record.
    s.area_count = std::min<uint32_t>(r.Area.Count, 4);
    for (uint32_t i = 0; i < s.area_count; ++i) {
        const _NET_DEV_RECT& a = r.Area.Rects[i];
        s.areas[i] = {a.Left, a.Top, a.Right, a.Bottom};
    }
    s.day_count = std::min<uint32_t>(r.Week.Count, 8);
    for (uint32_t d = 0; d < s.day_count; ++d) {
        const _NET_DEV_SCHED_DAY& rd = r.Week.Days[d];
        Day& sd = s.days[d];
        sd.segment_count = std::min<uint32_t>(rd.Count, 4);
        sd.day_id = uint32_t(rd.DayId);
        sd.all_day = uint32_t(rd.AllDayFlag);
        for (uint32_t i = 0; i < sd.segment_count; ++i) {
            sd.segments[i].enable = uint32_t(rd.Segs[i].Enable);
            sd.segments[i].start.hour = rd.Segs[i].StartHour;
            sd.segments[i].start.minute = rd.Segs[i].StartMin;
            sd.segments[i].end.hour = rd.Segs[i].EndHour;
            sd.segments[i].end.minute = rd.Segs[i].EndMin;
        }
    }
}
void motion_from_sdk(const Motion& s, _NET_DEV_MOTION_ALARM& r) {
    r.Enable = int32_t(s.enable);
    r.Sensitive = int32_t(s.sensitivity);
    r.AlarmInterval = int32_t(s.interval);
    r.Area.MaxWidth = int32_t(s.max_width);
    r.Area.MaxHeight = int32_t(s.max_height);
    r.Area.Count = uint16_t(std::min<uint32_t>(s.area_count, 4));
    for (uint16_t i = 0; i < r.Area.Count; ++i) {
        const Area& a = s.areas[i];
        r.Area.Rects[i] = {a.left, a.top, a.right, a.bottom};
        // Adds one bit per reported area to the caller's mask: three areas add 1, 2 and 4,
        // together 7. Bits already in the buffer stay set.
        r.Area.RectMask |= uint16_t(1u << i);
    }
    r.Week.Count = std::min<uint32_t>(s.day_count, 8);
    for (uint32_t d = 0; d < r.Week.Count; ++d) {
        const Day& sd = s.days[d];
        _NET_DEV_SCHED_DAY& rd = r.Week.Days[d];
        rd.Count = std::min<uint32_t>(sd.segment_count, 4);
        rd.DayId = int32_t(sd.day_id);
        rd.AllDayFlag = int32_t(sd.all_day);
        for (uint32_t i = 0; i < rd.Count; ++i) {
            rd.Segs[i].Enable = int32_t(sd.segments[i].enable);
            rd.Segs[i].StartHour = sd.segments[i].start.hour;
            rd.Segs[i].StartMin = sd.segments[i].start.minute;
            rd.Segs[i].EndHour = sd.segments[i].end.hour;
            rd.Segs[i].EndMin = sd.segments[i].end.minute;
        }
    }
}

void joint_to_sdk(const _NET_DEV_ALARM_JOINT& r, Linkage& s) {
    // Sent for a type the table does not list; it is also the code of record type 5, so such a
    // type reads back as 5.
    s.alarm_type = 4;
    map_into(kAlarmTypeSet, r.AlarmType, s.alarm_type);
    const int32_t mask = r.Process.TypeMask;
    // A mask of 19 (1 + 2 + 16) gives flag, record and snapshot 1 and alarm_out 0. Other bits have
    // no word here and are not sent.
    s.flag = mask & 1 ? 1 : 0;
    s.record = mask & 2 ? 1 : 0;
    s.alarm_out = mask & 4 ? 1 : 0;
    s.snapshot = mask & 16 ? 1 : 0;
}
void joint_from_sdk(const Linkage& s, _NET_DEV_ALARM_JOINT& r) {
    r.AlarmType = 9;
    map_into(kAlarmTypeQuery, s.alarm_type, r.AlarmType);
    // The four carried bits say what the device does now; the others stay the caller's.
    int32_t mask = r.Process.TypeMask & ~(1 | 2 | 4 | 16);
    // If the caller's mask was 13 (8 + 4 + 1) and the device only records, clearing the carried
    // bits leaves 8 and this adds 2, giving 10.
    if (s.flag) mask |= 1;
    if (s.record) mask |= 2;
    if (s.alarm_out) mask |= 4;
    if (s.snapshot) mask |= 16;
    r.Process.TypeMask = mask;
    // Only the first element of each channel mask follows the device; later elements keep the
    // caller's values.
    r.Process.RecordChannMask[0] = s.record ? 1 : 0;
    r.Process.AlarmOutMask[0] = s.alarm_out ? 1 : 0;
    r.Process.SnapChannMask[0] = s.snapshot ? 1 : 0;
}

// --- the mapping ---------------------------------------------------------------

// A parameter carried by one SDK record, both ways.
template <class Ours, class Sdk>
struct Single {
    int sdk_id;
    void (*to_sdk)(const Ours&, Sdk&);
    void (*from_sdk)(const Sdk&, Ours&);
};

// The caller's record is copied in, converted over and copied back, so fields from_sdk does not
// write survive. memcpy also spares the buffer any alignment requirement. When Get fails the
// buffer is still untouched.
template <class Ours, class Sdk>
Result query_single(Device& d, const Single<Ours, Sdk>& m, void* buffer) {
    Sdk s{};
    if (d.Get(m.sdk_id, &s, sizeof s) != 0) return Result::kFailed;
    Ours r;
    memcpy(&r, buffer, sizeof r);
    m.from_sdk(s, r);
    memcpy(buffer, &r, sizeof r);
    return Result::kOk;
}

// Starts from a zeroed SDK record without asking the device first, so an SDK field that to_sdk
// does not write is sent as 0. A record shared by several parameters needs set_network instead.
template <class Ours, class Sdk>
Result set_single(Device& d, const Single<Ours, Sdk>& m, const void* record) {
    Ours r;
    memcpy(&r, record, sizeof r);
    Sdk s{};
    m.to_sdk(r, s);
    return d.Set(m.sdk_id, &s, sizeof s) == 0 ? Result::kOk : Result::kFailed;
}

// The network record's two halves: the interface (NET) and the ports (SERVICECFG).
// A set reads the record first, so the half it does not carry keeps the device's.
template <class Ours>
Result query_network(Device& d, void (*from)(const Network&, Ours&), void* buffer) {
    // The null is the set direction's converter, which query_single never calls.
    return query_single(d, Single<Ours, Network>{ZOLT_PARAM_NETWORK, nullptr, from}, buffer);
}
template <class Ours>
Result set_network(Device& d, void (*to)(const Ours&, Network&), const void* record) {
    Network s{};
    if (d.Get(ZOLT_PARAM_NETWORK, &s, sizeof s) != 0) return Result::kFailed;
    Ours r;
    memcpy(&r, record, sizeof r);
    // Overwrites only its own half of what was just read. The read and the write are two requests,
    // so a change made on the device between them is written over.
    to(r, s);
    return d.Set(ZOLT_PARAM_NETWORK, &s, sizeof s) == 0 ? Result::kOk : Result::kFailed;
}

// Callers use the result to bound arrays of three, and the main stream is handled even when the
// device's count is 0: 0 gives 1, 2 gives 2 and 5 gives 3.
int stream_reads(int streams) { return std::clamp(streams, 1, 3); }

Result query_encoding(Device& d, void* buffer, int streams) {
    Encode s[3] = {};
    for (int i = 0; i < stream_reads(streams); ++i) {
        // Set before the read because the record itself names the stream it asks for.
        s[i].stream = uint32_t(i);
        if (d.Get(ZOLT_PARAM_ENCODE, &s[i], sizeof s[i]) != 0) return Result::kFailed;
    }
    _NET_DEV_ENCODECFG r;
    memcpy(&r, buffer, sizeof r);
    stream_from_sdk(s[0], r.Main);
    // All three are converted even if fewer were read. A stream the device lacks comes from a
    // zeroed record and shows video type 5, audio type 4, an unknown resolution and rates of 0.
    stream_from_sdk(s[1], r.Second);
    stream_from_sdk(s[2], r.Third);
    memcpy(buffer, &r, sizeof r);
    return Result::kOk;
}

Result set_encoding(Device& d, const void* record, int streams) {
    _NET_DEV_ENCODECFG r;
    memcpy(&r, record, sizeof r);
    const _NET_DEV_ENCODE_STREAM* ours[3] = {&r.Main, &r.Second, &r.Third};
    Encode s[3] = {};
    const int n = stream_reads(streams);
    // Every stream is converted before the first one is sent, so a resolution refused in the third
    // stream leaves the device unchanged. Streams past `n` are neither checked nor sent.
    for (int i = 0; i < n; ++i) {
        s[i].stream = uint32_t(i);
        if (!stream_to_sdk(*ours[i], s[i])) return Result::kRefused;
        if (i > 0) {
            // The main stream's audio and mixing settings hold for all streams; what the record
            // says for the others is ignored.
            s[i].audio_codec = s[0].audio_codec;
            s[i].audio_input_mode = s[0].audio_input_mode;
            s[i].stream_mixing = s[0].stream_mixing;
        }
    }
    for (int i = 0; i < n; ++i)
        if (d.Set(ZOLT_PARAM_ENCODE, &s[i], sizeof s[i]) != 0) return Result::kFailed;
    return Result::kOk;
}

Result query_wifi(Device& d, void* buffer) {
    Wifi w{};
    Network s{};
    // Both reads must succeed, since the record joins the Wi-Fi settings with the address of the
    // wireless interface kept in the network record.
    if (d.Get(ZOLT_PARAM_WIFI, &w, sizeof w) != 0 || d.Get(ZOLT_PARAM_NETWORK, &s, sizeof s) != 0)
        return Result::kFailed;
    _NET_DEV_WIFICFG r;
    memcpy(&r, buffer, sizeof r);
    wifi_from_sdk(w, s, r);
    memcpy(buffer, &r, sizeof r);
    return Result::kOk;
}

Result set_wifi(Device& d, const void* record) {
    Network s{};
    // Read first for two reasons: wireless() finds its interface by the kinds the device reports,
    // and a failure here leaves nothing written.
    if (d.Get(ZOLT_PARAM_NETWORK, &s, sizeof s) != 0) return Result::kFailed;
    _NET_DEV_WIFICFG r;
    memcpy(&r, record, sizeof r);
    Wifi w{};
    wifi_to_sdk(r, w, s);
    // The Wi-Fi settings go before the addresses. If only the second write fails the result is
    // kFailed although the new Wi-Fi settings are already on the device.
    if (d.Set(ZOLT_PARAM_WIFI, &w, sizeof w) != 0) return Result::kFailed;
    return d.Set(ZOLT_PARAM_NETWORK, &s, sizeof s) == 0 ? Result::kOk : Result::kFailed;
}

// One parameter both ways; `set` chooses the direction.
Result run(Device& d, uint32_t id, void* buffer, const void* record, int streams) {
    // Exactly one of `buffer` and `record` is non-null, which Query and Set ensure by passing
    // nullptr for the other.
    const bool set = record != nullptr;
    // Generic, so each case below names its two record types and converters once and gets both
    // directions from them.
    auto single = [&](auto m) {
        return set ? set_single(d, m, record) : query_single(d, m, buffer);
    };
    switch (id) {
        case kVersion:
            return single(Single<_NET_DEV_VERSION, Version>{ZOLT_PARAM_VERSION, version_to_sdk,
                                                            version_from_sdk});
        case kTime:
            return single(
                Single<_NET_DEV_TIME_EX, DateTime>{ZOLT_PARAM_TIME, time_to_sdk, time_from_sdk});
        case kNet:
            return set ? set_network<_NET_DEV_ETHCFG>(d, eth_to_sdk, record)
                       : query_network<_NET_DEV_ETHCFG>(d, eth_from_sdk, buffer);
        case kServiceCfg:
            return set ? set_network<_NET_DEV_SERVICECFG>(d, ports_to_sdk, record)
                       : query_network<_NET_DEV_SERVICECFG>(d, ports_from_sdk, buffer);
        case kVideoInEffect:
            return single(Single<_NET_DEV_VIDEO_INPUT_EFFECT, VideoEffect>{
                ZOLT_PARAM_VIDEO_EFFECT, effect_to_sdk, effect_from_sdk});
        case kEncodeCfg:
            return set ? set_encoding(d, record, streams) : query_encoding(d, buffer, streams);
        case kVencOsd:
            return single(Single<_NET_DEV_VENC_OSD, Osd>{ZOLT_PARAM_OSD, osd_to_sdk, osd_from_sdk});
        case kMotionAlarm:
            return single(Single<_NET_DEV_MOTION_ALARM, Motion>{ZOLT_PARAM_MOTION, motion_to_sdk,
                                                                motion_from_sdk});
        case kAlarmJoint:
            return single(Single<_NET_DEV_ALARM_JOINT, Linkage>{ZOLT_PARAM_ALARM_LINK, joint_to_sdk,
                                                                joint_from_sdk});
        case kPhyDisk:
            return single(
                Single<_NET_DEV_PHY_DISK, Disks>{ZOLT_PARAM_DISK, disks_to_sdk, disks_from_sdk});
        case kWifiApSet:
            return single(
                Single<_NET_DEV_WIFI_APSET, WifiAps>{ZOLT_PARAM_WIFI_AP, aps_to_sdk, aps_from_sdk});
        case kWifiCfg:
            return set ? set_wifi(d, record) : query_wifi(d, buffer);
        case kPppoeCfg:
            return single(
                Single<_NET_DEV_PPPOECFG, Pppoe>{ZOLT_PARAM_PPPOE, pppoe_to_sdk, pppoe_from_sdk});
        case kNtpCfg:
            return single(Single<_NET_DEV_NTPCFG, Ntp>{ZOLT_PARAM_NTP, ntp_to_sdk, ntp_from_sdk});
        default:
            return Result::kUnsupported;
    }
}

// PTZ actions of the API and the SDK's commands; `moves` marks the actions whose
// Flag 0 stops what they started.
struct PtzAction {
    // `preset` marks the actions that carry a preset number; for the others PtzRecord leaves that
    // field 0. An action with neither mark is sent as it is, whatever the flag.
    uint32_t action;
    uint16_t command;
    bool moves;
    bool preset;
};
constexpr uint16_t kPtzStop = 17;
constexpr PtzAction kPtzActions[] = {
    {0, kPtzStop, false, false}, {1, 9, true, false},      {2, 3, true, false},
    {3, 4, true, false},         {4, 0, true, false},      {5, 2, true, false},
    {6, 5, true, false},         {7, 6, true, false},      {8, 7, true, false},
    {9, 8, true, false},         {10, 18, false, true},    {11, 20, false, true},
    {12, 19, false, true},       {13, 15, true, false},    {14, 16, true, false},
    {15, 11, true, false},       {16, 12, true, false},    {17, 14, true, false},
    {18, 13, true, false},       {26, 1007, false, false}, {27, 1008, false, false},
    {28, 1009, true, false},
};

// SDK resolution-mask bits and the capability record's.
constexpr Code kResolutionBits[] = {{8, 11}, {9, 12},  {10, 13}, {11, 14}, {12, 8},
                                    {13, 9}, {14, 10}, {15, 15}, {16, 17}, {17, 18}};
// Intelligent-function bits: single SDK bits and the capability record's.
constexpr Code kImaBits[] = {{0, 1}, {1, 2}, {2, 4},   {3, 3},   {4, 1},  {5, 5},
                             {6, 6}, {7, 7}, {10, 10}, {15, 13}, {16, 8}, {17, 11}};

}  // namespace

// 0 means "not served" and cannot be mistaken for a size, as no struct has size 0.
size_t RecordSize(uint32_t id) {
    for (const Served& s : kServed)
        if (s.id == id) return s.size;
    return 0;
}

// The id is judged before the buffer, so an unknown id gives kUnsupported even with a null buffer.
// A buffer larger than needed is accepted, and only the record's own bytes are used.
Result Query(Device& device, uint32_t id, void* buffer, size_t size, int streams) {
    const size_t need = RecordSize(id);
    if (!need) return Result::kUnsupported;
    if (!buffer || size < need) return Result::kRefused;
    return run(device, id, buffer, nullptr, streams);
}

Result Set(Device& device, uint32_t id, const void* record, size_t size, int streams) {
    const size_t need = RecordSize(id);
    if (!need) return Result::kUnsupported;
    if (!record || size < need) return Result::kRefused;
    return run(device, id, nullptr, record, streams);
}

// -1 is free to mean "no code" because every SDK code in the table is positive. Code 11 gives 36
// and code 17 gives 68.
int ResolutionToSdk(int32_t code) {
    int64_t v;
    return map_code(kResolutions, code, &v) ? int(v) : -1;
}

// Searches the same table backwards, which is unambiguous as long as no SDK code appears twice in
// it.
int32_t ResolutionFromSdk(uint32_t sdk) {
    for (const Code& c : kResolutions)
        if (c.to == sdk) return int32_t(c.from);
    return kResolutionUnknown;
}

// False for an action outside the table, with `*out` left as it was.
bool PtzRecord(uint32_t action, uint32_t flag, uint32_t speed, uint32_t preset, Ptz* out) {
    for (const PtzAction& a : kPtzActions) {
        if (a.action != action) continue;
        *out = Ptz{};
        // Action 4 with flag 1 sends command 0 and with flag 0 sends 17, the stop. Action 10 is
        // not a movement, so it sends 18 with either flag.
        out->command = a.moves && flag == 0 ? kPtzStop : a.command;
        out->speed = uint8_t(speed);
        if (a.preset) out->preset = uint8_t(preset);
        return true;
    }
    return false;
}

// Reads up to byte 119, so `b` must point to a full block of 120 bytes, and `out116` must have
// room for the whole capability record. Words are taken as little-endian whatever the host's byte
// order.
void Capabilities(const uint8_t* b, void* out116) {
    _NET_DEV_CAPABILITIES c{};
    const uint32_t features = base::le32(b + 4);
    c.EncChnCount = b[67];
    c.EthCount = b[66];
    c.DecChnCount = 0;
    // The block gives only a yes or no in these feature bits, so the counts are 0 or 1 and not the
    // real number of inputs, outputs or disks.
    c.AlarmInCount = (features >> 4) & 1;
    c.AlarmOutCount = (features >> 5) & 1;
    c.DiskCount = (features >> 8) & 1;
    c.VoutCount = (features >> 13) & 1;
    c.SystemCap = features & (1u << 6) ? 2 : 0;
    c.StreamCount = b[83];
    c.OverlayCount = b[74];
    c.HideAlarmCount = b[76];
    c.MotionAlarmCount = b[78];
    c.OsdCount = b[82];
    c.VideoEncType = b[72] & 0x0F;
    c.AudioEncType = 3;
    // Bounds the per-stream words to the three the record is filled with; StreamCount above still
    // reports the device's own figure.
    const int streams = std::min<int>(b[83], 3);
    for (int i = 0; i < streams; ++i) {
        const uint32_t mask = base::le32(b + 84 + 4 * i);
        // Bits 0 to 7 mean the same on both sides and pass through, while bits 8 to 17 are moved
        // by the table. A mask of 0x1101 keeps bit 0, moves 8 to 11 and 12 to 8, and gives 0x901.
        uint32_t ours = mask & 0xFF;
        for (const Code& bit : kResolutionBits)
            if (mask & (1u << bit.from)) ours |= 1u << bit.to;
        base::put_le32(c.Resolution + 4 * i, ours);
        base::put_le32(c.FPS + 4 * i, base::le32(b + 100 + 4 * i));
    }
    const uint32_t ima = base::le32(b + 116);
    uint32_t ours = 0;
    // SDK bits 0 and 4 both lead to bit 1, so either one alone is enough to set it.
    for (const Code& bit : kImaBits)
        if (ima & (1u << bit.from)) ours |= 1u << bit.to;
    // These two need all their SDK bits together, which a table of single bits cannot express:
    // bits 8 and 9 for bit 14, and bits 11 to 14 for bit 12. A value of 0x100 sets neither.
    if ((ima & (3u << 8)) == (3u << 8)) ours |= 1u << 14;
    if ((ima & (0xFu << 11)) == (0xFu << 11)) ours |= 1u << 12;
    c.Ima = int32_t(ours);
    memcpy(out116, &c, sizeof c);
}

}  // namespace vyr_param
