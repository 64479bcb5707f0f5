// A request runner the test steps by hand. Header only, for the tests of
// oculant/config, oculant/pages and the PTZ panel.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "request_runner.h"

namespace config::testing {

// Requests run when the test says: the work on the test thread, the
// completion after it (or later, to close the page in between). A long
// request runs whole in Work; what it hands to the GUI thread waits with the
// completions.
class ManualRunner : public RequestRunner {
public:
    void Run(std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({std::move(work), std::move(done)});
    }
    std::stop_source RunLong(LongWork work, std::function<void()> done) override {
        std::stop_source stop;
        jobs.push_back({[this, work = std::move(work), token = stop.get_token()] {
                            work(token, [this](std::function<void()> fn) {
                                completions.push_back(std::move(fn));
                            });
                        },
                        std::move(done)});
        return stop;
    }
    // Runs every queued work, keeping the completions.
    void Work() {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job.first();
            if (job.second) completions.push_back(std::move(job.second));
        }
    }
    void Deliver() {
        while (!completions.empty()) {
            auto done = std::move(completions.front());
            completions.pop_front();
            done();
        }
    }
    // Work and completions, until nothing is left (completions may queue more).
    void Drain() {
        while (!jobs.empty() || !completions.empty()) {
            Work();
            Deliver();
        }
    }
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
    std::deque<std::function<void()>> completions;
};

}  // namespace config::testing
