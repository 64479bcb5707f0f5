#pragma once
// WS-Security UsernameToken with the password sent as a digest:
// Base64(SHA-1(nonce bytes + created + password)).
#include <cstddef>
#include <cstdint>

struct soap;

// Fills `n` bytes from the kernel's generator; false when it cannot.
bool nvc_random_bytes(uint8_t* out, size_t n);

// The 28-character digest text; false when the digest could not be computed.
bool nvc_wsse_digest(const uint8_t* nonce, size_t nonce_length, const char* created,
                     const char* password, char out[29]);

// Adds the Security header with a UsernameToken to the context; nothing for an empty name.
void nvc_wsse_add_token(soap* context, const char* user_name, const char* passwd);
