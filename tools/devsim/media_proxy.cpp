/*
 * Accepts loopback connections on one thread and serves each on a thread of its own. The first
 * bytes decide where a connection goes: to the data server, to the recordings' server, or through
 * a relay to the RTSP server, which rewrites request URIs on the way in and can drop media on the
 * way back. One pipe byte, written by stop() and left unread, wakes the accept thread and the
 * relays alike. Sessions are joined by the accept thread while it runs and by stop() after that
 * thread has ended.
 */
#include "media_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/byte_reader.h"
#include "data_server.h"
#include "record_server.h"

namespace devsim {

namespace {

constexpr size_t kMaxHead = 64 * 1024;

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int connect_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Searches after each line break, so the request or status line itself is not tested; the name
// matches in any case. Without the header the length is 0.
size_t content_length(const std::string& head) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (strncasecmp(head.c_str() + pos, "Content-Length:", 15) == 0)
            return strtoul(head.c_str() + pos + 15, nullptr, 10);
    }
    return 0;
}

}  // namespace

MediaProxy::~MediaProxy() { stop(); }

// Binds port 0 so the system picks a free one, then reads the number back. A second call returns
// the same port, which is how start() listens on the port given out earlier.
uint16_t MediaProxy::refuse() {
    if (listen_fd_ >= 0) return port_;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        return 0;
    }
    port_ = ntohs(a.sin_port);
    return port_;
}

uint16_t MediaProxy::start(uint16_t server_port, const std::string& mount) {
    server_port_ = server_port;
    mount_ = "/" + mount;
    if (thread_.joinable() || refuse() == 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
        listen(listen_fd_, SOMAXCONN) != 0)
        return 0;
    thread_ = std::thread([this] { run(); });
    return port_;
}

void MediaProxy::stop() {
    if (thread_.joinable()) {
        // Nobody reads the pipe: the byte wakes the accept thread and every session.
        [[maybe_unused]] ssize_t n = write(wake_[1], "x", 1);  // an empty pipe of ours takes it
        thread_.join();
    }
    // Only now may this thread touch sessions_: the accept thread, which owned it, has ended.
    // Waiting here also comes before closing the pipe that the sessions still poll.
    reap(true);
    for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Joins before erasing, since destroying a joinable std::thread terminates the program. Without
// all it takes just the sessions marked done, so the accept loop is not held up by a running one.
void MediaProxy::reap(bool all) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (all || it->done.load()) {
            it->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

// A media session uses one connection; every connection is served at once,
// as a device serves several viewers.
void MediaProxy::run() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) return;
        if (p[1].revents) return;
        int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        reap(false);
        if (active_.load() >= kMaxSessions) {
            close(client);
            continue;
        }
        // A list keeps s at the same address while other sessions come and go, which the thread's
        // reference relies on.
        Session& s = sessions_.emplace_back();
        ++active_;
        s.thread = std::thread([this, client, &s] {
            serve(client);
            close(client);
            --active_;
            // Last of all: once it is set, reap() may join this thread and erase s.
            s.done = true;
        });
    }
}

// A connection that opens with a data-transfer frame (no RTSP request starts so).
static bool IsDataTransfer(const std::string& in) {
    return in.size() >= 2 && in[0] == '$' && in[1] == 'c';
}

// The path of the first request's URI, once its head is in.
static bool first_path(const std::string& in, std::string* path) {
    // True means the first line is in, even a malformed one, which leaves path empty and so goes
    // to the server. In a URI with a host the search starts after "://", so those slashes are not
    // taken for the path.
    size_t end = in.find("\r\n");
    if (end == std::string::npos) return false;
    const std::string line = in.substr(0, end);
    size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return true;
    const std::string uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t host = uri.find("://");
    size_t at = uri.find('/', host == std::string::npos ? 0 : host + 3);
    if (at != std::string::npos) *path = uri.substr(at);
    return true;
}

void MediaProxy::serve(int client) {
    std::string in;
    char buf[16384];
    if (playback_ || data_) {
        // Recorded playback and data transfer are the device's own; everything
        // else goes to the server.
        std::string path;
        while (!first_path(in, &path) && !IsDataTransfer(in)) {
            pollfd p[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0 || p[1].revents || in.size() > kMaxHead) return;
            ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, size_t(n));
        }
        if (data_ && IsDataTransfer(in)) return data_->serve_connection(client, std::move(in));
        if (playback_ && path.compare(0, 3, "/1/") == 0)
            return playback_->serve(client, std::move(in));
    }
    int server = connect_loopback(server_port_);
    if (server < 0) return;
    bool open = true;
    // Whole interleaved frames pass as they are; requests get their URI rewritten.
    auto forward = [&] {
        // Takes whole units off the front of in and leaves a partial one for the next read.
        for (;;) {
            if (in.empty()) break;
            if (in[0] == '$') {
                if (in.size() < 4) break;
                // The length sits in bytes 2 and 3, after the marker and the channel: 0x00 0x10
                // means 16 bytes of data and 20 in all.
                size_t need = 4 + size_t(base::be16(in.data() + 2));
                if (in.size() < need) break;
                if (!send_all(server, in.data(), need)) open = false;
                in.erase(0, need);
                continue;
            }
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (in.size() > kMaxHead) open = false;
                break;
            }
            std::string head = in.substr(0, end + 4);
            size_t body = content_length(head);
            // Tested before the sum below, so a huge declared length cannot wrap it.
            if (body > kMaxHead) {
                open = false;
                break;
            }
            if (in.size() < head.size() + body) break;
            size_t sp1 = head.find(' ');
            size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
            size_t eol = head.find("\r\n");
            if (sp1 != std::string::npos && sp2 != std::string::npos && sp2 < eol) {
                std::string uri = head.substr(sp1 + 1, sp2 - sp1 - 1);
                size_t path =
                    uri.find('/', uri.find("://") == std::string::npos ? 0 : uri.find("://") + 3);
                // The mount must match as a whole segment: with "/live" as mount, "/live/track1"
                // stays as it is, while "/live2" is replaced by the mount's own URI. So is a URI
                // with no path at all.
                bool ours =
                    path != std::string::npos && uri.compare(path, mount_.size(), mount_) == 0 &&
                    (uri.size() == path + mount_.size() || uri[path + mount_.size()] == '/');
                if (!ours)
                    head.replace(sp1 + 1, sp2 - sp1 - 1,
                                 "rtsp://127.0.0.1:" + std::to_string(server_port_) + mount_);
            }
            // The new URI changes only the head's size; Content-Length counts the body, which is
            // sent from in unaltered.
            if (!send_all(server, head.data(), head.size()) ||
                !send_all(server, in.data() + end + 4, body))
                open = false;
            // Uses end, not head.size(), which may no longer match what was received.
            in.erase(0, end + 4 + body);
        }
    };
    // The server's answers pass whole; its interleaved frames too, unless silent.
    std::string out;
    // Cuts the server's stream into units as forward does. A silenced frame must still arrive
    // whole before it is dropped, or the start of the next unit would be lost.
    auto back = [&] {
        for (;;) {
            size_t need = 0;
            if (out.empty()) break;
            if (out[0] == '$') {
                if (out.size() < 4) break;
                need = 4 + size_t(base::be16(out.data() + 2));
            } else {
                size_t end = out.find("\r\n\r\n");
                if (end == std::string::npos) {
                    if (out.size() > kMaxHead) open = false;
                    break;
                }
                const size_t body = content_length(out.substr(0, end + 4));
                if (body > kMaxHead) {
                    open = false;
                    break;
                }
                need = end + 4 + body;
            }
            if (out.size() < need) break;
            if ((out[0] != '$' || !silent_) && !send_all(client, out.data(), need)) open = false;
            out.erase(0, need);
        }
    };
    forward();  // what was read before the server was chosen
    // The server's side is handled first in each round, and either peer closing ends the session.
    // Only the server socket is closed here; the thread made in run() closes the client.
    while (open) {
        pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0 || p[2].revents) break;
        if (p[1].revents) {
            ssize_t n = recv(server, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, size_t(n));
            back();
            if (!open) break;
        }
        if (!p[0].revents) continue;
        ssize_t n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
        forward();
    }
    close(server);
}

}  // namespace devsim
