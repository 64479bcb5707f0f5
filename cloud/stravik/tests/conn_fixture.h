// A connection layer initialised against a literal loopback server, with the
// test secrets loaded; reset after each test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "kiro_conn.h"
#include "sim_device.h"
#include "test_secrets.h"
#include "base/testing/wait_until.h"

namespace stravik_test {

// A camera's link handler: greets the client with one framed message
// ("hello"), then counts what arrives.
inline kirosim::LinkHandler greeting(std::atomic<size_t>* received) {
    return [received](kirosim::DeviceLink& link) {
        const uint8_t hello[] = {0, 0, 0, 9, 'h', 'e', 'l', 'l', 'o'};
        link.Send(hello, sizeof hello);
        uint8_t buffer[65536];
        for (;;) {
            int n = link.Recv(buffer, sizeof buffer, 100);
            if (n < 0) return;
            *received += size_t(n);
        }
    };
}

class ConnLayer : public ::testing::Test {
protected:
    void Init(const std::string& server, int encrypt_flag) {
        lib_kiroeucconn_uninit();
        ASSERT_EQ(lib_kiroeucconn_init(server.c_str(), encrypt_flag), 0);
    }
    void TearDown() override { lib_kiroeucconn_uninit(); }

    static bool WaitFor(const std::function<bool()>& done, int ms) {
        return base::testing::wait_until(done, std::chrono::milliseconds(ms));
    }

    TestSecrets secrets_;
};

}  // namespace stravik_test
