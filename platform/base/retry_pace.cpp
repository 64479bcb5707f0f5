/*
 * Paces retries from one stored moment and a count of starts: start() and failed() move the
 * moment, wait_ms() adds the current gap.
 */
#include "retry_pace.h"

#include <algorithm>
#include <chrono>

namespace base {

RetryPace::RetryPace(int64_t gap_ms, int64_t longest_ms)
    : gap_(std::max<int64_t>(gap_ms, 1)), longest_(std::max(longest_ms, gap_)) {}

int64_t RetryPace::gap_ms() const {
    int64_t g = gap_;
    // With gap 100 and longest 1000, failures_ 1 to 5 give 100, 200, 400, 800, 1000.
    for (int i = 1; i < failures_ && g < longest_; ++i) g *= 2;
    return std::min(g, longest_);
}

int64_t RetryPace::wait_ms(int64_t now_ms) const {
    if (!started_) return 0;
    return std::max<int64_t>(0, last_start_ + gap_ms() - now_ms);
}

void RetryPace::start(int64_t now_ms) {
    started_ = true;
    last_start_ = now_ms;
    if (failures_ < 64) ++failures_;
}

void RetryPace::failed(int64_t now_ms) {
    // An earlier time would move the moment back and shorten the wait.
    if (started_ && now_ms < last_start_) return;
    started_ = true;
    last_start_ = now_ms;
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace base
