// Frames with the media frame header from whole RTP packets: one framer per media
// kind (video, JPEG, metadata) and session; audio packets become frames in place.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/media_frame.h"
#include "unpack_ctx.h"

struct frm_ctx {
    unpack_ctx* unpack;
    buf_pool* pool;
    uint8_t payload_type;  // learned from the first packet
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

// rtpmap kind: 0 PCMA mono, 1 PCMA stereo, 2 anything else (PCMU).
int h264_g711_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, uint32_t rtp_ts,
                   int rtpmap_kind);
// Writes a 7-byte ADTS header into the packet in front of the access unit.
int h264_aac_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, uint32_t rtp_ts);
