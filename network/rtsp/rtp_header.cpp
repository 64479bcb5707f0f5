/*
 * Walks the header from front to back with one offset, checking that each part lies within the
 * packet before reading it. Sizes are compared with the bytes left, so the subtractions cannot
 * wrap.
 */
#include "rtp_header.h"

#include "base/byte_reader.h"

namespace {

constexpr size_t kFixed = 12;

}  // namespace

rtp_header_result rtp_header_read(const uint8_t* pkt, size_t len, rtp_header* h) {
    *h = rtp_header{};
    if (!pkt || len < kFixed) return RTP_HEADER_SHORT;
    h->version = pkt[0] >> 6;
    h->padding = (pkt[0] >> 5) & 1;
    h->extension = (pkt[0] >> 4) & 1;
    h->csrc_count = pkt[0] & 0x0F;
    h->marker = pkt[1] >> 7;
    h->payload_type = pkt[1] & 0x7F;
    h->seq = base::be16(pkt + 2);
    h->timestamp = base::be32(pkt + 4);
    h->ssrc = base::be32(pkt + 8);
    // Tested after the fixed fields are stored, so a caller can still look at them.
    if (h->version != 2) return RTP_HEADER_VERSION;
    // With two CSRCs the next part starts at 12 + 8 = 20.
    size_t at = kFixed + 4u * h->csrc_count;
    if (at > len) return RTP_HEADER_SHORT;
    if (h->extension) {
        if (len - at < 4) return RTP_HEADER_SHORT;
        h->ext_at = uint32_t(at);
        h->ext_profile = base::be16(pkt + at);
        h->ext_words = base::be16(pkt + at + 2);
        if (4u * size_t(h->ext_words) > len - at - 4) return RTP_HEADER_SHORT;
        at += 4 + 4u * size_t(h->ext_words);
    }
    h->payload_at = uint32_t(at);
    size_t pad = 0;
    if (h->padding) {
        // The count includes its own byte, and the padding lies within the payload.
        pad = pkt[len - 1];
        // Padding may fill the whole payload, leaving length 0. With no payload at all the byte
        // read belongs to the header, and any count is refused here.
        if (pad == 0 || pad > len - at) return RTP_HEADER_PADDING;
    }
    h->pad_len = uint32_t(pad);
    h->payload_len = uint32_t(len - at - pad);
    return RTP_HEADER_OK;
}
