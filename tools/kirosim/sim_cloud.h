// The simulated cloud's servers, each on its own loopback address:
//   LookupServer  TCP  c2sGetServ: where the NAT, P2P and relay servers are
//   NatServer     UDP  NatOne on its first port, probes from its second port,
//                      and the second NAT server's NatGetInfo on another
//                      address; TCP PutNatInfo on the first port
// (sim_p2p.h holds the P2P rendezvous and relay servers.)
//
// Strict like real servers: requests must decode, carry the required fields
// and known credentials; a reused request id on TCP is refused; nothing the
// client sent is echoed back. A refused request gets a response whose code
// is non-zero.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "kiro_conn.pb.h"
#include "kiro_rpc.h"
#include "sim_service.h"

namespace kirosim {

// Encodes the response to `request` (same method, id and flag) with `body`
// (a message of `fields`, or an empty body when fields is null) and `code`.
bool encode_reply(const kiro_rpc_RpcHeader& request, const pb_msgdesc_t* fields,
                  const void* message, uint32_t code, rpc_msg_buf* out);
// Decodes a whole received message and its clear body.
bool decode_request(const uint8_t* data, int size, kiro_rpc_RpcHeader* header, rpc_body_buf* body);

struct Accounts {
    std::map<std::string, std::string> users;  // name -> password
    bool allow_anonymous = true;               // empty name and password
    bool Accepts(const char* name, const char* pass) const;
};

// The prefix of every connection request: kind 2 and known credentials.
template <typename Request>
bool credentials_ok(const Accounts& accounts, const Request& r) {
    return r.kind == 2 &&
           accounts.Accepts(r.has_user_name ? r.user_name : "", r.has_user_pass ? r.user_pass : "");
}

// One framed datagram from a UDP socket: its size (5..1200) and sender, or -1.
int read_datagram(int fd, uint8_t* buffer, Endpoint* from);

struct DeviceEntry {
    std::string version;  // the device's protocol version text (other_arg)
};

class LookupServer : public Service {
public:
    struct Config {
        Endpoint listen;  // TCP
        Accounts accounts;
        Endpoint nat, p2p, relay;                    // what the answers name
        std::map<std::string, DeviceEntry> devices;  // known device ids
        bool silent = false;                         // accepts and never answers
    };
    explicit LookupServer(Config config);
    ~LookupServer() override;
    bool Start();
    Endpoint Address() const { return address_; }
    int Requests() const;

protected:
    void OnTcp(int listen_fd, int fd, Endpoint peer) override;

private:
    const Config config_;
    Endpoint address_;
    mutable std::mutex mutex_;
    std::set<uint32_t> seen_;  // guarded by mutex_
    int requests_ = 0;         // guarded by mutex_
};

// How the simulated NAT in front of the client behaves, as the NAT servers see it.
enum class NatBehaviour {
    open,             // reports the client's real address
    full_cone,        // the second server probes the client
    restricted_cone,  // the first server probes from its second port
    port_restricted,  // the second server sees the same public address and port
    symmetric,        // same address, another port
    dynamic,          // another address
    blocked,          // nothing comes back
    real,             // reports what it sees and sends both probes: a real NAT between decides
};

class NatServer : public Service {
public:
    struct Config {
        Endpoint first;   // UDP NatOne and TCP PutNatInfo
        Endpoint second;  // UDP on the first server's address: its second port (probes)
        Endpoint other;   // UDP: the second NAT server (NatGetInfo), another address
        Accounts accounts;
        NatBehaviour behaviour = NatBehaviour::open;
        std::string public_ip = "198.51.100.7";  // reported in place of the real one
        uint32_t put_result = 0;                 // PutNatInfo result (0: absent)
    };
    explicit NatServer(Config config);
    ~NatServer() override;
    bool Start();
    Endpoint First() const { return first_; }
    // The last PutNatInfo request taken.
    bool LastReport(kiro_PutNatInfo_RpcRequest* out) const;

protected:
    void OnUdp(int fd) override;
    void OnTcp(int listen_fd, int fd, Endpoint peer) override;

private:
    void Reply(int fd, Endpoint to, const rpc_msg_buf& msg);
    void Probe(int fd, Endpoint to, uint32_t id, uint32_t flag);

    const Config config_;
    Endpoint first_, second_, other_;
    int first_udp_ = -1, second_udp_ = -1, other_udp_ = -1;
    mutable std::mutex mutex_;
    std::set<uint32_t> seen_tcp_;               // guarded by mutex_
    bool have_report_ = false;                  // guarded by mutex_
    kiro_PutNatInfo_RpcRequest last_report_{};  // guarded by mutex_
};

}  // namespace kirosim
