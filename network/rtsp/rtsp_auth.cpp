#include "rtsp_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/port_text.h"
#include "rtsp_util.h"

namespace {

char* dup_range(const char* begin, const char* end) {
    return my_strndup(begin, static_cast<size_t>(end - begin));
}

// Texts that go between quotes in a header must not end the quote or the line.
bool header_safe(const char* s) { return s && !strpbrk(s, "\r\n\""); }

void set_text(char** field, const char* value) {
    my_free(*field);
    *field = my_strdup(value);
}

// One challenge: "Digest realm=\"..\", nonce=\"..\"" or "Basic realm=\"..\"".
bool read_challenge(const char* value, std::string* realm, std::string* nonce, bool* digest) {
    // Bounded by the header line the reader keeps (4095 characters).
    char r[4096], n[4096];
    if (sscanf(value, "Digest realm=\"%4095[^\"]\", nonce=\"%4095[^\"]\"", r, n) == 2) {
        *realm = r;
        *nonce = n;
        *digest = true;
        return true;
    }
    if (sscanf(value, "Basic realm=\"%4095[^\"]\"", r) == 1) {
        *realm = r;
        nonce->clear();
        *digest = false;
        return true;
    }
    return false;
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
    const char* colon =
        static_cast<const char*>(memchr(rest, ':', static_cast<size_t>(host_end - rest)));
    if (colon) {
        out->host = dup_range(rest, colon);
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

void rtsp_url_clear(rtsp_url* url) {
    if (!url) return;
    my_free(url->scheme);
    my_free(url->host);
    my_free(url->port);
    my_free(url->path);
    *url = rtsp_url{};
}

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
    my_free(auth);
}

int rtsp_auth_challenge(rtsp_auth* auth, const rtsp_message* response) {
    if (!auth || !response || !response->hdr_fields) return RTSP_ERROR;
    std::string realm, nonce;
    bool digest = false, found = false, any = false;
    for (uint32_t i = 0; i < response->hdr_fields->key_value_sum; ++i) {
        const rtsp_key_value& kv = response->hdr_fields->entries[i];
        if (kv.field != RTSP_HDR_WWW_AUTHENTICATE) continue;
        any = true;
        std::string r, n;
        bool d = false;
        if (!read_challenge(kv.value, &r, &n, &d)) continue;
        // Digest does not show the password to the peer: take it wherever it is offered.
        if (!found || (d && !digest)) {
            realm = r;
            nonce = n;
            digest = d;
            found = true;
        }
    }
    if (!any) return RTSP_ERROR;
    if (!found) {
        rtsp_log(2, "bad WWW-Authenticate: header");
        return RTSP_ERROR;
    }
    const bool sent_before = auth->realm != nullptr;
    set_text(&auth->realm, realm.c_str());
    my_free(auth->nonce);
    auth->nonce = digest ? my_strdup(nonce.c_str()) : nullptr;
    if (sent_before || !auth->user || !auth->password) return RTSP_ERROR;
    if (!header_safe(auth->user) || !header_safe(auth->realm) ||
        (auth->nonce && !header_safe(auth->nonce)) || strpbrk(auth->password, "\r\n"))
        return RTSP_ERROR;
    return 0;
}

char* rtsp_auth_header(const rtsp_auth* auth, const char* method, const char* uri) {
    if (!auth || !auth->realm || !auth->user || !auth->password || !method || !uri)
        return my_strdup("");
    if (!header_safe(auth->user) || !header_safe(auth->realm) || !header_safe(uri) ||
        strpbrk(auth->password, "\r\n") || (auth->nonce && !header_safe(auth->nonce)))
        return my_strdup("");
    if (auth->nonce) {
        char ha1[33], ha2[33], response[33];
        md5_hex((std::string(auth->user) + ":" + auth->realm + ":" + auth->password).c_str(), ha1);
        md5_hex((std::string(method) + ":" + uri).c_str(), ha2);
        md5_hex((std::string(ha1) + ":" + auth->nonce + ":" + ha2).c_str(), response);
        std::string v = std::string("Digest username=\"") + auth->user + "\", realm=\"" +
                        auth->realm + "\", nonce=\"" + auth->nonce + "\", uri=\"" + uri +
                        "\", response=\"" + response + "\"";
        return my_strdup(v.c_str());
    }
    std::string plain = std::string(auth->user) + ":" + auth->password;
    std::string v = "Basic " + base::base64_encode(plain.data(), plain.size());
    return my_strdup(v.c_str());
}

// An empty option set would return before anything is started.
void rtsp_auth_start() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

void md5_hex(const char* text, char out[33]) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text, strlen(text), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    for (unsigned i = 0; i < 16; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[32] = '\0';
}
