#include "request_runner.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace config {

ThreadRunner::ThreadRunner(ToGui to_gui)
    : to_gui_(std::move(to_gui)), worker_([this](std::stop_token stop) { Loop(stop); }) {}

ThreadRunner::~ThreadRunner() {
    worker_.request_stop();
    worker_.join();
}

void ThreadRunner::Run(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> g(lock_);
        jobs_.push_back(Job{std::move(work), std::move(done)});
    }
    wake_.notify_one();
}

void ThreadRunner::Loop(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(lock_);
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
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    };
}

}  // namespace config
