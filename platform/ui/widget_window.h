// The binding of a platform/window handle to a widget: pictures presented by
// library threads are kept and painted, posted messages are delivered on the
// widget's (GUI) thread, and the size and screen rectangle are answered from
// values the GUI thread keeps current.
//
// Painting: a presented picture waits in the window (at most three do; a
// fourth replaces the newest, counted as skipped) until the GUI thread paints it.
// The repaints of all windows are batched: one GUI-thread pass per display
// refresh asks every window with a waiting picture to paint, and a paint shows
// the oldest waiting picture, so a short burst is painted picture by picture
// over the next refreshes instead of being lost. A picture costs the GUI
// thread no wake-up of its own while pictures keep coming.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <deque>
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

    // The newest picture handed to the window (any thread).
    std::shared_ptr<const window::Picture> picture() const;
    // GUI thread, in a paint: the picture to paint, the oldest waiting one
    // (counted as painted) or else the one painted last.
    std::shared_ptr<const window::Picture> paint_picture();
    // A picture waits to be painted (any thread).
    bool picture_waiting() const;

    // Counts since the window was made (any thread): pictures handed to it,
    // painted, and replaced before they were painted.
    uint64_t pictures_presented() const { return presented_.load(std::memory_order_relaxed); }
    uint64_t pictures_painted() const { return painted_.load(std::memory_order_relaxed); }
    uint64_t pictures_skipped() const { return skipped_.load(std::memory_order_relaxed); }

    // GUI thread.
    void attach(Window* owner, QWidget* widget);
    void detach();
    void geometry_changed();
    Window* owner() const { return owner_; }
    // The batch's pass: the widget repaints (its waiting picture) soon.
    void request_paint();
    // Queues `call` with the owner on the GUI thread; dropped when the window or its owner is
    // gone by then (any thread).
    bool invoke_later(std::function<void(Window&)> call);

protected:
    void wake() override;
    void on_message(const window::Message& m) override;

private:
    static constexpr size_t kWaiting = 3;

    QObject* context_;  // lives on the GUI thread; carries the queued calls
    Window* owner_ = nullptr;
    QPointer<QWidget> widget_;
    mutable std::mutex mutex_;
    std::shared_ptr<const window::Picture> shown_;                // guarded by mutex_
    std::deque<std::shared_ptr<const window::Picture>> waiting_;  // guarded by mutex_
    bool listed_ = false;  // in the repaint batch's list; guarded by mutex_
    window::Size size_;
    window::Rect rect_;
    std::atomic<uint64_t> presented_{0}, painted_{0}, skipped_{0};
};

}  // namespace ui
