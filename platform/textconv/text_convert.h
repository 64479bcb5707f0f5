// Text conversions of the operator program and the local player. The
// system code page and the OEM code page are both UTF-8 here; wide texts are
// std::wstring (one wchar_t per code point).
//
// The checked conversions throw std::runtime_error with the texts
// "Invalid source string." / "Invalid UTF-8 sequence." (input that has no
// translation), "Error in conversion." (no input) and "convert fail." /
// "Convert fail." (a conversion that does not produce what was measured).
#pragma once

#include <string>

std::wstring AnsiToWide(const char* text);
std::wstring Utf8ToWide(const char* text);
std::string WideToOem(const wchar_t* text);
std::string WideToUtf8(const wchar_t* text);
std::string Utf8ToOem(const char* text);
std::string AnsiToUtf8Checked(const char* text);

// Unchecked: bytes that are no UTF-8 become U+FFFD; a null text gives "".
std::string Utf8ToAnsi(const char* text);
std::string AnsiToUtf8(const char* text);

std::string ToStdString(const char* text);

// The longest prefix of text with at most max_bytes bytes that ends on a
// character boundary (fixed-size text fields; the rule is base/text_cut.h's).
size_t Utf8PrefixLength(const char* text, size_t max_bytes);

// dst (dst_size bytes, nothing happens when 0) receives the longest whole-character
// prefix of src that fits, always terminated; a null src gives "".
void SafeStrCopy(char* dst, size_t dst_size, const char* src);
