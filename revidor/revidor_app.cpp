#include "revidor_app.h"

#include <unistd.h>

#include <QApplication>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "ipc/copy_data.h"
#include "ipc/named_mutex.h"
#include "player_language.h"
#include "player_logic.h"
#include "qiv_play_ex.h"
#include "revidor_dlg.h"
#include "ui/ui_locale.h"
#include "ui/ui_termination.h"

namespace revidor {

std::string GetProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/') + 1);
}

void LoadLanguage(CPlayerLanguage& table, const std::string& program_folder, int flag) {
    table.Load(CPlayerLanguage::FilePath(program_folder, flag));
    // Any flag but 0 is English: the toolkit's own texts stay (or become) its English.
    if (!ui::InstallToolkitTranslation(flag == 0 ? "zh_CN" : "") && flag == 0)
        fprintf(stderr,
                "revidor: no Chinese translation of the toolkit's own texts "
                "(qt6-translations-l10n)\n");
}

bool HandToRunningPlayer(const std::string& path) {
    if (path.empty()) return false;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    const std::string full = resolved;
    for (const char* title : kPlayerTitles) {
        intptr_t answer = 0;
        if (ipc::send_copy_data(title, 0, full.data(), uint32_t(full.size()), &answer))
            return answer != 0;
    }
    return false;
}

int RunPlayer(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const char* locale = getenv("LC_ALL");
    if (!locale || !*locale) locale = getenv("LANG");
    const CommandLine cmd = ParseCommandLine(args, locale ? locale : "");

    // The toolkit's locale is the player's language from the start (its file dialog's dates).
    ui::ProgramLocale program_locale(cmd.language == 0 ? "zh_CN" : "en_US");
    QApplication app(argc, argv);
    program_locale.Take();
    // SIGTERM closes the player's windows as their Cancel would; the play library is released.
    ui::quit_on_termination_signal();
    QivPlayInitPlayLib();
    // What the play library could not play (a file's bad sound) is said on the standard error.
    QivPlaySetLogSink(base::make_log_sink(
        [](const base::LogRecord& r) { fprintf(stderr, "revidor: %s\n", r.text); }));
    CPlayerLanguage language;
    LoadLanguage(language, GetProgramFolder(), cmd.language);

    ipc::InstanceLock instance("QivRevidor");
    if (!instance.acquired()) {
        // A second start gives its file to the player that runs.
        HandToRunningPlayer(cmd.path);
        QivPlayDeinitPlayLib();
        return 0;
    }
    int code;
    {
        std::string path = cmd.path;
        if (!path.empty() && path[0] != '/') {
            char resolved[PATH_MAX];
            if (realpath(path.c_str(), resolved)) path = resolved;
        }
        CRevidorDlg dlg(language, path);
        const std::string title = language.Get("IDS_APP_TITLE");
        if (!title.empty()) dlg.accept_copy_data(title);
        code = dlg.do_modal();
    }
    QivPlayDeinitPlayLib();
    return code >= 0 ? 0 : 1;
}

}  // namespace revidor
