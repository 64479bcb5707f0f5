// The header of one RTP packet as RFC 3550 (5.1, 5.3.1) gives it: 12 fixed bytes, then
// 4 bytes per CSRC, then the header extension when its bit is set (a 4-byte head and its
// words); the payload ends before the padding that the padding bit announces (its last
// byte counts the padding, itself included). Every reader of RTP in the suite takes the
// payload from here: the RTSP client's streams, the frame assembly and the Vyr SDK.
#pragma once

#include <cstddef>
#include <cstdint>

enum rtp_header_result : int {
    RTP_HEADER_OK = 0,
    RTP_HEADER_SHORT = -1,    // shorter than its fixed header, CSRC list or extension
    RTP_HEADER_VERSION = -2,  // not version 2
    RTP_HEADER_PADDING = -3,  // a padding count of 0, or one past the payload
};

struct rtp_header {
    uint8_t version;
    uint8_t padding;     // the padding bit
    uint8_t extension;   // the extension bit
    uint8_t csrc_count;  // 0 to 15
    uint8_t marker;
    uint8_t payload_type;
    uint16_t seq;
    uint32_t timestamp;
    uint32_t ssrc;
    uint32_t ext_at;  // offset of the extension's head (profile word, length), when present
    uint16_t ext_profile;
    uint16_t ext_words;    // the extension's data in 32-bit words
    uint32_t payload_at;   // offset of the payload: behind the CSRC list and the extension
    uint32_t payload_len;  // without the padding
    uint32_t pad_len;
};

// Reads the header of a packet of `len` bytes: RTP_HEADER_OK and *h filled, or why the packet
// cannot be read as RTP (*h then holds what was read before the fault). Reads nothing past
// `len`.
rtp_header_result rtp_header_read(const uint8_t* pkt, size_t len, rtp_header* h);
