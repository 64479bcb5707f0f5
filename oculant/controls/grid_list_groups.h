// The grid every dialog uses: the editable grid with its rows shown in groups
// (grouped by a column's texts or placed by the caller), group menus, group
// sorting and dragging rows from one group into another.
//
// Rows keep their indexes while grouped: the groups only change the order in
// which rows are shown (the vertical header's visual order). The first shown
// row of every group is taller and carries the group's header band in its top
// part; the rows of a collapsed group are hidden behind that band.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "grid_list_ctrl.h"

// Group states and header alignments, with the list view's values.
inline constexpr uint32_t LVGS_NORMAL = 0x0;
inline constexpr uint32_t LVGS_COLLAPSED = 0x1;
inline constexpr uint32_t LVGS_COLLAPSIBLE = 0x8;
inline constexpr int LVGA_HEADER_LEFT = 0x1;
inline constexpr int LVGA_HEADER_CENTER = 0x2;
inline constexpr int LVGA_HEADER_RIGHT = 0x4;
inline constexpr int LVGA_FOOTER_LEFT = 0x8;
inline constexpr int LVGA_FOOTER_CENTER = 0x10;
inline constexpr int LVGA_FOOTER_RIGHT = 0x20;
// The group id of a row in no group.
inline constexpr int I_GROUPIDNONE = -2;

// --- Logic without a widget ---------------------------------------------------------

struct CGridGroup {
    int id = 0;
    std::string header;
    uint32_t state = LVGS_NORMAL;
    int align = 0;
    // Shown: the subtitle beside the header, the task as a link at the band's
    // end, the title picture (from the grid's images) before the header with
    // the two description texts below it, the footer below the group's rows.
    std::string footer;
    int footerAlign = 0;
    std::string task, subtitle;
    int titleImage = -1;
    std::string topText, bottomText;
};

// The groups of a grid in display order.
class CGridGroupList {
public:
    // Inserts at index (past the end or negative: appended); -1 when the id is
    // taken or negative.
    int Insert(int index, int id, const std::string& header, uint32_t state, int align);
    CGridGroup* Find(int id);
    const CGridGroup* Find(int id) const;
    bool Remove(int id);
    void Clear() { groups_.clear(); }
    int Count() const { return int(groups_.size()); }
    std::vector<int> Ids() const;
    const std::vector<CGridGroup>& Groups() const { return groups_; }
    // True when every bit of state is set on the group.
    bool HasState(int id, uint32_t state) const;
    // Sets the bits of state; LVGS_NORMAL clears the collapsed state. The
    // collapsible state is kept either way.
    bool SetState(int id, uint32_t state);
    // Orders the groups by header; cmp(a, b) < 0 puts a first; equal keep their order.
    void SortByHeader(const std::function<int(const std::string&, const std::string&)>& cmp);
    // An id for a new group: count + 1, or above every id when that one is taken.
    int NewId() const;

private:
    std::vector<CGridGroup> groups_;
};

// Where a row shows when rows are grouped.
struct GridGroupPlace {
    int row = 0;
    int group = I_GROUPIDNONE;
    bool header = false;     // the row carries its group's header band
    bool collapsed = false;  // of a collapsed group: the band alone (header row) or hidden
    bool footer = false;     // the last row of an open group with a footer: carries it
    bool operator==(const GridGroupPlace&) const = default;
};
// Display order of the rows given each row's group id: the groups in order,
// each with its rows in row order; rows of no listed group last, without band.
// The last row of an open group whose footer is not empty carries the footer.
std::vector<GridGroupPlace> GridGroupLayout(const CGridGroupList& groups,
                                            const std::vector<int>& rowGroups);

// --- The grid -------------------------------------------------------------------------

class CGridListCtrlGroups : public CGridListCtrlEx {
public:
    // Commands of the built-in menus (their texts are the control's own, in English).
    enum GridMenu { kExpandAll = 1, kCollapseAll = 2, kDisableGrid = 3 };
    enum GroupMenu {
        kCheckGroup = 3,
        kUncheckGroup = 4,
        kGroupExpandAll = 5,
        kGroupCollapseAll = 6,
        kGroupDisable = 7
    };
    enum HeaderMenu { kGroupBy = 3, kHeaderDisable = 4, kHeaderReset = 5, kHeaderFirstColumn = 6 };
    // The base header menu's entries after the group entries.
    static constexpr GridHeaderMenuIds kHeaderIds{1, 2, kHeaderReset, kHeaderFirstColumn, 7};

    explicit CGridListCtrlGroups(QWidget* parent = nullptr);
    ~CGridListCtrlGroups() override;

    void EnableGroupView(bool on);
    bool IsGroupViewEnabled() const { return groupView_; }
    // Group states (collapse, expand) come with the group view.
    bool IsGroupStateEnabled() const { return groupView_; }

    int InsertGroupHeader(int index, int groupId, const std::string& header,
                          uint32_t state = LVGS_NORMAL, int align = 0);
    std::string GetGroupHeader(int groupId) const;
    const CGridGroup* GetGroup(int groupId) const { return groups_.Find(groupId); }
    int GetRowGroupId(int row) const;
    bool SetRowGroupId(int row, int groupId);
    // The group whose header band holds a viewport point, else -1.
    int GroupHitTest(const QPoint& point) const;
    // Into the group whose header is the row's text in the group-by column,
    // made at the end when there is none; the group id or -1.
    int PlaceRowInGroup(int row);
    bool GetGroupIds(std::vector<int>& ids) const;
    // One group per distinct text of the column, in order of first appearance
    // (ids 1, 2, ...); false when the grid has no rows to group.
    bool GroupByColumn(int col);
    // Deletes the group's rows and the group.
    bool DeleteGroup(int groupId);
    bool CheckEntireGroup(int groupId, bool check);
    // With 0 every header click groups by the clicked column; otherwise a click
    // on another column than the group-by one sorts the rows inside the groups.
    void SetSecondarySortMode(int mode) { secondarySortMode_ = mode; }
    int GetSecondarySortMode() const { return secondarySortMode_; }
    bool HasGroupState(int groupId, uint32_t state) const;
    bool SetGroupState(int groupId, uint32_t state);
    bool CollapseAllGroups();
    bool ExpandAllGroups();
    bool SetGroupFooter(int groupId, const std::string& text, int align);
    bool SetGroupTask(int groupId, const std::string& text);
    bool SetGroupSubtitle(int groupId, const std::string& text);
    bool SetGroupTitleImage(int groupId, int image, const std::string& topText,
                            const std::string& bottomText);
    // The group whose task link lies at a viewport point, else -1.
    int GroupTaskHitTest(const QPoint& point) const;
    // A click on a group's task link (the link-click notification).
    std::function<void(int groupId)> onLinkClick;
    // Owner data: a row's group id; false puts the row in no group.
    virtual bool GetCallbackCellGroup(int /*row*/, int /*col*/, int& /*groupId*/) const {
        return false;
    }
    // Removes every group; the group-by column and group sort direction go too.
    void RemoveAllGroups();
    int GetGroupByColumn() const { return groupByColumn_; }
    // -1 none, 0 descending, 1 ascending.
    int GetGroupSortDirection() const { return groupSortDirection_; }

    // Rows grow; the group bands stay on the first row of each group.
    void SetRowHeightFactor(double factor) override;
    // Sorts the groups (a click on the group-by column) or the rows inside them.
    bool SortColumn(int col, bool ascending) override;
    // With the group view on, target is a group id that every selected row joins.
    bool MoveSelectedRowsTo(int target) override;
    bool OnDropFromSelf(const QPoint& pos) override;

    // The built-in menus, and running one of their commands.
    void BuildGroupMenu(QMenu& menu, int groupId) const;
    bool OnGroupMenuCommand(int command, int groupId);
    void BuildGridMenu(QMenu& menu) const;
    bool OnGridMenuCommand(int command);
    void BuildGroupHeaderMenu(QMenu& menu, int col) const;
    bool OnGroupHeaderMenuCommand(int command, int col);
    virtual void ShowGroupMenu(const QPoint& global, int groupId);

    // Height of a plain header band, and of a group's band (a line more for
    // each description text, at least a title picture's height).
    int BandHeight() const;
    int GroupBandHeight(int groupId) const;
    int FooterHeight() const;
    // The header band's colours (0x00BBGGRR).
    static constexpr uint32_t kHeaderTextColor = 0x993300;
    static constexpr uint32_t kHeaderLineColor = 0xE5C8A0;

protected:
    void ShowGridMenu(const QPoint& global) override;
    void ShowHeaderMenu(const QPoint& global, int col) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // Keys pass the rows a collapsed group's band covers by.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int RowAtPoint(const QPoint& pos) const override;
    int RowBandHeight(int row) const override;
    int RowFooterHeight(int row) const override;
    void OnHeaderEndDrag() override;

private:
    // The row shows nothing but its collapsed group's band.
    bool BandOnly(int row) const;
    void DisableGrouping();
    // Sets a row's group id without showing the change yet.
    bool StoreRowGroup(int row, int groupId);
    // Shows the rows in group order with their bands (or plainly, view off).
    void LayoutGroups();
    void DrawBand(QPainter& p, const QRect& band, const CGridGroup& g) const;
    void DrawFooter(QPainter& p, const QRect& footer, const CGridGroup& g) const;
    // The first line of a band (header, link, arrow) and the link's place in it.
    QRect BandLine(const QRect& band) const;
    QRect TaskRect(const QRect& band, const CGridGroup& g) const;
    // Where a shown group's band lies (viewport coordinates), else empty.
    QRect GroupBandRect(int row) const;
    CGridGroupList groups_;
    bool groupView_ = false, laidOut_ = false, laying_ = false;
    int groupByColumn_ = -1, groupSortDirection_ = -1, secondarySortMode_ = 2;
    std::vector<int> bandGroup_;    // per row: the group whose band it carries, else -1
    std::vector<int> footerGroup_;  // per row: the group whose footer it carries, else -1
};
