#define VCX_FILE "vcx_msg"
#define VX_UNIT "vcx_msg"
#include "vcx_msg.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "vcx_conn.h"
#include "vcx_proto.h"
#include "vx_mem.h"
#include "vx_netio.h"
#include "vx_thread_posix.h"

namespace {

struct vcx_req {
    uint32_t req_no;
    int32_t msg_id;
    int timeout;  // seconds left
    int expired;  // its time-out record is on its way
    vcx_req_cb cb;
    vcx_conn* conn;  // reference held
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    vcx_conn_event answer{};
    std::vector<char> body;

    ~vcx_req() { vcx_conn_unref(conn); }
};

using req_ptr = std::shared_ptr<vcx_req>;

std::atomic<uint32_t> g_seq{1};
std::mutex g_req_lock;
std::list<req_ptr> g_reqs;  // newest first
std::mutex g_eng_lock;
vx_thread_pool* g_pool;
int g_ticks;

void finish(const req_ptr& req, vcx_conn_event ev) {
    if (req->cb.cb) {
        if (!req->cb.sync) {
            req->cb.cb(&req->cb, &ev);
        } else {
            req->answer = ev;
            if (ev.data && ev.size) {
                const char* b = static_cast<const char*>(ev.data);
                req->body.assign(b, b + ev.size);
                req->answer.data = req->body.data();
            } else {
                req->answer.data = nullptr;
            }
        }
    }
    if (req->cb.sync) {
        std::lock_guard<std::mutex> g(req->lock);
        req->done = true;
        req->cond.notify_all();
    }
}

void push(vcx_msg* msg) {
    std::lock_guard<std::mutex> g(g_eng_lock);
    if (g_pool)
        vx_thread_pool_push(g_pool, msg);
    else
        vcx_msg_free(msg);
}

void default_msg_engine_func(void* data, void*) {
    auto* msg = static_cast<vcx_msg*>(data);
    vcx_conn* conn = msg->owner;
    xml_msg* xml = msg->xml;
    VCX_LOG(4, "\n@@@@@@@ msg_id: %d, seq_no: %d @@@@@@@\n", xml->param_id, int(msg->seq));
    if (!xml->is_rsp) {
        VCX_LOG(4, ">>>>>>> SUBMIT: xml_msg->param_id: 0x%x\n", unsigned(xml->param_id));
        if (conn && conn->status && vcx_conn_state(conn) == VCX_USERLOGIN) {
            vcx_conn_event ev{uint32_t(xml->param_id), 0, xml->payload_size, xml->payload};
            conn->status(&conn->user, &ev);
        }
        vcx_msg_free(msg);
        return;
    }
    req_ptr req;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        for (auto it = g_reqs.begin(); it != g_reqs.end(); ++it) {
            // Sequence numbers are per client, so the connection must match too.
            if ((*it)->req_no == msg->seq && (*it)->conn == conn) {
                req = *it;
                g_reqs.erase(it);
                break;
            }
        }
    }
    if (!req) {
        vcx_msg_free(msg);
        return;
    }
    int32_t error = xml->err;
    if (msg->expired) {
        error = 1;
        VCX_LOG(2, "\n\n @@@@@ vcx errno:%d req:%d msg_id:0x%x @@@@\n", error, int(req->req_no),
                unsigned(xml->param_id));
    } else {
        VCX_LOG(2, "\n\n @@@@@ peer errno:%d req:%d msg_id:0x%x @@@@\n", error, int(req->req_no),
                unsigned(xml->param_id));
    }
    vcx_conn_event ev{uint32_t(xml->param_id), error, xml->payload ? xml->payload_size : 0,
                      xml->payload};
    finish(req, ev);
    vcx_msg_free(msg);
}

}  // namespace

uint32_t vcx_seq_next() { return ++g_seq; }

vcx_msg* msg_new(int32_t id, int32_t kind, int32_t channel, const char* dev, int32_t err,
                 const char* session, const void* data, int size, uint32_t seq) {
    if (data && size <= 0)
        VCX_LOG(1, "msg_id = 0x%x, gset:%d, data:%p, size:%d", unsigned(id), kind, data, size);
    xml_msg* xml = pt_xml_msg_new(id, kind, 0);
    BUG_ON(!xml);
    VCX_LOG(2, "msg >>>>> seq:%d, id:0x%x", int(seq), unsigned(id));
    xml->channel = channel;
    xml->err = err;
    if (session) pt_copy_text(xml->session, sizeof xml->session, session);
    if (dev) pt_copy_text(xml->dev, sizeof xml->dev, dev);
    if (data && size > 0) BUG_ON(pt_xml_msg_set_payload_copy(xml, data, uint32_t(size)) != 0);
    return vcx_msg_wrap(seq, xml);
}

vcx_msg* vcx_msg_wrap(uint32_t seq, xml_msg* xml) {
    auto* msg = vx_new0<vcx_msg>();
    msg->seq = seq;
    msg->xml = xml;
    return msg;
}

void vcx_msg_free(vcx_msg* msg) {
    if (!msg) return;
    if (msg->io) vx_net_io_unref(msg->io);
    if (msg->owner) vcx_conn_unref(msg->owner);
    if (msg->xml) pt_xml_msg_free(msg->xml);
    vx_delete(msg);
}

int vcx_msg_attach(vcx_conn* conn, vcx_msg* msg) {
    std::lock_guard<std::mutex> g(conn->lock);
    if (!conn->io) {
        VCX_LOG(1, "err, msg:%p, conn_hdl->io:%p", static_cast<void*>(msg),
                static_cast<void*>(conn->io));
        return -1;
    }
    BUG_ON(msg->io);
    vx_net_io_ref(conn->io);
    msg->io = conn->io;
    return 0;
}

int vcx_msg_write(vcx_msg* msg) {
    if (!msg->io) {
        VCX_LOG(3, "err, write msg:%p failed, dst unknown.", static_cast<void*>(msg));
        vcx_msg_free(msg);
        return -1;
    }
    // A failed write is answered by the request's time-out.
    int r = vx_net_io_write(msg->io, msg);
    if (r <= 0) VCX_LOG(3, "err, write msg:%p failed, Err:%d", static_cast<void*>(msg), r);
    vcx_msg_free(msg);
    return 0;
}

int msg_eng_send2(vcx_conn* conn, int32_t id, int32_t kind, int32_t channel, const void* data,
                  int size, int timeout_s, const vcx_req_cb* cb, std::atomic<uint32_t>* seq_out) {
    uint32_t seq = vcx_seq_next();
    if (seq_out) seq_out->store(seq);
    char session[32];
    {
        std::lock_guard<std::mutex> g(conn->lock);
        memcpy(session, conn->session, sizeof session);
    }
    vcx_msg* msg = msg_new(id, kind, channel, nullptr, 0, session, data, size, seq);
    bool attached = vcx_msg_attach(conn, msg) == 0;

    auto req = std::make_shared<vcx_req>();
    req->req_no = seq;
    req->msg_id = id;
    req->timeout = timeout_s > 0 ? timeout_s : int(conn->timeout);
    req->expired = 0;
    req->cb = cb ? *cb : vcx_req_cb{0, nullptr, nullptr};
    vcx_conn_ref(conn);
    req->conn = conn;

    {
        std::lock_guard<std::mutex> g(g_req_lock);
        if (attached) {
            // Listed before the write leaves the lock, so no answer can miss it.
            g_reqs.push_front(req);
            vcx_msg_write(msg);
        } else {
            vcx_msg_free(msg);
        }
    }
    if (!attached) {
        // The connection is down: fail the request instead of pretending it went out.
        finish(req, vcx_conn_event{uint32_t(id), -1, 0, nullptr});
    }
    if (req->cb.sync) {
        VCX_LOG(2, "vx_cond_wait req_no:%d, cond:%p", int(seq), static_cast<void*>(&req->cond));
        std::unique_lock<std::mutex> g(req->lock);
        req->cond.wait(g, [&] { return req->done; });
        g.unlock();
        if (req->cb.cb) req->cb.cb(&req->cb, &req->answer);
    }
    return 0;
}

int msg_eng_recv(vx_net_io*, void* record, void* user) {
    auto* msg = static_cast<vcx_msg*>(record);
    auto* conn = static_cast<vcx_conn*>(user);
    VCX_LOG(4, "recv => msg->id:%d, msg->seq:%d\n", msg->xml->param_id, int(msg->seq));
    BUG_ON(msg->owner);
    vcx_conn_ref(conn);
    msg->owner = conn;
    if (__dev_proto_special(conn, msg) == 0) return 0;
    push(msg);
    return 0;
}

void vcx_msg_complete_conn(vcx_conn* conn) {
    std::vector<req_ptr> mine;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        for (auto it = g_reqs.begin(); it != g_reqs.end();) {
            if ((*it)->conn == conn) {
                mine.push_back(*it);
                it = g_reqs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& req : mine) finish(req, vcx_conn_event{uint32_t(req->msg_id), -1, 0, nullptr});
}

int on_req_timer(void*) {
    std::vector<vcx_msg*> expired;
    int count = 0;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        for (auto& req : g_reqs) {
            ++count;
            if (req->expired) continue;
            // A request whose time-out is already 0 expires at this tick too.
            if (--req->timeout <= 0) {
                req->expired = 1;
                xml_msg* xml = pt_xml_msg_new(req->msg_id, PT_SET, 1);
                BUG_ON(!xml);
                xml->channel = 0;
                vcx_msg* msg = vcx_msg_wrap(req->req_no, xml);
                msg->expired = 1;
                vcx_conn_ref(req->conn);
                msg->owner = req->conn;
                expired.push_back(msg);
            }
        }
    }
    for (vcx_msg* msg : expired) push(msg);
    if (++g_ticks % 30 == 0) VCX_LOG(3, "===> list num:%d", count);
    return 0;
}

int vcx_msg_pending() {
    std::lock_guard<std::mutex> g(g_req_lock);
    return int(g_reqs.size());
}

int msg_eng_start() {
    std::lock_guard<std::mutex> g(g_eng_lock);
    if (!g_pool) {
        g_pool = vx_thread_pool_new(default_msg_engine_func, 2);
        VCX_LOG(4, "me >>> vx_thread_pool_new:%p\n", static_cast<void*>(g_pool));
    }
    return 0;
}

void msg_eng_stop() {
    vx_thread_pool* pool;
    {
        std::lock_guard<std::mutex> g(g_eng_lock);
        pool = g_pool;
        g_pool = nullptr;
    }
    if (pool) {
        VCX_LOG(4, "me >>> vx_thread_pool_free:%p\n", static_cast<void*>(pool));
        vx_thread_pool_free(pool);  // joins the workers
    }
}
