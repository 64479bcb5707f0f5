// The device tree's commands: which context menu a click opens, and what
// each command, a double click and a drop do to the current item. Plain code
// over the tree model, the database, the device manager and the two pane
// owners; the panel only shows the menus and forwards input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/menu_table.h"
#include "dev_tree_model.h"

namespace devtree {

enum : int {
    kCmdRemoteParam = 32870,
    kCmdLogin = 32878,
    kCmdLogout = 32879,
    kCmdExpandAll = 32880,
    kCmdStreamMain = 32886,
    kCmdStreamSub = 32887,
    kCmdOpenAllChannels = 32888,
    kCmdCloseVideo = 32889,
    kCmdOpenMain = 32890,
    kCmdOpenSub = 32891,
    kCmdTalk = 32896,
    kCmdChannelParam = 32917,
    kCmdDeviceManager = 32918,
    kCmdStreamThird = 32924,
    kCmdCollapseAll = 32928,
    kCmdLogoutArea = 32929,
    kCmdDeleteDevices = 32953,
};

// Work areas of the main window.
enum : int { kWorkPreview = 0, kWorkPlayback = 1, kWorkMap = 2 };

// Language text of the tip of an entry whose window is not built yet.
inline constexpr int kTextNotAvailable = 2070;
// Language text of a refusal for lack of rights.
inline constexpr int kTextNoRight = 2071;
// Language text of a two-way talk the library did not start.
inline constexpr int kTextTalkFailed = 3117;
// Language text of a two-way talk without a microphone (the sound device does not open).
inline constexpr int kTextNoMicrophone = 3121;

using base::MenuEntry;
using MenuSpec = base::MenuTable;

// The live-view grid as the commands use it.
class PreviewPanes {
public:
    virtual ~PreviewPanes() = default;
    virtual int SelectedPane() = 0;
    virtual void SelectPane(int pane) = 0;
    // The pane showing the channel with its video open, -1 for none.
    virtual int FindPaneByChannel(int channel_id) = 0;
    // The first pane of the current page without video, -1 for none.
    virtual int FindFreePane() = 0;
    virtual bool HasPane(int pane) = 0;
    virtual void CloseVideo(int pane) = 0;
    virtual void OpenVideo(int pane, int dev_id, int channel_id) = 0;
    // Closes the channel's video in every pane.
    virtual void CloseVideoOfChannel(int channel_id) = 0;
};

class PlaybackWindows {
public:
    virtual ~PlaybackWindows() = default;
    virtual void SelectPane(int wnd) = 0;
    virtual void SetWndChannel(int wnd, int dev_id, int channel_id) = 0;
};

// Failed: the device or the library did not carry the command out
// (DevTreeCommands::failure_text says what).
enum class CommandResult { Done, Ignored, NotAvailable, Refused, Failed };

class DevTreeCommands {
public:
    DevTreeCommands(DevTreeModel& model, CDevDataAgent& db, CDeviceObjMgr& mgr)
        : model_(model), db_(db), mgr_(mgr) {}

    // The windows the commands hand work to; null while they do not exist
    // (their entries are then grey with a tip).
    void SetPreviewPanes(PreviewPanes* panes) { panes_ = panes; }
    void SetPlaybackWindows(PlaybackWindows* wnds) { playback_ = wnds; }
    std::function<int()> work_area = [] { return kWorkPreview; };
    // Opens the device manager dialog (modal); unset: not available.
    std::function<void()> open_device_manager;
    // Open a device's or a channel's parameter container (modal); false when
    // refused (no right: the opener has told why). Unset: not available.
    std::function<bool(int dev_id)> open_device_params;
    std::function<bool(int channel_id)> open_channel_params;
    // Hands a channel to the PTZ panel.
    std::function<void(int dev_id, int channel_id)> set_ptz_channel;

    // The menu of a right click on item (null: empty space) with the given
    // number of selected items.
    MenuSpec ContextMenu(const TreeNode* item, int selected_count) const;

    // Runs a menu command on the current item; delete takes the selection
    // (in tree order).
    CommandResult Run(int command, const std::vector<TreeNode*>& selection = {});
    // A double click on item (it becomes the current item).
    CommandResult DoubleClick(TreeNode* item);
    // A channel item released over preview pane (target 0) or playback
    // window (target 1) number index.
    CommandResult Drop(TreeNode* item, int target, int index);
    // A selection change to item.
    void SelectionChanged(TreeNode* item);
    // The answer of a talk start (the manager's WM_DEVICE_TALK_STARTED): Failed, with
    // its text, when the talk asked for did not start; Done when it runs; Ignored for
    // the answer of a start stopped since.
    CommandResult TalkStarted(uint32_t number, int result);
    // The language text of the last Failed result.
    int failure_text() const { return failure_text_; }

    // The single operations (public for the panel and the tests).
    CommandResult DeleteSelectedDevices(const std::vector<TreeNode*>& selection);
    void OpenAllChannels(TreeNode* device);
    void LogoutArea(TreeNode* area);

private:
    void StreamChoice(int type);
    void CloseDeviceVideo(TreeNode* item);
    void OpenDeviceChannels(TreeNode* item, int type);
    void ForOnlineDevices(TreeNode* item, const std::function<void(TreeNode*)>& fn);
    void Reopen(int pane, int dev_id, int channel_id);

    DevTreeModel& model_;
    CDevDataAgent& db_;
    CDeviceObjMgr& mgr_;
    PreviewPanes* panes_ = nullptr;
    PlaybackWindows* playback_ = nullptr;
    int failure_text_ = 0;
};

}  // namespace devtree
