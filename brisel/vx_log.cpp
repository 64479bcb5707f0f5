#include "vx_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "base/log_files.h"
#include "base/log_sink.h"
#include "base/own_file.h"

namespace brisel {
namespace {

// The library's clock: the calendar time at its first use plus the time elapsed since, so a
// change of the system clock while the library runs does not reorder its lines.
time_t lib_now() {
    using namespace std::chrono;
    static const time_t start = time(nullptr);
    static const steady_clock::time_point since = steady_clock::now();
    return start + time_t(duration_cast<seconds>(steady_clock::now() - since).count());
}

struct tm local(time_t t) {
    struct tm v {};
    localtime_r(&t, &v);
    return v;
}

std::string stamp(const struct tm& v, const char* format) {
    char out[32];
    snprintf(out, sizeof out, format, v.tm_year + 1900, v.tm_mon + 1, v.tm_mday, v.tm_hour,
             v.tm_min, v.tm_sec);
    return out;
}

constexpr const char* kShownTime = "%04d-%02d-%02d %02d:%02d:%02d";

// The log file "<dir>/<name>.log": each line appended and flushed; past the size limit the
// file is moved to "<dir>/<name><YYYYmmddHHMMSS>.log" and a new one begun, and of the moved
// files the newest four stay (base::log_file_bound). Each opening writes a header line. A file
// that cannot be moved or opened ends the file's part: lines then go only to the host's hook,
// if any.
class FileSink : public base::LogSink {
public:
    FileSink(std::string dir, std::string name, long limit)
        : base_(dir + "/" + name), limit_(limit) {}
    ~FileSink() override {
        if (file_) fclose(file_);
    }
    bool Open() {
        std::lock_guard<std::mutex> guard(mutex_);
        return OpenLocked();
    }
    void Write(const base::LogRecord& record) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!file_) return;
        fputs(record.text, file_);
        fputs("\r\n", file_);
        fflush(file_);
        if (limit_ > 0 && ftell(file_) > limit_) Rotate();
    }

private:
    std::string path() const { return base_ + ".log"; }
    bool OpenLocked() {
        // Only the log's own file: a link or anything else at its name is not written through.
        const int fd = base::append_own_file(AT_FDCWD, path(), 0644);
        file_ = fd >= 0 ? fdopen(fd, "ab") : nullptr;
        if (!file_) {
            if (fd >= 0) close(fd);
            return false;
        }
        fseek(file_, 0, SEEK_END);
        const bool empty = ftell(file_) == 0;
        fprintf(file_, "%s-------- %s Create by Vyr at %s --------\r\n", empty ? "" : "\r\n\r\n",
                path().c_str(), stamp(local(lib_now()), kShownTime).c_str());
        fflush(file_);
        return true;
    }
    void Rotate() {
        const long size = ftell(file_);
        fclose(file_);
        file_ = nullptr;
        // Two rotations in one second: the later file gets a count after the time.
        const std::string moved = base::log_aside_name(
            base_, stamp(local(lib_now()), "%04d%02d%02d%02d%02d%02d"), ".log");
        if (!base::log_file_bound(path(), uint64_t(size), moved,
                                  base::LogFileNames::Beside(base_, "", ".log"),
                                  {uint64_t(limit_), base::kLogFileBound.kept}))
            return;
        OpenLocked();
    }

    std::mutex mutex_;
    const std::string base_;
    const long limit_;
    FILE* file_ = nullptr;  // guarded by mutex_
};

base::DiscardSink g_discard;
base::LogOutlet g_outlet(&g_discard);
std::mutex g_file_mutex;
std::shared_ptr<FileSink> g_file;  // guarded by g_file_mutex
bool g_hooked = false;             // guarded by g_file_mutex

}  // namespace

namespace {
void vx_log_v(const char* fmt, va_list ap) {
    char line[4096];
    const struct tm v = local(lib_now());
    int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d\t", v.tm_year + 1900,
                     v.tm_mon + 1, v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec);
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
    if (held) vx_log(base::LogLimit::kHeldFormat, unsigned(held));
    va_list ap;
    va_start(ap, fmt);
    vx_log_v(fmt, ap);
    va_end(ap);
}

void vx_log_open(const std::string& dir, const std::string& name, long size_limit) {
    std::lock_guard<std::mutex> guard(g_file_mutex);
    g_file.reset();
    // A file only in a folder the host named.
    if (!dir.empty() && !name.empty() && name.find('/') == std::string::npos) {
        auto f = std::make_shared<FileSink>(dir, name, size_limit);
        if (f->Open()) g_file = std::move(f);
    }
    if (!g_hooked) g_outlet.Install(g_file);
}

void vx_log_close() {
    vx_log("CVxLogWriter::Close at %s", stamp(local(lib_now()), kShownTime).c_str());
    vx_log_open("", "", 0);
}

void vx_log_set_hook(void (*hook)(const char* line)) {
    std::lock_guard<std::mutex> guard(g_file_mutex);
    g_hooked = hook != nullptr;
    g_outlet.Install(hook ? base::make_text_sink(hook) : g_file);
}

}  // namespace brisel
