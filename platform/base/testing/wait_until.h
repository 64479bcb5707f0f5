// Waiting in tests for work that another thread or process does.
//
// A test that checks what a peer, a simulator or a worker thread did waits until
// the condition holds instead of sleeping a fixed time or reading at once: on a
// loaded machine the other side may run long after the call that started it
// returned. The deadline is generous because it only bounds a failing test; a
// passing one returns as soon as the condition holds. Limits are a plain build's: a
// sanitizer's build waits kTimeScale times as long (time_scale.h).
#pragma once

#include <chrono>
#include <thread>

#include "base/testing/time_scale.h"

namespace base::testing {

inline constexpr std::chrono::milliseconds kWaitLimit{10000};

// Polls `done` every few milliseconds until it holds or `limit` (scaled) has passed;
// gives whether it held. `done` is looked at once more after the deadline, so a
// condition that became true while the waiter was not scheduled still counts.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace base::testing
