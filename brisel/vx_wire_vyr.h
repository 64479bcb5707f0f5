// The binary family's wire format: the 24-byte little-endian message header, the
// scrambled credential fields, and media frames split into numbered parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brisel {

constexpr uint32_t kVyrMagic = 0x30404891;
constexpr size_t kVyrHeaderSize = 24;
constexpr size_t kVyrFrameHeaderSize = 20;
constexpr size_t kVyrPartHeaderSize = 20;
// The longest payload accepted from a peer (a parameter record or an alarm).
constexpr uint32_t kVyrMaxPayload = 64 * 1024;
// The largest media frame of a stream (and, for talk, of a talk frame).
constexpr uint32_t kVyrMaxStreamFrame = 200704;
constexpr uint32_t kVyrMaxTalkFrame = 64 * 1024;

enum : uint16_t {
    kVyrCmdLogin = 0x1001,
    kVyrCmdStreamOpen = 0x1003,
    kVyrCmdStreamCtrl = 0x1005,
    kVyrCmdTalkOpen = 0x1006,
    kVyrCmdPtzAnswer = 0x2101,
    kVyrCmdHeart = 0x3000,
    kVyrCmdAlarm = 0x3001,
    kVyrCmdSearch = 0x3003,
    kVyrCmdSearchEnd = 0x3004,
    kVyrCmdStop = 0xFFFF,
};

struct VyrHeader {
    uint16_t version = 256;
    uint16_t command = 0;
    uint32_t length = 0;
    uint32_t seq = 0;  // top bit cleared when parsed
    uint32_t result = 0;
    uint8_t channel = 0;
};

void vyr_put_header(uint8_t out[kVyrHeaderSize], const VyrHeader& h);
// False when the magic does not match.
bool vyr_parse_header(const uint8_t in[kVyrHeaderSize], VyrHeader* out);
std::vector<uint8_t> vyr_message(const VyrHeader& h, const void* payload, size_t len);

// XOR of each byte with key[i % key size] while the byte is not zero; a byte equal to
// its key byte stays, so no zero appears inside the text.
void vyr_scramble(uint8_t* text, size_t len, const std::string& key);
// A 32-byte credential field: at most 31 bytes of text (cut at a character boundary),
// zero-filled, scrambled.
void vyr_put_credential(uint8_t out[32], const std::string& text, const std::string& key);

std::vector<uint8_t> vyr_login_payload(const std::string& user, const std::string& password,
                                       const std::string& key);
std::vector<uint8_t> vyr_stream_open_payload(const std::string& user, const std::string& password,
                                             int channel, int level, const std::string& key);
std::vector<uint8_t> vyr_talk_open_payload(const std::string& user, const std::string& password,
                                           int channel, const std::string& key);

struct VyrFrameHeader {
    uint32_t frame_id = 0;
    uint16_t parts = 0;
    uint32_t length = 0;
};
struct VyrPartHeader {
    uint32_t frame_id = 0;
    uint32_t offset = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};
bool vyr_parse_frame_header(const uint8_t in[kVyrFrameHeaderSize], VyrFrameHeader* out);
bool vyr_parse_part_header(const uint8_t in[kVyrPartHeaderSize], VyrPartHeader* out);

// Reassembles one frame from its parts. Every part must lie inside the frame, the frame
// must fit the assembler's limit, and parts come in index order.
class VyrFrameAssembler {
public:
    explicit VyrFrameAssembler(uint32_t max_frame) : max_(max_frame) {}
    enum Result { kMore, kComplete, kDropped, kBad };
    // A frame header: kMore, or kBad when the frame is empty, too large or has no parts.
    Result Begin(const VyrFrameHeader& h);
    // A part header and its data (h.length bytes): kMore, kComplete (frame() holds
    // it), kDropped (another frame id: wait for the next frame header) or kBad.
    Result Part(const VyrPartHeader& h, const uint8_t* data);
    const std::vector<uint8_t>& frame() const { return buf_; }
    bool InFrame() const { return active_; }

private:
    uint32_t max_;
    bool active_ = false;
    uint32_t id_ = 0;
    uint16_t parts_ = 0;
    uint16_t next_ = 0;
    std::vector<uint8_t> buf_;
};

// True when a stream frame the device assembled begins with the SDK's whole frame header
// (ZOLT_FRAME: its tag, and data that lies within the frame).
bool vyr_stream_frame_well_formed(const std::vector<uint8_t>& frame);

// One talk frame of one part: the 40-byte prefix and the data.
std::vector<uint8_t> vyr_talk_frame(uint32_t frame_id, const void* data, size_t len);

}  // namespace brisel
