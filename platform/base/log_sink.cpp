/*
 * Routes a library's log records to the installed sink, or to the fallback when there is none. A
 * write copies the shared sink pointer and lists itself in writing_ under the mutex, then calls
 * the sink with the mutex released. Install swaps the pointer under the same mutex and waits until
 * no other thread is listed for the replaced sink. The text and printf forms end in the record
 * form of Write, so they follow the same path.
 */
#include "base/log_sink.h"

#include "base/log_limit.h"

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
    // A null sink given to Install restores the fallback, where a sink over an empty function
    // would throw at its first record.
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
        std::unique_lock lock(mutex_);
        old = std::exchange(sink_, std::move(sink));
        // Installing the same sink again leaves `gone` null and waits for nothing, since writes
        // into it may go on.
        const LogSink* gone = old.get() != sink_.get() ? old.get() : nullptr;
        const std::thread::id self = std::this_thread::get_id();
        // Writes that took the old sink before the exchange end before the caller may free
        // what it refers to.
        idle_.wait(lock, [&] {
            for (const Writing& w : writing_)
                if (gone && w.sink == gone && w.thread != self) return false;
            return true;
        });
    }
    // The old sink may be released here, outside the lock: its destructor may log.
}

bool LogOutlet::Installed() const {
    std::lock_guard lock(mutex_);
    return sink_ != nullptr;
}

void LogOutlet::Write(const LogRecord& record) const {
    std::shared_ptr<LogSink> sink;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        sink = sink_;
        // Listed under the same lock as the copy: an Install either finds this entry or has
        // already put its own sink in place.
        if (sink) writing_.push_back({sink.get(), self});
    }
    if (!sink) {
        if (fallback_) fallback_->Write(record);
        return;
    }
    // Listed as writing until it returns (or throws): an Install that replaces it waits.
    struct Done {
        const LogOutlet* outlet;
        const LogSink* sink;
        std::thread::id self;
        ~Done() {
            {
                std::lock_guard lock(outlet->mutex_);
                auto& w = outlet->writing_;
                // Removes one entry only: a sink that logs from its own write is listed twice for
                // this thread, and the outer write is still running.
                for (auto it = w.begin(); it != w.end(); ++it)
                    if (it->sink == sink && it->thread == self) {
                        w.erase(it);
                        break;
                    }
            }
            // Wakes all waiters, as several Install calls may wait for different sinks.
            outlet->idle_.notify_all();
        }
    } done{this, sink.get(), self};
    sink->Write(record);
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
    // The text lives on this stack frame, so a sink that keeps it past its Write must copy it.
    char text[512];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    Write(level, function, file, line, text);
}

void LogOutlet::PrintfLimited(LogLimit* limit, int level, const char* function, const char* file,
                              int line, const char* format, va_list args) const {
    uint32_t held = 0;
    if (!limit->Allow(&held)) return;
    // With a burst of 5, eight lines in one window leave 3 held; the next line allowed is preceded
    // by that count, which goes through Write and uses up none of the limit.
    if (held) {
        char text[64];
        std::snprintf(text, sizeof text, LogLimit::kHeldFormat, unsigned(held));
        Write(level, function, file, line, text);
    }
    Printf(level, function, file, line, format, args);
}

}  // namespace base
