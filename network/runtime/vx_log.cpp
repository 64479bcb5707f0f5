/*
 * Filters log lines by level and passes what remains to one process-wide outlet. The level is
 * atomic and can change while other threads log; the outlet is built on first use and starts with
 * the default sink. Setting a hook or a sink installs it in that same outlet.
 */
#include "vx_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "base/log_sink.h"

namespace {

std::atomic<int> g_log_level{VX_LOG_DEFAULT_LEVEL};

base::LogOutlet& log_outlet() {
    // Without a hook only a fatal line is written: the process ends right after it.
    static base::FatalToStderrSink fatal_sink(VX_LOG_FATAL);
    static base::LogOutlet outlet(&fatal_sink);
    return outlet;
}

}  // namespace

int vcx_log_level() { return g_log_level.load(); }

void vcx_log_set(int level, vcx_log_hook hook) {
    g_log_level = level;
    log_outlet().Install(base::make_text_sink(hook));
}

void vx_log_set_sink(std::shared_ptr<base::LogSink> sink) { log_outlet().Install(std::move(sink)); }

void vx_log_text(int level, const char* function, const char* file, int line, const char* text) {
    // The separate fatal test lets level 0 through even when a negative level is set.
    if (level != VX_LOG_FATAL && level > g_log_level.load()) return;
    log_outlet().Write(level, function, file, line, text);
}

void vx_log_printf(int level, const char* function, const char* file, int line, const char* format,
                   ...) {
    if (level != VX_LOG_FATAL && level > g_log_level.load()) return;
    // Longer text is cut to 1023 characters plus the terminator.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    log_outlet().Write(level, function, file, line, text);
}
