// An RTSP server on 127.0.0.1 whose answers a test writes, for the ways other servers
// behave (answers without CSeq, 461 for a transport, slow answers, naming server_port and
// ssrc). It reads requests (skipping interleaved data), records them, and answers each
// with what the test's handler returns. One connection at a time. `Relay`
// (rtsp_relay.h) serves a stream of FFmpeg's RTP muxer through it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace script_rtsp {

struct Request {
    std::string method, uri, text;
    int cseq = -1;
    // The value of one header field ("" when absent); the name without case.
    std::string header(const char* name) const {
        size_t n = strlen(name);
        for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
            size_t line = p + 2;
            if (text.size() >= line + n + 1 && strncasecmp(text.c_str() + line, name, n) == 0 &&
                text[line + n] == ':') {
                size_t v = text.find_first_not_of(' ', line + n + 1);
                return text.substr(v, text.find("\r\n", v) - v);
            }
        }
        return "";
    }
};

struct Answer {
    int status = 200;
    std::vector<std::string> headers;  // whole lines without CR LF
    std::string body;
    bool with_cseq = true;
    int delay_ms = 0;
    bool silent = false;  // no answer at all
    int trickle_ms = 0;   // the answer goes out a byte at a time, this far apart
    // Interleaved packets written right after the answer: whoever reads them has read it.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> then_interleaved;
    // And right before it (a sender already sending when the answer goes out).
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> first_interleaved;
};

using Handler = std::function<Answer(const Request&)>;

inline const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 456:
            return "Header Field Not Valid for Resource";
        case 461:
            return "Unsupported Transport";
        default:
            return "Error";
    }
}

class Server {
public:
    explicit Server(Handler handler) : handler_(std::move(handler)) {
        // Close-on-exec, as every simulator's: a program the test starts keeps none of its ports.
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_fd_, 4) != 0)
            return;
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Server() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listen_fd_);
    }
    std::string url(const char* path = "cam") const {
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        for (const Request& r : requests()) out.push_back(r.method);
        return out;
    }
    bool has(const std::string& method) {
        for (const Request& r : requests())
            if (r.method == method) return true;
        return false;
    }
    template <class F>
    bool wait(F&& ok, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ok(); });
    }
    bool wait_method(const std::string& method, int ms = 5000) {
        return wait(
            [&] {
                for (const Request& r : requests_)
                    if (r.method == method) return true;
                return false;
            },
            ms);
    }
    // As a server that sends media only after its answer: waits until `count` answers to
    // `method` (of `status`, or of any when 0) are written.
    bool wait_answered(const std::string& method, int ms = 5000, int count = 1, int status = 0) {
        return wait(
            [&] {
                int n = 0;
                for (const auto& [m, code] : answered_)
                    n += m == method && (status == 0 || code == status);
                return n >= count;
            },
            ms);
    }
    // Interleaved data on the current connection; false when none is open.
    bool send_interleaved(uint8_t channel, const std::vector<uint8_t>& data) {
        std::lock_guard<std::mutex> lock(write_m_);
        return conn_fd_ >= 0 && send_all(conn_fd_, interleaved(channel, data));
    }
    // Bytes written as they are on the current connection (an answer nobody asked for);
    // false when none is open.
    // A client is connected (its connection not closed yet).
    bool connected() {
        std::lock_guard<std::mutex> lock(write_m_);
        return conn_fd_ >= 0;
    }
    bool send_raw(const std::string& text) {
        std::lock_guard<std::mutex> lock(write_m_);
        return conn_fd_ >= 0 && send_all(conn_fd_, text);
    }
    // Ends the current connection as a server that goes away does (the next is taken then);
    // false when none is open.
    bool drop() {
        std::lock_guard<std::mutex> lock(write_m_);
        return conn_fd_ >= 0 && shutdown(conn_fd_, SHUT_RDWR) == 0;
    }
    std::atomic<int> connections{0};
    int port = 0;

private:
    static std::string interleaved(uint8_t channel, const std::vector<uint8_t>& data) {
        std::string frame = {'$', static_cast<char>(channel), static_cast<char>(data.size() >> 8),
                             static_cast<char>(data.size() & 0xFF)};
        frame.append(data.begin(), data.end());
        return frame;
    }
    // A client that closes early must not end the test process with SIGPIPE.
    static bool send_all(int fd, const std::string& out) {
        for (size_t done = 0; done < out.size();) {
            ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections;
            {
                std::lock_guard<std::mutex> lock(write_m_);
                conn_fd_ = fd;
            }
            serve(fd);
            std::lock_guard<std::mutex> lock(write_m_);
            conn_fd_ = -1;
            close(fd);
        }
    }
    void serve(int fd) {
        std::string in;
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            for (;;) {
                if (!in.empty() && in[0] == '$') {  // the client's RTCP
                    if (in.size() < 4) break;
                    size_t len =
                        4 + (static_cast<uint8_t>(in[2]) << 8 | static_cast<uint8_t>(in[3]));
                    if (in.size() < len) break;
                    in.erase(0, len);
                    continue;
                }
                size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos) break;
                Request r;
                r.text = in.substr(0, end + 2);
                in.erase(0, end + 4);
                size_t sp = r.text.find(' ');
                r.method = r.text.substr(0, sp);
                r.uri = r.text.substr(sp + 1, r.text.find(' ', sp + 1) - sp - 1);
                std::string cseq = r.header("CSeq");
                r.cseq = cseq.empty() ? -1 : atoi(cseq.c_str());
                Answer a = handler_(r);
                {
                    std::lock_guard<std::mutex> lock(m_);
                    requests_.push_back(r);
                }
                cv_.notify_all();
                if (a.silent) continue;
                if (a.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
                std::string out;
                for (const auto& [channel, data] : a.first_interleaved)
                    out += interleaved(channel, data);
                out += "RTSP/1.0 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
                if (a.with_cseq) out += "CSeq: " + std::to_string(r.cseq) + "\r\n";
                for (const std::string& h : a.headers) out += h + "\r\n";
                if (!a.body.empty())
                    out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
                out += "\r\n" + a.body;
                for (const auto& [channel, data] : a.then_interleaved)
                    out += interleaved(channel, data);
                for (size_t at = 0; a.trickle_ms && at < out.size(); ++at) {
                    if (stop_) return;
                    {
                        std::lock_guard<std::mutex> lock(write_m_);
                        if (!send_all(fd, out.substr(at, 1))) return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(a.trickle_ms));
                }
                if (!a.trickle_ms) {
                    std::lock_guard<std::mutex> lock(write_m_);
                    if (!send_all(fd, out)) return;
                }
                {
                    std::lock_guard<std::mutex> lock(m_);
                    answered_.emplace_back(r.method, a.status);
                }
                cv_.notify_all();
            }
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;  // requests_, answered_
    std::condition_variable cv_;
    std::vector<Request> requests_;
    // m_: the methods whose answer was written, with its status, in order.
    std::vector<std::pair<std::string, int>> answered_;
    std::mutex write_m_;  // conn_fd_ and writes to it
    int conn_fd_ = -1;
};

// A camera's description: one H.264 video (payload type 96), optionally audio.
inline std::string camera_sdp(bool audio = false) {
    std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=control:trackID=0\r\n";
    if (audio) sdp += "m=audio 0 RTP/AVP 8\r\na=control:trackID=1\r\n";
    return sdp;
}

// The usual answers of a well-behaved server; `setup_transport` gives the Transport of
// a SETUP answer from the request's.
inline Answer standard_answer(const Request& r, const std::string& session = "5e55101d",
                              const std::string& timeout = "") {
    Answer a;
    std::string sess = "Session: " + session + (timeout.empty() ? "" : ";timeout=" + timeout);
    if (r.method == "DESCRIBE") {
        a.headers = {"Content-Type: application/sdp"};
        a.body = camera_sdp();
    } else if (r.method == "SETUP") {
        a.headers = {sess, "Transport: " + r.header("Transport")};
    } else if (r.method != "OPTIONS") {
        a.headers = {sess};
    }
    return a;
}

// A minimal RTP packet (version 2, payload type 96, marker set).
inline std::vector<uint8_t> rtp_bytes(uint16_t seq, uint32_t ssrc, uint8_t first_payload = 0x65) {
    std::vector<uint8_t> p = {
        0x80, 0xE0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0};
    for (int i = 3; i >= 0; --i) p.push_back(static_cast<uint8_t>(ssrc >> (8 * i)));
    p.insert(p.end(), {first_payload, 0x88, 0x84, 0x00});
    return p;
}

}  // namespace script_rtsp
