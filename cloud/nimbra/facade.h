// The library's one facade: the account and device request objects, the
// session check, log-in and log-out, and the heartbeat.
//
// Heartbeat: at most one thread. A successful log-in starts it (or keeps the
// running one, which then sends the new key); it sends "UserHb" with the kept
// key every interval; a failed heartbeat ends it and leaves its code as the
// session state. Log-out and destruction stop it and join it before they go
// on, so no heartbeat outlives the facade. The thread never takes
// lifecycle_mutex_, so joining under that lock cannot deadlock.
#pragma once

#include "device.h"
#include "transport.h"
#include "user.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace nimbra {

// The heartbeat thread's name, as the system lists it.
constexpr const char* kHeartbeatThreadName = "nimbra-hb";

// The session state after the heartbeat was stopped by log-out or unload.
constexpr int32_t kSessionStopped = 2;

class Main {
public:
    explicit Main(std::optional<Settings> settings = std::nullopt,
                  std::chrono::milliseconds heartbeat_interval = std::chrono::seconds(15));
    ~Main();
    Main(const Main&) = delete;
    Main& operator=(const Main&) = delete;

    User& user() { return user_; }
    Device& device() { return device_; }

    // KIRO_ERR_NOT_LOGGED_IN while no session key is kept, else 0.
    int32_t check_session() const;
    int32_t log_in(const char* user_name, const char* password, char* user_id);
    int32_t log_out();
    int32_t send_heartbeat();
    int32_t session_state() const { return state_; }
    // True while a heartbeat thread runs its cycles (for tests).
    bool heartbeat_running() const;

private:
    void heartbeat_loop(std::stop_token stop);
    void stop_heartbeat();  // caller holds lifecycle_mutex_

    User user_;
    Device device_;
    const std::chrono::milliseconds interval_;
    std::atomic<int32_t> state_{0};

    std::mutex lifecycle_mutex_;  // serialises starting, stopping and joining the thread
    std::jthread heartbeat_;      // guarded by lifecycle_mutex_

    mutable std::mutex run_mutex_;
    std::condition_variable_any run_cv_;  // woken by a stop
    bool cycling_ = false;                // guarded by run_mutex_; the thread runs its cycles
};

}  // namespace nimbra
