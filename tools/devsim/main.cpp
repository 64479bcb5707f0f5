// Runs one simulated device on loopback until interrupted.
//   devsim [port] [user:password ...]
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "devsim.h"

namespace {
volatile sig_atomic_t g_stop;
}

int main(int argc, char** argv) {
    devsim::Config cfg;
    uint16_t port = argc > 1 ? uint16_t(atoi(argv[1])) : 0;
    if (argc > 2) cfg.users.clear();
    for (int i = 2; i < argc; ++i) {
        std::string u = argv[i];
        size_t colon = u.find(':');
        cfg.users.emplace_back(u.substr(0, colon),
                               colon == std::string::npos ? "" : u.substr(colon + 1));
    }
    devsim::Device dev(cfg);
    if (!dev.start(port)) {
        fprintf(stderr, "devsim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    printf("devsim listening on 127.0.0.1:%u\n", dev.port());
    fflush(stdout);
    signal(SIGINT, [](int) { g_stop = 1; });
    signal(SIGTERM, [](int) { g_stop = 1; });
    while (!g_stop) pause();
    return 0;
}
