#include "vx_rtp_ext.h"

#include "base/byte_reader.h"
#include "brisel.h"
#include "rtp_header.h"

namespace brisel {

namespace {

// Extensions of 256 words or more are not the device's (it never writes them so long).
constexpr uint32_t kMaxWords = 256;

}  // namespace

VxRtpExtResult vx_rtp_ext_read(const uint8_t* pkt, uint32_t len, VxRtpExt* ext) {
    rtp_header h;
    if (rtp_header_read(pkt, len, &h) != RTP_HEADER_OK) return kVxExtMalformed;
    if (!h.extension) return kVxExtNone;
    const uint8_t* head = pkt + h.ext_at;
    const uint32_t words = h.ext_words;
    // RFC 8285's one-byte header form belongs to other senders (read as ours, its profile
    // would say "end of a recorded stream"). Its two-byte form (0x100x) cannot be told from
    // the device's audio extension and is read as one.
    if (h.ext_profile == 0xBEDE) return kVxExtNone;
    if (words >= kMaxWords || words < 2) return kVxExtNone;
    const uint8_t* data = head + 4;
    *ext = VxRtpExt{};
    ext->rtp_time = h.timestamp;
    if (words >= 8 && base::le32(data) == ZOLT_FRAME_TAG) {
        ext->frame_no = base::le32(data + 4);
        ext->kind = base::le32(data + 8);
        ext->encode = base::le32(data + 12);
        ext->width = base::le16(data + 16);
        ext->height = base::le16(data + 18);
        ext->time_sec = base::le32(data + 20);
        ext->time_usec = int32_t(base::le32(data + 24));
        return kVxExtRead;
    }
    ext->width = base::be16(data);
    ext->height = base::be16(data + 2);
    ext->frame_no = base::be32(data + 4);
    ext->kind = (head[0] >> 2) & 0x0F;
    return kVxExtRead;
}

}  // namespace brisel
