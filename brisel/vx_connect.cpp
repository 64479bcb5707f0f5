#include "vx_connect.h"

namespace brisel {

CVxConnect& vx_library() {
    static CVxConnect* lib = new CVxConnect;  // lives as long as the process
    return *lib;
}

void vx_post_event(ZoltEventCallback cb, void* user, int handle, int type, int data_type,
                   const void* data, int len, int priority) {
    vx_library().queue().AddEventCall(cb, handle, type, data_type, data, len, user, priority);
}

bool CVxConnect::Init() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!table_.empty()) return false;
        table_.assign(kEntries, Entry());
    }
    queue_.Start();
    resolver_.Start();
    return true;
}

bool CVxConnect::Ready() {
    std::lock_guard<std::mutex> guard(mutex_);
    return !table_.empty();
}

void CVxConnect::Cleanup() {
    resolver_.Stop();
    queue_.Stop();
    std::vector<std::shared_ptr<CVxSession>> objs;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (Entry& e : table_)
            if (e.obj) objs.push_back(std::move(e.obj));
        table_.clear();
    }
    for (auto& o : objs) o->Close();
}

int CVxConnect::IndexOf(int handle) {
    if (handle <= 0 || table_.empty()) return -1;
    int index = (handle - 1) % kEntries;
    unsigned gen = unsigned(handle - 1) / kEntries;
    if (table_[size_t(index)].gen != gen) return -1;
    return index;
}

int CVxConnect::Reserve() {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < table_.size(); ++i) {
        Entry& e = table_[i];
        if (e.obj || e.reserved) continue;
        e.reserved = true;
        e.type = 0;
        e.ports_set = false;
        return int(e.gen) * kEntries + int(i) + 1;
    }
    return 0;
}

void CVxConnect::Bind(int handle, std::shared_ptr<CVxSession> obj, int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(handle);
    if (i < 0) return;
    Entry& e = table_[size_t(i)];
    e.obj = std::move(obj);
    e.type = type;
    e.reserved = false;
}

void CVxConnect::Unreserve(int handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(handle);
    if (i < 0) return;
    Entry& e = table_[size_t(i)];
    if (e.obj) return;
    e.reserved = false;
    // The number was handed out: the next user of the entry gets a new one.
    e.gen = (e.gen + 1) % 131071;
}

std::shared_ptr<CVxSession> CVxConnect::Find(int handle, int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(handle);
    if (i < 0 || !table_[size_t(i)].obj || table_[size_t(i)].type != type) return nullptr;
    return table_[size_t(i)].obj;
}

std::shared_ptr<CVxSession> CVxConnect::Take(int handle, int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(handle);
    if (i < 0 || !table_[size_t(i)].obj || table_[size_t(i)].type != type) return nullptr;
    Entry& e = table_[size_t(i)];
    std::shared_ptr<CVxSession> obj = std::move(e.obj);
    e = Entry{nullptr, false, 0, (e.gen + 1) % 131071, false, 0, 0};
    return obj;
}

bool CVxConnect::SetPorts(int login, int stream_port, int talk_port) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(login);
    if (i < 0 || !table_[size_t(i)].obj || table_[size_t(i)].type != kHandleLogin) return false;
    Entry& e = table_[size_t(i)];
    e.ports_set = true;
    e.stream_port = stream_port;
    e.talk_port = talk_port;
    return true;
}

int CVxConnect::StreamPort(int login) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(login);
    if (i < 0 || !table_[size_t(i)].ports_set) return 0;
    return table_[size_t(i)].stream_port > 0 ? table_[size_t(i)].stream_port : 0;
}

int CVxConnect::TalkPort(int login) {
    std::lock_guard<std::mutex> guard(mutex_);
    int i = IndexOf(login);
    if (i < 0 || !table_[size_t(i)].ports_set) return 0;
    return table_[size_t(i)].talk_port > 0 ? table_[size_t(i)].talk_port : 0;
}

bool vx_release(int handle, int type) {
    std::shared_ptr<CVxSession> obj = vx_library().Take(handle, type);
    if (!obj) return false;
    obj->Close();
    // A session's last word is its closing event; it is delivered before the release returns.
    static const int kLast[] = {-1, ZOLT_EV_LOGOUT, ZOLT_EV_STREAM_CLOSE, ZOLT_EV_REC_CLOSE,
                                ZOLT_EV_TALK_CLOSE, -1};
    vx_library().queue().Forget(handle, kLast[type >= 0 && type <= 5 ? type : 0]);
    return true;
}

}  // namespace brisel
