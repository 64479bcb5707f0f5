#include "onvif_sim.h"

#include <arpa/inet.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    auto* sim = static_cast<OnvifSim*>(s->user);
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
}  // namespace

OnvifSim::OnvifSim(OnvifSimConfig config) : config_(std::move(config)), snapshot_(make_jpeg()) {
    for (size_t i = 0; i < config_.stream_uris.size(); ++i) {
        OnvifSimEncoder e;
        e.name = e.token = i == 0 ? "enc_main" : "enc_" + std::to_string(i);
        e.width = i == 0 ? 1920 : 640;
        e.height = i == 0 ? 1080 : 360;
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
    http_ = soap_new1(SOAP_IO_KEEPALIVE);
    soap_set_namespaces(http_, namespaces);
    http_->user = this;
    http_->bind_flags = SO_REUSEADDR;
    http_->accept_timeout = -200000;  // 200 ms: lets the loop notice stop()
    http_->recv_timeout = 5;
    http_->send_timeout = 5;
    http_->fget = http_get;
    if (!soap_valid_socket(soap_bind(http_, config_.host.c_str(), config_.port, 16))) {
        soap_print_fault(http_, stderr);
        soap_free(http_);
        http_ = nullptr;
        return false;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(http_->master, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (config_.discovery) {
        udp_ = soap_new1(SOAP_IO_UDP);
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
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        group.imr_interface.s_addr = inet_addr(config_.host.c_str());
        if (setsockopt(udp_->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            perror("onvifsim: joining the discovery group");
            return false;
        }
    }
    running_ = true;
    http_thread_ = std::thread([this] { serve(); });
    if (udp_) udp_thread_ = std::thread([this] { serve_discovery(); });
    return true;
}

void OnvifSim::stop() {
    running_ = false;
    if (http_thread_.joinable()) http_thread_.join();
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

void OnvifSim::serve() {
    while (running_) {
        if (!soap_valid_socket(soap_accept(http_)))
            continue;  // accept time-out: look at the flag again
        soap_serve(http_);
        soap_destroy(http_);
        soap_end(http_);
    }
}

void OnvifSim::serve_discovery() {
    while (running_) {
        // One datagram per round; a receive time-out just loops.
        soap_serve(udp_);
        soap_destroy(udp_);
        soap_end(udp_);
    }
}
