#include "onvif_sim.h"

#include <arpa/inet.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "net/net_connect.h"
#include "onvif/nvc_discovery.h"
#include "soapH.h"

void onvif_sim_link_operations();
void onvif_sim_link_discovery();

namespace {
// A small grey gradient, so a fetched snapshot is a real JPEG picture.
std::vector<unsigned char> make_jpeg() {
    const int w = 64, h = 48;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    unsigned char row[w];
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<unsigned char>((x * 4 + c.next_scanline * 2) & 255);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> jpeg(out, out + size);
    free(out);
    return jpeg;
}

int http_get(soap* s) {
    OnvifSim* sim = static_cast<OnvifSimConnection*>(s->user)->sim;
    if (strcmp(s->path, "/snapshot.jpg") != 0) return 404;
    const auto& jpeg = sim->snapshot();
    s->http_content = "image/jpeg";
    s->length = jpeg.size();
    if (soap_response(s, SOAP_FILE) ||
        soap_send_raw(s, reinterpret_cast<const char*>(jpeg.data()), jpeg.size()) ||
        soap_end_send(s))
        return soap_closesock(s);
    return SOAP_OK;
}
// The SOAP library's accept leaves a connection inheritable; marked only after it returns, a
// program the test started in between would keep it.
SOAP_SOCKET accept_close_on_exec(soap*, SOAP_SOCKET master, sockaddr* addr, int* len) {
    socklen_t n = socklen_t(*len);
    const int fd = accept4(master, addr, &n, SOCK_CLOEXEC);
    *len = int(n);
    return fd;
}

// The library's own header writer and reader, which the connections' hooks below wrap.
int (*g_post_header)(soap*, const char*, const char*) = nullptr;
int (*g_parse_header)(soap*, const char*, const char*) = nullptr;

// A 401 carries the HTTP challenges the connection holds in place of the library's Basic.
int post_header(soap* s, const char* key, const char* value) {
    auto* conn = static_cast<OnvifSimConnection*>(s->user);
    if (conn && key && strcasecmp(key, "WWW-Authenticate") == 0 && !conn->challenges.empty()) {
        for (const std::string& c : conn->challenges)
            if (int e = g_post_header(s, key, c.c_str())) return e;
        return SOAP_OK;
    }
    return g_post_header(s, key, value);
}

// The request's Authorization field, kept for the HTTP check (the library reads Basic only).
int parse_header(soap* s, const char* key, const char* value) {
    auto* conn = static_cast<OnvifSimConnection*>(s->user);
    if (conn && key && value && strcasecmp(key, "Authorization") == 0) conn->authorization = value;
    return g_parse_header(s, key, value);
}

// Copies the request's UsernameToken, then drops the header so no answer carries it back.
OnvifSimToken take_token(soap* s) {
    OnvifSimToken t;
    const _wsse__UsernameToken* u =
        s->header && s->header->wsse__Security ? s->header->wsse__Security->UsernameToken : nullptr;
    if (u) {
        t.present = true;
        if (u->Username) t.user = u->Username;
        if (u->Password && u->Password->__item) t.password = u->Password->__item;
        if (u->Password && u->Password->Type) t.password_type = u->Password->Type;
        if (u->Nonce && u->Nonce->__item) t.nonce = u->Nonce->__item;
        if (u->wsu__Created) t.created = u->wsu__Created;
    }
    s->header = nullptr;
    return t;
}
}  // namespace

const Namespace* onvif_sim_namespaces() {
    static std::vector<Namespace> table = [] {
        std::vector<Namespace> t;
        for (const Namespace* n = namespaces; n->id; ++n) t.push_back(*n);
        t.push_back({"ter", "http://www.onvif.org/ver10/error", nullptr, nullptr});
        t.push_back({nullptr, nullptr, nullptr, nullptr});
        return t;
    }();
    return table.data();
}

OnvifSim::OnvifSim(OnvifSimConfig config) : config_(std::move(config)), snapshot_(make_jpeg()) {
    for (size_t i = 0; i < config_.stream_uris.size(); ++i) {
        OnvifSimEncoder e;
        e.name = e.token = i == 0 ? "enc_main" : "enc_" + std::to_string(i);
        e.width = i == 0 ? 1920 : 640;
        e.height = i == 0 ? 1080 : 360;
        e.multicast_address = "239.255.42." + std::to_string(i + 1);
        e.multicast_port = 40000 + 2 * int(i);
        state_.encoders.push_back(e);
    }
}

OnvifSim::~OnvifSim() { stop(); }

std::string OnvifSim::xaddr(const char* path) const {
    const std::string& host = config_.xaddr_host.empty() ? config_.host : config_.xaddr_host;
    return "http://" + host + ":" + std::to_string(port_) + path;
}

std::string OnvifSim::device_service() const { return xaddr("/onvif/device_service"); }
std::string OnvifSim::snapshot_uri() const { return xaddr("/snapshot.jpg"); }

bool OnvifSim::start() {
    onvif_sim_link_operations();
    onvif_sim_link_discovery();
    // Texts are UTF-8 both ways, as a device's: a name sent Latin-1-encoded twice is not the
    // device's user.
    http_ = soap_new1(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING);
    soap_set_namespaces(http_, onvif_sim_namespaces());
    http_->user = nullptr;  // each connection's copy gets its own
    http_->bind_flags = SO_REUSEADDR;
    http_->accept_timeout = -200000;  // 200 ms: lets the loop notice stop()
    http_->recv_timeout = config_.idle_seconds > 0 ? config_.idle_seconds : 5;
    http_->send_timeout = 5;
    // A client that closes before its answer is written costs an error, not the process.
    http_->socket_flags = MSG_NOSIGNAL;
    http_->fget = http_get;
    http_->faccept = accept_close_on_exec;
    if (!g_post_header) {
        g_post_header = http_->fposthdr;
        g_parse_header = http_->fparsehdr;
    }
    http_->fposthdr = post_header;
    http_->fparsehdr = parse_header;
    if (!soap_valid_socket(soap_bind(http_, config_.host.c_str(), config_.port, 16))) {
        soap_print_fault(http_, stderr);
        soap_free(http_);
        http_ = nullptr;
        return false;
    }
    // The SOAP library opens its sockets without close-on-exec: a peer the test starts while
    // the camera listens would keep its number after it stops.
    net::mark_close_on_exec(http_->master);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(http_->master, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (config_.discovery) {
        udp_ = soap_new1(SOAP_IO_UDP | SOAP_C_UTFSTRING);
        soap_set_namespaces(udp_, nvc_discovery_namespaces());
        udp_->user = this;
        udp_->bind_flags = SO_REUSEADDR;
        udp_->accept_timeout = 1;
        udp_->recv_timeout = -200000;
        if (!soap_valid_socket(soap_bind(udp_, "239.255.255.250", 3702, 16))) {
            soap_print_fault(udp_, stderr);
            soap_free(udp_);
            udp_ = nullptr;
            return false;
        }
        net::mark_close_on_exec(udp_->master);
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        group.imr_interface.s_addr = inet_addr(config_.host.c_str());
        if (setsockopt(udp_->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            perror("onvifsim: joining the discovery group");
            return false;
        }
    }
    http_thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    if (udp_) udp_thread_ = std::jthread([this](std::stop_token stop) { serve_discovery(stop); });
    return true;
}

void OnvifSim::set_hold(Hold& h, bool on) {
    {
        std::lock_guard<std::mutex> lock(hold_mutex_);
        h.on = on;
    }
    hold_cv_.notify_all();
}

int OnvifSim::waiting_at(const Hold& h) {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    return h.waiting;
}

void OnvifSim::wait_out(Hold& h) {
    std::unique_lock<std::mutex> lock(hold_mutex_);
    ++h.waiting;
    hold_cv_.wait(lock, [&] { return !h.on || stopping_; });
    --h.waiting;
}

void OnvifSim::hold_ptz(bool hold) { set_hold(ptz_hold_, hold); }
int OnvifSim::ptz_held() { return waiting_at(ptz_hold_); }

void OnvifSim::ptz_request(const char* op) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ptz_log.push_back(op);
    }
    wait_out(ptz_hold_);
}

void OnvifSim::hold_requests(bool hold) { set_hold(request_hold_, hold); }
int OnvifSim::requests_held() { return waiting_at(request_hold_); }

void OnvifSim::stop() {
    {
        std::lock_guard<std::mutex> lock(hold_mutex_);
        stopping_ = true;
    }
    hold_cv_.notify_all();
    http_thread_.request_stop();
    udp_thread_.request_stop();
    if (http_thread_.joinable()) http_thread_.join();
    {
        // Wake the connections waiting for a request and wait until each has ended.
        std::unique_lock<std::mutex> lock(conn_mutex_);
        for (int fd : open_sockets_) shutdown(fd, SHUT_RDWR);
        conn_done_.wait(lock, [this] { return connections_ == 0; });
    }
    if (udp_thread_.joinable()) udp_thread_.join();
    for (soap** s : {&http_, &udp_}) {
        if (*s) {
            soap_destroy(*s);
            soap_end(*s);
            soap_done(*s);
            soap_free(*s);
            *s = nullptr;
        }
    }
}

void OnvifSim::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        SOAP_SOCKET fd = soap_accept(http_);
        if (!soap_valid_socket(fd)) continue;  // accept time-out: look at the flag again
        soap* c = soap_copy(http_);
        http_->socket = SOAP_INVALID_SOCKET;  // the copy owns it now
        if (!c) {
            close(fd);
            continue;
        }
        c->master = SOAP_INVALID_SOCKET;  // the listening socket stays with http_
        // The connection's thread closes the socket itself, after taking it out of the set
        // that stop() shuts down, so stop() never shuts a number already reused.
        c->fclosesocket = [](soap*, SOAP_SOCKET) { return SOAP_OK; };
        {
            std::lock_guard<std::mutex> lock(conn_mutex_);
            if (connections_ >= config_.max_connections) {
                soap_free(c);
                close(fd);
                continue;
            }
            ++connections_;
            open_sockets_.insert(fd);
        }
        std::thread([this, c, fd, stop] {
            serve_connection(c, stop);
            soap_destroy(c);
            soap_end(c);
            {
                std::lock_guard<std::mutex> lock(conn_mutex_);
                open_sockets_.erase(fd);
            }
            close(fd);
            c->socket = SOAP_INVALID_SOCKET;
            soap_free(c);
            std::lock_guard<std::mutex> lock(conn_mutex_);
            --connections_;
            conn_done_.notify_all();
        }).detach();
    }
}

// The generated soap_serve, with the request's token taken out of the header before the
// operation runs, so that answers and faults never carry it back.
void OnvifSim::serve_connection(soap* c, const std::stop_token& stop) {
    OnvifSimConnection conn{this, {}, {}, {}};
    c->user = &conn;
    c->keep_alive = c->max_keep_alive + 1;
    do {
        if (c->keep_alive > 0 && c->max_keep_alive > 0) c->keep_alive--;
        conn.authorization.clear();
        conn.challenges.clear();
        if (soap_begin_serve(c)) {
            if (c->error >= SOAP_STOP) continue;  // answered by the HTTP GET handler
            break;
        }
        conn.token = take_token(c);
        if (config_.http_auth) {
            const digest_peer::Verdict v =
                config_.http_auth->check("POST", c->path, conn.authorization);
            if (v != digest_peer::Verdict::kOk) {
                conn.challenges = config_.http_auth->challenge(v == digest_peer::Verdict::kStale);
                c->error = 401;
                soap_send_fault(c);  // closes the connection after the answer
                break;
            }
        }
        wait_out(request_hold_);
        if ((soap_serve_request(c) || (c->fserveloop && c->fserveloop(c))) && c->error &&
            c->error < SOAP_STOP) {
            soap_send_fault(c);
            break;
        }
        soap_destroy(c);
        soap_end(c);
    } while (c->keep_alive && !stop.stop_requested());
}

void OnvifSim::serve_discovery(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // One datagram per round; a receive time-out just loops.
        soap_serve(udp_);
        soap_destroy(udp_);
        soap_end(udp_);
    }
}
