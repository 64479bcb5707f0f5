/*
 * Builds text lines in stack buffers and passes them to one process-wide outlet. Debug lines get a
 * time prefix and are dropped while the enable flag is off; codec errors skip both the flag and
 * the prefix. The rate-limited and byte-describing variants end in the same path as plain debug
 * lines. Both flags are atomics, so threads may set and read them without a lock.
 */
#include "stravik_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> g_enabled{false};
std::atomic<bool> g_dump{false};

constexpr size_t kLine = 1024;
constexpr size_t kDumpBytes = 32;

void write_line(int level, const char* text) {
    stravik_log_outlet().Write(level, "stravik", __FILE__, __LINE__, text);
}

// "Thu Dec 17 08:10:27 2026 " as ctime writes it, without the newline.
size_t time_prefix(char* out, size_t size) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    size_t n = strftime(out, size, "%a %b %e %H:%M:%S %Y ", &local);
    return n;
}

}  // namespace

base::LogOutlet& stravik_log_outlet() {
    // The outlet is built with a pointer to this sink, so the sink is declared first; statics are
    // destroyed in reverse order, which keeps it alive longer than the outlet.
    static base::DiscardSink discard;
    static base::LogOutlet outlet(&discard);
    return outlet;
}

void stravik_log_enable() { g_enabled.store(true); }
bool stravik_log_enabled() { return g_enabled.load(); }
void stravik_log_set_dump(bool on) { g_dump.store(on); }

namespace {

void debug_line(const char* format, va_list args) {
    char line[kLine];
    size_t used = time_prefix(line, sizeof line);
    vsnprintf(line + used, sizeof line - used, format, args);
    write_line(STRAVIK_LOG_DEBUG, line);
}

}  // namespace

void stravik_log(const char* format, ...) {
    if (!g_enabled.load()) return;
    va_list args;
    va_start(args, format);
    debug_line(format, args);
    va_end(args);
}

void stravik_log_limited(base::LogLimit* limit, const char* format, ...) {
    if (!g_enabled.load()) return;
    uint32_t held = 0;
    if (!limit->Allow(&held)) return;
    if (held) stravik_log("%u similar lines held back\n", unsigned(held));
    va_list args;
    va_start(args, format);
    debug_line(format, args);
    va_end(args);
}

void stravik_codec_error(const char* format, ...) {
    char line[kLine];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    write_line(STRAVIK_LOG_CODEC, line);
}

void stravik_log_bytes(const char* tag, const void* data, size_t length) {
    if (!g_enabled.load()) return;
    if (!g_dump.load() || !data) {
        stravik_log("%s %zu bytes\n", tag, length);
        return;
    }
    char hex[kDumpBytes * 2 + 1];
    size_t shown = length < kDumpBytes ? length : kDumpBytes;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Each call writes two digits and a terminator that the next call overwrites, so 32 bytes fill
    // 64 of the 65 characters. With length 0 the loop is skipped and the line after it ends the
    // empty string.
    for (size_t i = 0; i < shown; ++i) snprintf(hex + 2 * i, 3, "%02x", p[i]);
    hex[2 * shown] = 0;
    stravik_log("%s %zu bytes: %s%s\n", tag, length, hex, shown < length ? "..." : "");
}
