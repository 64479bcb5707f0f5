// The library's log: every line goes through one base::LogOutlet. The host's hook
// (ZoltSetLogHook) takes it when installed; otherwise the file named at ZoltInit under
// the "LogDir" setting, otherwise nowhere. Never the host's standard streams.
#pragma once

#include <cstdarg>
#include <string>

#include "base/log_limit.h"

namespace brisel {

// One line, printf-style, cut to 4095 bytes.
void vx_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A line a peer can repeat at will (a bad frame, a stray answer), under its source's limit.
void vx_log_limited(base::LogLimit* limit, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Opens (or closes with an empty name) the log file "<dir>/<name>.log", moved aside to a
// time-stamped name once it passes `size_limit` bytes (the newest four moved files stay);
// `dir` may be empty.
void vx_log_open(const std::string& dir, const std::string& name, long size_limit);
// Writes the closing line and closes the file.
void vx_log_close();
void vx_log_set_hook(void (*hook)(const char* line));

}  // namespace brisel
