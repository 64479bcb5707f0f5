// The client's side of opening a session: the P2P connect (stoppable, and tried again when
// another stop broke it), the peer's greeting and the log-ins, and the keep-alive rhythm
// every open session keeps.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "glnk_link.h"
#include "glnk_transport.h"
#include "np_msg.h"

namespace np {

constexpr int kConnectMs = 15000;
constexpr int kHandshakeMs = 5000;
constexpr int kKeepaliveMs = 2000;
constexpr int kSilenceMs = 6000;
constexpr int kAnswerMs = 5000;
// The pause after a connect that a stop broke or that failed before its time ran out.
constexpr int kReconnectMs = 200;
// It doubles with each such connect of one open, up to this.
constexpr int kReconnectLongestMs = 2000;

// A session to `id` within `timeout_ms`, or null (the time ran out, or the stop came).
// A stop breaks the connect under way; a connect that another stop broke (a break reaches
// every connect to the id in the process) is made again while time remains.
std::shared_ptr<glnk::Link> open_session(const std::shared_ptr<glnk::Transport>& transport,
                                         const std::string& id, int timeout_ms,
                                         std::stop_token stop);

// The platform's answer to the log-in (kAuthOk or kAuthRefused), or 0 when the session
// failed or broke the protocol.
int platform_login(glnk::Link& link, const std::string& user, const std::string& version,
                   const std::string& key);
// The device's answer (kAuth*), or 0 (also when an accepting device did not prove the
// secret over this log-in's own nonce); *channels the device's channel count.
int device_login(glnk::Link& link, const std::string& user,
                 const std::array<uint8_t, kMacSize>& secret, uint32_t kind, uint32_t channel,
                 uint32_t* channels);

// The keep-alive rhythm of an open session, on the thread that reads its control channel,
// and its silence: the time spent listening with nothing heard. The time the reader spent
// elsewhere (taking a message, a status callback, a send held up behind another writer, a
// thread the machine did not run) is not the peer's silence: what the peer sent meanwhile
// waits in the session and is read first.
class Pulse {
public:
    explicit Pulse(glnk::Link& link) : link_(link) {}
    // Sends the keep-alive when due; false when the send failed.
    bool Beat();
    // The link's Receive: a message (of any type) is heard, a wait that brought nothing
    // counts towards the silence.
    glnk::Link::Result Listen(int channel, int slice_ms, uint16_t* type,
                              std::vector<uint8_t>* body);
    // Something came from the peer.
    void Heard() { quiet_ = {}; }
    // kSilenceMs of listening brought nothing.
    bool Silent() const { return quiet_ > std::chrono::milliseconds(kSilenceMs); }

private:
    glnk::Link& link_;
    std::chrono::steady_clock::duration quiet_{};
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    uint32_t count_ = 0;
};

}  // namespace np
