#include "plugra_p2p.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/secret_wipe.h"
#include "plugra_ctrl.h"
#include "plugra_live.h"
#include "window/native_window.h"

namespace plugra::p2p {

namespace {

std::atomic<p2p_handle_t*> g_client{nullptr};
std::atomic<bool> g_platform_logged_in{false}, g_device_logged_in{false};

// What a device log-in was made with.
struct Identity {
    std::string id, user, password;
    void forget() {
        base::wipe(id);
        base::wipe(user);
        base::wipe(password);
    }
};

// Equal texts, in a time that depends on their lengths only: no exit at the first difference.
bool same_text(std::string_view a, std::string_view b) {
    size_t diff = a.size() ^ b.size();
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        diff |= size_t(uint8_t(i < a.size() ? a[i] : 0) ^ uint8_t(i < b.size() ? b[i] : 0));
    return diff == 0;
}

// All three are compared, whichever differs.
bool same_identity(const Identity& held, const p2p_create_param_t& given) {
    return (int(same_text(held.id, given.device_id)) &
            int(same_text(held.user, given.device_user)) &
            int(same_text(held.password, given.device_password))) != 0;
}

// What the client was made for: its platform's address and user.
struct Platform {
    std::string address, user;
    void forget() {
        base::wipe(address);
        base::wipe(user);
    }
};

// Both are compared, whichever differs.
bool same_platform(const Platform& held, const p2p_create_param_t& given) {
    const bool address = same_text(held.address, given.platform_address);
    const bool user = same_text(held.user, given.platform_user);
    return address && user;
}

// Who uses the client and the device log-in.
struct Users {
    std::mutex mutex;
    std::condition_variable_any login_done;
    std::set<HWND> client;      // guarded by mutex
    std::set<HWND> device;      // guarded by mutex
    bool logging_in = false;    // guarded by mutex: a device log-in runs
    bool lost_pending = false;  // guarded by mutex: the device's loss awaits its log-out
    Identity logged_in_as;      // guarded by mutex: the running log-in's (forgotten as it ends)
    Platform client_for;        // guarded by mutex: the client's (forgotten as it goes)
    // Counts the clients let go of (written under mutex): each client's statuses carry the
    // mark of its generation.
    std::atomic<unsigned> generation{0};
};
Users& users() {
    static Users u;
    return u;
}

// The platform log-in event (auto-reset): signalled by the status callback on the client's
// thread, waited for by play workers.
struct LoginEvent {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool signalled = false;  // guarded by mutex
    void set() {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        cv.notify_all();
    }
    void reset() {
        std::lock_guard lock(mutex);
        signalled = false;
    }
    // True when signalled within ms (and consumes it); false on time-out or stop.
    bool wait(std::stop_token stop, int ms) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [&] { return signalled; }))
            return false;
        signalled = false;
        return true;
    }
};
LoginEvent& login_event() {
    static LoginEvent e;
    return e;
}

// Marks of the client's own statuses, one per client generation (a client let go of is told
// apart from the next one); never dereferenced.
constexpr unsigned kMarks = 64;
char g_client_marks[kMarks];
bool is_client_mark(const void* context) {
    const auto at = reinterpret_cast<uintptr_t>(context);
    const auto first = reinterpret_cast<uintptr_t>(g_client_marks);
    return at >= first && at < first + kMarks;
}
void* mark_of(unsigned generation) { return &g_client_marks[generation % kMarks]; }

// The device's session is gone: nobody rides on it any more. Gives those who did (mutex
// held).
std::vector<HWND> device_lost(Users& u) {
    std::vector<HWND> riders(u.device.begin(), u.device.end());
    u.device.clear();
    if (g_device_logged_in.exchange(false) && !u.logging_in) u.lost_pending = true;
    u.logged_in_as.forget();
    return riders;
}

// The client's status callback: runs on the client's threads. It keeps the process-wide flags
// and hands the status with its record to the GUI thread of each control it concerns (window
// handles: a control that is gone makes the hand-over a no-op); it touches no control.
void status(HWND, int status, p2p_status_t* record, void* context) {
    if (!context) return;
    std::vector<HWND> to;
    {
        Users& u = users();
        std::lock_guard lock(u.mutex);
        // A client let go of may report while its release is under way: its word is not that
        // of the client made after it (a platform log-in it reports is not the new one's).
        const bool own = is_client_mark(context);
        if (own && context != mark_of(u.generation)) return;
        switch (status) {
            case NEWP2P_STATUS_PLATFORM_LOGGED_IN:
                g_platform_logged_in = true;
                login_event().set();
                break;
            case NEWP2P_STATUS_PLATFORM_LOST:
                g_platform_logged_in = false;
                break;
            case NEWP2P_STATUS_DEVICE_LOST:
                to = device_lost(u);
                break;
            default:
                break;
        }
        if (!own)
            to = {static_cast<HWND>(context)};
        else if (status != NEWP2P_STATUS_DEVICE_LOST)
            to.assign(u.client.begin(), u.client.end());
    }
    // A record of zeros says nothing about a play.
    std::optional<StatusRecord> r;
    if (record &&
        (record->window || record->kind || record->pane || record->stream || record->channel))
        r = StatusRecord{record->window, record->kind, record->pane, record->stream,
                         record->channel};
    for (HWND control : to)
        on_control(control, [status, r](CPlugraCtrl& c) { c.OnP2PStatus(status, r); });
}

// Logs out of the device through the interface (no lock held).
void log_out(p2p_handle_t* client) {
    if (!client) return;
    const P2PCalls& api = p2p_calls();
    api.SetP2PType(P2P_TYPE_NEWP2P);
    api.LogOutDev(client);
}

}  // namespace

std::atomic<p2p_handle_t*>& context() { return g_client; }
std::atomic<bool>& platform_logged_in() { return g_platform_logged_in; }
std::atomic<bool>& device_logged_in() { return g_device_logged_in; }
p2p_status_cb status_callback() { return &status; }
void* client_context() { return mark_of(users().generation); }
void reset_platform_login() { login_event().reset(); }
bool wait_platform_login(std::stop_token stop, int ms) { return login_event().wait(stop, ms); }

p2p_handle_t* use_client(HWND control, const p2p_create_param_t& given, NoClient* why) {
    Users& u = users();
    std::lock_guard lock(u.mutex);
    p2p_handle_t* client = g_client;
    if (!client) {
        if (why) *why = NoClient::none;
        return nullptr;
    }
    // Every user's plays and device log-in ride on the client's one platform.
    if (!same_platform(u.client_for, given)) {
        if (why) *why = NoClient::other_platform;
        return nullptr;
    }
    u.client.insert(control);
    return client;
}

void set_client(p2p_handle_t* client, HWND control, const p2p_create_param_t& made_for) {
    Users& u = users();
    std::lock_guard lock(u.mutex);
    g_client = client;
    u.client_for.forget();
    if (!client) return;
    // Copied into the kept texts' own buffers (no temporary copy is left behind).
    u.client_for.address = made_for.platform_address;
    u.client_for.user = made_for.platform_user;
    u.client.insert(control);
}

bool uses_client(HWND control) {
    Users& u = users();
    std::lock_guard lock(u.mutex);
    return u.client.count(control) > 0;
}

bool device_login(std::stop_token stop, HWND control, const p2p_create_param_t& identity,
                  const std::function<int()>& login) {
    Users& u = users();
    std::unique_lock lock(u.mutex);
    if (!u.login_done.wait(lock, stop, [&] { return !u.logging_in; })) return false;
    if (g_device_logged_in) {
        // The client holds this one log-in: another device, user or password is refused, and
        // the client's device parameters stay those of the controls playing on it.
        if (!same_identity(u.logged_in_as, identity)) return false;
        u.device.insert(control);
        return true;
    }
    u.logged_in_as.forget();
    u.logging_in = true;
    lock.unlock();
    const bool ok = login() == 0;
    lock.lock();
    u.logging_in = false;
    if (ok) {
        g_device_logged_in = true;
        u.lost_pending = false;
        // Copied into the kept texts' own buffers (no temporary copy is left behind).
        u.logged_in_as.id = identity.device_id;
        u.logged_in_as.user = identity.device_user;
        u.logged_in_as.password = identity.device_password;
        u.device.insert(control);
    }
    lock.unlock();
    u.login_done.notify_all();
    return ok;
}

bool uses_device(HWND control) {
    Users& u = users();
    std::lock_guard lock(u.mutex);
    return u.device.count(control) > 0;
}

void leave_device(HWND control) {
    Users& u = users();
    p2p_handle_t* out = nullptr;
    {
        std::lock_guard lock(u.mutex);
        if (!u.device.erase(control) || !u.device.empty() || u.logging_in) return;
        if (g_device_logged_in.exchange(false)) out = g_client;
        u.logged_in_as.forget();
    }
    log_out(out);
}

void leave_client(HWND control) {
    leave_device(control);
    Users& u = users();
    p2p_handle_t* client = nullptr;
    {
        std::lock_guard lock(u.mutex);
        if (!u.client.erase(control) || !u.client.empty()) return;
        client = g_client.exchange(nullptr);
        ++u.generation;  // what it reports from now on is not the next client's
        g_platform_logged_in = false;
        g_device_logged_in = false;
        u.device.clear();
        u.lost_pending = false;
        u.logged_in_as.forget();
        u.client_for.forget();
    }
    if (!client) return;
    p2p_calls().LogOutDev(client);
    p2p_calls().ReleaseNewP2P(client);
    p2p_calls().DeInitialize();
}

void finish_device_lost() {
    Users& u = users();
    p2p_handle_t* out = nullptr;
    {
        std::lock_guard lock(u.mutex);
        if (!u.lost_pending || u.logging_in || g_device_logged_in) return;
        u.lost_pending = false;
        out = g_client;
    }
    log_out(out);
}

}  // namespace plugra::p2p
