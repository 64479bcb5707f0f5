/*
 * Checks the sadp and vyr message formats by encoding messages, looking at fixed byte offsets, and
 * decoding them back, both whole and damaged. For sadp, answer() builds a sample message, encode
 * or encode_frame turns it into bytes, and the tests then spoil or shorten those bytes. The sadp
 * header takes 200 bytes with big-endian numbers, the vyr header 152 bytes with little-endian
 * ones. Refused inputs are tied to exact error codes, so the cases also pin down which check comes
 * first.
 */
#include "sadp/sadp_proto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"

namespace {

// The body follows a fixed pattern so that a changed byte shows up in a comparison. Byte i is i *
// 31 + 1 cut to 8 bits: byte 0 is 1, byte 1 is 32, byte 9 is 280 - 256 = 24. Both ids are copied
// without a length check, so they have to fit the message's arrays.
sadp::Message answer(const char* dst, const char* src, size_t body) {
    sadp::Message m;
    strcpy(m.src_id, src);
    strcpy(m.dst_id, dst);
    m.msg_id = sadp::kMsgSearch;
    m.seq = 7;
    m.direction = sadp::kAnswer;
    m.port = sadp::kPort;
    m.result = 3;
    m.body.assign(body, 0);
    for (size_t i = 0; i < body; ++i) m.body[i] = uint8_t(i * 31 + 1);
    return m;
}

}  // namespace

// The first "#v" decides and reading stops at the first non-digit, so "a#v12b#v3" gives 12 and not
// 3. A mark with no digits after it counts as version 0, and a number too large for 16 bits is
// held at 0xFFFF instead of wrapping.
TEST(SadpProto, VersionIsTheNumberAfterHashV) {
    struct Case {
        const char* id;
        uint16_t version;
    } cases[] = {
        {"sadp_dst_all_device", 0},
        {"#00:1A:2B:3C:4D:5E#42#v1", 1},
        {"#AA:BB:CC:DD:EE:FF#1#v2", 2},
        {"dev#vx", 0},
        {"dev#v", 0},
        {"a#v12b#v3", 12},
        {"x#v99999999", 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(sadp::version_of(c.id), c.version) << c.id;
}

// The version in the destination id alone decides whether user name and body are altered on the
// wire: 1 does, while 2, an unreadable "vx" and an id without a version leave them plain.
TEST(SadpProto, RoundTripsDatagramsAndFramesWithObfuscationOnlyForVersionOne) {
    struct Case {
        const char* dst;
        size_t body;
        bool obfuscated;
    } cases[] = {
        {"sadp_dst_all_device", 0, false},
        {"#00:1A:2B:3C:4D:5E#42#v1", sadp::kSetInfoSize, true},
        {"#00:1A:2B:3C:4D:5E#42#v2", 10, false},
        {"#00:1A:2B:3C:4D:5E#42#vx", sadp::kSearchResultSize, false},
    };
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dst);
        sadp::Message m = answer(c.dst, "dev-1", c.body);
        // Both fill their fields whole: a reader that looks past a field is seen by the
        // address sanitizer (tests/sanitize.sh runs these tests under it).
        const char* user = "operator-0123456789abcdefghijklm";
        ASSERT_EQ(strlen(user), sadp::kUserSize);
        strcpy(m.user, user);
        strcpy(m.password, "0123456789abcdef");
        std::vector<uint8_t> wire;
        ASSERT_EQ(sadp::encode(m, wire), sadp::kOk);
        ASSERT_EQ(wire.size(), sadp::kHeaderSize + c.body);
        // The body length sits at offset 196, the version at 142 and the user name at 148; the
        // body starts at 200.
        EXPECT_EQ(base::be32(wire.data() + 196), c.body);
        EXPECT_EQ(base::be16(wire.data() + 142), sadp::version_of(c.dst));
        EXPECT_EQ(memcmp(wire.data() + 148, "operator", 8) != 0, c.obfuscated);
        // Comparing zero bytes would prove nothing, so an empty body is left out.
        if (c.body) {
            EXPECT_EQ(memcmp(wire.data() + 200, m.body.data(), c.body) != 0, c.obfuscated);
        }

        // The decoder is not told which case this is; it has to work out from the datagram itself
        // whether the bytes need restoring.
        sadp::Message back;
        ASSERT_EQ(sadp::decode(wire.data(), wire.size(), back), sadp::kOk);
        EXPECT_STREQ(back.src_id, "dev-1");
        EXPECT_STREQ(back.dst_id, c.dst);
        EXPECT_STREQ(back.user, user);
        EXPECT_STREQ(back.password, "0123456789abcdef");
        EXPECT_EQ(back.seq, 7u);
        EXPECT_EQ(back.direction, sadp::kAnswer);
        EXPECT_EQ(back.result, 3u);
        EXPECT_EQ(back.body, m.body);

        std::vector<uint8_t> frame;
        ASSERT_EQ(sadp::encode_frame(m, mac, sadp::kEtherType, frame), sadp::kOk);
        // A frame puts 16 bytes ahead of the 200-byte header, hence 216. Bytes 0 to 5 are the
        // broadcast address, 6 to 11 the sender's MAC, and 12 and 13 the EtherType.
        ASSERT_EQ(frame.size(), 216 + c.body);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 6),
                  std::vector<uint8_t>(6, 0xFF));
        EXPECT_EQ(memcmp(frame.data() + 6, mac, 6), 0);
        EXPECT_EQ(base::be16(frame.data() + 12), 0x8888);
        // decode_frame goes by the announced body length and ignores what follows, whereas decode
        // refuses even one extra byte.
        frame.resize(frame.size() + 30, 0);  // Ethernet padding is allowed
        sadp::Message fback;
        ASSERT_EQ(sadp::decode_frame(frame.data(), frame.size(), sadp::kEtherType, fback),
                  sadp::kOk);
        EXPECT_EQ(fback.body, m.body);
        EXPECT_STREQ(fback.password, "0123456789abcdef");
    }
}

// A count of kMaxBody + 1 also disagrees with the datagram's size, yet kErrOversized is expected,
// so the limit has to be checked before the sizes are compared. The last case fills the user and
// password fields, 32 + 16 = 48 bytes from offset 148, and is accepted: these need no terminator
// on the wire, unlike the two 64-byte ids.
TEST(SadpProto, BadAnswersAreRefused) {
    sadp::Message good = answer("#00:1A:2B:3C:4D:5E#42#v1", "dev-1", sadp::kSearchResultSize);
    std::vector<uint8_t> base_wire;
    ASSERT_EQ(sadp::encode(good, base_wire), sadp::kOk);
    struct Case {
        const char* what;
        // Changes the datagram in place and may resize it. The lambdas convert to this plain
        // pointer only because they capture nothing.
        void (*mangle)(std::vector<uint8_t>&);
        int error;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, sadp::kOk},
        {"short of the header", [](std::vector<uint8_t>& w) { w.resize(199); }, sadp::kErrShort},
        {"empty", [](std::vector<uint8_t>& w) { w.clear(); }, sadp::kErrShort},
        {"six bytes missing", [](std::vector<uint8_t>& w) { w.erase(w.end() - 6, w.end()); },
         sadp::kErrLength},
        {"one byte too many", [](std::vector<uint8_t>& w) { w.push_back(0); }, sadp::kErrLength},
        {"oversized count", [](std::vector<uint8_t>& w) { base::put_be32(w.data() + 196, ~0u); },
         sadp::kErrOversized},
        {"count past the buffer",
         [](std::vector<uint8_t>& w) { base::put_be32(w.data() + 196, sadp::kMaxBody + 1); },
         sadp::kErrOversized},
        {"source id unterminated", [](std::vector<uint8_t>& w) { memset(w.data(), 'A', 64); },
         sadp::kErrUnterminated},
        {"destination id unterminated",
         [](std::vector<uint8_t>& w) { memset(w.data() + 64, 'B', 64); }, sadp::kErrUnterminated},
        {"user and password fill their fields",
         [](std::vector<uint8_t>& w) { memset(w.data() + 148, 'u' ^ sadp::kObfuscationKey, 48); },
         sadp::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> w = base_wire;
        c.mangle(w);
        sadp::Message m;
        // A marker that a failing decode must leave alone, so that callers don't get a half-filled
        // message.
        strcpy(m.src_id, "untouched");
        int rc = sadp::decode(w.data(), w.size(), m);
        EXPECT_EQ(rc, c.error);
        if (rc != sadp::kOk) {
            EXPECT_STREQ(m.src_id, "untouched");
        }
        // Even when a wire field holds no zero byte, the decoded text must end inside its array,
        // which therefore needs one byte more than the field.
        EXPECT_LT(strlen(m.user), sizeof m.user);
        EXPECT_LT(strlen(m.password), sizeof m.password);
    }
}

TEST(SadpProto, BadFramesAreRefused) {
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    sadp::Message good = answer("#02:00:00:00:00:01#5#v1", "dev-2", 100);
    std::vector<uint8_t> frame;
    ASSERT_EQ(sadp::encode_frame(good, mac, sadp::kEtherType, frame), sadp::kOk);
    sadp::Message m;
    // An empty frame takes 216 bytes, so 215 can't hold the headers. This one has 316; with 315
    // the headers are whole and only the body is cut, which gives the length error instead.
    EXPECT_EQ(sadp::decode_frame(frame.data(), 215, sadp::kEtherType, m), sadp::kErrShort);
    EXPECT_EQ(sadp::decode_frame(frame.data(), frame.size() - 1, sadp::kEtherType, m),
              sadp::kErrLength);
    // The frame is intact here; it is refused because its EtherType differs from the one asked
    // for.
    EXPECT_EQ(sadp::decode_frame(frame.data(), frame.size(), sadp::kEtherTypeAlt, m),
              sadp::kErrEtherType);
    // The count is at 16 + 196 = 212 in a frame. This spoils the shared buffer, so checks that
    // need the intact frame must come earlier.
    base::put_be32(frame.data() + 16 + 196, 0x7FFFFFFF);
    EXPECT_EQ(sadp::decode_frame(frame.data(), frame.size(), sadp::kEtherType, m),
              sadp::kErrOversized);
    // A 215-byte capture is short whatever its length field says.
    base::put_be32(frame.data() + 16 + 196, 0);
    EXPECT_EQ(sadp::decode_frame(frame.data(), 215, sadp::kEtherType, m), sadp::kErrShort);
}

TEST(SadpProto, SpecimenLengthsOfADatagram) {
    // 1476 bytes announcing 1276 is whole; 1470 bytes with the same field is not.
    std::vector<uint8_t> w;
    // Header and body give 200 + 1276 = 1476 bytes.
    ASSERT_EQ(sadp::encode(answer("#00:00:00:00:00:01#1#v1", "d", 1276), w), sadp::kOk);
    sadp::Message m;
    EXPECT_EQ(sadp::decode(w.data(), 1476, m), sadp::kOk);
    EXPECT_EQ(sadp::decode(w.data(), 1470, m), sadp::kErrLength);
}

TEST(SadpProto, MacIsReadBackFromTheRequesterId) {
    uint8_t mac[6];
    ASSERT_TRUE(sadp::mac_of_id("#00:1A:2B:3C:4D:5E#42#v1", mac));
    const uint8_t want[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(memcmp(mac, want, 6), 0);
    // Besides the empty id, these lack the leading '#', have five pairs instead of six, or start
    // with a one-digit pair.
    for (const char* bad : {"", "00:1A:2B:3C:4D:5E", "#00:1A:2B:3C:4D", "#0:1A:2B:3C:4D:5E#1"})
        EXPECT_FALSE(sadp::mac_of_id(bad, mac)) << bad;
}

TEST(SadpProto, EncoderRefusesWhatDoesNotFit) {
    sadp::Message m = answer("sadp_dst_all_device", "me", 0);
    std::vector<uint8_t> w;
    // Each limit is tried one byte past its end; datagrams and frames have limits of their own.
    m.body.assign(sadp::kMaxBody + 1, 0);
    EXPECT_EQ(sadp::encode(m, w), sadp::kErrArgument);
    m.body.assign(sadp::kMaxFrameBody + 1, 0);
    const uint8_t mac[6] = {};
    EXPECT_EQ(sadp::encode_frame(m, mac, sadp::kEtherType, w), sadp::kErrArgument);
    // The oversized body has to go first, or it could cause a refusal that has nothing to do with
    // the user name.
    m.body.clear();
    memset(m.user, 'u', sizeof m.user - 1);  // 32 characters fit the field exactly
    EXPECT_EQ(sadp::encode(m, w), sadp::kOk);
}

TEST(SadpVyr, RoundTripAndBadAnswers) {
    sadp::vyr::Message req;
    strcpy(req.src_id, "vyr#0000000000012345#7");
    strcpy(req.dst_id, sadp::vyr::kAllDevices);
    req.msg_id = 1;
    req.seq = 9;
    req.target = 2;
    req.port = sadp::vyr::kPort;
    std::vector<uint8_t> w;
    ASSERT_EQ(sadp::vyr::encode(req, w), sadp::kOk);
    ASSERT_EQ(w.size(), sadp::vyr::kHeaderSize);
    EXPECT_EQ(base::le32(w.data() + 68), 9u);
    EXPECT_EQ(base::le32(w.data() + 76), 40086u);
    EXPECT_EQ(w[84], 0) << "a search carries no user name";
    sadp::vyr::Message m;
    // A search encodes to a bare header, but decode needs a body with room for the device id, so
    // it can't read a search back.
    EXPECT_EQ(sadp::vyr::decode(w.data(), w.size(), m), sadp::kErrShort) << "no body";

    // The answer goes back to the requester's id. With its 300-byte body it is 152 + 300 = 452
    // bytes long, so a count of 301 below is one too many.
    sadp::vyr::Message ans = req;
    strcpy(ans.src_id, "cam-9");
    strcpy(ans.dst_id, req.src_id);
    ans.result = 4;
    ans.body.assign(300, 0);
    memcpy(ans.body.data() + sadp::vyr::kDeviceIdAt, "VYR-0001", 8);
    ASSERT_EQ(sadp::vyr::encode(ans, w), sadp::kOk);
    ASSERT_EQ(sadp::vyr::decode(w.data(), w.size(), m), sadp::kOk);
    EXPECT_STREQ(m.device_id, "VYR-0001");
    EXPECT_STREQ(m.dst_id, req.src_id);
    EXPECT_EQ(m.result, 4u);
    EXPECT_EQ(m.body.size(), 300u);

    struct Case {
        const char* what;
        void (*mangle)(std::vector<uint8_t>&);
        int error;
    } cases[] = {
        {"header only", [](std::vector<uint8_t>& w) { w.resize(152); }, sadp::kErrShort},
        {"count beyond the datagram", [](std::vector<uint8_t>& w) { base::put_le32(&w[148], 301); },
         sadp::kErrLength},
        {"oversized count", [](std::vector<uint8_t>& w) { base::put_le32(&w[148], ~0u); },
         sadp::kErrOversized},
        {"device id unterminated", [](std::vector<uint8_t>& w) { memset(&w[156], 'D', 64); },
         sadp::kErrUnterminated},
        {"source id unterminated", [](std::vector<uint8_t>& w) { memset(&w[0], 'S', 32); },
         sadp::kErrUnterminated},
        {"body shorter than a device id",
         [](std::vector<uint8_t>& w) {
             // Buffer and count shrink together, so the sizes still agree and only the room for
             // the device id is lacking.
             w.resize(152 + 10);
             base::put_le32(&w[148], 10);
         },
         sadp::kErrShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy keeps one case's damage out of the next.
        std::vector<uint8_t> bad = w;
        c.mangle(bad);
        EXPECT_EQ(sadp::vyr::decode(bad.data(), bad.size(), m), c.error);
    }
}
