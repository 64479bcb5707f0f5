#include "rtsp_auth.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    free(auth);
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
    char* b64 = nullptr;
    size_t n = 0;
    base64_encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &b64, &n);
    std::string v = std::string("Basic ") + b64;
    my_free(b64);
    return my_strdup(v.c_str());
}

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

void base64_encode(const uint8_t* data, size_t length, char** text, size_t* text_length) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char* out = static_cast<char*>(my_alloc(4 * length / 3 + 4 + 1));
    size_t n = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (i + 2 < length) v |= data[i + 2];
        out[n++] = alphabet[v >> 18 & 63];
        out[n++] = alphabet[v >> 12 & 63];
        out[n++] = i + 1 < length ? alphabet[v >> 6 & 63] : '=';
        out[n++] = i + 2 < length ? alphabet[v & 63] : '=';
    }
    out[n] = '\0';
    *text = out;
    if (text_length) *text_length = n;
}

void base64_decode_quad(const char in[4], uint8_t out[3]) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = in[i];
        int d = -1;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=')
            d = 0;
        if (d >= 0) v = v << 6 | static_cast<uint32_t>(d);
    }
    out[0] = static_cast<uint8_t>(v >> 16);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v);
}

bool base64_decode(const char* text, size_t length, uint8_t** data, size_t* data_length) {
    if (!text || length == 0 || length % 4) return false;
    size_t pad = text[length - 1] == '=' ? (text[length - 2] == '=' ? 2 : 1) : 0;
    size_t n = 3 * (length / 4) - pad;
    auto* out = static_cast<uint8_t*>(my_try_alloc(n + 4));
    if (!out) return false;
    size_t groups = length / 4;
    for (size_t g = 0; g + 1 < groups; ++g) base64_decode_quad(text + 4 * g, out + 3 * g);
    uint8_t last[3];
    base64_decode_quad(text + 4 * (groups - 1), last);
    memcpy(out + 3 * (groups - 1), last, 3 - pad);
    out[n] = 0;
    *data = out;
    *data_length = n;
    return true;
}
