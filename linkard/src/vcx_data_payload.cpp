/*
 * Cuts data-transfer bodies into head and chunk, gathers chunks into whole units, and reads each
 * unit in place as a frame record or file body; it also writes and reads talk audio blocks. A
 * start chunk's head fixes how many bytes a unit needs, and later chunks only append until that
 * count is met. Assembly state stays in the caller's vcx_reasm, so one session's packets must be
 * fed in order and never concurrently.
 */
#include "vcx_data_payload.h"

#include <cstring>

#include "base/byte_reader.h"
#include "vcx_net_api.h"

#define VCX_FILE "vcx_data_payload.cpp"

namespace {

// A frame head names no source: every download's unknown audio kinds share one limit.
vcx_diag_limit g_unknown_audio;

const char* kind_name(int kind) {
    switch (kind) {
        case VCX_PK_NVR:
            return "__tr_down_nvr_cb";
        case VCX_PK_CMS:
            return "_tr_down_cms_cb";
        case VCX_PK_JPEG:
            return "__tr_down_jpeg_cb";
        case VCX_PK_IPC:
            return "__tr_down_ipc_cb";
        case VCX_PK_PARAM:
            return "__tr_down_param_cb";
        default:
            return "__tr_snap_cb";
    }
}

// Declared size of the unit that a start chunk begins; 0 when the chunk is not a
// start chunk of its kind (wrong magic, head cut short) or declares too much.
uint32_t declared_size(int kind, const uint8_t* c, uint32_t len) {
    // Summed in 64 bits: a declared 0xFFFFFFFF plus the 36-byte NVR head would wrap to 35 in 32
    // bits and pass the limit.
    uint64_t size = 0;
    switch (kind) {
        case VCX_PK_NVR:
            if (len < 8 || c[0] != 0xAA || c[1] != 0x55) return 0;
            size = uint64_t(base::le32(c + 4)) + VCX_NVR_HEAD;
            break;
        case VCX_PK_IPC:
            if (len < 16 || c[0] != 'H' || c[1] != '4') return 0;
            size = uint64_t(base::le32(c + 12)) + VCX_IPC_HEAD;
            break;
        case VCX_PK_CMS:
            if (len < 28) return 0;
            // This count already includes the head, unlike the other kinds, so a value below 32
            // cannot describe a unit.
            size = base::le32(c + 24);
            if (size < VCX_CMS_HEAD) return 0;
            break;
        case VCX_PK_JPEG:
        case VCX_PK_SNAP:
        case VCX_PK_PARAM: {
            uint32_t magic = kind == VCX_PK_PARAM ? 0x55AA55AAu : 0x55AAu;
            if (len < VCX_PIC_HEAD || base::be32(c) != magic) return 0;
            size = uint64_t(base::be32(c + 4)) + VCX_PIC_HEAD;
            break;
        }
        default:
            return 0;
    }
    // The head counts towards the limit: a picture declaring 16777208 bytes just fits at 16777216,
    // one byte more yields 0.
    return size <= VCX_REASM_MAX ? uint32_t(size) : 0;
}

// Begins a unit from its first chunk; one that arrives whole goes to out straight from the chunk,
// without a copy, and leaves the state at 0.
void start_chunk(vcx_reasm* r, int kind, uint32_t number, const uint8_t* chunk, uint32_t len,
                 const vcx_reasm_out& out) {
    r->state = 0;
    uint32_t size = declared_size(kind, chunk, len);
    if (size == 0) {
        VCX_LOG_LIMITED(&r->diag, 1, "%s => drop packet cur:%u, bad head of %u bytes\n",
                        kind_name(kind), number, len);
        r->dropped++;
        return;
    }
    r->expected = size;
    if (len >= size) {
        // Bytes past the declared size belong to no frame.
        out(kind, chunk, size);
        return;
    }
    // The buffer only grows and is reused, so bytes past held may be left from an earlier unit;
    // out sees it only once held reaches expected.
    if (r->buf.size() < size) r->buf.assign(size, 0);
    memcpy(r->buf.data(), chunk, len);
    r->held = len;
    r->state = 1;
}

}  // namespace

// Bytes after the declared chunk are tolerated. A failure at the length check leaves the head
// fields written but chunk unset, so the result is usable only on 0.
int vcx_packet_parse(const uint8_t* body, uint32_t len, vcx_packet* out) {
    if (len < VCX_PACKET_HEAD) return -1;
    out->number = base::be32(body);
    out->kind = body[4];
    out->end = body[5];
    out->protocol = body[6];
    out->length = base::be32(body + 8);
    if (out->length > len - VCX_PACKET_HEAD) return -1;
    out->chunk = body + VCX_PACKET_HEAD;
    return 0;
}

void vcx_reasm_feed(vcx_reasm* r, int kind, uint32_t number, const uint8_t* chunk, uint32_t len,
                    bool check_numbers, const vcx_reasm_out& out) {
    if (kind != VCX_PK_NVR && kind != VCX_PK_CMS && kind != VCX_PK_JPEG && kind != VCX_PK_IPC &&
        kind != VCX_PK_PARAM && kind != VCX_PK_SNAP)
        return;
    uint32_t prev = r->prev_no;
    r->prev_no = number;
    if (r->state == 1) {
        // The sum wraps in 32 bits, so 0 follows 0xFFFFFFFF without a gap. After a gap the partial
        // unit is lost, but this chunk may itself begin the next one, so it is tried as a start.
        if (check_numbers && number != prev + 1) {
            VCX_LOG_LIMITED(&r->diag, 1, "%s => drop packet cur:%u, prev:%u\n", kind_name(kind),
                            number, prev);
            r->dropped++;
            start_chunk(r, kind, number, chunk, len, out);
            return;
        }
        // held is below expected while assembling, so the subtraction cannot wrap: with 900 of
        // 1000 bytes held, 100 more complete the unit and 101 drop it.
        if (len > r->expected - r->held) {
            VCX_LOG_LIMITED(&r->diag, 1, "%s => drop frame no:%u, %u + %u bytes past its size %u\n",
                            kind_name(kind), number, r->held, len, r->expected);
            r->dropped++;
            r->state = 0;
            return;
        }
        memcpy(r->buf.data() + r->held, chunk, len);
        r->held += len;
        if (r->held == r->expected) {
            r->state = 0;
            out(kind, r->buf.data(), r->expected);
        }
        return;
    }
    start_chunk(r, kind, number, chunk, len, out);
}

int vcx_frame_nvr2qiv(const uint8_t* u, uint32_t len, _NET_DEV_MEDIA_FRAME* f) {
    if (len < VCX_NVR_HEAD) return -1;
    uint32_t size = base::le32(u + 4);
    if (uint64_t(size) + VCX_NVR_HEAD > len) return -1;
    *f = {};
    f->frame_no = uint16_t(base::le32(u + 8));
    f->frame_type = u[3];
    // The 64-bit time is divided before it is cut to 32 bits; cutting first would lose the high
    // half.
    f->time_stamp = uint32_t(base::le64(u + 20) / 1000);
    if (u[3] >= 1 && u[3] <= 3) {
        // Another 76 bytes of fields sit between the head and the video data, hence offset 112 (36
        // + 76): a size of 1076 leaves 1000 bytes of data.
        if (size < 76) return -1;
        f->codec = NET_DEV_MEDIA_CODEC_H264;
        f->width = base::le16(u + 32);
        f->height = base::le16(u + 34);
        f->length = size - 76;
        f->data = const_cast<uint8_t*>(u) + 112;
    } else {
        // Types outside 1 to 3 are read as audio, with 4 bytes ahead of the data: 36 + 4 gives
        // offset 40.
        if (size < 4) return -1;
        f->codec = NET_DEV_MEDIA_CODEC_G711A;
        media_frame_set_audio_format(*f, 8, 16, 1);
        f->length = size - 4;
        f->data = const_cast<uint8_t*>(u) + 40;
    }
    return 0;
}

int vcx_frame_ipc2qiv(const uint8_t* u, uint32_t len, _NET_DEV_MEDIA_FRAME* f) {
    if (len < VCX_IPC_HEAD) return -1;
    uint32_t size = base::le32(u + 12);
    if (uint64_t(size) + VCX_IPC_HEAD > len) return -1;
    *f = {};
    f->frame_no = uint16_t(base::le32(u + 4));
    f->time_stamp = uint32_t(base::le64(u + 16) / 1000);
    switch (u[2]) {
        case 7:
        case 8:
        case 11: {
            f->frame_type = u[2] == 7 ? 1 : u[2] == 8 ? 2 : 3;
            f->width = base::le16(u + 24);
            f->height = base::le16(u + 26);
            uint8_t enc = u[28];
            f->codec = enc == 2   ? NET_DEV_MEDIA_CODEC_JPEG
                       : enc == 3 ? NET_DEV_MEDIA_CODEC_VIDEO_OTHER
                       : enc == 4 ? NET_DEV_MEDIA_CODEC_H265
                                  : NET_DEV_MEDIA_CODEC_H264;
            break;
        }
        case 10: {
            f->frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
            media_frame_set_audio_format(*f, 8, u[27], u[26]);
            uint8_t enc = u[25];
            // An unlisted encoding is only logged: the frame still goes out with codec as the
            // reset left it, and the result is 0.
            if (enc == 1)
                f->codec = NET_DEV_MEDIA_CODEC_G711A;
            else if (enc == 2)
                f->codec = NET_DEV_MEDIA_CODEC_G711U;
            else if (enc == 4)
                f->codec = NET_DEV_MEDIA_CODEC_AAC;
            else
                VCX_LOG_LIMITED(
                    &g_unknown_audio, 1,
                    "\033[1;33mdownload record, unknown audio encode type: %d\n\033[0000m", enc);
            break;
        }
        default:
            f->frame_type = NET_DEV_MEDIA_FRAME_TYPE_IVS;
            f->codec = NET_DEV_MEDIA_CODEC_META;
            f->width = 16;
            f->aux = base::le32(u + 8);
            break;
    }
    f->length = size;
    f->data = const_cast<uint8_t*>(u) + VCX_IPC_HEAD;
    return 0;
}

int vcx_frame_cms2qiv(const uint8_t* u, uint32_t len, _NET_DEV_MEDIA_FRAME* f) {
    if (len < VCX_CMS_HEAD) return -1;
    uint32_t off = base::le32(u + 28);
    uint32_t size = base::le32(u + 20);
    // Each test guards the next: off is known to be within len before len - off is taken. With len
    // 1000 and off 200, size may be at most 800.
    if (off < VCX_CMS_HEAD || off > len || size > len - off) return -1;
    *f = {};
    f->frame_no = base::le16(u);
    f->codec = base::le16(u + 2);
    f->time_stamp = base::le32(u + 4);
    f->frame_type = u[8];
    f->reserved = u[9];
    f->frame_rate = int16_t(base::le16(u + 10));
    f->width = base::le16(u + 12);
    f->height = base::le16(u + 14);
    f->aux = base::le32(u + 16);
    f->length = size;
    f->data = const_cast<uint8_t*>(u) + off;
    f->extra = const_cast<uint8_t*>(u) + VCX_CMS_HEAD;
    return 0;
}

int vcx_file_body(const uint8_t* u, uint32_t len, const uint8_t** body, uint32_t* body_len) {
    if (len < VCX_PIC_HEAD) return -1;
    uint32_t size = base::be32(u + 4);
    if (size > len - VCX_PIC_HEAD) return -1;
    *body = u + VCX_PIC_HEAD;
    *body_len = size;
    return 0;
}

// out must have room for the head and the cut payload, at most 61428 bytes; a 70000-byte frame is
// encoded as its first 61412.
uint32_t vcx_audio_encode(uint8_t* out, const _NET_DEV_MEDIA_FRAME* f) {
    uint32_t n = f->length < VCX_AUDIO_MAX ? f->length : VCX_AUDIO_MAX;
    base::put_be32(out, f->frame_no);
    base::put_be32(out + 4, f->time_stamp);
    out[8] = uint8_t(f->codec);
    out[9] = out[10] = out[11] = 0;
    base::put_be32(out + 12, n);
    if (n && f->data) memcpy(out + VCX_AUDIO_HEAD, f->data, n);
    return VCX_AUDIO_HEAD + n;
}

int vcx_audio_decode(const uint8_t* body, uint32_t len, _NET_DEV_MEDIA_FRAME* f) {
    if (len < VCX_AUDIO_HEAD) return -1;
    uint32_t n = base::be32(body + 12);
    if (n > VCX_AUDIO_MAX || n > len - VCX_AUDIO_HEAD) return -1;
    *f = {};
    f->frame_no = uint16_t(base::be32(body));
    f->time_stamp = base::be32(body + 4);
    f->codec = body[8];
    // Talk audio is mono whatever the block's size: 320-byte blocks are one channel.
    media_frame_set_audio_format(*f, 8, 16, 1);
    f->length = n;
    f->data = const_cast<uint8_t*>(body) + VCX_AUDIO_HEAD;
    return 0;
}

void vcx_url_field(uint8_t* out, const char* url) {
    memset(out, 0, VCX_URL_FIELD);
    if (!url) return;
    // The search stops at 1023 bytes, so the last byte stays 0 and even a cut URL is terminated.
    size_t n = strnlen(url, VCX_URL_FIELD - 1);
    memcpy(out, url, n);
}
