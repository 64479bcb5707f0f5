/*
 * Splits RTSP URLs, reads the authentication challenges of a server and builds the Authorization
 * value that answers them. An rtsp_auth record carries the state between the steps: a challenge is
 * chosen and its texts are copied into the record, then rtsp_auth_header computes a value from
 * them for a request. A challenge must therefore be taken before a header can be made; until then
 * the header text is empty. A non-null realm marks that one was taken, and a null nonce beside it
 * means Basic.
 */
#include "rtsp_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/port_text.h"
#include "http_auth.h"
#include "rtsp_util.h"

namespace {

char* dup_range(const char* begin, const char* end) {
    return my_strndup(begin, static_cast<size_t>(end - begin));
}

// Texts that go between quotes in a header must not end the quote or the line.
bool header_safe(const char* s) { return s && !strpbrk(s, "\r\n\""); }

// A user name goes quoted with its quotes and backslashes escaped (Digest) or in Base64
// (Basic): any text without control characters, and for Basic without a colon, which would
// end the user-id (RFC 7617 2).
bool user_sendable(const char* user, bool basic) {
    if (!user) return false;
    // The unsigned view matters: where char is signed, UTF-8 bytes from 0x80 up would be negative
    // and count as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(user); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || (basic && *p == ':')) return false;
    return true;
}

// A text between quotes in a header: '"' and '\\' escaped (RFC 7230 3.2.6).
std::string quoted(const char* text) {
    std::string out = "\"";
    // For example a\b goes out as "a\\b", outer quotes included.
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out.push_back('\\');
        out.push_back(*p);
    }
    return out + "\"";
}

// Texts from the server that go back between quotes: any but control characters (a
// quoted-string holds none but HTAB).
bool echo_safe(const char* s) {
    if (!s) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if ((*p < 0x20 && *p != '\t') || *p == 0x7F) return false;
    return true;
}

// Writes two lowercase digits per byte, high half first, so 0xAF gives af; out must hold twice the
// digest length plus the terminator.
void hex_digest(const EVP_MD* md, const std::string& text, char* out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, md, nullptr);
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[2 * len] = '\0';
}

std::string hash_hex(const rtsp_auth* a, const std::string& text) {
    char out[2 * EVP_MAX_MD_SIZE + 1];
    hex_digest(a->sha256 ? EVP_sha256() : EVP_md5(), text, out);
    return out;
}

// A Digest challenge this client answers: realm and nonce, an algorithm of MD5 or SHA-256
// (RFC 7616 3.3; none named is MD5), and qop absent or offering "auth" (auth-int would hash
// the body).
bool usable_digest(const http_challenge& c, bool* sha256, bool* qop_auth) {
    if (strcasecmp(c.scheme.c_str(), "Digest") != 0 || !c.param("realm") || !c.param("nonce"))
        return false;
    const std::string* alg = c.param("algorithm");
    if (alg && strcasecmp(alg->c_str(), "MD5") != 0 && strcasecmp(alg->c_str(), "SHA-256") != 0)
        return false;
    *sha256 = alg && strcasecmp(alg->c_str(), "SHA-256") == 0;
    *qop_auth = false;
    if (const std::string* qop = c.param("qop")) {
        // A comma-separated list of tokens.
        for (size_t at = 0; at <= qop->size();) {
            // For the list "auth-int, auth" the first item ends at 8 and the next starts at 9; its
            // leading blank is trimmed below and then it matches.
            size_t end = qop->find(',', at);
            if (end == std::string::npos) end = qop->size();
            std::string item = qop->substr(at, end - at);
            item.erase(0, item.find_first_not_of(" \t"));
            // An item of blanks alone is empty by now: the search returns npos, npos + 1 wraps to
            // 0, and the erase stays in range.
            item.erase(item.find_last_not_of(" \t") + 1);
            if (strcasecmp(item.c_str(), "auth") == 0) *qop_auth = true;
            at = end + 1;
        }
        if (!*qop_auth) return false;
    }
    return true;
}

void set_or_clear(char** field, const std::string* value) {
    // The record owns its texts, so the old copy is released before the field is overwritten; a
    // null value leaves the field null.
    my_free(*field);
    *field = value ? my_strdup(value->c_str()) : nullptr;
}

}  // namespace

int rtsp_url_parse(const char* url, rtsp_url* out) {
    if (!url || !out) return RTSP_ERROR;
    *out = rtsp_url{};
    const char* rest = url;
    if (const char* sep = strstr(url, "://")) {
        out->scheme = dup_range(url, sep);
        rest = sep + 3;
    }
    const char* slash = strchr(rest, '/');
    const char* host_end = slash ? slash : rest + strlen(rest);
    if (slash) out->path = my_strdup(slash);
    // The search stops at the host's end, so a colon in the path is not taken for the port
    // separator.
    const char* colon =
        static_cast<const char*>(memchr(rest, ':', static_cast<size_t>(host_end - rest)));
    if (colon) {
        out->host = dup_range(rest, colon);
        // A colon with nothing behind it, as in cam:/live, also gets the default port.
        out->port = colon + 1 < host_end ? dup_range(colon + 1, host_end) : my_strdup("554");
    } else {
        out->host = dup_range(rest, host_end);
        out->port = my_strdup("554");
    }
    // A port that names none (0, 65536, -1, a sign, letters) is no URL to open: read as a
    // 16-bit number it would name another port (-1 reads 65535) or port 0.
    if (base::port_number(out->port) == 0) {
        rtsp_url_clear(out);
        return RTSP_ERROR;
    }
    return 0;
}

// Resetting the pointers at the end keeps a second clear from releasing the same texts again.
void rtsp_url_clear(rtsp_url* url) {
    if (!url) return;
    my_free(url->scheme);
    my_free(url->host);
    my_free(url->port);
    my_free(url->path);
    *url = rtsp_url{};
}

// The record starts zeroed, so its null realm says that no challenge has been taken yet.
rtsp_auth* rtsp_auth_new(const char* user, const char* password) {
    auto* a = static_cast<rtsp_auth*>(my_alloc(sizeof(rtsp_auth)));
    *a = rtsp_auth{};
    a->user = my_strdup(user);
    a->password = my_strdup(password);
    return a;
}

void rtsp_auth_free(rtsp_auth* auth) {
    if (!auth) return;
    my_free(auth->user);
    my_free(auth->password);
    my_free(auth->realm);
    my_free(auth->nonce);
    my_free(auth->opaque);
    my_free(auth->algorithm);
    my_free(auth);
}

// The texts are string literals, not to be freed; a value outside the enum gets the default text.
const char* rtsp_auth_refusal_text(int refusal) {
    switch (refusal) {
        case RTSP_AUTH_ANSWERED:
            return "answered";
        case RTSP_AUTH_NO_CHALLENGE:
            return "no challenge this client answers (Digest with MD5 or SHA-256 and qop auth "
                   "or none, or Basic)";
        case RTSP_AUTH_REFUSED:
            return "the credentials sent were refused";
        case RTSP_AUTH_NO_CREDENTIALS:
            return "no user name or password to send";
        case RTSP_AUTH_UNSENDABLE:
            return "the user name or password holds a character no Authorization carries (a "
                   "control character, or a colon in a Basic user name)";
        default:
            return "not answered";
    }
}

// The collected pointers still belong to the response; what later requests need is copied by
// rtsp_auth_challenges, so the record does not depend on the response afterwards.
int rtsp_auth_challenge(rtsp_auth* auth, const rtsp_message* response) {
    if (!auth || !response || !response->hdr_fields) return RTSP_ERROR;
    std::vector<const char*> values;
    for (uint32_t i = 0; i < response->hdr_fields->key_value_sum; ++i) {
        const rtsp_key_value& kv = response->hdr_fields->entries[i];
        if (kv.field == RTSP_HDR_WWW_AUTHENTICATE) values.push_back(kv.value);
    }
    return rtsp_auth_challenges(auth, values.data(), values.size());
}

int rtsp_auth_challenges(rtsp_auth* auth, const char* const* values, size_t count) {
    if (!auth || (count && !values)) return RTSP_ERROR;
    // Set before the values are read, so the returns that find nothing usable leave this reason
    // behind.
    auth->refusal = RTSP_AUTH_NO_CHALLENGE;
    if (count == 0) return RTSP_ERROR;
    std::vector<http_challenge> all;
    bool whole = true;
    // The parse stands left of the && so that a malformed value does not keep later ones from
    // being read.
    for (size_t i = 0; i < count; ++i) whole = http_challenges_parse(values[i], &all) && whole;
    // Digest does not show the password to the peer: taken wherever it is offered.
    const http_challenge* chosen = nullptr;
    bool sha256 = false, qop_auth = false;
    for (const http_challenge& c : all)
        if (usable_digest(c, &sha256, &qop_auth)) {
            chosen = &c;
            break;
        }
    if (!chosen)
        for (const http_challenge& c : all)
            if (strcasecmp(c.scheme.c_str(), "Basic") == 0) {
                chosen = &c;
                break;
            }
    if (!chosen) {
        // The owners say why, at their level (the answer it refuses is theirs).
        rtsp_log(3, "bad WWW-Authenticate: header%s", whole ? "" : " (malformed)");
        return RTSP_ERROR;
    }
    const bool digest = strcasecmp(chosen->scheme.c_str(), "Digest") == 0;
    // The search may leave these set by a Digest challenge it rejected, for example SHA-256
    // offering only auth-int, and Basic must not inherit them.
    if (!digest) sha256 = qop_auth = false;
    const std::string* stale = digest ? chosen->param("stale") : nullptr;
    const bool is_stale = stale && strcasecmp(stale->c_str(), "true") == 0;
    // Credentials were sent: refused, but for a nonce gone stale, answered once in a row.
    if (auth->realm && !(is_stale && auth->nonce && !(auth->stale_taken && auth->nc <= 1))) {
        // After a stale nonce is taken, the first request raises nc to 1 and another stale
        // challenge ends here; after a second request nc is 2 and a stale challenge is taken
        // again.
        auth->refusal = RTSP_AUTH_REFUSED;
        return RTSP_ERROR;
    }
    static const std::string no_realm;
    const std::string* realm = chosen->param("realm");
    // A stored realm records that a challenge was taken, so a Basic challenge without one gets an
    // empty text instead of null.
    set_or_clear(&auth->realm, realm ? realm : &no_realm);
    // rtsp_auth_header tells the schemes apart by this field, so it has to be null for Basic.
    set_or_clear(&auth->nonce, digest ? chosen->param("nonce") : nullptr);
    set_or_clear(&auth->opaque, digest ? chosen->param("opaque") : nullptr);
    set_or_clear(&auth->algorithm, digest ? chosen->param("algorithm") : nullptr);
    auth->sha256 = sha256;
    auth->qop_auth = qop_auth;
    // The count belongs to the nonce and starts over with each one taken.
    auth->nc = 0;
    auth->stale_taken = is_stale;
    if (!auth->user || !auth->password) {
        auth->refusal = RTSP_AUTH_NO_CREDENTIALS;
        return RTSP_ERROR;
    }
    // A user name such as a:b passes for Digest but not for Basic, where the first colon separates
    // user from password.
    if (!user_sendable(auth->user, !digest) || strpbrk(auth->password, "\r\n")) {
        auth->refusal = RTSP_AUTH_UNSENDABLE;
        return RTSP_ERROR;
    }
    if (!echo_safe(auth->realm) || (auth->nonce && !echo_safe(auth->nonce)) ||
        (auth->opaque && !echo_safe(auth->opaque)) ||
        (auth->algorithm && !echo_safe(auth->algorithm))) {
        auth->refusal = RTSP_AUTH_NO_CHALLENGE;
        return RTSP_ERROR;
    }
    auth->refusal = RTSP_AUTH_ANSWERED;
    return 0;
}

char* rtsp_auth_header(rtsp_auth* auth, const char* method, const char* uri) {
    if (!auth || !auth->realm || !auth->user || !auth->password || !method || !uri)
        return my_strdup("");
    // The uri is known only at this point; a quote or line break in it, or a stored text that
    // cannot be sent, gives an empty result instead of a broken header line.
    if (!user_sendable(auth->user, !auth->nonce) || !echo_safe(auth->realm) || !header_safe(uri) ||
        strpbrk(auth->password, "\r\n") || (auth->nonce && !echo_safe(auth->nonce)))
        return my_strdup("");
    if (auth->nonce) {
        // RFC 7616 3.4.1 (RFC 2617's and, without qop, RFC 2069's form).
        const std::string ha1 =
            hash_hex(auth, std::string(auth->user) + ":" + auth->realm + ":" + auth->password);
        // The hashes take the user, realm and uri unescaped; escaping applies only to the header
        // text built further down.
        const std::string ha2 = hash_hex(auth, std::string(method) + ":" + uri);
        // Raised before use, so the first request with a nonce carries 00000001; the buffer holds
        // eight digits and the terminator.
        ++auth->nc;
        char nc[9];
        snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(auth->nc));
        std::string cnonce;
        if (auth->qop_auth) {
            unsigned char bytes[8] = {};
            RAND_bytes(bytes, sizeof bytes);
            static const char hex[] = "0123456789abcdef";
            for (unsigned char b : bytes) cnonce += {hex[b >> 4], hex[b & 15]};
        }
        // The nc and cnonce hashed here must be the very texts sent below, or the server computes
        // a different response.
        const std::string response =
            auth->qop_auth
                ? hash_hex(auth, ha1 + ":" + auth->nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                : hash_hex(auth, ha1 + ":" + auth->nonce + ":" + ha2);
        std::string v = "Digest username=" + quoted(auth->user) + ", realm=" + quoted(auth->realm) +
                        ", nonce=" + quoted(auth->nonce) + ", uri=" + quoted(uri) +
                        ", response=\"" + response + "\"";
        // Sent as the challenge spelled it and without quotes; a challenge that named none gets
        // none back.
        if (auth->algorithm) v += std::string(", algorithm=") + auth->algorithm;
        if (auth->qop_auth)
            v += std::string(", qop=auth, nc=") + nc + ", cnonce=\"" + cnonce + "\"";
        if (auth->opaque) v += ", opaque=" + quoted(auth->opaque);
        return my_strdup(v.c_str());
    }
    // User cam and password a:b give cam:a:b, which still splits correctly at the first colon
    // because the user name holds none.
    std::string plain = std::string(auth->user) + ":" + auth->password;
    std::string v = "Basic " + base::base64_encode(plain.data(), plain.size());
    return my_strdup(v.c_str());
}

// An empty option set would return before anything is started.
void rtsp_auth_start() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

// MD5 yields 16 bytes, so 32 digits and the terminator fill the 33 bytes; SHA-256 below yields 32
// bytes and fills 65.
void md5_hex(const char* text, char out[33]) { hex_digest(EVP_md5(), text, out); }

void sha256_hex(const char* text, char out[65]) { hex_digest(EVP_sha256(), text, out); }
