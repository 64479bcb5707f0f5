#include "pt_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/log_sink.h"

namespace {

class StderrSink : public base::LogSink {
public:
    void Write(const base::LogRecord& r) override { std::fputs(r.text, stderr); }
};

base::LogOutlet& outlet() {
    static StderrSink stderr_sink;
    static base::LogOutlet out(&stderr_sink);
    return out;
}

}  // namespace

void pt_log(const char* function, int line, const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    outlet().Write(0, function, "ptlib", line, text);
}

void pt_log_set_sink(std::shared_ptr<base::LogSink> sink) { outlet().Install(std::move(sink)); }
