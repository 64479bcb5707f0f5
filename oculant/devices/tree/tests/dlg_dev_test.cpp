// The panel over the model, offscreen: the view follows the model, the
// manager's posted messages move the pictures, drops and menus reach the
// commands.
#include <QApplication>
#include <QMenu>

#include "dlg_dev.h"
#include "multi_tree.h"
#include "my_menu.h"
#include "tree_fixture.h"

using namespace devtree;

namespace {

// Makes the one QApplication on the first call and keeps it until the process ends. Qt holds on to
// argc and argv, so they are static too and outlive the call.
QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_devtree_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class DlgDevTest : public TreeFixture {
protected:
    // The application must exist before a test creates its panel, because Qt widgets cannot be
    // built without one.
    void SetUp() override {
        App();
        TreeFixture::SetUp();
        mgr.SetDevTreeDlg(nullptr);  // the panel's own model takes over
    }
    // Reads the picture number by the tree control's own role, so the tests check what the control
    // draws from.
    static int Picture(const QModelIndex& item) {
        return item.data(CXTreeCtrl::kImageRole).toInt();
    }
    // Posted messages wait for the event loop, so a test pumps before it checks their effect.
    // Several rounds also take in events posted while earlier ones were handled.
    void Pump() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(DlgDevTest, ViewMirrorsTheModelAndFollowsPostedMessages) {
    const int a = Area(1, "A");
    const int dev = Device(a, "cam", 2);
    // The skin folder does not exist, so the items get drawn pictures; the decoration checked
    // below must still not be null.
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    const QAbstractItemModel* shown = panel.tree()->model();
    ASSERT_EQ(shown, &panel.model());
    ASSERT_EQ(shown->rowCount(), 1);
    const QModelIndex root = shown->index(0, 0);
    ASSERT_EQ(shown->rowCount(root), 1);
    // Persistent indexes follow their item through changes and turn invalid when its row is
    // removed, which the end of the test relies on.
    const QPersistentModelIndex area = shown->index(0, 0, root);
    EXPECT_EQ(area.data().toString(), "A");
    EXPECT_TRUE(panel.tree()->isExpanded(root));
    EXPECT_TRUE(panel.tree()->isExpanded(area));
    const QPersistentModelIndex d = shown->index(0, 0, area);
    EXPECT_EQ(d.data().toString(), "cam");
    EXPECT_EQ(d.data(kTreeRoleId).toInt(), dev);
    EXPECT_EQ(d.data(kTreeRoleKind).toInt(), kTreeDevice);
    EXPECT_FALSE(d.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(Picture(d), kPicDeviceOffline);
    EXPECT_EQ(Picture(shown->index(0, 0, d)), kPicChannelNoDevice);

    // The order matters: a started stream is ignored while its device is not online. The channel
    // without a stream ends up idle.
    ASSERT_TRUE(panel.post_message(WM_DEVICE_ONLINE, dev, 0));
    const int ch = panel.model().FindDevice(dev)->children[0]->id;
    ASSERT_TRUE(panel.post_message(WM_STREAM_STARTED, dev, ch));
    Pump();
    EXPECT_EQ(Picture(d), kPicDeviceOnline);
    EXPECT_EQ(Picture(shown->index(0, 0, d)), kPicChannelLive);
    EXPECT_EQ(Picture(shown->index(1, 0, d)), kPicChannelIdle);

    // The manager's removal takes the item out of the view.
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    ASSERT_TRUE(mgr.RemoveDevice(dev));
    EXPECT_EQ(shown->rowCount(area), 0);
    EXPECT_FALSE(d.isValid());
    EXPECT_FALSE(panel.ItemOf(panel.model().FindDevice(dev)).isValid());
}

TEST_F(DlgDevTest, DropOfAnItemDeletedMeanwhileIsIgnored) {
    const int dev = Device(1, "cam", 1);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    panel.model().DeviceOnline(dev);
    TreeNode* ch = panel.model().FindDevice(dev)->children[0].get();
    // The message carries just the address of the record, so the record must live until Pump has
    // read it.
    CXTreeCtrl::DropRecord record{panel.ItemOf(ch), 3};
    // Without a grid a drop on a pane is not available, but it is taken.
    ASSERT_TRUE(panel.post_message(WM_TREE_ITEM_DROPPED, reinterpret_cast<uintptr_t>(&record), 0));
    Pump();
    EXPECT_EQ(panel.last_result(), CommandResult::NotAvailable);
    // The dropped channel becomes the current item even though the command was not available.
    EXPECT_EQ(panel.model().current(), ch);

    ASSERT_TRUE(panel.post_message(WM_TREE_ITEM_DROPPED, reinterpret_cast<uintptr_t>(&record), 0));
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    ASSERT_TRUE(mgr.RemoveDevice(dev));  // the item goes before the message is read
    Pump();
    // The channel was current after the first drop; neither the removal nor the late message may
    // leave it so.
    EXPECT_EQ(panel.model().current(), nullptr);
}

TEST_F(DlgDevTest, MenuTextsAndGreyEntries) {
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", 1));
    Device(1, "cam", 1);
    CDlgDev panel(nullptr, db, mgr, "/nonexistent/");
    // The device has not told its stream count yet, so its channel has no menu and null comes
    // back.
    EXPECT_EQ(panel.OpenMenu(panel.model().FindDevice(1)->children[0].get(), {}), nullptr);
    CMyMenu* menu = panel.OpenMenu(nullptr, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    auto actions = static_cast<QMenu*>(menu)->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text().toStdString(), GetXmlString(35));
    EXPECT_FALSE(actions[0]->isEnabled());  // no device manager dialog given
    EXPECT_FALSE(actions[0]->toolTip().isEmpty());
    menu->close();

    bool opened = false;
    // The entry's state is settled when a menu is built, so the opener is given first and a new
    // menu opened.
    panel.commands().open_device_manager = [&] { opened = true; };
    menu = panel.OpenMenu(nullptr, QPoint(10, 10));
    QAction* a = static_cast<QMenu*>(menu)->actions()[0];
    EXPECT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_TRUE(opened);
    menu->close();
    // Lets events left by the closed menus run while the panel still exists.
    Pump();
}

}  // namespace
