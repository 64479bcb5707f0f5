#include "display_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_files.h"
#include "base/log_sink.h"
#include "base/own_file.h"

namespace glimra {

namespace {

constexpr uint64_t kLimit = 10485760;  // a larger file moves aside before the next line

std::mutex g_mutex;  // one writer at a time: rotation and appends must not interleave
std::string g_path;

std::string default_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir;
    if (n > 0) {
        dir.assign(buf, size_t(n));
        dir.erase(dir.rfind('/') + 1);
    }
    return dir + "Glimra" + ".log";
}

}  // namespace

void display_log_set_path(const std::string& path) {
    std::lock_guard lock(g_mutex);
    g_path = path;
}

std::string display_log_path() {
    std::lock_guard lock(g_mutex);
    if (g_path.empty()) g_path = default_path();
    return g_path;
}

namespace {

// The library's own destination: the log file, rotated as it grows.
class FileSink : public base::LogSink {
public:
    void Write(const base::LogRecord& r) override {
        std::lock_guard lock(g_mutex);
        if (g_path.empty()) g_path = default_path();
        struct stat st;
        if (::lstat(g_path.c_str(), &st) == 0) {
            // One older file, "<log>.bak", which the next move replaces.
            const std::string bak = g_path + ".bak";
            base::log_file_bound(g_path, uint64_t(st.st_size), bak, base::LogFileNames::Beside(bak),
                                 {kLimit, 1});
        }
        // Only the log's own file: a link or anything else at its name is not written through.
        const int fd = base::append_own_file(AT_FDCWD, g_path, 0644);
        FILE* f = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
        if (!f) {
            if (fd >= 0) ::close(fd);
            return;
        }
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        std::fprintf(f, "\r\n[%4d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::fputs(r.text, f);
        std::fclose(f);
    }
};

base::LogOutlet& outlet() {
    static FileSink file;
    static base::LogOutlet out(&file);
    return out;
}

}  // namespace

void display_log_set_sink(std::shared_ptr<base::LogSink> sink) {
    outlet().Install(std::move(sink));
}

namespace {

struct Held {
    int holds = 0;
    std::vector<std::string> lines;  // logged while a lock was held, in order
};
thread_local Held t_held;

}  // namespace

void display_log_hold() { ++t_held.holds; }

void display_log_let_go() {
    if (--t_held.holds > 0) return;
    // A sink may log again: each pass takes what is there.
    while (!t_held.lines.empty()) {
        std::vector<std::string> lines;
        lines.swap(t_held.lines);
        for (const std::string& text : lines) outlet().Write(0, "", __FILE__, 0, text.c_str());
    }
}

void display_log(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    if (t_held.holds > 0) {
        t_held.lines.push_back(std::move(text));
        return;
    }
    outlet().Write(0, "", __FILE__, 0, text.c_str());
}

}  // namespace glimra
