// plugrasim: a camera on the LAN as the browser control's search sees it. It listens for the
// 256-byte probe on UDP 6789 (any local address, broadcasts too) and answers each valid probe
// with one 212-byte answer sent to the probe's sender from its own address.
//
//   plugrasim --address A [--name TEXT] [--flag N] [--kind TEXT] [--claim ADDR]
//             [--misbehave oversized|unterminated] [--seconds N]
//
// --address: the camera's IPv4 address (a local address; answers leave from it, port 6789).
// --claim: the address text written into the answer (default: --address); a camera that
//          claims another address than its own.
// --kind: the kind text (default "IPCAMERA").
// --misbehave oversized: 1400-byte answers whose name runs to the end without a zero and
//          holds control bytes; unterminated: the name field filled to the end, no zero.
// A probe that is not exactly the probe (size, text, zero padding) gets no answer and is
// logged on stderr. Prints "ready" on stdout once it listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 6789;
constexpr char kProbe[] = "search.....";

int bound_socket(const char* address) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "plugrasim: cannot bind %s:%u\n", address, kPort);
        std::exit(2);
    }
    return fd;
}

bool valid_probe(const uint8_t* p, ssize_t n) {
    if (n != 256 || std::memcmp(p, kProbe, sizeof kProbe) != 0) return false;
    for (ssize_t i = sizeof kProbe; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

void put(std::vector<uint8_t>& a, size_t at, size_t max, const std::string& text) {
    std::memcpy(a.data() + at, text.data(), std::min(text.size(), max));
}

}  // namespace

int main(int argc, char** argv) {
    std::string address, claim, name = "cam", kind = "IPCAMERA", misbehave;
    int flag = 1, seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--address")
            address = v;
        else if (k == "--claim")
            claim = v;
        else if (k == "--name")
            name = v;
        else if (k == "--kind")
            kind = v;
        else if (k == "--flag")
            flag = std::atoi(v.c_str());
        else if (k == "--misbehave")
            misbehave = v;
        else if (k == "--seconds")
            seconds = std::atoi(v.c_str());
        else {
            std::fprintf(stderr, "plugrasim: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (address.empty()) {
        std::fprintf(stderr, "plugrasim: --address is required\n");
        return 2;
    }
    if (claim.empty()) claim = address;
    const int listen_fd = bound_socket("0.0.0.0");
    const int answer_fd = bound_socket(address.c_str());
    std::printf("ready\n");
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        uint8_t probe[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            recvfrom(listen_fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (!valid_probe(probe, n)) {
            std::fprintf(stderr, "plugrasim: refused a malformed probe of %zd bytes\n", n);
            continue;
        }
        std::vector<uint8_t> answer(misbehave == "oversized" ? 1400 : 212, 0);
        put(answer, 13, 46, kind);
        put(answer, 60, 103, claim);
        answer[164] = uint8_t(flag);
        if (misbehave == "oversized" || misbehave == "unterminated") {
            for (size_t i = 175; i < answer.size(); ++i) answer[i] = uint8_t('A' + i % 26);
            if (misbehave == "oversized") {
                answer[180] = '\n';
                answer[181] = '|';
                answer[182] = 0xff;
            }
        } else {
            put(answer, 175, 36, name);
        }
        sendto(answer_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
    return 0;
}
