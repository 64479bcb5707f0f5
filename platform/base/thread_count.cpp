#include "base/thread_count.h"

#include <algorithm>
#include <system_error>

namespace base {
namespace {

// Set on a thread whose end a count must see: at the thread's end, after its own code and
// the objects its body held are gone, every mark is raised.
struct ExitMarks {
    std::vector<std::function<void()>> raise;
    ~ExitMarks() {
        for (auto& r : raise) r();
    }
};
thread_local ExitMarks t_exit_marks;

}  // namespace

int& InCallback::depth() {
    thread_local int d = 0;
    return d;
}

struct ThreadCount::State {
    std::mutex lock;
    std::condition_variable changed;  // a mark raised, or a thread began to wait()
};

void ThreadCount::Mark::raise() {
    {
        std::lock_guard<std::mutex> g(state->lock);
        ended = true;
    }
    state->changed.notify_all();
}

ThreadCount::ThreadCount() : state_(std::make_shared<State>()) {}

ThreadCount::~ThreadCount() {
    for (Held& h : held_) h.thread.detach();
}

std::shared_ptr<ThreadCount::Mark> ThreadCount::new_mark() {
    auto m = std::make_shared<Mark>();
    m->state = state_;
    return m;
}

void ThreadCount::mark_end_of_this_thread(const std::shared_ptr<Mark>& mark) {
    t_exit_marks.raise.push_back([mark] { mark->raise(); });
}

void ThreadCount::stop(std::jthread& t) {
    if (!t.joinable()) return;
    t.request_stop();
    if (t.get_id() == std::this_thread::get_id()) {
        keep(std::move(t));
        return;
    }
    if (InCallback::here()) {
        let_go(t);
        return;
    }
    t.join();
    reap();
}

void ThreadCount::keep(std::jthread&& t) {
    if (!t.joinable()) return;
    std::shared_ptr<Mark> mark;
    if (t.get_id() == std::this_thread::get_id()) {
        mark = new_mark();
        mark_end_of_this_thread(mark);
    }
    add(std::move(t), std::move(mark));
}

bool ThreadCount::run(std::function<void()> body) {
    auto mark = new_mark();
    std::jthread t;
    try {
        t = std::jthread([body = std::move(body), mark]() mutable {
            mark_end_of_this_thread(mark);
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    add(std::move(t), std::move(mark));
    reap();
    return true;
}

std::jthread ThreadCount::start(std::function<void(std::stop_token)> body) {
    auto mark = new_mark();
    std::jthread t([body = std::move(body), mark](std::stop_token stop) mutable {
        mark_end_of_this_thread(mark);
        body(std::move(stop));
    });
    // Until join() takes it; a thread that ended meanwhile has raised its mark.
    std::lock_guard<std::mutex> g(state_->lock);
    started_[t.get_id()] = std::move(mark);
    return t;
}

void ThreadCount::join(std::jthread& t) {
    if (!t.joinable()) return;
    if (InCallback::here()) {
        let_go(t);
        return;
    }
    const std::thread::id id = t.get_id();
    std::shared_ptr<Mark> mark;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        auto it = started_.find(id);
        if (it != started_.end()) {
            mark = std::move(it->second);
            started_.erase(it);
        }
    }
    if (!mark || id == std::this_thread::get_id()) {
        stop(t);
        return;
    }
    t.request_stop();
    {
        std::unique_lock<std::mutex> g(state_->lock);
        auto waits = [&] {
            return std::find(waiting_.begin(), waiting_.end(), id) != waiting_.end();
        };
        state_->changed.wait(g, [&] { return mark->ended.load() || waits(); });
        if (!mark->ended.load()) {
            // t's wait() may be waiting for this thread: t ends after it, held here.
            held_.push_back({std::move(t), std::move(mark)});
            return;
        }
    }
    t.join();  // its body has returned: only its end is left
    reap();
}

void ThreadCount::let_go(std::jthread& t) {
    if (!t.joinable()) return;
    std::shared_ptr<Mark> mark;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        auto it = started_.find(t.get_id());
        if (it != started_.end()) {
            mark = std::move(it->second);
            started_.erase(it);
        }
    }
    t.request_stop();
    if (!mark) {
        keep(std::move(t));  // marks a thread let go from itself; any other waits for wait()
        return;
    }
    add(std::move(t), std::move(mark));
    reap();
}

void ThreadCount::finish(std::function<void()> close) {
    if (InCallback::here()) {
        auto shared = std::make_shared<std::function<void()>>(std::move(close));
        if (run([shared] { (*shared)(); })) return;
        close = std::move(*shared);
    }
    close();
}

ThreadCount::Handing::Handing(ThreadCount& count) : count_(count) {
    std::lock_guard<std::mutex> g(count_.state_->lock);
    count_.handing_.push_back(std::this_thread::get_id());
}

ThreadCount::Handing::~Handing() {
    {
        std::lock_guard<std::mutex> g(count_.state_->lock);
        auto& h = count_.handing_;
        h.erase(std::find(h.begin(), h.end(), std::this_thread::get_id()));
    }
    count_.state_->changed.notify_all();
}

void ThreadCount::add(std::jthread&& t, std::shared_ptr<Mark> mark) {
    {
        std::lock_guard<std::mutex> g(state_->lock);
        held_.push_back({std::move(t), std::move(mark)});
    }
    state_->changed.notify_all();  // a wait() for a hand-over under way takes it
}

void ThreadCount::reap() {
    std::vector<Held> ended;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        auto done = std::stable_partition(held_.begin(), held_.end(), [](const Held& h) {
            return !(h.ended && h.ended->ended.load());
        });
        std::move(done, held_.end(), std::back_inserter(ended));
        held_.erase(done, held_.end());
    }
    for (Held& h : ended) h.thread.join();
}

void ThreadCount::wait() {
    const std::thread::id me = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(state_->lock);
        waiting_.push_back(me);
    }
    // A join() of this thread now holds it instead of waiting for it.
    state_->changed.notify_all();
    for (;;) {
        std::vector<Held> all;
        {
            std::unique_lock<std::mutex> g(state_->lock);
            for (;;) {
                // The caller's own entries stay: it ends after this returns.
                auto mine = std::stable_partition(held_.begin(), held_.end(), [me](const Held& h) {
                    return h.thread.get_id() == me;
                });
                std::move(mine, held_.end(), std::back_inserter(all));
                held_.erase(mine, held_.end());
                if (!all.empty()) break;
                const bool handing = std::any_of(handing_.begin(), handing_.end(),
                                                 [me](std::thread::id h) { return h != me; });
                if (!handing) {
                    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), me));
                    return;
                }
                // A stop under way on another thread may still let a thread go.
                state_->changed.wait(g);
            }
        }
        for (Held& h : all) h.thread.join();
    }
}

size_t ThreadCount::waiting() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return waiting_.size();
}

size_t ThreadCount::held() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return held_.size();
}

}  // namespace base
