#include "base/text_cut.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

// Length of the well-formed character that starts at p (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when p[0] does
// not start one. Only the `avail` bytes that exist are looked at: a character
// that runs past them counts at its full length, so a caller that cuts before
// `avail` leaves it out rather than keeping half of it.
size_t char_length(const uint8_t* p, size_t avail) {
    const uint8_t b = p[0];
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < n && i < avail; ++i) {
        const uint8_t c = p[i];
        if (i == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

size_t utf8_cut(const char* text, size_t len, size_t max) {
    if (len <= max) return len;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t n = 0;
    while (n < max) {
        size_t step = char_length(p + n, len - n);
        if (step == 0) step = 1;  // not UTF-8: this byte stands alone
        if (n + step > max) break;
        n += step;
    }
    return n;
}

bool utf8_well_formed(const char* text, size_t len) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < len) {
        if (p[i] == 0) return false;
        const size_t step = char_length(p + i, len - i);
        if (step == 0 || step > len - i) return false;
        i += step;
    }
    return true;
}

size_t utf8_char(const char* text, size_t len) {
    if (len == 0) return 0;
    const size_t n = char_length(reinterpret_cast<const uint8_t*>(text), len);
    return n <= len ? n : 0;
}

size_t utf8_count(const char* text, size_t len) {
    size_t chars = 0;
    for (size_t i = 0; i < len; ++chars) i += std::max<size_t>(1, utf8_char(text + i, len - i));
    return chars;
}

size_t utf8_prefix_chars(const char* text, size_t len, size_t max_chars) {
    size_t i = 0;
    for (size_t chars = 0; i < len && chars < max_chars; ++chars)
        i += std::max<size_t>(1, utf8_char(text + i, len - i));
    return i;
}

size_t copy_text(char* field, size_t size, const char* text, size_t len) {
    if (field == nullptr || size == 0) return 0;
    if (text == nullptr) len = 0;
    if (len != 0) {
        const void* zero = std::memchr(text, 0, len);
        if (zero != nullptr) len = size_t(static_cast<const char*>(zero) - text);
    }
    const size_t n = utf8_cut(text, len, size - 1);
    if (n != 0) std::memmove(field, text, n);
    field[n] = '\0';
    return n;
}

size_t copy_text(char* field, size_t size, const char* text) {
    if (field == nullptr || size == 0) return 0;
    // Three bytes past the field are enough to see whether the last character
    // that could fit is whole.
    const size_t len = text != nullptr ? strnlen(text, size + 3) : 0;
    return copy_text(field, size, text, len);
}

}  // namespace base
