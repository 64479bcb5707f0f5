#pragma once
// The LAN searcher: speaks the LAN search protocol on every adapter that is up,
// by raw Ethernet (through libpcap) and by UDP multicast, repeats open searches
// every second, and matches answers to requests by sequence number.
//
// Threads: a receive thread delivers answers to search callbacks; a timer
// thread repeats searches and retires set-information requests that time out.
// Callbacks run without any lock of the searcher held; a callback may call
// StopSearch on its own search (the answer being delivered still completes).
// Stop and the destructor must not be called from a callback.
//
// Two builds share the class: the current one (200-byte header, raw and
// multicast) and the older one (152-byte header, multicast only, search only).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sadp/sadp_proto.h"

namespace sadp {

enum LibError : int {
    kErrNotStarted = -20,
    kErrNoAdapter = -21,
    kErrTimeout = -22,   // no answer before the set-information deadline
    kErrShutdown = -23,  // the searcher stopped while the caller waited
    kErrUnknown = -24,   // no such open request
};

enum Mode : int { kModeRaw = 1, kModeMulticast = 2 };
enum class Build { kCurrent, kOlder };

struct Answer {
    uint32_t msg_id = 0;
    uint32_t result = 0;
    std::vector<uint8_t> body;
    char src_id[kIdSize] = {};  // the device's id, terminated
    bool raw = false;           // came as a raw frame (else a datagram)
};
using AnswerFn = std::function<void(const Answer&)>;

struct Config {
    Build build = Build::kCurrent;
    int mode = kModeRaw | kModeMulticast;  // the older build uses multicast alone
    int proto = 0;  // 1: EtherType 0x8887 and, multicast-only, 238.88.88.87:23887
    int set_info_timeout_ms = 5000;
    std::function<void(const char*)> log;  // none: lines are dropped
};

class Searcher {
public:
    explicit Searcher(Config config);
    ~Searcher();
    Searcher(const Searcher&) = delete;
    Searcher& operator=(const Searcher&) = delete;

    // Opens every adapter that is up (at most 10). 0, or kErrNoAdapter. A second
    // Start while started gives 0.
    int Start();
    // Joins the threads, drops every request and wakes every set-information waiter
    // with kErrShutdown.
    void Stop();
    // The forms in use after Start: raw is dropped (and logged) where libpcap cannot
    // open an adapter, e.g. without the raw-socket capability.
    int mode() const;

    // Sends a search and repeats it every second until StopSearch. Gives its
    // sequence number, or 0 when not started.
    uint32_t Search(AnswerFn on_answer);
    int StopSearch(uint32_t seq);

    // Sends the 1164-byte record to the device `dst_id` and waits for its answer:
    // 0 with the device's result in *result, kErrTimeout, kErrShutdown or
    // kErrNotStarted. Current build only.
    int SetInfo(const uint8_t* record, size_t size, const char* dst_id, const char* user,
                const char* password, uint32_t* result);

private:
    struct Nic;
    struct Request;
    void Log(const char* fmt, ...) const;
    bool OpenNic(Nic& nic);
    void CloseNic(Nic& nic);
    void SendAll(const Request& req);
    void ReceiveLoop();
    void TimerLoop();
    void Accept(size_t nic, const uint8_t* data, size_t size, bool raw);

    const Config config_;
    uint16_t port_;
    std::string group_;
    uint16_t ether_type_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // timer sleeps and set-information waits; guarded by mutex_
    bool running_ = false;          // guarded by mutex_
    int mode_ = 0;                  // guarded by mutex_; written before the threads run
    uint32_t next_seq_ = 1;         // guarded by mutex_
    std::map<uint32_t, std::shared_ptr<Request>> requests_;  // guarded by mutex_
    uint32_t last_seq_ = 0;                                  // duplicate filter; guarded by mutex_
    std::string last_src_;                                   // guarded by mutex_
    std::vector<std::unique_ptr<Nic>> nics_;                 // fixed while the threads run
    std::thread receiver_;
    std::thread timer_;
};

}  // namespace sadp
