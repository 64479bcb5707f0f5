// Frames with the media frame header from whole RTP packets: one framer per media
// kind (video, JPEG, metadata) and session; audio packets become frames in place.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/media_frame.h"
#include "rtp_clock.h"
#include "unpack_ctx.h"

struct frm_ctx {
    unpack_ctx* unpack;
    buf_pool* pool;
    uint8_t payload_type;  // learned from the first packet
    uint32_t ssrc;         // of the last packet: a new one is a sender that started over
    uint8_t ssrc_known;
    rtp_clock clock;  // frame times count from its origin (h264_frm_set_origin), 0 by default
};

// A reference-counted frame: the header record sits in the buffer's header room,
// right in front of the body.
struct frm_t {
    _NET_DEV_MEDIA_FRAME* (*frm_get)(frm_t* frame, uint32_t* total_len);
    frm_t* (*frm_ref)(frm_t* frame);
    void (*frm_unref)(frm_t* frame);
    uint32_t hdr_room;
    uint32_t body_len;
    uint8_t* body;
    std::atomic<int> ref;
    frm_mem mem;
};

frm_ctx* _frm_init();
void _frm_fin(frm_ctx* f);

// 1 a frame in *out; 0 more packets needed or the packet was dropped; -1 payload-type
// change, end-of-stream marker or an unusable packet.
int h264_frm_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out, bool h265);
int h264_jpeg_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out);
int h264_meta_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out);

// Parameter sets from the session description (raw units, no start codes; any may be
// null): written in front of every key frame that arrives without its own SPS, and the
// picture size is taken from the SPS until an in-band one arrives. IDR (H.264) and IRAP
// (H.265) pictures are key frames by their unit type.
void h264_frm_set_params(frm_ctx* f, bool h265, const uint8_t* vps, uint32_t vps_len,
                         const uint8_t* sps, uint32_t sps_len, const uint8_t* pps,
                         uint32_t pps_len);
// The video of a session description (the first video media with an rtpmap): sets *h265
// from its encoding and gives the framer its parameter sets (sprop-*), making the framer
// when *framer is null. False when the description has no such media. On the thread that
// owns the framer (its packet loop).
bool h264_frm_setup_from_sdp(frm_ctx** framer, bool* h265, const char* sdp_text, size_t len);
// The RTP time from which the frames' millisecond times count (the stream's place on its
// session's clock, rtp_packet::origin): a session's streams then share one clock. 0 by
// default: times count from RTP time 0. Times run on past the RTP time's wrap (rtp_clock).
void h264_frm_set_origin(frm_ctx* f, uint32_t origin);
// Frames dropped because they outgrew FRM_FRAME_MAX (16 MiB); frames up to that size grow
// past the pooled 1 MiB buffer.
uint32_t h264_frm_oversize_drops(const frm_ctx* f);

struct sdp_rtpmap;
// What an audio payload format is in the frame header: its codec and channel count, where the
// suite has a codec for it (`usable`).
struct frm_audio_format {
    uint16_t codec;
    uint8_t channels;
    uint8_t usable;  // 0: no frame codec is this sound's (its packets are left out)
};
// The format an rtpmap names (sdp_media_get_rtpmap: the static type's when the SDP has no
// rtpmap line), by its encoding name and channels, never by the payload type's number:
// PCMA and PCMU (G.711 stereo always has a dynamic type) and MPEG4-GENERIC (AAC) are the
// frame header's codecs; any other encoding (MP4A-LATM, Opus, G.726, G.722, L16, ...) or
// none has no codec of its own there and is not usable: it must not go on under another's.
frm_audio_format h264_audio_format(const sdp_rtpmap& map);

// Any payload length of at least one byte; the codec and channels are the format's. The
// frame's time is `rtp_ticks` (rtp_clock_ticks) of an 8 kHz clock in ms.
int h264_g711_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, int64_t rtp_ticks,
                   frm_audio_format format);
// Writes a 7-byte ADTS header into the packet in front of the access unit; timed as G.711.
int h264_aac_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, int64_t rtp_ticks);

// An RFC 3640 (mpeg4-generic) stream's configuration from its fmtp and rtpmap.
struct aac_rtp_config {
    uint8_t asc[16];  // AudioSpecificConfig (config=)
    uint32_t asc_len;
    // AU-header field widths in bits; all 0 takes AAC-hbr's 13, 3, 3.
    uint32_t size_length, index_length, index_delta_length;
    uint32_t clock_rate;  // the rtpmap's RTP clock; 0 takes the configuration's sample rate
};
// The AAC configuration of a description's audio media: its fmtp's AudioSpecificConfig and
// AU-header widths, its rtpmap's clock; false when it has no mpeg4-generic configuration or no
// rtpmap.
struct sdp_media;
bool aac_rtp_config_from_sdp(const sdp_media* audio, aac_rtp_config* out);
// Sample rate and channels of an AudioSpecificConfig; false when it does not decode.
bool aac_config_read(const uint8_t* asc, uint32_t len, uint32_t* rate, uint32_t* channels);

// The access units of one RFC 3640 packet, handed out one frame each (fields are the
// cursor's own).
struct aac_rtp_units {
    const uint8_t* headers;  // AU-headers section
    uint32_t header_bits;
    uint32_t bit;         // next AU header
    const uint8_t* data;  // next unit's bytes
    uint32_t left;        // units not handed out
    uint32_t size_bits, index_bits, delta_bits;
    uint32_t index;       // AU index of the next unit from the packet's first (RTP time)
    int64_t rtp_time;     // the packet's, in ticks from the clock's origin
    uint32_t unit_ticks;  // one unit's length on the RTP clock
    uint32_t clock;
    uint16_t seq;
    uint8_t profile, rate_index, channels;
};
// Reads one packet's AU headers and checks them all before any unit goes out: the
// AU-headers-length within the packet, every header within it, and every unit (as its
// AU-size says) within the packet, at most an ADTS frame long. The number of units, or -1
// for a packet that fails a check or a configuration that does not decode (nothing is
// handed out then). Times count from the stream's clock's origin (rtp_clock_ticks; the
// packet's RTP time as it is without a clock).
int h264_aac_units_begin(aac_rtp_units* units, const uint8_t* pkt, uint32_t len,
                         const aac_rtp_config* cfg, rtp_clock* clock = nullptr);
// The next access unit behind an ADTS header built from the configuration, in `out`, and
// its frame header: its own time (the packet's RTP time plus its AU index times the
// frame's samples, 1024 or 960, on the stream's clock, in ms), the real rate and channels,
// and the packet's sequence number. 1 a unit; 0 none left; -1 `out` cannot hold it.
int h264_aac_units_next(aac_rtp_units* units, _NET_DEV_MEDIA_FRAME* hdr, uint8_t* out,
                        uint32_t out_cap);
