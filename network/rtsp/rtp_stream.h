// What an RTP media stream hands its owner: the packet descriptor, the stream
// description built from the SDP media, and the receiver report that answers RTCP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdp_message.h"

enum rtp_media_kind : uint32_t {
    RTP_KIND_VIDEO = 0,
    RTP_KIND_AUDIO = 1,
    RTP_KIND_META = 2,
    RTP_KIND_OTHER = 3,
};

constexpr size_t RTP_MAX_PACKET = 16384;
constexpr size_t RTP_INFO_SET = 512;
constexpr size_t RTP_INFO_SDP = 4096;
constexpr size_t RTCP_ANSWER_LEN = 48;

struct rtp_packet {
    uint32_t kind;
    uint32_t timestamp;  // host order
    uint8_t payload_type;
    const uint8_t* data;  // the whole RTP packet
    uint32_t length;
    // The stream's RTP time at the start of the play range (the server's RTP-Info), from
    // which every stream of the session counts its times; has_origin 0 when not known.
    uint32_t origin;
    int has_origin;
};

struct rtp_stream_info {
    uint32_t kind;
    uint8_t sps[RTP_INFO_SET];
    uint8_t pps[RTP_INFO_SET];
    uint8_t meta[RTP_INFO_SET];
    uint32_t sps_len, pps_len, meta_len;
    char sdp_text[RTP_INFO_SDP];
};

// "video", "audio", "meta" (exact), anything else: other.
uint32_t rtp_media_kind_of(const char* media_type);
// Fills the descriptor; false for a datagram shorter than the RTP fixed header.
bool rtp_packet_describe(rtp_packet* out, uint32_t kind, const uint8_t* data, size_t length);
// Parameter sets from fmtp "sprop-parameter-sets", metadata from pri "meta-inf", and
// the session's SDP text (may be NULL). The record is cleared first.
void rtp_stream_describe(rtp_stream_info* info, uint32_t kind, const sdp_media* media,
                         const char* sdp_text);
// Receiver report plus empty source description answering one received RTCP packet.
// Fields the packet is too short to hold are answered as 0.
void rtcp_answer(uint8_t out[RTCP_ANSWER_LEN], uint32_t own_ssrc, const uint8_t* received,
                 size_t received_len, uint16_t last_seq);
