// cloudsim: the simulated cloud-account service as a program. Makes a fresh
// test CA and server certificate, writes the CA to the path given, prints the
// service address and serves on 127.0.0.1 until SIGINT or SIGTERM.
//
//   cloudsim <ca.pem> [user:password ...]
#include "server.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/termination_wait.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <ca.pem> [user:password ...]\n", argv[0]);
        return 2;
    }
    base::TerminationWait termination;  // before any thread
    try {
        cloudsim::TestPki pki;
        if (!pki.write_ca(argv[1])) {
            std::fprintf(stderr, "cloudsim: cannot write %s\n", argv[1]);
            return 1;
        }
        cloudsim::Service service;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            const size_t colon = arg.find(':');
            if (colon == std::string::npos) continue;
            service.add_account(arg.substr(0, colon), arg.substr(colon + 1));
        }
        cloudsim::Server server(service, pki.issue("IP:127.0.0.1"));
        std::printf("%s\n", server.url().c_str());
        std::fflush(stdout);
        termination.wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cloudsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
