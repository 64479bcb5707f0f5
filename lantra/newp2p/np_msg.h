// The messages of the newp2p client, its platform and its cameras over P2P sessions.
//
// Framing is the Glink layer's (glnk::Link): a 16-byte little-endian header (u32 magic
// "NP2P", u16 type, u16 0, u32 sequence from 1 per channel and direction, u32 body length)
// and the body; a message out of sequence or of a length its type does not allow ends the
// session; one of a type this codec does not name is read whole and handed up as
// glnk::Link::kUnknown, which the client passes over (the simulated peers refuse it). Body layouts
// (little-endian, texts zero-padded and ending inside their field): NOTES.md.
//
// Log-ins never carry a password or key: the peer sends a fresh nonce, the client answers
// with an HMAC-SHA256 proof (see the proof functions below). A device log-in proves both
// ways: the client's log-in carries a fresh nonce of its own, which the device's accepting
// answer proves it holds the same secret over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/secret_wipe.h"
#include "glnk_msg.h"

namespace np {

constexpr uint32_t kMagic = 0x5032504E;  // "NP2P"
constexpr uint32_t kVersion = 2;
constexpr size_t kNonceSize = glnk::kNonceSize;
constexpr size_t kMacSize = glnk::kMacSize;
constexpr size_t kMaxVideo = 2u << 20;
constexpr size_t kItemSize = 36;  // two u64 times, five u32 values
constexpr uint32_t kItemsPerMessage = 64;
constexpr uint32_t kMaxResults = 3072;
constexpr size_t kPlatformUserField = 64;
constexpr size_t kVersionField = 32;
constexpr size_t kDeviceUserField = 32;

enum Type : uint16_t {
    kHello = 1,       // platform, camera: nonce, version
    kPlatformLogin,   // client: user, version text, proof
    kPlatformAuth,    // platform: result
    kDeviceLogin,     // client: user, proof, session kind, channel, its own nonce
    kDeviceAuth,      // camera: result, channels, its proof
    kKeepalive,       // client: its count
    kKeepaliveResp,   // platform, camera: their own count
    kStreamsRequest,  // client: channel
    kStreams,         // camera: three offer flags, channels
    kPtz,             // client: channel, command
    kPtzAck,          // camera: result
    kSearch,          // client: criteria and the most items wanted
    kSearchAnswer,    // camera: result, recordings found, items that follow
    kSearchItems,     // camera: a batch of items
    kLiveOpen,        // client, media session: channel, stream
    kMixedOpen,       // client, media session: channel id, total channels, stream id
    kPlaybackOpen,    // client, media session: the playback criteria
    kOpenAnswer,      // camera: result, stream, channel
    kSeek,            // client, playback session: where to go on
    kSeekAnswer,      // camera: result, the segment that follows
    kFormat,          // camera, media channel: codec, frame rate, picture size
    kVideo,           // camera, media channel: frame head and the access unit
    kRecordEnd,       // camera, media channel: the recording being played ended
    kTypeEnd
};

// The framing that glnk::Link carries these messages with.
const glnk::Framing& framing();

// Session kinds of a device log-in.
enum SessionKind : uint32_t { kControlSession = 0, kMediaSession = 1 };

// Log-in results.
enum AuthResult : int32_t { kAuthOk = 1, kAuthRefused = 2, kAuthNoChannel = 3 };

struct Hello {
    uint8_t nonce[kNonceSize] = {};
    uint32_t version = kVersion;
};
struct PlatformLogin {
    std::string user;     // at most 63 bytes
    std::string version;  // at most 31 bytes
    uint8_t proof[kMacSize] = {};
};
struct DeviceLogin {
    std::string user;  // at most 31 bytes
    uint8_t proof[kMacSize] = {};
    uint32_t kind = kControlSession;
    uint32_t channel = 0;
    uint8_t nonce[kNonceSize] = {};  // the client's, fresh per session
};
struct DeviceAuth {
    uint32_t result = 0;  // AuthResult
    uint32_t channels = 0;
    uint8_t proof[kMacSize] = {};  // the device's (kAuthOk), else zeros
};
struct Search {
    uint32_t channel = 0;
    int32_t utc_offset_s = 0;
    uint64_t start_s = 0, end_s = 0;
    int32_t video_type = 0, stream_id = 0;
    uint32_t max_items = 0;
};
struct SearchAnswer {
    int32_t result = 0;
    uint32_t found = 0;   // recordings the camera found
    uint32_t follow = 0;  // items that follow, at most the items asked for
};
struct Item {
    uint64_t start_ms = 0, end_ms = 0;
    uint32_t values[5] = {};
};
struct PlaybackOpen {
    int32_t utc_offset_s = 0;
    uint32_t kind = 0;
    uint64_t start_s = 0, end_s = 0;
    uint32_t channel = 0;
    int32_t video_type = 0, stream_id = 0;
};
struct Seek {
    uint64_t start_s = 0, end_s = 0;
    int32_t utc_offset_s = 0;
    uint32_t channel = 0, kind = 0;
    int32_t video_type = 0, stream_id = 0;
};
struct Format {
    uint32_t codec = 0;  // 0 H.264
    uint32_t fps = 0;
    uint16_t width = 0, height = 0;
};
struct VideoHead {
    uint32_t frame_no = 0, time_ms = 0, key = 0, segment = 0;
    uint64_t record_ms = 0;  // the recording's time of the picture (playback), else 0
};
constexpr size_t kVideoHead = 24;
struct RecordEnd {
    uint32_t segment = 0;
    uint64_t end_ms = 0;
};

// Bodies. Each get_ checks the exact size (or the bound) and the values' own rules.
std::vector<uint8_t> put_hello(const Hello& h);
bool get_hello(const std::vector<uint8_t>& b, Hello* out);
// False when a text does not fit its field.
bool put_platform_login(const PlatformLogin& l, std::vector<uint8_t>* out);
bool get_platform_login(const std::vector<uint8_t>& b, PlatformLogin* out);
bool put_device_login(const DeviceLogin& l, std::vector<uint8_t>* out);
bool get_device_login(const std::vector<uint8_t>& b, DeviceLogin* out);
std::vector<uint8_t> put_device_auth(const DeviceAuth& a);
bool get_device_auth(const std::vector<uint8_t>& b, DeviceAuth* out);
std::vector<uint8_t> put_streams(const std::array<uint8_t, 3>& offer, uint32_t channels);
bool get_streams(const std::vector<uint8_t>& b, std::array<uint8_t, 3>* offer, uint32_t* channels);
std::vector<uint8_t> put_search(const Search& s);
bool get_search(const std::vector<uint8_t>& b, Search* out);
std::vector<uint8_t> put_search_answer(const SearchAnswer& a);
bool get_search_answer(const std::vector<uint8_t>& b, SearchAnswer* out);
// 1 to kItemsPerMessage items.
std::vector<uint8_t> put_items(const Item* items, size_t n);
bool get_items(const std::vector<uint8_t>& b, std::vector<Item>* out);
std::vector<uint8_t> put_playback_open(const PlaybackOpen& p);
bool get_playback_open(const std::vector<uint8_t>& b, PlaybackOpen* out);
std::vector<uint8_t> put_seek(const Seek& s);
bool get_seek(const std::vector<uint8_t>& b, Seek* out);
std::vector<uint8_t> put_format(const Format& f);
bool get_format(const std::vector<uint8_t>& b, Format* out);
std::vector<uint8_t> put_video(const VideoHead& h, const uint8_t* data, size_t size);
// The head; the access unit follows it at kVideoHead.
bool get_video(const std::vector<uint8_t>& b, VideoHead* out);
std::vector<uint8_t> put_record_end(const RecordEnd& e);
bool get_record_end(const std::vector<uint8_t>& b, RecordEnd* out);
// Bodies of plain 32-bit words (auth, keep-alive, stream request, PTZ, answers).
std::vector<uint8_t> put_words(std::initializer_list<uint32_t> v);
bool get_words(const std::vector<uint8_t>& b, uint32_t* v, size_t n);

// Proofs. The platform log-in: HMAC-SHA256 under the client's platform key of (nonce, user).
// The device log-in: HMAC-SHA256 under the device secret of (nonce, user), the secret being
// HMAC-SHA256 under the password of (a fixed label, user), so the client keeps the secret
// and never the password. False when a digest cannot be made.
bool platform_proof(const std::string& key, const uint8_t* nonce, const std::string& user,
                    uint8_t out[kMacSize]);
bool device_secret(const std::string& password, const std::string& user,
                   std::array<uint8_t, kMacSize>* out);
bool device_proof(const std::array<uint8_t, kMacSize>& secret, const uint8_t* nonce,
                  const std::string& user, uint8_t out[kMacSize]);
// The device's answer: HMAC-SHA256 under the same secret of (the client's nonce, a fixed
// label, the device's nonce, user). Its message is longer than any client proof's (a user
// holds at most 31 bytes), so neither side's proof passes for the other's.
bool device_answer_proof(const std::array<uint8_t, kMacSize>& secret, const uint8_t* client_nonce,
                         const uint8_t* device_nonce, const std::string& user,
                         uint8_t out[kMacSize]);
using glnk::random_bytes;
using glnk::same_proof;

// Overwrites a secret's bytes before it is freed or reused.
using base::wipe;

}  // namespace np
