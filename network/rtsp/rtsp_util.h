// Memory and text helpers shared by the RTSP and SDP message code.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Log sink of the RTSP library: every diagnostic goes through it, never to stdout or
// stderr. Levels: 1 error, 2 warning, 3 information, 4 debug. Without a sink (the default)
// lines are dropped. The sink may be called on any thread, never under a library lock it
// could need; it must not call back into this library.
using rtsp_log_sink = void (*)(int level, const char* line);
void rtsp_log_set_sink(rtsp_log_sink sink, int max_level);
void rtsp_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
namespace base {
class LogLimit;
}
// A line a peer can repeat at will (a bad packet, a stray answer): at most a burst per
// window of its source's limit; the next line written says how many were held back.
void rtsp_log_limited(base::LogLimit* limit, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Ownership: every block of this library comes from my_alloc or my_try_alloc (the
// text helpers below use them) and goes back through my_free, nothing else; so does a
// block handed to the library to keep (a message body, a block to write) and a block
// it hands out (an Authorization value, a stolen body, a split text).
//
// Ends the process when the heap is exhausted; never returns NULL.
void* my_alloc(size_t size);
// For sizes chosen by a peer: NULL (with a diagnostic) instead of ending the process.
void* my_try_alloc(size_t size);
void my_free(void* block);
// Blocks allocated and not yet given back (tests: a path that releases what it took
// leaves it where it was).
long my_alloc_live();

char* my_strdup(const char* text);
char* my_strndup(const char* text, size_t n);
void* my_memdup(const void* data, size_t size);
char* my_strchomp(char* text);
char** my_strsplit(const char* text, const char* delimiter, int max_tokens);
void my_strfreev(char** array);
char* my_strdown(const char* text, int length);
bool my_str_has_prefix(const char* text, const char* prefix);
const char* last_slash(const char* text);
int hex_to_int(char c);
void util_dump_mem(const void* data, size_t size);

// Bounded appender: once a piece does not fit, nothing more is written.
struct text_out {
    char* buf;
    int size;
    int len = 0;
    bool cut = false;

    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (cut) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf + len, static_cast<size_t>(size - len), fmt, ap);
        va_end(ap);
        if (n < 0 || n >= size - len) {
            cut = true;
            return;
        }
        len += n;
    }
    void bytes(const void* data, int n) {
        if (cut) return;
        if (n >= size - len) {
            cut = true;
            return;
        }
        memcpy(buf + len, data, static_cast<size_t>(n));
        len += n;
        buf[len] = '\0';
    }
    int finish() {
        if (cut) {
            buf[size - 1] = '\0';
            return size;
        }
        buf[len] = '\0';
        return len;
    }
};
