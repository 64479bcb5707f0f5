// How many times longer a test waits in this build. A sanitizer's build runs the suite's code
// several times slower (the thread sanitizer's the most: programs, simulators and players a
// test starts all run instrumented, beside each other), so what bounds a test's wait for a
// condition scales by this one factor, which CMake's SANITIZE setting chooses
// (SUITE_TIME_SCALE, the top CMakeLists.txt). A passing test waits no longer for it: it goes on
// once its condition holds. Waits go through base::testing::wait_until, which scales its limit,
// or take their limit from scaled() here; no test keeps a factor of its own.
#pragma once

#include <chrono>

#ifndef SUITE_TIME_SCALE
#error "SUITE_TIME_SCALE comes with platform_base_testing: link it (suite_tests does)"
#endif

namespace base::testing {

inline constexpr int kTimeScale = SUITE_TIME_SCALE;
static_assert(kTimeScale >= 1, "a build's waits are never shorter than a plain build's");

// `limit` of a plain build, in this build.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * kTimeScale;
}
constexpr int scaled_ms(int ms) { return ms * kTimeScale; }

// The latest a test may see a pause of the code under test end (a retry's, a silence limit's,
// a keep-alive's interval): the pause itself, which no build stretches, and the moment a loaded
// machine keeps a thread from running, a third of the pause and half a second in a plain build,
// scaled. A pause of two seconds or more that ends four times too late is then late in every
// build (under the thread sanitizer the bound stays below three such pauses), which a plain
// scaled limit is not: four times a plain build's bound is a sanitizer's.
template <class Rep, class Period>
constexpr std::chrono::milliseconds pause_bound(std::chrono::duration<Rep, Period> pause) {
    const auto p = std::chrono::duration_cast<std::chrono::milliseconds>(pause);
    return p + scaled(p / 3 + std::chrono::milliseconds(500));
}

}  // namespace base::testing
