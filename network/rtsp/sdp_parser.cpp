/*
 * Fills an sdp_message from session description text, one "x=value" line at a time. The entry
 * point cuts the text into lines and hands them to a dispatcher, which stores the values through
 * the helpers of sdp_message.h. A small context carries the level from line to line: values belong
 * to the session until the first m= line, after which i=, c=, b= and a= lines go to the newest
 * media. Missing numbers read as 0 instead of failing the parse.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rtsp_util.h"
#include "sdp_message.h"

namespace {

constexpr size_t kLineMax = 16384;
constexpr size_t kTokenMax = 8192;

// media is NULL while level is 0 and points at the newest entry of msg->medias while level is 1.
// parse_media sets both together, and the other cases dereference media on the strength of level
// alone.
struct sdp_context {
    int level;  // 0 session, 1 media
    sdp_message* msg;
    sdp_media* media;
};

// isspace is undefined for negative values, which a plain char can hold for bytes above 0x7F,
// hence the cast.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Next white-space delimited token, at most size - 1 characters kept.
std::string read_string(const char** p, size_t size = kTokenMax) {
    const char* s = *p;
    while (*s && is_space(*s)) ++s;
    const char* start = s;
    while (*s && !is_space(*s)) ++s;
    *p = s;
    // The cursor has already passed the whole token, so characters over the limit are dropped and
    // do not turn up as the next token.
    return std::string(start, std::min(static_cast<size_t>(s - start), size - 1));
}

// Text after leading white space up to the delimiter (not consumed).
std::string read_string_del(const char** p, char del) {
    const char* s = *p;
    while (*s && is_space(*s)) ++s;
    const char* start = s;
    while (*s && *s != del) ++s;
    *p = s;
    return std::string(start, std::min(static_cast<size_t>(s - start), kTokenMax - 1));
}

// Reads leading digits and stops at the first other character; text without digits gives 0.
uint32_t to_u32(const std::string& s) {
    return static_cast<uint32_t>(strtoul(s.c_str(), nullptr, 10));
}

void parse_connection(sdp_context* ctx, const char* line) {
    std::string copy(line);
    for (char& c : copy)
        if (c == '/') c = ' ';
    const char* p = copy.c_str();
    std::string nettype = read_string(&p);
    std::string addrtype = read_string(&p);
    std::string address = read_string(&p);
    // Only IP4 has a ttl field, so in "IN IP6 FF15::101/3" the 3 is left for the count.
    uint32_t ttl = addrtype == "IP4" ? to_u32(read_string(&p)) : 0;
    uint32_t count = to_u32(read_string(&p));
    if (ctx->level == 1)
        sdp_media_add_connection(ctx->media, nettype.c_str(), addrtype.c_str(), address.c_str(),
                                 ttl, count);
    else
        sdp_message_set_connection(ctx->msg, nettype.c_str(), addrtype.c_str(), address.c_str(),
                                   ttl, count);
}

bool parse_media(sdp_context* ctx, const char* line) {
    sdp_media* m = sdp_message_add_media_check(ctx->msg);
    if (!m) return false;
    // The slot is counted here, by the caller; until then loops over medias.array_len do not reach
    // it.
    ++ctx->msg->medias.array_len;
    ctx->level = 1;
    ctx->media = m;
    const char* p = line;
    sdp_read_string(&m->media, read_string(&p).c_str());
    std::string port = read_string(&p);
    // "49170/2" gives port 49170 and num_ports 2. Without a slash num_ports becomes 0xFFFFFFFF,
    // which the writer reads as -1 and leaves out.
    size_t slash = port.rfind('/');
    if (slash != std::string::npos) {
        m->port = to_u32(port.substr(0, slash));
        m->num_ports = to_u32(port.substr(slash + 1));
    } else {
        m->port = to_u32(port);
        m->num_ports = static_cast<uint32_t>(-1);
    }
    sdp_read_string(&m->proto, read_string(&p).c_str());
    do {
        sdp_media_add_format(m, read_string(&p).c_str());
    } while (*p);
    return true;
}

bool sdp_parse_line(sdp_context* ctx, char type, const char* line) {
    sdp_message* msg = ctx->msg;
    const bool media = ctx->level == 1;
    const char* p = line;
    switch (type) {
        case 'v':
            sdp_read_string(&msg->version, line);
            break;
        case 'o': {
            std::string f[6];
            for (auto& s : f) s = read_string(&p);
            sdp_message_set_origin(msg, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(),
                                   f[4].c_str(), f[5].c_str());
            break;
        }
        case 's':
            sdp_read_string(&msg->session_name, line);
            break;
        case 'i':
            sdp_read_string(media ? &ctx->media->information : &msg->information, line);
            break;
        case 'u':
            sdp_read_string(&msg->uri, line);
            break;
        case 'e':
            sdp_add_string(&msg->emails, line);
            break;
        case 'p':
            sdp_add_string(&msg->phones, line);
            break;
        case 'c':
            parse_connection(ctx, line);
            break;
        case 'b': {
            std::string bwtype = read_string_del(&p, ':');
            if (*p == ':') ++p;
            uint32_t bw = to_u32(read_string(&p, kLineMax));
            sdp_add_bandwidth(media ? &ctx->media->bandwidths : &msg->bandwidths, bwtype.c_str(),
                              bw);
            break;
        }
        case 'a': {
            // "rtpmap:96 H264/90000" splits at its first colon only, so later colons stay in the
            // value. A flag such as "recvonly" has no colon and becomes the key as a whole.
            std::string key = read_string_del(&p, ':');
            const char* value = *p == ':' ? p + 1 : "";
            sdp_add_attribute(media ? &ctx->media->attributes : &msg->attributes, key.c_str(),
                              value);
            break;
        }
        case 'm':
            return parse_media(ctx, line);
        default:
            break;
    }
    return true;
}

}  // namespace

// Lists in msg are appended to, not cleared first. Returns -1 only for a NULL or empty argument.
int sdp_message_parse_buffer(const char* text, uint32_t size, sdp_message* msg) {
    if (!msg || !text || size == 0) return -1;
    sdp_context ctx{0, msg, nullptr};
    const char* p = text;
    const char* end = text + size;
    // The text ends at its first zero byte or after size bytes.
    const char* zero = static_cast<const char*>(memchr(text, '\0', size));
    if (zero) end = zero;
    std::string line;
    line.reserve(256);
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p >= end) return 0;
        char type = *p++;
        // A line whose second character is not '=' is skipped up to its line feed.
        if (p < end && *p == '=') {
            ++p;
            const char* start = p;
            while (p < end && *p != '\r' && *p != '\n') ++p;
            // The copy gives the helpers the terminating zero they scan for. A longer line keeps
            // its first 16383 bytes, and the loop below skips the rest.
            line.assign(start, std::min(static_cast<size_t>(p - start), kLineMax - 1));
            sdp_parse_line(&ctx, type, line.c_str());
        }
        while (p < end && *p != '\n') ++p;
        if (p < end) ++p;
    }
}
