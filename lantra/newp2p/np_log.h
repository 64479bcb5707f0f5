// The newp2p client's log lines pass through a base::LogOutlet: the host's sink when one is
// installed, else nothing. Keys, passwords and device secrets are never logged.
#pragma once

#include <memory>

namespace base {
class LogLimit;
class LogSink;
}  // namespace base

namespace np {

enum LogLevel { kLogError = 1, kLogInfo = 2 };

void log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A line a peer can repeat at will, under `limit`.
void log_limited(base::LogLimit* limit, int level, const char* function, int line,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
// nullptr restores the default (nothing written).
void set_log_sink(std::shared_ptr<base::LogSink> sink);

}  // namespace np

#define NP_LOG(level, ...) np::log(np::level, __func__, __LINE__, __VA_ARGS__)
#define NP_LOG_LIMITED(limit, level, ...) \
    np::log_limited((limit), np::level, __func__, __LINE__, __VA_ARGS__)
