// The live view with the demo camera of scripts/run, on a real X server with
// real input: the camera is the program devsim_server started as the script
// starts it (its live front over the RTSP test server, looping its clip), and
// the program is assembled from its own parts as its host assembles them: the
// database with the demo device as --add-demo-device writes it, the device
// layer, the tree panel, the live view over the program's layout file in the
// user's configuration folder, the tree wired to the grid, the automatic
// log-in. A "next start" takes all of them down and makes them again.
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "NET_CU_API.h"
#include "demo_camera.h"
#include "dev_data_agent.h"
#include "dev_data_users.h"
#include "device_layer.h"
#include "dlg_dev.h"
#include "language.h"
#include "live_clip.h"
#include "live_view.h"
#include "local_device_obj_mgr.h"
#include "multi_tree.h"
#include "preview_layout.h"
#include "rtsp_play_client.h"
#include "system_config.h"
#include "tree_panes.h"
#include "ui/testing/x_app.h"
#include "video_mng_dlg.h"

namespace {

// The RTSP test server of the whole suite, as scripts/run runs it: the clip
// looped.
rtsp_play::Server* g_server = nullptr;

class DemoCameraX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string clips = livetest::ClipFolder();
        if (!clips.empty()) g_server = new rtsp_play::Server(clips, "none", {"--loop"});
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override {
        REQUIRE_X_SERVER();
        ASSERT_TRUE(g_server && g_server->port > 0) << "no RTSP test server (ffmpeg, GStreamer)";
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
        char tmpl[] = "/tmp/demo_camera_x11_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        // The layout file goes where the program keeps it.
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        std::vector<std::string> args = devsimtest::RunScriptArguments();
        ASSERT_FALSE(args.empty());
        for (const std::string& a : devsimtest::LiveFront(g_server->port)) args.push_back(a);
        camera_ = std::make_unique<devsimtest::DemoCamera>(args);
        const uint16_t port = camera_->Port();
        ASSERT_GT(port, 0) << camera_->Output();

        db_.SetDatabaseFolder(home_);
        ASSERT_TRUE(db_.InitSQLiteDatabase()) << db_.LastError().message;
        std::string error;
        ASSERT_TRUE(app::EnsureDemoDevice(db_, port, "admin", "admin", error)) << error;
        AreaData root;
        std::vector<DeviceData> devices;
        ASSERT_TRUE(db_.GetRootAreaData(root));
        ASSERT_TRUE(db_.GetDeviceOfArea(root.AreaID, devices));
        ASSERT_EQ(devices.size(), 1u);
        dev_id_ = devices[0].DevID;
        ASSERT_EQ(NET_CU_INIT(), 1);
        initialised_ = true;
        Start();
    }
    void TearDown() override {
        Stop();
        if (initialised_) NET_CU_RELEASE();
        camera_.reset();
        if (!home_.empty()) std::system(("rm -rf " + home_).c_str());
    }

    // What the program's host does at a start, up to the device being online.
    void Start() {
        layer_ = std::make_unique<app::DeviceLayer>(db_, config_, 0xFFFFFFFFu);
        ASSERT_TRUE(layer_->loaded());
        panel_ = layer_->MakeTreePanel(nullptr, db_, "/nonexistent/", nullptr);
        panel_->widget()->setGeometry(10, 40, 240, 560);
        panel_->on_size(240, 560);
        panel_->widget()->show();
        app::DeviceLayer::SetTreeWindow(panel_->handle());
        view_ = liveview::MakeLiveView(layer_->manager(), nullptr, liveview::LiveViewLayoutPath());
        view_->widget()->setGeometry(270, 40, 720, 560);
        view_->widget()->show();
        bridge_ = app::ConnectTreeToGrid(panel_.get(), view_.get());
        ASSERT_NE(bridge_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_->widget()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_->widget()));
        layer_->StartAutoLogin();
        ASSERT_TRUE(QTest::qWaitFor([&] { return layer_->IsOnline(dev_id_); }, 30000))
            << "the demo camera did not log in\n"
            << camera_->Output();
        channel_id_ = tree().model().FindDevice(dev_id_)->children.at(0)->id;
    }
    // What the host does at the end.
    void Stop() {
        if (panel_) app::ConnectTreeToGrid(panel_.get(), nullptr);
        bridge_.reset();
        view_.reset();
        if (layer_) layer_->manager().LogoutAllDevices();
        app::DeviceLayer::SetTreeWindow(nullptr);
        panel_.reset();
        layer_.reset();
    }

    devtree::CDlgDev& tree() { return static_cast<devtree::CDlgDev&>(*panel_); }
    CPreviewGrid& grid() { return view_->grid(); }

    // The camera's channel dragged from the tree onto a pane with real pointer events.
    bool DragChannelTo(int pane) {
        devtree::TreeNode* channel = tree().model().FindDevice(dev_id_)->children.at(0).get();
        CXTreeCtrl* t = tree().tree();
        t->expandAll();
        if (!QTest::qWaitFor([&] { return t->visualRect(tree().ItemOf(channel)).isValid(); },
                             10000))
            return false;
        const QRect r = t->visualRect(tree().ItemOf(channel));
        const QPoint from(r.left() + t->iconSize().width() + 12, r.center().y());
        QWidget* video = view_->pane_window(grid().GetPane(pane)->slot).video().widget();
        const QPoint to = t->viewport()->mapFromGlobal(video->mapToGlobal(video->rect().center()));
        return xtest::drag(t->viewport(), from, to);
    }
    // The pane plays the camera's channel: its stream started (or the step that
    // did not happen is said).
    ::testing::AssertionResult Playing(int index) {
        if (!QTest::qWaitFor([&] { return grid().GetPane(index)->state == kVideoStarted; }, 30000))
            return ::testing::AssertionFailure()
                   << "pane " << index << " in state " << grid().GetPane(index)->state
                   << ", channel " << grid().GetPane(index)->ChannelID;
        if (grid().GetPane(index)->ChannelID != channel_id_)
            return ::testing::AssertionFailure() << "pane " << index << " plays another channel";
        return ::testing::AssertionSuccess();
    }
    // The pane's video window on the screen changes from one look to the next
    // (the clip's counter runs), so pictures keep coming.
    bool PicturesMove(int index) {
        QWidget* video = view_->pane_window(grid().GetPane(index)->slot).video().widget();
        auto look = [&] { return video->screen()->grabWindow(video->winId()).toImage(); };
        const QImage first = look();
        return QTest::qWaitFor([&] { return look() != first; }, 10000);
    }
    // A layout of the chooser by real clicks on the tool bar's split button and
    // the chooser's button `id`.
    ::testing::AssertionResult ChooseSplit(int id, int count) {
        QWidget* split = view_->tool_bar().item(liveview::CDlgPviewToolbar::IDC_SPLIT);
        QWidget* chooser = view_->split_chooser().widget();
        if (!xtest::click(split, split->rect().center()) ||
            !QTest::qWaitFor([&] { return chooser->isVisible(); }, 5000))
            return ::testing::AssertionFailure() << "the split button opened no chooser";
        QWidget* b = view_->split_chooser().item(id);
        if (!xtest::click(b, b->rect().center()) ||
            !QTest::qWaitFor([&] { return grid().count() == count && !chooser->isVisible(); },
                             5000))
            return ::testing::AssertionFailure()
                   << "the chooser's button " << id << " left " << grid().count() << " panes";
        return ::testing::AssertionSuccess();
    }
    static PreviewLayout SavedLayout() {
        PreviewLayout saved;
        EXPECT_TRUE(ReadPreviewLayout(liveview::LiveViewLayoutPath(), &saved));
        return saved;
    }

    std::string home_;
    std::unique_ptr<devsimtest::DemoCamera> camera_;
    CDevDataAgent db_;
    CSystemConfig config_;
    bool initialised_ = false;
    int dev_id_ = 0, channel_id_ = 0;
    std::unique_ptr<app::DeviceLayer> layer_;
    std::unique_ptr<ui::Window> panel_;
    liveview::LiveViewPtr view_;
    std::unique_ptr<devtree::PreviewPanes> bridge_;
};

// The camera's channel dragged to the second of four panes; one pane and back
// to four by the chooser: the pane plays on throughout (the same stream, its
// pictures moving), the layout file holds its entry at each step, and the next
// start shows the channel in that pane again.
TEST_F(DemoCameraX11, APaneThatPlaysOnThroughASplitIsThereAtTheNextStart) {
    ASSERT_EQ(grid().count(), 4);  // a fresh install
    ASSERT_TRUE(DragChannelTo(1));
    ASSERT_TRUE(Playing(1));
    const NET_CU_HANDLE stream = layer_->manager().FindChannel(channel_id_)->StreamHandle;
    ASSERT_NE(stream, 0u);
    const PaneBinding bound{dev_id_, channel_id_, 0};
    for (auto [id, count] : {std::pair{1012, 1}, std::pair{1013, 4}}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(ChooseSplit(id, count));
        const PreviewPane* pane = grid().GetPane(1);
        EXPECT_TRUE(pane->video_open);
        EXPECT_EQ(pane->state, kVideoStarted);
        EXPECT_EQ(pane->visible, count == 4);
        EXPECT_EQ(layer_->manager().FindChannel(channel_id_)->StreamHandle, stream);
        const PreviewLayout saved = SavedLayout();
        EXPECT_EQ(saved.count, count);
        EXPECT_TRUE(saved.bindings.size() > 1 && saved.bindings[1] == bound)
            << "the file does not hold the second pane's channel: " << saved.bindings.size()
            << " entries";
    }
    EXPECT_TRUE(PicturesMove(1));
    EXPECT_GT(NET_CU_GET_PREVIEW_BITRATE(stream), 0);

    Stop();
    Start();
    ASSERT_EQ(grid().count(), 4);
    EXPECT_TRUE(Playing(1));
    EXPECT_TRUE(PicturesMove(1));
    for (int i : {0, 2, 3}) EXPECT_FALSE(grid().GetPane(i)->bound()) << i;
}

// The demo camera announces PTZ: its playing pane's edges steer it. A press in
// the right edge turns the camera (its output says so) instead of starting a
// drag of the pane; moved out over the next pane with the button held, the
// camera is stopped and nothing is dropped there.
TEST_F(DemoCameraX11, ThePanesEdgesSteerTheDemoCamera) {
    ASSERT_TRUE(DragChannelTo(0));
    ASSERT_TRUE(Playing(0));
    EXPECT_TRUE(grid().PtzZones(0));
    liveview::CVideoPViewDlg& pane = view_->pane_window(grid().GetPane(0)->slot);
    QWidget* video = pane.video().widget();
    const QPoint edge =
        video->mapToGlobal(QPoint(video->width() - video->width() / 16, video->height() / 2));
    auto move = [](const QPoint& p) {
        return xtest::input({"mousemove", QString::number(p.x()), QString::number(p.y())});
    };
    auto said = [&](const std::string& line) {
        return QTest::qWaitFor(
            [&] { return camera_->Output().find(line + "\n") != std::string::npos; }, 10000);
    };
    ASSERT_TRUE(move(edge));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.cursor_zone() == 5; }, 5000));
    ASSERT_TRUE(xtest::input({"mousedown", "1"}));
    EXPECT_TRUE(said("devsim PTZ channel 1: right (action 3) flag 1 speed 50 number 0"))
        << camera_->Output();
    QWidget* next = view_->pane_window(grid().GetPane(1)->slot).video().widget();
    const QPoint over = next->mapToGlobal(next->rect().center());
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(move(edge + (over - edge) * i / 8));
    EXPECT_TRUE(said("devsim PTZ channel 1: up-left (action 6) flag 0 speed 0 number 0"))
        << camera_->Output();
    ASSERT_TRUE(xtest::input({"mouseup", "1"}));
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_EQ(grid().GetPane(0)->ChannelID, channel_id_);
    EXPECT_TRUE(grid().GetPane(0)->video_open);
    EXPECT_FALSE(grid().GetPane(1)->bound());
}

}  // namespace
