// A window for tests: it keeps the pictures shown to it and the messages it
// received, and delivers posted messages on a thread of its own.
#pragma once

#include <condition_variable>
#include <thread>

#include "window/native_window.h"

namespace window {

class RecordingWindow : public NativeWindow {
public:
    explicit RecordingWindow(Size client = {640, 480}, size_t keep_pictures = 8);
    ~RecordingWindow() override;

    void show_picture(std::shared_ptr<const Picture> picture) override;
    Size client_size() const override;
    Rect screen_rect() const override;

    // Changes the client size and tells the observers, as a resize would.
    void resize(Size s);

    std::vector<Message> messages() const;
    std::vector<std::shared_ptr<const Picture>> pictures() const;
    std::shared_ptr<const Picture> last_picture() const;
    size_t picture_count() const;  // all pictures ever shown

    // Waits until at least n messages (or pictures) arrived; false on timeout.
    bool wait_messages(size_t n, int timeout_ms = 10000) const;
    bool wait_pictures(size_t n, int timeout_ms = 10000) const;

    // Thread that delivered the last message.
    std::thread::id delivery_thread() const;

protected:
    void wake() override;
    void on_message(const Message& m) override;
    void on_close() override;

private:
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Size size_;
    size_t keep_;
    std::vector<Message> messages_;
    std::deque<std::shared_ptr<const Picture>> pictures_;
    size_t picture_total_ = 0;
    bool wake_pending_ = false;
    std::thread::id delivery_id_;
    std::jthread thread_;
};

}  // namespace window
