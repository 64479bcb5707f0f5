/*
 * Serves HTTPS on the loopback address with one thread per connection. accept_loop() puts each new
 * socket in conns_ and starts serve() on it; serve() parses requests out of a byte buffer, gets
 * the answer from the Service and sends it, or spoils it when take_fault() finds an armed fault. A
 * connection thread only marks itself done, and reap() later joins it and closes its socket. stop_
 * is watched by the acceptor, the connections and their waits, so the destructor can end them in
 * order: acceptor first, then connections, then the TLS context they share.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <stdexcept>

namespace cloudsim {

namespace {

// The head limit is tested between reads, so the buffer may pass it by up to one chunk before the
// request is refused.
constexpr size_t kMaxHead = 16 * 1024;
// Compared with the declared Content-Length before the rest of the body is awaited: 1048576
// passes, 1048577 gets a 413.
constexpr size_t kMaxBody = 1024 * 1024;
constexpr int kIdleMs = 10000;  // an idle keep-alive connection is dropped after this

// Reads from the TLS stream, waiting at most kIdleMs for each chunk.
int read_some(SSL* ssl, int fd, char* buf, int len, const std::stop_token& stop) {
    // Goes round again only when SSL_read wants more input or output, as when a readable socket
    // held just part of a TLS record. The idle count then starts again from zero.
    for (;;) {
        // Bytes already decrypted inside the SSL object do not make the socket readable, so
        // polling for them would wait for nothing.
        if (SSL_pending(ssl) == 0) {
            pollfd p{fd, POLLIN, 0};
            int waited = 0;
            while (true) {
                // Waits in slices of 200 ms so that a stop is noticed soon; 50 empty slices make
                // the 10000 ms of kIdleMs.
                const int r = poll(&p, 1, 200);
                if (r > 0) break;
                if (r < 0 || stop.stop_requested()) return -1;
                waited += 200;
                if (waited >= kIdleMs) return -1;
            }
        }
        const int n = SSL_read(ssl, buf, len);
        if (n > 0) return n;
        const int err = SSL_get_error(ssl, n);
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return -1;
    }
}

// The socket blocks with the send timeout set in serve(), so a client that stops reading makes
// SSL_write fail and ends the loop with false.
bool write_all(SSL* ssl, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const int n = SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off));
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F would be where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The length is taken from the body itself, since a client on a kept-open connection finds the end
// of the answer by it: {"code":0} goes out with Content-Length: 10.
std::string response(const char* status, const std::string& body, bool close) {
    std::string r = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) r += "Connection: close\r\n";
    r += "\r\n";
    r += body;
    return r;
}

// Fixed texts for refused requests: nothing of the request goes back.
std::string refusal(const char* status) { return response(status, "", true); }

}  // namespace

// A constructor that throws gets no destructor call, so each failing step frees what the earlier
// ones made. The acceptor starts last, when the context, socket and port it relies on are ready.
Server::Server(Service& service, Identity identity)
    : service_(service), identity_(std::move(identity)) {
    // A client that hangs up while an answer is written must not end the process.
    signal(SIGPIPE, SIG_IGN);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) throw std::runtime_error("cloudsim: SSL_CTX_new");
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(ctx_, identity_.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, identity_.key.get()) != 1) {
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cloudsim: certificate or key refused");
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel pick a free one; getsockname() below writes the
    // chosen port back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listen_fd_ >= 0) close(listen_fd_);
        SSL_CTX_free(ctx_);
        throw std::runtime_error("cloudsim: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // The token comes from stop_, not from the jthread's own stop source, so one request_stop()
    // reaches the acceptor and the connections alike.
    acceptor_ = std::jthread([this] { accept_loop(stop_.get_token()); });
}

// The order matters: with the acceptor joined no connection can be added, then the open ones are
// shut down to wake their threads, and the context is freed only after those threads are joined.
Server::~Server() {
    stop_.request_stop();
    // Shutting down wakes the acceptor's poll; the close waits until after the join so the
    // descriptor number cannot be reused while the acceptor still polls it.
    shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    close(listen_fd_);
    {
        // The lock ends with this block because reap() takes the same mutex.
        std::lock_guard<std::mutex> lock(conns_mutex_);
        for (Conn& c : conns_) shutdown(c.fd, SHUT_RDWR);
    }
    reap(true);
    SSL_CTX_free(ctx_);
}

// The path must stay the one serve() compares the request line with.
std::string Server::url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/api/device";
}

// Each queued entry spoils one request, so times = 2 adds two entries, and zero or less adds none.
void Server::fail_next(const std::string& cmd, Fault fault, int times) {
    std::lock_guard<std::mutex> lock(faults_mutex_);
    for (int i = 0; i < times; ++i) faults_.push_back({cmd, fault});
}

// Takes the oldest entry that fits and leaves the others in place. With UserHb and then "" queued,
// a UserAuth request uses up the second entry and the first still waits for a UserHb. The fault is
// written only when the result is true.
bool Server::take_fault(const std::string& cmd, Fault& fault) {
    std::lock_guard<std::mutex> lock(faults_mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->cmd.empty() || it->cmd == cmd) {
            fault = it->fault;
            faults_.erase(it);
            return true;
        }
    }
    return false;
}

// Picks the connections under the lock but joins them outside it, so that conns_mutex_ is not held
// while a thread is still ending. With all set, it also waits for threads that are not done yet.
void Server::reap(bool all) {
    std::list<Conn> finished;
    {
        std::lock_guard<std::mutex> lock(conns_mutex_);
        for (auto it = conns_.begin(); it != conns_.end();) {
            // Taken before the splice, after which the iterator belongs to the other list.
            auto next = std::next(it);
            // Splicing relinks the node without moving the Conn, so the pointer its thread holds
            // stays valid.
            if (all || it->done) finished.splice(finished.end(), conns_, it);
            it = next;
        }
    }
    for (Conn& c : finished) {
        c.thread.join();
        close(c.fd);
    }
}

void Server::accept_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The timeout doubles as a cleaning turn: finished connections are reaped even when no new
        // client comes.
        if (poll(&p, 1, 200) <= 0) {
            reap(false);
            continue;
        }
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        reap(false);
        std::lock_guard<std::mutex> lock(conns_mutex_);
        // A connection accepted just as the stop came has no Conn yet, so reap() would not know of
        // it and it is closed here.
        if (stop.stop_requested()) {
            close(fd);
            break;
        }
        // The entry is in the list and has its descriptor before the thread starts, since serve()
        // reads it at once. A thread that ends immediately is no problem for the assignment:
        // reap() runs on this same thread, or in the destructor after it is joined.
        Conn& c = conns_.emplace_back();
        c.fd = fd;
        c.thread = std::jthread([this, conn = &c] { serve(conn); });
    }
}

bool Server::read_more(SSL* ssl, int fd, std::string& buf) {
    char chunk[16384];
    const int n = read_some(ssl, fd, chunk, sizeof chunk, stop_.get_token());
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
}

// The buffer outlives a single request: what follows a body is kept as the start of the next
// request on the same connection.
void Server::serve(Conn* conn) {
    const int fd = conn->fd;
    SSL* ssl = SSL_new(ctx_);
    // Bounds each blocking read and write at 5 seconds; SSL_accept needs this because it does not
    // go through the polling in read_some().
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
        ++handshake_failures_;
        ERR_clear_error();
    } else {
        std::string buf;
        bool open = true;
        while (open && !stop_.stop_requested()) {
            // Head: request line and header lines up to the empty line.
            size_t end;
            while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
                // Without this, a client that sends no empty line would make the buffer grow
                // without end.
                if (buf.size() > kMaxHead) break;
                if (!(open = read_more(ssl, fd, buf))) break;
            }
            if (!open) break;
            // Covers both a head with no end in sight and one whose end was found beyond the
            // limit.
            if (end == std::string::npos || end > kMaxHead) {
                ++refused_;
                write_all(ssl, refusal("431 Request Header Fields Too Large"));
                break;
            }
            const std::string head = buf.substr(0, end);
            buf.erase(0, end + 4);
            const size_t line_end = head.find("\r\n");
            const std::string request_line = head.substr(0, line_end);
            // The method is judged before the path, so a GET gets 405 whatever its path, while a
            // POST to another path or with another HTTP version gets 404.
            if (request_line.rfind("POST ", 0) != 0) {
                ++refused_;
                write_all(ssl, refusal("405 Method Not Allowed"));
                break;
            }
            if (request_line != "POST /api/device HTTP/1.1") {
                ++refused_;
                write_all(ssl, refusal("404 Not Found"));
                break;
            }
            // -1 stands for no Content-Length seen so far, which tells a missing length from a
            // length of 0.
            long long length = -1;
            bool bad = false, close_after = false;
            size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
            while (pos < head.size()) {
                size_t eol = head.find("\r\n", pos);
                if (eol == std::string::npos) eol = head.size();
                const std::string line = head.substr(pos, eol - pos);
                pos = eol + 2;
                const size_t colon = line.find(':');
                if (colon == std::string::npos || colon == 0) {
                    bad = true;
                    break;
                }
                const std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.erase(0, 1);
                if (name == "content-length") {
                    // A second length is refused even if it is equal, as the end of the body must
                    // be unambiguous. Nine digits at most, all checked, mean that stoll cannot
                    // throw or overflow.
                    if (length >= 0 || value.empty() || value.size() > 9 ||
                        value.find_first_not_of("0123456789") != std::string::npos) {
                        bad = true;
                        break;
                    }
                    length = std::stoll(value);
                } else if (name == "transfer-encoding") {
                    bad = true;  // bodies come with a length, never chunked
                    break;
                } else if (name == "connection" && lower(value) == "close") {
                    close_after = true;
                }
            }
            if (bad || length < 0) {
                ++refused_;
                write_all(ssl,
                          refusal(length < 0 && !bad ? "411 Length Required" : "400 Bad Request"));
                break;
            }
            if (static_cast<size_t>(length) > kMaxBody) {
                ++refused_;
                write_all(ssl, refusal("413 Content Too Large"));
                break;
            }
            while (open && buf.size() < static_cast<size_t>(length)) open = read_more(ssl, fd, buf);
            if (!open) break;
            const std::string body = buf.substr(0, static_cast<size_t>(length));
            buf.erase(0, static_cast<size_t>(length));

            std::string cmd;
            // The command takes effect before a fault is looked up: a UserReg that meets
            // status_500 has still created the account. An invalid request leaves the loop below
            // without using up a fault.
            const Service::Answer answer = service_.answer(body, cmd);
            if (!answer.valid) {
                ++refused_;
                write_all(ssl, refusal("400 Bad Request"));
                break;
            }
            Fault fault;
            std::string out;
            if (!take_fault(cmd, fault)) {
                out = response("200 OK", answer.text, close_after);
            } else {
                switch (fault) {
                    case Fault::status_500:
                        out = response("500 Internal Server Error", "", close_after);
                        break;
                    case Fault::status_201:
                        out = response("201 Created", answer.text, close_after);
                        break;
                    case Fault::slow:
                        // Sleeps in steps of 50 ms so that a stop cuts the wait short. The time is
                        // rounded up to whole steps: 120 ms takes three of them, 150 ms.
                        for (int waited = 0; waited < slow_ms_ && !stop_.stop_requested();
                             waited += 50)
                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        ++slow_answers_;
                        out = response("200 OK", answer.text, close_after);
                        break;
                    case Fault::cut_answer: {
                        // Cuts a quarter of the whole answer plus one byte, but at most the body,
                        // so the head arrives whole. For the body {"code":0} the answer has 100
                        // bytes; 26 is limited to 10, and 90 are sent.
                        std::string full = response("200 OK", answer.text, true);
                        out = full.substr(0, full.size() - std::min<size_t>(full.size() / 4 + 1,
                                                                            answer.text.size()));
                        close_after = true;
                        break;
                    }
                    case Fault::invalid_json:
                        out = response("200 OK",
                                       "{\"code\":0,\"code_msg\":{\"session_key\":", close_after);
                        break;
                    case Fault::deep_json:
                        out = response("200 OK",
                                       "{\"code\":0,\"x\":" + std::string(5000, '[') +
                                           std::string(5000, ']') + "}",
                                       close_after);
                        break;
                    case Fault::huge_answer:
                        out = response("200 OK",
                                       "{\"code\":0,\"pad\":\"" + std::string(8 << 20, 'x') + "\"}",
                                       close_after);
                        break;
                    case Fault::empty_answer:
                        out = response("200 OK", "", close_after);
                        break;
                }
            }
            if (!write_all(ssl, out) || close_after) break;
        }
        SSL_shutdown(ssl);
    }
    // SSL_free accepts null, which is what is left here when SSL_new failed.
    SSL_free(ssl);
    // The descriptor is closed by reap() after the join, so the destructor's
    // shutdown() can never hit a number that was reused.
    conn->done = true;
}

}  // namespace cloudsim
