// What an RTP media stream hands its owner: the packet descriptor, the stream
// description built from the SDP media, and the receiver report that answers RTCP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtp_header.h"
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

// Which packets of a stream come from its sender (RFC 3550 8.2, A.1). The stream's source is
// the SSRC that SETUP named or, without one, that of its first packet. A packet of another
// SSRC is taken as the sender's new source (an encoder that started over) only where the
// transport says the packet is the server's (the interleaved channel, or the server port
// that SETUP named) and only once two packets of that SSRC followed each other in sequence
// with none of the current source between (RFC 3550's MIN_SEQUENTIAL): the first is held
// meanwhile, then both are handed on, so the restarted sender loses nothing. Packets of any
// other SSRC are foreign. Plain data, zero when made; used by one receive path at a time.
struct rtp_source {
    uint32_t candidate;  // the SSRC on probation
    uint16_t candidate_seq;
    uint8_t probing;
    uint32_t held_len;  // the candidate's first packet, held
    uint8_t held[RTP_MAX_PACKET];
};

enum rtp_admit {
    RTP_ADMIT_TAKE,    // the source's packet (*ssrc set when it was not known)
    RTP_ADMIT_DROP,    // a foreign packet
    RTP_ADMIT_HOLD,    // a candidate's first packet: kept in `held`
    RTP_ADMIT_SWITCH,  // the candidate is the source now (*ssrc): `held`, then this packet
};

// What becomes of a packet whose header is `h`; `*known`/`*ssrc` are the stream's source,
// updated here; `may_change`: the transport says the packet is the server's. `*dropped`
// counts the packets this call drops (a foreign packet, a held candidate given up).
// A packet at most RTP_MAX_PACKET long; the caller copies it into `held` on a HOLD.
rtp_admit rtp_source_admit(rtp_source* src, const rtp_header& h, bool may_change, bool* known,
                           uint32_t* ssrc, uint32_t* dropped);
