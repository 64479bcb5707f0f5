// Text in fixed fields: a field of N bytes holds at most N - 1 bytes and a
// terminating zero, and a cut never splits a UTF-8 character.
//
// The rule, the same for every caller: whole UTF-8 characters are kept or left
// out whole; a byte that does not belong to a well-formed character counts as
// a character of its own, so text that is not UTF-8 is kept byte-wise up to
// the limit and never cut to empty.
#pragma once

#include <cstddef>

namespace base {

// Length of the longest prefix of text[0, len) that fits `max` bytes under the
// rule above. A text that fits whole is returned whole, untouched.
size_t utf8_cut(const char* text, size_t len, size_t max);

// Whether text[0, len) is well-formed UTF-8 with no zero byte (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF, no character cut at
// the end). Text from outside is checked with it before a parser that trusts
// lead bytes sees it.
bool utf8_well_formed(const char* text, size_t len);

// Length (1 to 4) of the well-formed character that starts text[0, len); 0
// when none does (also for one cut short by the end).
size_t utf8_char(const char* text, size_t len);

// Characters in text[0, len), counted as the cut counts them: a byte that is
// no part of a well-formed character counts as one.
size_t utf8_count(const char* text, size_t len);

// Bytes of the first max_chars characters of text[0, len), counted so.
size_t utf8_prefix_chars(const char* text, size_t len, size_t max_chars);

// Copies text[0, len) into a field of `size` bytes, cut by utf8_cut to at most
// size - 1 bytes, always terminated; returns the bytes copied. Nothing is
// written when size is 0; a null text gives "". The text may hold a zero: the
// copy ends there.
size_t copy_text(char* field, size_t size, const char* text, size_t len);
// The same for a terminated text.
size_t copy_text(char* field, size_t size, const char* text);

}  // namespace base
