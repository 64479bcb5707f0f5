/*
 * Shows the outcome of a save in a small frameless window that hides itself again. ShowResult
 * stores the outcome and its two texts, then places, shows and repaints the window and sets a
 * timer. on_paint draws from those stored members, and window_proc hides the window when the timer
 * message arrives.
 */
#include "wait_loading_wnd.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "save_result.h"

namespace config {
namespace {

// A picture that fails to load comes back null, which on_paint tests for; a loaded one is
// converted to a format QPainter draws efficiently.
QImage LoadPicture(const std::string& path) {
    QImage image(QString::fromStdString(path));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

CWaitLoadingWnd::CWaitLoadingWnd(ui::Window* container, const std::string& skin_folder)
    : ui::Window(container),
      ok_(LoadPicture(skin_folder + "ok.png")),
      error_(LoadPicture(skin_folder + "error.png")) {
    QWidget* w = widget();
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // Together with the no-focus flag above, this leaves the keyboard with the window the operator
    // is typing in.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setWindowOpacity(220.0 / 255.0);
    // The text face of the popup; fontconfig substitutes when it is missing.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(10);
    w->setFont(font);
    w->resize(kWidth, kHeight);
    w->hide();
}

QRect CWaitLoadingWnd::PopupRect(const QRect& container) {
    // A container 1000 wide at left 100 gives 100 + (720 >> 1) = 460. One narrower than the popup
    // gives a negative half, so the popup sticks out on both sides.
    return QRect(container.left() + ((container.width() - kWidth) >> 1),
                 container.top() + ((container.height() - kHeight) >> 1), kWidth, kHeight);
}

void CWaitLoadingWnd::ShowResult(const QRect& container, const Answer& answer) {
    success_ = answer.ok();
    headline_ = SaveHeadline(answer);
    detail_ = SaveDetail(answer);
    widget()->setGeometry(PopupRect(container));
    widget()->show();
    widget()->raise();
    widget()->update();
    set_timer(kTimerHide, kShowMs);  // (re)starts the two seconds
}

bool CWaitLoadingWnd::shown() const { return widget()->isVisible(); }

intptr_t CWaitLoadingWnd::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == ui::WM_TIMER && wparam == kTimerHide) {
        kill_timer(kTimerHide);
        widget()->hide();
        return 0;
    }
    return ui::Window::window_proc(msg, wparam, lparam);
}

void CWaitLoadingWnd::on_size(int width, int height) {
    // The mask cuts the corners off the window itself, so it has to be rebuilt for a new size.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), 5, 5);
    widget()->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CWaitLoadingWnd::on_paint(QPainter& p) {
    const QRect r = widget()->rect();
    p.fillRect(r, QColor(0xB3, 0xB3, 0xB3));
    const QImage& picture = success_ ? ok_ : error_;
    int text_left = r.left() + 20;
    if (!picture.isNull()) {
        p.drawImage(QPoint(r.left() + 20, (r.height() - picture.height()) / 2), picture);
        // A picture 32 wide moves the text to 20 + 32 + 20 = 72.
        text_left = r.left() + 20 + picture.width() + 20;
    }
    p.setPen(Qt::black);
    const QRect text(text_left, r.top() + 4, r.right() - text_left - 6, r.height() - 8);
    QString body = QString::fromStdString(headline_);
    if (!detail_.empty()) body += "\n" + QString::fromStdString(detail_);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, body);
}

}  // namespace config
