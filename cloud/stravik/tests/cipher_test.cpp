// The body cipher against published vectors (RFC 1321 for MD5, the Twofish
// authors' 256-bit ECB table) and the library's own key, pad and secrets rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiro_cipher.h"
#include "kiro_secrets.h"
#include "test_secrets.h"

using stravik_test::TestSecrets;

namespace {

// Reads two digits at a time in either letter case. An odd last digit is dropped without a word,
// so a mistyped vector shows up as a wrong size or value, not as an error here.
std::vector<uint8_t> unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The last argument of twofish_crypt_block picks the direction, 0 to encrypt and 1 to decrypt, and
// the return value is the number of bytes processed.
std::vector<uint8_t> encrypt_block(twofish_ctx* ctx, const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(16);
    EXPECT_EQ(twofish_crypt_block(ctx, in.data(), out.data(), 0), 16);
    return out;
}

}  // namespace

TEST(Md5Hex, Rfc1321Suite) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // Room for 32 digits and the terminator. The string comparison also pins the lower-case
        // digits, which matter because the body key is made from this text.
        char out[33];
        md5_hex(c.input.data(), c.input.size(), out);
        EXPECT_STREQ(out, c.digest) << '"' << c.input << '"';
    }
}

// The first three cases form a chain: the cipher block of one is the plain block of the next, and
// the third key starts with the first cipher block. The last case has a key whose bytes differ
// throughout, so key bytes taken in the wrong order would show.
TEST(Twofish, PublishedVectors256) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "57FF739D4DC92C1BD7FC01700CC8216F", "D43BB7556EA32E46F2A282B7D45B4E0D"},
        {"57FF739D4DC92C1BD7FC01700CC8216F00000000000000000000000000000000",
         "D43BB7556EA32E46F2A282B7D45B4E0D", "90AFE91BB288544F2C32DC239B2635E6"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
         "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    for (const auto& c : cases) {
        auto key = unhex(c.key);
        twofish_ptr ctx(twofish_create(key.data(), key.size()));
        ASSERT_TRUE(ctx);
        EXPECT_EQ(encrypt_block(ctx.get(), unhex(c.plain)), unhex(c.cipher)) << c.key;
        std::vector<uint8_t> back(16);
        // Decrypts with the context that has just encrypted, so one key set-up has to serve both
        // directions.
        EXPECT_EQ(twofish_crypt_block(ctx.get(), unhex(c.cipher).data(), back.data(), 1), 16);
        EXPECT_EQ(back, unhex(c.plain));
    }
}

// Keys are compared by their effect, since the expanded key is not looked at: two keys count as
// equal when they encrypt the same block alike. A 16-byte key is used twice over, a 40-byte key
// loses its last 8 bytes, and "xyz" is repeated ten times and then cut after "xy" to reach 32.
TEST(Twofish, ShortKeysRepeatLongKeysAreCut) {
    const std::string k16 = "0123456789abcdef";
    const std::string k40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
    const std::string k3 = "xyz";
    struct Case {
        std::string given, used;
    } cases[] = {
        {k16, k16 + k16},
        {k40, k40.substr(0, 32)},
        {k3, std::string("xyzxyzxyzxyzxyzxyzxyzxyzxyzxyzxy")},
    };
    std::vector<uint8_t> block(16, 0x5a);
    for (const auto& c : cases) {
        twofish_ptr given(twofish_create(c.given.data(), c.given.size()));
        twofish_ptr used(twofish_create(c.used.data(), c.used.size()));
        ASSERT_TRUE(given && used);
        EXPECT_EQ(encrypt_block(given.get(), block), encrypt_block(used.get(), block)) << c.given;
    }
    // A different key must give a different block, or the comparisons above prove nothing.
    twofish_ptr other(twofish_create("another key", 11));
    twofish_ptr first(twofish_create(k16.data(), k16.size()));
    EXPECT_NE(encrypt_block(other.get(), block), encrypt_block(first.get(), block));
}

TEST(Twofish, EmptyKeyIsTheConfiguredDefault) {
    // The secrets are process-wide, so whatever an earlier test loaded has to go before the
    // missing default can be observed.
    kiro_secrets_clear();
    EXPECT_EQ(twofish_create("", 0), nullptr);  // no default without the secrets file
    TestSecrets secrets;
    twofish_ptr empty(twofish_create("", 0));
    twofish_ptr named(twofish_create(TestSecrets::kDefaultKey, 32));
    ASSERT_TRUE(empty && named);
    std::vector<uint8_t> block(16, 1);
    EXPECT_EQ(encrypt_block(empty.get(), block), encrypt_block(named.get(), block));
}

// The length is read and rewritten in place. At least one byte is added, so the last byte is a pad
// count in every case: 17 grows by 15 to 32, while 16, already a whole block, grows by 16 to 32.
TEST(KiroPad, PadsOneToSixteenBytesOfTheirCount) {
    struct Case {
        int length, padded, pad;
    } cases[] = {{0, 16, 16}, {1, 16, 15}, {15, 16, 1}, {16, 32, 16}, {17, 32, 15}};
    for (const auto& c : cases) {
        uint8_t buffer[64];
        // The filler lies outside the pad values 1 to 16, so a pad byte left unwritten and a byte
        // written too far both show up.
        memset(buffer, 0xee, sizeof buffer);
        int length = c.length;
        KiroPad(buffer, &length);
        EXPECT_EQ(length, c.padded);
        for (int i = c.length; i < c.padded; ++i)
            EXPECT_EQ(buffer[i], c.pad) << "length " << c.length << " byte " << i;
        EXPECT_EQ(buffer[c.padded], 0xee);  // nothing written beyond the pad
        int back = kiro_unpad(buffer, length);
        EXPECT_EQ(back, c.length);
    }
}

TEST(KiroPad, UnpadRefusesMismatchedKeys) {
    struct Case {
        int length;
        uint8_t last;
        int result;
    } cases[] = {
        {16, 17, -1},   // above 16: the key did not match
        {16, 255, -1},  //
        {16, 0, 16},    // 0 removes nothing
        {16, 16, 0},    // a whole block of pad
        {32, 5, 27},    //
        {8, 1, -1},     // shorter than a block
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data(size_t(c.length), 7);
        // The bytes before the last one stay 7, which is no valid pad for these counts. The case
        // of 32 bytes ending in 5 still gives 27, so unpadding goes by the last byte and does not
        // check the rest of the pad.
        data.back() = c.last;
        EXPECT_EQ(kiro_unpad(data.data(), c.length), c.result) << int(c.last);
    }
}

TEST(KiroCrypt, RoundTripsWholeBlocksAndCountsThem) {
    twofish_ptr ctx(twofish_create("k", 1));
    ASSERT_TRUE(ctx);
    // Buffers need room for the rounded length, not the one passed: the closing call asks for 20
    // bytes, yet 32 are read and written.
    uint8_t in[48], out[48], back[48];
    // Multiplying by 7 gives 48 different byte values even after the wrap at 256, so swapped or
    // repeated blocks cannot pass the round trip.
    for (int i = 0; i < 48; ++i) in[i] = uint8_t(i * 7);
    EXPECT_EQ(KiroEncrypt(0, ctx.get(), in, out), 0);
    EXPECT_EQ(KiroEncrypt(48, ctx.get(), in, out), 48);
    EXPECT_NE(memcmp(in, out, 48), 0);
    // Blocks are independent (code book mode): equal plain blocks, equal cipher blocks.
    uint8_t same[32] = {};
    uint8_t same_out[32];
    KiroEncrypt(32, ctx.get(), same, same_out);
    EXPECT_EQ(memcmp(same_out, same_out + 16, 16), 0);
    EXPECT_EQ(KiroDecrypt(48, ctx.get(), out, back), 48);
    EXPECT_EQ(memcmp(in, back, 48), 0);
    // A length that is not a multiple of 16 is processed in whole blocks.
    EXPECT_EQ(KiroDecrypt(20, ctx.get(), out, back), 32);
}

TEST(BodyKey, DependsOnMethodIdAndSuffix) {
    kiro_secrets_clear();
    // Without loaded secrets there is no suffix, and the result is an empty pointer instead of a
    // key made from the method and id alone.
    EXPECT_FALSE(kiro_body_key("StartVideo", 7));
    TestSecrets secrets;
    auto k7 = kiro_body_key("StartVideo", 7);
    auto k8 = kiro_body_key("StartVideo", 8);
    ASSERT_TRUE(k7 && k8);
    std::vector<uint8_t> body(16, 3);
    EXPECT_NE(encrypt_block(k7.get(), body), encrypt_block(k8.get(), body));
    // The key is md5_hex of method + id + suffix, used as a 32-byte key.
    std::string text = std::string("StartVideo7") + TestSecrets::kBodySuffix;
    char hex[33];
    md5_hex(text.data(), text.size(), hex);
    // The key is the 32 hex characters themselves, not the 16 digest bytes they stand for; the
    // terminator is left out.
    twofish_ptr expected(twofish_create(hex, 32));
    EXPECT_EQ(encrypt_block(k7.get(), body), encrypt_block(expected.get(), body));
    // The text is cut to 50 characters: with a 45-character method the id's
    // sixth digit and the suffix fall away.
    std::string method(45, 'm');
    // 45 characters leave room for five digits: 123456 and 123457 both end in 12345 and share a
    // key, while 123467 ends in 12346 and gets another one.
    auto a = kiro_body_key(method.c_str(), 123456);
    auto b = kiro_body_key(method.c_str(), 123457);
    auto c = kiro_body_key(method.c_str(), 123467);
    EXPECT_EQ(encrypt_block(a.get(), body), encrypt_block(b.get(), body));
    EXPECT_NE(encrypt_block(a.get(), body), encrypt_block(c.get(), body));
}

// Encrypting must leave the context unchanged. If working values were kept in it, threads running
// at the same time would spoil each other's blocks and differ from the result computed beforehand
// on one thread.
TEST(Twofish, OneContextServesSeveralThreads) {
    twofish_ptr ctx(twofish_create("media", 5));
    std::vector<uint8_t> block(16, 9);
    auto expected = encrypt_block(ctx.get(), block);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                uint8_t out[16];
                twofish_crypt_block(ctx.get(), block.data(), out, 0);
                // The workers just count mismatches; the one expectation runs after the joins,
                // when the count is final.
                if (memcmp(out, expected.data(), 16) != 0) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Secrets, RefusesFilesOthersMayReadAndMalformedFiles) {
    kiro_secrets_clear();
    std::string dir = stravik_test::make_temp_dir();
    // Blanks around the equals sign are present on some lines and absent on another, so the
    // accepted cases cover both spellings.
    const std::string good =
        "default_key = 0123456789abcdef0123456789abcdef\nbody_suffix=12345678\n"
        "lan_user_suffix = 0123456789\nlan_pass_suffix = abcdefgh\n";
    // Each refused case departs from the good file in one respect, either its mode or its text.
    // The value with a blank keeps its 32 characters, so its length cannot be the reason for the
    // refusal, and the short suffix has seven characters where the good one has eight.
    struct Case {
        const char* name;
        std::string text;
        unsigned mode;
        int result;
    } cases[] = {
        {"good", good, 0600, KIRO_SECRETS_OK},
        {"owner-read-only", good, 0400, KIRO_SECRETS_OK},
        {"group-readable", good, 0640, KIRO_SECRETS_PERMISSIONS},
        {"world-readable", good, 0604, KIRO_SECRETS_PERMISSIONS},
        {"missing-field", "default_key = 0123456789abcdef0123456789abcdef\n", 0600,
         KIRO_SECRETS_FORMAT},
        {"short-suffix", good + "body_suffix = 1234567\n", 0600, KIRO_SECRETS_FORMAT},
        {"unknown-name", good + "extra = x\n", 0600, KIRO_SECRETS_FORMAT},
        {"no-equals", good + "default_key\n", 0600, KIRO_SECRETS_FORMAT},
        {"blank-in-value",
         "default_key = 0123456789abcdef 123456789abcdef\nbody_suffix=12345678\n"
         "lan_user_suffix = 0123456789\nlan_pass_suffix = abcdefgh\n",
         0600, KIRO_SECRETS_FORMAT},
    };
    for (const auto& c : cases) {
        std::string path = stravik_test::write_file(dir, c.name, c.text, c.mode);
        EXPECT_EQ(kiro_secrets_load(path.c_str()), c.result) << c.name;
        EXPECT_EQ(kiro_secrets_get() != nullptr, c.result == KIRO_SECRETS_OK) << c.name;
        // Cleared after each case, or secrets loaded by one case could make the check for a null
        // result fail in a later one.
        kiro_secrets_clear();
    }
    // The link points to a file with the accepted text and mode, so its refusal can only come from
    // being a symbolic link. It gives the same code as a path that does not exist.
    std::string target = stravik_test::write_file(dir, "target", good, 0600);
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(kiro_secrets_load(link.c_str()), KIRO_SECRETS_OPEN);
    EXPECT_EQ(kiro_secrets_load((dir + "/absent").c_str()), KIRO_SECRETS_OPEN);
    EXPECT_EQ(kiro_secrets_load(dir.c_str()), KIRO_SECRETS_PERMISSIONS);  // a folder
    auto loaded = kiro_secrets_load(target.c_str());
    // Stops the test here on failure, because the next line dereferences a pointer that is null
    // when nothing was loaded.
    ASSERT_EQ(loaded, KIRO_SECRETS_OK);
    EXPECT_EQ(kiro_secrets_get()->body_suffix, "12345678");
    kiro_secrets_clear();
}
