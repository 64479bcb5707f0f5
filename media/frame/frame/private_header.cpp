/*
 * Recognises a private header at the front of a frame payload, removes it, and decodes the
 * on-screen items of the "HBMS" kind. Stripping and item parsing both begin with the probe, so a
 * header length that runs past the payload is refused before it serves as an offset. Nothing is
 * kept between calls.
 */
#include "frame/private_header.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/byte_reader.h"
#include "base/text_cut.h"

int private_header_probe(const uint8_t* payload, size_t length, PrivateHeaderInfo* info) {
    if (info) *info = {};
    // The strict bound also guarantees that the two words read below lie inside the payload. The
    // result was cleared first, so a caller that gets 0 or -1 sees kind none and length 0.
    if (!payload || length <= sizeof(ST_HBMS_HEADER)) return 0;
    uint32_t magic = base::le32(payload);
    PrivateHeaderKind kind = magic == HBMS_MAGIC   ? PRIVATE_HEADER_HBMS
                             : magic == MSV2_MAGIC ? PRIVATE_HEADER_MSV2
                                                   : PRIVATE_HEADER_NONE;
    if (kind == PRIVATE_HEADER_NONE) return 0;
    // The upper bits of the word are not part of the length: 564 & 0x1FF gives 52, and no header
    // can exceed 511 bytes.
    uint32_t header_len = base::le32(payload + 4) & 0x1FF;
    if (header_len > length) return -1;
    if (info) *info = {kind, header_len};
    return 1;
}

int private_header_strip(_NET_DEV_MEDIA_FRAME* frame) {
    if (!frame || !frame->data) return 0;
    PrivateHeaderInfo info;
    int r = private_header_probe(frame->data, frame->length, &info);
    if (r <= 0) return r;
    // Source and destination overlap whenever the payload is longer than the header, so memcpy
    // would not do.
    std::memmove(frame->data, frame->data + info.length, frame->length - info.length);
    frame->length -= info.length;
    return int(info.length);
}

int hbms_parse_osd(const uint8_t* payload, size_t length, ST_HBMS_OSD_SLOT slots[HBMS_OSD_SLOTS]) {
    std::memset(slots, 0, sizeof(ST_HBMS_OSD_SLOT) * HBMS_OSD_SLOTS);
    PrivateHeaderInfo info;
    if (private_header_probe(payload, length, &info) != 1 || info.kind != PRIVATE_HEADER_HBMS)
        return -1;
    const size_t end = info.length;
    const uint32_t stamp = base::le32(payload + offsetof(ST_HBMS_HEADER, time_stamp));
    int filled = 0;
    // The probe has shown that end is within length, so keeping each control word below end also
    // keeps it inside the payload.
    for (size_t pos = sizeof(ST_HBMS_HEADER); pos + 4 <= end && filled < HBMS_OSD_SLOTS;) {
        const uint32_t c = base::le32(payload + pos);
        const size_t item_len = c & 0x1FF;
        // A zero length would never advance pos, so it ends the list.
        if (item_len == 0) break;
        const uint32_t kind = (c >> 9) & 0xF;
        const uint32_t visible = (c >> 13) & 1;
        ST_HBMS_OSD_SLOT& s = slots[filled];
        if (kind == 1 && item_len == 4) {
            // Devices stamp local time of UTC+8; the text shows it as such.
            time_t t = time_t(int64_t(stamp) - 28800);
            struct tm tm {};
            gmtime_r(&t, &tm);
            std::snprintf(s.text, sizeof(s.text), "%04d-%02d-%02d %02d:%02d:%02d",
                          tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec);
            s.tag = HBMS_TAG_TIME;
        } else if (kind == 0 && item_len > 4) {
            // The text ends at its zero, the item's end or the header's end.
            const size_t text_end = pos + item_len < end ? pos + item_len : end;
            base::copy_text(s.text, sizeof s.text, reinterpret_cast<const char*>(payload + pos + 4),
                            text_end - (pos + 4));
            s.tag = HBMS_TAG_TEXT;
        } else {
            // A skipped item uses up no slot, so the filled slots stay contiguous.
            pos += item_len;
            continue;
        }
        // Positions come in steps of 16 pixels: a field of 5 gives 80, and the 7-bit maximum of
        // 127 gives 2032, which fits 16 bits.
        s.x = uint16_t(((c >> 18) & 0x7F) * 16);
        s.y = uint16_t((c >> 25) * 16);
        // The visible flag takes bit 0 and the length the bits above: a visible 19-character time
        // gives 39, a hidden "Gate 1" gives 12.
        s.length_visible = uint32_t(std::strlen(s.text) * 2) | visible;
        ++filled;
        pos += item_len;
    }
    return filled;
}
