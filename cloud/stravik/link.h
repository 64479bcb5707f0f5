// A link: one connected cloud camera as the caller of the library sees it.
//
// The record is created by CKiroInit / CKiroLocalInit, connected and started
// by CKiroStartConn / CKiroStartLocalConn (four threads: reader, writer,
// heartbeat, flow; plus one worker that runs the extend callback), used by the
// command, read and write exports, and taken out of service by CKiroClean. The
// manager frees a cleaned link more than 8 seconds after its clean.
//
// Callers hold a link by its handle: an id of the library's handle table
// (base::HandleTable: slot and generation, never given twice), looked up by
// link_find. A stale id finds nothing. The table holds a shared reference;
// every export holds its own for the length of the call, so a link is never
// freed under a running call.
//
// Lock order: the library's lock, then the handle table's lock (taken alone
// everywhere else), then at most one of a link's leaf locks (rsp_mutex,
// state_mutex, ext_mutex; only the manager's test of a link's atomics runs
// under the table's lock); none is held while a callback runs, while a thread
// is joined or while the connection is used.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "base/start_door.h"
#include "kiro_cipher.h"
#include "message_queue.h"
#include "stravik.h"

namespace strav {

// The connection under a started link. The library wraps a handle of the
// connection layer; tests may give a link any other stream or channel.
class LinkConn {
public:
    virtual ~LinkConn() = default;
    // 0 when every byte was sent, < 0 on failure.
    virtual int send(const void* data, size_t length) = 0;
    // One receive: sock type 1 a part of the stream (> 0), sock type 2 one
    // whole message; <= 0 as the connection layer reports (-3, -4 mean "again"
    // on a channel).
    virtual int recv(void* buffer, size_t size) = 0;
    // > 0 readable, 0 time-out, < 0 error.
    virtual int select(int64_t wait_us) = 0;
    virtual int sock_type() const = 0;  // 1 TCP stream, 2 reliable-UDP channel
    virtual int conn_type() const = 0;
    virtual std::string identifier() const = 0;
    virtual bool peer_name(uint32_t* address, uint16_t* port) const = 0;
    // Ends the transport; the object is destroyed afterwards.
    virtual void close() = 0;
};

constexpr uint32_t kQueueCapacity = 64;
constexpr uint32_t kDefaultRspTimeoutUs = 3000000;
constexpr size_t kMaxResponses = 64;      // unclaimed responses kept per link
constexpr size_t kMaxExtendBacklog = 64;  // extend frames waiting for the callback
constexpr int kHeartbeatIntervalS = 4;

struct CmdRsp {
    uint32_t id;
    std::vector<uint8_t> frame;  // the whole RPC frame, word included
    std::chrono::steady_clock::time_point received;
};

// The statistics behind CKiroGetConnQuality and the heartbeat's bookkeeping.
struct LinkStats {
    uint32_t hb_info3 = 0;
    uint32_t start_time = 0;
    uint32_t delay_ms = 0;
    uint32_t delay_samples[3] = {0, 0, 0};
    uint32_t hb_info2 = 0;
    uint64_t received_bytes = 0;
    uint32_t rate = 0;
    uint64_t bytes_this_second = 0;
    uint64_t hb_answers = 0;  // heartbeat answers handled
    bool data_since_hb = false;
    uint32_t last_hb_time = 0;  // seconds
    uint32_t hb_retry = 0;
    bool hb_pending = false;
};

// A video or audio frame being joined from its fragments by the reader thread, which queues
// the frame only once its last fragment came: the fragments as received (each whole, its
// header included), back to back, in one malloc'ed buffer the queue message takes over.
// A read therefore never waits for a fragment, and a fragment that comes late, however late,
// is still joined with its frame. A command that restarts the stream counts a restart: a
// frame begun before it is dropped.
struct FrameJoin {
    FrameJoin() = default;
    FrameJoin(const FrameJoin&) = delete;
    FrameJoin& operator=(const FrameJoin&) = delete;
    ~FrameJoin() { free(bytes); }

    std::atomic<uint64_t> restarts{0};  // counted by the commands, before their flush
    // Reader thread only:
    uint8_t* bytes = nullptr;  // null: no frame begun
    size_t size = 0, capacity = 0;
    uint32_t last_seq = 0;  // the seq of the last fragment taken
    bool key = false;       // the key-frame flag of the frame's first fragment
    uint64_t begun_at = 0;  // `restarts` when the frame began
};

struct Link {
    Link();
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    uint32_t handle = 0;  // the id callers hold

    // Single flags polled by the threads; written by one side, read by the others.
    std::atomic<bool> in_service{false};
    std::atomic<bool> error_armed{false};
    std::atomic<bool> started{false};
    std::atomic<int> conn_type{-1};  // the connection's type while the link runs, else -1

    // Owned by whoever starts and cleans the link (start_mutex). The four link
    // threads watch one stop source, so that any of them (an error clean) stops
    // all four; it is made before they start and only asked to stop afterwards.
    // The callback worker stops with its own token, at the clean.
    std::mutex start_mutex;
    std::stop_source stop;
    std::jthread read_thread, write_thread, hb_thread, flow_thread, ext_thread;

    // Receive queues (reader produces, read calls consume) and send queues
    // (I/O calls produce, writer consumes). Lock-free.
    message_queue picture_q{}, video_q{}, audio_q{}, data_q{}, cmd_q{};
    bool queues_ready = false;
    FrameJoin video_join, audio_join;  // the frames of video_q and audio_q being joined

    std::mutex rsp_mutex;
    std::condition_variable rsp_cv;
    std::list<CmdRsp> responses;  // guarded by rsp_mutex, at most kMaxResponses

    // Set before the threads start and reset after they were joined; the
    // threads and the I/O calls use it in between without a lock.
    std::unique_ptr<LinkConn> conn;
    twofish_ptr media_key;  // likewise; read-only while the link runs

    std::mutex state_mutex;
    LinkStats stats;                      // guarded by state_mutex
    std::atomic<uint64_t> clean_time{0};  // seconds since 1970, 0 before the clean

    // Written when the link is filled, read-only afterwards.
    std::string user_name, password, device_id;
    int encrypt_flag = 0;
    uint32_t rsp_timeout_us = kDefaultRspTimeoutUs;
    bool tcp_flow_switch = true;
    stravik_callbacks callbacks{};
    void* user_data = nullptr;

    // Extend frames for the callback worker.
    std::mutex ext_mutex;
    std::condition_variable_any ext_cv;            // woken by the worker's stop
    std::deque<std::vector<uint8_t>> ext_backlog;  // guarded by ext_mutex

    // Media frame reader state (reader thread only).
    bool video_dropping = false;
    bool picture_dropping = false;
    uint32_t flow_ack_count = 0;
    base::LogLimit read_diag;  // the reader's lines about frames the camera can repeat
};

using LinkRef = std::shared_ptr<Link>;

// Library life cycle. link_library_init returns 0 or -1 (0 also when already
// initialised); response time-out 0 means 3000000 µs for new links.
int lib_kiro_euc_video_init(const char* server, int encrypt_flag, uint32_t rsp_timeout_us);
// The uninit: refuses link creates and connects from its start on (until the next init), waits
// for those under way, cleans every link left and joins every link thread.
void stravikdestroynatcheckdata();
// The creates and connects under way, counted for the uninit (link_create enters it itself).
base::StartDoor& link_starts();
bool link_library_initialised();
int link_library_encrypt_flag();

// Creates, fills and lists a new link: its handle, or 0 (null credentials,
// no memory, a failed queue, a table that could not take it).
uint32_t link_create(void* user_data, const char* device_id, const char* user_name,
                     const char* password, const stravik_callbacks* callbacks,
                     bool callbacks_required);
LinkRef link_find(const stravik* handle);
inline stravik* link_handle(const Link& link) {
    return reinterpret_cast<stravik*>(uintptr_t(link.handle));
}
size_t link_count();  // links in the table (tests)

// Starts the link on a connection it takes over: media key, start time, the
// four threads and the extend worker. 0, or -1 (the connection is closed).
int link_start(const LinkRef& link, std::unique_ptr<LinkConn> conn, const char* who);
int stravikstartconn(const LinkRef& link);
int stravikstartlocalconn(const LinkRef& link, const char* address, uint16_t port);
// Out of service, threads joined, connection closed. Idempotent.
void stravikclean(const LinkRef& link);
// Called by each link thread as it ends: the error callback, once, while in service.
void stravikerrclean(Link& link);

// Frames arriving on a link: the reader thread's dispatch of one whole frame
// (also driven directly by tests and the frame fuzzer). False when the frame
// ends the link (ByeBye, no memory).
bool link_dispatch_frame(Link& link, const uint8_t* frame, size_t size);

// The threads (link_threads.cpp).
void video_read_thread(LinkRef link, std::stop_token stop);
void video_write_thread(LinkRef link, std::stop_token stop);
void video_hb_thread(LinkRef link, std::stop_token stop);
void video_flow_thread(LinkRef link, std::stop_token stop);
void video_ext_worker(std::stop_token stop, LinkRef link);

uint32_t now_seconds();
int64_t tick_ms();

// The rolling byte-rate window of the flow thread: five one-second counts.
class RateWindow {
public:
    // Stores the count of the second that just ended and gives the rate over
    // the seconds stored so far (at most the last five).
    uint32_t push(uint64_t bytes);

private:
    uint64_t counts_[5] = {0, 0, 0, 0, 0};
    unsigned filled_ = 0;
    unsigned next_ = 0;
};

// Link I/O (link_io.cpp). The write calls return 1 when queued, else 0.
int stravikwritecmd(Link& link, const void* message, size_t length);
// Takes the malloc'ed frame over and frees it on every path.
int stravikwritedata(Link& link, uint8_t* frame, size_t size);
int stravikwriteextenddata(Link& link, const void* frame, size_t size);
// 1 with the whole response frame of `id` in out, 0 on time-out.
int stravikreadrpcmd(Link& link, std::vector<uint8_t>* out, uint32_t id);
int stravikreadpicture(Link& link, stravik_frame* out);
int stravikreadvideo(Link& link, stravik_frame* out);
int stravikreadaudio(Link& link, stravik_frame* out);
// Drops every frame waiting in a queue.
void link_flush_queue(message_queue* queue);
// Drops every frame of a receive queue a command restarts (video, audio, pictures), the frame
// the reader is joining for it too.
void link_restart_stream(Link& link, message_queue* queue);

}  // namespace strav
