/*
 * Checks Base64 both ways, in the form that returns its result and in the form that fills the
 * caller's buffer. Fixed pairs pin the exact text, and a round trip covers the byte values and
 * tail lengths. The remaining cases hold the decoder to refusing a short field or malformed text
 * without touching the field's first byte.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, EncodesAndDecodesBack) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"abc", "YWJj"},
        {std::string(1, '\0'), "AA=="},
        {"ab", "YWI="},
        {"abcd", "YWJjZA=="},
        {"\xff\xfe\xfd", "//79"},
        {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
        // RFC 4648's vectors
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::base64_encode(c.bytes.data(), c.bytes.size()), c.text);
        char out[64];
        // The filler makes the string comparison pass only if the encoder writes its own
        // terminating zero.
        memset(out, '#', sizeof out);
        base::base64_encode(c.bytes.data(), c.bytes.size(), out);
        EXPECT_STREQ(out, c.text);
        // The size leaves out that zero: 4 bytes give 8, so a buffer for them needs 9.
        EXPECT_EQ(base::base64_encoded_size(c.bytes.size()), strlen(c.text));
        if (c.bytes.empty()) continue;  // an empty text is no Base64
        auto back = base::base64_decode(c.text);
        ASSERT_TRUE(back);
        EXPECT_EQ(text_of(*back), c.bytes);
    }
}

TEST(Base64, EveryByteValueAndTailLengthRoundTrips) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    // Modulo 3 these leave 1, 2, 0 and 1 bytes over, so each padding length occurs; only 256 takes
    // in the byte 0xFF.
    for (size_t n : {253u, 254u, 255u, 256u}) {
        std::string text = base::base64_encode(all.data(), n);
        auto back = base::base64_decode(text);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, std::vector<uint8_t>(all.begin(), all.begin() + n));
    }
}

TEST(Base64, DecodesIntoAFieldOnlyWhenTheBytesFit) {
    uint8_t field[4];
    memset(field, 0xEE, sizeof field);
    EXPECT_EQ(base::base64_decode("YWJjZA==", field, 3), -1);  // 4 bytes into 3
    EXPECT_EQ(field[0], 0xEE);
    // The fit goes by the decoded length: 8 characters less two of padding make 4 bytes, not 6.
    EXPECT_EQ(base::base64_decode("YWJjZA==", field, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 4), "abcd");
    memset(field, 0xEE, sizeof field);
    EXPECT_EQ(base::base64_decode("YWI=", field, 4), 2);
    EXPECT_EQ(field[2], 0xEE);  // nothing past the bytes
}

TEST(Base64, RefusesWhatIsNotBase64) {
    // The last text is 8 bytes long, so its length alone cannot get it refused.
    for (const char* in : {"", "YWJjZA", "YWJ", "YWI", "YW J", "YW\nJ", "Y!Jj", "YQ==YQ==", "Y=Jj",
                           "====", "A===", "YW=j", "YWJj\xC3\xA9=="}) {
        EXPECT_FALSE(base::base64_decode(in)) << in;
        uint8_t field[16];
        memset(field, 0xEE, sizeof field);
        EXPECT_EQ(base::base64_decode(in, field, sizeof field), -1) << in;
        EXPECT_EQ(field[0], 0xEE) << in;
    }
}

}  // namespace
