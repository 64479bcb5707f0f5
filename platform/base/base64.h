// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the one codec
// of every layer (message bodies, RTSP credentials and parameter sets, the SDK's
// XML family, WS-Security nonces). The forms over the caller's memory allocate
// nothing, for codecs that must not throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Length of the text of `length` bytes (without a terminating zero).
constexpr size_t base64_encoded_size(size_t length) { return (length + 2) / 3 * 4; }

// Writes the text and a terminating zero: out has room for base64_encoded_size + 1.
void base64_encode(const void* data, size_t length, char* out);
std::string base64_encode(const void* data, size_t length);

// Decodes `text` into out (room bytes): the byte count, or -1, with nothing written, when
// the bytes do not fit or the text is not Base64: empty, a length that is not a multiple
// of 4, a character outside the alphabet, or "=" anywhere but as the final padding.
ptrdiff_t base64_decode(std::string_view text, uint8_t* out, size_t room);
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace base
