#include "ui/widget_window.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/ui_window.h"

namespace ui {

WidgetWindow::WidgetWindow() : context_(new QObject) {
    if (QCoreApplication::instance())
        context_->moveToThread(QCoreApplication::instance()->thread());
}

WidgetWindow::~WidgetWindow() {
    // The last owner may be a library thread; the context dies on its own thread.
    context_->deleteLater();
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
    {
        std::lock_guard g(mutex_);
        picture_ = std::move(picture);
    }
    std::weak_ptr<NativeWindow> self = weak_from_this();
    QMetaObject::invokeMethod(
        context_,
        [self] {
            auto me = std::static_pointer_cast<WidgetWindow>(self.lock());
            if (me && me->widget_) me->widget_->update();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<const window::Picture> WidgetWindow::picture() const {
    std::lock_guard g(mutex_);
    return picture_;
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
    QMetaObject::invokeMethod(
        context_,
        [self] {
            if (auto me = self.lock()) me->deliver_pending();
        },
        Qt::QueuedConnection);
}

void WidgetWindow::on_message(const window::Message& m) {
    if (owner_) owner_->window_proc(m.msg, m.wparam, m.lparam);
}

}  // namespace ui
