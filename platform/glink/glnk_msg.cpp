/*
 * Defines the bytes of the protocol: a header with magic, type, sequence and length, then a body
 * whose size depends on the type. The put functions build bodies, and encode sets the header in
 * front of them. On the way in, parse_header checks the header through the framing's check
 * function, and the get functions decode a body after testing its size. The proofs at the end are
 * HMACs keyed with a secret over the session's nonce, so the secret itself is not sent. Integers
 * are little-endian.
 */
#include "glnk_msg.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "base/byte_reader.h"

namespace glnk {

namespace {

constexpr size_t kUserField = 32;
constexpr size_t kVendorField = 8;
// The last 12 bytes are camera, stream and kind. With 32-byte SHA-256 proofs that makes 32 + 8 +
// 64 + 12 = 116.
constexpr size_t kLoginSize = kUserField + kVendorField + 2 * kMacSize + 12;
// Seven bytes are used: two for the year and one each for month, day, hour, minute and second. The
// eighth is padding, written as zero and skipped on reading.
constexpr size_t kSpanSize = 8;

// Fixed body sizes by type; -1 for the bounded media bodies.
constexpr long kFixed[kTypeEnd] = {
    0,                       // (none)
    long(kNonceSize + 4),    // hello
    long(kLoginSize),        // log-in
    4,                       // auth
    0,                       // info request
    sizeof(GlnkDeviceInfo),  // info
    8,                       // ptz
    4,                       // ptz ack
    12 + 2 * kSpanSize,      // search
    8,                       // search answer
    4 * kSearchValues,       // search item
    long(kFormatSize),       // format
    -1,                      // video
    -1,                      // audio
    4,                       // keep-alive
    4,                       // keep-alive answer
};
// The info body is laid out by hand with offsets up to 72, while its size check uses sizeof; a
// change to the struct must stop the build here.
static_assert(sizeof(GlnkDeviceInfo) == 72);

void put_span(std::vector<uint8_t>& out, const SearchSpan& s) {
    size_t at = out.size();
    out.resize(at + kSpanSize, 0);
    base::put_le16(out.data() + at, s.year);
    out[at + 2] = s.month;
    out[at + 3] = s.day;
    out[at + 4] = s.hour;
    out[at + 5] = s.minute;
    out[at + 6] = s.second;
}

SearchSpan get_span(base::ByteReader& r) {
    SearchSpan s;
    s.year = r.le16();
    s.month = r.u8();
    s.day = r.u8();
    s.hour = r.u8();
    s.minute = r.u8();
    s.second = r.u8();
    r.skip(1);
    return s;
}

// False when the MAC could not be computed or has another length than kMacSize; out must not be
// used then.
bool hmac(const std::string& key, const std::vector<uint8_t>& data, uint8_t out[kMacSize]) {
    size_t len = 0;
    // An empty key is still a key: HMAC pads it.
    static const uint8_t kEmpty = 0;
    const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
    return EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, k, key.size(), data.data(),
                     data.size(), out, kMacSize, &len) != nullptr &&
           len == kMacSize;
}

}  // namespace

// Pads with zeros up to the field's size. The text must be shorter than the field, which is not
// checked here: put_login does so before calling.
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t field) {
    size_t at = out.size();
    out.resize(at + field, 0);
    memcpy(out.data() + at, text.data(), text.size());
}

// Needs a zero byte inside the field, so an 8-byte field carries at most 7 characters. False also
// when fewer than field bytes are left.
bool get_text(base::ByteReader& r, size_t field, std::string* out) {
    const uint8_t* p = r.bytes(field);
    if (!p) return false;
    size_t n = strnlen(reinterpret_cast<const char*>(p), field);
    if (n == field) return false;  // a text fills its field with its end mark at most
    out->assign(reinterpret_cast<const char*>(p), n);
    return true;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    size_t at = out.size();
    out.resize(at + 4);
    base::put_le32(out.data() + at, v);
}

void append(std::vector<uint8_t>& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// Gives -1 for video and audio, whose size varies, and 0 for a type outside the table.
long fixed_body(uint16_t type) { return type > 0 && type < kTypeEnd ? kFixed[type] : 0; }

int check_glink(uint16_t type, uint32_t length) {
    if (type == 0 || type >= kTypeEnd) return kBadType;
    long fixed = kFixed[type];
    // A negative entry skips the exact match and leaves the length to the range checks below,
    // which include both ends.
    if (fixed >= 0 && length != uint32_t(fixed)) return kBadLength;
    if (type == kVideo && (length < kVideoHead || length > kVideoHead + kMaxVideo))
        return kBadLength;
    if (type == kAudio && (length < kAudioHead || length > kAudioHead + kMaxAudio))
        return kBadLength;
    return kHeaderOk;
}

const Framing& glink_framing() {
    // Static because a Link keeps a reference to its framing for its whole life.
    static const Framing f{kMagic, &check_glink};
    return f;
}

// Reads the magic at 0, type at 4, a zero field at 6, sequence at 8 and length at 12; p must hold
// a whole header. The sequence is only reported here, as Link compares it.
int parse_header(const Framing& framing, const uint8_t* p, Header* out) {
    if (base::le32(p) != framing.magic) return kBadMagic;
    uint16_t type = base::le16(p + 4);
    // A nonzero value here gives kBadType, which Link refuses, unlike the kUnknownType returned
    // for a type the framing does not name.
    if (base::le16(p + 6) != 0) return kBadType;
    uint32_t length = base::le32(p + 12);
    int checked = framing.check(type, length);
    // A type the framing does not know still fills the header, so the caller can read past the
    // body. Its length is unchecked at this point and the caller must bound it.
    if (checked != kHeaderOk && checked != kBadType) return checked;
    out->type = type;
    out->seq = base::le32(p + 8);
    out->length = length;
    return checked == kBadType ? kUnknownType : kHeaderOk;
}

int parse_header(const uint8_t* p, Header* out) { return parse_header(glink_framing(), p, out); }

// Does not compare size with what the type requires; the receiver's header check refuses a
// mismatch.
std::vector<uint8_t> encode(const Framing& framing, uint16_t type, uint32_t seq, const void* body,
                            size_t size) {
    std::vector<uint8_t> m(kHeaderSize + size);
    base::put_le32(m.data(), framing.magic);
    base::put_le16(m.data() + 4, type);
    base::put_le16(m.data() + 6, 0);
    base::put_le32(m.data() + 8, seq);
    base::put_le32(m.data() + 12, uint32_t(size));
    if (size) memcpy(m.data() + kHeaderSize, body, size);
    return m;
}

std::vector<uint8_t> encode(uint16_t type, uint32_t seq, const void* body, size_t size) {
    return encode(glink_framing(), type, seq, body, size);
}

std::vector<uint8_t> put_hello(const Hello& h) {
    std::vector<uint8_t> out(h.nonce, h.nonce + kNonceSize);
    put32(out, h.version);
    return out;
}

bool get_hello(const std::vector<uint8_t>& b, Hello* out) {
    if (b.size() != size_t(kFixed[kHello])) return false;
    memcpy(out->nonce, b.data(), kNonceSize);
    out->version = base::le32(b.data() + kNonceSize);
    // Only an equal version is accepted, though out has been filled by then.
    return out->version == kVersion;
}

bool put_login(const Login& l, std::vector<uint8_t>* out) {
    if (l.user.size() >= kUserField || l.vendor.size() >= kVendorField) return false;
    // A zero byte inside a text would make get_text cut it short at the other end, so it is
    // refused before out is touched.
    if (l.user.find('\0') != std::string::npos || l.vendor.find('\0') != std::string::npos)
        return false;
    out->clear();
    put_text(*out, l.user, kUserField);
    put_text(*out, l.vendor, kVendorField);
    append(*out, l.service_proof, kMacSize);
    append(*out, l.user_proof, kMacSize);
    put32(*out, l.camera);
    put32(*out, l.stream);
    put32(*out, l.kind);
    return true;
}

bool get_login(const std::vector<uint8_t>& b, Login* out) {
    // With the exact size known, the reads below cannot run out, so the pointers handed to memcpy
    // are not null.
    if (b.size() != kLoginSize) return false;
    base::ByteReader r(b.data(), b.size());
    if (!get_text(r, kUserField, &out->user) || !get_text(r, kVendorField, &out->vendor))
        return false;
    memcpy(out->service_proof, r.bytes(kMacSize), kMacSize);
    memcpy(out->user_proof, r.bytes(kMacSize), kMacSize);
    out->camera = r.le32();
    out->stream = r.le32();
    out->kind = r.le32();
    return r.ok();
}

std::vector<uint8_t> put_info(const GlnkDeviceInfo& i) {
    std::vector<uint8_t> out;
    append(out, i.comid, 16);
    append(out, i.productId, 16);
    append(out, i.name, 16);
    append(out, i.softwareVersion, 16);
    // The four texts take 64 bytes. The 8 added hold the year at 64, month at 66 and day at 67; 68
    // to 71 stay zero.
    out.resize(out.size() + 8, 0);
    base::put_le16(out.data() + 64, i.year);
    out[66] = i.month;
    out[67] = i.day;
    return out;
}

bool get_info(const std::vector<uint8_t>& b, GlnkDeviceInfo* out) {
    if (b.size() != sizeof(GlnkDeviceInfo)) return false;
    GlnkDeviceInfo i{};
    memcpy(i.comid, b.data(), 16);
    memcpy(i.productId, b.data() + 16, 16);
    memcpy(i.name, b.data() + 32, 16);
    memcpy(i.softwareVersion, b.data() + 48, 16);
    // Texts end inside their field, whatever the device sent.
    i.comid[15] = i.productId[15] = i.name[15] = i.softwareVersion[15] = 0;
    i.year = base::le16(b.data() + 64);
    i.month = b[66];
    i.day = b[67];
    *out = i;
    return true;
}

// Three words and two spans make 12 + 2 * 8 = 28 bytes, the size get_search insists on.
std::vector<uint8_t> put_search(const Search& s) {
    std::vector<uint8_t> out;
    put32(out, s.camera);
    put32(out, s.kind);
    put32(out, s.max_items);
    put_span(out, s.begin);
    put_span(out, s.end);
    return out;
}

bool get_search(const std::vector<uint8_t>& b, Search* out) {
    if (b.size() != size_t(kFixed[kSearch])) return false;
    base::ByteReader r(b.data(), b.size());
    out->camera = r.le32();
    out->kind = r.le32();
    out->max_items = r.le32();
    out->begin = get_span(r);
    out->end = get_span(r);
    return r.ok();
}

// Negative values keep their two's complement bits: -10 goes out as F6 FF FF FF and get_words
// restores it.
std::vector<uint8_t> put_words(const int32_t* v, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) put32(out, uint32_t(v[i]));
    return out;
}

bool get_words(const std::vector<uint8_t>& b, int32_t* v, size_t n) {
    // The size must match exactly, so two words need 8 bytes; v is left untouched otherwise.
    if (b.size() != 4 * n) return false;
    for (size_t i = 0; i < n; ++i) v[i] = int32_t(base::le32(b.data() + 4 * i));
    return true;
}

bool service_proof(const std::string& key, const uint8_t* nonce, const std::string& vendor,
                   const std::string& code, uint8_t out[kMacSize]) {
    std::vector<uint8_t> data(nonce, nonce + kNonceSize);
    // Lengths first, so that no two (vendor, code) pairs give the same bytes.
    uint8_t lengths[2] = {uint8_t(vendor.size()), uint8_t(code.size())};
    // Each length has to fit its single byte, or the cut value would no longer tell pairs apart.
    if (vendor.size() > 255 || code.size() > 255) return false;
    append(data, lengths, 2);
    append(data, vendor.data(), vendor.size());
    append(data, code.data(), code.size());
    return hmac(key, data, out);
}

bool user_proof(const std::string& password, const uint8_t* nonce, const std::string& user,
                uint8_t out[kMacSize]) {
    // The nonce has a fixed size and the user name runs to the end, so no length is needed to
    // separate them.
    std::vector<uint8_t> data(nonce, nonce + kNonceSize);
    append(data, user.data(), user.size());
    return hmac(password, data, out);
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how much of
// a proof was right.
bool same_proof(const uint8_t* a, const uint8_t* b) { return CRYPTO_memcmp(a, b, kMacSize) == 0; }

// On false the buffer must not be used as a nonce; LogIn ends the session in that case.
bool random_bytes(uint8_t* out, size_t n) { return RAND_bytes(out, int(n)) == 1; }

}  // namespace glnk
