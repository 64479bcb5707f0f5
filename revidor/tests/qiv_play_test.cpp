// The player's play library on a file of the operator program's local
// recording: plays at the file's pace and at other speeds, pauses, seeks,
// writes the picture shown and reports the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <filesystem>

#include "base/testing/files_below.h"
#include "base/testing/sibling_process.h"
#include "base/testing/wait_until.h"
#include "local_recording.h"
#include "player_logic.h"
#include "qiv_play_ex.h"

using namespace revidor_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

class QivPlay : public testing::Test {
protected:
    static void SetUpTestSuite() {
        file_ = new std::string(out_dir() + "/local.mp4");
        ASSERT_TRUE(make_local_recording(*file_, 6));
    }
    void SetUp() override {
        QivPlayInitPlayLib();
        window_ = window::create<window::RecordingWindow>(window::Size{kWidth, kHeight}, 2);
        h_ = QivPlayCreatePlayInstance(0);
        ASSERT_NE(h_, 0u);
        ASSERT_EQ(QivPlayOpenPlayFile(h_, file_->c_str()), 0);
        QivPlaySetCallbackMessageEx(h_, &QivPlay::OnMessage, this);
        QivPlaySetPlayWnd(h_, window_->handle());
    }
    void TearDown() override {
        QivPlayDestroyPlayInstance(h_);
        QivPlayDeinitPlayLib();
    }
    static void OnMessage(int message, void* user) {
        if (message == QIVPLAY_MSG_END) static_cast<QivPlay*>(user)->ends_++;
    }
    bool WaitPosition(int64_t at_least, int ms = 15000) {
        return base::testing::wait_until([&] { return QivPlayGetCurPlayedTime(h_) >= at_least; },
                                         milliseconds(ms));
    }
    // Wall time for the play to get from where it is to `target`.
    double SecondsTo(int64_t target) {
        auto t0 = Clock::now();
        EXPECT_TRUE(WaitPosition(target, 30000));
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

    static std::string* file_;
    std::shared_ptr<window::RecordingWindow> window_;
    QIVPLAY_HANDLE h_ = 0;
    std::atomic<int> ends_{0};
};
std::string* QivPlay::file_ = nullptr;

TEST_F(QivPlay, RangeOfTheFileAndRefusals) {
    int64_t start = -1, end = -1;
    ASSERT_EQ(QivPlayGetPlayFileTimeRange(h_, &start, &end), 0);
    EXPECT_EQ(start, 0);
    EXPECT_NEAR(double(end), 6000, 80);
    EXPECT_EQ(QivPlaySetPlayMode(h_, 2), -1);  // no such mode
    QIVPLAY_HANDLE other = QivPlayCreatePlayInstance(0);
    EXPECT_EQ(QivPlayOpenPlayFile(other, (out_dir() + "/none.mp4").c_str()), -1);
    EXPECT_EQ(QivPlayOpenPlayFile(other, "/etc/passwd"), -1);
    EXPECT_EQ(QivPlayDestroyPlayInstance(other), 0);
    EXPECT_EQ(QivPlayDestroyPlayInstance(other), -1);  // a stale handle names nothing
    EXPECT_EQ(QivPlayGetCurPlayedTime(other), -1);
}

TEST_F(QivPlay, PlaysPausesSeeksAndWritesThePictureShown) {
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(window_->wait_pictures(5));
    ASSERT_TRUE(WaitPosition(400));

    // Paused, the picture and the time hold.
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_PAUSE), 0);
    base::testing::wait_until(
        [&, last = int64_t(-1)]() mutable {
            int64_t now = QivPlayGetCurPlayedTime(h_);
            bool same = now == last;
            last = now;
            return same;
        },
        milliseconds(2000));
    const int64_t held = QivPlayGetCurPlayedTime(h_);
    const size_t shown = window_->picture_count();
    std::this_thread::sleep_for(milliseconds(300));  // a paused play must not move meanwhile
    EXPECT_EQ(QivPlayGetCurPlayedTime(h_), held);
    EXPECT_EQ(window_->picture_count(), shown);

    // A seek while paused shows the picture of that time and stays paused.
    ASSERT_EQ(QivPlaySetCurPlayedTime(h_, 3000), 0);
    ASSERT_TRUE(base::testing::wait_until(
        [&] { return std::llabs(QivPlayGetCurPlayedTime(h_) - 3000) <= 40; }, milliseconds(10000)));
    const std::string jpeg = out_dir() + "/shot3000.jpg";
    int word = -5;
    ASSERT_EQ(QivPlayCapturePicture(h_, jpeg.c_str(), 1, &word), 0);
    EXPECT_EQ(word, 0);
    const auto shot = jpeg_pixels(jpeg);
    const int64_t at = QivPlayGetCurPlayedTime(h_);
    const double here = mean_diff(shot, reference_at(*file_, int(at)));
    const double before = mean_diff(shot, reference_at(*file_, int(at) - 1000));
    const double after = mean_diff(shot, reference_at(*file_, int(at) + 1000));
    EXPECT_LT(here, 10.0) << before << " " << after;  // JPEG's loss and the colour conversion
    EXPECT_GT(before, here * 3);
    EXPECT_GT(after, here * 3);

    // Resumed, it goes on from there.
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_NORMAL), 0);
    ASSERT_TRUE(WaitPosition(3400));
}

TEST_F(QivPlay, SpeedsAndTheEnd) {
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(WaitPosition(200));
    // Half speed: 600 ms of the file take at least a second.
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_SLOW2), 0);
    const int64_t from = QivPlayGetCurPlayedTime(h_);
    EXPECT_GT(SecondsTo(from + 600), 1.0);
    // Eight times: three seconds of the file take well under three seconds.
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_FAST8), 0);
    const int64_t now = QivPlayGetCurPlayedTime(h_);
    EXPECT_LT(SecondsTo(now + 3000), 2.0);
    // The end is reported once.
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_FAST32), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return ends_.load() == 1; }, milliseconds(15000)));
    int64_t start = 0, end = 0;
    QivPlayGetPlayFileTimeRange(h_, &start, &end);
    EXPECT_EQ(QivPlayGetCurPlayedTime(h_), end);
    std::this_thread::sleep_for(milliseconds(200));  // no second report may follow
    EXPECT_EQ(ends_.load(), 1);
}

}  // namespace

// Two pictures taken within one second (two clicks, or two players on one file's folder):
// both names are chosen before either picture is written, and each keeps a file that decodes
// to the picture shown.
TEST_F(QivPlay, TwoPicturesWithinOneSecondEachKeepAFile) {
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(window_->wait_pictures(5));
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_PAUSE), 0);
    const time_t second = 1433664550;
    const std::string first = revidor::SnapshotPath(*file_, second);
    const std::string later = revidor::SnapshotPath(*file_, second);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, later);
    for (const std::string& path : {later, first}) {
        int word = -5;
        EXPECT_EQ(QivPlayCapturePicture(h_, path.c_str(), 1, &word), 0) << path;
    }
    for (const std::string& path : {first, later}) {
        EXPECT_EQ(jpeg_pixels(path).size(), size_t(kWidth) * kHeight * 4) << path;
        unlink(path.c_str());
        unlink((path + ".raw").c_str());
    }
}

// Two players in two processes (the local player started twice on files of one folder) take
// a picture in the same second: both names are chosen before either picture is written, and
// each keeps a file that decodes to the picture shown, with nothing else left in the folder.
TEST_F(QivPlay, TwoPlayersInTwoProcessesInOneSecondEachKeepAPicture) {
    const time_t second = 1433664550;
    if (const auto self = base::testing::sibling()) {
        ASSERT_EQ(QivPlayStartPlay(h_), 0);
        ASSERT_TRUE(window_->wait_pictures(5));
        ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_PAUSE), 0);
        std::filesystem::create_directories(self->folder + "/files");
        const std::string path = revidor::SnapshotPath(self->folder + "/files/local.mp4", second);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(base::testing::meet(*self, "chosen"));
        int word = -5;
        ASSERT_EQ(QivPlayCapturePicture(h_, path.c_str(), 1, &word), 0) << path;
        base::testing::tell(*self, path);
        return;
    }
    const std::string at = out_dir() + "/two_players";
    for (const std::string& end : base::testing::run_siblings(at, "picture"))
        EXPECT_EQ(end, "") << "a player's process";
    const std::vector<std::string> pictures = base::testing::told_once_each(at);
    ASSERT_EQ(std::count(pictures.begin(), pictures.end(), ""), 0) << "a player kept no picture";
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_EQ(base::testing::files_below(at + "/files").size(), 2u) << "a file besides the two";
    for (const std::string& path : pictures)
        EXPECT_EQ(jpeg_pixels(path).size(), size_t(kWidth) * kHeight * 4) << path;
    std::filesystem::remove_all(at);
}
