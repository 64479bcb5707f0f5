// The library's resolver: one thread works through the address tasks of the log-in
// connections, one at a time, and answers each through its function. A task resolves a
// literal address (host names are never looked up) or asks a dispatch server for the
// address of a device id.
#pragma once

#include "base/log_limit.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace brisel {

// Where a device can be reached (host order).
struct VxAddrRecord {
    uint32_t main = 0;
    uint16_t ports_a[4] = {};  // command, data, fourth, third
    uint16_t ports_b[4] = {};
    uint32_t cand[4] = {};
};

enum VxAddrKind { kAddrUndef = 0, kAddrGetName = 1, kAddrGetDevId = 2 };

struct VxDispatch {
    bool enable = false;
    std::string server;  // literal IPv4
    int port = 0;
    std::string allow;  // ';'-separated literal IPv4 addresses a redirect may name
};

class CVxAddrParse {
public:
    // kind, error (0 = record valid), record.
    using Answer = std::function<void(int kind, int err, const VxAddrRecord& rec)>;
    void Start();
    void Stop();
    bool Running();
    // `log`: the limit of the asker's attempt lines, under which the task's line goes.
    bool AddTask(const std::string& addr, int value, VxAddrKind kind, const VxDispatch& dispatch,
                 base::LogLimit* log, Answer answer);

private:
    struct Task {
        VxAddrKind kind;
        std::string addr;
        int value;
        VxDispatch dispatch;
        Answer answer;
    };
    void Run(std::stop_token stop);
    bool RunningLocked() const { return stop_.stop_possible() && !stop_.stop_requested(); }
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::list<Task> tasks_;  // guarded by mutex_
    std::stop_token stop_;   // guarded by mutex_; the thread's (none before the first Start)
    std::jthread thread_;    // guarded by mutex_; started and stopped by the exports' thread
};

// One dispatch-server exchange: 0 and the record, or -2 when the server cannot be
// reached, does not answer within the time limits, or answers nonsense.
int vx_dispatch_lookup(const std::string& server, int port, const std::string& dev_id, int protocol,
                       VxAddrRecord* rec, int connect_ms = 10000, int answer_ms = 8000);

}  // namespace brisel
