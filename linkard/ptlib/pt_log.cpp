/*
 * Formats each log line on the stack and passes it to one process-wide outlet.
 */
#include "pt_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/log_sink.h"

namespace {

base::LogOutlet& outlet() {
    // Constructed before the outlet that points to it, and so destroyed after it.
    static base::FatalToStderrSink fatal_sink(PT_LOG_FATAL);
    static base::LogOutlet out(&fatal_sink);
    return out;
}

}  // namespace

void pt_log(int level, const char* function, int line, const char* format, ...) {
    // Longer texts are cut to 511 characters.
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    outlet().Write(level, function, "ptlib", line, text);
}

void pt_log_set_sink(std::shared_ptr<base::LogSink> sink) { outlet().Install(std::move(sink)); }
