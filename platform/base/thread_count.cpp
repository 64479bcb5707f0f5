#include "base/thread_count.h"

#include <algorithm>
#include <system_error>

namespace base {
namespace {

// Set on a thread that stopped itself: at the thread's end, after its own code and the
// objects its body held are gone, every flag is raised.
struct ExitMarks {
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    ~ExitMarks() {
        for (auto& f : flags) f->store(true);
    }
};
thread_local ExitMarks t_exit_marks;

}  // namespace

ThreadCount::~ThreadCount() {
    for (Held& h : held_) h.thread.detach();
}

void ThreadCount::stop(std::jthread& t) {
    if (!t.joinable()) return;
    t.request_stop();
    if (t.get_id() == std::this_thread::get_id()) {
        add(std::move(t), true);
        return;
    }
    t.join();
    reap();
}

void ThreadCount::keep(std::jthread&& t) {
    if (t.joinable()) add(std::move(t), t.get_id() == std::this_thread::get_id());
}

bool ThreadCount::run(std::function<void()> body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread t;
    try {
        t = std::jthread([body = std::move(body), ended]() mutable {
            t_exit_marks.flags.push_back(ended);
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        held_.push_back({std::move(t), std::move(ended)});
    }
    reap();
    return true;
}

void ThreadCount::add(std::jthread&& t, bool mark_on_exit) {
    Held h{std::move(t), nullptr};
    if (mark_on_exit) {
        h.ended = std::make_shared<std::atomic<bool>>(false);
        t_exit_marks.flags.push_back(h.ended);
    }
    std::lock_guard<std::mutex> g(lock_);
    held_.push_back(std::move(h));
}

void ThreadCount::reap() {
    std::vector<Held> ended;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto done = std::stable_partition(held_.begin(), held_.end(), [](const Held& h) {
            return !(h.ended && h.ended->load());
        });
        std::move(done, held_.end(), std::back_inserter(ended));
        held_.erase(done, held_.end());
    }
    for (Held& h : ended) h.thread.join();
}

void ThreadCount::wait() {
    const std::thread::id me = std::this_thread::get_id();
    for (;;) {
        std::vector<Held> all;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The caller's own entry stays: it ends after this returns.
            auto mine = std::stable_partition(held_.begin(), held_.end(), [me](const Held& h) {
                return h.thread.get_id() == me;
            });
            std::move(mine, held_.end(), std::back_inserter(all));
            held_.erase(mine, held_.end());
        }
        if (all.empty()) return;
        for (Held& h : all) h.thread.join();
    }
}

size_t ThreadCount::held() const {
    std::lock_guard<std::mutex> g(lock_);
    return held_.size();
}

}  // namespace base
