/*
 * Sends diagnostics to one process-wide sink and counts the heap blocks handed out and not yet
 * returned. The text helpers that copy do so through my_alloc, so their result belongs to the
 * caller and goes back through my_free, or my_strfreev for a split text. The sink, its level and
 * the block count are atomics, and no lock is taken around them here. A failed allocation is
 * itself reported through the log, at level 1.
 */
#include "rtsp_util.h"

#include "base/log_limit.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<rtsp_log_sink> g_sink{nullptr};
std::atomic<long> g_live_blocks{0};
std::atomic<int> g_max_level{0};

void mem_error(const char* fn, int line, size_t size) {
    rtsp_log(1, "<mem_error> %s[%d]:malloc mem(size = %d) failed", fn, line,
             static_cast<int>(size));
}

}  // namespace

// The level is stored before the sink, so a thread that sees a new sink also sees the level meant
// for it. A null sink brings the level to 0.
void rtsp_log_set_sink(rtsp_log_sink sink, int max_level) {
    g_max_level = sink ? max_level : 0;
    g_sink = sink;
}

namespace {

void rtsp_log_v(rtsp_log_sink sink, int level, const char* fmt, va_list ap) {
    // A longer line is cut to 511 characters; vsnprintf still ends it with a zero.
    char line[512];
    vsnprintf(line, sizeof line, fmt, ap);
    sink(level, line);
}

}  // namespace

void rtsp_log(int level, const char* fmt, ...) {
    // Loaded once, so the pointer tested for null is the one called even when another thread
    // replaces the sink in between.
    rtsp_log_sink sink = g_sink.load();
    if (!sink || level > g_max_level.load()) return;
    va_list ap;
    va_start(ap, fmt);
    rtsp_log_v(sink, level, fmt, ap);
    va_end(ap);
}

void rtsp_log_limited(base::LogLimit* limit, int level, const char* fmt, ...) {
    rtsp_log_sink sink = g_sink.load();
    if (!sink || level > g_max_level.load()) return;
    uint32_t held = 0;
    // Asked only after the sink and level tests, so a line that would be dropped anyway uses up
    // nothing of the limit.
    if (!limit->Allow(&held)) return;
    if (held) rtsp_log(level, base::LogLimit::kHeldFormat, unsigned(held));
    va_list ap;
    va_start(ap, fmt);
    rtsp_log_v(sink, level, fmt, ap);
    va_end(ap);
}

void* my_alloc(size_t size) {
    // malloc(0) may return null, which would look like an exhausted heap, so one byte is requested
    // instead.
    void* p = malloc(size ? size : 1);
    if (!p) {
        mem_error("my_alloc", 31, size);
        // The process ends here: its last line stays visible without a sink too.
        std::fprintf(stderr, "<mem_error> my_alloc: malloc mem(size = %zu) failed\n", size);
        exit(1);
    }
    g_live_blocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* my_try_alloc(size_t size) {
    void* p = malloc(size ? size : 1);
    if (p)
        g_live_blocks.fetch_add(1, std::memory_order_relaxed);
    else
        mem_error("my_try_alloc", 18, size);
    return p;
}

void my_free(void* block) {
    if (!block) return;
    g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
    free(block);
}

long my_alloc_live() { return g_live_blocks.load(std::memory_order_relaxed); }

char* my_strdup(const char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    return static_cast<char*>(memcpy(my_alloc(n), text, n));
}

char* my_strndup(const char* text, size_t n) {
    if (!text) return nullptr;
    char* out = static_cast<char*>(my_alloc(n + 1));
    // The block is n + 1 zeroed bytes and strncpy writes at most n, so the copy ends with a zero
    // even when text is longer.
    memset(out, 0, n + 1);
    strncpy(out, text, n);
    return out;
}

void* my_memdup(const void* data, size_t size) {
    if (!data) return nullptr;
    return memcpy(my_alloc(size), data, size);
}

char* my_strchomp(char* text) {
    if (!text) return nullptr;
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
    return text;
}

// Splitting "a,b,c" at "," with max_tokens 2 gives "a" and "b,c": the last piece takes the rest,
// delimiters included. Without a limit "a,,b" gives an empty middle piece, and an empty text gives
// an array holding only the closing null.
char** my_strsplit(const char* text, const char* delimiter, int max_tokens) {
    if (!text || !delimiter || !*delimiter) return nullptr;
    if (max_tokens < 1) max_tokens = 0x7fffffff;
    size_t dlen = strlen(delimiter);
    // Count first so the array is allocated once.
    size_t pieces = 0;
    if (*text) {
        pieces = 1;
        for (const char* s = text; pieces < static_cast<size_t>(max_tokens);) {
            const char* hit = strstr(s, delimiter);
            if (!hit) break;
            ++pieces;
            s = hit + dlen;
        }
    }
    char** out = static_cast<char**>(my_alloc((pieces + 1) * sizeof(char*)));
    const char* s = text;
    for (size_t i = 0; i < pieces; ++i) {
        const char* hit = (i + 1 < pieces) ? strstr(s, delimiter) : nullptr;
        if (hit) {
            out[i] = my_strndup(s, static_cast<size_t>(hit - s));
            s = hit + dlen;
        } else {
            out[i] = my_strdup(s);
        }
    }
    out[pieces] = nullptr;
    return out;
}

void my_strfreev(char** array) {
    if (!array) return;
    for (char** p = array; *p; ++p) my_free(*p);
    my_free(array);
}

char* my_strdown(const char* text, int length) {
    if (!text) return nullptr;
    char* out = length < 0 ? my_strdup(text) : my_strndup(text, static_cast<size_t>(length));
    for (char* p = out; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return out;
}

bool my_str_has_prefix(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char* last_slash(const char* text) { return text ? strrchr(text, '/') : nullptr; }

// A character that is no hex digit gives 0, the same as '0', so a caller cannot detect it from the
// result.
int hex_to_int(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

void util_dump_mem(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t off = 0; p && off < size; off += 16) {
        char hex[49] = {0};
        char chars[17] = {0};
        size_t n = size - off < 16 ? size - off : 16;
        for (size_t i = 0; i < n; ++i) {
            // Three characters and a zero per byte: the next byte overwrites that zero, and the
            // sixteenth leaves it at hex[48], the last element.
            snprintf(hex + i * 3, 4, "%02x ", p[off + i]);
            chars[i] = isprint(p[off + i]) ? static_cast<char>(p[off + i]) : '.';
        }
        rtsp_log(4, "%08x (%p): %-48.48s %-16.16s", static_cast<unsigned>(off),
                 static_cast<const void*>(p + off), hex, chars);
    }
}
