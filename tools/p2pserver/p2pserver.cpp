/*
 * Keeps a table of logged-in devices, tells clients and devices where to reach each other, and
 * relays datagrams for pairs that need it. `Start` must succeed before `Run`, whose single loop
 * hands each datagram to `OnRendezvous` or `OnRelay`; the tables are touched from that loop alone
 * and need no lock. A relayed session starts with a magic fetched from the relay socket, which the
 * client then names in a relay request on a rendezvous socket. Both ends answer to the relay with
 * that magic, and from then on it forwards between their addresses.
 */
#include "p2pserver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"
#include "pkt.h"
#include "qel_global.h"

namespace p2pserver {

using namespace luntro;

namespace {

// These caps bound what incoming datagrams can make the server store. A new device over the limit
// gets an error code, a new pairing no answer.
constexpr size_t kMaxDevices = 4096;
constexpr size_t kMaxPairings = 1024;
// A device must log in again within 90 s to stay known.
constexpr int64_t kDeviceTtlMs = 90000;
constexpr int64_t kPairingTtlMs = 60000;

// The steady clock keeps a change of the system time from expiring entries. Only differences
// between two values mean anything.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int bind_udp(const sockaddr_in& a) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Has to be set before `bind`, which is where it takes effect.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The device id of a record, checked field by field: letters, a number,
// letters; empty when malformed.
std::string did_text(const uint8_t* at) {
    // Copied because a datagram promises no alignment. The caller must have checked that the body
    // is long enough for a whole record.
    DidRecord d;
    memcpy(&d, at, sizeof d);
    for (const char* f : {d.prefix, d.check}) {
        // A field may fill all 8 bytes without a terminator, so the length is bounded. Bytes after
        // the first zero must be zero too: "AB", 0, "C" is refused, which leaves one encoding per
        // id.
        size_t len = strnlen(f, 8);
        if (len == 0) return {};
        for (size_t i = 0; i < len; ++i)
            if (!((f[i] >= 'A' && f[i] <= 'Z') || (f[i] >= 'a' && f[i] <= 'z'))) return {};
        for (size_t i = len; i < 8; ++i)
            if (f[i] != 0) return {};
    }
    std::string id = QEL_FormatDid(d);
    // The text must equal its own normalized form, so an id has a single spelling as a key of
    // `devices_`.
    return QEL_NormalizeDid(id.c_str()) == id ? id : std::string();
}

}  // namespace

Server::Server(Options o) : opt_(std::move(o)) {
    // With port 32100 the relay takes 32102.
    if (opt_.relayPort == 0) opt_.relayPort = uint16_t(opt_.port + 2);
}

// Also cleans up after a `Start` that failed halfway, since each socket is stored as soon as it is
// bound.
Server::~Server() {
    for (int fd : sockets_) close(fd);
    for (int fd : altSockets_) close(fd);
    if (relay_ >= 0) close(relay_);
}

bool Server::Start(std::string& error) {
    if (opt_.ips.empty()) opt_.ips.push_back("127.0.0.1");
    for (const std::string& ip : opt_.ips) {
        sockaddr_in a;
        if (!ParseAddr(ip.c_str(), opt_.port, a)) {
            error = "not a literal IPv4 address: " + ip;
            return false;
        }
        int fd = bind_udp(a);
        if (fd < 0) {
            error = "cannot bind " + AddrText(a);
            return false;
        }
        sockets_.push_back(fd);
        addrs_.push_back(a);
        // The alternate port applies to every address or to none, so `altSockets_` is either empty
        // or runs parallel to `sockets_`. The Hello answer relies on equal indexes.
        if (opt_.altPort) {
            sockaddr_in alt = a;
            alt.sin_port = htons(opt_.altPort);
            int afd = bind_udp(alt);
            if (afd < 0) {
                error = "cannot bind " + AddrText(alt);
                return false;
            }
            altSockets_.push_back(afd);
        }
    }
    // The relay lives on the first address only. `relayAddr_` is also the address given to peers
    // and the one a relay request must name.
    relayAddr_ = addrs_[0];
    relayAddr_.sin_port = htons(opt_.relayPort);
    relay_ = bind_udp(relayAddr_);
    if (relay_ < 0) {
        error = "cannot bind the relay at " + AddrText(relayAddr_);
        return false;
    }
    return true;
}

void Server::Log(const char* fmt, ...) {
    if (!opt_.verbose) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
}

void Server::Send(int fd, const uint8_t* p, size_t n, const sockaddr_in& to) {
    // The result is ignored: a failed send is treated like a datagram lost on the way.
    sendto(fd, p, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Server::Expire(int64_t now) {
    // `seenMs` is renewed by each accepted log-in. `erase` returns the next iterator, which keeps
    // the loop valid.
    for (auto i = devices_.begin(); i != devices_.end();)
        i = now - i->second.seenMs > kDeviceTtlMs ? devices_.erase(i) : std::next(i);
    for (auto i = pairings_.begin(); i != pairings_.end();) {
        if (!i->second.paired && now - i->second.createdMs > kPairingTtlMs)
            i = pairings_.erase(i);
        else
            ++i;
    }
}

void Server::Run(const std::atomic<bool>& stop) {
    std::vector<pollfd> fds;
    // The rendezvous sockets must come first: the poll index is passed to `OnRendezvous` as the
    // index into `sockets_` and into each device's `pub`.
    for (int fd : sockets_) fds.push_back({fd, POLLIN, 0});
    for (int fd : altSockets_) fds.push_back({fd, POLLIN, 0});
    fds.push_back({relay_, POLLIN, 0});
    uint8_t buf[2048];
    int64_t lastExpire = now_ms();
    while (!stop) {
        // The 200 ms limit bounds how long a stop goes unnoticed and lets `Expire` run without
        // traffic. A signal that interrupts `poll` leads straight back to the test of `stop`.
        if (poll(fds.data(), fds.size(), 200) < 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0 || len != sizeof from) continue;
            if (fds[i].fd == relay_)
                OnRelay(buf, size_t(n), from);
            else if (i < sockets_.size())
                OnRendezvous(i, buf, size_t(n), from);
            // The alternate-port sockets only send.
        }
        int64_t now = now_ms();
        if (now - lastExpire > 1000) {
            Expire(now);
            lastExpire = now;
        }
    }
}

void Server::OnRendezvous(size_t sock, const uint8_t* p, size_t n, const sockaddr_in& from) {
    // The size is tested first so that the header bytes exist before they are read. The length
    // field must match exactly: a 40-byte body is refused if the field says 39 or 41.
    if (n < kPktHeader || p[0] != kMagicByte || base::be16(p + 2) != n - kPktHeader) {
        Log("refused a malformed datagram of %zu bytes from %s", n, AddrText(from).c_str());
        return;
    }
    const uint8_t* body = p + kPktHeader;
    size_t bodyLen = n - kPktHeader;
    int fd = sockets_[sock];
    PktBuf out;
    // A case that returns has dealt with the packet; a `break` leads to the refusal log at the
    // end, with no answer sent.
    switch (p[1]) {
        case PKT_Hello: {
            if (bodyLen != 0) break;
            // Tells the sender the address it is seen under from outside. The second copy, from
            // the alternate port, arrives only if the sender's NAT lets in another source port.
            pack_addr(out, PKT_HelloAck, from);
            Send(fd, out.bytes, out.len, from);
            if (sock < altSockets_.size()) Send(altSockets_[sock], out.bytes, out.len, from);
            return;
        }
        case PKT_DevLgn: {
            if (bodyLen != 40) break;
            std::string id = did_text(body);
            int code = 0;
            if (id.empty()) {
                code = -4;
            } else if (!opt_.prefixes.empty()) {
                std::string prefix = id.substr(0, id.find('-'));
                // Starts as refused, and an exact match with one listed prefix clears it. An empty
                // list admits every prefix.
                code = -8;
                for (const std::string& ok : opt_.prefixes)
                    if (ok == prefix) code = 0;
            }
            // A device already in the table can renew even when the table is full.
            if (code == 0 && !devices_.count(id) && devices_.size() >= kMaxDevices) code = -9031;
            if (code == 0) {
                Device& d = devices_[id];
                // One public address per rendezvous socket, since a NAT may map each differently.
                // Slots the device has not used keep port 0, which later requests read as not
                // registered there.
                d.pub.resize(sockets_.size());
                d.pub[sock] = from;
                d.lan = PktAddr_ToSockAddr(body + 24);
                d.seenMs = now_ms();
                Log("device %s at %s (LAN %s)", id.c_str(), AddrText(from).c_str(),
                    AddrText(d.lan).c_str());
            }
            pack_result(out, PKT_DevLgnAck, code);
            Send(fd, out.bytes, out.len, from);
            return;
        }
        case PKT_P2PReq: {
            if (bodyLen != 36) break;
            std::string id = did_text(body);
            auto d = id.empty() ? devices_.end() : devices_.find(id);
            int code = id.empty() ? -4 : d == devices_.end() ? -9 : 0;
            // Only the socket the device registered through reaches it through its NAT.
            if (code == 0 && d->second.pub[sock].sin_port == 0) code = -9;
            // The result goes out before the punch addresses, and with an error it is all the
            // client gets.
            pack_result(out, PKT_P2PReqAck, code);
            Send(fd, out.bytes, out.len, from);
            if (code != 0) return;
            const Device& dev = d->second;
            sockaddr_in clientLan = PktAddr_ToSockAddr(body + 20);
            // Equal public addresses mean both sit behind the same NAT, so each is given the
            // other's LAN address; otherwise each gets the public one. The device is told through
            // the socket it logged in on.
            bool sameNet = dev.pub[sock].sin_addr.s_addr == from.sin_addr.s_addr;
            pack_addr(out, PKT_PunchTo, sameNet ? dev.lan : dev.pub[sock]);
            Send(fd, out.bytes, out.len, from);
            pack_addr(out, PKT_PunchTo, sameNet ? clientLan : from);
            Send(fd, out.bytes, out.len, dev.pub[sock]);
            Log("client %s asks for %s: punch %s", AddrText(from).c_str(), id.c_str(),
                sameNet ? "on their LAN" : "through their NATs");
            return;
        }
        case PKT_ListReq: {
            if (bodyLen != 20) break;
            std::string id = did_text(body);
            // An unknown or malformed id gets no answer at all here, unlike a P2P request.
            if (id.empty() || !devices_.count(id)) return;
            uint8_t* b = out.bytes + kPktHeader;
            // The body is the 4-byte value 1 followed by the 16-byte relay address, 20 bytes in
            // all.
            base::put_le32(b, 1);
            PktAddr_Put(b + 4, relayAddr_);
            Pkt_PutHeader(out.bytes, PKT_RlyList, 20);
            Send(fd, out.bytes, kPktHeader + 20, from);
            return;
        }
        case PKT_RlyReq: {
            if (bodyLen != 40) break;
            std::string id = did_text(body);
            sockaddr_in relay = PktAddr_ToSockAddr(body + 20);
            std::string magic(reinterpret_cast<const char*>(body + 36), 4);
            auto pr = pairings_.find(magic);
            auto d = id.empty() ? devices_.end() : devices_.find(id);
            int code = 0;
            if (d == devices_.end() || d->second.pub[sock].sin_port == 0) code = -9;
            // The magic must have been handed out to this same IP address by the relay and still
            // be unpaired. This check comes second, so -6 replaces a -9 set above.
            if (!AddrEqual(relay, relayAddr_) || pr == pairings_.end() ||
                pr->second.clientIp != from.sin_addr.s_addr || pr->second.paired) {
                Log("refused a relay request from %s", AddrText(from).c_str());
                code = -6;
            }
            pack_result(out, PKT_RlyReqAck, code);
            Send(fd, out.bytes, out.len, from);
            if (code != 0) return;
            // Ties the magic to one device. Until then `did` is empty, and no answer to the relay
            // can match it.
            pr->second.did = id;
            uint8_t* b = out.bytes + kPktHeader;
            PktAddr_Put(b, relayAddr_);
            memcpy(b + 16, magic.data(), 4);
            Pkt_PutHeader(out.bytes, PKT_HelloTo, 20);
            // Both ends get the same packet, so both answer to the relay with the same magic.
            Send(fd, out.bytes, kPktHeader + 20, from);
            Send(fd, out.bytes, kPktHeader + 20, d->second.pub[sock]);
            return;
        }
        default:
            break;
    }
    Log("refused packet type 0x%02x (%zu bytes) from %s", p[1], n, AddrText(from).c_str());
}

void Server::OnRelay(const uint8_t* p, size_t n, const sockaddr_in& from) {
    // Looked up before any parsing: once an address and port are paired, whatever they send passes
    // unread to the other end, even if it looks like a relay request.
    auto fw = forward_.find({from.sin_addr.s_addr, from.sin_port});
    if (fw != forward_.end()) {
        Send(relay_, p, n, fw->second);
        return;
    }
    if (n < kPktHeader || p[0] != kMagicByte || base::be16(p + 2) != n - kPktHeader) return;
    const uint8_t* body = p + kPktHeader;
    size_t bodyLen = n - kPktHeader;
    PktBuf out;
    switch (p[1]) {
        case PKT_RlyHello:
            if (bodyLen != 0) return;
            pack_empty(out, PKT_RlyHelloAck);
            Send(relay_, out.bytes, out.len, from);
            return;
        case PKT_RlyPort: {
            if (bodyLen != 0) return;
            // One magic per client address while it has not been paired.
            std::string magic;
            // A repeated request from the same address gets the same magic again, so a lost answer
            // does not use up another pairing.
            for (auto& [m, pr] : pairings_)
                if (!pr.paired && pr.clientIp == from.sin_addr.s_addr) magic = m;
            if (magic.empty()) {
                if (pairings_.size() >= kMaxPairings) return;
                // Draws again until the magic is unused; otherwise it would take over another
                // client's pairing.
                do magic = QEL_RandString(4);
                while (pairings_.count(magic));
                Pairing& pr = pairings_[magic];
                pr.clientIp = from.sin_addr.s_addr;
                pr.createdMs = now_ms();
            }
            pack_rlyPortAck(out, magic.data(), relayAddr_.sin_port);
            Send(relay_, out.bytes, out.len, from);
            return;
        }
        case PKT_HelloToAck: {
            // 4 bytes of magic, the id at 4 and the role at 24.
            if (bodyLen != 28) return;
            std::string magic(reinterpret_cast<const char*>(body), 4);
            auto pr = pairings_.find(magic);
            std::string id = did_text(body + 4);
            if (pr == pairings_.end() || pr->second.paired || id.empty() || id != pr->second.did) {
                Log("refused a hello-to answer from %s", AddrText(from).c_str());
                return;
            }
            int32_t role = int32_t(base::le32(body + 24));
            Pairing& pa = pr->second;
            // The two ends may answer in either order; the first is only recorded. Role 0 must
            // come from the address that asked for the magic.
            if (role == 1) {
                pa.device = from;
                pa.haveDevice = true;
            } else if (role == 0 && from.sin_addr.s_addr == pa.clientIp) {
                pa.client = from;
                pa.haveClient = true;
            } else {
                return;
            }
            if (!pa.haveClient || !pa.haveDevice) return;
            // Ends the use of this magic: later answers, relay requests and port requests all skip
            // a paired entry.
            pa.paired = true;
            // One entry for each direction, keyed by the sender, so a single lookup gives the
            // other end. Both exist before the peers are told that the relay is ready.
            forward_[{pa.client.sin_addr.s_addr, pa.client.sin_port}] = pa.device;
            forward_[{pa.device.sin_addr.s_addr, pa.device.sin_port}] = pa.client;
            Log("relaying %s <-> %s for %s", AddrText(pa.client).c_str(),
                AddrText(pa.device).c_str(), id.c_str());
            DidRecord d;
            memcpy(&d, body + 4, sizeof d);
            pack_did(out, PKT_RlyRdy, d);
            Send(relay_, out.bytes, out.len, pa.client);
            Send(relay_, out.bytes, out.len, pa.device);
            return;
        }
        default:
            return;
    }
}

}  // namespace p2pserver
