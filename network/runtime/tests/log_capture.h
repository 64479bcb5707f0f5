// Collects what the client library logs (runtime and VCX_LOG lines) while it
// lives, at `level` and below; restores the default (level 1, no hook) after.
#pragma once

#include <mutex>
#include <string>

#include "../vx_log.h"

class VxLogCapture {
public:
    explicit VxLogCapture(int level = 4) {
        std::lock_guard<std::mutex> guard(mutex_);
        text_.clear();
        vcx_log_set(level, [](const char* line) {
            std::lock_guard<std::mutex> g(mutex_);
            text_ += line;
        });
    }
    ~VxLogCapture() { vcx_log_set(1, nullptr); }
    VxLogCapture(const VxLogCapture&) = delete;
    VxLogCapture& operator=(const VxLogCapture&) = delete;
    std::string lines() {
        std::lock_guard<std::mutex> guard(mutex_);
        return text_;
    }

private:
    static inline std::mutex mutex_;
    static inline std::string text_;  // mutex_
};
