#include "net_cu_log.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/xdg_folder.h"
#include "runtime/vx_log.h"

namespace netcu {

namespace {

std::once_flag g_started;
std::string g_folder;  // written once under g_started
bool g_glog_ours = false;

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
    }

private:
    std::mutex lock_;  // one line at a time into glog; taken by nothing else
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
        google::SetLogDestination(google::GLOG_ERROR, (g_folder + "Trellan_Error.log").c_str());
        google::SetLogDestination(google::GLOG_WARNING, (g_folder + "Trellan_Warning.log").c_str());
        google::SetLogDestination(google::GLOG_INFO, (g_folder + "Trellan_Info.log").c_str());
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

base::LogOutlet& log_outlet() {
    static base::LogOutlet outlet(&g_glog_sink);
    return outlet;
}

void log_printf(int level, const char* function, const char* file, int line, const char* format,
                ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    log_outlet().Write(level, function, file, line, text);
}

}  // namespace netcu
