// The message core's log lines ("<QivPtLib> ..."). They pass through a
// base::LogOutlet: the host's sink when one is installed, else the standard
// error stream. The sink runs outside every lock of the library.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

void pt_log(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// nullptr restores the standard error stream.
void pt_log_set_sink(std::shared_ptr<base::LogSink> sink);

#define PT_LOG(...) pt_log(__func__, __LINE__, __VA_ARGS__)
