// The Vyr devices' private RTP header extension: what a device tells of the frame a packet
// belongs to. Two forms: the short one (profile word: frame kind in bits 2-5 of its first
// byte; data: big-endian u16 width, u16 height, u32 frame number) and a whole 32-byte
// ZOLT_FRAME header (little-endian, starting with its tag) as the extension's data.
#pragma once

#include <cstdint>

namespace brisel {

struct VxRtpExt {
    uint32_t rtp_time = 0;  // of the packet that carried it
    uint32_t frame_no = 0;
    uint32_t kind = 0;    // ZOLT_FRAME_* as the device wrote it (0: none given)
    uint32_t encode = 0;  // ZOLT_ENC_* of a whole header; 0 in the short form
    uint16_t width = 0, height = 0;
    // A whole header's time (seconds since 1970 and microseconds; 0 in the short form).
    uint32_t time_sec = 0;
    int32_t time_usec = 0;
};

enum VxRtpExtResult {
    kVxExtMalformed = -1,  // no RTP 2, or its header, extension or padding passes its end
    kVxExtNone = 0,        // no extension of the device (none, too short, too long, RFC 8285)
    kVxExtRead = 1,
};

// Reads the extension of one whole RTP packet into *ext. Every length is checked against
// the packet before it is read.
VxRtpExtResult vx_rtp_ext_read(const uint8_t* pkt, uint32_t len, VxRtpExt* ext);

}  // namespace brisel
