#include "vx_connect.h"

#include <optional>

#include "base/thread_count.h"
#include "vx_log.h"
#include "vx_socket.h"

namespace brisel {

namespace {

void log_refusal(const char* why, uint32_t handle) {
    vx_log("refused %s %u", why, unsigned(handle));
}

}  // namespace

CVxConnect& vx_library() {
    static CVxConnect* lib = new CVxConnect;  // lives as long as the process
    return *lib;
}

void vx_post_event(ZoltEventCallback cb, void* user, int handle, int type, int data_type,
                   const void* data, int len, int priority) {
    vx_library().queue().AddEventCall(cb, handle, type, data_type, data, len, user, priority);
}

CVxConnect::CVxConnect() : table_(base::HandleLayout{14, 3, 31, kEntries, 0}, log_refusal) {}

bool CVxConnect::Init() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (ready_) return false;
        ready_ = true;
    }
    opens_.open();
    queue_.Start();
    resolver_.Start();
    return true;
}

bool CVxConnect::Ready() {
    std::lock_guard<std::mutex> guard(mutex_);
    return ready_;
}

void CVxConnect::Refuse() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ready_ = false;
    }
    opens_.close();
    searches_.close();
}

void CVxConnect::Refused() { searches_.open(); }

void CVxConnect::Cleanup() {
    Refuse();
    resolver_.Stop();
    queue_.Stop();
    // Generations survive: a handle of before the cleanup names nothing after the next init.
    for (auto& [handle, obj] : table_.take_all()) obj->Close();
}

CVxConnect::Opening::Opening(bool search)
    : entry_(search ? vx_library().searches_ : vx_library().opens_) {}

int CVxConnect::Reserve(int type) {
    if (!Ready()) return 0;
    return int(table_.reserve(type));
}

void CVxConnect::Bind(int handle, std::shared_ptr<CVxSession> obj, int type) {
    table_.bind(uint32_t(handle), type, std::move(obj));
}

void CVxConnect::Unreserve(int handle, int type) { table_.unreserve(uint32_t(handle), type); }

std::shared_ptr<CVxSession> CVxConnect::Find(int handle, int type) {
    return table_.find(uint32_t(handle), type);
}

std::shared_ptr<CVxSession> CVxConnect::Take(int handle, int type) {
    return table_.remove(uint32_t(handle), type);
}

bool vx_release(int handle, int type) {
    // From a callback of another session's thread (a frame, an answer, a search result) the
    // close would wait for this session's thread or the event thread's delivery, which may be in
    // a callback closing that other session: it runs beside, and the handle is refused at once.
    // On the event thread itself the close waits for nothing and runs here, as before.
    const bool beside = base::InCallback::here() && !vx_library().queue().OnDeliveryThread();
    // Between the handle's leaving the table and the close's thread being held, a cleanup on
    // another thread would find neither: it waits for this hand-over too.
    std::optional<base::ThreadCount::Handing> handing;
    if (beside) handing.emplace(vx_threads());
    std::shared_ptr<CVxSession> obj = vx_library().Take(handle, type);
    if (!obj) return false;
    auto close = [obj = std::move(obj), handle, type] {
        obj->Close();
        // A session's last word is its closing event; it is delivered before the release
        // returns.
        static const int kLast[] = {
            -1, ZOLT_EV_LOGOUT, ZOLT_EV_STREAM_CLOSE, ZOLT_EV_REC_CLOSE, ZOLT_EV_TALK_CLOSE, -1};
        vx_library().queue().Forget(handle, kLast[type >= 0 && type <= 5 ? type : 0]);
    };
    if (beside)
        vx_threads().finish(std::move(close));
    else
        close();
    return true;
}

}  // namespace brisel
