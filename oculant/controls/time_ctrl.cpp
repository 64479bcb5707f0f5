/*
 * Draws a clock with seven-segment digits, date and processor usage, fills areas with colour
 * gradients, and switches a frame to full screen and back. The timer merely asks for an update;
 * paintEvent reads the time afresh and hands it to DrawClock, which pairs the bits of SegmentMask
 * with the polygons of DigitSegments. Gradients are first worked out as bands and then filled. For
 * full screen, Maximize stores the frame's geometry before enlarging it, and Restore puts it back.
 */
#include "time_ctrl.h"

#include <QDateTime>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

// Takes a single hexadecimal digit, 0 to 15; other values give 0, a digit with no segment lit.
int SegmentMask(int value) {
    // a=1 b=2 c=4 d=8 e=16 f=32 g=64
    static const int table[16] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                  0x7F, 0x6F, 0x77, 0x7C, 0x58, 0x5E, 0x79, 0x71};
    return value >= 0 && value < 16 ? table[value] : 0;
}

// The polygons come in the bit order of SegmentMask: top, upper right, lower right, bottom, lower
// left, upper left, middle. Changing one order without the other scrambles the digits.
std::array<QPolygon, 7> DigitSegments(const QRect& cell, int th, int g) {
    // R and B lie one past the last pixel, unlike QRect::right() and bottom(). A cell 20 high has
    // its middle 10 below the top.
    const int L = cell.left(), T = cell.top(), R = L + cell.width(), B = T + cell.height();
    const int mid = T + (B - T + 1) / 2;
    return {
        QPolygon({{L, T}, {R, T}, {R - th, T + th}, {L + th, T + th}}),
        QPolygon({{R - th, T + g + th}, {R - th, mid - th}, {R, mid}, {R, T + g}}),
        QPolygon({{R - th, mid + th}, {R - th, B - g - th}, {R, B - g}, {R, mid}}),
        QPolygon({{L + th, B - th}, {R - th, B - th}, {R, B}, {L, B}}),
        QPolygon({{L, mid}, {L, B - g}, {L + th, B - g - th}, {L + th, mid + th}}),
        QPolygon({{L, T + g}, {L, mid}, {L + th, mid - th}, {L + th, T + g + th}}),
        QPolygon({{L + 2, mid - g},
                  {R - 2, mid - g},
                  {R - g, mid},
                  {R - 3, mid + g + 1},
                  {L + 2, mid + g + 1},
                  {L + g, mid}}),
    };
}

std::vector<GradientBand> GradientBands(int size, uint32_t a, uint32_t b, bool horizontal,
                                        bool reversed) {
    std::vector<GradientBand> bands;
    if (size <= 0) return bands;
    // Bands are one pixel wide below a size of 256. At 385 they are 3 wide: 128 of them cover 384
    // pixels and one is left over.
    const int s = std::max(1, size / 128);
    auto channel = [&](int shift, int k) {
        const int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        // Multiplied before dividing, as k * s / size alone would be 0 in whole numbers for nearly
        // the whole length.
        return uint32_t(cb + (ca - cb) * k * s / size) << shift;
    };
    // k starts at 1, so the first band is already one step away from b, and a is reached where k *
    // s equals size.
    for (int k = 1, at = 0; at < size; ++k, at += s) {
        // A horizontal fill stops short of a partial band; a vertical one draws it.
        if (horizontal && size - at < s) break;
        const int len = std::min(s, size - at);
        const uint32_t c = channel(0, k) | channel(8, k) | channel(16, k);
        // Reversing mirrors the offset and keeps the colour: with size 10 the first band goes to 9
        // instead of 0.
        bands.push_back({reversed ? size - at - len : at, len, c});
    }
    return bands;
}

void DrawGradient(QPainter& p, const QRect& r, uint32_t a, uint32_t b, bool horizontal,
                  bool reversed) {
    for (const GradientBand& band :
         GradientBands(horizontal ? r.width() : r.height(), a, b, horizontal, reversed)) {
        const QRect part = horizontal
                               ? QRect(r.left() + band.offset, r.top(), band.length, r.height())
                               : QRect(r.left(), r.top() + band.offset, r.width(), band.length);
        p.fillRect(part, QColorOfRef(band.colour));
    }
}

namespace {

// The font of the date and the processor usage, and where their texts start.
QFont ClockFont() {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(10);
    return f;
}
// 106 is where the last digit ends, at 94 plus its width of 12; kTop serves as the gap after it.
constexpr int kTextLeft = CTimeCtrl::kTop + 106;

}  // namespace

CTimeCtrl::CTimeCtrl(QWidget* parent) : QWidget(parent) { resize(220, 36); }

void CTimeCtrl::StartClock(bool on) {
    if (on) {
        // Two updates a second keep the shown second from lagging by much more than half a second.
        // A repeated start keeps the running timer.
        if (!timer_) timer_ = startTimer(500);
        return;
    }
    if (timer_) killTimer(timer_);
    timer_ = 0;
    setEnabled(false);
}

void CTimeCtrl::timerEvent(QTimerEvent* e) {
    if (e->timerId() == timer_) update();
}

void CTimeCtrl::DrawClock(QPainter& p, int hour, int minute, int second, int year, int month,
                          int day, int cpu) {
    const QColor lit = QColorOfRef(kLit), back = QColorOfRef(kBack);
    p.setPen(Qt::NoPen);
    const int digits[6] = {hour / 10,   hour % 10,   minute / 10,
                           minute % 10, second / 10, second % 10};
    // Digits are 12 wide and 4 apart within a pair. The 3-pixel colons at 32 and 71 have 4 pixels
    // free on both sides.
    const int lefts[6] = {0, 16, 39, 55, 78, 94};
    for (int i = 0; i < 6; ++i) {
        const auto segs = DigitSegments(QRect(lefts[i], kTop, 12, 20), kThick, kGap);
        const int mask = SegmentMask(digits[i]);
        for (int s = 0; s < 7; ++s) {
            // Unlit segments are painted in the background colour, not skipped.
            p.setBrush(mask & (1 << s) ? lit : back);
            p.drawPolygon(segs[size_t(s)]);
        }
    }
    for (int x : {32, 71}) {
        p.fillRect(QRect(x, kTop + 4, 3, 3), lit);
        p.fillRect(QRect(x, kTop + 13, 3, 3), lit);
    }
    const QFont f = ClockFont();
    p.setFont(f);
    p.setPen(lit);
    const QFontMetrics fm(f);
    const QString date = QString::asprintf("%04d-%02d-%02d", year, month, day);
    // drawText places the baseline, so the ascent is added to get from the top of the line to it.
    p.drawText(QPoint(kTextLeft, kTop - 4 + fm.ascent()), date);
    p.drawText(QPoint(kTextLeft, kTop + fm.height() + fm.ascent()),
               QString::asprintf("CPU: %d%%", cpu));
}

QSize CTimeCtrl::sizeHint() const {
    const QFontMetrics fm(ClockFont());
    int text = 0;
    // The hint is measured with the longest expected texts, so it doesn't change with the date or
    // the load.
    for (const char* widest : {"0000-00-00", "CPU: 100%"})
        text = std::max(text, fm.boundingRect(QString::fromLatin1(widest)).right() + 1);
    return QSize(kTextLeft + text + 4, 36);
}

void CTimeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColorOfRef(kBack));
    // Read once, so that time and date belong to the same moment even at midnight.
    const QDateTime now = QDateTime::currentDateTime();
    DrawClock(p, now.time().hour(), now.time().minute(), now.time().second(), now.date().year(),
              now.date().month(), now.date().day(), cpu_.GetCpuUsage());
}

// Keeps the margins between frame and view and lays them round the screen, with 2 pixels to spare
// on all sides. Frame (100, 100, 800 x 600), view (110, 130, 780 x 560) and screen 1920 x 1080 at
// the origin give (-12, -32, 1944 x 1124), which puts the view from -2 to 1922 across.
QRect CalcFullScreenFrameRect(const QRect& frame, const QRect& view, const QRect& screen) {
    // Edges as left/top/right/bottom with exclusive right and bottom.
    const int l = frame.left() + screen.left() - view.left() - 2;
    const int t = frame.top() + screen.top() - view.top() - 2;
    const int r = (frame.left() + frame.width()) + (screen.left() + screen.width()) -
                  (view.left() + view.width()) + 2;
    const int b = (frame.top() + frame.height()) + (screen.top() + screen.height()) -
                  (view.top() + view.height()) + 2;
    return QRect(l, t, r - l, b - t);
}

QRect CFullScreenHandler::GetFullScreenRect() const {
    if (!frame_ || !view_) return screen;
    const QRect frame = frame_->frameGeometry();
    // Mapped to global coordinates to match frameGeometry().
    const QRect view(view_->mapToGlobal(QPoint(0, 0)), view_->size());
    const QRect r = CalcFullScreenFrameRect(frame, view, screen);
    // Happens when the view is more than 4 pixels wider or higher than the frame; the screen
    // itself is then used.
    if (r.width() < screen.width() || r.height() < screen.height()) return screen;
    return r;
}

void CFullScreenHandler::Maximize() {
    // A second call would store the full-screen geometry in saved_ and lose the one to go back to.
    if (InFullScreenMode() || !frame_) return;
    const QRect target = GetFullScreenRect();
    saved_ = frame_->geometry();
    frame_->setGeometry(target);
}

void CFullScreenHandler::Restore() {
    if (!InFullScreenMode()) return;
    if (frame_) frame_->setGeometry(saved_);
    // Cleared even if the frame is gone.
    saved_ = QRect();
}
