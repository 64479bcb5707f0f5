/*
 * Runs the listening of a simulated peer and the control-channel steps of its sessions. A
 * session's thread calls greet first, then linger_after_refusal or serve_keepalives, depending on
 * its verdict on the log-in. Waits are cut into 100 ms receives so that a stop request is noticed
 * soon.
 */
#include "np_sim_session.h"

#include <chrono>
#include <cstring>

#include "np_msg.h"

namespace newp2psim {

int Listening::Start(std::shared_ptr<glnk::Transport> transport, const std::string& servers,
                     const std::string& id, glnk::SessionListener::Serve serve) {
    // listener_ doubles as the mark of listening: it is set only after the transport has started,
    // so a failed start leaves nothing to undo.
    if (listener_ || id.empty()) return -1;
    int r = transport->Start(servers);
    if (r != 0) return r;
    transport_ = std::move(transport);
    listener_ = std::make_unique<glnk::SessionListener>(transport_, id, std::move(serve));
    listener_->Start();
    return 0;
}

// The listener stops before the transport its sessions use. Resetting it makes a second call, such
// as the destructor's, do nothing.
void Listening::Stop() {
    if (!listener_) return;
    listener_->Stop();
    listener_.reset();
    transport_->Stop();
}

bool greet(glnk::Link& link, uint16_t type, int ms, uint8_t* nonce, std::vector<uint8_t>* body,
           bool fresh) {
    np::Hello hello;
    if (!fresh)
        memcpy(hello.nonce, nonce, np::kNonceSize);
    else if (!np::random_bytes(hello.nonce, np::kNonceSize))
        return false;
    if (!link.Send(glnk::kControlChannel, np::kHello, np::put_hello(hello))) return false;
    // Written only once the hello is sent; the caller checks the proof against it.
    memcpy(nonce, hello.nonce, np::kNonceSize);
    uint16_t got = 0;
    return link.ReceiveWithin(glnk::kControlChannel, ms, &got, body) == glnk::Link::kMessage &&
           got == type;
}

void linger_after_refusal(glnk::Link& link, std::stop_token stop) {
    uint16_t type;
    std::vector<uint8_t> body;
    // Anything but an idle receive ends the wait, a message included; 30 idle rounds make the 3 s.
    for (int waited = 0; waited < 3000 && !stop.stop_requested(); waited += 100)
        if (link.Receive(glnk::kControlChannel, 100, &type, &body) != glnk::Link::kIdle) break;
}

bool serve_keepalives(glnk::Link& link, std::stop_token stop, int silence_ms,
                      const ControlHandler& handle) {
    // The silence is the time spent listening with nothing heard: the time this loop spent
    // elsewhere (a handler, an answer held up behind the media writer) is not the client's,
    // whose messages wait in the session meanwhile.
    std::chrono::steady_clock::duration quiet{};
    uint32_t answers = 0;
    while (!stop.stop_requested()) {
        uint16_t type = 0;
        std::vector<uint8_t> body;
        auto from = std::chrono::steady_clock::now();
        glnk::Link::Result r = link.Receive(glnk::kControlChannel, 100, &type, &body);
        if (r == glnk::Link::kIdle) {
            // Idle receives add up: with silence_ms 10000, about 100 in a row end the session, and
            // one message resets the sum.
            quiet += std::chrono::steady_clock::now() - from;
            if (quiet > std::chrono::milliseconds(silence_ms)) return true;
            continue;
        }
        if (r == glnk::Link::kEnded) return true;
        if (r != glnk::Link::kMessage) return false;  // strict: unknown types end it too
        quiet = {};
        uint32_t theirs;
        // A keep-alive of the wrong size falls through to the handler. The first answer carries 1.
        if (type == np::kKeepalive && np::get_words(body, &theirs, 1)) {
            // Our own count: nothing of theirs comes back.
            if (!link.Send(glnk::kControlChannel, np::kKeepaliveResp, np::put_words({++answers})))
                return true;
            continue;
        }
        if (!handle || !handle(type, body)) return false;
    }
    return true;
}

}  // namespace newp2psim
