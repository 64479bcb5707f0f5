/*
 * Counts heartbeat threads through procfs, keeps the test program's one CA on disk, and builds the
 * simulated server a test talks to. The CA is made on the first call of Pki::get and its directory
 * is removed at exit. SimTest::start picks the issuer and replaces the server, while the service
 * object behind it, with its counts, lives on.
 */
#include "sim_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace nimbra_test {

int heartbeat_threads() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; the name then stays empty and is not
        // counted.
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "nimbra-hb";
    }
    return n;
}

Pki& Pki::get() {
    static Pki pki;
    return pki;
}

Pki::Pki() : stranger_("cloudsim stranger CA") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nimbra-ca-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    ca_file_ = dir_ + "/ca.pem";
    if (!pki_.write_ca(ca_file_)) throw std::runtime_error("cannot write the test CA");
    // The directory goes when the program ends; the CA is useless after it.
    static std::string keep = dir_;
    // The handler is registered after keep is constructed, so it runs before keep is destroyed.
    std::atexit([] { std::filesystem::remove_all(keep); });
}

void SimTest::start(const std::string& san, long not_before_s, long not_after_s, bool trusted) {
    server.reset();
    const cloudsim::TestPki& issuer = trusted ? Pki::get().pki() : Pki::get().stranger();
    server =
        std::make_unique<cloudsim::Server>(service, issuer.issue(san, not_before_s, not_after_s));
}

}  // namespace nimbra_test
