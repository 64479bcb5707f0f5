// The binding of a platform/window handle to a widget: pictures presented by
// library threads are kept and painted, posted messages are delivered on the
// widget's (GUI) thread, and the size and screen rectangle are answered from
// values the GUI thread keeps current.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "window/native_window.h"

namespace ui {

class Window;

class WidgetWindow : public NativeWindow {
public:
    WidgetWindow();
    ~WidgetWindow() override;

    void show_picture(std::shared_ptr<const window::Picture> picture) override;
    window::Size client_size() const override;
    window::Rect screen_rect() const override;

    std::shared_ptr<const window::Picture> picture() const;
    // Pictures handed to the window so far (any thread).
    uint64_t pictures_presented() const { return presented_.load(std::memory_order_relaxed); }

    // GUI thread.
    void attach(Window* owner, QWidget* widget);
    void detach();
    void geometry_changed();
    Window* owner() const { return owner_; }

protected:
    void wake() override;
    void on_message(const window::Message& m) override;

private:
    QObject* context_;  // lives on the GUI thread; carries the queued calls
    Window* owner_ = nullptr;
    QPointer<QWidget> widget_;
    mutable std::mutex mutex_;
    std::shared_ptr<const window::Picture> picture_;
    window::Size size_;
    window::Rect rect_;
    std::atomic<uint64_t> presented_{0};
};

}  // namespace ui
