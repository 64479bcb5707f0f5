#include "net_cu_log.h"

#include <glog/logging.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "base/log_files.h"
#include "base/xdg_folder.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_log.h"
#include "runtime/vx_log.h"

namespace netcu {

namespace {

std::once_flag g_started;
std::string g_folder;  // written once under g_started
bool g_glog_ours = false;

// glog starts a file of its own at each start of a process and again when a file passes
// FLAGS_max_log_size, and removes none: the oldest beyond the bound's count go here, at the
// start and after each half file of lines.
constexpr base::LogFileBound kBound = base::kLogFileBound;
constexpr const char* kBases[] = {"Trellan_Error.log", "Trellan_Warning.log", "Trellan_Info.log"};
constexpr int kSeverities[] = {google::GLOG_ERROR, google::GLOG_WARNING, google::GLOG_INFO};

// glog names a file "<base><date>-<time>.<process id>": the files of another running
// process are left to it.
bool another_writes(const std::string& path) {
    const size_t dot = path.rfind('.');
    const long pid =
        dot == std::string::npos ? 0 : std::strtol(path.c_str() + dot + 1, nullptr, 10);
    if (pid <= 0 || pid == long(getpid())) return false;
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// `kept` files of each base stay (glog's current one among them).
void prune_files(unsigned kept) {
    if (g_folder.empty()) return;
    for (const char* base : kBases)
        base::log_files_prune({g_folder, base, ""}, kept, "", another_writes);
}

bool make_folders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string state_folder() {
    const std::string state = base::xdg_folder(base::XdgFolder::state);
    return state.empty() ? "" : state + "/QivDvrClient/log/";
}

class GlogSink : public base::LogSink {
public:
    void Write(const base::LogRecord& r) override {
        log_start();
        // glog reads the time zone (tzset) outside its own locks on every line.
        std::lock_guard<std::mutex> g(lock_);
        google::LogSeverity s = r.level >= kError     ? google::GLOG_ERROR
                                : r.level == kWarning ? google::GLOG_WARNING
                                                      : google::GLOG_INFO;
        google::LogMessage(r.file, r.line, s).stream() << r.text;
        // The text and about what glog puts before it.
        written_ += std::strlen(r.text) + 64;
        if (written_ >= kBound.size / 2) {
            written_ = 0;
            // The newest is the one glog writes; between two prunes glog starts one new
            // file at most, so a base never has more than kept + 1 files.
            prune_files(kBound.kept);
        }
    }

private:
    std::mutex lock_;       // one line at a time into glog; taken by nothing else
    uint64_t written_ = 0;  // lock_: bytes since the files were last pruned
};

GlogSink g_glog_sink;

}  // namespace

std::string log_start() {
    std::call_once(g_started, [] {
        g_folder = state_folder();
        if (!google::IsGoogleLoggingInitialized()) {
            // Files only: a library keeps off the standard streams.
            FLAGS_logtostderr = false;
            FLAGS_alsologtostderr = false;
            FLAGS_stderrthreshold = google::GLOG_FATAL;
            FLAGS_max_log_size = uint32_t(kBound.size >> 20);  // in MiB
            google::InitGoogleLogging("linkard");
            g_glog_ours = true;
        }
        if (g_folder.empty() || !make_folders(g_folder)) {
            // No folder to write to: keep the lines out of the working directory.
            for (int s = google::GLOG_INFO; s <= google::GLOG_ERROR; ++s)
                google::SetLogDestination(s, "");
            g_folder.clear();
            return;
        }
        for (size_t i = 0; i < std::size(kBases); ++i)
            google::SetLogDestination(kSeverities[i], (g_folder + kBases[i]).c_str());
        // Files of earlier runs beyond the count; this run's come at its first lines.
        prune_files(kBound.kept - 1);
    });
    return g_folder;
}

void log_stop() {
    if (g_glog_ours) google::FlushLogFiles(google::GLOG_INFO);
}

void route_client_log() {
    static base::FatalToStderrSink fatal(VX_LOG_FATAL);
    vx_log_set_sink(base::make_log_sink([](const base::LogRecord& r) {
        fatal.Write(r);
        const int level = r.level <= 1 ? kError : r.level == 2 ? kWarning : kInfo;
        log_outlet().Write(level, r.function, r.file, r.line, r.text);
    }));
}

void route_onvif_log() {
    nvc_set_log_sink(base::make_log_sink([](const base::LogRecord& r) {
        log_outlet().Write(r.level == NVC_CH_WARNING ? kWarning : kInfo, r.function, r.file, r.line,
                           r.text);
    }));
}

base::LogOutlet& log_outlet() {
    static base::LogOutlet outlet(&g_glog_sink);
    return outlet;
}

namespace {

void log_v(int level, const char* function, const char* file, int line, const char* format,
           va_list ap) {
    char text[1024];
    vsnprintf(text, sizeof text, format, ap);
    log_outlet().Write(level, function, file, line, text);
}

}  // namespace

void log_printf(int level, const char* function, const char* file, int line, const char* format,
                ...) {
    va_list ap;
    va_start(ap, format);
    log_v(level, function, file, line, format, ap);
    va_end(ap);
}

void log_limited(base::LogLimit* limit, int level, const char* function, const char* file, int line,
                 const char* format, ...) {
    uint32_t held = 0;
    if (!limit->Allow(&held)) return;
    if (held) log_printf(level, function, file, line, base::LogLimit::kHeldFormat, unsigned(held));
    va_list ap;
    va_start(ap, format);
    log_v(level, function, file, line, format, ap);
    va_end(ap);
}

}  // namespace netcu
