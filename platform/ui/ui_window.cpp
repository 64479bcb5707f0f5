/*
 * Funnels the commands and timers of a Qt widget, and the messages sent to its handle, into one
 * virtual window_proc(). Clicks, timers, Enter and Esc call it directly; posted messages come
 * through the WidgetWindow, sent ones and copied data through send_message(). It looks for a
 * command handler by id, then for a message handler by number. The widget and the WidgetWindow
 * hold plain pointers back to the Window, so its destructor clears them; the widget itself may go
 * earlier, with its parent.
 */
#include "ui/ui_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include "ipc/copy_data.h"
#include "ui/widget_window.h"
#include "queued_call.h"

namespace ui {
namespace {

// Forwards the widget's events to its Window.
template <class Base>
class Host : public Base {
public:
    explicit Host(QWidget* parent) : Base(parent) {}
    Window* owner = nullptr;
    WidgetWindow* native = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!owner) return Base::paintEvent(e);
        QPainter p(this);
        owner->on_paint(p);
    }
    void resizeEvent(QResizeEvent* e) override {
        Base::resizeEvent(e);
        // The stored size is refreshed first, so code run by on_size() or notify() that asks the
        // handle for its size gets the new one.
        if (native) native->geometry_changed();
        if (owner) owner->on_size(this->width(), this->height());
        if (native)
            native->notify({window::EventKind::Size, {this->width(), this->height()}, {}, false});
    }
    void moveEvent(QMoveEvent* e) override {
        Base::moveEvent(e);
        if (native) {
            native->geometry_changed();
            native->notify({window::EventKind::Move, {}, native->screen_rect(), false});
        }
    }
    void showEvent(QShowEvent* e) override {
        Base::showEvent(e);
        if (native) {
            native->geometry_changed();
            native->notify({window::EventKind::Show, {}, {}, true});
        }
    }
    void hideEvent(QHideEvent* e) override {
        Base::hideEvent(e);
        if (native) native->notify({window::EventKind::Show, {}, {}, false});
    }
};

using HostWidget = Host<QWidget>;

// Enter and Esc (and the close box) come to the dialog as IDOK and IDCANCEL.
class HostDialog : public Host<QDialog> {
public:
    using Host<QDialog>::Host;
    void accept() override { command(IDOK); }
    void reject() override { command(IDCANCEL); }

private:
    // With an owner the dialog closes only if the command's handler ends it, so a handler for
    // IDCANCEL can keep it open on Esc. QDialog::done() does not call accept() or reject(), so
    // closing does not come back here.
    void command(int id) {
        if (owner)
            owner->window_proc(WM_COMMAND, MAKEWPARAM(uint16_t(id), BN_CLICKED), 0);
        else
            QDialog::done(id);
    }
};

bool on_gui_thread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

Window::Window(Window* parent) {
    auto* w = new HostWidget(parent ? parent->widget() : nullptr);
    widget_ = w;
    bind();
    w->owner = this;
    w->native = native_.get();
}

Window::Window(Window* parent, DialogTag) {
    auto* w = new HostDialog(parent ? parent->widget() : nullptr);
    widget_ = w;
    bind();
    w->owner = this;
    w->native = native_.get();
}

void Window::bind() {
    alive_ = widget_;
    native_ = window::create<WidgetWindow>();
    native_->attach(this, widget_);
}

Window::~Window() {
    // The receiver's callback captures this, so it goes first. After detach(), messages still
    // queued find no owner and are dropped.
    copy_data_.reset();
    native_->detach();
    native_->close();
    if (!alive_) return;  // deleted with its parent, timers and controls with it
    for (auto& [id, t] : timers_) delete t;
    if (auto* h = dynamic_cast<HostWidget*>(widget_)) h->owner = nullptr, h->native = nullptr;
    if (auto* h = dynamic_cast<Host<QDialog>*>(widget_)) h->owner = nullptr, h->native = nullptr;
    delete widget_;
}

HWND Window::handle() const { return native_->handle(); }

void Window::set_text(const std::string& title) {
    widget_->setWindowTitle(QString::fromStdString(title));
}

std::string Window::text() const { return widget_->windowTitle().toStdString(); }

void Window::show(bool visible) { widget_->setVisible(visible); }

void Window::add_item(int id, QWidget* control) {
    control->setParent(widget_);
    name_item(id, control);
}

void Window::name_item(int id, QWidget* control) {
    // Taking it as a child would take it out of its composite's layout.
    control->setProperty("ctrl_id", id);
    items_[id] = control;
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        // The id travels in the low 16 bits, so it must lie in 0..65535: 70000 would arrive as
        // 4464 and miss its handler. Naming a second button with the same id replaces the item,
        // but the first button still reports that id.
        QObject::connect(b, &QAbstractButton::clicked, widget_, [this, id] {
            window_proc(WM_COMMAND, MAKEWPARAM(uint16_t(id), BN_CLICKED), 0);
        });
    }
}

QWidget* Window::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void Window::set_item_text(int id, const std::string& text) {
    // Goes through the Qt property, so one call serves labels, buttons and edits. On a widget
    // without a "text" property it only stores a dynamic one, which shows nothing.
    if (QWidget* w = item(id)) w->setProperty("text", QString::fromStdString(text));
}

std::string Window::item_text(int id) const {
    QWidget* w = item(id);
    return w ? w->property("text").toString().toStdString() : std::string();
}

void Window::enable_item(int id, bool enabled) {
    if (QWidget* w = item(id)) w->setEnabled(enabled);
}

bool Window::post_message(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return window::post(handle(), msg, wparam, lparam);
}

intptr_t Window::send_message(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    // The GUI thread calls straight through: queueing the call and waiting for it would block the
    // thread that has to run it.
    if (on_gui_thread()) return window_proc(msg, wparam, lparam);
    intptr_t result = 0;
    call_and_wait(widget_, [&] { result = window_proc(msg, wparam, lparam); });
    return result;
}

void Window::on(uint32_t msg, Handler handler) { handlers_[msg] = std::move(handler); }

void Window::on_command(int id, std::function<void()> handler) {
    commands_[id] = std::move(handler);
}

void Window::set_timer(int id, int interval_ms) {
    // A new id gives a null slot to fill. A known id keeps its timer and single connection, and
    // start() restarts it with the new interval.
    QTimer*& t = timers_[id];
    if (!t) {
        t = new QTimer(widget_);
        QObject::connect(t, &QTimer::timeout, widget_,
                         [this, id] { window_proc(WM_TIMER, uintptr_t(id), 0); });
    }
    t->start(interval_ms);
}

void Window::kill_timer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // A timer may be killed from its own timeout: it goes once that returns.
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

bool Window::accept_copy_data(const std::string& title) {
    copy_data_ = std::make_unique<ipc::CopyDataReceiver>(
        title, [this](uintptr_t kind, std::vector<uint8_t> bytes) -> intptr_t {
            // Both the struct and the bytes live only for this call, so a WM_COPYDATA handler must
            // copy what it wants to keep.
            COPYDATASTRUCT cds{kind, uint32_t(bytes.size()), bytes.data()};
            return send_message(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
        });
    // A failed call leaves no receiver at all, not even one from an earlier successful call.
    if (!copy_data_->listening()) copy_data_.reset();
    return copy_data_ != nullptr;
}

intptr_t Window::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg == WM_COMMAND) {
        auto c = commands_.find(LOWORD(wparam));
        if (c != commands_.end()) {
            c->second();
            return 0;
        }
    }
    auto it = handlers_.find(msg);
    return it == handlers_.end() ? 0 : it->second(wparam, lparam);
}

void Window::on_paint(QPainter& painter) { paint_picture(painter); }

bool Window::paint_picture(QPainter& painter) {
    auto pic = native_->paint_picture();
    if (!pic || pic->width <= 0 || pic->height <= 0) return false;
    // QImage wraps the pixels without copying them, so pic must stay held until the drawing is
    // done. Rows are packed at 4 bytes a pixel: a width of 640 gives a stride of 2560.
    QImage img(reinterpret_cast<const uchar*>(pic->pixels.data()), pic->width, pic->height,
               pic->width * 4, QImage::Format_RGB32);
    painter.drawImage(widget_->rect(), img);
    return true;
}

uint64_t Window::pictures_presented() const { return native_->pictures_presented(); }

void Window::on_size(int, int) {}

Dialog::Dialog(Window* parent) : Window(parent, DialogTag{}) {}

int Dialog::do_modal() { return static_cast<QDialog*>(widget())->exec(); }

// The cast holds because the DialogTag constructor always makes a HostDialog.
void Dialog::end_dialog(int code) { static_cast<QDialog*>(widget())->done(code); }

intptr_t Dialog::window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    // A command handler of the dialog's own takes precedence over the defaults.
    if (msg == WM_COMMAND && !has_command(LOWORD(wparam))) {
        // These defaults return before the base class runs, so a handler set with on(WM_COMMAND,
        // ...) does not see an IDOK or IDCANCEL handled here.
        if (LOWORD(wparam) == IDOK) {
            on_ok();
            return 0;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            on_cancel();
            return 0;
        }
    }
    return Window::window_proc(msg, wparam, lparam);
}

void pump_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // A negative timeout waits without limit. Nothing tells the caller which way the wait
        // ended, so it must test its condition again.
        if (timeout_ms >= 0 && clock.elapsed() > timeout_ms) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

Window* from_handle(HWND h) {
    auto w = std::dynamic_pointer_cast<WidgetWindow>(window::lookup(h));
    // The owner is already null once the Window's destructor has detached it, even if the handle
    // is still found.
    return w ? w->owner() : nullptr;
}

}  // namespace ui
