// The program's session of one row of the file-ends test (`oculant_app_ends_x11_tests`): the
// program's own start and end as its main runs them (the host, the lifecycle, the first
// registration typed into its dialog), with the row's actions between them given by real
// clicks and keys on the test's X server (DISPLAY). A test peer: the row's test starts it
// with the session's home (HOME and the XDG folders), the row and the camera's device id,
// and reads its output; it ends with 0 when every step went as the row says. The kill's row
// is killed by the test once its mark says everything records.
#include "file_ends_session.h"

#include <gtest/gtest.h>

#include <variant>

#include "file_ends.h"

namespace {

using namespace fileends;

// The download's own file (its temporary, ".<stem>.<pid>-<n>.part<ext>") plays a picture and
// no temporary of the writer it handed it to (".<that temporary's stem>....part<ext>") is left.
bool DownloadHoldsAPicture(const Home& home) {
    auto parts = [](const std::string& name) {
        size_t n = 0;
        for (size_t at = name.find(".part"); at != std::string::npos;
             at = name.find(".part", at + 1))
            ++n;
        return n;
    };
    bool played = false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home.downloads, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        if (parts(name) > 1) return false;
        played = played || Play(it->path().string()).frames > 0;
    }
    return played;
}

// The session of one row, run by the child process: what main runs, with the row's actions
// between the start and the end.
void RunSession(const Row& row, const Home& home, int dev_id) {
    Program program(home);
    ASSERT_TRUE(program.Start());
    SessionHost& host = program.host();
    Session s(host, home, dev_id);
    ASSERT_TRUE(s.LivePlaying());

    std::string live, clip;
    switch (row.way) {
        case Way::Buttons:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.Snapshot());
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)));
            EXPECT_TRUE(s.Named(live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolClip)));
            EXPECT_TRUE(s.Named(clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.StopDownload());
            break;
        case Way::PaneClosed:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolStop)));
            EXPECT_TRUE(s.Named(clip));
            ASSERT_TRUE(s.Mode(0));
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_CLOSE)));
            EXPECT_TRUE(s.Named(live));
            break;
        case Way::DeviceLoggedOut:
        case Way::DeviceRemoved:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.DeviceCommand(row.way == Way::DeviceLoggedOut
                                            ? devtree::kCmdLogout
                                            : devtree::kCmdDeleteDevices));
            EXPECT_TRUE(s.Named(clip));
            EXPECT_TRUE(s.Named(live));
            EXPECT_TRUE(s.Until([&] { return !s.playback().download_dialog(0).model().active(); }))
                << "the download went on";
            break;
        case Way::LayoutChanged: {
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.StartClip(&clip));
            const int64_t live_before = Play(live).last_ms, clip_before = Play(clip).last_ms;
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolOnePane)));
            ASSERT_TRUE(s.Until([&] { return s.pb().count() == 1; }));
            ASSERT_TRUE(s.Mode(0));
            QWidget* split = s.live().tool_bar().item(liveview::CDlgPviewToolbar::IDC_SPLIT);
            ASSERT_TRUE(Session::Click(split));
            QWidget* four = s.live().split_chooser().item(1013);
            ASSERT_TRUE(s.Until([&] { return four->isVisible(); }));
            ASSERT_TRUE(Session::Click(four));
            ASSERT_TRUE(s.Until([&] { return s.grid().count() == 4; }));
            // Both go on: a second more of pictures in each file after the change.
            EXPECT_TRUE(s.pane().recording);
            EXPECT_TRUE(s.pb().Tools().clip_on);
            EXPECT_TRUE(s.Until([&] {
                return Play(live).last_ms >= live_before + 1000 &&
                       Play(clip).last_ms >= clip_before + 1000;
            }));
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)));
            EXPECT_TRUE(s.Named(live));
            ASSERT_TRUE(s.Mode(1));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolClip)));
            EXPECT_TRUE(s.Named(clip));
            break;
        }
        case Way::FileManager:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(Session::Click(s.PaneButton(liveview::CVideoPViewDlg::IDC_RECORD)));
            EXPECT_TRUE(s.Named(live));
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(Session::Click(s.PlaybackButton(playback::kToolClip)));
            EXPECT_TRUE(s.Named(clip));
            // The camera's short recording and its picture, each ticked and downloaded whole.
            EXPECT_TRUE(s.InFileManager([](QWidget* dialog) -> ::testing::AssertionResult {
                FileManagerView fm(dialog);
                for (const int type : {files::kDeviceRecords, files::kDevicePictures}) {
                    ::testing::AssertionResult r = fm.Search(type);
                    if (!r) return r;
                    const int row = fm.RowWhere([](const files::CFileListModel::Row& x) {
                        const auto* e = std::get_if<_NET_CU_RECORD_ENTRY>(&x.item);
                        return !e || e->EndTime - e->BeginTime == uint32_t(kShortSeconds);
                    });
                    if (!(r = fm.Download(row))) return r;
                    if (!fm.Wait([&] { return fm.Status() == files::DownloadCountText(1, 0, 1); },
                                 120000))
                        return ::testing::AssertionFailure()
                               << "not downloaded: " << fm.Status() << "; " << fm.State(row);
                }
                return ::testing::AssertionSuccess();
            }));
            break;
        case Way::Exit:
        case Way::UserLogOut:
        case Way::Kill:
            ASSERT_TRUE(s.StartRecording(&live));
            ASSERT_TRUE(s.Snapshot());
            ASSERT_TRUE(s.StartClip(&clip));
            ASSERT_TRUE(s.StartDownload());
            ASSERT_TRUE(s.pane().recording && s.pb().Tools().clip_on);
            if (row.way == Way::Kill) {
                // The download's file holds a picture: the first pictures go to its writer's
                // own temporary, which moves onto the download's file once one is on the disk
                // (seconds under load), so the files the test finds now stay under their names
                // while this copy writes.
                ASSERT_TRUE(s.Until([&] { return DownloadHoldsAPicture(home); }))
                    << "the download wrote no picture";
                std::ofstream(home.Mark("ready")) << "recording";
                s.Until([] { return false; }, 600000);  // until the test kills the program
                FAIL() << "not killed";
            }
            ASSERT_TRUE(row.way == Way::Exit ? s.Exit() : s.UserLogOut());
            break;
    }
    if (row.way != Way::Exit && row.way != Way::UserLogOut) {
        ASSERT_TRUE(s.Exit());
    }
    EXPECT_EQ(program.Shutdown(), 0);
    EXPECT_EQ(fs::exists(home.Mark("new-copy")), row.way == Way::UserLogOut);
}

// The session of the row the test names (this program is started by the row's test).
TEST(FileEndsSession, Run) {
    const char* row = std::getenv(kRowVariable);
    const char* dev = std::getenv(kDeviceVariable);
    const char* home = std::getenv("HOME");
    if (!row) GTEST_SKIP() << "started without a row of the file-ends table";
    ASSERT_TRUE(dev && home) << "started without its home";
    const int index = std::atoi(row);
    ASSERT_TRUE(index >= 0 && index < int(std::size(kRows)));
    RunSession(kRows[index], Home::At(home), std::atoi(dev));
}

}  // namespace
