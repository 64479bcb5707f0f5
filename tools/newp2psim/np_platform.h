// The simulated newp2p platform: answers log-ins of known platform users who prove the
// platform key (HMAC over a fresh nonce per session: neither the key nor anything of the
// client comes back), and keeps their sessions alive. Strict: a late, malformed or second
// log-in, an unknown user, a message out of sequence or of a type the client does not send
// ends the session.
//
// Locks: lock_ guards the counters; sessions are served concurrently, each on its own thread.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "np_sim_session.h"
#include "glnk_transport.h"

namespace newp2psim {

struct PlatformConfig {
    std::string id;                  // the platform's id on the P2P servers
    std::string key;                 // the platform key clients prove
    std::vector<std::string> users;  // platform users it knows
};

struct PlatformStats {
    int logins = 0;
    int refused_logins = 0;
    int refused_messages = 0;
};

class Platform {
public:
    Platform(std::shared_ptr<glnk::Transport> transport, PlatformConfig config);
    ~Platform() { Stop(); }
    // Starts the transport with the server list and listens; 0 or negative.
    int Start(const std::string& servers);
    void Stop();
    PlatformStats Stats();

    static constexpr int kLoginMs = 5000;
    static constexpr int kSilenceMs = 10000;

private:
    void Serve(int session, std::stop_token stop);
    void Count(int PlatformStats::*field);

    const std::shared_ptr<glnk::Transport> transport_;
    const PlatformConfig config_;
    std::mutex lock_;
    PlatformStats stats_;  // lock_
    Listening listening_;
};

}  // namespace newp2psim
