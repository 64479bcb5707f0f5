#include "ui/widget_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "ui/ui_window.h"
#include "queued_call.h"

namespace ui {

namespace {

// The windows whose pictures wait to be painted, and the GUI thread's passes
// over them: the first window listed while no pass is due posts one; while
// pictures keep coming a timer at the display's refresh rate brings the next
// passes (library threads then never wake the GUI thread), and a pass that
// finds nothing stops it.
class RepaintBatch {
public:
    static RepaintBatch& instance() {
        static RepaintBatch* batch = new RepaintBatch;  // used until the process ends
        return *batch;
    }

    // Any thread.
    void add(std::weak_ptr<WidgetWindow> w) {
        auto* app = QCoreApplication::instance();
        {
            std::lock_guard g(mutex_);
            dirty_.push_back(std::move(w));
            // A pass due in an application that has gone never comes.
            if (due_ && due_in_ == app) return;
            due_ = true;
            due_in_ = app;
        }
        // The pass takes the batch through instance(): the GUI thread then sees the batch as
        // the thread that made it left it (the queue's own lock is the toolkit's, unseen by the
        // thread sanitizer).
        if (!queue_call(app, [] { instance().pass(); })) {
            std::lock_guard g(mutex_);
            due_ = false;
        }
    }

private:
    // GUI thread.
    void pass() {
        std::vector<std::weak_ptr<WidgetWindow>> list;
        {
            std::lock_guard g(mutex_);
            list.swap(dirty_);
            if (list.empty()) due_ = false;
        }
        if (list.empty()) {
            if (timer_) timer_->stop();
            return;
        }
        for (auto& weak : list)
            if (auto w = weak.lock()) w->request_paint();
        if (!timer_) {
            timer_ = new QTimer(QCoreApplication::instance());
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, [this] { pass(); });
        }
        if (!timer_->isActive()) timer_->start(refresh_ms());
    }

    static int refresh_ms() {
        double hz = 60;
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            if (QScreen* s = gui->primaryScreen(); s && s->refreshRate() > 1) hz = s->refreshRate();
        return std::clamp(int(1000 / hz), 4, 33);
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<WidgetWindow>> dirty_;  // guarded by mutex_
    bool due_ = false;  // a pass is posted or the timer runs; guarded by mutex_
    const QCoreApplication* due_in_ = nullptr;  // where it is due; guarded by mutex_
    QPointer<QTimer> timer_;                    // GUI thread; goes with the application
};

}  // namespace

WidgetWindow::WidgetWindow() : context_(new QObject) {
    if (QCoreApplication::instance())
        context_->moveToThread(QCoreApplication::instance()->thread());
}

WidgetWindow::~WidgetWindow() {
    // The last owner may be a library thread; the context dies on its own thread.
    context_->deleteLater();
}

bool WidgetWindow::invoke_later(std::function<void(Window&)> call) {
    std::weak_ptr<NativeWindow> self = weak_from_this();
    return queue_call(context_, [self, call = std::move(call)] {
        auto me = std::static_pointer_cast<WidgetWindow>(self.lock());
        if (me && me->owner_) call(*me->owner_);
    });
}

bool invoke_later(HWND h, std::function<void(Window&)> call) {
    auto window = std::dynamic_pointer_cast<WidgetWindow>(window::lookup(h));
    return window && window->invoke_later(std::move(call));
}

void WidgetWindow::attach(Window* owner, QWidget* widget) {
    owner_ = owner;
    widget_ = widget;
    geometry_changed();
}

void WidgetWindow::detach() {
    owner_ = nullptr;
    widget_ = nullptr;
}

void WidgetWindow::geometry_changed() {
    if (!widget_) return;
    QPoint origin = widget_->mapToGlobal(QPoint(0, 0));
    std::lock_guard g(mutex_);
    size_ = {widget_->width(), widget_->height()};
    rect_ = {origin.x(), origin.y(), origin.x() + widget_->width(), origin.y() + widget_->height()};
}

void WidgetWindow::show_picture(std::shared_ptr<const window::Picture> picture) {
    presented_.fetch_add(1, std::memory_order_relaxed);
    bool list = false;
    {
        std::lock_guard g(mutex_);
        if (waiting_.size() >= kWaiting) {
            // The GUI thread does not keep up: the newest picture takes the
            // place of the newest waiting one.
            waiting_.back() = std::move(picture);
            skipped_.fetch_add(1, std::memory_order_relaxed);
        } else {
            waiting_.push_back(std::move(picture));
        }
        if (!listed_) list = listed_ = true;
    }
    if (list)
        RepaintBatch::instance().add(std::static_pointer_cast<WidgetWindow>(shared_from_this()));
}

void WidgetWindow::request_paint() {
    {
        std::lock_guard g(mutex_);
        listed_ = false;
    }
    if (widget_) widget_->update();
}

std::shared_ptr<const window::Picture> WidgetWindow::paint_picture() {
    std::shared_ptr<const window::Picture> shown, dropped;
    bool list = false;
    {
        std::lock_guard g(mutex_);
        if (!waiting_.empty()) {
            dropped = std::move(shown_);  // released outside the lock
            shown_ = std::move(waiting_.front());
            waiting_.pop_front();
            painted_.fetch_add(1, std::memory_order_relaxed);
            if (!waiting_.empty() && !listed_) list = listed_ = true;
        }
        shown = shown_;
    }
    if (list)
        RepaintBatch::instance().add(std::static_pointer_cast<WidgetWindow>(shared_from_this()));
    return shown;
}

std::shared_ptr<const window::Picture> WidgetWindow::picture() const {
    std::lock_guard g(mutex_);
    return waiting_.empty() ? shown_ : waiting_.back();
}

bool WidgetWindow::picture_waiting() const {
    std::lock_guard g(mutex_);
    return !waiting_.empty();
}

window::Size WidgetWindow::client_size() const {
    std::lock_guard g(mutex_);
    return size_;
}

window::Rect WidgetWindow::screen_rect() const {
    std::lock_guard g(mutex_);
    return rect_;
}

void WidgetWindow::wake() {
    std::weak_ptr<NativeWindow> self = weak_from_this();
    queue_call(context_, [self] {
        if (auto me = self.lock()) me->deliver_pending();
    });
}

void WidgetWindow::on_message(const window::Message& m) {
    if (owner_) owner_->window_proc(m.msg, m.wparam, m.lparam);
}

}  // namespace ui
