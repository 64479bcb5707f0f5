// The device's P2P (registration, punching, reliable UDP) and relay paths.
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "base/byte_reader.h"
#include "kiro_conn_msg.h"
#include "sim_cloud.h"
#include "sim_device.h"

namespace kirosim {

namespace {

constexpr int kSessionMs = 3000;
constexpr int kPunchMs = 3000;
// The literal begins with zero bytes, so string functions would see an empty text; it has to be
// sent with an explicit size of 5. That is also the length in the prefix, which counts its own
// four bytes and the dot.
const char* const kDot = "\0\0\0\5.";

// Presents one ENet peer as a DeviceLink. It borrows host and peer from P2pSession, which destroys
// the host afterwards, so the link must not be used beyond that. Once gone_ is set, Send and Recv
// return at once without touching the peer.
class RudpLink : public DeviceLink {
public:
    RudpLink(ENetHost* host, ENetPeer* peer, std::string identifier)
        : host_(host), peer_(peer), identifier_(std::move(identifier)) {}
    bool Send(const void* data, size_t size) override {
        if (gone_) return false;
        ENetPacket* p = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
        // ENet takes over the packet only when the send succeeds, so after a failure it has to be
        // destroyed here.
        if (!p || enet_peer_send(peer_, 0, p) != 0) {
            if (p) enet_packet_destroy(p);
            return false;
        }
        // A queued packet would otherwise wait for the next enet_host_service call, which happens
        // only when the handler calls Recv.
        enet_host_flush(host_);
        return true;
    }
    int Recv(void* buffer, size_t capacity, int timeout_ms) override {
        if (gone_) return -1;
        ENetEvent e;
        // The deadline is fixed once, so events that carry no data cannot restart the wait.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            // A negative remainder would turn into a huge unsigned wait, hence the floor of 0.
            // With 0 ENet still checks once for events, so a timeout of 0 works as a plain poll.
            int r = enet_host_service(host_, &e, enet_uint32(left > 0 ? left : 0));
            if (r < 0) {
                gone_ = true;
                return -1;
            }
            if (r == 0) return 0;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                gone_ = true;
                return -1;
            }
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            size_t n = e.packet->dataLength;
            bool fits = n <= capacity;
            if (fits) memcpy(buffer, e.packet->data, n);
            enet_packet_destroy(e.packet);
            return fits ? int(n) : -1;
        }
    }
    const char* Path() const override { return "p2p"; }
    bool Packets() const override { return true; }
    std::string Identifier() const override { return identifier_; }

private:
    ENetHost* host_;
    ENetPeer* peer_;
    std::string identifier_;
    bool gone_ = false;
};

// One whole length-prefixed message from a link, within timeout_ms: its size or -1.
int read_message(DeviceLink& link, uint8_t* buffer, int capacity, int timeout_ms) {
    int have = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Until four bytes are there, only the prefix is wanted; after that, the rest of the
        // stated length, which includes the prefix. A stream therefore gives the five-byte notice
        // as four bytes and then one.
        int want = have < 4 ? 4 - have : int(base::be32(buffer)) - have;
        // The length is checked as soon as the prefix is complete, before any content is
        // requested, so an accepted message fits the buffer.
        if (have >= 4 && (base::be32(buffer) < 5 || base::be32(buffer) > uint32_t(capacity)))
            return -1;
        if (have >= 4 && want == 0) return have;
        // A packet link gives whole messages; a stream is read no further than this one.
        size_t ask = link.Packets() ? size_t(capacity - have) : size_t(want > 0 ? want : 1);
        // Short waits let the loop look at its own deadline regularly; the total can exceed
        // timeout_ms by about one such wait.
        int n = link.Recv(buffer + have, ask, 100);
        if (n < 0) return -1;
        have += n;
    }
    return -1;
}

int udp_socket(uint32_t ip) {
    // Non-blocking, so that a receive cannot hang if poll reported a datagram that the kernel then
    // discards.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in sa = sockaddr_of({ip, 0});
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_to(int fd, Endpoint to, const rpc_msg_buf& msg) {
    sockaddr_in sa = sockaddr_of(to);
    // The result is ignored because a failed send is no different from a lost datagram; punching
    // repeats its request every round.
    sendto(fd, msg.data, size_t(msg.len), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// One datagram within timeout_ms: decoded header and its clear body; false on none.
bool recv_datagram(int fd, int timeout_ms, Endpoint* from, kiro_rpc_RpcHeader* header,
                   rpc_body_buf* body) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return false;
    // The spare byte exposes oversized datagrams. recvfrom cuts them to the buffer, so n becomes
    // RPC_MSG_MAX + 1 and fails the size test instead of passing as a whole message.
    uint8_t buffer[RPC_MSG_MAX + 1];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    *from = endpoint_of(sa);
    // The test n > 4 also covers a failed receive and keeps be32 from reading a prefix that never
    // arrived. A datagram that does not decode gives false too, so callers cannot read false as
    // silence.
    return n > 4 && n <= RPC_MSG_MAX && base::be32(buffer) == uint32_t(n) &&
           kiro_rpc_decode_bytes(buffer, int(n), header) && kiro_rpc_open_body(header, body);
}

}  // namespace

bool SimDevice::WaitRegistered(int timeout_ms) const {
    // Time is counted in 10 ms steps and the first check comes before any sleep, so a timeout of 0
    // checks exactly once. The flags are never cleared: true means registered at some time, not
    // necessarily at this moment.
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        bool p2p = config_.p2p_server.ip == 0 || p2p_registered_.load();
        bool relay = config_.relay_server.ip == 0 || relay_registered_.load();
        if (p2p && relay) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

template <typename Link>
bool SimDevice::Confirm(Link& link) {
    // The version decides how much is exchanged: below 0.0.3 nothing, at 0.0.3 the client's
    // EchoTest alone, and from 0.0.4 on the EchoTest followed by the ready notice. The default
    // 0.0.6 takes the full exchange.
    if (kiro_version_compare(config_.version.c_str(), "0.0.3") < 0) return true;
    uint8_t buffer[RPC_MSG_MAX];
    int n = read_message(link, buffer, sizeof buffer, kSessionMs);
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_EchoTest_RpcResponse echo;
    if (n < 0 || !kiro_rpc_decode_bytes(buffer, n, &header) ||
        strcmp(header.method, "EchoTest") != 0 || header.rpc_type != RPC_TYPE_REQUEST ||
        !kiro_rpc_open_body(&header, &body) ||
        !kiro_conn_decode(&body, kiro_EchoTest_RpcResponse_fields, &echo) ||
        config_.device_id != echo.ans_msg || !FreshId(header.id))
        return false;
    if (kiro_version_compare(config_.version.c_str(), "0.0.4") < 0) return true;
    if (config_.noise_before_notice) {
        // Two complete messages in one write: six bytes holding "no", then the five-byte notice.
        // On a packet link both arrive in a single packet, so the client has to split them by
        // their prefixes.
        const uint8_t both[] = {0, 0, 0, 6, 'n', 'o', 0, 0, 0, 5, '.'};
        return link.Send(both, sizeof both);
    }
    return link.Send(kDot, 5);
}

void SimDevice::P2pLoop(std::stop_token stop) {
    const uint32_t ip = config_.punch_ip ? config_.punch_ip : lan_.ip;
    // Each pass opens a new socket and registers again, because a session that gets past punching
    // gives its port to ENet. One registration therefore serves at most one session.
    while (!stop.stop_requested()) {
        int sock = udp_socket(ip);
        if (sock < 0) return;
        Endpoint local = LocalEndpoint(sock);
        kiro_P2pInit_RpcRequest reg = kiro_P2pInit_RpcRequest_init_zero;
        reg.kind = 2;
        kiro_copy_text(reg.req_id, sizeof reg.req_id, config_.device_id.c_str());
        kiro_copy_text(reg.local_ip, sizeof reg.local_ip, dotted(local.ip).c_str());
        reg.local_port = local.port;
        reg.has_nat_info = true;
        reg.nat_info.nat_type = config_.nat_type;
        kiro_copy_text(reg.nat_info.local_ip, sizeof reg.nat_info.local_ip,
                       dotted(lan_.ip).c_str());
        // The punch socket's address is reported as the outside one and the LAN address as the
        // local one. They differ only when punch_ip names another address.
        kiro_copy_text(reg.nat_info.outside_ip, sizeof reg.nat_info.outside_ip,
                       dotted(local.ip).c_str());
        // The LAN listener's port, for the rendezvous answer's LAN address.
        reg.nat_info.has_spare_3 = true;
        reg.nat_info.spare_3 = lan_.port;
        // And the UPnP mapping, when there is one (its port in spare_4).
        reg.nat_info.upnp_status = config_.upnp ? 1 : 0;
        reg.nat_info.has_spare_4 = config_.upnp;
        reg.nat_info.spare_4 = upnp_.port;
        rpc_body_buf body;
        rpc_msg_buf msg;
        bool sent = kiro_conn_encode(&body, kiro_P2pInit_RpcRequest_fields, &reg) &&
                    kiro_rpc_RpcHeader_encode(&msg, "DevRegister", RPC_TYPE_REQUEST, &body,
                                              kiro_fresh_trans_id(), config_.encrypt_flag);
        if (sent) send_to(sock, config_.p2p_server, msg);
        // Wait for the registration's answer, then for a session.
        while (sent && !stop.stop_requested()) {
            Endpoint from;
            kiro_rpc_RpcHeader header;
            // Only datagrams from the rendezvous server count here. The 100 ms wait bounds how
            // long a stop request goes unnoticed.
            if (!recv_datagram(sock, 100, &from, &header, &body) || !(from == config_.p2p_server))
                continue;
            if (strcmp(header.method, "DevRegister") == 0) {
                p2p_registered_.store(true);
                continue;
            }
            kiro_P2pInfo_RpcRequest info;
            if (strcmp(header.method, "P2pInfo") != 0 || header.rpc_type != RPC_TYPE_REQUEST ||
                !kiro_conn_decode(&body, kiro_P2pInfo_RpcRequest_fields, &info))
                continue;
            // The result tells who owns the socket, not whether a session took place. After false
            // it is still open and is closed below; after true the descriptor is already closed
            // and must not be closed again.
            if (P2pSession(sock, info, stop)) sock = -1;  // the session closed it
            break;
        }
        if (sock >= 0) close(sock);
    }
}

bool SimDevice::P2pSession(int sock, const kiro_P2pInfo_RpcRequest& info,
                           const std::stop_token& stop) {
    const Endpoint client{ip_of(info.p2p_info.p2p_ipaddr), uint16_t(info.p2p_info.p2p_port)};
    const std::string key = info.p2p_info.security_key;
    {
        // The key is published before any punching, and even when punch_answers is false, because
        // ServeUpnp may already be waiting for it on another thread.
        std::lock_guard<std::mutex> lock(mutex_);
        session_key_ = key;
    }
    key_set_.notify_all();
    if (!config_.punch_answers) {
        // Silent towards the client: let its punching run out.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    }
    // Punching: our requests out, the client's requests answered, until both worked.
    const uint32_t my_id = kiro_fresh_trans_id();
    kiro_P2pConn_RpcRequest conn = kiro_P2pConn_RpcRequest_init_zero;
    kiro_copy_text(conn.security_key, sizeof conn.security_key, key.c_str());
    rpc_body_buf body;
    rpc_msg_buf request;
    if (!kiro_conn_encode(&body, kiro_P2pConn_RpcRequest_fields, &conn) ||
        !kiro_rpc_RpcHeader_encode(&request, "P2pConn", RPC_TYPE_REQUEST, &body, my_id,
                                   config_.encrypt_flag))
        return false;
    // Both directions must be proven: answered means a client request with the right key got here,
    // got_answer means the client replied to ours. Stopping after one could leave the other
    // direction blocked.
    bool answered = false, got_answer = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPunchMs);
    while (!(answered && got_answer) && std::chrono::steady_clock::now() < deadline &&
           !stop.stop_requested()) {
        // The same request, with the same id, goes out every round, so an answer to any earlier
        // copy still counts.
        send_to(sock, client, request);
        Endpoint from;
        kiro_rpc_RpcHeader header;
        // Takes all datagrams that are waiting before the next round; 30 ms without one leads back
        // to sending.
        while (recv_datagram(sock, 30, &from, &header, &body)) {
            if (!(from == client) || strcmp(header.method, "P2pConn") != 0)
                continue;  // strangers and other messages are dropped
            if (header.rpc_type == RPC_TYPE_RESPONSE) {
                got_answer = got_answer ||
                             (header.id == my_id && header.encrypt_flag == config_.encrypt_flag);
                continue;
            }
            kiro_P2pConn_RpcRequest theirs;
            if (!kiro_conn_decode(&body, kiro_P2pConn_RpcRequest_fields, &theirs) ||
                key != theirs.security_key)
                continue;  // a wrong key is never answered
            rpc_body_buf empty{};
            rpc_msg_buf answer;
            // The answer repeats the client's own id and flag, which is how this side also
            // recognises the answer to its request.
            if (kiro_rpc_RpcHeader_encode(&answer, "P2pConn", RPC_TYPE_RESPONSE, &empty, header.id,
                                          header.encrypt_flag)) {
                // Sent three times because a single datagram can be lost, and this side may leave
                // the loop right afterwards.
                for (int i = 0; i < 3; ++i) send_to(sock, client, answer);
                answered = true;
            }
        }
    }
    if (!(answered && got_answer)) return false;
    // The punched address now carries reliable UDP: ENet takes the port over.
    Endpoint local = LocalEndpoint(sock);
    // The port has to be free before ENet can bind it, and the local address had to be read while
    // the socket was still open. Keeping the same port matters, since it is the one that was
    // punched.
    close(sock);
    ENetAddress address;
    // ENet expects the host in network byte order but the port in host byte order, so only the
    // address is converted.
    address.host = htonl(local.ip);
    address.port = local.port;
    // One peer and one channel, with no bandwidth limit in either direction. The device creates no
    // outgoing peer: the client has to connect.
    ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
    // No session came about, yet the result is true because the punch socket is already closed.
    if (!host) return true;
    ENetPeer* peer = nullptr;
    ENetEvent e;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionMs);
    while (!peer && std::chrono::steady_clock::now() < until && !stop.stop_requested()) {
        if (enet_host_service(host, &e, 50) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT)
                peer = e.peer;
            else if (e.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(e.packet);
        }
    }
    if (peer) {
        RudpLink link(host, peer, key);
        if (Confirm(link)) {
            ++p2p_sessions_;
            handler_(link);
        }
        // The disconnect is only queued, so it is flushed before the host is destroyed; otherwise
        // the client would have to wait for its own timeout. This also runs when Confirm fails.
        enet_peer_disconnect(peer, 0);
        enet_host_flush(host);
    }
    enet_host_destroy(host);
    return true;
}

void SimDevice::ServeUpnp(int fd) {
    // The client presents the session's key, which the rendezvous gave the
    // device at the same time as the client: wait a moment for it.
    uint32_t id = 0;
    rpc_body_buf body;
    kiro_P2pConn_RpcRequest conn;
    if (!ReadRequest(fd, "P2pConn", RPC_TYPE_REQUEST, &id, &body, kSessionMs) ||
        !kiro_conn_decode(&body, kiro_P2pConn_RpcRequest_fields, &conn) || !FreshId(id))
        return;
    {
        // The predicate is checked before waiting, so a key that was set earlier matches at once.
        // The lock is given up during the wait, which lets P2pSession store the key.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!key_set_.wait_for(lock, std::chrono::seconds(1),
                               [&] { return session_key_ == conn.security_key; }))
            return;  // a wrong key is never answered
    }
    rpc_body_buf empty{};
    rpc_msg_buf answer;
    if (!kiro_rpc_RpcHeader_encode(&answer, "P2pConn", RPC_TYPE_RESPONSE, &empty, id,
                                   config_.encrypt_flag) ||
        !WriteFull(fd, answer.data, size_t(answer.len)))
        return;
    // The security key doubles as the link's identifier, as it does for the reliable UDP link.
    StreamLink link(fd, "upnp", conn.security_key);
    // The counter is raised only after Confirm, so a connection that presents the key but fails
    // the echo is not counted as a session.
    if (!Confirm(link)) return;
    ++upnp_sessions_;
    handler_(link);
}

void SimDevice::RelayLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = sockaddr_of(config_.relay_server);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            // A relay that is not listening yet is retried every 100 ms with a new socket, so the
            // device may be started before the server.
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        kiro_RelayInit_RpcRequest listen_req = kiro_RelayInit_RpcRequest_init_zero;
        listen_req.kind = 2;
        kiro_copy_text(listen_req.req_id, sizeof listen_req.req_id, config_.device_id.c_str());
        rpc_body_buf body;
        rpc_msg_buf msg;
        uint8_t buffer[RPC_MSG_MAX];
        kiro_rpc_RpcHeader header;
        bool ok = kiro_conn_encode(&body, kiro_RelayInit_RpcRequest_fields, &listen_req) &&
                  kiro_rpc_RpcHeader_encode(&msg, "RelayListen", RPC_TYPE_REQUEST, &body,
                                            kiro_fresh_trans_id(), config_.encrypt_flag) &&
                  WriteFull(fd, msg.data, size_t(msg.len));
        // StreamLink does not close its descriptor. This loop owns fd and closes it once at the
        // end of the pass, after RelaySession has returned.
        StreamLink link(fd, "relay", "");
        ok = ok && read_message(link, buffer, sizeof buffer, kSessionMs) > 0;
        if (ok) relay_registered_.store(true);
        // Idle until a client is bridged to this connection (or the server drops it).
        int n = -1;
        // Waits in steps of 100 ms to notice a stop request. A hang-up also wakes poll;
        // read_message then gives -1 and the next pass connects again.
        while (ok && !stop.stop_requested()) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 100) == 0) continue;
            n = read_message(link, buffer, sizeof buffer, kSessionMs);
            break;
        }
        kiro_RelayInit_RpcResponse note;
        // The test on n matters because the buffer may still hold the registration's answer; n is
        // positive only when a second message was read.
        if (n > 0 && kiro_rpc_decode_bytes(buffer, n, &header) &&
            strcmp(header.method, "RelayInit") == 0 && kiro_rpc_open_body(&header, &body) &&
            kiro_conn_decode(&body, kiro_RelayInit_RpcResponse_fields, &note))
            RelaySession(fd, note.identifier);
        close(fd);
    }
}

bool SimDevice::RelaySession(int fd, const std::string& identifier) {
    // The device greets the client through the relay with an echo request.
    kiro_EchoTest_RpcResponse echo = kiro_EchoTest_RpcResponse_init_zero;
    kiro_copy_text(echo.ans_msg, sizeof echo.ans_msg, config_.device_id.c_str());
    rpc_body_buf body;
    rpc_msg_buf msg;
    if (!kiro_conn_encode(&body, kiro_EchoTest_RpcResponse_fields, &echo) ||
        !kiro_rpc_RpcHeader_encode(&msg, "EchoTest", RPC_TYPE_REQUEST, &body, kiro_fresh_trans_id(),
                                   config_.encrypt_flag) ||
        !WriteFull(fd, msg.data, size_t(msg.len)))
        return false;
    // A second link on the same descriptor, this time with the identifier from the relay's note,
    // so the handler can read it through Identifier().
    StreamLink link(fd, "relay", identifier);
    if (!Confirm(link)) return false;
    ++relay_sessions_;
    handler_(link);
    return true;
}

void SimDevice::StartPaths() {
    enet_initialize();
    // A path without a server gets no thread. Its jthread stays empty, which is why StopPaths
    // tests joinable before joining.
    if (config_.p2p_server.ip != 0)
        p2p_thread_ = std::jthread([this](std::stop_token stop) { P2pLoop(stop); });
    if (config_.relay_server.ip != 0)
        relay_thread_ = std::jthread([this](std::stop_token stop) { RelayLoop(stop); });
}

void SimDevice::StopPaths() {
    // Both threads are told to stop before either is joined, so their remaining waits overlap. A
    // handler running on one of them does not receive the stop token, so the join lasts until that
    // handler returns.
    p2p_thread_.request_stop();
    relay_thread_.request_stop();
    if (p2p_thread_.joinable()) p2p_thread_.join();
    if (relay_thread_.joinable()) relay_thread_.join();
}

}  // namespace kirosim
