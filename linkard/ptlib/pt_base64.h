// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the raw
// byte fields of message bodies. Buffers come from malloc, not from the
// message allocation hooks, and go back through pt_free_if_nonempty.
#pragma once

#include <cstdint>

// Returns the size of the buffer allocated for the text, or -1.
int32_t pt_base64_encode(const void* data, int32_t length, char** text, int32_t* text_length);

// Returns the size of the buffer allocated for the bytes (one zero byte follows
// them), or -1 when the text is not Base64: a length that is not a positive
// multiple of 4, a character outside the alphabet, or "=" anywhere but as the
// final padding.
int32_t pt_base64_decode(const char* text, int32_t length, uint8_t** buffer,
                         int32_t* decoded_length);

void pt_free_if_nonempty(void* buffer, int32_t size);
