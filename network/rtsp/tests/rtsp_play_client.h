// A small blocking RTSP player over the message library, the credentials and the
// framers, and a launcher for the GStreamer test server (tools/rtspserver). Shared by
// the live tests and the RTSP benchmark; it plays one media of a mount.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"
#include "h264_framer.h"
#include "rtsp_auth.h"
#include "rtsp_reader.h"
#include "rtsp_util.h"
#include "sdp_message.h"

namespace rtsp_play {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Returns what the command writes to standard output and drops its exit status. The text goes
// through the shell, so callers must quote it themselves. A failed popen gives the same empty
// string as a silent command.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Runs the server script as a child process for the lifetime of the object. The port stays 0 if
// the pipe cannot be made or no port line arrives, so callers should check it before connecting.
struct Server {
    pid_t pid = -1;
    int port = 0;
    // extra: further arguments of the server (an address inside a test's own network
    // namespace, --multicast).
    Server(const std::string& clips, const char* auth, std::vector<std::string> extra = {}) {
        int fds[2];
        // O_CLOEXEC keeps the pipe ends out of unrelated programs that the test starts. A stray
        // copy of the write end would hide the end of file when the server exits.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        std::string script = std::string(SUITE_SOURCE_DIR) + "/tools/rtspserver/rtspserver.py";
        std::vector<std::string> args = {"/usr/bin/python3", script,  "--clips", clips,
                                         "--auth",           auth,    "--user",  "admin",
                                         "--password",       "s3cret"};
        args.insert(args.end(), extra.begin(), extra.end());
        // It dies with the test process, a crashed one too (base/testing/peer_process.h).
        pid = base::testing::start_peer(args, {fds[1]});
        // The parent must drop its own write end. Otherwise a server that dies early would never
        // show as end of file, and the loop below would sit out its timeout.
        close(fds[1]);
        std::string line;
        // The line is read one byte at a time, and the 15 seconds apply to each byte, not to the
        // whole line. A newline, end of file or timeout ends the loop.
        pollfd pfd{fds[0], POLLIN, 0};
        char c;
        while (poll(&pfd, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        // "PORT 8554" gives 8554, as the number starts after five characters. Any other line
        // leaves the port at 0.
        if (line.rfind("PORT ", 0) == 0) port = atoi(line.c_str() + 5);
    }
    ~Server() {
        // The check matters: kill with a pid of -1 would signal every process this user may
        // signal. Waiting afterwards reaps the child and returns only once it has gone.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// What one stream delivered: assembled frames (copied out) and their header fields.
struct Received {
    int status = 0;  // RTSP status of the last answer before streaming
    // Codec description from the SDP. take() picks the framer by it, so an empty string means that
    // no packet becomes a frame.
    std::string rtpmap;
    std::vector<Bytes> frames;
    // Entry i belongs to entry i of frames. The data pointers are copied as they are and the
    // memory behind them is released after each packet, so read the payload from frames.
    std::vector<_NET_DEV_MEDIA_FRAME> headers;
    bool keep = true;  // copy the frames out; else only count them
    size_t count = 0;
    size_t bytes = 0;
};

// A small blocking RTSP client over the message library, enough to play one media.
class Client {
public:
    // Connects to the loopback address only. A failed connect is not reported here: connected_
    // stays false and play() then returns at once with status 0.
    Client(int port, const char* user, const char* password)
        : port_(port), auth_(rtsp_auth_new(user, password)), ctx_(rtsp_ctx_new()) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Set after connect, so that connect itself still waits for its result. From here on a
        // read with nothing to fetch returns at once, which the polling loops rely on.
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Client() {
        rtsp_ctx_close(ctx_);
        rtsp_auth_free(auth_);
        close(fd_);
        if (udp_ >= 0) close(udp_);
        if (rtcp_ >= 0) close(rtcp_);
    }

    // Longest a stream may play before the player stops on its own.
    int max_seconds = 15;

    // Goes through DESCRIBE, SETUP and PLAY, then receives until the stream ends. Each step stores
    // its status in the result and stops there unless it is 200. A status of -1 means that no
    // answer came, 0 that there was no connection.
    Received play(const std::string& path, bool tcp, bool describe_only = false, bool keep = true) {
        Received out;
        out.keep = keep;
        if (!connected_) return out;
        std::string uri = "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + path;
        // request() adds credentials only once auth_ has a realm, so the first attempt normally
        // goes without them. A 401 supplies the challenge and the request is sent once more; a
        // second 401 becomes the final status.
        rtsp_message* res = request(RTSP_DESCRIBE, uri, {{RTSP_HDR_ACCEPT, "application/sdp"}});
        if (res && res->code == 401 && rtsp_auth_challenge(auth_, res) == 0)
            res = request(RTSP_DESCRIBE, uri, {{RTSP_HDR_ACCEPT, "application/sdp"}});
        out.status = res ? static_cast<int>(res->code) : -1;
        if (!res || res->code != 200 || describe_only) return out;
        const char* base = nullptr;
        std::string base_url = uri + "/";
        // A Content-Base header replaces the guessed base. It is copied into a string, so it no
        // longer depends on the response when the next request reads into ctx_.
        if (rtsp_message_get_header(res, RTSP_HDR_CONTENT_BASE, &base) == 0) base_url = base;
        sdp_message* sdp = nullptr;
        sdp_message_new(&sdp);
        sdp_message_parse_buffer(reinterpret_cast<char*>(res->body), res->body_size, sdp);
        sdp_media* media = sdp_message_get_media(sdp, 0);
        // The attribute texts are copied into strings here because the SDP message that holds them
        // is freed just below.
        std::string control = media ? sdp_media_get_attribute_val(media, "control") : "";
        const char* rtpmap = media ? sdp_media_get_attribute_val(media, "rtpmap") : nullptr;
        out.rtpmap = rtpmap ? rtpmap : "";
        sdp_message_free(sdp);
        if (control.rfind('/') != std::string::npos)
            control = control.substr(control.rfind('/') + 1);
        if (base_url.size() > 8 && base_url.back() == '/') base_url.pop_back();

        // receive() counts on this numbering: channel 0 carries the media packets and channel 1
        // the RTCP ones.
        std::string transport = "RTP/AVP/TCP;unicast;interleaved=0-1";
        if (!tcp) {
            // Both sockets are bound before SETUP names their ports, so packets can be queued as
            // soon as the server starts sending.
            int port = open_udp_pair();
            transport = "RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                        std::to_string(port + 1);
        }
        res = request(RTSP_SETUP, base_url + "/" + control, {{RTSP_HDR_TRANSPORT, transport}});
        out.status = res ? static_cast<int>(res->code) : -1;
        if (!res || res->code != 200) return out;
        const char* session = nullptr;
        if (rtsp_message_get_header(res, RTSP_HDR_SESSION, &session) == 0) {
            session_ = session;
            // "ABC;timeout=60" becomes "ABC", since only the id goes back to the server. Without a
            // semicolon, find returns npos and the whole value is kept.
            session_ = session_.substr(0, session_.find(';'));
        }
        // SETUP addressed the single track, while PLAY addresses the whole presentation and so
        // uses the base URL.
        res = request(RTSP_PLAY, base_url,
                      {{RTSP_HDR_RANGE, "npt=0.000-"}, {RTSP_HDR_SESSION, session_}});
        out.status = res ? static_cast<int>(res->code) : -1;
        if (!res || res->code != 200) return out;
        receive(out, tcp);
        return out;
    }

private:
    // Sends one request and waits up to ten seconds for the answer. The next response is taken as
    // the answer whatever its CSeq, so requests must not overlap. Null means the text did not fit,
    // or that sending, reading or waiting failed.
    rtsp_message* request(uint32_t method, const std::string& uri,
                          std::vector<std::pair<uint32_t, std::string>> fields) {
        rtsp_message msg{};
        rtsp_message_init_request(&msg, method, uri.c_str());
        rtsp_message_add_header(&msg, RTSP_HDR_CSEQ, std::to_string(++cseq_).c_str());
        if (auth_->realm) {
            // The credentials depend on method and URI, so both must match the request line
            // exactly. The returned text belongs to the caller and is freed once the header has
            // been added.
            char* value = rtsp_auth_header(auth_, rtsp_method_as_text(method), uri.c_str());
            rtsp_message_add_header(&msg, RTSP_HDR_AUTHORIZATION, value);
            my_free(value);
        }
        for (auto& [field, value] : fields) rtsp_message_add_header(&msg, field, value.c_str());
        char text[MIN_TO_STRING_LEN];
        int n = rtsp_message_to_string(&msg, text);
        rtsp_message_unset(&msg);
        // A result of MIN_TO_STRING_LEN marks cut text, which must not be sent. A partial send
        // counts as failure, and MSG_NOSIGNAL turns a closed peer into an error instead of a fatal
        // signal.
        if (n <= 0 || n >= MIN_TO_STRING_LEN ||
            send(fd_, text, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
            return nullptr;
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            rtsp_message* m = nullptr;
            int r = rtsp_ctx_read_message(ctx_, fd_, &m, nullptr);
            // Interleaved packets that arrive ahead of the answer are dropped, and the loop reads
            // on without polling because more messages may already be buffered.
            if (r == RTSP_OK && m->type == RTSP_MESSAGE_RESPONSE) return m;
            // RTSP_EINTR means that no whole message is there yet. The short poll avoids spinning
            // and still lets the deadline be checked.
            if (r == RTSP_EINTR) {
                pollfd pfd{fd_, POLLIN, 0};
                poll(&pfd, 1, 200);
            } else if (r != RTSP_OK) {
                return nullptr;
            }
        }
        return nullptr;
    }

    // Finds an even port and its successor that are both free, for RTP and RTCP. If 25001 is
    // taken, 25000 is closed again and 25002 is tried. Returns 0 when no pair is left below 30000.
    int open_udp_pair() {
        for (int port = 25000; port < 30000; port += 2) {
            int a = bind_udp(port), b = a >= 0 ? bind_udp(port + 1) : -1;
            if (a >= 0 && b >= 0) {
                udp_ = a;
                rtcp_ = b;
                return port;
            }
            if (a >= 0) close(a);
        }
        return 0;
    }
    static int bind_udp(int port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Asks for a 1 MiB receive buffer, so that bursts can wait while frames are assembled. The
        // system may grant less, and the result is not checked.
        int size = 1 << 20;
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    }

    // Allows 2.5 seconds for the first media packet and 1.5 seconds after each later one, and
    // max_seconds overall. A BYE from the server normally ends it sooner.
    void receive(Received& out, bool tcp) {
        frm_ctx* framer = _frm_init();
        auto idle_until = Clock::now() + std::chrono::milliseconds(2500);
        auto give_up = Clock::now() + std::chrono::seconds(max_seconds);
        // Larger than any UDP datagram, so recv cannot cut a packet short.
        Bytes packet(70000);
        while (Clock::now() < idle_until && Clock::now() < give_up) {
            pollfd pfd{tcp ? fd_ : udp_, POLLIN, 0};
            // The poll below does not watch the RTCP socket, so it is tried here without blocking
            // on each round.
            if (!tcp && recv(rtcp_, packet.data(), packet.size(), MSG_DONTWAIT) > 0 &&
                has_bye(packet.data(), packet.size()))
                break;
            if (poll(&pfd, 1, 50) <= 0) continue;
            if (tcp) {
                rtsp_message* m = nullptr;
                // Must drain the reader: one receive can bring in several messages, and poll does
                // not report those already sitting in ctx_.
                while (rtsp_ctx_read_message(ctx_, fd_, &m, nullptr) == RTSP_OK) {
                    // A BYE sets the idle deadline to now, so the outer loop ends once the
                    // messages already at hand are drained.
                    if (m->type == RTSP_MESSAGE_DATA && m->channel == 1 &&
                        has_bye(m->body, m->body_size - 1))
                        idle_until = Clock::now();
                    if (m->type != RTSP_MESSAGE_DATA || m->channel != 0) continue;
                    // The reader counts one zero byte behind the payload.
                    take(framer, out, Bytes(m->body, m->body + m->body_size - 1));
                    idle_until = Clock::now() + std::chrono::milliseconds(1500);
                }
            } else {
                ssize_t n;
                while ((n = recv(udp_, packet.data(), packet.size(), MSG_DONTWAIT)) > 0) {
                    take(framer, out, Bytes(packet.begin(), packet.begin() + n));
                    idle_until = Clock::now() + std::chrono::milliseconds(1500);
                }
            }
        }
        _frm_fin(framer);
    }

    // The server ends each stream with an RTCP BYE (compound packet, type 203).
    static bool has_bye(const uint8_t* p, size_t n) {
        for (size_t off = 0; off + 4 <= n;) {
            if (p[off + 1] == 203) return true;
            // The length field counts 32-bit words less one: a value of 6 means 4 * (6 + 1) = 28
            // bytes. Even a zero field advances by 4, so the loop always ends.
            off += 4 * (static_cast<size_t>(p[off + 2] << 8 | p[off + 3]) + 1);
        }
        return false;
    }

    // Video packets go into the framer, which returns 1 when a frame is complete. Audio packets
    // each make a frame of their own. An unfinished video frame falls through to the audio part,
    // where no name matches and nothing is stored.
    void take(frm_ctx* framer, Received& out, const Bytes& pkt) {
        const std::string& map = out.rtpmap;
        frm_t* frame = nullptr;
        int r = 0;
        if (map.find("H264/") != std::string::npos)
            r = h264_frm_fill(framer, pkt.data(), uint32_t(pkt.size()), &frame, false);
        else if (map.find("H265/") != std::string::npos)
            r = h264_frm_fill(framer, pkt.data(), uint32_t(pkt.size()), &frame, true);
        else if (map.find("JPEG/") != std::string::npos)
            r = h264_jpeg_fill(framer, pkt.data(), uint32_t(pkt.size()), &frame);
        if (r == 1) {
            _NET_DEV_MEDIA_FRAME* h = frame->frm_get(frame, nullptr);
            ++out.count;
            out.bytes += h->length;
            if (out.keep) {
                out.headers.push_back(*h);
                // The bytes must be copied before the reference is dropped below, since the frame
                // owns them.
                out.frames.emplace_back(h->data, h->data + h->length);
            }
            frame->frm_unref(frame);
            return;
        }
        if (pkt.size() < 12) return;
        _NET_DEV_MEDIA_FRAME h{};
        Bytes copy = pkt;  // the AAC fill writes its ADTS header into the packet
        // The RTP timestamp is big-endian in bytes 4 to 7 of the 12-byte fixed header: 00 01 5F 90
        // reads as 90000.
        uint32_t ts = static_cast<uint32_t>(pkt[4] << 24 | pkt[5] << 16 | pkt[6] << 8 | pkt[7]);
        // Stays at -2 when no audio codec matches, so it cannot be taken for the 0 that means a
        // filled header.
        int audio = -2;
        if (map.find("MPEG4-GENERIC/") != std::string::npos)
            audio = h264_aac_fill(&h, copy.data(), uint32_t(pkt.size()), ts);
        else if (map.find("PCMA/") != std::string::npos)
            audio = h264_g711_fill(&h, copy.data(), uint32_t(pkt.size()), ts,
                                   {NET_DEV_MEDIA_CODEC_G711A, 1, 1});
        else if (map.find("PCMU/") != std::string::npos)
            audio = h264_g711_fill(&h, copy.data(), uint32_t(pkt.size()), ts,
                                   {NET_DEV_MEDIA_CODEC_G711U, 1, 1});
        if (audio == 0) {
            ++out.count;
            out.headers.push_back(h);
            out.frames.emplace_back(h.data, h.data + h.length);
        }
    }

    int port_;
    rtsp_auth* auth_;
    rtsp_ctx* ctx_;
    // -1 means not open. The two UDP sockets are set together, and only when playing over UDP.
    int fd_ = -1, udp_ = -1, rtcp_ = -1;
    bool connected_ = false;
    int cseq_ = 0;
    // Session id without its parameters, taken from the SETUP answer and sent back with PLAY.
    std::string session_;
};

}  // namespace rtsp_play
