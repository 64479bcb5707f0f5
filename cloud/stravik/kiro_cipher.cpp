/*
 * Turns secrets and identifiers into Twofish keys and runs message bodies through the cipher in
 * 16-byte blocks. Key texts are hashed by md5_hex, and the 32 hexadecimal characters themselves
 * serve as the 256-bit key given to twofish_create. A sender pads with KiroPad and then enciphers;
 * a receiver deciphers and then calls kiro_unpad, whose failure is the sign of a wrong key. Block
 * calls on one context take turns on its lock, and the configured secrets are fetched anew for
 * each key that needs them.
 */
#include "kiro_cipher.h"

#include <gcrypt.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kiro_secrets.h"

struct twofish_ctx {
    gcry_cipher_hd_t handle = nullptr;  // guarded by lock
    std::mutex lock;
};

namespace {

constexpr size_t kKeyBytes = 32;
constexpr int kBlock = 16;

// libgcrypt's own initialisation, once per process, before any handle.
bool gcrypt_ready() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failure is remembered as well: later calls return false without trying again.
    static const bool ready = [] {
        // This call also initialises libgcrypt internally, so it has to come before the control
        // calls.
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        // Only symmetric ciphers are used: no secure memory pool.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        // Tells libgcrypt that set-up is over; options such as the secure memory setting must be
        // given before it.
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

}  // namespace

twofish_ctx* twofish_create(const void* key, size_t key_length) {
    if (!gcrypt_ready()) return nullptr;
    // Declared outside the if because key may point into the secrets: this reference keeps them
    // alive until the bytes have been copied into full.
    std::shared_ptr<const kiro_secrets> secrets;
    if (!key || key_length == 0) {
        secrets = kiro_secrets_get();
        if (!secrets) return nullptr;
        key = secrets->default_key.data();
        key_length = secrets->default_key.size();
    }
    uint8_t full[kKeyBytes];
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // A 5-byte key repeats as bytes 0 to 4, 0 to 4 and so on, ending with byte 31 % 5 = 1; with 40
    // bytes the index never reaches the last 8.
    for (size_t i = 0; i < kKeyBytes; ++i) full[i] = k[i % key_length];
    auto* ctx = new (std::nothrow) twofish_ctx;
    if (!ctx) return nullptr;
    bool ok = gcry_cipher_open(&ctx->handle, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0) == 0 &&
              gcry_cipher_setkey(ctx->handle, full, kKeyBytes) == 0;
    memset(full, 0, sizeof full);
    if (!ok) {
        // Copes with a half-built context: the handle starts as null, so it is closed only if the
        // open succeeded.
        twofish_free(ctx);
        return nullptr;
    }
    return ctx;
}

void twofish_free(twofish_ctx* ctx) {
    if (!ctx) return;
    if (ctx->handle) gcry_cipher_close(ctx->handle);
    delete ctx;
}

int twofish_crypt_block(twofish_ctx* ctx, const uint8_t* in, uint8_t* out, int direction) {
    if (!ctx || !in || !out) return -1;
    uint8_t block[kBlock];
    // Working from a copy lets in and out be the same buffer.
    memcpy(block, in, kBlock);
    std::lock_guard<std::mutex> lock(ctx->lock);
    gcry_error_t rc = direction == 0 ? gcry_cipher_encrypt(ctx->handle, out, kBlock, block, kBlock)
                                     : gcry_cipher_decrypt(ctx->handle, out, kBlock, block, kBlock);
    return rc == 0 ? kBlock : -1;
}

// On failure out becomes an empty string. Each digest byte gives two characters, high half first:
// 0x3f is written as "3f".
void md5_hex(const void* data, size_t length, char* out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr) != 1 || size != 16) {
        out[0] = 0;
        return;
    }
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[32] = 0;
}

// Padding is added even to a full block: length 20 gets 12 bytes of value 12 and becomes 32, while
// 32 gets 16 bytes of value 16 and becomes 48. The last byte therefore tells kiro_unpad how much
// to remove.
void KiroPad(uint8_t* buffer, int* length) {
    int n = kBlock - *length % kBlock;
    memset(buffer + *length, n, size_t(n));
    *length += n;
}

namespace {

// Rounds up to whole blocks, so out must have room for that: length 20 makes two blocks, the
// second with 4 input bytes and 12 zeros, and returns 32. If a block fails, those before it have
// already been written.
int crypt_blocks(int length, twofish_ctx* ctx, const uint8_t* in, uint8_t* out, int direction) {
    if (length <= 0) return 0;
    int blocks = (length + kBlock - 1) / kBlock;
    for (int b = 0; b < blocks; ++b) {
        uint8_t block[kBlock] = {};
        int take = length - b * kBlock < kBlock ? length - b * kBlock : kBlock;
        memcpy(block, in + b * kBlock, size_t(take));
        if (twofish_crypt_block(ctx, block, out + b * kBlock, direction) != kBlock) return -1;
    }
    return blocks * kBlock;
}

}  // namespace

int KiroEncrypt(int length, twofish_ctx* ctx, const uint8_t* in, uint8_t* out) {
    return crypt_blocks(length, ctx, in, out, 0);
}

int KiroDecrypt(int length, twofish_ctx* ctx, const uint8_t* in, uint8_t* out) {
    return crypt_blocks(length, ctx, in, out, 1);
}

// Reads the count from the last byte: length 32 ending in 12 gives 20. The removed bytes are
// zeroed, so a text body with a pad is followed by a NUL.
int kiro_unpad(uint8_t* data, int length) {
    if (!data || length < kBlock) return -1;
    int n = data[length - 1];
    if (n > kBlock || n > length) return -1;
    memset(data + length - n, 0, size_t(n));
    return length - n;
}

twofish_ptr kiro_body_key(const char* method, uint32_t id) {
    auto secrets = kiro_secrets_get();
    if (!secrets || !method) return nullptr;
    std::string text = method;
    text += std::to_string(id);
    text += secrets->body_suffix;
    if (text.size() > KIRO_BODY_KEY_TEXT_MAX) text.resize(KIRO_BODY_KEY_TEXT_MAX);
    char hex[33];
    md5_hex(text.data(), text.size(), hex);
    std::fill(text.begin(), text.end(), '\0');
    // The length 32 leaves out the NUL and fills the key exactly, so nothing is repeated or
    // dropped.
    twofish_ptr key(twofish_create(hex, 32));
    memset(hex, 0, sizeof hex);
    return key;
}

twofish_ptr kiro_media_key(const char* identifier) {
    if (!identifier) return nullptr;
    char hex[33];
    md5_hex(identifier, strlen(identifier), hex);
    return twofish_ptr(twofish_create(hex, 32));
}

// Device id and suffix are joined without a separator before hashing. When it returns false,
// neither output has been touched.
bool kiro_lan_credentials(const char* device_id, char* user_name, char* user_pass) {
    auto secrets = kiro_secrets_get();
    if (!secrets || !device_id) return false;
    std::string user = std::string(device_id) + secrets->lan_user_suffix;
    std::string pass = std::string(device_id) + secrets->lan_pass_suffix;
    md5_hex(user.data(), user.size(), user_name);
    md5_hex(pass.data(), pass.size(), user_pass);
    std::fill(user.begin(), user.end(), '\0');
    std::fill(pass.begin(), pass.end(), '\0');
    return true;
}
