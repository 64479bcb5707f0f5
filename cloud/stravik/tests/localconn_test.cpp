// The direct LAN connection against kirosim's device on loopback.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "conn_fixture.h"
#include "kiro_cipher.h"
#include "kiro_localconn.h"
#include "kiro_secrets.h"
#include "kiro_sock.h"
#include "log_capture.h"
#include "sim_device.h"

using kirosim::DeviceConfig;
using kirosim::LanFault;
using kirosim::SimDevice;

namespace {

// Adds nothing of its own to ConnLayer; the subclass gives these tests their own suite name.
class LanConnection : public stravik_test::ConnLayer {};

}  // namespace

// Each row runs a fresh device and one connection attempt. Rows that expect a refusal end once the
// null result is confirmed; the others go on to check what the handle reports and to move data in
// both directions.
TEST_F(LanConnection, ConnectsOnlyThroughTheWholeHandshake) {
    struct Case {
        const char* name;
        LanFault fault;
        uint32_t flag;
        bool derived_credentials;  // false: the caller gives a wrong password
        bool connects;
    } cases[] = {
        {"plain", LanFault::none, 0, true, true},
        {"enciphered", LanFault::none, 1, true, true},
        {"noise before the answer", LanFault::noise_first, 0, true, true},
        {"wrong password", LanFault::none, 0, false, false},
        {"auth refused", LanFault::auth_refused, 0, true, false},
        {"error code", LanFault::code_error, 0, true, false},
    };
    for (const auto& c : cases) {
        // The row's flag is given to the library here and to the device through
        // config.encrypt_flag, so both ends work with the same setting.
        Init("127.0.0.2:1", int(c.flag));
        // Declared before the device, so it is destroyed after it: the device's handler holds this
        // address. A new counter per row also keeps the exact total checked below valid.
        std::atomic<size_t> received{0};
        DeviceConfig config;
        // Port 0 lets the system pick a free port, so the port to dial has to be read from
        // LanEndpoint() once Start has succeeded.
        config.lan = {kiro_ip_of("127.0.0.5"), 0};
        config.lan_fault = c.fault;
        config.encrypt_flag = c.flag;
        SimDevice device(config, stravik_test::greeting(&received));
        ASSERT_TRUE(device.Start()) << c.name;
        // 32 hex digits of an MD5 plus the terminating NUL.
        char user[33], pass[33];
        ASSERT_TRUE(kiro_lan_credentials(config.device_id.c_str(), user, pass));
        // Changes one character and keeps the length: 'a' becomes 'b', anything else becomes 'a',
        // so the result differs from the derived password whatever it was.
        if (!c.derived_credentials) pass[0] = pass[0] == 'a' ? 'b' : 'a';
        kiroeucconn* conn = lib_kiroeucconn_localconnect(user, pass, config.device_id.c_str(),
                                                         "127.0.0.5", device.LanEndpoint().port);
        ASSERT_EQ(conn != nullptr, c.connects) << c.name;
        if (!conn) continue;
        EXPECT_EQ(lib_kiroeucconn_get_conn_type(conn), KIRO_CONN_DIRECT);
        EXPECT_EQ(lib_kiroeucconn_get_sock_type(conn), KIRO_SOCK_TCP);
        EXPECT_EQ(lib_kiroeucconn_get_err_code(conn), 0);
        EXPECT_EQ(device.LastIdentifier(), lib_kiroeucconn_get_conn_identifer(conn));
        kiroeucconn_peer_addr peer{};
        ASSERT_EQ(lib_kiroeucconn_get_peer_name(conn, &peer), 0);
        EXPECT_EQ(peer.ip, kiro_ip_of("127.0.0.5"));
        EXPECT_EQ(peer.port, device.LanEndpoint().port);
        // Traffic both ways through the handle.
        ASSERT_GT(lib_kiroeucconn_select(conn, 2000000), 0);
        uint8_t buffer[64];
        // Nine bytes are four leading bytes followed by the five letters of "hello". No NUL is
        // counted, hence the memcmp from offset 4.
        EXPECT_EQ(lib_kiroeucconn_recv(conn, buffer, sizeof buffer), 9);
        EXPECT_EQ(memcmp(buffer + 4, "hello", 5), 0);
        std::string payload(3000, 'p');
        // Success is 0, not the number of bytes sent.
        EXPECT_EQ(lib_kiroeucconn_send(conn, payload.data(), int(payload.size())), 0);
        // The device counts on its own side after send has returned, so the total is polled. It
        // must reach exactly 3000.
        EXPECT_TRUE(WaitFor([&] { return received.load() == payload.size(); }, 10000)) << c.name;
        lib_kiroeucconn_close(conn);
    }
}

TEST_F(LanConnection, ACameraSilentAfterTheConfirmEndsTheAttempt) {
    // Waits the full 3 s notice time-out once.
    Init("127.0.0.2:1", 0);
    DeviceConfig config;
    config.lan = {kiro_ip_of("127.0.0.5"), 0};
    config.lan_fault = LanFault::silent_after_confirm;
    std::atomic<size_t> received{0};
    SimDevice device(config, kirosim::counting_handler(&received));
    ASSERT_TRUE(device.Start());
    char user[33], pass[33];
    kiro_lan_credentials(config.device_id.c_str(), user, pass);
    // A null result alone could come from an earlier refusal; the captured line shows that the
    // attempt really ended in the select time-out.
    stravik_test::LogCapture log;
    EXPECT_EQ(lib_kiroeucconn_localconnect(user, pass, config.device_id.c_str(), "127.0.0.5",
                                           device.LanEndpoint().port),
              nullptr);
    EXPECT_TRUE(log.Has("KiroLocalConnConect  KiroConnSelect timeout...\n"));
}

// A camera that paces its answer or other messages below the 3 s wait cannot hold the call:
// the LocalAuth exchange and the notice wait each end at their deadline.
TEST_F(LanConnection, APacingCameraIsCutOffAtTheDeadline) {
    // A time limit that restarted with each arrival would not run out while the camera keeps
    // sending, so each fault needs a deadline over the whole wait.
    for (LanFault fault : {LanFault::trickle_answer, LanFault::junk_before_notice}) {
        Init("127.0.0.2:1", 0);
        DeviceConfig config;
        config.lan = {kiro_ip_of("127.0.0.5"), 0};
        config.lan_fault = fault;
        std::atomic<size_t> received{0};
        SimDevice device(config, kirosim::counting_handler(&received));
        ASSERT_TRUE(device.Start());
        char user[33], pass[33];
        kiro_lan_credentials(config.device_id.c_str(), user, pass);
        // Taken after the device is up, so that only the connect call is measured.
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(lib_kiroeucconn_localconnect(user, pass, config.device_id.c_str(), "127.0.0.5",
                                               device.LanEndpoint().port),
                  nullptr);
        // 3 s deadline; the camera keeps pacing for 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << int(fault);
    }
}

TEST_F(LanConnection, RefusesMissingArgumentsAndNames) {
    Init("127.0.0.2:1", 0);
    stravik_test::LogCapture log;
    EXPECT_EQ(lib_kiroeucconn_localconnect("u", "p", nullptr, "127.0.0.5", 1), nullptr);
    EXPECT_EQ(lib_kiroeucconn_localconnect("u", "p", "D", nullptr, 1), nullptr);
    // Counted before the next call, so the total covers just the two null arguments.
    EXPECT_EQ(log.Count("KiroLocalConnConect Invalid param\n"), 2);
    // Only literal addresses are taken: a name is never resolved.
    EXPECT_EQ(lib_kiroeucconn_localconnect("u", "p", "D", "camera.example", 1), nullptr);
}

TEST(LanCredentials, AreTheMd5OfTheIdAndEachSuffix) {
    stravik_test::TestSecrets secrets;
    char user[33], pass[33], expected[33];
    ASSERT_TRUE(kiro_lan_credentials("CAM-7", user, pass));
    std::string u = std::string("CAM-7") + stravik_test::TestSecrets::kLanUserSuffix;
    md5_hex(u.data(), u.size(), expected);
    EXPECT_STREQ(user, expected);
    std::string p = std::string("CAM-7") + stravik_test::TestSecrets::kLanPassSuffix;
    md5_hex(p.data(), p.size(), expected);
    EXPECT_STREQ(pass, expected);
    // With the secrets gone the function must report failure, so callers have to check its result
    // before using the buffers.
    kiro_secrets_clear();
    EXPECT_FALSE(kiro_lan_credentials("CAM-7", user, pass));
}

TEST_F(LanConnection, HandleOperationsRefuseNullHandles) {
    stravik_test::LogCapture log;
    uint8_t b[4];
    kiroeucconn_peer_addr peer;
    EXPECT_EQ(lib_kiroeucconn_send(nullptr, b, 4), -1);
    EXPECT_EQ(lib_kiroeucconn_recv(nullptr, b, 4), -1);
    EXPECT_EQ(lib_kiroeucconn_select(nullptr, 10), -1);
    EXPECT_EQ(lib_kiroeucconn_get_sock_type(nullptr), -1);
    EXPECT_EQ(lib_kiroeucconn_get_conn_type(nullptr), -1);
    EXPECT_EQ(lib_kiroeucconn_get_conn_identifer(nullptr), nullptr);
    EXPECT_EQ(lib_kiroeucconn_get_peer_name(nullptr, &peer), -1);
    EXPECT_EQ(lib_kiroeucconn_get_err_code(nullptr), -1);
    lib_kiroeucconn_close(nullptr);
    // One line for each of the nine calls above. For close, which has no result to compare, the
    // log is the only evidence of the refusal.
    EXPECT_EQ(log.Count(" Invalid param\n"), 9);
    EXPECT_TRUE(log.Has("lib_kiroeucconn_get_err_code Invalid param\n"));
}

TEST_F(LanConnection, HandlesWhoseLowWordReadsNegativeAreValid) {
    // A handle is a pointer: one whose low 32 bits read negative as a signed
    // number is as valid as any other. Place one at such an address.
    // Candidates in the application ranges of a plain and of a sanitizer build.
    void* at = MAP_FAILED;
    // Each candidate has 0x80000000 as its low word, which reads as -2147483648 in a signed 32-bit
    // integer.
    for (uintptr_t want : {uintptr_t(0x200080000000), uintptr_t(0x7e8080000000),
                           uintptr_t(0x560080000000), uintptr_t(0x7b0080000000)}) {
        // MAP_FIXED_NOREPLACE fails on an occupied range, where MAP_FIXED would overwrite it.
        // Kernels that don't know the flag treat the address as a hint and may map elsewhere, so
        // the result is compared and a misplaced mapping released.
        at = mmap(reinterpret_cast<void*>(want), 1 << 16, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (at == reinterpret_cast<void*>(want)) break;
        if (at != MAP_FAILED) munmap(at, 1 << 16);
        // Keeps the check after the loop from taking an unmapped address for a success.
        at = MAP_FAILED;
    }
    if (at == MAP_FAILED) GTEST_SKIP() << "no mapping with a negative low word available";
    ASSERT_LT(int32_t(uint32_t(reinterpret_cast<uintptr_t>(at))), 0);
    // Built in mapped memory, so it must end with an explicit destructor call and munmap, not
    // delete.
    auto* conn = new (at) kiroeucconn;
    conn->winner = new conn_info;
    conn->winner->conn_type = KIRO_CONN_RELAY;
    conn->winner->sock_type = KIRO_SOCK_TCP;
    // Differs from both 0 and the -1 given for a null handle, so a wrongly refused handle shows
    // up.
    conn->err_code = 5;
    EXPECT_EQ(lib_kiroeucconn_get_err_code(conn), 5);
    EXPECT_EQ(lib_kiroeucconn_get_conn_type(conn), KIRO_CONN_RELAY);
    EXPECT_EQ(lib_kiroeucconn_get_sock_type(conn), KIRO_SOCK_TCP);
    // The winner is reached through the handle, so it goes before the handle is destroyed and its
    // memory unmapped.
    delete conn->winner;
    conn->~kiroeucconn();
    munmap(at, 1 << 16);
}

TEST(ConnInit, InitialisesOnceAndRefusesUnusableServers) {
    // An initialised library answers 0 to a further init, which would hide the refusals tested
    // here.
    lib_kiroeucconn_uninit();
    struct Case {
        const char* server;
        int result;
    } cases[] = {
        {"127.0.0.2:99999", KIRO_ERR_RESOLVE},
        {"127.0.0.2:", KIRO_ERR_RESOLVE},
        {"::1", KIRO_ERR_RESOLVE_IPV6},
        {"localhost:4000", KIRO_ERR_RESOLVE},  // a name is never looked up
        {"127.0.0.2:4000", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lib_kiroeucconn_init(c.server, 1), c.result) << c.server;
        EXPECT_EQ(kiro_conn_state_get().initialised, c.result == 0) << c.server;
    }
    kiro_conn_state s = kiro_conn_state_get();
    EXPECT_EQ(s.server_ip, kiro_ip_of("127.0.0.2"));
    EXPECT_EQ(s.server_port, 4000);
    EXPECT_EQ(s.encrypt_flag, 1);
    // A second initialisation changes nothing.
    EXPECT_EQ(lib_kiroeucconn_init("127.0.0.3:5000", 0), 0);
    // Still 4000, not 5000, although the second call reported success.
    EXPECT_EQ(kiro_conn_state_get().server_port, 4000);
    // Leaves no initialised state behind for later tests in the process.
    lib_kiroeucconn_uninit();
}
