// Progress bar that paints its position as a percentage (after any window
// text) in two colours, may stand vertically and has a marquee mode. Driven by
// the progress-bar messages through SendMessage.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "ui/control_notify.h"

enum : uint32_t {
    PBM_SETRANGE = 1025,
    PBM_SETPOS = 1026,
    PBM_DELTAPOS = 1027,
    PBM_SETSTEP = 1028,
    PBM_STEPIT = 1029,
    PBM_SETRANGE32 = 1030,
    PBM_GETRANGE = 1031,
    PBM_GETPOS = 1032,
    PBM_SETBARCOLOR = 1033,
    PBM_SETMARQUEE = 1034,
    PBM_SETBKCOLOR = 8193,
    PBM_GETBARCOLOR = 1124,
    PBM_GETBKCOLOR = 1125,
    PBM_SETTEXTCOLOR = 1126,
    PBM_GETTEXTCOLOR = 1127,
    PBM_SETBARTEXTCOLOR = 1128,
    PBM_GETBARTEXTCOLOR = 1129,
    PBM_SHOWPERCENT = 1130,
    PBM_SETTEXTALIGN = 1131,
    PBM_SETMARQUEEBLOCK = 1132,
};

struct PBRANGE {
    int iLow;
    int iHigh;
};

// State and message handling without a screen.
class CTextProgressModel {
public:
    struct SystemColors {
        uint32_t highlight = 0x00D77800, buttonFace = 0x00F0F0F0, windowText = 0,
                 window = 0x00FFFFFF;
    };
    // What the message asks of the window besides its answer.
    struct Effect {
        bool repaint = false;
        int startTimerMs = -1;  // marquee on
        bool stopTimer = false;
    };

    intptr_t Handle(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx);
    void MarqueeTick();
    // Top of the position: past the upper bound by the block in marquee mode.
    int Top() const;
    // Window text plus "%d%%" when the percentage is on.
    std::string Text(const std::string& windowText) const;
    // Pixels of the bar along a length; lower >= upper has no bar at all.
    bool Drawable() const { return lower < upper; }
    double Fraction() const { return double(pos - lower) / double(upper - lower); }

    bool showPercent = true;
    uint32_t barColor = kColorUnset, backColor = kColorUnset, textColor = kColorUnset,
             barTextColor = kColorUnset;
    int align = 1, pos = 0, step = 10, lower = 0, upper = 100, marqueeBlock = 20;
    bool marquee = false;
    SystemColors system;
    // One direction for every marquee bar of the program.
    static int marqueeDirection;

private:
    void SetPos(int p);
    // The messages of each part of the bar; the answer is the message's.
    intptr_t RangeMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx);
    intptr_t PosMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx);
    intptr_t ColorMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx);
    intptr_t LookMessage(uint32_t msg, uintptr_t w, intptr_t l, Effect* fx);
};

class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);
    intptr_t SendMessage(uint32_t msg, uintptr_t w = 0, intptr_t l = 0);
    void SetWindowText(const std::string& t) {
        text_ = t;
        update();
    }
    void SetVertical(bool v) {
        vertical_ = v;
        update();
    }
    const CTextProgressModel& Model() const { return model_; }
    // What the bar shows: its text, and the percentage when that is on.
    std::string ShownText() const { return model_.Text(text_); }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    CTextProgressModel model_;
    std::string text_;
    bool vertical_ = false;
    int timer_ = 0;
};
