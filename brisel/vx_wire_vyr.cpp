/*
 * Encodes and decodes the binary family's byte layouts. For requests, a payload builder fills two
 * scrambled 32-byte credential fields and adds its own bytes from offset 64, and vyr_message()
 * puts the header in front of a payload. For received media, a parsed frame header goes to
 * VyrFrameAssembler::Begin() and each parsed part header with its data to Part(), until that
 * returns kComplete. The header parsers check the magic alone; sizes and order are checked by the
 * assembler.
 */
#include "vx_wire_vyr.h"

#include <cstddef>
#include <cstring>

#include "base/byte_reader.h"
#include "brisel.h"
#include "base/text_cut.h"

namespace brisel {

void vyr_put_header(uint8_t out[kVyrHeaderSize], const VyrHeader& h) {
    base::put_le16(out, h.version);
    base::put_le16(out + 2, h.command);
    base::put_le32(out + 4, h.length);
    base::put_le32(out + 8, kVyrMagic);
    base::put_le32(out + 12, h.seq);
    base::put_le32(out + 16, h.result);
    out[20] = h.channel;
    out[21] = out[22] = out[23] = 0;
}

bool vyr_parse_header(const uint8_t in[kVyrHeaderSize], VyrHeader* out) {
    if (base::le32(in + 8) != kVyrMagic) return false;
    out->version = base::le16(in);
    out->command = base::le16(in + 2);
    out->length = base::le32(in + 4);
    // The top bit is no part of the number: 0x80000005 is read as 5.
    out->seq = base::le32(in + 12) & 0x7FFFFFFFu;
    out->result = base::le32(in + 16);
    out->channel = in[20];
    return true;
}

std::vector<uint8_t> vyr_message(const VyrHeader& h, const void* payload, size_t len) {
    std::vector<uint8_t> out(kVyrHeaderSize + len);
    // Works on a copy so that the length field always comes from len, whatever h.length holds.
    VyrHeader copy = h;
    copy.length = uint32_t(len);
    vyr_put_header(out.data(), copy);
    // payload may be null when len is 0, and memcpy must not be given a null pointer.
    if (len) memcpy(out.data() + kVyrHeaderSize, payload, len);
    return out;
}

void vyr_scramble(uint8_t* text, size_t len, const std::string& key) {
    if (key.empty()) return;
    for (size_t i = 0; i < len && text[i] != 0; ++i) {
        uint8_t k = uint8_t(key[i % key.size()]);
        // Scrambling twice with the same key restores the text. A result equal to k would need a
        // zero text byte, and the loop has ended by then. For example 0x61 with key byte 0x62
        // becomes 0x03, and 0x03 becomes 0x61 again.
        if (k != text[i]) text[i] ^= k;
    }
}

void vyr_put_credential(uint8_t out[32], const std::string& text, const std::string& key) {
    memset(out, 0, 32);
    base::copy_text(reinterpret_cast<char*>(out), 32, text.data(), text.size());
    // Byte 31 is kept out of the scrambling, so the field still ends in a zero.
    vyr_scramble(out, 31, key);
}

namespace {
std::vector<uint8_t> credentials(size_t size, const std::string& user, const std::string& password,
                                 const std::string& key) {
    // size must be at least 64 to hold both fields. The bytes behind them stay zero unless the
    // caller fills them.
    std::vector<uint8_t> p(size, 0);
    vyr_put_credential(p.data(), user, key);
    vyr_put_credential(p.data() + 32, password, key);
    return p;
}
}  // namespace

std::vector<uint8_t> vyr_login_payload(const std::string& user, const std::string& password,
                                       const std::string& key) {
    return credentials(84, user, password, key);
}

std::vector<uint8_t> vyr_stream_open_payload(const std::string& user, const std::string& password,
                                             int channel, int level, const std::string& key) {
    std::vector<uint8_t> p = credentials(92, user, password, key);
    // Channel and level are cut to one byte each, so 256 would be sent as 0.
    p[64] = uint8_t(channel);
    p[65] = uint8_t(level);
    return p;
}

std::vector<uint8_t> vyr_talk_open_payload(const std::string& user, const std::string& password,
                                           int channel, const std::string& key) {
    std::vector<uint8_t> p = credentials(72, user, password, key);
    p[64] = uint8_t(channel);
    return p;
}

bool vyr_parse_frame_header(const uint8_t in[kVyrFrameHeaderSize], VyrFrameHeader* out) {
    if (base::le32(in) != kVyrMagic) return false;
    out->frame_id = base::le32(in + 4);
    out->parts = base::le16(in + 10);
    out->length = base::le32(in + 12);
    return true;
}

bool vyr_parse_part_header(const uint8_t in[kVyrPartHeaderSize], VyrPartHeader* out) {
    if (base::le32(in) != kVyrMagic) return false;
    out->frame_id = base::le32(in + 4);
    out->offset = base::le32(in + 8);
    out->index = base::le16(in + 12);
    out->length = base::le16(in + 14);
    return true;
}

VyrFrameAssembler::Result VyrFrameAssembler::Begin(const VyrFrameHeader& h) {
    // A new header discards a frame in progress. If the header is refused, the assembler stays
    // inactive and the parts that follow are answered with kDropped.
    active_ = false;
    if (h.parts == 0 || h.length == 0 || h.length > max_) return kBad;
    id_ = h.frame_id;
    parts_ = h.parts;
    next_ = 0;
    // Filled with zeros, so a range that no part covers reads as zero and not as bytes of an
    // earlier frame.
    buf_.assign(h.length, 0);
    active_ = true;
    return kMore;
}

VyrFrameAssembler::Result VyrFrameAssembler::Part(const VyrPartHeader& h, const uint8_t* data) {
    if (!active_) return kDropped;
    if (h.frame_id != id_) {
        active_ = false;
        return kDropped;
    }
    // The offset is compared first, so the subtraction cannot wrap, and no sum of offset and
    // length is formed that could. In a frame of 1000 bytes, offset 900 with length 100 passes and
    // with length 101 is bad. A repeated or skipped index also ends the frame.
    if (h.index != next_ || h.index >= parts_ || h.offset > buf_.size() ||
        h.length > buf_.size() - h.offset) {
        active_ = false;
        return kBad;
    }
    memcpy(buf_.data() + h.offset, data, h.length);
    ++next_;
    // Completion is decided by the number of parts, not by the bytes they covered. The buffer then
    // stays readable through frame() until the next accepted Begin().
    if (next_ < parts_) return kMore;
    active_ = false;
    return kComplete;
}

bool vyr_stream_frame_well_formed(const std::vector<uint8_t>& frame) {
    // The size test has to come first: the two reads behind it need a whole ZOLT_FRAME, and it
    // keeps the subtraction from wrapping.
    return frame.size() >= sizeof(ZOLT_FRAME) && base::le32(frame.data()) == ZOLT_FRAME_TAG &&
           base::le32(frame.data() + offsetof(ZOLT_FRAME, data_len)) <=
               frame.size() - sizeof(ZOLT_FRAME);
}

// The prefix is a 20-byte frame header followed by a 20-byte part header. Both carry the same
// frame id, and the single part has index 0 and offset 0.
std::vector<uint8_t> vyr_talk_frame(uint32_t frame_id, const void* data, size_t len) {
    std::vector<uint8_t> out(40 + len, 0);
    uint8_t* p = out.data();
    base::put_le32(p, kVyrMagic);
    base::put_le32(p + 4, frame_id);
    base::put_le16(p + 8, 256);
    base::put_le16(p + 10, 1);
    base::put_le32(p + 12, uint32_t(len));
    p[16] = 10;
    base::put_le32(p + 20, kVyrMagic);
    base::put_le32(p + 24, frame_id);
    base::put_le32(p + 28, 0);
    base::put_le16(p + 32, 0);
    base::put_le16(p + 34, uint16_t(len));
    if (len) memcpy(p + 40, data, len);
    return out;
}

}  // namespace brisel
