/*
 * Lays out, paints and runs a pop-up menu whose actions carry a pointer to a MenuItemData record.
 * AppendItem stores that pointer and the command id in the QAction; a proxy style sends Qt's size
 * questions to MeasureItem, and paintEvent hands each visible record to DrawItem. Measuring and
 * drawing share TextRect, so they agree on the room a text has. TrackPopupMenu waits for the
 * choice, while PopupMenuTable builds a self-deleting menu and reports the choice later through a
 * callback.
 */
#include "my_menu.h"

#include <QPainter>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "ui/control_notify.h"

namespace {
// Gives every item the size the menu measures for it.
class MenuSizeStyle : public QProxyStyle {
public:
    explicit MenuSizeStyle(const CMyMenu* menu) : menu_(menu) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size,
                           const QWidget* w) const override {
        if (type == CT_MenuItem) {
            const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
            if (mi && mi->menuItemType == QStyleOptionMenuItem::Separator)
                return menu_->MeasureItem(0);
            return menu_->MeasureItem(1, mi ? mi->text : QString());
        }
        return QProxyStyle::sizeFromContents(type, opt, size, w);
    }
    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
        // Zero panel width and margins let the items reach the menu's edges; paintEvent paints
        // item rectangles only, so a margin would stay unpainted.
        if (m == PM_MenuPanelWidth || m == PM_MenuHMargin || m == PM_MenuVMargin) return 0;
        return QProxyStyle::pixelMetric(m, opt, w);
    }

private:
    const CMyMenu* menu_;
};
}  // namespace

CMyMenu::CMyMenu(int width, int height, const std::string& skin, QWidget* parent)
    : QMenu(parent), width_(width), height_(height) {
    background_ = QImage(QString::fromStdString(skin + "MenuBK.bmp"));
    check_ = QImage(QString::fromStdString(skin + "MenuCheck.bmp"));
    auto* style = new MenuSizeStyle(this);
    // setStyle takes no ownership; as a child of the menu the style is deleted with it, and its
    // menu_ pointer stays valid until then.
    style->setParent(this);
    setStyle(style);
}

CMyMenu::~CMyMenu() = default;

QSize CMyMenu::MeasureItem(int type, const QString& text) const {
    if (type == -1) return QSize(0, 0);
    if (type == 0) return QSize(width_, 4);
    // At least the menu's width; wider where a text needs it (the longer
    // wording of another language).
    const int room = TextRect(QRect(0, 0, width_, height_)).width();
    // With width_ 150 and a strip 20 pixels wide the room is 150 - 20 - 2 - 12 = 116; a text of
    // 130 pixels needs 138, so the item becomes 150 + 22 = 172 wide.
    const int need = fontMetrics().horizontalAdvance(text) + kTextRightMargin;
    return QSize(width_ + std::max(0, need - room), height_);
}

QRect CMyMenu::TextRect(const QRect& item) const {
    return QRect(item.left() + background_.width() + 1 + kTextIndent, item.top(),
                 item.width() - background_.width() - 2 - kTextIndent, item.height());
}

QAction* CMyMenu::AppendItem(int id, const MenuItemData* data, bool checked, bool enabled) {
    QAction* a = data->type == 0 ? addSeparator() : addAction(QString::fromStdString(data->text));
    a->setData(id);
    a->setProperty("itemData", QVariant::fromValue(static_cast<const void*>(data)));
    a->setCheckable(checked);
    a->setChecked(checked);
    a->setEnabled(enabled);
    if (data->type == -1) a->setVisible(false);
    return a;
}

QAction* CMyMenu::AppendOwnedItem(int id, std::unique_ptr<MenuItemData> data, bool checked,
                                  bool enabled) {
    // Growing the vector moves the unique_ptrs, not the records, so the addresses stored in
    // earlier actions stay valid.
    owned_.push_back(std::move(data));
    return AppendItem(id, owned_.back().get(), checked, enabled);
}

CMyMenu* PopupMenuTable(const base::MenuTable& table,
                        const std::function<std::string(int text)>& text,
                        const std::string& skin_folder, QWidget* owner, const QPoint& global,
                        std::function<void(int command)> run) {
    if (table.entries.empty()) return nullptr;
    auto* menu = new CMyMenu(table.item_width, table.item_height, skin_folder, owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const base::MenuEntry& e : table.entries) {
        auto data = std::make_unique<MenuItemData>();
        // A command of 0 makes the entry a separator, which gets no text.
        data->type = e.command ? 1 : 0;
        if (e.command) data->text = text(e.text);
        QAction* a = menu->AppendOwnedItem(e.command, std::move(data), e.checked, !e.grey);
        if (e.tip) a->setToolTip(QString::fromStdString(text(e.tip)));
    }
    menu->setToolTipsVisible(true);
    // popup() returns at once, so `run` moves into the connection to be there when an item is
    // chosen; `text` is needed only until this function returns.
    QObject::connect(menu, &QMenu::triggered, menu,
                     [run = std::move(run)](QAction* a) { run(a->data().toInt()); });
    menu->popup(global);
    return menu;
}

// An item with id 0 gives the same result as a dismissal, so a command that must be recognised
// needs a nonzero id.
int CMyMenu::TrackPopupMenu(const QPoint& globalPos) {
    QAction* chosen = exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}

void CMyMenu::DrawItem(QPainter& p, const QRect& rc, const MenuItemData& data, bool selected,
                       bool disabled, bool checked) const {
    QImage item(rc.size(), QImage::Format_RGB32);
    item.fill(Qt::white);
    {
        QPainter q(&item);
        if (!background_.isNull()) q.drawImage(0, 0, background_);
        if (checked && !check_.isNull()) q.drawImage(QRect(2, 2, 14, 14), check_);
        QRect text(background_.width(), 0, rc.width() - background_.width(), rc.height());
        q.fillRect(text, Qt::white);
        text.adjust(1, 1, -1, -1);
        if (data.type == 0) {
            q.setPen(QColorOfRef(0xB8C2C5));
            // A separator 4 pixels high keeps rows 1 and 2 after the adjust, so the line falls on
            // row 1 + 2 / 2 = 2.
            const int y = text.top() + text.height() / 2;
            q.drawLine(text.left(), y, text.right(), y);
        } else if (data.type == 1) {
            if (selected && !disabled) {
                q.fillRect(text, QColorOfRef(0xE7CBBD));
                q.setPen(QColorOfRef(0xC56A31));
                // The outline reaches one pixel past the given width and height, hence the smaller
                // rectangle.
                q.drawRect(text.adjusted(0, 0, -1, -1));
            }
            q.setFont(font());
            q.setPen(disabled ? QColorOfRef(0xC0C0C0) : QColor(Qt::black));
            q.drawText(TextRect(QRect(QPoint(0, 0), rc.size())), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(data.text));
        }
    }
    p.drawImage(rc.topLeft(), item);
}

void CMyMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (QAction* a : actions()) {
        if (!a->isVisible()) continue;
        const auto* data =
            static_cast<const MenuItemData*>(a->property("itemData").value<const void*>());
        // QMenu's own paintEvent is not called, so an action added without AppendItem has no
        // record and its place stays unpainted.
        if (!data) continue;
        DrawItem(p, actionGeometry(a), *data, a == activeAction(), !a->isEnabled(), a->isChecked());
    }
}
