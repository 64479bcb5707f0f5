// Where the windows' device requests run. A request blocks until the device
// answers or its time-out passes (seconds for a silent device), so it never
// runs on the GUI thread: `work` runs on the runner's worker, then `done` on
// the GUI thread.
//
// Two kinds of request:
// - Run: an ordinary request (a page's read or write, a PTZ list); these run
//   one at a time, in the order they came.
// - RunLong: a request of many steps (a search of many answer pages, a list
//   asked item by item). It runs beside the ordinary ones, on a thread of its
//   own, so a device that answers it slowly holds up nothing else. Its work
//   gets a stop token, checks it between steps and ends soon after a stop;
//   it may hand results to the GUI thread while it runs. The caller stops it
//   through the returned source (a window closing), and the runner's end
//   stops every one.
//
// A window that is closed while its request runs must not be reached by the
// completion: callers guard `done` (and whatever a long work hands over) with
// their `base::Alive` (PageController does), which the completion asks on the
// GUI thread, where windows are destroyed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace config {

// Runs a function on the GUI thread later.
using ToGui = std::function<void(std::function<void()>)>;

class RequestRunner {
public:
    using LongWork = std::function<void(std::stop_token stop, const ToGui& to_gui)>;

    virtual ~RequestRunner() = default;
    virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
    // `done` runs on the GUI thread when the work returned, after a stop too.
    virtual std::stop_source RunLong(LongWork work, std::function<void()> done) = 0;
};

// One worker thread for the ordinary requests, in the order they came (one
// device request at a time, as the device answers them), and a thread per
// long request. Completions go to `to_gui`, which runs them on the GUI thread
// later (the program queues them on the toolkit's event loop).
class ThreadRunner : public RequestRunner {
public:
    using ToGui = config::ToGui;
    explicit ThreadRunner(ToGui to_gui);
    // Stop, then waits for the requests under way (each at most its time-out,
    // less when their devices were logged out meanwhile).
    ~ThreadRunner() override;

    void Run(std::function<void()> work, std::function<void()> done) override;
    std::stop_source RunLong(LongWork work, std::function<void()> done) override;

    // Ends the runner without waiting: ordinary requests not started are
    // dropped, long ones are told to stop, and nothing new starts. The program
    // logs its devices out after this and before the destructor, so a request
    // waiting for a silent device ends at once instead of at its time-out.
    void Stop();
    // Long requests still running (for tests).
    size_t LongRunning();

    // The toolkit's event loop as `to_gui` (Qt's queued call to the
    // application object).
    static ToGui QtEventLoop();

private:
    struct Job {
        std::function<void()> work, done;
    };
    struct Long {
        std::stop_source stop;
        std::thread thread;
        bool finished = false;  // lock_
    };
    void Loop(std::stop_token stop);

    ToGui to_gui_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;   // lock_
    std::list<Long> longs_;  // lock_
    bool stopped_ = false;   // lock_
    std::jthread worker_;    // last: started after the members it uses
};

}  // namespace config
