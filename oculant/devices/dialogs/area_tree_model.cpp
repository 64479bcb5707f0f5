/*
 * Keeps the area tree as one flat vector, items_, in which parents and children refer to each
 * other by position, and hands that position to Qt as the internal id of a model index. Reload
 * reads the database and rebuilds the vector inside a model reset, which makes earlier indexes
 * invalid, so callers remember kind and id and look the item up again with Find. The remaining
 * methods translate between Qt's row and parent questions and positions in items_.
 */
#include "area_tree_model.h"

#include "dev_data_agent.h"

namespace devdlg {

bool AreaTreeModel::Reload() {
    std::vector<AreaTreeNode> tree;
    const bool ok = db_.GetAreaTree(tree);
    // The old items stay until the read is over; a failed read still resets the model, so views
    // drop their old indexes in that case too.
    beginResetModel();
    items_.clear();
    // Areas keep the agent's order (each before its sub-areas); devices go
    // after an area's sub-areas, so children are appended in two passes.
    std::vector<int> area_item;
    auto add = [&](int kind, int id, const std::string& name, int parent) {
        Item item;
        item.kind = kind;
        item.id = id;
        item.name = name;
        item.parent = parent;
        if (parent >= 0) {
            item.row = int(items_[size_t(parent)].children.size());
            item.depth = items_[size_t(parent)].depth + 1;
            // The child's position is the size before push_back below, so this line has to run
            // before the item is appended.
            items_[size_t(parent)].children.push_back(int(items_.size()));
        }
        items_.push_back(std::move(item));
        return int(items_.size()) - 1;
    };
    for (const AreaTreeNode& a : tree)
        area_item.push_back(add(kItemArea, a.area.AreaID, a.area.AreaName,
                                a.parent < 0 ? -1 : area_item[size_t(a.parent)]));
    for (size_t i = 0; i < tree.size(); ++i)
        for (const DeviceData& d : tree[i].devices)
            add(kItemDevice, d.DevID, d.ServerName, area_item[i]);
    endResetModel();
    return ok;
}

QModelIndex AreaTreeModel::Find(int kind, int id) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == kind && items_[i].id == id) return IndexOf(int(i));
    return {};
}

std::vector<AreaTreeModel::Area> AreaTreeModel::Areas() const {
    std::vector<Area> out;
    std::vector<int> stack;
    if (!items_.empty()) stack.push_back(0);
    while (!stack.empty()) {
        const Item& item = items_[size_t(stack.back())];
        stack.pop_back();
        if (item.kind != kItemArea) continue;
        out.push_back({item.name, item.depth, item.id});
        // Children go onto the stack in reverse so that they come off in display order: for
        // sub-areas A and B, B is pushed first and A is popped first.
        for (auto it = item.children.rbegin(); it != item.children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

const AreaTreeModel::Item* AreaTreeModel::ItemOf(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() >= items_.size()) return nullptr;
    return &items_[index.internalId()];
}

QModelIndex AreaTreeModel::IndexOf(int item) const {
    if (item < 0 || size_t(item) >= items_.size()) return {};
    return createIndex(items_[size_t(item)].row, 0, quintptr(item));
}

QModelIndex AreaTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // The invisible Qt root has one row, the root area at position 0.
    if (!parent.isValid()) return row == 0 ? IndexOf(0) : QModelIndex();
    const Item* p = ItemOf(parent);
    if (!p || row >= int(p->children.size())) return {};
    return IndexOf(p->children[size_t(row)]);
}

QModelIndex AreaTreeModel::parent(const QModelIndex& child) const {
    const Item* c = ItemOf(child);
    return c ? IndexOf(c->parent) : QModelIndex();
}

int AreaTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return items_.empty() ? 0 : 1;
    const Item* p = parent.column() == 0 ? ItemOf(parent) : nullptr;
    return p ? int(p->children.size()) : 0;
}

int AreaTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant AreaTreeModel::data(const QModelIndex& index, int role) const {
    const Item* item = ItemOf(index);
    // An invalid index yields an empty value, which KindOf reads as 0, the value of kItemArea, so
    // callers have to test isValid first.
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(item->name);
        case Qt::DecorationRole:
            return kind_icon ? QVariant(kind_icon(item->kind)) : QVariant();
        case kAreaIdRole:
            return item->id;
        case kAreaKindRole:
            return item->kind;
        default:
            return {};
    }
}

Qt::ItemFlags AreaTreeModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace devdlg
