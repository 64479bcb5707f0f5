// The client side. Lock order: Client::lock before nothing; Channel::lock before nothing;
// Channel::request_lock (one request at a time) before Channel::lock. No callback runs
// with any of them held.
#include "glnk_cclient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_reader.h"
#include "base/handle_table.h"
#include "base/log_limit.h"
#include "base/retry_pace.h"
#include "base/thread_count.h"
#include "glnk_link.h"
#include "glnk_log.h"

namespace glnk {

namespace {

constexpr int kConnectTimeoutS = 10;
constexpr int kRetryMs = 2000;
constexpr int kRetryLongestMs = 60000;  // the pause doubles with each attempt up to this
constexpr int kHandshakeMs = 5000;
constexpr int kKeepaliveMs = 2000;
constexpr int kSilenceMs = 6000;
constexpr int kAnswerMs = 5000;
constexpr size_t kGidMax = 31;

std::mutex g_transport_lock;
std::shared_ptr<Transport> g_transport;  // g_transport_lock

// Client and channel handles come from one table (base::HandleTable): a released handle,
// or a client handle given as a channel, names nothing.
enum class Kind { Client = 1, Channel = 2 };

void log_refusal(const char* why, uint32_t handle) {
    GLNK_LOG(kLogError, "refused %s %u", why, unsigned(handle));
}

base::HandleTable<void, Kind>& handles() {
    static base::HandleTable<void, Kind> table(base::HandleLayout{}, log_refusal);
    return table;
}

// Session threads let go because they were stopped from a callback; a client's release
// waits for them.
base::ThreadCount& threads() {
    static base::ThreadCount* threads = new base::ThreadCount;  // used by threads at exit
    return *threads;
}

// A handle value as the table's id; a value no id could be is 0 (refused).
uint32_t id_of(const void* h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    return v > UINT32_MAX ? 0 : uint32_t(v);
}

bool text_ok(const char* t, size_t max) { return t && strnlen(t, max + 1) <= max; }

class Channel;

struct Client {
    glnk_client_callbacks table{};
    std::shared_ptr<Transport> transport;  // set at creation, then read-only

    std::mutex lock;
    void* listener = nullptr;                      // lock
    std::string servers;                           // lock
    std::string vendor, code, key;                 // lock; never logged
    bool inited = false;                           // lock
    bool started = false;                          // lock
    bool auto_update = false;                      // lock
    std::map<std::string, int> gids;               // lock; users of each gid
    std::vector<std::weak_ptr<Channel>> channels;  // lock; stopped when the client goes

    void ReportStatus(const std::string& gid, int status) {
        void* l;
        {
            std::lock_guard<std::mutex> g(lock);
            if (!auto_update || !gids.count(gid)) return;
            l = listener;
        }
        if (!l || !table.onStatusChanged) return;
        base::InCallback marked;
        table.onStatusChanged(l, gid.c_str(), status);
    }
};

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(std::shared_ptr<Client> client, const glnk_channel_callbacks& table, void* listener)
        : client_(std::move(client)), table_(table), listener_(listener) {}

    int SetMeta(const char* gid, const char* user, const char* password, int camera, int stream,
                int kind) {
        if (!text_ok(gid, kGidMax) || !*gid || !text_ok(user, 31) || !text_ok(password, 63) ||
            camera < 0 || (stream != 0 && stream != 1) || (kind != 0 && kind != 2))
            return -1;
        std::lock_guard<std::mutex> g(lock_);
        if (started_) return -1;
        gid_ = gid;
        user_ = user;
        password_ = password;
        camera_ = uint32_t(camera);
        stream_ = uint32_t(stream);
        kind_ = uint32_t(kind);
        return 0;
    }

    int Start() {
        std::lock_guard<std::mutex> g(lock_);
        // A channel stopped (or its client released) before its start stays stopped: its
        // thread would run on after the client's release, on a stopped transport.
        if (started_ || gid_.empty() || Stopping()) return -1;
        started_ = true;
        ended_ = false;
        auto self = shared_from_this();
        session_ = std::jthread([self] {
            self->session_id_ = std::this_thread::get_id();
            self->Run();
            self->ended_ = true;
            self->ended_.notify_all();
        });
        return 0;
    }

    // Returns once the session thread has left its last use of the transport, whoever stopped
    // the channel (a stop under way on another thread may still be joining it). On the
    // channel's own threads (released from its callbacks) it returns at once: they end after.
    void WaitEnded() {
        const std::thread::id me = std::this_thread::get_id();
        if (me == session_id_.load() || me == media_id_.load()) return;
        ended_.wait(false);
    }

    void Stop() {
        // Wakes every wait on cv_ (stop_'s callbacks registered by the waits).
        if (!stop_.request_stop()) return;
        std::string gid;
        bool connecting;
        {
            std::lock_guard<std::mutex> g(lock_);
            gid = gid_;
            connecting = connecting_;
        }
        // Only a connect under way needs breaking (the break reaches every connect to the gid).
        if (connecting) client_->transport->Break(gid);
        // Stopped from a callback: the threads end by themselves, held until they do (the
        // session thread waits for its media thread, so the media thread cannot join it).
        if (media_id_.load() == std::this_thread::get_id())
            threads().keep(std::move(session_));
        else
            threads().stop(session_);
    }

    int DeviceInfo(GlnkDeviceInfo* out) {
        std::vector<uint8_t> answer;
        if (!Request(kInfoRequest, {}, kInfo, &answer)) return -1;
        return get_info(answer, out) ? 0 : -1;
    }

    int Ptz(int code, int argument) {
        int32_t v[2] = {code, argument};
        std::vector<uint8_t> answer;
        int32_t result = -1;
        if (!Request(kPtz, put_words(v, 2), kPtzAck, &answer) || !get_words(answer, &result, 1))
            return -1;
        return result == 0 ? 0 : -1;
    }

    int SearchFiles(const Search& s) {
        auto link = CurrentLink();
        if (!link) return -1;
        {
            std::lock_guard<std::mutex> g(lock_);
            search_left_ = -1;  // an answer is due
        }
        return link->Send(kControlChannel, kSearch, put_search(s)) ? 0 : -1;
    }

private:
    template <class F, class... A>
    void Call(F fn, A... args) {
        if (!fn || Stopping()) return;
        base::InCallback marked;  // a stop from there waits for no other channel's thread
        fn(listener_, args...);
    }

    bool Stopping() const { return stop_.stop_requested(); }
    bool WaitStop(int64_t ms) {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait_for(g, stop_.get_token(), std::chrono::milliseconds(ms), [] { return false; });
        return Stopping();
    }
    // The attempt failed: waits out the pace before the next (true when stopping meanwhile).
    bool Rest(base::RetryPace& pace) {
        int64_t now = base::steady_ms();
        pace.failed(now);
        return WaitStop(pace.wait_ms(now));
    }
    std::shared_ptr<Link> CurrentLink() {
        std::lock_guard<std::mutex> g(lock_);
        return link_;
    }

    bool Request(uint16_t type, const std::vector<uint8_t>& body, uint16_t answer_type,
                 std::vector<uint8_t>* answer) {
        std::lock_guard<std::mutex> serial(request_lock_);
        auto link = CurrentLink();
        if (!link) return false;
        {
            std::lock_guard<std::mutex> g(lock_);
            waiting_ = answer_type;
            answered_ = false;
        }
        bool sent = link->Send(kControlChannel, type, body);
        std::unique_lock<std::mutex> g(lock_);
        bool got = sent &&
                   cv_.wait_for(g, stop_.get_token(), std::chrono::milliseconds(kAnswerMs),
                                [&] { return answered_ || link_ != link; }) &&
                   answered_;
        waiting_ = 0;
        if (got) answer->swap(answer_);
        answer_.clear();
        return got;
    }

    // HELLO, LOGIN, AUTH: the device's result, or 0 when the session failed.
    int Handshake(Link& link, const std::string& gid) {
        uint16_t type = 0;
        std::vector<uint8_t> body;
        Hello hello;
        if (link.ReceiveWithin(kControlChannel, kHandshakeMs, &type, &body) != Link::kMessage ||
            type != kHello || !get_hello(body, &hello)) {
            GLNK_LOG(kLogError, "no greeting from %s", gid.c_str());
            return 0;
        }
        Login login;
        std::string vendor, code, key;
        {
            std::lock_guard<std::mutex> g(client_->lock);
            vendor = client_->vendor;
            code = client_->code;
            key = client_->key;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            login.user = user_;
            login.camera = camera_;
            login.stream = stream_;
            login.kind = kind_;
            if (!user_proof(password_, hello.nonce, user_, login.user_proof)) return 0;
        }
        login.vendor = vendor;
        std::vector<uint8_t> out;
        if (!service_proof(key, hello.nonce, vendor, code, login.service_proof) ||
            !put_login(login, &out) || !link.Send(kControlChannel, kLogin, out))
            return 0;
        int32_t result = 0;
        if (link.ReceiveWithin(kControlChannel, kHandshakeMs, &type, &body) != Link::kMessage ||
            type != kAuth || !get_words(body, &result, 1) || result == 0)
            return 0;
        return result;
    }

    void Run() {
        std::string gid;
        uint32_t kind;
        {
            std::lock_guard<std::mutex> g(lock_);
            gid = gid_;
            kind = kind_;
        }
        auto transport = client_->transport;
        bool first = true;
        base::RetryPace pace(kRetryMs, kRetryLongestMs);
        while (!Stopping()) {
            if (first)
                Call(table_.onConnecting);
            else
                Call(table_.onReConnecting);
            first = false;
            {
                std::lock_guard<std::mutex> g(lock_);
                if (Stopping()) break;
                connecting_ = true;
            }
            pace.start(base::steady_ms());
            int s = transport->Connect(gid, kConnectTimeoutS);
            {
                std::lock_guard<std::mutex> g(lock_);
                connecting_ = false;
            }
            if (s < 0) {
                GLNK_LOG(kLogInfo, "no session to %s: %d", gid.c_str(), s);
                if (Rest(pace)) break;
                continue;
            }
            auto link = std::make_shared<Link>(transport, s);
            PeerInfo peer = link->Peer();
            Call(table_.onConnected, peer.mode, peer.ip.c_str(), peer.port);
            int result = Handshake(*link, gid);
            if (result == 0) {
                link->Close();
                Call(table_.onDisconnected, -1);
                if (Rest(pace)) break;
                continue;
            }
            if (result == 1) {
                // Published first: the listener may send a request from onAuthorized.
                std::lock_guard<std::mutex> g(lock_);
                link_ = link;
            }
            Call(table_.onAuthorized, result);
            if (result != 1) {
                // Refused credentials or service settings are not tried again.
                link->Close();
                while (!WaitStop(60000)) {
                }
                break;
            }
            client_->ReportStatus(gid, 1);
            pace.succeeded();  // a later loss starts the pauses over
            std::jthread media;
            media_lost_.store(false);
            if (kind == 2) {
                auto self = shared_from_this();
                // Known as the media thread before its first callback: a stop from there must
                // not join this thread, which may not have gone on from the start yet.
                media = threads().start([self, link](std::stop_token media_stop) {
                    self->media_id_ = std::this_thread::get_id();
                    self->Media(media_stop, link);
                });
            }
            int error = Control(*link);
            {
                std::lock_guard<std::mutex> g(lock_);
                link_.reset();
            }
            cv_.notify_all();
            // Not waited for while a callback on it releases the client (its release waits
            // for this thread): held then, it ends once its callback returns.
            threads().join(media);
            media_id_ = std::thread::id();
            link->Close();
            if (Stopping()) break;
            Call(table_.onDisconnected, error);
            client_->ReportStatus(gid, 0);
            if (Rest(pace)) break;
        }
    }

    // The logged-in session's control channel until a loss (its error) or the stop (0).
    int Control(Link& link) {
        auto last_in = std::chrono::steady_clock::now();
        auto next_ping = last_in + std::chrono::milliseconds(kKeepaliveMs);
        uint32_t pings = 0;
        for (;;) {
            if (Stopping()) return 0;
            if (media_lost_.load()) return -5;  // told now, not at the silence limit
            auto now = std::chrono::steady_clock::now();
            if (now - last_in > std::chrono::milliseconds(kSilenceMs)) return -13;
            if (now >= next_ping) {
                int32_t v = int32_t(++pings);
                if (!link.Send(kControlChannel, kKeepalive, put_words(&v, 1))) return -12;
                next_ping = now + std::chrono::milliseconds(kKeepaliveMs);
            }
            uint16_t type = 0;
            std::vector<uint8_t> body;
            Link::Result r = link.Receive(kControlChannel, 100, &type, &body);
            if (r == Link::kIdle) continue;
            if (r == Link::kEnded) return -12;
            if (r == Link::kRefused) {
                GLNK_LOG(kLogError, "refused a malformed or out-of-order message");
                return -5;
            }
            last_in = std::chrono::steady_clock::now();
            if (r == Link::kUnknown) {
                GLNK_LOG_LIMITED(&diag_, kLogInfo, "passed over a message of unknown type %u",
                                 unsigned(type));
                continue;
            }
            if (!Dispatch(type, body))
                GLNK_LOG_LIMITED(&diag_, kLogInfo, "passed over message %u: nobody asked for it",
                                 unsigned(type));
        }
    }

    // Hands one message on; false when nobody asked for it (an answer to no request, items
    // past the announced count, a message the camera side never sends): such are passed
    // over, the session goes on.
    bool Dispatch(uint16_t type, std::vector<uint8_t>& body) {
        int32_t v[kSearchValues];
        switch (type) {
            case kInfo:
            case kPtzAck: {
                std::lock_guard<std::mutex> g(lock_);
                if (waiting_ != type || answered_) return false;  // nobody asked
                answer_.swap(body);
                answered_ = true;
                cv_.notify_all();
                return true;
            }
            case kKeepaliveResp:
                if (!get_words(body, v, 1)) return false;
                Call(table_.onKeepliveResp, int(v[0]));
                return true;
            case kSearchResp: {
                if (!get_words(body, v, 2) || v[1] < 0) return false;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    if (search_left_ != -1) return false;
                    search_left_ = v[1];
                }
                Call(table_.onRemoteFileSearchResp, int(v[0]), int(v[1]));
                return true;
            }
            case kSearchItem: {
                if (!get_words(body, v, kSearchValues)) return false;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    if (search_left_ <= 0) return false;  // more items than announced
                    --search_left_;
                }
                Call(table_.onRemoteFileSearchItem, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                     v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16]);
                return true;
            }
            default:
                return false;
        }
    }

    void Media(std::stop_token media_stop, std::shared_ptr<Link> link) {
        uint64_t bytes = 0;
        auto tick = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool have_format = false;
        for (;;) {
            if (Stopping() || media_stop.stop_requested()) return;
            uint16_t type = 0;
            std::vector<uint8_t> body;
            Link::Result r = link->Receive(kMediaChannel, 100, &type, &body);
            auto now = std::chrono::steady_clock::now();
            if (now >= tick) {
                Call(table_.onDataRate, unsigned(bytes));
                bytes = 0;
                tick = now + std::chrono::seconds(1);
            }
            if (r == Link::kIdle) continue;
            if (r == Link::kUnknown) {
                GLNK_LOG_LIMITED(&diag_, kLogInfo, "passed over a media message of unknown type %u",
                                 unsigned(type));
                continue;
            }
            if (r != Link::kMessage) {
                GLNK_LOG(kLogError, "media channel ended or refused a message");
                media_lost_.store(true);  // the control channel ends the session at once
                return;
            }
            bytes += body.size();
            if (type == kFormat) {
                have_format = true;
                Call(table_.onAVStreamFormat, static_cast<const void*>(body.data()),
                     int(body.size()));
            } else if (type == kVideo && have_format) {
                const uint8_t* p = body.data();
                Call(table_.onVideoData, static_cast<const void*>(p + kVideoHead),
                     int(body.size() - kVideoHead), uint16_t(base::le32(p)),
                     unsigned(base::le32(p + 4)), int(base::le32(p + 8) != 0));
            } else if (type == kAudio && have_format) {
                const uint8_t* p = body.data();
                Call(table_.onAudioData, static_cast<const void*>(p + kAudioHead),
                     int(body.size() - kAudioHead), unsigned(base::le32(p)));
            } else {
                GLNK_LOG_LIMITED(&diag_, kLogInfo, "passed over media message %u out of place",
                                 unsigned(type));
            }
        }
    }

    const std::shared_ptr<Client> client_;
    const glnk_channel_callbacks table_;
    void* const listener_;

    std::mutex request_lock_;  // one request with an answer at a time
    std::mutex lock_;
    std::condition_variable_any cv_;
    std::string gid_, user_, password_;            // lock_; set before start
    uint32_t camera_ = 0, stream_ = 0, kind_ = 0;  // lock_; set before start
    bool started_ = false;                         // lock_
    bool connecting_ = false;                      // lock_; the session thread is in Connect
    std::shared_ptr<Link> link_;                   // lock_; the logged-in session
    uint16_t waiting_ = 0;                         // lock_; the answer type a request waits for
    bool answered_ = false;                        // lock_
    std::vector<uint8_t> answer_;                  // lock_
    int search_left_ = 0;                          // lock_; items still due, -1 before the answer
    base::LogLimit diag_;                          // lines the camera can repeat at will
    std::atomic<bool> media_lost_{false};          // the media channel of this session failed
    // The channel's one stop: the session and media threads, the waits and the callbacks
    // watch it (a channel is started once).
    std::stop_source stop_;
    std::jthread session_;  // started by Start; joined by Stop
    // Set by the media thread before its first callback; cleared once it is joined.
    std::atomic<std::thread::id> media_id_{};
    std::atomic<std::thread::id> session_id_{};
    std::atomic<bool> ended_{true};  // the session thread has returned from Run (or none ran)
};

std::shared_ptr<Client> client_of(glnk_cclient_t h) {
    return handles().find_as<Client>(id_of(h), Kind::Client);
}
std::shared_ptr<Channel> channel_of(glnk_channel_t h) {
    return handles().find_as<Channel>(id_of(h), Kind::Channel);
}

}  // namespace

void set_default_transport(std::shared_ptr<Transport> transport) {
    std::lock_guard<std::mutex> g(g_transport_lock);
    g_transport = std::move(transport);
}

std::shared_ptr<Transport> default_transport() {
    std::lock_guard<std::mutex> g(g_transport_lock);
    return g_transport;
}

}  // namespace glnk

using namespace glnk;

extern "C" {

int glnk_cclient_create(glnk_cclient_t* out, const glnk_client_callbacks* table, int reserved) {
    if (!out) return -1;
    *out = nullptr;
    auto transport = default_transport();
    if (!table || reserved != 0 || !transport) return -1;
    auto c = std::make_shared<Client>();
    c->table = *table;
    c->transport = transport;
    uint32_t id = handles().add(Kind::Client, c);
    *out = reinterpret_cast<glnk_cclient_t>(uintptr_t(id));
    return id ? 0 : -1;
}

const char* glnk_cclient_getGlnkCVersion(void) { return "2.0.0"; }
const char* glnk_cclient_getGlnkBuildDate(void) { return __DATE__; }

int glnk_cclient_setLocalIP(glnk_cclient_t h, uint32_t code, const char* ip) {
    auto c = client_of(h);
    // The local address only names this host to the device's log; it is checked and kept.
    return c && code == GLNK_LOCAL_IP_CODE && text_ok(ip, 15) ? 0 : -1;
}

int glnk_cclient_setNameserver(glnk_cclient_t h, const char* servers) {
    auto c = client_of(h);
    if (!c || !text_ok(servers, 1023)) return -1;
    std::lock_guard<std::mutex> g(c->lock);
    if (c->started) return -1;
    c->servers = servers;
    return 0;
}

int glnk_cclient_init(glnk_cclient_t h, const char* vendor, const char* code, const char* key,
                      int one, int two) {
    auto c = client_of(h);
    if (!c || !text_ok(vendor, 7) || !text_ok(code, 31) || !text_ok(key, 63) || !*vendor ||
        !*code || !*key || one != 1 || two != 2)
        return -1;
    std::lock_guard<std::mutex> g(c->lock);
    if (c->started) return -1;
    c->vendor = vendor;
    c->code = code;
    c->key = key;
    c->inited = true;
    return 0;
}

int glnk_cclient_setStatusChangedListener(glnk_cclient_t h, void* listener) {
    auto c = client_of(h);
    if (!c) return -1;
    std::lock_guard<std::mutex> g(c->lock);
    c->listener = listener;
    return 0;
}

int glnk_cclient_setStatusAutoUpdate(glnk_cclient_t h, int on) {
    auto c = client_of(h);
    if (!c) return -1;
    std::lock_guard<std::mutex> g(c->lock);
    c->auto_update = on != 0;
    return 0;
}

int glnk_cclient_start(glnk_cclient_t h) {
    auto c = client_of(h);
    if (!c) return -1;
    std::string servers;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (!c->inited || c->started) return -1;
        servers = c->servers;
    }
    if (c->transport->Start(servers) != 0) return -1;
    std::lock_guard<std::mutex> g(c->lock);
    c->started = true;
    return 0;
}

int glnk_cclient_addGID(glnk_cclient_t h, const char* gid) {
    auto c = client_of(h);
    if (!c || !text_ok(gid, 31) || !*gid) return -1;
    std::lock_guard<std::mutex> g(c->lock);
    ++c->gids[gid];
    return 0;
}

int glnk_cclient_release(glnk_cclient_t h) {
    auto c = std::static_pointer_cast<Client>(handles().remove(id_of(h), Kind::Client));
    if (!c) return -1;
    bool started;
    std::vector<std::weak_ptr<Channel>> open;
    {
        std::lock_guard<std::mutex> g(c->lock);
        started = c->started;
        c->started = false;
        open.swap(c->channels);
    }
    // Channels still open would use the transport after its stop: they end first, and so do
    // the threads they let go (those of a channel stopped from its callbacks). Released from
    // a callback, the calling thread and the session thread that joins it end after this
    // returns, without touching the transport (their link is closed).
    for (auto& w : open)
        if (auto ch = w.lock()) {
            ch->Stop();
            ch->WaitEnded();  // also when another thread's stop of it is still under way
        }
    threads().wait();
    if (started) c->transport->Stop();
    return 0;
}

int glnk_cclient_glnkchannel_create(glnk_channel_t* out, glnk_cclient_t h,
                                    const glnk_channel_callbacks* table, void* listener) {
    if (!out) return -1;
    *out = nullptr;
    auto c = client_of(h);
    if (!c || !table) return -1;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (!c->started) return -1;
    }
    auto ch = std::make_shared<Channel>(c, *table, listener);
    {
        std::lock_guard<std::mutex> g(c->lock);
        auto& list = c->channels;
        list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
                   list.end());
        list.push_back(ch);
    }
    uint32_t id = handles().add(Kind::Channel, ch);
    *out = reinterpret_cast<glnk_channel_t>(uintptr_t(id));
    return id ? 0 : -1;
}

int glnk_cclient_glnkchannel_setMetaData(glnk_channel_t h, const char* gid, const char* user,
                                         const char* password, int camera, int stream, int kind) {
    auto ch = channel_of(h);
    return ch ? ch->SetMeta(gid, user, password, camera, stream, kind) : -1;
}

int glnk_cclient_glnkchannel_start(glnk_channel_t h) {
    auto ch = channel_of(h);
    return ch ? ch->Start() : -1;
}

int glnk_cclient_glnkchannel_getDeviceInfo(glnk_channel_t h, GlnkDeviceInfo* info) {
    auto ch = channel_of(h);
    return ch && info ? ch->DeviceInfo(info) : -1;
}

int glnk_cclient_glnkchannel_sendPTZCmd(glnk_channel_t h, int code, int argument) {
    auto ch = channel_of(h);
    return ch ? ch->Ptz(code, argument) : -1;
}

int glnk_cclient_glnkchannel_searchRemoteFile(glnk_channel_t h, int kind, int camera, int max_items,
                                              int by, int bmo, int bd, int bh, int bmi, int bs,
                                              int ey, int emo, int ed, int eh, int emi, int es) {
    auto ch = channel_of(h);
    auto span = [](int y, int mo, int d, int hh, int mi, int s, SearchSpan* out) {
        if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 ||
            mi < 0 || mi > 59 || s < 0 || s > 59)
            return false;
        *out =
            SearchSpan{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(hh), uint8_t(mi), uint8_t(s)};
        return true;
    };
    Search q;
    if (!ch || camera < 0 || kind < 0 || max_items <= 0 ||
        !span(by, bmo, bd, bh, bmi, bs, &q.begin) || !span(ey, emo, ed, eh, emi, es, &q.end))
        return -1;
    q.camera = uint32_t(camera);
    q.kind = uint32_t(kind);
    q.max_items = uint32_t(max_items);
    return ch->SearchFiles(q);
}

int glnk_cclient_glnkchannel_stop(glnk_channel_t h) {
    auto ch = channel_of(h);
    if (!ch) return -1;
    ch->Stop();
    return 0;
}

int glnk_cclient_glnkchannel_release(glnk_channel_t h) {
    auto ch = std::static_pointer_cast<Channel>(handles().remove(id_of(h), Kind::Channel));
    if (!ch) return -1;
    ch->Stop();
    return 0;
}

}  // extern "C"
