// The device access API's log: three severities written through one
// base::LogOutlet. Without an installed sink the lines go to glog, whose
// files (bases Trellan_Info.log, Trellan_Warning.log, Trellan_Error.log) lie in
// $XDG_STATE_HOME/QivDvrClient/log (default ~/.local/state/...), a folder the
// library creates. Nothing is written to the standard streams.
#pragma once

#include <string>

#include "base/log_sink.h"

namespace netcu {

enum LogLevel { kInfo = 0, kWarning = 1, kError = 2 };

base::LogOutlet& log_outlet();
void log_printf(int level, const char* function, const char* file, int line, const char* format,
                ...) __attribute__((format(printf, 5, 6)));
// Starts the glog files (once per process); the folder they go to.
std::string log_start();
void log_stop();
// The own-protocol client's lines (errors by default; its level is its own) join this
// log: client errors and fatal lines as errors, warnings and state changes as
// warnings, the rest as information. A fatal line still reaches the standard error
// stream too, since the process ends right after it.
void route_client_log();

}  // namespace netcu

#define NETCU_LOG(level, ...) \
    ::netcu::log_printf(::netcu::level, __func__, __FILE__, __LINE__, __VA_ARGS__)
