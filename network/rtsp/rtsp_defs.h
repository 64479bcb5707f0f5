// RTSP vocabulary: method flags, header-field ids, status and version texts.
#pragma once

#include <cstdint>

// The error vocabulary of the whole RTSP library (messages, reader, watch, sessions, port
// pool, SDP): every function that fails returns one of these, never another number.
enum {
    RTSP_OK = 0,
    RTSP_ERROR = -1,
    RTSP_EINVAL = -2,
    RTSP_EINTR = -3,
    RTSP_ENOTIMPL = -6,
    RTSP_ESYS = -7,
    RTSP_EPARSE = -8,
    RTSP_EEOF = -11,
};

enum rtsp_method : uint32_t {
    RTSP_INVALID = 0,
    RTSP_DESCRIBE = 1 << 0,
    RTSP_ANNOUNCE = 1 << 1,
    RTSP_GET_PARAMETER = 1 << 2,
    RTSP_OPTIONS = 1 << 3,
    RTSP_PAUSE = 1 << 4,
    RTSP_PLAY = 1 << 5,
    RTSP_RECORD = 1 << 6,
    RTSP_REDIRECT = 1 << 7,
    RTSP_SETUP = 1 << 8,
    RTSP_SET_PARAMETER = 1 << 9,
    RTSP_TEARDOWN = 1 << 10,
    RTSP_GET = 1 << 11,
    RTSP_POST = 1 << 12,
};

// Header-field ids; the order is the lookup table's order.
enum rtsp_header_field : uint32_t {
    RTSP_HDR_INVALID = 0,
    RTSP_HDR_ACCEPT,
    RTSP_HDR_ACCEPT_ENCODING,
    RTSP_HDR_ACCEPT_LANGUAGE,
    RTSP_HDR_ALLOW,
    RTSP_HDR_AUTHORIZATION,
    RTSP_HDR_BANDWIDTH,
    RTSP_HDR_BLOCKSIZE,
    RTSP_HDR_CACHE_CONTROL,
    RTSP_HDR_CONFERENCE,
    RTSP_HDR_CONNECTION,
    RTSP_HDR_CONTENT_BASE,
    RTSP_HDR_CONTENT_ENCODING,
    RTSP_HDR_CONTENT_LANGUAGE,
    RTSP_HDR_CONTENT_LENGTH,
    RTSP_HDR_CONTENT_LOCATION,
    RTSP_HDR_CONTENT_TYPE,
    RTSP_HDR_CSEQ,
    RTSP_HDR_DATE,
    RTSP_HDR_EXPIRES,
    RTSP_HDR_FROM,
    RTSP_HDR_IF_MODIFIED_SINCE,
    RTSP_HDR_LAST_MODIFIED,
    RTSP_HDR_PROXY_AUTHENTICATE,
    RTSP_HDR_PROXY_REQUIRE,
    RTSP_HDR_PUBLIC,
    RTSP_HDR_RANGE,
    RTSP_HDR_REFERER,
    RTSP_HDR_REQUIRE,
    RTSP_HDR_RETRY_AFTER,
    RTSP_HDR_RTP_INFO,
    RTSP_HDR_SCALE,
    RTSP_HDR_SESSION,
    RTSP_HDR_SERVER,
    RTSP_HDR_SPEED,
    RTSP_HDR_TRANSPORT,
    RTSP_HDR_UNSUPPORTED,
    RTSP_HDR_USER_AGENT,
    RTSP_HDR_VIA,
    RTSP_HDR_WWW_AUTHENTICATE,
    RTSP_HDR_LOCATION,
    RTSP_HDR_ETAG,
    RTSP_HDR_IF_MATCH,
    RTSP_HDR_TIMESTAMP,
    RTSP_HDR_AUTHENTICATION_INFO,
    RTSP_HDR_HOST,
    RTSP_HDR_PRAGMA,
    RTSP_HDR_X_SERVER_IP_ADDRESS,
    RTSP_HDR_X_SESSIONCOOKIE,
    RTSP_HDR_LAST = RTSP_HDR_X_SESSIONCOOKIE,
};

enum : uint32_t { RTSP_VERSION_INVALID = 0, RTSP_VERSION_1_0 = 0x10, RTSP_VERSION_1_1 = 0x11 };

const char* rtsp_method_as_text(uint32_t method);
uint32_t rtsp_find_method(const char* name);
const char* rtsp_header_as_text(uint32_t field);
uint32_t rtsp_find_header_field(const char* name);
bool rtsp_header_allow_multiple(uint32_t field);
const char* rtsp_status_as_text(uint32_t code);
const char* rtsp_version_as_text(uint32_t version);

// A counted text: a 132-byte block whose first word holds its size; callers see the
// text 4 bytes in. Free with rtsp_counted_text_free.
char* rtsp_options_as_text(uint32_t methods);
void* rtsp_counted_text_new();
void* rtsp_counted_text_block(char* text);
void rtsp_counted_text_free(char* text);
