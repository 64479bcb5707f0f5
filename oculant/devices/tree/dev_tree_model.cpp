#include "dev_tree_model.h"

#include <algorithm>
#include <functional>

namespace devtree {
namespace {

// Stored areas may form a loop (an older file); deeper than this is one.
constexpr int kMaxAreaDepth = 64;

bool Visit(TreeNode* node, const std::function<bool(TreeNode*)>& fn) {
    if (!node) return false;
    if (fn(node)) return true;
    for (auto& child : node->children)
        if (Visit(child.get(), fn)) return true;
    return false;
}

}  // namespace

Kind KindOfPicture(int picture) {
    switch (picture) {
        case kPicArea:
            return Kind::Area;
        case kPicDeviceOnline:
        case kPicDeviceOffline:
        case kPicDeviceLoggingIn:
            return Kind::Device;
        case kPicChannelIdle:
        case kPicChannelLive:
        case kPicChannelSpare1:
        case kPicChannelSpare2:
        case kPicChannelNoDevice:
            return Kind::Channel;
        default:
            return Kind::Other;
    }
}

int TreeNode::row() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this) return int(i);
    return 0;
}

TreeNode* DevTreeModel::Insert(TreeNode* parent, int picture, int id, const std::string& text) {
    auto node = std::make_unique<TreeNode>();
    node->picture = picture;
    node->id = id;
    node->text = text;
    node->parent = parent;
    TreeNode* raw = node.get();
    parent->children.push_back(std::move(node));
    if (listener_) listener_->NodeInserted(raw);
    return raw;
}

void DevTreeModel::Remove(TreeNode* node) {
    if (!node || !node->parent) return;
    if (current_ && Visit(node, [&](TreeNode* n) { return n == current_; })) current_ = nullptr;
    if (listener_) listener_->NodeRemoving(node);
    auto& siblings = node->parent->children;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(),
                       [&](const std::unique_ptr<TreeNode>& n) { return n.get() == node; }),
        siblings.end());
}

void DevTreeModel::SetPicture(TreeNode* node, int picture) {
    if (!node || node->picture == picture) return;
    node->picture = picture;
    if (listener_) listener_->NodeChanged(node);
}

void DevTreeModel::SetText(TreeNode* node, const std::string& text) {
    if (!node) return;
    node->text = text;
    if (listener_) listener_->NodeChanged(node);
}

void DevTreeModel::SetExpanded(TreeNode* node, bool expanded, bool recursive) {
    if (!node) return;
    if (!node->children.empty() && node->expanded != expanded) {
        node->expanded = expanded;
        if (listener_) listener_->NodeChanged(node);
    }
    if (recursive)
        for (auto& child : node->children) SetExpanded(child.get(), expanded, true);
}

bool DevTreeModel::BuildTree() {
    current_ = nullptr;
    root_.reset();
    if (listener_) listener_->TreeReset();
    AreaData root;
    if (!db_.GetRootAreaData(root)) return false;
    root_ = std::make_unique<TreeNode>();
    root_->id = root.AreaID;
    root_->text = root.AreaName;
    if (listener_) listener_->NodeInserted(root_.get());
    bool ok = AddChildAreas(root_.get(), root.AreaID, 0);
    ok = AddDevicesOfArea(root_.get(), root.AreaID) && ok;
    SetExpanded(root_.get(), true, false);
    return ok;
}

bool DevTreeModel::AddChildAreas(TreeNode* item, int area_id, int depth) {
    if (depth > kMaxAreaDepth) return false;
    std::vector<AreaData> areas;
    if (!db_.GetChildArea(area_id, areas)) return false;
    bool ok = true;
    for (const AreaData& a : areas) {
        if (a.AreaID == area_id) continue;
        TreeNode* node = Insert(item, kPicArea, a.AreaID, a.AreaName);
        ok = AddChildAreas(node, a.AreaID, depth + 1) && ok;
        ok = AddDevicesOfArea(node, a.AreaID) && ok;
        SetExpanded(node, true, false);
    }
    return ok;
}

bool DevTreeModel::AddDevicesOfArea(TreeNode* item, int area_id) {
    std::vector<DeviceData> devices;
    if (!db_.GetDeviceOfArea(area_id, devices)) return false;
    bool ok = true;
    for (const DeviceData& d : devices) {
        TreeNode* node = Insert(item, kPicDeviceOffline, d.DevID, d.ServerName);
        if (!mgr_.FindDevice(d.DevID)) mgr_.AddDevice(d);
        ok = AddChannelItems(node, d.DevID) && ok;
    }
    return ok;
}

bool DevTreeModel::AddChannelItems(TreeNode* item, int dev_id) {
    std::vector<ChannelData> channels;
    if (!db_.GetChannelOfDevice(dev_id, channels)) return false;
    for (const ChannelData& c : channels) {
        Insert(item, kPicChannelNoDevice, c.ChannelID, c.ChName);
        if (!mgr_.FindChannel(c.ChannelID)) mgr_.NewChannel(c);
    }
    SetExpanded(item, true, false);
    return true;
}

TreeNode* DevTreeModel::Find(Kind kind, int id) const {
    TreeNode* found = nullptr;
    Visit(root_.get(), [&](TreeNode* n) {
        if (n->kind() == kind && n->id == id) found = n;
        return found != nullptr;
    });
    return found;
}

TreeNode* DevTreeModel::FindArea(int area_id) const { return Find(Kind::Area, area_id); }
TreeNode* DevTreeModel::FindDevice(int dev_id) const { return Find(Kind::Device, dev_id); }
TreeNode* DevTreeModel::FindChannel(int channel_id) const {
    return Find(Kind::Channel, channel_id);
}

TreeNode* DevTreeModel::DeviceOf(TreeNode* node) {
    if (!node) return nullptr;
    if (node->kind() == Kind::Device) return node;
    if (node->kind() == Kind::Channel && node->parent && node->parent->kind() == Kind::Device)
        return node->parent;
    return nullptr;
}

int DevTreeModel::GetSelectedDevChannel(int* dev_id, int* channel_id) const {
    if (!current_) return 0;
    if (current_->kind() == Kind::Device) {
        const int ch = current_->children.empty() ? 0 : current_->children.front()->id;
        *dev_id = current_->id;
        *channel_id = ch;
        return ch;
    }
    TreeNode* dev = DeviceOf(current_);
    if (current_->kind() == Kind::Channel && dev) {
        *dev_id = dev->id;
        *channel_id = current_->id;
        return current_->id;
    }
    return 0;
}

void DevTreeModel::DeviceOnline(int dev_id) {
    TreeNode* dev = FindDevice(dev_id);
    if (!dev) return;
    SetPicture(dev, kPicDeviceOnline);
    SetExpanded(dev, true, false);
    for (auto& ch : dev->children)
        if (ch->picture == kPicChannelNoDevice) SetPicture(ch.get(), kPicChannelIdle);
}

void DevTreeModel::DeviceOffline(int dev_id) {
    TreeNode* dev = FindDevice(dev_id);
    if (!dev) return;
    SetPicture(dev, kPicDeviceLoggingIn);
    for (auto& ch : dev->children) SetPicture(ch.get(), kPicChannelNoDevice);
}

void DevTreeModel::ShowLoggingIn(int dev_id) {
    SetPicture(FindDevice(dev_id), kPicDeviceLoggingIn);
}

void DevTreeModel::ShowLoggedOut(int dev_id) {
    TreeNode* dev = FindDevice(dev_id);
    if (!dev) return;
    for (auto& ch : dev->children) SetPicture(ch.get(), kPicChannelNoDevice);
    SetPicture(dev, kPicDeviceOffline);
}

void DevTreeModel::AddAreaItem(const AreaData& area) {
    TreeNode* parent = FindArea(area.ParentAreaID);
    if (!parent) return;
    Insert(parent, kPicArea, area.AreaID, area.AreaName);
    SetExpanded(parent, true, false);
}

void DevTreeModel::ModifyAreaItem(const AreaData& area) {
    SetText(FindArea(area.AreaID), area.AreaName);
}

void DevTreeModel::DeleteAreaItem(const std::vector<int32_t>& area_ids) {
    if (!area_ids.empty()) Remove(FindArea(area_ids.front()));
}

void DevTreeModel::AddDeviceItem(const DeviceData& device) {
    TreeNode* area = FindArea(device.AreaID);
    if (!area) return;
    TreeNode* node = Insert(area, kPicDeviceOffline, device.DevID, device.ServerName);
    AddChannelItems(node, device.DevID);
    SetExpanded(area, true, false);
}

void DevTreeModel::ModifyDeviceItem(const DeviceData& device) {
    SetText(FindDevice(device.DevID), device.ServerName);
}

void DevTreeModel::DeleteDeviceItem(int32_t dev_id) { Remove(FindDevice(dev_id)); }

void DevTreeModel::AddChannelItem(const ChannelData& channel) {
    TreeNode* dev = FindDevice(channel.DevID);
    if (!dev) return;
    Insert(dev, kPicChannelNoDevice, channel.ChannelID, channel.ChName);
    SetExpanded(dev, true, false);
}

void DevTreeModel::ModifyChannelItem(const ChannelData& channel) {
    SetText(FindChannel(channel.ChannelID), channel.ChName);
}

void DevTreeModel::DeleteChannelItem(int32_t channel_id) { Remove(FindChannel(channel_id)); }

void DevTreeModel::SetChannelIcon(int32_t channel_id, int picture) {
    TreeNode* ch = FindChannel(channel_id);
    if (!ch) return;
    TreeNode* dev = DeviceOf(ch);
    if (!dev || dev->picture != kPicDeviceOnline) picture = kPicChannelNoDevice;
    SetPicture(ch, picture);
}

}  // namespace devtree
