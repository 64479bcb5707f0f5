/*
 * Keeps the state of a progress bar, answers its messages and paints it. SendMessage hands a
 * message to the model, whose Handle passes it to the part in charge; the part changes the state
 * and notes in an Effect what the widget has to do. The widget then stops or starts its timer and
 * repaints, in that order. In marquee mode timer ticks move the position through MarqueeTick, and
 * paintEvent derives the bar from the model alone. The marquee direction is shared by all bars,
 * while the rest of the state belongs to one bar.
 */
#include "text_progress_ctrl.h"

#include <QPainter>
#include <QTimerEvent>
#include <cstdio>

#include "ui/ui_window.h"

// 1 moves up and -1 down. When two marquee bars run, the one that reaches its end turns the other
// round as well.
int CTextProgressModel::marqueeDirection = 1;

// With upper 100 and a block of 20 the marquee runs up to 120. At that point the bar's start lies
// at the full length, so the block has just left the widget.
int CTextProgressModel::Top() const {
    if (!marquee) return upper;
    return int(((100.0 + marqueeBlock) * upper + 0.5) / 100.0);
}

// The upper limit is tested last, so it wins if lower lies above Top().
void CTextProgressModel::SetPos(int p) {
    pos = p;
    if (pos < lower) pos = lower;
    if (pos > Top()) pos = Top();
}

namespace {

using M = CTextProgressModel;

// Each colour: the messages that set and get it, and the system colour an unset one answers.
struct ColorRow {
    uint32_t set, get;
    uint32_t M::*field;
    uint32_t M::SystemColors::*unset;
};
const ColorRow kColors[] = {
    {PBM_SETBARCOLOR, PBM_GETBARCOLOR, &M::barColor, &M::SystemColors::highlight},
    {PBM_SETBKCOLOR, PBM_GETBKCOLOR, &M::backColor, &M::SystemColors::buttonFace},
    {PBM_SETTEXTCOLOR, PBM_GETTEXTCOLOR, &M::textColor, &M::SystemColors::windowText},
    {PBM_SETBARTEXTCOLOR, PBM_GETBARTEXTCOLOR, &M::barTextColor, &M::SystemColors::window},
};

}  // namespace

// fx must not be null, as the parts write to it unchecked.
intptr_t CTextProgressModel::Handle(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx) {
    using Part = intptr_t (CTextProgressModel::*)(uint32_t, uintptr_t, intptr_t, Effect*);
    // The part of the bar each message reads or changes.
    static const std::pair<uint32_t, Part> kParts[] = {
        {PBM_SETRANGE, &M::RangeMessage},       {PBM_SETRANGE32, &M::RangeMessage},
        {PBM_GETRANGE, &M::RangeMessage},       {PBM_SETPOS, &M::PosMessage},
        {PBM_DELTAPOS, &M::PosMessage},         {PBM_SETSTEP, &M::PosMessage},
        {PBM_STEPIT, &M::PosMessage},           {PBM_GETPOS, &M::PosMessage},
        {PBM_SETBARCOLOR, &M::ColorMessage},    {PBM_SETBKCOLOR, &M::ColorMessage},
        {PBM_SETTEXTCOLOR, &M::ColorMessage},   {PBM_SETBARTEXTCOLOR, &M::ColorMessage},
        {PBM_GETBARCOLOR, &M::ColorMessage},    {PBM_GETBKCOLOR, &M::ColorMessage},
        {PBM_GETTEXTCOLOR, &M::ColorMessage},   {PBM_GETBARTEXTCOLOR, &M::ColorMessage},
        {PBM_SHOWPERCENT, &M::LookMessage},     {PBM_SETTEXTALIGN, &M::LookMessage},
        {PBM_SETMARQUEEBLOCK, &M::LookMessage}, {PBM_SETMARQUEE, &M::LookMessage},
    };
    // A message without a row in the table answers 0 and leaves fx alone, so a new message needs a
    // row here as well as its case in the part.
    for (auto [m, part] : kParts)
        if (m == msg) return (this->*part)(msg, w, l, fx);
    return 0;
}

intptr_t CTextProgressModel::RangeMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx) {
    // The old range is packed as two 16-bit halves: 0 to 100 gives 0x00640000. Larger bounds lose
    // their high bits in this answer, though not in the PBRANGE.
    const intptr_t old = intptr_t(uint16_t(lower)) | (intptr_t(uint16_t(upper)) << 16);
    if (msg == PBM_GETRANGE) {
        // The structure is optional; with l at 0 the answer is just the one bound that w selects.
        if (l) {
            auto* r = reinterpret_cast<PBRANGE*>(l);
            r->iLow = lower;
            r->iHigh = upper;
        }
        return w ? lower : upper;
    }
    if (msg == PBM_SETRANGE) {
        // Both bounds share l, 16 bits each. PBM_SETRANGE32 passes them separately and so can
        // carry negative or larger ones.
        lower = ui::LOWORD(uintptr_t(l));
        upper = ui::HIWORD(uintptr_t(l));
    } else {
        lower = int(w);
        upper = int(l);
    }
    fx->repaint = true;
    return old;
}

intptr_t CTextProgressModel::PosMessage(uint32_t msg, uintptr_t w, intptr_t, Effect* fx) {
    const int old = pos;
    switch (msg) {
        case PBM_GETPOS:
            // Reading the position and setting the step return at once, without asking for a
            // repaint.
            return pos;
        case PBM_SETSTEP: {
            const int old_step = step;
            step = int(w);
            return old_step;
        }
        case PBM_SETPOS:
            SetPos(int(w));
            break;
        case PBM_DELTAPOS:
            // The cast to int brings back the sign of a negative delta that was passed in the
            // unsigned w.
            SetPos(pos + int(w));
            break;
        case PBM_STEPIT: {
            // Past either end the step comes round from the other.
            int n = pos + step;
            // In a range of 0 to 100, position 95 with step 10 gives 105 and goes on at 5;
            // position 5 with step -10 gives -5 and goes on at 95. Landing exactly on a bound
            // stays there.
            if (n < lower)
                n = upper - (lower - n);
            else if (n > upper)
                n = lower + (n - upper);
            SetPos(n);
            break;
        }
    }
    fx->repaint = true;
    return old;
}

intptr_t CTextProgressModel::ColorMessage(uint32_t msg, uintptr_t, intptr_t l, Effect* fx) {
    for (const ColorRow& c : kColors) {
        // A getter answers the colour in effect, so an unset one yields the system colour.
        if (msg == c.get) return this->*c.field == kColorUnset ? system.*c.unset : this->*c.field;
        if (msg != c.set) continue;
        // A setter answers the raw old value, which is kColorUnset for a colour never set. Setting
        // kColorUnset returns the bar to the system colour.
        const uint32_t old = this->*c.field;
        this->*c.field = uint32_t(l);
        fx->repaint = true;
        return intptr_t(old);
    }
    return 0;
}

intptr_t CTextProgressModel::LookMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx) {
    intptr_t answer = 0;
    switch (msg) {
        case PBM_SHOWPERCENT:
            answer = showPercent;
            showPercent = w != 0;
            break;
        case PBM_SETTEXTALIGN:
            answer = align;
            align = int(w);
            break;
        case PBM_SETMARQUEEBLOCK:
            marqueeBlock = int(w);
            break;
        case PBM_SETMARQUEE:
            if (w) {
                // The percentage stays off after the marquee ends, until PBM_SHOWPERCENT turns it
                // on again.
                showPercent = false;
                marquee = true;
                // The interval in milliseconds; a negative one starts no timer, because
                // SendMessage acts from 0 upwards.
                fx->startTimerMs = int(l);
            } else {
                marquee = false;
                fx->stopTimer = true;
            }
            answer = intptr_t(w);
            break;
    }
    fx->repaint = true;
    return answer;
}

// Turns first and then moves, so a position at Top() of 120 goes to 119 in the same tick.
void CTextProgressModel::MarqueeTick() {
    if (marqueeDirection > 0 && pos >= Top())
        marqueeDirection = -1;
    else if (marqueeDirection < 0 && pos <= lower)
        marqueeDirection = 1;
    SetPos(pos + marqueeDirection);
}

std::string CTextProgressModel::Text(const std::string& windowText) const {
    std::string t = windowText;
    // Drawable() also keeps Fraction() from dividing by an empty range. Adding 0.5 rounds: 2 of 3
    // shows 67%.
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
    // The order must follow the fields of SystemColors: highlight, buttonFace, windowText, window.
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
        // A repeated PBM_SETMARQUEE replaces the running timer; otherwise two would drive the bar.
        if (timer_) killTimer(timer_);
        timer_ = startTimer(fx.startTimerMs);
    }
    // repaint() draws at once, so the bar is up to date when the sender gets its answer.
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
    // An empty or reversed range leaves the widget without even its frame.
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
    // At a length of 200, position 120 of 100 and a block of 20, end is 240 and start 200; part()
    // then clips the bar to nothing.
    if (m.marquee) start = end - (length * m.marqueeBlock + 50) / 100;
    // Bar as [start, end) along the axis, measured from the left or bottom.
    auto part = [&](int a, int b) {
        a = std::max(a, 0);
        b = std::min(b, length);
        if (b <= a) return QRect();
        // A vertical bar grows from the bottom. QRect::bottom() is the last row inside, hence the
        // + 1.
        return vertical_ ? QRect(r.left(), r.bottom() + 1 - b, r.width(), b - a)
                         : QRect(r.left() + a, r.top(), b - a, r.height());
    };
    const QRect bar = part(start, end);
    // Outside marquee mode start is 0 and the part before the bar is empty.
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
        // Turned text runs upwards from its start, so y is the lower end: alignment 0 begins at
        // the bottom, and centring adds the text width instead of subtracting it.
        const int y = m.align == 0   ? r.bottom() - 3
                      : m.align == 2 ? r.top() + tw + 2
                                     : r.top() + (r.height() + tw) / 2;
        at = QPoint(r.left() + (r.width() + fm.ascent() - fm.descent()) / 2, y);
    }
    // The same text is drawn once for each part and clipped to it, so a letter on the edge of the
    // bar is split between the two colours.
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
