#define VCX_FILE "vcx_msg"
#define VX_UNIT "vcx_msg"
#include "vcx_msg.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vcx_conn.h"
#include "vcx_proto.h"
#include "vx_mem.h"
#include "vx_netio.h"

// Locks: the request list's lock and the engine's lock are never held
// together, and neither is held while a callback runs or a record is written.

namespace {

struct vcx_req {
    uint32_t req_no;
    int32_t msg_id;
    int32_t kind;
    int timeout;  // seconds left; g_req_lock
    int expired;  // its time-out is on its way; g_req_lock
    // When it was written, on the order of events (0 not yet): an answer received before
    // is not its answer, however well it guessed the sequence number.
    std::atomic<uint64_t> written{0};
    vcx_req_cb cb;
    vcx_conn* conn;      // reference held
    uint32_t owner = 0;  // the sub-device handle it was sent for, or 0
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;  // lock
    vcx_conn_event answer{};
    std::vector<char> body;
    std::vector<uint8_t> given;  // the answer's given map, for a synchronous caller

    ~vcx_req() { vcx_conn_unref(conn); }
};

using req_ptr = std::shared_ptr<vcx_req>;

// A unit of work for the workers: a received record, or a request to end
// with an error (time-out, failure) when it is still listed.
struct job {
    vcx_msg* msg = nullptr;
    req_ptr req;
    int32_t error = 0;
};

std::atomic<uint32_t> g_seq{1};
// One order of the engine's events: requests written and records received.
std::atomic<uint64_t> g_order{0};
std::mutex g_req_lock;
std::list<req_ptr> g_reqs;  // newest first; g_req_lock

std::mutex g_eng_lock;
std::condition_variable_any g_eng_cond;
bool g_eng_running;                   // g_eng_lock; takes work between start and stop
std::deque<job> g_first;              // answers, time-outs, failures; g_eng_lock
std::deque<vcx_conn*> g_ready;        // connections with queued pushes, each once; g_eng_lock
std::vector<std::jthread> g_workers;  // g_eng_lock
int g_ticks;                          // timer thread only

// Unlinks req when it is still listed: whoever unlinks it reports its outcome.
bool claim(const req_ptr& req) {
    std::lock_guard<std::mutex> g(g_req_lock);
    for (auto it = g_reqs.begin(); it != g_reqs.end(); ++it) {
        if (*it == req) {
            g_reqs.erase(it);
            return true;
        }
    }
    return false;
}

// The request msg answers, unlinked; none when nothing matches. *early is set when the
// request matched but msg was received before the request was written: the request
// stays listed for its own answer.
req_ptr claim_answer(vcx_conn* conn, const vcx_msg* msg, bool* early) {
    std::lock_guard<std::mutex> g(g_req_lock);
    for (auto it = g_reqs.begin(); it != g_reqs.end(); ++it) {
        // Sequence numbers are per client, so the connection must match too.
        if ((*it)->req_no == msg->seq && (*it)->conn == conn) {
            uint64_t written = (*it)->written.load();
            if (written == 0 || written > msg->received) {
                *early = true;
                return nullptr;
            }
            req_ptr req = *it;
            g_reqs.erase(it);
            return req;
        }
    }
    return nullptr;
}

void finish(const req_ptr& req, vcx_conn_event ev) {
    if (req->cb.cb) {
        if (!req->cb.sync) {
            req->cb.cb(&req->cb, &ev);
        } else {
            req->answer = ev;
            req->answer.given = nullptr;
            if (ev.data && ev.size) {
                const char* b = static_cast<const char*>(ev.data);
                req->body.assign(b, b + ev.size);
                req->answer.data = req->body.data();
                if (ev.given) {
                    req->given.assign(ev.given, ev.given + ev.size);
                    req->answer.given = req->given.data();
                }
            } else {
                req->answer.data = nullptr;
                req->answer.size = 0;
            }
        }
    }
    if (req->cb.sync) {
        std::lock_guard<std::mutex> g(req->lock);
        req->done = true;
        req->cond.notify_all();
    }
}

void fail_req(const req_ptr& req, int32_t error) {
    finish(req, vcx_conn_event{uint32_t(req->msg_id), error, 0, nullptr});
}

// Ends req with error through the workers, or here when they are not running.
void queue_failure(const req_ptr& req, int32_t error) {
    {
        std::lock_guard<std::mutex> g(g_eng_lock);
        if (g_eng_running) {
            g_first.push_back(job{nullptr, req, error});
            g_eng_cond.notify_one();
            return;
        }
    }
    if (claim(req)) fail_req(req, error);
}

// Queues a received record: answers ahead of everything, pushes bounded per
// connection with the oldest dropped.
void queue_record(vcx_msg* msg) {
    vcx_msg* dropped = nullptr;
    vcx_conn* c = msg->owner;
    {
        std::lock_guard<std::mutex> g(g_eng_lock);
        if (!g_eng_running) {
            dropped = msg;
        } else if (msg->bad != 0 || msg->xml->is_rsp) {
            g_first.push_back(job{msg, nullptr, 0});
        } else {
            if (c->pushes.empty()) g_ready.push_back(c);
            if (c->pushes.size() >= VCX_PUSH_QUEUE_MAX) {
                dropped = c->pushes.front();
                c->pushes.pop_front();
                c->pushes_dropped.fetch_add(1);
            }
            c->pushes.push_back(msg);
        }
        g_eng_cond.notify_one();
    }
    if (dropped && dropped != msg) {
        VCX_LOG_LIMITED(&c->diag, 1, "pushed messages dropped, %u in all, conn:%p, ip:%s",
                        unsigned(c->pushes_dropped.load()), static_cast<void*>(c), c->host);
        // Its owner hears of each message it will not get (one it would get: logged in).
        if (vcx_conn_state(c) == VCX_USERLOGIN) {
            vcx_conn_event ev{uint32_t(dropped->xml->param_id), VCX_E_DROPPED, 0, nullptr};
            vcx_conn_deliver(c, &ev);
        }
    }
    vcx_msg_free(dropped);
}

bool eng_running() {
    std::lock_guard<std::mutex> g(g_eng_lock);
    return g_eng_running;
}

void deliver_push(vcx_msg* msg) {
    vcx_conn* conn = msg->owner;
    xml_msg* xml = msg->xml;
    VCX_LOG(4, ">>>>>>> SUBMIT: xml_msg->param_id: 0x%x\n", unsigned(xml->param_id));
    if (vcx_conn_state(conn) == VCX_USERLOGIN) {
        vcx_conn_event ev{uint32_t(xml->param_id), 0, xml->payload_size, xml->payload};
        vcx_conn_deliver(conn, &ev);
    }
}

void deliver_answer(vcx_msg* msg) {
    vcx_conn* conn = msg->owner;
    // A body that read as a request of the peer's answers nothing; one that did
    // not read at all may be the answer its sequence number names, which then
    // ends at once rather than at its time-out.
    bool early = false;
    req_ptr req = msg->bad == VCX_BAD_REQUEST ? nullptr : claim_answer(conn, msg, &early);
    if (early) {
        VCX_LOG_LIMITED(&conn->diag, 1, "answer before its request went out: seq %u dropped, ip:%s",
                        unsigned(msg->seq), conn->host);
        return;
    }
    if (msg->bad) {
        const char* what = msg->bad == VCX_BAD_ANSWER    ? "answer"
                           : msg->bad == VCX_BAD_REQUEST ? "request"
                                                         : "message";
        if (req)
            VCX_LOG_LIMITED(
                &conn->diag, 1, "undecodable %s on seq %u ends request 0x%x, conn:%p, ip:%s", what,
                unsigned(msg->seq), unsigned(req->msg_id), static_cast<void*>(conn), conn->host);
        else
            VCX_LOG_LIMITED(&conn->diag, 1, "undecodable %s on seq %u dropped, conn:%p, ip:%s",
                            what, unsigned(msg->seq), static_cast<void*>(conn), conn->host);
        if (req) fail_req(req, VCX_E_BAD_ANSWER);
        return;
    }
    xml_msg* xml = msg->xml;
    if (!req) {
        VCX_LOG_LIMITED(&conn->diag, 1, "answer to nothing: seq %u, msg_id 0x%x, ip:%s",
                        unsigned(msg->seq), unsigned(xml->param_id), conn->host);
        return;
    }
    // An answer of another message on this sequence number is not this
    // request's: its body is another record, whose size the caller never expects.
    if (xml->param_id != req->msg_id || xml->gset != req->kind) {
        VCX_LOG_LIMITED(&conn->diag, 1,
                        "crossed answer: req:%d msg_id:0x%x kind:%d got 0x%x kind:%d",
                        int(req->req_no), unsigned(req->msg_id), int(req->kind),
                        unsigned(xml->param_id), int(xml->gset));
        fail_req(req, VCX_E_BAD_ANSWER);
        return;
    }
    VCX_LOG(2, "\n\n @@@@@ peer errno:%d req:%d msg_id:0x%x @@@@\n", int(xml->err),
            int(req->req_no), unsigned(xml->param_id));
    finish(req,
           vcx_conn_event{uint32_t(xml->param_id), xml->err, xml->payload ? xml->payload_size : 0,
                          xml->payload, xml->payload ? xml->given : nullptr});
}

void run_job(job& j) {
    if (!j.msg) {
        if (claim(j.req)) {
            if (j.error == VCX_E_TIMEOUT)
                VCX_LOG(2, "\n\n @@@@@ vcx errno:%d req:%d msg_id:0x%x @@@@\n", int(j.error),
                        int(j.req->req_no), unsigned(j.req->msg_id));
            fail_req(j.req, j.error);
        }
        return;
    }
    vcx_msg* msg = j.msg;
    if (msg->xml)
        VCX_LOG(4, "\n@@@@@@@ msg_id: %d, seq_no: %d @@@@@@@\n", msg->xml->param_id, int(msg->seq));
    if (!msg->bad && !msg->xml->is_rsp)
        deliver_push(msg);
    else
        deliver_answer(msg);
    vcx_msg_free(msg);
}

// Serves jobs until stopped and nothing is left queued.
void worker(std::stop_token stop) {
    for (;;) {
        job j;
        {
            std::unique_lock<std::mutex> g(g_eng_lock);
            g_eng_cond.wait(g, stop, [] { return !g_first.empty() || !g_ready.empty(); });
            if (!g_first.empty()) {
                j = std::move(g_first.front());
                g_first.pop_front();
            } else if (!g_ready.empty()) {
                vcx_conn* c = g_ready.front();
                g_ready.pop_front();
                j.msg = c->pushes.front();
                c->pushes.pop_front();
                if (!c->pushes.empty()) g_ready.push_back(c);  // round-robin
            } else {
                return;  // stopping, and everything queued is served
            }
        }
        run_job(j);
    }
}

}  // namespace

uint32_t vcx_seq_next() { return ++g_seq; }

vcx_msg* msg_new(int32_t id, int32_t kind, int32_t channel, const char* dev, int32_t err,
                 const char* session, const void* data, int size, uint32_t seq,
                 const uint8_t* given) {
    if (data && size <= 0)
        VCX_LOG(1, "msg_id = 0x%x, gset:%d, data:%p, size:%d", unsigned(id), kind, data, size);
    xml_msg* xml = pt_xml_msg_new(id, kind, 0);
    BUG_ON(!xml);
    VCX_LOG(2, "msg >>>>> seq:%d, id:0x%x", int(seq), unsigned(id));
    xml->channel = channel;
    xml->err = err;
    if (session) pt_copy_text(xml->session, sizeof xml->session, session);
    if (dev) pt_copy_text(xml->dev, sizeof xml->dev, dev);
    if (data && size > 0) {
        BUG_ON(pt_xml_msg_set_payload_copy(xml, data, uint32_t(size)) != 0);
        BUG_ON(pt_xml_msg_set_given(xml, given) != 0);
    }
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
    // A failed write is answered by the request's time-out or its connection's end.
    int r = vx_net_io_write(msg->io, msg);
    if (r <= 0) VCX_LOG(3, "err, write msg:%p failed, Err:%d", static_cast<void*>(msg), r);
    vcx_msg_free(msg);
    return 0;
}

int msg_eng_send2(vcx_conn* conn, int32_t id, int32_t kind, int32_t channel, const void* data,
                  int size, int timeout_s, const vcx_req_cb* cb, std::atomic<uint32_t>* seq_out,
                  const vcx_route* route, const uint8_t* given) {
    uint32_t seq = vcx_seq_next();
    if (seq_out) seq_out->store(seq);
    char session[32];
    {
        std::lock_guard<std::mutex> g(conn->lock);
        memcpy(session, conn->session, sizeof session);
    }
    vcx_msg* msg = msg_new(id, kind, channel, route ? route->dev : nullptr, 0, session, data, size,
                           seq, given);
    bool attached = vcx_msg_attach(conn, msg) == 0;

    auto req = std::make_shared<vcx_req>();
    req->req_no = seq;
    req->msg_id = id;
    req->kind = kind;
    req->timeout = timeout_s > 0 ? timeout_s : int(conn->timeout);
    req->expired = 0;
    req->cb = cb ? *cb : vcx_req_cb{0, nullptr, nullptr};
    vcx_conn_ref(conn);
    req->conn = conn;
    req->owner = route ? route->owner : 0;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::seconds(req->timeout > 0 ? req->timeout : 0) +
                    std::chrono::milliseconds(VCX_REQ_TICK_MS);

    if (attached) {
        {
            // Listed before the write, so no answer can miss it.
            std::lock_guard<std::mutex> g(g_req_lock);
            g_reqs.push_front(req);
        }
        // Written outside the list's lock: a failed write ends the connection,
        // whose clean-up takes that lock.
        req->written.store(++g_order);
        vcx_msg_write(msg);
        // A close that ran while the request was being listed did not see it, nor did
        // an engine stop: no worker would serve its answer or its time-out.
        if ((conn->closed.load() || !eng_running()) && claim(req)) fail_req(req, VCX_E_FAIL);
    } else {
        vcx_msg_free(msg);
        // The connection is down: fail the request instead of pretending it went out.
        fail_req(req, VCX_E_FAIL);
    }
    if (req->cb.sync) {
        VCX_LOG(2, "vx_cond_wait req_no:%d, cond:%p", int(seq), static_cast<void*>(&req->cond));
        std::unique_lock<std::mutex> g(req->lock);
        // The time-out normally ends the request; the deadline holds when the
        // timer or the workers are held up.
        if (!req->cond.wait_until(g, deadline, [&] { return req->done; })) {
            g.unlock();
            if (claim(req)) fail_req(req, VCX_E_TIMEOUT);
            g.lock();
            req->cond.wait(g, [&] { return req->done; });  // whoever claimed it ends it
        }
        g.unlock();
        if (req->cb.cb) req->cb.cb(&req->cb, &req->answer);
    }
    return 0;
}

int msg_eng_recv(vx_net_io*, void* record, void* user) {
    auto* msg = static_cast<vcx_msg*>(record);
    auto* conn = static_cast<vcx_conn*>(user);
    BUG_ON(msg->owner);
    vcx_conn_ref(conn);
    msg->owner = conn;
    msg->received = ++g_order;
    if (msg->xml) {
        VCX_LOG(4, "recv => msg->id:%d, msg->seq:%d\n", msg->xml->param_id, int(msg->seq));
        int on = conn->kind == VCX_KIND_DEVICE ? __dev_proto_special(conn, msg)
                                               : __cms_proto_special(conn, msg);
        if (on == 0) return 0;
    }
    queue_record(msg);
    return 0;
}

namespace {

template <class Mine>
void complete_where(Mine mine_of) {
    std::vector<req_ptr> mine;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        for (auto& req : g_reqs)
            if (mine_of(*req)) mine.push_back(req);
    }
    for (auto& req : mine) queue_failure(req, VCX_E_FAIL);
}

}  // namespace

void vcx_msg_complete_conn(vcx_conn* conn) {
    complete_where([conn](const vcx_req& r) { return r.conn == conn; });
}

void vcx_msg_complete_owner(uint32_t owner) {
    if (owner) complete_where([owner](const vcx_req& r) { return r.owner == owner; });
}

int on_req_timer(void*) {
    std::vector<req_ptr> expired;
    int count = 0;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        for (auto& req : g_reqs) {
            ++count;
            if (req->expired) continue;
            // A request whose time-out is already 0 expires at this tick too.
            if (--req->timeout <= 0) {
                req->expired = 1;
                expired.push_back(req);
            }
        }
    }
    for (auto& req : expired) queue_failure(req, VCX_E_TIMEOUT);
    if (++g_ticks % 30 == 0) VCX_LOG(3, "===> list num:%d", count);
    return 0;
}

int vcx_msg_pending() {
    std::lock_guard<std::mutex> g(g_req_lock);
    return int(g_reqs.size());
}

int vcx_msg_answers_queued() {
    std::lock_guard<std::mutex> g(g_eng_lock);
    return int(g_first.size());
}

int vcx_msg_pushes_queued(vcx_conn* conn) {
    std::lock_guard<std::mutex> g(g_eng_lock);
    return int(conn->pushes.size());
}

int msg_eng_start() {
    std::lock_guard<std::mutex> g(g_eng_lock);
    if (g_eng_running) return 0;
    g_eng_running = true;
    for (int i = 0; i < 2; ++i) g_workers.emplace_back(worker);
    VCX_LOG(4, "me >>> workers started\n");
    return 0;
}

void msg_eng_stop() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard<std::mutex> g(g_eng_lock);
        if (!g_eng_running) return;
        // Records and failures from now on are freed or ended where they arise.
        g_eng_running = false;
        workers.swap(g_workers);
        for (auto& t : workers) t.request_stop();
    }
    // The workers serve what is queued, then end.
    for (auto& t : workers) t.join();
    // Answers are dropped from now on and the timer is gone: a request still listed
    // would wait for ever, so it ends here.
    std::vector<req_ptr> left;
    {
        std::lock_guard<std::mutex> g(g_req_lock);
        left.assign(g_reqs.begin(), g_reqs.end());
    }
    for (auto& req : left)
        if (claim(req)) fail_req(req, VCX_E_FAIL);
}
