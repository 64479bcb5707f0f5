// A request runner the test steps by hand. Header only, for the tests of
// oculant/config, oculant/pages and the PTZ panel.
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "request_runner.h"

namespace config::testing {

// Requests run when the test says: the work on the test thread, the
// completion after it (or later, to close the page in between).
class ManualRunner : public RequestRunner {
public:
    void Run(std::function<void()> work, std::function<void()> done) override {
        jobs.push_back({std::move(work), std::move(done)});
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
