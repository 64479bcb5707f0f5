/*
 * Packs messages into wire bytes and unpacks them for the two protocol builds. The encoders check
 * sizes first, start from a zeroed buffer and write each field at a fixed offset; encode_frame
 * puts an Ethernet prefix before what encode produced. The decoders compare the announced body
 * length with the bytes at hand, fill a local message and move it into the caller's as the last
 * step, so a failed decode leaves the caller's message as it was. Nothing is kept between calls.
 */
#include "sadp/sadp_proto.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "base/text_cut.h"

namespace sadp {
namespace {

void obfuscate(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] ^= kObfuscationKey;
}

// A text field of `size` bytes that may fill it whole: copied bounded and terminated.
void read_text(char* dst, size_t dst_size, const uint8_t* field, size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    base::copy_text(dst, dst_size, text, strnlen(text, size));
}

// An id field must hold its terminating zero; a cut id would match the wrong peer.
bool read_id(char* dst, size_t dst_size, const uint8_t* field, size_t size) {
    if (!memchr(field, 0, size)) return false;
    base::copy_text(dst, dst_size, reinterpret_cast<const char*>(field));
    return true;
}

bool put_text(uint8_t* field, size_t size, const char* text) {
    size_t n = strlen(text);
    // A text may fill the field to its last byte and then has no terminator, which read_text
    // allows for. The padding after a shorter text is the zero fill of the encoder's buffer.
    if (n > size) return false;
    memcpy(field, text, n);
    return true;
}

}  // namespace

uint16_t version_of(const char* id) {
    const char* v = strstr(id, "#v");
    if (!v || !isdigit(static_cast<unsigned char>(v[2]))) return 0;
    unsigned long n = 0;
    // The test on n stops the loop long before it could overflow: "#v70000" ends with n at 70000
    // and is capped to 65535. Any other character ends the number, so "#v1.127" gives 1.
    for (const char* p = v + 2; isdigit(static_cast<unsigned char>(*p)) && n <= 0xFFFF; ++p)
        n = n * 10 + unsigned(*p - '0');
    return n > 0xFFFF ? 0xFFFF : uint16_t(n);
}

bool mac_of_id(const char* id, uint8_t mac[6]) {
    unsigned v[6];
    int used = 0;
    // %n stores how many characters were matched and is not counted in the 6. A full match is 18
    // long: '#', six pairs and five colons. A one-digit pair such as "#A:" makes it shorter and is
    // refused.
    if (sscanf(id, "#%2X:%2X:%2X:%2X:%2X:%2X%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &used) !=
            6 ||
        used != 18)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = uint8_t(v[i]);
    return true;
}

int encode(const Message& m, std::vector<uint8_t>& out) {
    if (m.body.size() > kMaxBody) return kErrArgument;
    if (strlen(m.src_id) >= kIdSize || strlen(m.dst_id) >= kIdSize) return kErrArgument;
    out.assign(kHeaderSize + m.body.size(), 0);
    uint8_t* h = out.data();
    memcpy(h, m.src_id, strlen(m.src_id));
    memcpy(h + 64, m.dst_id, strlen(m.dst_id));
    uint16_t version = version_of(m.dst_id);
    base::put_be32(h + 128, m.msg_id);
    base::put_be32(h + 132, m.seq);
    base::put_be16(h + 136, m.target);
    base::put_be16(h + 138, m.direction);
    base::put_be16(h + 140, m.port);
    base::put_be16(h + 142, version);
    base::put_be32(h + 144, m.result);
    if (!put_text(h + 148, kUserSize, m.user) || !put_text(h + 180, kPasswordSize, m.password))
        return kErrArgument;
    base::put_be32(h + 196, uint32_t(m.body.size()));
    if (!m.body.empty()) memcpy(h + kHeaderSize, m.body.data(), m.body.size());
    // Runs after the fields are written and covers them whole, padding included. The header's
    // version and body length stay plain, because the decoder needs them before it can undo this.
    if (version == 1) {
        obfuscate(h + 148, kUserSize + kPasswordSize);
        obfuscate(h + kHeaderSize, m.body.size());
    }
    return kOk;
}

int encode_frame(const Message& m, const uint8_t mac[6], uint16_t ether_type,
                 std::vector<uint8_t>& out) {
    // The limit is lower than kMaxBody by the 16 bytes of the prefix: 16 + 200 + 65320 is 65536
    // bytes.
    if (m.body.size() > kMaxFrameBody) return kErrArgument;
    std::vector<uint8_t> msg;
    int rc = encode(m, msg);
    if (rc != kOk) return rc;
    out.assign(kFramePrefix, 0);
    memset(out.data(), 0xFF, 6);
    memcpy(out.data() + 6, mac, 6);
    base::put_be16(out.data() + 12, ether_type);
    out.insert(out.end(), msg.begin(), msg.end());
    return kOk;
}

namespace {
// The header at h with `body_size` bytes after it (already checked against the length field).
int decode_header(const uint8_t* h, size_t body_size, Message& m) {
    Message r;
    if (!read_id(r.src_id, sizeof r.src_id, h, kIdSize) ||
        !read_id(r.dst_id, sizeof r.dst_id, h + 64, kIdSize))
        return kErrUnterminated;
    r.msg_id = base::be32(h + 128);
    r.seq = base::be32(h + 132);
    r.target = base::be16(h + 136);
    r.direction = base::be16(h + 138);
    r.port = base::be16(h + 140);
    r.version = base::be16(h + 142);
    r.result = base::be32(h + 144);
    // Copied because the input is const and the XOR must come before read_text: the padding of a
    // version 1 message is zero only afterwards, and strnlen would otherwise run past the end of
    // the text.
    uint8_t user[kUserSize], password[kPasswordSize];
    memcpy(user, h + 148, kUserSize);
    memcpy(password, h + 180, kPasswordSize);
    r.body.assign(h + kHeaderSize, h + kHeaderSize + body_size);
    if (r.version == 1) {
        obfuscate(user, kUserSize);
        obfuscate(password, kPasswordSize);
        obfuscate(r.body.data(), r.body.size());
    }
    read_text(r.user, sizeof r.user, user, kUserSize);
    read_text(r.password, sizeof r.password, password, kPasswordSize);
    m = std::move(r);
    return kOk;
}
}  // namespace

int decode(const uint8_t* data, size_t size, Message& m) {
    if (!data || size < kHeaderSize) return kErrShort;
    uint32_t n = base::be32(data + 196);
    if (n > kMaxBody) return kErrOversized;
    if (n != size - kHeaderSize) return kErrLength;
    return decode_header(data, n, m);
}

int decode_frame(const uint8_t* data, size_t size, uint16_t ether_type, Message& m) {
    if (!data || size < kFramePrefix + kHeaderSize) return kErrShort;
    if (base::be16(data + 12) != ether_type) return kErrEtherType;
    const uint8_t* h = data + kFramePrefix;
    uint32_t n = base::be32(h + 196);
    if (n > kMaxFrameBody) return kErrOversized;
    // Frames may carry padding after the body; the body must still fit what was captured.
    if (n > size - kFramePrefix - kHeaderSize) return kErrLength;
    // Passes n and not the captured size: with 226 bytes captured and n = 4, the last 6 bytes are
    // padding and stay out of the body.
    return decode_header(h, n, m);
}

namespace vyr {

int encode(const Message& m, std::vector<uint8_t>& out) {
    if (m.body.size() > sadp::kMaxBody) return kErrArgument;
    // kIdSize is the 32 of this namespace, so an id that the other build accepts can be refused
    // here.
    if (strlen(m.src_id) >= kIdSize || strlen(m.dst_id) >= kIdSize) return kErrArgument;
    out.assign(kHeaderSize + m.body.size(), 0);
    uint8_t* h = out.data();
    memcpy(h, m.src_id, strlen(m.src_id));
    memcpy(h + 32, m.dst_id, strlen(m.dst_id));
    base::put_le32(h + 64, m.msg_id);
    base::put_le32(h + 68, m.seq);
    base::put_le32(h + 72, m.target);
    base::put_le32(h + 76, m.port);
    base::put_le32(h + 80, m.result);
    if (!put_text(h + 84, kTextSize, m.user) || !put_text(h + 116, kTextSize, m.password))
        return kErrArgument;
    base::put_le32(h + 148, uint32_t(m.body.size()));
    if (!m.body.empty()) memcpy(h + kHeaderSize, m.body.data(), m.body.size());
    return kOk;
}

int decode(const uint8_t* data, size_t size, Message& m) {
    if (!data || size <= kHeaderSize) return kErrShort;
    Message r;
    // Requests and answers share one header, so decode_request does the length and id checks. What
    // remains is the device id in body bytes 4 to 67, hence the minimum of 68 below.
    int rc = decode_request(data, size, r);
    if (rc != kOk) return rc;
    if (r.body.size() < kDeviceIdAt + kDeviceIdSize) return kErrShort;
    if (!read_id(r.device_id, sizeof r.device_id, r.body.data() + kDeviceIdAt, kDeviceIdSize))
        return kErrUnterminated;
    m = std::move(r);
    return kOk;
}

int decode_request(const uint8_t* data, size_t size, Message& m) {
    if (!data || size < kHeaderSize) return kErrShort;
    uint32_t n = base::le32(data + 148);
    if (n > sadp::kMaxBody) return kErrOversized;
    if (n != size - kHeaderSize) return kErrLength;
    Message r;
    if (!read_id(r.src_id, sizeof r.src_id, data, kIdSize) ||
        !read_id(r.dst_id, sizeof r.dst_id, data + 32, kIdSize))
        return kErrUnterminated;
    r.msg_id = base::le32(data + 64);
    r.seq = base::le32(data + 68);
    r.target = base::le32(data + 72);
    r.port = base::le32(data + 76);
    r.result = base::le32(data + 80);
    read_text(r.user, sizeof r.user, data + 84, kTextSize);
    read_text(r.password, sizeof r.password, data + 116, kTextSize);
    r.body.assign(data + kHeaderSize, data + size);
    m = std::move(r);
    return kOk;
}

}  // namespace vyr
}  // namespace sadp
