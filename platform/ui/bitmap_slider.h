// The slider with bitmap channel and thumb of the playback tool bar, the PTZ
// panel and the video settings. Reports the thumb by posting
// WM_BITMAPSLIDER_MOVING while dragging and WM_BITMAPSLIDER_MOVED at the end.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "control_notify.h"

inline constexpr uint32_t WM_BITMAPSLIDER_MOVING = 10449;
inline constexpr uint32_t WM_BITMAPSLIDER_MOVED = 10450;

// Position <-> pixel along the slider axis; no widget needed.
struct SliderAxis {
    int min = 0, max = 100;
    int channel = 0;  // channel length along the axis
    int thumb = 0;    // thumb length along the axis
    int marginStart = 0, marginEnd = 0;

    int Pos2Pixel(int pos) const;
    int Pixel2Pos(int pixel) const;
    // Range of thumb-centre pixels a drag may reach.
    int ClampPixel(int pixel) const;
};

// Virtual keys 33..40 (Page Up .. Down arrow); other keys leave pos unchanged.
int SliderKeyPos(int vkey, int pos, int min, int max, int page);

class CBitmapSlider : public QWidget {
public:
    explicit CBitmapSlider(QWidget* parent = nullptr);

    void SetNotify(HWND parent, int id) { notify_ = {parent, id}; }

    // Full file paths; an empty first name unloads. transparentColour 0xFF000000
    // takes the colour of the pixel at (sampleX, sampleY).
    bool SetBitmapChannel(const std::string& normal, const std::string& active = "",
                          const std::string& disabledFill = "", bool transparent = false,
                          uint32_t transparentColour = kColorUnset, int sampleX = 0,
                          int sampleY = 0);
    bool SetBitmapThumb(const std::string& normal, const std::string& active = "",
                        const std::string& disabled = "", bool transparent = false,
                        uint32_t transparentColour = kColorUnset, int sampleX = 0, int sampleY = 0);

    void SetRangeMin(int v, bool redraw = false);
    void SetRangeMax(int v, bool redraw = false);
    void SetRange(int min, int max, bool redraw = false);
    void SetPos(int pos);
    int SetPageSize(int size);
    int GetPos() const { return pos_; }
    int GetRangeMin() const { return min_; }
    int GetRangeMax() const { return max_; }
    int GetPageSize() const { return page_; }
    void SetVertical(bool v) {
        vertical_ = v;
        update();
    }
    void SetEnabledState(bool e) {
        enabled_ = e;
        update();
    }
    void SetMargin(int left, int top, int right, int bottom);
    // With fit-to-channel, loading a channel sizes the window without moving
    // it: across the axis to the picture, along it the window keeps its length
    // and the channel takes that length (a shorter picture is tiled).
    void SetFitToChannel(bool on) {
        fitToChannel_ = on;
        update();
    }
    bool GetFitToChannel() const { return fitToChannel_; }
    // A dotted rectangle round the control while it has the focus (and is enabled).
    void SetDrawFocusRect(bool on) {
        drawFocusRect_ = on;
        update();
    }
    bool GetDrawFocusRect() const { return drawFocusRect_; }
    // The cursor shown over the control; unset shows the parent's.
    void SetSliderCursor(const QCursor& cursor) { setCursor(cursor); }
    void UnsetSliderCursor() { unsetCursor(); }
    int ChannelWidth() const { return channelW_; }
    int ChannelHeight() const { return channelH_; }

    int Pos2Pixel(int pos) const { return Axis().Pos2Pixel(pos); }
    int Pixel2Pos(int pixel) const { return Axis().Pixel2Pos(pixel); }

    // Images with the transparent colour made clear, as the mask would.
    static QImage PrepareMask(const QImage& image, uint32_t colour, int x, int y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    SliderAxis Axis() const;
    void MoveTo(int along);
    static bool Load(const std::string& path, bool transparent, uint32_t colour, int x, int y,
                     QImage* out);
    static void DrawBitmap(QPainter& p, int x, int y, int cx, int cy, const QImage& src, int sx,
                           int sy);

    int max_ = 100, min_ = 0, pos_ = 0, page_ = 20;
    int channelW_ = 0, channelH_ = 0, thumbW_ = 0, thumbH_ = 0;
    int marginL_ = 0, marginR_ = 0, marginT_ = 0, marginB_ = 0;
    int dragOffset_ = 0;
    bool vertical_ = false, channelActive_ = false, thirdImage_ = false;
    bool thumbActive_ = false, thumbDisabled_ = false;
    bool channelLoaded_ = false, thumbLoaded_ = false;
    bool dragging_ = false, focus_ = false, drawFocusRect_ = false, enabled_ = true;
    bool fitToChannel_ = false;
    QImage channel_, channelAct_, channelFill_, thumb_, thumbAct_, thumbDis_;
    CControlNotify notify_;
};
