/*
 * Paints combo box items as a colour swatch with text, and colours a label through its palette.
 * The open list reaches DrawItem through the item delegate and the closed box through paintEvent,
 * so both show an item the same way. The swatch colours sit in colours_, parallel to the items, so
 * items have to be added with InsertColorItem to keep the two in step.
 */
#include "color_combo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "time_ctrl.h"

std::vector<std::pair<int, int>> ColorComboBands(int left, int width, int count) {
    std::vector<std::pair<int, int>> bands;
    if (count < 2) return bands;
    // Item 0 has no band of its own, so count - 1 bands share the width. For left 2, width 30 and
    // 5 items, w is 7: the bands start at 2, 9, 16 and 23, and the last takes the remainder and is
    // 9 wide.
    const int w = width / (count - 1);
    for (int k = 1; k < count; ++k) {
        const int x = left + (k - 1) * w;
        // The last band ends at the swatch's right edge.
        bands.emplace_back(x, k == count - 1 ? left + width - x : w);
    }
    return bands;
}

namespace {
class ColorItemDelegate : public QStyledItemDelegate {
public:
    explicit ColorItemDelegate(CColorSelectComboBox* box) : QStyledItemDelegate(box), box_(box) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override {
        box_->DrawItem(*p, opt.rect, index.row(),
                       opt.state & QStyle::State_HasFocus || opt.state & QStyle::State_Selected,
                       opt.state & QStyle::State_Enabled);
    }

private:
    CColorSelectComboBox* box_;
};
}  // namespace

CColorSelectComboBox::CColorSelectComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new ColorItemDelegate(this));
}

int CColorSelectComboBox::InsertColorItem(int index, const std::string& text, uint32_t colour,
                                          intptr_t itemData) {
    index = std::clamp(index, 0, count());
    insertItem(index, QString::fromStdString(text), qlonglong(itemData));
    colours_.insert(colours_.begin() + index, colour);
    return index;
}

uint32_t CColorSelectComboBox::ColorOf(int index) const {
    return index >= 0 && index < int(colours_.size()) ? colours_[size_t(index)] : 0xFFFFFF;
}

void CColorSelectComboBox::DrawItem(QPainter& p, const QRect& rc, int index, bool focus,
                                    bool enabled) const {
    uint32_t c = ColorOf(index);
    QColor text = palette().color(QPalette::WindowText);
    QColor back = palette().color(QPalette::Base);
    // Inverting the text keeps it apart from the dark background: black becomes white. The
    // disabled case comes second, so its text colour replaces the inverted one.
    if (focus) {
        back = QColorOfRef(0x343434);
        text = QColor(QRgb(~text.rgb() & 0xFFFFFF));
    }
    if (!enabled) {
        text = palette().color(QPalette::Disabled, QPalette::WindowText);
        c = RefOfQColor(text);
    }
    p.fillRect(rc, back);
    // Both corners belong to the rectangle: with rc.left() at 0 the swatch covers x 2 to 31, which
    // is 30 pixels, and the text starts at 39.
    const QRect swatch(QPoint(rc.left() + 2, rc.top() + 2),
                       QPoint(rc.left() + 31, rc.bottom() - 2));
    if (index == 0) {
        // Starting k at 1 gives band k the colour of item k. A single item has no bands and so no
        // swatch.
        int k = 1;
        for (auto [x, w] : ColorComboBands(swatch.left(), swatch.width(), count()))
            DrawGradient(p, QRect(x, swatch.top(), w, swatch.height()), 0x0A0A0A, ColorOf(k++),
                         false, false);
    } else {
        DrawGradient(p, swatch, 0x0A0A0A, c, false, false);
    }
    p.setPen(text);
    p.drawText(rc.adjusted(39, 0, 39, 0), Qt::AlignVCenter | Qt::AlignLeft, itemText(index));
}

void CColorSelectComboBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style supplies the frame and the arrow; DrawItem fills the edit field's area, without
    // the focus colours. With index -1 the field stays empty.
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (currentIndex() >= 0) DrawItem(p, field, currentIndex(), false, isEnabled());
}

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) { setAutoFillBackground(false); }

// The system colour is looked up at the time of the call and kept in the label's own palette, so a
// later change of the application palette does not alter it.
void CColorStatic::SetTextColor(uint32_t colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour == 0xFFFFFFFF
                                           ? QApplication::palette().color(QPalette::ButtonText)
                                           : QColorOfRef(colour));
    setPalette(pal);
    update();
}

void CColorStatic::SetBkColor(uint32_t colour) {
    if (colour == 1) return;
    transparent_ = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour == 0xFFFFFFFF
                                       ? QApplication::palette().color(QPalette::Button)
                                       : QColorOfRef(colour));
    setPalette(pal);
    // Opaque: the label fills its own area; transparent labels let the parent repaint under them.
    setAutoFillBackground(true);
    update();
}
