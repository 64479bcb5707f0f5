// A value made on any thread for the one thread that uses it: a stream's description, told
// on whichever loop of its RTSP session takes it (the connection's, or the timer's when a
// tick comes between an answer and its delivery), for the loop that reads the stream's
// packets and owns what the description sets up (the framer, the sound's kind). The maker
// gives (the latest value given stands); the user takes before its next use of what the
// value sets up, and sets it up itself, so nothing of the user's is ever written by the
// maker's thread. The user looks without the lock (one atomic load) until a value is there;
// the lock is the hand-over's own, held only to move the value, and is taken under no other.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <class T>
class HandOver {
public:
    // On any thread.
    void give(T value) {
        std::lock_guard<std::mutex> g(lock_);
        value_ = std::move(value);
        given_.store(true, std::memory_order_release);
    }
    // On the user's thread: the value given since the last take, if any.
    std::optional<T> take() {
        if (!given_.load(std::memory_order_acquire)) return std::nullopt;
        std::lock_guard<std::mutex> g(lock_);
        given_.store(false, std::memory_order_relaxed);
        return std::exchange(value_, std::nullopt);
    }

private:
    std::mutex lock_;
    std::optional<T> value_;  // lock_
    std::atomic<bool> given_{false};
};

}  // namespace base
