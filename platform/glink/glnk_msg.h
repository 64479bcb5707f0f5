// The messages of the Glink sides over a session's channels. Every message is a 16-byte
// header (little-endian: u32 magic "GLNK", u16 type, u16 0, u32 sequence, u32 body length)
// and its body. Sequences start at 1 on each channel and direction and grow by one: a
// message out of sequence (a replay, a loss) ends the session. Each type has a fixed body
// size or a bound; a body of another size is refused. A type the framing does not name is
// kUnknownType (Link reads such a message whole and hands it up). Layouts: NOTES.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glnk_cclient.h"

namespace base {
class ByteReader;
}

namespace glnk {

constexpr uint32_t kMagic = 0x4B4E4C47;  // "GLNK"
constexpr size_t kHeaderSize = 16;
constexpr uint32_t kVersion = 1;
constexpr size_t kNonceSize = 16;
constexpr size_t kMacSize = 32;
constexpr size_t kMaxVideo = 2u << 20;
constexpr size_t kMaxAudio = 64u << 10;

enum Type : uint16_t {
    kHello = 1,      // device: nonce, version
    kLogin,          // client: user, vendor, two proofs, camera, stream, kind
    kAuth,           // device: result
    kInfoRequest,    // client
    kInfo,           // device: GlnkDeviceInfo
    kPtz,            // client: code, argument
    kPtzAck,         // device: result
    kSearch,         // client: camera, kind, max, begin, end
    kSearchResp,     // device: result, count
    kSearchItem,     // device: 17 values
    kFormat,         // device, media channel: 40-byte stream format
    kVideo,          // device, media channel: frame number, time, key flag, data
    kAudio,          // device, media channel: time, data
    kKeepalive,      // client: its count
    kKeepaliveResp,  // device: its own count
    kTypeEnd
};

struct Header {
    uint16_t type = 0;
    uint32_t seq = 0;
    uint32_t length = 0;
};

// kUnknownType: a well-formed header of a type the framing does not name (the header is
// read into *out); kBadType: the reserved word is set.
enum HeaderError {
    kHeaderOk = 0,
    kBadMagic = -1,
    kBadType = -2,
    kBadLength = -3,
    kUnknownType = -4
};
// The most body a message of an unknown type may have: read and passed over, a longer one
// is refused.
constexpr size_t kMaxUnknownBody = 64u << 10;

// What a protocol framed like this one declares: its magic, and which types and body
// lengths it takes (kHeaderOk, kBadType for a type it does not name, or kBadLength). The header
// layout and the sequence rule are the same for every such protocol; Link carries any of them.
struct Framing {
    uint32_t magic;
    int (*check)(uint16_t type, uint32_t length);
};
// Glink's framing.
const Framing& glink_framing();

// Checks magic, type and the body length the type allows (kUnknownType for a type the
// framing does not name).
int parse_header(const Framing& framing, const uint8_t* p, Header* out);
int parse_header(const uint8_t* p, Header* out);  // Glink's framing
// The whole message.
std::vector<uint8_t> encode(const Framing& framing, uint16_t type, uint32_t seq, const void* body,
                            size_t size);
std::vector<uint8_t> encode(uint16_t type, uint32_t seq, const void* body, size_t size);
// Field writers and readers of bodies, for every protocol framed like this one. A text
// field is zero-padded; a text read from one must end inside it (else false).
void put_text(std::vector<uint8_t>& out, const std::string& text, size_t field);
bool get_text(base::ByteReader& r, size_t field, std::string* out);
void put32(std::vector<uint8_t>& out, uint32_t v);  // little-endian
void append(std::vector<uint8_t>& out, const void* p, size_t n);

// Fixed size of a type's body, or -1 for the bounded ones (video, audio).
long fixed_body(uint16_t type);

// Bodies. Texts are zero-padded fields; a text that does not fit is refused.
struct Hello {
    uint8_t nonce[kNonceSize] = {};
    uint32_t version = kVersion;
};
struct Login {
    std::string user;    // at most 31 bytes
    std::string vendor;  // at most 7 bytes
    uint8_t service_proof[kMacSize] = {};
    uint8_t user_proof[kMacSize] = {};
    uint32_t camera = 0, stream = 0, kind = 0;
};
struct SearchSpan {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
struct Search {
    uint32_t camera = 0, kind = 0, max_items = 0;
    SearchSpan begin, end;
};
struct VideoHead {
    uint32_t frame_no = 0, timestamp = 0, key = 0;
};
constexpr size_t kVideoHead = 12;
constexpr size_t kAudioHead = 4;
constexpr size_t kFormatSize = 40;
constexpr int kSearchValues = 17;

std::vector<uint8_t> put_hello(const Hello& h);
bool get_hello(const std::vector<uint8_t>& b, Hello* out);
// False when a text is too long.
bool put_login(const Login& l, std::vector<uint8_t>* out);
bool get_login(const std::vector<uint8_t>& b, Login* out);
std::vector<uint8_t> put_info(const GlnkDeviceInfo& i);
bool get_info(const std::vector<uint8_t>& b, GlnkDeviceInfo* out);
std::vector<uint8_t> put_search(const Search& s);
bool get_search(const std::vector<uint8_t>& b, Search* out);
std::vector<uint8_t> put_words(const int32_t* v, size_t n);
bool get_words(const std::vector<uint8_t>& b, int32_t* v, size_t n);

// The two log-in proofs: HMAC-SHA256 under the service key of (nonce, vendor, code), and
// under the password of (nonce, user). False when the digest cannot be made.
bool service_proof(const std::string& key, const uint8_t* nonce, const std::string& vendor,
                   const std::string& code, uint8_t out[kMacSize]);
bool user_proof(const std::string& password, const uint8_t* nonce, const std::string& user,
                uint8_t out[kMacSize]);
bool same_proof(const uint8_t* a, const uint8_t* b);
// Cryptographic random bytes; false when the source fails.
bool random_bytes(uint8_t* out, size_t n);

}  // namespace glnk
