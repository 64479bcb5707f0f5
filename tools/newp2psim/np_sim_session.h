// What the simulated platform and camera do alike on a session: linger after a refused
// log-in, and read the control channel, answering keep-alives with their own count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <stop_token>
#include <vector>

#include "glnk_link.h"
#include "glnk_listener.h"
#include "glnk_transport.h"

namespace newp2psim {

// A simulated peer's listening: the transport started with the server list, the sessions to
// its id served until Stop (which also stops the transport).
class Listening {
public:
    ~Listening() { Stop(); }
    // 0, or -1 when already listening, or the transport's error.
    int Start(std::shared_ptr<glnk::Transport> transport, const std::string& servers,
              const std::string& id, glnk::SessionListener::Serve serve);
    void Stop();

private:
    std::shared_ptr<glnk::Transport> transport_;
    std::unique_ptr<glnk::SessionListener> listener_;
};

// Greets the client with a fresh nonce (into `nonce`; with `fresh` false, the one `nonce`
// holds) and takes its log-in of `type` within `ms` into *body; false when it did not come
// whole and in place.
bool greet(glnk::Link& link, uint16_t type, int ms, uint8_t* nonce, std::vector<uint8_t>* body,
           bool fresh = true);

// A session library may drop what is still queued when a session closes: the refusal is
// left to arrive, and the client closes the session once it has it (at most 3 s).
void linger_after_refusal(glnk::Link& link, std::stop_token stop);

// Reads the control channel until the stop, the session's end or `silence_ms` of listening
// without a message (the time spent answering or in `handle` is not counted). Keep-alives are
// answered; any other message goes to `handle` (null: none is taken). False when a message was
// refused (malformed, out of sequence or not taken).
using ControlHandler = std::function<bool(uint16_t type, std::vector<uint8_t>& body)>;
bool serve_keepalives(glnk::Link& link, std::stop_token stop, int silence_ms,
                      const ControlHandler& handle);

}  // namespace newp2psim
