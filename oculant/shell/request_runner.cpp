/*
 * Runs queued jobs one after another on a single worker thread and each long request on a thread
 * of its own, handing completions to to_gui_. lock_ guards the queue, the list of long requests
 * and the stopped flag, and is not held while work runs.
 */
#include "request_runner.h"
#include "ui/queued_call.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace config {

// The worker enters Loop at once, so the members Loop uses must be initialised before worker_.
ThreadRunner::ThreadRunner(ToGui to_gui)
    : to_gui_(std::move(to_gui)), worker_([this](std::stop_token stop) { Loop(stop); }) {}

ThreadRunner::~ThreadRunner() {
    Stop();
    worker_.join();
    std::list<Long> longs;
    {
        std::lock_guard<std::mutex> g(lock_);
        longs.swap(longs_);
    }
    // Joined without the lock, because each thread takes lock_ to mark itself finished. Work that
    // ignores its token is waited for.
    for (Long& l : longs) l.thread.join();
}

void ThreadRunner::Stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> g(lock_);
        stopped_ = true;
        // Dropped jobs are destroyed after the lock is released, and their completions never run.
        dropped.swap(jobs_);
        for (Long& l : longs_) l.stop.request_stop();
    }
    worker_.request_stop();
}

void ThreadRunner::Run(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stopped_) return;
        jobs_.push_back(Job{std::move(work), std::move(done)});
    }
    wake_.notify_one();
}

std::stop_source ThreadRunner::RunLong(LongWork work, std::function<void()> done) {
    std::list<Long> ended;
    std::stop_source source;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Threads of requests that ended are joined here, outside the lock.
        for (auto it = longs_.begin(); it != longs_.end();)
            if (it->finished)
                ended.splice(ended.end(), longs_, it++);
            else
                ++it;
        if (stopped_) {
            source.request_stop();
        } else {
            // The thread keeps a reference to this list node, which stays valid through splice and
            // swap. It starts under the lock, so it cannot be marked finished before l.thread is
            // set.
            Long& l = longs_.emplace_back();
            l.stop = source;
            l.thread = std::thread([this, &l, token = source.get_token(), work = std::move(work),
                                    done = std::move(done)] {
                work(token, to_gui_);
                // Finished before its completion is queued: the completion sees it ended.
                {
                    std::lock_guard<std::mutex> g(lock_);
                    l.finished = true;
                }
                if (done) to_gui_(done);
            });
        }
    }
    for (Long& l : ended) l.thread.join();
    return source;
}

size_t ThreadRunner::LongRunning() {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    for (const Long& l : longs_) n += l.finished ? 0 : 1;
    return n;
}

void ThreadRunner::Loop(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(lock_);
            // False means a stop was requested while the queue was empty.
            if (!wake_.wait(g, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job.work();
        if (job.done) to_gui_(std::move(job.done));
    }
}

ThreadRunner::ToGui ThreadRunner::QtEventLoop() {
    return [](std::function<void()> fn) {
        ui::queue_call(QCoreApplication::instance(), std::move(fn));
    };
}

}  // namespace config
