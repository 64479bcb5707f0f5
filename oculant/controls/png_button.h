// The program's tool and panel buttons: one PNG holds four state pictures side
// by side (normal, hover, pressed/checked, disabled) and the button takes the
// shape of the opaque pixels. A button laid out at another size than its
// picture's stretches the picture's middle (the ends, with their rounded
// corners, stay as drawn), and its shape with it. A disabled button's caption
// is greyed. Also the scaled image label and the skinned list header.
#pragma once

#include <QAbstractButton>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QRegion>
#include <array>
#include <string>

// The state slice drawn: 3 disabled, else 2 pressed or checked, else 1 hover, else 0.
int PngButtonState(bool enabled, bool pressed, bool checked, bool hover);
// The opaque pixels of one state slice as a region.
QRegion PngStateRegion(const QImage& picture, int state);
// One state slice fitted to a button of `size`: its ends (a third of the slice,
// at most kPngButtonEnd pixels each) as drawn, the middle stretched across;
// the height scaled.
constexpr int kPngButtonEnd = 8;
QImage PngStateImage(const QImage& picture, int state, QSize size);
// The opaque pixels of a picture as a region.
QRegion PngOpaqueRegion(const QImage& picture);
// Where the image label draws an image of w x h in a client of cw x ch.
QRect ShowStaticRect(int cw, int ch, int w, int h, bool keepAspect);

class CPngButton : public QAbstractButton {
public:
    explicit CPngButton(QWidget* parent = nullptr);
    bool SetPngImage(const std::string& path, bool copyParentBackground = false);
    void SetButtonText(int x, int y, int format, const std::string& text, uint32_t colour,
                       int fontHeight = 18, bool vertical = false);
    void SetChecked(bool on);
    void SetTooltipText(const std::string& text, bool activate = true);
    bool IsCheckedState() const { return checked_; }
    int CurrentState() const;
    // Width of one state of the picture (the button's natural width).
    int PictureStateWidth() const { return stateWidth_ ? stateWidth_ : width(); }
    // The caption as SetButtonText gave it.
    const QString& Caption() const { return caption_; }
    int CaptionFontHeight() const { return fontHeight_; }
    int CaptionOffsetX() const { return offsetX_; }
    // Pixels a caption takes in the font the button draws it with (bold, its
    // widest weight).
    static int CaptionWidth(const QString& text, int font_height);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void changeEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void ApplyMask();
    // The four state pictures and their shapes at the button's size.
    void Fit();
    QImage picture_;
    std::array<QImage, 4> fitted_;
    std::array<QRegion, 4> regions_;
    int stateWidth_ = 0;
    bool checked_ = false, hover_ = false, wholeRect_ = true, vertical_ = false;
    QString caption_;
    uint32_t captionColour_ = 0;
    int format_ = 1, offsetX_ = 0, offsetY_ = 0, fontHeight_ = 18, weight_ = 700;
};

class CShowStaic : public QWidget {
public:
    explicit CShowStaic(QWidget* parent = nullptr) : QWidget(parent) {}
    bool SetImage(const std::string& path, bool keepAspect, bool doubleBuffer = true);
    void SetShow(bool on) {
        show_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    bool show_ = true, keepAspect_ = false, doubleBuffer_ = true;
};

class CSkinHeaderCtrl : public QHeaderView {
public:
    explicit CSkinHeaderCtrl(std::string skinFolder, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;

private:
    std::string skin_;
};
