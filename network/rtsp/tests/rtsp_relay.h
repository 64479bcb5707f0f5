// A stream of FFmpeg's RTP muxer relayed by the scripted RTSP server, as a camera serves
// it, with packets dropped or changed on the way as a test asks.
#pragma once

#include <deque>
#include <optional>

#include "rtsp_script_server.h"
#include "testing/test_clips.h"

namespace script_rtsp {

// A stream of FFmpeg's RTP muxer served as a camera serves it: DESCRIBE gives FFmpeg's
// description (with a control attribute per media), SETUP names the stream's SSRC and,
// over UDP, a server port pair of its own, and `play` sends the packets, and FFmpeg's
// sender reports where it sent them (unless `reports` is cleared). A test may answer a
// request itself (`before`: an answer, or none for the usual one) and drop or change
// packets on the way.
class Relay {
public:
    using Before = std::function<std::optional<Answer>(const Request&)>;
    // Sees every RTP packet on its way: may change it (SSRC, marker bit) or drop it (false).
    // `n` counts the RTP packets of that media from 0.
    using Edit = std::function<bool(int media, size_t n, std::vector<uint8_t>& packet)>;
    // Sees every RTP packet on its way and gives the packets to send in its place (none, it,
    // it changed, others beside it).
    using Expand =
        std::function<std::vector<std::vector<uint8_t>>(int media, size_t n, std::vector<uint8_t>)>;

    explicit Relay(testclips::RtpCapture capture, Before before = nullptr)
        : capture_(std::move(capture)),
          before_(std::move(before)),
          server([this](const Request& r) { return answer(r); }) {}

    std::string url() const { return server.url(); }
    // Whether `play` sends the sender reports (RTCP) too; set before it.
    bool reports = true;
    // The SSRC FFmpeg gave a media (the one SETUP names).
    uint32_t ssrc(int media) const {
        for (const testclips::RtpPacket& p : capture_.packets)
            if (p.media == media && !p.rtcp)
                return uint32_t(p.data[8]) << 24 | p.data[9] << 16 | p.data[10] << 8 | p.data[11];
        return 0;
    }
    // Waits for the answer of the `plays`-th PLAY taken (200) to be written, then sends every
    // packet: over the interleaved channels of the connection open then, or from the media's
    // server port to the client's port (paced, so that a loaded receiver keeps up). False when
    // no such PLAY was answered or a packet could not be sent.
    bool play(const Edit& edit = nullptr, int wait_ms = 10000, int plays = 1) {
        return play_expanded(
            [&](int media, size_t n, std::vector<uint8_t> p) {
                if (edit && !edit(media, n, p)) return std::vector<std::vector<uint8_t>>{};
                return std::vector<std::vector<uint8_t>>{std::move(p)};
            },
            wait_ms, plays);
    }
    // As play, with each RTP packet sent as `expand` gives it.
    bool play_expanded(const Expand& expand, int wait_ms = 10000, int plays = 1) {
        if (!server.wait_answered("PLAY", wait_ms, plays, 200)) return false;
        std::vector<size_t> count(2, 0);
        for (const testclips::RtpPacket& p : capture_.packets) {
            if (p.rtcp && !reports) continue;
            if (size_t(p.media) >= count.size()) count.resize(size_t(p.media) + 1, 0);
            std::vector<std::vector<uint8_t>> out;
            if (p.rtcp)
                out.push_back(p.data);
            else
                out = expand(p.media, count[size_t(p.media)]++, p.data);
            for (const std::vector<uint8_t>& data : out)
                if (!send(p.media, p.rtcp, data)) return false;
        }
        return true;
    }

private:
    // One packet of a media, over its interleaved channel or from its server port (paced, so
    // that a loaded receiver keeps up); RTCP on the channel or port after the media's. A
    // media not set up takes nothing (true).
    bool send(int media, bool is_rtcp, const std::vector<uint8_t>& data) {
        Route route;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (size_t(media) >= routes_.size()) return true;
            route = routes_[size_t(media)];
        }
        const int rtcp = is_rtcp ? 1 : 0;
        if (route.channel >= 0) return server.send_interleaved(uint8_t(route.channel + rtcp), data);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(route.client_port + rtcp));
        if (sendto(rtcp ? route.rtcp_fd : route.fd, data.data(), data.size(), 0,
                   reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(data.size()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    struct Route {
        int channel = -1;     // interleaved RTP channel, or -1 over UDP
        int client_port = 0;  // UDP
        int fd = -1;          // UDP socket of the server port
        int rtcp_fd = -1;     // and of the one after it
    };
    // One UDP socket on 127.0.0.1; its port in `port`.
    struct UdpSocket {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int port = 0;
        UdpSocket() {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
                port = ntohs(a.sin_port);
        }
        UdpSocket(const UdpSocket&) = delete;
        UdpSocket& operator=(const UdpSocket&) = delete;
        ~UdpSocket() { close(fd); }
    };

    // FFmpeg's description with "a=control:trackID=<n>" under each media line.
    std::string description() const {
        std::string out;
        int media = 0;
        size_t at = 0;
        while (at < capture_.sdp.size()) {
            size_t end = capture_.sdp.find('\n', at);
            std::string line = capture_.sdp.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? capture_.sdp.size() : end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            out += line + "\r\n";
            if (line.rfind("m=", 0) == 0)
                out += "a=control:trackID=" + std::to_string(media++) + "\r\n";
        }
        return out;
    }

    Answer answer(const Request& r) {
        if (before_)
            if (std::optional<Answer> a = before_(r)) return *a;
        Answer a = standard_answer(r);
        if (r.method == "DESCRIBE") {
            a.body = description();
        } else if (r.method == "SETUP") {
            size_t at = r.uri.rfind("trackID=");
            const int media = at == std::string::npos ? 0 : atoi(r.uri.c_str() + at + 8);
            std::string transport = r.header("Transport");
            char ssrc_text[16];
            snprintf(ssrc_text, sizeof ssrc_text, "%08X", ssrc(media));
            Route route;
            size_t channel = transport.find("interleaved=");
            size_t client = transport.find("client_port=");
            std::lock_guard<std::mutex> lock(m_);
            if (channel != std::string::npos) {
                route.channel = atoi(transport.c_str() + channel + 12);
            } else if (client != std::string::npos) {
                route.client_port = atoi(transport.c_str() + client + 12);
                sockets_.emplace_back();
                sockets_.emplace_back();
                auto& rtp = sockets_[sockets_.size() - 2];
                route.fd = rtp.fd;
                route.rtcp_fd = sockets_.back().fd;
                transport += ";server_port=" + std::to_string(rtp.port) + "-" +
                             std::to_string(sockets_.back().port);
            }
            if (routes_.size() <= size_t(media)) routes_.resize(size_t(media) + 1);
            routes_[size_t(media)] = route;
            a.headers = {"Session: 5e55101d", "Transport: " + transport + ";ssrc=" + ssrc_text};
        }
        return a;
    }

    testclips::RtpCapture capture_;
    Before before_;
    std::mutex m_;
    std::vector<Route> routes_;      // m_; by media
    std::deque<UdpSocket> sockets_;  // m_; the server ports named so far

public:
    Server server;  // last: its thread uses the members above
};

}  // namespace script_rtsp
