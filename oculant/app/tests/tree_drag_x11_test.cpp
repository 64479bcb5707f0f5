// A channel dragged from the device tree onto a live-view pane, on a real X
// server with real pointer events: the tree panel and the grid wired as the
// program wires them (ConnectTreeToGrid), the press, the moves and the release
// made by xdotool. The device is known but not logged in, so the pane keeps
// the channel's binding and shows that its start failed.

#include <QLabel>

#include "../../devices/data/tests/dev_data_test_util.h"
#include "balloon_msg.h"
#include "dlg_dev.h"
#include "language.h"
#include "local_device_obj_mgr.h"
#include "dev_tree_commands.h"
#include "multi_tree.h"
#include "play_back_mng_dlg.h"
#include "playback_view.h"
#include "tree_panes.h"
#include "video_mng_dlg.h"
#include "ui/testing/x_app.h"

namespace {

class TreeDragX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
        db.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(db.InitSQLiteDatabase()) << db.LastError().message;
        DeviceData d;
        d.AreaID = 1;
        d.DevIP = "127.0.0.1";
        d.ServerName = "Gate";
        d.DevPort = 6000;
        d.ChannelNum = 2;
        d.LoginName = "admin";
        d.LoginPsw = "pw";
        ASSERT_TRUE(db.AddDevice(d)) << db.LastError().message;
        dev_id = d.DevID;

        panel = std::make_unique<devtree::CDlgDev>(nullptr, db, mgr, "/nonexistent/");
        panel->widget()->setGeometry(10, 40, 240, 400);
        panel->on_size(240, 400);
        panel->widget()->show();
        view = std::make_unique<liveview::CVideoMngDlg>(mgr, "", nullptr);
        view->widget()->setGeometry(300, 40, 640, 520);
        view->widget()->show();
        bridge = app::ConnectTreeToGrid(panel.get(), view.get());
        ASSERT_NE(bridge, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->widget()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->widget()));
        panel->model().DeviceOnline(dev_id);  // its channels may be dragged now
        panel->tree()->expandAll();
        QTest::qWait(100);
    }
    void TearDown() override {
        if (panel) app::ConnectTreeToGrid(panel.get(), nullptr);
        bridge.reset();
        view.reset();
        panel.reset();
    }

    // Presses on the channel's label, moves in steps to a point of the grid
    // (grid client coordinates) and releases there; true once the release has been handled.
    bool Drag(devtree::TreeNode* channel, const QPoint& to) {
        CXTreeCtrl* tree = panel->tree();
        const QRect r = tree->visualRect(panel->ItemOf(channel));
        const QPoint from(r.left() + tree->iconSize().width() + 12, r.center().y());
        const QPoint end = tree->viewport()->mapFromGlobal(view->widget()->mapToGlobal(to));
        return xtest::drag(tree->viewport(), from, end, 8);
    }
    QPoint Centre(int pane) {
        const RECT& r = view->grid().GetPane(pane)->rect;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    DevDataFolder dir;
    CDevDataAgent db;
    CLocalDeviceObjMgr mgr;
    int dev_id = 0;
    std::unique_ptr<devtree::CDlgDev> panel;
    std::unique_ptr<liveview::CVideoMngDlg> view;
    std::unique_ptr<devtree::PreviewPanes> bridge;
};

TEST_F(TreeDragX11, ChannelDroppedOnAPaneOpensThere) {
    CPreviewGrid& grid = view->grid();
    devtree::TreeNode* device = panel->model().FindDevice(dev_id);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->children.size(), 2u);
    devtree::TreeNode* second = device->children[1].get();

    ASSERT_TRUE(Drag(second, Centre(3)));
    EXPECT_EQ(panel->last_result(), devtree::CommandResult::Done);
    EXPECT_EQ(grid.selected(), 3);
    EXPECT_EQ(grid.GetPane(3)->DevID, dev_id);
    EXPECT_EQ(grid.GetPane(3)->ChannelID, second->id);
    // Not logged in: the start gives no stream, the pane says the device is offline.
    EXPECT_EQ(grid.GetPane(3)->state, kVideoOffline);
    for (int i : {0, 1, 2}) EXPECT_EQ(grid.GetPane(i)->ChannelID, 0) << i;

    // Released over the grid's tool bar: no pane there, nothing changes.
    devtree::TreeNode* first = device->children[0].get();
    const int bottom = view->widget()->height();
    ASSERT_TRUE(Drag(first, QPoint(Centre(0).x(), bottom - 10)));
    for (int i = 0; i < 4; ++i) EXPECT_NE(grid.GetPane(i)->ChannelID, first->id) << i;
    EXPECT_EQ(grid.selected(), 3);

    // Released back inside the tree: no drop either.
    CXTreeCtrl* tree = panel->tree();
    ASSERT_TRUE(Drag(first, view->widget()->mapFromGlobal(tree->mapToGlobal(QPoint(100, 300)))));
    for (int i = 0; i < 4; ++i) EXPECT_NE(grid.GetPane(i)->ChannelID, first->id) << i;

    // Once disconnected (the grid going away) a drop finds no pane.
    app::ConnectTreeToGrid(panel.get(), nullptr);
    ASSERT_TRUE(Drag(first, Centre(1)));
    EXPECT_EQ(grid.GetPane(1)->ChannelID, 0);
}

// In the playback mode the drop lands on a playback pane: the pane takes the
// channel (and searches it: the device is not online, so it is told). The
// tree's selection is what the search bar searches.
TEST_F(TreeDragX11, ChannelDroppedOnAPlaybackPaneInThePlaybackMode) {
    auto bar = playback::MakeSearchBar(nullptr);
    auto pb = playback::MakePlaybackView(mgr, *bar, nullptr, {});
    QWidget* area = playback::PlaybackWidget(*pb);
    area->setGeometry(view->widget()->geometry());
    view->widget()->hide();
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
    auto bridge_pb = app::ConnectTreeToPlayback(panel.get(), pb.get());
    ASSERT_NE(bridge_pb, nullptr);
    int mode = devtree::kWorkPlayback;
    app::SetTreeWorkArea(panel.get(), [&mode] { return mode; });
    playback::CPlayBackMng& model = pb->model();
    devtree::TreeNode* device = panel->model().FindDevice(dev_id);
    devtree::TreeNode* second = device->children[1].get();
    const RECT r = model.pane(2).cell;
    const QPoint centre = view->widget()->mapFromGlobal(
        area->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    ASSERT_TRUE(Drag(second, centre));
    EXPECT_EQ(panel->last_result(), devtree::CommandResult::Done);
    EXPECT_EQ(model.selected(), 2);
    EXPECT_EQ(model.pane(2).ChannelID, second->id);
    EXPECT_EQ(mgr.FindChannel(second->id)->PlaybackWndIndex, 2);
    // The live grid got nothing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view->grid().GetPane(i)->ChannelID, 0) << i;
    // Over the tool bar and the record bar nothing lands.
    devtree::TreeNode* first = device->children[0].get();
    ASSERT_TRUE(Drag(
        first,
        QPoint(
            centre.x(),
            view->widget()->mapFromGlobal(area->mapToGlobal(QPoint(0, area->height() - 60))).y())));
    for (int i = 0; i < 4; ++i) EXPECT_NE(model.pane(i).ChannelID, first->id) << i;
    // The search bar asks the tree for its selection: the channel dragged last.
    int dev = 0, channel = 0;
    ASSERT_TRUE(app::TreeSelection(panel.get())(&dev, &channel));
    EXPECT_EQ(dev, dev_id);
    EXPECT_EQ(channel, first->id);
    app::ConnectTreeToPlayback(panel.get(), nullptr);
    bridge_pb.reset();
    pb.reset();
}

// A channel clicked in the tree reaches the PTZ panel only in the live view and
// only while its device is online; the switch to the playback shows the tree's tip.
TEST_F(TreeDragX11, AChosenChannelReachesThePtzPanelOnlyOnlineInTheLiveView) {
    std::vector<std::pair<int, int>> given;
    app::SetTreePtzChannel(panel.get(), [&](int d, int c) { given.emplace_back(d, c); });
    int mode = devtree::kWorkPreview;
    app::SetTreeWorkArea(panel.get(), [&mode] { return mode; });
    devtree::TreeNode* device = panel->model().FindDevice(dev_id);
    devtree::TreeNode* first = device->children[0].get();
    devtree::TreeNode* second = device->children[1].get();
    // A real click on the channel's label, once the tree made it its current item.
    auto click = [&](devtree::TreeNode* channel) {
        CXTreeCtrl* tree = panel->tree();
        const QModelIndex item = panel->ItemOf(channel);
        const QRect r = tree->visualRect(item);
        EXPECT_TRUE(xtest::click(tree->viewport(),
                                 QPoint(r.left() + tree->iconSize().width() + 12, r.center().y())));
        EXPECT_EQ(tree->currentIndex(), item);
    };
    click(first);
    EXPECT_EQ(given, (std::vector<std::pair<int, int>>{{dev_id, first->id}}));
    mode = devtree::kWorkPlayback;
    click(second);
    EXPECT_EQ(given.size(), 1u);
    mode = devtree::kWorkPreview;
    panel->model().DeviceOffline(dev_id);
    click(first);
    EXPECT_EQ(given.size(), 1u);

    app::ShowTreePlaybackTip(panel.get());
    QWidget* tip = BalloonMsgWindow();
    ASSERT_NE(tip, nullptr);
    bool worded = false;
    for (QLabel* l : tip->findChildren<QLabel*>())
        worded |= l->text().toStdString() == GetXmlString(1000);
    EXPECT_TRUE(worded);
    CloseBalloonMsg();
}

}  // namespace
