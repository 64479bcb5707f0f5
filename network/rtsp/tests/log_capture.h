// Collects what the RTSP library logs while it lives (one line per call, '\n'-ended).
#pragma once

#include <mutex>
#include <string>

#include "rtsp_util.h"

// The sink receives no user pointer, so the text is static and shared by all instances. Captures
// must not overlap: a second one clears the first's lines, and whichever ends first removes the
// sink for both.
class LogCapture {
public:
    explicit LogCapture(int max_level = 4) {
        std::lock_guard<std::mutex> guard(mutex());
        text().clear();
        rtsp_log_set_sink(&LogCapture::sink, max_level);
    }
    ~LogCapture() { rtsp_log_set_sink(nullptr, 0); }
    std::string lines() {
        std::lock_guard<std::mutex> guard(mutex());
        return text();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& text() {
        static std::string t;
        return t;
    }
    static void sink(int, const char* line) {
        std::lock_guard<std::mutex> guard(mutex());
        text() += line;
        text() += '\n';
    }
};
