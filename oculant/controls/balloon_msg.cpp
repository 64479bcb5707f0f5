#include "balloon_msg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

bool g_BalloonTipsEnabled = true;

QPoint BalloonAnchor(const QRect& control, bool balloon, const QRect* rect) {
    if (rect) return rect->topLeft();
    if (balloon) return control.center();
    return QPoint(control.left(), control.top() + control.height());
}

int BalloonKeyAction(int key) {
    switch (key) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
        return 0;
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Return: case Qt::Key_Enter:
    case Qt::Key_Escape: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up:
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

Balloon& State() {
    static Balloon* b = new Balloon;  // lives until exit with the application
    return *b;
}

}  // namespace

void ShowBalloonMsg(const std::string& title, const std::string& text, QWidget* control,
                    QWidget* parent, int icon, bool balloon, int timeoutSeconds, const QRect* rect) {
    if (!control || !parent) return;
    CloseBalloonMsg();
    if (text.empty()) return;
    Balloon& b = State();
    auto* tip = new QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    auto* box = new QVBoxLayout(tip);
    box->setContentsMargins(8, 6, 8, 6);
    if (!title.empty()) {
        auto* head = new QLabel(tip);
        const QIcon ic = tip->style()->standardIcon(icon == 2 ? QStyle::SP_MessageBoxWarning
                                                              : QStyle::SP_MessageBoxInformation);
        head->setText(QStringLiteral("<b>%1</b>").arg(QString::fromStdString(title).toHtmlEscaped()));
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
    const bool asBalloon = balloon && g_BalloonTipsEnabled;
    tip->setStyleSheet(asBalloon ? QStringLiteral("QWidget { background: #ffffe1; border-radius: 6px; }")
                                 : QStringLiteral("QWidget { background: #ffffe1; }"));
    tip->adjustSize();
    const QRect controlRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    QPoint at = BalloonAnchor(controlRect, asBalloon, rect);
    // A centred balloon puts its stem, the middle of its top edge, at the anchor.
    if (asBalloon && !rect) at.rx() -= tip->width() / 2;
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
