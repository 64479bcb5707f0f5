// The file manager on a real X server: a real click on Search lists the
// chosen channel's local records of the day (and earlier downloads), a real
// double click opens one in the player program of this build, and a second
// one is handed to the player that runs. A device search of 10,000 recordings
// leaves the window answering (another control opens on a real click while
// rows come in, and the GUI thread never spends 200 ms on one stretch of
// work) and stops with a real click on Stop. A recording of a device like the
// demo camera is ticked, downloaded and played in the player. The device box
// opens on a click on its field and picks with one click. Screenshots in both
// languages go to OCULANT_SCREENSHOT_DIR.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "base/testing/run_dir.h"
#include "ui/testing/x_app.h"
#include "combo_tree.h"
#include "device_media.h"
#include "devsim.h"
#include "file_list_model.h"
#include "file_mgr_dlg.h"
#include "ipc/copy_data.h"
#include "language.h"
#include "net_cu_login.h"
#include "request_runner.h"
#include "system_config.h"
#include "testing/test_clips.h"

using namespace files;
namespace fs = std::filesystem;

namespace {

// A double click (xdotool's 80 ms between the clicks lie within the double-click time);
// true once both releases reached the widgets.
bool DoubleClick(QWidget* w, const QPoint& at) {
    QStringList args = xtest::move_to(w, at);
    args << "click"
         << "--repeat"
         << "2"
         << "--delay"
         << "80"
         << "1";
    return xtest::xdo_received(args, 2);
}

void Shot(const char* name, int language) {
    if (const char* out = std::getenv("OCULANT_SCREENSHOT_DIR"); out && out[0]) {
        QTest::qWait(400);  // for a look only (never in a check): time to paint
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 1024, 768)
            .save(QString::fromStdString(std::string(out) + "/" + name +
                                         (language == 1 ? "_en" : "_zh") + ".png"));
    }
}

// Hand-overs of this process stay in a runtime folder of its own (the ipc
// layer takes the folder once per process): a temporary folder made for it
// (0700) and removed when the process ends.
void OwnRuntimeFolder() {
    static const struct Runtime {
        std::string path;
        Runtime() {
            std::string made = (fs::temp_directory_path() / "files_x11_run.XXXXXX").string();
            if (mkdtemp(made.data())) path = made;
            if (!path.empty()) setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        }
        ~Runtime() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    } runtime;
}

// Player programs this test started, ended by their ids (SIGTERM) at the end: each must end
// cleanly (exit code 0, no sanitizer report).
struct Players {
    std::vector<pid_t> started;
    std::vector<std::unique_ptr<base::testing::ErrorTap>> errors;  // one a player
    PlayerStart how = PlayerStart::System();
    std::vector<std::string> opened_with_desktop;
    Players() {
        how.spawn = [this](const std::vector<std::string>& args) {
            auto tap = std::make_unique<base::testing::ErrorTap>();
            const pid_t pid = base::testing::start_peer(args, {.err = tap->fd()});
            tap->started();
            if (pid < 0) return false;
            started.push_back(pid);
            errors.push_back(std::move(tap));
            return true;
        };
        how.desktop = [this](const std::string& p) {
            opened_with_desktop.push_back(p);
            return true;
        };
    }
    ~Players() {
        for (size_t i = 0; i < started.size(); ++i)
            EXPECT_EQ(base::testing::stop_and_judge(started[i], *errors[i]), "") << "the player";
    }
};

// The centre of a row's cell of the list's view.
QPoint CellCentre(CFileMgrDlg& d, int row, int column) {
    return d.list()->visualRect(d.model().index(row, column)).center();
}

class FileMgrX11 : public ::testing::TestWithParam<int> {};

TEST_P(FileMgrX11, SearchesLocalRecordsAndOpensThemInThePlayer) {
    REQUIRE_X_SERVER();
    const std::string player = std::string(PLAYER_FOLDER) + "revidor";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "the player is not built: " << player;
    const int language = GetParam();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", language));
    const fs::path root = fs::path(SUITE_BINARY_DIR) / ("files_x11." + std::to_string(getpid()));
    fs::remove_all(root);
    OwnRuntimeFolder();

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

    Players players;
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    CFileMgrDlg dlg(nullptr, config, devices, runner, players.how);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.model().rows() == 3 && !dlg.scanning(); },
                                xtest::kInputWaitMs));
    ASSERT_EQ(dlg.model().rows(), 3);
    EXPECT_EQ(dlg.model().Text(0, 0), fs::path(made[0]).filename().string());
    EXPECT_EQ(dlg.model().Text(2, 3), (root / made[2]).string());
    EXPECT_NE(dlg.status().find('3'), std::string::npos) << dlg.status();
    Shot("file_manager", language);

    // A double click opens the first record in the player (started with the file).
    ASSERT_TRUE(DoubleClick(dlg.list()->viewport(), CellCentre(dlg, 0, 0)));
    ASSERT_EQ(players.started.size(), 1u);
    const std::string title = language == 1 ? "DUROrazer" : "ZODido";
    for (int i = 0; i < 200 && !ipc::window_exists(title); ++i) QTest::qWait(50);
    ASSERT_TRUE(ipc::window_exists(title));
    // The next one goes to the running player, which takes it.
    const std::string second = (root / made[1]).string();
    intptr_t answer = 0;
    ASSERT_TRUE(ipc::send_copy_data(title, 0, second.data(), uint32_t(second.size()), &answer));
    EXPECT_EQ(answer, 1);
    // The player's window opened over the list: the file manager is brought back on top.
    ASSERT_TRUE(xtest::xdo({"windowraise", QString::number(dlg.widget()->winId())}));
    ASSERT_TRUE(DoubleClick(dlg.list()->viewport(), CellCentre(dlg, 1, 0)));
    EXPECT_EQ(players.started.size(), 1u);  // no second player
    dlg.widget()->move(0, 540);
    Shot("file_manager_player", language);
    EXPECT_TRUE(players.opened_with_desktop.empty());
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Languages, FileMgrX11, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param == 1 ? "English" : "Chinese"; });

// A device on loopback as the demo camera is: the command side lists its
// recordings, its media port serves their downloads.
class DeviceX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(dev.start(), 0);
        ASSERT_GT(media.start(), 0);
        dev.set_media_port(media.port());
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
        root = fs::path(SUITE_BINARY_DIR) / ("files_x11_dev." + std::to_string(getpid()));
        fs::remove_all(root);
        config.LocalRecord = (root / "rec").string() + "/";
        // A download folder with a long name, as users make them: the paths the window shows
        // are longer than its width. Under the temporary folder, so that the whole path stays
        // within what the library's download record holds (259 bytes) wherever the build is.
        down_ = base::testing::run_dir(fs::temp_directory_path(), "files-x11-down") /
                "recordings of the demo camera downloaded for the incident of May" /
                "kept for the archive of the second quarter";
        config.DownloadRecord = down_.string() + "/";
        config.LocalPicture = (root / "pic").string() + "/";
        config.DownloadPicture = (root / "dpic").string() + "/";
        config.Language = 1;
        config.ProgramFolder = PLAYER_FOLDER;
    }
    void TearDown() override {
        runner.reset();  // its searches end before the device library goes
        NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        media.stop();
        dev.stop();
        fs::remove_all(root);
        fs::remove_all(down_);
    }
    std::unique_ptr<CFileMgrDlg> Open(PlayerStart how = PlayerStart::System()) {
        auto dlg = std::make_unique<CFileMgrDlg>(
            nullptr, config,
            std::vector<FileMgrDevice>{
                {1, "Demo camera", "127.0.0.1", 1, [this] { return device; }}},
            *runner, how);
        dlg->widget()->setGeometry(0, 0, 900, 560);
        dlg->widget()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg->widget()));
        dlg->file_type()->setCurrentIndex(kDeviceRecords);
        dlg->SetRange(t0, t0 + 86399);
        return dlg;
    }

    const uint32_t t0 = 1714550400;  // 2024-05-01 08:00:00 (UTC)
    devsim::Device dev;
    devsim::DeviceMedia media{dev};
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
    fs::path root;
    fs::path down_;
    CSystemConfig config;
    std::unique_ptr<config::ThreadRunner> runner =
        std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
};

// The CPU time the GUI thread spends on one stretch of work: a 5 ms timer
// notes the thread's CPU clock at each firing, and the largest growth
// between two firings is the longest the thread was busy with other work.
// The thread's own CPU time does not grow while a loaded machine keeps it
// waiting, so the figure holds on a busy machine.
struct GuiWork {
    QTimer timer;
    double last = -1, longest = 0;
    static double ThreadCpu() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    GuiWork() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const double now = ThreadCpu();
            if (last >= 0) longest = std::max(longest, now - last);
            last = now;
        });
        timer.start();
    }
};

TEST_F(DeviceX11, ADaysSearchLeavesTheWindowAnsweringAndStopsMidway) {
    REQUIRE_X_SERVER();
    std::vector<devsim::Recording> day;
    for (uint32_t i = 0; i < 10000; ++i) day.push_back({2, t0 + i * 8, t0 + i * 8 + 5, ""});
    dev.set_recordings(0, day);
    dev.set_answer_delay(1006, 200);  // the day's 20 pages take four seconds
    auto dlg = Open();
    dlg->SelectDevice(0, 0);
    auto* type = dlg->item_as<QComboBox>(IDC_FM_TYPE);
    auto* search = dlg->item_as<QPushButton>(ui::IDOK);
    auto* stop = dlg->item_as<QPushButton>(IDC_FM_STOP);

    // The whole day, while another control is clicked.
    GuiWork work;
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->model().rows() >= 512; }, 20000));
    ASSERT_TRUE(dlg->searching());
    ASSERT_TRUE(xtest::click(type, type->rect().center()));
    const bool opened = QTest::qWaitFor([&] { return type->view()->isVisible(); }, 5000);
    EXPECT_TRUE(opened) << "the type box did not open during the search";
    EXPECT_TRUE(dlg->searching()) << "the search ended before the click was answered";
    xtest::key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->searching(); }, 30000));
    EXPECT_EQ(dlg->model().rows(), 10000);
    EXPECT_EQ(dlg->status(), "Found 10000 items.");
    RecordProperty("longest_gui_stretch_ms", int(work.longest * 1000));
    EXPECT_LT(work.longest, 0.2) << "the GUI thread was busy for " << work.longest << " s at once";
    Shot("file_manager_day", 1);

    // Stopped midway with a real click: the rows so far stay, no page more.
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->model().rows() >= 1024; }, 20000));
    ASSERT_TRUE(dlg->searching());
    ASSERT_TRUE(xtest::click(stop, stop->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->searching(); }, 5000));
    // Pages asked for until the stop took effect (a loaded machine may take a page's time to
    // answer the click); at most the one then under way may follow.
    const int asked = dev.requests_of(1006);
    const int rows = dlg->model().rows();
    EXPECT_LT(rows, 10000);
    EXPECT_EQ(dlg->status(), "Stopped: " + std::to_string(rows) + " rows listed.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->LongRunning() == 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->model().rows(), rows);
    EXPECT_LE(dev.requests_of(1006), asked + 1);
}

// The device box opens on a click on its field and picks with one click.
TEST_F(DeviceX11, TheDeviceBoxOpensOnAClickAndPicksWithOne) {
    REQUIRE_X_SERVER();
    auto dlg = Open();
    CDeviceComboTree* box = dlg->device_tree();
    auto* field = box->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    ASSERT_TRUE(xtest::click(field, field->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->DropWindow()->isVisible(); }, 5000));
    QTreeWidget* tree = box->Tree();
    QTreeWidgetItem* channel = tree->topLevelItem(0)->child(0);
    ASSERT_TRUE(channel);
    const QRect at = tree->visualItemRect(channel);
    ASSERT_TRUE(xtest::click(tree->viewport(), QPoint(at.left() + 20, at.center().y())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->DropWindow()->isVisible(); }, 5000));
    int ch = -1;
    EXPECT_NE(box->GetSelectedDevice(ch), nullptr);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(box->GetDisplayText(), "Demo camera(" + channel->text(0).toStdString() + ")");
}

// A recording of the device is ticked and downloaded with real clicks, then
// listed with the local records and played in the player program.
TEST_F(DeviceX11, ARecordIsDownloadedAndPlaysInThePlayer) {
    REQUIRE_X_SERVER();
    const std::string player = std::string(PLAYER_FOLDER) + "revidor";
    if (access(player.c_str(), X_OK) != 0) GTEST_SKIP() << "the player is not built: " << player;
    OwnRuntimeFolder();
    dev.set_recordings(0, {{4, t0 + 3600, t0 + 3606, ""}});
    Players players;
    auto dlg = Open(players.how);
    dlg->SelectDevice(0, 0);
    auto* search = dlg->item_as<QPushButton>(ui::IDOK);
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->searching(); }, 20000));
    ASSERT_EQ(dlg->model().rows(), 1);
    // The tick box sits at the cell's left.
    const QRect box = dlg->list()->visualRect(dlg->model().index(0, 0));
    ASSERT_TRUE(xtest::click(dlg->list()->viewport(), QPoint(box.left() + 10, box.center().y())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->model().checked() == 1; }, 5000));
    auto* download = dlg->item_as<QPushButton>(IDC_FM_DOWNLOAD);
    ASSERT_TRUE(xtest::click(download, download->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dlg->status() == "Downloaded: 1, failed: 0, selected: 1"; }, 60000))
        << dlg->status();
    const std::string file = dlg->RowTarget(0);
    EXPECT_EQ(dlg->model().Text(0, 5), file);
    ASSERT_TRUE(fs::exists(file));
    Shot("file_manager_downloaded", 1);
    // The long path it showed left the window on the screen.
    EXPECT_LE(dlg->widget()->frameGeometry().width(), 1024);

    // The download among the local records, opened in the player.
    dlg->file_type()->setCurrentIndex(kLocalRecords);
    ASSERT_TRUE(xtest::click(search, search->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dlg->model().rows() == 1 && !dlg->scanning(); }, 10000));
    EXPECT_EQ(dlg->RowTarget(0), file);
    ASSERT_TRUE(DoubleClick(dlg->list()->viewport(), CellCentre(*dlg, 0, 0)));
    ASSERT_EQ(players.started.size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ipc::window_exists("DUROrazer"); }, 10000));
}

}  // namespace
