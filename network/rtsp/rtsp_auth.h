// URL parsing, Digest/Basic credentials and the digest helpers of the RTSP client (and of the
// ONVIF client's HTTP authentication).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtsp_message.h"

struct rtsp_url {
    char* scheme;
    char* host;
    char* port;
    char* path;
};

// The credentials of a client and the challenge it answers (a Digest or Basic challenge of
// an RTSP or HTTP server, http_auth.h reads them). Used by one thread at a time (the RTSP
// session's lock, one ONVIF call of a device at a time).
struct rtsp_auth {
    char* user;
    char* password;
    int ha1_given;
    char* realm;   // of the challenge taken; NULL until one is
    char* nonce;   // NULL for Basic
    char* opaque;  // echoed when the challenge gave one
    // The algorithm as the challenge named it (NULL: none named, MD5); `sha256` its hash.
    char* algorithm;
    int sha256;
    int qop_auth;     // the challenge offered qop "auth": answered with nc and cnonce
    uint32_t nc;      // requests answered with the nonce so far
    int stale_taken;  // the nonce came with stale=true
    int refusal;      // rtsp_auth_refusal of the last challenge read
};

// Why a challenge was not answered (rtsp_auth::refusal after rtsp_auth_challenges).
enum rtsp_auth_refusal {
    RTSP_AUTH_ANSWERED = 0,
    // No challenge this client answers: a scheme it does not know, Digest with qop auth-int
    // alone, an algorithm other than MD5 and SHA-256 (the -sess ones), a Digest without realm
    // or nonce, one whose texts hold control characters (nothing of it could go back).
    RTSP_AUTH_NO_CHALLENGE,
    RTSP_AUTH_REFUSED,         // the credentials sent were refused: the server asked again
    RTSP_AUTH_NO_CREDENTIALS,  // the client has no user name or password
    // A user name or password no Authorization carries: a control character (CR, LF ...), or
    // a colon in the user name of Basic (RFC 7617). A quote or backslash goes escaped.
    RTSP_AUTH_UNSENDABLE,
};
// The reason in words, for the line that says why a 401 was not answered.
const char* rtsp_auth_refusal_text(int refusal);
// True for the refusals of the client's own credentials (none, or none it can send): no
// later attempt with them can be answered, whatever the server does.
inline bool rtsp_auth_credentials_fault(int refusal) {
    return refusal == RTSP_AUTH_NO_CREDENTIALS || refusal == RTSP_AUTH_UNSENDABLE;
}
// True when the challenge taken is Basic: the password goes with every request, Base64 but
// in clear on a plain connection.
inline bool rtsp_auth_basic(const rtsp_auth* auth) { return auth && auth->realm && !auth->nonce; }

// Fills the four texts (heap copies; port "554" when absent). Free with rtsp_url_clear.
// A port that is not 1-65535 in decimal digits (base/port_text.h) fails the parse: RTSP_ERROR,
// nothing kept.
int rtsp_url_parse(const char* url, rtsp_url* out);
void rtsp_url_clear(rtsp_url* url);

rtsp_auth* rtsp_auth_new(const char* user, const char* password);
void rtsp_auth_free(rtsp_auth* auth);
// Reads the challenges of a 401 answer (every WWW-Authenticate field, each challenge by its
// parameters in any order): 0 when the request may be sent again with credentials, -1
// otherwise (no usable challenge, credentials refused, or no credentials; `refusal` says
// which). Digest (MD5 or
// SHA-256, with or without qop "auth") is preferred over Basic wherever it stands, the
// first usable Digest challenge taken. Once credentials were sent a challenge refuses them,
// except a Digest one that says the nonce was stale (stale=true): its nonce is taken, once
// in a row (a stale challenge that answers the one request sent with the last stale nonce
// refuses).
int rtsp_auth_challenge(rtsp_auth* auth, const rtsp_message* response);
// The same over the values of the challenge fields of an answer of any protocol (an HTTP
// answer's WWW-Authenticate values).
int rtsp_auth_challenges(rtsp_auth* auth, const char* const* values, size_t count);
// The Authorization value for a request (a new text, free with my_free); empty when
// nothing can be sent. A Digest answer counts the nonce's use (nc) and draws a new cnonce
// when the challenge offered qop, and echoes its opaque and algorithm.
char* rtsp_auth_header(rtsp_auth* auth, const char* method, const char* uri);

// Starts the crypto library the digests use, if nothing started it yet. A host that ends its
// process with sessions open closes them from an exit handler registered after this call:
// the library's own clean-up at exit, registered here, then runs after that handler.
void rtsp_auth_start();
void md5_hex(const char* text, char out[33]);
// The SHA-256 of a text in lowercase hexadecimal.
void sha256_hex(const char* text, char out[65]);
