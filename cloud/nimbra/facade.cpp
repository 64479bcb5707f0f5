/*
 * Couples the account session to a background heartbeat thread. Main::log_in() authenticates first
 * and only then starts the thread or leaves a running one in place, so a refused log-in changes
 * neither the thread nor the session state. Two locks split the work: lifecycle_mutex_ covers
 * starting and joining, while run_mutex_ covers cycling_, by which the loop tells log_in() whether
 * it is still alive. Log-out joins the thread before it calls user_.logout().
 */
#include "facade.h"

#include "log.h"

#include <pthread.h>

namespace nimbra {

Main::Main(std::optional<Settings> settings, std::chrono::milliseconds heartbeat_interval)
    : user_(settings), device_(settings), interval_(heartbeat_interval) {}

Main::~Main() {
    std::lock_guard<std::mutex> lock(lifecycle_mutex_);
    stop_heartbeat();
}

int32_t Main::check_session() const {
    return user_.session_key().empty() ? KIRO_ERR_NOT_LOGGED_IN : 0;
}

bool Main::heartbeat_running() const {
    std::lock_guard<std::mutex> lock(run_mutex_);
    return cycling_;
}

int32_t Main::log_in(const char* user_name, const char* password, char* user_id) {
    const int32_t code = user_.auth(user_name, password, user_id);
    if (code != 0) return code;
    std::lock_guard<std::mutex> lock(lifecycle_mutex_);
    {
        std::lock_guard<std::mutex> run_lock(run_mutex_);
        state_ = 0;
        if (cycling_) return 0;  // the running heartbeat sends the new key from now on
    }
    if (heartbeat_.joinable()) heartbeat_.join();  // one that ended on a failed heartbeat
    {
        std::lock_guard<std::mutex> run_lock(run_mutex_);
        // Set before the thread exists, so heartbeat_running() is true as soon as log_in()
        // returns.
        cycling_ = true;
    }
    heartbeat_ = std::jthread([this](std::stop_token stop) { heartbeat_loop(stop); });
    pthread_setname_np(heartbeat_.native_handle(), kHeartbeatThreadName);
    return 0;
}

int32_t Main::log_out() {
    {
        std::lock_guard<std::mutex> lock(lifecycle_mutex_);
        stop_heartbeat();
    }
    return user_.logout();
}

void Main::stop_heartbeat() {
    heartbeat_.request_stop();
    if (heartbeat_.joinable()) heartbeat_.join();
}

int32_t Main::send_heartbeat() { return user_.heartbeat(user_.session_key()); }

void Main::heartbeat_loop(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(run_mutex_);
    for (;;) {
        // The predicate is constantly false, so a spurious wake-up cannot shorten the interval;
        // only the timeout or a stop request ends the wait. The first heartbeat therefore goes out
        // one full interval after log-in.
        run_cv_.wait_for(lock, stop, interval_, [] { return false; });
        if (stop.stop_requested()) break;
        // Released during the exchange, so that log_in() and heartbeat_running() need not wait for
        // the network.
        lock.unlock();
        const int32_t code = send_heartbeat();
        lock.lock();
        // A stop that arrives during the exchange outranks its result: the state becomes
        // kSessionStopped even if that heartbeat failed.
        if (stop.stop_requested()) break;
        if (code != 0) {
            log_line("heartbeat", "the heartbeat failed; the session is lost");
            cycling_ = false;
            state_ = code;
            return;
        }
    }
    cycling_ = false;
    state_ = kSessionStopped;
}

}  // namespace nimbra
