/*
 * Resolves device names and device ids to addresses on one worker thread, which takes queued tasks
 * in order and calls each task's answer function with an error code and a record. mutex_ guards
 * the queue and the thread; the worker lets go of it during a lookup and its answer, so callers
 * can queue more meanwhile. Start has to come before AddTask, which returns false when the worker
 * is not running. An id is looked up at a dispatch server, and the reply is then reduced to the
 * addresses on the task's allow list.
 */
#include "vx_addr_parse.h"

#include <cstring>
#include <sstream>

#include "base/byte_reader.h"
#include "base/text_cut.h"
#include "vx_log.h"
#include "vx_socket.h"
#include "vx_util.h"

namespace brisel {

void CVxAddrParse::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable()) return;
    tasks_.clear();
    // The new thread first waits for mutex_, which is held until this function returns, so stop_
    // is set before a task is taken. The token is kept apart because Stop moves thread_ away.
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    stop_ = thread_.get_stop_token();
}

void CVxAddrParse::Stop() {
    std::jthread t;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!thread_.joinable()) return;
        t = std::move(thread_);
        t.request_stop();
    }
    // Joined without the lock, since the worker needs mutex_ to finish. Answer functions must not
    // call Stop: they run on the thread being joined.
    t.join();
    std::lock_guard<std::mutex> guard(mutex_);
    tasks_.clear();
}

bool CVxAddrParse::Running() {
    std::lock_guard<std::mutex> guard(mutex_);
    return RunningLocked();
}

bool CVxAddrParse::AddTask(const std::string& addr, int value, VxAddrKind kind,
                           const VxDispatch& dispatch, base::LogLimit* log, Answer answer) {
    int queued;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!RunningLocked()) return false;
        // The address is cut to 127 characters; the log line below shows it uncut.
        tasks_.push_back(Task{kind, addr.substr(0, 127), value, dispatch, std::move(answer)});
        queued = int(tasks_.size());
        cv_.notify_all();
    }
    vx_log_limited(log,
                   "CVxAddrParse::AddTask devAddr:%s eVxAddrGet.m_eType:%d(0:UnDef 1:GetName "
                   "2:GetDevID), m_ltTask.size:%d ",
                   addr.c_str(), int(kind), queued);
    return true;
}

namespace {

// Compares addresses as numbers, item by item between semicolons. Items that do not parse are
// skipped, and an empty list allows nothing.
bool allowed(const std::string& list, uint32_t ip) {
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ';')) {
        uint32_t a = 0;
        if (vx_parse_ipv4(item.c_str(), &a) && a == ip) return true;
    }
    return false;
}

// Keeps only the addresses the operator named; false when none is left.
bool filter_redirect(const std::string& allow, VxAddrRecord* rec) {
    // Zero means an unused slot and does not count. Refused slots are set to zero in place, so the
    // record passed on holds allowed addresses only.
    bool any = false;
    for (uint32_t* a : {&rec->main, &rec->cand[0], &rec->cand[1], &rec->cand[2], &rec->cand[3]}) {
        if (*a == 0) continue;
        if (!allowed(allow, *a)) {
            vx_log(
                "CVxAddrParse: dispatch answer names %s, not an address of this device; "
                "refused",
                vx_ipv4_text(*a).c_str());
            *a = 0;
        } else {
            any = true;
        }
    }
    return any;
}

}  // namespace

void CVxAddrParse::Run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // After a stop request the wait still returns true while tasks remain, so the worker
        // answers the whole queue before it leaves. Stop can therefore last as long as the lookups
        // still queued.
        if (!cv_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        VxAddrRecord rec;
        // Stays 1 for text that is no address, for an id task with dispatch off and for an unknown
        // kind; a failed lookup gives -2.
        int err = 1;
        if (task.kind == kAddrGetName) {
            uint32_t ip = 0;
            if (vx_parse_ipv4(task.addr.c_str(), &ip) && ip != 0) {
                rec.main = rec.cand[0] = ip;
                err = 0;
            }
        } else if (task.kind == kAddrGetDevId && task.dispatch.enable) {
            err = vx_dispatch_lookup(task.dispatch.server, task.dispatch.port, task.addr,
                                     task.value, &rec);
            if (err == 0 && !filter_redirect(task.dispatch.allow, &rec)) err = 1;
        }
        // One task's answer concerns that task alone.
        task.answer(task.kind, err, rec);
        lock.lock();
    }
}

// Returns 0 with `rec` filled, or -2 with `rec` untouched. It blocks the caller through the
// connect and then the answer, each with its own limit.
int vx_dispatch_lookup(const std::string& server, int port, const std::string& dev_id, int protocol,
                       VxAddrRecord* rec, int connect_ms, int answer_ms) {
    vx_log("CVxDMBase::VxDMGetDevAddrInfo Connect lpszDomain:%s iDomainPort:%d", server.c_str(),
           port);
    uint32_t ip = 0;
    VxSock sock;
    if (!vx_parse_ipv4(server.c_str(), &ip) || !sock.ConnectStart(ip, port)) {
        vx_log("CVxDMBase::VxDMGetDevAddrInfo Connect lpszDomain:%s iDomainPort:%d err ",
               server.c_str(), port);
        return -2;
    }
    uint64_t start = vx_tick();
    int c = 0;
    while ((c = sock.PollConnect(50)) == 0 && vx_tick() - start < uint64_t(connect_ms)) {
    }
    if (c <= 0) {
        vx_log("CVxDMBase::VxDMGetDevAddrInfo Connect lpszDomain:%s iDomainPort:%d timeout",
               server.c_str(), port);
        return -2;
    }
    uint8_t req[180] = {};
    base::put_be32(req, 0xF000000Fu);
    base::put_be32(req + 4, 180);
    base::copy_text(reinterpret_cast<char*>(req + 24), 33, dev_id.c_str());
    base::put_be32(req + 92, 0x0F01);
    base::put_be32(req + 112, uint32_t(protocol));
    if (sock.Send(req, sizeof req) < 0) return -2;
    // One deadline covers all messages, so heartbeats cannot prolong the wait.
    uint64_t deadline = vx_tick() + uint64_t(answer_ms);
    base::LogLimit heard;  // the server may send as many messages as it likes meanwhile
    while (vx_tick() < deadline) {
        uint8_t head[20];
        // If the deadline has just passed, the unsigned difference wraps and turns negative as an
        // int, which the check for 0 or less catches.
        int left = int(deadline - vx_tick());
        if (left <= 0 || sock.RecvExact(head, sizeof head, left) < 0) break;
        uint32_t msg = base::be32(head);
        uint32_t total = base::be32(head + 4);
        // The total includes the 20 bytes just read: less would make the subtraction below wrap,
        // and the upper bound limits the allocation.
        if (total < 20 || total > 4096) {
            vx_log("CVxDMBase::OnClientMsg bad length %u", total);
            return -2;
        }
        std::vector<uint8_t> body(total - 20);
        left = int(deadline - vx_tick());
        if (!body.empty() && (left <= 0 || sock.RecvExact(body.data(), body.size(), left) < 0))
            break;
        vx_log_limited(&heard, "CVxDMBase::OnClientMsg recv 0x%08x,%d", msg, int(total));
        if (msg == 0x1000000Fu) {
            vx_log_limited(&heard, "CVxDMBase::OnClientMsg eVxDMMHeart");
            continue;
        }
        if (msg != 0xF000000Fu || total < 104 + 80) return -2;
        // Offsets count from the start of the message, while the body lacks its first 20 bytes, so
        // 104 is body byte 84. The size check above guarantees 80 bytes from here; 40 are read.
        const uint8_t* r = body.data() + (104 - 20);
        *rec = VxAddrRecord();
        rec->main = base::be32(r);
        rec->ports_a[0] = base::be16(r + 4);
        rec->ports_a[1] = base::be16(r + 6);
        rec->ports_a[2] = base::be16(r + 8);
        rec->ports_a[3] = base::be16(r + 10);
        for (int i = 0; i < 4; ++i) rec->ports_b[i] = base::be16(r + 16 + 2 * i);
        // Candidate addresses travel as the device wrote them: network order.
        for (int i = 0; i < 4; ++i) rec->cand[i] = base::be32(r + 24 + 4 * i);
        vx_log("CVxDMBase::OnClientMsg eVxDMMDataTrans");
        vx_log("m_iCmdPort:%d m_iDataPort:%d", rec->ports_a[0], rec->ports_a[1]);
        return 0;
    }
    vx_log("CVxDMBase::VxDMGetDevAddrInfo Connect lpszDomain:%s iDomainPort:%d timeout",
           server.c_str(), port);
    return -2;
}

}  // namespace brisel
