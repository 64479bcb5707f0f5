// Test helpers of the client's tests: status events of a connection and the
// answer of a request, recorded for the test to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "vcx_net_api.h"

namespace vcx_testing {

using namespace std::chrono_literals;

// One status event without its payload; size is kept as reported, even when data was null.
struct Event {
    uint32_t id;
    int32_t error;
    uint32_t size;
};

// Status events of one connection.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;
    // Payload of the latest event alone: each callback overwrites it, so read it under m while
    // events may still arrive.
    std::vector<char> last_body;

    // user points to a slot holding the Recorder's address, hence the extra dereference. The
    // Recorder must outlive the connection's callbacks.
    static void cb(void** user, vcx_conn_event* ev) {
        auto* r = static_cast<Recorder*>(*user);
        std::lock_guard<std::mutex> g(r->m);
        r->events.push_back({ev->id, ev->error, ev->size});
        const char* b = static_cast<const char*>(ev->data);
        r->last_body.assign(b, b + (b ? ev->size : 0));
        r->cv.notify_all();
    }
    int count(uint32_t id, int32_t error) {
        std::lock_guard<std::mutex> g(m);
        int n = 0;
        for (auto& e : events) n += e.id == id && e.error == error;
        return n;
    }
    // Counts over the whole history, so events that came before the call satisfy it: after one
    // match, waiting for a further one needs times = 2. The predicate repeats count()'s loop
    // because calling count() would lock m a second time.
    bool wait(uint32_t id, int32_t error, int times = 1, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, limit, [&] {
            int n = 0;
            for (auto& e : events) n += e.id == id && e.error == error;
            return n >= times;
        });
    }
};

struct Answer {
    uint32_t id = 0;
    int32_t error = 99;
    std::vector<char> body;
};

// Takes no lock and signals nobody, so read the Answer only once the callback is known to have
// run.
inline void keep_answer(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto* a = static_cast<Answer*>(rec->user);
    a->id = ev->id;
    a->error = ev->error;
    const char* b = static_cast<const char*>(ev->data);
    a->body.assign(b, b + (b ? ev->size : 0));
}

// An asynchronous request's answer, awaited with a limit.
struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Answer a;
    // Holds this, so the Pending must stay in place until the answer comes, even after wait()
    // timed out. a.body stays empty.
    vcx_req_cb cb{0, this, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                      auto* p = static_cast<Pending*>(rec->user);
                      std::lock_guard<std::mutex> g(p->m);
                      p->a.id = ev->id;
                      p->a.error = ev->error;
                      p->done = true;
                      p->cv.notify_all();
                  }};
    // done is never reset, so one Pending serves one request.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, limit, [&] { return done; });
    }
};

}  // namespace vcx_testing
