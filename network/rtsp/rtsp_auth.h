// URL parsing, Digest/Basic credentials and the MD5 helper of the RTSP client.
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

struct rtsp_auth {
    char* user;
    char* password;
    int ha1_given;
    char* realm;
    char* nonce;  // NULL for Basic
};

// Fills the four texts (heap copies; port "554" when absent). Free with rtsp_url_clear.
// A port that is not 1-65535 in decimal digits (base/port_text.h) fails the parse: RTSP_ERROR,
// nothing kept.
int rtsp_url_parse(const char* url, rtsp_url* out);
void rtsp_url_clear(rtsp_url* url);

rtsp_auth* rtsp_auth_new(const char* user, const char* password);
void rtsp_auth_free(rtsp_auth* auth);
// Reads the challenge of a 401 answer: 0 when the request may be re-sent with
// credentials, -1 otherwise (no usable challenge, credentials already refused, or no
// credentials). A Digest challenge is preferred over Basic wherever it stands.
int rtsp_auth_challenge(rtsp_auth* auth, const rtsp_message* response);
// The Authorization value for a request (a new text, free with my_free); empty when
// nothing can be sent.
char* rtsp_auth_header(const rtsp_auth* auth, const char* method, const char* uri);

// Starts the crypto library the digests use, if nothing started it yet. A host that ends its
// process with sessions open closes them from an exit handler registered after this call:
// the library's own clean-up at exit, registered here, then runs after that handler.
void rtsp_auth_start();
void md5_hex(const char* text, char out[33]);
