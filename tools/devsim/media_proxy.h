// The device's media side for tests: an RTSP front on loopback that hands every media
// URL of the device ("rtsp://host:port/mode/channel/stream/...") to one mount of an RTSP
// server (the GStreamer test server), so the client's own media URLs play.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace devsim {

class DataServer;
class RecordServer;

class MediaProxy {
public:
    MediaProxy() = default;
    ~MediaProxy();
    MediaProxy(const MediaProxy&) = delete;
    MediaProxy& operator=(const MediaProxy&) = delete;

    // Listens on 127.0.0.1 (any free port) and forwards each connection to
    // 127.0.0.1:server_port, every connection on a thread of its own; request
    // URIs outside "/mount" are pointed at it. The listening port, or 0 on
    // failure.
    uint16_t start(uint16_t server_port, const std::string& mount);
    // A port that refuses every connection (bound, not listening) until start()
    // listens on it; the port, or 0 on failure.
    uint16_t refuse();
    // A server that answers every request and sends no media: while set, the
    // server's interleaved frames are dropped on their way to the client.
    void set_silent(bool silent) { silent_ = silent; }
    void stop();
    uint16_t port() const { return port_; }
    // Connections whose first request names a recorded playback ("/1/...") are
    // served by this server instead (it must outlive the proxy's sessions).
    void set_playback(RecordServer* server) { playback_ = server; }
    // Connections that open with a data-transfer frame ("$c": downloads, talk,
    // snapshots, upgrades, which a device takes on its media port) are served
    // by this server (it must outlive the proxy's sessions).
    void set_data(DataServer* server) { data_ = server; }
    // Connections being served now.
    int sessions() const { return active_.load(); }

    // More connections than this at once are closed at once.
    static constexpr int kMaxSessions = 128;

private:
    struct Session {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void run();
    void serve(int client);
    void reap(bool all);

    uint16_t port_ = 0;
    uint16_t server_port_ = 0;
    std::string mount_;
    RecordServer* playback_ = nullptr;
    DataServer* data_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::list<Session> sessions_;  // the accept thread's alone (and stop's after it ended)
    std::atomic<int> active_{0};
    std::atomic<bool> silent_{false};
};

}  // namespace devsim
