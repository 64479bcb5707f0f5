// The P2P rendezvous server (UDP) and the relay server (TCP) of the simulated
// cloud. Device side of both: the device registers with the rendezvous server
// ("DevRegister", body a P2pInit request naming its own id and punch socket)
// and keeps an idle control connection at the relay server ("RelayListen",
// body a RelayInit request naming its own id). These two device messages are
// the simulator's own; the client's messages are the library's.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kiro_conn.pb.h"
#include "sim_cloud.h"

namespace kirosim {

struct P2pDeviceInfo {
    std::string version = "0.0.6";
    uint32_t upnp_status = 0;
    Endpoint upnp;  // the device's mapped TCP port when upnp_status is 1
};

class P2pServer : public Service {
public:
    struct Config {
        Endpoint listen;  // UDP
        Accounts accounts;
        std::map<std::string, P2pDeviceInfo> devices;
        bool silent_to_clients = false;  // registrations work, clients get nothing
    };
    explicit P2pServer(Config config);
    ~P2pServer() override;
    bool Start();
    Endpoint Address() const { return address_; }
    // The security key of the device's last session ("" before any).
    std::string LastKey(const std::string& device_id) const;

protected:
    void OnUdp(int fd) override;

private:
    struct Registration {
        Endpoint seen;          // where its datagrams come from
        Endpoint local;         // what it announced
        uint16_t lan_port = 0;  // its LAN listener (TCP) on local's address
        kiro_P2pNatInfo nat;
    };
    const Config config_;
    Endpoint address_;
    mutable std::mutex mutex_;
    std::map<std::string, Registration> registered_;  // guarded by mutex_
    std::map<std::string, std::string> keys_;         // guarded by mutex_
    std::set<uint32_t> seen_ids_;                     // guarded by mutex_
};

class RelayServer : public Service {
public:
    struct Config {
        Endpoint listen;  // TCP
        Accounts accounts;
        bool refuse_clients = false;  // answers every RelayInit with an error code
    };
    explicit RelayServer(Config config);
    ~RelayServer() override;
    bool Start();
    Endpoint Address() const { return address_; }
    int Bridged() const;

protected:
    void OnTcp(int listen_fd, int fd, Endpoint peer) override;

private:
    void ServeClient(int fd, const kiro_rpc_RpcHeader& header, const rpc_body_buf& body);
    void ServeDevice(int fd, const kiro_rpc_RpcHeader& header, const rpc_body_buf& body);
    void Bridge(int a, int b);

    const Config config_;
    Endpoint address_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> waiting_;  // guarded by mutex_: device id -> idle control fd
    std::set<int> claimed_;               // guarded by mutex_: control fds being bridged
    std::set<uint32_t> seen_ids_;         // guarded by mutex_
    int bridged_ = 0;                     // guarded by mutex_
    uint32_t next_identifier_ = 1;        // guarded by mutex_
};

}  // namespace kirosim
