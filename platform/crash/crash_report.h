// Crash reports of a program: a signal handler that writes one small text
// report (signal, fault address, time, the stack as return addresses with
// their symbols) into a folder chosen at start-up, then lets the signal end
// the process as it would have without the handler. Everything the handler
// touches is prepared by install(); the handler itself only calls
// async-signal-safe functions and never allocates.
#pragma once

#include <string>

namespace crash {

// How a report file is named.
enum class NameStyle {
    UnixTime,   // "crash-<unix seconds>-<pid>.txt"
    LocalDate,  // "<YYYY>-<MM>-<DD>_<hhmmss>.dmp" in local time (the zone's offset as it was
                // at install(); the handler cannot read the zone data)
};

// Creates the folder (mode 0700) when missing and installs the handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack. The file
// of one crash is "<folder>/<name>" (mode 0600, never replacing a file), named by
// `style`. False when the folder cannot be made or is not ours; the handler is
// then not installed. Call again to move the reports elsewhere.
bool install(const std::string& folder, const std::string& program_name,
             NameStyle style = NameStyle::UnixTime);

// The LocalDate name of a moment given as local seconds since 1970 (unix seconds plus the
// zone's offset), written without allocating; `out` holds at least 22 bytes.
void local_date_name(long long local_seconds, char* out);

// The folder reports go to, or "" before install().
std::string report_folder();

}  // namespace crash
