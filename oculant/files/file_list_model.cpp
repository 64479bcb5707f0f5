/*
 * Holds the rows of the list and answers the view's questions about them. The Append calls turn a
 * batch of items into rows inside one insertion, and the view then calls data(), which makes each
 * cell's text through Text() from the item the row holds. A click on a tick box comes in through
 * setData() and SetChecked(), which keeps the count of ticked rows, repaints the header's box when
 * needed and tells on_check. Text(), StateColumn() and Columns() must agree on what each column
 * number means for each kind.
 */
#include "file_list_model.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <algorithm>
#include <ctime>

#include "check_list_ctrl.h"
#include "language.h"
#include "shell_util.h"

namespace files {
namespace {

// Language text numbers for the titles that Columns() gives and headerData() looks up.
enum : int {
    kTextFileName = 2900,
    kTextCreated = 2901,
    kTextPictureTime = 2902,
    kTextPath = 2903,
};

// Local time, not UTC. The text takes 19 characters and the closing zero, well inside the 32
// bytes; a time that cannot be converted gives an empty cell.
std::string DateTimeText(time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return "";
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// Alternating rows: (160, 160, 160) odd, (180, 180, 180) even; black text. Made
// once: the view asks for them for every cell it paints.
const QVariant& OddRow() {
    static const QVariant v = QBrush(QColor(160, 160, 160));
    return v;
}
const QVariant& EvenRow() {
    static const QVariant v = QBrush(QColor(180, 180, 180));
    return v;
}
const QVariant& Ink() {
    static const QVariant v = QBrush(Qt::black);
    return v;
}

}  // namespace

// The position in these lists is the column number that Text() switches on. Records have six
// columns with the state at 5, pictures five with the state at 4, as StateColumn() says; a column
// added or moved here must be changed there too.
const std::vector<CFileListModel::Column>& CFileListModel::Columns(Kind kind) {
    static const std::vector<Column> local = {
        {kTextFileName, 250}, {189, 80}, {kTextCreated, 150}, {kTextPath, 300}};
    static const std::vector<Column> records = {{-1, 28},   {165, 50}, {166, 150},
                                                {167, 150}, {189, 80}, {168, 163}};
    static const std::vector<Column> pictures = {
        {-1, 28}, {165, 50}, {kTextPictureTime, 150}, {189, 80}, {168, 310}};
    return kind == Kind::kLocal ? local : kind == Kind::kRecords ? records : pictures;
}

CFileListModel::CFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

// next_id_ is left alone, so an id is not given twice in the life of the model: a late download
// report for a row cleared here finds no row instead of a wrong one. on_check is not told about
// the ticks that go.
void CFileListModel::Reset(Kind kind) {
    beginResetModel();
    kind_ = kind;
    rows_.clear();
    rows_.shrink_to_fit();
    checked_ = 0;
    endResetModel();
    // columnCount() already counts the columns of the new kind, since kind_ was set above.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Shared by the three kinds of rows. The items are moved into rows between the begin and end
// calls, as Qt requires of a model that grows.
template <class Item>
void CFileListModel::Append(std::vector<Item>&& items) {
    // An empty batch would announce a last row before the first one, which Qt does not allow.
    if (items.empty()) return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    for (Item& item : items) {
        Row r;
        // Rows are only added at the end and ids only rise, so rows_ stays sorted by id; RowOfId()
        // depends on it.
        r.id = next_id_++;
        r.item = std::move(item);
        rows_.push_back(std::move(r));
    }
    endInsertRows();
    // A header box that showed "all ticked" no longer does.
    if (device() && checked_ == first && first > 0) emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void CFileListModel::AppendLocal(std::vector<LocalFile>&& files) { Append(std::move(files)); }

// Append() takes its batch by move, so the caller's rows are copied first and stay as they were.
void CFileListModel::AppendRecords(const std::vector<_NET_CU_RECORD_ENTRY>& records) {
    Append(std::vector<_NET_CU_RECORD_ENTRY>(records));
}

void CFileListModel::AppendPictures(const std::vector<_NET_CU_PIC_ENTRY>& pictures) {
    Append(std::vector<_NET_CU_PIC_ENTRY>(pictures));
}

// Binary search over the rising ids. If five rows were listed before a Reset, the next first row
// has id 6: asking for 6 gives row 0, and asking for 3 stops at the same row, sees another id and
// gives -1.
int CFileListModel::RowOfId(uint64_t id) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                               [](const Row& r, uint64_t v) { return r.id < v; });
    return it != rows_.end() && it->id == id ? int(it - rows_.begin()) : -1;
}

// Does nothing for local files, which have no state column, or for a row out of range. Only the
// one cell is repainted.
void CFileListModel::SetState(int r, std::string text) {
    if (r < 0 || r >= rows() || !device()) return;
    rows_[size_t(r)].state = std::move(text);
    const QModelIndex at = index(r, StateColumn());
    emit dataChanged(at, at, {Qt::DisplayRole});
}

std::string CFileListModel::Text(int r, int column) const {
    if (r < 0 || r >= rows()) return "";
    const Row& row = rows_[size_t(r)];
    if (const auto* f = std::get_if<LocalFile>(&row.item)) {
        switch (column) {
            case 0:
                return f->name;
            case 1:
                return FormatSizeText(int32_t(f->size & 0xFFFFFFFF));
            case 2:
                return DateTimeText(f->created);
            case 3:
                return f->path;
            default:
                return "";
        }
    }
    // The number comes from the row's place, not from its id, so it starts at 1 again after each
    // Reset.
    if (column == 1) return std::to_string(r + 1);
    if (column == StateColumn()) return row.state;
    if (const auto* e = std::get_if<_NET_CU_RECORD_ENTRY>(&row.item)) {
        switch (column) {
            case 2:
                return DateTimeText(e->BeginTime);
            case 3:
                return DateTimeText(e->EndTime);
            case 4:
                return FormatSizeText(int32_t(e->Size));
            default:
                return "";
        }
    }
    const auto& p = std::get<_NET_CU_PIC_ENTRY>(row.item);
    switch (column) {
        case 2:
            return DateTimeText(p.Time);
        case 3:
            return FormatSizeText(int32_t(p.Size));
        default:
            return "";
    }
}

// Returns early when nothing changes, so on_check hears of real changes only and checked_ cannot
// drift from the rows.
void CFileListModel::SetChecked(int r, bool on) {
    if (r < 0 || r >= rows() || !device() || rows_[size_t(r)].checked == on) return;
    // The header's box shows only "all" or "not all". With 4 of 5 rows ticked, ticking the last
    // repaints it; going from 2 to 3 does not.
    const bool all_before = all_checked();
    rows_[size_t(r)].checked = on;
    checked_ += on ? 1 : -1;
    const QModelIndex at = index(r, 0);
    emit dataChanged(at, at, {Qt::CheckStateRole});
    if (all_before != all_checked()) emit headerDataChanged(Qt::Horizontal, 0, 0);
    // Called last, when the row and the count already have their new values, since the callback
    // may read the model.
    if (on_check) on_check(r, on);
}

// Every row is set before the first on_check call, and the view gets one change for the whole
// column instead of one per row. With 2 of 5 rows ticked, ticking all tells on_check about the
// other 3.
void CFileListModel::SetAllChecked(bool on) {
    if (!device() || rows_.empty()) return;
    std::vector<int> changed;
    for (int r = 0; r < rows(); ++r)
        if (rows_[size_t(r)].checked != on) {
            rows_[size_t(r)].checked = on;
            changed.push_back(r);
        }
    checked_ = on ? rows() : 0;
    emit dataChanged(index(0, 0), index(rows() - 1, 0), {Qt::CheckStateRole});
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    if (on_check)
        for (int r : changed) on_check(r, on);
}

// A table has no child rows, so a valid parent has none; columnCount() does the same.
int CFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Columns(kind_).size());
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows()) return {};
    const int r = index.row(), c = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(Text(r, c));
        case Qt::CheckStateRole:
            if (device() && c == 0) return rows_[size_t(r)].checked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole:
            // Row index 0 counts as even.
            return r % 2 ? OddRow() : EvenRow();
        case Qt::ForegroundRole:
            return Ink();
        case Qt::TextAlignmentRole:
            return int(device() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        default:
            return {};
    }
}

// The way in for a click on a tick box. It goes through SetChecked() so that the count, the header
// and on_check follow.
bool CFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0 || !device())
        return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the view would show the box but not let a click change it.
    if (device() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    const auto& cols = Columns(kind_);
    if (section < 0 || section >= int(cols.size())) return {};
    if (role == Qt::DisplayRole)
        return cols[size_t(section)].text < 0
                   ? QString()
                   : QString::fromStdString(GetXmlString(cols[size_t(section)].text));
    if (role == Qt::DecorationRole && section == 0 && device()) {
        // Made at the first call and shared afterwards, as headers are painted often.
        static const QIcon off = CheckBoxIcon(false), on = CheckBoxIcon(true);
        return all_checked() ? on : off;
    }
    return {};
}

}  // namespace files
