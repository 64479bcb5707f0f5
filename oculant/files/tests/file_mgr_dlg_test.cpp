// The file manager's window against the simulated device: a record search of
// the chosen channel lists the device's records (on the request worker, page
// by page, ended by Stop or by the row limit); ticked rows download one after
// the other into the device's download folder, under names of their own, and
// the rows and the status line say how each ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "bodies/pt_control_queries.h"
#include "combo_tree.h"
#include "dev_data_agent.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "file_list_model.h"
#include "file_names.h"
#include "file_mgr_dlg.h"
#include "language.h"
#include "net_cu_login.h"
#include "request_runner.h"
#include "system_config.h"
#include "testing/test_clips.h"
#include "../../config/testing/manual_runner.h"

using namespace files;
using devsim::DataServer;
namespace fs = std::filesystem;

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "oculant_files_dlg_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

std::string Cell(CFileMgrDlg& d, int row, int col) { return d.model().Text(row, col); }

// Until the device search ended (its pages come through the event loop).
bool Searched(CFileMgrDlg& d) {
    ui::pump_until([&] { return !d.searching(); }, 30000);
    return !d.searching();
}

// Recordings of 5 s every 8 s from t0, as a busy day lists them.
std::vector<devsim::Recording> Spans(uint32_t t0, uint32_t count) {
    std::vector<devsim::Recording> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back({2, t0 + i * 8, t0 + i * 8 + 5, ""});
    return out;
}

// A simulated device "Gate" of two channels that the library logs in to, for the window's
// searches in English; logged out, the library released and the device stopped at the end.
struct Gate {
    devsim::Device dev;
    OnlineWait wait;
    NET_CU_HANDLE device = 0;
    Gate() {
        App();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
        if (dev.start() > 0) dev.set_media_port(554);
    }
    ~Gate() {
        if (device) NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
    }
    bool LogIn() { return NET_CU_INIT() == 1 && login_online(dev.port(), &wait, &device); }
    std::vector<FileMgrDevice> Devices() const {
        const NET_CU_HANDLE h = device;
        return {{1, "Gate", "127.0.0.1", 2, [h] { return h; }}};
    }
};

// The window's picture, when OCULANT_SCREENSHOT_DIR names a folder.
void Shot(CFileMgrDlg& dlg, const std::string& name) {
    const char* out = std::getenv("OCULANT_SCREENSHOT_DIR");
    if (!out || !out[0]) return;
    dlg.widget()->resize(900, 520);
    dlg.widget()->show();
    ui::pump_until([] { return false; }, 200);
    dlg.widget()->grab().save(QString::fromStdString(std::string(out) + "/" + name + ".png"));
}

TEST(FileMgrDlg, SearchesTheDeviceAndDownloadsTheTickedRecords) {
    App();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    DataServer data;
    devsim::Device dev;
    ASSERT_GT(data.start(), 0);
    ASSERT_GT(dev.start(), 0);
    _NET_DEV_SERVICECFG ports{dev.port(), data.port(), 80, 1935};
    std::vector<char> b(reinterpret_cast<char*>(&ports),
                        reinterpret_cast<char*>(&ports) + sizeof ports);
    dev.set_param(5, 0, b);
    const std::string clip = testclips::clip(
        "files/down3s.h264",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    ASSERT_FALSE(clip.empty());
    std::vector<DataServer::Frame> frames;
    for (auto& u : testclips::video_units(clip)) frames.push_back({u.data, u.key, u.pts_ms});
    data.add_recording("a", frames, 320, 240);
    data.add_recording("b", frames, 320, 240);
    data.add_recording("c", frames, 320, 240);
    // Two records of the same times (as a device with two recordings of one span lists them).
    const uint32_t t0 = 1714550400;  // 2024-05-01 08:00:00
    dev.set_recordings(0, {{2, t0, t0 + 3, "a"}, {2, t0, t0 + 3, "b"}, {2, t0 + 60, t0 + 63, "c"}});
    ASSERT_EQ(NET_CU_INIT(), 1);
    OnlineWait wait;
    NET_CU_HANDLE device = 0;
    ASSERT_TRUE(login_online(dev.port(), &wait, &device));

    const fs::path root = fs::path(SUITE_BINARY_DIR) / ("files_dlg." + std::to_string(getpid()));
    fs::remove_all(root);
    CSystemConfig config;
    config.DownloadRecord = (root / "down").string() + "/";
    config.DownloadPicture = (root / "dpic").string() + "/";
    config.LocalRecord = (root / "rec").string() + "/";
    config.LocalPicture = (root / "pic").string() + "/";
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    {
        CFileMgrDlg dlg(nullptr, config, {{1, "Gate", "127.0.0.1", 1, [device] { return device; }}},
                        runner);
        dlg.file_type()->setCurrentIndex(kDeviceRecords);
        EXPECT_TRUE(dlg.item(IDC_FM_DOWNLOAD)->isEnabled());
        // No device chosen: nothing is searched.
        dlg.OnSearch();
        EXPECT_FALSE(dlg.searching());
        EXPECT_EQ(dlg.model().rows(), 0);
        dlg.SelectDevice(0, 0);
        dlg.SetRange(t0 - 3600, t0 + 3600);
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        ASSERT_EQ(dlg.model().rows(), 3);
        EXPECT_EQ(Cell(dlg, 2, 1), "3");
        EXPECT_EQ(Cell(dlg, 0, 2), "2024-05-01 08:00:00");
        EXPECT_EQ(Cell(dlg, 2, 3), "2024-05-01 08:01:03");
        EXPECT_EQ(dlg.status(), "Found 3 items.");
        // The header's box ticks every row, each queued as a tick of its own would be.
        emit dlg.list()->horizontalHeader()->sectionClicked(0);
        EXPECT_EQ(dlg.model().checked(), 3);
        EXPECT_EQ(dlg.downloader().Queued(FileKind::Record), 3u);
        dlg.model().SetChecked(2, false);  // unticked before it starts: not downloaded
        EXPECT_EQ(dlg.downloader().Queued(FileKind::Record), 2u);
        const std::string folder = config.DownloadRecord + "127.0.0.1/CH1/";
        EXPECT_EQ(dlg.RowTarget(0), folder + "20240501080000-20240501080003.mp4");
        EXPECT_EQ(dlg.RowTarget(1), folder + "20240501080000-20240501080003_2.mp4");
        dlg.OnDownload();
        ui::pump_until([&] { return dlg.status() == "Downloaded: 2, failed: 0, selected: 2"; },
                       30000);
        EXPECT_EQ(dlg.status(), "Downloaded: 2, failed: 0, selected: 2");
        EXPECT_EQ(Cell(dlg, 0, 5), dlg.RowTarget(0));
        EXPECT_EQ(Cell(dlg, 1, 5), dlg.RowTarget(1));
        EXPECT_TRUE(fs::exists(dlg.RowTarget(0)));
        EXPECT_TRUE(fs::exists(dlg.RowTarget(1)));
        EXPECT_FALSE(fs::exists(folder + "20240501080100-20240501080103.mp4"));
        Shot(dlg, "file_manager_download_en");
        // A new search lists rows of its own: none of them is ticked.
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        ASSERT_EQ(dlg.model().rows(), 3);
        EXPECT_EQ(dlg.model().checked(), 0);
        EXPECT_FALSE(dlg.model().all_checked());
    }
    // The same search in Chinese, for its picture.
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 0));
    {
        CFileMgrDlg dlg(nullptr, config, {{1, "Gate", "127.0.0.1", 1, [device] { return device; }}},
                        runner);
        dlg.file_type()->setCurrentIndex(kDeviceRecords);
        dlg.SelectDevice(0, 0);
        dlg.SetRange(t0 - 3600, t0 + 3600);
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        EXPECT_EQ(dlg.model().rows(), 3);
        dlg.model().SetChecked(0, true);
        Shot(dlg, "file_manager_download_zh");
    }
    NET_CU_LOGOUT(device);
    NET_CU_RELEASE();
    dev.stop();
    data.stop();
    fs::remove_all(root);
}

// A slow device with 10,000 recordings of a day: the rows come page by page
// while the status line counts them, Stop ends the search (the rows stay, the
// device is asked no further page), and a device that never reaches the total
// it announces is asked until the limit of rows, with a message.
TEST(FileMgrDlg, ASearchShowsItsProgressStopsAndEndsAtTheLimit) {
    Gate gate;
    devsim::Device& dev = gate.dev;
    ASSERT_GT(dev.port(), 0);
    const uint32_t t0 = 1714550400;  // 2024-05-01 08:00:00
    dev.set_recordings(0, Spans(t0, 10000));
    dev.set_answer_delay(1006, 300);  // a page every 300 ms
    // Channel 1 announces four million recordings and hands the same page for ever.
    static _NET_DEV_RECORD_QUERY_RSP page;
    memset(&page, 0, sizeof page);
    page.SessionId = 3;
    page.TotalCount = 4000000;
    page.RspCount = 512;
    for (uint32_t i = 0; i < 512; ++i) page.Items[i] = {2, 100, t0 + i, t0 + i + 1, {}};
    const char* b = reinterpret_cast<const char*>(&page);
    dev.set_param(1006, 1, std::vector<char>(b, b + sizeof page));
    ASSERT_TRUE(gate.LogIn());
    CSystemConfig config;
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    {
        CFileMgrDlg dlg(nullptr, config, gate.Devices(), runner);
        dlg.file_type()->setCurrentIndex(kDeviceRecords);
        dlg.SelectDevice(0, 0);
        dlg.SetRange(t0, t0 + 86399);
        dlg.OnSearch();
        EXPECT_TRUE(dlg.searching());
        EXPECT_TRUE(dlg.item(IDC_FM_STOP)->isEnabled());
        ui::pump_until([&] { return dlg.model().rows() >= 1024; }, 30000);
        ASSERT_GE(dlg.model().rows(), 1024);
        EXPECT_EQ(dlg.status().rfind("Searching... ", 0), 0u) << dlg.status();
        EXPECT_NE(dlg.status().find(std::to_string(dlg.model().rows()) + " rows"),
                  std::string::npos)
            << dlg.status();
        const int asked_at_stop = dev.requests_of(1006);
        dlg.StopSearch();
        const int rows = dlg.model().rows();
        EXPECT_FALSE(dlg.searching());
        EXPECT_FALSE(dlg.item(IDC_FM_STOP)->isEnabled());
        EXPECT_EQ(dlg.status(), "Stopped: " + std::to_string(rows) + " rows listed.");
        ui::pump_until([&] { return runner.LongRunning() == 0; }, 30000);
        ASSERT_EQ(runner.LongRunning(), 0u);
        QCoreApplication::processEvents();  // what it handed over before it ended
        EXPECT_EQ(dlg.model().rows(), rows) << "nothing more after the stop";
        EXPECT_LT(rows, 10000);
        // At most the page the library was about to ask for when the stop came.
        EXPECT_LE(dev.requests_of(1006), asked_at_stop + 1);
        // The rows stay usable: a tick queues a download.
        dlg.model().SetChecked(0, true);
        EXPECT_EQ(dlg.downloader().Queued(FileKind::Record), 1u);

        // The limit, with the device never reaching its total.
        dev.set_answer_delay(1006, 0);
        const int asked = dev.requests_of(1006);
        dlg.SelectDevice(0, 1);
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        EXPECT_EQ(size_t(dlg.model().rows()), kSearchRowLimit);
        EXPECT_EQ(dlg.status(), "The search stops at 100000 rows: choose a shorter time range.");
        EXPECT_EQ(dev.requests_of(1006) - asked, int((kSearchRowLimit + 511) / 512));
        EXPECT_EQ(Cell(dlg, int(kSearchRowLimit) - 1, 1), std::to_string(kSearchRowLimit));
    }
}

// A search that finds one row says so in the singular, for each kind of list: a device's
// record, a local recording (the scan of the local folders), a stop after one row.
TEST(FileMgrDlg, OneRowFoundIsCountedInTheSingular) {
    Gate gate;
    ASSERT_GT(gate.dev.port(), 0);
    const uint32_t t0 = 1714550400;  // 2024-05-01 08:00:00
    gate.dev.set_recordings(0, Spans(t0, 1));
    ASSERT_TRUE(gate.LogIn());
    const fs::path root = fs::path(SUITE_BINARY_DIR) / ("files_one." + std::to_string(getpid()));
    fs::remove_all(root);
    CSystemConfig config;
    config.LocalRecord = (root / "rec").string() + "/";
    const fs::path mine = root / "rec" / "Gate" / "CH1";
    fs::create_directories(mine);
    const std::string title = TimeDigits(t0) + "~" + TimeDigits(t0 + 5);
    { std::ofstream(mine / (title + ".mp4")) << "a recording"; }
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    {
        CFileMgrDlg dlg(nullptr, config, gate.Devices(), runner);
        dlg.SelectDevice(0, 0);
        dlg.SetRange(t0 - 3600, t0 + 3600);
        dlg.file_type()->setCurrentIndex(kDeviceRecords);
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        ASSERT_EQ(dlg.model().rows(), 1);
        EXPECT_EQ(dlg.status(), "Found 1 item.");
        dlg.StopSearch();  // nothing runs: the line stays
        EXPECT_EQ(dlg.status(), "Found 1 item.");

        dlg.file_type()->setCurrentIndex(kLocalRecords);
        dlg.OnSearch();
        ui::pump_until([&] { return !dlg.scanning(); }, 30000);
        ASSERT_EQ(dlg.model().rows(), 1);
        EXPECT_EQ(dlg.status(), "Found 1 file.");
    }
    fs::remove_all(root);
}

// A device search that finds nothing says so, of records and of pictures: the status line
// stayed empty, as if the search had not run.
TEST(FileMgrDlg, ASearchThatFindsNothingSaysSo) {
    Gate gate;
    ASSERT_GT(gate.dev.port(), 0);
    ASSERT_TRUE(gate.LogIn());
    CSystemConfig config;
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    CFileMgrDlg dlg(nullptr, config, gate.Devices(), runner);
    dlg.SelectDevice(0, 0);
    const uint32_t t0 = 1714550400;  // 2024-05-01 08:00:00
    dlg.SetRange(t0 - 3600, t0 + 3600);
    for (const auto& [type, said] : {std::pair{kDevicePictures, "Found 0 pictures."},
                                     std::pair{kDeviceRecords, "Found 0 items."}}) {
        dlg.file_type()->setCurrentIndex(type);
        dlg.OnSearch();
        ASSERT_TRUE(Searched(dlg));
        EXPECT_EQ(dlg.model().rows(), 0);
        EXPECT_EQ(dlg.status(), said);
    }
}

// The search the window left for a newer one reaches nothing: its pages and its end may
// still wait on the GUI thread when the next search starts, and they neither add rows to
// the new list nor end the new search. The requests are stepped by hand, so the old search
// has handed over all it found, and ended, before the window starts the new one.
TEST(FileMgrDlg, AnOlderSearchReachesNothingOnceANewOneBegan) {
    Gate gate;
    devsim::Device& dev = gate.dev;
    ASSERT_GT(dev.port(), 0);
    const uint32_t t0 = 1714550400;         // 2024-05-01 08:00:00
    dev.set_recordings(0, Spans(t0, 600));  // two answer pages
    dev.set_recordings(1, {{2, t0, t0 + 3, ""}, {2, t0 + 60, t0 + 63, ""}});
    ASSERT_TRUE(gate.LogIn());
    CSystemConfig config;
    config::testing::ManualRunner runner;
    {
        CFileMgrDlg dlg(nullptr, config, gate.Devices(), runner);
        dlg.file_type()->setCurrentIndex(kDeviceRecords);
        dlg.SelectDevice(0, 0);
        dlg.SetRange(t0, t0 + 86399);
        dlg.OnSearch();
        runner.Work();  // the first search whole: two batches and its end wait for the window
        ASSERT_EQ(runner.completions.size(), 3u);
        dlg.SelectDevice(0, 1);
        dlg.OnSearch();
        runner.Deliver();  // what the first search handed over reaches the window now
        EXPECT_EQ(dlg.model().rows(), 0) << "rows of the search the window left";
        EXPECT_TRUE(dlg.searching()) << "the end of the search the window left ended the new one";
        EXPECT_EQ(dlg.status().rfind("Searching... ", 0), 0u) << dlg.status();
        runner.Drain();
        ASSERT_EQ(dlg.model().rows(), 2);
        EXPECT_FALSE(dlg.searching());
        EXPECT_EQ(dlg.status(), "Found 2 items.");
        EXPECT_EQ(Cell(dlg, 1, 2), "2024-05-01 08:01:00");
    }
}

}  // namespace

namespace {

// The local files the window lists for a device of its box (its index there), one channel and
// a kind, over the day of 2024-05-01.
std::vector<std::string> LocalListed(CFileMgrDlg& dlg, int index, int channel, FileType type) {
    dlg.file_type()->setCurrentIndex(type);
    dlg.SelectDevice(index, channel);
    const time_t t0 = 1714550400;  // 2024-05-01 08:00:00 (TZ=UTC)
    dlg.SetRange(t0 - 8 * 3600, t0 + 16 * 3600 - 1);
    dlg.OnSearch();
    ui::pump_until([&] { return !dlg.scanning(); }, 30000);
    std::vector<std::string> out;
    for (int r = 0; r < dlg.model().rows(); ++r) out.push_back(dlg.RowTarget(r));
    return out;
}

}  // namespace

// Every file the program made is found: the devices of the window's list are the logged-in
// ones, and a device removed (or not logged in) is listed by the folder of its local files,
// on every record disk, among the snapshots and the picture downloads; its files are then
// found as any device's. A folder a listed device names is not listed twice; one without
// channel folders, or a link, is no device's. A device search of such a folder is refused.
TEST(FileMgrDlg, ADeviceNoLongerListedIsFoundByTheFolderOfItsFiles) {
    App();
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    const fs::path root = fs::path(SUITE_BINARY_DIR) / ("files_gone." + std::to_string(getpid()));
    fs::remove_all(root);
    CSystemConfig config;
    config.LocalRecord = (root / "rec").string() + "/";
    config.LocalPicture = (root / "pic").string() + "/";
    config.DownloadRecord = (root / "down").string() + "/";
    config.DownloadPicture = (root / "dpic").string() + "/";
    config.RecordDisks = {{root.string(), 1}, {(root / "disk2").string(), 1}};
    const std::string rec = "20240501080000~20240501080005.mp4", pic = "20240501080000.jpg";
    struct Row {
        const char* what;
        fs::path file;
        std::string device;  // as the box lists it
        int channel;
        FileType type;
    } rows[] = {
        {"a removed device's recording", root / "rec/Gate/CH1" / rec, "Gate", 0, kLocalRecords},
        {"one on another record disk only", root / "disk2/rec/Yard/CH2" / rec, "Yard", 1,
         kLocalRecords},
        {"its snapshot", root / "pic/Hall/CH1" / pic, "Hall", 0, kLocalPictures},
        {"its picture download", root / "dpic/10.0.0.9/CH3" / pic, "10.0.0.9", 2, kLocalPictures},
        {"a listed device's", root / "rec/Online/CH1" / rec, "Online", 0, kLocalRecords},
    };
    for (const Row& r : rows) {
        fs::create_directories(r.file.parent_path());
        std::ofstream(r.file) << "bytes";
    }
    fs::create_directories(root / "rec/Site_NVR/CH1");  // a listed device's folder
    fs::create_directories(root / "rec/Empty/notes");   // no channel folder
    fs::create_directories(root / "elsewhere/CH1");
    fs::create_directory_symlink(root / "elsewhere", root / "rec/Linked");
    config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
    const std::vector<FileMgrDevice> listed = {
        {1, "Online", "127.0.0.2", 1, [] { return NET_CU_HANDLE(0); }},
        {2, "Site/NVR", "127.0.0.3", 1, [] { return NET_CU_HANDLE(0); }},
    };
    CFileMgrDlg dlg(nullptr, config, listed, runner);
    std::vector<std::pair<std::string, int>> devices;
    for (const FileMgrDevice& d : dlg.devices()) devices.emplace_back(d.name, d.channels);
    EXPECT_EQ(devices, (std::vector<std::pair<std::string, int>>{{"Online", 1},
                                                                 {"Site/NVR", 1},
                                                                 {"10.0.0.9", 3},
                                                                 {"Gate", 1},
                                                                 {"Hall", 1},
                                                                 {"Yard", 2}}));
    auto index = [&](const std::string& name) {
        for (size_t i = 0; i < dlg.devices().size(); ++i)
            if (dlg.devices()[i].name == name) return int(i);
        return -1;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int at = index(r.device);
        if (at < 0) {
            ADD_FAILURE() << r.device << " is not in the box";
            continue;
        }
        EXPECT_NE(dlg.device_tree()->FindString(
                      CDeviceComboTree::ChannelPath(r.device, GetXmlString(48), r.channel)),
                  nullptr);
        EXPECT_EQ(LocalListed(dlg, at, r.channel, r.type), std::vector<std::string>{r.file});
    }
    // A folder is no device to ask.
    dlg.file_type()->setCurrentIndex(kDeviceRecords);
    dlg.SelectDevice(index("Gate"), 0);
    dlg.OnSearch();
    EXPECT_FALSE(dlg.searching());
    EXPECT_EQ(dlg.model().rows(), 0);
    fs::remove_all(root);
}

// The device box names channels as the device tree does (the database's names, "Channel01"),
// in both languages.
TEST(FileMgrDlg, TheDeviceBoxNamesChannelsAsTheTree) {
    App();
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", language));
        const fs::path folder =
            fs::path(SUITE_BINARY_DIR) / ("files_names." + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<ChannelData> channels;
        {
            CDevDataAgent db;
            db.SetDatabaseFolder(folder.string());
            ASSERT_TRUE(db.InitSQLiteDatabase());
            DeviceData row;
            row.AreaID = 1, row.ServerName = "Gate", row.DevIP = "127.0.0.1", row.ChannelNum = 12;
            ASSERT_TRUE(db.AddDevice(row));
            ASSERT_TRUE(db.GetChannelOfDevice(row.DevID, channels));
        }
        ASSERT_EQ(channels.size(), 12u);
        CSystemConfig config;
        config::ThreadRunner runner(config::ThreadRunner::QtEventLoop());
        CFileMgrDlg dlg(nullptr, config, {{1, "Gate", "127.0.0.1", 12, nullptr}}, runner);
        QTreeWidget* tree = dlg.device_tree()->Tree();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* device = tree->topLevelItem(0);
        ASSERT_EQ(device->childCount(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(device->child(i)->text(0).toStdString(), channels[size_t(i)].ChName);
        fs::remove_all(folder);
    }
}
