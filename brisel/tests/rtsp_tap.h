// A relay on 127.0.0.1 between an RTSP client and a server on loopback that reads both
// directions as RTSP over TCP (requests, answers, interleaved packets) while it passes them
// on unchanged, and keeps what it saw per connection: the requests with their Range, the
// server's RTP packets (even channels), and the RTCP packets of both sides (odd channels) by
// the type of their first part (200 sender report, 201 receiver report).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

class RtspTap {
public:
    struct Connection {
        std::vector<std::string> requests;  // "METHOD" or "METHOD Range", in order
        int rtp = 0;                        // the server's RTP packets
        int sender_reports = 0;             // the server's, after its first RTP packet
        int receiver_reports = 0;           // the client's
    };

    explicit RtspTap(int server_port) : server_port_(server_port) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_fd_, 4) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        accept_thread_ = std::thread([this] { Accept(); });
    }
    ~RtspTap() {
        stop_ = true;
        if (accept_thread_.joinable()) accept_thread_.join();
        for (std::thread& t : relays_) t.join();
        close(listen_fd_);
    }
    std::vector<Connection> connections() {
        std::lock_guard<std::mutex> g(mu_);
        return seen_;
    }

    int port = 0;

private:
    static sockaddr_in loopback(int p) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void Accept() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = loopback(server_port_);
            if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(server);
                close(client);
                continue;
            }
            size_t index;
            {
                std::lock_guard<std::mutex> g(mu_);
                index = seen_.size();
                seen_.emplace_back();
            }
            relays_.emplace_back([this, client, server, index] { Relay(client, server, index); });
        }
    }
    // Passes bytes both ways until either side closes or the tap stops.
    void Relay(int client, int server, size_t index) {
        std::string from_client, from_server;
        bool open = true;
        while (open && !stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || !SendAll(i == 0 ? server : client, buf, size_t(n))) {
                    open = false;
                    break;
                }
                std::string& in = i == 0 ? from_client : from_server;
                in.append(buf, size_t(n));
                Read(in, i == 1, index);
            }
        }
        close(client);
        close(server);
    }
    static bool SendAll(int fd, const char* data, size_t n) {
        for (size_t done = 0; done < n;) {
            ssize_t k = send(fd, data + done, n - done, MSG_NOSIGNAL);
            if (k <= 0) return false;
            done += size_t(k);
        }
        return true;
    }
    // Takes the whole messages and packets off the front of `in`.
    void Read(std::string& in, bool from_server, size_t index) {
        for (;;) {
            if (!in.empty() && in[0] == '$') {
                if (in.size() < 4) return;
                size_t len = size_t(uint8_t(in[2])) << 8 | uint8_t(in[3]);
                if (in.size() < 4 + len) return;
                const auto channel = uint8_t(in[1]);
                const int type = len >= 2 ? uint8_t(in[5]) : -1;
                std::lock_guard<std::mutex> g(mu_);
                Connection& c = seen_[index];
                if (from_server && channel % 2 == 0) ++c.rtp;
                if (from_server && channel % 2 == 1 && type == 200 && c.rtp > 0) ++c.sender_reports;
                if (!from_server && channel % 2 == 1 && type == 201) ++c.receiver_reports;
                in.erase(0, 4 + len);
                continue;
            }
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            std::string head = in.substr(0, end + 2);
            size_t body = 0;
            if (const char* cl = strcasestr(head.c_str(), "\r\nContent-Length:"))
                body = size_t(atoi(cl + 17));
            if (in.size() < end + 4 + body) return;
            in.erase(0, end + 4 + body);
            if (from_server) continue;
            std::string entry = head.substr(0, head.find(' '));
            if (const char* r = strcasestr(head.c_str(), "\r\nRange:")) {
                std::string v(r + 8, strstr(r + 2, "\r\n") - (r + 8));
                entry += " " + v.substr(v.find_first_not_of(' '));
            }
            std::lock_guard<std::mutex> g(mu_);
            seen_[index].requests.push_back(entry);
        }
    }

    const int server_port_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread accept_thread_;
    std::vector<std::thread> relays_;  // accept thread only, until it is joined
    std::mutex mu_;
    std::vector<Connection> seen_;  // guarded by mu_
};

}  // namespace sdktest
