#include "vidrel_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "log_tool.h"
#include "text_convert.h"

namespace vidrel {

namespace {
std::mutex g_mutex;
LogSink g_sink;

std::wstring widen(const char* text) {
    try {
        return Utf8ToWide(text);
    } catch (...) {
        // Never lose a line to a bad byte: keep the ASCII part.
        std::wstring out;
        for (const char* p = text; *p; ++p) out += (*p & 0x80) ? L'?' : wchar_t(*p);
        return out;
    }
}
}  // namespace

void write_log(const char* function, int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_sink) {
            g_sink(function, text);
            return;
        }
    }
    LogTool::WriteLog(0, 4, widen(function).c_str(), line, L"%ls", widen(text).c_str());
}

void set_log_sink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

}  // namespace vidrel
