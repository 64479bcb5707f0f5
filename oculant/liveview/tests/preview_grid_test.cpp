#include "preview_grid.h"
#include "write_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include <unistd.h>

#include "base/testing/read_only_folder.h"
#include "dev_data_agent.h"
#include "language.h"
#include "local_device_obj_mgr.h"

namespace fs = std::filesystem;

namespace {

// The real manager's records; the stream and sound calls are recorded and
// answer as the test says (a started stream takes the channel's pane index
// as the real one does).
class FakeMgr : public CLocalDeviceObjMgr {
public:
    int start_result = 1;
    std::vector<PreviewTarget> starts, stops;
    std::vector<int32_t> sound_opened, sound_closed;

    int StartPreview(const PreviewTarget& t) override {
        starts.push_back(t);
        _CHANNEL_INFO__* c = FindChannel(t.ChannelID);
        if (!c || !start_result) return 0;
        c->PaneIndex = t.PaneIndex;
        return start_result;
    }
    void StopPreview(const PreviewTarget& t) override {
        stops.push_back(t);
        if (_CHANNEL_INFO__* c = FindChannel(t.ChannelID)) c->PaneIndex = -1;
    }
    int OpenSound(int32_t, int32_t ch) override {
        sound_opened.push_back(ch);
        return 1;
    }
    int CloseSound(int32_t, int32_t ch) override {
        sound_closed.push_back(ch);
        return 1;
    }
    // "record <path>", "stop record <ch>", "capture <path>", "proportion <flag>",
    // "stop preview <ch>" in call order.
    int record_result = 1;
    std::vector<std::string> calls;
    int StartLocalRecord(const PreviewTarget& t) override {
        calls.push_back("record " + t.Path);
        return record_result;
    }
    void StopLocalRecord(const PreviewTarget& t) override {
        calls.push_back("stop record " + std::to_string(t.ChannelID));
    }
    int CaptureStream(int32_t, int32_t, const std::string& path) override {
        calls.push_back("capture " + path);
        return 1;
    }
    int SetRenderActualProportion(int32_t, int32_t, int flag) override {
        calls.push_back("proportion " + std::to_string(flag));
        return 1;
    }
    std::vector<PtzTarget> ptz;
    int PtzControl(const PtzTarget& t, PtzSent = nullptr) override {
        ptz.push_back(t);
        return 1;
    }
    int SetDrawDCObj(int32_t, int32_t ch, CDrawVideoDCBase* draw) override {
        calls.push_back("draw " + std::to_string(ch) + (draw ? " object" : " none"));
        return 1;
    }
};

void AddCamera(CDeviceObjMgr& mgr, int dev, int first_channel, int channels) {
    DeviceData d;
    d.DevID = dev;
    d.ServerName = "cam" + std::to_string(dev);
    d.DevIP = "127.0.0.1";
    mgr.AddDevice(d);
    for (int i = 0; i < channels; ++i) {
        ChannelData c;
        c.ChannelID = first_channel + i;
        c.DevID = dev;
        c.ChNo = i + 1;
        c.ChName = "ch" + std::to_string(i + 1);
        mgr.NewChannel(c);
    }
}

class Grid : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitXmlString(OCULANT_DATA_DIR "/Language/ENU.xml"); }
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("liveview_grid_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "PreviewStrategy.xml").string();
        AddCamera(mgr_, 1, 11, 4);
        AddCamera(mgr_, 2, 21, 2);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::unique_ptr<CPreviewGrid> Make(std::string path = "-") {
        CPreviewGrid::Hooks hooks;
        hooks.video_window = [](int slot) {
            return reinterpret_cast<HWND>(uintptr_t(0x1000 + slot));
        };
        hooks.log_event = [this](int32_t dev, int text) { logged_.push_back({dev, text}); };
        hooks.pane_selected = [this] { ++selected_posts_; };
        // A new name for every recording, as the real one gives.
        hooks.record_file = [this](int32_t, int32_t ch) {
            return file_names_ ? (dir_ / ("rec" + std::to_string(ch) + "_" +
                                          std::to_string(++records_named_) + ".mp4"))
                                     .string()
                               : std::string();
        };
        hooks.capture_file = [this](int32_t, int32_t ch) {
            return file_names_ ? (dir_ / ("shot" + std::to_string(ch) + ".jpg")).string()
                               : std::string();
        };
        // A notice as the operator reads it (NoticeAsRead: without the joiners that keep a
        // channel's name on one line).
        hooks.notice = [this](int kind, const std::string& path) {
            notices_.push_back({kind, NoticeAsRead(path)});
        };
        hooks.now_ms = [this] { return now_; };
        hooks.wake_after = [this](int ms) { wake_ = ms; };
        auto g = std::make_unique<CPreviewGrid>(mgr_, path == "-" ? path_ : path, hooks);
        g->Init();
        g->SetClientRect(kClient);
        return g;
    }
    // The grid area is then (0, 2) - (840, 842): 840 divides by every column count.
    static constexpr RECT kClient{0, 0, 842, 880};

    FakeMgr mgr_;
    fs::path dir_;
    std::string path_;
    std::vector<std::pair<int32_t, int>> logged_;
    int selected_posts_ = 0;
    bool file_names_ = true;  // the file hooks give paths
    int records_named_ = 0;
    std::vector<std::pair<int, std::string>> notices_;
    int64_t now_ = 1'000'000;  // the grid's clock, moved by the tests
    int wake_ = -2;            // the last wake-up asked for (-1 none, -2 never asked)
    int Logged(int text) const {
        return int(std::count_if(logged_.begin(), logged_.end(),
                                 [text](auto& e) { return e.second == text; }));
    }
};

}  // namespace

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

int64_t Area(const RECT& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

}  // namespace

TEST_F(Grid, EveryChooserLayoutTilesTheGridArea) {
    // pane 0 spans `span` of `cells` cells each way.
    struct Case {
        int count, variant, cells, span;
    } cases[] = {{1, 0, 1, 1},  {4, 0, 2, 1},  {6, 0, 3, 2},  {8, 0, 4, 3},  {9, 0, 3, 1},
                 {10, 0, 5, 4}, {10, 1, 4, 2}, {13, 0, 5, 2}, {13, 1, 4, 1}, {14, 0, 5, 3},
                 {16, 0, 4, 1}, {25, 0, 5, 1}, {36, 0, 6, 1}, {49, 0, 7, 1}, {64, 0, 8, 1}};
    auto g = Make("");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.variant));
        g->ChangeSplit(c.count, c.variant);
        ASSERT_EQ(g->count(), c.count);
        EXPECT_EQ(g->page(), 0);
        EXPECT_EQ(g->selected(), 0);
        int side = 840 * c.span / c.cells;
        EXPECT_EQ(g->GetPane(0)->rect, (RECT{2, 4, side - 2, 2 + side - 2}));
        // The visible panes are 0..count-1; with their 2-pixel margins they
        // cover the grid area exactly once.
        int64_t covered = 0;
        std::vector<RECT> shown;
        for (int i = 0; i < kPaneCount; ++i) {
            const PreviewPane* p = g->GetPane(i);
            ASSERT_EQ(p->visible, i < c.count) << i;
            if (!p->visible) continue;
            RECT r{p->rect.left - 2, p->rect.top - 2, p->rect.right + 2, p->rect.bottom + 2};
            ASSERT_GT(Area(p->rect), 0) << i;
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 2);
            EXPECT_LE(r.right, 840);
            EXPECT_LE(r.bottom, 842);
            for (const RECT& o : shown)
                EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.bottom <= o.top ||
                            o.bottom <= r.top)
                    << "pane " << i << " overlaps";
            shown.push_back(r);
            covered += Area(r);
        }
        EXPECT_EQ(covered, 840 * 840);
    }
}

// Where the grid lies in the view: above the tool bar, against the left pane while
// it is shown; in full screen (the view on the whole screen, its tool bar hidden) the
// same 2 pixels from every edge. The single-pane area and every pane keep 2 pixels
// inside it, so the selection frame drawn just outside them stays on the view.
TEST_F(Grid, AreasFollowTheFrame) {
    struct Case {
        bool left_shown, full;
        RECT grid;
    } cases[] = {
        {true, false, RECT{0, 2, 1022, 730}},
        {false, false, RECT{2, 2, 1022, 730}},
        {true, true, RECT{2, 2, 1022, 766}},
        {false, true, RECT{2, 2, 1022, 766}},
    };
    auto g = Make("");
    g->ChangeSplit(4, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left_shown ? "left pane" : "no left pane") +
                     (c.full ? ", full screen" : ""));
        g->SetLeftPaneShown(c.left_shown);
        g->SetFullScreen(c.full);
        g->SetClientRect(RECT{0, 0, 1024, 768});
        const RECT& a = c.grid;
        EXPECT_EQ(g->GridArea(), a);
        const RECT inside{a.left + 2, a.top + 2, a.right - 2, a.bottom - 2};
        EXPECT_EQ(g->SinglePaneArea(), inside);
        g->SelectPane(0);
        EXPECT_EQ(g->SelectionFrame().left, inside.left);
        EXPECT_EQ(g->SelectionFrame().top, inside.top);
        g->SelectPane(3);
        EXPECT_EQ(g->SelectionFrame().right, inside.right);
        EXPECT_EQ(g->SelectionFrame().bottom, inside.bottom);
        g->ToggleMaximise(3);
        EXPECT_EQ(g->SelectionFrame(), inside);
        g->ToggleMaximise(3);
    }
}

TEST_F(Grid, PagesWrapAboveTheLastPane) {
    struct Case {
        int count, last;
    } cases[] = {{1, 63}, {4, 15}, {6, 10}, {8, 7},  {9, 7},  {10, 6}, {13, 4},
                 {14, 4}, {16, 3}, {25, 2}, {36, 1}, {49, 1}, {64, 0}};
    auto g = Make("");
    for (const Case& c : cases) {
        g->ChangeSplit(c.count, 0);
        EXPECT_EQ(g->LastPage(), c.last) << c.count;
        for (int i = 0; i < 70; ++i) g->NextPage();
        EXPECT_EQ(g->page(), c.last) << c.count;
        EXPECT_EQ(g->selected(), g->PaneAt(c.last, 0));
        for (int i = 0; i < 70; ++i) g->PrevPage();
        EXPECT_EQ(g->page(), 0);
    }
    g->ChangeSplit(6, 0);
    for (int i = 0; i < 10; ++i) g->NextPage();
    std::vector<int> shown;
    for (int i = 0; i < kPaneCount; ++i)
        if (g->GetPane(i)->visible) shown.push_back(i);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 60, 61, 62, 63}));
    EXPECT_EQ(g->PaneAt(10, 4), 0);
    // The free pane search walks the page in its order: 60 first, 0 after 63.
    for (int i : {60, 61, 62, 63}) g->GetPane(i)->DevID = 9;
    ASSERT_NE(g->FindFreePane(), nullptr);
    EXPECT_EQ(g->FindFreePane()->index, 0);
}

TEST_F(Grid, SelectionAndPointLookUp) {
    auto g = Make("");
    int posts = selected_posts_;
    g->SelectPane(3);
    EXPECT_EQ(g->selected(), 3);
    EXPECT_EQ(g->SelectionFrame(), g->GetPane(3)->rect);
    EXPECT_GT(selected_posts_, posts);
    g->SelectPane(64);
    g->SelectPane(-1);
    EXPECT_EQ(g->selected(), 3);
    // 4 panes of 420 x 420 from (0, 2).
    EXPECT_EQ(g->PaneFromPoint(10, 10), 0);
    EXPECT_EQ(g->PaneFromPoint(430, 10), 1);
    EXPECT_EQ(g->PaneFromPoint(10, 430), 2);
    EXPECT_EQ(g->PaneFromPoint(1, 1), -1);  // a margin belongs to no pane
    EXPECT_EQ(g->PaneFromPoint(900, 10), -1);
    // An alarm blink stops when its pane is selected.
    g->OpenVideo(2, 1, 11);
    g->HandleMessage(WM_ALARM_START, 1, 0);
    EXPECT_TRUE(g->GetPane(2)->blinking);
    g->SelectPane(2);
    EXPECT_FALSE(g->GetPane(2)->blinking);
}

TEST_F(Grid, MaximiseAndRestore) {
    auto g = Make("");
    g->ChangeSplit(9, 0);
    g->ToggleMaximise(4);
    EXPECT_TRUE(g->single_view());
    EXPECT_EQ(g->maximised(), 4);
    EXPECT_EQ(g->selected(), 4);
    for (int i = 0; i < kPaneCount; ++i) EXPECT_EQ(g->GetPane(i)->visible, i == 4) << i;
    EXPECT_EQ(g->SelectionFrame(), g->SinglePaneArea());
    EXPECT_EQ(g->PaneFromPoint(600, 600), 4);
    // Paging keeps the single-pane view with the first pane of the new page.
    g->NextPage();
    EXPECT_TRUE(g->single_view());
    EXPECT_EQ(g->maximised(), 9);
    EXPECT_TRUE(g->GetPane(9)->visible);
    EXPECT_FALSE(g->GetPane(4)->visible);
    g->ToggleMaximise(10);
    EXPECT_FALSE(g->single_view());
    EXPECT_EQ(g->selected(), 10);
    for (int i = 0; i < kPaneCount; ++i) EXPECT_EQ(g->GetPane(i)->visible, i >= 9 && i < 18) << i;
    // A split change to the same layout only leaves the single-pane view.
    g->ToggleMaximise(12);
    g->ChangeSplit(9, 0);
    EXPECT_FALSE(g->single_view());
    EXPECT_EQ(g->page(), 1);
    EXPECT_EQ(g->selected(), 12);
}

TEST_F(Grid, SoundPlaysInOnePaneOnly) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->OpenVideo(1, 1, 12);
    g->ToggleSound(0);
    g->ToggleSound(1);
    EXPECT_FALSE(g->GetPane(0)->sound_open);
    EXPECT_TRUE(g->GetPane(1)->sound_open);
    EXPECT_EQ(g->sound_pane(), 1);
    EXPECT_EQ(mgr_.sound_opened, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(mgr_.sound_closed, (std::vector<int32_t>{11}));
    // Closing the video closes its sound; a pane without video has none.
    g->CloseVideo(1, true);
    EXPECT_EQ(mgr_.sound_closed, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(g->sound_pane(), -1);
    g->ToggleSound(1);
    EXPECT_EQ(mgr_.sound_opened.size(), 2u);
}

TEST_F(Grid, OpenCloseAndTheChannelShownOnce) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    const PreviewPane* p = g->GetPane(0);
    EXPECT_TRUE(p->video_open);
    EXPECT_EQ(p->state, kVideoOpening);
    EXPECT_EQ(p->title, "cam1-ch1");
    ASSERT_EQ(mgr_.starts.size(), 1u);
    EXPECT_EQ(mgr_.starts[0].Window, reinterpret_cast<HWND>(uintptr_t(0x1000)));
    EXPECT_EQ(mgr_.starts[0].PaneIndex, 0);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    EXPECT_EQ(p->state, kVideoStarted);
    // The same channel in another pane is refused and leaves that pane unbound.
    g->OpenVideo(1, 1, 11);
    EXPECT_FALSE(g->GetPane(1)->video_open);
    EXPECT_EQ(g->GetPane(1)->ChannelID, 0);
    EXPECT_EQ(g->GetPane(1)->title, "Window2");
    // A channel of another device under this DevID is not opened.
    g->OpenVideo(2, 1, 21);
    EXPECT_FALSE(g->GetPane(2)->video_open);
    g->CloseVideo(0, true);
    EXPECT_FALSE(p->video_open);
    EXPECT_EQ(p->DevID, 0);
    EXPECT_EQ(p->title, "Window1");
    EXPECT_EQ(p->state, kVideoIdle);
    ASSERT_EQ(mgr_.stops.size(), 1u);
    EXPECT_EQ(mgr_.stops[0].ChannelID, 11);
}

TEST_F(Grid, WaitingPaneDoesNotStopTheChannelPlayingElsewhere) {
    PreviewLayout l{4, 0, {{1, 11, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    ASSERT_TRUE(SavePreviewLayout(path_, l));
    auto g = Make();
    EXPECT_EQ(g->GetPane(0)->state, kVideoWaiting);
    g->OpenVideo(3, 1, 11);
    ASSERT_TRUE(g->GetPane(3)->video_open);
    g->CloseVideo(0, true);
    EXPECT_TRUE(mgr_.stops.empty());
    EXPECT_EQ(mgr_.FindChannel(11)->PaneIndex, 3);
}

TEST_F(Grid, FailedStartShowsTheFailureAndFreesTheChannel) {
    // The real manager: the device is not logged in, so no stream starts.
    CLocalDeviceObjMgr real;
    AddCamera(real, 1, 11, 2);
    CPreviewGrid g(real, "", {});
    g.Init();
    g.SetClientRect(kClient);
    g.OpenVideo(0, 1, 11);
    const PreviewPane* p = g.GetPane(0);
    EXPECT_FALSE(p->video_open);
    // The device never logged in: the pane says it is offline and plans no attempt.
    EXPECT_EQ(p->state, kVideoOffline);
    EXPECT_EQ(p->reopen_at_ms, 0);
    EXPECT_EQ(p->ChannelID, 11);  // still bound: the layout keeps it
    EXPECT_EQ(real.FindChannel(11)->PaneIndex, -1);
    // The manager's error message for that start does not loop back into a start.
    g.HandleMessage(WM_STREAM_ERROR, 1, 11);
    EXPECT_EQ(p->state, kVideoOffline);
    // The channel is not refused: another pane tries it again.
    g.OpenVideo(1, 1, 11);
    EXPECT_EQ(g.GetPane(1)->ChannelID, 11);
    EXPECT_EQ(g.GetPane(1)->state, kVideoOffline);
    // Online (its log-in still missing): the start fails and the pane says so.
    real.FindDevice(1)->Online = 1;
    g.OpenVideo(2, 1, 12);
    EXPECT_EQ(g.GetPane(2)->state, kVideoFailed);
    EXPECT_EQ(VideoStateText(kVideoFailed), 2140);
    EXPECT_EQ(VideoStateText(kVideoOffline), 1122);
}

TEST_F(Grid, StaleChannelIndexDoesNotRefuse) {
    auto g = Make("");
    mgr_.FindChannel(12)->PaneIndex = 5;  // no pane plays it
    g->OpenVideo(0, 1, 12);
    EXPECT_TRUE(g->GetPane(0)->video_open);
}

TEST_F(Grid, DropOfAChannelMovesIt) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->DropChannel(3, 1, 11);
    EXPECT_EQ(g->selected(), 3);
    EXPECT_FALSE(g->GetPane(0)->video_open);
    EXPECT_EQ(g->GetPane(0)->ChannelID, 0);
    EXPECT_TRUE(g->GetPane(3)->video_open);
    EXPECT_EQ(g->GetPane(3)->ChannelID, 11);
    EXPECT_EQ(mgr_.FindChannel(11)->PaneIndex, 3);
    g->DropChannel(64, 1, 12);  // outside the grid: nothing
    EXPECT_EQ(mgr_.starts.size(), 2u);
}

TEST_F(Grid, TreeChoiceOpensInTheSelectedPane) {
    auto g = Make("");
    g->SelectPane(2);
    EXPECT_TRUE(g->OpenChannelInSelectedPane(12));
    EXPECT_EQ(g->GetPane(2)->ChannelID, 12);
    EXPECT_EQ(mgr_.starts.back().DevID, 1);  // the device comes from the channel record
    // Another channel replaces it; the first one's stream stops.
    EXPECT_TRUE(g->OpenChannelInSelectedPane(21));
    EXPECT_EQ(mgr_.stops.back().ChannelID, 12);
    EXPECT_EQ(g->GetPane(2)->ChannelID, 21);
    EXPECT_EQ(g->GetPane(2)->DevID, 2);
    EXPECT_FALSE(g->OpenChannelInSelectedPane(99));
    EXPECT_EQ(g->GetPane(2)->ChannelID, 21);
}

TEST_F(Grid, SwapExchangesPlacesAndBindings) {
    auto g = Make();
    g->OpenVideo(0, 1, 11);
    RECT r0 = g->GetPane(0)->rect, r2 = g->GetPane(2)->rect;
    const PreviewPane* moved = g->GetPane(0);
    g->SwapPanes(0, 2);
    EXPECT_EQ(g->GetPane(2), moved);
    EXPECT_EQ(moved->index, 2);
    EXPECT_EQ(moved->rect, r2);
    EXPECT_EQ(moved->slot, 0);  // the stream keeps drawing into its window
    EXPECT_EQ(g->GetPane(0)->rect, r0);
    EXPECT_EQ(g->GetPane(0)->title, "Window1");
    EXPECT_EQ(mgr_.FindChannel(11)->PaneIndex, 2);
    EXPECT_EQ(g->selected(), 2);
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings[0], (PaneBinding{0, 0, 0}));
    EXPECT_EQ(back.bindings[2], (PaneBinding{1, 11, 0}));
}

TEST_F(Grid, LayoutIsSavedAndRestored) {
    ASSERT_FALSE(fs::exists(path_));
    {
        auto g = Make();
        g->ChangeSplit(13, 1);
        EXPECT_TRUE(fs::exists(path_));  // made on the first save
        g->OpenVideo(0, 1, 11);
        g->OpenVideo(5, 2, 22);
        g->OpenVideo(20, 1, 12);  // off the first page: remembered too
        g->Shutdown();
        EXPECT_EQ(mgr_.stops.size(), 3u);
    }
    auto g = Make();
    EXPECT_EQ(g->count(), 13);
    EXPECT_EQ(g->variant(), 1);
    EXPECT_EQ(g->Bindings().size(), 21u);
    EXPECT_EQ(g->GetPane(0)->ChannelID, 11);
    EXPECT_EQ(g->GetPane(0)->state, kVideoWaiting);
    EXPECT_EQ(g->GetPane(0)->title, "cam1-ch1");
    EXPECT_EQ(g->GetPane(5)->ChannelID, 22);
    EXPECT_EQ(g->GetPane(20)->ChannelID, 12);
    // A smaller split keeps every bound pane's entry; the list ends at the last
    // bound pane, never before the page's end, and unbound panes read 0, 0.
    g->ChangeSplit(4, 0);
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.count, 4);
    std::vector<PaneBinding> want(21);
    want[0] = {1, 11, 0};
    want[5] = {2, 22, 0};
    want[20] = {1, 12, 0};
    EXPECT_EQ(back.bindings, want);
    g->Unbind(20);
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    want.resize(6);
    EXPECT_EQ(back.bindings, want);
    g->Unbind(5);
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings,
              (std::vector<PaneBinding>{{1, 11, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    g->ChangeSplit(6, 0);
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings.size(), 6u);
    // A split the chooser does not offer changes nothing.
    g->ChangeSplit(7, 0);
    g->ChangeSplit(16, 1);
    EXPECT_EQ(g->count(), 6);
}

// Four panes, a channel playing in the second; one pane and back: the pane
// plays on all along, the file holds its entry at each step and the next
// start binds it again and opens it at the device's log-in. The third integer
// of an entry stays with its pane index.
TEST_F(Grid, APaneThatPlaysOnThroughASplitStaysInTheFile) {
    ASSERT_TRUE(SavePreviewLayout(path_, {4, 0, {{0, 0, 7}, {0, 0, 8}, {0, 0, 0}, {0, 0, 0}}}));
    PreviewLayout back;
    {
        auto g = Make();
        g->DropChannel(1, 1, 12);
        g->HandleMessage(WM_STREAM_STARTED, 1, 12);
        for (int count : {1, 4}) {
            SCOPED_TRACE(count);
            g->ChangeSplit(count, 0);
            EXPECT_TRUE(g->GetPane(1)->video_open);
            EXPECT_EQ(g->GetPane(1)->state, kVideoStarted);
            EXPECT_EQ(g->GetPane(1)->visible, count == 4);
            ASSERT_TRUE(ReadPreviewLayout(path_, &back));
            EXPECT_EQ(back.count, count);
            const std::vector<PaneBinding> all{{0, 0, 7}, {1, 12, 8}, {0, 0, 0}, {0, 0, 0}};
            EXPECT_EQ(back.bindings,
                      std::vector<PaneBinding>(all.begin(), all.begin() + (count == 4 ? 4 : 2)));
        }
        EXPECT_EQ(mgr_.stops.size(), 0u);
        g->ChangeSplit(1, 0);
        g->Shutdown();
    }
    auto g = Make();
    EXPECT_EQ(g->count(), 1);
    EXPECT_EQ(g->GetPane(1)->ChannelID, 12);
    EXPECT_EQ(g->GetPane(1)->title, "cam1-ch2");
    EXPECT_EQ(g->GetPane(1)->state, kVideoWaiting);
    g->HandleMessage(WM_DEVICE_REOPEN, 1, 0);
    EXPECT_TRUE(g->GetPane(1)->video_open);
    // Closed by its button: out of the file.
    g->CloseVideo(1, true);
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings, (std::vector<PaneBinding>{{0, 0, 7}}));
}

TEST_F(Grid, BrokenOrForeignFileStartsWithDefaults) {
    for (const char* body : {"<x><PreviewWndSpliter>9</PreviewWndSpl", "<Other/>",
                             "<a><PreviewWndSpliter>7</PreviewWndSpliter><PreWndSpType>0"
                             "</PreWndSpType><PreviewWndInfo>(1,11,0)</PreviewWndInfo></a>"}) {
        std::ofstream(path_) << body;
        auto g = Make();
        EXPECT_EQ(g->count(), 4) << body;
        EXPECT_EQ(g->GetPane(0)->ChannelID, 0) << body;
        int visible = 0;
        for (int i = 0; i < kPaneCount; ++i) visible += g->GetPane(i)->visible;
        EXPECT_EQ(visible, 4);
    }
}

TEST_F(Grid, BindingsToUnknownRecordsAreDropped) {
    PreviewLayout l{4, 0, {{1, 99, 0}, {7, 11, 0}, {2, 21, 0}}};
    ASSERT_TRUE(SavePreviewLayout(path_, l));
    auto g = Make();
    EXPECT_EQ(g->GetPane(0)->ChannelID, 0);  // no such channel
    EXPECT_EQ(g->GetPane(1)->ChannelID, 0);  // channel of another device
    EXPECT_EQ(g->GetPane(2)->ChannelID, 21);
    EXPECT_EQ(g->GetPane(2)->state, kVideoWaiting);
    // A channel the manager does not have binds nothing, and the file says
    // what the panes show.
    g->OpenVideo(3, 1, 99);
    EXPECT_EQ(g->GetPane(3)->ChannelID, 0);
    g->OpenVideo(0, 1, 11);
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings,
              (std::vector<PaneBinding>{{1, 11, 0}, {0, 0, 0}, {2, 21, 0}, {0, 0, 0}}));
}

// A pane showing a channel asked to show one it may not (a channel the manager does not
// have, dropped on it; one the tree chose that pane 0 shows already): it shows none, and
// the file says so at once, so the next start does not bring back what it showed before.
TEST_F(Grid, ARefusedOpenLeavesThePaneEmptyInTheFile) {
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "no such channel, dropped" : "shown in pane 0, from the tree");
        fs::remove(path_);
        {
            auto g = Make();
            g->OpenVideo(0, 1, 11);
            g->SelectPane(1);
            ASSERT_TRUE(g->OpenChannelInSelectedPane(12));
            if (dropped)
                g->DropChannel(1, 1, 99);
            else
                EXPECT_TRUE(g->OpenChannelInSelectedPane(11));
            EXPECT_TRUE(g->GetPane(0)->video_open);
            EXPECT_EQ(g->GetPane(1)->ChannelID, 0);
            PreviewLayout back;
            ASSERT_TRUE(ReadPreviewLayout(path_, &back));
            ASSERT_GE(back.bindings.size(), 2u);
            EXPECT_EQ(back.bindings[0], (PaneBinding{1, 11, 0}));
            EXPECT_EQ(back.bindings[1], (PaneBinding{0, 0, 0}));
            g->Shutdown();
        }
        auto g = Make();
        EXPECT_EQ(g->GetPane(0)->ChannelID, 11);
        EXPECT_EQ(g->GetPane(1)->ChannelID, 0);
    }
}

TEST_F(Grid, DeviceOfflineAndBack) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->OpenVideo(1, 1, 12);
    g->OpenVideo(2, 2, 21);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    g->HandleMessage(WM_DEVICE_OFFLINE, 1, 0);
    EXPECT_EQ(g->GetPane(0)->state, kVideoOffline);
    EXPECT_EQ(g->GetPane(1)->state, kVideoOffline);
    EXPECT_EQ(g->GetPane(2)->state, kVideoOpening);
    g->HandleMessage(WM_STREAM_STOPPED, 1, 11);  // not shown over "offline"
    EXPECT_EQ(g->GetPane(0)->state, kVideoOffline);
    size_t starts = mgr_.starts.size();
    g->HandleMessage(WM_DEVICE_REOPEN, 1, 0);
    EXPECT_EQ(mgr_.starts.size(), starts + 2);
    EXPECT_EQ(g->GetPane(0)->state, kVideoOpening);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    EXPECT_EQ(g->GetPane(0)->state, kVideoStarted);
    EXPECT_TRUE(g->GetPane(1)->video_open);
    std::set<int> texts;
    for (auto& [dev, text] : logged_) texts.insert(text);
    EXPECT_TRUE(texts.count(306) && texts.count(308) && texts.count(317));
}

// Each way the manager says a device came online writes one "device online" row and opens
// the panes that wait for it: a log-in (1177), and the first log-in of a device the add
// dialog made, also when it comes only after an edit of its log-in (1181), which further
// shows the device's first channel in a free pane.
TEST_F(Grid, EveryWayADeviceComesOnlineIsLoggedAndOpensItsPanes) {
    struct Row {
        const char* what;
        uint32_t msg;
        bool first_channel;
    };
    const Row rows[] = {
        {"a log-in (1177)", WM_DEVICE_REOPEN, false},
        {"the first log-in of an added or edited device (1181)", WM_DEVICE_OPEN_FIRST, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        mgr_.FindDevice(1)->Online = 1;
        auto g = Make("");
        g->OpenVideo(0, 1, 12);
        g->HandleMessage(WM_DEVICE_OFFLINE, 1, 0);  // the pane waits for the device
        mgr_.FindDevice(1)->Online = 0;
        ASSERT_EQ(g->GetPane(0)->state, kVideoOffline);
        logged_.clear();
        const size_t starts = mgr_.starts.size();
        mgr_.FindDevice(1)->Online = 1;
        g->HandleMessage(r.msg, 1, 0);
        EXPECT_EQ(Logged(308), 1);
        ASSERT_GT(mgr_.starts.size(), starts);
        EXPECT_EQ(mgr_.starts[starts].ChannelID, 12);
        EXPECT_EQ(g->GetPane(0)->state, kVideoOpening);
        EXPECT_EQ(g->FindPaneByChannel(11) != nullptr, r.first_channel);
        g->Shutdown();
    }
}

TEST_F(Grid, OpenFirstFillsAFreePaneAndStreamErrorsReopenLater) {
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    g->OpenVideo(0, 2, 21);
    g->HandleMessage(WM_DEVICE_OPEN_FIRST, 1, 0);
    EXPECT_EQ(g->GetPane(1)->ChannelID, 11);  // channel number 0 of the device
    size_t stops = mgr_.stops.size(), starts = mgr_.starts.size();
    // The error closes the stream at once and does not start it again at once
    // (an error that comes back at once would make a storm of starts).
    g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    EXPECT_EQ(mgr_.stops.size(), stops + 1);
    EXPECT_EQ(mgr_.starts.size(), starts);
    EXPECT_FALSE(g->GetPane(1)->video_open);
    EXPECT_EQ(g->GetPane(1)->state, kVideoFailed);
    EXPECT_EQ(wake_, CPreviewGrid::kReopenFirstMs);
    now_ += CPreviewGrid::kReopenFirstMs;
    g->RunReopens();
    EXPECT_EQ(mgr_.starts.size(), starts + 1);
    EXPECT_TRUE(g->GetPane(1)->video_open);
    EXPECT_EQ(g->GetPane(1)->ChannelID, 11);
}

TEST_F(Grid, StreamThatEndsIsReopenedWithAGrowingDelay) {
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    // The stream ends: it is closed (its threads go), the pane keeps its
    // channel and says the stream stopped; the row says so too.
    g->HandleMessage(WM_STREAM_STOPPED, 1, 11);
    const PreviewPane* p = g->GetPane(0);
    ASSERT_EQ(mgr_.stops.size(), 1u);
    EXPECT_FALSE(p->video_open);
    EXPECT_EQ(p->ChannelID, 11);
    EXPECT_EQ(p->state, kVideoStopped);
    EXPECT_EQ(Logged(1115), 1);
    EXPECT_EQ(Logged(317), 0);
    // Attempts come after 2, 4, 8, 16, 32, 60, 60 s while each one ends at once.
    size_t starts = mgr_.starts.size();
    for (int delay : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(wake_, delay);
        now_ += delay - 1;
        g->RunReopens();
        EXPECT_EQ(mgr_.starts.size(), starts);  // not yet
        now_ += 1;
        g->RunReopens();
        EXPECT_EQ(mgr_.starts.size(), ++starts);
        EXPECT_EQ(p->state, kVideoOpening);
        // Said at once since the stream stopped: only the start's own time-out waits.
        EXPECT_EQ(PaneShownState(*p), kVideoNoVideo);
        EXPECT_EQ(wake_, CPreviewGrid::kOpenTimeoutMs);
        g->HandleMessage(WM_STREAM_STOPPED, 1, 11);
    }
    // A reopened stream that plays gets its row; after a minute of playing an
    // end starts the delays over.
    now_ += 60000;
    g->RunReopens();
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    EXPECT_EQ(p->state, kVideoStarted);
    EXPECT_EQ(Logged(317), 1);
    now_ += 60000;
    g->HandleMessage(WM_STREAM_STOPPED, 1, 11);
    EXPECT_EQ(wake_, 2000);
    // The device goes away: nothing is tried until it logs in again (1177).
    g->HandleMessage(WM_DEVICE_OFFLINE, 1, 0);
    mgr_.FindDevice(1)->Online = 0;
    EXPECT_EQ(wake_, -1);
    starts = mgr_.starts.size();
    now_ += 600000;
    g->RunReopens();
    EXPECT_EQ(mgr_.starts.size(), starts);
    EXPECT_EQ(p->state, kVideoOffline);
    mgr_.FindDevice(1)->Online = 1;
    g->HandleMessage(WM_DEVICE_REOPEN, 1, 0);
    EXPECT_EQ(mgr_.starts.size(), starts + 1);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    EXPECT_EQ(Logged(317), 2);
    // The operator closing the pane ends the attempts.
    g->HandleMessage(WM_STREAM_STOPPED, 1, 11);
    EXPECT_GT(wake_, 0);
    g->Unbind(0);
    EXPECT_EQ(wake_, -1);
    now_ += 600000;
    g->RunReopens();
    EXPECT_EQ(mgr_.starts.size(), starts + 1);
}

// Only an attempt that fails or ends at once doubles the delay: a stream that
// played (a short clip ending over and over) is reopened after the first delay.
TEST_F(Grid, OnlyAnAttemptThatEndsAtOnceDoublesTheDelay) {
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    const struct {
        int played_ms;  // -1: the attempt never showed a picture
        int next_delay;
    } attempts[] = {
        {CPreviewGrid::kPlayedMs - 1, 2000},
        {CPreviewGrid::kPlayedMs - 1, 4000},
        {-1, 8000},
        {CPreviewGrid::kPlayedMs, 2000},
        {13000, 2000},
        {13000, 2000},
        {0, 4000},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.played_ms);
        if (a.played_ms >= 0) {
            g->HandleMessage(WM_STREAM_STARTED, 1, 11);
            now_ += a.played_ms;
            g->HandleMessage(WM_STREAM_STOPPED, 1, 11);
        } else {
            g->HandleMessage(WM_STREAM_ERROR, 1, 11);
        }
        EXPECT_EQ(wake_, a.next_delay);
        now_ += wake_;
        g->RunReopens();
        ASSERT_TRUE(g->GetPane(0)->video_open);
    }
}

TEST_F(Grid, AStartThatShowsNoPictureInTimeFailsAndIsTriedAgain) {
    // The library keeps trying an address that refuses without reporting it:
    // the pane gives the start up after its time-out and tries again later.
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    EXPECT_EQ(wake_, CPreviewGrid::kNoVideoMs);  // first the pane says it has no picture
    now_ += CPreviewGrid::kNoVideoMs;
    g->RunReopens();
    EXPECT_EQ(wake_, CPreviewGrid::kOpenTimeoutMs - CPreviewGrid::kNoVideoMs);
    now_ += CPreviewGrid::kOpenTimeoutMs - CPreviewGrid::kNoVideoMs - 1;
    g->RunReopens();
    EXPECT_TRUE(g->GetPane(0)->video_open);
    now_ += 1;
    g->RunReopens();
    EXPECT_FALSE(g->GetPane(0)->video_open);
    EXPECT_EQ(mgr_.stops.size(), 1u);
    EXPECT_EQ(g->GetPane(0)->state, kVideoFailed);
    EXPECT_EQ(wake_, CPreviewGrid::kReopenFirstMs);
    now_ += CPreviewGrid::kReopenFirstMs;
    g->RunReopens();
    ASSERT_TRUE(g->GetPane(0)->video_open);
    // A start that shows pictures is never given up.
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    EXPECT_EQ(wake_, -1);
    now_ += 10 * CPreviewGrid::kOpenTimeoutMs;
    g->RunReopens();
    EXPECT_TRUE(g->GetPane(0)->video_open);
    EXPECT_EQ(mgr_.stops.size(), 1u);
}

// A pane whose picture does not come says so, from the library's word (its stream
// error, on a start or on a stream that played, or its word that it opens the stream again
// for want of media) or after its own wait, and keeps saying
// it through the attempts that follow until a stream starts.
TEST_F(Grid, APaneWithoutAPictureSaysSoUntilOneComes) {
    mgr_.FindDevice(1)->Online = 1;
    struct Row {
        const char* what;
        std::function<void(CPreviewGrid&, int64_t&)> cause;
        int first_shown = kVideoNoVideo;  // until the pane opens the stream again
    };
    const Row rows[] = {
        {"the pane's own wait",
         [](CPreviewGrid& g, int64_t& now) {
             now += CPreviewGrid::kNoVideoMs - 1;
             g.RunReopens();
             EXPECT_EQ(PaneShownState(*g.GetPane(0)), kVideoOpening) << "said too early";
             now += 1;
             g.RunReopens();
         }},
        {"the library's word on a start",
         [](CPreviewGrid& g, int64_t&) { g.HandleMessage(WM_STREAM_ERROR, 1, 11); }},
        {"the library's word that it opens the stream again",
         [](CPreviewGrid& g, int64_t&) { g.HandleMessage(WM_STREAM_NO_MEDIA, 1, 11); }},
        {"the library's word on a playing stream",
         [](CPreviewGrid& g, int64_t&) {
             g.HandleMessage(WM_STREAM_STARTED, 1, 11);
             g.HandleMessage(WM_STREAM_ERROR, 1, 11);
         }},
        {"the library's word that it opens a playing stream again",
         [](CPreviewGrid& g, int64_t&) {
             g.HandleMessage(WM_STREAM_STARTED, 1, 11);
             g.HandleMessage(WM_STREAM_NO_MEDIA, 1, 11);
         }},
        {"a playing stream that stopped (its server fell silent)",
         [](CPreviewGrid& g, int64_t&) {
             g.HandleMessage(WM_STREAM_STARTED, 1, 11);
             g.HandleMessage(WM_STREAM_STOPPED, 1, 11);
         },
         kVideoStopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto g = Make("");
        const PreviewPane& p = *g->GetPane(0);
        g->OpenVideo(0, 1, 11);
        row.cause(*g, now_);
        int shown = row.first_shown;
        EXPECT_EQ(PaneShownState(p), shown);
        EXPECT_EQ(GetXmlString(VideoStateText(kVideoNoVideo)),
                  "No video has come from the device; trying again.");
        // Two minutes of attempts that show nothing: said throughout, between them too.
        const size_t starts = mgr_.starts.size();
        for (int i = 0; i < 1200; ++i) {
            now_ += 100;
            g->RunReopens();
            if (p.video_open) shown = kVideoNoVideo;
            ASSERT_EQ(PaneShownState(p), shown) << "after " << i * 100 << " ms";
        }
        EXPECT_EQ(shown, kVideoNoVideo);
        EXPECT_GT(mgr_.starts.size(), starts + 2) << "tried again";
        // Reopened: the picture comes and the pane shows it.
        while (!p.video_open) {
            now_ += 100;
            g->RunReopens();
        }
        g->HandleMessage(WM_STREAM_STARTED, 1, 11);
        EXPECT_EQ(PaneShownState(p), kVideoStarted);
        now_ += 10 * CPreviewGrid::kOpenTimeoutMs;
        g->RunReopens();
        EXPECT_EQ(PaneShownState(p), kVideoStarted);
        g->Shutdown();
    }
}

// Nothing is said of a stream that starts in time, of a pane closed, or of a device
// that went offline (which says so itself; its log-in starts a new wait).
TEST_F(Grid, NoVideoIsNotSaidOfAStreamInTimeAClosedPaneOrAnOfflineDevice) {
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    const PreviewPane& p = *g->GetPane(0);
    g->OpenVideo(0, 1, 11);
    now_ += CPreviewGrid::kNoVideoMs - 1;
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    now_ += CPreviewGrid::kOpenTimeoutMs;
    g->RunReopens();
    EXPECT_EQ(PaneShownState(p), kVideoStarted);

    g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    ASSERT_EQ(PaneShownState(p), kVideoNoVideo);
    g->CloseVideo(0, false);
    EXPECT_EQ(PaneShownState(p), kVideoIdle);
    g->OpenVideo(0, 1, 11);
    EXPECT_EQ(PaneShownState(p), kVideoOpening);

    g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    ASSERT_EQ(PaneShownState(p), kVideoNoVideo);
    g->HandleMessage(WM_DEVICE_OFFLINE, 1, 0);
    EXPECT_EQ(PaneShownState(p), kVideoOffline);
    g->HandleMessage(WM_DEVICE_REOPEN, 1, 0);
    EXPECT_EQ(PaneShownState(p), kVideoOpening);
    now_ += CPreviewGrid::kNoVideoMs;
    g->RunReopens();
    EXPECT_EQ(PaneShownState(p), kVideoNoVideo);
}

TEST_F(Grid, FailingStartsAreBoundedAndSayWhy) {
    // A stream that can never open (a wrong port, a channel the device lacks):
    // in ten minutes no more than a handful of attempts, never a storm.
    mgr_.FindDevice(1)->Online = 1;
    auto g = Make("");
    mgr_.start_result = 0;
    g->OpenVideo(0, 1, 11);
    EXPECT_EQ(g->GetPane(0)->state, kVideoFailed);
    for (int i = 0; i < 6000; ++i) {  // 100 ms steps
        now_ += 100;
        g->RunReopens();
        // The manager's error for each failed start changes nothing.
        g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    }
    // At 0, 2, 6, 14, 30 and 62 s, then one a minute (122 .. 542 s): 14 in all.
    EXPECT_EQ(mgr_.starts.size(), 14u);
    EXPECT_EQ(g->GetPane(0)->state, kVideoFailed);
    // A stream whose start was taken but that fails at once (event 203 or 208
    // while open) closes and waits too.
    mgr_.start_result = 1;
    now_ += 60000;
    g->RunReopens();
    ASSERT_TRUE(g->GetPane(0)->video_open);
    size_t starts = mgr_.starts.size();
    for (int i = 0; i < 1000; ++i) g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    EXPECT_EQ(mgr_.starts.size(), starts);
    EXPECT_FALSE(g->GetPane(0)->video_open);
    EXPECT_EQ(g->GetPane(0)->state, kVideoFailed);
    // The device shown offline: the pane says so and waits for its log-in.
    mgr_.FindDevice(1)->Online = 0;
    now_ += 60000;
    g->RunReopens();
    EXPECT_EQ(mgr_.starts.size(), starts);
    EXPECT_EQ(g->GetPane(0)->state, kVideoOffline);
}

TEST_F(Grid, EventsForGoneThingsChangeNothing) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->OpenVideo(1, 2, 21);
    g->HandleMessage(WM_STREAM_STARTED, 1, 11);
    g->HandleMessage(WM_STREAM_STARTED, 2, 21);
    // Channel 11 and device 2 go while their messages are still on the way
    // (the manager tells no grid about devices that are not logged in): the
    // panes hold only ids, and every look-up misses.
    mgr_.SetUserRights({RightBit(kRightDeviceManage)});
    mgr_.RemoveChannel(11);
    ASSERT_TRUE(mgr_.RemoveDevice(2));
    ASSERT_EQ(mgr_.FindChannel(11), nullptr);
    ASSERT_EQ(mgr_.FindDevice(2), nullptr);
    size_t starts = mgr_.starts.size(), stops = mgr_.stops.size();
    const std::pair<uint32_t, std::pair<uintptr_t, intptr_t>> events[] = {
        {WM_STREAM_STOPPED, {1, 11}},     {WM_STREAM_ERROR, {1, 11}},
        {WM_STREAM_STOPPED, {2, 21}},     {WM_STREAM_ERROR, {2, 21}},
        {WM_DEVICE_OFFLINE, {2, 0}},      {WM_DEVICE_REOPEN, {2, 0}},
        {WM_DEVICE_OPEN_FIRST, {2, 0}},   {WM_ALARM_START, {2, 0}},
        {WM_DEVICE_LOGIN_FAILED, {2, 5}}, {WM_DEVICE_LOGIN_REFUSED, {2, 104}},
        {WM_STREAM_STARTED, {1, 21}},  // a channel of another device
        {WM_STREAM_ERROR, {0, 0}},        {WM_ALARM_START, {77, 0}},
        {WM_SNAPSHOT_DONE, {1, 11}},      {WM_RECORD_DONE, {9, 9}}};
    for (auto& [msg, args] : events) g->HandleMessage(msg, args.first, args.second);
    EXPECT_EQ(mgr_.starts.size(), starts);
    EXPECT_EQ(mgr_.stops.size(), stops);
    for (int i : {0, 1}) {
        EXPECT_EQ(g->GetPane(i)->state, kVideoStarted) << i;
        EXPECT_FALSE(g->GetPane(i)->blinking) << i;
    }
    EXPECT_TRUE(logged_.empty());
    // The panes still close without harm and drop the ids.
    g->CloseVideo(0, true);
    g->CloseVideo(1, true);
    EXPECT_EQ(g->GetPane(1)->ChannelID, 0);
    EXPECT_EQ(g->GetPane(1)->title, "Window2");
    // Opening the gone channel again leaves the pane without video.
    g->OpenVideo(1, 2, 21);
    EXPECT_FALSE(g->GetPane(1)->video_open);
}

TEST_F(Grid, RemovedChannelClosesItsPanesThroughTheManager) {
    auto g = Make();
    mgr_.SetVideoMngDlg(g.get());
    g->OpenVideo(2, 1, 12);
    ChannelData changed;
    changed.ChannelID = 12;
    changed.DevID = 1;
    changed.ChName = "renamed";
    mgr_.ModifyChannel(changed);  // the manager closes the panes first
    EXPECT_FALSE(g->GetPane(2)->video_open);
    EXPECT_EQ(g->GetPane(2)->ChannelID, 0);
    PreviewLayout back;
    ASSERT_TRUE(ReadPreviewLayout(path_, &back));
    EXPECT_EQ(back.bindings[2], PaneBinding{});
    mgr_.SetVideoMngDlg(nullptr);
}

TEST_F(Grid, RecordingAndSnapshotsEndInTheirNotices) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    ASSERT_TRUE(g->GetPane(0)->video_open);
    const std::string rec = (dir_ / "rec11_1.mp4").string();
    const std::string shot = (dir_ / "shot11.jpg").string();

    g->ToggleRecord(0);
    EXPECT_TRUE(g->GetPane(0)->recording);
    std::ofstream(rec) << "mp4";  // what the stream wrote
    g->Capture(0);
    // The snapshot's end names the picture.
    EXPECT_TRUE(g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(11, {true})));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], std::make_pair(int(kNoticeSnapshot), shot));

    // Closing the pane stops the recording before the stream; the file's
    // end arrives after the pane let the channel go and still gets its end
    // time and its notice.
    g->CloseVideo(0, true);
    EXPECT_EQ(mgr_.calls,
              (std::vector<std::string>{"record " + rec, "capture " + shot, "stop record 11"}));
    EXPECT_FALSE(g->GetPane(0)->recording);
    EXPECT_EQ(g->GetPane(0)->ChannelID, 0);
    EXPECT_TRUE(g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true})));
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_EQ(notices_[1].first, kNoticeRecord);
    const std::string renamed = notices_[1].second;
    EXPECT_EQ(renamed.rfind(rec.substr(0, rec.size() - 4) + "~", 0), 0u) << renamed;
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(rec));
    // Reported once: a second end of the same channel shows nothing.
    g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true}));
    EXPECT_EQ(notices_.size(), 2u);
}

// However a pane's recording ends, its file takes its end time: its own button, the pane
// closed, the stream lost, the manager ending the device's panes (its log-out or removal), the
// grid's end (the program's exit and the user's log-out end it so). The library reports each
// closed file (1186), handled here as the grid gets it; at the grid's end the report would
// come after the grid went, and the file kept its begin-only name, which no list shows.
TEST_F(Grid, EveryEndOfARecordingNamesItsFile) {
    struct Way {
        const char* what;
        std::function<void(std::unique_ptr<CPreviewGrid>&)> end;
        bool reported = true;  // the report comes to the grid
    } ways[] = {
        {"its own button", [](auto& g) { g->ToggleRecord(0); }},
        {"the pane closed", [](auto& g) { g->CloseVideo(0, true); }},
        {"the stream lost", [](auto& g) { g->HandleMessage(WM_STREAM_ERROR, 1, 11); }},
        {"the device's panes ended", [](auto& g) { g->CloseVideoOfChannel(11); }},
        // As the grid's window ends it.
        {"the grid's end",
         [](auto& g) {
             g->Shutdown();
             g.reset();
         },
         false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        auto g = Make("");
        g->OpenVideo(0, 1, 11);
        mgr_.calls.clear();
        g->ToggleRecord(0);
        ASSERT_EQ(mgr_.calls.size(), 1u);
        const std::string rec = mgr_.calls[0].substr(7);  // "record <path>"
        std::ofstream(rec) << "mp4";                      // what the stream wrote
        notices_.clear();
        way.end(g);
        if (g) {
            EXPECT_FALSE(g->GetPane(0)->recording);
        }
        EXPECT_EQ(mgr_.calls.back(), "stop record 11");
        if (way.reported) g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true}));
        g.reset();
        EXPECT_FALSE(fs::exists(rec)) << "the file kept its begin-only name";
        const std::string stem = rec.substr(0, rec.size() - 4) + "~";
        int named = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            named += e.path().string().rfind(stem, 0) == 0;
        EXPECT_EQ(named, 1);
        EXPECT_EQ(notices_.size(), way.reported ? 1u : 0u);
    }
}

// A recording or a snapshot that fails, however it fails, ends (the pane's mark goes), is
// told once in words (a text notice, and the log), keeps what it wrote under its end name, and
// one click starts the next: the start refused for its file (the manager's negative answer)
// or by the library (0), a folder that cannot be made, the file lost while it records (1186
// with the reason), a file never made (1186 without a file), the stream lost, a recording that
// ended by itself for its bound (no reason: the file's own notice), a snapshot not saved.
TEST_F(Grid, AFileThatCannotBeWrittenEndsItsActionAndSaysWhyOnce) {
    struct Row {
        const char* what;
        int start;                                 // the manager's answer to the start
        bool names;                                // a file name can be made
        std::function<void(CPreviewGrid&)> after;  // once it records (when it does)
        int kind;                                  // the notice
        std::string words;                         // in its text ("" for a file notice)
        bool named;                                // the file it wrote took its end name
        bool wrote = true;                         // the stream wrote a file
    };
    const auto record_done = [](FileEnd end) {
        return
            [end](CPreviewGrid& g) { g.HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, end)); };
    };
    const Row rows[] = {
        {"a start refused for its read-only disk", -EROFS, true, nullptr, kNoticeText,
         "Recording of cam1-ch1 could not start: the disk is read-only.", false},
        {"a start the library refused", 0, true, nullptr, kNoticeText,
         "could not start: the device library refused it", false},
        {"a folder that cannot be made", 1, false, nullptr, kNoticeText,
         "could not start: its folder is gone or cannot be made", false},
        {"the disk filled while it records", 1, true, record_done({true, ENOSPC}), kNoticeText,
         "stopped: the disk is full. What was recorded is kept.", true},
        {"a file that was never made", 1, true, record_done({false, ENOSPC}), kNoticeText,
         "could not start: the disk is full", false, false},
        {"the stream lost", 1, true,
         [](CPreviewGrid& g) {
             g.HandleMessage(WM_STREAM_ERROR, 1, 11);
             g.HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true}));
         },
         kNoticeText, "stopped: the video stream ended", true},
        {"its bound reached", 1, true, record_done({true, 0}), kNoticeRecord, "", true},
        // Written, then its folder went (the file with it): not "saved" with a path of nothing.
        {"its folder removed while it records", 1, true,
         [&](CPreviewGrid& g) {
             fs::remove(dir_ / ("rec11_" + std::to_string(records_named_) + ".mp4"));
             g.HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true}));
         },
         kNoticeText, "Recording of cam1-ch1 was lost: its folder is gone or cannot be made.",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto g = Make("");
        g->OpenVideo(0, 1, 11);
        mgr_.calls.clear();
        mgr_.record_result = row.start;
        file_names_ = row.names;
        notices_.clear();
        g->ToggleRecord(0);
        std::string rec;
        if (!mgr_.calls.empty() && mgr_.calls[0].rfind("record ", 0) == 0) {
            rec = mgr_.calls[0].substr(7);
            if (row.wrote) std::ofstream(rec) << "mp4";  // what the stream wrote
        }
        EXPECT_EQ(g->GetPane(0)->recording, row.start == 1 && row.names);
        if (row.after && g->GetPane(0)->recording) row.after(*g);
        EXPECT_FALSE(g->GetPane(0)->recording) << "the mark stays lit";
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_EQ(notices_[0].first, row.kind);
        EXPECT_NE(notices_[0].second.find(row.words), std::string::npos) << notices_[0].second;
        if (!rec.empty() && row.wrote) {
            EXPECT_EQ(!fs::exists(rec), row.named) << rec;
        }
        // Told once: nothing more comes of it.
        g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {false, ENOSPC}));
        EXPECT_EQ(notices_.size(), 1u);
        // One click starts the next recording (once the lost stream is open again).
        mgr_.record_result = 1;
        file_names_ = true;
        if (!g->GetPane(0)->video_open) g->OpenVideo(0, 1, 11);
        g->ToggleRecord(0);
        EXPECT_TRUE(g->GetPane(0)->recording);
        g->ToggleRecord(0);
    }
    // A snapshot that could not be saved says why instead of showing its picture.
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    notices_.clear();
    g->Capture(0);
    g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(11, {false, EROFS}));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].first, kNoticeText);
    EXPECT_EQ(notices_[0].second,
              "The snapshot of cam1-ch1 could not be saved: the disk is read-only.");
}

// The end of a file lets go of the mark of the pane that made it. A pane whose start failed
// keeps its channel while the channel plays and records in another pane: the end of that
// recording (its disk full) put out the first pane bound to the channel, which records
// nothing, and the recording pane's mark stayed lit; its next click only put it out. A
// snapshot's end likewise reaches the pane that asked for it, not every pane bound to the
// channel (the waiting one told its own old picture again).
TEST_F(Grid, AFilesEndReachesThePaneThatMadeIt) {
    auto g = Make("");
    mgr_.start_result = 0;
    g->OpenVideo(0, 1, 11);  // refused: bound, waiting for its next attempt
    ASSERT_FALSE(g->GetPane(0)->video_open);
    ASSERT_EQ(g->GetPane(0)->ChannelID, 11);
    mgr_.start_result = 1;
    g->OpenVideo(1, 1, 11);
    ASSERT_TRUE(g->GetPane(1)->video_open);
    g->ToggleRecord(1);
    ASSERT_TRUE(g->GetPane(1)->recording);
    std::ofstream(mgr_.calls.back().substr(7)) << "mp4";  // "record <path>"
    g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true, ENOSPC}));
    EXPECT_FALSE(g->GetPane(1)->recording) << "the recording pane's mark stays lit";
    EXPECT_FALSE(g->GetPane(0)->recording);
    // One click records again.
    g->ToggleRecord(1);
    EXPECT_TRUE(g->GetPane(1)->recording);
    g->ToggleRecord(1);

    // The snapshot: pane 1 took one, lost its stream (it waits, bound, with the picture's
    // path), and the channel took a snapshot in pane 2.
    g->Capture(1);
    g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(11, {true}));
    g->HandleMessage(WM_STREAM_ERROR, 1, 11);
    ASSERT_FALSE(g->GetPane(1)->video_open);
    ASSERT_EQ(g->GetPane(1)->ChannelID, 11);
    g->OpenVideo(2, 1, 11);
    ASSERT_TRUE(g->GetPane(2)->video_open);
    notices_.clear();
    g->Capture(2);
    g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(11, {true}));
    EXPECT_EQ(notices_.size(), 1u) << "told in every pane bound to the channel";
}

// Files that fail at once are told in one notice: four panes recording onto a disk that fills
// end within moments of each other, and their notices replaced each other, so the last
// channel alone was read. Each failure's notice names every channel that failed the same way
// since the notice came up; another way of failing meanwhile has its sentence in it too; a
// failure after the notice went down is told alone. The log keeps a line per file.
TEST_F(Grid, FilesThatFailAtOnceAreToldInOneNotice) {
    auto g = Make("");
    for (int i = 0; i < 4; ++i) {
        g->OpenVideo(i, 1, 11 + i);
        g->ToggleRecord(i);
        ASSERT_TRUE(g->GetPane(i)->recording);
        std::ofstream(mgr_.calls.back().substr(7)) << "mp4";  // "record <path>"
    }
    notices_.clear();
    for (int i = 0; i < 4; ++i) {
        now_ += 150;
        g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11 + i, {true, ENOSPC}));
        EXPECT_FALSE(g->GetPane(i)->recording);
    }
    ASSERT_EQ(notices_.size(), 4u);
    EXPECT_EQ(notices_.back(),
              std::make_pair(int(kNoticeText), std::string("Recording of cam1-ch1, cam1-ch2, "
                                                           "cam1-ch3, cam1-ch4 stopped: the disk "
                                                           "is full. What was recorded is kept.")));
    // A snapshot that fails meanwhile: both sentences.
    now_ += 150;
    g->Capture(0);
    g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(11, {false, ENOSPC}));
    ASSERT_EQ(notices_.size(), 5u);
    EXPECT_EQ(notices_.back().second,
              "Recording of cam1-ch1, cam1-ch2, cam1-ch3, cam1-ch4 stopped: the disk is full. "
              "What was recorded is kept.\nThe snapshot of cam1-ch1 could not be saved: the "
              "disk is full.");
    // Once the notice went down, a failure is told alone.
    now_ += WriteFailureNotices::kTogetherMs + 1;
    g->Capture(1);
    g->HandleMessage(WM_SNAPSHOT_DONE, 1, FileEndParam(12, {false, ENOSPC}));
    ASSERT_EQ(notices_.size(), 6u);
    EXPECT_EQ(notices_.back().second,
              "The snapshot of cam1-ch2 could not be saved: the disk is full.");
}

// A layout change that cannot be saved (the settings folder is on a read-only disk) is told
// once, not at every open, close or split change; told again after a save went through and
// then failed.
TEST_F(Grid, ALayoutThatCannotBeSavedIsToldOnce) {
    const fs::path settings = dir_ / "settings";
    fs::create_directories(settings);
    auto g = Make((settings / "PreviewStrategy.xml").string());
    notices_.clear();
    const std::string read_only = base::testing::with_read_only_folder(settings, [&] {
        g->OpenVideo(0, 1, 11);
        g->ChangeSplit(9, 0);
        g->CloseVideo(0, true);
        g->ChangeSplit(16, 0);
    });
    if (!read_only.empty()) GTEST_SKIP() << "no read-only folder here: " << read_only;
    const std::vector<std::pair<int, std::string>> once{
        {kNoticeText, "The layout of the panes could not be saved: the disk is read-only."}};
    EXPECT_EQ(notices_, once);
    EXPECT_FALSE(fs::exists(settings / "PreviewStrategy.xml"));
    // Writable again: saved, and nothing said.
    g->ChangeSplit(4, 0);
    EXPECT_TRUE(fs::exists(settings / "PreviewStrategy.xml"));
    EXPECT_EQ(notices_, once);
    // Read-only again: told again, once.
    base::testing::with_read_only_folder(settings, [&] {
        g->ChangeSplit(9, 0);
        g->ChangeSplit(16, 0);
    });
    EXPECT_EQ(notices_.size(), 2u);
}

TEST_F(Grid, RecordingsWithoutFilesAndPanesWithoutVideo) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    // No file can be made: nothing starts, and no snapshot either.
    file_names_ = false;
    g->ToggleRecord(0);
    EXPECT_FALSE(g->GetPane(0)->recording);
    g->Capture(0);
    EXPECT_TRUE(mgr_.calls.empty());
    file_names_ = true;
    g->ToggleRecord(0);
    EXPECT_TRUE(g->GetPane(0)->recording);
    g->ToggleRecord(0);
    EXPECT_FALSE(g->GetPane(0)->recording);
    // Panes without video take none of it.
    mgr_.calls.clear();
    for (int i : {1, 70}) {
        g->ToggleRecord(i);
        g->Capture(i);
        g->ToggleActualProportion(i);
    }
    EXPECT_TRUE(mgr_.calls.empty());
}

TEST_F(Grid, RecordingsEndInTheOrderTheyStarted) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    // Two recordings of the channel before the first file's end arrives:
    // each end renames its own file.
    for (int i = 0; i < 2; ++i) {
        g->ToggleRecord(0);
        std::ofstream(mgr_.calls.back().substr(7)) << i;  // "record <path>"
        g->ToggleRecord(0);
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true})));
    g->HandleMessage(WM_RECORD_DONE, 1, FileEndParam(11, {true}));  // a third: nothing of ours
    ASSERT_EQ(notices_.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(notices_[size_t(i)].first, kNoticeRecord);
        std::ifstream in(notices_[size_t(i)].second);
        int content = -1;
        in >> content;
        EXPECT_EQ(content, i) << notices_[size_t(i)].second;
    }
}

TEST_F(Grid, ContextMenuFollowsThePaneAndTheScreen) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    g->ToggleSound(0);
    g->ToggleActualProportion(0);
    g->Toggle3DPositioning(0);
    EXPECT_EQ(mgr_.calls, (std::vector<std::string>{"proportion 1"}));
    // Pane 1 bound but without video (its start failed), pane 2 unbound.
    mgr_.start_result = 0;
    g->OpenVideo(1, 2, 21);
    ASSERT_TRUE(g->GetPane(1)->bound());
    ASSERT_FALSE(g->GetPane(1)->video_open);
    using E = std::vector<int>;
    struct Case {
        int pane;
        bool full;
        E commands, checked;
        int width;
    } cases[] = {
        {0, false, E{32897, 32898, 32899, 32900, 32919, 32906}, E{32900, 32919, 32906}, 150},
        {0, true, E{32897, 32898, 32899, 32900, 32919, 32906, 32901, 32902},
         E{32900, 32919, 32906, 32901}, 150},
        {1, false, E{32952}, E{}, 100},
        {1, true, E{32901, 32902}, E{32901}, 150},
        {2, false, E{}, E{}, 0},
        {2, true, E{32901, 32902}, E{32901}, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pane) + (c.full ? " full" : ""));
        g->SetFullScreen(c.full);
        const base::MenuTable m = g->ContextMenu(c.pane, true);
        E commands, checked;
        for (const base::MenuEntry& e : m.entries) {
            commands.push_back(e.command);
            if (e.checked) checked.push_back(e.command);
            EXPECT_FALSE(e.grey);
            EXPECT_NE(e.text, 0);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(checked, c.checked);
        if (!m.entries.empty()) {
            EXPECT_EQ(m.item_width, c.width);
        }
    }
    // Hidden title bars: the entry is not ticked.
    g->SetFullScreen(true);
    for (const base::MenuEntry& e : g->ContextMenu(2, false).entries) EXPECT_FALSE(e.checked);
    // Closing resets the proportion and 3D positioning (the drawing object is
    // taken back from the stream before it stops); a pane without video has none.
    g->CloseVideo(0, false);
    EXPECT_FALSE(g->GetPane(0)->actual_proportion);
    EXPECT_FALSE(g->GetPane(0)->positioning_3d);
    EXPECT_EQ(mgr_.calls, (std::vector<std::string>{"proportion 1", "draw 11 none"}));
    g->Toggle3DPositioning(0);
    EXPECT_FALSE(g->GetPane(0)->positioning_3d);
}

// A picture of 80 x 80 at (10, 20): bands of 10 pixels, borders counted to the middle.
TEST(PaneZones, BandsAreAnEighthWithStrictBorders) {
    const RECT v{10, 20, 90, 100};
    struct Case {
        int x, y, zone;
    } cases[] = {
        {11, 21, 0},
        {19, 29, 0},
        {11, 60, 1},
        {11, 91, 2},
        {50, 99, 3},
        {89, 99, 4},
        {81, 60, 5},
        {89, 21, 6},
        {50, 21, 7},
        {50, 60, kZoneCentre},
        // On a border: the left edge and the band's inner line are the middle column,
        // the top and the band's lower line the middle row.
        {10, 21, 7},
        {20, 21, 7},
        {80, 60, kZoneCentre},
        {11, 20, 1},
        {11, 30, 1},
        {11, 90, 1},
        // Outside the picture.
        {9, 60, kZoneCentre},
        {90, 60, kZoneCentre},
        {50, 19, kZoneCentre},
        {50, 100, kZoneCentre},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneHitZone(v, POINT{c.x, c.y}), c.zone) << c.x << "," << c.y;
    const uint32_t commands[] = {6, 2, 7, 5, 9, 3, 8, 4, 0};
    for (int zone = 0; zone <= kZoneCentre; ++zone)
        EXPECT_EQ(PaneZoneCommand(zone), commands[zone]) << zone;
}

// Only an open pane of a PTZ device (bit 0 of SystemCap) outside 3D positioning
// steers; the command goes to the pane's channel through the manager.
TEST_F(Grid, EdgeZonesSteerOnlyAnOpenPaneOfAPtzDevice) {
    auto g = Make("");
    g->OpenVideo(0, 1, 11);
    mgr_.FindDevice(1)->Capability.SystemCap = 0xFE;
    EXPECT_FALSE(g->PtzZones(0));
    mgr_.FindDevice(1)->Capability.SystemCap = 1;
    EXPECT_TRUE(g->PtzZones(0));
    g->Toggle3DPositioning(0);
    EXPECT_FALSE(g->PtzZones(0));
    g->Toggle3DPositioning(0);
    EXPECT_TRUE(g->PtzZones(0));
    mgr_.start_result = 0;
    g->OpenVideo(1, 1, 12);  // bound, its start failed
    EXPECT_FALSE(g->PtzZones(1));
    EXPECT_FALSE(g->PtzZones(2));  // unbound

    g->PanePtz(0, 3, 1, CPreviewGrid::kPtzSpeed);
    ASSERT_EQ(mgr_.ptz.size(), 1u);
    EXPECT_EQ(mgr_.ptz[0].DevID, 1);
    EXPECT_EQ(mgr_.ptz[0].ChannelID, 11);
    EXPECT_EQ(mgr_.ptz[0].Command.Action, 3u);
    EXPECT_EQ(mgr_.ptz[0].Command.Flag, 1u);
    EXPECT_EQ(mgr_.ptz[0].Command.Speed, 50u);
    g->CloseVideo(0, true);
    EXPECT_FALSE(g->PtzZones(0));
    g->PanePtz(0, 6, 0, 0);  // an unbound pane names no channel
    EXPECT_EQ(mgr_.ptz.size(), 1u);
}

TEST(VideoStates, EveryStateTextIsWordedInBothLanguages) {
    for (const char* lang : {"ENU", "CHS"}) {
        InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" + lang + ".xml");
        for (int state : {kVideoIdle, kVideoStarted, kVideoStopped, kVideoOffline, kVideoOpening,
                          kVideoWaiting, kVideoFailed, kVideoNoVideo}) {
            const int text = VideoStateText(state);
            EXPECT_EQ(text == 0, state == kVideoIdle || state == kVideoStarted) << state;
            if (text) {
                EXPECT_FALSE(GetXmlString(text).empty()) << lang << " state " << state;
            }
        }
    }
    InitXmlString(OCULANT_DATA_DIR "/Language/ENU.xml");
}
