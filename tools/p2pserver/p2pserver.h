// The rendezvous server and relay that Luntro's sessions talk to.
//
// Rendezvous (one UDP socket per configured address, port 32100 by default):
//   Hello      -> HelloAck (the sender's public address), also sent from the
//                 alternate port when one is configured (NAT type detection);
//   DevLgn     -> DevLgnAck; registers the device id at the sender's address;
//   P2PReq     -> P2PReqAck; PunchTo to both sides (their LAN addresses when both
//                 share one public address);
//   ListReq    -> RlyList naming this server's relay;
//   RlyReq     -> RlyReqAck; HelloTo (relay, magic) to the client and the device.
// Relay (one socket): RlyHello -> RlyHelloAck, RlyPort -> RlyPortAck with a
// fresh magic for that client; HelloToAck from both sides of a magic pairs them
// (RlyRdy to both); afterwards every datagram from one side goes to the other.
//
// Strict: a datagram whose header length does not match its size, a device id
// that is not well formed, an unknown magic, a relay address that is not ours or
// a magic already paired is refused (logged, not answered).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace p2pserver {

struct Options {
    std::vector<std::string> ips;  // rendezvous addresses (literal IPv4)
    uint16_t port = 32100;
    uint16_t altPort = 0;               // 0: no alternate-port answers
    uint16_t relayPort = 0;             // 0: port + 2
    std::vector<std::string> prefixes;  // device id prefixes accepted; empty: all
    bool verbose = false;
};

class Server {
public:
    explicit Server(Options o);
    ~Server();
    // Binds every socket; false (with `error`) when one cannot be bound.
    bool Start(std::string& error);
    // Serves until `stop` becomes true.
    void Run(const std::atomic<bool>& stop);

private:
    struct Device {
        std::vector<sockaddr_in> pub;  // per rendezvous socket: the address it saw
        sockaddr_in lan{};
        int64_t seenMs = 0;
    };
    struct Pairing {
        uint32_t clientIp = 0;  // the address the magic was given to
        sockaddr_in client{}, device{};
        bool haveClient = false, haveDevice = false, paired = false;
        std::string did;
        int64_t createdMs = 0;
    };

    void OnRendezvous(size_t sock, const uint8_t* p, size_t n, const sockaddr_in& from);
    void OnRelay(const uint8_t* p, size_t n, const sockaddr_in& from);
    void Send(int fd, const uint8_t* p, size_t n, const sockaddr_in& to);
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void Expire(int64_t now);

    Options opt_;
    std::vector<int> sockets_;  // rendezvous, one per address
    std::vector<sockaddr_in> addrs_;
    std::vector<int> altSockets_;
    int relay_ = -1;
    sockaddr_in relayAddr_{};
    // Touched by the serving thread only.
    std::map<std::string, Device> devices_;
    std::map<std::string, Pairing> pairings_;                       // by magic
    std::map<std::pair<uint32_t, uint16_t>, sockaddr_in> forward_;  // relay: side -> other side
};

}  // namespace p2pserver
