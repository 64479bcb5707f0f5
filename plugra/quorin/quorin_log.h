// Quorin's log lines pass through a base::LogOutlet: the host's sink when one is installed,
// else nothing. Passwords are never logged.
#pragma once

#include <memory>

namespace base {
class LogSink;
}

enum QuorinLogLevel { kQuorinError = 1, kQuorinInfo = 2, kQuorinDebug = 3 };

void quorin_log(int level, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Lines of a level above this one are dropped.
void quorin_set_log_level(int level);
// nullptr restores the default (nothing written).
void quorin_set_log_sink(std::shared_ptr<base::LogSink> sink);

#define QUORIN_LOG(level, ...) quorin_log(level, __func__, __LINE__, __VA_ARGS__)
