// The page list of the parameter dialogs: a self-painted tree with tall rows,
// bold group rows on a gradient band with an open/closed sign, optional item
// pictures, hover and selection bands and separator lines.
#pragma once

#include <QImage>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/control_notify.h"

class CTreeCtrlBT : public QTreeWidget {
public:
    explicit CTreeCtrlBT(QWidget* parent = nullptr);

    // Closed and open sign pictures; kept only when both load with one size.
    bool SetCheckBitmaps(const std::string& closed, const std::string& open,
                         uint32_t maskColour = 0xFFFFFF);
    bool HasSigns() const { return !signs_[0].isNull(); }
    QTreeWidgetItem* InsertItemEx(QTreeWidgetItem* parent, const std::string& text,
                                  const std::string& pictureFile = "",
                                  uint32_t backColour = 0xFFFFFF, intptr_t data = 0);
    bool HasPicture(const QTreeWidgetItem* item) const;
    static bool IsGroupRow(const QTreeWidgetItem* item) {
        return item->childCount() > 0 || !item->parent();
    }
    // From the tree's left edge to the end of the row's text, as the row is
    // drawn; the widest row, open or not (a tree that shows every row whole).
    int RowWidth(const QTreeWidgetItem* item) const;
    int WidestRow() const;
    // The row the operator goes to, by a click, by the keys that move the
    // highlight or by Enter: `chosen` runs with it (a page list shows its page).
    void OnRowChosen(std::function<void(QTreeWidgetItem*)> chosen);
    // The rows below the groups (a page list's pages), in order, shown or not.
    std::vector<QTreeWidgetItem*> Pages() const;

    static constexpr int kItemHeight = 25, kGap = 4;
    bool separators = true, gradient = true;
    uint32_t clrText = 0, clrSelText = 0xFFFFFF, clrGradStart = 0xFFA080, clrGradEnd = 0xF7DCC4,
             clrHover = 0xEEEEEE, clrSelect = 0xDE6F0B, clrLine = 0xEBEBEB;

protected:
    void drawRow(QPainter* p, const QStyleOptionViewItem& opt,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    // Up, Down, Home, End and the page keys go from page to page across the groups and open
    // the group of the page they reach: a group's band is no stop (it opens no page), and a
    // closed group's pages are reached too. Left and Right open and close groups as usual.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers mods) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    int TextLeft(const QTreeWidgetItem* item) const;
    QImage signs_[2];
    QTreeWidgetItem* hover_ = nullptr;
    QFont bold_, normal_;
};
