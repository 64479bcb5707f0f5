// FFmpeg's RTP muxer received on loopback UDP ports and kept as a file of packets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/pending_file.h"
#include "base/testing/peer_process.h"
#include "testing/test_clips.h"

namespace testclips {

namespace {

// An even/odd pair of UDP sockets on 127.0.0.1 (RTP and RTCP) for one output.
struct PortPair {
    int fd[2] = {-1, -1};
    uint16_t port = 0;
    bool open(std::mt19937& rng) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const uint16_t p = static_cast<uint16_t>(20000 + 2 * (rng() % 15000));
            fd[0] = bind_one(p);
            fd[1] = fd[0] >= 0 ? bind_one(static_cast<uint16_t>(p + 1)) : -1;
            if (fd[1] >= 0) {
                port = p;
                return true;
            }
            if (fd[0] >= 0) close(fd[0]);
            fd[0] = -1;
        }
        return false;
    }
    ~PortPair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    static int bind_one(uint16_t p) {
        int f = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 << 20;
        setsockopt(f, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(p);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(f, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(f);
            return -1;
        }
        return f;
    }
};

// Runs the command through the shell and collects the RTP and RTCP packets sent to the
// pairs, in arrival order, until it has ended and the ports are quiet. False when it failed.
bool receive(const std::string& cmd, std::vector<PortPair>& ports, std::vector<RtpPacket>* out) {
    const pid_t pid = base::testing::start_peer({"/bin/sh", "-c", cmd});
    if (pid < 0) return false;
    int status = 0;
    bool running = true;
    int quiet = 0;
    std::vector<uint8_t> buf(65536);
    while (running || quiet < 5) {
        // RTCP first: FFmpeg sends a sender report right before the RTP packet it goes with.
        std::vector<pollfd> fds;
        for (auto& p : ports)
            for (int f : {p.fd[1], p.fd[0]}) fds.push_back({f, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) == 0) ++quiet;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            ssize_t got = recv(fds[i].fd, buf.data(), buf.size(), 0);
            if (got > 0)
                out->push_back(
                    {int(i / 2), std::vector<uint8_t>(buf.begin(), buf.begin() + got), i % 2 == 0});
            quiet = 0;
        }
        if (running && waitpid(pid, &status, WNOHANG) == pid) running = false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every output's sequence numbers follow one another. Not inlined: g++ 12 then takes the
// vector's release for one at an offset (-Wfree-nonheap-object).
[[gnu::noinline]] bool whole(const std::vector<RtpPacket>& packets, size_t outputs) {
    std::vector<int> last(outputs, -1);
    for (const RtpPacket& p : packets) {
        if (size_t(p.media) >= outputs) return false;
        if (p.rtcp) continue;
        if (p.data.size() < 12) return false;
        const int seq = p.data[2] << 8 | p.data[3];
        int& prev = last[size_t(p.media)];
        if (prev >= 0 && seq != ((prev + 1) & 0xFFFF)) return false;
        prev = seq;
    }
    for (int l : last)
        if (l < 0) return false;
    return true;
}

// The RTP clock rate of each media of a description: its rtpmap's, or 8000 for the static
// audio types, else 90000.
std::vector<int64_t> clock_rates(const std::string& sdp) {
    std::vector<int64_t> rates;
    std::istringstream in(sdp);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("m=", 0) == 0) rates.push_back(line.rfind("m=audio", 0) == 0 ? 8000 : 90000);
        const size_t slash = line.find('/');
        if (!rates.empty() && line.rfind("a=rtpmap:", 0) == 0 && slash != std::string::npos)
            rates.back() = std::max(1L, atol(line.c_str() + slash + 1));
    }
    return rates;
}

// FFmpeg sends faster than real time and the capture reads its ports in turn, so the
// packets of different outputs arrive out of step: they are merged in the order a sender
// in real time sends them, each output's own order kept, by the time from the output's
// first packet (the latest time so far, as B-frames go out before the pictures they
// follow; the first output first at the same time). An RTCP packet goes with the RTP
// packet of its output that follows it.
void real_time_order(RtpCapture* c) {
    const std::vector<int64_t> rates = clock_rates(c->sdp);
    for (const RtpPacket& p : c->packets)
        if (size_t(p.media) >= rates.size() || p.data.size() < 12) return;
    struct Keyed {
        double time;
        RtpPacket packet;
    };
    auto be32 = [](const uint8_t* d) {
        return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    };
    std::vector<std::vector<Keyed>> outputs(rates.size());
    std::vector<std::vector<RtpPacket>> rtcp(rates.size());  // waiting for an RTP packet
    std::vector<uint32_t> first(rates.size());
    std::vector<bool> seen(rates.size(), false);
    for (RtpPacket& p : c->packets) {
        auto& out = outputs[size_t(p.media)];
        if (p.rtcp) {
            rtcp[size_t(p.media)].push_back(std::move(p));
            continue;
        }
        const uint32_t ts = be32(&p.data[4]);
        if (!seen[size_t(p.media)]) {
            seen[size_t(p.media)] = true;
            first[size_t(p.media)] = ts;
        }
        double time = double(int32_t(ts - first[size_t(p.media)])) / double(rates[size_t(p.media)]);
        if (!out.empty()) time = std::max(time, out.back().time);
        for (RtpPacket& r : rtcp[size_t(p.media)]) out.push_back({time, std::move(r)});
        rtcp[size_t(p.media)].clear();
        out.push_back({time, std::move(p)});
    }
    for (size_t m = 0; m < rtcp.size(); ++m)
        for (RtpPacket& r : rtcp[m])
            outputs[m].push_back({outputs[m].empty() ? 0 : outputs[m].back().time, std::move(r)});
    c->packets.clear();
    std::vector<size_t> next(outputs.size(), 0);
    for (;;) {
        size_t pick = outputs.size();
        for (size_t i = 0; i < outputs.size(); ++i)
            if (next[i] < outputs[i].size() &&
                (pick == outputs.size() ||
                 outputs[i][next[i]].time < outputs[pick][next[pick]].time))
                pick = i;
        if (pick == outputs.size()) break;
        c->packets.push_back(std::move(outputs[pick][next[pick]++].packet));
    }
}

RtpCapture load(const std::filesystem::path& base) {
    RtpCapture c;
    std::ifstream sdp(base.string() + ".sdp", std::ios::binary);
    std::stringstream text;
    text << sdp.rdbuf();
    c.sdp = text.str();
    const std::vector<uint8_t> bytes = file_bytes(base.string() + ".rtp");
    for (size_t off = 0; off + 3 <= bytes.size();) {
        const size_t len = size_t(bytes[off + 1]) << 8 | bytes[off + 2];
        if (off + 3 + len > bytes.size()) return {};
        c.packets.push_back({bytes[off] & 0x7F,
                             {bytes.begin() + long(off + 3), bytes.begin() + long(off + 3 + len)},
                             (bytes[off] & 0x80) != 0});
        off += 3 + len;
    }
    real_time_order(&c);
    return c;
}

}  // namespace

RtpCapture rtp_capture(const std::string& name, const std::string& inputs,
                       const std::vector<std::string>& outputs) {
    const std::filesystem::path base = std::filesystem::path(TESTCLIPS_DIR) / name;
    if (std::filesystem::exists(base.string() + ".rtp")) return load(base);
    std::filesystem::create_directories(base.parent_path());
    // Tests run in parallel: each makes its own temporaries and moves them into place.
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<PortPair> ports(outputs.size());
        for (auto& p : ports)
            if (!p.open(rng)) return {};
        base::PendingFile sdp(base.string() + ".sdp"), rtp(base.string() + ".rtp");
        if (!sdp.ok() || !rtp.ok()) return {};
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + inputs;
        for (size_t i = 0; i < outputs.size(); ++i)
            cmd += " " + outputs[i] +
                   " -f rtp -pkt_size 1200 rtp://127.0.0.1:" + std::to_string(ports[i].port);
        cmd += " -sdp_file '" + sdp.temporary() + "' > /dev/null 2>&1 < /dev/null";
        std::vector<RtpPacket> packets;
        if (!receive(cmd, ports, &packets)) break;
        if (!whole(packets, outputs.size())) continue;
        for (const RtpPacket& p : packets) {
            const uint8_t head[3] = {uint8_t(p.media | (p.rtcp ? 0x80 : 0)),
                                     uint8_t(p.data.size() >> 8), uint8_t(p.data.size())};
            rtp.write(head, 3);
            rtp.write(p.data.data(), p.data.size());
        }
        // The capture is known by its .rtp file: that goes last.
        if (!sdp.commit(base::OnTaken::replace) || !rtp.commit(base::OnTaken::replace)) break;
        return load(base);
    }
    return {};
}

}  // namespace testclips
