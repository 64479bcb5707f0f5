#pragma once
#include <cstddef>
#include <cstdint>

// One SHA-1 computation (FIPS 180-1), used for the WS-Security password digest.
class Sha1Digest {
public:
    Sha1Digest() { reset(); }

    void reset();
    void input(const void* bytes, size_t length);
    // False when the input was corrupted; otherwise finishes once and leaves the hash in digest.
    bool result();
    // The 20 hash bytes, most significant byte of each word first; only after result() is true.
    void bytes(uint8_t out[20]) const;

    uint32_t digest[5];
    uint32_t length_low;
    uint32_t length_high;
    uint8_t block[64];
    uint32_t block_index;
    uint32_t computed;
    uint32_t corrupted;

private:
    void pad();
    void process_block();
};
