// Where the pages' device requests run. A request blocks until the device
// answers or its time-out passes (seconds for a silent device), so it never
// runs on the GUI thread: `work` runs on the runner's worker, then `done` on
// the GUI thread.
//
// A page that is closed while its request runs must not be reached by the
// completion: callers hand `done` a weak reference (PageController does) and
// the completion checks it on the GUI thread, where pages are destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace config {

class RequestRunner {
public:
    virtual ~RequestRunner() = default;
    virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
};

// One worker thread, requests in the order they came (one device request at
// a time, as the device answers them). Completions go to `to_gui`, which
// runs them on the GUI thread later (the program queues them on the
// toolkit's event loop).
class ThreadRunner : public RequestRunner {
public:
    using ToGui = std::function<void(std::function<void()>)>;
    explicit ThreadRunner(ToGui to_gui);
    // Stops the worker: requests not started are dropped, the one under way
    // ends first (at most its time-out).
    ~ThreadRunner() override;

    void Run(std::function<void()> work, std::function<void()> done) override;

    // The toolkit's event loop as `to_gui` (Qt's queued call to the
    // application object).
    static ToGui QtEventLoop();

private:
    struct Job {
        std::function<void()> work, done;
    };
    void Loop(std::stop_token stop);

    ToGui to_gui_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;  // lock_
    std::jthread worker_;   // last: started after the members it uses
};

}  // namespace config
