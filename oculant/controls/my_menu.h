// The program's skinned pop-up menu: every item drawn from its MenuItemData
// with the "MenuBK.bmp" strip and the "MenuCheck.bmp" mark of the skin folder.
#pragma once

#include <QImage>
#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/menu_table.h"

class MenuItemData {
public:
    virtual ~MenuItemData() = default;
    std::string text;
    int type = 1;  // 1 item, 0 separator, -1 no size
    int reserved = 0;
};

class CMyMenu : public QMenu {
public:
    CMyMenu(int width, int height, const std::string& skinFolder = "", QWidget* parent = nullptr);
    ~CMyMenu() override;

    // The owner keeps the record alive until the menu closes.
    QAction* AppendItem(int id, const MenuItemData* data, bool checked = false,
                        bool enabled = true);
    // The same with a record the menu keeps.
    QAction* AppendOwnedItem(int id, std::unique_ptr<MenuItemData> data, bool checked = false,
                             bool enabled = true);
    // The chosen command id, 0 when the menu was dismissed.
    int TrackPopupMenu(const QPoint& globalPos);

    // An item's size: the menu's width, or more where `text` needs it.
    QSize MeasureItem(int type, const QString& text = QString()) const;
    // Where an item's text is drawn within the item's rectangle.
    QRect TextRect(const QRect& item) const;
    void DrawItem(QPainter& p, const QRect& rc, const MenuItemData& data, bool selected,
                  bool disabled, bool checked) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kTextIndent = 12, kTextRightMargin = 8;
    int width_, height_;
    QImage background_, check_;
    std::vector<std::unique_ptr<MenuItemData>> owned_;
};

// Opens a menu table as a skinned pop-up at a screen point (sizes from the
// table, texts and tips through `text`); `run` gets the chosen command. The
// menu deletes itself when it closes; null when the table is empty.
CMyMenu* PopupMenuTable(const base::MenuTable& table,
                        const std::function<std::string(int text)>& text,
                        const std::string& skin_folder, QWidget* owner, const QPoint& global,
                        std::function<void(int command)> run);
