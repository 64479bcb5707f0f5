/*
 * Runs one splash at a time through the static Impl::current. ShowSplashScreen creates the Impl,
 * installs it as an event filter on the whole application and starts its timer; the timer and user
 * input both end in HideSplashScreen, which undoes all of it. The QApplication must exist before a
 * splash is shown.
 */
#include "splash_wnd.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "ui/picture_ex.h"

namespace app {

class CSplashWnd::Impl : public QObject {
public:
    // Input that ends the splash: keys, system keys and the three buttons,
    // in the client or frame area of any window.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                break;
            case QEvent::MouseButtonPress:
            case QEvent::NonClientAreaMouseButtonPress: {
                const Qt::MouseButton b = static_cast<QMouseEvent*>(event)->button();
                // Other buttons, such as back and forward, pass through and leave the splash up.
                if (b != Qt::LeftButton && b != Qt::RightButton && b != Qt::MiddleButton)
                    return false;
                break;
            }
            default:
                return false;
        }
        // Deleting the filter while the application runs it is not allowed:
        // the splash goes once this event has been swallowed.
        QTimer::singleShot(0, [] { HideSplashScreen(); });
        return true;
    }

    static bool enabled;
    static Impl* current;  // GUI thread only
    // The window is a child of the frame and dies with it; both pointers then read null and hiding
    // skips them.
    QPointer<QWidget> window, frame;
    QTimer timer;
};

bool CSplashWnd::Impl::enabled = false;
CSplashWnd::Impl* CSplashWnd::Impl::current = nullptr;

void CSplashWnd::EnableSplashScreen(bool enable) { Impl::enabled = enable; }

std::string CSplashWnd::PicturePath(const std::string& skin_folder, int language) {
    // The name is appended directly, so skin_folder must end with a separator.
    return skin_folder + (language != 0 ? "splash_ENU.jpg" : "splash_CHS.jpg");
}

void CSplashWnd::ShowSplashScreen(QWidget* frame, const std::string& skin_folder, int language,
                                  int show_ms) {
    if (!Impl::enabled || Impl::current) return;
    auto* impl = new Impl;
    Impl::current = impl;
    impl->frame = frame;
    auto* w = new QWidget(frame, Qt::SplashScreen | Qt::FramelessWindowHint);
    w->setObjectName("SplashWindow");
    impl->window = w;
    auto* picture = new CPictureEx(w);
    if (picture->Load(PicturePath(skin_folder, language))) {
        const QSize size = picture->GetSize();
        picture->setGeometry(0, 0, size.width(), size.height());
        w->resize(size);
        QScreen* screen =
            frame && frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
        // A 400x300 picture on a 1920x1080 screen at the origin goes to (759, 389), as QRect's
        // centre there is (959, 539).
        if (screen)
            w->move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
        picture->Draw();
        w->show();
    }
    qApp->installEventFilter(impl);
    impl->timer.setSingleShot(true);
    QObject::connect(&impl->timer, &QTimer::timeout, [] { HideSplashScreen(); });
    impl->timer.start(show_ms);
}

QWidget* CSplashWnd::Current() { return Impl::current ? Impl::current->window.data() : nullptr; }

void CSplashWnd::HideSplashScreen() {
    Impl* impl = Impl::current;
    if (!impl) return;
    // Cleared first, so a late timeout or queued hide finds no splash and returns.
    Impl::current = nullptr;
    qApp->removeEventFilter(impl);
    delete impl->window.data();
    if (impl->frame) impl->frame->update();
    // This may be running inside the timeout signal of the timer that impl owns, so impl must
    // outlive the call.
    impl->deleteLater();
}

}  // namespace app
