/*
 * Turns Qt events into calls on a shared time line model and draws whatever that model then
 * reports. Mouse, wheel and navigation key handlers pass their input on and ask for a repaint;
 * zoom, hover and drag state stay in the model. Painting reads labels, bars, cursors and button
 * rectangles back, so the model must know the widget's size, which each resize hands over. The
 * model is held by reference and has to outlive the widget.
 */
#include "video_record_time_ctrl.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include "ui/control_notify.h"
#include "language.h"
#include "time_ctrl.h"
#include "ui/navigation_keys.h"

namespace playback {

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A 1-pixel marker down from (x, y), with an arrow head at its top.
void DrawMarker(QPainter& p, int x, int y, int length, const QColor& colour) {
    p.setPen(QPen(colour, 1));
    p.drawLine(x, y, x, y + length);
    p.drawLine(x - 3, y + 3, x, y);
    p.drawLine(x + 3, y + 3, x, y);
}

QFont SongFont(int points) {
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(points);
    return f;
}

}  // namespace

CVideoRecordTimeCtrl::CVideoRecordTimeCtrl(RecordTimeLine& line, const std::string& skin_folder,
                                           QWidget* parent)
    : QWidget(parent), line_(line) {
    // Qt skips clearing the background for this widget, which works only while Paint fills the
    // whole area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is down, and the model would get no
    // hover positions.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QImage strip(QString::fromStdString(skin_folder + "RecPlayCtr.bmp"));
    if (!strip.isNull()) {
        // Magenta is the pictures' transparent colour.
        buttons_ = strip.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < buttons_.height(); ++y) {
            // The format conversion above makes each pixel one 32-bit QRgb, which this cast relies
            // on. The comparison masks out alpha, and writing 0 makes a pixel fully transparent.
            auto* row = reinterpret_cast<QRgb*>(buttons_.scanLine(y));
            for (int x = 0; x < buttons_.width(); ++x)
                if ((row[x] & 0xFFFFFF) == 0xFF00FF) row[x] = 0;
        }
        // The model hit-tests the buttons, so it needs the drawn size; a strip 20 pixels high
        // still gives 16. If the picture fails to load, the model keeps the size it had.
        line_.SetButtonImageSize(16, std::min(16, buttons_.height()));
    }
}

void CVideoRecordTimeCtrl::resizeEvent(QResizeEvent*) { line_.SetClientSize(width(), height()); }

QImage CVideoRecordTimeCtrl::Render() const {
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    Paint(p);
    return img;
}

void CVideoRecordTimeCtrl::paintEvent(QPaintEvent*) {
    // Drawn whole into one picture and then put on the screen at once.
    const QImage img = Render();
    QPainter(this).drawImage(0, 0, img);
}

void CVideoRecordTimeCtrl::Paint(QPainter& p) const {
    const int w = width(), h = height();
    p.fillRect(0, 0, w, h, QColor(46, 46, 46));
    DrawGradient(p, QRect(0, 0, w, kHeaderHeight), 0x000000, 0x545454, false, true);
    const auto labels = line_.VisibleLabels();
    // There is one more separator than rows: line i closes row i - 1, so that row's label is drawn
    // on pass i, while pass 0 draws the header's ticks and times.
    for (int i = 0; i <= kTimeLineRows; ++i) {
        const int y = kHeaderHeight + kRowHeight * i;
        p.setPen(QColor(78, 78, 78));
        // Each separator is 3 pixels high, which is why the contents of a row start 3 below its y
        // and are kRowHeight - 3 high.
        p.drawLine(0, y, w, y);
        p.drawLine(0, y + 2, w, y + 2);
        p.setPen(QColor(212, 212, 212));
        p.drawLine(0, y + 1, w, y + 1);
        if (i >= 1) {
            const QRect box(0, y - kRowHeight + 3, kLabelWidth, kRowHeight - 3);
            p.fillRect(box, QColor(160, 160, 160));
            p.setFont(SongFont(9));
            p.setPen(Qt::black);
            p.drawText(box.adjusted(0, 3, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromStdString(line_.row(i - 1).label));
        }
        p.setPen(Qt::white);
        for (const auto& l : labels) {
            if (i == 0) {
                p.drawLine(l.x, kHeaderHeight, l.x, kHeaderHeight - 6);
                p.setFont(SongFont(7));
                p.drawText(QRect(l.x - 20, 15, 40, 10), Qt::AlignCenter,
                           QString::fromStdString(l.text));
            } else {
                p.drawPoint(l.x, y);
            }
        }
    }
    if (!line_.hover_text().empty()) {
        p.setFont(SongFont(7));
        p.setPen(Qt::white);
        p.drawText(QRect(line_.hover_x() - 40, 0, 80, 15), Qt::AlignCenter,
                   QString::fromStdString(line_.hover_text()));
    }
    for (const auto& b : line_.Bars()) {
        const int top = kHeaderHeight + kRowHeight * b.row + 3;
        DrawGradient(p, QRect(b.left, top, b.right - b.left, kRowHeight - 3), b.colour, 0x0A0A0A,
                     false, true);
    }
    for (int r = 0; r < kTimeLineRows; ++r) {
        // A negative x means the row has no cursor to draw.
        const int x = line_.CursorX(r);
        if (x >= 0) DrawMarker(p, x, kHeaderHeight + kRowHeight * r + 3, 22, Qt::white);
    }
    // Drawn after the white cursors so the red drag marker stays on top where they meet.
    if (line_.dragging() && line_.pressed_row() >= 0)
        DrawMarker(p, line_.drag_x(), kHeaderHeight + kRowHeight * line_.pressed_row() + 3, 22,
                   QColor(255, 0, 0));
    for (int b = 0; b < 2; ++b) {
        const auto r = line_.ButtonRect(b);
        const QRect rect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
        // Picks the picture in the strip: 4 per button, plus 1 for hover, plus 2 for pressed.
        // Button 1 hovered and pressed gives 4 + 1 + 2 = 7, at x 112, so the strip must be at
        // least 128 pixels wide.
        const int index =
            4 * b + (line_.hovered_button() == b ? 1 : 0) + (line_.pressed_button() == b ? 2 : 0);
        if (!buttons_.isNull() && buttons_.width() >= 16 * (index + 1)) {
            p.drawImage(rect.topLeft(), buttons_, QRect(16 * index, 0, 16, rect.height()));
        } else {
            // Without the pictures the buttons still show what they do.
            p.setPen(Qt::white);
            p.drawRect(rect.adjusted(0, 0, -1, -1));
            p.drawLine(rect.left() + 4, rect.center().y(), rect.right() - 4, rect.center().y());
            if (b == 0)
                p.drawLine(rect.center().x(), rect.top() + 4, rect.center().x(), rect.bottom() - 4);
        }
    }
}

void CVideoRecordTimeCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint at = e->position().toPoint();
    line_.OnLButtonDown(at.x(), at.y(), NowMs());
    // Asked after the model has handled the press, since pressed_button and dragging reflect it
    // only then.
    if (line_.pressed_button() >= 0 || line_.dragging() ||
        (at.y() <= kHeaderHeight && line_.scale() > 0))
        setCursor(Qt::ClosedHandCursor);
    update();
}

void CVideoRecordTimeCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    line_.OnMouseMove(at.x(), at.y(), e->buttons() & Qt::LeftButton, NowMs());
    update();
}

void CVideoRecordTimeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    setCursor(Qt::PointingHandCursor);
    const QPoint at = e->position().toPoint();
    const int row = line_.OnLButtonUp(at.x(), at.y());
    update();
    // A negative row means the release chose no time. An unset on_seek is skipped because calling
    // an empty std::function throws.
    if (row >= 0 && on_seek) on_seek(row);
}

void CVideoRecordTimeCtrl::wheelEvent(QWheelEvent* e) {
    line_.OnWheel(e->angleDelta().y());
    update();
}

void CVideoRecordTimeCtrl::keyPressEvent(QKeyEvent* e) {
    // Zero means the key is not a navigation key; it then goes to QWidget's own handling, which
    // can pass it on to the parent.
    if (const int key = ui::NavigationKey(e->key())) {
        line_.OnKey(key);
        update();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CVideoRecordTimeCtrl::leaveEvent(QEvent*) {
    line_.OnMouseLeave();
    update();
}

void CVideoRecordTimeCtrl::focusInEvent(QFocusEvent*) { update(); }
void CVideoRecordTimeCtrl::focusOutEvent(QFocusEvent*) { update(); }

bool CVideoRecordTimeCtrl::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int b = line_.HitTestButton(help->pos().x(), help->pos().y());
        if (b >= 0)
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(GetXmlString(b == 0 ? 146 : 147)), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace playback
