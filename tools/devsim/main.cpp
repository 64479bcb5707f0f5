// Runs one simulated device on loopback until interrupted.
//   devsim [port] [user:password ...] [--rtsp SERVER_PORT MOUNT]
// With --rtsp the device's RTSP side forwards to the RTSP server on
// 127.0.0.1:SERVER_PORT, every media URL pointed at MOUNT, and the device's
// service ports name it.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bodies/pt_settings_net.h"
#include "devsim.h"
#include "media_proxy.h"

namespace {
volatile sig_atomic_t g_stop;
}

int main(int argc, char** argv) {
    devsim::Config cfg;
    uint16_t port = 0;
    long rtsp_server = 0;
    std::string mount;
    std::vector<std::string> users;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rtsp" && i + 2 < argc) {
            rtsp_server = std::strtol(argv[i + 1], nullptr, 10);
            mount = argv[i + 2];
            i += 2;
        } else if (i == 1 && a.find(':') == std::string::npos) {
            port = uint16_t(atoi(argv[1]));
        } else {
            users.push_back(a);
        }
    }
    if (!users.empty()) cfg.users.clear();
    for (const std::string& u : users) {
        size_t colon = u.find(':');
        cfg.users.emplace_back(u.substr(0, colon),
                               colon == std::string::npos ? "" : u.substr(colon + 1));
    }
    devsim::Device dev(cfg);
    if (!dev.start(port)) {
        fprintf(stderr, "devsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    devsim::MediaProxy media;
    if (rtsp_server > 0 && rtsp_server < 65536) {
        if (!media.start(uint16_t(rtsp_server), mount)) {
            fprintf(stderr, "devsim: cannot listen for RTSP\n");
            return 1;
        }
        _NET_DEV_SERVICECFG ports{dev.port(), media.port(), 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
        printf("devsim RTSP on 127.0.0.1:%u\n", media.port());
    }
    printf("devsim listening on 127.0.0.1:%u\n", dev.port());
    fflush(stdout);
    signal(SIGINT, [](int) { g_stop = 1; });
    signal(SIGTERM, [](int) { g_stop = 1; });
    while (!g_stop) pause();
    return 0;
}
