#include "text_progress_ctrl.h"

#include <QPainter>
#include <QTimerEvent>
#include <cstdio>

#include "ui/ui_window.h"

int CTextProgressModel::marqueeDirection = 1;

int CTextProgressModel::Top() const {
    if (!marquee) return upper;
    return int(((100.0 + marqueeBlock) * upper + 0.5) / 100.0);
}

void CTextProgressModel::SetPos(int p) {
    pos = p;
    if (pos < lower) pos = lower;
    if (pos > Top()) pos = Top();
}

static uint32_t Or(uint32_t c, uint32_t sys) { return c == kColorUnset ? sys : c; }

intptr_t CTextProgressModel::Handle(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx) {
    auto pair = [this] { return intptr_t(uint16_t(lower)) | (intptr_t(uint16_t(upper)) << 16); };
    auto setColor = [fx](uint32_t& field, intptr_t v) {
        const uint32_t old = field;
        field = uint32_t(v);
        fx->repaint = true;
        return intptr_t(old);
    };
    switch (msg) {
        case PBM_SETRANGE: {
            const intptr_t old = pair();
            lower = ui::LOWORD(uintptr_t(l));
            upper = ui::HIWORD(uintptr_t(l));
            fx->repaint = true;
            return old;
        }
        case PBM_SETRANGE32: {
            const intptr_t old = pair();
            lower = int(w);
            upper = int(l);
            fx->repaint = true;
            return old;
        }
        case PBM_SETPOS: {
            const int old = pos;
            SetPos(int(w));
            fx->repaint = true;
            return old;
        }
        case PBM_DELTAPOS: {
            const int old = pos;
            SetPos(pos + int(w));
            fx->repaint = true;
            return old;
        }
        case PBM_SETSTEP: {
            const int old = step;
            step = int(w);
            return old;
        }
        case PBM_STEPIT: {
            const int old = pos;
            int n = pos + step;
            if (n < lower)
                n = upper - (lower - n);
            else if (n > upper)
                n = lower + (n - upper);
            SetPos(n);
            fx->repaint = true;
            return old;
        }
        case PBM_GETRANGE:
            if (l) {
                auto* r = reinterpret_cast<PBRANGE*>(l);
                r->iLow = lower;
                r->iHigh = upper;
            }
            return w ? lower : upper;
        case PBM_GETPOS:
            return pos;
        case PBM_SETBARCOLOR:
            return setColor(barColor, l);
        case PBM_SETBKCOLOR:
            return setColor(backColor, l);
        case PBM_SETTEXTCOLOR:
            return setColor(textColor, l);
        case PBM_SETBARTEXTCOLOR:
            return setColor(barTextColor, l);
        case PBM_GETBARCOLOR:
            return Or(barColor, system.highlight);
        case PBM_GETBKCOLOR:
            return Or(backColor, system.buttonFace);
        case PBM_GETTEXTCOLOR:
            return Or(textColor, system.windowText);
        case PBM_GETBARTEXTCOLOR:
            return Or(barTextColor, system.window);
        case PBM_SHOWPERCENT: {
            const bool old = showPercent;
            showPercent = w != 0;
            fx->repaint = true;
            return old;
        }
        case PBM_SETTEXTALIGN: {
            const int old = align;
            align = int(w);
            fx->repaint = true;
            return old;
        }
        case PBM_SETMARQUEEBLOCK:
            marqueeBlock = int(w);
            fx->repaint = true;
            return 0;
        case PBM_SETMARQUEE:
            if (w) {
                showPercent = false;
                marquee = true;
                fx->startTimerMs = int(l);
            } else {
                marquee = false;
                fx->stopTimer = true;
            }
            fx->repaint = true;
            return intptr_t(w);
        default:
            return 0;
    }
}

void CTextProgressModel::MarqueeTick() {
    if (marqueeDirection > 0 && pos >= Top())
        marqueeDirection = -1;
    else if (marqueeDirection < 0 && pos <= lower)
        marqueeDirection = 1;
    SetPos(pos + marqueeDirection);
}

std::string CTextProgressModel::Text(const std::string& windowText) const {
    std::string t = windowText;
    if (showPercent && Drawable()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d%%", int(Fraction() * 100 + 0.5));
        t += buf;
    }
    return t;
}

static QColor Qc(uint32_t c) { return QColorOfRef(c); }
static uint32_t Cref(const QColor& c) { return RefOfQColor(c); }

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    const QPalette& pal = palette();
    model_.system = {Cref(pal.color(QPalette::Highlight)), Cref(pal.color(QPalette::Button)),
                     Cref(pal.color(QPalette::WindowText)), Cref(pal.color(QPalette::Base))};
}

intptr_t CTextProgressCtrl::SendMessage(uint32_t msg, uintptr_t w, intptr_t l) {
    CTextProgressModel::Effect fx;
    const intptr_t r = model_.Handle(msg, w, l, &fx);
    if (fx.stopTimer && timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
    if (fx.startTimerMs >= 0) {
        if (timer_) killTimer(timer_);
        timer_ = startTimer(fx.startTimerMs);
    }
    if (fx.repaint) repaint();
    return r;
}

void CTextProgressCtrl::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_) return;
    model_.MarqueeTick();
    repaint();
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    const CTextProgressModel& m = model_;
    if (!m.Drawable()) return;
    QPainter p(this);
    QRect r = rect();
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
    const double f = m.Fraction();
    const int length = vertical_ ? r.height() : r.width();
    const int end = int(f * length);
    int start = 0;
    if (m.marquee) start = end - (length * m.marqueeBlock + 50) / 100;
    // Bar as [start, end) along the axis, measured from the left or bottom.
    auto part = [&](int a, int b) {
        a = std::max(a, 0);
        b = std::min(b, length);
        if (b <= a) return QRect();
        return vertical_ ? QRect(r.left(), r.bottom() + 1 - b, r.width(), b - a)
                         : QRect(r.left() + a, r.top(), b - a, r.height());
    };
    const QRect bar = part(start, end);
    const QRect before = part(0, start), after = part(end, length);
    const QColor barC = Qc(m.barColor == kColorUnset ? m.system.highlight : m.barColor);
    const QColor backC = Qc(m.backColor == kColorUnset ? m.system.buttonFace : m.backColor);
    const QColor textC = Qc(m.textColor == kColorUnset ? m.system.windowText : m.textColor);
    const QColor barTextC = Qc(m.barTextColor == kColorUnset ? m.system.window : m.barTextColor);
    p.fillRect(bar, barC);
    p.fillRect(before, backC);
    p.fillRect(after, backC);

    const QString text = QString::fromStdString(m.Text(text_));
    if (text.isEmpty()) return;
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(text);
    QPoint at;
    if (!vertical_) {
        const int x = m.align == 0   ? r.left() + 2
                      : m.align == 2 ? r.right() - tw - 3
                                     : r.left() + (r.width() - tw) / 2;
        at = QPoint(x, r.top() + (r.height() + fm.ascent() - fm.descent()) / 2);
    } else {
        const int y = m.align == 0   ? r.bottom() - 3
                      : m.align == 2 ? r.top() + tw + 2
                                     : r.top() + (r.height() + tw) / 2;
        at = QPoint(r.left() + (r.width() + fm.ascent() - fm.descent()) / 2, y);
    }
    auto draw = [&](const QRect& clip, const QColor& c) {
        if (clip.isEmpty()) return;
        p.save();
        p.setClipRect(clip);
        p.setPen(c);
        if (vertical_) {
            p.translate(at);
            p.rotate(-90);
            p.drawText(QPoint(0, 0), text);
        } else {
            p.drawText(at, text);
        }
        p.restore();
    };
    draw(before, textC);
    draw(after, textC);
    draw(bar, barTextC);
}
