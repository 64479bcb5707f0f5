// The simulated device's recorded playback: an RTSP server on loopback that
// plays the device's recordings (Device::set_recordings) from the media URL the
// client makes ("rtsp://host:port/1/<channel>/<stream>/start=<s>&end=<e>&
// property=<p>&"), RTP over the RTSP connection only, every request but the
// keep-alives under Digest authentication with the device's users.
//
// The pictures are time pictures (time_picture.h), 25 a second of recording.
// Playing runs from the URL's start (the first PLAY) over the recordings that
// lie before the URL's end, stepping over the gaps between them, and ends
// with the devices' end-of-stream packet (frame type 255 in their RTP header
// extension). A PLAY with "clock_utc=<seconds>" plays from that time, a PLAY
// with a Scale changes the speed and keeps the place: the device reads the
// Scale as the maker's speed code (1 16x, 2 8x, 3 4x, 4 2x, 5 normal, 6 1/2x,
// 7 1/4x, 8 1/8x, any other value normal), and sends its pictures that much
// faster or slower with RTP times that run at the speed of the sending. PAUSE
// holds the sending.
//
// Strict like a device: requests out of order (a SETUP before the DESCRIBE, a
// PLAY before the SETUP), a CSeq that does not grow, a wrong session, a
// transport other than interleaved RTP, URLs of another mode, channel or
// shape, heads above 64 KiB: refused or the connection closed. A PLAY of a
// time without recordings up to the end is refused with 457.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace devsim {

class DataServer;
class Device;

class RecordServer {
public:
    // Plays the recordings and checks the users of this device (it outlives the server).
    explicit RecordServer(Device& device);
    ~RecordServer();
    RecordServer(const RecordServer&) = delete;
    RecordServer& operator=(const RecordServer&) = delete;

    // Listens on 127.0.0.1 (any free port); the port, or 0 on failure.
    uint16_t start();
    // Ends every session and the listening.
    void stop();
    uint16_t port() const { return port_; }

    // Serves one connection on the caller's thread until it ends; `head` holds
    // bytes already read from it (the media front hands playback URLs over).
    // The caller closes the socket afterwards.
    void serve(int fd, std::string head);

    // Connections that open with a data-transfer frame ("$c") are served by
    // this server (it must outlive the sessions), as a device takes them on its
    // media port.
    void set_data(DataServer* server) { data_ = server; }
    // Closes every playback connection (the device went away); keeps listening.
    void drop();
    // Refuses every DESCRIBE with this RTSP status (0: serve again).
    void set_refusal(int status);
    // Sessions being served now, and PLAY requests answered so far.
    int sessions() const { return active_.load(); }
    int plays() const { return plays_.load(); }
    // The speed code of the last PLAY that carried a Scale (0 before one came).
    int last_scale() const { return last_scale_.load(); }

    static constexpr int kMaxSessions = 64;

private:
    struct Session;
    void run(std::stop_token stop);
    bool handle(Session& s, const std::string& head);
    void send_due(Session& s);
    void leave();  // a session ends

    Device& device_;
    DataServer* data_ = nullptr;
    uint16_t port_ = 0;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};  // a byte in it ends the accept loop and every session
    std::jthread accept_;
    struct Worker {
        std::jthread thread;
        std::atomic<bool> done{false};
    };
    std::list<Worker> workers_;          // the accept thread's (and stop's after it ended)
    std::atomic<int> active_{0};         // sessions in serve(), whatever thread runs them
    std::atomic<bool> stopping_{false};  // from stop() to the next start()
    std::atomic<int> plays_{0};
    std::atomic<int> last_scale_{0};
    std::atomic<int> refusal_{0};
    std::mutex fds_lock_;
    std::set<int> fds_;  // fds_lock_: the connections being served
};

}  // namespace devsim
