// The operator program.
//   oculant                         the program
//   oculant --add-demo-device PORT [USER PASSWORD]
//                                   makes sure the device list holds the
//                                   simulated camera at 127.0.0.1:PORT as
//                                   "Demo camera", then ends
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app_host.h"
#include "library_logs.h"
#include "splash_wnd.h"
#include "language.h"
#include "system_config.h"
#include "log/log_tool.h"
#include "ui/ui_locale.h"

namespace {

int add_demo_device(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: oculant --add-demo-device PORT [USER PASSWORD]\n");
        return 2;
    }
    char* end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (!end || *end || port <= 0 || port > 65535) {
        std::fprintf(stderr, "oculant: not a port: %s\n", argv[2]);
        return 2;
    }
    const app::AppFolders folders = app::ResolveAppFolders();
    std::string error;
    if (!app::MakeAppFolders(folders, error)) {
        std::fprintf(stderr, "oculant: %s\n", error.c_str());
        return 1;
    }
    // A new database names its root area in the user's language.
    CSystemConfig& config = AppConfig();
    config.InitPath();
    InitXmlString(GetLanguageFilePath(config.ProgramFolder, config.Language));
    CDevDataAgent agent;
    agent.SetDatabaseFolder(folders.data);
    agent.SetLanguageFiles(GetLanguageFilePaths(config.ProgramFolder));
    if (!app::EnsureDemoDevice(agent, uint16_t(port), argc > 3 ? argv[3] : "admin",
                               argc > 4 ? argv[4] : "admin", error)) {
        std::fprintf(stderr, "oculant: the demo device could not be stored: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--add-demo-device") == 0)
        return add_demo_device(argc, argv);
    const app::AppFolders folders = app::ResolveAppFolders();
    std::string error;
    if (!app::MakeAppFolders(folders, error)) {
        std::fprintf(stderr, "oculant: %s\n", error.c_str());
        return 1;
    }
    // The log goes to the state folder, never beside the program.
    LogTool::SetLogFolder(folders.state.c_str());
    app::InstallLibraryLogs(folders.state);

    // The toolkit takes the program's locale from its start (the dates and file kinds of
    // its file dialogs): the settings' language is read before the application is made.
    AppConfig().InitPath();
    ui::ProgramLocale locale(ToolkitLocale(AppConfig().Language));
    QApplication qt(argc, argv);
    locale.Take();
    app::OculantHost host(folders);
    app::AppLifecycle life(host);
    host.set_lifecycle(&life);
    host.CatchTerminationSignals();
    // The splash shows over the new main frame for half a second.
    app::CSplashWnd::EnableSplashScreen(true);
    const app::StartResult started = life.Start();
    if (started == app::StartResult::Started) qt.exec();
    return life.Shutdown(started);
}
