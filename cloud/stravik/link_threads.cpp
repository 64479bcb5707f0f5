// The threads of a started link: reader, writer, heartbeat, flow, and the
// worker that runs the extend callback.
//
// Each of the four link threads ends with stravikerrclean (the error callback,
// once per link) and clears its running flag; the first to end stops the
// others. Every wait is short (500 ms selects, 10 ms sleeps, 1 s ticks) and
// checks the running flags, so a clean completes within about a second.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kiro_device_msg.h"
#include "kiro_rpc.h"
#include "link.h"
#include "link_frame.h"
#include "kiro_rpc.h"
#include "stravik_log.h"

namespace strav {

namespace {

unsigned long tid(const Link& link) { return (unsigned long)link.handle; }

// Both conditions matter: the stop token ends one thread, while in_service going false ends all
// the loops that test it on this link.
bool running(const Link& link, const std::stop_token& stop) {
    return !stop.stop_requested() && link.in_service;
}

// Copies a whole frame into a free node of `queue`; false when none is free.
enum class Queued { kOk, kFull, kNoMemory };
// The copy is made before the push, and a node without a copy goes back to its queue, so a failure
// leaves nothing half-filled for the consumer. Once pushed, the copy belongs to whoever pops the
// node and must be released with free.
Queued queue_frame(message_queue* queue, const uint8_t* frame, size_t size) {
    message_queue_message* node = message_queue_message_alloc(queue);
    if (!node) return Queued::kFull;
    void* copy = malloc(size);
    if (!copy) {
        message_queue_message_free(queue, node);
        return Queued::kNoMemory;
    }
    memcpy(copy, frame, size);
    node->data = copy;
    node->length = uint32_t(size);
    node->spare1 = node->spare2 = 0;
    message_queue_push(queue, node);
    return Queued::kOk;
}

// Turns the answer to a heartbeat into delay statistics. An answer that cannot be opened or
// decoded changes none of the fields set here, though link_dispatch_frame has already counted its
// arrival as a sign of life.
void handle_heartbeat_answer(Link& link, const kiro_rpc_RpcHeader& header) {
    rpc_body_buf body;
    if (!kiro_rpc_open_body(&header, &body)) {
        stravik_log("videoread:[%lu] KiroDecrypt DevEucHb key is not matched\n", tid(link));
        return;
    }
    DevEucHb_RpcResponse answer = DevEucHb_RpcResponse_init_default;
    if (!body_decode("DevEucHb", DevEucHb_RpcResponse_fields, &answer, body.data,
                     size_t(body.len))) {
        stravik_log("videoread:[%lu] DevEucHb_RpcResponse_decode fail!\n", tid(link));
        return;
    }
    // The answer carries a tick that is compared with this side's clock, and half the difference
    // is taken as the one-way delay: a tick of 1000 seen at 1080 gives 40 ms.
    int64_t sample = (tick_ms() - answer.tick) / 2;
    std::lock_guard<std::mutex> lock(link.state_mutex);
    LinkStats& s = link.stats;
    uint64_t n = s.hb_answers++;
    // The first three samples are stored raw; later ones are averaged with the previous delay and
    // overwrite the slots in turn. After 40, 60 and 50, a fourth sample of 90 gives (90 + 50) / 2
    // = 70, stored in slot 3 % 3 = 0.
    if (n < 3) {
        s.delay_ms = uint32_t(sample);
        s.delay_samples[n] = uint32_t(sample);
    } else {
        s.delay_ms = (uint32_t(sample) + s.delay_ms) / 2;
        s.delay_samples[n % 3] = s.delay_ms;
    }
    // An absent info2 is reset to 0, whereas an absent info3 leaves the earlier value standing.
    s.hb_info2 = answer.has_info2 ? answer.info2 : 0;
    if (answer.has_info3) s.hb_info3 = answer.info3;
    s.last_hb_time = now_seconds();
    s.hb_pending = false;
}

// The result tells the reader whether to go on: false, for ByeBye or for lack of memory, ends the
// read thread and with it the link. A frame that is too long or cannot be decoded is skipped with
// true.
bool handle_rpc(Link& link, const uint8_t* frame, size_t size) {
    if (size > kRpcFrameMax) {
        stravik_log_limited(&link.read_diag, "videoread:[%lu] rpc frame of %zu bytes dropped\n",
                            tid(link), size);
        return true;
    }
    // Tested ahead of the decoder because the dot frame holds no RPC header message and would
    // otherwise be logged as a decoding failure.
    if (size == sizeof kDotFrame && frame[4] == '.') return true;  // the camera's notice
    kiro_rpc_RpcHeader header;
    if (!kiro_rpc_decode_bytes(frame, int(size), &header)) {
        stravik_log_limited(&link.read_diag, "videoread:[%lu] decode kirorpcHeader failed\n",
                            tid(link));
        return true;
    }
    if (strcmp(header.method, "DevEucHb") == 0 && header.rpc_type == 2) {
        handle_heartbeat_answer(link, header);
    } else if (strcmp(header.method, "ByeBye") == 0) {
        stravik_log("videoread:[%lu] device intiative disconnect..\n", tid(link));
        return false;
    } else if (strcmp(header.method, "P2pConn") == 0) {
        stravik_log_limited(&link.read_diag, "videoread:[%lu] revice p2pConn Abandon it..\n",
                            tid(link));
    } else if (header.rpc_type == 2) {
        // The response is kept as raw frame bytes under its id, and stravikreadrpcmd later moves
        // them out for the command that waits for that id. The copy is made before the lock is
        // taken, so waiting commands are not held up by the allocation.
        CmdRsp rsp;
        try {
            rsp.frame.assign(frame, frame + size);
        } catch (const std::bad_alloc&) {
            stravik_log("videoread:[%lu] calloc stravik_cmdrsp failed mem size:%ld\n", tid(link),
                        long(size));
            return false;
        }
        rsp.id = header.id;
        rsp.received = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(link.rsp_mutex);
            // Nobody asks for a response after its command timed out (or for one the camera
            // sent unasked): keep the list bounded by dropping the oldest.
            if (link.responses.size() >= kMaxResponses)
                stravik_log_limited(&link.read_diag,
                                    "videoread:[%lu] unclaimed response %u dropped\n", tid(link),
                                    unsigned(link.responses.front().id));
            while (link.responses.size() >= kMaxResponses) link.responses.pop_front();
            link.responses.push_back(std::move(rsp));
        }
        // Several callers may be waiting for different ids on this one condition variable. Waking
        // a single one could pick a thread whose response has not come and leave the right one
        // asleep until its deadline.
        link.rsp_cv.notify_all();
    } else {
        // A request of a method the link does not serve: a newer camera's.
        stravik_log_limited(&link.read_diag, "videoread:[%lu] rpc %.32s of type %d passed over\n",
                            tid(link), header.method, int(header.rpc_type));
    }
    return true;
}

// Queues a whole frame, taking over `owned` (malloc'ed) when given, else copying `frame`.
// Video and pictures (`dropping` given): a full queue drops frames up to the next key frame;
// audio drops single frames.
bool queue_whole(Link& link, message_queue* queue, bool* dropping, bool key, const uint8_t* frame,
                 size_t size, uint8_t* owned, const char* what) {
    // While dropping, a frame that is not a key frame is thrown away even if the queue has room
    // again, because it may build on frames already lost. The result is still true, since a
    // dropped frame is no reason to end the link.
    if (dropping && *dropping && !key) {
        free(owned);
        return true;
    }
    Queued queued = Queued::kFull;
    if (!owned) {
        queued = queue_frame(queue, frame, size);
    } else if (message_queue_message* node = message_queue_message_alloc(queue)) {
        // The buffer is adopted without a copy, so this path cannot give kNoMemory. In every
        // outcome `owned` is either in the queue or freed, and the caller must not touch it after
        // the call.
        node->data = owned;
        node->length = uint32_t(size);
        node->spare1 = node->spare2 = 0;
        message_queue_push(queue, node);
        queued = Queued::kOk;
    } else {
        free(owned);
    }
    switch (queued) {
        case Queued::kFull:
            if (!dropping) {
                stravik_log("videoread:[%lu] %s_msg_queue_alloc failed so we drop %s frame\n",
                            tid(link), what, what);
                return true;
            }
            stravik_log("videoread:[%lu] %s_msg_queue_alloc failed so we access drop frame state\n",
                        tid(link), what);
            *dropping = true;
            return true;
        case Queued::kNoMemory:
            stravik_log("videoread:[%lu] calloc %s msg data failed mem size:%ld\n", tid(link), what,
                        long(size));
            return false;
        case Queued::kOk:
            break;
    }
    // Reached after a successful push: either nothing was being dropped, or a key frame found room
    // and the stream can be decoded again from here.
    if (dropping) *dropping = false;
    return true;
}

// Size and capacity must go to zero together with the pointer: the next frame then starts with
// realloc on null and sizes its buffer afresh. The function may be called when no frame is begun,
// as free accepts null.
void drop_joined(FrameJoin& j) {
    free(j.bytes);
    j.bytes = nullptr;
    j.size = j.capacity = 0;
}

// Video and audio: a frame's fragments are numbered `seq` up to `total_seq` (the first 0 or
// 1); a frame of one fragment is queued at once, the fragments of a longer one are joined
// here and the frame is queued with its last (FrameJoin). A fragment that does not follow the
// one before drops the frame it broke; one numbered past the first with no frame begun is the
// tail of a frame whose head is gone, never handed over as a frame of its own.
bool handle_fragment(Link& link, message_queue* queue, FrameJoin& j, bool* dropping,
                     const uint8_t* frame, size_t size, const char* what) {
    MediaHeader h;
    // The result needs no check, as link_dispatch_frame has already turned away video and audio
    // frames shorter than the 24-byte header.
    read_media_header(frame, size, &h);
    // The counter is read once because link_restart_stream may raise it from another thread. The
    // same value then serves both for judging the frame in progress and for marking a new one.
    const uint64_t restarts = j.restarts.load();
    // After the drop the fragment at hand is still examined. With fragments 1 and 2 of 4 joined,
    // an arriving 4 drops the frame and is then refused itself, while an arriving 1 drops the old
    // frame and begins a new one.
    if (j.bytes && (h.seq != j.last_seq + 1 || j.begun_at != restarts)) {
        stravik_log("videoread:[%lu] %s frame without fragment %u dropped\n", tid(link), what,
                    unsigned(j.last_seq + 1));
        drop_joined(j);
    }
    if (!j.bytes) {
        if (h.seq > 1) {
            stravik_log("videoread:[%lu] %s fragment %u without its frame dropped\n", tid(link),
                        what, unsigned(h.seq));
            return true;
        }
        // Fragment 1 of 1 or 0 of 0 is complete in itself and skips the join buffer. Fragment 0 of
        // 1 is not, and waits for fragment 1.
        if (h.seq >= h.total_seq)
            return queue_whole(link, queue, dropping, h.keyframe, frame, size, nullptr, what);
        // The key flag comes from the first fragment and decides for the whole frame whether it
        // may end the dropping state.
        j.key = h.keyframe != 0;
        j.begun_at = restarts;
    }
    if (j.size + size > kMaxBufSize) {
        stravik_log("videoread:[%lu] %s frame of more than %u bytes dropped\n", tid(link), what,
                    unsigned(kMaxBufSize));
        drop_joined(j);
        return true;
    }
    if (j.size + size > j.capacity) {
        // Doubling keeps the number of reallocations low for long frames. With 1000-byte fragments
        // the capacity goes 1000, 2000, then max(3000, 4000) = 4000, so the fourth fragment fits
        // without another call.
        size_t capacity = std::max(j.size + size, 2 * j.capacity);
        auto* grown = static_cast<uint8_t*>(realloc(j.bytes, capacity));
        // A failed realloc leaves the old block allocated, so j.bytes still owns it and
        // drop_joined has to free it.
        if (!grown) {
            stravik_log("videoread:[%lu] calloc %s msg data failed mem size:%ld\n", tid(link), what,
                        long(capacity));
            drop_joined(j);
            return false;
        }
        j.bytes = grown;
        j.capacity = capacity;
    }
    memcpy(j.bytes + j.size, frame, size);
    j.size += size;
    j.last_seq = h.seq;
    if (h.seq < h.total_seq) return true;
    // Ownership leaves the join state before queue_whole runs, which queues or frees the buffer.
    // If j.bytes kept the pointer, the next fragment would be appended to memory that now belongs
    // to the consumer or is already freed.
    uint8_t* whole = j.bytes;
    const size_t whole_size = j.size;
    j.bytes = nullptr;
    j.size = j.capacity = 0;
    return queue_whole(link, queue, dropping, j.key, whole, whole_size, whole, what);
}

// Strips the media header and passes the payload to video_ext_worker, so the user's callback does
// not run on the reader thread and a slow one cannot hold up receiving. A frame of exactly 24
// bytes has no payload and is not passed on.
bool handle_extend(Link& link, const uint8_t* frame, size_t size) {
    if (size <= kMediaHeaderSize) {
        stravik_log("videoread:[%lu] extendmethod data_len failed:%u\n", tid(link), 0u);
        return true;
    }
    std::vector<uint8_t> payload;
    try {
        payload.assign(frame + kMediaHeaderSize, frame + size);
    } catch (const std::bad_alloc&) {
        stravik_log("videoread:[%lu] calloc extend data failed mem size:%ld\n", tid(link),
                    long(size - kMediaHeaderSize));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(link.ext_mutex);
        if (link.ext_backlog.size() >= kMaxExtendBacklog) {
            stravik_log("videoread:[%lu] extend backlog full, frame dropped\n", tid(link));
            return true;
        }
        link.ext_backlog.push_back(std::move(payload));
    }
    link.ext_cv.notify_one();
    return true;
}

}  // namespace

// Common entry for frames of both transports, called on the reader thread. False asks that thread
// to end; frames that are merely malformed or unknown are skipped with true.
bool link_dispatch_frame(Link& link, const uint8_t* frame, size_t size) {
    if (size < 4) return true;
    uint32_t word = frame_word_at(frame);
    {
        // Counted before the frame is checked, so even one that is later dropped proves the camera
        // is there and sets the heartbeat's retry count back to zero.
        std::lock_guard<std::mutex> lock(link.state_mutex);
        link.stats.received_bytes += size;
        link.stats.bytes_this_second += size;
        link.stats.data_since_hb = true;
        link.stats.hb_retry = 0;
    }
    uint32_t kind = frame_kind(word);
    // The order of the tests keeps RPC frames, and links without flow control, out of the count.
    // Media frames 1 to 19 are just counted; the 20th resets the counter and queues a dot frame
    // for the writer.
    if (kind != kFrameRpc && link.tcp_flow_switch && ++link.flow_ack_count >= 20) {
        link.flow_ack_count = 0;
        if (!stravikwritecmd(link, kDotFrame, sizeof kDotFrame))
            stravik_log("videoread:[%lu] stravikwritecmd flowctl ack package failed\n", tid(link));
    }
    // FrameReader sizes its frames by this same length, so the test matters for sock_type 2, where
    // the size is whatever one recv delivered.
    if (frame_length(word) != size) {
        stravik_log_limited(&link.read_diag,
                            "videoread:[%lu] recvive data not kiroprotocol Abandon it...[%d][%d]\n",
                            tid(link), int(frame_length(word)), int(size));
        return true;
    }
    // Media kinds carry a 24-byte header; a shorter one is not a frame of theirs.
    if (kind >= kFrameAudio && kind <= kFramePicture && kind != kFrameExtend &&
        size < kMediaHeaderSize) {
        stravik_log_limited(&link.read_diag, "videoread:[%lu] media frame of %zu bytes dropped\n",
                            tid(link), size);
        return true;
    }
    switch (kind) {
        case kFrameRpc:
            return handle_rpc(link, frame, size);
        case kFrameVideo:
            return handle_fragment(link, &link.video_q, link.video_join, &link.video_dropping,
                                   frame, size, "video");
        case kFrameAudio:
            return handle_fragment(link, &link.audio_q, link.audio_join, nullptr, frame, size,
                                   "audio");
        case kFramePicture: {
            // A picture's parts are joined by the screen commands (they carry no numbers).
            MediaHeader h;
            read_media_header(frame, size, &h);
            return queue_whole(link, &link.picture_q, &link.picture_dropping, h.keyframe, frame,
                               size, nullptr, "picture");
        }
        case kFrameExtend:
            return handle_extend(link, frame, size);
        default:
            // Kinds 5 to 7: a camera of a newer version may send them.
            stravik_log_limited(&link.read_diag, "videoread:[%lu] frame of kind %u passed over\n",
                                tid(link), unsigned(kind));
            return true;
    }
}

// With sock_type 2, one recv result is treated as one whole frame; otherwise the bytes form a
// stream that FrameReader must cut. Both loops end on a stop, a lost connection or a false from
// link_dispatch_frame, and each way out leads to stravikerrclean.
void video_read_thread(LinkRef ref, std::stop_token stop) {
    Link& link = *ref;
    LinkConn& conn = *link.conn;
    if (conn.sock_type() == 2) {
        std::vector<uint8_t> buffer(kRecvBufSize);
        while (running(link, stop)) {
            int n = conn.recv(buffer.data(), buffer.size());
            // This path has no select to wait in, so the short sleep keeps the loop from spinning
            // while nothing has arrived.
            if (n == -3 || n == -4) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n == -1 || n == -2) {
                stravik_log(
                    "videoread:[%lu] lib_kiroeucconn_recv Unavailable or Invalid "
                    "recvbuf:%d\n",
                    tid(link), n);
                break;
            }
            if (n < 0) {
                stravik_log("videoread:[%lu] lib_kiroeucconn_recv failed..ret:%d\n", tid(link), n);
                continue;
            }
            if (n < 4) continue;
            if (!link_dispatch_frame(link, buffer.data(), size_t(n))) break;
        }
    } else {
        // The callbacks hold references to conn, link and stop, all of which outlive the reader
        // declared below. Testing running() on every time-out lets a read that is stuck in
        // mid-frame end when the link stops.
        FrameSource source{
            [&conn](int64_t us) { return conn.select(us); },
            [&conn](void* buf, size_t size) { return conn.recv(buf, size); },
            [&link, &stop] { return running(link, stop); },
        };
        FrameReader reader(std::move(source));
        while (running(link, stop)) {
            FrameReader::Result r = reader.next();
            if (r == FrameReader::kEnd) {
                stravik_log("videoread:[%lu] stream ended: %s\n", tid(link), reader.reason());
                break;
            }
            if (r == FrameReader::kDropped) {
                stravik_log("videoread:[%lu] frame dropped: %s\n", tid(link), reader.reason());
                continue;
            }
            if (r == FrameReader::kIdle) continue;
            if (!link_dispatch_frame(link, reader.frame().data(), reader.frame().size())) break;
        }
    }
    stravik_log("video_read [%lu] thread exit...\n", tid(link));
    stravikerrclean(link);
}

namespace {

// Sends one queued message and gives its node back: false when the send failed.
bool send_queued(Link& link, message_queue* queue, message_queue_message* m, const char* what) {
    int rc = link.conn->send(m->data, m->length);
    if (rc < 0)
        stravik_log("videowrite:[%lu]  lib_kiroeucconn_send %s failed need sendlen:%u\n", tid(link),
                    what, m->length);
    free(m->data);
    m->data = nullptr;
    message_queue_message_free(queue, m);
    return rc >= 0;
}

}  // namespace

void video_write_thread(LinkRef ref, std::stop_token stop) {
    Link& link = *ref;
    uint64_t data_sent = 0;
    bool failed = false;
    while (!failed && running(link, stop)) {
        // The continue goes back for another command, so the command queue is emptied before any
        // data is sent.
        if (message_queue_message* m = message_queue_pop(&link.cmd_q)) {
            failed = !send_queued(link, &link.cmd_q, m, "usercmd");
            continue;
        }
        bool sent_any = false;
        // The count runs on across passes: after 3 messages in one pass, the next pass breaks
        // after 4 to look for commands. As sent_any is then true, the loop returns to the commands
        // without sleeping.
        while (message_queue_message* m = message_queue_pop(&link.data_q)) {
            sent_any = true;
            if (!send_queued(link, &link.data_q, m, "userdata")) {
                failed = true;
                break;
            }
            // Commands overtake queued data.
            if (++data_sent % 7 == 0) break;
        }
        // Nothing wakes the writer when a message is queued, so on an idle link a new one may wait
        // about 10 ms here.
        if (!sent_any) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stravik_log("videowrite [%lu] thread exit...\n", tid(link));
    stravikerrclean(link);
}

void video_hb_thread(LinkRef ref, std::stop_token stop) {
    Link& link = *ref;
    while (running(link, stop)) {
        uint32_t now = now_seconds();
        bool send = false;
        {
            std::lock_guard<std::mutex> lock(link.state_mutex);
            // A last_hb_time of 0, set below after a missed answer, makes the difference huge and
            // the next heartbeat due at once.
            send = now - link.stats.last_hb_time >= uint32_t(kHeartbeatIntervalS);
        }
        if (send) {
            rpc_body_buf body;
            rpc_msg_buf msg;
            // A failed encode skips the missed-answer test below through its continue, so it does
            // not count as a missed heartbeat, and last_hb_time stays put so that the next pass
            // tries again.
            if (!DevEucHb_RpcRequest_encode(tick_ms(), uint32_t(link.conn->conn_type()), &body)) {
                stravik_log("videohb:[%lu] DevEucHb_RpcRequest_encode fail!\n", tid(link));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (!kiro_rpc_RpcHeader_encode(&msg, "DevEucHb", 1, &body, next_trans_id(),
                                           uint32_t(link.encrypt_flag))) {
                stravik_log("videohb:[%lu] kiro_rpc_RpcHeader_encode fail!\n", tid(link));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // A full command queue is logged but the time is still updated, so the heartbeat
            // counts as sent and its absence shows up as a missed answer.
            if (!stravikwritecmd(link, msg.data, size_t(msg.len)))
                stravik_log("videohb:[%lu] stravikwritecmd DevEucHb erro\n", tid(link));
            std::lock_guard<std::mutex> lock(link.state_mutex);
            // During a retry the flag is left alone: data that came in between the miss and this
            // new heartbeat still counts as a sign of life.
            if (!link.stats.hb_pending) link.stats.data_since_hb = false;
            link.stats.last_hb_time = now;
        }
        bool missed = false, give_up = false;
        {
            std::lock_guard<std::mutex> lock(link.state_mutex);
            LinkStats& s = link.stats;
            // Any received frame sets data_since_hb, so a camera busy sending video is not given
            // up for a late answer. With last_hb_time at 100 the time test first passes at 103, as
            // 103 - 100 > 2.
            if (now - s.last_hb_time > 2 && !s.data_since_hb) {
                stravik_log("videohb:[%lu] heartbeat answer missed, retry %u\n", tid(link),
                            s.hb_retry);
                ++s.hb_retry;
                s.last_hb_time = 0;
                s.hb_pending = true;
                missed = true;
                // Silence takes hb_retry through 1, 2 and 3, with a new heartbeat sent after each;
                // the fourth miss makes it 4 and ends the thread.
                give_up = s.hb_retry > 3;
            }
        }
        if (give_up) {
            stravik_log("videohb:[%lu] three heartbeat answers missed\n", tid(link));
            break;
        }
        if (!missed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stravik_log("videohb [%lu] thread exit...\n", tid(link));
    stravikerrclean(link);
}

void video_flow_thread(LinkRef ref, std::stop_token stop) {
    Link& link = *ref;
    RateWindow window;
    auto next = std::chrono::steady_clock::now();
    while (running(link, stop)) {
        // The target moves on from the previous target and not from the current time, so the
        // lateness of one tick does not add to the next. The inner loop sleeps in 50 ms pieces to
        // notice a stop quickly.
        next += std::chrono::seconds(1);
        while (running(link, stop) && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The inner loop also ends when the link stops, and the bytes of an unfinished second must
        // not enter the rate as a full one.
        if (!running(link, stop)) break;
        // Reading and zeroing the counter under one lock loses no bytes that link_dispatch_frame
        // adds meanwhile on the reader thread.
        std::lock_guard<std::mutex> lock(link.state_mutex);
        link.stats.rate = window.push(link.stats.bytes_this_second);
        link.stats.bytes_this_second = 0;
    }
    stravik_log("videoflow [%lu] thread exit...\n", tid(link));
    stravikerrclean(link);
}

void video_ext_worker(std::stop_token stop, LinkRef ref) {
    Link& link = *ref;
    std::unique_lock<std::mutex> lock(link.ext_mutex);
    while (true) {
        // The wait returns false when a stop is requested and the backlog is empty, so payloads
        // already queued at the stop are still delivered before the worker ends.
        if (!link.ext_cv.wait(lock, stop, [&link] { return !link.ext_backlog.empty(); })) break;
        std::vector<uint8_t> payload = std::move(link.ext_backlog.front());
        link.ext_backlog.pop_front();
        // The lock is released during the callback so that the reader can go on adding to the
        // backlog. The payload lives until the end of this pass, so its pointer is valid for the
        // callback's duration and no longer.
        lock.unlock();
        if (link.callbacks.extend)
            link.callbacks.extend(link.user_data, payload.data(), int(payload.size()));
        lock.lock();
    }
}

}  // namespace strav
