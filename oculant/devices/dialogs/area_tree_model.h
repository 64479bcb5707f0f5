// The device manager's area tree as an item model: the areas from the root
// down, each with its sub-areas first and then its devices, read from the
// local database in one go (the database is the one copy; Reload reads it
// again after every change). One column; items give their name (display
// role), id (kAreaIdRole), kind (kAreaKindRole) and, once kind_icon is set,
// an icon. GUI thread only.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <string>
#include <vector>

class CDevDataAgent;

namespace devdlg {

// Kinds of the area tree's items.
enum : int { kItemArea = 0, kItemDevice = 1 };
inline constexpr int kAreaIdRole = Qt::UserRole;
inline constexpr int kAreaKindRole = Qt::UserRole + 1;

class AreaTreeModel : public QAbstractItemModel {
public:
    explicit AreaTreeModel(CDevDataAgent& db) : db_(db) {}

    // Reads the tree again (a model reset); false when the database could not
    // be read (the tree is empty then).
    bool Reload();
    // The item of that kind and id; invalid when there is none.
    QModelIndex Find(int kind, int id) const;
    static int KindOf(const QModelIndex& index) { return index.data(kAreaKindRole).toInt(); }
    static int IdOf(const QModelIndex& index) { return index.data(kAreaIdRole).toInt(); }

    struct Area {
        std::string name;
        int depth = 0;
        int id = 0;
    };
    // Every area in display order with its depth below the root.
    std::vector<Area> Areas() const;

    std::function<QIcon(int kind)> kind_icon;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item {
        int kind = kItemArea;
        int id = 0;
        std::string name;
        int parent = -1;  // index into items_; -1 for the root
        int row = 0;      // place among the parent's children
        int depth = 0;
        std::vector<int> children;
    };
    const Item* ItemOf(const QModelIndex& index) const;
    QModelIndex IndexOf(int item) const;

    CDevDataAgent& db_;
    std::vector<Item> items_;  // items_[0] is the root area when there is one
};

}  // namespace devdlg
