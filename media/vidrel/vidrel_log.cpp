#include "vidrel_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vidrel {

namespace {
std::mutex g_mutex;
LogSink g_sink;
}  // namespace

void write_log(const char* function, int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink)
        g_sink(function, text);
    else
        std::fprintf(stderr, "[vidrel] %s(%d): %s\n", function, line, text);
}

void set_log_sink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

}  // namespace vidrel
