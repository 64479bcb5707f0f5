/*
 * Seals short texts with AES-256-GCM under one random key per folder, either as files of their own
 * or as printable text the caller stores. StoreSecret and SealSecretText take the key from
 * user_key, which makes it when needed, and share seal; LoadSecret and OpenSecretText go back
 * through unseal and never make a key. The key file is the state they share: what was sealed under
 * it opens only while its bytes stay the same.
 */
#include "secret_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/pending_file.h"

namespace {

constexpr char kMagic[4] = {'Q', 'S', 'K', '1'};
// Sealing adds 4 + 12 + 16 = 32 bytes, so a 10-byte secret makes 42 bytes of sealed data.
constexpr size_t kKeyBytes = 32, kNonceBytes = 12, kTagBytes = 16;
constexpr size_t kMaxSecret = 4096;

using Bytes = std::vector<unsigned char>;

// Anything but a regular file of this user is no file of ours: a pipe there is never waited on.
bool read_file(const std::string& path, Bytes* out, size_t max) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the file read; the size
    // limit also bounds the allocation below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
              size_t(st.st_size) <= max;
    if (ok) {
        out->resize(size_t(st.st_size));
        ok = read(fd, out->data(), out->size()) == ssize_t(out->size());
    }
    close(fd);
    return ok;
}

// Written under a temporary name with mode 0600 and moved into place.
bool write_private(const std::string& path, const Bytes& data) {
    return base::write_file(
        path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
        base::OnTaken::replace, 0600);
}

// With create, a key file that does not give exactly 32 bytes is replaced by a new random key, and
// whatever was sealed under the earlier bytes no longer opens.
bool user_key(const std::string& folder, bool create, Bytes* key) {
    std::string path = folder + "/" + kSecretKeyFile;
    if (read_file(path, key, kKeyBytes) && key->size() == kKeyBytes) return true;
    if (!create) return false;
    key->assign(kKeyBytes, 0);
    // The key counts only once it is on disk; sealing with an unsaved one would give data nothing
    // can open later.
    return RAND_bytes(key->data(), int(kKeyBytes)) == 1 && write_private(path, *key);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// magic, nonce, cipher text, tag: the form of a secret file and, in Base64, of a sealed text.
bool seal(const Bytes& key, const std::string& secret, Bytes* out) {
    out->assign(kMagic, kMagic + 4);
    // GCM must not see a nonce twice under one key, so each call draws a new random one, even for
    // the same secret.
    Bytes nonce(kNonceBytes);
    if (RAND_bytes(nonce.data(), int(kNonceBytes)) != 1) return false;
    out->insert(out->end(), nonce.begin(), nonce.end());
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    Bytes cipher(secret.size() + 16);
    int len = 0, fin = 0;
    Bytes tag(kTagBytes);
    // The tag exists only after EncryptFinal. On failure out already holds magic and nonce, so it
    // is usable only after true.
    bool ok =
        ctx &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &len,
                          reinterpret_cast<const unsigned char*>(secret.data()),
                          int(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + len, &fin) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag.data()) == 1;
    if (!ok) return false;
    out->insert(out->end(), cipher.begin(), cipher.begin() + len + fin);
    out->insert(out->end(), tag.begin(), tag.end());
    return true;
}

bool unseal(const Bytes& key, const Bytes& data, std::string* secret) {
    // The size is checked first because body_len below would wrap round for data under 32 bytes.
    if (data.size() < 4 + kNonceBytes + kTagBytes || std::memcmp(data.data(), kMagic, 4) != 0)
        return false;
    const unsigned char* nonce = data.data() + 4;
    const unsigned char* body = nonce + kNonceBytes;
    size_t body_len = data.size() - 4 - kNonceBytes - kTagBytes;
    Bytes tag(body + body_len, body + body_len + kTagBytes);
    Bytes plain(body_len + 16);
    int len = 0, fin = 0;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    // The tag must be set before DecryptFinal, which compares it. Until that succeeds the plain
    // bytes are unproven, so secret is left untouched on failure.
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, int(body_len)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &fin) == 1;
    if (!ok) return false;
    secret->assign(reinterpret_cast<char*>(plain.data()), size_t(len + fin));
    return true;
}

constexpr char kTextPrefix[] = "sealed:";
constexpr size_t kTextPrefixLen = sizeof(kTextPrefix) - 1;

}  // namespace

bool StoreSecret(const std::string& folder, const std::string& name, const std::string& secret) {
    std::string path = folder + "/" + name;
    if (secret.empty()) {
        unlink(path.c_str());
        return true;
    }
    Bytes key, out;
    if (secret.size() > kMaxSecret || !user_key(folder, true, &key)) return false;
    return seal(key, secret, &out) && write_private(path, out);
}

bool LoadSecret(const std::string& folder, const std::string& name, std::string* secret) {
    Bytes data, key;
    if (!read_file(folder + "/" + name, &data, 4 + kNonceBytes + kMaxSecret + 16 + kTagBytes))
        return false;
    // Without create a missing key is a failure: a new one could not open this data anyway.
    return user_key(folder, false, &key) && unseal(key, data, secret);
}

bool IsSealedSecretText(const std::string& text) {
    return text.compare(0, kTextPrefixLen, kTextPrefix) == 0;
}

bool SealSecretText(const std::string& folder, const std::string& secret, std::string* sealed) {
    if (secret.empty()) {
        sealed->clear();
        return true;
    }
    Bytes key, data;
    if (secret.size() > kMaxSecret || !user_key(folder, true, &key) || !seal(key, secret, &data))
        return false;
    // 42 bytes need 4 * 14 = 56 characters, plus one for the zero EVP_EncodeBlock appends, which
    // the resize cuts off.
    std::string b64(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), data.data(),
                            int(data.size()));
    b64.resize(size_t(n));
    *sealed = kTextPrefix + b64;
    return true;
}

bool OpenSecretText(const std::string& folder, const std::string& sealed, std::string* secret) {
    if (!IsSealedSecretText(sealed)) return false;
    std::string b64 = sealed.substr(kTextPrefixLen);
    size_t max = 4 * ((4 + kNonceBytes + kMaxSecret + kTagBytes + 2) / 3);
    // A non-empty multiple of four has at least four characters, so looking at the last two below
    // stays in range.
    if (b64.empty() || b64.size() % 4 != 0 || b64.size() > max) return false;
    Bytes data(b64.size() / 4 * 3);
    int n = EVP_DecodeBlock(data.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                            int(b64.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = size_t(b64.end()[-1] == '=') + size_t(b64.end()[-2] == '=');
    // A 41-byte seal decodes to n = 42 with one '='; without the cut the tag would be taken one
    // byte too late.
    data.resize(size_t(n) - pad);
    Bytes key;
    return user_key(folder, false, &key) && unseal(key, data, secret);
}
