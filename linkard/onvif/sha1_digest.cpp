/*
 * Computes SHA-1 over input that may arrive in pieces. input() gathers bytes into 64-byte blocks
 * and process_block() folds each full block into digest; result() pads and folds the rest once,
 * after which bytes() can read the hash. Further data after result() marks the object corrupted
 * until reset().
 */
#include "onvif/sha1_digest.h"

namespace {
// `n` must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
}  // namespace

void Sha1Digest::reset() {
    digest[0] = 0x67452301;
    digest[1] = 0xEFCDAB89;
    digest[2] = 0x98BADCFE;
    digest[3] = 0x10325476;
    digest[4] = 0xC3D2E1F0;
    length_low = 0;
    length_high = 0;
    block_index = 0;
    computed = 0;
    corrupted = 0;
}

void Sha1Digest::input(const void* bytes, size_t length) {
    if (length == 0) return;
    if (computed || corrupted) {
        corrupted = 1;
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        block[block_index++] = p[i];
        // The length is counted in bits; a wrap of the low word to 0 carries into the high word.
        length_low += 8;
        if (length_low == 0 && ++length_high == 0) {
            corrupted = 1;  // more than 2^64 bits
            return;
        }
        if (block_index == 64) process_block();
    }
}

bool Sha1Digest::result() {
    if (corrupted) return false;
    // Padding alters the digest, so a repeated call must not pad again.
    if (!computed) {
        pad();
        computed = 1;
    }
    return true;
}

void Sha1Digest::bytes(uint8_t out[20]) const {
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(digest[i] >> 24);
        out[4 * i + 1] = uint8_t(digest[i] >> 16);
        out[4 * i + 2] = uint8_t(digest[i] >> 8);
        out[4 * i + 3] = uint8_t(digest[i]);
    }
}

// The last 8 bytes of the final block hold the bit length. With 55 bytes pending, 0x80 fills byte
// 55 and the length still fits; with 56, this block is zero-filled and the length goes into
// another.
void Sha1Digest::pad() {
    block[block_index++] = 0x80;
    if (block_index > 56) {
        while (block_index < 64) block[block_index++] = 0;
        process_block();
    }
    while (block_index < 56) block[block_index++] = 0;
    for (int i = 0; i < 4; ++i) {
        block[56 + i] = uint8_t(length_high >> (24 - 8 * i));
        block[60 + i] = uint8_t(length_low >> (24 - 8 * i));
    }
    process_block();
}

void Sha1Digest::process_block() {
    static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
    // The 16 words of the block are stretched to 80, one for each round.
    for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = digest[0], b = digest[1], c = digest[2], d = digest[3], e = digest[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        // Unsigned sums wrap modulo 2^32, as SHA-1 requires; t / 20 picks the constant for each
        // group of 20 rounds.
        uint32_t temp = rol(a, 5) + f + e + w[t] + k[t / 20];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = temp;
    }
    // Added to the old values, not stored over them, so each block's result depends on all blocks
    // before it.
    digest[0] += a;
    digest[1] += b;
    digest[2] += c;
    digest[3] += d;
    digest[4] += e;
    block_index = 0;
}
