// Replies of the LAN search are hostile input: names and addresses are
// bounded and cleaned; batch addresses skip .0 and .255 and end in time.
#include <gtest/gtest.h>

#include <cstring>

#include "batch_address.h"
#include "found_texts.h"

using namespace devdlg;

namespace {

// Feeds raw reply fields and start addresses through tables of cases and compares the exact
// results. The field tests copy bytes into zeroed buffers of fixed size, so a value that fills its
// buffer has no terminator and only the size passed along bounds the read. Text is repaired where
// possible, whereas an address or MAC that is not entirely valid becomes an empty string.
TEST(FoundTexts, NamesAreBoundedAndSanitised) {
    struct {
        const char* what;
        std::string field;  // the bytes of a 32-byte field
        std::string want;
    } cases[] = {
        {"plain", "Camera 1", "Camera 1"},
        {"unterminated field", std::string(32, 'x'), std::string(32, 'x')},
        {"path", "../../etc/passwd", "_._.._etc_passwd"},
        {"backslash", "a\\b", "a_b"},
        {"hidden", ".profile", "_profile"},
        {"controls", "a\nb\tc\x7f", "abc"},
        {"bad utf-8", "a\xff\xc0z", "a??z"},
        {"chinese", "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba", "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba"},
        {"blanks", "   ", ""},
        {"trimmed", "  cam  ", "cam"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        char field[32] = {};
        std::memcpy(field, c.field.data(), std::min(c.field.size(), sizeof field));
        // In the path case the leading dot and each slash become underscores while the other dots
        // stay, giving _._.._etc_passwd. Each invalid UTF-8 byte turns into one question mark.
        EXPECT_EQ(FoundText(field, sizeof field), c.want);
    }
    // A cut never splits a character.
    std::string han;
    // Thirty characters of three bytes each: a limit of 10 has room for three whole ones, 9 bytes,
    // as a fourth would need 12.
    for (int i = 0; i < 30; ++i) han += "\xe6\x91\x84";
    EXPECT_EQ(FoundText(han.data(), han.size(), 10).size(), 9u);
}

TEST(FoundTexts, AddressesAndMacsMustBeWhole) {
    struct {
        std::string field;
        std::string want;
    } addresses[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"192.168.1.256", ""},
        {"192.168.1", ""},
        {"1.2.3.4 ", ""},
        {"0.0.0.0", ""},
        {"255.255.255.255", ""},
        {"host.example", ""},
        {"10.0.0.1\0junk", "10.0.0.1"},
        {std::string(16, '1'), ""},
    };
    for (auto& c : addresses) {
        SCOPED_TRACE(c.field);
        char field[16] = {};
        std::memcpy(field, c.field.data(), std::min(c.field.size(), sizeof field));
        EXPECT_EQ(FoundAddress(field, sizeof field), c.want);
    }
    char mac[20] = "00:11:22:aa:BB:cc";
    EXPECT_EQ(FoundMac(mac, sizeof mac), "00:11:22:aa:BB:cc");
    char bad[20] = "00:11:22:aa:BB:cz";
    EXPECT_EQ(FoundMac(bad, sizeof bad), "");

    FoundRaw raw;
    std::memcpy(raw.Address, "10.1.2.3", 8);
    EXPECT_EQ(MakeFoundDevice(raw).name, "10.1.2.3");  // no name: the address
}

TEST(BatchAddresses, SkipNetworkAndBroadcastAndStopAtTheEnd) {
    struct {
        const char* start;
        size_t count;
        std::vector<std::string> want;
        size_t unassigned;
    } cases[] = {
        {"10.0.0.254", 3, {"10.0.0.254", "10.0.1.1", "10.0.1.2"}, 0},
        {"10.0.0.255", 1, {"10.0.1.1"}, 0},
        {"10.0.0.0", 2, {"10.0.0.1", "10.0.0.2"}, 0},
        {"223.255.255.253", 3, {"223.255.255.253", "223.255.255.254", ""}, 1},
        {"224.0.0.1", 2, {"", ""}, 2},
        {"10.0.0", 1, {""}, 1},
        {"255.255.255.254", 2, {"", ""}, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.start);
        BatchAssignment a = AssignAddresses(c.start, c.count);
        EXPECT_EQ(a.addresses, c.want);
        EXPECT_EQ(a.unassigned, c.unassigned);
    }
}

}  // namespace
