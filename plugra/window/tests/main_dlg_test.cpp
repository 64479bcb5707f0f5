// The main window on the offscreen platform: children placed by the layout file for each
// play type, the pane grid, the tool bar's buttons and timers, and direct-device play,
// recording and capture of the RTSP test stream through the device library.
#include "main_dlg.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "local_storage.h"
#include "main_layout.h"
#include "main_playback.h"
#include "playback_dialogs.h"
#include "base/log_sink.h"
#include "base/testing/planted.h"
#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"
#include "base/testing/sibling_process.h"
#include "base/testing/wait_until.h"
#include "capture_names.h"
#include "lantra.h"
#include "quorin.h"
#include "quorin_log.h"
#include "quorin_fixture.h"
#include "test_owner.h"
#include "testing/np_test_support.h"
#include "tool_dlgs.h"
#include "ui/ui_window.h"
#include "ui/widget_window.h"
#include "view_dlgs.h"

using namespace plugra;
using plugra_test::TestOwner;

namespace {

QApplication* app() {
    static int argc = 1;
    static char name[] = "plugra_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return a;
}

// Deadlines only bound a failure: a loaded machine may be slow to open a stream.
bool wait_for(const std::function<bool()>& done, int ms = 60000) {
    ui::pump_until(done, base::testing::scaled_ms(ms));
    return done();
}

std::unique_ptr<CMainDlg> make_main(TestOwner& owner, int p2p_type = 0) {
    app();
    auto dlg = std::make_unique<CMainDlg>(&owner, nullptr);
    dlg->SetP2PType(p2p_type);
    dlg->InitWindow();
    return dlg;
}

// Pictures presented to a window so far.
uint64_t shown(HWND h) {
    auto w = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(h));
    return w ? w->pictures_presented() : 0;
}

bool has_event(TestOwner& owner, uint32_t msg, uintptr_t wparam) {
    for (auto& m : owner.Events())
        if (m.msg == msg && m.wparam == wparam) return true;
    return false;
}

std::vector<std::filesystem::path> files_under(const std::string& dir) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(dir)) return out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// The files of a storage tree under names the page would list (no temporary).
std::vector<std::filesystem::path> named_files(const std::string& dir) {
    std::vector<std::filesystem::path> out;
    for (auto& f : files_under(dir))
        if (f.filename().string()[0] != '.') out.push_back(f);
    return out;
}

}  // namespace

// Which children each play type places, and where (a 960-wide control halves the design).
TEST(MainDlg, PlacesChildrenByPlayType) {
    TestOwner owner(plugra_test::module_folder("layout"));
    const LayoutRect top{0, 0, 960, 30}, left{0, 30, 20, 500}, right{940, 30, 960, 500},
        video{20, 30, 940, 500}, tool{20, 500, 940, 540}, slider{20, 500, 940, 520},
        line{20, 410, 940, 500};
    struct Case {
        int type;
        std::map<int, LayoutRect> placed;
    } cases[] = {
        {kPlayDirect, {{2, top}, {3, left}, {4, right}, {1, video}, {5, tool}}},
        {kPlayP2PLive, {{2, top}, {3, left}, {4, right}, {1, video}, {5, tool}}},
        {kPlayLocalFile,
         {{2, top}, {3, left}, {4, right}, {1, video}, {7, slider}, {5, {20, 565, 940, 605}}}},
        {kPlayMulti, {{2, top}, {3, left}, {4, right}, {9, video}, {5, tool}}},
        {kPlayRemote, {{2, top}, {3, left}, {4, right}, {1, video}, {10, tool}, {11, line}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        owner.play_type = c.type;
        auto dlg = make_main(owner, 2);
        for (int kind : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11}) {
            auto it = c.placed.find(kind);
            EXPECT_EQ(dlg->PlacedRect(kind), it == c.placed.end() ? LayoutRect{} : it->second)
                << "kind " << kind;
        }
        EXPECT_EQ(dlg->LiveView()->widget()->isVisible(), c.placed.count(1) > 0);
        EXPECT_EQ(dlg->MultiView()->widget()->isVisible(), c.placed.count(9) > 0);
        CPlayToolDlg* tool = dlg->PlayTool();
        // Play type 2 shows the delete button in place of record and the stream buttons.
        const bool file = c.type == kPlayLocalFile;
        EXPECT_EQ(tool->Button(kBtnDelete)->isVisibleTo(tool->widget()), file);
        EXPECT_EQ(tool->Button(kBtnRecord)->isVisibleTo(tool->widget()), !file);
        EXPECT_EQ(tool->Button(kBtnStream1)->isVisibleTo(tool->widget()), !file);
        if (!file && c.type != kPlayRemote) {
            // Buttons at their share of the bar's width, centred in its height.
            EXPECT_EQ(tool->Button(kBtnCapture)->pos(), QPoint(920 * 7 / 100, 40 / 2 - 15));
            EXPECT_EQ(tool->Button(kBtnFullScreen)->pos(), QPoint(920 * 95 / 100, 40 / 2 - 15));
        }
    }
}

TEST(MainDlg, MissingLayoutFileLeavesEveryChildHidden) {
    TestOwner owner(plugra_test::module_folder("no_layout_dlg", nullptr));
    auto dlg = make_main(owner);
    EXPECT_FALSE(dlg->LiveView()->widget()->isVisible());
    EXPECT_FALSE(dlg->PlayTool()->widget()->isVisible());
    EXPECT_TRUE(dlg->widget()->isVisible());
    EXPECT_EQ(dlg->widget()->size(), QSize(960, 540));
}

TEST(MainDlg, PaneGrid) {
    EXPECT_EQ(PaneRect(0, 800, 600), QRect(6, 6, 391, 291));
    EXPECT_EQ(PaneRect(1, 800, 600), QRect(403, 6, 391, 291));
    EXPECT_EQ(PaneRect(2, 800, 600), QRect(6, 303, 391, 291));
    EXPECT_EQ(PaneRect(3, 800, 600), QRect(403, 303, 391, 291));
    EXPECT_EQ(PaneRect(3, 10, 10).size(), QSize(0, 0));
}

// A button takes its picture's size on its next paint; stream buttons follow the offers.
TEST(MainDlg, ToolBarButtons) {
    TestOwner owner(plugra_test::module_folder("buttons"));
    owner.offer = {1, 0, 1};
    auto dlg = make_main(owner, 2);
    CPlayToolDlg* tool = dlg->PlayTool();
    CMyButton* capture = tool->Button(kBtnCapture);
    capture->resize(35, 35);
    capture->grab();  // paints it
    EXPECT_EQ(capture->size(), QSize(31, 31));
    EXPECT_EQ(tool->Button(kBtnDelete)->Normal(), 291);  // English delete picture

    tool->OnStreamButton(kBtnStream1);
    EXPECT_TRUE(tool->Button(kBtnStream2)->isEnabled());
    EXPECT_TRUE(tool->Button(kBtnStream0)->isEnabled());
    EXPECT_FALSE(tool->Button(kBtnStream1)->isEnabled());
    EXPECT_EQ(tool->Button(kBtnStream2)->Normal(), 298);  // selectable picture
    EXPECT_EQ(tool->Button(kBtnStream1)->Normal(), 324);  // unselectable picture

    TestOwner zh(plugra_test::module_folder("buttons_zh"));
    zh.language = 1;
    auto dlg_zh = make_main(zh, 2);
    EXPECT_EQ(dlg_zh->PlayTool()->Button(kBtnDelete)->Normal(), 246);
    EXPECT_EQ(dlg_zh->PlayTool()->CheckBox()->text().toStdString(), "显示通道");
}

// Erasing the four-pane view's background disables the stream buttons (after the paint);
// the single view's paint leaves them.
TEST(MainDlg, FourPaneEraseDisablesTheStreamButtons) {
    for (int type : {kPlayP2PLive, kPlayMulti}) {
        SCOPED_TRACE(type);
        TestOwner owner(plugra_test::module_folder("erase" + std::to_string(type)));
        owner.play_type = type;
        auto dlg = make_main(owner, 2);
        CPlayToolDlg* tool = dlg->PlayTool();
        dlg->SetStreamButtonsReady(kBtnStream1);
        dlg->SetStreamButtonsReady(kBtnStream0);
        dlg->widget()->grab();  // a paint of the main window
        const bool multi = type == kPlayMulti;
        EXPECT_EQ(
            wait_for([&] { return !tool->Button(kBtnStream1)->isEnabled(); }, multi ? 10000 : 300),
            multi);
        EXPECT_EQ(tool->Button(kBtnStream0)->isEnabled(), !multi);
        EXPECT_EQ(tool->Button(kBtnStream1)->Normal(), multi ? 324 : 325);
    }
}

TEST(MainDlg, RecordTimerCarriesSecondsIntoMinutes) {
    TestOwner owner(plugra_test::module_folder("timer"));
    auto dlg = make_main(owner);
    for (int i = 0; i < 59; ++i) dlg->OnTimer(2);
    EXPECT_EQ(dlg->RecordTimeText(), "00:00:59");
    EXPECT_EQ(dlg->PlayTool()->Button(kBtnRecord)->Text(), "00:00:59");
    dlg->OnTimer(2);
    EXPECT_EQ(dlg->RecordTimeText(), "00:01:00");
    for (int i = 0; i < 59 * 60; ++i) dlg->OnTimer(2);
    EXPECT_EQ(dlg->RecordTimeText(), "01:00:00");
}

// Without the P2P client (P2P type other than 2) the playback clock only counts: timer 103
// moves no marker, timer 0 writes no position.
TEST(MainDlg, PlaybackTimersWithoutTheP2PClientOnlyCount) {
    TestOwner owner(plugra_test::module_folder("timers"));
    owner.play_type = kPlayRemote;
    auto dlg = make_main(owner, 0);
    auto* line = dynamic_cast<CDlgPlaybackTimeSlider*>(dlg->Playback()->Child(11));
    ASSERT_NE(line, nullptr);
    line->time_line()->SetCurrentTime(0, 1, 2, 3);
    const int before = line->time_line()->position_seconds(0);
    for (int i = 0; i < 3; ++i) dlg->OnTimer(103);
    EXPECT_EQ(dlg->ElapsedSeconds(), 3);
    EXPECT_EQ(line->time_line()->position_seconds(0), before);
    dlg->SetP2PType(2);
    dlg->OnTimer(103);
    EXPECT_EQ(dlg->ElapsedSeconds(), 4);
    // With the P2P type 2 the marker follows the picked time plus the seconds counted.
    EXPECT_NE(line->time_line()->position_seconds(0), before);
}

class MainDlgDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        quorin_test::log_from_env();
        Quorin_Startup();
        Quorin_SetOption(quorin_test::kTestOpenWaitSeconds, -1, 3);
        server_ = quorin_test::start_server().release();
    }
    static void TearDownTestSuite() {
        Quorin_Cleanup();
        delete server_;
    }
    void SetUp() override { ASSERT_NE(server_, nullptr); }
    plugra::AutoPlayValues device() const {
        return {"127.0.0.1/h264", 0, server_->port, "admin", "s3cret"};
    }
    static rtsp_play::Server* server_;
};
rtsp_play::Server* MainDlgDevice::server_ = nullptr;

// Play, record (twice), capture and stop of the single view through the tool bar.
TEST_F(MainDlgDevice, SingleViewPlaysRecordsAndCaptures) {
    TestOwner owner(plugra_test::module_folder("single"));
    owner.auto_play = device();
    owner.image_name = "Cam 1";
    auto dlg = make_main(owner);
    CPlayToolDlg* tool = dlg->PlayTool();
    tool->Button(kBtnPlay)->click();
    ASSERT_TRUE(wait_for([&] { return dlg->DirectHandle() != 0; })) << "the device did not open";
    EXPECT_TRUE(wait_for([&] { return has_event(owner, kMsgClickBtnToPlay, 0); }));
    EXPECT_TRUE(wait_for([&] { return tool->Button(kBtnPlay)->Normal() == 232; }));
    auto shown = [&] {
        auto w = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(dlg->LiveVideoWnd()));
        return w ? w->pictures_presented() : 0;
    };
    ASSERT_TRUE(wait_for([&] { return shown() > 5; })) << "no pictures in the live view";

    const std::string storage = owner.Storage();
    for (int round = 0; round < 2; ++round) {
        tool->Button(kBtnRecord)->click();
        EXPECT_EQ(tool->Button(kBtnRecord)->Text(), "--:--:--");
        // The running file lies under its first name (beside it, its name's claim until then).
        ASSERT_TRUE(wait_for(
            [&] { return named_files(storage + "/RecordFiles").size() == size_t(round + 1); }));
        uint64_t from = shown();
        ASSERT_TRUE(wait_for([&] { return shown() > from + 30; }));
        // The recording's own timer may have ticked meanwhile: a tick counts one second on.
        auto seconds = [&] {
            const std::string t = tool->Button(kBtnRecord)->Text();
            return t == "--:--:--" ? 0
                                   : std::stoi(t.substr(0, 2)) * 3600 +
                                         std::stoi(t.substr(3, 2)) * 60 + std::stoi(t.substr(6));
        };
        const int before = seconds();
        dlg->OnTimer(2);
        EXPECT_EQ(seconds(), before + 1) << tool->Button(kBtnRecord)->Text();
        tool->Button(kBtnRecord)->click();
        EXPECT_EQ(tool->Button(kBtnRecord)->Normal(), 229);
        ASSERT_TRUE(wait_for([&] {
            auto files = files_under(storage + "/RecordFiles");
            size_t ended = 0;
            for (auto& f : files)
                ended += std::regex_match(f.filename().string(),
                                          std::regex(R"(Cam1T-\d{6}-\d{6}(_\d+)?\.avi)"));
            return ended == size_t(round + 1) && files.size() == size_t(round + 1);
        })) << "the recording did not get its final name";
    }
    for (auto& f : files_under(storage + "/RecordFiles")) {
        quorin_test::Probe p = quorin_test::probe(f.string());
        EXPECT_EQ(p.codec, "h264") << f;
        EXPECT_GE(p.packets, 10) << f;
    }

    tool->Button(kBtnCapture)->click();
    ASSERT_TRUE(wait_for([&] { return has_event(owner, kMsgCaptureStatus, 0); }));
    auto captures = files_under(storage + "/CaptureFiles");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(captures[0].filename().string(), std::regex(R"(Cam1T-\d{6}\.jpg)")));
    EXPECT_LT(quorin_test::jpeg_distance_to_clip(captures[0].string()), 25.0);

    tool->Button(kBtnPlay)->click();  // stop
    EXPECT_TRUE(wait_for([&] { return dlg->DirectHandle() == 0; }));
    EXPECT_TRUE(wait_for([] { return Quorin_OpenStreams() == 0; }));
}

// Clicks made faster than a device opens run in click order: play, stop, play leaves the one
// stream of the second play, and a stop clicked while a play connects closes what the play
// opened.
TEST_F(MainDlgDevice, ClicksRunInClickOrder) {
    TestOwner owner(plugra_test::module_folder("clicks"));
    owner.auto_play = device();
    auto dlg = make_main(owner);
    dlg->StartPlayThread();
    dlg->StartStopThread();
    dlg->StartPlayThread();
    ASSERT_TRUE(wait_for([&] { return dlg->ClicksDone(); }));
    EXPECT_EQ(Quorin_OpenStreams(), 1u);
    EXPECT_NE(dlg->DirectHandle(), 0);
    dlg->StartPlayThread();
    dlg->StartStopThread();
    ASSERT_TRUE(wait_for([&] { return dlg->ClicksDone(); }));
    EXPECT_EQ(Quorin_OpenStreams(), 0u);
    EXPECT_EQ(dlg->DirectHandle(), 0);
}

// Stopping every play (the page released the control, or left) ends the running recordings
// of the single view and of a pane, and each file takes its final name.
TEST_F(MainDlgDevice, StoppingEveryPlayGivesRecordingsTheirFinalNames) {
    auto ended = [](const std::string& folder, const char* name) {
        size_t n = 0;
        const auto files = files_under(folder + "/RecordFiles");
        for (auto& f : files)
            n += std::regex_match(f.filename().string(),
                                  std::regex(std::string(name) + R"(T-\d{6}-\d{6}(_\d+)?\.avi)"));
        return n == files.size() ? n : 0;
    };
    TestOwner single(plugra_test::module_folder("release_single"));
    single.auto_play = device();
    single.image_name = "Door";
    auto dlg = make_main(single);
    dlg->SetVideoWnd(dlg->LiveVideoWnd());
    dlg->StartPlayThread();
    // A recording starts on a picture shown.
    ASSERT_TRUE(wait_for([&] { return shown(dlg->LiveVideoWnd()) > 3; }));
    dlg->StartRecordThread();
    ASSERT_TRUE(wait_for([&] {
        return dlg->ClicksDone() && files_under(single.Storage() + "/RecordFiles").size() == 1;
    }));
    // Pictures go into it (the writer keeps no recording without any).
    const uint64_t recorded_from = shown(dlg->LiveVideoWnd());
    ASSERT_TRUE(wait_for([&] { return shown(dlg->LiveVideoWnd()) > recorded_from + 30; }));
    dlg->StopAllPlay();
    EXPECT_EQ(ended(single.Storage(), "Door"), 1u);
    EXPECT_EQ(Quorin_OpenStreams(), 0u);

    TestOwner multi(plugra_test::module_folder("release_panes"));
    multi.play_type = kPlayMulti;
    multi.multi_play_type = 0;
    multi.image_name = "Gate";
    auto panes = make_main(multi);
    DirectOpenParam p{};
    snprintf(p.address, sizeof p.address, "127.0.0.1/h264");
    p.rtsp_port = server_->port;
    snprintf(p.user, sizeof p.user, "admin");
    snprintf(p.password, sizeof p.password, "s3cret");
    const uint32_t h = Quorin_Open(&p, 0);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(Quorin_SetWindow(h, panes->PaneWnd(1)), 0);
    panes->SetPaneDirectHandle(1, int(h));
    panes->MultiView()->ClickPane(1);
    ASSERT_TRUE(wait_for([&] { return shown(panes->PaneWnd(1)) > 3; }));
    panes->StartRecordThread();
    ASSERT_TRUE(wait_for([&] {
        return panes->ClicksDone() && panes->PaneRecording(1) &&
               files_under(multi.Storage() + "/RecordFiles").size() == 1;
    }));
    const uint64_t pane_from = shown(panes->PaneWnd(1));
    ASSERT_TRUE(wait_for([&] { return shown(panes->PaneWnd(1)) > pane_from + 30; }));
    panes->StopAllPlay();
    EXPECT_FALSE(panes->PaneRecording(1));
    EXPECT_EQ(ended(multi.Storage(), "Gate"), 1u);
    EXPECT_EQ(Quorin_OpenStreams(), 0u);
}

TEST_F(MainDlgDevice, CaptureWithoutAStorageFolderReportsFailure) {
    TestOwner owner(plugra_test::module_folder("nostorage"));
    owner.auto_play = device();
    owner.SetStorage("");
    auto dlg = make_main(owner);
    dlg->StartCapture();
    EXPECT_TRUE(wait_for([&] { return has_event(owner, kMsgCaptureStatus, uintptr_t(-1)); }));
    // No stream: a capture fails too, and nothing is written.
    owner.SetStorage(owner.ModuleFolder() + "/storage");
    dlg->StartCapture();
    EXPECT_TRUE(wait_for([&] {
        int n = 0;
        for (auto& m : owner.Events()) n += m.msg == kMsgCaptureStatus && m.wparam == uintptr_t(-1);
        return n == 2;
    }));
    EXPECT_TRUE(files_under(owner.ModuleFolder() + "/storage/CaptureFiles").empty());
}

// Direct-device panes: stopping the selected pane ends that pane's play only, and its
// recording gets its final name.
TEST_F(MainDlgDevice, StoppingOnePaneLeavesTheOthersPlaying) {
    TestOwner owner(plugra_test::module_folder("panes"));
    owner.play_type = kPlayMulti;
    owner.multi_play_type = 0;
    auto dlg = make_main(owner);
    for (int pane : {0, 2}) {
        // Each pane its own mount: the test server plays one clip per client.
        DirectOpenParam p{};
        snprintf(p.address, sizeof p.address,
                 pane == 0 ? "127.0.0.1/h264" : "127.0.0.1/h264-sdp-sets");
        p.rtsp_port = server_->port;
        snprintf(p.user, sizeof p.user, "admin");
        snprintf(p.password, sizeof p.password, "s3cret");
        uint32_t h = Quorin_Open(&p, 0);
        ASSERT_NE(h, 0u);
        ASSERT_EQ(Quorin_SetWindow(h, dlg->PaneWnd(pane)), 0);
        dlg->SetPaneDirectHandle(pane, int(h));
    }
    auto shown = [&](int pane) {
        auto w = std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(dlg->PaneWnd(pane)));
        return w ? w->pictures_presented() : 0;
    };
    ASSERT_TRUE(wait_for([&] { return shown(0) > 3 && shown(2) > 3; }));
    dlg->MultiView()->ClickPane(2);
    EXPECT_EQ(dlg->SelectedPane(), 2);
    EXPECT_EQ(dlg->PlayTool()->Button(kBtnPlay)->Normal(), 232);
    dlg->StartRecordThread();
    ASSERT_TRUE(wait_for([&] { return dlg->PaneRecording(2); }));
    uint64_t recorded_from = shown(2);
    ASSERT_TRUE(wait_for([&] { return shown(2) > recorded_from + 30; }));
    dlg->StartStopThread();
    ASSERT_TRUE(wait_for([&] { return dlg->PaneDirectHandle(2) == 0; }));
    EXPECT_NE(dlg->PaneDirectHandle(0), 0);
    EXPECT_FALSE(dlg->PaneRecording(2));
    uint64_t from = shown(0);
    EXPECT_TRUE(wait_for([&] { return shown(0) > from + 10; })) << "pane 0 stopped too";
    auto recs = files_under(owner.Storage() + "/RecordFiles");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(recs[0].filename().string(), std::regex(R"(TT-\d{6}-\d{6}\.avi)")));
    dlg->StopAllPlay();
    EXPECT_EQ(Quorin_OpenStreams(), 0u);
}

namespace {

constexpr time_t kSameSecond = 1714550400;
std::atomic<int> g_clock_reads{0};
// The names' clock for two pages in one second: the first two reads wait for each other, so
// both pages choose their names before either has a file.
time_t same_second() {
    if (++g_clock_reads <= 2)
        base::testing::wait_until([] { return g_clock_reads.load() >= 2; },
                                  std::chrono::seconds(30));
    return kSameSecond;
}

// The names' clock of a page in a process of its own: its first read waits until the page
// of the other process reads too.
std::optional<base::testing::Sibling> g_sibling;
time_t same_second_of_two_processes() {
    if (++g_clock_reads == 1) {
        EXPECT_TRUE(base::testing::meet(*g_sibling, "clock"));
    }
    return kSameSecond;
}

// The writers of the control that name a file by the time: the device's own stream (Quorin)
// and the P2P interface's play (a local file played by the real interface, which records and
// captures as a live play does).
struct SameSecondRow {
    const char* writer;
    bool p2p, record;
};
constexpr SameSecondRow kSameSecondRows[] = {
    {"the device's recording", false, true},
    {"the device's picture", false, false},
    {"the P2P interface's recording", true, true},
    {"the P2P interface's picture", true, false},
};

// The P2P interface with its client (one per process, shared by its pages), unreachable
// platform and all: the pages play a local file through it.
struct SameSecondClient {
    p2p_handle_t* client = nullptr;
    std::string clip;
    void open() {
        const std::string settings = (quorin_test::out_dir("same_second") / "newp2p.ini").string();
        std::ofstream(settings) << "platform_id=PLAT-000001-ABCDE\nkey=8133920567\n";
        setenv("NEWP2P_CONFIG", settings.c_str(), 1);
        ASSERT_EQ(S_P2P_Initializ(), 0);
        p2p_create_param_t create = nptest::unreachable_client();
        int err = 1;
        client = S_P2P_CreateNewP2P(&create, &err);
        ASSERT_NE(client, nullptr);
        clip = testclips::clip("plugra/same_second_20s.mp4",
                               "-f lavfi -i testsrc=size=320x240:rate=25 -t 20 -pix_fmt yuv420p "
                               "-c:v libx264 -preset ultrafast -bf 0 -g 25");
        ASSERT_FALSE(clip.empty());
    }
    ~SameSecondClient() {
        if (!client) return;
        EXPECT_EQ(S_P2P_ReleaseNewP2P(client), 0);
        S_P2P_DeInitialize();
        unsetenv("NEWP2P_CONFIG");
    }
};

// The pages of one process over one storage folder (each its own main window, with the same
// image name), playing the row's stream.
struct SameSecondPages {
    std::vector<std::unique_ptr<TestOwner>> owners;
    std::vector<std::unique_ptr<CMainDlg>> pages;
    std::vector<p2p_handle_t*> plays;
    ~SameSecondPages() {
        SetNameClock(nullptr);
        for (p2p_handle_t* h : plays) EXPECT_EQ(S_P2P_CloseRecFile(h), 0);
        for (auto& page : pages) page->StopAllPlay();
        pages.clear();
    }
    // A page playing; false when it does not show pictures.
    bool open(const SameSecondRow& row, const std::string& storage, const SameSecondClient& p2p,
              const plugra::AutoPlayValues& device) {
        owners.push_back(std::make_unique<TestOwner>(
            plugra_test::module_folder("same_second_" + std::to_string(owners.size()))));
        TestOwner& o = *owners.back();
        std::filesystem::create_directories(storage);  // the user's folder, which stands
        o.SetStorage(storage);
        o.image_name = "Cam";
        if (row.p2p) {
            o.play_type = 1;
            o.p2p = p2p.client;
        } else {
            o.auto_play = device;
        }
        pages.push_back(make_main(o, row.p2p ? P2P_TYPE_NEWP2P : 0));
        CMainDlg& page = *pages.back();
        if (row.p2p) {
            S_P2P_SetP2PType(P2P_TYPE_NEWP2P);  // a page of type 0 recorded before
            p2p_play_param_t play{};
            play.handle = p2p.client;
            play.file_window = page.LiveVideoWnd();
            play.file_path2 = p2p.clip;
            int err = 1;
            p2p_handle_t* h = S_P2P_OpenRecFile(&play, &err);
            EXPECT_NE(h, nullptr) << err;
            if (!h) return false;
            plays.push_back(h);
            page.SetLiveHandle(h);
        } else {
            page.SetVideoWnd(page.LiveVideoWnd());
            page.StartPlayThread();
        }
        return wait_for([&] { return shown(page.LiveVideoWnd()) > 3; });
    }
    void start(const SameSecondRow& row) {
        for (auto& page : pages) row.record ? page->StartRecordThread() : page->StartCapture();
    }
    bool clicks_done() const {
        for (auto& page : pages)
            if (!page->ClicksDone()) return false;
        return true;
    }
    // Each page records a second and more of pictures (the file is kept from its header on).
    bool record_a_while(uint64_t frames) {
        for (auto& page : pages) {
            const uint64_t from = shown(page->LiveVideoWnd());
            if (!wait_for([&] { return shown(page->LiveVideoWnd()) > from + frames; }))
                return false;
        }
        return true;
    }
    void stop_recording() {
        for (auto& page : pages) page->StartStopRecordThread();
    }
};

// The storage folder of a row: short, as the P2P interface's records hold their paths in 128
// bytes, wherever the build is.
std::string same_second_storage(const std::string& name) {
    const std::string storage =
        (base::testing::run_dir(std::filesystem::temp_directory_path(), "plugra-same") / name)
            .string();
    EXPECT_LT(storage.size() + sizeof "/RecordFiles/CamT-000000_2-000000.avi",
              sizeof(p2p_path_block_t::path));
    return storage;
}

// Two files of the row, each under the name a page gives, whole (its frames read back, the
// picture decoded), and nothing else in the storage folder (no temporary, no claim's marker).
void expect_two_whole_files(const SameSecondRow& row, const std::string& storage) {
    struct tm local {};
    const time_t second = kSameSecond;
    localtime_r(&second, &local);
    char hms[8];
    snprintf(hms, sizeof hms, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    const std::regex record_name(std::string("CamT-") + hms + "(_2)?-" + hms + R"(\.avi)");
    const std::regex picture_name(std::string("CamT-") + hms + R"((_2)?\.jpg)");
    const auto files = named_files(storage + (row.record ? "/RecordFiles" : "/CaptureFiles"));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files_under(storage).size(), files.size()) << "a file besides the named ones";
    for (const auto& f : files) {
        const std::string name = f.filename().string();
        if (row.record) {
            EXPECT_TRUE(std::regex_match(name, record_name)) << name << ": not the final name";
            const quorin_test::Probe p = quorin_test::probe(f.string());
            EXPECT_EQ(p.codec, "h264") << name;
            EXPECT_GE(p.packets, 25) << name;
        } else {
            EXPECT_TRUE(std::regex_match(name, picture_name)) << name;
            EXPECT_EQ(testclips::reference_rgb(f.string(), 320, 240).size(), 1u)
                << name << " does not decode";
        }
    }
}

}  // namespace

// Two pages (each its own main window over one storage folder, with the same image name)
// record, or capture, in the same second, through every writer of the control. Both choose
// their names before either file exists; each keeps a file of its own, read whole afterwards.
TEST_F(MainDlgDevice, TwoPagesInTheSameSecondEachKeepTheirFiles) {
    SameSecondClient p2p;
    ASSERT_NO_FATAL_FAILURE(p2p.open());
    int n = 0;
    for (const SameSecondRow& row : kSameSecondRows) {
        SCOPED_TRACE(row.writer);
        const std::string storage = same_second_storage("shared" + std::to_string(++n));
        SameSecondPages pages;
        // A failed step ends the row; the next row runs all the same.
        [&] {
            for (int i = 0; i < 2; ++i) ASSERT_TRUE(pages.open(row, storage, p2p, device()));
            g_clock_reads = 0;
            SetNameClock(&same_second);
            pages.start(row);
            if (row.record) {
                ASSERT_TRUE(wait_for(
                    [&] {
                        return pages.clicks_done() &&
                               named_files(storage + "/RecordFiles").size() == 2;
                    },
                    20000))
                    << "two recordings under their first names";
                ASSERT_TRUE(pages.record_a_while(30));
                pages.stop_recording();
                ASSERT_TRUE(wait_for([&] { return pages.clicks_done(); }));
            } else {
                for (auto& o : pages.owners)
                    EXPECT_TRUE(
                        wait_for([&] { return has_event(*o, kMsgCaptureStatus, 0); }, 20000))
                        << "a capture failed";
            }
            expect_two_whole_files(row, storage);
        }();
    }
}

// The same writers, one page in each of two processes over one storage folder (two hosts of
// one user, or the host beside another program of the suite): each process's page chooses its
// name in the same second as the other's, and the two have chosen before either file exists;
// each recording runs on until both files stand, so neither writer can leave before the
// other's early commit. Each keeps its own file, read whole, and nothing else is left.
TEST_F(MainDlgDevice, TwoPagesInTwoProcessesInTheSameSecondEachKeepTheirFiles) {
    if ((g_sibling = base::testing::sibling())) {
        const SameSecondRow* row = nullptr;
        for (const SameSecondRow& r : kSameSecondRows)
            if (g_sibling->what == r.writer) row = &r;
        ASSERT_NE(row, nullptr) << g_sibling->what;
        SameSecondClient p2p;
        if (row->p2p) {
            ASSERT_NO_FATAL_FAILURE(p2p.open());
        }
        SameSecondPages pages;
        ASSERT_TRUE(pages.open(*row, g_sibling->folder + "/s", p2p, device()));
        g_clock_reads = 0;
        SetNameClock(&same_second_of_two_processes);
        pages.start(*row);
        if (row->record) {
            // Three seconds and more: the writer keeps its file from its header on, which
            // waits two seconds for sound that never comes.
            ASSERT_TRUE(wait_for([&] { return pages.clicks_done(); }));
            ASSERT_TRUE(pages.record_a_while(80));
            ASSERT_TRUE(base::testing::meet(*g_sibling, "recorded"));
            pages.stop_recording();
            ASSERT_TRUE(wait_for([&] { return pages.clicks_done(); }));
        } else {
            TestOwner& o = *pages.owners.front();
            ASSERT_TRUE(wait_for([&] {
                return has_event(o, kMsgCaptureStatus, 0) ||
                       has_event(o, kMsgCaptureStatus, uintptr_t(-1));
            }));
            EXPECT_TRUE(has_event(o, kMsgCaptureStatus, 0)) << "the capture failed";
        }
        return;
    }
    int n = 0;
    for (const SameSecondRow& row : kSameSecondRows) {
        SCOPED_TRACE(row.writer);
        const std::string at = same_second_storage("two" + std::to_string(++n));
        for (const std::string& end : base::testing::run_siblings(at, row.writer))
            EXPECT_EQ(end, "") << "a page's process";
        expect_two_whole_files(row, at + "/s");
    }
}

namespace {

size_t count_events(TestOwner& owner, uint32_t msg, uintptr_t wparam) {
    size_t n = 0;
    for (auto& m : owner.Events()) n += m.msg == msg && m.wparam == wparam;
    return n;
}

// The log lines since `from` that hold `what`.
size_t lines_with(const TestOwner& owner, size_t from, const std::string& what) {
    const std::vector<std::string> lines = owner.LogLines();
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(what) != std::string::npos;
    return n;
}

}  // namespace

// Every way a recording cannot start, at each place it starts from: its record button goes back
// (the play tool bar's, or the playback tool bar's in play type 4), the page hears RecordFailed
// once, and the trace says why. Before, a missing storage folder, a local record file's play
// and a pane without a device's stream left the button lit while nothing recorded, and no
// refusal reached the page or the trace.
TEST(MainDlg, ARecordingThatCannotStartIsToldAndItsButtonGoesBack) {
    app();
    const std::string long_folder =
        (base::testing::run_dir(std::filesystem::temp_directory_path(), "plugra-told") /
         std::string(100, 'f'))
            .string();
    std::filesystem::create_directories(long_folder);
    const struct {
        const char* what;
        int play_type, multi_play_type, p2p_type;
        bool storage;      // a storage folder (else none set)
        bool long_path;    // one so deep that the record's path passes the P2P field
        const char* said;  // in the trace
    } rows[] = {
        {"no storage folder", kPlayDirect, -1, 0, false, false, "there is no storage folder"},
        {"a device's play without its stream", kPlayDirect, -1, 0, true, false,
         "no stream of a device in the view"},
        {"a pane without a device's stream", kPlayMulti, 0, 0, true, false,
         "no stream of a device in the view"},
        {"a P2P play that is not this page's", kPlayP2PLive, -1, P2P_TYPE_NEWP2P, true, false,
         "no play of this page in the view"},
        {"a P2P pane that is not this page's", kPlayMulti, 2, P2P_TYPE_NEWP2P, true, false,
         "no play of this page in the view"},
        {"a path longer than the P2P interface takes", kPlayP2PLive, -1, P2P_TYPE_NEWP2P, true,
         true, " bytes the P2P interface takes"},
        {"a local record file's play", kPlayLocalFile, -1, P2P_TYPE_NEWP2P, true, false,
         "a local record file plays"},
        {"a remote playback that is not this page's", kPlayRemote, -1, P2P_TYPE_NEWP2P, true, false,
         "no play of this page in the view"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TestOwner owner(plugra_test::module_folder("told"));
        owner.play_type = row.play_type;
        owner.multi_play_type = row.multi_play_type;
        if (!row.storage) owner.SetStorage("");
        if (row.long_path) owner.SetStorage(long_folder);
        auto dlg = make_main(owner, row.p2p_type);
        auto* tools = dynamic_cast<CDlgPlaybackPlayTools*>(
            dlg->Playback() ? dlg->Playback()->Child(10) : nullptr);
        ASSERT_NE(tools, nullptr);
        // The user's click lights the button and starts the recording's thread.
        if (row.play_type == kPlayRemote) {
            static_cast<QAbstractButton*>(tools->item(kIdToolRecord))->click();
            ASSERT_TRUE(tools->recording());
        } else {
            dlg->PlayTool()->EnableTriplet(true);
            dlg->PlayTool()->Button(kBtnRecord)->click();
            ASSERT_EQ(dlg->PlayTool()->Button(kBtnRecord)->Text(), "--:--:--");
        }
        EXPECT_TRUE(wait_for([&] { return count_events(owner, kMsgRecordFailed, 0) == 1; }))
            << "the page was not told";
        EXPECT_TRUE(wait_for([&] {
            return row.play_type == kPlayRemote
                       ? !tools->recording() && tools->record_text().empty()
                       : !dlg->PlayTool()->Recording() &&
                             dlg->PlayTool()->Button(kBtnRecord)->Text().empty() &&
                             dlg->PlayTool()->Button(kBtnRecord)->Normal() == 229;
        })) << "the record button stays lit";
        EXPECT_EQ(lines_with(owner, 0, std::string("recording not started: ")), 1u);
        EXPECT_EQ(lines_with(owner, 0, row.said), 1u);
        EXPECT_TRUE(files_under(owner.Storage()).empty()) << "a file was kept (a claim too)";
    }
}

namespace {

namespace fs = std::filesystem;

// The origin's folder of the writers' page (OriginFolderName of http://a.example).
constexpr const char* kOriginFolder = "http_3A_2F_2Fa.example";

// What a writer's click should come to: a refusal the trace words as `said` (the page told:
// the picture -1, the recording's RecordFailed) with nothing written under `root` beyond the
// `before` files there, or, for none said, the file written and named as a page's stop names it.
void click_and_judge(SameSecondPages& pages, const SameSecondRow& writer, const fs::path& root,
                     const std::string& storage, const char* said) {
    TestOwner& owner = *pages.owners.back();
    CMainDlg& page = *pages.pages.back();
    const std::string files = storage + "/" + kOriginFolder;
    owner.SetStorage(storage, kOriginFolder);
    const size_t before = files_under(root.string()).size(), lines = owner.LogLines().size();
    const size_t pictures = count_events(owner, kMsgCaptureStatus, 0),
                 failed_pictures = count_events(owner, kMsgCaptureStatus, uintptr_t(-1)),
                 failed_records = count_events(owner, kMsgRecordFailed, 0);
    writer.record ? page.StartRecordThread() : page.StartCapture();
    ASSERT_TRUE(wait_for([&] {
        return page.ClicksDone() &&
               (writer.record
                    ? !said || count_events(owner, kMsgRecordFailed, 0) > failed_records
                    : count_events(owner, kMsgCaptureStatus, 0) > pictures ||
                          count_events(owner, kMsgCaptureStatus, uintptr_t(-1)) > failed_pictures);
    }));
    if (!said) {
        if (writer.record) {
            EXPECT_TRUE(
                wait_for([&] { return named_files(files + "/RecordFiles").size() == 1; }, 20000))
                << "the recording did not start";
            EXPECT_TRUE(pages.record_a_while(30));
            page.StartStopRecordThread();
            ASSERT_TRUE(wait_for([&] { return page.ClicksDone(); }));
            const auto kept = named_files(files + "/RecordFiles");
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                                         std::regex(R"(CamT-\d{6}-\d{6}\.avi)")))
                << kept[0];
        } else {
            EXPECT_EQ(count_events(owner, kMsgCaptureStatus, 0), pictures + 1) << "told -1";
            EXPECT_EQ(named_files(files + "/CaptureFiles").size(), 1u);
        }
        EXPECT_EQ(owner.LogLines().size(), lines);
        return;
    }
    if (writer.record) {
        EXPECT_EQ(count_events(owner, kMsgRecordFailed, 0), failed_records + 1)
            << "the page was not told";
        page.StartStopRecordThread();  // one that did start goes before the next row
        ASSERT_TRUE(wait_for([&] { return page.ClicksDone(); }));
    } else {
        EXPECT_EQ(count_events(owner, kMsgCaptureStatus, uintptr_t(-1)), failed_pictures + 1)
            << "the picture was told 0";
    }
    EXPECT_EQ(lines_with(owner, lines, writer.record ? "recording not started" : "no picture"), 1u);
    EXPECT_EQ(lines_with(owner, lines, said), 1u)
        << (owner.LogLines().empty() ? std::string("no line") : owner.LogLines().back());
    EXPECT_EQ(files_under(root.string()).size(), before) << "a file was written";
}

}  // namespace

// Every level the control makes below the storage folder (the origin's folder, its tree, the
// day's folder) with something there that is no folder of the user's own: a link (to a folder
// elsewhere), a file, a FIFO, another user's folder; and, for the P2P interface's writers, a
// path longer than its field. Each writer of the control (the device's and the P2P
// interface's, recording and picture) is refused: nothing is written anywhere (nothing reaches
// the link's target), the picture tells -1, the recording is refused and the page hears
// RecordFailed, and the trace names the level and what stands there. With nothing planted
// each writes its file. Before, only the day's folder and its tree were looked at, by path:
// a link as the origin's folder sent a site's files elsewhere (another site's folder) and the
// picture told 0; another user's folder was written into; the recording was told to nobody.
TEST_F(MainDlgDevice, ALevelBelowTheStorageFolderThatIsNotTheControlsOwnRefusesEveryWriter) {
    SameSecondClient p2p;
    ASSERT_NO_FATAL_FAILURE(p2p.open());
    using base::testing::Planted;
    const struct {
        Planted planted;
        int level;  // 0 the origin's folder, 1 its tree, 2 the day's folder
        const char* said;
    } rows[] = {
        {Planted::nothing, 0, nullptr},
        {Planted::link, 0, "is a link, not a folder"},
        {Planted::link, 1, "is a link, not a folder"},
        {Planted::link, 2, "is a link, not a folder"},
        {Planted::file, 0, "is a file, not a folder"},
        {Planted::file, 1, "is a file, not a folder"},
        {Planted::file, 2, "is a file, not a folder"},
        {Planted::fifo, 0, "is a FIFO, not a folder"},
        {Planted::fifo, 1, "is a FIFO, not a folder"},
        {Planted::fifo, 2, "is a FIFO, not a folder"},
        {Planted::other_users_folder, 0, "is another user's folder"},
        {Planted::other_users_folder, 1, "is another user's folder"},
        {Planted::other_users_folder, 2, "is another user's folder"},
        // With nothing planted, in a storage folder so deep that the P2P record's path passes its
        // field.
        {Planted::nothing, -1, " bytes the P2P interface takes"},
    };
    const fs::path base = base::testing::run_dir(fs::temp_directory_path(), "plugra-refuse");
    SetNameClock([] { return kSameSecond; });
    const LocalTime now = NowLocal();
    const std::string day = DayFolderName(now.year, now.month, now.day);
    int n = 0;
    for (const SameSecondRow& writer : kSameSecondRows) {
        SCOPED_TRACE(writer.writer);
        SameSecondPages pages;
        ASSERT_TRUE(pages.open(writer, (base / "first").string(), p2p, device()));
        SetNameClock([] { return kSameSecond; });  // the pages' destructor puts it back
        for (const auto& row : rows) {
            const std::string levels[] = {kOriginFolder,
                                          writer.record ? "RecordFiles" : "CaptureFiles", day};
            SCOPED_TRACE(std::string(row.said ? row.said : "nothing planted") + " at level " +
                         std::to_string(row.level));
            const bool long_path = row.level < 0;
            if (long_path && !writer.p2p) continue;
            if (row.planted == Planted::other_users_folder &&
                !base::testing::other_user_or_skip("another user's folder below the storage"))
                continue;
            const fs::path root = base / ("r" + std::to_string(++n));
            const fs::path storage = root / (long_path ? std::string(100, 's') : "s");
            const fs::path elsewhere = root / "elsewhere";
            fs::path at = storage;
            for (int k = 0; k <= row.level; ++k) at /= levels[k];
            fs::create_directories(long_path ? storage : at.parent_path());
            fs::create_directories(elsewhere);
            ASSERT_TRUE(base::testing::plant(row.planted, at, elsewhere));
            const std::string said = long_path || !row.said ? "" : at.string() + " ";
            click_and_judge(pages, writer, root, storage.string(),
                            row.said ? (said + row.said).c_str() : nullptr);
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made where the link points";
        }
    }
    SetNameClock(nullptr);
}

namespace {

// The child's disk: a small tmpfs as the storage folder, whose mount point lies on a read-only
// one (the shelf), as a removable disk's lies in a folder the user cannot write.
struct RefusalDisk {
    fs::path shelf, storage;
    std::string Mount() {
        const std::string options = "size=" + std::to_string(kDiskBytes) + ",mode=0755";
        if (mount("refusaldisk", storage.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("the disk: ") + strerror(errno);
        return {};
    }
    std::string Unmount() {
        if (umount2(storage.c_str(), MNT_DETACH) != 0)
            return std::string("the disk's removal: ") + strerror(errno);
        return {};
    }
    std::string ReadOnly() {
        if (mount("refusaldisk", storage.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("the disk read-only: ") + strerror(errno);
        return {};
    }
    // Every free byte taken by a file of its own; "" once the disk has no room left.
    std::string Fill() {
        const int fd = open((storage / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::string("the filler: ") + strerror(errno);
        static const char block[4096] = {};
        for (size_t size : {sizeof block, size_t(1)})
            while (write(fd, block, size) == ssize_t(size)) {
            }
        const int error = errno;
        close(fd);
        if (error != ENOSPC) return std::string("the filler: ") + strerror(error);
        return {};
    }
    static constexpr size_t kDiskBytes = 256 * 1024;
};

constexpr const char* kRefusalsChildVariable = "PLUGRA_REFUSALS_CHILD";

}  // namespace

class WriteRefusalsChild : public MainDlgDevice {};

// In a mount namespace of its own (started by the test below): each writer on a disk that takes
// no file (full, read-only, unmounted, the storage folder gone) is refused as at a level that
// is not the control's own, after it wrote on the same disk whole.
TEST_F(WriteRefusalsChild, OnDisksThatTakeNoFile) {
    if (!std::getenv(kRefusalsChildVariable)) GTEST_SKIP() << "run by its parent test only";
    const fs::path root = fs::path(std::getenv(kRefusalsChildVariable));
    RefusalDisk disk{root / "shelf", root / "shelf" / "storage"};
    fs::create_directories(disk.shelf);
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount("refusalshelf", disk.shelf.c_str(), "tmpfs", 0, "size=64k,mode=0755"), 0)
        << strerror(errno);
    fs::create_directories(disk.storage);
    ASSERT_EQ(mount("refusalshelf", disk.shelf.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
              0)
        << strerror(errno);
    SameSecondClient p2p;
    ASSERT_NO_FATAL_FAILURE(p2p.open());
    SetNameClock([] { return kSameSecond; });
    const LocalTime now = NowLocal();
    const std::string day = DayFolderName(now.year, now.month, now.day);
    for (const SameSecondRow& writer : kSameSecondRows) {
        SCOPED_TRACE(writer.writer);
        SameSecondPages pages;
        ASSERT_TRUE(pages.open(writer, disk.storage.string(), p2p, device()));
        SetNameClock([] { return kSameSecond; });
        // The disk takes the writer's file first.
        ASSERT_EQ(disk.Mount(), "");
        click_and_judge(pages, writer, root, disk.storage.string(), nullptr);
        ASSERT_EQ(disk.Unmount(), "");

        ASSERT_EQ(disk.Mount(), "");
        ASSERT_EQ(disk.Fill(), "");
        {
            SCOPED_TRACE("the disk full");
            click_and_judge(pages, writer, root, disk.storage.string(),
                            "nothing can be written there: No space left on device");
        }
        ASSERT_EQ(disk.Unmount(), "");

        // Gone read-only with the writer's folders standing (as a disk the kernel remounts
        // read-only after an error): only a file's write tells.
        ASSERT_EQ(disk.Mount(), "");
        fs::create_directories(disk.storage / kOriginFolder /
                               (writer.record ? "RecordFiles" : "CaptureFiles") / day);
        ASSERT_EQ(disk.ReadOnly(), "");
        {
            SCOPED_TRACE("the disk read-only");
            click_and_judge(pages, writer, root, disk.storage.string(), "Read-only file system");
        }
        ASSERT_EQ(disk.Unmount(), "");
        {
            SCOPED_TRACE("the disk unmounted: its mount point on the read-only shelf");
            click_and_judge(pages, writer, root, disk.storage.string(),
                            (disk.storage.string() + "/" + kOriginFolder +
                             " cannot be made: Read-only file system")
                                .c_str());
        }
        {
            SCOPED_TRACE("the storage folder gone");
            click_and_judge(pages, writer, root, (root / "gone").string(),
                            ((root / "gone").string() + " cannot be opened").c_str());
        }
    }
    SetNameClock(nullptr);
}

// The write-failure table of the control's recordings and pictures: each writer on a disk that
// takes no file is refused, told and traced, and writes nothing (WriteRefusalsChild above, in
// a mount namespace of its own: as root, or as the user in a user namespace too). Before, a
// recording on a full disk, and each on a read-only one, left the button lit with nothing
// recorded and told nobody, and a picture failed without a word in the trace.
TEST(WriteRefusals, OnDisksThatTakeNoFileEveryWriterIsRefusedAndTold) {
    const std::vector<std::string> unshare = geteuid() == 0
                                                 ? std::vector<std::string>{"unshare", "-m"}
                                                 : std::vector<std::string>{"unshare", "-Urm"};
    std::string probe;
    std::vector<std::string> try_it = unshare;
    for (const char* a : {"sh", "-c", "mount -t tmpfs tmpfs /mnt && echo made"})
        try_it.push_back(a);
    if (base::testing::run_peer(try_it, &probe) != 0 || probe != "made\n")
        GTEST_SKIP() << "no mount namespace can be made here";
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "plugra-disks");
    // The test's own environment (its folders, the run's settings), less what would make the
    // child's test framework write where the test's own writes.
    std::vector<std::string> env = {std::string(kRefusalsChildVariable) + "=" + root.string()};
    for (char** e = environ; e && *e; ++e)
        if (!std::string_view(*e).starts_with("GTEST_")) env.emplace_back(*e);
    std::vector<std::string> argv = unshare;
    argv.push_back(fs::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_filter=WriteRefusalsChild.OnDisksThatTakeNoFile");
    base::testing::ErrorTap out;
    const pid_t pid = base::testing::start_peer(argv, {.out = out.fd(), .err = -2}, &env);
    out.started();
    int status = -1;
    ASSERT_GT(pid, 0);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string said = out.text();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(base::testing::unclean_end(code, said), "");
    EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran no row";
}
