/*
 * Cuts a four-state picture into slices, fits them to the button's size and uses their opaque
 * pixels for both painting and hit testing. SetPngImage and resizeEvent lead to Fit, which fills
 * the fitted pictures and their regions; CurrentState then gives the index that paintEvent,
 * ApplyMask and hitButton share. Two plainer widgets follow: one draws an image where
 * ShowStaticRect puts it, the other paints list header sections from three skin bitmaps.
 */
#include "png_button.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/control_notify.h"

namespace {
// Replaces the alpha of the caption's colour, whatever that colour is, so 60 percent of the ground
// shows through.
constexpr float kDisabledCaptionAlpha = 0.4f;
}  // namespace

// The order of the tests is the priority: a disabled button stays in state 3 even while checked,
// and a checked one ignores the hover.
int PngButtonState(bool enabled, bool pressed, bool checked, bool hover) {
    if (!enabled) return 3;
    if (pressed || checked) return 2;
    return hover ? 1 : 0;
}

QRegion PngOpaqueRegion(const QImage& picture) {
    QRegion region;
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        // Runs of opaque pixels per row keep the region small.
        int run = -1;
        // The loop goes one step past the last pixel, where `opaque` is false, to close a run that
        // touches the right edge. In a row 4 wide with pixels 2 and 3 opaque, x = 4 adds the run
        // at 2 with width 2.
        for (int x = 0; x <= argb.width(); ++x) {
            const bool opaque = x < argb.width() && qAlpha(argb.pixel(x, y)) > 0;
            if (opaque && run < 0) run = x;
            if (!opaque && run >= 0) {
                region += QRect(run, y, x - run, 1);
                run = -1;
            }
        }
    }
    return region;
}

QRegion PngStateRegion(const QImage& picture, int state) {
    const int sw = picture.width() / 4;
    if (sw <= 0 || state < 0 || state > 3) return QRegion();
    // Multiplying before dividing spreads a remainder over the slices: a picture 102 wide has
    // slices of 25 that start at 0, 25, 51 and 76, and the last still ends inside it.
    return PngOpaqueRegion(picture.copy(picture.width() * state / 4, 0, sw, picture.height()));
}

QImage PngStateImage(const QImage& picture, int state, QSize size) {
    const int sw = picture.width() / 4, h = picture.height();
    if (sw <= 0 || h <= 0 || state < 0 || state > 3 || size.isEmpty()) return QImage();
    const QImage slice =
        picture.copy(picture.width() * state / 4, 0, sw, h).convertToFormat(QImage::Format_ARGB32);
    if (size == slice.size()) return slice;
    // Half the button's width is a limit too, so the ends cannot overlap on a narrow button. A
    // slice 60 wide on a button 100 wide gives min(20, 8, 50) = 8, and the 44 pixels between the
    // ends stretch to 84.
    const int end = std::min({sw / 3, kPngButtonEnd, size.width() / 2});
    QImage out(size, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Source mode copies the pixels with their alpha instead of blending them, so PngOpaqueRegion
    // finds the slice's own transparency in the result.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int w = size.width(), H = size.height();
    p.drawImage(QRect(0, 0, end, H), slice, QRect(0, 0, end, h));
    p.drawImage(QRect(end, 0, w - 2 * end, H), slice, QRect(end, 0, sw - 2 * end, h));
    p.drawImage(QRect(w - end, 0, end, H), slice, QRect(sw - end, 0, end, h));
    return out;
}

QRect ShowStaticRect(int cw, int ch, int w, int h, bool keep) {
    if (!keep || w <= 0 || h <= 0) return QRect(0, 0, cw, ch);
    const float a = float(w) / float(h);
    // An image that fits is centred at its own size, never enlarged. A larger one shrinks until it
    // fits: 400 x 200 in a client of 200 x 150 goes by width, gets height 200 / 2 = 100 and starts
    // at y = 25.
    if (cw >= w && ch >= h) return QRect((cw - w) / 2, (ch - h) / 2, w, h);
    auto byHeight = [&] {
        const int nw = int(float(ch) * a);
        return QRect((cw - nw) / 2, 0, nw, ch);
    };
    auto byWidth = [&] {
        const int nh = int(float(cw) / a);
        return QRect(0, (ch - nh) / 2, cw, nh);
    };
    if (cw >= w) return byHeight();  // only too high
    if (ch >= h) return byWidth();   // only too wide
    const float ratio = float(cw) / float(ch);
    if (ratio == a) return QRect(0, 0, cw, ch);
    return ratio < a ? byWidth() : byHeight();
}

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

// The second parameter is ignored. When the path is refused or the picture cannot be read, the
// former picture and size stay in use.
bool CPngButton::SetPngImage(const std::string& path, bool) {
    // Paths of 520 characters or more are refused; callers pass skin-folder names.
    if (path.size() >= 520) return false;
    QImage img(QString::fromStdString(path));
    if (img.isNull()) return false;
    picture_ = img.convertToFormat(QImage::Format_ARGB32);
    stateWidth_ = picture_.width() / 4;
    resize(stateWidth_, picture_.height());
    // Needed besides the resize: a new picture of the same size causes no resize event, and a
    // hidden widget gets its event only when shown.
    Fit();
    return true;
}

void CPngButton::Fit() {
    if (picture_.isNull()) return;
    for (int k = 0; k < 4; ++k) {
        fitted_[size_t(k)] = PngStateImage(picture_, k, size());
        // The region comes from the fitted picture, not the original slice, so shape and drawing
        // match after stretching.
        regions_[size_t(k)] = PngOpaqueRegion(fitted_[size_t(k)]);
    }
    ApplyMask();
    update();
}

void CPngButton::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    if (!picture_.isNull() && fitted_[0].size() != size()) Fit();
}

void CPngButton::SetButtonText(int x, int y, int format, const std::string& text, uint32_t colour,
                               int fontHeight, bool vertical) {
    offsetX_ = x;
    offsetY_ = y;
    format_ = format;
    caption_ = QString::fromStdString(text);
    captionColour_ = colour;
    fontHeight_ = fontHeight;
    vertical_ = vertical;
    // From now on the caption's area starts at the offsets; until the first call it is the whole
    // button.
    wholeRect_ = false;
    update();
}

// checked_ is separate from QAbstractButton's own checked flag, so a click does not toggle it; the
// owner calls this. The weight starts at 700, so a button that never gets this call has a bold
// caption.
void CPngButton::SetChecked(bool on) {
    checked_ = on;
    weight_ = on ? 700 : 400;
    ApplyMask();
    update();
}

void CPngButton::SetTooltipText(const std::string& text, bool activate) {
    setToolTip(activate ? QString::fromStdString(text) : QString());
}

int CPngButton::CurrentState() const {
    return PngButtonState(isEnabled(), isDown(), checked_, hover_);
}

void CPngButton::ApplyMask() {
    if (picture_.isNull()) return;
    // Clicks on transparent pixels fall through to the parent.
    setMask(regions_[size_t(CurrentState())]);
}

bool CPngButton::hitButton(const QPoint& pos) const {
    // The base class asks this on press and again on release. The button is still down at the
    // release, so an enabled one is then tested against the shape of state 2.
    return picture_.isNull() ? rect().contains(pos)
                             : regions_[size_t(CurrentState())].contains(pos);
}

void CPngButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    ApplyMask();
    update();
}

void CPngButton::leaveEvent(QEvent*) {
    hover_ = false;
    ApplyMask();
    update();
}

void CPngButton::changeEvent(QEvent* e) {
    // Enabling or disabling arrives here and can change the state, and with it the shape. Events
    // that come before a picture is set are harmless, as ApplyMask returns early.
    ApplyMask();
    QAbstractButton::changeEvent(e);
}

void CPngButton::mouseDoubleClickEvent(QMouseEvent* e) {
    // A quick second click is a click of its own.
    mousePressEvent(e);
}

namespace {
QFont CaptionFont(int height, int weight) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(height);
    f.setWeight(QFont::Weight(weight));
    return f;
}
}  // namespace

// Measures at weight 700 whatever the checked state, so room reserved from it also holds the
// caption when SetChecked makes it bold.
int CPngButton::CaptionWidth(const QString& text, int font_height) {
    return QFontMetrics(CaptionFont(font_height, 700)).horizontalAdvance(text);
}

void CPngButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int state = CurrentState();
    if (!picture_.isNull()) {
        p.setClipRegion(regions_[size_t(state)]);
        p.drawImage(0, 0, fitted_[size_t(state)]);
        p.setClipping(false);
    }
    if (caption_.isEmpty()) return;
    p.setFont(CaptionFont(fontHeight_, weight_));
    // A button that cannot act says so: its caption fades into the picture.
    QColor caption = QColorOfRef(captionColour_);
    if (!isEnabled()) caption.setAlphaF(kDisabledCaptionAlpha);
    p.setPen(caption);
    QString text = caption_;
    if (vertical_) {
        QString v;
        // One character per line: "On" becomes "O\nn\n".
        for (QChar c : caption_) v += QString(c) + "\n";
        text = v;
    }
    // DT_CENTER 1, DT_RIGHT 2, DT_VCENTER 4.
    int align = format_ & 1 ? Qt::AlignHCenter : format_ & 2 ? Qt::AlignRight : Qt::AlignLeft;
    align |= format_ & 4 ? Qt::AlignVCenter : Qt::AlignTop;
    // Only the left and top edges move, so a centred caption shifts by half the offset: x = 20 on
    // a button 100 wide moves its centre from 50 to 60.
    const QRect r = wholeRect_ ? rect() : rect().adjusted(offsetX_, offsetY_, 0, 0);
    p.drawText(r, align, text);
}

bool CShowStaic::SetImage(const std::string& path, bool keepAspect, bool doubleBuffer) {
    // The result speaks for the path length only; an unreadable picture leaves image_ null and
    // paintEvent draws nothing.
    if (path.size() >= 260) return false;
    image_ = QImage(QString::fromStdString(path));
    keepAspect_ = keepAspect;
    doubleBuffer_ = doubleBuffer;
    update();
    return true;
}

void CShowStaic::paintEvent(QPaintEvent*) {
    if (!show_ || image_.isNull()) return;
    QPainter p(this);
    // The flag decides just this black ground, which shows around an image that does not fill the
    // label.
    if (doubleBuffer_) p.fillRect(rect(), Qt::black);
    p.drawImage(ShowStaticRect(width(), height(), image_.width(), image_.height(), keepAspect_),
                image_);
}

CSkinHeaderCtrl::CSkinHeaderCtrl(std::string skin, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), skin_(std::move(skin)) {
    setFixedHeight(21);
    // The font the titles are painted in is the header's own, so whatever
    // measures them (its size hints, a layout check) measures what is painted.
    QFont f(QStringLiteral("Sevenet 7"));
    f.setPixelSize(15);
    setFont(f);
}

void CSkinHeaderCtrl::paintEvent(QPaintEvent* e) {
    QHeaderView::paintEvent(e);
    // The area right of the last item shows the header background, not the style's.
    const int end = length() - offset();
    if (end >= viewport()->width()) return;
    QPainter p(viewport());
    const QRect rest(end, 0, viewport()->width() - end, viewport()->height());
    p.fillRect(rest, QColorOfRef(0x76554C));
    const QImage span(QString::fromStdString(skin_ + "ColumnHeaderSpan.bmp"));
    if (!span.isNull())
        p.drawImage(QRect(std::max(end, 2), 0, rest.width(), 21), span,
                    QRect(0, 0, 1, span.height()));
}

void CSkinHeaderCtrl::paintSection(QPainter* p, const QRect& r, int logical) const {
    const QImage start(QString::fromStdString(skin_ + "ColumnHeaderStart.bmp"));
    const QImage span(QString::fromStdString(skin_ + "ColumnHeaderSpan.bmp"));
    const QImage end(QString::fromStdString(skin_ + "ColumnHeaderEnd.bmp"));
    p->fillRect(r, QColorOfRef(0x76554C));
    // The visual index is tested, not the logical one, so the start cap stays at the left after
    // columns are reordered.
    if (visualIndex(logical) == 0) {
        if (!start.isNull()) p->drawImage(QRect(r.left(), 0, 2, 21), start, QRect(0, 0, 2, 21));
    } else {
        // A dark separator line between items.
        p->fillRect(QRect(r.left(), 0, 1, 21), QColor(0x20, 0x20, 0x20));
        if (!span.isNull()) p->drawImage(QRect(r.left() + 1, 0, 1, 21), span, QRect(0, 0, 1, 21));
    }
    // Two pixels are left at each side for the pieces drawn separately: a section at 0 with width
    // 100 has its span on 2 to 97 and its end cap on 98 and 99.
    if (!span.isNull())
        p->drawImage(QRect(r.left() + 2, 0, r.width() - 4, 21), span,
                     QRect(0, 0, 1, span.height()));
    if (!end.isNull()) p->drawImage(QRect(r.right() - 1, 0, 2, 21), end, QRect(0, 0, 2, 21));
    p->setFont(font());
    p->setPen(Qt::white);
    const QRect tr = r.adjusted(2, 0, -2, -2);
    const QString text =
        model() ? model()->headerData(logical, orientation()).toString().left(255) : QString();
    p->drawText(tr, Qt::AlignCenter, fontMetrics().elidedText(text, Qt::ElideRight, tr.width()));
}
