/*
 * Draws one day's recordings along a ruler that can be zoomed and scrolled, and turns a press and
 * release in a row into a time of day for the host. The model keeps scale, pixel offset and
 * visible labels; its layout has to run for the current width before pixels and times are
 * converted, so painting and the mouse handlers start with it. Input changes the model or the
 * pointer state and then asks for a repaint, which derives the picture afresh from that state. A
 * pick runs from press, which arms the pointer, through moves to release, which stores the time,
 * hides the position marker and notifies the host.
 */
#include "video_record_time_ctrl.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "base/day_scale.h"
#include "base/local_time.h"
#include "ui/navigation_keys.h"
#include "ui/queued_call.h"

namespace plugra {
namespace {

namespace day_scale = base::day_scale;
using day_scale::kDaySeconds;

// Side of a zoom button on screen and also of one picture in the skin strip, so a change here
// needs a strip cut to the same size.
constexpr int kButtonSize = 18;

// Milliseconds since the first call, from a clock that a change of the system time does not move.
// Only differences count: last_release_ms_ starts at -100000, so the first release passes the one
// second test even when this returns 0.
qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

QColor Ref(uint32_t c) { return QColorOfRef(c); }

// Painted from the bottom up in strips of max(1, height / 128) pixels, each a
// solid step from the bottom colour towards the top one.
void DrawGradient(QPainter& p, const QRect& r, const QColor& top, const QColor& bottom) {
    const int h = r.height();
    if (h <= 0) return;
    const int s = std::max(1, h / 128);
    // o is the top of the strip being filled. With h = 257 and s = 2 it runs 255, 253, ... 1, -1;
    // the last step is cut to s + o = 1 pixel, so nothing is painted above the rectangle.
    for (int o = h - s;; o -= s) {
        const int k = h - std::max(o, 0);
        // Multiplies before dividing to keep the fraction in integers. At the topmost strip k
        // equals h, which gives exactly the top colour; the lowest strip is already one step away
        // from the bottom colour.
        auto mix = [&](int a, int b) { return b + (a - b) * k / h; };
        const QColor c(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                       mix(top.blue(), bottom.blue()));
        p.fillRect(QRect(r.left(), r.top() + std::max(o, 0), r.width(), o > 0 ? s : s + o), c);
        if (o <= 0) break;
    }
}

QFont LabelFont() {
    QFont f;
    f.setFamilies({"SimSun", "WenQuanYi Micro Hei"});
    f.setPointSize(9);
    return f;
}

std::string Hms(int seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

}  // namespace

// A negative result becomes 0, so callers cannot tell a failure from the start of 1970.
time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    const time_t v = base::local_time(year, month, day, hour, minute, second);
    return v < 0 ? 0 : v;
}

namespace {

time_t LocalTime(const RecTime& t) {
    return MakeLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

void TimeLineModel::Layout(int client_width) {
    client_width_ = client_width;
    // The remainder of the division stays unused at the right: 1210 pixels give cells of 100 and 7
    // spare ones. A window narrower than the margins gives 0, which HitTestCell checks before
    // dividing.
    cell_width_ = std::max(0, (client_width - kTlLeftMargin - kTlRightMargin) / 12);
    // After a zoom the old pixel offset means nothing at the new cell width in time, so it is
    // rebuilt from the anchor time. With cells of 100 pixels and the anchor in cell 6 the offset
    // becomes -600, which puts that cell's start at the left margin. Scale 0 shows the whole day
    // and needs no offset.
    if (reanchor_) {
        reanchor_ = false;
        const int n = scale_ == 0 ? 0 : day_scale::cell_of(scale_, anchor_hour_, anchor_minute_);
        offset_ = -(cell_width_ * n);
    }
    Place();
}

// Brings the visible labels and the anchor in line with the offset; whatever changes offset_ has
// to call it, since Drag, Key and the next zoom start from these values.
void TimeLineModel::Place() {
    const day_scale::Visible v =
        day_scale::visible_labels(scale_, kTlLeftMargin + offset_, cell_width_, kTlLeftMargin,
                                  client_width_ - kTlRightMargin);
    first_visible_ = v.first;
    last_visible_ = v.last;
    // With no label in view the old anchor is kept, so a later zoom still has a time to return to.
    if (first_visible_ < 0) return;
    // The leftmost visible label becomes the anchor. In cells of 300 seconds label 100 is 30000
    // seconds, that is 8:20.
    const int s = first_visible_ * day_scale::cell_seconds(scale_);
    anchor_hour_ = s / 3600;
    anchor_minute_ = s / 60 % 60;
    if (first_visible_ == 0) offset_ = 0;
}

// Gives the pixel on the ruler before margin and scroll are added. With 100 pixel cells of 7200
// seconds, 3:00:00 is 10800 seconds: cell 1, 3600 seconds into it, so 100 + 50 + 1 = 151. An end
// of 24:00:00 works too and gives 1201.
int TimeLineModel::TimeToPixel(int hour, int minute, int second) const {
    const int c = day_scale::cell_seconds(scale_);
    const int t = hour * 3600 + minute * 60 + second;
    const int index = t / c;
    return index * cell_width_ + cell_width_ * (t - index * c) / c + 1;
}

int TimeLineModel::XOfTime(int seconds) const {
    return kTlLeftMargin + offset_ + TimeToPixel(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

int TimeLineModel::HitTestCell(int x) const {
    if (cell_width_ <= 0) return -1;
    const int r = x - kTlLeftMargin - offset_;
    // Needed before the division, which truncates towards zero: -50 / 100 would pass for cell 0.
    if (r < 0) return -1;
    const int cell = r / cell_width_;
    return cell < day_scale::cells(scale_) ? cell : -1;
}

// Reverses XOfTime. With 100 pixel cells of 7200 seconds and no scroll, x = 152 gives r = 150,
// cell 1, d = 50, s = 3600, so 3:00:00, which is drawn at 152 again. On false *out is left
// untouched.
bool TimeLineModel::PixelToTime(int x, TlTime* out) const {
    if (HitTestCell(x) < 0) return false;
    const int c = day_scale::cell_seconds(scale_);
    // Ruler pixel of x, less the one pixel every time is drawn to the right.
    const int r = std::max(0, x - kTlLeftMargin - offset_ - 1);
    const int cell = r / cell_width_;
    const int d = r - cell * cell_width_;
    // The first second drawn at this pixel.
    const int s = std::min(c - 1, (d * c + cell_width_ - 1) / cell_width_);
    const int t = std::min(kDaySeconds - 1, cell * c + s);
    *out = {t / 3600, t / 60 % 60, t % 60};
    return true;
}

// At either end of the scales the view keeps its place. Otherwise the layout below takes up the
// new scale at once, using the width of the last layout and the anchor left by Place.
void TimeLineModel::Zoom(int button) {
    if (button == 0 && scale_ < kTlMaxScale) {
        ++scale_;
        reanchor_ = true;
    } else if (button == 1 && scale_ > 0) {
        --scale_;
        reanchor_ = true;
    }
    Layout(client_width_);
}

void TimeLineModel::Drag(int dx) {
    // A negative dx moves towards later times and stops once the day's last label is in view; a
    // positive one stops at the first label. The offset never rises above 0, so no gap opens
    // before midnight.
    if (dx < 0 && last_visible_ == Cells() - 1) return;
    if (dx > 0 && first_visible_ == 0) return;
    offset_ = std::min(0, offset_ + dx);
    Place();
}

void TimeLineModel::Key(int vkey) {
    if (scale_ == 0 || !day_scale::is_key(vkey)) return;
    // Works from the visible range found by the last Place, which is why Place runs again
    // afterwards.
    offset_ = day_scale::offset_after_key(vkey, offset_, {first_visible_, last_visible_}, scale_,
                                          cell_width_);
    Place();
}

CVideoRecordTimeCtrl::CVideoRecordTimeCtrl(const std::string& skin_folder, QWidget* parent)
    : QWidget(parent) {
    if (!skin_folder.empty()) {
        QImage strip(QString::fromStdString(skin_folder + "/RecPlayCtr.bmp"));
        if (!strip.isNull() && strip.height() >= kButtonSize) {
            strip = strip.convertToFormat(QImage::Format_ARGB32);
            // Magenta is the strip's transparent colour. The conversion above provides the alpha
            // channel that makes a pixel of 0 transparent; the mask leaves alpha out of the
            // comparison.
            for (int y = 0; y < strip.height(); ++y)
                for (int x = 0; x < strip.width(); ++x)
                    if ((strip.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) strip.setPixel(x, y, 0);
            buttons_ = strip;
        }
    }
    // Without tracking Qt sends moves only while a button is held, and the hover time and button
    // highlight would not follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
}

bool CVideoRecordTimeCtrl::Create(const QRect& rect, QWidget* parent, HWND host, int id) {
    if (!parent) return false;
    setParent(parent);
    setGeometry(rect);
    notify_ = {host, id};
    // Qt hides a widget when its parent changes, so it has to be shown again after setParent.
    show();
    return true;
}

void CVideoRecordTimeCtrl::SetCurrentTime(int row, int hour, int minute, int second) {
    if (row < 0 || row >= kTlRows) return;
    const int t = std::clamp(hour * 3600 + minute * 60 + second, 0, kDaySeconds - 1);
    // The exchange stores the new second and yields the old one in a single step, so a status
    // callback repeating the same second queues no repaint. The clamp before it turns 24:00:00
    // into 86399.
    const int old = rows_[size_t(row)].position.exchange(t);
    if (old != t) ui::queue_call(this, [this] { update(); });
}

// Also decides whether a pick is possible: a press arms the pointer only while the row's position
// is shown, and a pick hides it. The host has to show it again before the next pick. The flag is a
// plain bool, so this belongs on the GUI thread.
void CVideoRecordTimeCtrl::SetPositionShown(int row, bool shown) {
    if (row < 0 || row >= kTlRows) return;
    rows_[size_t(row)].shown = shown;
    update();
}

void CVideoRecordTimeCtrl::SetClickedDate(int year, int month, int day) {
    year_ = year, month_ = month, day_ = day;
}

// Joins the day from SetClickedDate with the time of the last pick, which is midnight until there
// has been one.
time_t CVideoRecordTimeCtrl::GetClickedTime() const {
    return MakeLocalTime(year_, month_, day_, picked_.hour, picked_.minute, picked_.second);
}

void CVideoRecordTimeCtrl::AddSpan(int row, const _recfile_info_t& span) {
    if (row < 0 || row >= kTlRows) return;
    auto& spans = rows_[size_t(row)].spans;
    // Spans beyond the limit are dropped without notice. The order of adding counts: later spans
    // are painted over earlier ones, while FindSpanAt returns the earliest match.
    if (spans.size() >= kTlMaxSpans) return;
    spans.push_back(span);
    update();
}

void CVideoRecordTimeCtrl::ClearSpans(int row) {
    if (row >= 0 && row < kTlRows) rows_[size_t(row)].spans.clear();
    update();
}

int CVideoRecordTimeCtrl::GetSpanCount(int row) const {
    return row >= 0 && row < kTlRows ? int(rows_[size_t(row)].spans.size()) : 0;
}

bool CVideoRecordTimeCtrl::GetSpan(RecSpanBlock* out, int row, int index) const {
    if (row < 0 || row >= kTlRows || index < 0 || index >= GetSpanCount(row)) return false;
    *out = rows_[size_t(row)].spans[size_t(index)].block;
    return true;
}

bool CVideoRecordTimeCtrl::FindSpanAt(int row, time_t* out_time, int* out_index) const {
    if (row < 0 || row >= kTlRows) return false;
    const auto& spans = rows_[size_t(row)].spans;
    for (size_t i = 0; i < spans.size(); ++i) {
        const RecSpanBlock& b = spans[i].block;
        // The date comes from the span, not from SetClickedDate. For a span from 23:00 to 01:00
        // the next day, a pick of 23:30 matches, but 00:30 is taken on the start date, before the
        // span begins. Both ends count as inside.
        const time_t t = MakeLocalTime(b.start.year, b.start.month, b.start.day, picked_.hour,
                                       picked_.minute, picked_.second);
        if (LocalTime(b.start) <= t && t <= LocalTime(b.end)) {
            if (out_time) *out_time = t;
            if (out_index) *out_index = int(i);
            return true;
        }
    }
    return false;
}

int CVideoRecordTimeCtrl::position_seconds(int row) const {
    return row >= 0 && row < kTlRows ? rows_[size_t(row)].position.load() : 0;
}

bool CVideoRecordTimeCtrl::position_shown(int row) const {
    return row >= 0 && row < kTlRows && rows_[size_t(row)].shown;
}

// Button 1 touches the right edge and button 0 stands left of it, both at the bottom of the first
// row. At a width of 1203 they start at x = 1185 and 1167, with y from 63 to 80.
QRect CVideoRecordTimeCtrl::ButtonRect(int b) const {
    const int bottom = kTlStripHeight + kTlRowHeight;
    const int right = width() - (b == 1 ? 0 : kButtonSize);
    return QRect(right - kButtonSize, bottom - kButtonSize, kButtonSize, kButtonSize);
}

int CVideoRecordTimeCtrl::ButtonAt(const QPoint& pt) const {
    for (int b = 0; b < 2; ++b)
        if (ButtonRect(b).contains(pt)) return b;
    return -1;
}

QImage CVideoRecordTimeCtrl::Render() {
    // The new image holds undefined pixels; Paint begins by filling the whole area.
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    Paint(p);
    return img;
}

void CVideoRecordTimeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

void CVideoRecordTimeCtrl::Paint(QPainter& p) {
    const int w = width(), h = height();
    p.fillRect(rect(), Ref(0xE3E3E3));
    // Has to come before the getters below, which return what this layout computed.
    model_.Layout(w);
    const int cw = model_.cell_width();
    const int off = model_.offset();
    DrawGradient(p, QRect(0, 0, w, kTlStripHeight), QColor(120, 120, 120), QColor(140, 140, 140));
    for (int i = 0; i <= kTlRows; ++i) {
        const int y = kTlStripHeight + kTlRowHeight * i;
        p.setPen(QColor(140, 140, 140));
        p.drawLine(0, y, w - kTlRightMargin, y);
        p.setPen(QColor(212, 212, 212));
        p.drawLine(0, y + 1, w - kTlRightMargin, y + 1);
        p.setPen(QColor(140, 140, 140));
        p.drawLine(0, y + 2, w - kTlRightMargin, y + 2);
    }
    p.setFont(LabelFont());
    const int labels = day_scale::labels(model_.scale());
    // A negative first label means that none is in view.
    if (model_.first_visible() >= 0) {
        for (int c = model_.first_visible(); c <= model_.last_visible(); ++c) {
            const int x = kTlLeftMargin + cw * c + off;
            p.setPen(Qt::white);
            p.drawLine(x, kTlStripHeight - 6, x, kTlStripHeight);
            for (int i = 1; i <= kTlRows; ++i) p.drawPoint(x, kTlStripHeight + kTlRowHeight * i);
            p.setPen(QColor(88, 88, 88));
            // The end label ends at its tick and a label at the left edge starts
            // at it, so neither is cut by the window's edge.
            const QRect box = c == labels - 1 ? QRect(x - 30, kTlStripHeight - 15, 30, 10)
                              : x < 20        ? QRect(x, kTlStripHeight - 15, 30, 10)
                                              : QRect(x - 20, kTlStripHeight - 15, 40, 10);
            p.drawText(box.adjusted(0, -3, 0, 3), Qt::AlignCenter,
                       QString::fromStdString(day_scale::label(model_.scale(), c)));
        }
    }
    if (!hover_.empty()) {
        p.setPen(Qt::white);
        p.drawText(QRect(hover_x_ - 40, 0, 80, 30), Qt::AlignCenter,
                   QString::fromStdString(hover_));
    }
    for (int r = 0; r < kTlRows; ++r) {
        for (const auto& span : rows_[size_t(r)].spans) {
            const auto& b = span.block;
            int left = kTlLeftMargin +
                       model_.TimeToPixel(b.start.hour, b.start.minute, b.start.second) + off;
            int right =
                kTlLeftMargin + model_.TimeToPixel(b.end.hour, b.end.minute, b.end.second) + off;
            // A span shorter than a pixel still gets one: at 72 seconds a pixel, ten seconds would
            // often vanish. This comes before the cut at the left margin, so a span scrolled out
            // of view is not widened back into it. Only times of day are used, so a span ending
            // earlier in the day than it starts is skipped below.
            if (left == right) ++right;
            left = std::max(left, kTlLeftMargin);
            if (left >= right) continue;
            DrawGradient(p, QRect(left, kTlStripHeight + 3 + kTlRowHeight * r, right - left, 22),
                         Ref(span.colour), QColor(10, 10, 10));
        }
    }
    // A vertical line through the row with a small triangle above it, whose tip touches the line
    // and whose base reaches into the label strip.
    auto marker = [&](int x, int row, const QColor& colour) {
        const int top = kTlStripHeight + kTlRowHeight * row;
        p.setPen(colour);
        p.drawLine(x, top, x, top + kTlRowHeight);
        p.setBrush(colour);
        p.drawPolygon(QPolygon({QPoint(x, top), QPoint(x - 3, top - 3), QPoint(x + 3, top - 3)}));
        p.setBrush(Qt::NoBrush);
    };
    for (int r = 0; r < kTlRows; ++r) {
        if (!rows_[size_t(r)].shown) continue;
        const int x = model_.XOfTime(rows_[size_t(r)].position.load());
        // A position scrolled out of view is left out instead of being drawn over the margins.
        if (x >= kTlLeftMargin && x < w - kTlRightMargin) marker(x, r, QColor(134, 134, 134));
    }
    if (pointer_shown_ && pointer_armed_ && pressed_row_ >= 0 && pressed_row_ < kTlRows)
        marker(kTlLeftMargin + pointer_x_, pressed_row_, QColor(255, 0, 0));
    for (int b = 0; b < 2; ++b) {
        const QRect br = ButtonRect(b);
        // Each button has its own group of pictures: 0 idle, 1 hovered, 2 pressed for the first,
        // 4, 5 and 6 for the second. A press sets both the hovered and the pressed button, hence
        // the two additions. Picture 6 needs a strip 126 pixels wide; a picture beyond the strip's
        // width is drawn by hand below.
        const int image = 4 * b + (hovered_button_ == b ? 1 : 0) + (pressed_button_ == b ? 1 : 0);
        if (!buttons_.isNull() && buttons_.width() >= (image + 1) * kButtonSize) {
            p.drawImage(br.topLeft(), buttons_,
                        QRect(image * kButtonSize, 0, kButtonSize, kButtonSize));
            continue;
        }
        // Drawn when the skin has no strip: a round button with + or -.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(88, 88, 88));
        p.setBrush(pressed_button_ == b   ? QColor(160, 160, 160)
                   : hovered_button_ == b ? QColor(250, 250, 250)
                                          : QColor(235, 235, 235));
        p.drawEllipse(br.adjusted(1, 1, -1, -1));
        p.drawLine(br.center().x() - 4, br.center().y(), br.center().x() + 4, br.center().y());
        if (b == 0)
            p.drawLine(br.center().x(), br.center().y() - 4, br.center().x(), br.center().y() + 4);
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    (void)h;
}

void CVideoRecordTimeCtrl::resizeEvent(QResizeEvent*) {
    model_.Layout(width());
    update();
}

void CVideoRecordTimeCtrl::mouseMoveEvent(QMouseEvent* e) {
    model_.Layout(width());
    const QPoint pt = e->position().toPoint();
    setCursor(button_down_ && pt.y() < kTlStripHeight && model_.scale() > 0 ? Qt::ClosedHandCursor
                                                                            : Qt::ArrowCursor);
    const int b = ButtonAt(pt);
    // While a button is held down the highlight stays on it, wherever the mouse goes.
    if (b != hovered_button_ && pressed_button_ < 0) hovered_button_ = b;
    hover_x_ = pt.x();
    TlTime t;
    if (pt.x() < kTlLeftMargin || pt.x() > width() - kTlRightMargin ||
        pt.y() > kTlStripHeight + kTlRowHeight * kTlRows || !model_.PixelToTime(pt.x(), &t)) {
        hover_.clear();
    } else {
        hover_ = Hms(t.seconds());
        // Moves within 10 ms of the press do not count as dragging, so the jitter of a click does
        // not shift the view.
        const bool settled = NowMs() - press_ms_ > 10;
        if (pt.y() >= kTlStripHeight) {
            if (button_down_ && settled) {
                const int row = (pt.y() - kTlStripHeight) / kTlRowHeight;
                if (row == pressed_row_) {
                    pointer_shown_ = true;
                    pointer_x_ = pt.x() - kTlLeftMargin;
                } else {
                    // Leaving the pressed row gives up the pick: with the row forgotten, coming
                    // back does not revive the pointer before the next press.
                    pointer_shown_ = false;
                    pressed_row_ = -1;
                }
                if (pressed_row_ >= 0 && !rows_[size_t(pressed_row_)].shown) pointer_shown_ = false;
            }
        } else if (model_.scale() > 0 && button_down_ && settled && pt.x() != last_x_) {
            model_.Drag(pt.x() - last_x_);
            // Advances only when a drag is applied. Movement made during the first 10 ms or
            // outside the strip is therefore caught up by the next drag.
            last_x_ = pt.x();
            repaint();
        }
    }
    update();
}

void CVideoRecordTimeCtrl::mousePressEvent(QMouseEvent* e) {
    model_.Layout(width());
    if (e->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint pt = e->position().toPoint();
    const int b = ButtonAt(pt);
    if (b >= 0) {
        pressed_button_ = hovered_button_ = b;
        setCursor(Qt::ClosedHandCursor);
        model_.Zoom(b);
        // A zoom also sets the position of row 0 back to the last picked time, until the host
        // reports a new one.
        SetCurrentTime(0, picked_.hour, picked_.minute, picked_.second);
    }
    last_x_ = pt.x();
    press_ms_ = NowMs();
    // The strip gives -1. Below the last row the number can reach kTlRows or more, so it has to be
    // checked before it indexes rows_.
    pressed_row_ = pt.y() >= kTlStripHeight ? (pt.y() - kTlStripHeight) / kTlRowHeight : -1;
    button_down_ = true;
    const bool inside = pt.x() >= kTlLeftMargin && pt.x() <= width() - kTlRightMargin;
    if (inside && pt.y() < kTlStripHeight) {
        pointer_armed_ = false;
        if (model_.scale() > 0) setCursor(Qt::ClosedHandCursor);
    } else if (inside && b < 0 && pt.y() >= kTlStripHeight &&
               pt.y() <= kTlStripHeight + kTlRowHeight - 20 && pressed_row_ < kTlRows) {
        // The area for a pick ends 20 pixels above the row's bottom, at y = 61, which keeps it
        // clear of the zoom buttons starting at 63.
        pointer_x_ = pt.x() - kTlLeftMargin;
        const bool shown = rows_[size_t(pressed_row_)].shown;
        pointer_shown_ = pointer_armed_ = shown;
        if (shown) setCursor(Qt::ClosedHandCursor);
    }
    update();
}

void CVideoRecordTimeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    model_.Layout(width());
    if (e->button() != Qt::LeftButton) return;
    setCursor(Qt::ArrowCursor);
    const qint64 now = NowMs();
    // Keeps accepted releases at least a second apart, and with them the messages to the host.
    if (now - last_release_ms_ <= 999) return;
    last_release_ms_ = now;
    pressed_button_ = hovered_button_ = -1;
    const QPoint pt = e->position().toPoint();
    const bool inside = pt.x() >= kTlLeftMargin && pt.x() <= width() - kTlRightMargin &&
                        pt.y() >= kTlStripHeight &&
                        pt.y() <= kTlStripHeight + kTlRowHeight * kTlRows - 20;
    // Meaningful only together with inside: a y within the strip would also divide to row 0.
    const int row = (pt.y() - kTlStripHeight) / kTlRowHeight;
    if (inside && pointer_shown_) {
        TlTime t;
        if (row == pressed_row_ && pointer_armed_ && model_.PixelToTime(pt.x(), &t)) {
            // Stored before the host is notified, because the host answers the message by reading
            // GetClickedTime.
            picked_ = t;
            SetCurrentTime(row, t.hour, t.minute, t.second);
            pointer_x_ = pt.x() - kTlLeftMargin;
            rows_[size_t(row)].shown = false;
            notify_.Post(WM_TIMELINE_PICKED, row);
        } else if (row != pressed_row_) {
            pressed_row_ = -1;
        }
    }
    pointer_shown_ = false;
    button_down_ = false;
    update();
}

void CVideoRecordTimeCtrl::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (delta == 0) return;
    // One event is one step, however large its delta; a purely horizontal wheel was turned away
    // above.
    model_.Zoom(delta > 0 ? 0 : 1);
    SetCurrentTime(0, picked_.hour, picked_.minute, picked_.second);
    update();
}

void CVideoRecordTimeCtrl::keyPressEvent(QKeyEvent* e) {
    if (const int key = ui::NavigationKey(e->key())) {
        model_.Key(key);
        // The ruler moves under a mouse that stands still, so the hover text would show a time no
        // longer there.
        hover_.clear();
        update();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that the parent can handle
    // them.
    QWidget::keyPressEvent(e);
}

void CVideoRecordTimeCtrl::leaveEvent(QEvent*) {
    // Ends a drag or a pick in progress; after coming back a new press is needed.
    pointer_shown_ = pointer_armed_ = false;
    button_down_ = false;
    hover_.clear();
    hovered_button_ = -1;
    update();
}

void CVideoRecordTimeCtrl::focusInEvent(QFocusEvent*) { update(); }
void CVideoRecordTimeCtrl::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace plugra
