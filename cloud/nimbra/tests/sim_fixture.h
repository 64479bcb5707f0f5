// A simulated service per test: a CA made for the test run, a server
// certificate for 127.0.0.1, and settings that point a client at it.
#pragma once

#include "server.h"
#include "service.h"
#include "test_pki.h"
#include "transport.h"
#include "base/testing/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

namespace nimbra_test {

// One CA for the whole test program, written to a private temporary directory.
class Pki {
public:
    static Pki& get();
    const cloudsim::TestPki& pki() const { return pki_; }
    const std::string& ca_file() const { return ca_file_; }
    // A second CA that the client does not trust.
    const cloudsim::TestPki& stranger() const { return stranger_; }

private:
    Pki();
    cloudsim::TestPki pki_;
    cloudsim::TestPki stranger_;
    std::string dir_;
    std::string ca_file_;
};

// Heartbeat threads of this process, found by their name.
int heartbeat_threads();

// Polls `pred` until it holds or `limit` passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = base::testing::kWaitLimit) {
    return base::testing::wait_until(pred, limit);
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { start("IP:127.0.0.1"); }

    // (Re)starts the service with a certificate for `san` of the given dates.
    void start(const std::string& san, long not_before_s = -3600, long not_after_s = 86400,
               bool trusted = true);

    nimbra::Settings settings(long timeout_ms = 5000) const {
        return {server->url(), Pki::get().ca_file(), timeout_ms};
    }

    cloudsim::Service service;
    std::unique_ptr<cloudsim::Server> server;
};

}  // namespace nimbra_test
