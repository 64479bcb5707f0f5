#define VCX_FILE "vcx_netio"
#define VX_UNIT "vcx_netio"
#include "vcx_netio.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/select.h>
#include <udns.h>

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "net/net_connect.h"
#include "vcx_net_api.h"

namespace {

std::mutex g_dns_lock;  // around every call into udns
std::jthread g_thread;  // g_dns_lock; joinable while the resolver runs
int g_sock = -1;
// Wakes the resolver thread, which sleeps while udns has nothing to time: a lookup
// was submitted (g_submits counts them; g_dns_lock).
std::condition_variable_any g_submitted;
uint64_t g_submits = 0;

struct vcx_dns_query {
    uint16_t port;
    void* asker;
    vcx_dns_answer cb;
};

// Queries udns holds for us (under g_dns_lock); udns drops them unanswered when its
// socket closes.
std::set<vcx_dns_query*> g_pending;

// Answers are decided under g_dns_lock (udns calls on_answer with it held) and delivered
// after it is released: an asker's callback may look up again or stop the resolver.
struct Ready {
    vcx_dns_query* q;
    sockaddr_in sa;
    int err;
};
std::vector<Ready> g_ready;  // g_dns_lock

void answer(vcx_dns_query* q, const sockaddr_in* sa, int err) {
    g_pending.erase(q);
    g_ready.push_back(Ready{q, *sa, err});
}

// g_dns_lock held: the answers decided so far, for deliver() once it is released.
std::vector<Ready> take_ready() { return std::exchange(g_ready, {}); }

// Without g_dns_lock.
void deliver(std::vector<Ready> ready) {
    for (Ready& r : ready) {
        r.q->cb(r.q->asker, &r.sa, r.err);
        delete r.q;
    }
}

// g_dns_lock held. Closes the udns socket and fails what it dropped, so every
// asker still hears exactly once (and lets go of what it holds for the answer).
void close_failing_pending() {
    dns_close(nullptr);
    while (!g_pending.empty()) {
        vcx_dns_query* q = *g_pending.begin();
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(q->port);
        answer(q, &sa, DNS_E_TEMPFAIL);
    }
}

// Called by udns in the resolver thread with g_dns_lock held: decides, delivers nothing.
void on_answer(dns_ctx* ctx, dns_rr_a4* result, void* data) {
    auto* q = static_cast<vcx_dns_query*>(data);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(q->port);
    int err;
    if (!result) {
        int st = dns_status(ctx);
        err = st < 0 ? st : DNS_E_NODATA;
    } else if (result->dnsa4_nrr < 1) {
        err = DNS_E_NODATA;
    } else {
        sa.sin_addr = result->dnsa4_addr[0];
        err = 0;
    }
    free(result);
    answer(q, &sa, err);
}

void resolver_loop(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "vcx_dns");
    while (!stop.stop_requested()) {
        int wait, sock;
        std::vector<Ready> ready;
        {
            std::unique_lock<std::mutex> g(g_dns_lock);
            sock = g_sock;
            // The current time every round: otherwise a silent server never expires a query.
            wait = dns_timeouts(nullptr, -1, time(nullptr));
            ready = take_ready();
            if (wait < 0 && ready.empty()) {
                // Nothing to wait for: asleep until a lookup comes or the resolver stops.
                const uint64_t seen = g_submits;
                g_submitted.wait(g, stop, [seen] { return g_submits != seen; });
                continue;
            }
        }
        deliver(std::move(ready));
        if (wait < 0) continue;
        // Short waits so that a stop is noticed soon and new queries start soon.
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(sock, &rd);
        timeval tv{0, 100 * 1000};
        if (wait == 0) tv.tv_usec = 1000;
        if (select(sock + 1, &rd, nullptr, nullptr, &tv) > 0) {
            {
                std::lock_guard<std::mutex> g(g_dns_lock);
                dns_ioevent(nullptr, time(nullptr));
                ready = take_ready();
            }
            deliver(std::move(ready));
        }
    }
}

}  // namespace

int vcx_dns_start() {
    std::lock_guard<std::mutex> g(g_dns_lock);
    if (g_thread.joinable()) return 0;
    if (dns_init(nullptr, 0) < 0) return -1;
    g_sock = dns_open(nullptr);
    if (g_sock <= 0) {
        g_sock = -1;
        return -1;
    }
    net::mark_close_on_exec(g_sock);  // udns opens it without
    g_thread = std::jthread(resolver_loop);
    return 0;
}

void vcx_dns_stop() {
    std::jthread t;
    {
        std::lock_guard<std::mutex> g(g_dns_lock);
        if (!g_thread.joinable()) return;
        t = std::move(g_thread);
        t.request_stop();
    }
    t.join();
    std::vector<Ready> ready;
    {
        std::lock_guard<std::mutex> g(g_dns_lock);
        close_failing_pending();
        g_sock = -1;
        ready = take_ready();
    }
    deliver(std::move(ready));
}

namespace {
// vcx_dns_use_server under g_dns_lock; the answers it decided go to *ready.
int use_server(const sockaddr_in* server, const char* opts, std::vector<Ready>* ready) {
    std::lock_guard<std::mutex> g(g_dns_lock);
    if (!g_thread.joinable()) return -1;
    close_failing_pending();
    *ready = take_ready();
    if (dns_add_serv(nullptr, nullptr) < 0 ||
        dns_add_serv_s(nullptr, reinterpret_cast<const sockaddr*>(server)) < 0)
        return -1;
    if (opts && dns_set_opts(nullptr, opts) != 0) return -1;
    int s = dns_open(nullptr);
    if (s <= 0) return -1;
    net::mark_close_on_exec(s);
    g_sock = s;
    return 0;
}
}  // namespace

int vcx_dns_use_server(const sockaddr_in* server, const char* opts) {
    std::vector<Ready> ready;
    int r = use_server(server, opts, &ready);
    deliver(std::move(ready));
    return r;
}

int vcx_dns_resolve(const char* host, uint16_t port, void* asker, vcx_dns_answer cb) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, host, &sa.sin_addr) == 1) {
        cb(asker, &sa, 0);
        return 0;
    }
    size_t len = strlen(host);
    if (len == 0 || len > 253) return -1;
    auto* q = new vcx_dns_query{port, asker, cb};
    std::vector<Ready> ready;
    {
        std::lock_guard<std::mutex> g(g_dns_lock);
        if (!g_thread.joinable()) {
            delete q;
            return -1;
        }
        g_pending.insert(q);
        if (!dns_submit_a4(nullptr, host, 0, on_answer, q)) {
            g_pending.erase(q);
            delete q;
            return -1;
        }
        ready = take_ready();  // nothing unless udns answered at once
        ++g_submits;
        g_submitted.notify_all();
    }
    deliver(std::move(ready));
    return 0;
}
