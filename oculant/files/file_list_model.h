// The rows of the file manager's list as an item model: local files, or the
// records or pictures a device search found. Rows are added in batches (one
// insertion per batch), their texts are made only when the view asks for the
// rows it shows, and the row colours follow the row number: adding a row
// costs the same however many there are. Device rows carry a tick box (the
// download queue), a number, and a state column the downloads write.
//
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "NET_CU_API.h"
#include "local_scan.h"

namespace files {

class CFileListModel : public QAbstractTableModel {
public:
    enum class Kind { kLocal, kRecords, kPictures };
    struct Row {
        uint64_t id = 0;  // device rows: the key the downloads name (rising)
        std::variant<LocalFile, _NET_CU_RECORD_ENTRY, _NET_CU_PIC_ENTRY> item;
        std::string target;  // a device row's download path once ticked
        std::string state;   // a device row's state column
        bool checked = false;
    };
    // Column titles (language texts, -1 none) and widths of a kind.
    struct Column {
        int text, width;
    };
    static const std::vector<Column>& Columns(Kind kind);
    // The state column of device rows.
    int StateColumn() const { return kind_ == Kind::kRecords ? 5 : 4; }

    explicit CFileListModel(QObject* parent = nullptr);

    // Empties the list and gives it the columns of `kind`.
    void Reset(Kind kind);
    Kind kind() const { return kind_; }
    void AppendLocal(std::vector<LocalFile>&& files);
    void AppendRecords(const std::vector<_NET_CU_RECORD_ENTRY>& records);
    void AppendPictures(const std::vector<_NET_CU_PIC_ENTRY>& pictures);

    int rows() const { return int(rows_.size()); }
    const Row& row(int r) const { return rows_[size_t(r)]; }
    Row& row(int r) { return rows_[size_t(r)]; }
    // The row of a device row's id, -1 when it went.
    int RowOfId(uint64_t id) const;
    void SetState(int r, std::string text);
    // The text a cell shows.
    std::string Text(int r, int column) const;

    // Ticks: one row, or every row (the header's box). Each changed row is
    // told to on_check, as a click on it would be.
    void SetChecked(int r, bool on);
    void SetAllChecked(bool on);
    int checked() const { return checked_; }
    bool all_checked() const { return !rows_.empty() && checked_ == int(rows_.size()); }
    std::function<void(int row, bool on)> on_check;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    template <class Item>
    void Append(std::vector<Item>&& items);
    bool device() const { return kind_ != Kind::kLocal; }

    Kind kind_ = Kind::kLocal;
    std::deque<Row> rows_;  // grows without moving the rows it holds
    uint64_t next_id_ = 1;
    int checked_ = 0;
};

}  // namespace files
