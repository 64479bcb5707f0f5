/*
 * Runs the device end of each session from greeting to close. The listener hands an opened session
 * to Serve on a thread of its own, which wraps it in a Link, lets LogIn settle the credentials,
 * then reads the control channel and passes requests to Answer. A live session gets a second
 * thread, Media, which writes frames through the same Link. Sessions share the handler, the
 * constant settings and the counters under lock_.
 */
#include "glnk_device.h"

#include <chrono>

#include "base/byte_reader.h"
#include "glnk_link.h"
#include "glnk_log.h"

namespace glnk {

// The handler is borrowed: it must outlive Stop, because session threads call it until they are
// joined.
Device::Device(std::shared_ptr<Transport> transport, DeviceSettings settings,
               DeviceHandler* handler)
    : transport_(std::move(transport)), settings_(std::move(settings)), handler_(handler) {}

Device::~Device() { Stop(); }

// Returns -1 when already started or when the gid is empty, and the transport's own code when that
// fails to start; no listener is made in either case.
int Device::Start(const std::string& servers) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (started_ || settings_.gid.empty()) return -1;
    }
    int r = transport_->Start(servers);
    if (r != 0) return r;
    std::lock_guard<std::mutex> g(lock_);
    started_ = true;
    listener_ = std::make_unique<SessionListener>(
        transport_, settings_.gid, [this](int s, std::stop_token stop) { Serve(stop, s); });
    listener_->Start();
    return 0;
}

void Device::Stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!started_) return;
    }
    // Runs without lock_, since the session threads joined here may be waiting for it in Count.
    // The transport stops last because ending the listener and its sessions still calls Break and
    // Close on it.
    listener_->Stop();
    transport_->Stop();
    std::lock_guard<std::mutex> g(lock_);
    started_ = false;
}

DeviceStats Device::Stats() {
    std::lock_guard<std::mutex> g(lock_);
    DeviceStats s = stats_;
    // Takes the listener's lock inside lock_, so no code may take the two in the reverse order.
    // Before the first Start there is no listener and the count is 0.
    if (listener_) s.sessions = listener_->Sessions();
    return s;
}

void Device::Count(int DeviceStats::*field) {
    std::lock_guard<std::mutex> g(lock_);
    ++(stats_.*field);
}

// Service settings are judged before the user, so a client wrong in both gets -10, not 2. Both
// proofs are recomputed over this session's nonce, so a proof made for another nonce does not
// match.
int Device::CheckLogin(const Login& login, const uint8_t* nonce) {
    uint8_t expect[kMacSize];
    if (login.vendor != settings_.vendor ||
        !service_proof(settings_.key, nonce, settings_.vendor, settings_.code, expect) ||
        !same_proof(expect, login.service_proof))
        return -10;
    if (login.user != settings_.user ||
        !user_proof(settings_.password, nonce, settings_.user, expect) ||
        !same_proof(expect, login.user_proof))
        return 2;
    return 1;
}

bool Device::LogIn(std::stop_token stop, Link& link, Login* login) {
    Hello hello;
    if (!random_bytes(hello.nonce, kNonceSize) ||
        !link.Send(kControlChannel, kHello, put_hello(hello)))
        return false;
    uint16_t type = 0;
    std::vector<uint8_t> body;
    // Silence past 5000 ms, a closed session, a wrong type and a malformed body all end here and
    // count as one refused message.
    if (link.ReceiveWithin(kControlChannel, kLoginMs, &type, &body) != Link::kMessage ||
        type != kLogin || !get_login(body, login)) {
        Count(&DeviceStats::refused_messages);
        return false;
    }
    int32_t result = CheckLogin(*login, hello.nonce);
    // Counted before the answer goes out, so a client that heard it sees the count.
    Count(result == 1 ? &DeviceStats::logins : &DeviceStats::refused_logins);
    if (!link.Send(kControlChannel, kAuth, put_words(&result, 1))) return false;
    if (result != 1) {
        // A session library may drop what is still queued when a session closes: the refusal
        // is left to arrive, and the client closes the session once it has it.
        uint16_t ignored;
        for (int waited = 0; waited < kRefusalLingerMs && !stop.stop_requested(); waited += 100)
            if (link.Receive(kControlChannel, 100, &ignored, &body) != Link::kIdle) break;
        return false;
    }
    return true;
}

// The answers to a logged-in client's requests; false when the request is malformed or its
// answer could not be sent.

bool Device::AnswerInfo(Link& link, const std::vector<uint8_t>&, uint32_t&) {
    int count = 0;
    // Take disarms as it reads, so when several sessions ask at once only one of them sends the
    // extra messages.
    Strangers kind = strangers_.Take(&count);
    int32_t unasked = 0;
    bool ok = true;
    for (int i = 0; ok && kind != Strangers::kNone && i < count; ++i)
        ok = kind == Strangers::kUnknownTypes
                 ? link.Send(kControlChannel, uint16_t(kTypeEnd + 40),
                             std::vector<uint8_t>(12, 0x5A))
                 : link.Send(kControlChannel, kPtzAck, put_words(&unasked, 1));
    return ok && link.Send(kControlChannel, kInfo, put_info(handler_->Info()));
}

bool Device::AnswerPtz(Link& link, const std::vector<uint8_t>& body, uint32_t&) {
    int32_t v[2];
    const bool ok = get_words(body, v, 2);
    int32_t taken = ok ? handler_->Ptz(v[0], v[1]) : -1;
    return ok && link.Send(kControlChannel, kPtzAck, put_words(&taken, 1));
}

bool Device::AnswerSearch(Link& link, const std::vector<uint8_t>& body, uint32_t&) {
    Search q;
    if (!get_search(body, &q)) return false;
    SearchAnswer a = handler_->SearchFiles(q);
    // Trimmed before the head is built, so the count announced equals the items that follow: with
    // 50 found and max_items 20, the head says 20.
    if (a.items.size() > q.max_items) a.items.resize(q.max_items);
    int32_t head[2] = {a.result, int32_t(a.items.size())};
    bool ok = link.Send(kControlChannel, kSearchResp, put_words(head, 2));
    for (size_t i = 0; ok && i < a.items.size(); ++i)
        ok = link.Send(kControlChannel, kSearchItem, put_words(a.items[i].data(), kSearchValues));
    return ok;
}

bool Device::AnswerKeepalive(Link& link, const std::vector<uint8_t>& body, uint32_t& pongs) {
    int32_t theirs = 0;
    const bool ok = get_words(body, &theirs, 1);
    int32_t mine = int32_t(++pongs);  // our own count: nothing of theirs comes back
    return ok && link.Send(kControlChannel, kKeepaliveResp, put_words(&mine, 1));
}

bool Device::Answer(Link& link, uint16_t type, const std::vector<uint8_t>& body, uint32_t& pongs) {
    using Answerer = bool (Device::*)(Link&, const std::vector<uint8_t>&, uint32_t&);
    // The requests taken after log-in. Another type, a second log-in included, matches no entry
    // and gives false, which makes Serve end the session.
    static const std::pair<uint16_t, Answerer> kAnswers[] = {
        {kInfoRequest, &Device::AnswerInfo},
        {kPtz, &Device::AnswerPtz},
        {kSearch, &Device::AnswerSearch},
        {kKeepalive, &Device::AnswerKeepalive},
    };
    for (auto [asked, answer] : kAnswers)
        if (asked == type) return (this->*answer)(link, body, pongs);
    return false;
}

void Device::Serve(std::stop_token stop, int session) {
    auto link = std::make_shared<Link>(transport_, session);
    Login login;
    if (!LogIn(stop, *link, &login)) return;
    std::jthread media;
    // The thread reads login by reference, so it must be joined before Serve returns.
    if (login.kind == 2)
        media = std::jthread([&, link](std::stop_token media_stop) {
            Media(media_stop, link, login.camera, login.stream);
        });
    auto last_in = std::chrono::steady_clock::now();
    uint32_t pongs = 0;
    uint16_t type = 0;
    std::vector<uint8_t> body;
    for (;;) {
        if (stop.stop_requested()) break;
        // Only a whole message moves last_in, so a peer that sends fragments without completing a
        // message runs into this limit too.
        if (std::chrono::steady_clock::now() - last_in > std::chrono::milliseconds(kSilenceMs))
            break;
        Link::Result r = link->Receive(kControlChannel, 100, &type, &body);
        if (r == Link::kIdle) continue;
        if (r == Link::kEnded) break;
        last_in = std::chrono::steady_clock::now();
        // kRefused and kUnknown end the session just as a failed answer does: the device does not
        // pass over unknown types.
        if (r != Link::kMessage || !Answer(*link, type, body, pongs)) {
            GLNK_LOG(kLogError, "session of %s ended: bad or unexpected message",
                     settings_.gid.c_str());
            Count(&DeviceStats::refused_messages);
            break;
        }
    }
    // Media must be done with the link first, as Close expects no write to be under way.
    media.request_stop();
    if (media.joinable()) media.join();
    link->Close();
}

void Device::Media(std::stop_token stop, const std::shared_ptr<Link>& link, uint32_t camera,
                   uint32_t stream) {
    std::vector<uint8_t> format = handler_->Format(camera, stream);
    // An empty format, meaning no such stream, fails the size check. Returning ends only the
    // media; the control loop in Serve goes on.
    if (format.size() != kFormatSize || !link->Send(kMediaChannel, kFormat, format)) return;
    auto next = std::chrono::steady_clock::now();
    const auto interval = std::chrono::milliseconds(handler_->FrameIntervalMs());
    for (uint64_t i = 0; !stop.stop_requested(); ++i) {
        MediaFrame f;
        if (!handler_->Frame(camera, stream, i, &f)) return;
        std::vector<uint8_t> body(f.audio ? kAudioHead : kVideoHead);
        if (f.audio) {
            base::put_le32(body.data(), f.timestamp);
        } else {
            base::put_le32(body.data(), f.frame_no);
            base::put_le32(body.data() + 4, f.timestamp);
            base::put_le32(body.data() + 8, f.key ? 1 : 0);
        }
        body.insert(body.end(), f.data.begin(), f.data.end());
        if (!link->Send(kMediaChannel, f.audio ? kAudio : kVideo, body)) return;
        Count(&DeviceStats::frames);
        if (f.audio) continue;
        // Only video moves the clock; audio goes out at once. Due times add up from the start, so
        // sending time does not accumulate: at 40 ms, a frame that took 15 to send is followed by
        // a sleep of 25.
        next += interval;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace glnk
