// The Glink layer's transport over Luntro's sessions: one Luntro session per Glink channel,
// channels 0 and 1 of it. Luntro is initialised once per process by the first Start (with
// that start's server list) and released by the last Stop.
//
// Locks: lock_ guards the count of starts and whether this object initialised Luntro.
#pragma once

#include <mutex>

#include "glnk_transport.h"

namespace glnk {

class LuntroTransport : public Transport {
public:
    int Start(const std::string& servers) override;
    void Stop() override;
    int Connect(const std::string& gid, int timeout_s) override;
    int Listen(const std::string& gid, int timeout_s) override;
    void Break(const std::string& gid) override;
    int Write(int session, int channel, const void* data, size_t size, int timeout_ms) override;
    int Read(int session, int channel, void* data, size_t size, int timeout_ms) override;
    PeerInfo Peer(int session) override;
    int64_t Queued(int session, int channel) override;
    void Close(int session) override;

    // Sessions Luntro keeps at once, channels per session.
    static constexpr int kSessions = 32;
    static constexpr int kChannels = 2;

private:
    std::mutex lock_;
    int users_ = 0;       // lock_
    bool owner_ = false;  // lock_; this object initialised Luntro
};

// The process's Luntro transport, made on first use.
std::shared_ptr<Transport> luntro_transport();

}  // namespace glnk
