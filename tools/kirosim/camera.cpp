/*
 * Acts as a camera for a client at the other end of a DeviceLink. ServeLink reads frames on its
 * caller's thread and passes each to Answer, which takes in talk audio and extend data, carries
 * out requests and sends the replies. A request that starts video or audio gives the work to a
 * stream thread running Stream, and that thread shares the connection with the reader through
 * Session's Send and Recv. Settings, counters and the failures a test orders belong to the camera,
 * not to a link, and are guarded by mutex_, which is not held while anything is sent. ServeLink
 * joins its stream threads before it counts itself out, and the destructor waits for that count.
 */
#include "camera.h"

#include <cstring>
#include <set>
#include <thread>

#include "kiro_cipher.h"
#include "kiro_device_msg.h"
#include "kiro_rpc.h"
#include "link_frame.h"

namespace kirosim {

using strav::FrameReader;
using strav::FrameSource;
using strav::MediaHeader;

// What one link needs while it is served. It lives on ServeLink's stack and the stream threads
// hold a reference to it, so they must have ended before ServeLink returns.
struct Camera::Session {
    DeviceLink* link = nullptr;
    // The connection is not thread-safe (a reliable-UDP host is serviced by
    // both calls): sends and receives take turns under this lock. A waiting
    // sender goes first: the reader's next turn waits until no sender waits
    // (a reader that took the lock again at once kept the stream threads out
    // for seconds on a loaded machine).
    std::mutex io_mutex;
    std::condition_variable sent;  // a sender let go of the connection
    std::atomic<int> senders{0};   // senders waiting for the connection or using it
    twofish_ptr media_key;
    std::set<uint32_t> seen_ids;  // reader thread only
    std::atomic<bool> talk{false};
    std::mutex stream_mutex;  // guards the two stream threads; their stop ends their stream
    // As the last members these are destroyed first, and a jthread joins in its destructor, so the
    // lock, the key and the condition they use outlive them.
    std::jthread video_thread, audio_thread;

    // The count goes up before the lock is asked for, so a reader about to take its turn sees a
    // sender that is still waiting. It goes down under the lock: otherwise a reader could find the
    // count at one, miss the notification that follows, and sleep on.
    bool Send(const void* data, size_t size) {
        ++senders;
        bool ok;
        {
            std::lock_guard<std::mutex> lock(io_mutex);
            ok = link->Send(data, size);
            --senders;
        }
        sent.notify_all();
        return ok;
    }
    // The lock is held for the whole receive, so a sender can be kept waiting up to timeout_ms;
    // callers should ask for short turns. The wait for senders has no time limit of its own.
    int Recv(void* buffer, size_t capacity, int timeout_ms) {
        std::unique_lock<std::mutex> lock(io_mutex);
        sent.wait(lock, [this] { return senders.load() == 0; });
        return link->Recv(buffer, capacity, timeout_ms);
    }
};

namespace {

// One media frame: the payload's first bytes enciphered when the link says so.
std::vector<uint8_t> media_frame(uint32_t kind, MediaHeader h, const uint8_t* payload, size_t len,
                                 twofish_ctx* key, bool encrypt) {
    std::vector<uint8_t> frame;
    if (encrypt && key && len) {
        // At most 15 bytes go into the 16-byte block, so there is room for at least one byte of
        // padding. A payload of 100 bytes becomes 16 enciphered bytes and 85 clear ones, 101
        // behind the header; one of 4 bytes becomes the 16-byte block alone.
        size_t n = len < 15 ? len : 15;
        uint8_t block[32] = {};
        memcpy(block, payload, n);
        int padded = int(n);
        KiroPad(block, &padded);
        frame.resize(strav::kMediaHeaderSize + 16 + len - n);
        KiroEncrypt(padded, key, block, frame.data() + strav::kMediaHeaderSize);
        memcpy(frame.data() + strav::kMediaHeaderSize + 16, payload + n, len - n);
        h.encrypt_flag = 1;
        h.encrypt_len = 16;
    } else {
        frame.resize(strav::kMediaHeaderSize + len);
        if (len) memcpy(frame.data() + strav::kMediaHeaderSize, payload, len);
        h.encrypt_flag = 0;
        // In a clear frame this field is 0, except that an extend frame carries its payload length
        // here.
        h.encrypt_len = kind == strav::kFrameExtend ? uint32_t(len) : 0;
    }
    // Written last, because the header holds the size of the finished frame.
    strav::write_media_header(frame.data(), kind, uint32_t(frame.size()), h);
    return frame;
}

// The clear payload of a media frame from the client; false when it does not open.
bool open_media(const uint8_t* frame, size_t size, twofish_ctx* key, std::vector<uint8_t>* out) {
    // The reverse of media_frame. `size` must be at least a media header, which Answer checks
    // before the call, or the length below would wrap around.
    MediaHeader h;
    if (!strav::read_media_header(frame, size, &h)) return false;
    const uint8_t* p = frame + strav::kMediaHeaderSize;
    size_t len = size - strav::kMediaHeaderSize;
    // The frame's own flag decides, not the camera's options, so a clear frame is taken on an
    // enciphered link too.
    if (h.encrypt_flag == 0) {
        out->assign(p, p + len);
        return true;
    }
    if (h.encrypt_flag != 1 || h.encrypt_len != 16 || len < 16 || !key) return false;
    uint8_t clear[16];
    if (KiroDecrypt(16, key, p, clear) != 16) return false;
    int n = kiro_unpad(clear, 16);
    if (n < 0) return false;
    // Only the unpadded part of the block is payload; the rest of the frame was never enciphered.
    // 101 bytes behind the header with 15 left after unpadding give 15 + 85 = 100.
    out->assign(clear, clear + n);
    out->insert(out->end(), p + 16, p + len);
    return true;
}

// Rec has to be the record that `fields` describes: the descriptor decides what is written into
// it, and the compiler does not check that the two belong together.
template <typename Rec>
bool decode(const rpc_body_buf& body, const pb_msgdesc_t* fields, Rec* rec) {
    return kiro_body_decode(&body, fields, rec, "kirosim camera: request does not decode: %s\n");
}

template <typename Rec>
bool encode(rpc_body_buf* body, const pb_msgdesc_t* fields, const Rec& rec) {
    return kiro_body_encode(body, fields, &rec, "kirosim camera: answer does not encode: %s\n");
}

// Method number of the function list (the library's names table).
const char* const kFunlist[] = {
    "DevDef",     "DevReboot",  "GetScreen",     "GetAlarm",     "GetBaseinfo", "GetColor",
    "GetFlip",    "GetFunlist", "GetNetinfo",    "GetPowerfreq", "GetTime",     "GetWifiAp",
    "GetWifi",    "PtzCtrl",    "SdcFormat",     "SetAlarm",     "SetChan",     "SetColor",
    "SetFlip",    "SetNetinfo", "SetPowerfreq",  "SetTime",      "SetVideo",    "SetWifiAp",
    "SetWifi",    "StartAudio", "StartTalkback", "StartVideo",   "StopAudio",   "StopTalkback",
    "StopVideo",  "RecList",    "RecPlay",       "RecStop",      "RecAction",   "RecSetrate",
    "RecPlanGet", "RecPlanSet", "ExtendMethod",  "SetOsd",       "GetOsd",
};

}  // namespace

// The stream threads and Answer read clip_ and options_ without a lock, so neither may change
// while a link is served.
Camera::Camera(Clip clip, Options options) : clip_(std::move(clip)), options_(options) {}

// ServeLink uses members of the camera up to its last statement, so the members may go only when
// serving_ is back at zero. Only calls that have already counted themselves in are waited for: no
// new ServeLink may begin once destruction has.
Camera::~Camera() {
    Stop();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return serving_ == 0; });
}

Camera::Stats Camera::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

// Returns a copy, so a test can go through the blocks while the link keeps adding more.
std::vector<std::vector<uint8_t>> Camera::talk_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return talk_;
}

std::vector<std::vector<uint8_t>> Camera::extend_payloads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return extend_in_;
}

// Counts device commands that passed every check, so replays, ordered failures and bad channels
// are not in it. Heartbeats have their own counter in the stats. A method not seen yet gives 0 and
// adds no entry.
uint64_t Camera::accepted(const std::string& method) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = accepted_.find(method);
    return it == accepted_.end() ? 0 : it->second;
}

// Holds one order per method: a second call before the request arrives replaces the first. The
// order is used up by the next request of that method that has a new id, the right encrypt flag
// and a body that opens.
void Camera::FailNext(const std::string& method, uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_next_[method] = code;
}

// Used up by the next reply to this method, even when that reply is a refusal.
void Camera::StrangersBeforeNext(const std::string& method, Strangers kind, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    strangers_[method] = {kind, count};
}

namespace {

// Waits `ms`, or less when the stop comes first; false when it came.
bool wait_unless_stopped(const std::stop_token& stop, int ms) {
    // Looks for the stop every 5 ms, so a long wait ends soon after one. With `ms` at 0 it does
    // not sleep and only reports whether a stop was asked for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stop.stop_requested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop.stop_requested();
}

}  // namespace

// The body of a stream thread. It plays the clip once, not in a loop: for video all units and then
// the extend payloads, otherwise the audio blocks. It ends early on a stop or when a send fails,
// and it takes no stream_mutex, so a thread that holds that lock can join it.
void Camera::Stream(std::stop_token stop, Session& s, int kind) {
    const bool encrypt = options_.encrypt_flag == 1;
    auto pause = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.frame_gap_ms));
    };
    // One unit in fragments of at most options_.fragment bytes (seq 1 .. total_seq); the last
    // fragment of the stream's first unit late when the options say so.
    bool first = true;
    auto send_unit = [&](const std::vector<uint8_t>& data, MediaHeader h) {
        // Rounds up: 2500 bytes in fragments of 1000 give 3499 / 1000 = 3 parts, the last with 500
        // bytes. An empty unit gives 0 and is raised to 1, so it still goes out as a frame without
        // payload. options_.fragment must not be 0, and total_seq has 16 bits, so a unit may have
        // at most 65535 parts.
        size_t parts = (data.size() + options_.fragment - 1) / options_.fragment;
        if (parts == 0) parts = 1;
        for (size_t i = 0; i < parts; ++i) {
            size_t off = i * options_.fragment;
            size_t len = std::min(options_.fragment, data.size() - off);
            h.total_seq = uint16_t(parts);
            h.seq = uint16_t(i + 1);
            // Only a unit of several fragments can be late. `first` is cleared after the first
            // unit whatever its size, so when that unit fits in one fragment nothing in this
            // stream is delayed.
            if (first && parts > 1 && i + 1 == parts &&
                !wait_unless_stopped(stop, options_.late_last_fragment_ms))
                return false;
            auto frame = media_frame(kind, h, data.data() + off, len, s.media_key.get(), encrypt);
            if (!s.Send(frame.data(), frame.size())) return false;
        }
        first = false;
        return true;
    };
    if (kind == strav::kFrameVideo) {
        for (const Clip::Video& unit : clip_.video) {
            if (stop.stop_requested()) return;
            MediaHeader h;
            h.hdr4 = 2;
            h.hdr5 = 1;
            h.keyframe = unit.key ? 1 : 0;
            // The number counts on over all links and streams of the camera: if 25 units went out
            // before, a new stream begins at 25. All fragments of a unit carry the same number.
            // stats() takes mutex_ itself, so it must not be called with that lock held.
            h.hdr8 = uint32_t(stats().video_frames);
            if (!send_unit(unit.data, h)) return;
            {
                // Taken only after the unit is out, because a send may wait for the connection and
                // would block every other user of the camera's state meanwhile.
                std::lock_guard<std::mutex> lock(mutex_);
                ++stats_.video_frames;
            }
            pause();
        }
        // These follow the last video unit, so a stream stopped earlier sends none. Each goes out
        // whole and clear, without fragments or pauses.
        for (const auto& payload : clip_.extend) {
            if (stop.stop_requested()) return;
            MediaHeader h;
            h.hdr4 = h.hdr5 = h.keyframe = 4;
            h.hdr6 = 1;
            auto frame =
                media_frame(strav::kFrameExtend, h, payload.data(), payload.size(), nullptr, false);
            if (!s.Send(frame.data(), frame.size())) return;
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.extend_sent;
        }
        return;
    }
    for (const auto& block : clip_.audio) {
        if (stop.stop_requested()) return;
        MediaHeader h;
        h.hdr4 = 1;
        h.hdr5 = 101;
        if (!send_unit(block, h)) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.audio_frames;
        }
        pause();
    }
}

// Keeps its caller's thread until the link ends or the camera is stopped. Requests are answered
// one after another on this thread, so while Answer sends a picture or waits, nothing is received.
void Camera::ServeLink(DeviceLink& link) {
    Session s;
    s.link = &link;
    s.media_key = kiro_media_key(link.Identifier().c_str());
    {
        // From here on the destructor waits for this call.
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.links;
        ++serving_;
    }
    // The connection hands out what one read gives (or one packet): kept
    // here until the frame reader takes it.
    std::vector<uint8_t> pending;
    size_t taken = 0;
    FrameSource source{
        [&](int64_t us) {
            // Bytes left from the last receive are handed out first; a new receive would overwrite
            // them.
            if (taken < pending.size()) return 1;
            pending.resize(65536);
            taken = 0;
            // Short turns, so the stream threads can send in between.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
            int n = 0;
            // Receives at least once, even with a wait of 0, then goes on in turns of 5 ms until
            // there is data, an error, a stop or the deadline.
            do {
                n = s.Recv(pending.data(), pending.size(), 5);
            } while (n == 0 && !stop_.stop_requested() &&
                     std::chrono::steady_clock::now() < deadline);
            // After a timeout or an error the buffer is empty, so a read that follows reports
            // "again" and not old bytes.
            pending.resize(n > 0 ? size_t(n) : 0);
            return n;
        },
        [&](void* buf, size_t size) {
            // May give less than asked or only part of what is there: of a packet of 1400 bytes a
            // read of 40 leaves 1360 for the next.
            size_t n = std::min(size, pending.size() - taken);
            memcpy(buf, pending.data() + taken, n);
            taken += n;
            return n ? int(n) : strav::kRecvAgain;
        },
        [this] { return !stop_.stop_requested(); },
    };
    FrameReader reader(std::move(source), 100000);
    while (!stop_.stop_requested()) {
        // Results other than a frame or the end lead back to the loop's test, which is how an idle
        // link notices the stop.
        FrameReader::Result r = reader.next();
        if (r == FrameReader::kEnd) break;
        if (r != FrameReader::kFrame) continue;
        Answer(s, reader.frame().data(), reader.frame().size());
    }
    {
        // Both stops are asked for before either join, so the two streams wind down at the same
        // time. A thread that was never started is not joinable and is passed over. This has to
        // come before serving_ drops, because a stream still uses the camera's clip, options and
        // counters.
        std::lock_guard<std::mutex> lock(s.stream_mutex);
        s.video_thread.request_stop();
        s.audio_thread.request_stop();
        if (s.video_thread.joinable()) s.video_thread.join();
        if (s.audio_thread.joinable()) s.audio_thread.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --serving_;
    // Notified under the lock, so the destructor cannot go on before this function has let go of
    // mutex_.
    idle_.notify_all();
}

// Sorts one frame by its kind: talk audio is stored, extend data is stored and confirmed, and a
// request goes through checks, action, reply and then whatever picture or stream it asked for.
// Other kinds are dropped without a reply.
void Camera::Answer(Session& s, const uint8_t* frame, size_t size) {
    uint32_t kind = strav::frame_kind(strav::frame_word_at(frame));
    if (kind == strav::kFrameAudio) {
        std::vector<uint8_t> payload;
        MediaHeader h;
        // The size is tested first because open_media relies on it. Talk audio must also carry 1
        // in hdr4.
        bool ok = size >= strav::kMediaHeaderSize && strav::read_media_header(frame, size, &h) &&
                  h.hdr4 == 1 && open_media(frame, size, s.media_key.get(), &payload);
        std::lock_guard<std::mutex> lock(mutex_);
        // A well-formed block counts as refused as long as talkback is not on for this link.
        if (ok && s.talk) {
            ++stats_.talk_frames;
            talk_.push_back(std::move(payload));
        } else {
            ++stats_.talk_refused;
        }
        return;
    }
    if (kind == strav::kFrameExtend) {
        // Strictly greater: a header with nothing behind it is answered as a bad request and not
        // stored.
        bool ok = size > strav::kMediaHeaderSize;
        if (ok) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.extend_received;
            extend_in_.emplace_back(frame + strav::kMediaHeaderSize, frame + size);
        }
        rpc_body_buf empty{};
        rpc_msg_buf msg;
        // No id is read from an extend frame, so the confirmation carries a fixed one.
        if (kiro_rpc_encode_with_code(&msg, "ExtendMethod", RPC_TYPE_RESPONSE, &empty, 0x10001, 0,
                                      ok ? uint32_t(kCamOk) : uint32_t(kCamBadRequest),
                                      ok ? "" : "empty extend data"))
            s.Send(msg.data, size_t(msg.len));
        return;
    }
    if (kind != strav::kFrameRpc) return;
    // A dot frame is only counted; it gets no reply. Comparing the size first keeps an ordinary
    // request with the same byte in that place from being taken for one.
    if (size == sizeof strav::kDotFrame && frame[4] == '.') {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.flow_acks;
        return;
    }
    kiro_rpc_RpcHeader header;
    if (!kiro_rpc_decode_bytes(frame, int(size), &header) || header.rpc_type != RPC_TYPE_REQUEST)
        return;  // nothing to answer: no id to answer to

    const std::string method = header.method;
    rpc_body_buf req, rsp{};
    uint32_t code = kCamOk;
    const char* why = "";
    // The id is used up here even when a later check refuses the request, so a client that tries
    // again needs a new id. Ids are remembered for each link, so another link may use the same
    // ones.
    bool fresh = s.seen_ids.insert(header.id).second;
    if (!fresh) {
        code = kCamReplay;
        why = "transaction id used before";
    } else if (int(header.encrypt_flag) != options_.encrypt_flag) {
        // Both directions are refused: a clear request on an enciphered link and an enciphered one
        // on a clear link.
        code = kCamBadFlag;
        why = "encrypt flag differs from the link's";
    } else if (!kiro_rpc_open_body(&header, &req)) {
        code = kCamBadRequest;
        why = "body does not open";
    }
    int stream_start = 0;  // the stream to start once the answer is out
    bool send_picture = false;
    if (code == kCamOk) {
        // An ordered failure comes before the command is carried out: nothing is stored, no stream
        // starts, and accepted() does not count it.
        std::lock_guard<std::mutex> lock(mutex_);
        auto failing = fail_next_.find(method);
        if (failing != fail_next_.end()) {
            code = failing->second;
            why = "failure asked for by the test";
            fail_next_.erase(failing);
        }
    }
    // The heartbeat is handled apart because it has no channel to check. The reply gives back the
    // tick of the request, and a heartbeat without a connection type is refused.
    if (code == kCamOk && method == "DevEucHb") {
        DevEucHb_RpcRequest hb = DevEucHb_RpcRequest_init_zero;
        if (!decode(req, DevEucHb_RpcRequest_fields, &hb) || !hb.has_conn_type) {
            code = kCamBadRequest;
        } else {
            DevEucHb_RpcResponse a = DevEucHb_RpcResponse_init_zero;
            a.tick = hb.tick;
            a.has_info2 = a.has_info3 = true;
            a.info2 = 7;
            a.info3 = 9;
            encode(&rsp, DevEucHb_RpcResponse_fields, a);
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.heartbeats;
        }
    } else if (code == kCamOk) {
        // Every device command: decode the request strictly, check the channel,
        // store what is set, answer what is asked.
        struct Pair {
            const char* set;
            const pb_msgdesc_t* set_fields;
        };
        // Held to the end of this branch, so nothing below may send, call stats() or lock mutex_
        // again. Pictures and streams are only noted here and sent after the reply.
        std::lock_guard<std::mutex> lock(mutex_);
        // The pointer leads into settings_ and holds only while the lock does; null means nothing
        // was set yet.
        auto stored = [&](const char* m) -> const std::vector<uint8_t>* {
            auto it = settings_.find(m);
            return it == settings_.end() ? nullptr : &it->second;
        };
        // The bytes came out of a body of this same type, so they fit.
        auto as_body = [](const std::vector<uint8_t>* bytes, rpc_body_buf* b) {
            b->len = int32_t(bytes->size());
            memcpy(b->data, bytes->data(), bytes->size());
        };
        // Channel-only requests and the ones with a record of their own.
        static const std::map<std::string, const pb_msgdesc_t*> kRequests = {
            {"StartVideo", StartVideo_RpcRequest_fields},
            {"SetVideo", SetVideo_RpcRequest_fields},
            {"PtzCtrl", PtzCtrl_RpcRequest_fields},
            {"SetAlarm", SetAlarm_RpcRequest_fields},
            {"SetFlip", SetFlip_RpcRequest_fields},
            {"SetPowerfreq", SetPowerfreq_RpcRequest_fields},
            {"RecAction", RecAction_RpcRequest_fields},
            {"RecSetrate", RecSetrate_RpcRequest_fields},
            {"RecPlay", RecPlay_RpcRequest_fields},
            {"RecList", RecList_RpcRequest_fields},
            {"RecPlanSet", RecPlanSet_RpcRequest_fields},
            {"SetChan", SetChan_RpcRequest_fields},
            {"RunMethod", RunMethod_RpcRequest_fields},
            {"SetNetinfo", SetNetinfo_RpcRequest_fields},
            {"SetWifi", SetWifi_RpcRequest_fields},
            {"SetWifiAp", SetWifiAp_RpcRequest_fields},
            {"SetTime", SetTime_RpcRequest_fields},
            {"SetOsd", SetOsd_RpcRequest_fields},
            {"DevDef", ChanOnly_RpcRequest_fields},
            {"DevReboot", ChanOnly_RpcRequest_fields},
            {"SdcFormat", ChanOnly_RpcRequest_fields},
            {"GetAlarm", ChanOnly_RpcRequest_fields},
            {"GetBaseinfo", ChanOnly_RpcRequest_fields},
            {"GetColor", ChanOnly_RpcRequest_fields},
            {"GetFlip", ChanOnly_RpcRequest_fields},
            {"GetFunlist", ChanOnly_RpcRequest_fields},
            {"GetNetinfo", ChanOnly_RpcRequest_fields},
            {"GetOsd", ChanOnly_RpcRequest_fields},
            {"GetPowerfreq", ChanOnly_RpcRequest_fields},
            {"GetScreen", ChanOnly_RpcRequest_fields},
            {"GetTime", ChanOnly_RpcRequest_fields},
            {"GetWifi", ChanOnly_RpcRequest_fields},
            {"GetWifiAp", ChanOnly_RpcRequest_fields},
            {"RecPlanGet", ChanOnly_RpcRequest_fields},
            {"RecStop", ChanOnly_RpcRequest_fields},
            {"StartAudio", ChanOnly_RpcRequest_fields},
            {"StartTalkback", ChanOnly_RpcRequest_fields},
            {"StopAudio", ChanOnly_RpcRequest_fields},
            {"StopTalkback", ChanOnly_RpcRequest_fields},
            {"StopVideo", ChanOnly_RpcRequest_fields},
        };
        auto known = kRequests.find(method);
        // Every request record starts with the channel (tag 1); decoding into
        // a buffer big enough for the largest record reads it.
        union {
            ChanOnly_RpcRequest chan;
            SetTime_RpcRequest largest;
            RunMethod_RpcRequest methods;
            SetChan_RpcRequest chans;
            SetOsd_RpcRequest osd;
            SetWifiAp_RpcRequest wifiap;
            RecList_RpcRequest reclist;
        } any;
        memset(&any, 0, sizeof any);
        if (known == kRequests.end()) {
            code = kCamUnknownMethod;
            why = "unknown method";
        } else if (!kiro_body_decode(&req, known->second, &any,
                                     "kirosim camera: request does not decode: %s\n")) {
            code = kCamBadRequest;
            why = "request does not decode";
        } else if (any.chan.chan_no >= options_.channels) {
            // Channels count from 0: with options_.channels at 4, channel 3 passes and channel 4
            // is refused.
            code = kCamBadChannel;
            why = "no such channel";
        }
        if (code == kCamOk) {
            ++accepted_[method];
            // Keeps the body as it came, one for each method name, so a later one replaces it. The
            // channel is not part of the key: what was set for channel 1 is also what a get for
            // channel 0 returns. The get branches below decode these bytes again and copy them
            // field by field.
            if (method.compare(0, 3, "Set") == 0 || method == "RecPlanSet" ||
                method == "RunMethod" || method == "PtzCtrl")
                settings_[method].assign(req.data, req.data + req.len);
            const std::vector<uint8_t>* set = nullptr;
            if (method == "GetFlip" || method == "GetPowerfreq") {
                GetFlip_RpcResponse a = GetFlip_RpcResponse_init_zero;  // same shape for both
                if ((set = stored(method == "GetFlip" ? "SetFlip" : "SetPowerfreq"))) {
                    SetFlip_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    // A stored SetPowerfreq is read with SetFlip's descriptor too, which works
                    // only as long as both records number and type their fields alike.
                    decode(b, SetFlip_RpcRequest_fields, &r);
                    a.info1 = r.cfg2;
                }
                encode(&rsp, GetFlip_RpcResponse_fields, a);
            } else if (method == "GetAlarm") {
                GetAlarm_RpcResponse a = GetAlarm_RpcResponse_init_zero;
                if ((set = stored("SetAlarm"))) {
                    SetAlarm_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetAlarm_RpcRequest_fields, &r);
                    // Filled by position, so the order here must follow the members of
                    // GetAlarm_RpcResponse.
                    a = {r.cfg2, r.cfg3, r.cfg5, r.cfg7, r.cfg9, r.cfg11};
                }
                encode(&rsp, GetAlarm_RpcResponse_fields, a);
            } else if (method == "GetNetinfo") {
                GetNetinfo_RpcResponse a = GetNetinfo_RpcResponse_init_zero;
                // These addresses are the answer until a SetNetinfo has been accepted; after that
                // all of them come from the stored request.
                strcpy(a.ipaddr, "192.168.1.64");
                strcpy(a.netmask, "255.255.255.0");
                strcpy(a.gateway, "192.168.1.1");
                if ((set = stored("SetNetinfo"))) {
                    SetNetinfo_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetNetinfo_RpcRequest_fields, &r);
                    a.info1 = r.cfg2;
                    strcpy(a.ipaddr, r.ipaddr);
                    strcpy(a.netmask, r.netmask);
                    strcpy(a.gateway, r.gateway);
                    a.info9 = r.cfg9;
                    strcpy(a.dns_name1, r.dns_name1);
                    strcpy(a.dns_name2, r.dns_name2);
                    a.info15 = r.cfg15;
                }
                encode(&rsp, GetNetinfo_RpcResponse_fields, a);
            } else if (method == "GetWifi") {
                GetWifi_RpcResponse a = GetWifi_RpcResponse_init_zero;
                if ((set = stored("SetWifi"))) {
                    SetWifi_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetWifi_RpcRequest_fields, &r);
                    strcpy(a.essid, r.essid);
                    strcpy(a.auth_key, r.auth_key);
                    a.info3 = r.cfg6;
                }
                encode(&rsp, GetWifi_RpcResponse_fields, a);
            } else if (method == "GetWifiAp") {
                GetWifiAp_RpcResponse a = GetWifiAp_RpcResponse_init_zero;
                // The first network stays the same in every answer; a stored SetWifiAp replaces
                // the name and info3 of the second.
                a.wifi_list_count = 2;
                strcpy(a.wifi_list[0].essid, "neighbour");
                a.wifi_list[0].info3 = 60;
                a.wifi_list[0].info5 = 3;
                strcpy(a.wifi_list[1].essid, "cafe");
                a.wifi_list[1].info3 = 20;
                a.wifi_list[1].info5 = 0;
                if ((set = stored("SetWifiAp"))) {
                    SetWifiAp_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetWifiAp_RpcRequest_fields, &r);
                    a.info1 = r.cfg2;
                    strcpy(a.wifi_list[1].essid, r.essid);
                    a.wifi_list[1].info3 = r.cfg19;
                }
                encode(&rsp, GetWifiAp_RpcResponse_fields, a);
            } else if (method == "GetTime") {
                GetTime_RpcResponse a = GetTime_RpcResponse_init_zero;
                // A fixed time instead of the host's clock, so each run gets the same answer. A
                // time that was set comes back as it was set and does not run on.
                a.time_value = 1700000000;
                strcpy(a.time_zone, "UTC");
                if ((set = stored("SetTime"))) {
                    SetTime_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetTime_RpcRequest_fields, &r);
                    a.time_value = r.time_value;
                    strcpy(a.time_zone, r.time_zone);
                    // The has_ flags are copied along with the strings, because the encoder leaves
                    // out an optional field whose flag is false.
                    a.has_ntpServer1 = r.has_ntpServer1;
                    strcpy(a.ntpServer1, r.ntpServer1);
                    a.has_ntpServer2 = r.has_ntpServer2;
                    strcpy(a.ntpServer2, r.ntpServer2);
                }
                encode(&rsp, GetTime_RpcResponse_fields, a);
            } else if (method == "GetOsd") {
                GetOsd_RpcResponse a = GetOsd_RpcResponse_init_zero;
                if ((set = stored("SetOsd"))) {
                    SetOsd_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, SetOsd_RpcRequest_fields, &r);
                    a.osd = r.osd;
                }
                encode(&rsp, GetOsd_RpcResponse_fields, a);
            } else if (method == "RecPlanGet") {
                RecPlanGet_RpcResponse a = RecPlanGet_RpcResponse_init_zero;
                if ((set = stored("RecPlanSet"))) {
                    RecPlanSet_RpcRequest r;
                    rpc_body_buf b;
                    as_body(set, &b);
                    decode(b, RecPlanSet_RpcRequest_fields, &r);
                    // Only the last stored plan is reported, as a list of one. The whole week
                    // array is copied, and week_count says how many of its entries count.
                    a.rec_plans_count = 1;
                    RecPlanItem& item = a.rec_plans[0];
                    item.info2 = r.cfg2;
                    item.week_count = r.week_count;
                    memcpy(item.week, r.week, sizeof item.week);
                    strcpy(item.start_time, r.start_time);
                    strcpy(item.end_time, r.end_time);
                    item.info9 = r.cfg9;
                }
                encode(&rsp, RecPlanGet_RpcResponse_fields, a);
            } else if (method == "GetColor") {
                // The same four values every time, whatever was sent before.
                GetColor_RpcResponse a = {50, 50, 50, 50};
                encode(&rsp, GetColor_RpcResponse_fields, a);
            } else if (method == "GetBaseinfo") {
                GetBaseinfo_RpcResponse a = GetBaseinfo_RpcResponse_init_zero;
                strcpy(a.info1, "KIROSIM-CAMERA-0001");
                strcpy(a.info3, "kirosim");
                strcpy(a.info5, "1.0.0");
                strcpy(a.info7, "hw-a");
                strcpy(a.info9, "sim");
                a.info11 = options_.channels;
                // The ull suffix is needed because the result does not fit an int: 32 times 2^30
                // is 34359738368.
                a.info15 = 32ull << 30;
                a.info17 = 8ull << 30;
                encode(&rsp, GetBaseinfo_RpcResponse_fields, a);
            } else if (method == "GetFunlist") {
                GetFunlist_RpcResponse a = GetFunlist_RpcResponse_init_zero;
                // The reply carries numbers, not names: the index of each entry, 0 to 40 for the
                // 41 names. Moving a name within kFunlist therefore changes what its number means
                // to the client.
                for (uint32_t n = 0; n < sizeof kFunlist / sizeof kFunlist[0]; ++n)
                    a.methods[a.methods_count++] = n;
                encode(&rsp, GetFunlist_RpcResponse_fields, a);
            } else if (method == "RecList") {
                RecList_RpcResponse a = RecList_RpcResponse_init_zero;
                const RecList_RpcRequest& r = any.reclist;
                // At most three recordings, fewer when the request asks for fewer, none for 0.
                // With cfg8 = 5 and cfg10 = 1000 there are three, beginning at 1000, 1600 and
                // 2200, each with 300 in the second place.
                uint32_t n = std::min<uint32_t>(r.cfg8, 3);
                for (uint32_t i = 0; i < n; ++i)
                    a.rec_list[a.rec_list_count++] = {r.cfg10 + 600 * int64_t(i), 300, r.cfg7};
                encode(&rsp, RecList_RpcResponse_fields, a);
            } else if (method == "StartVideo" || method == "SetVideo") {
                StartVideo_RpcResponse a = StartVideo_RpcResponse_init_zero;
                a.has_info1 = true;
                a.info1 = uint32_t(clip_.video.size());
                encode(&rsp, StartVideo_RpcResponse_fields, a);
                // SetVideo gets the same answer but leaves a running stream as it is.
                if (method == "StartVideo") stream_start = strav::kFrameVideo;
            } else if (method == "StartTalkback") {
                StartTalkback_RpcResponse a = {101};
                encode(&rsp, StartTalkback_RpcResponse_fields, a);
                s.talk = true;
            } else if (method == "StopTalkback") {
                s.talk = false;
            } else if (method == "RecPlay") {
                // Playback sends the same clip on the same thread as live video, so it takes the
                // place of a running live stream, and RecStop and StopVideo each end either of
                // them.
                stream_start = strav::kFrameVideo;
            } else if (method == "StartAudio") {
                stream_start = strav::kFrameAudio;
            } else if (method == "StopVideo" || method == "RecStop") {
                // Only asks for the stop and does not join: mutex_ is held here, and the stream
                // needs that lock to count its last unit, so a join would leave the two waiting
                // for each other. The thread is joined when the next stream starts or the link
                // ends.
                std::lock_guard<std::mutex> lock(s.stream_mutex);
                s.video_thread.request_stop();
            } else if (method == "StopAudio") {
                std::lock_guard<std::mutex> lock(s.stream_mutex);
                s.audio_thread.request_stop();
            } else if (method == "GetScreen") {
                send_picture = true;
            }
        }
    }
    {
        // Refusals, replays included, count as requests too; a frame that did not decode as a
        // request returned earlier and does not.
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.requests;
        if (code) ++stats_.refused;
    }
    rpc_msg_buf msg;
    if (code) rsp.len = 0;
    if (!kiro_rpc_encode_with_code(&msg, method.c_str(), RPC_TYPE_RESPONSE, &rsp, header.id,
                                   header.encrypt_flag, code, why))
        return;
    // Taken out under the lock and used after it, so the sends below run without mutex_. The order
    // is gone from the table even if a send then fails.
    std::pair<Strangers, int> strangers{Strangers::kNone, 0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = strangers_.find(method);
        if (it != strangers_.end()) {
            strangers = it->second;
            strangers_.erase(it);
        }
    }
    for (int i = 0; i < strangers.second; ++i) {
        rpc_body_buf empty{};
        rpc_msg_buf other;
        // Ids far above the client's, so that no request carries them.
        bool unasked = strangers.first == Strangers::kUnaskedResponses;
        if (!kiro_rpc_encode_with_code(&other, unasked ? method.c_str() : "FaceCaptureNotify",
                                       unasked ? RPC_TYPE_RESPONSE : RPC_TYPE_REQUEST, &empty,
                                       0x70000000u + uint32_t(i), 0, 0, "") ||
            !s.Send(other.data, size_t(other.len)))
            return;
    }
    // The reply goes out before any picture part or stream frame, so on an ordered link the client
    // has its answer before the data it leads to.
    if (!s.Send(msg.data, size_t(msg.len))) return;

    // With no picture in the clip the client gets the reply and nothing more.
    if (send_picture && !clip_.picture.empty()) {
        const auto& pic = clip_.picture;
        // The flag belongs to the camera, so only the first picture over all links is late.
        // exchange makes sure that of two links asking at once just one sees it unset.
        const bool late = !picture_sent_.exchange(true) && options_.late_last_picture_part_ms > 0;
        for (size_t off = 0; off < pic.size(); off += options_.fragment) {
            size_t len = std::min(options_.fragment, pic.size() - off);
            // A picture that fits in one part is late as a whole, because its first part is also
            // its last. The wait follows the camera's stop, since this runs on the link's reader
            // thread and not in a stream.
            if (late && off + len == pic.size() &&
                !wait_unless_stopped(stop_.get_token(), options_.late_last_picture_part_ms))
                return;
            MediaHeader h;
            h.hdr4 = 4;
            h.hdr5 = uint8_t(options_.picture_format);
            h.hdr8 = options_.big_picture_size ? uint32_t(pic.size()) : 0;
            // Picture parts use these two fields for bytes instead of part numbers: the size of
            // the whole picture and the length of this part. Both have 16 bits, so a picture of
            // 70000 bytes shows 70000 - 65536 = 4464 here, and its full size is in hdr8 only when
            // big_picture_size is set.
            h.total_seq = uint16_t(pic.size());
            h.seq = uint16_t(len);
            auto frame = media_frame(strav::kFramePicture, h, pic.data() + off, len,
                                     s.media_key.get(), options_.encrypt_flag == 1);
            if (!s.Send(frame.data(), frame.size())) return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.pictures;
    }
    if (stream_start) {
        std::lock_guard<std::mutex> lock(s.stream_mutex);
        bool video = stream_start == strav::kFrameVideo;
        std::jthread& t = video ? s.video_thread : s.audio_thread;
        // The old stream has ended before the new one begins, so their frames do not mix. The join
        // can take a whole frame_gap_ms, because the pause between units is not cut short. mutex_
        // must not be held here, as the old stream may still need it to count.
        t.request_stop();
        if (t.joinable()) t.join();
        // The session is captured by reference, which holds because ServeLink joins this thread
        // before its Session goes; the kind is copied, since it is a local of this call.
        t = std::jthread(
            [this, &s, stream_start](std::stop_token stop) { Stream(stop, s, stream_start); });
    }
}

}  // namespace kirosim
