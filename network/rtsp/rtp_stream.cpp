/*
 * Fills packet and stream descriptions from raw bytes and SDP attributes, builds the RTCP answer,
 * and decides which sender's packets a stream accepts. The functions keep no state of their own;
 * results go into records the caller owns. The sender decision lives in the caller's rtp_source,
 * known flag and SSRC, so the same three must be passed again for each packet of a stream.
 */
#include "rtp_stream.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/byte_reader.h"

namespace {

// The text behind `key` in `value`, up to the first ';'.
std::string param(const char* value, const char* key) {
    if (!value) return {};
    const char* p = strstr(value, key);
    if (!p) return {};
    p += strlen(key);
    const char* end = strchr(p, ';');
    return std::string(p, end ? static_cast<size_t>(end - p) : strlen(p));
}

// Base64 into a fixed field; a set that does not decode or does not fit is left out.
uint32_t decode_set(const std::string& text, uint8_t* out) {
    ptrdiff_t n = base::base64_decode(text, out, RTP_INFO_SET);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

}  // namespace

uint32_t rtp_media_kind_of(const char* media_type) {
    if (!media_type) return RTP_KIND_OTHER;
    if (strcmp(media_type, "video") == 0) return RTP_KIND_VIDEO;
    if (strcmp(media_type, "audio") == 0) return RTP_KIND_AUDIO;
    if (strcmp(media_type, "meta") == 0) return RTP_KIND_META;
    return RTP_KIND_OTHER;
}

bool rtp_packet_describe(rtp_packet* out, uint32_t kind, const uint8_t* data, size_t length) {
    // The fixed RTP header is 12 bytes; the upper bound is exclusive, so 16383 bytes is the
    // longest packet taken.
    if (!out || !data || length < 12 || length >= RTP_MAX_PACKET) return false;
    out->kind = kind;
    out->timestamp = base::be32(data + 4);
    out->payload_type = data[1] & 0x7F;
    // Only the pointer is kept, so the descriptor is valid no longer than the caller's buffer.
    out->data = data;
    out->length = static_cast<uint32_t>(length);
    out->origin = 0;
    out->has_origin = 0;
    return true;
}

void rtp_stream_describe(rtp_stream_info* info, uint32_t kind, const sdp_media* media,
                         const char* sdp_text) {
    // Clearing first gives missing sets a length of 0 and leaves sdp_text terminated, as the
    // strncpy below stops one byte short of the field.
    memset(info, 0, sizeof *info);
    info->kind = kind;
    if (media) {
        std::string sets =
            param(sdp_media_get_attribute_val(media, "fmtp"), "sprop-parameter-sets=");
        size_t comma = sets.find(',');
        if (comma != std::string::npos) {
            info->sps_len = decode_set(sets.substr(0, comma), info->sps);
            info->pps_len = decode_set(sets.substr(comma + 1), info->pps);
        } else if (!sets.empty()) {
            info->sps_len = decode_set(sets, info->sps);
        }
        std::string meta = param(sdp_media_get_attribute_val(media, "pri"), "meta-inf=");
        if (!meta.empty()) info->meta_len = decode_set(meta, info->meta);
    }
    if (sdp_text) strncpy(info->sdp_text, sdp_text, RTP_INFO_SDP - 1);
}

void rtcp_answer(uint8_t out[RTCP_ANSWER_LEN], uint32_t own_ssrc, const uint8_t* received,
                 size_t received_len, uint16_t last_seq) {
    memset(out, 0, RTCP_ANSWER_LEN);
    out[0] = 0x81;
    out[1] = 201;
    // RTCP lengths count 32-bit words minus one: 7 gives a 32-byte report and the 3 below a
    // 16-byte description, together 48.
    out[3] = 7;
    base::put_be32(out + 4, own_ssrc);
    if (received && received_len >= 8) base::put_be32(out + 8, base::be32(received + 4));
    base::put_be32(out + 16, last_seq);
    // Bytes 10 to 13 are the middle 32 bits of a sender report's NTP timestamp, which goes back as
    // the last-SR field.
    if (received && received_len >= 14) base::put_be32(out + 24, base::be32(received + 10));
    out[32] = 0x81;
    out[33] = 202;
    out[35] = 3;
    base::put_be32(out + 36, own_ssrc);
}

rtp_admit rtp_source_admit(rtp_source* src, const rtp_header& h, bool may_change, bool* known,
                           uint32_t* ssrc, uint32_t* dropped) {
    *dropped = 0;
    if (!*known || h.ssrc == *ssrc) {
        // The source's packet ends a probation: the candidate was another sender's.
        if (src->probing) ++*dropped;
        src->probing = 0;
        *known = true;
        *ssrc = h.ssrc;
        return RTP_ADMIT_TAKE;
    }
    if (!may_change) {
        ++*dropped;
        return RTP_ADMIT_DROP;
    }
    // Sequence numbers wrap at 16 bits, so a candidate held at 65535 is confirmed by 0.
    if (src->probing && h.ssrc == src->candidate && h.seq == uint16_t(src->candidate_seq + 1)) {
        src->probing = 0;
        *ssrc = h.ssrc;
        return RTP_ADMIT_SWITCH;
    }
    // A new hold replaces the old one, whose packet counts as dropped: a new SSRC with sequence 10
    // and then 12 gives two holds, the second with one drop and 12 as the new start.
    if (src->probing) ++*dropped;
    src->probing = 1;
    src->candidate = h.ssrc;
    src->candidate_seq = h.seq;
    return RTP_ADMIT_HOLD;
}
