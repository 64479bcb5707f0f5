/*
 * Turns bytes into Base64 text and back, four characters for three bytes. Both decoders first have
 * the whole text checked and its byte count worked out by decoded_size, so the decoding loop
 * itself has no error path. The overloads that return a container size it exactly and then call
 * the ones that write to the caller's memory.
 */
#include "base/base64.h"

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet characters, 64 for "=", 255 for everything else.
struct DecodeTable {
    uint8_t v[256];
    constexpr DecodeTable() : v() {
        for (auto& x : v) x = 255;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = uint8_t(i);
        v[static_cast<unsigned char>('=')] = 64;
    }
};
constexpr DecodeTable kDecode;

// The byte count of a Base64 text, or -1 when it is not one.
ptrdiff_t decoded_size(std::string_view text) {
    const size_t length = text.size();
    if (length == 0 || length % 4 != 0) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    size_t pad = 0;
    // Only the last two characters may count as padding; a "=" before them has the value 64 and
    // fails the loop below. "TQ==" gives 4 / 4 * 3 - 2 = 1 byte, while "A=B=" is refused at its
    // second character.
    if (in[length - 1] == '=') pad = in[length - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < length - pad; ++i)
        if (kDecode.v[in[i]] > 63) return -1;
    return ptrdiff_t(length / 4 * 3 - pad);
}

}  // namespace

void base64_encode(const void* data, size_t length, char* out) {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        *out++ = kAlphabet[w >> 18];
        *out++ = kAlphabet[(w >> 12) & 63];
        *out++ = kAlphabet[(w >> 6) & 63];
        *out++ = kAlphabet[w & 63];
    }
    // One byte left over fills two characters, the missing low bits being zero: "M" becomes
    // "TQ==". Two bytes fill three: "Ma" becomes "TWE=".
    if (length - i == 1) {
        uint32_t w = uint32_t{in[i]} << 16;
        *out++ = kAlphabet[w >> 18];
        *out++ = kAlphabet[(w >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        *out++ = kAlphabet[w >> 18];
        *out++ = kAlphabet[(w >> 12) & 63];
        *out++ = kAlphabet[(w >> 6) & 63];
        *out++ = '=';
    }
    *out = '\0';
}

std::string base64_encode(const void* data, size_t length) {
    std::string text(base64_encoded_size(length), '\0');
    base64_encode(data, length, text.data());  // the zero lands on the string's own
    return text;
}

ptrdiff_t base64_decode(std::string_view text, uint8_t* out, size_t room) {
    const ptrdiff_t n = decoded_size(text);
    if (n < 0 || size_t(n) > room) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    uint8_t* p = out;
    const uint8_t* end = out + n;
    // Bounded by the output, not the text: the last group writes only the bytes that padding
    // leaves, so "TWE=" stops after two.
    for (size_t i = 0; p < end; i += 4) {
        // Only the last two characters of a group can be "=", and the mask turns their 64 into 0.
        uint32_t w = uint32_t{kDecode.v[in[i]]} << 18 | uint32_t{kDecode.v[in[i + 1]]} << 12 |
                     uint32_t{kDecode.v[in[i + 2]] & 63u} << 6 | (kDecode.v[in[i + 3]] & 63u);
        *p++ = uint8_t(w >> 16);
        if (p < end) *p++ = uint8_t(w >> 8);
        if (p < end) *p++ = uint8_t(w);
    }
    return n;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
    const ptrdiff_t n = decoded_size(text);
    if (n < 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    base64_decode(text, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace base
