// The tree model: building from the database, the manager's changes and the
// state messages as pictures.
#include <algorithm>

#include "language.h"
#include "tree_fixture.h"

using namespace devtree;

namespace {

// Writes a subtree depth first as text(picture), with the children in square brackets and a space
// between them, so one string comparison checks names, pictures, nesting and order. A node without
// children gets no brackets: an area B inside an area A reads "A(0)[B(0)]".
std::string Shape(const TreeNode* n) {
    std::string s = n->text + "(" + std::to_string(n->picture) + ")";
    if (n->children.empty()) return s;
    s += "[";
    // The child pointers are compared, not the texts, so two children with the same name still get
    // the space between them.
    for (auto& c : n->children) s += Shape(c.get()) + (c == n->children.back() ? "" : " ");
    return s + "]";
}

// What a view hears of the model, through the model's own signals.
struct Recorder {
    // Kept in order of arrival: "+" for an inserted row, "-" for one about to go, "~text:picture"
    // for a changed one, and "reset".
    std::vector<std::string> events;
    // The slots hold the recorder's address and are never disconnected here, so it must stay where
    // it was built and the model must emit nothing after it is gone.
    explicit Recorder(DevTreeModel& m) {
        // m is itself a reference, so the capture refers to the model and stays valid after the
        // constructor has returned.
        auto node = [&m](const QModelIndex& parent, int row) {
            return DevTreeModel::NodeOf(m.index(row, 0, parent));
        };
        // One event per signal, named after the first row; further rows inserted by the same
        // signal would not show.
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this, node](const QModelIndex& p, int first, int) {
                             events.push_back("+" + node(p, first)->text);
                         });
        // The signal before the removal is used because the node must still be in the tree for its
        // text to be read.
        QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this, node](const QModelIndex& p, int first, int) {
                             events.push_back("-" + node(p, first)->text);
                         });
        // Text and picture are read through the index, as a view would read them. Only the top
        // left index of the changed range is recorded.
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& i, const QModelIndex&) {
                             events.push_back("~" + i.data().toString().toStdString() + ":" +
                                              std::to_string(i.data(kTreeRolePicture).toInt()));
                         });
        QObject::connect(&m, &QAbstractItemModel::modelReset,
                         [this] { events.push_back("reset"); });
    }
};

using DevTreeModelTest = TreeFixture;

// A device refused for its user name or password is shown logged out and says so after its
// name, in both languages and through a rebuild, until the manager says it no longer is
// (here the operator's log-out).
TEST_F(DevTreeModelTest, ARefusedDeviceSaysSoAfterItsName) {
    const int dev = Device(1, "Gate", 1);
    ASSERT_TRUE(model->BuildTree());
    for (auto [lang, shown] :
         {std::pair<int, const char*>{1, "Gate (user name or password refused)"},
          {0, "Gate（用户名或密码错误）"}}) {
        InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", lang));
        model->ShowLoggingIn(dev);
        model->ShowLoginRefused(dev, true);
        // No real log-in takes place here, so the count is set by hand; it has to be there before
        // the rebuild below.
        mgr.FindDevice(dev)->LoginRefusals = 1;  // as the manager keeps it
        const QModelIndex item = model->IndexOf(model->FindDevice(dev));
        EXPECT_EQ(item.data().toString().toStdString(), shown);
        EXPECT_EQ(item.data(kTreeRolePicture).toInt(), kPicDeviceOffline);
        EXPECT_EQ(model->FindDevice(dev)->children[0]->picture, kPicChannelNoDevice);
        // A rebuild may replace the nodes, so the item is looked up again afterwards instead of
        // using the index taken before.
        ASSERT_TRUE(model->BuildTree());
        EXPECT_EQ(model->IndexOf(model->FindDevice(dev)).data().toString().toStdString(), shown);
        // The bare name must be back as soon as the call returns, with no event loop run. It also
        // gives the second language a plain start.
        mgr.LogoutDevice(dev);
        EXPECT_EQ(model->IndexOf(model->FindDevice(dev)).data().toString().toStdString(), "Gate");
    }
}

TEST_F(DevTreeModelTest, BuildsSubAreasBeforeDevicesAndMakesTheRecords) {
    const int a = Area(1, "A");
    Area(a, "B");
    const int dev = Device(1, "cam", 2);
    ASSERT_TRUE(model->BuildTree());
    AreaData root;
    ASSERT_TRUE(db.GetRootAreaData(root));
    // Picture 0 is an area, 2 a device that is logged out and 12 a channel whose device is not
    // online. The channel names are language text 48 followed by a two-digit number.
    EXPECT_EQ(Shape(model->root()), root.AreaName + "(0)[A(0)[B(0)] cam(2)[" + GetXmlString(48) +
                                        "01(12) " + GetXmlString(48) + "02(12)]]");
    EXPECT_TRUE(model->root()->expanded);
    // The item model gives the same tree with the roles the views read.
    const QModelIndex root_index = model->index(0, 0);
    // The root area is itself a row under the invalid index, so the top level has one row and the
    // area's contents start one level down.
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_EQ(model->rowCount(root_index), 2);
    // Row 0 is the sub-area A, so the device is in row 1 and row 2 below must give an invalid
    // index.
    const QModelIndex cam = model->index(1, 0, root_index);
    EXPECT_EQ(cam.data().toString(), "cam");
    EXPECT_EQ(cam.data(kTreeRoleId).toInt(), dev);
    EXPECT_EQ(cam.data(kTreeRoleKind).toInt(), kTreeDevice);
    EXPECT_EQ(cam.data(kTreeRolePicture).toInt(), kPicDeviceOffline);
    EXPECT_EQ(model->index(0, 0, cam).data(kTreeRoleKind).toInt(), kTreeChannel);
    EXPECT_EQ(model->parent(model->index(0, 0, cam)), cam);
    EXPECT_EQ(DevTreeModel::NodeOf(cam), model->FindDevice(dev));
    EXPECT_FALSE(model->index(2, 0, root_index).isValid());
    // Building the tree also fills the manager: the device and its channels were written to the
    // database, and their records are expected here.
    ASSERT_NE(mgr.FindDevice(dev), nullptr);
    for (auto& ch : model->FindDevice(dev)->children) EXPECT_NE(mgr.FindChannel(ch->id), nullptr);
    EXPECT_EQ(model->current(), nullptr);
}

TEST_F(DevTreeModelTest, StateMessagesMoveThePictures) {
    const int dev = Device(1, "cam", 2);
    ASSERT_TRUE(model->BuildTree());
    TreeNode* d = model->FindDevice(dev);
    const int ch1 = d->children[0]->id, ch2 = d->children[1]->id;

    model->StreamStarted(ch1);  // device not online: stays 12
    EXPECT_EQ(d->children[0]->picture, kPicChannelNoDevice);

    model->DeviceOnline(dev);
    EXPECT_EQ(d->picture, kPicDeviceOnline);
    model->StreamStarted(ch1);
    EXPECT_EQ(d->children[0]->picture, kPicChannelLive);
    // Set by hand so that the next online message meets one running channel and one marked as
    // having no device.
    d->children[1]->picture = kPicChannelNoDevice;
    model->DeviceOnline(dev);  // the 12 becomes 4, the running 5 stays
    EXPECT_EQ(d->children[0]->picture, kPicChannelLive);
    EXPECT_EQ(d->children[1]->picture, kPicChannelIdle);
    model->StreamStopped(ch1);
    EXPECT_EQ(d->children[0]->picture, kPicChannelIdle);

    // This message leads to the logging-in picture, not the logged-out one, and takes both
    // channels back to 12, whether they were live or idle.
    model->DeviceOffline(dev);
    EXPECT_EQ(d->picture, kPicDeviceLoggingIn);
    EXPECT_EQ(d->children[0]->picture, kPicChannelNoDevice);
    EXPECT_EQ(d->children[1]->picture, kPicChannelNoDevice);
    model->StreamStarted(ch2);  // the parent is not online
    EXPECT_EQ(d->children[1]->picture, kPicChannelNoDevice);

    // Messages about things no longer in the tree do nothing.
    model->DeviceOnline(dev + 100);
    // Nothing is asserted for unknown ids; the test passes when the calls return.
    model->StreamStarted(9999);
}

TEST_F(DevTreeModelTest, FollowsTheManagersChangesAndTellsTheView) {
    const int a = Area(1, "A");
    const int dev = Device(a, "cam", 1);
    ASSERT_TRUE(model->BuildTree());
    // Connected after the build, so the expected list holds no "reset".
    Recorder rec(*model);

    AreaData b{"B", 0, a};
    ASSERT_TRUE(db.AddArea(b));
    // The manager's calls must reach the tree before they return, since no events are processed in
    // this test.
    mgr.AddArea(b);
    ASSERT_NE(model->FindArea(b.AreaID), nullptr);
    EXPECT_EQ(model->FindArea(b.AreaID)->parent, model->FindArea(a));

    b.AreaName = "B2";
    mgr.ModifyArea(b);
    EXPECT_EQ(model->FindArea(b.AreaID)->text, "B2");

    DeviceData d;
    ASSERT_TRUE(db.GetDeviceDataFromID(dev, d));
    d.ServerName = "renamed";
    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    ASSERT_TRUE(mgr.ModifyDevice(d));
    EXPECT_EQ(model->FindDevice(dev)->text, "renamed");

    // Deleting an area takes its subtree and forgets a current item inside it.
    model->SetCurrent(model->FindDevice(dev)->children[0].get());
    // Called on the model itself, so this checks the tree and not the manager's records.
    model->DeleteAreaItem({a});
    EXPECT_EQ(model->FindArea(a), nullptr);
    EXPECT_EQ(model->FindArea(b.AreaID), nullptr);
    EXPECT_EQ(model->FindDevice(dev), nullptr);
    EXPECT_EQ(model->current(), nullptr);

    // Setting the current item leaves no event, and deleting A gives a single "-A" although B, the
    // device and its channel go with it.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"+B", "~B2:0", "~renamed:2", "-A"}));
}

TEST_F(DevTreeModelTest, SelectedDeviceAndChannel) {
    const int dev = Device(1, "cam", 2);
    const int empty = Device(1, "empty", 0);
    ASSERT_TRUE(model->BuildTree());
    // The -1 shows whether the call wrote to the device: with nothing selected it returns 0 and
    // leaves d alone.
    int d = -1, c = -1;
    EXPECT_EQ(model->GetSelectedDevChannel(&d, &c), 0);
    EXPECT_EQ(d, -1);

    TreeNode* node = model->FindDevice(dev);
    model->SetCurrent(node);
    // A selected device stands for its first channel.
    EXPECT_EQ(model->GetSelectedDevChannel(&d, &c), node->children[0]->id);
    EXPECT_EQ(d, dev);

    model->SetCurrent(node->children[1].get());
    EXPECT_EQ(model->GetSelectedDevChannel(&d, &c), node->children[1]->id);
    EXPECT_EQ(c, node->children[1]->id);

    model->SetCurrent(model->FindDevice(empty));
    // A device without channels is still reported, with channel 0.
    EXPECT_EQ(model->GetSelectedDevChannel(&d, &c), 0);
    EXPECT_EQ(d, empty);
    EXPECT_EQ(c, 0);

    model->SetCurrent(model->root());
    // d still holds the device from the step before, so it is reset to show that an area leaves it
    // untouched.
    d = -1;
    EXPECT_EQ(model->GetSelectedDevChannel(&d, &c), 0);
    EXPECT_EQ(d, -1);
}

}  // namespace
