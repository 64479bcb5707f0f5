// The player's window on its own X server (1024 x 768), real input: the File
// button's dialog in the player's language and in the user's folders, in both
// languages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/testing/child_environment.h"
#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"
#include "local_recording.h"
#include "player_language.h"
#include "qiv_play_ex.h"
#include "revidor_app.h"
#include "revidor_dlg.h"
#include "ui/testing/file_dialog_probe.h"
#include "ui/testing/layout_check.h"
#include "ui/testing/x_app.h"
#include "ui/ui_locale.h"

using namespace revidor;
using namespace revidor_test;

namespace {

const char* LanguageName(int flag) { return flag == 1 ? "English" : "Chinese"; }

// The whole screen into OCULANT_SCREENSHOT_DIR as <name>_{en,zh}.png, when it is set.
void Shot(const std::string& name, int flag) {
    const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
    if (!dir || !dir[0]) return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(
        std::string(dir) + "/" + name + (flag == 1 ? "_en" : "_zh") + ".png"));
}

class RevidorX11 : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        file_ = new std::string(out_dir() + "/x11.mp4");
        ASSERT_TRUE(make_local_recording(*file_, 4));
    }
    void SetUp() override {
        REQUIRE_X_SERVER();
        // The user's folders of this test; the working directory is the program's
        // folder, as when the player is started from where it is installed.
        home_ = out_dir() + "/home";
        std::filesystem::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
        ASSERT_EQ(chdir(QCoreApplication::applicationDirPath().toLocal8Bit().constData()), 0);
        QivPlayInitPlayLib();
        LoadLanguage(language_, SUITE_SOURCE_DIR "/data/", GetParam());
    }
    void TearDown() override {
        QivPlayDeinitPlayLib();
        ui::InstallToolkitTranslation("");
    }
    // The dialog shown at 40,40, exposed.
    static void Show(CRevidorDlg& d) {
        d.widget()->move(40, 40);
        d.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.widget()));
    }

    // A real click on File, the dialog it opens looked at and closed.
    xtest::FileDialogSeen ClickFileAndLook(CRevidorDlg& d, const std::string& shot = {}) {
        QWidget* file = d.item(IDC_FILE);
        return xtest::look_at_file_dialog(
            [&] { EXPECT_TRUE(xtest::click(file, file->rect().center())); },
            [&](QFileDialog* dialog) {
                if (!shot.empty() && uitest::Settle(dialog)) Shot(shot, GetParam());
            });
    }

    static std::string* file_;
    std::string home_;
    CPlayerLanguage language_;
};
std::string* RevidorX11::file_ = nullptr;

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

// The dialog speaks the player's language (the toolkit's translation in the Chinese
// player) and opens in the user's folders: the default recordings folder without a
// file, the file's folder with one, never the program's folder it was started in.
TEST_P(RevidorX11, FileDialogSpeaksThePlayersLanguageInTheUsersFolders) {
    const std::string recordings = home_ + "/.local/share/QivDvrClient/Video Records/Local";
    std::filesystem::create_directories(recordings);
    CRevidorDlg d(language_, "");
    Show(d);
    const xtest::FileDialogSeen empty = ClickFileAndLook(d, "player_file_dialog");
    ASSERT_TRUE(empty.opened);
    EXPECT_EQ(empty.folder, recordings);
    EXPECT_NE(empty.folder, QCoreApplication::applicationDirPath().toStdString());
    const QString texts = empty.texts.join(" | ");
    if (GetParam() == 0) {
        EXPECT_TRUE(HasChinese(texts)) << texts.toStdString();
        EXPECT_FALSE(empty.texts.contains("Cancel")) << texts.toStdString();
    } else {
        EXPECT_FALSE(HasChinese(texts)) << texts.toStdString();
        EXPECT_TRUE(empty.texts.contains("Cancel")) << texts.toStdString();
    }
    EXPECT_TRUE(d.widget()->isVisible()) << "Esc in the file dialog closed the player";

    // Without the recordings folder: the home folder.
    std::filesystem::remove_all(home_ + "/.local");
    EXPECT_EQ(ClickFileAndLook(d).folder, home_);

    // With a file open: its folder.
    CRevidorDlg playing(language_, *file_);
    Show(playing);
    ASSERT_TRUE(playing.playing());
    EXPECT_EQ(ClickFileAndLook(playing).folder,
              std::filesystem::path(*file_).parent_path().string());
}

// The player has no full screen: a double click on the video leaves the window where it
// is, and Esc closes the player (stopping the play) as its close box does.
TEST_P(RevidorX11, EscClosesThePlayerAndADoubleClickLeavesItsPlace) {
    CRevidorDlg d(language_, *file_);
    Show(d);
    ASSERT_TRUE(d.playing());
    const QRect windowed = d.widget()->frameGeometry();
    QWidget* video = d.item(IDC_VIDEO);
    QStringList twice = xtest::move_to(video, video->rect().center());
    twice += {"click", "--repeat", "2", "--delay", "80", "1"};
    ASSERT_TRUE(xtest::xdo_received(twice, 2));
    QCoreApplication::processEvents();
    EXPECT_FALSE(d.widget()->isFullScreen());
    EXPECT_EQ(d.widget()->frameGeometry(), windowed);
    EXPECT_TRUE(d.playing());

    ASSERT_TRUE(xtest::xdo_received({"key", "Escape"}, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.widget()->isVisible(); }, 20000))
        << "Esc did not close the player";
    EXPECT_FALSE(d.playing());
}

// The title of a window of the X server (its _NET_WM_NAME), "" when it has none.
QString WindowTitle(const QString& window) {
    std::string printed;
    base::testing::run_peer({"xprop", "-id", window.toStdString(), "_NET_WM_NAME"}, &printed);
    const QString out = QString::fromStdString(printed);
    const qsizetype open = out.indexOf('"'), close = out.lastIndexOf('"');
    return open >= 0 && close > open ? out.mid(open + 1, close - open - 1) : QString();
}

// The built player, started as the operator program's file manager starts it (the file and
// the language flag): its File button, clicked through the X server, opens a dialog that
// speaks the player's language, which only the toolkit's translation the player loads
// gives it (the dialog's title, "Open", is the toolkit's own text).
TEST_P(RevidorX11, TheBuiltPlayersFileDialogSpeaksItsLanguage) {
    // A short folder: the player's sockets' paths must fit an address, wherever the build is.
    const std::string runtime =
        base::testing::run_dir(std::filesystem::temp_directory_path(), "revidor-x11-run");
    chmod(runtime.c_str(), 0700);
    const std::vector<std::string> env = base::testing::child_environment(
        {"DISPLAY=" + std::string(std::getenv("DISPLAY")), "HOME=" + home_,
         "XDG_DATA_HOME=" + home_ + "/.local/share", "XDG_RUNTIME_DIR=" + runtime, "LANG=C.UTF-8",
         "SUITE_AUDIO_DEVICE=null", "PATH=/usr/bin:/bin"});
    // Asked to end (SIGTERM) with its file dialog open, as the test leaves it, the player closes
    // its windows and ends cleanly: exit code 0, no sanitizer report.
    struct End {
        base::testing::ErrorTap errors;
        pid_t p = -1;
        ~End() {
            if (p <= 0) return;
            EXPECT_EQ(base::testing::stop_and_judge(p, errors), "") << "revidor";
        }
    } end;
    const pid_t player = base::testing::start_peer(
        {REVIDOR_BIN, *file_, std::to_string(GetParam())}, {.err = end.errors.fd()}, &env);
    end.errors.started();
    end.p = player;
    ASSERT_GT(player, 0);
    const QString pid = QString::number(player);
    // Its window, and where its File button lies in it (as the same window made here has it).
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = xtest::xdo_output({"search", "--onlyvisible", "--pid", pid, "--name", "."})
                         .split('\n')
                         .value(0);
            return !window.isEmpty();
        },
        30000))
        << "the player showed no window";
    const QStringList shape =
        xtest::xdo_output({"getwindowgeometry", "--shell", window}).split('\n');
    QSize size;
    for (const QString& line : shape) {
        if (line.startsWith("WIDTH=")) size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT=")) size.setHeight(line.mid(7).toInt());
    }
    ASSERT_FALSE(size.isEmpty());
    CRevidorDlg same(language_, "");
    same.widget()->resize(size);
    same.widget()->layout()->activate();
    QWidget* file = same.item(IDC_FILE);
    const QPoint at = file->mapTo(same.widget(), file->rect().center());
    const QString title = WindowTitle(window);
    ASSERT_TRUE(xtest::xdo({"mousemove", "--window", window, QString::number(at.x()),
                            QString::number(at.y()), "click", "1"}));
    QString dialog;
    const bool opened = QTest::qWaitFor(
        [&] {
            for (const QString& w :
                 xtest::xdo_output({"search", "--onlyvisible", "--pid", pid, "--name", "."})
                     .split('\n'))
                if (!w.isEmpty() && w != window && !WindowTitle(w).isEmpty())
                    dialog = WindowTitle(w);
            return !dialog.isEmpty();
        },
        30000);
    ASSERT_TRUE(opened) << "no dialog opened over \"" << title.toStdString() << "\"";
    // A picture for a look once the screen has settled (the dialog lists the file's folder).
    QImage screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const bool same = now == screen;
            screen = now;
            return same;
        },
        10000));
    Shot("player_built_file_dialog", GetParam());
    if (GetParam() == 0) {
        EXPECT_TRUE(HasChinese(dialog)) << dialog.toStdString();
    } else {
        EXPECT_EQ(dialog, "Open");
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RevidorX11, ::testing::Values(1, 0),
                         [](const auto& info) { return LanguageName(info.param); });

}  // namespace
