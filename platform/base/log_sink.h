// The one interface libraries write their log lines through.
//
// A library formats its line as it always did and hands it to its LogOutlet.
// The outlet passes it to the sink the host program installed, or, when none
// is installed, to the library's own default sink: its file, or nothing. A
// default never writes to the host's standard output; the standard error
// stream only gets a fatal line written just before the process ends. Sinks run on the logging
// thread, never under the outlet's lock or any other lock of the library, and may log again or
// install another sink. Once Install has returned, the sink it replaced is called no more: it
// waits for the writes still running in that sink on other threads, so the owner of what a sink
// refers to may free it then (a sink's write must therefore not wait for the thread that
// installs, nor for a lock that thread holds while it installs).
#pragma once

#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class LogLimit;

struct LogRecord {
    int level = 0;              // the library's own numbering
    const char* function = "";  // never null
    const char* file = "";      // never null
    int line = 0;
    const char* text = "";  // the line as the library formats it; never null
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(const LogRecord& record) = 0;
};

// A sink over a function, for hosts and tests that hold a callback; nullptr
// for an empty function.
std::shared_ptr<LogSink> make_log_sink(std::function<void(const LogRecord&)> write);
// A sink over a C hook that takes the text alone; nullptr for a null hook.
std::shared_ptr<LogSink> make_text_sink(void (*hook)(const char* text));

// Defaults for a library without a log file of its own.
class DiscardSink : public LogSink {
public:
    void Write(const LogRecord&) override {}
};

// Writes the records of `fatal_level` alone (lines written just before the
// library ends the process) to the standard error stream, flushed; drops the rest.
class FatalToStderrSink : public LogSink {
public:
    explicit FatalToStderrSink(int fatal_level) : fatal_level_(fatal_level) {}
    void Write(const LogRecord& record) override;

private:
    const int fatal_level_;
};

// One library's log destination.
class LogOutlet {
public:
    // `fallback` outlives the outlet (a static of the library).
    explicit LogOutlet(LogSink* fallback) : fallback_(fallback) {}

    // Replaces the destination; nullptr restores the library's default. Returns once no
    // other thread writes to the replaced sink (a sink that installs from its own write
    // does not wait for itself).
    void Install(std::shared_ptr<LogSink> sink);
    bool Installed() const;
    void Write(const LogRecord& record) const;
    void Write(int level, const char* function, const char* file, int line, const char* text) const;
    // Formats the text (cut at 511 bytes) and writes it.
    void Printf(int level, const char* function, const char* file, int line, const char* format,
                va_list args) const;
    // Printf under `limit` (a line a peer can repeat): nothing when the limit holds it back,
    // the count of lines held back before the next that passes.
    void PrintfLimited(LogLimit* limit, int level, const char* function, const char* file, int line,
                       const char* format, va_list args) const;

private:
    struct Writing {
        const LogSink* sink;
        std::thread::id thread;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;  // a write ended
    std::shared_ptr<LogSink> sink_;         // guarded by mutex_
    mutable std::vector<Writing> writing_;  // guarded by mutex_: writes into installed sinks
    LogSink* const fallback_;
};

}  // namespace base
