#include "vx_log.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/log_sink.h"

namespace brisel {
namespace {

// Appends each line to the log file, flushed, under its own mutex.
class FileSink : public base::LogSink {
public:
    explicit FileSink(FILE* f) : file_(f) {}
    ~FileSink() override { fclose(file_); }
    void Write(const base::LogRecord& record) override {
        std::lock_guard<std::mutex> guard(mutex_);
        fputs(record.text, file_);
        fputc('\n', file_);
        fflush(file_);
    }

private:
    std::mutex mutex_;
    FILE* file_;  // guarded by mutex_
};

base::DiscardSink g_discard;
base::LogOutlet g_outlet(&g_discard);
std::mutex g_file_mutex;
std::shared_ptr<base::LogSink> g_file;  // guarded by g_file_mutex
bool g_hooked = false;                  // guarded by g_file_mutex

}  // namespace

namespace {
void vx_log_v(const char* fmt, va_list ap) {
    char line[4096];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d\t", tmv.tm_year + 1900,
                     tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    vsnprintf(line + n, sizeof line - size_t(n), fmt, ap);
    g_outlet.Write(3, "brisel", __FILE__, __LINE__, line);
}
}  // namespace

void vx_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vx_log_v(fmt, ap);
    va_end(ap);
}

void vx_log_limited(base::LogLimit* limit, const char* fmt, ...) {
    uint32_t held = 0;
    if (!limit->Allow(&held)) return;
    if (held) vx_log("%u similar lines held back", unsigned(held));
    va_list ap;
    va_start(ap, fmt);
    vx_log_v(fmt, ap);
    va_end(ap);
}

void vx_log_open(const std::string& dir, const std::string& name) {
    std::lock_guard<std::mutex> guard(g_file_mutex);
    g_file.reset();
    // A file only in a folder the host named.
    if (!dir.empty() && !name.empty() && name.find('/') == std::string::npos) {
        std::string path = dir + "/" + name;
        if (FILE* f = fopen((path + ".log").c_str(), "a")) g_file = std::make_shared<FileSink>(f);
    }
    if (!g_hooked) g_outlet.Install(g_file);
}

void vx_log_close() { vx_log_open("", ""); }

void vx_log_set_hook(void (*hook)(const char* line)) {
    std::lock_guard<std::mutex> guard(g_file_mutex);
    g_hooked = hook != nullptr;
    g_outlet.Install(hook ? base::make_text_sink(hook) : g_file);
}

}  // namespace brisel
