// The newp2p messages: which lengths each type takes, the bodies both ways, what the
// readers refuse, and the log-in proofs.
#include "np_msg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/byte_reader.h"

namespace {

using namespace np;

// Puts the message layer through its paces on plain byte vectors, with no connection: first the
// header parser's verdict on magic, type and length, then bodies written by the put_ functions and
// read by their get_ partners, then input that must be refused, and last the log-in proofs and
// wipe(). Writers that return a vector cannot report a bad value, so the refusal tests use them to
// build bad bodies for the readers. header() lays out the little-endian frame header field by
// field, because glnk::encode() takes neither a magic nor the word at offset 6, and both need
// wrong values here.
std::vector<uint8_t> header(uint32_t magic, uint16_t type, uint16_t zero, uint32_t length) {
    std::vector<uint8_t> h(glnk::kHeaderSize);
    base::put_le32(h.data(), magic);
    base::put_le16(h.data() + 4, type);
    base::put_le16(h.data() + 6, zero);
    base::put_le32(h.data() + 8, 1);
    base::put_le32(h.data() + 12, length);
    return h;
}

TEST(NpMsg, HeaderTakesEachTypeAtItsLengthOnly) {
    // The lengths sit on both sides of each limit. A search page is a 4-byte count and 36 bytes an
    // item, so one item makes 40, 64 items make 2308 and are the most taken, and 41 is no whole
    // number of items. A video body is a 24-byte head and 1 to 2097152 bytes of picture.
    const struct {
        uint32_t magic;
        uint16_t type, zero;
        uint32_t length;
        int expect;
    } cases[] = {
        {kMagic, kHello, 0, 20, glnk::kHeaderOk},
        {kMagic, kHello, 0, 21, glnk::kBadLength},
        {kMagic, kPlatformLogin, 0, 128, glnk::kHeaderOk},
        {kMagic, kDeviceLogin, 0, 88, glnk::kHeaderOk},
        {kMagic, kDeviceLogin, 0, 72, glnk::kBadLength},  // without the client's nonce
        {kMagic, kDeviceAuth, 0, 40, glnk::kHeaderOk},
        {kMagic, kDeviceAuth, 0, 8, glnk::kBadLength},  // without the device's proof
        {kMagic, kSearch, 0, 36, glnk::kHeaderOk},
        {kMagic, kSearchItems, 0, 40, glnk::kHeaderOk},
        {kMagic, kSearchItems, 0, 4 + 36 * 64, glnk::kHeaderOk},
        {kMagic, kSearchItems, 0, 4 + 36 * 65, glnk::kBadLength},
        {kMagic, kSearchItems, 0, 41, glnk::kBadLength},
        {kMagic, kSearchItems, 0, 4, glnk::kBadLength},
        {kMagic, kVideo, 0, 25, glnk::kHeaderOk},
        {kMagic, kVideo, 0, 24, glnk::kBadLength},  // a picture without bytes
        {kMagic, kVideo, 0, 24 + (2u << 20), glnk::kHeaderOk},
        {kMagic, kVideo, 0, 25 + (2u << 20), glnk::kBadLength},
        {kMagic, kRecordEnd, 0, 16, glnk::kHeaderOk},
        {kMagic, 0, 0, 0, glnk::kUnknownType},
        {kMagic, kTypeEnd, 0, 4, glnk::kUnknownType},
        {kMagic, kHello, 1, 20, glnk::kBadType},
        {glnk::kMagic, kHello, 0, 20, glnk::kBadMagic},  // Glink's, not ours
    };
    // parse_header() is handed the header bytes alone, with no body behind them, so its verdict on
    // the length can come only from the length field.
    for (const auto& c : cases) {
        glnk::Header h;
        EXPECT_EQ(
            glnk::parse_header(framing(), header(c.magic, c.type, c.zero, c.length).data(), &h),
            c.expect)
            << c.type << " " << c.length;
    }
    // Every fixed type is taken at the length its writer makes.
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> made = {
        {kHello, put_hello(Hello{})},
        {kStreams, put_streams({1, 0, 1}, 4)},
        {kSearch, put_search(Search{})},
        {kSearchAnswer, put_search_answer(SearchAnswer{})},
        {kDeviceAuth, put_device_auth(DeviceAuth{})},
        {kPlaybackOpen, put_playback_open(PlaybackOpen{})},
        {kSeek, put_seek(Seek{})},
        {kFormat, put_format(Format{})},
        {kRecordEnd, put_record_end(RecordEnd{})},
    };
    // Only the size of each body counts here, so default values do. This ties the writers to the
    // parser's length table: a field added to a writer without a change to the table fails here.
    for (const auto& [type, body] : made) {
        auto m = glnk::encode(framing(), type, 1, body.data(), body.size());
        glnk::Header h;
        EXPECT_EQ(glnk::parse_header(framing(), m.data(), &h), glnk::kHeaderOk) << type;
    }
}

// Each body is read into a fresh struct, and neighbouring fields mostly hold different values, so
// a swapped or shifted field shows as a wrong number.
TEST(NpMsg, BodiesGoBothWays) {
    PlatformLogin pl;
    pl.user = "operator";
    pl.version = "3.1.0.7";
    // Each byte differs from its neighbours, so a proof copied from the wrong offset does not
    // compare equal.
    for (size_t i = 0; i < kMacSize; ++i) pl.proof[i] = uint8_t(i * 7);
    std::vector<uint8_t> b;
    ASSERT_TRUE(put_platform_login(pl, &b));
    PlatformLogin pl2;
    ASSERT_TRUE(get_platform_login(b, &pl2));
    EXPECT_EQ(pl2.user, "operator");
    EXPECT_EQ(pl2.version, "3.1.0.7");
    EXPECT_EQ(memcmp(pl2.proof, pl.proof, kMacSize), 0);

    DeviceLogin dl;
    dl.user = "admin";
    dl.kind = kMediaSession;
    dl.channel = 3;
    for (size_t i = 0; i < kNonceSize; ++i) dl.nonce[i] = uint8_t(0xA0 + i);
    // b still holds the platform log-in. The reads below come out right only if the writer
    // replaces the old contents instead of appending to them.
    ASSERT_TRUE(put_device_login(dl, &b));
    DeviceLogin dl2;
    ASSERT_TRUE(get_device_login(b, &dl2));
    EXPECT_EQ(dl2.user, "admin");
    EXPECT_EQ(dl2.kind, kMediaSession);
    EXPECT_EQ(dl2.channel, 3u);
    EXPECT_EQ(memcmp(dl2.nonce, dl.nonce, kNonceSize), 0);

    DeviceAuth da{kAuthNoChannel, 4, {}};
    for (size_t i = 0; i < kMacSize; ++i) da.proof[i] = uint8_t(i * 5);
    DeviceAuth da2;
    ASSERT_TRUE(get_device_auth(put_device_auth(da), &da2));
    EXPECT_EQ(da2.result, uint32_t(kAuthNoChannel));
    EXPECT_EQ(da2.channels, 4u);
    EXPECT_EQ(memcmp(da2.proof, da.proof, kMacSize), 0);

    // The offset is negative (eight hours, 28800 s) to show that its sign survives the trip. The
    // span ends 86399 s after its start, one second short of a day, and 3072 is the largest item
    // count the reader takes.
    Search s{2, -28800, 1700000000, 1700086399, 1, 2, 3072};
    Search s2;
    ASSERT_TRUE(get_search(put_search(s), &s2));
    EXPECT_EQ(s2.channel, 2u);
    EXPECT_EQ(s2.utc_offset_s, -28800);
    EXPECT_EQ(s2.start_s, 1700000000u);
    EXPECT_EQ(s2.end_s, 1700086399u);
    EXPECT_EQ(s2.max_items, 3072u);

    // The times are in milliseconds and need more than 32 bits. The second item is the one
    // checked, since it begins at byte 4 + 36 = 40 and so also proves the step from one item to
    // the next.
    Item items[2];
    items[0] = {1700000000000ull, 1700000600000ull, {1, 2, 3, 4, 5}};
    items[1] = {1700003600000ull, 1700004200000ull, {6, 7, 8, 9, 10}};
    std::vector<Item> got;
    ASSERT_TRUE(get_items(put_items(items, 2), &got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].start_ms, items[1].start_ms);
    EXPECT_EQ(got[1].values[4], 10u);

    PlaybackOpen p{3600, 10, 1700000000, 1700000600, 1, 0, 2};
    PlaybackOpen p2;
    ASSERT_TRUE(get_playback_open(put_playback_open(p), &p2));
    EXPECT_EQ(p2.utc_offset_s, 3600);
    EXPECT_EQ(p2.kind, 10u);
    EXPECT_EQ(p2.end_s, 1700000600u);
    EXPECT_EQ(p2.stream_id, 2);

    Format f{0, 25, 640, 480};
    Format f2;
    ASSERT_TRUE(get_format(put_format(f), &f2));
    EXPECT_EQ(f2.width, 640);
    EXPECT_EQ(f2.height, 480);

    // An H.264 unit with its start code: 0x65 & 0x1F is 5, a key picture. The bytes must follow
    // the head unchanged, which makes the body 24 + 6 = 30 bytes.
    const uint8_t unit[] = {0, 0, 0, 1, 0x65, 0x88};
    VideoHead v{7, 280, 1, 2, 1700000000123ull};
    auto vb = put_video(v, unit, sizeof unit);
    VideoHead v2;
    ASSERT_TRUE(get_video(vb, &v2));
    EXPECT_EQ(v2.frame_no, 7u);
    EXPECT_EQ(v2.segment, 2u);
    EXPECT_EQ(v2.record_ms, 1700000000123ull);
    EXPECT_EQ(vb.size(), kVideoHead + sizeof unit);
    EXPECT_EQ(memcmp(vb.data() + kVideoHead, unit, sizeof unit), 0);
}

TEST(NpMsg, ReadersRefuseWhatBreaksTheirRules) {
    std::vector<uint8_t> b;
    DeviceLogin dl;
    // The user field has 32 bytes and its text must end in a zero inside it, so 31 characters are
    // the most that fit.
    dl.user = std::string(31, 'u');
    EXPECT_TRUE(put_device_login(dl, &b));
    dl.user = std::string(32, 'u');  // leaves no room for its end
    EXPECT_FALSE(put_device_login(dl, &b));
    // The length argument keeps the zero inside the string. Written to the field, that zero would
    // end the text early and the reader would see another user, "a".
    dl.user = std::string("a\0b", 3);
    EXPECT_FALSE(put_device_login(dl, &b));

    // A text that fills its field, a session kind nobody knows.
    dl.user = "admin";
    ASSERT_TRUE(put_device_login(dl, &b));
    auto filled = b;
    // With all 32 bytes of the field set, no zero ends the text, and the reader must not run on
    // into the proof behind it.
    memset(filled.data(), 'x', kDeviceUserField);
    DeviceLogin out;
    EXPECT_FALSE(get_device_login(filled, &out));
    auto kind = b;
    // The session kind lies behind the user field and the 32-byte proof, at byte 64.
    base::put_le32(kind.data() + kDeviceUserField + kMacSize, 2);
    EXPECT_FALSE(get_device_login(kind, &out));

    // The values are result, found and follow. No more items may follow than were found, nor more
    // than 3072, so 5000 found with 3072 to follow passes and 3 found with 4 to follow does not. A
    // failed search (-1) must carry zero counts.
    const struct {
        SearchAnswer a;
        bool ok;
    } answers[] = {
        {{0, 5, 5}, true},        {{0, 5000, 3072}, true}, {{0, 3, 4}, false},
        {{0, 4000, 3073}, false}, {{-1, 0, 0}, true},      {{-1, 2, 2}, false},
    };
    for (const auto& c : answers) {
        SearchAnswer got;
        EXPECT_EQ(get_search_answer(put_search_answer(c.a), &got), c.ok)
            << c.a.result << " " << c.a.found << " " << c.a.follow;
    }

    Item item{2000, 1000, {}};  // ends before it begins
    std::vector<Item> items;
    EXPECT_FALSE(get_items(put_items(&item, 1), &items));
    item = {1000, 2000, {}};
    auto ib = put_items(&item, 1);
    // Two items would need 4 + 2 * 36 = 76 bytes and the body has 40, so the reader has to check
    // the count against the size before it reads the items.
    base::put_le32(ib.data(), 2);  // says two, holds one
    EXPECT_FALSE(get_items(ib, &items));

    Search s;
    s.max_items = 3073;
    Search s2;
    EXPECT_FALSE(get_search(put_search(s), &s2));

    auto streams = put_streams({1, 2, 0}, 4);
    std::array<uint8_t, 3> offer;
    uint32_t channels;
    EXPECT_FALSE(get_streams(streams, &offer, &channels));

    // Each entry breaks one value of an otherwise plain 320x240 format at 25 pictures a second:
    // the codec, a rate of 0, the width, a rate of 101, the height.
    const Format formats[] = {{1, 25, 320, 240},
                              {0, 0, 320, 240},
                              {0, 25, 8, 240},
                              {0, 101, 320, 240},
                              {0, 25, 320, 9000}};
    for (const auto& f : formats) {
        Format got;
        EXPECT_FALSE(get_format(put_format(f), &got)) << f.codec << " " << f.fps;
    }
    const uint8_t unit[] = {1};
    VideoHead v;
    v.key = 2;
    VideoHead got;
    EXPECT_FALSE(get_video(put_video(v, unit, 1), &got));

    auto pb = put_playback_open(PlaybackOpen{});
    pb.back() = 1;  // the reserved word is 0
    PlaybackOpen p;
    EXPECT_FALSE(get_playback_open(pb, &p));
    Hello h;
    auto hb = put_hello(h);
    // The version is the last word of the 20-byte hello, right after the 16-byte nonce.
    base::put_le32(hb.data() + kNonceSize, 1);  // the version whose device log-in proved one way
    EXPECT_FALSE(get_hello(hb, &h));
    for (uint32_t result : {0u, 4u}) {
        DeviceAuth a;
        EXPECT_FALSE(get_device_auth(put_device_auth(DeviceAuth{result, 1, {}}), &a)) << result;
    }
}

// A proof holds for its nonce, user and secret only; the secret is not the password.
TEST(NpMsg, ProofsBindNonceUserAndPassword) {
    // The nonces differ in their first byte only and the rest is zero. The passwords and users
    // below differ in one character, so input that is cut short or left out shows up as equal
    // results.
    uint8_t n1[kNonceSize] = {1}, n2[kNonceSize] = {2};
    std::array<uint8_t, kMacSize> secret, other;
    ASSERT_TRUE(device_secret("p2p-pass", "admin", &secret));
    ASSERT_TRUE(device_secret("p2p-past", "admin", &other));
    EXPECT_NE(secret, other);
    std::array<uint8_t, kMacSize> by_user;
    ASSERT_TRUE(device_secret("p2p-pass", "admim", &by_user));
    EXPECT_NE(secret, by_user);
    std::string password = "p2p-pass";
    // Looks for the password's bytes as an unbroken run anywhere in the secret; end() means there
    // is none.
    EXPECT_EQ(std::search(secret.begin(), secret.end(), password.begin(), password.end()),
              secret.end());

    uint8_t a[kMacSize], b[kMacSize];
    ASSERT_TRUE(device_proof(secret, n1, "admin", a));
    ASSERT_TRUE(device_proof(secret, n1, "admin", b));
    EXPECT_TRUE(same_proof(a, b));
    ASSERT_TRUE(device_proof(secret, n2, "admin", b));
    EXPECT_FALSE(same_proof(a, b));
    ASSERT_TRUE(device_proof(other, n1, "admin", b));
    EXPECT_FALSE(same_proof(a, b));

    // The device's answer binds both nonces, the user and the secret, and is never the
    // client's proof over the same nonce.
    ASSERT_TRUE(device_answer_proof(secret, n1, n2, "admin", a));
    // Each row changes one input of the answer held in a: the secret, the client's nonce, the
    // device's nonce, the user. An input that the proof left out would make its row compare equal.
    const struct {
        const std::array<uint8_t, kMacSize>* secret;
        const uint8_t *client, *device;
        const char* user;
    } others[] = {{&other, n1, n2, "admin"},
                  {&secret, n2, n2, "admin"},
                  {&secret, n1, n1, "admin"},
                  {&secret, n1, n2, "admim"}};
    for (const auto& o : others) {
        ASSERT_TRUE(device_answer_proof(*o.secret, o.client, o.device, o.user, b));
        EXPECT_FALSE(same_proof(a, b)) << o.user;
    }
    ASSERT_TRUE(device_proof(secret, n1, "admin", b));
    EXPECT_FALSE(same_proof(a, b));

    // a stays the reference for both comparisons: first only the last digit of the key changes,
    // then only the last letter of the user.
    ASSERT_TRUE(platform_proof("8133920567", n1, "operator", a));
    ASSERT_TRUE(platform_proof("8133920568", n1, "operator", b));
    EXPECT_FALSE(same_proof(a, b));
    ASSERT_TRUE(platform_proof("8133920567", n1, "operatos", b));
    EXPECT_FALSE(same_proof(a, b));

    std::string s = "secret text";
    s.reserve(64);
    // The pointer is taken after reserve(), so growing the string cannot move the buffer. The loop
    // reads through it after wipe() has emptied the string, because emptying alone may leave the
    // old characters in memory; 11 is the length of the text.
    const char* buffer = s.data();
    wipe(s);
    EXPECT_TRUE(s.empty());
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

}  // namespace
