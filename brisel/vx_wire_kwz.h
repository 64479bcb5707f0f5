// The XML family's wire format: a 16-byte frame ("vyr-", big-endian sequence number and
// text length, version 1) around one XML message. Every text placed in a message is
// escaped; parsing goes through the XML layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brisel {

constexpr size_t kKwzHeaderSize = 16;
// The longest XML text either side accepts: a 64 KiB record in Base64 and the frame.
constexpr uint32_t kKwzMaxText = 96 * 1024;
// The largest decoded record the family hands on.
constexpr size_t kKwzMaxRecord = 64 * 1024;

struct KwzHeader {
    uint32_t seq = 0;
    uint32_t len = 0;
    uint16_t version = 0;
};

void kwz_put_header(uint8_t out[kKwzHeaderSize], uint32_t seq, uint32_t len);
// False when the magic is not "vyr-".
bool kwz_parse_header(const uint8_t in[kKwzHeaderSize], KwzHeader* out);
// The frame and the text in one buffer.
std::vector<uint8_t> kwz_frame(uint32_t seq, const std::string& text);

// &, <, >, " and ' as entities.
std::string xml_escape(const std::string& text);

std::string kwz_login_text(const std::string& user, const std::string& password);
std::string kwz_heart_text();
std::string kwz_param_text(bool set, int id, int channel, const std::string& base64);
std::string kwz_upgrade_text(const std::string& user, const std::string& password,
                             const std::string& base64, long long file_len);

// One received message: the root's "type" and the text of each child element.
struct KwzMessage {
    std::string type;
    std::map<std::string, std::string> fields;
    // A child's text as a decimal number; 0 when missing or not a number.
    long long Int(const char* name) const;
    // A child's text when it is a whole decimal number (an optional '-' and digits, nothing
    // else, within long long): true and *out; false when missing, empty or anything else.
    bool Code(const char* name, long long* out) const;
    const std::string& Text(const char* name) const;
};
// False when the text is no XML, the root is not "message" or has no type.
bool kwz_parse(const char* text, size_t len, KwzMessage* out);

// False for text that is not Base64 or decodes to more than `max` bytes.
bool b64_decode(const std::string& text, std::vector<uint8_t>* out, size_t max = kKwzMaxRecord);

}  // namespace brisel
