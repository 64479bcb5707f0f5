/*
 * Opens a P2P session to a device or platform id, logs in over its control channel and then keeps
 * the session alive. open_session must come first, since both logins and Pulse work on its Link.
 * Each login waits for the peer's hello, proves knowledge of the key or secret over the hello's
 * nonce, and reads one answer. After that, Pulse's Beat sends keepalives while Listen receives and
 * adds up the silence.
 */
#include "np_session.h"

#include <thread>

#include "base/retry_pace.h"
#include "np_log.h"

namespace np {

namespace {

using Clock = std::chrono::steady_clock;

// The greeting every peer opens a session with.
bool receive_hello(glnk::Link& link, Hello* hello) {
    uint16_t type = 0;
    std::vector<uint8_t> body;
    // A timeout, another message type and an unreadable body all give false, so `hello` may be
    // used only after true.
    return link.ReceiveWithin(glnk::kControlChannel, kHandshakeMs, &type, &body) ==
               glnk::Link::kMessage &&
           type == kHello && get_hello(body, hello);
}

}  // namespace

std::shared_ptr<glnk::Link> open_session(const std::shared_ptr<glnk::Transport>& transport,
                                         const std::string& id, int timeout_ms,
                                         std::stop_token stop) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Connect blocks, so a stop has to break it from the stopping thread. The callback captures by
    // reference; its destructor waits for a running call, which keeps `transport` and `id` valid.
    std::stop_callback breaker(stop, [&] { transport->Break(id); });
    base::RetryPace pace(kReconnectMs, kReconnectLongestMs);
    while (!stop.stop_requested()) {
        // Cut to whole seconds for Connect: 4999 ms left gives 4, and less than 1000 ms left ends
        // the tries.
        auto left = std::chrono::duration_cast<std::chrono::seconds>(until - Clock::now());
        if (left.count() < 1) break;
        pace.start(base::steady_ms());
        int s = transport->Connect(id, int(left.count()));
        if (s >= 0) {
            if (!stop.stop_requested())
                return std::make_shared<glnk::Link>(transport, s, framing());
            // The stop came while Connect was succeeding; no Link was made for this session, so it
            // is closed here.
            transport->Close(s);
            break;
        }
        NP_LOG(kLogInfo, "no session to %s yet: %d", id.c_str(), s);
        int64_t now = base::steady_ms();
        pace.failed(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(pace.wait_ms(now)));
    }
    return nullptr;
}

int platform_login(glnk::Link& link, const std::string& user, const std::string& version,
                   const std::string& key) {
    Hello hello;
    if (!receive_hello(link, &hello)) return 0;
    PlatformLogin login;
    login.user = user;
    login.version = version;
    std::vector<uint8_t> out;
    if (!platform_proof(key, hello.nonce, user, login.proof) || !put_platform_login(login, &out) ||
        !link.Send(glnk::kControlChannel, kPlatformLogin, out))
        return 0;
    uint16_t type = 0;
    std::vector<uint8_t> body;
    uint32_t result = 0;
    // An answer with any other result counts as a failed handshake (0), not as a refusal.
    if (link.ReceiveWithin(glnk::kControlChannel, kHandshakeMs, &type, &body) !=
            glnk::Link::kMessage ||
        type != kPlatformAuth || !get_words(body, &result, 1) ||
        (result != kAuthOk && result != kAuthRefused))
        return 0;
    return int(result);
}

int device_login(glnk::Link& link, const std::string& user,
                 const std::array<uint8_t, kMacSize>& secret, uint32_t kind, uint32_t channel,
                 uint32_t* channels) {
    Hello hello;
    if (!receive_hello(link, &hello)) return 0;
    DeviceLogin login;
    login.user = user;
    login.kind = kind;
    login.channel = channel;
    std::vector<uint8_t> out;
    // This side's own nonce goes out with the login, so that the device's answer can be checked
    // against it below.
    if (!random_bytes(login.nonce, kNonceSize) ||
        !device_proof(secret, hello.nonce, user, login.proof) || !put_device_login(login, &out) ||
        !link.Send(glnk::kControlChannel, kDeviceLogin, out))
        return 0;
    uint16_t type = 0;
    std::vector<uint8_t> body;
    DeviceAuth auth;
    if (link.ReceiveWithin(glnk::kControlChannel, kHandshakeMs, &type, &body) !=
            glnk::Link::kMessage ||
        type != kDeviceAuth || !get_device_auth(body, &auth))
        return 0;
    if (auth.result == kAuthOk) {
        // Whoever answers for the id must hold the secret too, before anything it sends is
        // believed.
        uint8_t expect[kMacSize];
        // The nonces are in the reverse order here: ours first, then the device's.
        if (!device_answer_proof(secret, login.nonce, hello.nonce, user, expect) ||
            !same_proof(expect, auth.proof)) {
            NP_LOG(kLogError, "the device answering for the id did not prove its secret");
            return 0;
        }
    }
    *channels = auth.channels;
    return int(auth.result);
}

bool Pulse::Beat() {
    auto now = Clock::now();
    if (now < next_) return true;
    // Counted from now, not from the missed time, so a late call sends one keepalive and no burst.
    // False means only that Send failed.
    next_ = now + std::chrono::milliseconds(kKeepaliveMs);
    return link_.Send(glnk::kControlChannel, kKeepalive, put_words({++count_}));
}

glnk::Link::Result Pulse::Listen(int channel, int slice_ms, uint16_t* type,
                                 std::vector<uint8_t>* body) {
    auto from = Clock::now();
    glnk::Link::Result r = link_.Receive(channel, slice_ms, type, body);
    if (r == glnk::Link::kMessage || r == glnk::Link::kUnknown)
        Heard();
    else if (r == glnk::Link::kIdle)
        quiet_ += Clock::now() - from;
    return r;
}

}  // namespace np
