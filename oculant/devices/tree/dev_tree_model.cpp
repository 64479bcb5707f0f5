/*
 * Keeps the areas, devices and channels as a tree of owned nodes and presents it through Qt's item
 * model interface. BuildTree replaces the whole tree inside a model reset; later changes come in
 * one by one, find their node by kind and id, and announce the insert, removal or data change to
 * the view. A node's kind is worked out from its picture, so a picture change also decides which
 * searches find the node. Expansion is stored in the nodes and pushed to the view through
 * expansion_changed, which works only on nodes that already have children, so children go in
 * first.
 */
#include "dev_tree_model.h"

#include <functional>

#include "language.h"

namespace devtree {
namespace {

// Walks depth first, a node before its children, and stops the whole walk as soon as fn returns
// true. A null node counts as not found, so an empty tree can be searched without a check.
bool Visit(TreeNode* node, const std::function<bool(TreeNode*)>& fn) {
    if (!node) return false;
    if (fn(node)) return true;
    for (auto& child : node->children)
        if (Visit(child.get(), fn)) return true;
    return false;
}

}  // namespace

// The kind is not stored anywhere else. Numbers outside the list, such as 8 to 11, give Other,
// which FindArea, FindDevice and FindChannel never match.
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

// Counts the position anew on each call, so removing a sibling needs no renumbering. The root has
// no parent and is row 0.
int TreeNode::row() const {
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this) return int(i);
    return 0;
}

QModelIndex DevTreeModel::IndexOf(const TreeNode* node) const {
    // The index carries the node's address, which NodeOf casts back; such an index must not be
    // used once the node is removed.
    return node ? createIndex(node->row(), 0, const_cast<TreeNode*>(node)) : QModelIndex();
}

TreeNode* DevTreeModel::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex DevTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // The root is the single top-level item, so an invalid parent has a child at row 0 and nowhere
    // else.
    if (!parent.isValid()) return row == 0 && root_ ? IndexOf(root_.get()) : QModelIndex();
    const TreeNode* p = NodeOf(parent);
    if (!p || row >= int(p->children.size())) return {};
    return IndexOf(p->children[size_t(row)].get());
}

QModelIndex DevTreeModel::parent(const QModelIndex& child) const {
    const TreeNode* n = NodeOf(child);
    // The root's parent is null, and IndexOf turns that into the invalid index by which Qt means
    // the top level.
    return n ? IndexOf(n->parent) : QModelIndex();
}

int DevTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return root_ ? 1 : 0;
    const TreeNode* p = parent.column() == 0 ? NodeOf(parent) : nullptr;
    return p ? int(p->children.size()) : 0;
}

int DevTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DevTreeModel::data(const QModelIndex& index, int role) const {
    const TreeNode* n = NodeOf(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
            // The refusal text is put together here while n->text keeps the bare name, so clearing
            // the flag brings the plain name back.
            return QString::fromStdString(
                n->refused ? FilledText(kTextLoginRefusedItem, {{'X', n->text}}) : n->text);
        case Qt::DecorationRole:
            return picture_icon ? QVariant(picture_icon(n->picture)) : QVariant();
        case kTreeRolePicture:
            return n->picture;
        case kTreeRoleId:
            return n->id;
        case kTreeRoleKind: {
            const Kind kind = n->kind();
            // A node of kind Other is reported as a channel.
            return int(kind == Kind::Area     ? kTreeArea
                       : kind == Kind::Device ? kTreeDevice
                                              : kTreeChannel);
        }
        default:
            return {};
    }
}

Qt::ItemFlags DevTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Appends the new node as the last child; parent must not be null. The returned pointer stays good
// while the list grows, because the list holds owning pointers and the nodes themselves do not
// move.
TreeNode* DevTreeModel::Insert(TreeNode* parent, int picture, int id, const std::string& text) {
    auto node = std::make_unique<TreeNode>();
    node->picture = picture;
    node->id = id;
    node->text = text;
    node->parent = parent;
    TreeNode* raw = node.get();
    const int row = int(parent->children.size());
    // Qt must hear of the rows before the list changes: with three children the new row is 3, and
    // it is counted before the push. During a build the surrounding reset covers the change, so no
    // row notices are sent.
    if (!building_) beginInsertRows(IndexOf(parent), row, row);
    parent->children.push_back(std::move(node));
    if (!building_) endInsertRows();
    return raw;
}

// Takes out a node with its whole subtree. The root has no parent and is left in place; only
// BuildTree replaces it.
void DevTreeModel::Remove(TreeNode* node) {
    if (!node || !node->parent) return;
    // The current item may lie anywhere below the removed node, so the subtree is searched;
    // otherwise current_ would point to a destroyed node.
    if (current_ && Visit(node, [&](TreeNode* n) { return n == current_; })) current_ = nullptr;
    const int row = node->row();
    beginRemoveRows(IndexOf(node->parent), row, row);
    auto& siblings = node->parent->children;
    // This destroys the node and everything below it, so node must not be used from here on.
    siblings.erase(siblings.begin() + row);
    endRemoveRows();
}

// Accepts null, so callers can pass a search result straight in. The kind role is announced too
// because the kind follows from the picture.
void DevTreeModel::SetPicture(TreeNode* node, int picture) {
    if (!node || node->picture == picture) return;
    node->picture = picture;
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i, {Qt::DecorationRole, kTreeRolePicture, kTreeRoleKind});
}

void DevTreeModel::SetText(TreeNode* node, const std::string& text) {
    if (!node) return;
    node->text = text;
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

// A node without children keeps its flag unchanged, so callers add the children first. The flag is
// set before the callback runs, and the recursion goes on below nodes that already have the wanted
// state.
void DevTreeModel::SetExpanded(TreeNode* node, bool expanded, bool recursive) {
    if (!node) return;
    if (!node->children.empty() && node->expanded != expanded) {
        node->expanded = expanded;
        if (!building_ && expansion_changed) expansion_changed(IndexOf(node), expanded);
    }
    if (recursive)
        for (auto& child : node->children) SetExpanded(child.get(), expanded, true);
}

// Reports the expanded nodes, parents before children; collapsed ones need no word because a view
// starts collapsed after a reset.
void DevTreeModel::TellExpanded(TreeNode* node) {
    if (!expansion_changed) return;
    if (node->expanded) expansion_changed(IndexOf(node), true);
    for (auto& child : node->children) TellExpanded(child.get());
}

bool DevTreeModel::BuildTree() {
    beginResetModel();
    building_ = true;
    // Cleared together with the nodes, since the old current item dies with the old root.
    current_ = nullptr;
    root_.reset();
    std::vector<AreaTreeNode> areas;
    // An empty area list counts as a failed read and leaves the tree empty.
    bool ok = db_.GetAreaTree(areas) && !areas.empty();
    if (ok) {
        // Sub-areas first, in the agent's order, then each area's devices.
        std::vector<TreeNode*> nodes;
        // nodes runs parallel to areas, and a.parent is a position in that list, not an AreaID.
        // With parents -1, 0, 0, 1 the fourth area goes below nodes[1], so a parent must come
        // before its sub-areas.
        for (const AreaTreeNode& a : areas) {
            if (a.parent < 0) {
                root_ = std::make_unique<TreeNode>();
                root_->id = a.area.AreaID;
                root_->text = a.area.AreaName;
                nodes.push_back(root_.get());
            } else {
                nodes.push_back(
                    Insert(nodes[size_t(a.parent)], kPicArea, a.area.AreaID, a.area.AreaName));
            }
        }
        for (size_t i = 0; i < areas.size(); ++i) {
            // AddDevice stands left of the && so that it still runs after an earlier failure; the
            // other way round, one failed read would skip the remaining devices.
            for (const DeviceData& d : areas[i].devices) ok = AddDevice(nodes[i], d) && ok;
            SetExpanded(nodes[i], true, false);
        }
    }
    building_ = false;
    endResetModel();
    // Told after the reset has ended, because the view forgets its expansion at a reset and can
    // use the new indexes only then.
    if (root_) TellExpanded(root_.get());
    return ok;
}

// A device the manager already knows keeps its record, which is how a refusal survives a rebuild.
// When the channels cannot be read the device node stays and the result is false.
bool DevTreeModel::AddDevice(TreeNode* area, const DeviceData& d) {
    TreeNode* node = Insert(area, kPicDeviceOffline, d.DevID, d.ServerName);
    if (const _SERVER_INFO__* rec = mgr_.FindDevice(d.DevID))
        node->refused = rec->LoginRefusals != 0;  // a rebuild keeps saying it
    else
        mgr_.AddDevice(d);
    return AddChannelItems(node, d.DevID);
}

// A failed read returns before any node is added. Manager records are made just for channels it
// does not know yet, and the expansion comes last because a childless node would ignore it.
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

// Compares the kind as well as the id, so area 5 and device 5 are told apart. The first match in
// tree order wins.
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

// A return of 0 does not mean that nothing was written: a device without channels writes its DevID
// and channel 0 and also returns 0. Callers who need the difference must set dev_id beforehand.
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
    // Channels without a device become idle; one with another picture, such as live, keeps it.
    for (auto& ch : dev->children)
        if (ch->picture == kPicChannelNoDevice) SetPicture(ch.get(), kPicChannelIdle);
}

void DevTreeModel::DeviceOffline(int dev_id) {
    TreeNode* dev = FindDevice(dev_id);
    if (!dev) return;
    // A lost device gets the logging-in picture; the offline picture is set by ShowLoggedOut.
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

// A refusal also shows the device logged out, even when the flag is already set. Clearing the flag
// changes the text alone and leaves the picture to the log-in messages.
void DevTreeModel::ShowLoginRefused(int32_t dev_id, bool refused) {
    TreeNode* dev = FindDevice(dev_id);
    if (!dev) return;
    if (refused) ShowLoggedOut(dev_id);
    if (dev->refused == refused) return;
    dev->refused = refused;
    const QModelIndex i = IndexOf(dev);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

void DevTreeModel::AddAreaItem(const AreaData& area) {
    TreeNode* parent = FindArea(area.ParentAreaID);
    // An area whose parent is not in the tree is not shown.
    if (!parent) return;
    Insert(parent, kPicArea, area.AreaID, area.AreaName);
    SetExpanded(parent, true, false);
}

void DevTreeModel::ModifyAreaItem(const AreaData& area) {
    SetText(FindArea(area.AreaID), area.AreaName);
}

void DevTreeModel::DeleteAreaItem(const std::vector<int32_t>& area_ids) {
    // Just the first id is looked up, and Remove takes along everything below that node.
    if (!area_ids.empty()) Remove(FindArea(area_ids.front()));
}

// Unlike AddDevice this makes no manager record for the device itself, though AddChannelItems
// still does for its unknown channels. If the channels cannot be read, the device is shown without
// them.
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
    // A stream picture counts only while the device is online. A stream stop that arrives after
    // the device went offline asks for picture 4 and gets 12, so a late message cannot make the
    // channel look usable.
    if (!dev || dev->picture != kPicDeviceOnline) picture = kPicChannelNoDevice;
    SetPicture(ch, picture);
}

}  // namespace devtree
