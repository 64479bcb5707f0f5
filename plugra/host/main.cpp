// plugra-host: serves the browser control to web pages on this machine.
//
//   plugra-host --register [--allow-origin ORIGIN]...   register the control (and the
//                                                        origins whose pages may use it)
//   plugra-host --unregister                             remove the registration
//   plugra-host [--port N]                               serve pages (default port 28921)
//   --config-home DIR   use DIR in place of $XDG_CONFIG_HOME (tests)
//   --module-folder DIR the control's files (layout, language files, button pictures);
//                       default: data/plugra beside the program, else the source tree's
//
// Serving needs a registration; only pages of the registered origins are served. One host
// serves the user's settings folder (every page of the user): a second one over the same
// folder is refused, whatever its port or session.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge_server.h"
#include "base/log_sink.h"
#include "base/xdg_folder.h"
#include "crash/crash_report.h"
#include "ipc/named_mutex.h"
#include "log/log_tool.h"
#include "plugra_ctrl.h"
#include "plugra_left_files.h"
#include "plugra_registration.h"
#include "ui/ui_termination.h"

namespace {

constexpr uint16_t kDefaultPort = 28921;

std::string state_folder() { return base::xdg_folder(base::XdgFolder::state) + "/Plugra"; }

int usage() {
    std::fprintf(stderr,
                 "usage: plugra-host [--config-home DIR] (--register [--allow-origin O]... | "
                 "--unregister | [--port N])\n");
    return 2;
}

std::string config_home_or_default(const std::string& given) {
    return given.empty() ? base::xdg_folder(base::XdgFolder::config) : given;
}

QtMessageHandler g_toolkit_handler = nullptr;

// While the toolkit starts: its fatal message ends the program with a clear message.
void no_display_exit(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (g_toolkit_handler)
            g_toolkit_handler(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "plugra-host: no usable display (DISPLAY=%s, QT_QPA_PLATFORM=%s): the control's "
                 "windows need one; start it in the user's desktop session\n%s\n",
                 display ? display : "(unset)", platform ? platform : "(unset)",
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

// What the command line asks.
struct Arguments {
    bool do_register = false, do_unregister = false;
    std::vector<std::string> origins;
    std::string config_home, module_folder;
    long port = kDefaultPort;
};

// False on an unknown option, an option without its value, a port out of range or both
// --register and --unregister.
bool parse_arguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--register") {
            args->do_register = true;
        } else if (a == "--unregister") {
            args->do_unregister = true;
        } else if (a == "--allow-origin" && has_value) {
            args->origins.push_back(argv[++i]);
        } else if (a == "--module-folder" && has_value) {
            args->module_folder = argv[++i];
        } else if (a == "--config-home" && has_value) {
            args->config_home = argv[++i];
        } else if (a == "--port" && has_value) {
            char* end = nullptr;
            args->port = std::strtol(argv[++i], &end, 10);
            if (*end || args->port < 0 || args->port > 65535) return false;
        } else {
            return false;
        }
    }
    return !(args->do_register && args->do_unregister);
}

// --register or --unregister: the program's exit code.
int change_registration(const Arguments& args, const std::string& file) {
    plugra::RegisterReport report;
    const int32_t r = args.do_register ? plugra::DllRegisterServer(file, args.origins, &report)
                                       : plugra::DllUnregisterServer(file, &report.failure);
    if (r != plugra::S_OK) {
        std::fprintf(stderr, "plugra-host: %s failed: %s\n",
                     args.do_register ? "registration" : "unregistration", report.failure.c_str());
        return 1;
    }
    if (!report.distrusted.empty()) {
        std::string dropped;
        for (const std::string& o : report.dropped) dropped += (dropped.empty() ? "" : ", ") + o;
        std::fprintf(stderr,
                     "plugra-host: the old registration was not trusted (%s): registered "
                     "afresh with only the origins given; %s%s\n",
                     report.distrusted.c_str(),
                     dropped.empty() ? "it allowed no other origins" : "no longer allowed: ",
                     dropped.c_str());
    }
    std::printf("%s %s\n", args.do_register ? "registered in" : "removed", file.c_str());
    return 0;
}

int second_host(const std::string& settings_folder, const ipc::InstanceLock& lock) {
    if (lock.state() == ipc::LockState::refused) {
        std::fprintf(stderr,
                     "plugra-host: not started: %s is not a lock file of plugra-host (a link, a "
                     "folder, a pipe or another user's file stands there), so it cannot tell "
                     "whether another host serves these settings; remove it and start again\n",
                     lock.path().c_str());
        return 1;
    }
    std::fprintf(stderr,
                 "plugra-host: another plugra-host already serves the control with the "
                 "settings in %s; one host serves every page of this user: use that one, "
                 "or end it before starting another\n",
                 settings_folder.c_str());
    return 1;
}

void start_trace() {
    crash::install(state_folder(), "plugra-host", crash::NameStyle::LocalDate);
    // The control's trace lines go to debug.log in the state folder.
    LogTool::SetLogFolder(state_folder().c_str());
    plugra_log().Install(base::make_log_sink([](const base::LogRecord& r) {
        LogTool::WriteLog(0, r.level, r.function, r.line, "%s", r.text);
    }));
}

// The registration to serve; false (having said why) when it is unsafe or missing.
bool read_served_registration(const std::string& file, plugra::Registration* reg) {
    // Another user who could write the file could allow their own pages.
    if (const std::string why = plugra::registration_unsafe(file); !why.empty()) {
        // Registering again mends the rest, not a folder that is not the user's own.
        if (const std::string folder = plugra::folder_not_ours(file); !folder.empty())
            std::fprintf(stderr, "plugra-host: the registration is not served: %s\n",
                         folder.c_str());
        else
            std::fprintf(stderr,
                         "plugra-host: the registration is not served: %s; run plugra-host "
                         "--register again with the origins to allow (it makes the folder 0700 "
                         "and the file 0600, and keeps none of the origins of this file)\n",
                         why.c_str());
        return false;
    }
    if (!plugra::read_registration(file, reg)) {
        std::fprintf(stderr, "plugra-host: the control is not registered (%s); run --register\n",
                     file.c_str());
        return false;
    }
    return true;
}

// The given folder, else data/plugra beside the program, else the source tree's.
std::string module_folder_or_default(const std::string& given) {
    if (!given.empty()) return given;
    const std::string beside =
        QCoreApplication::applicationDirPath().toStdString() + "/data/plugra";
    return QFileInfo::exists(QString::fromStdString(beside)) ? beside : PLUGRA_SOURCE_DATA;
}

// Serves the registered origins' pages until the loop ends: the program's exit code.
int serve(const plugra::Registration& reg, const Arguments& args,
          const std::string& settings_folder) {
    const std::string module_folder = module_folder_or_default(args.module_folder);
    // What a killed host left (its markers, temporaries and records still named by their begin)
    // is cleared before any page can write: this host holds the settings folder's lock.
    for (const std::string& line : plugra::plugra_clear_left_files(settings_folder, state_folder()))
        LogTool::WriteLog(0, 2, "plugra-host", __LINE__, "%s", line.c_str());
    // No page can tell the user of the files that no page reaches.
    if (const std::string line = plugra::plugra_files_before_origins(settings_folder);
        !line.empty()) {
        LogTool::WriteLog(0, 2, "plugra-host", __LINE__, "%s", line.c_str());
        std::fprintf(stderr, "plugra-host: %s\n", line.c_str());
    }
    plugra_module_start();
    plugra::plugra_use_main_dlg(module_folder);
    CPlugraCtrl::Options options;
    options.settings_folder = settings_folder;
    std::copy(std::begin(kPlugraVersion), std::end(kPlugraVersion), options.version);
    plugra::bridge::BridgeServer server(reg.origins, options);
    if (!server.listen(uint16_t(args.port))) {
        std::fprintf(stderr, "plugra-host: cannot listen on 127.0.0.1:%ld\n", args.port);
        return 1;
    }
    std::printf("listening 127.0.0.1:%u\n", server.port());
    std::fflush(stdout);
    const int code = QApplication::exec();
    plugra_module_stop();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse_arguments(argc, argv, &args)) return usage();
    const std::string file = plugra::registration_file(args.config_home);
    if (args.do_register || args.do_unregister) return change_registration(args, file);

    // The settings folder is the one host's: a second host beside it would write the same
    // settings, storage and trace files as the first (another port, or another session without
    // the first's runtime folder: the lock lives with the settings). Held for the program's
    // life; the kernel lets it go with the process, a killed one included.
    const std::string settings_folder = config_home_or_default(args.config_home) + "/Plugra";
    const ipc::InstanceLock one_host(ipc::LockFile{settings_folder + "/plugra-host.lock"});
    if (!one_host.acquired()) return second_host(settings_folder, one_host);
    start_trace();
    plugra::Registration reg;
    if (!read_served_registration(file, &reg)) return 1;
    // The toolkit ends the process (abort) when it finds no display it can use: say why and
    // leave cleanly instead, with no crash report.
    g_toolkit_handler = qInstallMessageHandler(no_display_exit);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_toolkit_handler);
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM ends the serving through the loop: the pages' controls end, their recordings take
    // their final names and the control is released, as at any end of the program.
    ui::quit_on_termination_signal();
    return serve(reg, args, settings_folder);
}
