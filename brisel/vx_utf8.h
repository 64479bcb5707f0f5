// Whether a text is well-formed UTF-8 without zero bytes (RFC 3629: no overlongs, no
// surrogates, nothing above U+10FFFF). Peer texts are checked before the XML parser sees
// them: the parser skips a lead byte's whole length without looking at what follows, so a
// lead byte at the end of a text made it read past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brisel {

inline bool utf8_well_formed(const char* text, size_t len) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < len) {
        uint8_t c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (len - i < n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < n; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += n;
    }
    return true;
}

}  // namespace brisel
