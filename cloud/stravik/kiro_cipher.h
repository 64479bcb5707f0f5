// The body cipher: Twofish with a 256-bit key (libgcrypt) applied to each
// 16-byte block on its own, after the library's pad rule, with keys made of
// MD5 (OpenSSL) texts. One key per RPC message (method name, transaction id
// and the shared body suffix) and one media key per link (the connection
// identifier).
//
// A twofish_ctx is created once and then only read; twofish_crypt_block may be
// called from several threads on one context (the media key): the libgcrypt
// handle inside is used under the context's own lock, held for one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct twofish_ctx;

// A key of 1..32 bytes is repeated to fill 32 bytes, a longer one gives its
// first 32; an empty key selects the configured default key (kiro_secrets).
// Null when memory is short, libgcrypt refuses, or an empty key is given with
// no secrets loaded.
twofish_ctx* twofish_create(const void* key, size_t key_length);
void twofish_free(twofish_ctx* ctx);
// One 16-byte block; direction 0 enciphers, 1 deciphers. Returns 16, or -1 on
// a null argument or a libgcrypt failure.
int twofish_crypt_block(twofish_ctx* ctx, const uint8_t* in, uint8_t* out, int direction);

struct twofish_deleter {
    void operator()(twofish_ctx* ctx) const { twofish_free(ctx); }
};
using twofish_ptr = std::unique_ptr<twofish_ctx, twofish_deleter>;

// MD5 of the bytes as 32 lower-case hexadecimal characters and a NUL (out >= 33 bytes).
void md5_hex(const void* data, size_t length, char* out);

// Appends n = 16 - length % 16 bytes of value n and adds n to *length; the
// buffer has room for 16 more bytes.
void KiroPad(uint8_t* buffer, int* length);
// ceil(length / 16) blocks from in to out; the bytes written (16 per block),
// or -1 when a block fails. A length of 0 or less writes nothing.
int KiroEncrypt(int length, twofish_ctx* ctx, const uint8_t* in, uint8_t* out);
int KiroDecrypt(int length, twofish_ctx* ctx, const uint8_t* in, uint8_t* out);

// Checks and removes the pad of a deciphered body: the new length, or -1 when
// the last byte is above 16 or the body is shorter than one block or than its
// pad (the key did not match). A last byte of 0 removes nothing.
int kiro_unpad(uint8_t* data, int length);

enum { KIRO_BODY_KEY_TEXT_MAX = 50 };
// The key of one RPC body: md5_hex(method + decimal id + body suffix), cut to
// 50 characters before hashing. Null without loaded secrets or on failure.
twofish_ptr kiro_body_key(const char* method, uint32_t id);
// The media key of a link: md5_hex of the connection identifier.
twofish_ptr kiro_media_key(const char* identifier);

// The LAN credentials the race derives from a device id: md5_hex of the id
// followed by the configured user (10 characters) or password (8) suffix.
// False without loaded secrets. Each output holds 33 bytes.
bool kiro_lan_credentials(const char* device_id, char* user_name, char* user_pass);
