/*
 * Finds devices on the LAN and sends them settings: numbered requests go out on every opened
 * adapter, as raw frames, multicast datagrams or both, and answers are matched back by number and
 * id. Searcher opens the adapters in Start and then runs two threads, one reading answers into
 * Deliver, one resending searches and expiring set-information requests. Both share the request
 * map under mutex_, while the adapter list is read unlocked because it stays fixed while the
 * threads run. The exported functions at the end wrap one Searcher per build and give out tokens
 * for its searches.
 */
#include "sadp/sadp_lib.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/text_cut.h"
#include "net/net_adapters.h"
#include "net/net_connect.h"

namespace sadp {

namespace {
// Counts adapters that opened, not adapters listed: one that fails to open takes no place.
constexpr size_t kMaxNics = 10;
constexpr size_t kRecvSize = 65536;
using Clock = std::chrono::steady_clock;
}  // namespace

}  // namespace sadp

// One adapter in use. Either handle may be missing; a null pcap together with sock -1 means
// closed. In the current build an answer must name this id as its destination.
struct mb_nic {
    std::string name;
    std::string ip;
    uint8_t mac[6] = {};
    char id[sadp::kIdSize] = {};  // this adapter's requester id
    pcap_t* pcap = nullptr;
    int sock = -1;
};

// Held by shared_ptr from the request map, the caller's reference, a waiting SetInfo and a
// delivery under way, so erasing it from the map does not free it under the others.
struct mb_req {
    uint32_t seq = 0;
    uint32_t msg_id = 0;
    sadp::AnswerFn on_answer;   // searches only
    std::vector<uint8_t> body;  // set information
    std::string dst, user, password;
    std::string older_src;           // older build: the id of this search
    sadp::Clock::time_point expiry;  // set information
    bool done = false;               // guarded by Searcher::mutex_
    int error = 0;                   // guarded by Searcher::mutex_
    uint32_t result = 0;             // guarded by Searcher::mutex_
};

namespace sadp {

Searcher::Searcher(Config config) : config_(std::move(config)) {
    if (config_.build == Build::kOlder) {
        port_ = vyr::kPort;
        group_ = vyr::kGroup;
        ether_type_ = kEtherType;
    } else {
        // The alternate group and port need proto 1 and multicast as the only configured mode.
        // With proto 1 and mode 3 (raw and multicast) the EtherType changes but the usual group
        // and port stay.
        bool alt = config_.proto == 1 && config_.mode == kModeMulticast;
        port_ = alt ? kPortAlt : kPort;
        group_ = alt ? kGroupAlt : kGroup;
        ether_type_ = config_.proto == 1 ? kEtherTypeAlt : kEtherType;
    }
    // listen_open may move port_ later; dst_port_ keeps the group's own port, and the two
    // differing is the sign that the move has happened.
    dst_port_ = port_;
}

Searcher::~Searcher() { Stop(); }

// Cuts the line to 511 characters. It calls the sink without testing it, so both callers check
// config_.log first.
void Searcher::LogV(const char* fmt, va_list ap) const {
    char line[512];
    vsnprintf(line, sizeof line, fmt, ap);
    config_.log(line);
}

void Searcher::Log(const char* fmt, ...) const {
    if (!config_.log) return;
    va_list ap;
    va_start(ap, fmt);
    LogV(fmt, ap);
    va_end(ap);
}

void Searcher::LogAnswer(const char* fmt, ...) {
    uint32_t held = 0;
    // The sink is tested first, so without one the limiter counts nothing. Allow also gives the
    // number of lines held back since, which is reported ahead of the line that passes.
    if (!config_.log || !answer_log_.Allow(&held)) return;
    if (held) Log("%u similar lines held back\n", unsigned(held));
    va_list ap;
    va_start(ap, fmt);
    LogV(fmt, ap);
    va_end(ap);
}

int Searcher::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

uint16_t Searcher::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

// Leaves dev untouched when the name is not found. The name is copied into the string because the
// list that owns it is freed before returning.
bool __pcap_dev_name(const char* eth_name, std::string* dev) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (!eth_name || pcap_findalldevs(&all, err) != 0) return false;
    bool found = false;
    // The adapter itself, not one whose name merely contains its name (eth1 is not eth10).
    for (pcap_if_t* d = all; d && !found; d = d->next) {
        if (d->name && strcmp(d->name, eth_name) == 0) {
            found = true;
            if (dev) *dev = d->name;
        }
    }
    pcap_freealldevs(all);
    return found;
}

int __listen_mc(const char* group, uint16_t port, const char* local_ip) {
    in_addr g{}, local{};
    if (port < 1024 || !group || inet_pton(AF_INET, group, &g) != 1 ||
        (ntohl(g.s_addr) >> 28) != 0xE || !local_ip || inet_pton(AF_INET, local_ip, &local) != 1) {
        errno = EINVAL;
        return -1;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    // SO_REUSEADDR has to be set before bind, since the sockets of several adapters bind the same
    // port. IP_MULTICAST_ALL set to 0 keeps a socket bound to every address from hearing groups
    // that only other sockets joined. With loop 0 our own requests are not handed back to this
    // host. The receive buffer asked for is 2 MiB.
    int one = 1, zero = 0, ttl = 10, rcvbuf = 0x200000;
    unsigned char loop = 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    ip_mreq mreq{};
    mreq.imr_multiaddr = g;
    mreq.imr_interface = local;
    // Each adapter's socket hears the group on its own adapter only, so an answer
    // is matched against the id of the adapter it arrived on.
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
        // close may overwrite errno, and listen_open compares it with EADDRINUSE to decide on the
        // next port.
        int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    return s;
}

// Opens what mode_ asks for and succeeds when at least one handle is open. It runs only from
// Start, before the threads exist, which is why it may change port_ and read mode_ without the
// lock.
bool Searcher::listen_open(mb_nic& nic) {
    if (mode_ & kModeRaw) {
        char err[PCAP_ERRBUF_SIZE] = {};
        std::string dev;
        bool listed = __pcap_dev_name(nic.name.c_str(), &dev);
        // Not promiscuous, with whole frames captured. The device list is consulted first so that
        // an unlisted name is logged as such rather than as an open error.
        pcap_t* p = listed ? pcap_open_live(dev.c_str(), 65536, 0, 100, err) : nullptr;
        char filter[32];
        // The EtherType is the two bytes at offset 12, after the two 6-byte MAC addresses, so
        // other protocols are dropped before they reach the receive loop.
        snprintf(filter, sizeof filter, "ether[12:2]=0x%x", ether_type_);
        bpf_program prog{};
        // Non-blocking mode matters to ReceiveLoop, which reads until no frame is left and would
        // otherwise stall there on a quiet adapter.
        if (p && (pcap_compile(p, &prog, filter, 0, PCAP_NETMASK_UNKNOWN) != 0 ||
                  pcap_setfilter(p, &prog) != 0 || pcap_setnonblock(p, 1, err) != 0)) {
            // The text belongs to the handle, so it is copied before pcap_close.
            snprintf(err, sizeof err, "%s", pcap_geterr(p));
            pcap_close(p);
            p = nullptr;
        }
        // prog starts zeroed, so this frees only a program that was compiled, whether or not the
        // later steps worked.
        if (prog.bf_insns) pcap_freecode(&prog);
        if (p) {
            // Only incoming frames are wanted. The result is not checked; __recv_func_pcap also
            // drops frames whose source is our own id.
            pcap_setdirection(p, PCAP_D_IN);
            net::mark_close_on_exec(pcap_get_selectable_fd(p));  // libpcap opens it without
            nic.pcap = p;
        } else {
            Log("raw search unavailable on %s (%s): using multicast only\n", nic.name.c_str(),
                listed ? err : "not a capture device");
        }
    }
    // An adapter without raw access falls back to multicast rather than failing the search.
    if ((mode_ & kModeMulticast) || !nic.pcap) {
        int s = __listen_mc(group_.c_str(), port_, nic.ip.c_str());
        // The ports are equal only until the first move, so there is at most one step: 23888
        // becomes 23889, and if that is busy too the adapter gets no socket. The older build stays
        // on its port.
        if (s < 0 && errno == EADDRINUSE && port_ == dst_port_ &&
            config_.build == Build::kCurrent) {
            // Another program holds the port: this and every later adapter, and the port
            // field of every request, move to the next one.
            Log("port %u busy on %s: using %u\n", unsigned(port_), nic.name.c_str(),
                unsigned(port_ + 1));
            port_ = uint16_t(port_ + 1);
            s = __listen_mc(group_.c_str(), port_, nic.ip.c_str());
        }
        if (s < 0) Log("mc listen failed %s on %s\n", strerror(errno), nic.name.c_str());
        nic.sock = s;
    }
    return nic.pcap || nic.sock >= 0;
}

// Both fields are reset to their closed values, so a second call does nothing.
void Searcher::listen_close(mb_nic& nic) {
    if (nic.pcap) pcap_close(nic.pcap);
    nic.pcap = nullptr;
    if (nic.sock >= 0) close(nic.sock);
    nic.sock = -1;
}

// Adapters are opened without the lock, and running_ is set only once they are ready, so Search
// and SetInfo refuse requests until then.
int Searcher::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return 0;
        mode_ = config_.build == Build::kOlder ? kModeMulticast : config_.mode;
        // The duplicate filter starts empty, but next_seq_ carries on, so a late answer to a
        // request from before a Stop does not match a new one.
        last_seq_ = 0;
        last_src_.clear();
    }
    std::vector<net::Adapter> list;
    // A failed listing is treated like an empty one and ends in kErrNoAdapter.
    if (!net::adapters(list)) list.clear();
    std::mt19937 rng{std::random_device{}()};
    int raw_nics = 0;
    for (const net::Adapter& a : list) {
        if (nics_.size() >= kMaxNics) break;
        if (!a.up || a.ipv4.empty() || a.ipv4 == "0.0.0.0") continue;
        auto nic = std::make_unique<mb_nic>();
        nic->name = a.name;
        nic->ip = a.ipv4;
        memcpy(nic->mac, a.mac.data(), 6);
        // Gives for example #00:1A:2B:3C:4D:5E#42#v1. The random part, 0 to 99, helps tell apart
        // two searchers on one adapter, as each drops answers naming another id.
        snprintf(nic->id, sizeof nic->id, "#%02X:%02X:%02X:%02X:%02X:%02X#%d#v1", a.mac[0],
                 a.mac[1], a.mac[2], a.mac[3], a.mac[4], a.mac[5], int(rng() % 100));
        if (!listen_open(*nic)) continue;
        if (nic->pcap) ++raw_nics;
        nics_.push_back(std::move(nic));
    }
    if (nics_.empty()) {
        Log("opr_nic_each failed: no usable adapter, sadp_mode[%d]\n", mode_);
        return kErrNoAdapter;
    }
    if ((mode_ & kModeRaw) && raw_nics == 0) {
        // Without the raw-socket capability the search still runs, by multicast.
        Log("raw search unavailable on every adapter: falling back to multicast\n");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Mode 3 or 1 becomes 2. The sockets are already open, because listen_open falls back
            // to multicast for each adapter without a capture handle.
            mode_ = (mode_ & ~kModeRaw) | kModeMulticast;
        }
    }
    // The lock is held while the threads are created, so the timer's first pass waits until Start
    // has finished.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    receiver_ = std::jthread([this](std::stop_token stop) { ReceiveLoop(stop); });
    timer_ = std::jthread([this](std::stop_token stop) { TimerLoop(stop); });
    return 0;
}

// The order matters: refuse new requests and release waiters, ask both threads to stop, join them,
// and only then close the adapters they read and send on.
void Searcher::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        running_ = false;
        // Every waiter learns the searcher is gone rather than sleeping on.
        for (auto& [seq, req] : requests_) {
            req->done = true;
            req->error = kErrShutdown;
        }
        // A waiting SetInfo holds its own reference, so it can still read the error after the map
        // is cleared.
        requests_.clear();
    }
    wake_.notify_all();
    // The timer wakes from its wait at once; the receive loop notices when its poll returns,
    // within about 100 ms.
    receiver_.request_stop();
    timer_.request_stop();
    if (receiver_.joinable()) receiver_.join();
    if (timer_.joinable()) timer_.join();
    for (auto& n : nics_) listen_close(*n);
    nics_.clear();
}

// Sends one request on every adapter, from the caller's thread the first time and from the timer
// for repeats. A failure on one adapter is logged or skipped and the others still send, so the
// caller gets no result.
void Searcher::SendAll(const mb_req& req) {
    for (auto& nic : nics_) {
        std::vector<uint8_t> wire;
        if (config_.build == Build::kOlder) {
            vyr::Message m;
            // The older build identifies the search rather than the adapter: the same source id
            // goes out everywhere, and __recv_func_mc compares answers with it.
            base::copy_text(m.src_id, sizeof m.src_id, req.older_src.c_str());
            base::copy_text(m.dst_id, sizeof m.dst_id, vyr::kAllDevices);
            m.msg_id = req.msg_id;
            m.seq = req.seq;
            m.target = kTargetAll;
            m.port = port_;
            // No credentials: a search needs none, and none are compiled in.
            if (vyr::encode(m, wire) != kOk) continue;
        } else {
            Message m;
            base::copy_text(m.src_id, sizeof m.src_id, nic->id);
            base::copy_text(m.dst_id, sizeof m.dst_id, req.dst.c_str());
            m.msg_id = req.msg_id;
            m.seq = req.seq;
            m.target = req.msg_id == kMsgSearch ? kTargetAll : kTargetOne;
            m.direction = kRequest;
            // The message carries the port we listen on, while the datagram goes to dst_port_.
            // After a move the field says 23889 and the datagram still goes to 23888.
            m.port = port_;
            base::copy_text(m.user, sizeof m.user, req.user.c_str());
            base::copy_text(m.password, sizeof m.password, req.password.c_str());
            m.body = req.body;
            // An adapter with both handles sends the request twice, as a frame and as a datagram;
            // the duplicate filter in Deliver drops a second answer that directly follows the
            // first.
            if (nic->pcap) {
                std::vector<uint8_t> frame;
                if (encode_frame(m, nic->mac, ether_type_, frame) == kOk &&
                    pcap_sendpacket(nic->pcap, frame.data(), int(frame.size())) != 0)
                    Log("SEND eth_name:%s, size:%zu, [%s->%s] pcap send err\n", nic->name.c_str(),
                        m.body.size(), m.src_id, m.dst_id);
            }
            if (encode(m, wire) != kOk) continue;
        }
        if (nic->sock < 0) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(dst_port_);
        inet_pton(AF_INET, group_.c_str(), &to.sin_addr);
        if (sendto(nic->sock, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) < 0)
            Log("SEND eth_name:%s, size:%zu, udp sock %d send err %s\n", nic->name.c_str(),
                wire.size(), nic->sock, strerror(errno));
    }
}

uint32_t Searcher::Search(AnswerFn on_answer, std::shared_ptr<mb_req>* out) {
    auto req = std::make_shared<mb_req>();
    req->msg_id = kMsgSearch;
    req->on_answer = std::move(on_answer);
    req->dst = kAllDevices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return 0;
        // The first number given is 2. Zero is kept for "not started" and for delivering_ when no
        // answer is under way.
        req->seq = ++next_seq_;
        if (config_.build == Build::kOlder) {
            char id[vyr::kIdSize];
            // Milliseconds are reduced to at most 15 digits and padded to 16: a tick of 123456789
            // with random part 57 gives vyr#0000000123456789#57.
            long tick = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 Clock::now().time_since_epoch())
                                 .count() %
                             1000000000000000L);
            snprintf(id, sizeof id, "vyr#%016ld#%d", tick, int(std::random_device{}() % 100 + 1));
            req->older_src = id;
        }
        // Registered before sending, since an answer may arrive before SendAll returns and would
        // find no request otherwise.
        requests_[req->seq] = req;
    }
    SendAll(*req);
    if (out) *out = req;
    return req->seq;
}

int Searcher::StopSearch(uint32_t seq) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = requests_.find(seq);
    // The number of a set-information request is refused too; those end only by an answer, their
    // deadline or Stop.
    if (it == requests_.end() || it->second->msg_id != kMsgSearch) return kErrUnknown;
    requests_.erase(it);
    // An answer taken before the erase may still be on its way to the caller's function, which
    // uses what the caller frees once this returns (a LAN search's results).
    delivered_.wait(lock, [&] {
        // The wait releases mutex_, which Deliver needs to clear delivering_. A callback that
        // stops its own search is let through, because it would otherwise wait for itself.
        return delivering_ != seq || delivering_thread_ == std::this_thread::get_id();
    });
    return 0;
}

// The request leaves the map when the addressed device answers, when TimerLoop finds it expired,
// or on Stop. The older build, a null record or id, and an oversized record are refused before
// anything is sent.
int Searcher::SetInfo(const uint8_t* record, size_t size, const char* dst_id, const char* user,
                      const char* password, bool wait) {
    if (config_.build == Build::kOlder || !record || !dst_id || size > kMaxFrameBody)
        return kErrArgument;
    auto req = std::make_shared<mb_req>();
    req->msg_id = kMsgSetInfo;
    req->body.assign(record, record + size);
    req->dst = dst_id;
    req->user = user ? user : "";
    req->password = password ? password : "";
    // The timer looks about once a second, so a 5000 ms limit may be reported up to about a second
    // late.
    req->expiry = Clock::now() + std::chrono::milliseconds(config_.set_info_timeout_ms);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return kErrNotStarted;
        req->seq = ++next_seq_;
        requests_[req->seq] = req;
    }
    SendAll(*req);
    // The request stays registered until its answer or deadline, but the outcome is not reported
    // to this caller.
    if (!wait) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    // wake_ is shared with the timer and other waiters, so each wake-up tests this request's own
    // flag.
    wake_.wait(lock, [&] { return req->done; });
    // The device's own result, so a refusal is not mistaken for success.
    return req->error != 0 ? req->error : int(req->result & 0x7FFFFFFF);
}

void Searcher::__recv_func_pcap(size_t index, const uint8_t* frame, size_t size) {
    const mb_nic& nic = *nics_[index];
    Message m;
    int rc = decode_frame(frame, size, ether_type_, m);
    if (rc != kOk) {
        LogAnswer("cu bad answer on %s: %d\n", nic.name.c_str(), rc);
        return;
    }
    // Our own broadcast, or an answer to another requester.
    if (m.direction != kAnswer || strcmp(m.dst_id, nic.id) != 0 || strcmp(m.src_id, nic.id) == 0)
        return;
    // The body points into m, which lives until this function returns. Deliver runs the callback
    // before returning, so the pointer holds for that long.
    mb_rsp rsp{m.msg_id, m.result, uint32_t(m.body.size()), m.body.data(), {}, true};
    base::copy_text(rsp.src_id, sizeof rsp.src_id, m.src_id);
    Deliver(m.seq, rsp);
}

// The current build matches an answer by the adapter's id, the older one by the id stored with the
// search, which needs a look into the request map.
void Searcher::__recv_func_mc(size_t index, const uint8_t* data, size_t size) {
    const mb_nic& nic = *nics_[index];
    if (config_.build == Build::kOlder) {
        vyr::Message m;
        if (vyr::decode(data, size, m) != kOk) return;
        {
            // The lock ends with this block because Deliver takes the same non-recursive mutex.
            // Deliver looks the request up again, so a search stopped in between is simply not
            // found.
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = requests_.find(m.seq);
            // An answer to another requester's search is not ours, whatever its number.
            if (it == requests_.end() || it->second->older_src != m.dst_id) return;
        }
        mb_rsp rsp{m.msg_id, m.result, uint32_t(m.body.size()), m.body.data(), {}, false};
        base::copy_text(rsp.src_id, sizeof rsp.src_id, m.device_id);
        Deliver(m.seq, rsp);
        return;
    }
    Message m;
    int rc = decode(data, size, m);
    if (rc != kOk) {
        LogAnswer("cu bad answer on %s: %d\n", nic.name.c_str(), rc);
        return;
    }
    if (m.direction != kAnswer || strcmp(m.dst_id, nic.id) != 0) return;
    mb_rsp rsp{m.msg_id, m.result, uint32_t(m.body.size()), m.body.data(), {}, false};
    base::copy_text(rsp.src_id, sizeof rsp.src_id, m.src_id);
    Deliver(m.seq, rsp);
}

// Runs only on the receive thread, so one delivering_ value is enough. All decisions are made
// under the lock; the callback runs after it is released.
void Searcher::Deliver(uint32_t seq, mb_rsp& rsp) {
    std::shared_ptr<mb_req> req;
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = requests_.find(seq);
        if (it == requests_.end()) return;
        // This reference keeps the request and its callback alive if StopSearch erases it during
        // the delivery.
        req = it->second;
        // Only the device addressed may complete a set-information request.
        if (req->msg_id == kMsgSetInfo && req->dst != rsp.src_id) return;
        if (req->msg_id == kMsgSetInfo) {
            requests_.erase(it);
            req->done = true;
            req->result = rsp.result;
        } else if (!(seq == last_seq_ && last_src_ == rsp.src_id)) {
            last_seq_ = seq;
            last_src_ = rsp.src_id;
            deliver = bool(req->on_answer);
            if (deliver) {
                // Set under the same lock as the lookup, so StopSearch either erases the request
                // first or sees this delivery and waits for it.
                delivering_ = seq;
                delivering_thread_ = std::this_thread::get_id();
            }
        }
    }
    if (req->msg_id == kMsgSetInfo) {
        // One condition variable serves every waiter, so all are woken and each checks its own
        // request.
        wake_.notify_all();
    } else if (deliver) {
        req->on_answer(rsp);
        std::lock_guard<std::mutex> lock(mutex_);
        delivering_ = 0;
        delivering_thread_ = {};
        delivered_.notify_all();
    } else {
        // Reached by a repeated answer and also by a search made without a callback.
        LogAnswer("check Invalid src_id %s, req_no %u\n", rsp.src_id, seq);
    }
}

void Searcher::ReceiveLoop(std::stop_token stop) {
    // fds and owner run in parallel: entry k of one describes entry k of the other. They are built
    // once, as the adapters stay fixed while this thread runs.
    std::vector<pollfd> fds;
    std::vector<std::pair<size_t, bool>> owner;  // adapter index, raw
    for (size_t i = 0; i < nics_.size(); ++i) {
        if (nics_[i]->pcap) {
            int fd = pcap_get_selectable_fd(nics_[i]->pcap);
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
                owner.push_back({i, true});
            }
        }
        if (nics_[i]->sock >= 0) {
            fds.push_back({nics_[i]->sock, POLLIN, 0});
            owner.push_back({i, false});
        }
    }
    // Larger than the biggest UDP payload over IPv4, so no datagram is cut.
    std::vector<uint8_t> buf(kRecvSize);
    while (!stop.stop_requested()) {
        // Capture handles may hold frames without their descriptor turning readable.
        if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            size_t i = owner[k].first;
            if (owner[k].second) {
                pcap_pkthdr* hdr;
                const u_char* frame;
                // Drained on every round whatever poll said, at the latest after its 100 ms
                // timeout. The length passed on is what was captured, not what was on the wire.
                while (pcap_next_ex(nics_[i]->pcap, &hdr, &frame) == 1)
                    __recv_func_pcap(i, frame, hdr->caplen);
            } else if (fds[k].revents & POLLIN) {
                // One datagram is read per round; more waiting ones make the next poll return at
                // once. MSG_DONTWAIT keeps a socket with nothing to read from holding up the
                // others.
                ssize_t n = recv(fds[k].fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0) __recv_func_mc(i, buf.data(), size_t(n));
            }
        }
    }
}

void Searcher::TimerLoop(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate is always false, so notifications meant for SetInfo do not shorten the
        // second; only a stop request does.
        wake_.wait_for(lock, stop, std::chrono::milliseconds(1000), [] { return false; });
        if (stop.stop_requested()) break;
        std::vector<std::shared_ptr<mb_req>> repeat;
        bool expired = false;
        auto now = Clock::now();
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second->msg_id == kMsgSearch) {
                repeat.push_back(it->second);
            } else if (it->second->expiry <= now) {
                it->second->done = true;
                it->second->error = kErrTimeout;
                // erase gives the next entry, so the increment below must be skipped.
                it = requests_.erase(it);
                expired = true;
                continue;
            }
            ++it;
        }
        if (expired) wake_.notify_all();
        // Sending happens unlocked so that it does not hold up Deliver or new requests. A search
        // stopped meanwhile may go out once more, and its answers then find no request.
        lock.unlock();
        for (auto& r : repeat) SendAll(*r);
        lock.lock();
    }
}

}  // namespace sadp

// The process-wide interface: one Searcher per build, made by init and dropped by
// uninit. A caller's request handle is a token (a number that never repeats in the
// process, never an address) naming the caller's reference below until it is
// deleted; a handle that is no longer known (deleted, or its searcher gone) is
// refused, never followed, even when a later request lives at the same address.
namespace {

struct Lib {
    std::mutex mutex;
    int mode = sadp::kModeRaw;                 // guarded by mutex; sadp_pcap_load widens it
    int proto = 0;                             // guarded by mutex
    void (*log)(const char*) = nullptr;        // guarded by mutex
    std::shared_ptr<sadp::Searcher> searcher;  // guarded by mutex
    // The weak reference lets a searcher go away while tokens to it exist; lib_req_del then has
    // nothing to stop.
    struct Caller {
        uint32_t seq;
        std::weak_ptr<sadp::Searcher> searcher;
        std::shared_ptr<mb_req> req;
    };
    std::map<uintptr_t, Caller> callers;  // by token; guarded by mutex
};
// Starts at 1 so that a null handle does not match a token.
std::atomic<uintptr_t> g_next_token{1};
Lib g_lib;  // the current build
Lib g_vyr;  // the older build

// The returned reference keeps the searcher alive for the caller even if another thread runs
// uninit meanwhile.
std::shared_ptr<sadp::Searcher> searcher_of(Lib& lib) {
    std::lock_guard<std::mutex> lock(lib.mutex);
    return lib.searcher;
}

// Mode, proto and log are copied into the searcher here, so later changes take effect only after
// an uninit and a new init. A second init changes nothing and gives 0.
int lib_init(Lib& lib, sadp::Build build) {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.searcher) return 0;
    sadp::Config c;
    c.build = build;
    c.mode = build == sadp::Build::kOlder ? sadp::kModeMulticast : lib.mode;
    c.proto = build == sadp::Build::kOlder ? 0 : lib.proto;
    if (auto* log = lib.log) c.log = [log](const char* line) { log(line); };
    auto s = std::make_shared<sadp::Searcher>(c);
    int rc = s->Start();
    if (rc != 0) return rc;
    // Stored only after a successful Start, so a failed init leaves the state as it was and may be
    // tried again.
    lib.searcher = std::move(s);
    return 0;
}

int lib_uninit(Lib& lib) {
    std::shared_ptr<sadp::Searcher> s;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        // Taken out under the lock, so exactly one caller stops it and a later init can make a new
        // one. Every token of this build is dropped with it.
        s = std::move(lib.searcher);
        lib.callers.clear();
    }
    // Outside the lock: stopping wakes set-information waiters and joins the threads.
    if (s) s->Stop();
    return 0;
}

mb_req* lib_search(Lib& lib, const mb_cb* cb) {
    auto s = searcher_of(lib);
    if (!s) return nullptr;
    sadp::AnswerFn fn;
    if (cb && cb->cb) {
        // The record is copied, so the caller's may go away. All answers of the search get the
        // address of the same user field, and a value the callback writes there is seen by the
        // next call.
        auto rec = std::make_shared<mb_cb>(*cb);
        fn = [rec](const mb_rsp& rsp) { rec->cb(&rec->user, &rsp); };
    }
    std::shared_ptr<mb_req> req;
    // The search is sent before the token exists, so the callback may run before the caller has
    // its handle.
    uint32_t seq = s->Search(std::move(fn), &req);
    if (seq == 0 || !req) return nullptr;
    uintptr_t token = g_next_token++;
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.callers[token] = {seq, s, req};
    return reinterpret_cast<mb_req*>(token);
}

// The exports keep the interface's own results: -1 for a request that is not
// open (the searcher's kErrUnknown stays inside the library).
int lib_req_del(Lib& lib, mb_req* req) {
    Lib::Caller c;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        auto it = lib.callers.find(reinterpret_cast<uintptr_t>(req));
        if (!req || it == lib.callers.end()) return -1;
        // Moved out so that StopSearch runs without lib.mutex: it may wait for a callback that
        // itself calls into this interface.
        c = std::move(it->second);
        lib.callers.erase(it);
    }
    if (auto s = c.searcher.lock()) s->StopSearch(c.seq);
    return 0;
}

}  // namespace

// Affects the next init; a searcher already running keeps its mode.
int sadp_pcap_load(void) {
    std::lock_guard<std::mutex> lock(g_lib.mutex);
    // libpcap is linked at build time: raw frames are always possible to try; an
    // adapter without raw access falls back to multicast when the search starts.
    g_lib.mode = sadp::kModeRaw | sadp::kModeMulticast;
    return 0;
}

int sadp_get_mode(void) {
    std::lock_guard<std::mutex> lock(g_lib.mutex);
    // A running searcher reports what it really uses, for example 2 after raw access failed
    // although 3 was asked for.
    if (g_lib.searcher) return g_lib.searcher->mode();
    return g_lib.mode;
}

int sadp_set_proto(int proto) {
    if (proto != 0 && proto != 1) return -22;
    std::lock_guard<std::mutex> lock(g_lib.mutex);
    g_lib.proto = proto;
    return 0;
}

int sadp_get_proto(void) {
    std::lock_guard<std::mutex> lock(g_lib.mutex);
    return g_lib.proto;
}

// Follows the stored selector, which may differ from what a running searcher took at its init.
uint16_t sadp_ether_type(void) {
    return sadp_get_proto() == 1 ? sadp::kEtherTypeAlt : sadp::kEtherType;
}

void sadp_set_log(void (*log)(const char* line)) {
    for (Lib* lib : {&g_lib, &g_vyr}) {
        std::lock_guard<std::mutex> lock(lib->mutex);
        lib->log = log;
    }
}

int sadp_cu_init_v2(void) { return lib_init(g_lib, sadp::Build::kCurrent); }
int sadp_cu_uninit_v2(void) { return lib_uninit(g_lib); }
mb_req* sadp_cu_search_v2(const mb_cb* cb) { return lib_search(g_lib, cb); }
int sadp_cu_req_del_v2(mb_req* req) { return lib_req_del(g_lib, req); }

int sadp_cu_set_info_v2(const void* body, const char* dst_id, const char* user,
                        const char* password, const mb_cb*, int wait) {
    auto s = searcher_of(g_lib);
    if (!s) return -1;
    // The length is fixed, so body must hold kSetInfoSize bytes. The reference in s lets a waiting
    // call return kErrShutdown if uninit runs on another thread.
    return s->SetInfo(static_cast<const uint8_t*>(body), sadp::kSetInfoSize, dst_id, user, password,
                      wait != 0);
}

// The older build shares the functions above but keeps its own state, so either build can be
// started or stopped without touching the other.
int sadp_vyr_cu_init(void) { return lib_init(g_vyr, sadp::Build::kOlder); }
int sadp_vyr_cu_uninit(void) { return lib_uninit(g_vyr); }
mb_req* sadp_vyr_cu_search(const mb_cb* cb) { return lib_search(g_vyr, cb); }
int sadp_vyr_cu_req_del(mb_req* req) { return lib_req_del(g_vyr, req); }
