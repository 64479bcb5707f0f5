#include "base/log_sink.h"

#include <cstdio>
#include <utility>

namespace base {

namespace {

class FunctionSink : public LogSink {
public:
    explicit FunctionSink(std::function<void(const LogRecord&)> write) : write_(std::move(write)) {}
    void Write(const LogRecord& record) override { write_(record); }

private:
    const std::function<void(const LogRecord&)> write_;
};

}  // namespace

std::shared_ptr<LogSink> make_log_sink(std::function<void(const LogRecord&)> write) {
    if (!write) return nullptr;
    return std::make_shared<FunctionSink>(std::move(write));
}

std::shared_ptr<LogSink> make_text_sink(void (*hook)(const char* text)) {
    if (hook == nullptr) return nullptr;
    return make_log_sink([hook](const LogRecord& r) { hook(r.text); });
}

void FatalToStderrSink::Write(const LogRecord& record) {
    if (record.level != fatal_level_) return;
    std::fputs(record.text, stderr);
    std::fflush(stderr);
}

void LogOutlet::Install(std::shared_ptr<LogSink> sink) {
    std::shared_ptr<LogSink> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(sink_, std::move(sink));
    }
    // The old sink may be released here, outside the lock: its destructor may log.
}

bool LogOutlet::Installed() const {
    std::lock_guard lock(mutex_);
    return sink_ != nullptr;
}

void LogOutlet::Write(const LogRecord& record) const {
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
    }
    // The reference keeps the sink alive while another thread replaces it.
    if (sink)
        sink->Write(record);
    else if (fallback_)
        fallback_->Write(record);
}

void LogOutlet::Write(int level, const char* function, const char* file, int line,
                      const char* text) const {
    LogRecord r;
    r.level = level;
    r.function = function ? function : "";
    r.file = file ? file : "";
    r.line = line;
    r.text = text ? text : "";
    Write(r);
}

void LogOutlet::Printf(int level, const char* function, const char* file, int line,
                       const char* format, va_list args) const {
    char text[512];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    Write(level, function, file, line, text);
}

}  // namespace base
