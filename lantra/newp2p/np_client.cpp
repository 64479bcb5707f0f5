/*
 * Runs one client's platform link, its device session and its plays. A background thread logs in
 * to the platform, keeps that link alive and reopens it after a loss; a device log-in is accepted
 * only while the link is up, and network plays only once a device session exists. Each play start
 * checks its block, builds a play and hands it to Insert, which files it by window. The session,
 * the play table and the device's credentials are read or swapped under lock_, and whatever is
 * taken out is stopped after the lock is let go. Create comes first, then Start; Release ends
 * everything for good.
 */
#include "np_client.h"

#include <arpa/inet.h>

#include <chrono>
#include <vector>

#include "base/retry_pace.h"
#include "glnk_luntro_transport.h"
#include "mp4/mp4_reader.h"
#include "np_log.h"
#include "np_session.h"
#include "np_threads.h"
#include "qel_global.h"
#include "window/native_window.h"

namespace np {

base::ThreadCount& threads() {
    static base::ThreadCount* threads = new base::ThreadCount;  // used by threads at exit
    return *threads;
}

namespace {

// Doubling from 2000 gives 4000, 8000, 16000 and 32000; the next step, 64000, would pass the limit
// below and is cut to 60000.
constexpr int kRetryMs = 2000;
constexpr int kRetryLongestMs = 60000;  // the pause doubles with each attempt up to this
constexpr size_t kDeviceIdMax = 23;

// inet_pton returns 1 only for four decimal parts, so a host name or a short form such as "10.1"
// is refused. The constructor builds the server string from the accepted text.
bool dotted_ipv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::shared_ptr<glnk::Transport> transport() {
    if (auto t = glnk::default_transport()) return t;
    return glnk::luntro_transport();
}

}  // namespace

std::shared_ptr<Client> Client::Create(const p2p_create_param_t& param) {
    Settings settings;
    if (!load_settings(&settings)) return nullptr;  // logged with the file's path
    if (!dotted_ipv4(param.platform_address) || param.platform_user.empty() ||
        param.platform_user.size() >= kPlatformUserField ||
        param.client_version.size() >= kVersionField) {
        NP_LOG(kLogError, "refused the platform user, address or version text");
        wipe(settings.key);
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must own the
    // client before LoginDev runs, which calls weak_from_this.
    auto c = std::shared_ptr<Client>(new Client(transport(), std::move(settings), param));
    // An empty id is allowed here: the client then has no device secret, and LoginDev fails until
    // SetDevice has succeeded.
    if (!param.device_id.empty() &&
        c->SetDevice(param.device_id, param.device_user, param.device_password) != 0)
        return nullptr;
    return c;
}

Client::Client(std::shared_ptr<glnk::Transport> transport, Settings settings,
               const p2p_create_param_t& param)
    : transport_(std::move(transport)),
      settings_(std::move(settings)),
      // The platform's address is where its P2P server answers.
      servers_(luntro::encode_init_string("1;" + param.platform_address) + "-newp2p"),
      user_(param.platform_user),
      version_(param.client_version),
      target_{param.callback, param.context} {}

// Release comes first because the platform loop reads the key at each log-in. After an earlier
// Release the call returns at once.
Client::~Client() {
    Release();
    wipe(settings_.key);
    wipe(device_secret_.data(), device_secret_.size());
}

void Client::Start() {
    if (transport_->Start(servers_) != 0) {
        NP_LOG(kLogError, "the P2P session library did not start");
        Report(NEWP2P_STATUS_PLATFORM_LOST);
        return;
    }
    // Set only after the transport has started, so that Release stops the transport just when
    // there was a successful start to match.
    started_ = true;
    platform_ = std::jthread([this](std::stop_token stop) { PlatformLoop(stop); });
}

// Takes the plays and the session out under the lock, then stops them without it, since their
// threads may be inside a status callback that calls back into this client. released_ makes later
// calls of Insert and LoginDev return -1, so nothing new is filed after the swap.
void Client::Release() {
    std::map<HWND, std::shared_ptr<Play>> plays;
    std::shared_ptr<DeviceSession> device;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (released_) return;
        released_ = true;
        plays.swap(plays_);
        device.swap(device_);
    }
    // Ends the open_session wait of a LoginDev running on another thread.
    login_stop_.request_stop();
    threads().stop(platform_);  // held when released from a platform status callback
    for (auto& [window, play] : plays) play->Stop();
    if (device) device->Stop();
    // The transport goes last because the sessions and plays stopped above run over it.
    if (started_.exchange(false)) transport_->Stop();
}

void Client::Report(int status) {
    if (!target_.callback) return;
    p2p_status_t record{nullptr, 0, 0, 0, 0};
    target_.callback(nullptr, status, &record, target_.context);
}

// ---- platform ----

void Client::PlatformLoop(std::stop_token stop) {
    bool down_reported = false;
    base::RetryPace pace(kRetryMs, kRetryLongestMs);
    auto pause = [&] {
        int64_t now = base::steady_ms();
        pace.failed(now);
        std::unique_lock<std::mutex> g(lock_);
        // The predicate never holds, so the wait ends by time or by the stop token, whose request
        // wakes it at once; a notify alone does not cut the pause short.
        cv_.wait_for(g, stop, std::chrono::milliseconds(pace.wait_ms(now)), [] { return false; });
    };
    while (!stop.stop_requested()) {
        pace.start(base::steady_ms());
        auto link = open_session(transport_, settings_.platform_id, kConnectMs, stop);
        // Without a link the result is 0, which takes the retry path at the end of the loop.
        int result = link ? platform_login(*link, user_, version_, settings_.key) : 0;
        if (result == kAuthOk) {
            NP_LOG(kLogInfo, "logged in to the platform");
            pace.succeeded();  // a later loss starts the pauses over
            // Set before the report, so that a callback which calls LoginDev straight away finds
            // the platform logged in.
            platform_ok_ = true;
            down_reported = false;
            Report(NEWP2P_STATUS_PLATFORM_LOGGED_IN);
            bool stopped = KeepPlatform(*link, stop);
            platform_ok_ = false;
            link->Close();
            if (stopped) break;
            NP_LOG(kLogError, "the platform session ended");
            Report(NEWP2P_STATUS_PLATFORM_LOST);
            down_reported = true;
            pause();
            continue;
        }
        if (link) link->Close();
        // A stop during the open or the log-in looks like a failure; leaving here keeps it from
        // being reported as a lost platform.
        if (stop.stop_requested()) break;
        if (result == kAuthRefused) {
            // Refused user or key: trying again changes nothing.
            NP_LOG(kLogError, "the platform refused the log-in");
            Report(NEWP2P_STATUS_PLATFORM_LOST);
            break;
        }
        if (!down_reported) Report(NEWP2P_STATUS_PLATFORM_LOST);
        down_reported = true;
        pause();
    }
}

bool Client::KeepPlatform(glnk::Link& link, std::stop_token stop) {
    // Pulse does both halves of the keep-alive: Beat sends on this side, and Silent tells when the
    // other side has been quiet too long. Either one failing ends the session, and the loop above
    // opens a new one.
    Pulse pulse(link);
    while (!stop.stop_requested()) {
        if (!pulse.Beat()) return false;
        uint16_t type = 0;
        std::vector<uint8_t> body;
        glnk::Link::Result r = pulse.Listen(glnk::kControlChannel, 100, &type, &body);
        if (r == glnk::Link::kIdle) {
            if (pulse.Silent()) return false;
            continue;
        }
        if (r != glnk::Link::kMessage && r != glnk::Link::kUnknown) return false;
        // The platform sends keep-alive answers only; anything else is passed over.
        if (r == glnk::Link::kUnknown || type != kKeepaliveResp)
            NP_LOG_LIMITED(&platform_diag_, kLogInfo, "passed over platform message %u",
                           unsigned(type));
    }
    return true;
}

// ---- device ----

int Client::SetDevice(const std::string& id, const std::string& user, const std::string& password) {
    if (id.empty() || id.size() > kDeviceIdMax || user.size() >= kDeviceUserField) return -1;
    std::array<uint8_t, kMacSize> secret{};
    if (!device_secret(password, user, &secret)) return -1;
    std::lock_guard<std::mutex> g(lock_);
    device_id_ = id;
    device_user_ = user;
    device_secret_ = secret;
    have_secret_ = true;
    wipe(secret.data(), secret.size());
    return 0;
}

// Hands out a copy of the credentials, so a play can use them without lock_ and a later SetDevice
// does not change them under it. Null until a SetDevice has succeeded.
std::shared_ptr<DeviceAccess> Client::Access() {
    auto a = std::make_shared<DeviceAccess>();
    a->transport = transport_;
    std::lock_guard<std::mutex> g(lock_);
    if (!have_secret_) return nullptr;
    a->id = device_id_;
    a->user = device_user_;
    a->secret = device_secret_;
    return a;
}

std::shared_ptr<DeviceSession> Client::Device() {
    std::lock_guard<std::mutex> g(lock_);
    return device_;
}

// Logs in on the caller's thread and blocks meanwhile. The old session is logged out first, so a
// failed log-in leaves the client without a device. No lock is held during the network steps,
// which is why released_ is checked both before them and again when the session is filed.
int Client::LoginDev(int channel) {
    if (channel < 0 || !platform_ok_) return -1;
    auto access = Access();
    if (!access) return -1;
    LogOutDev();
    std::stop_token stop;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (released_) return -1;
        stop = login_stop_.get_token();
    }
    auto link = open_session(transport_, access->id, kConnectMs, stop);
    uint32_t channels = 0;
    int result = link ? device_login(*link, access->user, access->secret, kControlSession,
                                     uint32_t(channel), &channels)
                      : 0;
    if (result != kAuthOk) {
        NP_LOG(kLogError, "device log-in to %s failed (%d)", access->id.c_str(), result);
        if (link) link->Close();
        Report(NEWP2P_STATUS_DEVICE_LOST);
        return -1;
    }
    // A weak reference: a strong one would make client and session own each other, and neither
    // would be freed.
    std::weak_ptr<Client> self = weak_from_this();
    auto session = std::make_shared<DeviceSession>(link, channels, [self](const DeviceSession* s) {
        if (auto client = self.lock()) client->OnDeviceLost(s);
    });
    std::shared_ptr<DeviceSession> replaced;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!released_) {
            // Another LoginDev may have filed its session since LogOutDev above; the later one
            // wins and the earlier is stopped.
            replaced.swap(device_);
            device_ = session;
        }
    }
    if (replaced) replaced->Stop();
    // The session is not in place if the client was released meanwhile or another log-in took
    // over. Its reader has not started, so closing the link is enough.
    if (Device() != session) {
        link->Close();
        return -1;
    }
    session->Start();
    return 0;
}

int Client::LogOutDev() {
    std::shared_ptr<DeviceSession> device;
    {
        std::lock_guard<std::mutex> g(lock_);
        device.swap(device_);
    }
    if (!device) return -1;
    device->Stop();
    return 0;
}

// Runs on the session's reader thread. The pointer is only compared, so a session already replaced
// or logged out reports nothing. The lost session stays in device_, where its requests fail, until
// a log-in, a log-out or Release takes it out.
void Client::OnDeviceLost(const DeviceSession* session) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (device_.get() != session) return;  // logged out meanwhile
    }
    Report(NEWP2P_STATUS_DEVICE_LOST);
}

int Client::StreamTypes(newp2p_stream_types_t* out) {
    auto device = Device();
    std::array<uint8_t, 3> offer{};
    uint32_t channels = 0;
    // The question is put for channel 0, and its answer stands for the device as a whole.
    if (!device || device->Streams(0, &offer, &channels) != 0) return -1;
    for (size_t i = 0; i < 3; ++i) out->offered[i] = offer[i];
    out->channels = int32_t(channels);
    return 0;
}

int Client::Ptz(int channel, int command) {
    auto device = Device();
    if (!device || channel < 0) return -1;
    return device->Ptz(uint32_t(channel), command) == 0 ? 0 : -1;
}

int Client::Search(p2p_record_page_t* page) {
    auto device = Device();
    if (!device || page->channel < 0 || page->end_s < page->start_s) return -1;
    return device->Search(page);
}

int Client::StopSearch() {
    if (auto device = Device()) device->CancelSearch();
    return 0;
}

// ---- plays ----

int Client::Insert(std::shared_ptr<Play> play) {
    std::shared_ptr<Play> old;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (released_) return -1;
        auto& slot = plays_[play->window()];
        old.swap(slot);
        slot = play;
        // Done under the lock: a ShowChannel call running alongside either has set the flag
        // already or will find this play in the table.
        play->ShowChannel(show_channel_);
    }
    if (old) old->Stop();
    play->Start();
    return 0;
}

// Takes its status target from the caller, unlike the mixed and playback starts, which use the
// client's own.
int Client::StartLive(const newp2p_live_block_t& b, StatusTarget target) {
    if (!window::is_window(b.window) || b.channel < 0 || b.quality < 0 || b.quality > 2 ||
        !Device())
        return -1;
    auto access = Access();
    if (!access) return -1;
    return Insert(std::make_shared<MediaPlay>(
        NEWP2P_PLAY_LIVE, b.window, target, b.channel, b.quality, b.pane, access, kLiveOpen,
        put_words({uint32_t(b.channel), uint32_t(b.quality)})));
}

int Client::StartMixed(const newp2p_mixed_block_t& b) {
    if (!window::is_window(b.window) || b.channel_id < 0 || b.total_channels < 1 ||
        b.stream_id < 0 || b.stream_id > 2 || !Device())
        return -1;
    auto access = Access();
    if (!access) return -1;
    return Insert(std::make_shared<MediaPlay>(
        NEWP2P_PLAY_MIXED, b.window, target_, b.channel_id, b.stream_id, 0, access, kMixedOpen,
        put_words({uint32_t(b.channel_id), uint32_t(b.total_channels), uint32_t(b.stream_id)})));
}

int Client::StartPlayback(const newp2p_playback_block_t& b) {
    if (!window::is_window(b.window) || b.channel < 0 || b.start_s < 0 || b.end_s < b.start_s ||
        !Device())
        return -1;
    auto access = Access();
    if (!access) return -1;
    PlaybackOpen open;
    open.utc_offset_s = b.utc_offset_s;
    open.kind = uint32_t(b.kind);
    open.start_s = uint64_t(b.start_s);
    open.end_s = uint64_t(b.end_s);
    open.channel = uint32_t(b.channel);
    open.video_type = b.video_type;
    open.stream_id = b.stream_id;
    // The play is labelled with a stream from 0 to 2, while the device gets the caller's value
    // unchanged: a stream_id of 5 is sent as 5 and shown as 0.
    int stream = b.stream_id >= 0 && b.stream_id <= 2 ? b.stream_id : 0;
    return Insert(std::make_shared<MediaPlay>(NEWP2P_PLAY_RECORD, b.window, target_, b.channel,
                                              stream, 0, access, kPlaybackOpen,
                                              put_playback_open(open)));
}

// Needs neither platform nor device, since the recording is read from a local file.
int Client::OpenFile(const char* path, HWND window) {
    if (!path || !*path || !window::is_window(window)) return -1;
    auto reader = mp4::Reader::open(path);
    if (!reader) {
        NP_LOG(kLogError, "not a record file: %s", path);
        return -1;
    }
    return Insert(std::make_shared<FilePlay>(window, std::move(reader)));
}

std::shared_ptr<Play> Client::PlayIn(HWND window, int kind) {
    std::lock_guard<std::mutex> g(lock_);
    // Looked up with find, because operator[] would leave an empty entry that the loops over
    // plays_ would dereference.
    auto it = plays_.find(window);
    if (it == plays_.end() || (kind && it->second->kind() != kind)) return nullptr;
    return it->second;
}

int Client::Stop(int kind, HWND window) {
    std::shared_ptr<Play> play;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = plays_.find(window);
        if (it == plays_.end() || it->second->kind() != kind) return -1;
        // Taken out of the table before it is stopped, so of two callers stopping the same window
        // one gets the play and the other -1.
        play = std::move(it->second);
        plays_.erase(it);
    }
    play->Stop();
    return 0;
}

int Client::Move(HWND from, HWND to) {
    auto play = PlayIn(from);
    if (!play || !window::is_window(to)) return -1;
    // Must come before the next block, which would otherwise take out and stop the very play to be
    // moved.
    if (from == to) return 0;
    std::shared_ptr<Play> there;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = plays_.find(to);
        if (it != plays_.end()) {
            there = std::move(it->second);
            plays_.erase(it);
        }
    }
    if (there) there->Stop();
    if (play->MoveTo(to) != 0) return -1;
    std::lock_guard<std::mutex> g(lock_);
    auto it = plays_.find(from);
    // The lock was released during MoveTo, so the old window may hold a different play by now;
    // that one stays.
    if (it != plays_.end() && it->second == play) plays_.erase(it);
    plays_[to] = play;
    return 0;
}

// Takes the first match in window order. With stream 1, previous 0 and channel 3, the live play
// showing stream 0 of channel 3 is restarted on stream 1.
int Client::ChangeVideo(int stream, int previous, int channel, HWND in) {
    if (stream < 0 || stream > 2) return -1;
    std::shared_ptr<MediaPlay> live;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [window, play] : plays_)
            if ((!in || window == in) && play->kind() == NEWP2P_PLAY_LIVE &&
                play->channel() == channel && play->stream() == previous) {
                // The cast holds because StartLive, which makes the live plays, creates each as a
                // MediaPlay.
                live = std::static_pointer_cast<MediaPlay>(play);
                break;
            }
    }
    if (!live) return -1;
    return live->Restart(stream);
}

// Asks each play, since one that has ended by itself stays in the table until it is stopped, moved
// over or replaced.
int Client::Playing() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [window, play] : plays_)
        if (play->Running()) return 1;
    return 0;
}

void Client::ShowChannel(bool show) {
    std::vector<std::shared_ptr<Play>> plays;
    {
        std::lock_guard<std::mutex> g(lock_);
        show_channel_ = show;
        // The copied pointers keep the plays alive while they are updated without the lock, even
        // if another thread stops one.
        for (auto& [window, play] : plays_) plays.push_back(play);
    }
    for (auto& p : plays) p->ShowChannel(show);
}

int Client::ShowChannelIn(HWND window, bool show) {
    auto play = PlayIn(window);
    if (!play) return -1;
    play->ShowChannel(show);
    return 0;
}

}  // namespace np
