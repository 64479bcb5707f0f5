/*
 * Plays a platform of two loopback servers: a query server that registers accounts and tells known
 * users where to log in, and a log-in server that opens sessions and answers keep-alives and
 * device requests. Each server has an accept thread, which hands every connection to a worker
 * running serve(). There packets are cut, decoded and checked for replays, then handle() picks the
 * answer. lock_ covers connections, users, parameters and counters, and stays held while an answer
 * is sent. stop() must end the accept threads first, then wake the workers and wait for them.
 */
#include "platform_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>

#include "bodies/pt_control_platform_params.h"
#include "bodies/pt_platform_accounts.h"
#include "bodies/pt_platform_session.h"
#include "devsim_framing.h"
#include "pt_registry.h"
#include "vcx_msg.h"
#include "vcx_proto.h"
#include "vx_io.h"

namespace devsim {

namespace {

constexpr int32_t kGetLoginServer = 200, kUserLogin = 201, kUserLogout = 202, kUserKeepAlive = 203;
constexpr int32_t kCheckExist = 221, kGetVerCode = 222, kRegisterUser = 225;
// Sequence numbers a connection remembers to refuse a replay.
constexpr size_t kSeqMemory = 4096;

// Echoes what ties the answer to its request: message, channel and device. The caller must pass
// the result to send_message or free it.
xml_msg* answer_to(const xml_msg* req, const std::string& session) {
    xml_msg* rsp = pt_xml_msg_new(req->param_id, req->gset, 1);
    rsp->channel = req->channel;
    pt_copy_text(rsp->session, sizeof rsp->session, session.c_str());
    memcpy(rsp->dev, req->dev, sizeof rsp->dev);
    return rsp;
}

template <class T>
void set_body(xml_msg* m, const T& body) {
    pt_xml_msg_set_payload_copy(m, &body, sizeof body);
}

}  // namespace

// The sequence numbers one connection used (bounded), for refusing replays.
struct SeqMemory {
    // The set finds a repeat, the queue knows the oldest: taking the 4097th distinct number
    // forgets the first, which would then be accepted again.
    std::set<uint32_t> seen;
    std::deque<uint32_t> order;
    // False when seq was used before.
    bool take(uint32_t seq) {
        if (!seen.insert(seq).second) return false;
        order.push_back(seq);
        if (order.size() > kSeqMemory) {
            seen.erase(order.front());
            order.pop_front();
        }
        return true;
    }
};

Platform::Platform(PlatformConfig config) : config_(std::move(config)) { pt_register_handlers(); }

Platform::~Platform() { stop(); }

// Port 0 reserves a free port through held, while any other number is used as given. close_server
// leaves both held and s.port in place, so a closed server can come back on the number clients
// already know.
bool Platform::listen_on(Server& s, uint16_t port) {
    if (port == 0) {
        s.held.emplace(base::testing::ClosedPort::Share::with_server);
        port = s.held->port();
        if (port == 0) return false;
    }
    s.listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.listen_fd < 0) return false;
    int one = 1;
    setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t n = sizeof a;
    if (bind(s.listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(s.listen_fd, SOMAXCONN) != 0 ||
        getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        close(s.listen_fd);
        s.listen_fd = -1;
        return false;
    }
    s.port = ntohs(a.sin_port);
    s.accept = std::jthread([this, &s](std::stop_token stop) { accept_loop(stop, &s); });
    return true;
}

// Joins before closing, so the loop never polls a descriptor number already reused elsewhere; the
// join can take the 100 ms of one poll. Connections accepted earlier go on.
void Platform::close_server(Server& s) {
    if (!s.accept.joinable()) return;
    s.accept.request_stop();
    s.accept.join();
    close(s.listen_fd);
    s.listen_fd = -1;
}

bool Platform::start() {
    // A stop_source stays stopped once asked, so a restart needs a new one or its workers would
    // leave at once.
    stopping_ = std::stop_source();
    query_.query = true;
    if (listen_on(query_, 0) && listen_on(login_, 0)) return true;
    stop();
    return false;
}

// The order matters: with the accept threads gone no new worker can start. A worker not yet in
// conns_ misses the shutdown but sees the stop token. The wait is outside the lock, which each
// worker needs in order to leave.
void Platform::stop() {
    close_server(query_);
    close_server(login_);
    stopping_.request_stop();
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& kv : conns_) shutdown(kv.first, SHUT_RDWR);
    }
    workers_.wait();
}

void Platform::accept_loop(std::stop_token stop, Server* s) {
    while (!stop.stop_requested()) {
        pollfd p{s->listen_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const bool query = s->query;
        workers_.run([this, fd, query] { serve(stopping_.get_token(), fd, query); });
    }
}

// c lives on this stack and conns_ only points to it, so the entry must be gone before the
// function returns.
void Platform::serve(std::stop_token stop, int fd, bool query) {
    Conn c{fd, query, false, {}};
    SeqMemory seqs;
    {
        std::lock_guard<std::mutex> g(lock_);
        conns_[fd] = &c;
    }
    std::string in;
    std::vector<char> buf(VX_IO_RBUF_SIZE);
    bool open = true;
    while (open && !stop.stop_requested()) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        in.append(buf.data(), size_t(n));
        // One read can bring several packets or part of one. A positive total is a whole packet to
        // take off the front; 0 leaves the rest for the next read.
        for (;;) {
            int total = vcx_proto_check(in.data(), in.data() + in.size());
            if (total < 0) open = false;  // not our framing, or a packet that cannot fit
            if (total <= 0) break;
            vx_packet pk{};
            vcx_proto_parse(in.data(), in.data() + total, &pk);
            auto* msg = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
            in.erase(0, size_t(total));
            // A body that does not decode, or an answer where requests are due, ends it.
            bool ok = msg && msg->xml && !msg->xml->is_rsp;
            // Checked per connection: a number seen before here ends the connection, while a new
            // connection starts with an empty memory.
            if (ok && !seqs.take(msg->seq)) {
                std::lock_guard<std::mutex> g(lock_);
                counters_.replays++;
                ok = false;
            }
            if (ok) {
                // Held through handle() and its send, so push() cannot mix its bytes into an
                // answer. The answer functions therefore must not lock again: std::mutex is not
                // recursive.
                std::lock_guard<std::mutex> g(lock_);
                ok = handle(c, msg->seq, msg->xml);
            }
            vcx_msg_free(msg);
            if (!ok) {
                open = false;
                break;
            }
        }
    }
    // Removed and closed under one lock: after close the system may give the same number to a new
    // connection, whose entry a later erase would remove.
    std::lock_guard<std::mutex> g(lock_);
    conns_.erase(fd);
    close(fd);
}

// Returns whether the connection stays open; a failed send ends it too. In silent mode the request
// is consumed and the connection stays, just unanswered.
bool Platform::handle(Conn& c, uint32_t seq, const xml_msg* req) {
    if (silent_) return true;
    if (c.query) return answer_query(c, seq, req);
    // Comes before the logged_in test, so a second log-in also reaches answer_login, which refuses
    // it.
    if (req->param_id == kUserLogin && req->gset == PT_POST) return answer_login(c, seq, req);
    if (!c.logged_in) return true;  // nothing but a log-in before the log-in
    xml_msg* rsp = answer_to(req, c.session);
    bool stay = true;
    if (text_of(req->session, sizeof req->session) != c.session) {
        rsp->err = kErrSession;
    } else if (req->dev[0]) {
        pt_xml_msg_free(rsp);
        return answer_device(c, seq, req);
    } else if (req->param_id == kUserKeepAlive && req->gset == PT_POST) {
        pt_param_systemtime t{};
        t.UTCTime = int32_t(time(nullptr));
        pt_copy_text(t.TimeZone, sizeof t.TimeZone, "UTC");
        set_body(rsp, t);
        counters_.keepalives++;
    } else if (req->param_id == kUserLogout && req->gset == PT_POST) {
        stay = false;
    } else {
        rsp->err = kErrNoSuch;
    }
    // Sends first, so a log-out is still answered before stay closes the connection.
    return send_message(c.fd, seq, rsp) && stay;
}

bool Platform::answer_query(Conn& c, uint32_t seq, const xml_msg* req) {
    xml_msg* rsp = answer_to(req, "");
    // Recorded before any check, so refused and unknown requests are listed too.
    query_requests_.push_back({req->param_id, req->payload ? req->payload_size : 0});
    const bool account = req->param_id == kCheckExist || req->param_id == kGetVerCode ||
                         req->param_id == kRegisterUser;
    if (account && req->gset == PT_POST) {
        rsp->err = answer_account(req, rsp);
        return send_message(c.fd, seq, rsp);
    }
    if (req->param_id != kGetLoginServer || req->gset != PT_POST) {
        rsp->err = kErrNoSuch;  // the query server serves nothing else
        return send_message(c.fd, seq, rsp);
    }
    auto in = record_of<pt_msg_getloginserver_req>(req);
    std::string user = text_of(in.User, sizeof in.User);
    bool known = std::any_of(config_.users.begin(), config_.users.end(),
                             [&](const auto& u) { return u.first == user; });
    if (query_error_) {
        rsp->err = query_error_;
    } else if (!known) {
        rsp->err = kErrRefused;
    } else {
        pt_msg_getloginserver_rsp out{};
        pt_copy_text(out.Host, sizeof out.Host,
                     redirect_host_.empty() ? "127.0.0.1" : redirect_host_.c_str());
        out.Port = redirect_host_.empty() ? int32_t(login_.port) : redirect_port_;
        set_body(rsp, out);
        counters_.queries++;
    }
    return send_message(c.fd, seq, rsp);
}

int32_t Platform::answer_account(const xml_msg* req, xml_msg* rsp) {
    auto taken = [this](const std::string& name) {
        return std::any_of(config_.users.begin(), config_.users.end(),
                           [&](const auto& u) { return u.first == name; });
    };
    if (req->param_id == kCheckExist) {
        auto in = record_of<pt_msg_checkexist_req>(req);
        std::string name = text_of(in.Name, sizeof in.Name);
        if (in.Type != 0 || name.empty()) return kErrBadBody;  // type 0: a user name
        pt_msg_checkexist_rsp out{};
        out.Exist = taken(name) ? 1 : 0;
        set_body(rsp, out);
        return 0;
    }
    if (req->param_id == kGetVerCode) {
        auto in = record_of<pt_msg_getvercode>(req);
        std::string phone = text_of(in.Phone, sizeof in.Phone);
        if (phone.empty()) return kErrBadBody;
        vercodes_[phone] = next_code_;
        // Keeps each following code within 100000 to 999999: after 100000 comes 791900013 % 900000
        // + 100000 = 900013. The product can pass the 32-bit range, hence int64_t.
        next_code_ = int32_t(100000 + (int64_t(next_code_) * 7919 + 13) % 900000);
        return 0;
    }
    auto in = record_of<pt_msg_registeruser>(req);
    std::string name = text_of(in.Name, sizeof in.Name);
    std::string phone = text_of(in.Phone, sizeof in.Phone);
    if (name.empty() || phone.empty()) return kErrBadBody;
    // The code is checked before the name, and a taken name returns before the erase, so the
    // caller can retry with another name and the same code.
    auto code = vercodes_.find(phone);
    if (code == vercodes_.end() || code->second != in.VerCode) return kErrVerCode;
    if (taken(name)) return kErrExists;
    vercodes_.erase(code);  // a code serves one registration
    config_.users.emplace_back(name, text_of(in.Password, sizeof in.Password));
    counters_.registrations++;
    return 0;
}

// A refusal leaves the connection open, so the client may try again on it. Once logged in, even
// the right password is refused and the session stays.
bool Platform::answer_login(Conn& c, uint32_t seq, const xml_msg* req) {
    xml_msg* rsp = answer_to(req, c.session);
    auto in = record_of<pt_msg_userlogin_req>(req);
    std::string name = text_of(in.Name, sizeof in.Name);
    std::string pass = text_of(in.Password, sizeof in.Password);
    login_words_ = {in.Type, in.Version};
    bool ok = std::any_of(config_.users.begin(), config_.users.end(),
                          [&](const auto& u) { return u.first == name && u.second == pass; });
    if (c.logged_in) {
        rsp->err = kErrLoggedIn;
        counters_.logins_refused++;
    } else if (!ok) {
        rsp->err = kErrRefused;
        counters_.logins_refused++;
    } else {
        c.logged_in = true;
        c.session = "P" + std::to_string(++sessions_);
        pt_copy_text(rsp->session, sizeof rsp->session, c.session.c_str());
        pt_msg_userlogin_rsp out{};
        pt_copy_text(out.NickName, sizeof out.NickName, name.c_str());
        out.Permissions = -1;
        out.KeepAlive = config_.keepalive;
        set_body(rsp, out);
        counters_.logins_ok++;
    }
    return send_message(c.fd, seq, rsp);
}

// A simple store by device and message: SET keeps the body's bytes, GET returns them, and other
// kinds get an answer without a body.
bool Platform::answer_device(Conn& c, uint32_t seq, const xml_msg* req) {
    xml_msg* rsp = answer_to(req, c.session);
    std::string dev = text_of(req->dev, sizeof req->dev);
    if (std::find(config_.devices.begin(), config_.devices.end(), dev) == config_.devices.end()) {
        rsp->err = kErrNoDevice;
        return send_message(c.fd, seq, rsp);
    }
    counters_.device_requests++;
    auto key = std::make_pair(dev, req->param_id);
    if (req->gset == PT_SET) {
        const char* p = static_cast<const char*>(req->payload);
        // A SET without a body stores an empty record, so a later GET finds it and answers without
        // a body instead of with zeros.
        params_[key].assign(p, p + (p ? req->payload_size : 0));
    } else if (req->gset == PT_GET) {
        auto it = params_.find(key);
        std::vector<char> rec = it != params_.end()
                                    ? it->second
                                    : std::vector<char>(answer_size(req->param_id, PT_GET), 0);
        if (!rec.empty()) pt_xml_msg_set_payload_copy(rsp, rec.data(), uint32_t(rec.size()));
    }
    return send_message(c.fd, seq, rsp);
}

// Host and port change together, so no query gets the new host with the old port. An empty host
// returns clients to this platform's own log-in server.
void Platform::set_redirect(std::string host, int32_t port) {
    std::lock_guard<std::mutex> g(lock_);
    redirect_host_ = std::move(host);
    redirect_port_ = port;
}

void Platform::set_silent(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    silent_ = on;
}

void Platform::set_query_error(int32_t err) {
    std::lock_guard<std::mutex> g(lock_);
    query_error_ = err;
}

// Only shuts the sockets down; each worker then removes its own entry, so login_connections() may
// count them a little longer.
void Platform::drop_logins() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : conns_)
        if (!kv.second->query) shutdown(kv.first, SHUT_RDWR);
}

// The listener closes before the drop, so clients cannot reconnect in between. Coming back uses
// the old port, and the joinable test makes a repeated call do nothing.
void Platform::set_login_down(bool down) {
    if (down) {
        close_server(login_);
        drop_logins();
    } else if (!login_.accept.joinable()) {
        listen_on(login_, login_.port);
    }
}

void Platform::set_device_param(const std::string& dev, int32_t param_id,
                                std::vector<char> record) {
    std::lock_guard<std::mutex> g(lock_);
    params_[{dev, param_id}] = std::move(record);
}

std::vector<char> Platform::device_param(const std::string& dev, int32_t param_id) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = params_.find({dev, param_id});
    return it != params_.end() ? it->second : std::vector<char>();
}

// Sends to each logged-in connection under its own session, with sequence number 0, and counts the
// sends that worked. send_message frees every m, so each connection needs a message of its own.
int Platform::push(int32_t msg_id, const std::string& dev, const void* body, uint32_t size) {
    std::lock_guard<std::mutex> g(lock_);
    int sent = 0;
    for (auto& kv : conns_) {
        const Conn& c = *kv.second;
        if (c.query || !c.logged_in) continue;
        xml_msg* m = pt_xml_msg_new(msg_id, PT_POST, 0);
        pt_copy_text(m->session, sizeof m->session, c.session.c_str());
        pt_copy_text(m->dev, sizeof m->dev, dev.c_str());
        if (body && size) pt_xml_msg_set_payload_copy(m, body, size);
        sent += send_message(c.fd, 0, m);
    }
    return sent;
}

int Platform::login_connections() {
    std::lock_guard<std::mutex> g(lock_);
    return int(std::count_if(conns_.begin(), conns_.end(),
                             [](const auto& kv) { return !kv.second->query; }));
}

int Platform::query_connections() {
    std::lock_guard<std::mutex> g(lock_);
    return int(std::count_if(conns_.begin(), conns_.end(),
                             [](const auto& kv) { return kv.second->query; }));
}

// Gives 0 when no code is waiting, which includes one already spent on a registration.
int32_t Platform::vercode(const std::string& phone) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = vercodes_.find(phone);
    return it != vercodes_.end() ? it->second : 0;
}

std::vector<Platform::QueryRequest> Platform::query_requests() {
    std::lock_guard<std::mutex> g(lock_);
    return query_requests_;
}

Platform::Counters Platform::counters() {
    std::lock_guard<std::mutex> g(lock_);
    return counters_;
}

std::pair<int32_t, int32_t> Platform::last_login_words() {
    std::lock_guard<std::mutex> g(lock_);
    return login_words_;
}

}  // namespace devsim
