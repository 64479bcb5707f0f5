#pragma once
// A UDP relay that loses and delays datagrams: the kernel here has no netem, so
// a lossy link is this relay in the path. Datagrams to `listen` go to `target`
// from a socket of the relay's own; answers to that socket go back to the last
// sender on `listen`, and `target` follows the address the answers come from
// (the far side may answer from another port than the one first addressed).
// Each direction drops `lossPercent` of the datagrams and delays the rest by
// `delayMs`, keeping their order.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace luntro_test {

class LossyRelay {
public:
    LossyRelay(sockaddr_in listen, sockaddr_in target, int lossPercent, int delayMs)
        : target_(target), loss_(lossPercent), delay_(delayMs) {
        front_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        back_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ok_ = front_ >= 0 && back_ >= 0 &&
              bind(front_, reinterpret_cast<sockaddr*>(&listen), sizeof listen) == 0 &&
              bind(back_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        int big = 4 << 20;
        for (int fd : {front_, back_}) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        }
    }
    ~LossyRelay() {
        Stop();
        if (front_ >= 0) close(front_);
        if (back_ >= 0) close(back_);
    }
    bool ok() const { return ok_; }
    // Starts the relay's thread (in the calling thread's network namespace).
    void Start() {
        run_ = true;
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop() {
        run_ = false;
        if (thread_.joinable()) thread_.join();
    }
    uint64_t dropped() const { return dropped_; }
    uint64_t passed() const { return passed_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    void Loop() {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> pct(0, 99);
        uint8_t buf[2048];
        sockaddr_in client{};
        bool haveClient = false;
        while (run_) {
            int wait = 5;
            if (!held_.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                held_.front().due - Clock::now())
                                .count();
                wait = int(std::max<long long>(0, std::min<long long>(left, 5)));
            }
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            poll(p, 2, wait);
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n =
                    recvfrom(p[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) continue;
                sockaddr_in to;
                int out;
                if (i == 0) {
                    client = from;
                    haveClient = true;
                    to = target_;
                    out = back_;
                } else {
                    if (!haveClient) continue;
                    target_ = from;
                    to = client;
                    out = front_;
                }
                if (pct(rng) < loss_) {
                    ++dropped_;
                    continue;
                }
                held_.push_back({Clock::now() + std::chrono::milliseconds(delay_), out, to,
                                 std::vector<uint8_t>(buf, buf + n)});
            }
            auto now = Clock::now();
            while (!held_.empty() && held_.front().due <= now) {
                Held& h = held_.front();
                sendto(h.fd, h.bytes.data(), h.bytes.size(), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&h.to), sizeof h.to);
                ++passed_;
                held_.pop_front();
            }
        }
    }

    int front_ = -1, back_ = -1;
    sockaddr_in target_;  // the relay thread's once started
    const int loss_, delay_;
    bool ok_ = false;
    std::atomic<bool> run_{false};
    std::thread thread_;
    std::deque<Held> held_;  // the relay thread's
    std::atomic<uint64_t> dropped_{0}, passed_{0};
};

}  // namespace luntro_test
