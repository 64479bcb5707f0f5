#pragma once
// The byte stream the tests and benchmarks send: each byte a function of its
// position, so that a lost, doubled or reordered packet shows at once.
#include <cstddef>
#include <cstdint>

namespace luntro_test {

inline uint8_t pattern_at(uint64_t pos) {
    uint64_t x = pos / 1021 * 0x9E3779B97F4A7C15ull;
    return uint8_t((x >> 56) ^ pos);
}

inline void fill_pattern(char* out, size_t n, uint64_t at) {
    for (size_t i = 0; i < n; ++i) out[i] = char(pattern_at(at + i));
}

inline bool check_pattern(const char* in, size_t n, uint64_t at) {
    for (size_t i = 0; i < n; ++i)
        if (uint8_t(in[i]) != pattern_at(at + i)) return false;
    return true;
}

}  // namespace luntro_test
