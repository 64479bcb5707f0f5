#include "unpack_ctx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "jpeg_header.h"
#include "sps_size.h"
#include "base/byte_reader.h"
#include "rtsp_util.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

frm_nal_table* table(unpack_ctx* ctx) { return reinterpret_cast<frm_nal_table*>(ctx->mem.body); }

bool has_buffer(const unpack_ctx* ctx) { return ctx->mem.body != nullptr; }

void release_buffer(unpack_ctx* ctx) {
    if (has_buffer(ctx)) ctx->parm.release(&ctx->mem);
    ctx->mem = frm_mem{};
}

bool get_buffer(unpack_ctx* ctx) {
    if (!has_buffer(ctx)) ctx->parm.alloc(&ctx->mem, &ctx->parm, ctx->capacity, FRM_HDR_ROOM);
    return has_buffer(ctx);
}

// Hands the held buffer to the frame record; the context holds none afterwards.
void hand_out(unpack_ctx* ctx, frm_info* frm) {
    frm->body = ctx->mem.body;
    frm->body_len = ctx->pos;
    frm->hdr_room = ctx->mem.hdr_room;
    frm->time = ctx->time;
    frm->mem = ctx->mem;
    ctx->mem = frm_mem{};
}

int error_path(unpack_ctx* ctx, const char* fn, int err, int handed) {
    rtsp_log_limited(&ctx->diag, 1, "%s _ctx:%p ===> err: %d; frm_buf_size:%d, frm_checksum:%d", fn,
                     static_cast<void*>(ctx), err, static_cast<int>(ctx->capacity),
                     static_cast<int>(ctx->expected));
    FRM_ASSERT_FAIL_LIMITED(&ctx->diag, "0");
    release_buffer(ctx);
    // What follows in this frame is damaged: wait for the next clean one.
    ctx->loss = 1;
    ctx->drop = 1;
    // A frame completed before the failure still belongs to the caller.
    return handed ? 1 : err;
}

// ---- video -------------------------------------------------------------------------

bool is_sps(uint8_t type, bool h265) { return type == (h265 ? 33 : 7); }

// The pictures a decoder may start from begin a key frame, also when the stream carries its
// parameter sets only in the session description: IDR pictures and I pictures after a
// recovery point (H.264; an open GOP's key pictures), IRAP pictures (H.265: IDR, CRA, BLA).
// `head`: the unit's first bytes, its header first.
bool is_key_unit(const unpack_ctx* ctx, uint8_t type, bool h265, const uint8_t* head, uint32_t n) {
    if (h265) return type >= 16 && type <= 23;
    return type == 5 || (type == 1 && ctx->recovery && h264_slice_is_intra(head, n));
}

// Hand-out check for video frames: a frame goes out when nothing of it was lost, it has
// ended (marker bit or announced size; streams with neither end at the next frame) and
// a key frame went out before it or it is one. `next_began`: the next frame's first
// packet came right after this frame's last (a new time, no sequence gap), which ends a
// frame without an announced size even where the sender left its marker bit out.
int video_check(unpack_ctx* ctx, frm_info* frm, bool next_began = false) {
    const bool ended =
        ctx->complete ||
        (!ctx->marked && (ctx->expected == 0 || ctx->expected == ctx->pos - FRM_NAL_TABLE)) ||
        (next_began && ctx->expected == 0 && !ctx->unit_open);
    const bool key = ctx->frm_type == 1;
    if (has_buffer(ctx) && !ctx->loss && ended && (key || ctx->keyed)) {
        // The first key frame's leading pictures are left out (they stay, complete, until the
        // next frame begins).
        if (!key && ctx->first_key.leads(ctx->time)) return 0;
        if (key && !ctx->keyed) ctx->first_key.start(ctx->time);
        table(ctx)->count = ctx->nal_count < FRM_NAL_MAX ? ctx->nal_count : FRM_NAL_MAX;
        hand_out(ctx, frm);
        frm->no = ctx->frame_no;
        frm->type = ctx->frm_type;
        frm->width = ctx->width;
        frm->height = ctx->height;
        frm->word2 = ctx->word2;
        if (key) ctx->keyed = 1;
        ctx->complete = 0;
        return 1;
    }
    return 0;
}

// Makes room for `need` more bytes, moving the frame into a larger buffer when the held
// one is full; false when the frame would pass FRM_FRAME_MAX or no buffer is left.
bool make_room(unpack_ctx* ctx, uint64_t need) {
    if (need <= ctx->capacity - ctx->pos) return true;
    const uint64_t limit = FRM_FRAME_MAX - FRM_HDR_ROOM;
    const uint64_t want = uint64_t{ctx->pos} + need;
    if (want > limit) {
        ++ctx->oversize;
        return false;
    }
    uint64_t cap = uint64_t{ctx->capacity} * 2;
    if (cap < want) cap = want;
    if (cap > limit) cap = limit;
    frm_mem bigger{};
    ctx->parm.alloc(&bigger, &ctx->parm, static_cast<uint32_t>(cap), FRM_HDR_ROOM);
    if (!bigger.body) return false;
    memcpy(bigger.body, ctx->mem.body, ctx->pos);
    release_buffer(ctx);
    ctx->mem = bigger;
    ctx->capacity = static_cast<uint32_t>(cap);
    return true;
}

void open_unit_raw(unpack_ctx* ctx, uint8_t type, bool h265, bool key) {
    if (ctx->nal_count == 0) ctx->frm_type = 2;
    if (is_sps(type, h265)) ctx->has_sps = 1;
    if (is_sps(type, h265) || key) ctx->frm_type = 1;
    ctx->unit_off = ctx->pos;
    if (ctx->nal_count < FRM_NAL_MAX) {
        table(ctx)->nal[ctx->nal_count].offset = ctx->pos;
        table(ctx)->nal[ctx->nal_count].length = 4;
    }
    memcpy(ctx->mem.body + ctx->pos, kStartCode, 4);
    ctx->pos += 4;
    ctx->unit_open = 1;
}

void append_unit(unpack_ctx* ctx, const uint8_t* data, uint32_t len) {
    memcpy(ctx->mem.body + ctx->pos, data, len);
    ctx->pos += len;
    if (ctx->nal_count < FRM_NAL_MAX) table(ctx)->nal[ctx->nal_count].length += len;
}

void close_unit(unpack_ctx* ctx, uint8_t type, bool h265) {
    const uint8_t* unit = ctx->mem.body + ctx->unit_off;
    const uint32_t n = ctx->pos - ctx->unit_off;
    if (is_sps(type, h265)) {
        if (h265)
            h265_sps_size(unit, n, &ctx->width, &ctx->height);
        else
            h264_sps_size(unit, n, &ctx->width, &ctx->height);
    }
    // Behind its start code.
    if (!h265 && type == 6 && h264_sei_has_recovery_point(unit + 4, n - 4)) ctx->recovery = 1;
}

// Opens a unit (start code and, within the table's room, a table entry); `head` holds its
// first bytes. A key picture in a frame without its own SPS gets the session description's
// sets in front of it.
bool open_unit(unpack_ctx* ctx, uint8_t type, bool h265, const uint8_t* head, uint32_t head_len) {
    const bool key = is_key_unit(ctx, type, h265, head, head_len);
    if (key && !ctx->has_sps && ctx->set_len[1]) {
        uint64_t need = 0;
        for (uint32_t n : ctx->set_len) need += n ? 4 + n : 0;
        if (!make_room(ctx, need + 4)) return false;
        static const uint8_t kTypes[2][3] = {{0, 7, 8}, {32, 33, 34}};
        for (int i = 0; i < 3; ++i) {
            if (!ctx->set_len[i]) continue;
            open_unit_raw(ctx, kTypes[h265][i], h265, false);
            append_unit(ctx, ctx->sets[i], ctx->set_len[i]);
            close_unit(ctx, kTypes[h265][i], h265);
            ++ctx->nal_count;
        }
    } else if (!make_room(ctx, 4)) {
        return false;
    }
    open_unit_raw(ctx, type, h265, key);
    return true;
}

// One unit of an aggregation packet.
struct agg_unit {
    const uint8_t* data;
    uint32_t len;
};

// Splits an aggregation payload; false when a unit size runs past the payload.
// `head` bytes precede the units, `pre` bytes precede each unit after its size.
bool split_aggregation(const uint8_t* p, uint32_t len, uint32_t head, uint32_t pre, agg_unit* units,
                       uint32_t max_units, uint32_t* count, uint32_t* bytes) {
    uint32_t off = head;
    *count = 0;
    *bytes = 0;
    while (off < len) {
        if (len - off < 2) return false;
        uint32_t size = base::be16(p + off);
        off += 2;
        if (size < pre + 1 || size > len - off || *count == max_units) return false;
        units[(*count)++] = {p + off + pre, size - pre};
        *bytes += 4 + size - pre;
        off += size;
    }
    return *count > 0;
}

// How one RTP payload carries its units (RFC 6184 for H.264, RFC 7798 for H.265).
struct video_payload {
    enum { SINGLE, FRAG, AGG } kind = SINGLE;
    uint32_t skip = 0;           // bytes in front of a fragment's data
    uint8_t header[2] = {};      // a fragment's unit header, rebuilt
    uint8_t type = 0;            // the unit's type (a fragment's: of the unit it carries)
    uint32_t agg_head = 0;       // bytes in front of an aggregation's first unit size
    uint32_t agg_pre = 0;        // bytes between each unit size and its unit
    uint8_t start = 1, end = 1;  // the packet begins / ends its unit
};

// False when the payload is shorter than its own headers.
bool classify_payload(const uint8_t* p, uint32_t len, bool h265, video_payload* pl) {
    if (len < (h265 ? 2u : 1u)) return false;
    pl->header[0] = p[0];
    pl->header[1] = h265 ? p[1] : uint8_t(0);
    if (!h265) {
        pl->type = p[0] & 0x1F;
        if (pl->type == 24 || pl->type == 25 || pl->type == 26 || pl->type == 27) {
            pl->kind = video_payload::AGG;
            pl->agg_head =
                pl->type == 24 ? 1 : 3;  // STAP-B and MTAPs carry a decoding order number
            pl->agg_pre = pl->type == 26 ? 3 : pl->type == 27 ? 4 : 0;
        } else if (pl->type == 28 || pl->type == 29) {
            pl->kind = video_payload::FRAG;
            pl->skip = pl->type == 29 ? 4 : 2;
            if (len < pl->skip) return false;
            pl->start = p[1] >> 7 & 1;
            pl->end = p[1] >> 6 & 1;
            pl->type = p[1] & 0x1F;
            pl->header[0] = static_cast<uint8_t>((p[0] & 0xE0) | pl->type);
        }
    } else {
        pl->type = (p[0] >> 1) & 0x3F;
        if (pl->type == 48) {
            pl->kind = video_payload::AGG;
            pl->agg_head = 2;
        } else if (pl->type == 49) {
            pl->kind = video_payload::FRAG;
            pl->skip = 3;
            if (len < pl->skip) return false;
            pl->start = p[2] >> 7 & 1;
            pl->end = p[2] >> 6 & 1;
            pl->type = p[2] & 0x3F;
            pl->header[0] = static_cast<uint8_t>((p[0] & 0x81) | (pl->type << 1));
        }
    }
    if (pl->kind == video_payload::AGG) pl->start = pl->end = 0;
    return true;
}

// Sequence continuity is checked before a waiting frame is handed out: a gap in front of this
// packet may have taken that frame's last packet. A sender that started over (a new SSRC)
// numbers its packets anew: no loss, but the frame it left unfinished stays so. A packet of a
// new frame hands out the waiting one (`*result`) and opens a buffer for its own; false when
// no buffer is left.
bool follow_sequence(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm, int* result) {
    const uint16_t gap = static_cast<uint16_t>(pkt->seq - ctx->last_seq);
    const bool lost = ctx->counter != 0 && gap != 1 && !pkt->restart;
    if (pkt->time != ctx->time || ctx->complete || pkt->restart ||
        (!has_buffer(ctx) && !ctx->loss)) {
        // The end of the waiting frame is missing when packets were lost before this one
        // and the frame had not ended; when exactly one was lost it was that end, and
        // this frame starts clean. Otherwise the lost packets may have been this frame's.
        const bool cut = (lost || pkt->restart) && has_buffer(ctx) && !ctx->complete;
        if (cut) ctx->loss = 1;
        ++ctx->counter;
        // The hand-out below fills `frm` with the finished frame's fields: take this
        // packet's presets first.
        const uint32_t expected = frm->expected, word2 = frm->word2;
        *result = video_check(ctx, frm, pkt->time != ctx->time && !lost && !pkt->restart);
        ctx->expected = expected;
        ctx->word2 = word2;
        ctx->loss = lost && !(cut && gap == 2 && ctx->marked);
        ctx->complete = 0;
        ctx->has_sps = 0;
        ctx->recovery = 0;
        ctx->parm.size(&ctx->parm, FRM_MEM_KIND_FRAME, &ctx->capacity, nullptr);
        // A grown buffer kept from a dropped frame goes back; the next frame starts small.
        if (has_buffer(ctx) && ctx->mem.capacity > ctx->capacity) release_buffer(ctx);
        ctx->pos = FRM_NAL_TABLE;
        ctx->frame_no = ctx->counter;
        ctx->nal_count = 0;
        ctx->unit_open = 0;
        if (!get_buffer(ctx)) return false;
        ctx->capacity = ctx->mem.capacity;
        table(ctx)->count = 0;
    } else if (lost) {
        ctx->loss = 1;
    }
    ctx->last_seq = pkt->seq;
    ctx->time = pkt->time;
    if (pkt->marker) ctx->marked = 1;
    return true;
}

// False when the frame has no room for the units.
bool append_aggregation(unpack_ctx* ctx, const agg_unit* units, uint32_t count, uint32_t bytes,
                        bool h265) {
    if (!make_room(ctx, bytes)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t t = h265 ? (units[i].data[0] >> 1) & 0x3F : units[i].data[0] & 0x1F;
        if (!open_unit(ctx, t, h265, units[i].data, units[i].len) || !make_room(ctx, units[i].len))
            return false;
        append_unit(ctx, units[i].data, units[i].len);
        close_unit(ctx, t, h265);
        ++ctx->nal_count;
    }
    ctx->unit_open = 0;
    return true;
}

// The first bytes of the unit a packet begins, its header first, as the start-point test of
// `open_unit` reads them: a single unit's own bytes, a fragment's rebuilt header and the
// data behind it (as much as `buf` holds). Returns where they lie and sets `*n`.
const uint8_t* unit_head(const video_payload& pl, const uint8_t* p, uint32_t len, bool h265,
                         uint8_t (&buf)[16], uint32_t* n) {
    if (pl.kind != video_payload::FRAG) {
        *n = len;
        return p;
    }
    const uint32_t hdr_len = h265 ? 2 : 1;
    const uint32_t data_len = std::min<uint32_t>(len - pl.skip, sizeof buf - hdr_len);
    memcpy(buf, pl.header, hdr_len);
    memcpy(buf + hdr_len, p + pl.skip, data_len);
    *n = hdr_len + data_len;
    return buf;
}

enum class packet_append { done, no_room, start_unseen };

// Appends a single unit or a fragment to the frame.
packet_append append_unit_packet(unpack_ctx* ctx, const video_payload& pl, const uint8_t* p,
                                 uint32_t len, bool h265) {
    const uint32_t hdr_len = (pl.kind == video_payload::FRAG && ctx->start) ? (h265 ? 2 : 1) : 0;
    if (ctx->start) {
        uint8_t buf[16];
        uint32_t head_len = 0;
        const uint8_t* head = unit_head(pl, p, len, h265, buf, &head_len);
        if (!open_unit(ctx, pl.type, h265, head, head_len)) return packet_append::no_room;
    } else if (!ctx->unit_open) {
        // A continuation whose start was never seen cannot be decoded.
        ctx->loss = 1;
        return packet_append::start_unseen;
    }
    if (!make_room(ctx, uint64_t{len} - pl.skip + hdr_len)) return packet_append::no_room;
    if (hdr_len) append_unit(ctx, pl.header, hdr_len);
    append_unit(ctx, p + pl.skip, len - pl.skip);
    close_unit(ctx, pl.type, h265);
    if (ctx->end) {
        ++ctx->nal_count;
        ctx->unit_open = 0;
    }
    return packet_append::done;
}

// Complete at the announced size or, for a standard stream without it, at the marker bit that
// closes the access unit, instead of one packet later.
void complete_frame(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm, int* result) {
    if (ctx->expected ? ctx->pos - FRM_NAL_TABLE == ctx->expected : pkt->marker != 0) {
        ctx->complete = 1;
        // Never two frames from one call: a frame that went out in `follow_sequence` leaves
        // this one waiting for the next packet.
        if (!*result) {
            // A complete frame that may not go out (damaged, or before the first key frame)
            // stays complete and is discarded when the next packet comes.
            *result = video_check(ctx, frm);
        }
    }
}

}  // namespace

unpack_ctx* h264_unpack_new(const frm_buf_parm* parm) {
    if (!parm) return nullptr;
    unpack_ctx* ctx = new (std::nothrow) unpack_ctx{};
    if (!ctx) return nullptr;
    ctx->magic = UNPACK_MAGIC;
    ctx->parm = *parm;
    return ctx;
}

void h264_unpack_del(unpack_ctx* ctx) {
    if (!ctx) return;
    if (has_buffer(ctx)) {
        rtsp_log(4, "%s ===> free _ctx:%p mem buf:%p", __func__, static_cast<void*>(ctx),
                 static_cast<void*>(ctx->mem.body - ctx->mem.hdr_room));
        release_buffer(ctx);
    }
    ctx->magic = 0;
    delete ctx;
}

void h264_unpack_set_params(unpack_ctx* ctx, bool h265, const uint8_t* vps, uint32_t vps_len,
                            const uint8_t* sps, uint32_t sps_len, const uint8_t* pps,
                            uint32_t pps_len) {
    if (!ctx || ctx->magic != UNPACK_MAGIC) return;
    const uint8_t* sets[3] = {h265 ? vps : nullptr, sps, pps};
    const uint32_t lens[3] = {h265 ? vps_len : 0, sps_len, pps_len};
    for (int i = 0; i < 3; ++i) {
        const bool fits = sets[i] && lens[i] > 0 && lens[i] <= FRM_SET_MAX;
        ctx->set_len[i] = fits ? lens[i] : 0;
        if (fits) memcpy(ctx->sets[i], sets[i], lens[i]);
    }
    if (!ctx->set_len[1]) return;
    uint8_t unit[4 + FRM_SET_MAX];
    memcpy(unit, kStartCode, 4);
    memcpy(unit + 4, ctx->sets[1], ctx->set_len[1]);
    uint16_t w = 0, h = 0;
    const int r = h265 ? h265_sps_size(unit, 4 + ctx->set_len[1], &w, &h)
                       : h264_sps_size(unit, 4 + ctx->set_len[1], &w, &h);
    if (r == 0 && w && h) {
        ctx->width = w;
        ctx->height = h;
    }
}

int h264_unpack_frm(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm, bool h265) {
    if (!ctx || ctx->magic != UNPACK_MAGIC || !pkt || !frm) {
        FRM_ASSERT_FAIL("_ctx->magic == 0x55aa55");
        return -1;
    }
    ctx->start = ctx->end = 0;
    video_payload pl;
    if (!classify_payload(pkt->data, pkt->len, h265, &pl)) return error_path(ctx, __func__, -1, 0);
    ctx->start = pl.start;
    ctx->end = pl.end;
    ctx->nal_type = pl.type;

    agg_unit units[64];
    uint32_t unit_count = 0, agg_bytes = 0;
    if (pl.kind == video_payload::AGG &&
        !split_aggregation(pkt->data, pkt->len, pl.agg_head, pl.agg_pre, units, 64, &unit_count,
                           &agg_bytes))
        return error_path(ctx, __func__, -1, 0);

    int result = 0;
    if (!follow_sequence(ctx, pkt, frm, &result)) return error_path(ctx, __func__, -2, result);
    // The rest of a frame that failed is skipped until the next frame begins.
    if (!has_buffer(ctx)) return result;

    if (pl.kind == video_payload::AGG) {
        if (!append_aggregation(ctx, units, unit_count, agg_bytes, h265))
            return error_path(ctx, __func__, -2, result);
    } else {
        switch (append_unit_packet(ctx, pl, pkt->data, pkt->len, h265)) {
            case packet_append::no_room:
                return error_path(ctx, __func__, -2, result);
            case packet_append::start_unseen:
                return result;
            case packet_append::done:
                break;
        }
    }
    if (ctx->end || pl.kind == video_payload::AGG) complete_frame(ctx, pkt, frm, &result);
    return result;
}

namespace {

// Shared skeleton of metadata and device JPEG frames: handed out at their exact size.
int data_check(unpack_ctx* ctx, frm_info* frm, bool jpeg) {
    if (!ctx->loss) ctx->drop = 0;
    if (has_buffer(ctx) && !ctx->loss && !ctx->drop && ctx->pos == ctx->expected) {
        hand_out(ctx, frm);
        if (jpeg) {
            frm->width = ctx->width;
            frm->height = ctx->height;
        }
        return 1;
    }
    return 0;
}

int unpack_data(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm, bool jpeg, const char* fn) {
    if (!ctx || ctx->magic != UNPACK_MAGIC || !pkt || !frm) {
        FRM_ASSERT_FAIL("_ctx->magic == 0x55aa55");
        return -1;
    }
    const uint32_t skip = jpeg ? 8 : 0;
    if (pkt->len < skip) return error_path(ctx, fn, -2, 0);
    int result = 0;
    if (pkt->time != ctx->time || !has_buffer(ctx)) {
        if (ctx->counter++ == 0) ctx->last_seq = static_cast<uint16_t>(pkt->seq - 1);
        result = data_check(ctx, frm, jpeg);
        ctx->expected = frm->expected;
        ctx->word2 = frm->word2;
        ctx->loss = 0;
        ctx->parm.size(&ctx->parm, FRM_MEM_KIND_FRAME, &ctx->capacity, nullptr);
        ctx->pos = 0;
        if (jpeg) {
            ctx->width = static_cast<uint16_t>(pkt->data[6] * 8);
            ctx->height = static_cast<uint16_t>(pkt->data[7] * 8);
        }
        if (!get_buffer(ctx)) return error_path(ctx, fn, -2, result);
    }
    if (static_cast<uint16_t>(pkt->seq - ctx->last_seq) != 1) ctx->loss = ctx->drop = 1;
    ctx->last_seq = pkt->seq;
    ctx->time = pkt->time;
    if (pkt->len - skip > ctx->capacity - ctx->pos) return error_path(ctx, fn, -2, result);
    memcpy(ctx->mem.body + ctx->pos, pkt->data + skip, pkt->len - skip);
    ctx->pos += pkt->len - skip;
    if (ctx->pos == ctx->expected) {
        int done = data_check(ctx, frm, jpeg);
        return result ? result : done;
    }
    return result;
}

// Plain RTP/JPEG (no device extension): JPEG headers are rebuilt from the RTP/JPEG
// main header, fragments must follow each other, and the marker bit ends the picture.
int unpack_rfc2435(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm) {
    const char* fn = "h264_unpack_jpeg";
    const uint8_t* p = pkt->data;
    uint32_t len = pkt->len;
    if (len < 8) return error_path(ctx, fn, -1, 0);
    const uint32_t frag_off = static_cast<uint32_t>(p[1] << 16 | p[2] << 8 | p[3]);
    const int type = p[4];
    const int q = p[5];
    const int width = p[6] * 8, height = p[7] * 8;
    uint32_t off = 8;
    uint16_t dri = 0;
    if (type >= 64 && type < 128) {
        if (len < off + 4) return error_path(ctx, fn, -1, 0);
        dri = base::be16(p + off);
        off += 4;
    }
    if (static_cast<uint16_t>(pkt->seq - ctx->last_seq) != 1 && ctx->counter) ctx->loss = 1;
    ctx->last_seq = pkt->seq;

    if (frag_off == 0) {
        uint8_t luma[64], chroma[64];
        if (q >= 128) {
            if (len < off + 4) return error_path(ctx, fn, -1, 0);
            const uint8_t precision = p[off + 1];
            const uint32_t qlen = base::be16(p + off + 2);
            off += 4;
            // One 64-byte table serves both components; two give luma and chroma.
            if (precision != 0 || qlen < 64 || len - off < qlen) return error_path(ctx, fn, -1, 0);
            memcpy(luma, p + off, 64);
            memcpy(chroma, p + off + (qlen >= 128 ? 64 : 0), 64);
            off += qlen;
        } else {
            jpeg_make_tables(q, luma, chroma);
        }
        ctx->frame_no = ++ctx->counter;
        ctx->word2 = frm->word2;
        ctx->loss = 0;
        ctx->parm.size(&ctx->parm, FRM_MEM_KIND_FRAME, &ctx->capacity, nullptr);
        if (!get_buffer(ctx)) return error_path(ctx, fn, -2, 0);
        size_t n =
            jpeg_make_headers(ctx->mem.body, ctx->capacity, type, width, height, luma, chroma, dri);
        if (n == 0) return error_path(ctx, fn, -1, 0);
        ctx->jpeg_hdr = static_cast<uint32_t>(n);
        ctx->pos = ctx->jpeg_hdr;
        ctx->width = static_cast<uint16_t>(width);
        ctx->height = static_cast<uint16_t>(height);
        ctx->time = pkt->time;
    } else if (!has_buffer(ctx) || ctx->loss || pkt->time != ctx->time ||
               frag_off != ctx->pos - ctx->jpeg_hdr) {
        // The picture's first fragment or one in between is missing.
        ctx->loss = 1;
        return 0;
    }
    if (static_cast<uint64_t>(len - off) + 2 > ctx->capacity - ctx->pos)
        return error_path(ctx, fn, -2, 0);
    memcpy(ctx->mem.body + ctx->pos, p + off, len - off);
    ctx->pos += len - off;
    if (!pkt->marker) return 0;
    ctx->mem.body[ctx->pos++] = 0xFF;
    ctx->mem.body[ctx->pos++] = 0xD9;
    hand_out(ctx, frm);
    frm->no = ctx->frame_no;
    frm->width = ctx->width;
    frm->height = ctx->height;
    return 1;
}

}  // namespace

int h264_unpack_meta(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm) {
    return unpack_data(ctx, pkt, frm, false, __func__);
}

int h264_unpack_jpeg(unpack_ctx* ctx, const frm_pkt* pkt, frm_info* frm) {
    if (ctx && ctx->magic == UNPACK_MAGIC && pkt && frm && frm->expected == 0)
        return unpack_rfc2435(ctx, pkt, frm);
    return unpack_data(ctx, pkt, frm, true, __func__);
}
