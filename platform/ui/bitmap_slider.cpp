/*
 * Draws a slider from pictures and turns mouse and key input into positions. Axis() gathers the
 * lengths and margins for the current orientation, and SliderAxis converts between positions and
 * thumb-centre pixels for painting and dragging alike. Input reaches SetPos, which clamps and
 * repaints, and the owner then learns the result through a posted message. Loading a channel or
 * thumb also sets the sizes that the conversion works with.
 */
#include "bitmap_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

// Both ways round to the nearest: a step's mark reads back as that step (a
// truncation would give the step below, 58 / 100 * 100 being 57.99...), and
// a pixel between two marks picks the nearer one.
int SliderAxis::Pos2Pixel(int pos) const {
    // The way the thumb's centre can travel. With a channel of 120, a thumb of 20, no margins and
    // the range 0 to 100 it is 100, so position 58 lies at pixel 58 + 10 = 68.
    const int span = channel - marginEnd - thumb - marginStart;
    // An empty range would divide by zero; the thumb then rests at the start.
    if (max == min) return marginStart + thumb / 2;
    return marginStart + int(std::lround(double(pos - min) / double(max - min) * span)) + thumb / 2;
}

int SliderAxis::Pixel2Pos(int pixel) const {
    const int span = channel - marginEnd - marginStart - thumb;
    // A thumb that fills the channel leaves no way to travel and would divide by zero below.
    if (span == 0) return min;
    return int(
        std::lround(double(pixel - thumb / 2 - marginStart) / double(span) * (max - min) + min));
}

int SliderAxis::ClampPixel(int pixel) const {
    // The thumb's centre stays half a thumb away from each margin: for a channel of 120 and a
    // thumb of 20, pixels 10 to 110.
    const int lo = marginStart + thumb / 2;
    const int hi = channel - marginEnd - thumb / 2;
    if (pixel < lo) return lo;
    if (pixel > hi) return hi;
    return pixel;
}

// The result may lie outside the range; keyPressEvent passes it through SetPos, which clamps it.
int SliderKeyPos(int vkey, int pos, int min, int max, int page) {
    switch (vkey) {
        case 33:
            return pos - page;  // Page Up
        case 34:
            return pos + page;  // Page Down
        case 35:
            return max;  // End
        case 36:
            return min;  // Home
        case 39:
        case 40:
            return pos + 1;
        case 37:
        case 38:
            return pos - 1;
        default:
            return pos;
    }
}

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {
    // Key events need the focus, which this policy grants by Tab as well as by a click.
    setFocusPolicy(Qt::StrongFocus);
    // Qt keeps filling the background before paintEvent, so the cleared pixels of the pictures
    // show it and not leftovers.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Colours are compared without their alpha. A sample point outside the picture gives back the
// converted copy with nothing cleared.
QImage CBitmapSlider::PrepareMask(const QImage& image, uint32_t colour, int x, int y) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    QRgb key;
    if (colour == kColorUnset) {
        if (x < 0 || y < 0 || x >= out.width() || y >= out.height()) return out;
        key = out.pixel(x, y) & 0xFFFFFF;
    } else {
        key = QColorOfRef(colour).rgb() & 0xFFFFFF;
    }
    for (int row = 0; row < out.height(); ++row) {
        // The conversion to ARGB32 above makes each pixel one QRgb, which this cast relies on.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int col = 0; col < out.width(); ++col)
            if ((line[col] & 0xFFFFFF) == key) line[col] = 0;
    }
    return out;
}

bool CBitmapSlider::Load(const std::string& path, bool transparent, uint32_t colour, int x, int y,
                         QImage* out) {
    QImage img(QString::fromStdString(path));
    // The target is written only after the file has been read, so a failed load leaves the
    // caller's image as it was.
    if (img.isNull()) return false;
    *out = transparent ? PrepareMask(img, colour, x, y) : img.convertToFormat(QImage::Format_RGB32);
    return true;
}

bool CBitmapSlider::SetBitmapChannel(const std::string& normal, const std::string& active,
                                     const std::string& disabledFill, bool transparent,
                                     uint32_t colour, int sx, int sy) {
    if (normal.empty()) {
        channelLoaded_ = channelActive_ = thirdImage_ = false;
        channel_ = channelAct_ = channelFill_ = QImage();
        update();
        return true;
    }
    if (!Load(normal, transparent, colour, sx, sy, &channel_)) return false;
    channelActive_ = false;
    if (!active.empty()) {
        if (!Load(active, transparent, colour, sx, sy, &channelAct_)) {
            channel_ = QImage();
            return false;
        }
        channelActive_ = true;
        // The fill is considered only together with an active picture, because paintEvent shows it
        // in place of that one.
        if (!disabledFill.empty()) {
            // The fill is drawn through the normal channel's mask.
            QImage fill;
            if (!Load(disabledFill, false, colour, sx, sy, &fill)) {
                channel_ = QImage();
                return false;
            }
            if (transparent) {
                // Load returned an opaque RGB32 picture; without an alpha channel the zero written
                // below would be black instead of clear.
                fill = fill.convertToFormat(QImage::Format_ARGB32);
                for (int yy = 0; yy < std::min(fill.height(), channel_.height()); ++yy)
                    for (int xx = 0; xx < std::min(fill.width(), channel_.width()); ++xx)
                        if (qAlpha(channel_.pixel(xx, yy)) == 0) fill.setPixel(xx, yy, 0);
            }
            channelFill_ = fill;
            thirdImage_ = true;
        }
    }
    channelW_ = channel_.width();
    channelH_ = channel_.height();
    // Along the axis the length comes from the widget at this moment: a vertical picture of 12 by
    // 80 in a widget 300 high makes the widget 12 by 300 and channelH_ 300.
    if (fitToChannel_) {
        if (vertical_) {
            resize(channelW_, height());
            channelH_ = height();
        } else {
            resize(width(), channelH_);
            channelW_ = width();
        }
    }
    channelLoaded_ = true;
    update();
    return true;
}

bool CBitmapSlider::SetBitmapThumb(const std::string& normal, const std::string& active,
                                   const std::string& disabled, bool transparent, uint32_t colour,
                                   int sx, int sy) {
    if (normal.empty()) {
        thumbLoaded_ = thumbActive_ = thumbDisabled_ = false;
        thumb_ = thumbAct_ = thumbDis_ = QImage();
        update();
        return true;
    }
    if (!Load(normal, transparent, colour, sx, sy, &thumb_)) return false;
    thumbActive_ = thumbDisabled_ = false;
    if (!active.empty()) {
        if (!Load(active, transparent, colour, sx, sy, &thumbAct_)) {
            thumb_ = QImage();
            return false;
        }
        thumbActive_ = true;
    }
    if (!disabled.empty()) {
        if (!Load(disabled, transparent, colour, sx, sy, &thumbDis_)) {
            thumb_ = QImage();
            return false;
        }
        thumbDisabled_ = true;
    }
    thumbW_ = thumb_.width();
    thumbH_ = thumb_.height();
    // Without a channel picture the widget's own size serves as the channel, so that the thumb
    // still has a length to travel.
    if (!channelLoaded_) {
        channelW_ = width();
        channelH_ = height();
    }
    thumbLoaded_ = true;
    update();
    return true;
}

void CBitmapSlider::SetRangeMin(int v, bool redraw) {
    min_ = v;
    if (redraw) update();
}
void CBitmapSlider::SetRangeMax(int v, bool redraw) {
    max_ = v;
    if (redraw) update();
}
void CBitmapSlider::SetRange(int min, int max, bool redraw) {
    // The minimum is set without a redraw so that at most one update is asked for. The position is
    // not clamped here, only in SetPos.
    SetRangeMin(min, false);
    SetRangeMax(max, redraw);
}

void CBitmapSlider::SetPos(int pos) {
    // Maximum first, then minimum: with an inverted range the minimum wins.
    pos_ = pos;
    // With minimum 10 and maximum 5, position 7 first becomes 5 and then 10.
    if (pos_ > max_) pos_ = max_;
    if (pos_ < min_) pos_ = min_;
    update();
}

int CBitmapSlider::SetPageSize(int size) {
    const int old = page_;
    page_ = size;
    return old;
}

void CBitmapSlider::SetMargin(int left, int top, int right, int bottom) {
    marginL_ = left;
    marginT_ = top;
    marginR_ = right;
    marginB_ = bottom;
    update();
}

SliderAxis CBitmapSlider::Axis() const {
    SliderAxis a;
    a.min = min_;
    a.max = max_;
    a.channel = vertical_ ? channelH_ : channelW_;
    a.thumb = vertical_ ? thumbH_ : thumbW_;
    a.marginStart = vertical_ ? marginT_ : marginL_;
    a.marginEnd = vertical_ ? marginB_ : marginR_;
    return a;
}

// Takes a pointer coordinate along the axis. Pixels are compared, not positions, so MOVING can
// repeat a value: with range 0 to 10 over 100 pixels and a thumb of 20, pixel 62 is still position
// 5, whose mark is 60.
void CBitmapSlider::MoveTo(int along) {
    const SliderAxis a = Axis();
    const int p = a.ClampPixel(along - dragOffset_);
    if (p != a.Pos2Pixel(pos_)) {
        SetPos(a.Pixel2Pos(p));
        notify_.Post(WM_BITMAPSLIDER_MOVING, pos_);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* e) {
    if (!enabled_ || e->button() != Qt::LeftButton) return;
    setFocus();
    dragging_ = true;
    const int along = vertical_ ? e->position().toPoint().y() : e->position().toPoint().x();
    const int d = along - Pos2Pixel(pos_);
    const int half = (vertical_ ? thumbH_ : thumbW_) / 2;
    // A press on the thumb keeps its distance from the centre, so the thumb does not jump: centre
    // 60, press at 66, offset 6, target 60 again. A press further off than half a thumb brings the
    // centre to the pointer.
    dragOffset_ = std::abs(d) > half ? 0 : d;
    MoveTo(along);
    // MoveTo may leave the position alone and not repaint, but the thumb picture depends on
    // dragging_.
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !enabled_) return;
    MoveTo(vertical_ ? e->position().toPoint().y() : e->position().toPoint().x());
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!enabled_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    update();
    notify_.Post(WM_BITMAPSLIDER_MOVED, pos_);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* e) {
    if (!enabled_) return;
    int vk = 0;
    switch (e->key()) {
        case Qt::Key_PageUp:
            vk = 33;
            break;
        case Qt::Key_PageDown:
            vk = 34;
            break;
        case Qt::Key_End:
            vk = 35;
            break;
        case Qt::Key_Home:
            vk = 36;
            break;
        case Qt::Key_Left:
            vk = 37;
            break;
        case Qt::Key_Up:
            vk = 38;
            break;
        case Qt::Key_Right:
            vk = 39;
            break;
        case Qt::Key_Down:
            vk = 40;
            break;
        default:
            // The base class ignores keys it has no use for, which lets the parent widget see
            // them.
            QWidget::keyPressEvent(e);
            return;
    }
    SetPos(SliderKeyPos(vk, pos_, min_, max_, page_));
    // Posted even when the position stayed: the owner re-applies it.
    notify_.Post(WM_BITMAPSLIDER_MOVED, pos_);
}

void CBitmapSlider::focusInEvent(QFocusEvent*) {
    focus_ = true;
    update();
}
void CBitmapSlider::focusOutEvent(QFocusEvent*) {
    focus_ = false;
    update();
}

void CBitmapSlider::DrawBitmap(QPainter& p, int x, int y, int cx, int cy, const QImage& src, int sx,
                               int sy) {
    if (src.isNull() || cx <= 0 || cy <= 0) return;
    if (src.width() - sx >= cx) {
        p.drawImage(QPoint(x, y), src, QRect(sx, sy, cx, cy));
        return;
    }
    // Narrow bitmaps are tiled across the run.
    for (int c = x; c < x + cx;) {
        // The tile column follows from the target x, so the two parts that meet at the thumb
        // continue one pattern. With a 30 pixel picture and a start at 40, the first run takes
        // columns 10 to 29 and the next begins at 60 with column 0.
        const int col = c % src.width();
        const int run = std::min(src.width() - col, x + cx - c);
        p.drawImage(QPoint(c, y), src, QRect(col, sy, run, cy));
        c += run;
    }
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    // QWidget paints double-buffered, which is what the off-screen DC did.
    QPainter p(this);
    // The split between the travelled part, drawn from the active or fill picture, and the rest,
    // drawn from the normal one, lies under the thumb's centre.
    const int P = Pos2Pixel(pos_);
    if (channelLoaded_) {
        const QImage* done = nullptr;
        // A disabled slider keeps the active picture only if it has a disabled thumb. Otherwise
        // the fill takes over, if loaded, and no thumb is drawn below.
        if (channelActive_ && (enabled_ || thumbDisabled_))
            done = &channelAct_;
        else if (thirdImage_)
            done = &channelFill_;
        if (done) {
            if (vertical_) {
                DrawBitmap(p, 0, P, channelW_, channelH_ - P, channel_, 0, P);
                DrawBitmap(p, 0, 0, channelW_, P, *done, 0, 0);
            } else {
                DrawBitmap(p, P, 0, channelW_ - P, channelH_, channel_, P, 0);
                DrawBitmap(p, 0, 0, P, channelH_, *done, 0, 0);
            }
        } else {
            DrawBitmap(p, 0, 0, channelW_, channelH_, channel_, 0, 0);
        }
    }
    if (thumbLoaded_ && (enabled_ || thumbDisabled_)) {
        const QImage* img = &thumb_;
        if (thumbActive_ && dragging_ && enabled_)
            img = &thumbAct_;
        else if (thumbDisabled_ && !enabled_)
            img = &thumbDis_;
        // The margin places the thumb across the axis, while along it the picture is centred on
        // the pixel.
        const int x = vertical_ ? marginL_ : P - thumbW_ / 2;
        const int y = vertical_ ? P - thumbH_ / 2 : marginT_;
        p.drawImage(QPoint(x, y), *img);
    }
    if (drawFocusRect_ && focus_ && enabled_) {
        p.setPen(Qt::DotLine);
        // A one pixel outline reaches one pixel beyond the rectangle at the right and bottom,
        // hence the reduction.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
