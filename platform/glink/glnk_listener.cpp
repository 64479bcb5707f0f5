/*
 * Accepts sessions for one id and runs the serve callback for each on its own thread. Loop waits
 * in the transport, records each new session in a list and clears out finished ones; Stop first
 * ends that loop, so the list can no longer grow, then stops and joins what is left.
 */
#include "glnk_listener.h"

#include <atomic>
#include <chrono>

namespace glnk {

SessionListener::SessionListener(std::shared_ptr<Transport> transport, std::string id, Serve serve)
    : transport_(std::move(transport)), id_(std::move(id)), serve_(std::move(serve)) {}

void SessionListener::Start() {
    looped_ = false;
    listener_ = std::jthread([this](std::stop_token stop) {
        Loop(stop);
        looped_ = true;
    });
}

void SessionListener::Stop() {
    if (listener_.joinable()) {
        listener_.request_stop();
        // A break that came just before the wait began would be missed: break until it ends.
        while (!looped_.load()) {
            transport_->Break(id_);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        listener_.join();
    }
    std::list<Running> sessions;
    {
        std::lock_guard<std::mutex> g(lock_);
        sessions.swap(sessions_);
    }
    // Every session is asked to stop before the first join, so they wind down side by side rather
    // than one after another.
    for (auto& s : sessions) s.thread.request_stop();
    sessions.clear();  // joins
}

int SessionListener::Sessions() {
    std::lock_guard<std::mutex> g(lock_);
    return count_;
}

void SessionListener::Loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int s = transport_->Listen(id_, kListenS);
        if (s < 0) {
            // Time-outs come back after the wait; other failures at once.
            if (!stop.stop_requested() && s != -3)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        std::lock_guard<std::mutex> g(lock_);
        // A session that arrived while Stop was breaking the wait is closed here, uncounted,
        // instead of being served.
        if (stop.stop_requested()) {
            transport_->Close(s);
            break;
        }
        ++count_;
        // Joining under the lock is short, because done is set as the thread's last step after
        // serve_ has returned.
        sessions_.remove_if([](const Running& r) { return r.done->load(); });  // joins them
        // Shared by the thread and its list entry, since the thread may finish before the entry is
        // in the list.
        auto done = std::make_shared<std::atomic<bool>>(false);
        sessions_.push_back(Running{std::jthread([this, s, done](std::stop_token st) {
                                        serve_(s, st);
                                        *done = true;
                                    }),
                                    done});
    }
}

}  // namespace glnk
