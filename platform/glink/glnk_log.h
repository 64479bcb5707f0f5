// The Glink layer's log lines pass through a base::LogOutlet: the host's sink when one is
// installed, else nothing. Secrets (the service settings, passwords) are never logged.
#pragma once

#include <memory>

namespace base {
class LogLimit;
class LogSink;
}  // namespace base

namespace glnk {

enum LogLevel { kLogError = 1, kLogInfo = 2 };

void log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A line a peer can repeat at will, under `limit`.
void log_limited(base::LogLimit* limit, int level, const char* function, int line,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
// nullptr restores the default (nothing written).
void set_log_sink(std::shared_ptr<base::LogSink> sink);

}  // namespace glnk

#define GLNK_LOG(level, ...) glnk::log(glnk::level, __func__, __LINE__, __VA_ARGS__)
#define GLNK_LOG_LIMITED(limit, level, ...) \
    glnk::log_limited((limit), glnk::level, __func__, __LINE__, __VA_ARGS__)
