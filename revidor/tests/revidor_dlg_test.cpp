// The player's window without a screen: the buttons over a local recording,
// the hand-over from other programs of the user (a second start of the real
// program included) and the paths and peers it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"
#include "ipc/copy_data.h"
#include "ipc/named_mutex.h"
#include "local_recording.h"
#include "player_logic.h"
#include "revidor_dlg.h"
#include "ui/testing/layout_check.h"
#include "ui/ui_message_box.h"

using namespace revidor;
using namespace revidor_test;
using std::chrono::milliseconds;

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "revidor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class RevidorDlg : public testing::Test {
protected:
    static void SetUpTestSuite() {
        file_ = new std::string(out_dir() + "/dlg.mp4");
        second_ = new std::string(out_dir() + "/dlg2.mp4");
        ASSERT_TRUE(make_local_recording(*file_, 4));
        ASSERT_TRUE(make_local_recording(*second_, 4));
    }
    void SetUp() override {
        App();
        // Hand-overs of this process stay in a runtime folder of its own (the
        // ipc layer takes the folder once per process), a short one: its sockets' paths must
        // fit an address, wherever the build folder is.
        runtime_ = base::testing::run_dir(std::filesystem::temp_directory_path(), "revidor-run");
        chmod(runtime_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        QivPlayInitPlayLib();
        ASSERT_TRUE(language_.Load(CPlayerLanguage::FilePath(SUITE_SOURCE_DIR "/data/", 1)));
        // A box would wait for a click nobody gives: the boxes are kept instead.
        ui::set_message_box_hook([this](const std::string& text, const std::string&, unsigned) {
            boxes_.push_back(text);
            return 1;
        });
    }
    void TearDown() override {
        ui::set_message_box_hook(nullptr);
        QivPlayDeinitPlayLib();
    }
    std::string Text(CRevidorDlg& d, int id) { return d.item_text(id); }
    bool Enabled(CRevidorDlg& d, int id) { return d.item(id)->isEnabled(); }
    void Click(CRevidorDlg& d, int id) { d.item_as<QPushButton>(id)->click(); }
    // Waits, serving the GUI thread's messages, until done(); `ms` is a plain build's limit.
    bool Pump(const std::function<bool()>& done, int ms = 15000) {
        ui::pump_until(done, base::testing::scaled_ms(ms));
        return done();
    }

    static std::string* file_;
    static std::string* second_;
    std::string runtime_;
    CPlayerLanguage language_;
    std::vector<std::string> boxes_;
};
std::string* RevidorDlg::file_ = nullptr;
std::string* RevidorDlg::second_ = nullptr;

TEST_F(RevidorDlg, ButtonsFollowTheSpeedAndPauseRules) {
    CRevidorDlg d(language_, "");
    EXPECT_EQ(d.text(), "DUROrazer");
    EXPECT_TRUE(Enabled(d, IDC_FILE));
    for (int id : {IDC_PAUSE, IDC_STOP, IDC_SLOW, IDC_FAST, IDC_SOUND, IDC_PHOTO})
        EXPECT_FALSE(Enabled(d, id)) << id;
    d.choose_file = [&] { return *file_; };
    Click(d, IDC_FILE);
    ASSERT_TRUE(d.playing());
    EXPECT_EQ(Text(d, IDC_TOTAL), "00:00:04");
    for (int id : {IDC_PAUSE, IDC_STOP, IDC_SLOW, IDC_FAST, IDC_SOUND, IDC_PHOTO})
        EXPECT_TRUE(Enabled(d, id)) << id;
    // Fast three times, pause and resume: the label stays "x 8".
    for (int i = 0; i < 3; ++i) Click(d, IDC_FAST);
    EXPECT_EQ(d.play_mode(), 18);
    EXPECT_EQ(Text(d, IDC_SPEED), "x 8");
    Click(d, IDC_PAUSE);
    EXPECT_TRUE(d.paused());
    EXPECT_EQ(Text(d, IDC_PAUSE), language_.Get("IDS_PLAY"));
    Click(d, IDC_FAST);  // while paused: the mode changes, the Pause button still offers to resume
    EXPECT_EQ(d.play_mode(), 19);
    EXPECT_EQ(Text(d, IDC_SPEED), "x 16");
    EXPECT_EQ(Text(d, IDC_PAUSE), language_.Get("IDS_PLAY"));
    Click(d, IDC_PAUSE);
    EXPECT_FALSE(d.paused());
    Click(d, IDC_SOUND);
    EXPECT_EQ(Text(d, IDC_SOUND), language_.Get("IDS_SOUND_OFF"));
    // A new file starts at normal speed with the sound off.
    d.choose_file = [&] { return *second_; };
    Click(d, IDC_FILE);
    EXPECT_EQ(d.play_mode(), 1);
    EXPECT_EQ(Text(d, IDC_SPEED), " x 1");
    EXPECT_EQ(Text(d, IDC_SOUND), language_.Get("IDS_SOUND_ON"));
    Click(d, IDC_FAST);
    EXPECT_EQ(d.play_mode(), 16);
    Click(d, IDC_STOP);
    EXPECT_FALSE(d.playing());
    EXPECT_EQ(Text(d, IDC_TOTAL), "00:00:00");
    EXPECT_FALSE(Enabled(d, IDC_PAUSE));
    // Nothing plays: the speed shown is the next file's.
    EXPECT_EQ(Text(d, IDC_SPEED), " x 1");
}

TEST_F(RevidorDlg, ElapsedTimeSliderAndPhoto) {
    CRevidorDlg d(language_, *file_);
    d.widget()->show();
    ASSERT_TRUE(d.playing());
    ASSERT_TRUE(Pump([&] { return QivPlayGetCurPlayedTime(d.play_handle()) >= 1000; }));
    d.OnTimer();
    EXPECT_EQ(Text(d, IDC_ELAPSED), "00:00:01");
    EXPECT_GE(d.slider()->value(), 25);
    Click(d, IDC_PAUSE);
    // The slider let go at 75 seeks to three quarters of the range.
    d.slider()->setValue(75);
    ASSERT_TRUE(
        Pump([&] { return std::llabs(QivPlayGetCurPlayedTime(d.play_handle()) - 3000) <= 40; }));
    const std::string shot = d.OnPhoto();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(shot.rfind(out_dir() + "/", 0), 0u);  // beside the file
    EXPECT_LT(mean_diff(jpeg_pixels(shot), reference_at(*file_, 3000)), 10.0);
    // The operator is told where it went.
    // A path too long for the line is cut in its middle; the file's name stays whole.
    const std::string notice = Text(d, IDC_NOTICE), head = language_.Get("IDS_PHOTO_SAVED") + " ";
    const std::string name = std::filesystem::path(shot).filename().string();
    EXPECT_TRUE(notice == head + shot ||
                (notice.rfind(head, 0) == 0 && notice.find("\u2026") != std::string::npos &&
                 notice.size() > name.size() &&
                 notice.compare(notice.size() - name.size(), name.size(), name) == 0))
        << notice;
    EXPECT_EQ(d.item(IDC_NOTICE)->toolTip().toStdString(), shot);
    std::filesystem::remove(shot);
    // Played to its end, the window is idle again, and shows the speed the
    // next file starts at.
    Click(d, IDC_PAUSE);
    for (int i = 0; i < 4; ++i) Click(d, IDC_FAST);
    EXPECT_EQ(Text(d, IDC_SPEED), "x 16");
    ASSERT_TRUE(Pump([&] { return !d.playing(); }));
    EXPECT_EQ(Text(d, IDC_ELAPSED), "00:00:00");
    EXPECT_EQ(Text(d, IDC_SPEED), " x 1");
}

// A snapshot that cannot be written (the file's folder is gone) says so.
TEST_F(RevidorDlg, AFailedPhotoIsTold) {
    const std::string folder = out_dir() + "/gone";
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/clip.mp4";
    std::filesystem::copy_file(*file_, copy, std::filesystem::copy_options::overwrite_existing);
    CRevidorDlg d(language_, copy);
    ASSERT_TRUE(d.playing());
    ASSERT_TRUE(Pump([&] { return QivPlayGetCurPlayedTime(d.play_handle()) >= 500; }));
    std::filesystem::remove_all(folder);
    EXPECT_EQ(d.OnPhoto(), "");
    EXPECT_EQ(Text(d, IDC_NOTICE), language_.Get("IDS_PHOTO_FAILED"));
}

TEST_F(RevidorDlg, HandOverOpensOnlyRegularReadableFiles) {
    CRevidorDlg d(language_, "");
    ASSERT_TRUE(d.accept_copy_data("DUROrazer"));
    auto send = [](const std::string& path, bool with_zero) {
        intptr_t answer = -1;
        bool sent = ipc::send_copy_data("DUROrazer", 0, path.c_str(),
                                        uint32_t(path.size() + (with_zero ? 1 : 0)), &answer);
        return sent ? answer : -1;
    };
    // The hand-over runs on another thread; the window answers on the GUI thread.
    auto hand = [&](const std::string& path, bool with_zero = false) {
        std::atomic<intptr_t> answer{-2};
        std::thread t([&] { answer = send(path, with_zero); });
        Pump([&] { return answer.load() != -2; });
        t.join();
        return answer.load();
    };
    const std::string fifo = out_dir() + "/fifo.mp4";
    mkfifo(fifo.c_str(), 0600);
    const std::string unreadable = out_dir() + "/unreadable.mp4";
    std::filesystem::copy_file(*file_, unreadable,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(unreadable.c_str(), 0);
    for (const std::string& bad : {fifo, out_dir(), std::string("dlg.mp4"), out_dir() + "/none.mp4",
                                   std::string("/dev/zero")})
        EXPECT_EQ(hand(bad), 0) << bad;
    if (getuid() != 0) {
        EXPECT_EQ(hand(unreadable), 0);  // root reads everything
    }
    EXPECT_FALSE(d.playing());
    EXPECT_EQ(hand(*file_, true), 1);  // the zero counted or not: the same file
    ASSERT_TRUE(Pump([&] { return d.playing(); }));
    EXPECT_EQ(d.file_path(), *file_);
    EXPECT_EQ(hand(*second_, false), 1);
    ASSERT_TRUE(Pump([&] { return d.file_path() == *second_ && d.playing(); }));
}

// A FIFO chosen as the file is refused at once with the failure box: its open would wait for
// a writer. An open that waits fails the test within seconds (a writer is then let in).
TEST_F(RevidorDlg, AFifoChosenAsTheFileIsRefusedWithoutWaiting) {
    const std::string fifo = out_dir() + "/chosen_fifo.mp4";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> returned{false}, waited{false};
    std::jthread watchdog([&] {
        if (base::testing::wait_until([&] { return returned.load(); })) return;
        waited = true;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    });
    CRevidorDlg d(language_, "");
    d.choose_file = [&] { return fifo; };
    Click(d, IDC_FILE);
    returned = true;
    watchdog.join();
    EXPECT_FALSE(waited) << "the open waited for a writer";
    EXPECT_FALSE(d.playing());
    EXPECT_EQ(boxes_, std::vector<std::string>{language_.Get("IDS_OPEN_FAILED")});
    unlink(fifo.c_str());
}

TEST_F(RevidorDlg, ASecondStartHandsItsFileToTheRunningPlayer) {
    // This process is the running player: it holds the instance and the title.
    ipc::InstanceLock first("QivRevidor");
    ASSERT_TRUE(first.acquired());
    CRevidorDlg d(language_, *file_);
    ASSERT_TRUE(d.accept_copy_data("DUROrazer"));
    std::string arg1 = *second_, arg2 = "1";
    base::testing::ErrorTap errors;
    const pid_t pid = base::testing::start_peer({REVIDOR_BIN, arg1, arg2}, {.err = errors.fd()});
    errors.started();
    ASSERT_GT(pid, 0);
    const bool taken = Pump([&] { return d.file_path() == *second_ && d.playing(); }, 30000);
    // The second start ends by itself once it has handed its file over.
    int status = -1;
    bool ended = false;
    Pump([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, 15000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(taken);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(base::testing::sanitizer_report(errors.text()), "");
}

// The window playing, with a snapshot's notice, in both languages: it fits
// the screen, no control over another, no text cut. Pictures go to
// OCULANT_SCREENSHOT_DIR.
TEST_F(RevidorDlg, TheWindowFitsInBothLanguages) {
    for (int flag : {1, 0}) {
        CPlayerLanguage language;
        ASSERT_TRUE(language.Load(CPlayerLanguage::FilePath(SUITE_SOURCE_DIR "/data/", flag)));
        CRevidorDlg d(language, *file_);
        d.widget()->show();
        Click(d, IDC_FAST);
        ASSERT_TRUE(Pump([&] { return QivPlayGetCurPlayedTime(d.play_handle()) >= 1500; }));
        d.OnTimer();
        const std::string shot = d.OnPhoto();
        ASSERT_FALSE(shot.empty());
        std::filesystem::remove(shot);
        const std::vector<std::string> problems = uitest::ShootAndCheck(d.widget(), "player", flag);
        EXPECT_TRUE(problems.empty()) << flag << uitest::JoinProblems(problems);
    }
}

TEST_F(RevidorDlg, AnotherUserCannotHandOver) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    CRevidorDlg d(language_, "");
    ASSERT_TRUE(d.accept_copy_data("DUROrazer"));
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        base::testing::die_with_parent(parent);  // after the change of user, which clears it
        intptr_t answer = 0;
        bool sent = ipc::send_copy_data("DUROrazer", 0, file_->c_str(), uint32_t(file_->size()),
                                        &answer, 2000);
        _exit(sent ? 1 : 0);
    }
    int status = -1;
    bool ended = false;
    Pump([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, 15000);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // refused
    EXPECT_FALSE(d.playing());
}

}  // namespace
