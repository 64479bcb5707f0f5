// The message core's log lines ("<QivPtLib> ..."). They pass through a
// base::LogOutlet: the host's sink when one is installed, else the default,
// which drops every line but a fatal one; a fatal line (the process ends right
// after it) goes to the standard error stream so the cause stays visible.
// The sink runs outside every lock of the library.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

// Record levels.
#define PT_LOG_FATAL 0  // the process ends next
#define PT_LOG_ERROR 1  // a message the core could not decode or encode

void pt_log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// nullptr restores the default.
void pt_log_set_sink(std::shared_ptr<base::LogSink> sink);

#define PT_LOG(...) pt_log(PT_LOG_ERROR, __func__, __LINE__, __VA_ARGS__)
