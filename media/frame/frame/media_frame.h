// The frame header that every media frame carries through the system, the
// stream header given when a stream is opened, and their constants.
//
// All multi-byte fields are little-endian (the host order of every target).
// The header's payload pointer does not own the payload. Callers hand a frame
// together with a "total length" of payload length + NET_DEV_MEDIA_FRAME_HEADER_LEN,
// whatever sizeof the in-memory record is on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Header size in the system's length convention and on the wire.
inline constexpr int NET_DEV_MEDIA_FRAME_HEADER_LEN = 32;

// Codec word (offset 2).
enum : uint16_t {
    NET_DEV_MEDIA_CODEC_H264 = 0,
    NET_DEV_MEDIA_CODEC_VIDEO_OTHER = 1,  // decoded like MJPEG
    NET_DEV_MEDIA_CODEC_G711A = 2,
    NET_DEV_MEDIA_CODEC_G711U = 3,
    NET_DEV_MEDIA_CODEC_JPEG = 4,
    NET_DEV_MEDIA_CODEC_META = 5,
    NET_DEV_MEDIA_CODEC_H265 = 6,
    NET_DEV_MEDIA_CODEC_AAC = 7,
};

// Frame type byte (offset 8). Readers treat every type other than I and
// AUDIO as a non-key video frame.
enum : uint8_t {
    NET_DEV_MEDIA_FRAME_TYPE_I = 1,
    NET_DEV_MEDIA_FRAME_TYPE_P = 2,
    NET_DEV_MEDIA_FRAME_TYPE_B = 3,
    NET_DEV_MEDIA_FRAME_TYPE_AUDIO = 4,
    NET_DEV_MEDIA_FRAME_TYPE_IVS = 5,
    NET_DEV_MEDIA_FRAME_TYPE_EOF = 255,
};

// The device access API's public header declares the same record, token for token, under
// the same guard, so that header stands alone and both may be included together.
#ifndef NET_DEV_MEDIA_FRAME_DEFINED
#define NET_DEV_MEDIA_FRAME_DEFINED
struct _NET_DEV_MEDIA_FRAME {
    uint16_t frame_no;
    uint16_t codec;
    uint32_t time_stamp;
    uint8_t frame_type;
    uint8_t reserved;
    int16_t frame_rate;
    uint16_t width;
    uint16_t height;
    uint32_t aux;
    uint32_t length;
    uint8_t* data;
    void* extra;
};
#endif
// frame_no: running number (RTP audio: the RTP sequence number); codec: NET_DEV_MEDIA_CODEC_*;
// time_stamp: milliseconds, wraps at 2^32; frame_type: NET_DEV_MEDIA_FRAME_TYPE_*;
// frame_rate: 0 when the writer does not know it; width/height: audio uses byte 12 for the
// rate in kHz, 13 bits per sample, 14 channels; aux: writer-specific, not read by the
// playback stack; length: payload bytes, private payload header included; data: not owned;
// extra: writer-specific (NAL table of the RTP assembler).
using NET_DEV_MEDIA_FRAME = _NET_DEV_MEDIA_FRAME;

static_assert(offsetof(_NET_DEV_MEDIA_FRAME, frame_no) == 0);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, codec) == 2);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, time_stamp) == 4);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, frame_type) == 8);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, reserved) == 9);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, frame_rate) == 10);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, width) == 12);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, height) == 14);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, aux) == 16);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, length) == 20);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, data) == 24);
static_assert(offsetof(_NET_DEV_MEDIA_FRAME, extra) == 24 + sizeof(void*));
static_assert(sizeof(_NET_DEV_MEDIA_FRAME) == 24 + 2 * sizeof(void*));

// Audio frames reuse the size words bytewise.
inline uint8_t media_frame_audio_rate_khz(const _NET_DEV_MEDIA_FRAME& f) { return f.width & 0xFF; }
inline uint8_t media_frame_audio_bits(const _NET_DEV_MEDIA_FRAME& f) { return f.width >> 8; }
inline uint8_t media_frame_audio_channels(const _NET_DEV_MEDIA_FRAME& f) { return f.height & 0xFF; }
inline void media_frame_set_audio_format(_NET_DEV_MEDIA_FRAME& f, uint8_t rate_khz, uint8_t bits,
                                         uint8_t channels) {
    f.width = uint16_t(rate_khz | (bits << 8));
    f.height = channels;
}

inline bool media_frame_is_audio_codec(uint16_t codec) {
    return codec == NET_DEV_MEDIA_CODEC_G711A || codec == NET_DEV_MEDIA_CODEC_G711U ||
           codec == NET_DEV_MEDIA_CODEC_AAC;
}

// The 32-byte form that travels in front of a payload on the wire (talk
// audio). Pointers do not travel: both pointer words are written as 0 and
// ignored when read.
void media_frame_to_wire(const _NET_DEV_MEDIA_FRAME& f,
                         uint8_t out[NET_DEV_MEDIA_FRAME_HEADER_LEN]);
// False when fewer than 32 bytes are given. data and extra come back null.
bool media_frame_from_wire(const uint8_t* in, size_t len, _NET_DEV_MEDIA_FRAME* f);

// Stream header: 10 bytes followed by `extra_len` bytes of the device's media
// description (not interpreted by the playback stack).
#pragma pack(push, 1)
struct ST_STREAM_HEADER {
    uint8_t zero0;
    uint16_t width;  // 0 until the picture size is learned
    uint16_t height;
    uint8_t zero1;
    int32_t extra_len;
};
#pragma pack(pop)
static_assert(sizeof(ST_STREAM_HEADER) == 10);
static_assert(offsetof(ST_STREAM_HEADER, width) == 1);
static_assert(offsetof(ST_STREAM_HEADER, height) == 3);
static_assert(offsetof(ST_STREAM_HEADER, extra_len) == 6);

inline constexpr int ST_STREAM_HEADER_LEN = 10;

// Picture size kept in bytes 1-4 of a stream header held as bytes; false when
// the buffer is shorter than the fixed part.
inline bool stream_header_size(const uint8_t* h, size_t len, int* width, int* height) {
    if (!h || len < sizeof(ST_STREAM_HEADER)) return false;
    uint16_t w, hh;
    std::memcpy(&w, h + 1, 2);
    std::memcpy(&hh, h + 3, 2);
    *width = w;
    *height = hh;
    return true;
}
inline bool stream_header_set_size(uint8_t* h, size_t len, int width, int height) {
    if (!h || len < sizeof(ST_STREAM_HEADER)) return false;
    uint16_t w = uint16_t(width), hh = uint16_t(height);
    std::memcpy(h + 1, &w, 2);
    std::memcpy(h + 3, &hh, 2);
    return true;
}
