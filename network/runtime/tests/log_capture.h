// Collects what the client library logs (runtime and VCX_LOG lines) while it
// lives, at `level` and below, with each line's level; restores the default (the
// default level, no hook) after.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "../vx_log.h"
#include "base/log_sink.h"

class VxLogCapture {
public:
    explicit VxLogCapture(int level = 4) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
        vcx_log_set(level, nullptr);
        vx_log_set_sink(base::make_log_sink([](const base::LogRecord& r) {
            std::lock_guard<std::mutex> g(mutex_);
            lines_.push_back({r.level, r.text});
        }));
    }
    ~VxLogCapture() { vcx_log_set(VX_LOG_DEFAULT_LEVEL, nullptr); }
    VxLogCapture(const VxLogCapture&) = delete;
    VxLogCapture& operator=(const VxLogCapture&) = delete;
    // What was written at `level` and below (what a host at that level gets), in order.
    std::string lines(int level = 4) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string text;
        for (const auto& [l, t] : lines_)
            if (l <= level) text += t;
        return text;
    }

private:
    static inline std::mutex mutex_;
    static inline std::vector<std::pair<int, std::string>> lines_;  // mutex_
};
