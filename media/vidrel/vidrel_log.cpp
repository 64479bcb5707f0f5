#include "vidrel_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/log_sink.h"
#include "log/log_tool.h"
#include "textconv/text_convert.h"

namespace vidrel {

namespace {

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

// Without a sink of the host's, lines go to the logging library's file.
class DebugLogSink : public base::LogSink {
public:
    void Write(const base::LogRecord& r) override {
        LogTool::WriteLog(0, 4, widen(r.function).c_str(), r.line, L"%ls", widen(r.text).c_str());
    }
};

base::LogOutlet& outlet() {
    static DebugLogSink file;
    static base::LogOutlet out(&file);
    return out;
}

}  // namespace

void write_log(const char* function, int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    outlet().Write(4, function, __FILE__, line, text);
}

void set_log_sink(LogSink sink) {
    if (!sink) {
        outlet().Install(nullptr);
        return;
    }
    outlet().Install(base::make_log_sink(
        [sink = std::move(sink)](const base::LogRecord& r) { sink(r.function, r.text); }));
}

}  // namespace vidrel
