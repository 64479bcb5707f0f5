/*
 * Posted messages go from post() through wake() to a thread that runs deliver_pending() and ends
 * in on_message(), while pictures are stored on the caller's own thread. One mutex guards the
 * recorded state, and one condition variable serves both the delivery thread and the waiting
 * tests.
 */
#include "window/testing/recording_window.h"

#include <chrono>

namespace window {

RecordingWindow::RecordingWindow(Size client, size_t keep_pictures)
    : size_(client), keep_(keep_pictures ? keep_pictures : 1) {
    // Started in the body, so that the members run() uses are initialised first.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

// Needed for a window dropped without close(): the thread must end before the state it uses is
// destroyed.
RecordingWindow::~RecordingWindow() { on_close(); }

void RecordingWindow::on_close() {
    thread_.request_stop();
    // A message handler may close the window on the delivery thread, which cannot join itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RecordingWindow::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return wake_pending_; })) return;
        wake_pending_ = false;
        // on_message() locks the same mutex, so holding it during delivery would deadlock.
        lock.unlock();
        deliver_pending();
        lock.lock();
    }
}

void RecordingWindow::wake() {
    {
        std::lock_guard lock(mutex_);
        // The flag outlasts the notification, so a wake() that comes during delivery is still seen
        // by the next wait.
        wake_pending_ = true;
    }
    changed_.notify_all();
}

void RecordingWindow::on_message(const Message& m) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        delivery_id_ = std::this_thread::get_id();
    }
    changed_.notify_all();
}

void RecordingWindow::show_picture(std::shared_ptr<const Picture> picture) {
    {
        std::lock_guard lock(mutex_);
        // With keep_ at 1, a second picture pushes out the first, whose pooled buffer is then free
        // unless someone else holds it.
        pictures_.push_back(std::move(picture));
        while (pictures_.size() > keep_) pictures_.pop_front();
        ++picture_total_;
    }
    changed_.notify_all();
}

Size RecordingWindow::client_size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

Rect RecordingWindow::screen_rect() const {
    std::lock_guard lock(mutex_);
    return Rect{0, 0, size_.width, size_.height};
}

void RecordingWindow::resize(Size s) {
    {
        std::lock_guard lock(mutex_);
        size_ = s;
    }
    // Observers run on this thread with the mutex released, so they can call client_size().
    Event e;
    e.kind = EventKind::Size;
    e.size = s;
    notify(e);
}

std::vector<Message> RecordingWindow::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::shared_ptr<const Picture>> RecordingWindow::pictures() const {
    std::lock_guard lock(mutex_);
    return {pictures_.begin(), pictures_.end()};
}

std::shared_ptr<const Picture> RecordingWindow::last_picture() const {
    std::lock_guard lock(mutex_);
    return pictures_.empty() ? nullptr : pictures_.back();
}

size_t RecordingWindow::picture_count() const {
    std::lock_guard lock(mutex_);
    return picture_total_;
}

bool RecordingWindow::wait_messages(size_t n, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return messages_.size() >= n; });
}

bool RecordingWindow::wait_pictures(size_t n, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    // The total includes pictures already dropped, so n may exceed keep_.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return picture_total_ >= n; });
}

std::thread::id RecordingWindow::delivery_thread() const {
    std::lock_guard lock(mutex_);
    return delivery_id_;
}

}  // namespace window
