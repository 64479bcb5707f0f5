// Draws the browser control's button pictures (resource id -> PNG) into a folder:
//   button_art <folder>
// The pictures in data/plugra/res/ were made with it; run it again after changing it.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// The look picks the face colour. Hover also changes the border, and Disabled greys the glyph even
// when an accent was asked for.
enum class Look { Normal, Hover, Pressed, Disabled };

QColor face(Look l) {
    switch (l) {
        case Look::Normal:
            return QColor(58, 58, 58);
        case Look::Hover:
            return QColor(84, 84, 84);
        case Look::Pressed:
            return QColor(30, 30, 30);
        case Look::Disabled:
            return QColor(46, 46, 46);
    }
    return {};
}

QColor ink(Look l) { return l == Look::Disabled ? QColor(100, 100, 100) : QColor(230, 230, 230); }

using Glyph = std::function<void(QPainter&, QRectF, QColor)>;

// Works from back to front: a transparent image, the bordered face, then the glyph, so the corners
// outside the rounded face stay see-through. A null glyph leaves a plain face, as the stream
// buttons need.
QImage draw(int w, int h, Look look, const Glyph& glyph, QColor accent = QColor()) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look == Look::Hover ? QColor(255, 102, 0) : QColor(20, 20, 20), 1));
    p.setBrush(face(look));
    // The one-pixel border is centred on its path, so half-pixel edges make it cover whole pixels:
    // for a width of 31 the path runs from 0.5 to 30.5 and the border fills columns 0 and 30.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    QColor c = accent.isValid() && look != Look::Disabled ? accent : ink(look);
    // The glyph's box is at most 31 wide, so on the 120-wide recording button the dot sits at the
    // left, centred at x = 15.5, and the rest of the face stays free.
    if (glyph) glyph(p, QRectF(0, 0, std::min(w, 31), h), c);
    return img;
}

void save(const QString& dir, int id, const QImage& img) {
    img.save(dir + "/" + QString::number(id) + ".png");
}

void triple(const QString& dir, int normal, int hover, int pressed, int w, int h, const Glyph& g,
            QColor accent = QColor()) {
    save(dir, normal, draw(w, h, Look::Normal, g, accent));
    save(dir, hover, draw(w, h, Look::Hover, g, accent));
    save(dir, pressed, draw(w, h, Look::Pressed, g, accent));
}

const Glyph kPlay = [](QPainter& p, QRectF r, QColor c) {
    QPolygonF t;
    // The points lie 5 left and 8 right of the centre, which keeps the triangle's centre of mass
    // within a pixel of the button's centre.
    t << QPointF(r.center().x() - 5, r.center().y() - 8)
      << QPointF(r.center().x() + 8, r.center().y())
      << QPointF(r.center().x() - 5, r.center().y() + 8);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(t);
};
const Glyph kStop = [](QPainter& p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(r.center().x() - 7, r.center().y() - 7, 14, 14));
};
const Glyph kCamera = [](QPainter& p, QRectF r, QColor c) {
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r.center().x() - 10, r.center().y() - 6, 20, 14), 2, 2);
    // The body reaches from 6 above the centre to 8 below it, so the lens is moved down by 1 to
    // sit in its middle.
    p.drawEllipse(r.center() + QPointF(0, 1), 4, 4);
    p.drawLine(QPointF(r.center().x() - 4, r.center().y() - 8),
               QPointF(r.center().x() + 4, r.center().y() - 8));
};
const Glyph kDot = [](QPainter& p, QRectF r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r.center().x(), r.center().y()), 7, 7);
};
const Glyph kFolder = [](QPainter& p, QRectF r, QColor c) {
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath f;
    double x = r.center().x() - 10, y = r.center().y() - 7;
    f.moveTo(x, y);
    f.lineTo(x + 7, y);
    f.lineTo(x + 9, y + 3);
    f.lineTo(x + 20, y + 3);
    f.lineTo(x + 20, y + 15);
    f.lineTo(x, y + 15);
    f.closeSubpath();
    p.drawPath(f);
};
const Glyph kFull = [](QPainter& p, QRectF r, QColor c) {
    p.setPen(QPen(c, 2));
    double cx = r.center().x(), cy = r.center().y();
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            // sx and sy pick the corner and also turn its two arms inward: 1 and -1 give the point
            // 9 right and 9 up, with arms 6 long going left and down.
            QPointF corner(cx + sx * 9, cy + sy * 9);
            p.drawLine(corner, corner - QPointF(sx * 6, 0));
            p.drawLine(corner, corner - QPointF(0, sy * 6));
        }
};
Glyph text_glyph(const QString& text) {
    // The text is captured by value because the returned glyph outlives the argument. The box is
    // ignored: the caption is centred on the whole picture, not on the 31 pixels at its left.
    return [text](QPainter& p, QRectF, QColor c) {
        QFont f("WenQuanYi Micro Hei");
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(0, 0, p.device()->width(), p.device()->height()), Qt::AlignCenter, text);
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is built, so it is set first; the tool
    // then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text needs this object for its fonts. It also takes Qt's own options out of argc, so
    // the count is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: button_art <folder>\n");
        return 2;
    }
    QString dir = argv[1];
    QDir().mkpath(dir);
    triple(dir, 234, 235, 236, 31, 31, kPlay);    // play, stopped
    // The ids are passed as normal, hover, pressed, which is not their numeric order: here 231 is
    // the pressed picture.
    triple(dir, 232, 233, 231, 31, 31, kStop);    // play, playing
    triple(dir, 217, 218, 216, 31, 31, kCamera);  // capture
    save(dir, 219, draw(31, 31, Look::Disabled, kCamera));
    triple(dir, 229, 230, 228, 31, 31, kDot, QColor(220, 40, 40));   // record, idle
    triple(dir, 237, 238, 239, 120, 31, kDot, QColor(255, 60, 60));  // record, recording
    save(dir, 240, draw(31, 31, Look::Disabled, kDot));
    triple(dir, 226, 227, 224, 31, 31, kFolder);  // storage folder
    triple(dir, 222, 223, 220, 31, 31, kFull);    // full screen
    save(dir, 221, draw(31, 31, Look::Disabled, kFull));
    triple(dir, 291, 292, 293, 98, 31, text_glyph("Delete"));                   // delete, English
    triple(dir, 246, 247, 248, 98, 31, text_glyph(QString::fromUtf8("删除")));  // Chinese
    // Stream buttons: the caption is the button's text; unselectable is the dim face.
    save(dir, 297, draw(68, 31, Look::Disabled, nullptr));
    save(dir, 298, draw(68, 31, Look::Normal, nullptr));
    save(dir, 299, draw(68, 31, Look::Pressed, nullptr));
    save(dir, 324, draw(59, 31, Look::Disabled, nullptr));
    save(dir, 325, draw(59, 31, Look::Normal, nullptr));
    save(dir, 326, draw(59, 31, Look::Pressed, nullptr));
    save(dir, 327, draw(59, 31, Look::Disabled, nullptr));
    save(dir, 328, draw(59, 31, Look::Normal, nullptr));
    save(dir, 329, draw(59, 31, Look::Pressed, nullptr));
    // Tool bar background.
    QImage bg(735, 43, QImage::Format_RGB32);
    QPainter p(&bg);
    QLinearGradient g(0, 0, 0, 43);
    g.setColorAt(0, QColor(64, 64, 64));
    g.setColorAt(1, QColor(36, 36, 36));
    p.fillRect(bg.rect(), g);
    p.end();
    save(dir, 215, bg);
    return 0;
}
