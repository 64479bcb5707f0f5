// The device tree as plain data: areas, devices and channels from the local
// database, each node with its id and its picture (kind and state). The
// device manager keeps it in step through CDevTreeObserver; the panel feeds
// it the manager's state and stream messages. A view follows it through
// TreeListener. GUI thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"

namespace devtree {

// Item pictures: index into the tree's image list; the kind follows from it.
enum Picture : int {
    kPicArea = 0,
    kPicDeviceOnline = 1,
    kPicDeviceOffline = 2,
    kPicDeviceLoggingIn = 3,
    kPicChannelIdle = 4,
    kPicChannelLive = 5,
    kPicChannelSpare1 = 6,
    kPicChannelSpare2 = 7,
    kPicChannelNoDevice = 12,
};

enum class Kind { Area, Device, Channel, Other };
Kind KindOfPicture(int picture);

struct TreeNode {
    int picture = kPicArea;
    int id = 0;  // AreaID, DevID or ChannelID
    std::string text;
    bool expanded = false;
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;

    Kind kind() const { return KindOfPicture(picture); }
    int row() const;
};

// What a view is told. Removal is told before the node (with its subtree) is
// freed; a reset after the whole tree was replaced.
class TreeListener {
public:
    virtual ~TreeListener() = default;
    virtual void NodeInserted(TreeNode* node) = 0;
    virtual void NodeRemoving(TreeNode* node) = 0;
    virtual void NodeChanged(TreeNode* node) = 0;  // text, picture or expansion
    virtual void TreeReset() = 0;
};

class DevTreeModel : public CDevTreeObserver {
public:
    DevTreeModel(CDevDataAgent& db, CDeviceObjMgr& mgr) : db_(db), mgr_(mgr) {}
    void SetListener(TreeListener* listener) { listener_ = listener; }

    // Replaces the tree with the database's areas, devices and channels and
    // makes the manager's records of each device and channel. False when a
    // read failed (what was built so far stays).
    bool BuildTree();
    TreeNode* root() const { return root_.get(); }

    // Depth-first searches by kind and id; null when there is none.
    TreeNode* FindArea(int area_id) const;
    TreeNode* FindDevice(int dev_id) const;
    TreeNode* FindChannel(int channel_id) const;
    // The device node of a device or channel node, else null.
    static TreeNode* DeviceOf(TreeNode* node);

    // The node the last click, selection, double click or drop was about.
    TreeNode* current() const { return current_; }
    void SetCurrent(TreeNode* node) { current_ = node; }
    // For a current device: its DevID and its first channel's id (0 when it
    // has none); for a channel: its device's DevID and its id. Returns the
    // ChannelID found; 0 with nothing written for other items.
    int GetSelectedDevChannel(int* dev_id, int* channel_id) const;

    // The manager's messages.
    void DeviceOnline(int dev_id);   // 1175
    void DeviceOffline(int dev_id);  // 1176
    void StreamStarted(int channel_id) { SetChannelIcon(channel_id, kPicChannelLive); }
    void StreamStopped(int channel_id) { SetChannelIcon(channel_id, kPicChannelIdle); }

    // The tree commands' picture changes.
    void ShowLoggingIn(int dev_id);
    void ShowLoggedOut(int dev_id);
    void SetExpanded(TreeNode* node, bool expanded, bool recursive);

    // CDevTreeObserver
    void AddAreaItem(const AreaData& area) override;
    void ModifyAreaItem(const AreaData& area) override;
    void DeleteAreaItem(const std::vector<int32_t>& area_ids) override;
    void AddDeviceItem(const DeviceData& device) override;
    void ModifyDeviceItem(const DeviceData& device) override;
    void DeleteDeviceItem(int32_t dev_id) override;
    void AddChannelItem(const ChannelData& channel) override;
    void ModifyChannelItem(const ChannelData& channel) override;
    void DeleteChannelItem(int32_t channel_id) override;
    void SetChannelIcon(int32_t channel_id, int picture) override;
    void RebuildTree() override { BuildTree(); }

private:
    TreeNode* Insert(TreeNode* parent, int picture, int id, const std::string& text);
    void Remove(TreeNode* node);
    void SetPicture(TreeNode* node, int picture);
    void SetText(TreeNode* node, const std::string& text);
    bool AddChildAreas(TreeNode* item, int area_id, int depth);
    bool AddDevicesOfArea(TreeNode* item, int area_id);
    bool AddChannelItems(TreeNode* item, int dev_id);
    TreeNode* Find(Kind kind, int id) const;

    CDevDataAgent& db_;
    CDeviceObjMgr& mgr_;
    TreeListener* listener_ = nullptr;
    std::unique_ptr<TreeNode> root_;
    TreeNode* current_ = nullptr;
};

}  // namespace devtree
