// The Glink messages: headers refused by magic, type and the size each type allows; bodies
// that keep their texts inside their fields; proofs that bind every setting they cover.
#include "glnk_msg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_reader.h"

namespace glnk {
namespace {

// Builds the raw header bytes by hand, without encode, so that a case can hold values no proper
// sender would write. All fields are little-endian: magic at 0, type at 4, the reserved word at 6,
// sequence at 8 and body length at 12. The sequence is fixed at 7, which the accepted cases check
// for later.
std::vector<uint8_t> header(uint32_t magic, uint16_t type, uint16_t zero, uint32_t length) {
    std::vector<uint8_t> h(kHeaderSize);
    base::put_le32(h.data(), magic);
    base::put_le16(h.data() + 4, type);
    base::put_le16(h.data() + 6, zero);
    base::put_le32(h.data() + 8, 7);
    base::put_le32(h.data() + 12, length);
    return h;
}

// Many rows sit right at a limit, so a bound moved by one byte shows up: info is refused at 71 and
// taken at 72, video is refused at 11 and taken at 12, and again taken at 12 + kMaxVideo but
// refused one byte later. kTypeEnd itself is refused, so it is an exclusive end. No body follows
// any header; the announced length alone decides.
TEST(GlnkMsg, HeadersAreCheckedByTypeAndLength) {
    struct Case {
        const char* what;
        uint32_t magic;
        uint16_t type, zero;
        uint32_t length;
        int expect;
    } cases[] = {
        {"auth", kMagic, kAuth, 0, 4, kHeaderOk},
        {"other magic", kMagic ^ 1, kAuth, 0, 4, kBadMagic},
        {"type 0", kMagic, 0, 0, 0, kUnknownType},
        {"type past the end", kMagic, kTypeEnd, 0, 0, kUnknownType},
        {"reserved word set", kMagic, kAuth, 1, 4, kBadType},
        {"auth too long", kMagic, kAuth, 0, 5, kBadLength},
        {"info short", kMagic, kInfo, 0, 71, kBadLength},
        {"info", kMagic, kInfo, 0, 72, kHeaderOk},
        {"login", kMagic, kLogin, 0, 116, kHeaderOk},
        {"search item short", kMagic, kSearchItem, 0, 64, kBadLength},
        {"format", kMagic, kFormat, 0, 40, kHeaderOk},
        {"video without its head", kMagic, kVideo, 0, 11, kBadLength},
        {"empty video frame", kMagic, kVideo, 0, 12, kHeaderOk},
        {"largest video frame", kMagic, kVideo, 0, uint32_t(12 + kMaxVideo), kHeaderOk},
        {"video past the bound", kMagic, kVideo, 0, uint32_t(13 + kMaxVideo), kBadLength},
        {"audio past the bound", kMagic, kAudio, 0, uint32_t(5 + kMaxAudio), kBadLength},
        {"huge length", kMagic, kAudio, 0, 0xFFFFFFFFu, kBadLength},
    };
    for (const auto& c : cases) {
        Header h;
        // The vector from header() is a temporary that lives until the full expression ends, so
        // its data() pointer is valid during the call but must not be kept after it.
        EXPECT_EQ(parse_header(header(c.magic, c.type, c.zero, c.length).data(), &h), c.expect)
            << c.what;
        // The parsed fields are compared only for accepted headers; what a refused header leaves
        // in h is not part of the contract tested here.
        if (c.expect == kHeaderOk) {
            EXPECT_EQ(h.type, c.type) << c.what;
            EXPECT_EQ(h.seq, 7u) << c.what;
            EXPECT_EQ(h.length, c.length) << c.what;
        }
    }
}

TEST(GlnkMsg, EncodedMessagesParseBack) {
    int32_t v[2] = {15, 4};
    auto body = put_words(v, 2);
    auto m = encode(kPtz, 3, body.data(), body.size());
    // Two 32-bit words make a body of 8 bytes behind the fixed header.
    ASSERT_EQ(m.size(), kHeaderSize + 8);
    Header h;
    ASSERT_EQ(parse_header(m.data(), &h), kHeaderOk);
    EXPECT_EQ(h.type, kPtz);
    EXPECT_EQ(h.seq, 3u);
    int32_t back[2];
    ASSERT_TRUE(get_words(std::vector<uint8_t>(m.begin() + kHeaderSize, m.end()), back, 2));
    EXPECT_EQ(back[0], 15);
    EXPECT_EQ(back[1], 4);
    // The size must match exactly: the 8-byte body holds enough for one word, yet asking for one
    // is refused.
    EXPECT_FALSE(get_words(body, back, 1)) << "a body of another size";
}

TEST(GlnkMsg, LoginTextsStayInsideTheirFields) {
    Login l;
    // The user field is 32 bytes including its end mark, so 31 characters is the longest name that
    // fits, and 32 further down is the first that does not.
    l.user = std::string(31, 'u');
    l.vendor = "abcd";
    l.camera = 1;
    l.stream = 1;
    l.kind = 2;
    l.user_proof[0] = 9;
    std::vector<uint8_t> b;
    ASSERT_TRUE(put_login(l, &b));
    Login back;
    ASSERT_TRUE(get_login(b, &back));
    EXPECT_EQ(back.user, l.user);
    EXPECT_EQ(back.vendor, "abcd");
    EXPECT_EQ(back.kind, 2u);
    EXPECT_EQ(back.user_proof[0], 9);

    l.user = std::string(32, 'u');
    EXPECT_FALSE(put_login(l, &b)) << "a user name that fills its field";
    // The explicit length 3 keeps the zero byte in the string; built from the literal alone it
    // would stop after "a" and be a valid name.
    l.user = std::string("a\0b", 3);
    EXPECT_FALSE(put_login(l, &b)) << "an end mark inside a text";

    // A user field without its end mark is refused when read.
    l.user = "u";
    ASSERT_TRUE(put_login(l, &b));
    // The user field is the first 32 bytes of the body, so this overwrites its end mark and
    // nothing behind it.
    memset(b.data(), 'x', 32);
    EXPECT_FALSE(get_login(b, &back));
    b.pop_back();
    EXPECT_FALSE(get_login(b, &back));
}

TEST(GlnkMsg, DeviceInfoTextsAreEndedWhateverTheDeviceSent) {
    // With every byte set to 'A', neither text arrives with an end mark. The lengths of 15
    // expected below therefore show that get_info places the end itself instead of refusing the
    // body, unlike get_login.
    std::vector<uint8_t> b(72, 'A');
    // The date follows the texts: a little-endian year at 64, then one byte each for month at 66
    // and day at 67.
    base::put_le16(b.data() + 64, 2017);
    b[66] = 3;
    b[67] = 5;
    GlnkDeviceInfo i;
    ASSERT_TRUE(get_info(b, &i));
    EXPECT_EQ(strlen(i.comid), 15u);
    EXPECT_EQ(strlen(i.softwareVersion), 15u);
    EXPECT_EQ(i.year, 2017);
    EXPECT_EQ(i.month, 3);
    EXPECT_EQ(i.day, 5);
    // One byte more than 72 is refused too, so the size is exact and not a minimum.
    b.push_back(0);
    EXPECT_FALSE(get_info(b, &i));
}

TEST(GlnkMsg, SearchSpansRoundTrip) {
    Search s;
    s.camera = 2;
    s.kind = 0;
    s.max_items = 255;
    // The span lies on a leap day, and its end uses the highest minute and second, so a value cut
    // or shifted in packing would be noticed.
    s.begin = {2024, 2, 29, 10, 0, 0};
    s.end = {2024, 2, 29, 11, 59, 59};
    Search back;
    ASSERT_TRUE(get_search(put_search(s), &back));
    EXPECT_EQ(back.max_items, 255u);
    EXPECT_EQ(back.begin.year, 2024);
    EXPECT_EQ(back.begin.day, 29);
    EXPECT_EQ(back.end.minute, 59);
    EXPECT_EQ(back.end.second, 59);
}

// Proof a is the baseline, and each row of the table departs from it in one respect, so a setting
// left out of the proof would make its row compare equal. The last row moves one character across
// the border: "abcd" + "12345678" and "abcd1" + "2345678" join to the same text, so the proof has
// to mark where the vendor ends.
TEST(GlnkMsg, ProofsBindEverySetting) {
    uint8_t nonce[kNonceSize] = {1, 2, 3};
    uint8_t other_nonce[kNonceSize] = {1, 2, 4};
    uint8_t a[kMacSize], b[kMacSize];
    ASSERT_TRUE(service_proof("0123456789", nonce, "abcd", "12345678", a));
    struct Case {
        const char* what;
        const char* key;
        const uint8_t* nonce;
        const char* vendor;
        const char* code;
    } differ[] = {
        {"key", "0123456780", nonce, "abcd", "12345678"},
        {"nonce", "0123456789", other_nonce, "abcd", "12345678"},
        {"vendor", "0123456789", nonce, "abce", "12345678"},
        {"code", "0123456789", nonce, "abcd", "12345679"},
        {"split between vendor and code", "0123456789", nonce, "abcd1", "2345678"},
    };
    for (const auto& c : differ) {
        ASSERT_TRUE(service_proof(c.key, c.nonce, c.vendor, c.code, b));
        EXPECT_FALSE(same_proof(a, b)) << c.what;
    }
    // Same inputs must give the same proof again; without this check, the differences above could
    // come from a proof that never repeats.
    ASSERT_TRUE(service_proof("0123456789", nonce, "abcd", "12345678", b));
    EXPECT_TRUE(same_proof(a, b));

    // From here a holds the user proof for "pw", no longer the service proof.
    ASSERT_TRUE(user_proof("pw", nonce, "admin", a));
    ASSERT_TRUE(user_proof("pw2", nonce, "admin", b));
    EXPECT_FALSE(same_proof(a, b));
    ASSERT_TRUE(user_proof("", nonce, "admin", b)) << "an empty password still gives a proof";
    EXPECT_FALSE(same_proof(a, b));
}

}  // namespace
}  // namespace glnk
