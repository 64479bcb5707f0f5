// What a video window shows on the screen, for the X server tests: the window's pixels,
// a count of pixels two pictures differ in clearly, and the window's state text drawn as
// the window draws it (the background, the text in black, centred).
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "video_mng_dlg.h"

namespace videoshot {

// The window as the screen shows it.
inline QImage OnScreen(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// Pixels of two pictures of one size whose colours differ clearly.
inline int PixelsApart(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return x.width() * x.height();
    int n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                60)
                ++n;
        }
    return n;
}

// The video window showing a text ("" for none) as the window draws it.
inline QImage StateText(QWidget* video, const std::string& text) {
    QImage img(video->size(), QImage::Format_RGB32);
    img.fill(QColor(0xB8, 0xB9, 0xBD));
    QPainter p(&img);
    p.setFont(video->font());
    liveview::DrawPaneText(p, img.rect(), QString::fromStdString(text));
    return img;
}

// The window shows that text now (a few pixels of rounding aside).
inline bool Says(QWidget* video, const std::string& text) {
    return PixelsApart(OnScreen(video), StateText(video, text)) < 10;
}

// The window shows pictures: most of it is neither the background nor a text on it.
inline bool ShowsPictures(QWidget* video) {
    const QImage seen = OnScreen(video);
    return PixelsApart(seen, StateText(video, "")) > seen.width() * seen.height() / 2;
}

}  // namespace videoshot
