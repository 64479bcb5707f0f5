#pragma once
// The LAN search library: speaks the LAN search protocol on every adapter that
// is up, by raw Ethernet (through libpcap) and by UDP multicast, repeats open
// searches every second, and matches answers to requests by sequence number.
//
// Two layers over one implementation:
// - `sadp::Searcher` (the search handle, `mb_hdl`): one object per build with
//   its adapters (`mb_nic`), its request list (`mb_req`) and two threads.
// - the process-wide procedural interface `sadp_cu_*_v2` (current build) and
//   `sadp_vyr_cu_*` (older build), which own one Searcher each.
//
// Threads: a receive thread delivers answers to search callbacks; a timer
// thread repeats searches and retires set-information requests that time out.
// Callbacks run without any lock of the library held; a callback may delete
// its own search (the answer being delivered still completes). Stop, the
// destructor and the uninit calls must not be called from a callback.
//
// Lock order: the process-wide state lock (`g_lib`/`g_vyr` in the unit), then a
// Searcher's mutex_. Neither is held while a callback runs.

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "sadp/sadp_proto.h"

// What an answer callback receives. The body is valid only during the callback.
struct mb_rsp {
    uint32_t msg_id;
    uint32_t result;
    uint32_t body_len;
    const uint8_t* body;
    char src_id[sadp::kIdSize];  // the answering device's id, terminated
    bool raw;                    // came as a raw frame (else a datagram)
};

struct mb_nic;
struct mb_req;

// The caller's callback record; the callback is called as cb(&record.user, rsp).
typedef int (*mb_rsp_cb)(void** user, const mb_rsp* rsp);
struct mb_cb {
    void* user;
    mb_rsp_cb cb;
};

namespace sadp {

enum LibError : int {
    kErrNotStarted = -20,
    kErrNoAdapter = -21,
    kErrTimeout = -22,   // no answer before the set-information deadline
    kErrShutdown = -23,  // the library stopped while the caller waited
    kErrUnknown = -24,   // no such open request
};

enum Mode : int { kModeRaw = 1, kModeMulticast = 2 };
enum class Build { kCurrent, kOlder };

using AnswerFn = std::function<void(const mb_rsp&)>;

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
    // The local UDP port (23888, or 23889 once 23888 could not be bound).
    uint16_t port() const;

    // Sends a search and repeats it every second until StopSearch. Gives its
    // sequence number, or 0 when not started; `req` receives the request record.
    uint32_t Search(AnswerFn on_answer, std::shared_ptr<mb_req>* req = nullptr);
    // Once it returns no answer of the search is delivered any more: one under way is waited
    // for (not when called from that delivery), so the caller may free what `on_answer` uses.
    int StopSearch(uint32_t seq);

    // Sends the 1164-byte record to the device `dst_id`. With `wait`: the device's
    // result (0 or more) once it answered, kErrTimeout, kErrShutdown. Without: 0
    // once sent. kErrNotStarted before Start. Current build only.
    int SetInfo(const uint8_t* record, size_t size, const char* dst_id, const char* user,
                const char* password, bool wait = true);

private:
    void Log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void LogV(const char* fmt, va_list ap) const;
    // A line of what a received packet does wrong: any host can send those at will.
    void LogAnswer(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool listen_open(mb_nic& nic);
    void listen_close(mb_nic& nic);
    void SendAll(const mb_req& req);
    void ReceiveLoop(std::stop_token stop);
    void TimerLoop(std::stop_token stop);
    void __recv_func_pcap(size_t nic, const uint8_t* frame, size_t size);
    void __recv_func_mc(size_t nic, const uint8_t* data, size_t size);
    void Deliver(uint32_t seq, mb_rsp& rsp);

    const Config config_;
    uint16_t port_;      // bound and announced; written by Start before the threads run
    uint16_t dst_port_;  // the group's port requests go to
    std::string group_;
    uint16_t ether_type_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;  // timer sleeps and set-information waits; mutex_
    bool running_ = false;              // guarded by mutex_; takes requests between Start, Stop
    int mode_ = 0;                      // guarded by mutex_; written before the threads run
    uint32_t next_seq_ = 1;             // guarded by mutex_
    std::map<uint32_t, std::shared_ptr<mb_req>> requests_;  // guarded by mutex_
    uint32_t last_seq_ = 0;                                 // duplicate filter; guarded by mutex_
    std::string last_src_;                                  // guarded by mutex_
    uint32_t delivering_ = 0;                // guarded by mutex_; the search an answer goes to now
    std::thread::id delivering_thread_;      // guarded by mutex_; the thread delivering it
    std::condition_variable_any delivered_;  // mutex_; a delivery's end, for StopSearch
    std::vector<std::unique_ptr<mb_nic>> nics_;  // fixed while the threads run
    std::jthread receiver_;                      // started by Start, stopped by Stop
    std::jthread timer_;
    base::LogLimit answer_log_;  // LogAnswer's lines; locks itself
};

// The search handle of one build.
using mb_hdl = Searcher;

// Opens a UDP socket bound to `port` on every local address, a member of `group`
// on the adapter whose address is `local_ip` only, sending there with TTL 10.
// The socket, or -1 (errno tells why; EINVAL for a port below 1024 or a group
// outside 224.0.0.0/4).
int __listen_mc(const char* group, uint16_t port, const char* local_ip);

// The capture device named exactly `eth_name` (eth1 is not eth10): true and its
// name in `dev` when libpcap lists it.
bool __pcap_dev_name(const char* eth_name, std::string* dev);

}  // namespace sadp

// The process-wide interface. Results: 0, the interface's own -1 and -22 where
// said, or a named negative code of sadp::LibError.
extern "C" {
// The capture library is linked at build time: the mode becomes raw and multicast.
int sadp_pcap_load(void);
int sadp_get_mode(void);
// 0 or 1; -22 (and the selector kept) for any other value.
int sadp_set_proto(int proto);
int sadp_get_proto(void);
uint16_t sadp_ether_type(void);
// Where the library's lines go (none: dropped). Set it before init.
void sadp_set_log(void (*log)(const char* line));

int sadp_cu_init_v2(void);
int sadp_cu_uninit_v2(void);
// The search request's handle (a token, not an address), or null when not
// started. Deleted by sadp_cu_req_del_v2 (0; -1 for a request that is not open).
mb_req* sadp_cu_search_v2(const mb_cb* cb);
int sadp_cu_req_del_v2(mb_req* req);
// Sends `body` (1164 bytes) to `dst_id`. With `wait`: the device's result or
// kErrTimeout/kErrShutdown; without: 0 once sent; -1 before init.
int sadp_cu_set_info_v2(const void* body, const char* dst_id, const char* user,
                        const char* password, const mb_cb* cb, int wait);

// The older build: multicast only in this system (its mode word is fixed to 2).
int sadp_vyr_cu_init(void);
int sadp_vyr_cu_uninit(void);
mb_req* sadp_vyr_cu_search(const mb_cb* cb);
int sadp_vyr_cu_req_del(mb_req* req);
}
