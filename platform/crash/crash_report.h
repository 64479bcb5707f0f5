// Crash reports of a program: a signal handler that writes one small text
// report (signal, fault address, time, the stack as return addresses with
// their symbols) into a folder chosen at start-up, then lets the signal end
// the process as it would have without the handler. Everything the handler
// touches is prepared by install(); the handler itself only calls
// async-signal-safe functions and never allocates.
#pragma once

#include <string>

namespace crash {

// Creates the folder (mode 0700) when missing and installs the handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack. The file
// of one crash is "<folder>/crash-<unix seconds>-<pid>.txt" (mode 0600). False
// when the folder cannot be made or is not ours; the handler is then not
// installed. Call again to move the reports elsewhere.
bool install(const std::string& folder, const std::string& program_name);

// The folder reports go to, or "" before install().
std::string report_folder();

}  // namespace crash
