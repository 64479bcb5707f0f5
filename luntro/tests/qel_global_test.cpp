// Device ids, init strings, addresses, random texts and the RTT estimator.
#include "qel_global.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using namespace luntro;

// Letters come out in upper case and the number is padded to six digits, while longer numbers of
// up to eight digits keep their length. Underscores inside the number drop out, so 12_34_5 becomes
// 012345.
TEST(LuntroDid, NormalisesTheForms) {
    struct Case {
        const char* in;
        const char* out;  // "" : refused
    } cases[] = {
        {"abcd-12345-efgh", "ABCD-012345-EFGH"},
        {"ABCD-123456-EFG", "ABCD-123456-EFG"},
        {"abcd_12_34_5-x", "ABCD-012345-X"},
        {"ABCDEFGH-12345678-ABCDEF", "ABCDEFGH-12345678-ABCDEF"},
        {"ABCDEFGHI-1-A", ""},    // nine prefix letters
        {"ABC-123456789-A", ""},  // nine digits
        {"ABC-123", ""},          // no check letters
        {"-123-A", ""},           // no prefix
        {"ABC--A", ""},           // no number
        {"", ""},
        {"ABCD-123456-EFGHIJK", "ABCD-123456-EFGHIJ"},  // a seventh letter ends them
        {"ABCD-123456-EFGH#zz", "ABCD-123456-EFGH"},    // what follows is ignored
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", ""},      // longer than 32
    };
    for (const Case& c : cases) EXPECT_EQ(QEL_NormalizeDid(c.in), c.out) << c.in;
    // Null gives the same empty text as a refused id, so callers need only one check.
    EXPECT_EQ(QEL_NormalizeDid(nullptr), "");
}

TEST(LuntroDid, RecordRoundTripsAndStaysInsideItsFields) {
    DidRecord r;
    ASSERT_TRUE(QEL_ParseDid("ABCD-000042-EFGH", r));
    EXPECT_EQ(std::string(r.prefix, 4), "ABCD");
    // The number is stored big-endian, so a value as small as 42 shows up in the last of its four
    // bytes.
    EXPECT_EQ(r.number[3], 42);
    EXPECT_EQ(QEL_FormatDid(r), "ABCD-000042-EFGH");
    // Full fields without terminators are read within their 8 bytes.
    memcpy(r.prefix, "ABCDEFGH", 8);
    // Only the two text fields are overwritten; the parsed number stays, which is why 000042 still
    // stands in the middle.
    memcpy(r.check, "XYZXYZXY", 8);
    EXPECT_EQ(QEL_FormatDid(r), "ABCDEFGH-000042-XYZXYZXY");
    // Parsing is stricter than normalising about what follows the check letters: a fourth part is
    // refused, not ignored.
    for (const char* bad : {"ABCD-12-", "-12-AB", "ABCD-1x2-EF", "ABCDEFGHI-1-A", "A-1-B-C"})
        EXPECT_FALSE(QEL_ParseDid(bad, r)) << bad;
}

TEST(LuntroInitString, DecodesPairsAndRefusesOthers) {
    bool ok = false;
    // Encoder and decoder are checked against each other here; the fixed letter pairs below pin
    // down the actual alphabet.
    EXPECT_EQ(decode_init_string(encode_init_string("2;1.2.3.4;5.6.7.8").c_str(), &ok),
              "2;1.2.3.4;5.6.7.8");
    EXPECT_TRUE(ok);
    // Pair "AA" is position 0: a space; an odd last letter is ignored.
    EXPECT_EQ(decode_init_string("AAB", &ok), " ");
    EXPECT_TRUE(ok);
    // Positions beyond 93 wrap: "DQ" is 3 * 26 + 16 = 94, a space again.
    EXPECT_EQ(decode_init_string("DQ", &ok), " ");
    // ok is still true from the call before, so finding it false proves that this call wrote it.
    decode_init_string("Aa", &ok);
    EXPECT_FALSE(ok);
}

TEST(LuntroInitString, ParsesTheServerList) {
    // The result is the number of servers, or -7 for a bad list. Empty fields between semicolons
    // are skipped, and the count may be 1 to 6.
    struct Case {
        std::string plain;
        int result;
    } cases[] = {
        {"1;10.0.0.1", 1},
        {"2;;10.0.0.1;;10.0.0.2", 2},
        {"6;1.1.1.1;1.1.1.2;1.1.1.3;1.1.1.4;1.1.1.5;1.1.1.6", 6},
        {"7;1.1.1.1;1.1.1.2;1.1.1.3;1.1.1.4;1.1.1.5;1.1.1.6;1.1.1.7", -7},
        {"0", -7},
        {"2;10.0.0.1", -7},        // fewer addresses than the count
        {"1;10.0.0.256", -7},      // not an address
        {"1;server.example", -7},  // never a host name
        {"x;10.0.0.1", -7},
        {"-1;10.0.0.1", -7},
    };
    for (const Case& c : cases) {
        // A fresh zeroed array for each case keeps an earlier case's addresses from satisfying the
        // checks below.
        sockaddr_in servers[kMaxServers] = {};
        // The encoded text sits between dashes: the leading one must be passed over, and the next
        // one ends the text, so "rest" plays no part.
        std::string init = "-" + encode_init_string(c.plain) + "--rest";
        EXPECT_EQ(QEL_ParseInitString(init.c_str(), servers), c.result) << c.plain;
        if (c.result > 0) {
            // The list names no ports, so the parser itself fills in kServerPort, in network byte
            // order.
            EXPECT_EQ(ntohs(servers[0].sin_port), kServerPort);
            EXPECT_EQ(servers[0].sin_family, AF_INET);
        }
    }
    sockaddr_in servers[kMaxServers];
    // -5 means there was no usable text at all, as opposed to the -7 for a text whose list is
    // wrong.
    EXPECT_EQ(QEL_ParseInitString(nullptr, servers), -5);
    EXPECT_EQ(QEL_ParseInitString("---", servers), -5);
    // 1024 letters form whole, valid pairs, so it is the length that gets this text refused.
    std::string longText(1024, 'A');
    EXPECT_EQ(QEL_ParseInitString(longText.c_str(), servers), -5);
}

TEST(LuntroAddress, ChecksDottedTextsAndPrivateRanges) {
    // Zero means legal here, so the result must not be read as a boolean.
    EXPECT_EQ(QEL_ChkIPLegal("192.168.1.20"), 0);
    EXPECT_EQ(QEL_ChkIPLegal("192.168.1.256"), -1);
    EXPECT_EQ(QEL_ChkIPLegal("192,168,1,20"), -1);
    EXPECT_EQ(QEL_ChkIPLegal("1.2.3"), -1);
    EXPECT_EQ(QEL_ChkIPLegal(nullptr), -1);
    struct Case {
        const char* ip;
        bool priv;
    } cases[] = {{"10.1.2.3", true},      {"172.16.0.1", true},  {"172.31.255.255", true},
                 {"172.32.0.1", false},   {"192.168.9.9", true}, {"169.254.1.1", true},
                 {"203.0.113.10", false}, {"11.0.0.1", false}};
    for (const Case& c : cases) {
        in_addr a{};
        // inet_pton writes network byte order, and that is the form QEL_IsPrivateIP is given.
        inet_pton(AF_INET, c.ip, &a);
        EXPECT_EQ(QEL_IsPrivateIP(a.s_addr), c.priv) << c.ip;
    }
}

TEST(LuntroRandom, TextsDifferWithinOneSecondAndAcrossThreads) {
    std::set<std::string> seen;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                std::string s = QEL_RandString(8);
                // The lock is taken after the text is made, so the generator calls can overlap
                // between threads and only the set is serialised.
                std::lock_guard<std::mutex> lock(m);
                seen.insert(s);
            }
        });
    // Once all threads are joined, the set can be read without the lock.
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.size(), 1000u);  // 62^8 texts: a repeat means a reseeded generator
    // The cast matters because isalnum is undefined for negative char values.
    for (char c : *seen.begin()) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
}

TEST(LuntroRtt, EstimatorFollowsItsRules) {
    RttEstimator a;
    // The expected values fit the sample plus the larger of 200 and twice the sample: 30 + 200 =
    // 230, and 150 + 300 = 450 below.
    EXPECT_EQ(QEL_RttUpdate(a, 30), 230);
    RttEstimator b;
    EXPECT_EQ(QEL_RttUpdate(b, 150), 450);
    RttEstimator c;
    EXPECT_EQ(QEL_RttUpdate(c, 0), 201);  // a sample of 0 counts as 1
    // A later, larger sample moves srtt by 1/8 of the difference.
    EXPECT_EQ(QEL_RttUpdate(a, 110), (240 + 80) / 8 + 200);
    QEL_RttCycleEnd(a);
    // Ending a cycle leaves the deviation maximum at its floor of 200, not at zero.
    EXPECT_EQ(a.mdevMax, 200);
}

TEST(LuntroSocket, BindsAPortOfTheSystemsChoice) {
    uint16_t port = 0;
    // Port 0 asks the system to choose, and the chosen port is written back through the pointer.
    int fd = QEL_UdpSocket(&port, true);
    ASSERT_GE(fd, 0);
    EXPECT_GT(port, 0);
    QEL_CloseSocket(fd);
    // Closing also resets the caller's variable, so the old descriptor number cannot be used again
    // by mistake.
    EXPECT_EQ(fd, -1);
}

}  // namespace
