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

// Copies text[0, len) into a field of `size` bytes, cut by utf8_cut to at most
// size - 1 bytes, always terminated; returns the bytes copied. Nothing is
// written when size is 0; a null text gives "". The text may hold a zero: the
// copy ends there.
size_t copy_text(char* field, size_t size, const char* text, size_t len);
// The same for a terminated text.
size_t copy_text(char* field, size_t size, const char* text);

}  // namespace base
