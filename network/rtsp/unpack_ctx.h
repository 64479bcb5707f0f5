// Reassembly of RTP payloads of one stream into whole frames in pooled buffers:
// H.264/H.265 as Annex-B data with a table of its NAL units, device metadata, and
// JPEG pictures.
#pragma once

#include <cstdint>

#include "base/log_limit.h"
#include "buf_pool.h"
#include "frame/start_point.h"

constexpr uint32_t UNPACK_MAGIC = 0x55aa55;
constexpr uint32_t FRM_SET_MAX = 512;
// A frame grows past the pooled 1 MiB buffer into a heap buffer up to this size (4K key
// frames); a frame beyond it is dropped and counted.
constexpr uint32_t FRM_FRAME_MAX = 16u << 20;
constexpr int FRM_NAL_MAX = 9;
// Count word and nine {offset, length} entries in front of the Annex-B data.
constexpr uint32_t FRM_NAL_TABLE = 4 + FRM_NAL_MAX * 8;

struct frm_nal_table {
    uint32_t count;
    struct {
        uint32_t offset;  // of the unit's start code in the body
        uint32_t length;  // start code included
    } nal[FRM_NAL_MAX];
};
static_assert(sizeof(frm_nal_table) == FRM_NAL_TABLE);

// One packet as the framer hands it over.
struct frm_pkt {
    uint32_t time;
    uint16_t seq;
    uint32_t hdr_len;
    uint32_t len;  // payload bytes
    const uint8_t* data;
    uint8_t marker;   // RTP marker bit; ends a picture of a plain RTP/JPEG stream
    uint8_t restart;  // the sender started over (a new SSRC): its numbers begin anew
};

// The frame record: preset by the framer from the packet's private extension,
// completed by the context when it hands a frame out.
struct frm_info {
    uint32_t no;
    uint32_t time;
    uint16_t type;
    uint16_t width;
    uint16_t height;
    uint32_t word2;
    uint32_t expected;  // frame size announced by the device, 0 when not
    uint32_t hdr_room;
    uint32_t body_len;
    uint8_t* body;
    frm_mem mem;  // the buffer handed over with the frame
};

struct unpack_ctx {
    uint32_t magic;
    frm_buf_parm parm;
    uint8_t start, end;
    uint8_t loss;
    uint16_t last_seq;
    uint8_t nal_type;
    uint8_t frm_type;
    uint16_t width, height;
    uint16_t counter;
    uint16_t drop;
    uint32_t expected;
    uint32_t word2;
    uint32_t time;
    frm_mem mem;
    uint32_t capacity;
    uint32_t pos;
    // Beyond the plain reassembly state:
    uint16_t frame_no;   // number of the frame being assembled
    uint32_t nal_count;  // units written, also those beyond the table
    uint32_t unit_off;   // start code of the unit being assembled
    uint8_t unit_open;   // a fragmented unit has begun
    uint32_t jpeg_hdr;   // length of the JPEG headers written for a plain RTP/JPEG frame
    uint8_t complete;    // the frame being assembled ended (marker bit or announced size)
    uint8_t marked;      // the stream sets the marker bit: a frame without it is cut short
    uint8_t keyed;       // a key frame went out: frames before the first one are held back
    uint8_t has_sps;     // the frame being assembled carries its own sequence parameter set
    uint8_t recovery;    // it carries an SEI with a recovery point (H.264)
    media_start_point first_key;  // the first key frame that went out: its leading pictures wait
    uint32_t oversize;            // frames dropped because they outgrew FRM_FRAME_MAX
    // Parameter sets from the session description (no start codes), written in front of a
    // key frame that arrives without its own: VPS (H.265 only), SPS, PPS.
    uint8_t sets[3][FRM_SET_MAX];
    uint32_t set_len[3];
    // The stream's lines that its packets repeat at will (this framer's and its own).
    base::LogLimit diag;
};

unpack_ctx* h264_unpack_new(const frm_buf_parm* parm);
void h264_unpack_del(unpack_ctx* ctx);
// 1 frame handed out in `frm`; 0 nothing to hand out; -1 malformed payload or bad
// context; -2 no room or no buffer.
// Never hands out two frames from one packet: a frame completed while an earlier one goes
// out waits for the next packet.
int h264_unpack_frm(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm, bool h265);
// Parameter sets to put in front of key frames that come without them (any may be null).
// The picture size is read from the SPS at once and stands until an in-band SPS arrives.
void h264_unpack_set_params(unpack_ctx* ctx, bool h265, const uint8_t* vps, uint32_t vps_len,
                            const uint8_t* sps, uint32_t sps_len, const uint8_t* pps,
                            uint32_t pps_len);
int h264_unpack_meta(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm);
int h264_unpack_jpeg(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm);
