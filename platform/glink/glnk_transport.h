// What the Glink client and device sides need of a P2P session library: sessions to a
// device id, each with numbered byte channels. The process's transport is Luntro's;
// tests put an in-process one in its place (testing/glnk_memory_transport.h).
//
// Every call may run on any thread; calls on one session and channel from two threads at
// once are the caller's to serialise (writes are, by the sides' write locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace glnk {

struct PeerInfo {
    int mode = 0;  // 0 direct, 1 relayed
    std::string ip;
    uint16_t port = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Makes the library ready with a server list (its init text); 0 or a negative error.
    // Called once per user (client or device side); Stop once per successful Start.
    virtual int Start(const std::string& servers) = 0;
    virtual void Stop() = 0;
    // Blocks until a session with the device `gid` is open (its id, 0 or more), or a
    // negative error (time-out, refused, broken by Break).
    virtual int Connect(const std::string& gid, int timeout_s) = 0;
    // Device side: blocks until a client opened a session to `gid`.
    virtual int Listen(const std::string& gid, int timeout_s) = 0;
    // Ends the Connect and Listen calls that wait for `gid`.
    virtual void Break(const std::string& gid) = 0;
    // All `size` bytes queued: size; else a negative error.
    virtual int Write(int session, int channel, const void* data, size_t size, int timeout_ms) = 0;
    // Up to `size` bytes within the time: the count (0 when none came), or a negative error
    // once the session has ended.
    virtual int Read(int session, int channel, void* data, size_t size, int timeout_ms) = 0;
    virtual PeerInfo Peer(int session) = 0;
    // The bytes written on the channel that wait to be sent or read by the peer (the backlog
    // a slow peer leaves), or -1 when the library does not say.
    virtual int64_t Queued(int /*session*/, int /*channel*/) { return -1; }
    // No read or write on the session may run or follow.
    virtual void Close(int session) = 0;
};

// The transport that clients and devices created from now on use; null until one is set.
void set_default_transport(std::shared_ptr<Transport> transport);
std::shared_ptr<Transport> default_transport();

// Channels of a session.
constexpr int kControlChannel = 0;
constexpr int kMediaChannel = 1;

}  // namespace glnk
