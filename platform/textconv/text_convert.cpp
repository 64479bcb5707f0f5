/*
 * Converts between UTF-8 and wide text by way of single code points. The checked functions share
 * one decoder loop and one encoder loop and pass in the error text to throw, while the unchecked
 * ones run the same decoder and put U+FFFD where it reports a bad sequence. Input is read up to
 * its terminating zero.
 */
#include "textconv/text_convert.h"

#include <cstring>
#include <stdexcept>

#include "base/text_cut.h"

namespace {

// Lies above U+10FFFF, so it cannot be mistaken for a decoded character.
constexpr char32_t kBad = 0xFFFFFFFF;

bool valid_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// One code point from p (advanced), or kBad for an invalid sequence (p then
// advanced by one byte).
char32_t decode_one(const unsigned char*& p) {
    unsigned char b = *p;
    int n;
    char32_t c;
    if (b < 0x80) {
        ++p;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        n = 1, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 2, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 3, c = b & 0x07;
    } else {
        ++p;
        return kBad;
    }
    // The terminating zero is no continuation byte, so a character cut off at the end stops here
    // before anything behind the text is read.
    for (int i = 1; i <= n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return kBad;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Smallest value that needs n continuation bytes; anything lower is an overlong form. C0 AF
    // decodes to 0x2F, which is below 0x80, and is refused.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || !valid_scalar(c)) {
        ++p;
        return kBad;
    }
    p += n + 1;
    return c;
}

// Expects a valid scalar, which the callers ensure. U+901A takes the three-byte branch and becomes
// E9 80 9A.
void encode_one(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::wstring decode_checked(const char* text, const char* invalid_text) {
    if (!text) throw std::runtime_error("Error in conversion.");
    std::wstring out;
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        char32_t c = decode_one(p);
        if (c == kBad) throw std::runtime_error(invalid_text);
        out += wchar_t(c);
    }
    return out;
}

std::string encode_checked(const wchar_t* text, const char* invalid_text) {
    if (!text) throw std::runtime_error("Error in conversion.");
    std::string out;
    for (; *text; ++text) {
        char32_t c = char32_t(*text);
        if (!valid_scalar(c)) throw std::runtime_error(invalid_text);
        encode_one(c, out);
    }
    return out;
}

// A bad sequence costs one byte at a time, so "a" followed by E4 B8 and the end gives "a" and two
// U+FFFD.
std::string repair(const char* text) {
    std::string out;
    if (!text) return out;
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        char32_t c = decode_one(p);
        encode_one(c == kBad ? char32_t(0xFFFD) : c, out);
    }
    return out;
}

}  // namespace

std::wstring AnsiToWide(const char* text) { return decode_checked(text, "Invalid source string."); }

std::wstring Utf8ToWide(const char* text) {
    return decode_checked(text, "Invalid UTF-8 sequence.");
}

std::string WideToOem(const wchar_t* text) {
    return encode_checked(text, "Invalid source string.");
}

std::string WideToUtf8(const wchar_t* text) { return encode_checked(text, "Error in conversion."); }

// Bad input is reported by the first step. The second cannot throw, because the decoder hands on
// valid scalars only; the same holds for AnsiToUtf8Checked, whose first step has the other text.
std::string Utf8ToOem(const char* text) { return WideToOem(Utf8ToWide(text).c_str()); }

std::string AnsiToUtf8Checked(const char* text) { return WideToUtf8(AnsiToWide(text).c_str()); }

std::string Utf8ToAnsi(const char* text) { return repair(text); }

std::string AnsiToUtf8(const char* text) { return repair(text); }

std::string ToStdString(const char* text) { return text ? std::string(text) : std::string(); }

size_t Utf8PrefixLength(const char* text, size_t max_bytes) {
    return text ? base::utf8_cut(text, std::strlen(text), max_bytes) : 0;
}

void SafeStrCopy(char* dst, size_t dst_size, const char* src) {
    base::copy_text(dst, dst_size, src);
}
