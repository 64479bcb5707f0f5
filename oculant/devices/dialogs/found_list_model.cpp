/*
 * Holds search replies as table rows with a tick each, and sorts them by numeric value. Append and
 * the two clearing methods change the rows inside Qt's begin and end calls, so attached views and
 * the proxy stay in step. The search kind picks the column set, and data and headerData both
 * depend on it. FoundSortProxy compares the display texts that data returns, whichever column is
 * sorted.
 */
#include "found_list_model.h"

#include "NET_CU_API.h"
#include "language.h"
#include "type_texts.h"

namespace devdlg {
namespace {

// Leading decimal digits of a piece (0 without any); no cut above 255.
uint32_t PieceValue(const std::string& piece) {
    uint32_t v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

uint32_t DottedValue(const std::string& text) {
    uint32_t pieces[4];
    size_t start = 0;
    int n = 0;
    for (; n < 3; ++n) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos) break;
        pieces[n] = PieceValue(text.substr(start, dot - start));
        start = dot + 1;
    }
    // The rest after the last dot found serves for every remaining piece.
    const uint32_t rest = PieceValue(text.substr(start));
    for (; n < 4; ++n) pieces[n] = rest;
    return pieces[0] << 24 | pieces[1] << 16 | pieces[2] << 8 | pieces[3];
}

}  // namespace

// Compares instead of subtracting, since an unsigned difference would wrap and lose its sign.
int CompareDottedNumbers(const std::string& a, const std::string& b) {
    const uint32_t x = DottedValue(a), y = DottedValue(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The number of texts must match Columns() for the same kind: five for kind 1, eight otherwise. An
// ONVIF reply listed under another kind still returns eight, with the last four blank, so its
// cells stay aligned with the headings.
std::vector<std::string> FoundListModel::ColumnTexts(const FoundDevice& f, int kind) {
    const std::string type = GetDevTypeString(f.dev_type);
    const std::string port = std::to_string(f.port);
    if (kind == 1) return {"", f.name, type, f.address, port};
    if (f.protocol == NET_CU_SEARCH_SOURCE_ONVIF)
        return {"", f.name, type, f.address, "", "", "", ""};
    return {"", f.name, type, f.address, f.mac, port, f.text1, f.text2};
}

// The order here is the order of the texts in ColumnTexts; change both together. The lists are
// static, so the returned reference stays valid.
const std::vector<FoundListModel::Column>& FoundListModel::Columns() const {
    static const std::vector<Column> onvif = {
        {0, 28}, {537, 120}, {630, 70}, {555, 110}, {558, 80}};
    static const std::vector<Column> others = {{0, 28},    {537, 100}, {630, 70}, {555, 110},
                                               {631, 120}, {558, 70},  {632, 70}, {818, 100}};
    return kind_ == 1 ? onvif : others;
}

std::vector<int> FoundListModel::ColumnWidths() const {
    std::vector<int> out;
    for (const Column& c : Columns()) out.push_back(c.width);
    return out;
}

// A full model reset is needed because the column count may change along with the rows. Rows and
// ticks are cleared together to keep one tick per row.
void FoundListModel::SetKind(int kind) {
    beginResetModel();
    kind_ = kind;
    rows_.clear();
    ticked_.clear();
    endResetModel();
}

void FoundListModel::Clear() {
    beginResetModel();
    rows_.clear();
    ticked_.clear();
    endResetModel();
}

void FoundListModel::Append(std::vector<FoundDevice> found) {
    // Qt needs a last row not below the first, which an empty batch could not give. With 3 rows
    // held and 2 found, the new rows are 3 to 4.
    if (found.empty()) return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(found.size()) - 1);
    for (FoundDevice& f : found) rows_.push_back(std::move(f));
    // Grows the ticks to match: earlier rows keep theirs, new rows start unticked.
    ticked_.resize(rows_.size(), false);
    endInsertRows();
}

bool FoundListModel::IsTicked(int row) const {
    return row >= 0 && size_t(row) < ticked_.size() && ticked_[size_t(row)];
}

void FoundListModel::SetTicked(int row, bool ticked) {
    // An unchanged tick returns here too, so views get no needless dataChanged.
    if (row < 0 || size_t(row) >= ticked_.size() || ticked_[size_t(row)] == ticked) return;
    ticked_[size_t(row)] = ticked;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

int FoundListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FoundListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(Columns().size());
}

QVariant FoundListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    // Only column 0 answers the check state, so no other column shows a tick box.
    if (role == Qt::CheckStateRole && index.column() == 0)
        return IsTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole) return {};
    const std::vector<std::string> texts = ColumnTexts(rows_[size_t(index.row())], kind_);
    return size_t(index.column()) < texts.size()
               ? QString::fromStdString(texts[size_t(index.column())])
               : QString();
}

bool FoundListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // Anything but Qt::Checked, a partial check included, unticks the row.
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags FoundListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
}

QVariant FoundListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= Columns().size())
        return {};
    // Answered before the display role filter below, which would otherwise drop it.
    if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole) return {};
    const int text = Columns()[size_t(section)].text;
    return text ? QString::fromStdString(GetXmlString(text)) : QString();
}

bool FoundSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Column 0 has empty texts, so its rows all compare equal and sorting by it does not group the
    // ticked ones.
    return CompareDottedNumbers(left.data().toString().toStdString(),
                                right.data().toString().toStdString()) < 0;
}

}  // namespace devdlg
