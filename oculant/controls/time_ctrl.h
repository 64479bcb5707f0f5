// The digital clock of the preview and playback tool bars (seven-segment
// digits, date and processor usage), the banded gradient fill, and the
// handler that puts the main frame's video view on the whole screen.
#pragma once

#include <QPolygon>
#include <QRect>
#include <QWidget>
#include <array>
#include <vector>

#include "ui/control_notify.h"
#include "sys/cpu_usage.h"

class QPainter;

// Bits a..g (bit 0 = a) a value 0..15 lights; 0 for any other value.
int SegmentMask(int value);
// The seven segment polygons (a..g) of one digit cell.
std::array<QPolygon, 7> DigitSegments(const QRect& cell, int thickness, int gap);

struct GradientBand {
    int offset, length;
    uint32_t colour;  // 0x00BBGGRR
};
// Bands along the axis, from the start edge (or the far edge when reversed).
std::vector<GradientBand> GradientBands(int size, uint32_t colourA, uint32_t colourB,
                                        bool horizontal, bool reversed);
void DrawGradient(QPainter& p, const QRect& rect, uint32_t colourA, uint32_t colourB,
                  bool horizontal, bool reversed);

class CTimeCtrl : public QWidget {
public:
    explicit CTimeCtrl(QWidget* parent = nullptr);
    void StartClock(bool on);
    bool IsRunning() const { return timer_ != 0; }
    // The layout drawn for a given time; exposed so the digits can be checked.
    static void DrawClock(QPainter& p, int hour, int minute, int second, int year, int month,
                          int day, int cpu);
    // The width the digits, the date and the processor usage take (a narrower clock
    // cuts them), by the height of the tool bars.
    QSize sizeHint() const override;

    static constexpr uint32_t kBack = 0x141414, kLit = 0xE6540E;
    static constexpr int kTop = 8, kGap = 1, kThick = 3;

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    int timer_ = 0;
    CCpuUsage cpu_;
};

QRect CalcFullScreenFrameRect(const QRect& frame, const QRect& view, const QRect& screen);

class CFullScreenHandler {
public:
    void SetWindows(QWidget* frame, QWidget* view) {
        frame_ = frame;
        view_ = view;
    }
    void Maximize();
    void Restore();
    bool InFullScreenMode() const { return !saved_.isEmpty(); }
    QRect GetFullScreenRect() const;
    const QRect& SavedRect() const { return saved_; }
    // The primary screen; the frame may set another for tests or a chosen monitor.
    QRect screen = QRect(0, 0, 1920, 1080);

private:
    QWidget* frame_ = nullptr;
    QWidget* view_ = nullptr;
    QRect saved_;
};
