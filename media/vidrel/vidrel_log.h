// Error lines of the player library: module 0, level 4, through the logging
// library's wide-character WriteLog ("debug.log"); tests may catch them.
#pragma once

#include <functional>
#include <string>

namespace vidrel {

void write_log(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

using LogSink = std::function<void(const std::string& function, const std::string& message)>;
// Replaces the log file as the destination; an empty sink restores it. The
// lines pass through the library's base::LogOutlet: the sink runs outside
// every lock of the library.
void set_log_sink(LogSink sink);

}  // namespace vidrel

#define VIDREL_LOG(function, ...) ::vidrel::write_log(function, __LINE__, __VA_ARGS__)
