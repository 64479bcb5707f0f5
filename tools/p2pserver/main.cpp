// p2pserver: the rendezvous server and relay for Luntro sessions (a test peer).
//
//   p2pserver [--ip A]... [--port 32100] [--alt-port P] [--relay-port P]
//             [--prefix LETTERS]... [--verbose]
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "p2pserver.h"

namespace {
// Shared between the signal handler, which does nothing but set it, and `Server::Run`, which tests
// it on each pass of its loop.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

// Leaves `out` alone on failure. The whole text must be a number: "80x" stops at the x and is
// refused. 0 is allowed; it means no alternate port, or a relay port derived from the main one.
bool parse_port(const char* text, uint16_t& out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!end || *end || v < 0 || v > 65535) return false;
    out = uint16_t(v);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    p2pserver::Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that comes last without its value matches no branch and ends in the usage
        // text.
        bool hasValue = i + 1 < argc;
        if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--ip" && hasValue) {
            o.ips.push_back(argv[++i]);
        } else if (a == "--prefix" && hasValue) {
            o.prefixes.push_back(argv[++i]);
        } else if ((a == "--port" || a == "--alt-port" || a == "--relay-port") && hasValue) {
            // The reference selects the field, so one check and one message serve all three
            // options.
            uint16_t& to = a == "--port" ? o.port : a == "--alt-port" ? o.altPort : o.relayPort;
            if (!parse_port(argv[++i], to)) {
                fprintf(stderr, "p2pserver: bad port %s\n", argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr,
                    "usage: p2pserver [--ip A]... [--port 32100] [--alt-port P] [--relay-port P] "
                    "[--prefix LETTERS]... [--verbose]\n");
            return 2;
        }
    }
    // Installed before `Start`, so a signal during start-up still makes `Run` return at once.
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    p2pserver::Server server(o);
    std::string error;
    if (!server.Start(error)) {
        fprintf(stderr, "p2pserver: %s\n", error.c_str());
        return 1;
    }
    fprintf(stderr, "p2pserver: serving\n");
    server.Run(g_stop);
    return 0;
}
