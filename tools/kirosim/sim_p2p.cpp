/*
 * Brings a client and a device together in two ways. Over UDP, a registration is kept with the
 * address it came from and used up by the next P2pInit naming that device; both sides then get
 * each other's addresses and one fresh key. Over TCP, a device's connection waits in waiting_
 * until a client claims it; the client's thread copies the bytes while the device's thread keeps
 * its socket open. Each server remembers the header ids it has handled, for devices and clients
 * together, so every message needs a new one.
 */
#include "sim_p2p.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <random>

#include "base/byte_reader.h"
#include "kiro_conn_msg.h"

namespace kirosim {

namespace {

// Applies to each of the two reads in ReadMessage, the length prefix and the rest, so one slow
// message can take up to 6000 ms.
constexpr int kReadMs = 3000;
constexpr uint32_t kCodeRefused = 401;
constexpr uint32_t kCodeUnknownDevice = 404;

// Gives 32 characters out of 36 possible ones. The generator is shared between threads and is not
// thread-safe itself, hence the lock.
std::string new_key() {
    static std::mutex m;
    static std::mt19937_64 gen(std::random_device{}());
    std::lock_guard<std::mutex> lock(m);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string key;
    for (int i = 0; i < 32; ++i) key += digits[gen() % 36];
    return key;
}

void send_datagram(int fd, Endpoint to, const rpc_msg_buf& msg) {
    sockaddr_in sa = sockaddr_of(to);
    sendto(fd, msg.data, size_t(msg.len), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

void copy(char* field, size_t size, const std::string& text) {
    kiro_copy_text(field, size, text.c_str());
}

}  // namespace

// ---- rendezvous ----

P2pServer::P2pServer(Config config) : config_(std::move(config)) {}
// Stops here and not just in ~Service: the poll thread calls OnUdp and uses the maps, which are
// gone by the time the base destructor runs.
P2pServer::~P2pServer() { Stop(); }

// Binds before Service::Start, because Run collects the sockets once when its thread begins.
// address_ is read back from the socket, so listening on port 0 yields the port really assigned.
bool P2pServer::Start() {
    int fd = BindUdp(config_.listen);
    if (fd < 0) return false;
    address_ = LocalEndpoint(fd);
    return Service::Start();
}

std::string P2pServer::LastKey(const std::string& device_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(device_id);
    return it == keys_.end() ? "" : it->second;
}

void P2pServer::OnUdp(int fd) {
    uint8_t buffer[RPC_MSG_MAX + 1];
    Endpoint from;
    int n = read_datagram(fd, buffer, &from);
    if (n < 0) return;
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    kiro_P2pInit_RpcRequest request;
    if (!decode_request(buffer, int(n), &header, &body) ||
        !kiro_conn_decode(&body, kiro_P2pInit_RpcRequest_fields, &request) || !request.has_nat_info)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seen_ids_.insert(header.id).second) return;  // a replay
    }
    rpc_msg_buf out;
    if (strcmp(header.method, "DevRegister") == 0) {
        // An id that is not configured gets no answer at all. A repeated registration with a new
        // header id replaces the stored one.
        if (!config_.devices.count(request.req_id)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        registered_[request.req_id] = {
            from,
            {ip_of(request.local_ip), uint16_t(request.local_port)},
            uint16_t(request.nat_info.has_spare_3 ? request.nat_info.spare_3 : 0),
            request.nat_info};
        if (encode_reply(header, nullptr, nullptr, 0, &out)) send_datagram(fd, from, out);
        return;
    }
    if (strcmp(header.method, "P2pInit") != 0 || config_.silent_to_clients) return;
    auto device = config_.devices.find(request.req_id);
    Registration reg;
    bool known = false;
    std::string key = new_key();
    if (device != config_.devices.end()) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = registered_.find(request.req_id);
        if (it != registered_.end()) {
            reg = it->second;
            registered_.erase(it);  // one session per registration
            keys_[request.req_id] = key;
            known = true;
        }
    }
    // Bad credentials win over a missing device. 404 covers both an id that is not configured and
    // a configured one with no registration waiting.
    uint32_t code = !credentials_ok(config_.accounts, request) ? kCodeRefused
                    : !known                                   ? kCodeUnknownDevice
                                                               : 0;
    kiro_P2pHb_RpcResponse rsp = kiro_P2pHb_RpcResponse_init_zero;
    if (code == 0) {
        // Code 0 implies known, and known is set only after the device was found, so the iterator
        // can be dereferenced.
        const P2pDeviceInfo& info = device->second;
        rsp.has_wan_ip = rsp.has_wan_port = rsp.has_security_key = rsp.has_upnp_status = true;
        copy(rsp.wan_ip, sizeof rsp.wan_ip, dotted(from.ip));
        rsp.wan_port = from.port;
        copy(rsp.security_key, sizeof rsp.security_key, key);
        // A mapping the device announced (spare_4: its port) wins over the configured one.
        bool announced = reg.nat.upnp_status == 1 && reg.nat.has_spare_4;
        // With a configured status of 0 and an announced port of 40000, the client gets status 1,
        // port 40000 and the device's own local_ip.
        rsp.upnp_status = announced ? 1 : info.upnp_status;
        rsp.has_upnp_ipaddr = rsp.has_upnp_port = rsp.has_upnp_proto = true;
        copy(rsp.upnp_ipaddr, sizeof rsp.upnp_ipaddr,
             announced ? std::string(reg.nat.local_ip) : dotted(info.upnp.ip));
        rsp.upnp_port = announced ? reg.nat.spare_4 : info.upnp.port;
        rsp.upnp_proto = 1;
        rsp.has_local_ip = rsp.has_local_port = rsp.has_device_ver = true;
        // The device's LAN listener: its LAN address (nat_info) and port (spare_3).
        copy(rsp.local_ip, sizeof rsp.local_ip, reg.nat.local_ip);
        // This is the TCP listener. The UDP port the device announced, reg.local.port, travels in
        // P2pInfo instead.
        rsp.local_port = reg.lan_port;
        copy(rsp.device_ver, sizeof rsp.device_ver, info.version);
    }
    if (!encode_reply(header, kiro_P2pHb_RpcResponse_fields, &rsp, code, &out)) return;
    send_datagram(fd, from, out);
    if (code != 0) return;
    // Each side learns the other's addresses and the session's key.
    auto info_for = [&](const std::string& peer_id, Endpoint seen, Endpoint local,
                        const kiro_P2pNatInfo& nat) {
        // Builds one P2pInfo about the given peer. Both copies carry the client's id plus one, so
        // a P2pInit with id 7 is followed by P2pInfo 8 on each side.
        kiro_P2pInfo_RpcRequest info = kiro_P2pInfo_RpcRequest_init_zero;
        copy(info.spare_3, sizeof info.spare_3, "sim");
        copy(info.spare_5, sizeof info.spare_5, "sim");
        copy(info.p2p_info.spare_2, sizeof info.p2p_info.spare_2, peer_id);
        copy(info.p2p_info.p2p_ipaddr, sizeof info.p2p_info.p2p_ipaddr, dotted(seen.ip));
        info.p2p_info.p2p_port = seen.port;
        copy(info.p2p_info.local_ip, sizeof info.p2p_info.local_ip, dotted(local.ip));
        info.p2p_info.local_port = local.port;
        copy(info.p2p_info.security_key, sizeof info.p2p_info.security_key, key);
        info.nat_info = nat;
        rpc_body_buf b;
        rpc_msg_buf m;
        if (kiro_conn_encode(&b, kiro_P2pInfo_RpcRequest_fields, &info) &&
            kiro_rpc_RpcHeader_encode(&m, "P2pInfo", RPC_TYPE_REQUEST, &b, header.id + 1,
                                      header.encrypt_flag))
            return m;
        // Length 0 marks a failed encoding; the sends below skip such a message.
        m.len = 0;
        return m;
    };
    rpc_msg_buf to_client = info_for(request.req_id, reg.seen, reg.local, reg.nat);
    rpc_msg_buf to_device =
        info_for(request.has_user_name ? request.user_name : "client", from,
                 {ip_of(request.local_ip), uint16_t(request.local_port)}, request.nat_info);
    // Goes to the address the registration came from, out of the same socket, so a NAT in front of
    // the device sees traffic from the endpoint it already knows.
    if (to_device.len > 0) send_datagram(fd, reg.seen, to_device);
    if (to_client.len > 0) send_datagram(fd, from, to_client);
}

// ---- relay ----

RelayServer::RelayServer(Config config) : config_(std::move(config)) {}
RelayServer::~RelayServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes the poll in ServeDevice return at once. The descriptors are still open, since
        // ServeDevice removes its entry before Serve closes the socket.
        for (auto& [id, fd] : waiting_) shutdown(fd, SHUT_RDWR);
    }
    Stop();
}

bool RelayServer::Start() { return StartTcp(config_.listen, &address_); }

int RelayServer::Bridged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bridged_;
}

// Runs on the connection's own thread. The first message decides the role, and returning from here
// closes the connection.
void RelayServer::OnTcp(int, int fd, Endpoint) {
    uint8_t buffer[RPC_MSG_MAX];
    int n = ReadMessage(fd, buffer, sizeof buffer, kReadMs);
    kiro_rpc_RpcHeader header;
    rpc_body_buf body;
    if (n < 0 || !decode_request(buffer, n, &header, &body)) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seen_ids_.insert(header.id).second) return;
    }
    if (strcmp(header.method, "RelayInit") == 0)
        ServeClient(fd, header, body);
    else if (strcmp(header.method, "RelayListen") == 0)
        ServeDevice(fd, header, body);
}

void RelayServer::ServeDevice(int fd, const kiro_rpc_RpcHeader& header, const rpc_body_buf& body) {
    kiro_RelayInit_RpcRequest request;
    if (!kiro_conn_decode(&body, kiro_RelayInit_RpcRequest_fields, &request)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_.count(request.req_id)) return;  // one idle control connection per device
    waiting_[request.req_id] = fd;
    // The reply is written without the lock, so a slow device does not hold up the other
    // connections.
    lock.unlock();
    rpc_msg_buf out;
    if (encode_reply(header, nullptr, nullptr, 0, &out)) WriteFull(fd, out.data, size_t(out.len));
    lock.lock();
    // Idle until a client claims the connection and its bridge ends, or until stop.
    for (;;) {
        if (claimed_.count(fd)) {
            // Returning earlier would let Serve close the descriptor while Bridge still uses it.
            // ServeClient erases the claim and notifies when it is done.
            released_.wait(lock, [&] { return !claimed_.count(fd) || Stopping(); });
            return;
        }
        if (Stopping()) break;
        lock.unlock();
        pollfd pfd{fd, POLLIN, 0};
        // The 100 ms limit lets the loop notice a claim or a stop while the device stays quiet.
        int r = poll(&pfd, 1, 100);
        lock.lock();
        // Checked before r: once claimed, incoming bytes belong to the bridge and must not count
        // as the device leaving.
        if (claimed_.count(fd)) continue;
        if (r != 0) {  // the device went away (or spoke out of turn)
            break;
        }
    }
    // The descriptor is compared because a claim may have removed this entry and a newer
    // connection of the same device may have taken its place.
    auto it = waiting_.find(request.req_id);
    if (it != waiting_.end() && it->second == fd) waiting_.erase(it);
}

void RelayServer::ServeClient(int fd, const kiro_rpc_RpcHeader& header, const rpc_body_buf& body) {
    kiro_RelayInit_RpcRequest request;
    if (!kiro_conn_decode(&body, kiro_RelayInit_RpcRequest_fields, &request)) return;
    int device_fd = -1;
    std::string identifier;
    // Bad credentials, refuse_clients and a device that is not waiting all leave device_fd at -1,
    // and the client sees 404 for each.
    if (credentials_ok(config_.accounts, request) && !config_.refuse_clients) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = waiting_.find(request.req_id);
        if (it != waiting_.end()) {
            device_fd = it->second;
            waiting_.erase(it);
            // Leaving waiting_ and entering claimed_ happen under one lock, so no second client
            // can take the device and ServeDevice never sees it in neither set.
            claimed_.insert(device_fd);
            identifier = "relay-" + std::to_string(next_identifier_++) + "-" + new_key();
            // "relay-1-" plus 32 key characters is exactly 40. From number 10 on the prefix is
            // longer, and the key's tail is cut to fit.
            identifier.resize(40);
        }
    }
    kiro_RelayInit_RpcResponse rsp = kiro_RelayInit_RpcResponse_init_zero;
    rsp.has_identifier = true;
    kiro_copy_text(rsp.identifier, sizeof rsp.identifier, identifier.c_str());
    rpc_msg_buf out;
    uint32_t code = device_fd < 0 ? kCodeUnknownDevice : 0;
    bool sent = encode_reply(header, kiro_RelayInit_RpcResponse_fields, &rsp, code, &out) &&
                WriteFull(fd, out.data, size_t(out.len));
    if (device_fd >= 0) {
        // The device learns the identifier, then the bytes flow both ways.
        rpc_body_buf b;
        rpc_msg_buf note;
        if (sent && kiro_conn_encode(&b, kiro_RelayInit_RpcResponse_fields, &rsp) &&
            kiro_rpc_RpcHeader_encode(&note, "RelayInit", RPC_TYPE_REQUEST, &b, header.id,
                                      header.encrypt_flag) &&
            WriteFull(device_fd, note.data, size_t(note.len))) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Counts bridges begun, before any byte flows; it does not drop when one ends.
                ++bridged_;
            }
            Bridge(fd, device_fd);
        }
        // Must come before the claim is erased: after that the device's thread may close the
        // descriptor and its number may be reused. This also runs when the reply or the note could
        // not be sent.
        shutdown(device_fd, SHUT_RDWR);
        std::lock_guard<std::mutex> lock(mutex_);
        claimed_.erase(device_fd);
        released_.notify_all();
    }
}

// Copies until either side closes or fails, or the service stops. A close on one side ends both
// directions. WriteFull blocks, so a slow receiver also pauses reading from the other side.
void RelayServer::Bridge(int a, int b) {
    uint8_t buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!Stopping()) {
        int r = poll(fds, 2, 100);
        if (r < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !WriteFull(fds[1 - i].fd, buffer, size_t(n))) return;
        }
    }
}

}  // namespace kirosim
