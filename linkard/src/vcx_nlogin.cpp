#define VCX_FILE "vcx_net_api"
#define VX_UNIT "vcx_nlogin"
#include "vcx_nlogin.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bodies/pt_platform_accounts.h"
#include "pt_msg.h"
#include "vcx_conn.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"

namespace {

struct OneShot {
    // Two references: the one made with it, dropped by vcx_conn_shut when it is
    // unlinked, and the one-shot's own, so a timer step still under way after the
    // close finds the connection alive.
    vcx_conn* conn = nullptr;
    ~OneShot() { vcx_conn_unref(conn); }
    int msg_id;
    std::vector<char> body;
    int timeout_s;
    vcx_req_cb caller{};  // an asynchronous caller's record
    bool wait;
    bool sent = false;  // timer thread only

    std::mutex m;  // everything below
    std::condition_variable cv;
    bool done = false;
    int32_t error = VCX_E_FAIL;
    std::vector<char> answer;
};
using OneShotRef = std::shared_ptr<OneShot>;

std::mutex g_lock;
std::vector<OneShotRef> g_list;  // g_lock
int g_ticks;                     // timer thread only

std::mutex g_identity_lock;
std::string g_user = "guest", g_password = "guest";  // g_identity_lock

// The body size each one-shot message carries.
int BodySize(int msg_id) {
    switch (msg_id) {
        case 221:
            return int(sizeof(pt_msg_checkexist_req));
        case 222:
            return int(sizeof(pt_msg_getvercode));
        case 225:
            return int(sizeof(pt_msg_registeruser));
        default:
            return 0;
    }
}

// The outcome, once; an asynchronous caller hears it here, with no lock held.
void Finish(OneShot& os, int32_t error, const void* data, uint32_t size) {
    {
        std::lock_guard<std::mutex> g(os.m);
        if (os.done) return;
        os.done = true;
        os.error = error;
        const char* b = static_cast<const char*>(data);
        os.answer.assign(b, b + (b ? size : 0));
    }
    os.cv.notify_all();
    if (os.wait || !os.caller.cb) return;
    vcx_req_cb rec = os.caller;
    vcx_conn_event ev{uint32_t(os.msg_id), error, size, const_cast<void*>(data)};
    rec.cb(&rec, &ev);
}

void Unlink(const OneShotRef& os) {
    bool found = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = std::find(g_list.begin(), g_list.end(), os);
        if (it != g_list.end()) {
            g_list.erase(it);
            found = true;
        }
    }
    // Whoever unlinks it closes its connection, once; its request, if still out,
    // ends with -1 into an outcome already given.
    if (found) vcx_conn_shut(os->conn);
}

// The request's callback: user is a heap copy of the one-shot's reference.
void OnAnswer(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto* ref = static_cast<OneShotRef*>(rec->user);
    Finish(**ref, ev->error, ev->data, ev->size);
    delete ref;
}

void Send(const OneShotRef& os) {
    os->sent = true;
    vcx_conn_set_state(os->conn, VCX_WAIT_LOGIN);
    os->conn->ttl = int32_t(os->timeout_s * 10);
    vcx_req_cb cb{0, new OneShotRef(os), OnAnswer};
    // A waiting caller's own count of whole seconds ends it; the engine's time-out,
    // counted in timer ticks, is the asynchronous caller's.
    const int timeout = os->wait ? os->timeout_s + 1 : os->timeout_s;
    msg_eng_send2(os->conn, os->msg_id, PT_POST, -1, os->body.empty() ? nullptr : os->body.data(),
                  int(os->body.size()), timeout, &cb);
}

bool Done(OneShot& os) {
    std::lock_guard<std::mutex> g(os.m);
    return os.done;
}

void Step(const OneShotRef& os) {
    if (Done(*os)) {
        // A waiting caller takes its outcome and unlinks it itself.
        if (!os->wait) Unlink(os);
        return;
    }
    vcx_conn* c = os->conn;
    if (c->closed.load()) return;
    const int32_t ttl = --c->ttl;
    switch (vcx_conn_state(c)) {
        case VCX_DISCONNECTED:
            vcx_conn_connect(c);  // a name being looked up waits for its answer
            break;
        case VCX_CONNECTING:
            if (ttl <= 0) vcx_conn_set_state(c, VCX_DISCONNECTING);
            break;
        case VCX_CONNECTED:
            if (!os->sent) Send(os);
            break;
        case VCX_DISCONNECTING:
            // The link failed or never came: the request has nowhere to go.
            Finish(*os, VCX_E_FAIL, nullptr, 0);
            if (!os->wait) Unlink(os);
            break;
        default:
            break;  // the request is out: its answer, failure or time-out ends it
    }
}

}  // namespace

int on_nlogin_timer(void*) {
    std::vector<OneShotRef> list;
    {
        std::lock_guard<std::mutex> g(g_lock);
        list = g_list;
    }
    for (const OneShotRef& os : list) Step(os);
    if (++g_ticks % 300 == 0) VCX_LOG(3, "===> list num:%d", int(list.size()));
    return 0;
}

void vcx_nlogin_shutdown() {
    std::vector<OneShotRef> list;
    {
        std::lock_guard<std::mutex> g(g_lock);
        list = g_list;
    }
    for (const OneShotRef& os : list) {
        Finish(*os, VCX_E_FAIL, nullptr, 0);
        Unlink(os);
    }
}

void vcx_nlogin_set_identity(const char* user, const char* password) {
    std::lock_guard<std::mutex> g(g_identity_lock);
    if (user) g_user = user;
    if (password) g_password = password;
}

int vcx_net_nlogin_request(const char* host, uint16_t port, int msg_id, const void* data,
                           int timeout_s, const vcx_req_cb* cb) {
    if (!host || timeout_s <= 0) return VCX_E_FAIL;
    auto os = std::make_shared<OneShot>();
    os->msg_id = msg_id;
    os->timeout_s = timeout_s;
    os->wait = !cb || cb->sync;
    if (cb) os->caller = *cb;
    const int size = BodySize(msg_id);
    if (size > 0) {
        os->body.assign(size_t(size), 0);
        if (data) memcpy(os->body.data(), data, size_t(size));
    }
    {
        std::lock_guard<std::mutex> g(g_identity_lock);
        os->conn = __vcx_conn_new(host, port, g_user.c_str(), g_password.c_str(),
                                  uint32_t(timeout_s), nullptr, nullptr, VCX_KIND_PLATFORM);
    }
    vcx_conn_ref(os->conn);
    vcx_conn_connect(os->conn);  // at once; the timer sends once the link is up
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_list.push_back(os);
    }
    if (!os->wait) return 0;

    int32_t error;
    std::vector<char> answer;
    {
        std::unique_lock<std::mutex> g(os->m);
        for (int s = 0; s < timeout_s && !os->done; ++s)
            os->cv.wait_for(g, std::chrono::seconds(1), [&] { return os->done; });
        if (!os->done) {
            os->done = true;
            os->error = VCX_E_TIMEOUT;
        }
        error = os->error;
        answer = os->answer;
    }
    Unlink(os);
    if (cb && cb->cb) {
        vcx_req_cb rec = *cb;
        vcx_conn_event ev{uint32_t(msg_id), error, uint32_t(answer.size()),
                          answer.empty() ? nullptr : answer.data()};
        rec.cb(&rec, &ev);
    }
    return error;
}

namespace {

struct Kept {
    std::vector<char> body;
};

void KeepBody(vcx_req_cb* rec, vcx_conn_event* ev) {
    const char* b = static_cast<const char*>(ev->data);
    static_cast<Kept*>(rec->user)->body.assign(b, b + (b ? ev->size : 0));
}

}  // namespace

int vcx_net_check_exist(const char* host, uint16_t port, int32_t type, const char* name,
                        int timeout_s, int32_t* exist) {
    pt_msg_checkexist_req req{};
    req.Type = type;
    pt_copy_text(req.Name, sizeof req.Name, name ? name : "");
    Kept kept;
    vcx_req_cb cb{1, &kept, KeepBody};
    const int error = vcx_net_nlogin_request(host, port, 221, &req, timeout_s, &cb);
    if (exist) {
        pt_msg_checkexist_rsp rsp{};
        if (error == 0 && kept.body.size() >= sizeof rsp)
            memcpy(&rsp, kept.body.data(), sizeof rsp);
        *exist = rsp.Exist;
    }
    return error;
}

int vcx_net_get_vercode(const char* host, uint16_t port, const char* phone, int timeout_s) {
    pt_msg_getvercode req{};
    pt_copy_text(req.Phone, sizeof req.Phone, phone ? phone : "");
    return vcx_net_nlogin_request(host, port, 222, &req, timeout_s, nullptr);
}

int vcx_net_register_user(const char* host, uint16_t port, const pt_msg_registeruser* user,
                          int timeout_s) {
    return vcx_net_nlogin_request(host, port, 225, user, timeout_s, nullptr);
}
