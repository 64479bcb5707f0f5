#include "grid_list_groups.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "ui/control_notify.h"

// --- Group list --------------------------------------------------------------------------

int CGridGroupList::Insert(int index, int id, const std::string& header, uint32_t state,
                           int align) {
    if (id < 0 || Find(id)) return -1;
    if (index < 0 || index > Count()) index = Count();
    CGridGroup g;
    g.id = id;
    g.header = header;
    g.state = state;
    g.align = align;
    groups_.insert(groups_.begin() + index, std::move(g));
    return index;
}

CGridGroup* CGridGroupList::Find(int id) {
    for (CGridGroup& g : groups_)
        if (g.id == id) return &g;
    return nullptr;
}

const CGridGroup* CGridGroupList::Find(int id) const {
    return const_cast<CGridGroupList*>(this)->Find(id);
}

bool CGridGroupList::Remove(int id) {
    const auto it = std::find_if(groups_.begin(), groups_.end(),
                                 [id](const CGridGroup& g) { return g.id == id; });
    if (it == groups_.end()) return false;
    groups_.erase(it);
    return true;
}

std::vector<int> CGridGroupList::Ids() const {
    std::vector<int> ids;
    for (const CGridGroup& g : groups_) ids.push_back(g.id);
    return ids;
}

bool CGridGroupList::HasState(int id, uint32_t state) const {
    const CGridGroup* g = Find(id);
    return g && (g->state & state) == state;
}

bool CGridGroupList::SetState(int id, uint32_t state) {
    CGridGroup* g = Find(id);
    if (!g) return false;
    const uint32_t mask = state == LVGS_NORMAL ? LVGS_COLLAPSED : state;
    g->state = (g->state & ~mask) | state | (g->state & LVGS_COLLAPSIBLE);
    return true;
}

void CGridGroupList::SortByHeader(
    const std::function<int(const std::string&, const std::string&)>& cmp) {
    std::stable_sort(groups_.begin(), groups_.end(), [&](const CGridGroup& a, const CGridGroup& b) {
        return cmp(a.header, b.header) < 0;
    });
}

int CGridGroupList::NewId() const {
    int id = Count() + 1;
    if (!Find(id)) return id;
    for (const CGridGroup& g : groups_) id = std::max(id, g.id + 1);
    return id;
}

std::vector<GridGroupPlace> GridGroupLayout(const CGridGroupList& groups,
                                            const std::vector<int>& rowGroups) {
    std::vector<GridGroupPlace> out;
    std::vector<bool> placed(rowGroups.size(), false);
    for (const CGridGroup& g : groups.Groups()) {
        const bool collapsed = g.state & LVGS_COLLAPSED;
        bool first = true;
        for (size_t r = 0; r < rowGroups.size(); ++r) {
            if (rowGroups[r] != g.id) continue;
            out.push_back({int(r), g.id, first, collapsed});
            placed[r] = true;
            first = false;
        }
        if (!first && !collapsed && !g.footer.empty()) out.back().footer = true;
    }
    for (size_t r = 0; r < rowGroups.size(); ++r)
        if (!placed[r]) out.push_back({int(r), rowGroups[r], false, false});
    return out;
}

// --- The grid ------------------------------------------------------------------------------

namespace {
constexpr int kGroupRole = Qt::UserRole + 2;

// The wait cursor while groups or rows are rearranged.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void AddCommand(QMenu& menu, int command, const std::string& text) {
    menu.addAction(QString::fromStdString(text))->setData(command);
}

int RunMenu(QMenu& menu, const QPoint& global) {
    if (menu.isEmpty()) return 0;
    QAction* chosen = menu.exec(global);
    return chosen ? chosen->data().toInt() : 0;
}
}  // namespace

CGridListCtrlGroups::CGridListCtrlGroups(QWidget* parent) : CGridListCtrlEx(parent) {
    // Rows come and go through the model; the grouped order follows them.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { LayoutGroups(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { LayoutGroups(); });
}

CGridListCtrlGroups::~CGridListCtrlGroups() {
    // The model outlives this part of the grid while the table tears down.
    disconnect(model(), nullptr, this, nullptr);
}

void CGridListCtrlGroups::EnableGroupView(bool on) {
    groupView_ = on;
    LayoutGroups();
}

int CGridListCtrlGroups::InsertGroupHeader(int index, int groupId, const std::string& header,
                                           uint32_t state, int align) {
    const int at = groups_.Insert(index, groupId, header, state, align);
    if (at >= 0) LayoutGroups();
    return at;
}

std::string CGridListCtrlGroups::GetGroupHeader(int groupId) const {
    const CGridGroup* g = groups_.Find(groupId);
    return g ? g->header : std::string();
}

int CGridListCtrlGroups::GetRowGroupId(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    if (IsOwnerData()) {
        int id = I_GROUPIDNONE;
        return GetCallbackCellGroup(row, 0, id) ? id : I_GROUPIDNONE;
    }
    const QTableWidgetItem* it = item(row, 0);
    const QVariant v = it ? it->data(kGroupRole) : QVariant();
    return v.isValid() ? v.toInt() : I_GROUPIDNONE;
}

bool CGridListCtrlGroups::StoreRowGroup(int row, int groupId) {
    // An owner-data grid's owner keeps the groups of its rows.
    if (row < 0 || row >= rowCount() || columnCount() == 0 || IsOwnerData()) return false;
    QTableWidgetItem* it = item(row, 0);
    if (!it) setItem(row, 0, it = new QTableWidgetItem);
    it->setData(kGroupRole, groupId);
    return true;
}

bool CGridListCtrlGroups::SetRowGroupId(int row, int groupId) {
    if (!StoreRowGroup(row, groupId)) return false;
    LayoutGroups();
    return true;
}

int CGridListCtrlGroups::GroupHitTest(const QPoint& point) const {
    if (!groupView_ || !viewport()->rect().contains(point)) return -1;
    const int row = rowAt(point.y());
    if (row < 0 || row >= int(bandGroup_.size()) || bandGroup_[size_t(row)] < 0) return -1;
    const int id = bandGroup_[size_t(row)];
    return point.y() < rowViewportPosition(row) + GroupBandHeight(id) ? id : -1;
}

int CGridListCtrlGroups::PlaceRowInGroup(int row) {
    if (groupByColumn_ < 0 || row < 0 || row >= rowCount()) return -1;
    const std::string text = GetItemText(row, groupByColumn_);
    int id = -1;
    for (const CGridGroup& g : groups_.Groups())
        if (g.header == text) id = g.id;
    if (id < 0) {
        id = groups_.NewId();
        const uint32_t state = IsGroupStateEnabled() ? LVGS_COLLAPSIBLE : LVGS_NORMAL;
        if (groups_.Insert(groups_.Count(), id, text, state, 0) < 0) return -1;
    }
    SetRowGroupId(row, id);
    return id;
}

bool CGridListCtrlGroups::GetGroupIds(std::vector<int>& ids) const {
    if (!groupView_) return false;
    ids = groups_.Ids();
    return true;
}

bool CGridListCtrlGroups::GroupByColumn(int col) {
    if (col < 0 || col >= columnCount()) return false;
    WaitCursor wait;
    ShowSortMark(-1, true);
    groupByColumn_ = -1;
    groupSortDirection_ = -1;
    groups_.Clear();
    if (rowCount() > 0) groupView_ = true;
    if (!groupView_) {
        LayoutGroups();
        return false;
    }
    std::vector<std::string> texts;
    for (int r = 0; r < rowCount(); ++r) texts.push_back(GetItemText(r, col));
    const std::vector<int> ids = GridGroupIds(texts);
    const uint32_t state = IsGroupStateEnabled() ? LVGS_COLLAPSIBLE : LVGS_NORMAL;
    for (int r = 0; r < rowCount(); ++r) {
        const int id = ids[size_t(r)];
        if (!groups_.Find(id)) groups_.Insert(id - 1, id, texts[size_t(r)], state, 0);
        StoreRowGroup(r, id);
    }
    groupByColumn_ = col;
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::DeleteGroup(int groupId) {
    if (!groups_.Find(groupId)) return false;
    for (int r = rowCount() - 1; r >= 0; --r)
        if (GetRowGroupId(r) == groupId) removeRow(r);
    groups_.Remove(groupId);
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::CheckEntireGroup(int groupId, bool check) {
    if (!HasCheckBoxes() || !groups_.Find(groupId)) return false;
    for (int r = 0; r < rowCount(); ++r)
        if (GetRowGroupId(r) == groupId) SetCheck(r, check);
    return true;
}

bool CGridListCtrlGroups::HasGroupState(int groupId, uint32_t state) const {
    return groups_.HasState(groupId, state);
}

bool CGridListCtrlGroups::SetGroupState(int groupId, uint32_t state) {
    if (!IsGroupStateEnabled() || !groups_.SetState(groupId, state)) return false;
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::CollapseAllGroups() {
    if (!IsGroupStateEnabled()) return false;
    for (int id : groups_.Ids())
        if (!groups_.HasState(id, LVGS_COLLAPSED)) groups_.SetState(id, LVGS_COLLAPSED);
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::ExpandAllGroups() {
    if (!IsGroupStateEnabled()) return false;
    for (int id : groups_.Ids())
        if (groups_.HasState(id, LVGS_COLLAPSED)) groups_.SetState(id, LVGS_NORMAL);
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::SetGroupFooter(int groupId, const std::string& text, int align) {
    CGridGroup* g = IsGroupStateEnabled() ? groups_.Find(groupId) : nullptr;
    if (!g) return false;
    g->footer = text;
    g->footerAlign = align;
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::SetGroupTask(int groupId, const std::string& text) {
    CGridGroup* g = IsGroupStateEnabled() ? groups_.Find(groupId) : nullptr;
    if (!g) return false;
    g->task = text;
    viewport()->update();
    return true;
}

bool CGridListCtrlGroups::SetGroupSubtitle(int groupId, const std::string& text) {
    CGridGroup* g = IsGroupStateEnabled() ? groups_.Find(groupId) : nullptr;
    if (!g) return false;
    g->subtitle = text;
    viewport()->update();
    return true;
}

bool CGridListCtrlGroups::SetGroupTitleImage(int groupId, int image, const std::string& topText,
                                             const std::string& bottomText) {
    CGridGroup* g = IsGroupStateEnabled() ? groups_.Find(groupId) : nullptr;
    if (!g) return false;
    g->titleImage = image;
    g->topText = topText;
    g->bottomText = bottomText;
    LayoutGroups();  // the bands may grow
    return true;
}

void CGridListCtrlGroups::RemoveAllGroups() {
    groupByColumn_ = -1;
    groupSortDirection_ = -1;
    groups_.Clear();
    LayoutGroups();
}

void CGridListCtrlGroups::DisableGrouping() {
    RemoveAllGroups();
    EnableGroupView(false);
}

void CGridListCtrlGroups::OnHeaderEndDrag() {
    groupByColumn_ = -1;
    groupSortDirection_ = -1;
    CGridListCtrlEx::OnHeaderEndDrag();
}

void CGridListCtrlGroups::SetRowHeightFactor(double factor) {
    CGridListCtrlEx::SetRowHeightFactor(factor);
    LayoutGroups();
}

bool CGridListCtrlGroups::SortColumn(int col, bool ascending) {
    if (!groupView_ || (groupByColumn_ >= 0 && col != groupByColumn_ && secondarySortMode_ != 0)) {
        // The rows are sorted; the groups keep their order and show their rows sorted.
        const bool sorted = CGridListCtrlEx::SortColumn(col, ascending);
        LayoutGroups();
        return sorted;
    }
    CGridColumnTrait* trait = GetColumnTrait(col);
    if (!trait) return false;
    WaitCursor wait;
    if (col != groupByColumn_) GroupByColumn(col);
    std::vector<int> ids;
    if (!GetGroupIds(ids)) return false;
    groups_.SortByHeader([&](const std::string& a, const std::string& b) {
        return trait->CompareItems(-1, a, -1, b, ascending);
    });
    groupSortDirection_ = ascending ? 1 : 0;
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::MoveSelectedRowsTo(int target) {
    if (!groupView_ || IsOwnerData()) return CGridListCtrlEx::MoveSelectedRowsTo(target);
    if (!groups_.Find(target)) return false;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return false;
    for (const QModelIndex& i : rows) StoreRowGroup(i.row(), target);
    LayoutGroups();
    return true;
}

bool CGridListCtrlGroups::OnDropFromSelf(const QPoint& pos) {
    if (!groupView_) return CGridListCtrlEx::OnDropFromSelf(pos);
    const int row = RowAtPoint(pos);
    const int groupId = row >= 0 ? GetRowGroupId(row) : GroupHitTest(pos);
    if (groupId < 0 || !MoveSelectedRowsTo(groupId)) return false;
    if (row >= 0) {
        scrollTo(model()->index(row, 0));
        SetFocusRow(row);
    }
    return true;
}

// --- Menus ---------------------------------------------------------------------------------

void CGridListCtrlGroups::BuildGroupMenu(QMenu& menu, int groupId) const {
    const std::string header = GetGroupHeader(groupId);
    if (HasCheckBoxes()) {
        AddCommand(menu, kCheckGroup, "Check group: " + header);
        AddCommand(menu, kUncheckGroup, "Uncheck group: " + header);
    }
    if (IsGroupStateEnabled()) {
        if (!menu.isEmpty()) menu.addSeparator();
        AddCommand(menu, kGroupExpandAll, "Expand all groups");
        AddCommand(menu, kGroupCollapseAll, "Collapse all groups");
        AddCommand(menu, kGroupDisable, "Disable grouping");
    }
}

bool CGridListCtrlGroups::OnGroupMenuCommand(int command, int groupId) {
    switch (command) {
        case kCheckGroup:
            return CheckEntireGroup(groupId, true);
        case kUncheckGroup:
            return CheckEntireGroup(groupId, false);
        case kGroupExpandAll:
            return ExpandAllGroups();
        case kGroupCollapseAll:
            return CollapseAllGroups();
        case kGroupDisable:
            DisableGrouping();
            return true;
        default:
            return false;
    }
}

void CGridListCtrlGroups::BuildGridMenu(QMenu& menu) const {
    if (!IsGroupStateEnabled()) return;
    AddCommand(menu, kExpandAll, "Expand all groups");
    AddCommand(menu, kCollapseAll, "Collapse all groups");
    AddCommand(menu, kDisableGrid, "Disable grouping");
}

bool CGridListCtrlGroups::OnGridMenuCommand(int command) {
    switch (command) {
        case kExpandAll:
            return ExpandAllGroups();
        case kCollapseAll:
            return CollapseAllGroups();
        case kDisableGrid:
            DisableGrouping();
            return true;
        default:
            return false;
    }
}

void CGridListCtrlGroups::BuildGroupHeaderMenu(QMenu& menu, int col) const {
    if (col >= 0 && col < columnCount())
        AddCommand(menu, kGroupBy, "Group by: " + GetColumnHeading(col));
    if (groupView_) AddCommand(menu, kHeaderDisable, "Disable grouping");
    BuildHeaderMenu(menu, col, kHeaderIds);
}

bool CGridListCtrlGroups::OnGroupHeaderMenuCommand(int command, int col) {
    if (command == kGroupBy) return GroupByColumn(col);
    if (command == kHeaderDisable) {
        // The rows return to their plain order; the view stays where it was.
        const int at = verticalScrollBar()->value();
        scrollToTop();
        DisableGrouping();
        verticalScrollBar()->setValue(at);
        return true;
    }
    return OnHeaderMenuCommand(command, col, kHeaderIds);
}

void CGridListCtrlGroups::ShowGroupMenu(const QPoint& global, int groupId) {
    QMenu menu(this);
    BuildGroupMenu(menu, groupId);
    if (const int command = RunMenu(menu, global)) OnGroupMenuCommand(command, groupId);
}

void CGridListCtrlGroups::ShowGridMenu(const QPoint& global) {
    QMenu menu(this);
    BuildGridMenu(menu);
    if (const int command = RunMenu(menu, global)) OnGridMenuCommand(command);
}

void CGridListCtrlGroups::ShowHeaderMenu(const QPoint& global, int col) {
    QMenu menu(this);
    BuildGroupHeaderMenu(menu, col);
    if (const int command = RunMenu(menu, global)) OnGroupHeaderMenuCommand(command, col);
}

void CGridListCtrlGroups::contextMenuEvent(QContextMenuEvent* e) {
    if (groupView_ && e->reason() == QContextMenuEvent::Mouse) {
        const int groupId = GroupHitTest(viewport()->mapFromGlobal(e->globalPos()));
        if (groupId >= 0) {
            setFocus(Qt::OtherFocusReason);
            ShowGroupMenu(e->globalPos(), groupId);
            return;
        }
    }
    CGridListCtrlEx::contextMenuEvent(e);
}

// --- Showing the groups --------------------------------------------------------------------

int CGridListCtrlGroups::BandHeight() const { return fontMetrics().height() + 10; }

int CGridListCtrlGroups::GroupBandHeight(int groupId) const {
    const CGridGroup* g = groups_.Find(groupId);
    if (!g) return BandHeight();
    const int lines = !g->topText.empty() + !g->bottomText.empty();
    const int picture =
        GetImage(g->titleImage) ? style()->pixelMetric(QStyle::PM_SmallIconSize) + 8 : 0;
    return std::max(BandHeight() + lines * fontMetrics().height(), picture);
}

int CGridListCtrlGroups::FooterHeight() const { return fontMetrics().height() + 8; }

int CGridListCtrlGroups::RowFooterHeight(int row) const {
    return row >= 0 && row < int(footerGroup_.size()) && footerGroup_[size_t(row)] >= 0
               ? FooterHeight()
               : 0;
}

QRect CGridListCtrlGroups::BandLine(const QRect& band) const {
    return QRect(band.left(), band.top(), band.width(), fontMetrics().height() + 10);
}

QRect CGridListCtrlGroups::TaskRect(const QRect& band, const CGridGroup& g) const {
    if (g.task.empty()) return {};
    const QRect line = BandLine(band);
    const int right = line.right() - ((g.state & LVGS_COLLAPSIBLE) ? 24 : 8);
    const int width = fontMetrics().horizontalAdvance(QString::fromStdString(g.task));
    return QRect(right - width, line.top(), width, line.height());
}

QRect CGridListCtrlGroups::GroupBandRect(int row) const {
    if (row < 0 || row >= int(bandGroup_.size()) || bandGroup_[size_t(row)] < 0 || isRowHidden(row))
        return {};
    return QRect(0, rowViewportPosition(row), viewport()->width(),
                 GroupBandHeight(bandGroup_[size_t(row)]));
}

int CGridListCtrlGroups::GroupTaskHitTest(const QPoint& point) const {
    const int groupId = GroupHitTest(point);
    const CGridGroup* g = groups_.Find(groupId);
    if (!g) return -1;
    return TaskRect(GroupBandRect(rowAt(point.y())), *g).contains(point) ? groupId : -1;
}

int CGridListCtrlGroups::RowBandHeight(int row) const {
    return row >= 0 && row < int(bandGroup_.size()) && bandGroup_[size_t(row)] >= 0
               ? GroupBandHeight(bandGroup_[size_t(row)])
               : 0;
}

int CGridListCtrlGroups::RowAtPoint(const QPoint& pos) const {
    return GroupHitTest(pos) >= 0 ? -1 : CGridListCtrlEx::RowAtPoint(pos);
}

void CGridListCtrlGroups::LayoutGroups() {
    if (laying_) return;
    laying_ = true;
    QHeaderView* rows = verticalHeader();
    const int n = rowCount();
    const int height = rows->defaultSectionSize();
    bandGroup_.assign(size_t(n), -1);
    footerGroup_.assign(size_t(n), -1);
    if (groupView_) {
        std::vector<int> ids(static_cast<size_t>(n));
        for (int r = 0; r < n; ++r) ids[size_t(r)] = GetRowGroupId(r);
        const std::vector<GridGroupPlace> places = GridGroupLayout(groups_, ids);
        for (int v = 0; v < int(places.size()); ++v) {
            const GridGroupPlace& at = places[size_t(v)];
            rows->moveSection(rows->visualIndex(at.row), v);
            setRowHidden(at.row, false);
            if (at.header) bandGroup_[size_t(at.row)] = at.group;
            if (at.footer) footerGroup_[size_t(at.row)] = at.group;
            rows->resizeSection(
                at.row,
                (at.header ? GroupBandHeight(at.group) + (at.collapsed ? 0 : height) : height) +
                    (at.footer ? FooterHeight() : 0));
            if (at.collapsed && !at.header) setRowHidden(at.row, true);
        }
        laidOut_ = true;
    } else if (laidOut_) {
        for (int r = 0; r < n; ++r) {
            setRowHidden(r, false);
            rows->moveSection(rows->visualIndex(r), r);
            rows->resizeSection(r, height);
        }
        laidOut_ = false;
    }
    laying_ = false;
    viewport()->update();
}

void CGridListCtrlGroups::DrawBand(QPainter& p, const QRect& band, const CGridGroup& g) const {
    p.fillRect(band, palette().color(QPalette::Base));
    const bool collapsible = g.state & LVGS_COLLAPSIBLE;
    const QRect line = BandLine(band);
    QRect area = line.adjusted(8, 0, collapsible ? -24 : -8, 0);
    // The title picture stands before the header, its descriptions below it.
    if (const QIcon* picture = GetImage(g.titleImage)) {
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
        picture->paint(&p, QRect(area.left(), band.top() + (band.height() - size) / 2, size, size));
        area.setLeft(area.left() + size + 6);
    }
    const QRect task = TaskRect(band, g);
    if (!task.isEmpty()) area.setRight(task.left() - 8);
    int align = Qt::AlignLeft;
    if (g.align & LVGA_HEADER_CENTER) align = Qt::AlignHCenter;
    if (g.align & LVGA_HEADER_RIGHT) align = Qt::AlignRight;
    const QColor textColor = QColorOfRef(kHeaderTextColor);
    p.setPen(textColor);
    QRect used;
    p.drawText(area, align | Qt::AlignVCenter, QString::fromStdString(g.header), &used);
    if (!g.subtitle.empty()) {
        p.setPen(palette().color(QPalette::Dark));
        QRect sub;
        p.drawText(area.adjusted(used.right() - area.left() + 10, 0, 0, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(g.subtitle), &sub);
        used = used.united(sub);
    }
    // A rule beside the title across the rest of the line.
    const int y = line.center().y();
    p.setPen(QColorOfRef(kHeaderLineColor));
    if (used.left() - 8 > area.left()) p.drawLine(area.left(), y, used.left() - 8, y);
    if (used.right() + 8 < area.right()) p.drawLine(used.right() + 8, y, area.right(), y);
    // The descriptions, a line each below the header.
    p.setPen(palette().color(QPalette::Text));
    QRect text(area.left(), line.bottom() - 4,
               area.width() + (task.isEmpty() ? 0 : task.width() + 8), fontMetrics().height());
    for (const std::string* d : {&g.topText, &g.bottomText}) {
        if (d->empty()) continue;
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(*d));
        text.translate(0, text.height());
    }
    if (!task.isEmpty()) {
        QFont link = p.font();
        link.setUnderline(true);
        p.save();
        p.setFont(link);
        p.setPen(palette().color(QPalette::Link));
        p.drawText(task, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(g.task));
        p.restore();
    }
    if (collapsible) {
        // Points down while the group is open, right while it is collapsed.
        const int cx = band.right() - 14;
        const QPolygon arrow =
            (g.state & LVGS_COLLAPSED)
                ? QPolygon({QPoint(cx - 2, y - 4), QPoint(cx + 2, y), QPoint(cx - 2, y + 4)})
                : QPolygon({QPoint(cx - 4, y - 2), QPoint(cx + 4, y - 2), QPoint(cx, y + 2)});
        p.setPen(textColor);
        p.setBrush(textColor);
        p.drawPolygon(arrow);
    }
}

void CGridListCtrlGroups::DrawFooter(QPainter& p, const QRect& footer, const CGridGroup& g) const {
    p.fillRect(footer, palette().color(QPalette::Base));
    int align = Qt::AlignLeft;
    if (g.footerAlign & LVGA_FOOTER_CENTER) align = Qt::AlignHCenter;
    if (g.footerAlign & LVGA_FOOTER_RIGHT) align = Qt::AlignRight;
    p.setPen(palette().color(QPalette::Dark));
    p.drawText(footer.adjusted(8, 0, -8, 0), align | Qt::AlignVCenter,
               QString::fromStdString(g.footer));
}

void CGridListCtrlGroups::paintEvent(QPaintEvent* e) {
    CGridListCtrlEx::paintEvent(e);
    if (!groupView_) return;
    QPainter p(viewport());
    for (int r = 0; r < int(bandGroup_.size()); ++r) {
        if (isRowHidden(r)) continue;
        if (const CGridGroup* g = groups_.Find(bandGroup_[size_t(r)])) {
            const QRect rect = GroupBandRect(r);
            if (rect.intersects(e->rect())) DrawBand(p, rect, *g);
        }
        if (const CGridGroup* g = groups_.Find(footerGroup_[size_t(r)])) {
            const int h = FooterHeight();
            const QRect rect(0, rowViewportPosition(r) + rowHeight(r) - h, viewport()->width(), h);
            if (rect.intersects(e->rect())) DrawFooter(p, rect, *g);
        }
    }
}

void CGridListCtrlGroups::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int groupId = GroupHitTest(pos);
    if (groupId < 0) {
        // A group's footer is no part of its last row.
        const int row = rowAt(pos.y());
        if (RowFooterHeight(row) > 0 &&
            pos.y() >= rowViewportPosition(row) + rowHeight(row) - RowFooterHeight(row)) {
            setFocus(Qt::MouseFocusReason);
            e->accept();
            return;
        }
        CGridListCtrlEx::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // A click on the task link tells the owner; anywhere else on a collapsible
    // group's band it opens or collapses the group.
    if (const int task = GroupTaskHitTest(e->position().toPoint()); task >= 0) {
        if (e->button() == Qt::LeftButton && onLinkClick) onLinkClick(task);
        e->accept();
        return;
    }
    if (e->button() == Qt::LeftButton && HasGroupState(groupId, LVGS_COLLAPSIBLE))
        SetGroupState(groupId,
                      HasGroupState(groupId, LVGS_COLLAPSED) ? LVGS_NORMAL : LVGS_COLLAPSED);
    e->accept();
}

bool CGridListCtrlGroups::BandOnly(int row) const {
    if (!groupView_ || row < 0 || row >= int(bandGroup_.size())) return false;
    const int group = bandGroup_[size_t(row)];
    return group >= 0 && HasGroupState(group, LVGS_COLLAPSED);
}

QModelIndex CGridListCtrlGroups::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex at = CGridListCtrlEx::moveCursor(action, modifiers);
    if (!at.isValid() || !BandOnly(at.row())) return at;
    // On in the key's direction to a row that shows (Home searches down from the top, End
    // up from the bottom), else back the other way (a page key that went past the last row
    // that shows); none at all: the current row stays.
    const bool up =
        action == MoveUp || action == MovePageUp || action == MoveEnd || action == MovePrevious;
    QHeaderView* rows = verticalHeader();
    const int from = rows->visualIndex(at.row());
    for (int step : {up ? -1 : 1, up ? 1 : -1})
        for (int v = from + step; v >= 0 && v < rowCount(); v += step) {
            const int row = rows->logicalIndex(v);
            if (!isRowHidden(row) && !BandOnly(row)) return model()->index(row, at.column());
        }
    return currentIndex();
}

void CGridListCtrlGroups::mouseDoubleClickEvent(QMouseEvent* e) {
    if (GroupHitTest(e->position().toPoint()) >= 0) {
        e->accept();
        return;
    }
    CGridListCtrlEx::mouseDoubleClickEvent(e);
}
