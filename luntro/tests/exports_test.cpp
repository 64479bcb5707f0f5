// The exported calls without a peer: arguments, settings, handles and the
// session table. The servers named here are loopback addresses nobody serves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine.h"
#include "luntro.h"
#include "qel_global.h"
#include "base/testing/wait_until.h"

namespace {

// The plain text is a server count followed by that many addresses, separated by semicolons; the
// suffix goes on after encoding, so it stays readable in the result.
std::string init_for(const std::string& plain) { return luntro::encode_init_string(plain) + "-x"; }

// Each test starts uninitialised with the search port at 0, which has to be set before the test
// calls P2P_Init. Teardown ignores what P2P_DeInit returns, so tests that never initialised or
// already shut down can share it.
struct Exports : ::testing::Test {
    void SetUp() override { luntro::Engine_SetLanSearchPort(0); }  // no fixed port in tests
    void TearDown() override {
        P2P_DeInit();
        luntro::Engine_SetLanSearchPort(luntro::kLanSearchPort);
    }
    std::string init = init_for("1;127.0.0.1");
};

TEST_F(Exports, InitValidatesItsTextAndSettings) {
    EXPECT_EQ(P2P_APIVersionGet(), 0x110C0B01);
    EXPECT_EQ(KQKQ_Initialize(nullptr), ERROR_KQKQ_BAD_ARGUMENT);
    EXPECT_EQ(KQKQ_Initialize("ABCD"), ERROR_KQKQ_BAD_ARGUMENT);
    // Counts of 0 and 7 are both refused although the second lists seven well-formed addresses, so
    // the count itself is what fails. Overlong text has its own code, -5.
    struct Case {
        std::string text;
        int result;
    } refused[] = {{init_for("0"), -7},
                   {init_for("7;1.1.1.1;1.1.1.2;1.1.1.3;1.1.1.4;1.1.1.5;1.1.1.6;1.1.1.7"), -7},
                   {"ab-x", -7},
                   {std::string(1100, 'A') + "-x", -5}};
    for (const Case& c : refused) {
        EXPECT_EQ(P2P_Init(c.text.c_str(), 4, 8, 128, 0, nullptr), c.result) << c.text;
        // A refused init must leave nothing behind, otherwise the next case would get the
        // already-initialised error instead of its own.
        EXPECT_FALSE(luntro::Engine_Initialized());
    }
    // Settings out of range are replaced, not refused: 65 sessions become 6, 0 channels become 8
    // and 2000 packets become 128.
    ASSERT_EQ(P2P_Init(init.c_str(), 65, 0, 2000, 0, nullptr), 0);
    // The second init must not alter the running engine; its 2, 2, 2 must not show up in the
    // settings read next.
    EXPECT_EQ(P2P_Init(init.c_str(), 2, 2, 2, 0, nullptr), ERROR_KQKQ_ALREADY_INIT);
    luntro::EngineSettings s = luntro::Engine_Settings();
    EXPECT_EQ(s.maxSessions, 6);
    EXPECT_EQ(s.channels, 8);
    EXPECT_EQ(s.queuePackets, 128);
    EXPECT_EQ(s.nodeName, "p2p_node");
    // The all-sessions query writes one entry per slot, used or not, so the array needs room for
    // maxSessions entries. The last entry is checked to show that empty slots are filled in too.
    std::vector<SessionStatus> all(6);
    EXPECT_EQ(P2P_SessionStatusCheck(P2P_ALL_SESSIONS, all.data()), 6);
    EXPECT_EQ(all[5].channels, 8);
    EXPECT_EQ(P2P_DeInit(), 0);
    EXPECT_EQ(P2P_DeInit(), ERROR_KQKQ_NOT_INITIALIZED);
}

TEST_F(Exports, CallsBeforeInitAreRefused) {
    _netInf n{};
    EXPECT_EQ(P2P_NetDetect(&n, 0), ERROR_KQKQ_NOT_INITIALIZED);
    EXPECT_EQ(P2P_Connect("ABCD-000001-EFGH", 0, 0, 1), ERROR_KQKQ_NOT_INITIALIZED);
    EXPECT_EQ(P2P_Listen("ABCD-000001-EFGH", 1, 0, 0), ERROR_KQKQ_NOT_INITIALIZED);
    EXPECT_EQ(P2P_SuperNode(1, 0), ERROR_KQKQ_NOT_INITIALIZED);
    EXPECT_EQ(P2P_Close(0, 0), ERROR_KQKQ_NOT_INITIALIZED);
    char buf[4];
    int32_t size = 4;
    EXPECT_EQ(P2P_Read(0, 0, buf, &size, 0), ERROR_KQKQ_NOT_INITIALIZED);
    // A refused read still sets the size to 0, so a caller that ignores the error sees no bytes.
    EXPECT_EQ(size, 0);
    // These two have no error code for a missing init; they answer 0.
    EXPECT_EQ(KQKQ_QueryDID(), 0);
    EXPECT_EQ(KQKQ_LoginStatus_Check(), 0);
}

TEST_F(Exports, HandlesOutsideTheTableOrFreeAreRefused) {
    ASSERT_EQ(P2P_Init(init.c_str(), 4, 8, 128, 0, nullptr), 0);
    // The 7s are markers: a refused buffer check must leave both outputs as they were.
    uint32_t w = 7, r = 7;
    char buf[4];
    // With four slots, 4 is the first index past the table; 998 and 1000 sit either side of the
    // all-sessions value.
    for (int h : {0, -1, 4, 998, 999, 1000, INT32_MIN, INT32_MAX}) {
        // Set again on each pass because the refused read zeroes it.
        int32_t size = 4;
        EXPECT_EQ(P2P_Read(h, 0, buf, &size, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(size, 0);
        EXPECT_EQ(P2P_Write(h, 0, buf, 4, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(P2P_Close(h, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(P2P_ChannelBufferCheck(h, 0, &w, &r), ERROR_KQKQ_BAD_HANDLE) << h;
    }
    EXPECT_EQ(KQKQ_Check(999, nullptr), ERROR_KQKQ_BAD_HANDLE);
    // Every number that could name a free slot of the table is no session: every
    // call says so, none reports empty queues.
    for (int h = 1; h < 4096; ++h) {
        ASSERT_EQ(P2P_ChannelBufferCheck(h, 0, &w, &r), ERROR_KQKQ_BAD_HANDLE) << h;
        ASSERT_EQ(w, 7u);
        ASSERT_EQ(P2P_Close(h, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        SessionInfo info{};
        ASSERT_EQ(KQKQ_Check(h, &info), ERROR_KQKQ_BAD_HANDLE) << h;
        ChannelStatus cs{};
        ASSERT_EQ(P2P_ChannelStatusCheck(h, 0, &cs, &cs), ERROR_KQKQ_BAD_HANDLE) << h;
    }
}

// Every slot's handles over many sessions, in the library's own layout: positive,
// naming their slot, each new one unlike the last, never 999 (slot 39's
// generation 15 would be 999).
TEST(Handles, StayPositiveNameTheirSlotAndNeverMeanEverySession) {
    base::HandleTable<int> table(luntro::Engine_HandleLayout(64));
    auto session = std::make_shared<int>(0);
    std::vector<uint32_t> held;
    // Filling the table first leaves exactly one free slot after each removal below, so the next
    // add has to reuse that slot.
    for (int slot = 0; slot < 64; ++slot) held.push_back(table.add(0, session));
    for (uint32_t slot = 0; slot < 64; ++slot) {
        uint32_t last = held[slot];
        // Forty reuses carry the slot past generation 15, where slot 39 would give 15 * 64 + 39 =
        // 999.
        for (int i = 0; i < 40; ++i) {
            ASSERT_NE(table.remove(last, 0), nullptr);
            int h = int(table.add(0, session));  // the one free slot
            ASSERT_GT(h, 0) << slot;
            ASSERT_NE(h, P2P_ALL_SESSIONS);
            // The low six bits hold the slot: 999 & 63 is 39.
            ASSERT_EQ(uint32_t(h) & 63u, slot);
            ASSERT_NE(uint32_t(h), last);
            last = uint32_t(h);
        }
    }
    // A full table returns 0, which is why no valid handle may be 0.
    EXPECT_EQ(table.add(0, session), 0u) << "64 slots at most";
}

TEST_F(Exports, DeviceIdsAreCheckedBeforeASessionIsMade) {
    ASSERT_EQ(P2P_Init(init.c_str(), 4, 8, 128, 0, nullptr), 0);
    EXPECT_EQ(P2P_Listen("ABCDEFGH-1234567-ABCD", 1, 0, 0), ERROR_KQKQ_INVALID_ID);  // 21
    EXPECT_EQ(P2P_Listen(nullptr, 1, 0, 0), ERROR_KQKQ_INVALID_ID);
    EXPECT_EQ(P2P_Connect("ABCDEFGH-12345678-ABCDEFG", 0, 0, 1), ERROR_KQKQ_INVALID_ID);  // 25
    // 24 characters pass the first check but not the 20 a session allows.
    EXPECT_EQ(P2P_Connect("ABCDEFGH-12345678-ABCDEF", 0, 0, 1), ERROR_KQKQ_INVALID_ID);
    EXPECT_EQ(P2P_Connect("ABCD-123456", 0, 0, 1), ERROR_KQKQ_INVALID_ID);
    EXPECT_EQ(P2P_ConnectVgw(nullptr, 0, 0, 1), ERROR_KQKQ_INVALID_ID);
    // The id is the same as in the next call, so the refusal comes from the address: 300 does not
    // fit an octet.
    EXPECT_EQ(P2P_ConnectByIP("10.0.0.300", "ABCD-000001-EF", 1), ERROR_KQKQ_BAD_SERVER_LIST);
    EXPECT_EQ(P2P_ConnectByIP("", "ABCD-000001-EF", 1), ERROR_KQKQ_BAD_SERVER_LIST);
    EXPECT_EQ(P2P_ConnectByIP("127.0.0.1", nullptr, 1), ERROR_KQKQ_INVALID_ID);
    // The same bad server text gives a different code here than in P2P_NetDetectByServer below.
    EXPECT_EQ(P2P_ConnectByServer("ABCD-000001-EF", 0, 0, "zz", 1), ERROR_KQKQ_BAD_ARGUMENT);
    _netInf n{};
    EXPECT_EQ(P2P_NetDetectByServer(&n, 0, "zz"), ERROR_KQKQ_BAD_SERVER_LIST);
    EXPECT_EQ(P2P_NetDetect(nullptr, 0), 0);
    EXPECT_EQ(P2P_NodesLanSearch(nullptr, 100), ERROR_KQKQ_BAD_ARGUMENT);
    LanSearchNode nodes[P2P_LAN_SEARCH_MAX_NODES];
    EXPECT_EQ(P2P_NodesLanSearch(nodes, 2001), ERROR_KQKQ_BAD_ARGUMENT);
}

TEST_F(Exports, ConnectWithoutAnAnswerTimesOutAndFreesItsSlot) {
    ASSERT_EQ(P2P_Init(init.c_str(), 1, 8, 128, 0, nullptr), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(P2P_Connect("ABCD-000001-EFGH", 0, 0, 0), ERROR_KQKQ_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // With a single slot, one leaked by the failed connect would make every later connect find the
    // table full.
    EXPECT_EQ(luntro::Engine_SlotHandle(0), 0);  // the slot is free again
}

// A listen blocks in the table's only slot; another call finds the table full;
// a break or a close from another thread ends the listen.
TEST_F(Exports, FullTableBreakAndCloseOfAConnectingSession) {
    ASSERT_EQ(P2P_Init(init.c_str(), 1, 8, 128, 0, nullptr), 0);
    struct Case {
        const char* how;
    } cases[] = {{"break"}, {"break-other-id"}, {"close"}};
    // All cases share one engine and one slot, so each also relies on the previous listen having
    // released it.
    for (const Case& c : cases) {
        // Stays 1 for as long as the listen is blocked; the checks below read it as "has not
        // returned".
        std::atomic<int> result{1};
        std::thread listener([&] { result = P2P_Listen("ABCD-000001-EFGH", 5, 0, 0); });
        // The caller has no handle yet; the table's own names the session.
        int h = 0;
        base::testing::wait_until([&] { return (h = luntro::Engine_SlotHandle(0)) != 0; });
        ASSERT_GT(h, 0);
        SessionStatus st{};
        EXPECT_GT(P2P_SessionStatusCheck(h, &st), 0) << "still connecting";
        EXPECT_STREQ(st.info.did, "ABCD-000001-EFGH");
        // The id differs from the listening one, so only the lack of a free slot can refuse it.
        EXPECT_EQ(P2P_Connect("ABCD-000002-EFGH", 0, 0, 1), ERROR_KQKQ_TABLE_FULL);
        uint32_t w, r;
        // A connecting session is visible to the status check but is not yet a valid handle for
        // channel calls.
        EXPECT_EQ(P2P_ChannelBufferCheck(h, 0, &w, &r), ERROR_KQKQ_BAD_HANDLE);
        std::string how = c.how;
        if (how == "break-other-id") {
            EXPECT_EQ(KQKQ_Break("ZZZZ-000001-EFGH"), 0);
            // Nothing signals that a break was ignored, so the test allows time for a wrong one to
            // end the listen.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(result.load(), 1) << "a break for another id ended the listen";
            EXPECT_EQ(P2P_Break(1, nullptr), 1);  // clients only: the device stays
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(result.load(), 1);
            EXPECT_EQ(KQKQ_Listen_Break(), 0);
        } else if (how == "break") {
            // Ids are compared in normalised form: upper case, with the number padded to six
            // digits, so this matches ABCD-000001-EFGH.
            EXPECT_EQ(KQKQ_Break("abcd-1-efgh"), 0);
        } else {
            EXPECT_EQ(P2P_Close(h, 0), 0);
        }
        // Joining first guarantees that the result has been stored before it is read.
        listener.join();
        EXPECT_EQ(result.load(), ERROR_KQKQ_BAD_HANDLE) << how;
        EXPECT_EQ(P2P_SessionStatusCheck(h, &st), ERROR_KQKQ_BAD_HANDLE) << how;
        EXPECT_EQ(luntro::Engine_SlotHandle(0), 0) << how;
    }
}

}  // namespace
