// onvifsim: a simulated ONVIF device for tests and demos.
//   onvifsim [--host A] [--port N] [--user U] [--password P] [--auth] [--basic]
//            [--stream URI]... [--discovery] [--forge] [--garble] [--repeat N] [--name N]
//            [--uuid U] [--seconds N]
// --basic: every SOAP request needs HTTP Basic credentials for the user and password (a 401
// asking Basic alone until it carries them), as a camera that offers nothing else does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "onvif_sim.h"

namespace {
volatile std::sig_atomic_t g_stop;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    OnvifSimConfig cfg;
    bool streams_given = false;
    int seconds = 0;
    bool basic = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "onvifsim: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--host")
            cfg.host = next();
        else if (a == "--port")
            cfg.port = atoi(next());
        else if (a == "--user")
            cfg.user = next();
        else if (a == "--password")
            cfg.password = next();
        else if (a == "--auth")
            cfg.require_auth = true;
        else if (a == "--basic")
            basic = true;
        else if (a == "--stream") {
            if (!streams_given) cfg.stream_uris.clear();
            streams_given = true;
            cfg.stream_uris.push_back(next());
        } else if (a == "--discovery")
            cfg.discovery = true;
        else if (a == "--forge")
            cfg.forge = true;
        else if (a == "--garble")
            cfg.garble = true;
        else if (a == "--repeat")
            cfg.repeat = atoi(next());
        else if (a == "--name")
            cfg.name = next();
        else if (a == "--uuid")
            cfg.uuid = next();
        else if (a == "--seconds")
            seconds = atoi(next());
        else {
            fprintf(stderr, "onvifsim: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (basic) {
        digest_peer::Config only_basic;
        only_basic.basic = true;
        only_basic.user = cfg.user;
        only_basic.password = cfg.password;
        cfg.http_auth = std::make_shared<digest_peer::Peer>(only_basic);
    }
    signal(SIGPIPE, SIG_IGN);  // a client that leaves must not end the device
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    OnvifSim sim(cfg);
    if (!sim.start()) {
        fprintf(stderr, "onvifsim: cannot listen on %s:%d\n", cfg.host.c_str(), cfg.port);
        return 1;
    }
    printf("onvifsim: device service %s\n", sim.device_service().c_str());
    fflush(stdout);
    for (int ticks = 0; !g_stop && (seconds <= 0 || ticks < seconds * 10); ++ticks)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.stop();
    return 0;
}
