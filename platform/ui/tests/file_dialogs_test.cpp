// The folder a file dialog opens in: the first usable folder the caller names,
// never the program's own folder, else the home folder.
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <filesystem>
#include <string>

#include "ui_test_app.h"

namespace {

TEST(FileDialogs, FirstUsableFolderElseHome) {
    test_app();
    const std::string base =
        std::string(SUITE_BINARY_DIR) + "/file_dialogs_test/" + std::to_string(getpid());
    const std::string home = base + "/home", records = base + "/records";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(records);
    const std::string program =
        QDir(QCoreApplication::applicationDirPath()).canonicalPath().toStdString();
    const std::string in_program = program + "/file_dialogs_test_" + std::to_string(getpid());
    std::filesystem::create_directories(in_program);
    // A link from the user's folders into the program's folder counts as the program's.
    const std::string link = base + "/to_program";
    std::filesystem::remove(link);
    std::filesystem::create_directory_symlink(in_program, link);
    const char* saved = getenv("HOME");
    const std::string old_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);

    const struct {
        std::vector<std::string> folders;
        std::string opens;
    } cases[] = {
        {{}, home},
        {{records}, records},
        {{records + "/"}, records},
        {{base + "/gone", records}, records},  // a folder that is not there is passed over
        {{"records", records}, records},       // so is a relative one
        {{program, records}, records},         // the program's folder, never
        {{in_program, records}, records},      // nor one below it
        {{link}, home},                        // nor one reached by a link
        {{records + "/../records"}, records},
        {{base + "/gone"}, home},
    };
    for (const auto& c : cases) {
        std::string named;
        for (const auto& f : c.folders) named += f + " ";
        EXPECT_EQ(ui::dialog_folder(c.folders), c.opens) << named;
    }
    if (saved)
        setenv("HOME", old_home.c_str(), 1);
    else
        unsetenv("HOME");
    std::filesystem::remove_all(in_program);
    std::filesystem::remove_all(base);
}

}  // namespace
