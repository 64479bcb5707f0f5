// The device access API's log: three severities written through one
// base::LogOutlet. Without an installed sink the lines go to glog, whose
// files (bases Trellan_Info.log, Trellan_Warning.log, Trellan_Error.log) lie in
// $XDG_STATE_HOME/QivDvrClient/log (default ~/.local/state/...), a folder the
// library creates. A file holds at most 10 MiB; of each base the newest four files
// (glog's current one among them) stay, older ones are removed at the start and after
// every 5 MiB of lines, so a base never has more than five files (glog starts a file of
// its own at each start and at 10 MiB). Nothing is written to the standard streams.
#pragma once

#include <string>

#include "base/log_limit.h"
#include "base/log_sink.h"

namespace netcu {

enum LogLevel { kInfo = 0, kWarning = 1, kError = 2 };

base::LogOutlet& log_outlet();
void log_printf(int level, const char* function, const char* file, int line, const char* format,
                ...) __attribute__((format(printf, 5, 6)));
// A line a peer can repeat at will (a frame, an answer, a progress report): at most a burst
// per window of its source's limit; the next line written says how many were held back.
void log_limited(base::LogLimit* limit, int level, const char* function, const char* file, int line,
                 const char* format, ...) __attribute__((format(printf, 6, 7)));
// Starts the glog files (once per process); the folder they go to.
std::string log_start();
void log_stop();
// The own-protocol client's lines (errors by default; its level is its own) join this
// log: client errors and fatal lines as errors, warnings and state changes as
// warnings, the rest as information. A fatal line still reaches the standard error
// stream too, since the process ends right after it.
void route_client_log();
// The ONVIF client's two channels join it too: its messages as information, its warnings as
// warnings (without it they went nowhere).
void route_onvif_log();

}  // namespace netcu

#define NETCU_LOG(level, ...) \
    ::netcu::log_printf(::netcu::level, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define NETCU_LOG_LIMITED(limit, level, ...) \
    ::netcu::log_limited((limit), ::netcu::level, __func__, __FILE__, __LINE__, __VA_ARGS__)
