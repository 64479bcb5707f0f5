/*
 * Builds the UsernameToken that authenticates one SOAP request. nvc_wsse_add_token draws a nonce,
 * formats the current UTC time, has nvc_wsse_digest hash both with the password, and hangs the
 * result in the context's header. The device repeats the hash from the nonce and time it receives,
 * so the values sent must be exactly those hashed.
 */
#include "onvif/nvc_wsse.h"

#include <sys/random.h>

#include <cstring>
#include <ctime>

#include "base/base64.h"
#include "onvif/nvc_log.h"
#include "onvif/sha1_digest.h"
#include "soapH.h"

namespace {
const char kPasswordDigest[] =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char kBase64Binary[] =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
}  // namespace

bool nvc_random_bytes(uint8_t* out, size_t n) {
    // getrandom may deliver fewer bytes than asked, so the loop continues behind what has arrived.
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// The order nonce, created, password is fixed by the digest's definition. `out` needs 29 bytes: 20
// hash bytes make 7 Base64 groups of 4 characters, plus the terminator.
bool nvc_wsse_digest(const uint8_t* nonce, size_t nonce_length, const char* created,
                     const char* password, char out[29]) {
    Sha1Digest sha;
    sha.input(nonce, nonce_length);
    sha.input(created, strlen(created));
    sha.input(password, strlen(password));
    if (!sha.result()) {
        NVC_WARN("ERROR-- could not compute message digest");
        out[0] = '\0';
        return false;
    }
    uint8_t raw[20];
    sha.bytes(raw);
    base::base64_encode(raw, sizeof raw, out);
    return true;
}

void nvc_wsse_add_token(soap* s, const char* user_name, const char* passwd) {
    if (!s || !user_name || !*user_name) return;
    // The nonce must not be guessable: it comes from the kernel's generator.
    uint8_t nonce[20];
    if (!nvc_random_bytes(nonce, sizeof nonce)) return;
    char created[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
    char nonce_text[29];
    base::base64_encode(nonce, sizeof nonce, nonce_text);
    char digest[29];
    // The raw nonce bytes are hashed, while their Base64 text is what travels. A null password
    // counts as empty.
    if (!nvc_wsse_digest(nonce, sizeof nonce, created, passwd ? passwd : "", digest)) return;

    soap_header(s);
    if (!s->header) return;
    _wsse__Security* security = s->header->wsse__Security;
    if (!security) {
        security = soap_new__wsse__Security(s);
        if (!security) return;
        s->header->wsse__Security = security;
    }
    _wsse__UsernameToken* token = soap_new__wsse__UsernameToken(s);
    _wsse__Password* password = soap_new__wsse__Password(s);
    wsse__EncodedString* nonce_el = soap_new_wsse__EncodedString(s);
    if (!token || !password || !nonce_el) return;
    // Copied into the context, because the local buffers end with this function while the header
    // is sent later.
    token->Username = soap_strdup(s, user_name);
    password->__item = soap_strdup(s, digest);
    password->Type = soap_strdup(s, kPasswordDigest);
    nonce_el->__item = soap_strdup(s, nonce_text);
    nonce_el->EncodingType = soap_strdup(s, kBase64Binary);
    token->Password = password;
    token->Nonce = nonce_el;
    token->wsu__Created = soap_strdup(s, created);
    // Attached last, so a failed element allocation above leaves no half-filled token in the
    // header.
    security->UsernameToken = token;
}
