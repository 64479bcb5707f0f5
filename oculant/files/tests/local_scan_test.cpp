// The local scans over a folder tree made for the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "local_scan.h"

using namespace files;
namespace fs = std::filesystem;

namespace {

// Each test gets a tree of its own in the temporary folder. The process id in its name keeps test
// processes running side by side apart, while tests within one process share the name, so the tree
// is deleted both before and after each test.
class LocalScan : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("w54scan." + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // The default size is not zero because Run expects a size above 0 for each reported file.
    void Touch(const std::string& rel, size_t size = 10) {
        fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << std::string(size, 'x');
    }
    std::string Dir(const std::string& rel) { return (root / rel).string() + "/"; }
    // Returns paths relative to root in the order the scan reported them, so a test that compares
    // the whole list also checks the order. The sink checks each reported file as it arrives.
    std::vector<std::string> Run(const ScanRequest& r, std::vector<int>* stages = nullptr) {
        std::vector<std::string> names;
        ScanSink sink;
        sink.stage = [&](ScanStage s) {
            if (stages) stages->push_back(s);
        };
        sink.file = [&](const LocalFile& f) {
            names.push_back(fs::relative(f.path, root).string());
            EXPECT_EQ(f.name, fs::path(f.path).filename().string());
            EXPECT_GT(f.size, 0u);
            EXPECT_GT(f.created, 0);
        };
        // A default-made stop_token has no stop source behind it, so this scan cannot be stopped
        // early.
        RunLocalScan(r, std::stop_token{}, sink);
        return names;
    }
    fs::path root;
};

// Eight files go in and three are expected: a finished record in range from the local folder, one
// from the second disk, and a finished download whatever its device and channel.
TEST_F(LocalScan, RecordsOfTheChannelOtherDisksAndEveryDownload) {
    Touch("home/rec/Gate/CH1/20240501080000~20240501083000.mp4");
    Touch("home/rec/Gate/CH1/20240501080000.mp4");                  // still recording
    Touch("home/rec/Gate/CH1/20240501090000~20240501093000.MP4");   // extension case
    Touch("home/rec/Gate/CH2/20240501080000~20240501083000.mp4");   // other channel
    Touch("home/rec/Gate/CH1/20240502080000~20240502083000.mp4");   // other day
    Touch("disk2/rec/Gate/CH1/20240501100000~20240501103000.mp4");  // moved record folder
    Touch("down/10.0.0.9/CH3/20240501120000-20240501123000.mp4");   // any device's download
    Touch("down/10.0.0.9/CH3/.20240501130000-20240501133000.mp4.part");
    ScanRequest r;
    r.records = true;
    r.local_folder = Dir("home/rec");
    r.download_folder = Dir("down");
    // The first disk also contains local_folder, yet its record is expected once and not twice.
    r.record_disks = {(root / "home").string(), (root / "disk2").string()};
    r.device_name = "Gate";
    // Channels count from 0 here and from 1 in the folder names, so 0 selects CH1.
    r.channel = 0;
    r.begin = "20240501000000";
    r.end = "20240501235959";
    std::vector<int> stages;
    EXPECT_EQ(Run(r, &stages),
              (std::vector<std::string>{"home/rec/Gate/CH1/20240501080000~20240501083000.mp4",
                                        "disk2/rec/Gate/CH1/20240501100000~20240501103000.mp4",
                                        "down/10.0.0.9/CH3/20240501120000-20240501123000.mp4"}));
    EXPECT_EQ(stages, (std::vector<int>{kScanLocalRecords, kScanDownloadedRecords, kScanDone}));
}

// The device filter differs by source: snapshots are looked up under device_name, downloads under
// device_folder. Both pictures that are left out would be in the time range.
TEST_F(LocalScan, PicturesOfSnapshotsAndOfTheDevicesDownloadFolder) {
    Touch("home/pic/Gate/CH1/20240501080000.jpg");
    Touch("home/pic/Gate/CH1/20240501080001.bmp");
    Touch("down/192.168.1.64/CH1/20240501090000.jpg");
    Touch("down/192.168.1.64/CH2/20240501090000.jpg");  // other channel
    Touch("down/Gate/CH1/20240501100000.jpg");          // named after the device: not its folder
    ScanRequest r;
    r.records = false;
    r.local_folder = Dir("home/pic");
    r.download_folder = Dir("down");
    r.device_name = "Gate";
    r.device_folder = "192.168.1.64";
    // The begin time equals the time of the first .jpg, which is expected in the result, so the
    // lower bound is inclusive.
    r.begin = "20240501080000";
    r.end = "20240501235959";
    std::vector<int> stages;
    // The .bmp of 08:00:01 is expected before the .jpg of 08:00:00, so the expected order is not
    // by time.
    EXPECT_EQ(Run(r, &stages),
              (std::vector<std::string>{"home/pic/Gate/CH1/20240501080001.bmp",
                                        "home/pic/Gate/CH1/20240501080000.jpg",
                                        "down/192.168.1.64/CH1/20240501090000.jpg"}));
    EXPECT_EQ(stages, (std::vector<int>{kScanLocalPictures, kScanDownloadedPictures, kScanDone}));
}

TEST_F(LocalScan, LinksAreNotFollowedAndAStopEndsWithoutDone) {
    Touch("outside/20240501080000~20240501083000.mp4");
    fs::create_directories(root / "down");
    fs::create_directory_symlink(root / "outside", root / "down" / "link");
    Touch("down/a/20240501080000-20240501083000.mp4");
    ScanRequest r;
    // This folder is never created; the scan has to pass over it and go on to the downloads.
    r.local_folder = Dir("none");
    r.download_folder = Dir("down");
    r.device_name = "Gate";
    r.begin = "20240501000000";
    r.end = "20240501235959";
    EXPECT_EQ(Run(r), (std::vector<std::string>{"down/a/20240501080000-20240501083000.mp4"}));

    std::stop_source stop;
    std::vector<int> stages;
    ScanSink sink;
    // The stop comes from inside the first stage report. After it the scan may report no file, no
    // second stage and no kScanDone, so the list ends with one entry.
    sink.stage = [&](ScanStage s) {
        stages.push_back(s);
        stop.request_stop();
    };
    sink.file = [](const LocalFile&) { ADD_FAILURE() << "scanned after the stop"; };
    RunLocalScan(r, stop.get_token(), sink);
    EXPECT_EQ(stages, (std::vector<int>{kScanLocalRecords}));
}

}  // namespace
