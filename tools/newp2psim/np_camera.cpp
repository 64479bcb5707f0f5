/*
 * Plays a camera to clients of the P2P transport: it checks a login by proof of the password, then
 * serves the session as either a control or a media session. Load must succeed before Start, which
 * derives the secret and hands each session to Serve. Control answers stream, PTZ and search
 * requests, while Media opens one source and sends its pictures from a second thread as the first
 * handles keep-alives and seeks. State shared between sessions (counts, the PTZ list, the recorded
 * answer, the seek hold) is guarded by lock_; each media session guards its playback position with
 * a mutex of its own.
 */
#include "np_camera.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "np_sim_session.h"

namespace newp2psim {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the whole clip into memory and splits it into pictures. False for a file that can't be
// opened, one without pictures, a first picture that is not a key frame, or a size that is not
// positive; the caller must then not use *out.
bool load_units(const Clip& clip, std::vector<p2psim::AccessUnit>* out) {
    std::ifstream in(clip.path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    *out = p2psim::split_access_units(bytes);
    // The loop starts over at a key frame, so the first unit must be one.
    return !out->empty() && out->front().key && clip.width > 0 && clip.height > 0;
}

}  // namespace

// ptz_file_ is built from the member config_, since the parameter has been moved from by then.
// Members are initialised in the order the class declares them, so config_ has to stay declared
// ahead of ptz_file_.
Camera::Camera(std::shared_ptr<glnk::Transport> transport, CameraConfig config)
    : transport_(std::move(transport)),
      config_(std::move(config)),
      ptz_file_(config_.ptz_log.empty()
                    ? nullptr
                    : std::make_unique<base::LogFile>(config_.ptz_log, kPtzLogBound)) {}

// Holds back one answer only: the next accepted or refused seek, of whichever session, takes the
// value and resets it to 0.
void Camera::HoldNextSeekAnswer(int ms) {
    std::lock_guard<std::mutex> g(lock_);
    seek_hold_ms_ = ms;
}

// A stream without a path is simply not offered, but at least one stream and the mixed clip are
// required. The limits on fps keep the later divisions useful: at 100 a picture lasts 10 ms, and 0
// would divide by zero.
bool Camera::Load() {
    if (config_.fps < 1 || config_.fps > 100 || config_.channels < 1) return false;
    bool any = false;
    for (size_t q = 0; q < 3; ++q) {
        const Clip& c = config_.streams[q];
        if (c.path.empty()) continue;
        if (!load_units(c, &streams_[q].units)) return false;
        streams_[q].width = c.width;
        streams_[q].height = c.height;
        any = true;
    }
    if (!any || !load_units(config_.mixed, &mixed_.units)) return false;
    mixed_.width = config_.mixed.width;
    mixed_.height = config_.mixed.height;
    return true;
}

// Returns -1 when Load has not filled the mixed clip or the secret can't be derived. The secret
// has to be ready before listening starts, because sessions read it without a lock.
int Camera::Start(const std::string& servers) {
    if (mixed_.units.empty()) return -1;
    if (!np::device_secret(config_.password, config_.user, &secret_)) return -1;
    return listening_.Start(transport_, servers, config_.id,
                            [this](int s, std::stop_token stop) { Serve(s, stop); });
}

void Camera::Stop() { listening_.Stop(); }

std::vector<std::pair<int, int>> Camera::PtzLog() {
    std::lock_guard<std::mutex> g(lock_);
    return ptz_;
}

CameraStats Camera::Stats() {
    std::lock_guard<std::mutex> g(lock_);
    return stats_;
}

// Takes a pointer to the counter, so callers name the field and the lock stays in one place. It
// must not be called with lock_ held, as the mutex is not recursive.
void Camera::Count(int CameraStats::*field) {
    std::lock_guard<std::mutex> g(lock_);
    ++(stats_.*field);
}

bool Camera::KnownPtzCommand(int command) {
    return (command >= 1 && command <= 8) || (command >= 17 && command <= 24);
}

// Returns the earliest recording that still has something to play after s and begins no later than
// until, or null. With recordings 0 to 600 and 3600 to 4200, s = 600 and until = 5000 give the
// second, since the first ends at s; s = 700 and until = 3000 give null. The pointer leads into
// config_.recordings, which must not change while sessions run.
const Recording* Camera::RecordingAt(uint64_t s, uint64_t until) const {
    const Recording* best = nullptr;
    for (const auto& r : config_.recordings) {
        if (uint64_t(r.end) <= s || uint64_t(r.begin) > until) continue;
        if (!best || r.begin < best->begin) best = &r;
    }
    return best;
}

// Decides the answer to a login and, through *pretended, whether it is an impostor's. An impostor
// claims success without looking at the client's proof; the honest path checks the client and then
// proves in turn that the camera knows the password.
np::DeviceAuth Camera::Answer(const np::DeviceLogin& login, const uint8_t* nonce, bool replay,
                              bool* pretended) {
    np::DeviceAuth auth;
    auth.channels = config_.channels;
    *pretended =
        replay || config_.impostor == Impostor::guessing ||
        (config_.impostor == Impostor::guessing_on_media && login.kind == np::kMediaSession);
    // The recorded proof was made for an earlier client's nonce, so a client that sends a fresh
    // one and checks the answer can tell.
    if (replay) {
        std::lock_guard<std::mutex> g(lock_);
        return recorded_auth_;
    }
    if (*pretended) {
        std::array<uint8_t, np::kMacSize> guessed{};
        np::device_secret("", login.user, &guessed);
        auth.result = np::kAuthOk;
        np::device_answer_proof(guessed, login.nonce, nonce, login.user, auth.proof);
        return auth;
    }
    uint8_t expect[np::kMacSize];
    // Starts as accepted and is lowered by the checks. The user and proof come before the channel,
    // so only a client that knows the password learns that a channel does not exist.
    auth.result = np::kAuthOk;
    if (login.user != config_.user || !np::device_proof(secret_, nonce, login.user, expect) ||
        !np::same_proof(expect, login.proof))
        auth.result = np::kAuthRefused;
    else if (login.channel >= config_.channels)
        auth.result = np::kAuthNoChannel;
    // A success without the camera's own proof would be worthless to the client, so failing to
    // make one turns it into a refusal.
    if (auth.result == np::kAuthOk &&
        !np::device_answer_proof(secret_, login.nonce, nonce, login.user, auth.proof))
        auth.result = np::kAuthRefused;
    // Keeps the first accepted login only, as a matching pair: the nonce the camera sent and the
    // answer it gave. Later sessions replay both.
    if (auth.result == np::kAuthOk && config_.impostor == Impostor::replaying) {
        std::lock_guard<std::mutex> g(lock_);
        if (!recorded_) {
            recorded_ = true;
            memcpy(recorded_nonce_, nonce, np::kNonceSize);
            recorded_auth_ = auth;
        }
    }
    return auth;
}

// Takes one session from greeting to end. A first message that is late, of another type or
// malformed is counted and gets no answer.
void Camera::Serve(int session, std::stop_token stop) {
    glnk::Link link(transport_, session, np::framing());
    uint8_t nonce[np::kNonceSize];
    bool replay = false;
    if (config_.impostor == Impostor::replaying) {
        std::lock_guard<std::mutex> g(lock_);
        // The nonce is copied under the same lock as the flag, so a replaying session never sees
        // the flag without the nonce. The last argument of greet is then false, as the nonce is
        // already filled.
        replay = recorded_;
        if (replay) memcpy(nonce, recorded_nonce_, np::kNonceSize);
    }
    std::vector<uint8_t> body;
    np::DeviceLogin login;
    if (!greet(link, np::kDeviceLogin, kLoginMs, nonce, &body, !replay) ||
        !np::get_device_login(body, &login)) {
        Count(&CameraStats::refused_messages);
        return;
    }
    bool pretended = false;
    np::DeviceAuth auth = Answer(login, nonce, replay, &pretended);
    // Counted before the answer goes out, so a client that heard it sees the count.
    Count(pretended                    ? &CameraStats::impostor_answers
          : auth.result == np::kAuthOk ? &CameraStats::logins
                                       : &CameraStats::refused_logins);
    // Leaves before the session is counted as served, so there is nothing to take back.
    if (!link.Send(glnk::kControlChannel, np::kDeviceAuth, np::put_device_auth(auth))) return;
    if (auth.result != np::kAuthOk) {
        linger_after_refusal(link, stop);
        return;
    }
    // Counted while the session is served.
    int CameraStats::*serving = login.kind == np::kControlSession ? &CameraStats::control_sessions
                                                                  : &CameraStats::media_sessions;
    // Paired with the decrement below; a return added between the two would leave the session
    // counted for good.
    Count(serving);
    bool clean = login.kind == np::kControlSession ? Control(link, stop)
                                                   : Media(link, session, login.channel, stop);
    {
        std::lock_guard<std::mutex> g(lock_);
        --(stats_.*serving);
    }
    if (!clean) Count(&CameraStats::refused_messages);
}

// Serves requests until the link ends, the stop comes or a message is refused. A type not known
// here, or a body of the wrong shape, makes the handler return false.
bool Camera::Control(glnk::Link& link, std::stop_token stop) {
    return serve_keepalives(link, stop, kSilenceMs, [&](uint16_t type, std::vector<uint8_t>& b) {
        uint32_t v[2];
        if (type == np::kStreamsRequest && np::get_words(b, v, 1)) {
            std::array<uint8_t, 3> offer{};
            for (size_t q = 0; q < 3; ++q) offer[q] = streams_[q].units.empty() ? 0 : 1;
            return link.Send(glnk::kControlChannel, np::kStreams,
                             np::put_streams(offer, config_.channels));
        }
        if (type == np::kPtz && np::get_words(b, v, 2)) {
            int32_t command = int32_t(v[1]);
            // An unknown channel or command is still acknowledged, with -1, but is not logged.
            // With one channel, command 8 on channel 0 is taken, while command 9, or any command
            // on channel 1, is not.
            bool taken = v[0] < config_.channels && KnownPtzCommand(command);
            if (taken) {
                // The list and the file are written under one lock, so both hold the commands in
                // the same order even with several control sessions.
                std::lock_guard<std::mutex> g(lock_);
                ptz_.push_back({int(v[0]), command});
                if (ptz_file_)
                    ptz_file_->Append("ptz " + std::to_string(v[0]) + " " +
                                      std::to_string(command) + "\n");
            }
            // These messages go out ahead of the acknowledgement, so the client has to pass over
            // them to find the answer it waits for.
            int count = 0;
            glnk::Strangers kind = strangers_.Take(&count);
            for (int i = 0; kind != glnk::Strangers::kNone && i < count; ++i) {
                bool sent = kind == glnk::Strangers::kUnknownTypes
                                ? link.Send(glnk::kControlChannel, uint16_t(np::kTypeEnd + 40),
                                            std::vector<uint8_t>(12, 0x5A))
                                : link.Send(glnk::kControlChannel, np::kStreams,
                                            np::put_streams({1, 0, 0}, config_.channels));
                if (!sent) return false;
            }
            return link.Send(glnk::kControlChannel, np::kPtzAck,
                             np::put_words({taken ? 0u : uint32_t(-1)}));
        }
        if (type == np::kSearch) return Search(link, b);
        return false;
    });
}

// False only for a body that can't be read. A failed send returns true, because the client's
// message was good and a lost link is no refused message.
bool Camera::Search(glnk::Link& link, const std::vector<uint8_t>& body) {
    np::Search q;
    if (!np::get_search(body, &q)) return false;
    np::SearchAnswer a;
    std::vector<np::Item> items;
    if (q.channel >= config_.channels || q.end_s < q.start_s) {
        a.result = -1;  // no such channel, or a span that ends before it begins
    } else {
        uint32_t index = 0;
        for (const auto& r : config_.recordings) {
            // Both ends are inclusive: a recording that ends exactly at start_s, or begins exactly
            // at end_s, is found.
            if (uint64_t(r.end) < q.start_s || uint64_t(r.begin) > q.end_s) continue;
            // Counts every match, while the list stops at max_items. With five matches and
            // max_items 3, found is 5, follow is 3 and the items are numbered 0 to 2.
            ++a.found;
            if (items.size() >= q.max_items) continue;
            np::Item it;
            // Widened to 64 bits before the multiplication, since present-day seconds times 1000
            // do not fit in 32.
            it.start_ms = uint64_t(r.begin) * 1000;
            it.end_ms = uint64_t(r.end) * 1000;
            it.values[0] = q.channel;
            it.values[1] = index++;
            it.values[2] = uint32_t(q.video_type);
            items.push_back(it);
        }
        a.follow = uint32_t(items.size());
    }
    if (!link.Send(glnk::kControlChannel, np::kSearchAnswer, np::put_search_answer(a))) return true;
    // The header has already announced how many items follow, so the client can tell when the
    // last, possibly shorter, message has come.
    for (size_t at = 0; at < items.size(); at += np::kItemsPerMessage) {
        size_t n = std::min<size_t>(np::kItemsPerMessage, items.size() - at);
        if (!link.Send(glnk::kControlChannel, np::kSearchItems, np::put_items(&items[at], n)))
            return true;
    }
    return true;
}

// Waits for one open message, answers it, then streams until the session ends. False means that
// the client sent something wrong or no open in time; a lost link returns true.
bool Camera::Media(glnk::Link& link, int session, uint32_t login_channel, std::stop_token stop) {
    // The open comes first (keep-alives may come before it).
    uint16_t type = 0;
    std::vector<uint8_t> body;
    auto until = Clock::now() + std::chrono::milliseconds(kLoginMs);
    for (;;) {
        if (stop.stop_requested() || Clock::now() > until) return false;
        // Waits in steps of 100 ms, so that a stop or the deadline is noticed soon even if the
        // client stays silent.
        glnk::Link::Result r = link.Receive(glnk::kControlChannel, 100, &type, &body);
        if (r == glnk::Link::kIdle) continue;
        if (r != glnk::Link::kMessage) return false;
        if (type != np::kKeepalive) break;
        if (!link.Send(glnk::kControlChannel, np::kKeepaliveResp, np::put_words({0}))) return true;
    }
    const Stream* source = nullptr;
    uint32_t stream = 0, channel = login_channel;
    bool playback = false;
    // The playback state, shared with the sender below.
    std::mutex m;
    // The _any kind can wait on a stop token, so a stop wakes the sender without a separate
    // notify.
    std::condition_variable_any cv;
    uint32_t segment = 0;
    int64_t position_ms = 0, end_ms = 0;
    bool at_end = false;

    uint32_t v[3];
    np::PlaybackOpen p;
    if (type == np::kLiveOpen && np::get_words(body, v, 2)) {
        channel = v[0];
        stream = v[1];
        // The stream number is checked before it is used as an index. A source left null is what
        // marks the open as refused further down.
        if (channel < config_.channels && stream < 3 && !streams_[stream].units.empty())
            source = &streams_[stream];
    } else if (type == np::kMixedOpen && np::get_words(body, v, 3)) {
        channel = v[0];
        stream = v[2];
        if (v[0] < config_.channels && v[1] >= 1 && v[1] <= config_.channels && v[2] < 3)
            source = &mixed_;
    } else if (type == np::kPlaybackOpen && np::get_playback_open(body, &p)) {
        channel = p.channel;
        playback = true;
        const Recording* r = RecordingAt(p.start_s, p.end_s);
        if (channel < config_.channels && r) {
            // Recordings have no clip of their own: the first stream that was loaded stands for
            // all of them.
            for (const auto& s : streams_)
                if (!source && !s.units.empty()) source = &s;
            // The play is cut to where request and recording overlap. A recording from 1000 to
            // 1600 opened for 900 to 1200 plays from 1000000 to 1200000 ms.
            position_ms = std::max<int64_t>(int64_t(p.start_s), r->begin) * 1000;
            end_ms = std::min<int64_t>(r->end, int64_t(p.end_s)) * 1000;
        }
    } else {
        return false;
    }
    if (!link.Send(glnk::kControlChannel, np::kOpenAnswer,
                   np::put_words({source ? 0u : uint32_t(-1), stream, channel})))
        return true;
    if (!source) {
        linger_after_refusal(link, stop);
        return true;
    }
    Count(&CameraStats::opens);
    np::Format format{0, uint32_t(config_.fps), uint16_t(source->width), uint16_t(source->height)};
    // Sent before the sender thread exists, so the format precedes every picture on the media
    // channel.
    if (!link.Send(glnk::kMediaChannel, np::kFormat, np::put_format(format))) return true;

    // At 25 pictures a second the interval is 40000 microseconds and step_ms is 40.
    const auto interval = std::chrono::microseconds(1000000 / config_.fps);
    const uint32_t step_ms = uint32_t(1000 / config_.fps);
    // Declared after the mutex, the condition and the state it uses, so on any return it is
    // stopped and joined before they are destroyed.
    std::jthread sender([&](std::stop_token st) {
        // A client that does not keep up (more than kBacklogBytes of pictures wait for it, or,
        // where the library does not say, a picture's send waited for it) gets no pictures up to
        // the next key frame that finds its backlog within the bound, as a camera passes over
        // pictures for a slow client rather than queue them: the session's control answers, which
        // share the link's write lock with the pictures, go out meanwhile instead of waiting behind
        // a send that waits. The play keeps real time: pictures passed over count in the frame
        // numbers and the recording time.
        uint64_t number = 0, index = 0;
        uint32_t shown_segment = 0;
        bool passing_over = false;
        auto next = Clock::now();
        std::unique_lock<std::mutex> g(m);
        while (!st.stop_requested()) {
            // After the end of a recording the thread stays parked here until a seek clears at_end
            // or the session stops.
            if (at_end) {
                cv.wait(g, st, [&] { return !at_end; });
                continue;
            }
            if (segment != shown_segment) {
                shown_segment = segment;
                index = 0;  // a new segment starts with a key frame
            }
            // Wraps round at the end of the clip: with 50 pictures, index 50 is picture 0 again,
            // which load_units made sure is a key frame.
            const p2psim::AccessUnit& u = source->units[index++ % source->units.size()];
            const int64_t queued = transport_->Queued(session, glnk::kMediaChannel);
            if (queued > kBacklogBytes)
                passing_over = true;
            else if (u.key)
                passing_over = false;
            // Filled while the lock is held, so the segment and position in one header belong
            // together.
            np::VideoHead head{uint32_t(number), uint32_t(number * step_ms), u.key ? 1u : 0u,
                               shown_segment, playback ? uint64_t(position_ms) : 0};
            ++number;
            if (passing_over) {
                Count(&CameraStats::passed_over);
            } else {
                // Released for the send, which can wait on a slow client; holding it would block a
                // seek for as long.
                g.unlock();
                const auto from = Clock::now();
                bool ok = link.Send(glnk::kMediaChannel, np::kVideo,
                                    np::put_video(head, u.data.data(), u.data.size()));
                // Where the library does not say its backlog: a send that waited.
                if (queued < 0) passing_over = Clock::now() - from > interval;
                g.lock();
                if (!ok) return;
                Count(&CameraStats::frames);
            }
            // A seek may have come in during the send and set a new position. The comparison keeps
            // a picture of the old segment from moving it on.
            if (playback && shown_segment == segment) {
                position_ms += step_ms;
                if (position_ms >= end_ms) {
                    // Set before the lock is released. A seek arriving during the send below
                    // clears it again, and setting it afterwards would undo that seek and park the
                    // sender.
                    at_end = true;
                    np::RecordEnd e{shown_segment, uint64_t(end_ms)};
                    g.unlock();
                    bool ok = link.Send(glnk::kMediaChannel, np::kRecordEnd, np::put_record_end(e));
                    g.lock();
                    if (!ok) return;
                }
            }
            // Counted from the previous due time rather than from now, so the time spent sending
            // does not add up to a slower play. A seek ends the wait early.
            next += interval;
            cv.wait_until(g, st, next, [&] { return segment != shown_segment; });
        }
    });

    // Runs on the session's own thread beside the sender. Live and mixed sessions take no requests
    // here, so a seek in one of them is refused like an unknown message.
    bool clean = serve_keepalives(link, stop, kSilenceMs, [&](uint16_t t, std::vector<uint8_t>& b) {
        np::Seek s;
        if (!playback || t != np::kSeek || !np::get_seek(b, &s)) return false;
        Count(&CameraStats::seeks);
        const Recording* r = RecordingAt(s.start_s, s.end_s);
        // Stays at -1 when no recording or channel matches; the current play then goes on
        // untouched.
        uint32_t answer[2] = {uint32_t(-1), 0};
        if (r && s.channel < config_.channels) {
            // Segment, position, end and at_end change in one locked step, so the sender never
            // pairs the new segment with the old position.
            std::lock_guard<std::mutex> g(m);
            ++segment;
            position_ms = std::max<int64_t>(int64_t(s.start_s), r->begin) * 1000;
            end_ms = std::min<int64_t>(r->end, int64_t(s.end_s)) * 1000;
            at_end = false;
            answer[0] = 0;
            answer[1] = segment;
        }
        cv.notify_all();
        int hold_ms;
        {
            std::lock_guard<std::mutex> g(lock_);
            hold_ms = std::exchange(seek_hold_ms_, 0);
        }
        // Neither mutex is held during the wait, so pictures of the new segment can reach the
        // client before the answer does. The short sleeps let a stop end it.
        for (auto until = Clock::now() + std::chrono::milliseconds(hold_ms);
             Clock::now() < until && !stop.stop_requested();)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return link.Send(glnk::kControlChannel, np::kSeekAnswer,
                         np::put_words({answer[0], answer[1]}));
    });
    // Only asks; the join happens when sender goes out of scope on return.
    sender.request_stop();
    return clean;
}

}  // namespace newp2psim
