// Collects the library's log lines (debug log switched on, codec texts) for
// the time of one test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "stravik_log.h"

namespace stravik_test {

class LogCapture {
public:
    LogCapture() {
        stravik_log_enable();
        stravik_log_outlet().Install(base::make_log_sink([this](const base::LogRecord& r) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(r.text);
        }));
    }
    ~LogCapture() { stravik_log_outlet().Install(nullptr); }
    // Lines that contain `text`.
    int Count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    std::string All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const auto& line : lines_) all += line;
        return all;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace stravik_test
