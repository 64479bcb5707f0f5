/*
 * Checks SHA-1 against known digests and the WS-Security password digest built on it. Data goes in
 * through any number of input calls, result finishes the hash and tells whether it is valid, and
 * the five digest words are then read. After that the object takes no more data until reset.
 */
#include "onvif/sha1_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/base64.h"
#include "onvif/nvc_wsse.h"

namespace {
// Prints the five words as eight hex digits each, leading zeros kept, so the text compares
// directly with the tables. Call it only after result has succeeded.
std::string hex_of(Sha1Digest& sha) {
    char buf[64];
    snprintf(buf, sizeof buf, "%08X %08X %08X %08X %08X", sha.digest[0], sha.digest[1],
             sha.digest[2], sha.digest[3], sha.digest[4]);
    return buf;
}
}  // namespace

// Padding adds one byte and an eight-byte length: 55 + 1 + 8 = 64 fills exactly one block, while
// 56 bytes need a second.
TEST(Sha1Digest, FipsExamples) {
    struct Case {
        std::string message;
        int repeat;
        const char* hash;
    } cases[] = {
        {"abc", 1, "A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983E44 1C3BD26E BAAE4AA1 F95129E5 E54670F1"},
        {"a", 1000000, "34AA973C D4C4DAA4 F61EEB2B DBAD2731 6534016F"},
        {"", 1, "DA39A3EE 5E6B4B0D 3255BFEF 95601890 AFD80709"},
        // 55 and 56 bytes: the length no longer fits the first padded block.
        {std::string(55, 'x'), 1, "CEF734BA 81A02447 9E09EB5A 75B6DDAE 62E6ABF1"},
        {std::string(56, 'x'), 1, "90130536 7C259952 F4E7AF83 23F480D5 9F81335B"},
    };
    for (const Case& c : cases) {
        Sha1Digest sha;
        // The million-letter case feeds one byte per call, so partly filled blocks must carry over
        // between calls.
        for (int i = 0; i < c.repeat; ++i) sha.input(c.message.data(), c.message.size());
        ASSERT_TRUE(sha.result());
        EXPECT_EQ(hex_of(sha), c.hash) << c.message.substr(0, 20) << " x" << c.repeat;
    }
}

TEST(Sha1Digest, InputAfterResultCorrupts) {
    Sha1Digest sha;
    sha.input("abc", 3);
    sha.input("", 0);  // no effect
    ASSERT_TRUE(sha.result());
    EXPECT_EQ(hex_of(sha), "A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D");
    // Data after the final padding cannot be hashed correctly, so result must now report failure;
    // only reset makes the object usable again.
    sha.input("d", 1);
    EXPECT_FALSE(sha.result());
    sha.reset();
    sha.input("abc", 3);
    EXPECT_TRUE(sha.result());
}

TEST(WsseDigest, PublishedVectorAndRawNonce) {
    // Nonce LKqI6G/AikKCQrN0zqZFlg==, the example of the ONVIF programmer's guide.
    const uint8_t nonce[] = {0x2c, 0xaa, 0x88, 0xe8, 0x6f, 0xc0, 0x8a, 0x42,
                             0x82, 0x42, 0xb3, 0x74, 0xce, 0xa6, 0x45, 0x96};
    char nonce_text[29];
    base::base64_encode(nonce, sizeof nonce, nonce_text);
    EXPECT_STREQ(nonce_text, "LKqI6G/AikKCQrN0zqZFlg==");
    // A SHA-1 digest of 20 bytes becomes 28 Base64 characters, plus the terminator.
    char digest[29];
    ASSERT_TRUE(
        nvc_wsse_digest(nonce, sizeof nonce, "2010-09-16T07:50:45Z", "userpassword", digest));
    EXPECT_STREQ(digest, "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
    // Hashing the Base64 text instead of the raw bytes must give another value.
    char wrong[29];
    // Same time and password, but the nonce is now the 24 characters of its text rather than its
    // 16 bytes.
    nvc_wsse_digest(reinterpret_cast<const uint8_t*>(nonce_text), strlen(nonce_text),
                    "2010-09-16T07:50:45Z", "userpassword", wrong);
    EXPECT_STRNE(wrong, digest);
}
