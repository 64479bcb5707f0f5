// Error lines of the player library (module 0, level 4). They go to standard
// error until the shared logging library takes them; tests may catch them.
#pragma once

#include <functional>
#include <string>

namespace vidrel {

void write_log(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

using LogSink = std::function<void(const std::string& function, const std::string& message)>;
// Replaces standard error as the destination; an empty sink restores it.
void set_log_sink(LogSink sink);

}  // namespace vidrel

#define VIDREL_LOG(function, ...) ::vidrel::write_log(function, __LINE__, __VA_ARGS__)
