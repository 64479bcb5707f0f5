// The device side's listening loop, for every protocol carried over a P2P session transport:
// waits for sessions to an id (long waits: the transport registers the id with its servers
// for the whole wait) and serves each on a thread of its own (std::jthread, stopped and
// joined by Stop). Finished session threads are joined as new sessions come.
//
// Locks: lock_ guards the session threads and the count; `serve` runs without it.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "glnk_transport.h"

namespace glnk {

class SessionListener {
public:
    using Serve = std::function<void(int session, std::stop_token stop)>;

    SessionListener(std::shared_ptr<Transport> transport, std::string id, Serve serve);
    ~SessionListener() { Stop(); }
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    void Start();
    // Ends the wait, asks every session to stop and joins every thread.
    void Stop();
    // Sessions opened so far.
    int Sessions();

    static constexpr int kListenS = 30;

private:
    void Loop(std::stop_token stop);

    const std::shared_ptr<Transport> transport_;
    const std::string id_;
    const Serve serve_;

    std::mutex lock_;
    struct Running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Running> sessions_;      // lock_
    int count_ = 0;                    // lock_
    std::atomic<bool> looped_{false};  // the listening loop ended
    std::jthread listener_;
};

}  // namespace glnk
