// Link record, library state and life cycle.
//
// Lock order: the library's mutex, then the link table's own lock, then one of
// a link's leaf locks. The manager thread takes the table lock only to pick the links
// that are due and to erase them; it destroys them after releasing it.
#include "link.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/handle_table.h"
#include "base/thread_count.h"
#include "link_conn.h"
#include "stravik_log.h"

namespace strav {

namespace {

constexpr uint64_t kFreeAfterCleanS = 8;

void log_refusal(const char* why, uint32_t handle) {
    stravik_log("refused %s %u\n", why, unsigned(handle));
}

struct Library {
    std::mutex mutex;  // guards every field below
    bool initialised = false;
    std::string server;
    int encrypt_flag = 0;
    uint32_t rsp_timeout_us = 0;
    std::condition_variable_any manager_cv;  // woken by the manager's stop
    std::jthread manager;
    // The manager list: every link not yet freed. Its own lock; taken after mutex.
    base::HandleTable<Link> table{base::HandleLayout{16, 0, 32, 0xFFFF, 0}, log_refusal};
    // Link threads let go because their link was cleaned from one of them; the
    // library's uninit waits for them.
    base::ThreadCount threads;
    // Open but while an uninit runs (and after it, until the next init).
    base::StartDoor starts{true};
};

Library& library() {
    static Library* lib = new Library;  // outlives every link thread at exit
    return *lib;
}

void copy_limited(std::string* to, const char* from, size_t limit) {
    *to = std::string(from, strnlen(from, limit));
}

// Frees the cleaned links that are due, once a second: a clean is at most one
// second late to be freed.
void video_manager(std::stop_token stop) {
    Library& lib = library();
    while (!stop.stop_requested()) {
        uint64_t now = now_seconds();
        auto due = lib.table.take_if([now](uint32_t, const LinkRef& link) {
            uint64_t cleaned = link->clean_time.load();
            return !link->in_service && cleaned && now > cleaned + kFreeAfterCleanS;
        });
        for (auto& [handle, link] : due)
            stravik_log("videomanager:[%lu] clean outdated stravik\n", (unsigned long)handle);
        due.clear();  // the last reference of an idle link frees it here
        std::unique_lock<std::mutex> lock(lib.mutex);
        lib.manager_cv.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    }
    stravik_log("videomanager:[%lu] thread exit...\n", 0ul);
}

}  // namespace

uint32_t now_seconds() { return uint32_t(time(nullptr)); }

int64_t tick_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t RateWindow::push(uint64_t bytes) {
    counts_[next_] = bytes;
    next_ = (next_ + 1) % 5;
    if (filled_ < 5) ++filled_;
    uint64_t sum = 0;
    for (unsigned i = 0; i < filled_; ++i) sum += counts_[i];
    return uint32_t(sum / filled_);
}

Link::Link() = default;

Link::~Link() {
    // Every link thread holds a reference: by now they have all ended.
    for (message_queue* q : {&picture_q, &video_q, &audio_q, &data_q, &cmd_q})
        if (queues_ready) message_queue_destroy(q);
}

base::StartDoor& link_starts() { return library().starts; }

int lib_kiro_euc_video_init(const char* server, int encrypt_flag, uint32_t rsp_timeout_us) {
    Library& lib = library();
    lib.starts.open();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.initialised) {
        stravik_log("lib_kiro_euc_video already init\n");
        return 0;
    }
    lib.server.clear();
    if (server) copy_limited(&lib.server, server, 255);
    lib.rsp_timeout_us = rsp_timeout_us;
    lib.encrypt_flag = encrypt_flag;
    if (link_conn_init(lib.server.c_str(), encrypt_flag) != 0) {
        stravik_log("lib_kiro_euc_video lib_kiroeucconn_init failed...\n");
        return -1;
    }
    try {
        lib.manager = std::jthread(video_manager);
    } catch (const std::system_error&) {
        stravik_log("lib_kiro_euc_video pthread_create video_manager failed..\n");
        link_conn_uninit();
        return -1;
    }
    lib.initialised = true;
    stravik_log("***********lib_kiro_euc_video init suc*************\n");
    return 0;
}

void stravikdestroynatcheckdata() {
    Library& lib = library();
    // A link made or connected meanwhile would run on after the uninit.
    lib.starts.close();
    std::jthread manager;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!lib.initialised) return;
        link_conn_uninit();
        lib.manager.request_stop();
        manager = std::move(lib.manager);
        lib.initialised = false;
    }
    if (manager.joinable()) manager.join();
    stravik_log("stravikdestroynatcheckdata manager thread resource finish\n");
    // The caller cleaned its links; one it forgot is cleaned here so that no
    // thread outlives the library.
    for (auto& [handle, link] : lib.table.take_all()) stravikclean(link);
    lib.threads.wait();
}

bool link_library_initialised() {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.initialised;
}

int link_library_encrypt_flag() {
    Library& lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.encrypt_flag;
}

uint32_t link_create(void* user_data, const char* device_id, const char* user_name,
                     const char* password, const stravik_callbacks* callbacks,
                     bool callbacks_required) {
    if (!user_name || !password || !device_id || (callbacks_required && !callbacks)) {
        stravik_log("stravikinit Invalid param..!\n");
        return 0;
    }
    base::StartDoor::Entry entry(library().starts);
    if (!entry) {
        stravik_log("stravikinit refused: the library is being uninitialised\n");
        return 0;
    }
    LinkRef link;
    try {
        link = std::make_shared<Link>();
    } catch (const std::bad_alloc&) {
        stravik_log("KiroInit calloc video failed mem size:%ld\n", long(sizeof(Link)));
        return 0;
    }
    link->tcp_flow_switch = true;
    link->in_service = true;
    link->error_armed = true;
    link->user_data = user_data;
    copy_limited(&link->device_id, device_id, 48);
    copy_limited(&link->user_name, user_name, 59);
    copy_limited(&link->password, password, 59);
    if (callbacks) link->callbacks = *callbacks;

    Library& lib = library();
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        link->encrypt_flag = lib.encrypt_flag;
        link->rsp_timeout_us = lib.rsp_timeout_us ? lib.rsp_timeout_us : kDefaultRspTimeoutUs;
    }
    bool ok = true;
    for (message_queue* q :
         {&link->picture_q, &link->video_q, &link->audio_q, &link->data_q, &link->cmd_q}) {
        if (ok && message_queue_init(kQueueCapacity, q) != 0) {
            ok = false;
            // Release the queues made so far.
            for (message_queue* made :
                 {&link->picture_q, &link->video_q, &link->audio_q, &link->data_q, &link->cmd_q}) {
                if (made == q) break;
                message_queue_destroy(made);
            }
        }
    }
    if (!ok) {
        stravik_log("stravikinit message_queue_init failed\n");
        return 0;
    }
    link->queues_ready = true;

    // The handle is the link's before anybody can find it.
    uint32_t handle;
    try {
        handle = lib.table.reserve(0);
        if (handle) {
            link->handle = handle;
            lib.table.bind(handle, 0, link);
        }
    } catch (const std::bad_alloc&) {
        stravik_log("stravikjoinmanager calloc stravik node failed mem size:%ld\n",
                    long(sizeof(LinkRef)));
        return 0;  // the link is freed with the last reference, here
    }
    if (!handle) stravik_log("stravikjoinmanager no handle left\n");
    return handle;
}

LinkRef link_find(const stravik* handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value > UINT32_MAX) return nullptr;
    return library().table.find(uint32_t(value), 0);
}

size_t link_count() { return library().table.live(); }

namespace {

void join_all(Link& link) {
    link.stop.request_stop();
    // An error callback that cleans its own link runs on a link thread: that thread is
    // ending already, holds its own reference and is held by the library until it ends.
    for (std::jthread* t :
         {&link.read_thread, &link.write_thread, &link.hb_thread, &link.flow_thread})
        library().threads.stop(*t);
    link.ext_thread.request_stop();
    if (link.ext_thread.joinable()) link.ext_thread.join();
}

}  // namespace

int link_start(const LinkRef& link, std::unique_ptr<LinkConn> conn, const char* who) {
    std::lock_guard<std::mutex> guard(link->start_mutex);
    if (!conn) return -1;
    if (link->started || !link->in_service) {
        stravik_log("%s link already started or cleaned\n", who);
        conn->close();
        return -1;
    }
    std::string id = conn->identifier();
    link->media_key = kiro_media_key(id.c_str());
    link->conn = std::move(conn);
    link->conn_type = link->conn->conn_type();
    {
        std::lock_guard<std::mutex> lock(link->state_mutex);
        link->stats.start_time = now_seconds();
    }
    link->stop = std::stop_source();
    struct Step {
        std::jthread* thread;
        void (*body)(LinkRef, std::stop_token);
        const char* name;
    };
    const Step steps[] = {
        {&link->read_thread, video_read_thread, "read"},
        {&link->write_thread, video_write_thread, "write"},
        {&link->hb_thread, video_hb_thread, "hb"},
        {&link->flow_thread, video_flow_thread, "flow"},
    };
    const char* name = "";
    try {
        for (const Step& step : steps) {
            name = step.name;
            *step.thread = std::jthread(step.body, link, link->stop.get_token());
        }
        name = "callback";
        link->ext_thread = std::jthread(video_ext_worker, link);
    } catch (const std::system_error& e) {
        stravik_log("%s pthread_create %s failed:%d\n", who, name, e.code().value());
        join_all(*link);
        link->conn_type = -1;
        link->conn->close();
        link->conn.reset();
        return -1;
    }
    link->started = true;
    stravik_log("%s start link suc\n", who);
    return 0;
}

int stravikstartconn(const LinkRef& link) {
    std::unique_ptr<LinkConn> conn =
        link_conn_race(link->device_id.c_str(), link->user_name.c_str(), link->password.c_str());
    if (!conn) {
        stravik_log("stravikstartconn lib_kiroeucconn_connect failed:%d\n", -1);
        return -1;
    }
    return link_start(link, std::move(conn), "stravikstartconn");
}

int stravikstartlocalconn(const LinkRef& link, const char* address, uint16_t port) {
    std::unique_ptr<LinkConn> conn = link_conn_local(
        link->user_name.c_str(), link->password.c_str(), link->device_id.c_str(), address, port);
    if (!conn) {
        stravik_log("stravikstartlocalconn lib_kiroeucconn_localconnect failed:%d\n", -1);
        return -1;
    }
    return link_start(link, std::move(conn), "stravikstartlocalconn");
}

void stravikerrclean(Link& link) {
    if (!link.in_service) return;
    bool armed = true;
    if (!link.error_armed.compare_exchange_strong(armed, false)) return;
    stravik_log("stravikerrclean have erro to callback usr\n");
    link.stop.request_stop();
    if (link.callbacks.error) link.callbacks.error(link.user_data);
}

void stravikclean(const LinkRef& link) {
    std::lock_guard<std::mutex> guard(link->start_mutex);
    if (!link->in_service) {
        stravik_log("stravikclean resources already free\n");
        return;
    }
    link->clean_time = now_seconds();
    link->in_service = false;
    link->stop.request_stop();
    link->rsp_cv.notify_all();
    join_all(*link);
    stravik_log("stravikclean all thread clean finish\n");
    link->conn_type = -1;
    if (link->conn) {
        link->conn->close();
        link->conn.reset();
        stravik_log("stravikclean close sock finish\n");
    }
    stravik_log("stravikclean resources free\n");
}

}  // namespace strav
