// The parameter records of Vyr devices as the device SDK carries them (opaque
// byte blocks to the SDK, little-endian, byte-exact): what the Vyr device object
// reads and writes with ZoltGetParam / ZoltSetParam under each ZOLT_PARAM_ID.
// Texts are zero-terminated in their fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brisel.h"

namespace vyr_sdk {

// Only byte-wide fields and an aligned 16-bit weekday, so the eight bytes have no padding and the
// record can sit at any even offset. A year is stored as its distance from 1900: 2024 is 124, and
// the byte ends at 255, which is 2155.
struct Time {
    uint8_t year;  // year - 1900
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t weekday;
};
// The SDK sees only opaque bytes, so a changed field would go unnoticed at run time. No packing is
// requested here: the layout holds because each field falls on its natural alignment, and the size
// checks stop the build when it no longer does.
static_assert(sizeof(Time) == 8);

struct Nic {
    uint32_t kind;  // 1 the wireless interface
    uint32_t dhcp;
    char mac[32];
    char ip[64];
    char mask[32];
    char gateway[32];
};
static_assert(sizeof(Nic) == 168);

struct Network {
    Nic nics[3];
    char dns1[32];
    char dns2[32];
    uint32_t auto_dns;
    uint32_t reserved;
    uint32_t msg_port;
    uint32_t rtsp_port;
    uint32_t http_port;
    uint32_t rtmp_port;
};
static_assert(sizeof(Network) == 592);
// Three interfaces of 168 bytes come first, 3 * 168 = 504, so a change to Nic moves every field
// from here on.
static_assert(offsetof(Network, dns1) == 504);
static_assert(offsetof(Network, auto_dns) == 568);
static_assert(offsetof(Network, msg_port) == 576);

struct Wifi {
    char name[32];
    char key[64];
    uint32_t enable;
    uint32_t security;
    uint32_t authentication;
    uint32_t encryption;
    uint32_t link_state;
};
static_assert(sizeof(Wifi) == 116);

struct WifiAp {
    char name[32];
    uint32_t security;
    uint32_t authentication;
    uint32_t encryption;
    uint32_t quality;
    uint32_t bit_rate;
};
static_assert(sizeof(WifiAp) == 52);

// The list always travels at full size, 4 + 16 * 52 = 836 bytes, however few entries count
// announces. A reader must stop at 16 even if count is larger.
struct WifiAps {
    uint32_t count;
    WifiAp aps[16];
};
static_assert(sizeof(WifiAps) == 836);

struct Pppoe {
    uint32_t interface;
    uint32_t enable;
    char address[64];
    char user[32];
    char password[32];
};
static_assert(sizeof(Pppoe) == 136);

struct Version {
    char maker[128];
    char software_date[32];
    char software_version[12];
    char hardware_version[12];
    uint32_t device_kind;
    uint8_t reserved[24];
};
static_assert(sizeof(Version) == 212);
static_assert(offsetof(Version, device_kind) == 184);

struct DateTime {
    Time time;
    uint32_t zone;
    uint32_t reserved;
};
static_assert(sizeof(DateTime) == 16);

struct Ntp {
    char server[64];
    uint32_t zone;
    uint32_t interval;
    uint32_t enable;
    uint32_t dst;
    uint32_t reserved;
};
static_assert(sizeof(Ntp) == 84);

struct Encode {
    // Must be set before a read as well as before a write, since it selects what the device
    // answers for. A zeroed record asks for the main stream.
    uint32_t stream;  // 0 main, 1 second, 2 third
    uint32_t frame_rate;
    uint32_t iframe_interval;
    uint32_t video_codec;
    uint32_t audio_codec;
    uint32_t audio_input_mode;
    uint32_t stream_mixing;
    uint32_t resolution;
    uint32_t quality;
    uint32_t bit_rate;
    uint32_t frame_rate_preferred;
    uint32_t video_kind;
    uint32_t bit_rate_type;
    uint32_t level;
};
static_assert(sizeof(Encode) == 56);

struct VideoEffect {
    uint32_t contrast;
    uint32_t brightness;
    uint32_t hue;
    uint32_t saturation;
    uint32_t sharpness;
};
static_assert(sizeof(VideoEffect) == 20);

struct OsdItem {
    uint32_t enable;
    uint32_t x;
    uint32_t y;
    // Red is the lowest byte: pure red is 0x000000FF and pure blue is 0x00FF0000.
    uint32_t colour;  // 0x00BBGGRR
};

struct OsdText {
    uint32_t enable;
    char text[128];
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(OsdText) == 148);

// Text item 0 is spread over the record: switch, position and colour in text0, its characters in
// text0_text, its size in text0_width and text0_height. Items 1 and 2 keep all of theirs together
// in texts, so the three cannot be handled by one loop.
struct Osd {
    OsdItem time;
    OsdItem text0;
    uint32_t max_width;
    uint32_t max_height;
    char text0_text[128];
    uint32_t bit_rate;
    uint32_t time_width;
    uint32_t time_height;
    uint32_t text0_width;
    uint32_t text0_height;
    uint32_t attribute;
    OsdText texts[2];  // text items 1 and 2
    uint8_t weekday;
    // Fills the record to a multiple of four, 488 + 1 + 3 = 492, so the tail is named bytes and
    // not padding.
    uint8_t reserved[3];
};
static_assert(sizeof(Osd) == 492);
static_assert(offsetof(Osd, bit_rate) == 168);
static_assert(offsetof(Osd, attribute) == 188);
static_assert(offsetof(Osd, texts) == 192);
static_assert(offsetof(Osd, texts[1]) == 340);
static_assert(offsetof(Osd, weekday) == 488);

struct Disks {
    uint32_t count;
    uint32_t disks[16][7];
};
static_assert(sizeof(Disks) == 452);

struct Area {
    uint16_t left, top, right, bottom;
};

struct Segment {
    uint32_t enable;
    Time start;
    Time end;
};
static_assert(sizeof(Segment) == 20);

struct Day {
    uint32_t segment_count;
    uint32_t day_id;
    uint32_t all_day;
    Segment segments[4];
};
static_assert(sizeof(Day) == 92);

struct Motion {
    uint32_t enable;
    uint32_t sensitivity;
    uint32_t interval;
    uint32_t max_width;
    uint32_t max_height;
    uint32_t area_count;
    Area areas[16];
    uint32_t day_count;
    Day days[8];
};
static_assert(sizeof(Motion) == 892);
// Six 32-bit fields and sixteen areas of 8 bytes, 24 + 128 = 152, which also pins the size of
// Area.
static_assert(offsetof(Motion, day_count) == 152);

struct Linkage {
    uint32_t alarm_type;
    uint32_t record;
    uint32_t alarm_out;
    uint32_t snapshot;
    uint32_t reserved;
    uint32_t flag;  // bit 0 of the caller's type mask
    uint8_t more[148];
};
static_assert(sizeof(Linkage) == 172);
static_assert(offsetof(Linkage, flag) == 20);

struct RecordItem {
    uint32_t type;
    uint32_t size;
    Time begin;
    Time end;
    char name[64];
};
static_assert(sizeof(RecordItem) == 88);

constexpr uint32_t kRecordsPerAnswer = 24;

// One answer carries at most 24 items, so a span with a total of 60 needs at least three requests.
// Loops over items go by count, capped at kRecordsPerAnswer, never by total.
struct RecordSearch {
    int32_t head;  // -1
    uint32_t first;
    uint32_t last;
    Time begin;
    Time end;
    uint32_t count;  // answer: records in this answer
    uint32_t total;  // answer: records in the span
    int32_t tail;    // -1
    RecordItem items[kRecordsPerAnswer];
};
static_assert(sizeof(RecordSearch) == 2152);
static_assert(offsetof(RecordSearch, items) == 40);

// The capability block, read at fixed offsets.
constexpr size_t kCapabilitiesSize = 120;

struct Ptz {
    uint16_t command;
    uint8_t reserved;
    // One byte wide, as is preset, while PtzRecord takes both as 32-bit values: 256 would be
    // stored as 0.
    uint8_t speed;
    uint8_t preset;
    uint8_t pad[11];
};
static_assert(sizeof(Ptz) == 16);
static_assert(offsetof(Ptz, speed) == 3);

}  // namespace vyr_sdk
