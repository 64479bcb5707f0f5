// The device's media side for tests: an RTSP front on loopback that hands every media
// URL of the device ("rtsp://host:port/mode/channel/stream/...") to one mount of an RTSP
// server (the GStreamer test server), so the client's own media URLs play.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace devsim {

class MediaProxy {
public:
    MediaProxy() = default;
    ~MediaProxy();
    MediaProxy(const MediaProxy&) = delete;
    MediaProxy& operator=(const MediaProxy&) = delete;

    // Listens on 127.0.0.1 (any free port) and forwards each connection to
    // 127.0.0.1:server_port; request URIs outside "/mount" are pointed at it. The
    // listening port, or 0 on failure.
    uint16_t start(uint16_t server_port, const std::string& mount);
    void stop();
    uint16_t port() const { return port_; }

private:
    void run();
    void serve(int client);

    uint16_t port_ = 0;
    uint16_t server_port_ = 0;
    std::string mount_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace devsim
