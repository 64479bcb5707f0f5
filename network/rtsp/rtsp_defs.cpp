/*
 * Turns RTSP protocol numbers into texts and, for methods and header fields, names back into
 * numbers, ignoring case. Methods are bits whose place is the index into their table, and header
 * fields are table indexes plus one, so 0 means unknown for both and table order is part of the
 * numbering. A second group of functions makes and frees counted texts, heap blocks whose size
 * stands in the four bytes before the text. The list of supported methods is built in such a
 * block.
 */
#include "rtsp_defs.h"

#include <strings.h>

#include <cstring>

#include "rtsp_util.h"

namespace {

// The index is the method's bit number: DESCRIBE is 1, ANNOUNCE 2, GET_PARAMETER 4. Moving a row
// changes these values, and the two lookups below carry the table's length as a literal 13.
const char* const kMethods[] = {"DESCRIBE", "ANNOUNCE", "GET_PARAMETER", "OPTIONS", "PAUSE",
                                "PLAY",     "RECORD",   "REDIRECT",      "SETUP",   "SET_PARAMETER",
                                "TEARDOWN", "GET",      "POST"};

struct header_row {
    const char* name;
    bool multiple;
};

// The row index plus one is the field number, so Accept is 1 and Allow is 4; rows must stay in the
// order of the RTSP_HDR_ constants.
const header_row kHeaders[RTSP_HDR_LAST] = {
    {"Accept", true},
    {"Accept-Encoding", true},
    {"Accept-Language", true},
    {"Allow", true},
    {"Authorization", false},
    {"Bandwidth", false},
    {"Blocksize", false},
    {"Cache-Control", true},
    {"Conference", false},
    {"Connection", true},
    {"Content-Base", false},
    {"Content-Encoding", true},
    {"Content-Language", true},
    {"Content-Length", false},
    {"Content-Location", false},
    {"Content-Type", false},
    {"CSeq", false},
    {"Date", false},
    {"Expires", false},
    {"From", false},
    {"If-Modified-Since", false},
    {"Last-Modified", false},
    {"Proxy-Authenticate", true},
    {"Proxy-Require", true},
    {"Public", true},
    {"Range", false},
    {"Referer", false},
    {"Require", true},
    {"Retry-After", false},
    {"RTP-Info", true},
    {"Scale", false},
    {"Session", false},
    {"Server", false},
    {"Speed", false},
    {"Transport", true},
    {"Unsupported", false},
    {"User-Agent", false},
    {"Via", true},
    {"WWW-Authenticate", true},
    {"Location", false},
    {"ETag", false},
    {"If-Match", true},
    {"Timestamp", false},
    {"Authentication-Info", false},
    {"Host", false},
    {"Pragma", true},
    {"X-Server-IP-Address", false},
    {"X-Sessioncookie", false},
};

struct status_row {
    uint16_t code;
    const char* text;
};

const status_row kStatus[] = {
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {250, "Low on Storage Space"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Move Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {451, "Parameter Not Understood"},
    {452, "Conference Not Found"},
    {453, "Not Enough Bandwidth"},
    {454, "Session Not Found"},
    {455, "Method Not Valid in This State"},
    {456, "Header Field Not Valid for Resource"},
    {457, "Invalid Range"},
    {458, "Parameter Is Read-Only"},
    {459, "Aggregate operation not allowed"},
    {460, "Only aggregate operation allowed"},
    {461, "Unsupported transport"},
    {462, "Destination unreachable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "RTSP Version not supported"},
    {551, "Option not supported"},
};

// Order in which an option list names the methods.
const uint32_t kOptionOrder[] = {RTSP_OPTIONS,       RTSP_DESCRIBE,      RTSP_ANNOUNCE, RTSP_PAUSE,
                                 RTSP_PLAY,          RTSP_RECORD,        RTSP_REDIRECT, RTSP_SETUP,
                                 RTSP_GET_PARAMETER, RTSP_SET_PARAMETER, RTSP_TEARDOWN};

// Four bytes of size plus 128 bytes of text, terminator included.
constexpr uint32_t kCountedBlock = 132;

}  // namespace

const char* rtsp_method_as_text(uint32_t method) {
    if (method == 0) return nullptr;
    // The lowest set bit decides, so 6 gives ANNOUNCE; zero is turned away first because
    // __builtin_ctz is undefined for it.
    int bit = __builtin_ctz(method);
    return bit < 13 ? kMethods[bit] : nullptr;
}

uint32_t rtsp_find_method(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < 13; ++i)
        if (strcasecmp(kMethods[i], name) == 0) return 1u << i;
    return 0;
}

const char* rtsp_header_as_text(uint32_t field) {
    // Field 0 would wrap to an index far outside the table; RTSP_HDR_LAST itself is valid because
    // numbering starts at 1.
    if (field == 0 || field > RTSP_HDR_LAST) return nullptr;
    return kHeaders[field - 1].name;
}

uint32_t rtsp_find_header_field(const char* name) {
    if (!name) return 0;
    for (uint32_t i = 0; i < RTSP_HDR_LAST; ++i)
        if (strcasecmp(kHeaders[i].name, name) == 0) return i + 1;
    return 0;
}

bool rtsp_header_allow_multiple(uint32_t field) {
    if (field == 0 || field > RTSP_HDR_LAST) return false;
    return kHeaders[field - 1].multiple;
}

const char* rtsp_status_as_text(uint32_t code) {
    for (const auto& row : kStatus)
        if (row.code == code) return row.text;
    // A code without a row gets this fixed text, so the result is never null.
    return "Unknown Method";
}

const char* rtsp_version_as_text(uint32_t version) {
    if (version == RTSP_VERSION_1_0) return "1.0";
    if (version == RTSP_VERSION_1_1) return "1.1";
    return "0.0";
}

// Returns the start of the block, not of the text: the text begins four bytes in and is empty at
// first because the block is zeroed.
void* rtsp_counted_text_new() {
    void* block = my_alloc(kCountedBlock);
    memset(block, 0, kCountedBlock);
    *static_cast<uint32_t*>(block) = kCountedBlock;
    return block;
}

// Meant for a text that sits four bytes into its block; another pointer would lead outside its
// allocation.
void* rtsp_counted_text_block(char* text) { return text ? text - 4 : nullptr; }

// Such a text must be freed through this call, since the allocated address is four bytes before
// it.
void rtsp_counted_text_free(char* text) { my_free(rtsp_counted_text_block(text)); }

// The caller owns the result and frees it with rtsp_counted_text_free. Methods missing from
// kOptionOrder are left out. With all eleven names the text takes 107 characters before trimming,
// which fits the 128 bytes; strcat does not check, so longer tables need this sum done again.
char* rtsp_options_as_text(uint32_t methods) {
    char* text = static_cast<char*>(rtsp_counted_text_new()) + 4;
    for (uint32_t m : kOptionOrder) {
        if (!(methods & m)) continue;
        strcat(text, rtsp_method_as_text(m));
        strcat(text, ", ");
    }
    size_t n = strlen(text);
    // A comma and a blank follow each name: OPTIONS and PLAY give 15 characters with the last
    // comma at 13, and the two bytes from there are cleared. With no method listed the text stays
    // empty.
    if (n > 1) {
        char* comma = strrchr(text, ',');
        if (comma) memset(comma, 0, static_cast<size_t>(text + n - comma));
    }
    return text;
}
