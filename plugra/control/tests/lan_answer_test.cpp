/*
 * Checks how a raw camera datagram becomes "address|name|flag" text or is rejected, and which
 * bytes the search probe holds. answer() builds the datagrams, and one table runs them all against
 * the same sender address, without a socket.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../lan_search.h"

namespace {

// Puts the kind at offset 13, the claimed address at 60, the flag at 164 and the name at 175,
// which leaves 212 - 175 = 37 bytes for a name.
std::vector<uint8_t> answer(const char* kind, const char* claim, const char* name, uint8_t flag,
                            size_t size = 212) {
    std::vector<uint8_t> a(size, 0);
    std::memcpy(a.data() + 13, kind, std::strlen(kind));
    // Returns before the copies below, which would write past a shorter buffer. A size of 30 keeps
    // the whole kind but no flag or name.
    if (size < 212) {  // a datagram cut short after the kind
        std::vector<uint8_t> full = answer(kind, claim, name, flag);
        return std::vector<uint8_t>(full.begin(), full.begin() + ptrdiff_t(size));
    }
    std::memcpy(a.data() + 60, claim, std::strlen(claim));
    // No closing zero is added, so a name of 37 bytes fills a 212-byte answer to its end.
    std::memcpy(a.data() + 175, name, std::min<size_t>(std::strlen(name), size - 175));
    a[164] = flag;
    return a;
}

in_addr addr(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

TEST(LanAnswer, TextFromAnAnswer) {
    const in_addr from = addr("10.77.0.9");
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::optional<std::string> want;  // none: no camera answer
    } cases[] = {
        {"camera", answer("IPCAMERA", "10.77.0.9", "cam-1", 3), "10.77.0.9|cam-1|3"},
        // The address is the datagram's sender, whatever the answer claims.
        {"claims another address", answer("IPCAMERA", "192.168.1.1", "x", 0), "10.77.0.9|x|0"},
        {"kind with a space", answer("IPCAMERA ", "", "x", 0), std::nullopt},
        {"other kind", answer("NVR", "", "x", 0), std::nullopt},
        {"empty datagram", {}, std::nullopt},
        {"short datagram", answer("IPCAMERA", "", "", 0, 30), "10.77.0.9||0"},
        // A name without a zero ends with the 212 bytes read, however long the datagram.
        {"unterminated name", answer("IPCAMERA", "", std::string(37, 'N').c_str(), 1, 212),
         ("10.77.0.9|" + std::string(37, 'N') + "|1")},
        {"oversized", answer("IPCAMERA", "", std::string(600, 'Z').c_str(), 2, 1400),
         ("10.77.0.9|" + std::string(37, 'Z') + "|2")},
        // Control bytes, the separator and broken UTF-8 become '?'; UTF-8 names stay.
        {"unprintable", answer("IPCAMERA", "", "a\nb|c\xff", 0), "10.77.0.9|a?b?c?|0"},
        {"utf-8 name", answer("IPCAMERA", "", "门口", 0), "10.77.0.9|门口|0"},
    };
    for (const Case& c : cases) {
        auto got = plugra::lan_answer_text(c.data.data(), c.data.size(), from);
        if (!c.want) {
            EXPECT_FALSE(got.has_value()) << c.what;
        } else {
            ASSERT_TRUE(got.has_value()) << c.what;
            EXPECT_EQ(*got, c.want) << c.what;
        }
    }
}

TEST(LanAnswer, Probe) {
    auto p = plugra::lan_probe();
    ASSERT_EQ(p.size(), 256u);
    // Eleven characters and a zero make the 12 bytes compared; the remaining 244 must be zero.
    EXPECT_EQ(std::memcmp(p.data(), "search.....\0", 12), 0);
    for (size_t i = 12; i < p.size(); ++i) ASSERT_EQ(p[i], 0) << i;
}

}  // namespace
