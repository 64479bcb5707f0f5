/*
 * Converts between raw bytes and Base64 text in buffers it allocates for the caller. Encoding
 * takes three bytes at a time and pads the rest, while decoding checks the whole text before it
 * allocates. Both return the allocated size, or -1 on failure with the output pointer set to null,
 * and that size is what pt_free_if_nonempty expects.
 */
#include "pt_base64.h"

#include <cstdlib>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet characters, 64 for "=", 255 for everything else.
struct DecodeTable {
    uint8_t v[256];
    constexpr DecodeTable() : v() {
        // Filling with 255 first matters because 0 is a real value, that of "A".
        for (auto& x : v) x = 255;
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
        // 64 lies just above the valid values, so the decoder's "> 63" test also rejects a
        // misplaced "=".
        v[static_cast<unsigned char>('=')] = 64;
    }
};
constexpr DecodeTable kDecode;
}  // namespace

int32_t pt_base64_encode(const void* data, int32_t length, char** text, int32_t* text_length) {
    *text = nullptr;
    // Keeps the size within int32: the largest accepted length, 1610612730, gives 2147483644.
    if (length < 0 || length > (INT32_MAX - 4) / 4 * 3) return -1;
    // The product needs 64 bits. The 4 extra bytes cover padding and terminator: one byte gives 1
    // + 4 = 5, exactly "TQ==" and its zero.
    int32_t size = static_cast<int32_t>(static_cast<int64_t>(length) * 4 / 3 + 4);
    char* out = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (out == nullptr) return -1;
    const auto* in = static_cast<const uint8_t*>(data);
    char* p = out;
    int32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        // w has 24 bits, so its top six need no mask.
        p[0] = kAlphabet[w >> 18];
        p[1] = kAlphabet[(w >> 12) & 63];
        p[2] = kAlphabet[(w >> 6) & 63];
        p[3] = kAlphabet[w & 63];
        p += 4;
    }
    if (length - i == 1) {
        uint32_t w = uint32_t{in[i]} << 16;
        *p++ = kAlphabet[w >> 18];
        *p++ = kAlphabet[(w >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (length - i == 2) {
        uint32_t w = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
        *p++ = kAlphabet[w >> 18];
        *p++ = kAlphabet[(w >> 12) & 63];
        *p++ = kAlphabet[(w >> 6) & 63];
        *p++ = '=';
    }
    *p = '\0';
    *text = out;
    *text_length = static_cast<int32_t>(p - out);
    return size;
}

int32_t pt_base64_decode(const char* text, int32_t length, uint8_t** buffer,
                         int32_t* decoded_length) {
    *buffer = nullptr;
    // Also makes the two reads from the end below valid, as at least four characters are present.
    if (length <= 0 || length % 4 != 0) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    int32_t pad = 0;
    if (in[length - 1] == '=') pad = in[length - 2] == '=' ? 2 : 1;
    // Check every character before allocating: "=" only as the final padding.
    for (int32_t i = 0; i < length - pad; ++i)
        if (kDecode.v[in[i]] > 63) return -1;
    // "TWE=" gives 4 / 4 * 3 - 1 = 2 bytes.
    int32_t out_len = length / 4 * 3 - pad;
    int32_t size = out_len + 4;
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (out == nullptr) return -1;
    uint8_t* p = out;
    for (int32_t i = 0; i < length; i += 4) {
        uint32_t w = (uint32_t{kDecode.v[in[i]]} << 18) | (uint32_t{kDecode.v[in[i + 1]]} << 12);
        // Only the last group can hold padding; the branches below write just the bytes it carries
        // and drop the leftover low bits.
        if (i + 4 < length || pad == 0) {
            w |= (uint32_t{kDecode.v[in[i + 2]]} << 6) | kDecode.v[in[i + 3]];
            p[0] = static_cast<uint8_t>(w >> 16);
            p[1] = static_cast<uint8_t>(w >> 8);
            p[2] = static_cast<uint8_t>(w);
            p += 3;
        } else if (pad == 1) {
            w |= uint32_t{kDecode.v[in[i + 2]]} << 6;
            p[0] = static_cast<uint8_t>(w >> 16);
            p[1] = static_cast<uint8_t>(w >> 8);
            p += 2;
        } else {
            p[0] = static_cast<uint8_t>(w >> 16);
            p += 1;
        }
    }
    *p = 0;
    *buffer = out;
    *decoded_length = out_len;
    return size;
}

// Pass the returned size, not the text length: encoding zero bytes gives length 0 but still a
// 4-byte buffer to free. After a failure, -1 makes this do nothing.
void pt_free_if_nonempty(void* buffer, int32_t size) {
    if (buffer != nullptr && size > 0) std::free(buffer);
}
