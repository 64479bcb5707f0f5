// The device manager's found list as an item model: the LAN search's replies
// with a tick each, columns by search kind (ONVIF's five, else eight; column 0
// is the tick), and the sort proxy that orders them as dotted numbers. The
// model holds the one copy of the replies; the view shows them through the
// proxy. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "found_texts.h"

namespace devdlg {

// The found list's order: each text read as a dotted quad (pieces split at
// the first three dots, leading digits of each, 0 without; a text with fewer
// dots repeats its last piece), compared as unsigned 32-bit numbers.
int CompareDottedNumbers(const std::string& a, const std::string& b);

class FoundListModel : public QAbstractTableModel {
public:
    // The column texts of a reply for a search kind (column 0, the tick, is "").
    static std::vector<std::string> ColumnTexts(const FoundDevice& found, int kind);

    // New columns for a search kind; the replies go.
    void SetKind(int kind);
    int kind() const { return kind_; }
    // Widths of the kind's columns in pixels.
    std::vector<int> ColumnWidths() const;
    void Clear();
    void Append(std::vector<FoundDevice> found);
    const std::vector<FoundDevice>& rows() const { return rows_; }
    bool IsTicked(int row) const;
    void SetTicked(int row, bool ticked);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Language texts of the headings; a column's first click sorts it ascending.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Column {
        int text;  // language text of the heading, 0 for none
        int width;
    };
    const std::vector<Column>& Columns() const;

    int kind_ = 0;
    std::vector<FoundDevice> rows_;
    std::vector<bool> ticked_;  // one per row
};

// Orders the found list by CompareDottedNumbers of the sort column's texts;
// rows that compare equal keep the order they came in.
class FoundSortProxy : public QSortFilterProxyModel {
public:
    FoundSortProxy() { setDynamicSortFilter(true); }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace devdlg
