// The file manager on a real X server: a real click on Search lists the
// chosen channel's local records of the day (and earlier downloads), a real
// double click opens one in the player program of this build, and a second
// one is handed to the player that runs. Screenshots in both languages go to
// OCULANT_SCREENSHOT_DIR.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "ui/testing/x_app.h"
#include "check_list_ctrl.h"
#include "file_mgr_dlg.h"
#include "ipc/copy_data.h"
#include "language.h"
#include "system_config.h"
#include "testing/test_clips.h"

extern char** environ;

using namespace files;
namespace fs = std::filesystem;

namespace {

class FileMgrX11 : public ::testing::TestWithParam<int> {};

bool DoubleClick(QWidget* w, const QPoint& at) {
    const QPoint g = w->mapToGlobal(at);
    const bool ok = xtest::xdo({"mousemove", QString::number(g.x()), QString::number(g.y()),
                                "click", "--repeat", "2", "--delay", "80", "1"});
    QTest::qWait(100);
    return ok;
}

void Shot(const char* name, int language) {
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(400);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 1024, 768)
            .save(QString::fromStdString(std::string(out) + "/" + name +
                                         (language == 1 ? "_en" : "_zh") + ".png"));
    }
}

TEST_P(FileMgrX11, SearchesLocalRecordsAndOpensThemInThePlayer) {
    REQUIRE_X_SERVER();
    const std::string player = std::string(PLAYER_FOLDER) + "revidor";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "the player is not built: " << player;
    const int language = GetParam();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", language));
    const fs::path root = fs::path(SUITE_BINARY_DIR) / ("files_x11." + std::to_string(getpid()));
    fs::remove_all(root);
    // Hand-overs of this process stay in a runtime folder of its own (the ipc
    // layer takes the folder once per process).
    static const fs::path runtime = [] {
        fs::path r = fs::path(SUITE_BINARY_DIR) / ("files_x11_run." + std::to_string(getpid()));
        fs::create_directories(r);
        chmod(r.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", r.c_str(), 1);
        return r;
    }();

    // Two recordings of today on channel 1 of "Gate", one download, one of another day.
    const std::string clip = testclips::clip(
        "files/local2s.mp4",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    ASSERT_FALSE(clip.empty());
    const std::string day = QDate::currentDate().toString("yyyyMMdd").toStdString();
    const std::string yesterday =
        QDate::currentDate().addDays(-1).toString("yyyyMMdd").toStdString();
    const std::vector<std::string> made = {
        "rec/Gate/CH1/" + day + "080000~" + day + "080002.mp4",
        "rec/Gate/CH1/" + day + "090000~" + day + "090002.mp4",
        "down/192.168.1.64/CH1/" + day + "100000-" + day + "100002.mp4",
        "rec/Gate/CH1/" + yesterday + "080000~" + yesterday + "080002.mp4",
    };
    for (const std::string& m : made) {
        fs::create_directories((root / m).parent_path());
        fs::copy_file(clip, root / m);
    }
    CSystemConfig config;
    config.LocalRecord = (root / "rec").string() + "/";
    config.DownloadRecord = (root / "down").string() + "/";
    config.LocalPicture = (root / "pic").string() + "/";
    config.DownloadPicture = (root / "dpic").string() + "/";
    config.Language = language;
    config.ProgramFolder = PLAYER_FOLDER;
    std::vector<FileMgrDevice> devices = {
        {1, "Gate", "192.168.1.64", 2, [] { return NET_CU_HANDLE(0); }}};

    // The player this test starts is ended by its id.
    std::vector<pid_t> started;
    PlayerStart how = PlayerStart::System();
    how.spawn = [&](const std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        started.push_back(pid);
        return true;
    };
    std::vector<std::string> opened_with_desktop;
    how.desktop = [&](const std::string& p) {
        opened_with_desktop.push_back(p);
        return true;
    };

    CFileMgrDlg dlg(nullptr, config, devices, how);
    dlg.widget()->setGeometry(0, 0, 900, 520);
    dlg.widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
    EXPECT_EQ(dlg.file_type_value(), kDevicePictures);  // opens on the device's pictures
    dlg.file_type()->setCurrentIndex(kLocalRecords);
    EXPECT_FALSE(dlg.item(IDC_FM_DOWNLOAD)->isEnabled());
    dlg.SelectDevice(0, 0);
    QTest::qWait(100);
    auto* search = dlg.item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    for (int i = 0; i < 100 && !(dlg.list()->rowCount() == 3 && !dlg.scanning()); ++i)
        QTest::qWait(50);
    ASSERT_EQ(dlg.list()->rowCount(), 3);
    EXPECT_EQ(dlg.list()->item(0, 0)->text().toStdString(), fs::path(made[0]).filename());
    EXPECT_EQ(dlg.list()->item(2, 3)->text().toStdString(), (root / made[2]).string());
    EXPECT_NE(dlg.status().find('3'), std::string::npos) << dlg.status();
    Shot("file_manager", language);

    // A double click opens the first record in the player (started with the file).
    const QRect cell = dlg.list()->visualItemRect(dlg.list()->item(0, 0));
    ASSERT_TRUE(DoubleClick(dlg.list()->viewport(), cell.center()));
    ASSERT_EQ(started.size(), 1u);
    const std::string title = language == 1 ? "DUROrazer" : "ZODido";
    for (int i = 0; i < 200 && !ipc::window_exists(title); ++i) QTest::qWait(50);
    ASSERT_TRUE(ipc::window_exists(title));
    // The next one goes to the running player, which takes it.
    const std::string second = (root / made[1]).string();
    intptr_t answer = 0;
    ASSERT_TRUE(ipc::send_copy_data(title, 0, second.data(), uint32_t(second.size()), &answer));
    EXPECT_EQ(answer, 1);
    const QRect cell2 = dlg.list()->visualItemRect(dlg.list()->item(1, 0));
    ASSERT_TRUE(DoubleClick(dlg.list()->viewport(), cell2.center()));
    EXPECT_EQ(started.size(), 1u);  // no second player
    dlg.widget()->move(0, 540);
    Shot("file_manager_player", language);
    EXPECT_TRUE(opened_with_desktop.empty());

    for (pid_t pid : started) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Languages, FileMgrX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

}  // namespace
