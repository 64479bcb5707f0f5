#include "balloon_msg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

bool g_BalloonTipsEnabled = true;

QPoint BalloonAnchor(const QRect& control, bool balloon, const QRect* rect) {
    if (rect) return rect->topLeft();
    // The stem points at the control's lower edge: the balloon hangs below
    // it and leaves the field it speaks of readable.
    if (balloon) return QPoint(control.center().x(), control.top() + control.height());
    return QPoint(control.left(), control.top() + control.height());
}

int BalloonKeyAction(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return 0;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return 2;
        default:
            return key >= Qt::Key_F1 && key <= Qt::Key_F24 ? 2 : 1;
    }
}

namespace {

// The single tip of the process (GUI thread only).
struct Balloon : QObject {
    QPointer<QWidget> tip;
    QTimer timer;

    Balloon() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] { CloseBalloonMsg(); });
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (!tip) return false;
        switch (e->type()) {
            case QEvent::KeyPress: {
                const int action = BalloonKeyAction(static_cast<QKeyEvent*>(e)->key());
                if (action == 0) return false;
                CloseBalloonMsg();
                return action == 2;
            }
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::NonClientAreaMouseButtonPress:
                CloseBalloonMsg();
                return false;
            case QEvent::WindowDeactivate:
            case QEvent::FocusOut:
                if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() && o != tip)
                    CloseBalloonMsg();
                return false;
            default:
                return false;
        }
    }
};

// The tip's own shape: a framed rectangle, or for a balloon a rounded box whose
// stem at the top edge points at the anchor.
class BalloonTip : public QWidget {
public:
    static constexpr int kStem = 10;
    BalloonTip(QWidget* parent, bool balloon)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), balloon_(balloon) {
        setAttribute(Qt::WA_DeleteOnClose);
        // Outside the rounded box and the stem the window shows what lies under it.
        if (balloon_) setAttribute(Qt::WA_TranslucentBackground);
    }
    // Where the stem's point sits on the top edge.
    int stemX = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0x76, 0x76, 0x76));
        p.setBrush(QColor(0xFF, 0xFF, 0xE1));
        if (!balloon_) {
            p.drawRect(rect().adjusted(0, 0, -1, -1));
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, kStem + 0.5, -0.5, -0.5), 6, 6);
        QPainterPath stem;
        stem.moveTo(stemX + 0.5, 0.5);
        stem.lineTo(stemX + 8.5, kStem + 1.5);
        stem.lineTo(stemX - 7.5, kStem + 1.5);
        stem.closeSubpath();
        p.drawPath(shape.united(stem));
    }

private:
    bool balloon_;
};

Balloon& State() {
    static Balloon* b = new Balloon;  // lives until exit with the application
    return *b;
}

}  // namespace

void ShowBalloonMsg(const std::string& title, const std::string& text, QWidget* control,
                    QWidget* parent, int icon, bool balloon, int timeoutSeconds,
                    const QRect* rect) {
    if (!control || !parent) return;
    CloseBalloonMsg();
    if (text.empty()) return;
    Balloon& b = State();
    const bool asBalloon = balloon && g_BalloonTipsEnabled;
    auto* tip = new BalloonTip(parent, asBalloon);
    auto* box = new QVBoxLayout(tip);
    box->setContentsMargins(8, 6 + (asBalloon ? BalloonTip::kStem : 0), 8, 6);
    if (!title.empty()) {
        auto* head = new QLabel(tip);
        const QIcon ic = tip->style()->standardIcon(icon == 2 ? QStyle::SP_MessageBoxWarning
                                                              : QStyle::SP_MessageBoxInformation);
        head->setText(
            QStringLiteral("<b>%1</b>").arg(QString::fromStdString(title).toHtmlEscaped()));
        auto* row = new QHBoxLayout;
        auto* pic = new QLabel(tip);
        pic->setPixmap(ic.pixmap(16, 16));
        row->addWidget(pic);
        row->addWidget(head, 1);
        box->addLayout(row);
    }
    auto* body = new QLabel(QString::fromStdString(text), tip);
    body->setTextFormat(Qt::PlainText);
    box->addWidget(body);
    tip->adjustSize();
    const QRect controlRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    QPoint at = BalloonAnchor(controlRect, asBalloon, rect);
    // A balloon's stem point lies on the anchor: mid top edge when centred on
    // the control, near the left end for a given rectangle.
    if (asBalloon) {
        tip->stemX = rect ? 16 : tip->width() / 2;
        at.rx() -= tip->stemX;
    }
    // The tip stays on the control's screen, however wide its text: it slides
    // along, and a balloon's stem keeps pointing at the anchor.
    if (QScreen* screen = control->screen()) {
        const QRect area = screen->availableGeometry();
        const int x =
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - tip->width()));
        if (asBalloon)
            tip->stemX = std::clamp(tip->stemX + at.x() - x, BalloonTip::kStem,
                                    std::max(BalloonTip::kStem, tip->width() - BalloonTip::kStem));
        at.setX(x);
    }
    tip->move(at);
    tip->show();
    b.tip = tip;
    qApp->installEventFilter(&b);
    if (timeoutSeconds > 0) b.timer.start(timeoutSeconds * 1000);
}

void CloseBalloonMsg() {
    Balloon& b = State();
    b.timer.stop();
    qApp->removeEventFilter(&b);
    if (b.tip) b.tip->close();
    b.tip = nullptr;
}

QWidget* BalloonMsgWindow() { return State().tip; }
