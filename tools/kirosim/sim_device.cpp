/*
 * Serves the device end of a LAN connection and holds the helpers that the other paths use too.
 * Start opens the listeners, lets the service accept, then launches the path threads; OnTcp picks
 * the serving method by the listening socket. ServeLan runs LocalAuth, the EchoTest confirmation
 * and the ready notice in that order, then lends the socket to the handler as a StreamLink. A
 * configured fault alters this sequence at one fixed step. Connection threads and path threads
 * share the request ids and identifiers, so mutex_ guards them.
 */
#include "sim_device.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <random>

#include "kiro_conn_msg.h"
#include "kiro_cipher.h"
#include "kiro_rpc.h"

namespace kirosim {

namespace {

constexpr int kReadMs = 3000;
constexpr auto kTrickleFor = std::chrono::seconds(20);

// Waits `ms` on a connection; false when the client hung up or the service stops
// (which shuts the connection down).
bool pause_unless_closed(int fd, int ms) {
    // Hang-ups and errors are reported even when not asked for, so 0 means the full wait passed
    // undisturbed. Unread data does not end the pause, because POLLIN is not requested.
    pollfd pfd{fd, POLLRDHUP, 0};
    return poll(&pfd, 1, ms) == 0;
}

// Sends `size` bytes one at a time, `every_ms` apart, for at most kTrickleFor.
void trickle(int fd, const uint8_t* data, size_t size, int every_ms) {
    // At 500 ms a byte, the 20 s limit lets about 40 bytes out; a longer message stays incomplete.
    auto end = std::chrono::steady_clock::now() + kTrickleFor;
    for (size_t i = 0; i < size && std::chrono::steady_clock::now() < end; ++i)
        if (!Service::WriteFull(fd, data + i, 1) || !pause_unless_closed(fd, every_ms)) return;
}

bool send_message(int fd, const char* method, uint32_t rpc_type, const rpc_body_buf& body,
                  uint32_t id, uint32_t flag, uint32_t code = 0) {
    rpc_msg_buf msg;
    if (!kiro_rpc_encode_with_code(&msg, method, rpc_type, &body, id, flag, code,
                                   code ? "refused" : nullptr))
        return false;
    return Service::WriteFull(fd, msg.data, size_t(msg.len));
}

}  // namespace

bool StreamLink::Send(const void* data, size_t size) { return Service::WriteFull(fd_, data, size); }

int StreamLink::Recv(void* buffer, size_t capacity, int timeout_ms) {
    pollfd pfd{fd_, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r <= 0) return r;
    ssize_t n = recv(fd_, buffer, capacity, 0);
    // recv gives 0 when the peer has closed, which must become -1 here, since 0 tells the caller
    // that nothing came yet.
    return n > 0 ? int(n) : -1;
}

LinkHandler counting_handler(std::atomic<size_t>* received) {
    // The counter is captured as a pointer and must outlive the handler. A timeout adds 0 and the
    // loop goes on until the connection is gone.
    return [received](DeviceLink& link) {
        uint8_t buffer[65536];
        for (;;) {
            int n = link.Recv(buffer, sizeof buffer, 100);
            if (n < 0) return;
            *received += size_t(n);
        }
    };
}

SimDevice::SimDevice(DeviceConfig config, LinkHandler handler)
    : config_(std::move(config)), handler_(std::move(handler)) {}

SimDevice::~SimDevice() {
    // Both stops come before the members are destroyed, because the path threads and the
    // connections being served use handler_, mutex_ and the counters.
    StopPaths();
    Stop();
}

bool SimDevice::Start() {
    // The listeners exist before the service starts, because OnTcp compares against their
    // descriptors. With port 0 the system picks the port, so the real one is read back for P2pLoop
    // to announce.
    lan_fd_ = ListenTcp(config_.lan);
    if (lan_fd_ < 0) return false;
    lan_ = LocalEndpoint(lan_fd_);
    if (config_.upnp) {
        upnp_fd_ = ListenTcp({lan_.ip, 0});
        if (upnp_fd_ < 0) return false;
        upnp_ = LocalEndpoint(upnp_fd_);
    }
    if (!Service::Start()) return false;
    StartPaths();
    return true;
}

std::string SimDevice::LastIdentifier() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_identifier_;
}

std::string SimDevice::NewIdentifier(const char* path) {
    static std::mt19937 gen(std::random_device{}());
    std::lock_guard<std::mutex> lock(mutex_);
    // Gives for example "lan-1-48213". The running number alone keeps the identifiers of one
    // device distinct.
    last_identifier_ = std::string(path) + "-" + std::to_string(next_identifier_++) + "-" +
                       std::to_string(gen() % 1000000);
    return last_identifier_;
}

bool SimDevice::FreshId(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and insertion share one lock, so two connections presenting the same id cannot both
    // pass. LAN, UPnP and Confirm use the same set, so an id taken on one path is refused on the
    // others.
    return seen_ids_.insert(id).second;
}

bool SimDevice::ReadRequest(int fd, const char* method, uint32_t rpc_type, uint32_t* id,
                            rpc_body_buf* body, int timeout_ms) {
    uint8_t buffer[RPC_MSG_MAX];
    int n = ReadMessage(fd, buffer, sizeof buffer, timeout_ms);
    kiro_rpc_RpcHeader header;
    if (n < 0 || !kiro_rpc_decode_bytes(buffer, n, &header)) return false;
    if (strcmp(header.method, method) != 0 || header.rpc_type != rpc_type ||
        header.encrypt_flag != config_.encrypt_flag || (header.has_code && header.code != 0))
        return false;
    // The id is written only after the body has opened, so a failed call leaves the caller's value
    // unchanged.
    if (!kiro_rpc_open_body(&header, body)) return false;
    *id = header.id;
    return true;
}

void SimDevice::OnTcp(int listen_fd, int fd, Endpoint) {
    if (listen_fd == lan_fd_) ServeLan(fd);
    if (listen_fd == upnp_fd_) ServeUpnp(fd);
}

void SimDevice::ServeLan(int fd) {
    ++lan_connections_;
    uint32_t id = 0;
    rpc_body_buf body;
    kiro_LocalAuth_RpcRequest auth;
    // FreshId comes last so that a message that does not decode leaves its id unused.
    if (!ReadRequest(fd, "LocalAuth", RPC_TYPE_REQUEST, &id, &body, kReadMs) ||
        !kiro_conn_decode(&body, kiro_LocalAuth_RpcRequest_fields, &auth) || !FreshId(id))
        return;  // malformed, unexpected or replayed: the connection is dropped
    std::string user = config_.lan_user, pass = config_.lan_pass;
    // Without a configured user, both name and password are derived from the device id, and
    // lan_pass is ignored.
    if (user.empty()) {
        char u[33], p[33];
        if (!kiro_lan_credentials(config_.device_id.c_str(), u, p)) return;
        user = u;
        pass = p;
    }
    bool accepted = user == auth.user_name && pass == auth.user_pass &&
                    config_.lan_fault != LanFault::auth_refused;
    if (config_.lan_fault == LanFault::noise_first) {
        // The request has the client's id but the wrong type. The junk has a correct prefix, 7 for
        // four prefix bytes and three of content, so only its content is unreadable. The real
        // answer still follows.
        rpc_body_buf empty{};
        send_message(fd, "LocalAuth", RPC_TYPE_REQUEST, empty, id, config_.encrypt_flag);
        const uint8_t junk[] = {0, 0, 0, 7, 0xff, 0xff, 0xff};
        WriteFull(fd, junk, sizeof junk);
    }
    if (config_.lan_fault == LanFault::code_error) {
        rpc_body_buf empty{};
        send_message(fd, "LocalAuth", RPC_TYPE_RESPONSE, empty, id, config_.encrypt_flag, 7);
        return;
    }
    kiro_LocalAuth_RpcResponse rsp = kiro_LocalAuth_RpcResponse_init_zero;
    rsp.auth_code = accepted ? 0 : 1;
    std::string identifier;
    if (accepted) {
        identifier = NewIdentifier("lan");
        rsp.has_identifier = true;
        kiro_copy_text(rsp.identifier, sizeof rsp.identifier, identifier.c_str());
    }
    rpc_body_buf out;
    if (!kiro_conn_encode(&out, kiro_LocalAuth_RpcResponse_fields, &rsp)) return;
    if (config_.lan_fault == LanFault::trickle_answer) {
        rpc_msg_buf msg;
        if (kiro_rpc_encode_with_code(&msg, "LocalAuth", RPC_TYPE_RESPONSE, &out, id,
                                      config_.encrypt_flag, 0, nullptr))
            trickle(fd, msg.data, size_t(msg.len), 500);
        return;
    }
    if (!send_message(fd, "LocalAuth", RPC_TYPE_RESPONSE, out, id, config_.encrypt_flag) ||
        !accepted)
        return;
    // The client confirms with an EchoTest carrying this device's id.
    kiro_EchoTest_RpcResponse echo;
    if (!ReadRequest(fd, "EchoTest", RPC_TYPE_REQUEST, &id, &body, kReadMs) ||
        !kiro_conn_decode(&body, kiro_EchoTest_RpcResponse_fields, &echo) || !FreshId(id) ||
        config_.device_id != echo.ans_msg)
        return;
    if (config_.lan_fault == LanFault::silent_after_confirm) {
        uint8_t sink[64];
        ReadFull(fd, sink, sizeof sink, 5000);
        return;
    }
    if (config_.lan_fault == LanFault::junk_before_notice) {
        const uint8_t junk[] = {0, 0, 0, 6, 'j', 'k'};
        auto end = std::chrono::steady_clock::now() + kTrickleFor;
        while (std::chrono::steady_clock::now() < end && WriteFull(fd, junk, sizeof junk) &&
               pause_unless_closed(fd, 1000)) {
        }
        return;
    }
    const uint8_t dot[] = {0, 0, 0, 5, '.'};
    if (!WriteFull(fd, dot, sizeof dot)) return;
    StreamLink link(fd, "lan", identifier);
    // The link lives on this stack frame, so the handler must not keep a reference to it after
    // returning.
    handler_(link);
}

}  // namespace kirosim
