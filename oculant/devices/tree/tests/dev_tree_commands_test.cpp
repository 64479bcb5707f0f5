// The tree's commands: menus by item, state and work area; deletion with and
// without the user's right; filling panes; drops.
#include <algorithm>
#include <map>

#include "dev_tree_commands.h"
#include "tree_fixture.h"

using namespace devtree;

namespace {

// A grid of pane_count panes that records what it was asked to do.
struct FakePanes : PreviewPanes {
    int pane_count = 64, selected = 0;
    std::map<int, int> showing;  // pane -> channel
    std::vector<std::string> log;
    int SelectedPane() override { return selected; }
    void SelectPane(int pane) override { selected = pane; }
    int FindPaneByChannel(int ch) override {
        for (auto& [p, c] : showing)
            if (c == ch) return p;
        return -1;
    }
    int FindFreePane() override {
        for (int p = 0; p < 16; ++p)
            if (!showing.count(p)) return p;
        return -1;
    }
    bool HasPane(int pane) override { return pane >= 0 && pane < pane_count; }
    void CloseVideo(int pane) override {
        showing.erase(pane);
        log.push_back("close " + std::to_string(pane));
    }
    void OpenVideo(int pane, int, int ch) override {
        showing[pane] = ch;
        log.push_back("open " + std::to_string(pane));
    }
    void CloseVideoOfChannel(int ch) override {
        const int p = FindPaneByChannel(ch);
        if (p >= 0) CloseVideo(p);
    }
};

class DevTreeCommandsTest : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        cmds = std::make_unique<DevTreeCommands>(*model, db, mgr);
        cmds->SetPreviewPanes(&panes);
        cmds->work_area = [this] { return area; };
    }
    std::vector<int> Commands(const MenuSpec& m) {
        std::vector<int> out;
        for (auto& e : m.entries) out.push_back(e.command);
        return out;
    }
    std::vector<int> Grey(const MenuSpec& m) {
        std::vector<int> out;
        for (auto& e : m.entries)
            if (e.grey) out.push_back(e.command);
        return out;
    }
    FakePanes panes;
    int area = kWorkPreview;
    std::unique_ptr<DevTreeCommands> cmds;
};

TEST_F(DevTreeCommandsTest, MenusFollowTheItemItsStateAndTheWorkArea) {
    const int dev = Device(1, "cam", 2);
    ASSERT_TRUE(model->BuildTree());
    TreeNode* d = model->FindDevice(dev);
    TreeNode* ch = d->children[0].get();

    EXPECT_EQ(Commands(cmds->ContextMenu(nullptr, 0)), std::vector<int>{kCmdDeviceManager});
    EXPECT_EQ(Commands(cmds->ContextMenu(d, 2)), std::vector<int>{kCmdDeleteDevices});

    const std::vector<int> device_menu{kCmdLogin,           kCmdLogout,     kCmdRemoteParam,
                                       kCmdOpenAllChannels, kCmdCloseVideo, kCmdOpenMain,
                                       kCmdOpenSub,         kCmdTalk,       0,
                                       kCmdDeleteDevices};
    struct {
        int picture, work;
        std::vector<int> grey;
        bool refused = false;
    } cases[] = {
        {kPicDeviceOffline,
         kWorkPreview,
         {kCmdLogout, kCmdRemoteParam, kCmdOpenAllChannels, kCmdCloseVideo, kCmdTalk}},
        // Refused for its user name or password: logged out, tried again later; both the
        // log-in (at once) and the log-out (no more tries) are offered.
        {kPicDeviceOffline,
         kWorkPreview,
         {kCmdRemoteParam, kCmdOpenAllChannels, kCmdCloseVideo, kCmdTalk},
         true},
        {kPicDeviceOnline, kWorkPreview, {kCmdLogin, kCmdRemoteParam}},
        {kPicDeviceLoggingIn,
         kWorkPreview,
         {kCmdLogin, kCmdRemoteParam, kCmdOpenAllChannels, kCmdCloseVideo, kCmdTalk}},
        {kPicDeviceOnline,
         kWorkPlayback,
         {kCmdLogin, kCmdRemoteParam, kCmdOpenAllChannels, kCmdCloseVideo, kCmdOpenMain,
          kCmdOpenSub, kCmdTalk}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture) + "/" + std::to_string(c.work));
        d->picture = c.picture;
        d->refused = c.refused;
        area = c.work;
        MenuSpec m = cmds->ContextMenu(d, 1);
        EXPECT_EQ(Commands(m), device_menu);
        EXPECT_EQ(Grey(m), c.grey);
    }

    area = kWorkMap;
    EXPECT_EQ(Grey(cmds->ContextMenu(model->root(), 1)),
              (std::vector<int>{kCmdOpenMain, kCmdOpenSub, kCmdCloseVideo, kCmdLogoutArea}));

    // Channels: no menu before the device told its stream count, nor outside preview.
    area = kWorkPreview;
    EXPECT_TRUE(cmds->ContextMenu(ch, 1).entries.empty());
    mgr.FindDevice(dev)->Capability.StreamCount = 2;
    mgr.SetChannelStreamType(ch->id, 1);
    MenuSpec m = cmds->ContextMenu(ch, 1);
    EXPECT_EQ(Commands(m), (std::vector<int>{kCmdStreamMain, kCmdStreamSub, 0, kCmdChannelParam}));
    EXPECT_FALSE(m.entries[0].checked);
    EXPECT_TRUE(m.entries[1].checked);
    mgr.FindDevice(dev)->ProtocolType = NET_CU_PROTOCOL_TUTK_P2P;  // P2P: streams only
    EXPECT_EQ(Commands(cmds->ContextMenu(ch, 1)),
              (std::vector<int>{kCmdStreamMain, kCmdStreamSub}));
    mgr.FindDevice(dev)->Capability.StreamCount = 4;
    EXPECT_TRUE(cmds->ContextMenu(ch, 1).entries.empty());
    mgr.FindDevice(dev)->Capability.StreamCount = 2;
    area = kWorkPlayback;
    EXPECT_TRUE(cmds->ContextMenu(ch, 1).entries.empty());

    // Without a grid the video entries stay but are grey with a tip.
    cmds->SetPreviewPanes(nullptr);
    area = kWorkPreview;
    model->SetCurrent(model->root());
    for (auto& e : cmds->ContextMenu(model->root(), 1).entries)
        if (e.command == kCmdOpenMain) {
            EXPECT_TRUE(e.grey && e.tip == kTextNotAvailable);
        }
    EXPECT_EQ(cmds->Run(kCmdOpenMain), CommandResult::NotAvailable);
}

// A talk the manager cannot start (its device is not logged in) is a failure
// with its text, and the entry keeps offering to start one.
TEST_F(DevTreeCommandsTest, ATalkThatDoesNotStartFails) {
    const int dev = Device(1, "cam", 1);
    ASSERT_TRUE(model->BuildTree());
    TreeNode* d = model->FindDevice(dev);
    d->picture = kPicDeviceOnline;
    model->SetCurrent(d);
    EXPECT_EQ(cmds->Run(kCmdTalk), CommandResult::Failed);
    EXPECT_EQ(cmds->failure_text(), kTextTalkFailed);
    EXPECT_EQ(mgr.TalkingDevice(), 0);
    const auto entries = cmds->ContextMenu(d, 1).entries;
    const auto talk = std::find_if(entries.begin(), entries.end(),
                                   [](const MenuEntry& e) { return e.command == kCmdTalk; });
    ASSERT_NE(talk, entries.end());
    EXPECT_EQ(talk->text, 177);
}

// The remote configuration entries open the containers once the program gives
// their openers: live for an online device and a channel of a device, grey
// otherwise; a refused opener (no right) is reported as refused.
TEST_F(DevTreeCommandsTest, ConfigurationEntriesOpenTheContainers) {
    const int dev = Device(1, "cam", 1);
    ASSERT_TRUE(model->BuildTree());
    TreeNode* d = model->FindDevice(dev);
    TreeNode* ch = d->children[0].get();
    mgr.FindDevice(dev)->Capability.StreamCount = 1;
    auto entry = [](const MenuSpec& m, int command) {
        for (const MenuEntry& e : m.entries)
            if (e.command == command) return e;
        return MenuEntry{};
    };
    EXPECT_EQ(entry(cmds->ContextMenu(d, 1), kCmdRemoteParam).tip, kTextNotAvailable);
    model->SetCurrent(d);
    EXPECT_EQ(cmds->Run(kCmdRemoteParam), CommandResult::NotAvailable);

    std::vector<std::string> opened;
    bool allowed = true;
    cmds->open_device_params = [&](int id) {
        opened.push_back("device " + std::to_string(id));
        return allowed;
    };
    cmds->open_channel_params = [&](int id) {
        opened.push_back("channel " + std::to_string(id));
        return allowed;
    };
    struct {
        int picture;
        bool grey;
    } devices[] = {
        {kPicDeviceOnline, false}, {kPicDeviceOffline, true}, {kPicDeviceLoggingIn, true}};
    for (auto& c : devices) {
        SCOPED_TRACE(c.picture);
        d->picture = c.picture;
        const MenuEntry e = entry(cmds->ContextMenu(d, 1), kCmdRemoteParam);
        EXPECT_EQ(e.grey, c.grey);
        EXPECT_EQ(e.tip, 0);
    }
    EXPECT_EQ(cmds->Run(kCmdRemoteParam), CommandResult::Done);
    ch->picture = kPicChannelNoDevice;
    EXPECT_TRUE(entry(cmds->ContextMenu(ch, 1), kCmdChannelParam).grey);
    ch->picture = kPicChannelIdle;
    EXPECT_FALSE(entry(cmds->ContextMenu(ch, 1), kCmdChannelParam).grey);
    model->SetCurrent(ch);
    allowed = false;
    EXPECT_EQ(cmds->Run(kCmdChannelParam), CommandResult::Refused);
    EXPECT_EQ(cmds->Run(kCmdRemoteParam), CommandResult::Ignored);  // not on a channel
    EXPECT_EQ(opened, (std::vector<std::string>{"device " + std::to_string(dev),
                                                "channel " + std::to_string(ch->id)}));
}

TEST_F(DevTreeCommandsTest, DeletionNeedsTheRightAndKeepsRowAndItemWhenRefused) {
    const int a = Device(1, "a", 1);
    const int b = Device(1, "b", 2);
    const int c = Device(1, "c", 1);
    ASSERT_TRUE(model->BuildTree());
    std::vector<TreeNode*> sel{model->FindDevice(a), model->FindDevice(b)->children[1].get()};

    mgr.SetUserRights({});
    EXPECT_EQ(cmds->DeleteSelectedDevices(sel), CommandResult::Refused);
    EXPECT_TRUE(RowExists(a));
    EXPECT_TRUE(RowExists(b));
    EXPECT_NE(model->FindDevice(a), nullptr);
    EXPECT_NE(mgr.FindDevice(a), nullptr);

    mgr.SetUserRights({RightBit(kRightDeviceManage)});
    // A device and another device's channel: both go.
    EXPECT_EQ(cmds->DeleteSelectedDevices(sel), CommandResult::Done);
    EXPECT_FALSE(RowExists(a));
    EXPECT_FALSE(RowExists(b));
    EXPECT_EQ(model->FindDevice(a), nullptr);
    EXPECT_EQ(model->FindDevice(b), nullptr);
    EXPECT_EQ(mgr.FindDevice(b), nullptr);
    // A device and its own channel: deleted once.
    TreeNode* cn = model->FindDevice(c);
    model->SetCurrent(cn);
    EXPECT_EQ(cmds->Run(kCmdDeleteDevices, {cn, cn->children[0].get()}), CommandResult::Done);
    EXPECT_FALSE(RowExists(c));
    EXPECT_EQ(model->current(), nullptr);
    std::vector<ChannelData> left;
    ASSERT_TRUE(db.GetChannelOfDevice(c, left));
    EXPECT_TRUE(left.empty());
}

TEST_F(DevTreeCommandsTest, OpenAllChannelsFillsPanesFromTheSelectedOneAndStops) {
    const int dev = Device(1, "cam", 4);
    ASSERT_TRUE(model->BuildTree());
    model->DeviceOnline(dev);
    panes.selected = 62;
    TreeNode* d = model->FindDevice(dev);
    panes.showing[5] = d->children[1]->id;  // already shown elsewhere: closed there first
    EXPECT_EQ(cmds->DoubleClick(d), CommandResult::Done);
    EXPECT_EQ(panes.log,
              (std::vector<std::string>{"close 62", "open 62", "close 5", "close 63", "open 63"}));
    EXPECT_EQ(panes.showing.size(), 2u);
}

TEST_F(DevTreeCommandsTest, DropAndDoubleClickOnChannels) {
    const int dev = Device(1, "cam", 1);
    ASSERT_TRUE(model->BuildTree());
    TreeNode* ch = model->FindDevice(dev)->children[0].get();
    // A channel of a device that is not online cannot be dropped.
    EXPECT_EQ(cmds->Drop(ch, 0, 3), CommandResult::Ignored);
    model->DeviceOnline(dev);

    int ptz_dev = 0, ptz_ch = 0;
    cmds->set_ptz_channel = [&](int d, int c) { ptz_dev = d, ptz_ch = c; };
    panes.selected = 2;
    EXPECT_EQ(cmds->DoubleClick(ch), CommandResult::Done);
    EXPECT_EQ(panes.showing[2], ch->id);
    EXPECT_EQ(ptz_dev, dev);
    EXPECT_EQ(ptz_ch, ch->id);

    // Onto the pane that shows it already: closed and opened again there.
    panes.log.clear();
    EXPECT_EQ(cmds->Drop(ch, 0, 2), CommandResult::Done);
    EXPECT_EQ(panes.log, (std::vector<std::string>{"close 2", "close 2", "open 2"}));
    EXPECT_EQ(model->current(), ch);

    // A live channel's double click closes it everywhere.
    model->StreamStarted(ch->id);
    EXPECT_EQ(cmds->DoubleClick(ch), CommandResult::Done);
    EXPECT_TRUE(panes.showing.empty());

    // Playback target without a playback manager: not available.
    EXPECT_EQ(cmds->Drop(ch, 1, 0), CommandResult::NotAvailable);
    area = kWorkPlayback;
    EXPECT_EQ(cmds->DoubleClick(ch), CommandResult::Ignored);
}

TEST_F(DevTreeCommandsTest, AreaCommandsStayInTheirArea) {
    const int sub = Area(1, "sub");
    const int deep = Device(sub, "deep", 1);
    ASSERT_TRUE(model->BuildTree());
    model->DeviceOnline(deep);
    TreeNode* ch = model->FindDevice(deep)->children[0].get();
    panes.showing[0] = ch->id;
    // Close video on the root: devices in a sub-area are not entered.
    model->SetCurrent(model->root());
    EXPECT_EQ(cmds->Run(kCmdCloseVideo), CommandResult::Done);
    EXPECT_EQ(panes.showing.size(), 1u);
    // Log out all goes through sub-areas.
    EXPECT_EQ(cmds->Run(kCmdLogoutArea), CommandResult::Done);
    EXPECT_EQ(model->FindDevice(deep)->picture, kPicDeviceOffline);
    EXPECT_EQ(ch->picture, kPicChannelNoDevice);
    // Collapse all, then expand all.
    EXPECT_EQ(cmds->Run(kCmdCollapseAll), CommandResult::Done);
    EXPECT_FALSE(model->FindArea(sub)->expanded);
    EXPECT_EQ(cmds->Run(kCmdExpandAll), CommandResult::Done);
    EXPECT_TRUE(model->FindDevice(deep)->expanded);
}

}  // namespace
