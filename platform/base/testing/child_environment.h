// The environment of a program a test starts with settings of its own.
//
// A test that starts a program of this build (the operator program, plugra-host) gives it
// an environment of its own: its home, configuration and display, nothing of the caller's
// desktop. From the test's own environment the child still takes the run's checker
// settings (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS and the other *SAN_OPTIONS): under a
// sanitizer build they make undefined behaviour end the process and name the leaks not to
// report, and a child without them would print its report where nobody reads it and go on.
// Where the test gives such a setting itself, the run's flags follow its own (the checker
// reads them in order, so the run's win where both name one). Under the thread probe
// (scripts/tsan-labels --check: THREAD_PROBE_OUT set) the child takes the probe too.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace base::testing {

// `own` ("NAME=value" each) with the caller's checker settings added or appended.
inline std::vector<std::string> child_environment(std::vector<std::string> own) {
    constexpr std::string_view kChecker = "SAN_OPTIONS";
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = entry.substr(0, eq);
        if (getenv("THREAD_PROBE_OUT") &&
            (name == "LD_PRELOAD" || name.starts_with("THREAD_PROBE_")))
            own.emplace_back(entry);
        if (!name.ends_with(kChecker)) continue;
        const std::string prefix(entry.substr(0, eq + 1));
        auto given = std::find_if(own.begin(), own.end(),
                                  [&](const std::string& o) { return o.starts_with(prefix); });
        if (given == own.end())
            own.emplace_back(entry);
        else
            *given += ":" + std::string(entry.substr(eq + 1));
    }
    return own;
}

}  // namespace base::testing
