// Bodies of the data-transfer messages and the reassembly of downloaded and
// snapshot data: packets (12-byte head and a chunk) are put back together into
// whole frames or files, which are checked and turned into frame records.
//
// Every length that comes from the device is checked before it is used: a frame
// or file may declare at most VCX_REASM_MAX bytes, a chunk that would carry it
// past its declared size drops it, and a frame whose inner lengths do not fit its
// declared size is dropped. Pure code: no threads, no locks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/log_limit.h"
#include "frame/media_frame.h"

// Message types; the high byte names the session kind.
enum : uint16_t {
    VCX_DT_UPG_REQ = 0x0100,
    VCX_DT_UPG_RSP = 0x0101,
    VCX_DT_UPG_STATUS = 0x0102,
    VCX_DT_UPG_DATA = 0x0103,
    VCX_DT_TALK_REQ = 0x0200,
    VCX_DT_TALK_RSP = 0x0201,
    VCX_DT_TALK_AUDIO = 0x0202,
    VCX_DT_DOWN_REQ = 0x0300,
    VCX_DT_DOWN_RSP = 0x0301,
    VCX_DT_DOWN_SPEED = 0x0302,
    VCX_DT_DOWN_DATA = 0x0303,
    VCX_DT_SNAP_REQ = 0x0400,
    VCX_DT_SNAP_RSP = 0x0401,
    VCX_DT_SNAP_DATA = 0x0402,
};

// Payload kinds of download packets.
enum : uint8_t {
    VCX_PK_NVR = 1,
    VCX_PK_CMS = 2,
    VCX_PK_JPEG = 3,
    VCX_PK_IPC = 4,
    VCX_PK_AGW = 5,
    VCX_PK_PARAM = 6,
    VCX_PK_SNAP = 0x80,  // the snapshot's picture (not on the wire)
};

constexpr uint32_t VCX_URL_FIELD = 1024;
constexpr uint32_t VCX_UPG_REQ_SIZE = 1284;
constexpr uint32_t VCX_TALK_REQ_SIZE = 1032;
constexpr uint32_t VCX_DOWN_REQ_SIZE = 1176;
constexpr uint32_t VCX_SNAP_REQ_SIZE = 1036;
constexpr uint32_t VCX_AUDIO_HEAD = 16;
constexpr uint32_t VCX_AUDIO_MAX = 61412;  // payload bytes of one talk block
constexpr uint32_t VCX_PACKET_HEAD = 12;
constexpr uint32_t VCX_REASM_MAX = 16u << 20;  // largest frame or file a device may declare
constexpr uint32_t VCX_NVR_HEAD = 36;
constexpr uint32_t VCX_IPC_HEAD = 32;
constexpr uint32_t VCX_CMS_HEAD = 32;
constexpr uint32_t VCX_PIC_HEAD = 8;

// Data packet head, numbers in host order.
struct vcx_packet {
    uint32_t number;
    uint8_t kind;
    uint8_t end;
    uint8_t protocol;
    uint32_t length;
    const uint8_t* chunk;
};
// 0, or -1 when the body is shorter than the head or its chunk length.
int vcx_packet_parse(const uint8_t* body, uint32_t len, vcx_packet* out);

// Reassembly state of one download or snapshot.
struct vcx_reasm {
    int state = 0;  // 0 waiting for a start chunk, 1 assembling
    uint32_t prev_no = 0;
    uint32_t expected = 0;
    uint32_t held = 0;
    std::vector<uint8_t> buf;
    uint32_t dropped = 0;  // frames or pictures dropped whole (gap, bad head, overrun)
    base::LogLimit diag;   // the lines of what its packets drop
};

// A whole unit: the frame or file with its head (kind's layout), valid during the call.
using vcx_reasm_out = std::function<void(int kind, const uint8_t* unit, uint32_t len)>;
// Feeds one packet's chunk of the given kind (the snapshot passes VCX_PK_SNAP and
// check_numbers false). Kinds without reassembly (agw, unknown) are ignored.
void vcx_reasm_feed(vcx_reasm* r, int kind, uint32_t number, const uint8_t* chunk, uint32_t len,
                    bool check_numbers, const vcx_reasm_out& out);

// Frame conversions; the record points into `unit`. 0, or -1 when the unit's
// inner lengths do not fit it.
int vcx_frame_nvr2qiv(const uint8_t* unit, uint32_t len, _NET_DEV_MEDIA_FRAME* f);
int vcx_frame_ipc2qiv(const uint8_t* unit, uint32_t len, _NET_DEV_MEDIA_FRAME* f);
int vcx_frame_cms2qiv(const uint8_t* unit, uint32_t len, _NET_DEV_MEDIA_FRAME* f);
// jpeg, param and snapshot files: the bytes after the 8-byte head.
int vcx_file_body(const uint8_t* unit, uint32_t len, const uint8_t** body, uint32_t* body_len);

// Talk audio block (both directions). Encoding cuts the payload to VCX_AUDIO_MAX;
// the block's size is returned.
uint32_t vcx_audio_encode(uint8_t* out, const _NET_DEV_MEDIA_FRAME* f);
// 0, or -1 when the block is short or its payload length does not fit it. The
// record: 8 kHz, 16 bits, 1 channel (talk is mono).
int vcx_audio_decode(const uint8_t* body, uint32_t len, _NET_DEV_MEDIA_FRAME* f);

// Writes the URL field (1024 bytes, text cut to 1023 and zero-padded).
void vcx_url_field(uint8_t* out, const char* url);
