#include "devsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pt_dev_login.h"
#include "pt_registry.h"
#include "vcx_msg.h"
#include "vcx_proto.h"
#include "vx_io.h"

namespace devsim {

namespace {

// Blocking send of a whole buffer on a non-blocking socket.
bool send_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r > 0) {
            p += r;
            n -= size_t(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

uint32_t rsp_size(int32_t id, int32_t gset) {
    const pt_handler* h = pt_handler_find_by_id(id, gset);
    return h && h->rsp ? h->rsp->size : 0;
}

}  // namespace

Device::Device(Config config) : config_(std::move(config)) { pt_register_handlers(); }

Device::~Device() { stop(); }

uint16_t Device::start(uint16_t port) {
    if (thread_.joinable()) return port_;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return 0;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(listen_fd_, 256) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return 0;
    }
    port_ = ntohs(sa.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    return port_;
}

void Device::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake();
    thread_.join();
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : conns_) close(kv.first);
    conns_.clear();
    close(listen_fd_);
    close(wake_[0]);
    close(wake_[1]);
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

uint16_t Device::restart() {
    uint16_t p = port_;
    stop();
    return start(p);
}

void Device::wake() {
    char b = 1;
    if (write(wake_[1], &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
}

void Device::close_fd(int fd) {
    close(fd);
    conns_.erase(fd);
}

void Device::drop() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& kv : conns_) close(kv.first);
    conns_.clear();
    wake();
}

void Device::set_silent(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    silent_ = on;
}

void Device::set_error(int32_t id, int32_t err) {
    std::lock_guard<std::mutex> g(lock_);
    errors_[id] = err;
}

void Device::set_param(int32_t id, int32_t channel, std::vector<char> record) {
    std::lock_guard<std::mutex> g(lock_);
    params_[{id, channel}] = std::move(record);
}

std::vector<char> Device::param(int32_t id, int32_t channel) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = params_.find({id, channel});
    if (it != params_.end()) return it->second;
    return std::vector<char>(rsp_size(id, PT_GET), 0);
}

void Device::set_crossed(int32_t req_id, int32_t msg_id, int32_t kind) {
    std::lock_guard<std::mutex> g(lock_);
    crossed_[req_id] = {msg_id, kind};
}

void Device::set_answer_text(int32_t req_id, std::string text) {
    std::lock_guard<std::mutex> g(lock_);
    texts_[req_id] = std::move(text);
}

std::vector<Device::KeepAlive> Device::keepalives() {
    std::lock_guard<std::mutex> g(lock_);
    return keepalives_;
}

Counters Device::counters() {
    std::lock_guard<std::mutex> g(lock_);
    return counters_;
}

int Device::connections() {
    std::lock_guard<std::mutex> g(lock_);
    return int(conns_.size());
}

int Device::push(int32_t msg_id, const void* body, uint32_t size, bool to_all) {
    return broadcast(msg_id, 0, 0, body, size, !to_all);
}

int Device::push_text(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    int sent = 0;
    for (auto& kv : conns_)
        if (kv.second.logged_in) sent += send_text(kv.first, 0, text);
    return sent;
}

int Device::answer(int32_t msg_id, uint32_t seq) {
    return broadcast(msg_id, 1, seq, nullptr, 0, false);
}

int Device::broadcast(int32_t msg_id, int32_t is_rsp, uint32_t seq, const void* body, uint32_t size,
                      bool logged_in_only) {
    std::lock_guard<std::mutex> g(lock_);
    int sent = 0;
    for (auto& kv : conns_) {
        if (logged_in_only && !kv.second.logged_in) continue;
        xml_msg* m = pt_xml_msg_new(msg_id, PT_POST, is_rsp);
        pt_copy_text(m->session, sizeof m->session, kv.second.session.c_str());
        m->channel = 0;
        if (body && size) pt_xml_msg_set_payload_copy(m, body, size);
        sent += send_msg(kv.first, seq, m);
    }
    return sent;
}

bool Device::send_msg(int fd, uint32_t seq, xml_msg* msg) {
    std::vector<char> buf(VX_IO_RBUF_SIZE);
    vcx_msg rec{seq, msg, nullptr, nullptr, 0};
    int body = vcx_proto_encode(&rec, buf.data() + VCX_HEAD_SIZE, int(buf.size()) - VCX_HEAD_SIZE);
    bool ok = body > 0 && vcx_proto_build_head(&rec, body, buf.data(), VCX_HEAD_SIZE) > 0 &&
              send_all(fd, buf.data(), size_t(VCX_HEAD_SIZE + body));
    pt_xml_msg_free(msg);
    return ok;
}

bool Device::send_text(int fd, uint32_t seq, const std::string& text) {
    std::vector<char> buf(VCX_HEAD_SIZE + ((text.size() + 4) & ~size_t(3)), 0);
    vcx_msg rec{seq, nullptr, nullptr, nullptr, 0};
    vcx_proto_build_head(&rec, int(buf.size() - VCX_HEAD_SIZE), buf.data(), VCX_HEAD_SIZE);
    memcpy(buf.data() + VCX_HEAD_SIZE, text.data(), text.size());
    return send_all(fd, buf.data(), buf.size());
}

void Device::handle(int fd, Conn& c, uint32_t seq, xml_msg* req) {
    // Configured answers too keep to the rule: nothing but a log-in before the log-in.
    bool may_answer = c.logged_in || req->param_id == 1000;
    auto text = may_answer ? texts_.find(req->param_id) : texts_.end();
    if (text != texts_.end()) {
        if (!send_text(fd, seq, text->second)) close_fd(fd);
        return;
    }
    auto crossed = may_answer ? crossed_.find(req->param_id) : crossed_.end();
    if (crossed != crossed_.end()) {
        auto [id, kind] = crossed->second;
        xml_msg* rsp = pt_xml_msg_new(id, kind, 1);
        rsp->channel = req->channel;
        memcpy(rsp->session, req->session, sizeof rsp->session);
        std::vector<char> rec = params_.count({id, req->channel})
                                    ? params_[{id, req->channel}]
                                    : std::vector<char>(rsp_size(id, kind), 0);
        if (!rec.empty()) pt_xml_msg_set_payload_copy(rsp, rec.data(), uint32_t(rec.size()));
        if (!send_msg(fd, seq, rsp)) close_fd(fd);
        return;
    }
    xml_msg* rsp = pt_xml_msg_new(req->param_id, req->gset, 1);
    rsp->channel = req->channel;
    memcpy(rsp->session, req->session, sizeof rsp->session);
    auto err = errors_.find(req->param_id);
    if (req->param_id == 1000 && req->gset == PT_POST) {
        _NET_DEV_MSG_LOGIN_REQ in{};
        if (req->payload) memcpy(&in, req->payload, std::min<size_t>(sizeof in, req->payload_size));
        std::string name(in.UserName, strnlen(in.UserName, sizeof in.UserName));
        std::string pass(in.PassWord, strnlen(in.PassWord, sizeof in.PassWord));
        bool ok = false;
        for (auto& u : config_.users)
            ok = ok || (u.first == name && u.second.substr(0, sizeof in.PassWord - 1) ==
                                               pass);  // the text field carries 15 bytes
        if (ok && err == errors_.end()) {
            c.logged_in = true;
            c.session = "S" + std::to_string(++sessions_);
            pt_copy_text(rsp->session, sizeof rsp->session, c.session.c_str());
            _NET_DEV_MSG_LOGIN_RSP out{};
            memcpy(out.UserName, in.UserName, sizeof out.UserName);
            out.LocalRight = out.RemoteRight = -1;
            pt_xml_msg_set_payload_copy(rsp, &out, sizeof out);
            counters_.logins_ok++;
        } else {
            rsp->err = err != errors_.end() ? err->second : -9;
            counters_.logins_refused++;
        }
    } else if (!c.logged_in) {
        pt_xml_msg_free(rsp);
        return;  // nothing but a log-in before the log-in
    } else if (req->param_id == 1014 && req->gset == PT_POST) {
        _NET_DEV_MSG_KEEPALIVE_RSP t{};
        time_t now = time(nullptr);
        tm u{};
        gmtime_r(&now, &u);
        t.Year = uint16_t(u.tm_year + 1900);
        t.Month = uint8_t(u.tm_mon + 1);
        t.Date = uint8_t(u.tm_mday);
        t.Hour = uint8_t(u.tm_hour);
        t.Minute = uint8_t(u.tm_min);
        t.Second = uint8_t(u.tm_sec);
        t.Day = uint8_t(u.tm_wday);
        pt_xml_msg_set_payload_copy(rsp, &t, sizeof t);
        counters_.keepalives++;
    } else {
        counters_.requests++;
        if (err != errors_.end()) {
            rsp->err = err->second;
        } else if (req->gset == PT_GET) {
            auto it = params_.find({req->param_id, req->channel});
            std::vector<char> rec = it != params_.end()
                                        ? it->second
                                        : std::vector<char>(rsp_size(req->param_id, PT_GET), 0);
            if (!rec.empty()) pt_xml_msg_set_payload_copy(rsp, rec.data(), uint32_t(rec.size()));
        } else if (req->gset == PT_SET && req->payload && req->payload_size) {
            const char* p = static_cast<const char*>(req->payload);
            params_[{req->param_id, req->channel}].assign(p, p + req->payload_size);
        } else if (req->gset == PT_POST) {
            // A command answered with a record the test stored for it.
            auto it = params_.find({req->param_id, req->channel});
            if (it != params_.end() && !it->second.empty())
                pt_xml_msg_set_payload_copy(rsp, it->second.data(), uint32_t(it->second.size()));
        }
    }
    if (!send_msg(fd, seq, rsp)) close_fd(fd);
}

void Device::on_readable(int fd) {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close_fd(fd);
        return;
    }
    if (n < 0) return;
    auto it = conns_.find(fd);
    if (it == conns_.end()) return;
    it->second.in.append(buf, size_t(n));
    for (;;) {
        auto found = conns_.find(fd);  // handle() may close it
        if (found == conns_.end()) return;
        Conn& c = found->second;
        const char* b = c.in.data();
        int total = vcx_proto_check(b, b + c.in.size());
        if (total < 0) {
            close_fd(fd);
            return;
        }
        if (total == 0) return;
        vx_packet pk{};
        vcx_proto_parse(b, b + total, &pk);
        auto* msg = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
        c.in.erase(0, size_t(total));
        if (!msg) continue;
        if (msg->xml && !msg->xml->is_rsp && msg->xml->param_id == 1014 && c.logged_in)
            keepalives_.push_back({std::chrono::steady_clock::now(), !silent_});
        if (!silent_ && msg->xml && !msg->xml->is_rsp) handle(fd, c, msg->seq, msg->xml);
        vcx_msg_free(msg);
    }
}

void Device::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> g(lock_);
            fds.push_back({wake_[0], POLLIN, 0});
            fds.push_back({listen_fd_, POLLIN, 0});
            for (auto& kv : conns_) fds.push_back({kv.first, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        std::lock_guard<std::mutex> g(lock_);
        if (fds[0].revents) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            continue;  // the set of connections may have changed
        }
        if (fds[1].revents & POLLIN) {
            int fd;
            while ((fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
                conns_[fd];
        }
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents && conns_.count(fds[i].fd)) on_readable(fds[i].fd);
    }
}

}  // namespace devsim
