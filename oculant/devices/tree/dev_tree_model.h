// The device tree as an item model: areas, devices and channels from the
// local database, each node with its id and its picture (kind and state). The
// device manager keeps it in step through CDevTreeObserver; the panel feeds
// it the manager's state and stream messages; any tree view shows it. The
// nodes are the only copy of the tree. GUI thread only; no lock.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "tree_roles.h"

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

// A device refused for its user name or password: "X (user name or password refused)".
inline constexpr int kTextLoginRefusedItem = 3128;

enum class Kind { Area, Device, Channel, Other };
Kind KindOfPicture(int picture);

struct TreeNode {
    int picture = kPicArea;
    int id = 0;  // AreaID, DevID or ChannelID
    std::string text;
    bool expanded = false;
    bool refused = false;  // a device whose user name or password was refused: shown so
    TreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;

    Kind kind() const { return KindOfPicture(picture); }
    int row() const;
};

// One column; every item gives its text (display role; a device refused for its user name
// or password says so after its name), its picture number
// (kTreeRolePicture), its id and kind (kTreeRoleId, kTreeRoleKind) and, once
// picture_icon is set, its icon (decoration role).
class DevTreeModel : public QAbstractItemModel, public CDevTreeObserver {
public:
    DevTreeModel(CDevDataAgent& db, CDeviceObjMgr& mgr) : db_(db), mgr_(mgr) {}

    // The icon of a picture number.
    std::function<QIcon(int picture)> picture_icon;
    // A node's expansion changed (also for every expanded node after a build):
    // the view follows it.
    std::function<void(const QModelIndex& index, bool expanded)> expansion_changed;

    QModelIndex IndexOf(const TreeNode* node) const;
    static TreeNode* NodeOf(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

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
    // Shown logged out, its text saying why (text 3128).
    void ShowLoginRefused(int32_t dev_id, bool refused) override;

private:
    TreeNode* Insert(TreeNode* parent, int picture, int id, const std::string& text);
    void Remove(TreeNode* node);
    void SetPicture(TreeNode* node, int picture);
    void SetText(TreeNode* node, const std::string& text);
    bool AddDevice(TreeNode* area, const DeviceData& device);
    bool AddChannelItems(TreeNode* item, int dev_id);
    void TellExpanded(TreeNode* node);
    TreeNode* Find(Kind kind, int id) const;

    CDevDataAgent& db_;
    CDeviceObjMgr& mgr_;
    std::unique_ptr<TreeNode> root_;
    TreeNode* current_ = nullptr;
    bool building_ = false;  // inside BuildTree's reset: no per-node notices
};

}  // namespace devtree
