// Private headers that some devices put in front of every frame payload:
// "HBMS" (on-screen time and text items) and "MSV2" (nothing of interest).
// Both give the payload proper's offset L in bits 0-8 of their second word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/media_frame.h"

inline constexpr uint32_t HBMS_MAGIC = 0x534D4248;  // "HBMS"
inline constexpr uint32_t MSV2_MAGIC = 0x3256534D;  // "MSV2"

#pragma pack(push, 1)
struct ST_HBMS_HEADER {
    uint32_t magic;
    uint32_t length_word;  // bits 0-8: header length
    uint32_t unused0;
    uint32_t time_stamp;  // seconds
    uint32_t unused1;
    // on-screen items follow, up to the header length
};
struct ST_MSV2_HEADER {
    uint32_t magic;
    uint32_t length_word;
    uint32_t unused[3];
};
struct ST_HBMS_OSD_ITEM {
    uint32_t control;  // bits 0-8 length, 9-12 kind, 13 visible, 18-24 x/16, 25-31 y/16
    // text items: zero-terminated text follows
};
#pragma pack(pop)
static_assert(sizeof(ST_HBMS_HEADER) == 20);
static_assert(sizeof(ST_MSV2_HEADER) == 20);
static_assert(sizeof(ST_HBMS_OSD_ITEM) == 4);

enum PrivateHeaderKind {
    PRIVATE_HEADER_NONE = 0,
    PRIVATE_HEADER_HBMS = 1,
    PRIVATE_HEADER_MSV2 = 2
};

struct PrivateHeaderInfo {
    PrivateHeaderKind kind = PRIVATE_HEADER_NONE;
    uint32_t length = 0;  // bytes to skip to the payload proper
};

// 1 when the payload starts with a private header (info filled), 0 when it
// does not (payloads of 20 bytes or less never do), -1 when it claims to but
// its header length runs past the payload: such a frame is corrupt.
int private_header_probe(const uint8_t* payload, size_t length, PrivateHeaderInfo* info);

// Moves the payload proper to the start of the frame's buffer and shortens the
// length. Returns the bytes removed (0 when there was no private header), or -1
// for a corrupt header, in which case the frame is left untouched.
int private_header_strip(_NET_DEV_MEDIA_FRAME* frame);

inline constexpr uint32_t HBMS_TAG_TIME = 0x454D4954;  // "TIME"
inline constexpr uint32_t HBMS_TAG_TEXT = 0x54584554;  // "TEXT"
inline constexpr int HBMS_OSD_SLOTS = 5;

struct ST_HBMS_OSD_SLOT {
    uint32_t tag;  // HBMS_TAG_*, 0 for an empty slot
    uint16_t x;    // pixels
    uint16_t y;
    uint32_t length_visible;  // text length * 2 | visible flag
    char text[64];
};
static_assert(sizeof(ST_HBMS_OSD_SLOT) == 76);

// Fills the five slots from the items of an "HBMS" header at the start of
// `payload`. Every read stays inside both the header length and `length`.
// Returns the number of slots filled, or -1 when the payload holds no valid
// "HBMS" header (the slots are cleared either way).
int hbms_parse_osd(const uint8_t* payload, size_t length, ST_HBMS_OSD_SLOT slots[HBMS_OSD_SLOTS]);
