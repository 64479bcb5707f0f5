// The device's side of the connection paths of a simulated cloud camera: the
// LAN listener (LocalAuth, EchoTest confirmation, ready notice), and, in
// sim_p2p.h, registration with the P2P and relay servers and punching.
//
// Once a path is established the connection is handed to the camera's
// LinkHandler (the link protocol itself belongs to the camera), on the
// connection's own thread; the connection ends when the handler returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kiro_conn.pb.h"

#include "kiro_rpc.h"
#include "sim_service.h"

namespace kirosim {

// One established connection, device side. Thread-compatible: the handler
// owns it for its lifetime.
class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // False when the connection is gone.
    virtual bool Send(const void* data, size_t size) = 0;
    // Bytes received (TCP: what one read gives; reliable UDP: one packet),
    // 0 when nothing came within timeout_ms, -1 when the connection is gone.
    virtual int Recv(void* buffer, size_t capacity, int timeout_ms) = 0;
    // "lan", "p2p", "relay", "upnp".
    virtual const char* Path() const = 0;
    virtual std::string Identifier() const = 0;
    // True when each Recv gives one whole message (reliable UDP).
    virtual bool Packets() const { return false; }
};

using LinkHandler = std::function<void(DeviceLink& link)>;

// A TCP connection as a DeviceLink (the LAN and relay paths).
class StreamLink : public DeviceLink {
public:
    StreamLink(int fd, const char* path, std::string identifier)
        : fd_(fd), path_(path), identifier_(std::move(identifier)) {}
    bool Send(const void* data, size_t size) override;
    int Recv(void* buffer, size_t capacity, int timeout_ms) override;
    const char* Path() const override { return path_; }
    std::string Identifier() const override { return identifier_; }

private:
    int fd_;
    const char* path_;
    std::string identifier_;
};

// A handler that keeps the connection open and counts the bytes it receives
// until the client closes it (tests of the connection layer).
LinkHandler counting_handler(std::atomic<size_t>* received);

enum class LanFault {
    none,
    auth_refused,          // auth_code 1
    code_error,            // a response header with code 7
    noise_first,           // a request and an undecodable message before the answer
    silent_after_confirm,  // never sends the ready notice
    // A camera that keeps the client waiting: each step below comes faster than
    // the client's 3 s wait, and lasts up to 20 s unless the client hangs up.
    trickle_answer,      // the LocalAuth answer one byte every 500 ms
    junk_before_notice,  // a message other than the notice every second, never the notice
};

struct DeviceConfig {
    std::string device_id = "KIROSIM-CAM-0001";
    std::string version = "0.0.6";
    uint32_t encrypt_flag = 0;
    // LAN credentials the device accepts; empty: those derived from the id.
    std::string lan_user, lan_pass;
    Endpoint lan;  // TCP listener on the device's LAN address; port 0 = any
    LanFault lan_fault = LanFault::none;
    // P2P: registration with the rendezvous server from a punch socket on
    // punch_ip (0: the LAN address); then punching and reliable UDP.
    Endpoint p2p_server;  // ip 0: no P2P
    uint32_t punch_ip = 0;
    uint32_t nat_type = 1;      // what the device reports (OPEN_IP)
    bool punch_answers = true;  // false: never answers the client's punching
    // Sends a short message in the same write as the ready notice.
    bool noise_before_notice = false;
    // UPnP: a mapped TCP port on the LAN address, announced at registration.
    bool upnp = false;
    // Relay: an idle control connection at the relay server.
    Endpoint relay_server;  // ip 0: no relay
};

class SimDevice : public Service {
public:
    SimDevice(DeviceConfig config, LinkHandler handler);
    ~SimDevice() override;
    bool Start();
    Endpoint LanEndpoint() const { return lan_; }
    int LanConnections() const { return lan_connections_.load(); }
    // Sessions that reached the link handler, per path.
    int P2pSessions() const { return p2p_sessions_.load(); }
    int RelaySessions() const { return relay_sessions_.load(); }
    int UpnpSessions() const { return upnp_sessions_.load(); }
    // True once registered with the rendezvous server (and, if any, the relay).
    bool WaitRegistered(int timeout_ms) const;
    // Identifiers handed out so far (a new one per connection).
    std::string LastIdentifier() const;

protected:
    void OnTcp(int listen_fd, int fd, Endpoint peer) override;

    // Reads one RPC message of `method` and `rpc_type` within timeout_ms
    // (other messages are refused: false); its clear body in body.
    bool ReadRequest(int fd, const char* method, uint32_t rpc_type, uint32_t* id,
                     rpc_body_buf* body, int timeout_ms);
    std::string NewIdentifier(const char* path);
    bool FreshId(uint32_t id);

    const DeviceConfig config_;
    const LinkHandler handler_;

private:
    void ServeLan(int fd);
    void ServeUpnp(int fd);
    void StartPaths();
    void StopPaths();
    void P2pLoop(std::stop_token stop);
    void RelayLoop(std::stop_token stop);
    bool P2pSession(int sock, const kiro_P2pInfo_RpcRequest& info, const std::stop_token& stop);
    bool RelaySession(int fd, const std::string& identifier);
    // The confirm and the ready notice after a path is up, by version.
    template <typename Link>
    bool Confirm(Link& link);

    std::jthread p2p_thread_, relay_thread_;
    std::atomic<int> p2p_sessions_{0}, relay_sessions_{0}, upnp_sessions_{0};
    std::atomic<bool> p2p_registered_{false}, relay_registered_{false};

    Endpoint lan_;
    int lan_fd_ = -1;
    int upnp_fd_ = -1;
    Endpoint upnp_;
    std::string session_key_;  // guarded by mutex_: the key of the current P2P session
    std::condition_variable key_set_;
    std::atomic<int> lan_connections_{0};
    mutable std::mutex mutex_;
    std::string last_identifier_;   // guarded by mutex_
    std::set<uint32_t> seen_ids_;   // guarded by mutex_: request ids taken (replays refused)
    uint32_t next_identifier_ = 1;  // guarded by mutex_
};

}  // namespace kirosim
