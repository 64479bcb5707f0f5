#include "display_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace glimra {

namespace {

constexpr off_t kRotateAt = 10485761;  // more than 10 MiB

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

void display_log(const char* format, ...) {
    std::lock_guard lock(g_mutex);
    if (g_path.empty()) g_path = default_path();
    struct stat st;
    if (::stat(g_path.c_str(), &st) == 0 && st.st_size >= kRotateAt) {
        std::string bak = g_path + ".bak";
        ::unlink(bak.c_str());
        std::rename(g_path.c_str(), bak.c_str());
    }
    FILE* f = std::fopen(g_path.c_str(), "ab");
    if (!f) return;
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    std::fprintf(f, "\r\n[%4d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(f, format, ap);
    va_end(ap);
    std::fclose(f);
}

}  // namespace glimra
