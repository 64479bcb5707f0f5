/*
 * Logs a user in again through a random token in one file and the token's hash in another. Issue
 * writes the pair, Verify reads both back and returns the stored name only when the hashes agree,
 * and Revoke deletes them. Each refusal in Verify gives the same empty text, so its caller cannot
 * tell a missing file from a mismatch. Whether the user still exists is not checked here.
 */
#include "auto_login.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/pending_file.h"

namespace app {
namespace {

constexpr size_t kTokenBytes = 32;

std::string to_hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Issue and Verify both pass the hex digits without the newline; hashing anything else on one side
// would break every match. Empty when the digest fails.
std::string sha256_hex(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (!EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr)) return {};
    return to_hex(md, len);
}

}  // namespace

bool WritePrivateFile(const std::string& path, const std::string& bytes, std::string& error) {
    return base::write_file(path, bytes, base::OnTaken::replace, 0600, &error);
}

bool ReadPrivateFile(const std::string& path, std::string& bytes, size_t max_size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so the result holds for the very file that is read. Mode
    // 0600 passes, 0640 does not.
    const bool safe = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                      (st.st_mode & 077) == 0 && size_t(st.st_size) <= max_size;
    if (safe) {
        bytes.assign(size_t(st.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // The file may have shrunk since fstat, so only the bytes really read are kept.
        bytes.resize(done);
    }
    close(fd);
    return safe;
}

AutoLoginToken::AutoLoginToken(std::string config_folder, std::string data_folder)
    : config_(std::move(config_folder)), data_(std::move(data_folder)) {}

bool AutoLoginToken::Issue(const std::string& user, std::string& error) {
    if (user.empty() || user.find('\n') != std::string::npos) {
        error = "no valid user name";
        return false;
    }
    unsigned char raw[kTokenBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        error = "no random bytes";
        return false;
    }
    const std::string token = to_hex(raw, sizeof raw);
    OPENSSL_cleanse(raw, sizeof raw);
    // The verifier first: a token without its verifier is simply refused.
    return WritePrivateFile(verifier_path(), user + "\n" + sha256_hex(token) + "\n", error) &&
           WritePrivateFile(token_path(), token + "\n", error);
}

std::string AutoLoginToken::Verify() const {
    std::string token, verifier;
    if (!ReadPrivateFile(token_path(), token) || !ReadPrivateFile(verifier_path(), verifier))
        return {};
    // 32 random bytes make 64 digits, so with its newline the token file is exactly 65 bytes.
    if (token.size() != kTokenBytes * 2 + 1 || token.back() != '\n') return {};
    token.pop_back();
    const size_t nl = verifier.find('\n');
    // The name ends at the first newline, which is why Issue refuses names holding one; "bob"
    // gives nl = 3, and an empty name gives 0.
    if (nl == 0 || nl == std::string::npos) return {};
    const std::string user = verifier.substr(0, nl);
    std::string stored = verifier.substr(nl + 1);
    if (!stored.empty() && stored.back() == '\n') stored.pop_back();
    const std::string hash = sha256_hex(token);
    // An empty hash means a failed digest and must not match an empty stored text. CRYPTO_memcmp
    // takes one length for both sides, so the sizes are compared first.
    if (hash.empty() || stored.size() != hash.size() ||
        CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) != 0)
        return {};
    return user;
}

void AutoLoginToken::Revoke() {
    unlink(token_path().c_str());
    unlink(verifier_path().c_str());
}

}  // namespace app
