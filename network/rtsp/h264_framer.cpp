/*
 * Turns RTP packets into frames that carry the media frame header. Video, JPEG and metadata
 * packets pass parse_rtp and their own checks into assemble, which hands the payload to the
 * framer's unpack context and wraps a finished buffer in a reference-counted frm_t. Audio needs no
 * framer: G.711 and single-unit AAC are framed in place in the packet, while RFC 3640 packets are
 * checked by h264_aac_units_begin and then copied out unit by unit with h264_aac_units_next. The
 * learned payload type, SSRC and clock sit in frm_ctx without a lock, so a framer must be fed by
 * one thread at a time.
 */
#include "h264_framer.h"
#include "rtsp_util.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include "base/byte_reader.h"
#include "rtp_header.h"
#include "sdp_message.h"
#include "vx_event.h"

namespace {

struct rtp_view {
    uint8_t payload_type;
    uint8_t marker;
    uint16_t seq;
    uint32_t ts;
    uint32_t hdr_len;  // where the payload begins
    bool has_ext;      // the devices' private extension
    uint8_t frame_type;
    // The extension's first three words in host order; all stay 0 when has_ext is false.
    uint32_t word[3];
    // Read from the fourth extension word, and only for callers that ask parse_rtp for more than 3
    // words.
    uint16_t meta_size;
};

// Reads the header (rtp_header_read) and the devices' private extension, and cuts the padding
// off *len (the payload then runs from hdr_len to *len); false for a packet that is no RTP
// version 2 or is shorter than what its header announces (or than `ext_words` words of a
// private extension).
bool parse_rtp(const uint8_t* pkt, uint32_t* len, rtp_view* v, int ext_words = 3) {
    *v = rtp_view{};
    rtp_header h;
    if (rtp_header_read(pkt, *len, &h) != RTP_HEADER_OK) return false;
    *len = h.payload_at + h.payload_len;
    v->payload_type = h.payload_type;
    v->marker = h.marker;
    v->seq = h.seq;
    v->ts = h.timestamp;
    v->hdr_len = h.payload_at;
    // An extension whose first byte has another high nibble is not refused: the packet passes with
    // has_ext false and its payload is used as usual.
    if (h.extension && (pkt[h.ext_at] & 0xF0) == 0x20) {
        // Covers the reads below: three words take 12 bytes, and meta_size takes the first two
        // bytes of a fourth.
        if (h.ext_words < static_cast<uint32_t>(ext_words)) return false;
        const uint8_t* data = pkt + h.ext_at + 4;
        v->has_ext = true;
        v->frame_type = pkt[h.ext_at + 1];
        for (int i = 0; i < 3; ++i) v->word[i] = base::be32(data + 4 * i);
        if (ext_words > 3) v->meta_size = base::be16(data + 12);
    }
    return true;
}

// Finds the header record by stepping back hdr_room bytes from the body, so both must stay in one
// buffer. The optional total counts header plus body.
_NET_DEV_MEDIA_FRAME* frame_get(frm_t* frame, uint32_t* total_len) {
    if (total_len) *total_len = NET_DEV_MEDIA_FRAME_HEADER_LEN + frame->body_len;
    return reinterpret_cast<_NET_DEV_MEDIA_FRAME*>(frame->body - frame->hdr_room);
}

frm_t* frame_ref(frm_t* frame) {
    frame->ref.fetch_add(1);
    return frame;
}

void frame_unref(frm_t* frame) {
    // fetch_sub returns the count before the subtraction, so just the caller that saw 1 goes on to
    // free. The buffer goes first because its handle is stored inside the frame.
    if (frame->ref.fetch_sub(1) != 1) return;
    frm_mem_free(&frame->mem);
    delete frame;
}

// Wraps a handed-out buffer in a frame object and writes its header; the header is
// cleared first because pooled units keep their last frame's bytes.
frm_t* make_frame(const frm_info& info, _NET_DEV_MEDIA_FRAME** hdr) {
    frm_t* f = new (std::nothrow) frm_t{};
    // The buffer still belongs to the caller here, which is why assemble gives it back when this
    // returns null.
    if (!f) return nullptr;
    f->frm_get = frame_get;
    f->frm_ref = frame_ref;
    f->frm_unref = frame_unref;
    f->hdr_room = info.hdr_room;
    f->body_len = info.body_len;
    f->body = info.body;
    f->ref = 1;
    f->mem = info.mem;
    *hdr = frame_get(f, nullptr);
    memset(*hdr, 0, sizeof(_NET_DEV_MEDIA_FRAME));
    return f;
}

void give_back(frm_info& info) { frm_mem_free(&info.mem); }

// Payload type 0 doubles as "not learned yet": the first nonzero type is kept for the framer's
// life, and a packet with a different one is refused from then on.
bool learn_type(frm_ctx* f, uint8_t pt) {
    if (f->payload_type == 0) f->payload_type = pt;
    if (f->payload_type == pt) return true;
    rtsp_log_limited(&f->unpack->diag, 1, "err pt = %d, payload_type = %d !!!", f->payload_type,
                     pt);
    return false;
}

}  // namespace

frm_ctx* _frm_init() {
    frm_ctx* f = new (std::nothrow) frm_ctx{};
    if (!f) return nullptr;
    f->pool = buf_pl_get(FRM_FRAME_SIZE);
    if (!f->pool) {
        FRM_ASSERT_FAIL("parm.udata0");
        delete f;
        return nullptr;
    }
    rtsp_log(4, "h264_frm_init >>>>>>> USE_BUF_POOL(frm_size:%dk)", 1024);
    frm_buf_parm parm{f->pool, FRM_FRAME_SIZE, frm_mem_size, frm_mem_alloc, frm_mem_free};
    f->unpack = h264_unpack_new(&parm);
    if (!f->unpack) {
        delete f;
        return nullptr;
    }
    return f;
}

void h264_frm_set_origin(frm_ctx* f, uint32_t origin) {
    if (f) rtp_clock_set_origin(&f->clock, origin);
}

void h264_frm_set_params(frm_ctx* f, bool h265, const uint8_t* vps, uint32_t vps_len,
                         const uint8_t* sps, uint32_t sps_len, const uint8_t* pps,
                         uint32_t pps_len) {
    if (f) h264_unpack_set_params(f->unpack, h265, vps, vps_len, sps, sps_len, pps, pps_len);
}

uint32_t h264_frm_oversize_drops(const frm_ctx* f) {
    return f && f->unpack ? f->unpack->oversize : 0;
}

void _frm_fin(frm_ctx* f) {
    if (!f) {
        FRM_ASSERT_FAIL("f");
        return;
    }
    h264_unpack_del(f->unpack);
    delete f;
}

namespace {

// Selects the unpack call and the header fields in assemble; video (H.264) and h265 share both
// paths and differ in a flag and the codec value.
enum class frm_kind { video, h265, jpeg, meta };

// Checks a video or JPEG packet before reassembly: 1 go on, 0 drop, -1 refuse.
int check_packet(frm_ctx* f, const rtp_view& v, const char* fn) {
    // Runs before the end-of-stream test, so even an end marker can set the learned payload type.
    if (!learn_type(f, v.payload_type)) return -1;
    if (v.has_ext && v.frame_type == NET_DEV_MEDIA_FRAME_TYPE_EOF) {
        rtsp_log_limited(&f->unpack->diag, 1, "%s >>> NET_DEV_MEDIA_FRAME_TYPE_EOF is true !!!",
                         fn);
        return -1;
    }
    return 1;
}

// Runs one packet through the unpack context and, on a finished frame, wraps it and
// writes the header fields common to every kind.
int assemble(frm_ctx* f, const uint8_t* pkt, uint32_t len, const rtp_view& v, frm_kind kind,
             frm_t** out) {
    // Metadata passes its RTP timestamp on unchanged: neither the framer's clock nor its origin
    // touches it, and no 90 kHz conversion is made.
    const bool raw_time = kind == frm_kind::meta;
    const uint32_t ssrc = base::be32(pkt + 8);
    // ssrc_known keeps the very first packet from counting as a restart, since f->ssrc starts at 0
    // and would differ from nearly any real SSRC.
    const bool restart = f->ssrc_known && ssrc != f->ssrc;
    f->ssrc = ssrc;
    f->ssrc_known = 1;
    // len has already lost its padding in parse_rtp, so len - hdr_len is pure payload: a 12-byte
    // header in a packet cut to 112 bytes leaves 100.
    frm_pkt p{raw_time ? v.ts : rtp_ticks_ms(rtp_clock_ticks(&f->clock, v.ts), 90000),
              v.seq,
              v.hdr_len,
              len - v.hdr_len,
              pkt + v.hdr_len,
              v.marker,
              static_cast<uint8_t>(restart)};
    // Carries values both ways: the packet's extension words go in, and the body, its length,
    // header room and memory handle come back from the unpack call. Without the private extension
    // the words are 0.
    frm_info info{};
    info.no = v.word[0];
    info.type = v.frame_type;
    info.word2 = v.word[2];
    info.expected = v.word[1];
    int r;
    switch (kind) {
        case frm_kind::video:
        case frm_kind::h265:
            r = h264_unpack_frm(f->unpack, &p, &info, kind == frm_kind::h265);
            break;
        case frm_kind::jpeg:
            r = h264_unpack_jpeg(f->unpack, &p, &info);
            break;
        default:
            r = h264_unpack_meta(f->unpack, &p, &info);
            break;
    }
    // Errors from the unpack context also become 0 for the caller, so a -1 from the fill functions
    // comes from their own checks alone.
    if (r <= 0) return 0;
    _NET_DEV_MEDIA_FRAME* hdr = nullptr;
    frm_t* frame = make_frame(info, &hdr);
    if (!frame) {
        give_back(info);
        return 0;
    }
    // The header keeps the low 16 bits, so frame number 65537 is stored as 1.
    hdr->frame_no = static_cast<uint16_t>(info.no);
    hdr->time_stamp = info.time;
    hdr->aux = info.word2;
    hdr->length = info.body_len;
    hdr->data = info.body;
    switch (kind) {
        case frm_kind::video:
        case frm_kind::h265: {
            hdr->codec =
                kind == frm_kind::h265 ? NET_DEV_MEDIA_CODEC_H265 : NET_DEV_MEDIA_CODEC_H264;
            hdr->frame_type = static_cast<uint8_t>(info.type);
            hdr->width = info.width;
            hdr->height = info.height;
            // A video body starts with FRM_NAL_TABLE bytes that hold the NAL table; data and
            // length leave them out.
            hdr->length = info.body_len - FRM_NAL_TABLE;
            hdr->data = info.body + FRM_NAL_TABLE;
            auto* table = reinterpret_cast<frm_nal_table*>(info.body);
            // Offsets arrive counted from the start of the body and must count from hdr->data, so
            // an offset equal to FRM_NAL_TABLE becomes 0. This may run just once per frame.
            for (uint32_t i = 0; i < table->count; ++i) table->nal[i].offset -= FRM_NAL_TABLE;
            hdr->extra = table;
            break;
        }
        case frm_kind::jpeg:
            hdr->codec = NET_DEV_MEDIA_CODEC_JPEG;
            // Plain RTP/JPEG carries no frame type: every picture stands alone.
            hdr->frame_type = v.has_ext ? v.frame_type : uint8_t{NET_DEV_MEDIA_FRAME_TYPE_I};
            hdr->width = info.width;
            hdr->height = info.height;
            break;
        case frm_kind::meta:
            hdr->codec = NET_DEV_MEDIA_CODEC_META;
            hdr->frame_type = v.frame_type;
            // For metadata the width field carries the 16-bit size from the fourth extension word,
            // not a picture width.
            hdr->width = v.meta_size;
            break;
    }
    *out = frame;
    return 1;
}

}  // namespace

int h264_frm_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out, bool h265) {
    if (!f || !pkt || !out) {
        FRM_ASSERT_FAIL("f && in");
        return -1;
    }
    rtp_view v;
    // A packet that does not parse is dropped with 0 and the stream goes on, whereas a changed
    // payload type or an end marker gives -1. parse_rtp shortens this function's own copy of len.
    if (!parse_rtp(pkt, &len, &v)) return 0;
    int r = check_packet(f, v, "h264_frm_fill");
    if (r <= 0) return r;
    return assemble(f, pkt, len, v, h265 ? frm_kind::h265 : frm_kind::video, out);
}

int h264_jpeg_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out) {
    if (!f || !pkt || !out) {
        FRM_ASSERT_FAIL("f && in");
        return -1;
    }
    rtp_view v;
    if (!parse_rtp(pkt, &len, &v)) return 0;
    int r = check_packet(f, v, "h264_jpeg_fill");
    if (r <= 0) return r;
    return assemble(f, pkt, len, v, frm_kind::jpeg, out);
}

int h264_meta_fill(frm_ctx* f, const uint8_t* pkt, uint32_t len, frm_t** out) {
    if (!f || !pkt || !out) {
        FRM_ASSERT_FAIL("f && in");
        return -1;
    }
    rtp_view v;
    // Stricter than video and JPEG: the private extension must be there with at least four words
    // and a nonzero second word, and a parse failure is -1 instead of 0. The payload type is not
    // compared with a learned one.
    if (!parse_rtp(pkt, &len, &v, 4) || !v.has_ext || v.word[1] == 0 ||
        v.frame_type == NET_DEV_MEDIA_FRAME_TYPE_EOF) {
        rtsp_log_limited(&f->unpack->diag, 1, "h264_meta_fill >>> checksum: %d, frm.type: %d !!!",
                         v.has_ext ? static_cast<int>(v.word[1]) : 0, v.has_ext ? v.frame_type : 0);
        return -1;
    }
    return assemble(f, pkt, len, v, frm_kind::meta, out);
}

frm_audio_format h264_audio_format(const sdp_rtpmap& map) {
    static const struct {
        const char* encoding;
        uint16_t codec;
    } kCodecs[] = {{"pcma", NET_DEV_MEDIA_CODEC_G711A},
                   {"pcmu", NET_DEV_MEDIA_CODEC_G711U},
                   {"mpeg4-generic", NET_DEV_MEDIA_CODEC_AAC}};
    // Counts outside 1 to 255 fall back to mono; a bare cast would turn 300 into 44.
    const uint8_t channels = map.channels >= 1 && map.channels <= 255 ? uint8_t(map.channels) : 1;
    for (const auto& k : kCodecs)
        if (strcasecmp(map.encoding, k.encoding) == 0) return {k.codec, channels, 1};
    return {0, channels, 0};
}

int h264_g711_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, int64_t rtp_ticks,
                   frm_audio_format format) {
    if (!hdr || !pkt) return -1;
    rtp_view v;
    // The padding is already cut off len, so a packet holding nothing but padding is refused too.
    if (!parse_rtp(pkt, &len, &v) || len <= v.hdr_len) return -1;
    hdr->frame_no = v.seq;
    hdr->codec = format.codec;
    hdr->time_stamp = rtp_ticks_ms(rtp_ticks, 8000);
    hdr->frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    media_frame_set_audio_format(*hdr, 8, 16, format.channels ? format.channels : 1);
    hdr->length = len - v.hdr_len;
    // Points into the packet without a copy: pkt has to outlive the use of this header.
    hdr->data = pkt + v.hdr_len;
    return 0;
}

int h264_aac_fill(_NET_DEV_MEDIA_FRAME* hdr, uint8_t* pkt, uint32_t len, int64_t rtp_ticks) {
    if (!hdr || !pkt) return -1;
    rtp_view v;
    // Skips 4 bytes in front of the access unit without reading them, so this suits packets with
    // one unit and a single 16-bit AU header; h264_aac_units_begin reads the sizes instead.
    if (!parse_rtp(pkt, &len, &v) || len < v.hdr_len + 4) return -1;
    const uint32_t au = len - v.hdr_len - 4;
    const uint32_t frame_len = au + 7;
    // The ADTS length field has 13 bits.
    if (frame_len > 0x1FFF) return -1;
    // With a 12-byte RTP header the unit starts at byte 16 and the ADTS header at byte 9, so the
    // last three SSRC bytes are overwritten. The packet cannot be parsed for its SSRC afterwards.
    uint8_t* adts = pkt + v.hdr_len + 4 - 7;
    // The 7 bytes in front of the access unit may reach back into the RTP header,
    // which has been read by now.
    adts[0] = 0xFF;
    adts[1] = 0xF1;
    // Fixed values in the layout h264_aac_units_next builds: profile 1, rate index 11 (8000 Hz)
    // and, with the 0x40 in the next byte, one channel.
    adts[2] = 0x6C;
    adts[3] = static_cast<uint8_t>(0x40 | (frame_len >> 11));
    // The 13-bit length is spread over three bytes. A 200-byte unit gives 207: the top two bits
    // are 0, this byte is 25, and the low three bits (7) make the next byte 0xFF.
    adts[4] = static_cast<uint8_t>(frame_len >> 3);
    adts[5] = static_cast<uint8_t>((frame_len & 7) << 5 | 0x1F);
    adts[6] = 0xFC;
    hdr->frame_no = v.seq;
    hdr->codec = NET_DEV_MEDIA_CODEC_AAC;
    hdr->time_stamp = rtp_ticks_ms(rtp_ticks, 8000);
    hdr->frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    media_frame_set_audio_format(*hdr, 8, 16, 1);
    hdr->length = frame_len;
    hdr->data = adts;
    return 0;
}

namespace {

// The position is the 4-bit rate index written into ADTS headers, so the order must not change.
// Indexes 13 to 15 have no entry, and read_asc refuses them before the table is used.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Reads bits from the most significant end. A read past the end returns 0 and sets over for good,
// so callers can do several reads and test over once.
struct bit_cursor {
    const uint8_t* p;
    uint32_t bits;  // available
    uint32_t pos = 0;
    bool over = false;
    uint32_t take(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (pos >= bits) {
                over = true;
                return 0;
            }
            // At pos 10 this picks byte 1 and shifts it right by 5, which yields that byte's third
            // bit from the top.
            v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
            ++pos;
        }
        return v;
    }
};

struct aac_format {
    uint32_t profile;  // ADTS profile: object type - 1, 0..3
    uint32_t rate_index;
    uint32_t channels;
    uint32_t frame_samples;  // per access unit: 1024, or 960 (GASpecificConfig's flag)
};

// The object types whose configuration is a GASpecificConfig (frameLengthFlag first).
bool general_audio(uint32_t type) {
    return (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 ||
           (type >= 19 && type <= 23);
}

uint32_t read_rate_index(bit_cursor& b) {
    uint32_t index = b.take(4);
    if (index != 15) return index;
    const uint32_t hz = b.take(24);
    // ADTS has no field for an explicit rate: take the listed one it names.
    for (uint32_t i = 0; i < 13; ++i)
        if (kAacRates[i] == hz) return i;
    // No listed rate matched; read_asc turns this value down as out of range.
    return 15;
}

uint32_t read_object_type(bit_cursor& b) {
    uint32_t type = b.take(5);
    // 31 is an escape: six more bits follow, giving types 32 to 95.
    return type == 31 ? 32 + b.take(6) : type;
}

// Bytes 0x12 0x10 read as type 2, rate index 4 (44100 Hz) and 2 channels; the next bit is 0, so
// the result is profile 1 with 1024 samples per unit.
bool read_asc(const uint8_t* asc, uint32_t len, aac_format* out) {
    if (!asc || len < 2 || len > 64) return false;
    bit_cursor b{asc, len * 8};
    uint32_t type = read_object_type(b);
    uint32_t index = read_rate_index(b);
    const uint32_t channels = b.take(4);
    if (type == 5 || type == 29) {
        // Explicit SBR/PS: the core is read next; ADTS carries the core (implicit SBR).
        read_rate_index(b);
        type = read_object_type(b);
    }
    if (b.over || type == 0 || index >= 13 || channels == 0 || channels > 7) return false;
    // The ADTS profile has two bits, so object types above 4 are written as profile 1.
    out->profile = type >= 1 && type <= 4 ? type - 1 : 1;
    out->rate_index = index;
    out->channels = channels;
    // The flag is read only if a bit is left; a configuration that ends here counts as 1024
    // samples.
    out->frame_samples = general_audio(type) && b.pos < b.bits && b.take(1) ? 960 : 1024;
    return true;
}

}  // namespace

bool aac_config_read(const uint8_t* asc, uint32_t len, uint32_t* rate, uint32_t* channels) {
    aac_format fmt{};
    if (!read_asc(asc, len, &fmt)) return false;
    if (rate) *rate = kAacRates[fmt.rate_index];
    // Channel configuration 7 means eight channels; 1 to 6 are the counts themselves.
    if (channels) *channels = fmt.channels == 7 ? 8 : fmt.channels;
    return true;
}

int h264_aac_units_begin(aac_rtp_units* u, const uint8_t* pkt, uint32_t len,
                         const aac_rtp_config* cfg, rtp_clock* clock) {
    if (!u || !pkt || !cfg) return -1;
    *u = aac_rtp_units{};
    aac_format fmt{};
    if (!read_asc(cfg->asc, cfg->asc_len, &fmt)) return -1;
    rtp_view v;
    if (!parse_rtp(pkt, &len, &v) || len - v.hdr_len < 2) return -1;
    uint32_t size_bits = cfg->size_length, index_bits = cfg->index_length,
             delta_bits = cfg->index_delta_length;
    if (size_bits == 0 && index_bits == 0 && delta_bits == 0) {
        size_bits = 13;
        index_bits = delta_bits = 3;
    }
    // A size width of 0 would leave no way to tell the units' lengths, so it is refused once the
    // all-zero default has been applied.
    if (size_bits == 0 || size_bits > 16 || index_bits > 8 || delta_bits > 8) return -1;
    const uint8_t* p = pkt + v.hdr_len;
    const uint32_t n = len - v.hdr_len;
    const uint32_t header_bits = base::be16(p);  // AU-headers-length
    // Rounds up to whole bytes, as the units start on a byte boundary: 20 header bits take 3
    // bytes.
    const uint32_t header_bytes = (header_bits + 7) / 8;
    if (header_bytes > n - 2) return -1;
    // Every header and unit is checked before the first unit goes out.
    bit_cursor b{p + 2, header_bits};
    // Offset from p of the next unit, never above n, so n - data below cannot wrap. With 32 header
    // bits and sizes 100 and 120 it runs 6, 106, 226, and n must be at least 226.
    uint32_t data = 2 + header_bytes;
    uint32_t units = 0;
    while (b.pos < header_bits) {
        const uint32_t size = b.take(size_bits);
        b.take(units == 0 ? index_bits : delta_bits);
        // The ADTS length field has 13 bits; the unit must lie within the packet.
        if (b.over || size == 0 || size + 7 > 0x1FFF || size > n - data) return -1;
        data += size;
        ++units;
    }
    if (units == 0) return -1;
    const uint32_t rate = kAacRates[fmt.rate_index];
    u->headers = p + 2;
    u->header_bits = header_bits;
    u->data = p + 2 + header_bytes;
    u->left = units;
    u->size_bits = size_bits;
    u->index_bits = index_bits;
    u->delta_bits = delta_bits;
    // The stream's clock is advanced only after the checks have passed, so a refused packet leaves
    // it as it was.
    u->rtp_time = clock ? rtp_clock_ticks(clock, v.ts) : v.ts;
    u->clock = cfg->clock_rate ? cfg->clock_rate : rate;
    // A unit's samples at the configuration's (core) rate, on the RTP clock.
    u->unit_ticks = uint32_t(uint64_t(fmt.frame_samples) * u->clock / rate);
    u->seq = v.seq;
    u->profile = uint8_t(fmt.profile);
    u->rate_index = uint8_t(fmt.rate_index);
    u->channels = uint8_t(fmt.channels);
    return int(units);
}

int h264_aac_units_next(aac_rtp_units* u, _NET_DEV_MEDIA_FRAME* hdr, uint8_t* out,
                        uint32_t out_cap) {
    if (!u || !hdr || !out) return -1;
    if (u->left == 0) return 0;
    // The headers were checked by h264_aac_units_begin.
    bit_cursor b{u->headers, u->header_bits, u->bit};
    // The first header uses index_bits and later ones delta_bits. Bit position 0 identifies it
    // reliably because size_bits is at least 1.
    const bool first = u->bit == 0;
    const uint32_t size = b.take(u->size_bits);
    const uint32_t index = b.take(first ? u->index_bits : u->delta_bits);
    const uint32_t frame_len = size + 7;
    // Leaves the cursor untouched, so the call can be repeated with a larger buffer for the same
    // unit.
    if (frame_len > out_cap) return -1;
    // Without interleaving every delta is 0: the units follow each other.
    if (!first) u->index += index + 1;
    out[0] = 0xFF;
    out[1] = 0xF1;
    // Profile 1, rate index 4 and 2 channels make 0x50 here; the channels' low two bits open the
    // next byte as 0x80.
    out[2] = static_cast<uint8_t>(u->profile << 6 | u->rate_index << 2 | u->channels >> 2);
    out[3] = static_cast<uint8_t>((u->channels & 3) << 6 | frame_len >> 11);
    out[4] = static_cast<uint8_t>(frame_len >> 3);
    out[5] = static_cast<uint8_t>((frame_len & 7) << 5 | 0x1F);
    out[6] = 0xFC;
    memcpy(out + 7, u->data, size);
    u->data += size;
    u->bit = b.pos;
    --u->left;
    const uint32_t rate = kAacRates[u->rate_index];
    // Index 3 with 1024 ticks per unit adds 3072 ticks, which is 64 ms on a 48000 Hz clock.
    const int64_t ticks = u->rtp_time + int64_t{u->index} * u->unit_ticks;
    hdr->frame_no = u->seq;
    hdr->codec = NET_DEV_MEDIA_CODEC_AAC;
    hdr->time_stamp = rtp_ticks_ms(ticks, u->clock);
    hdr->frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    // The rate goes in as whole kHz, rounded down: 44100 becomes 44 and 22050 becomes 22.
    media_frame_set_audio_format(*hdr, static_cast<uint8_t>(rate / 1000), 16,
                                 static_cast<uint8_t>(u->channels == 7 ? 8 : u->channels));
    hdr->length = frame_len;
    hdr->data = out;
    return 1;
}

bool aac_rtp_config_from_sdp(const sdp_media* audio, aac_rtp_config* out) {
    sdp_aac_config a{};
    sdp_rtpmap map{};
    // All checks come before *out is written, so a false return leaves the caller's configuration
    // as it was. A config longer than the asc array is refused, not cut.
    if (!audio || !sdp_media_get_aac_config(audio, &a) || a.config_len == 0 ||
        a.config_len > sizeof out->asc || !sdp_media_get_rtpmap(audio, &map))
        return false;
    *out = {};
    memcpy(out->asc, a.config, a.config_len);
    out->asc_len = a.config_len;
    out->size_length = a.size_length;
    out->index_length = a.index_length;
    out->index_delta_length = a.index_delta_length;
    out->clock_rate = map.clock_rate;
    return true;
}

bool h264_frm_setup_from_sdp(frm_ctx** framer, bool* h265, const char* sdp_text, size_t len) {
    sdp_message* sdp = nullptr;
    sdp_message_new(&sdp);
    sdp_message_parse_buffer(sdp_text, uint32_t(strnlen(sdp_text, len)) + 1, sdp);
    bool found = false;
    for (uint32_t i = 0; i < sdp_message_medias_len(sdp) && !found; ++i) {
        const sdp_media* m = sdp_message_get_media(sdp, i);
        const char* type = sdp_str(m->media);
        sdp_rtpmap map{};
        if (!type || strcmp(type, "video") != 0 || !sdp_media_get_rtpmap(m, &map)) continue;
        // Set before the framer is made, so true means a video media was found; *framer is still
        // null if _frm_init failed.
        found = true;
        *h265 = strcasecmp(map.encoding, "h265") == 0;
        // An existing framer is kept, and with it the learned payload type, SSRC and clock.
        if (!*framer) *framer = _frm_init();
        sdp_param_sets ps;
        if (*framer && sdp_media_get_param_sets(m, *h265, &ps))
            h264_frm_set_params(*framer, *h265, ps.vps, ps.vps_len, ps.sps, ps.sps_len, ps.pps,
                                ps.pps_len);
        // The framer is its packet loop's: tests hold a thread here to show who else reads it.
        vx_tick_point("framer set up from a description", *framer);
    }
    sdp_message_free(sdp);
    return found;
}
