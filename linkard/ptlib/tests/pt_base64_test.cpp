/*
 * Checks the Base64 encoder and decoder against fixed pairs of bytes and text, then the inputs the
 * decoder must refuse and the free call that takes a size. Both directions hand back a buffer and
 * return its allocated size, which is not the length of the result. The free call needs that size.
 */
#include "pt_base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, Encodes) {
    struct Case {
        std::string in;
        const char* out;
        int32_t alloc;
    } cases[] = {
        {"abc", "YWJj", 8}, {std::string(1, '\0'), "AA==", 5},
        {"ab", "YWI=", 6},  {"abcd", "YWJjZA==", 9},
        {"", "", 4},        {"\xff\xfe\xfd", "//79", 8},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        int32_t len = -1;
        int32_t size =
            pt_base64_encode(c.in.data(), static_cast<int32_t>(c.in.size()), &text, &len);
        // The expected sizes are 4n/3 rounded down, plus 4: for 4 bytes 5 + 4 = 9, exactly 8
        // characters and the terminator.
        EXPECT_EQ(size, c.alloc) << c.out;
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.out);
        EXPECT_EQ(len, static_cast<int32_t>(std::string(c.out).size()));
        pt_free_if_nonempty(text, size);
    }
}

TEST(Base64, DecodesAndTerminates) {
    struct Case {
        const char* in;
        std::string out;
        int32_t alloc;
    } cases[] = {
        {"YWJj", "abc", 7},      {"AA==", std::string(1, '\0'), 5}, {"YWI=", "ab", 6},
        {"YWJjZA==", "abcd", 8}, {"//79", "\xff\xfe\xfd", 7},
    };
    for (const Case& c : cases) {
        uint8_t* buf = nullptr;
        int32_t n = -1;
        int32_t size = pt_base64_decode(c.in, static_cast<int32_t>(strlen(c.in)), &buf, &n);
        EXPECT_EQ(size, c.alloc) << c.in;
        ASSERT_NE(buf, nullptr);
        ASSERT_EQ(n, static_cast<int32_t>(c.out.size()));
        // Built from the length because the decoded bytes may hold a zero, as for AA==.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.out);
        EXPECT_EQ(buf[n], 0);
        pt_free_if_nonempty(buf, size);
    }
}

TEST(Base64, RejectsWhatIsNotBase64) {
    // The last input is 8 bytes long, so its non-ASCII bytes must cause the refusal, not its
    // length.
    for (const char* in : {"", "YWJjZA", "YWJ", "YW J", "YW\nJ", "Y!Jj", "YQ==YQ==", "Y=Jj",
                           "====", "A===", "YW=j", "YWJj\xC3\xA9=="}) {
        // Preset so that a refusal shows: the pointer is cleared, the length stays untouched.
        uint8_t* buf = reinterpret_cast<uint8_t*>(1);
        int32_t n = -7;
        EXPECT_EQ(pt_base64_decode(in, static_cast<int32_t>(strlen(in)), &buf, &n), -1) << in;
        EXPECT_EQ(buf, nullptr) << in;
        EXPECT_EQ(n, -7) << in;
    }
}

TEST(Base64, FreeIgnoresEmptyBuffers) {
    pt_free_if_nonempty(nullptr, 10);
    char* text = nullptr;
    int32_t len = 0;
    int32_t size = pt_base64_encode("x", 1, &text, &len);
    pt_free_if_nonempty(text, 0);  // size 0: not freed
    // Releases the block that the call with size 0 had to leave alone.
    pt_free_if_nonempty(text, size);
}

}  // namespace
