// The wire codecs of both families and the small parsers: byte-exact against the formats,
// with the hostile inputs a peer could send.
#include <gtest/gtest.h>

#include <cstring>

#include "base/base64.h"
#include "base/byte_reader.h"
#include "vx_multicast.h"
#include "vx_stream_kwz.h"
#include "vx_util.h"
#include "vx_wire_kwz.h"
#include "vx_wire_vyr.h"

using namespace brisel;

TEST(KwzWire, FrameHeaderIsMagicBigEndianSequenceLengthAndVersion) {
    // The length field counts the text alone, not the 16 bytes before it: "abc" gives 3 in a frame
    // of 19 bytes.
    std::vector<uint8_t> f = kwz_frame(0x01020304, "abc");
    const uint8_t want[] = {'v', 'y', 'r', '-', 1, 2, 3, 4, 0, 0, 0, 3, 0, 1, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(f.size(), sizeof want);
    EXPECT_EQ(0, memcmp(f.data(), want, sizeof want));
    KwzHeader h;
    ASSERT_TRUE(kwz_parse_header(f.data(), &h));
    EXPECT_EQ(h.seq, 0x01020304u);
    EXPECT_EQ(h.len, 3u);
    // One byte of the magic is changed and the rest stays valid, so the refusal can only come from
    // the magic.
    f[3] = '_';
    EXPECT_FALSE(kwz_parse_header(f.data(), &h));
}

TEST(KwzWire, MessagesAreTheFixedTexts) {
    EXPECT_EQ(kwz_login_text("admin", "pw"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message type=\"UserLogin\"><userName>"
              "admin</userName><password>pw</password></message>");
    EXPECT_EQ(kwz_heart_text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message type=\"UserHeart\"></message>");
    // The length element counts the characters of the encoded text, 4 here, not the three bytes
    // they stand for.
    EXPECT_EQ(kwz_param_text(false, 34, 2, "QUJD"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message type=\"GetTransparentParam\">"
              "<type>34</type><channel>2</channel><length>4</length><data>QUJD</data></message>");
    // dataLen follows from the data text (4 characters), while fileLen is the caller's number
    // passed through unchanged.
    EXPECT_EQ(kwz_upgrade_text("u", "p", "QQ==", 5000),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message type=\"FirmwareUpgrade\">"
              "<sessionId></sessionId><domainId>u</domainId><puId>p</puId><dataLen>4</dataLen>"
              "<data>QQ==</data><fileLen>5000</fileLen></message>");
}

// A user name or password can no longer add elements to the message.
TEST(KwzWire, CredentialsAreEscapedAndReadBackWhole) {
    // The first text tries to close its element and open others, the next two hold the characters
    // XML reserves, and the last pairs a CDATA end with a comment start. Each goes into both
    // fields and must come back unchanged, so writer and parser have to agree on the escapes.
    const char* hostile[] = {"a</userName><password>x</password><userName>b", "x&y", "<\"'>",
                             "]]><!--"};
    for (const char* text : hostile) {
        std::string xml = kwz_login_text(text, text);
        KwzMessage m;
        ASSERT_TRUE(kwz_parse(xml.data(), xml.size(), &m)) << text;
        EXPECT_EQ(m.type, "UserLogin");
        EXPECT_EQ(m.Text("userName"), text);
        EXPECT_EQ(m.Text("password"), text);
    }
}

TEST(KwzWire, ParseTakesTheRootTypeExactlyAndNumbers) {
    // `ok` is false for a wrong root, a missing type attribute, text that is not XML and an
    // element left open. The type keeps its case as sent. A resultCode that is absent or not
    // wholly a number reads as 0, so Int alone does not tell these from a 0 the device sent.
    struct Case {
        const char* text;
        bool ok;
        const char* type;
        long long result;
    } cases[] = {
        {"<message type=\"UserLoginResponse\"><resultCode>0</resultCode></message>", true,
         "UserLoginResponse", 0},
        {"<message type=\"userloginresponse\"><resultCode>7</resultCode></message>", true,
         "userloginresponse", 7},
        {"<message type=\"X\"><resultCode>12abc</resultCode></message>", true, "X", 0},
        {"<message type=\"X\"></message>", true, "X", 0},
        {"<other type=\"X\"/>", false, "", 0},
        {"<message><resultCode>1</resultCode></message>", false, "", 0},
        {"not xml", false, "", 0},
        {"<message type=\"X\"><resultCode>1</resultCode>", false, "", 0},
    };
    for (const Case& c : cases) {
        KwzMessage m;
        EXPECT_EQ(kwz_parse(c.text, strlen(c.text), &m), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.Int("resultCode"), c.result) << c.text;
    }
    std::string huge(kKwzMaxText + 1, ' ');
    KwzMessage m;
    EXPECT_FALSE(kwz_parse(huge.data(), huge.size(), &m));
}

TEST(KwzWire, Base64RoundTripsAndRefusesJunkAndOversize) {
    // Lengths 0 to 4 pass through every padding case (none, two signs, one sign) and the step into
    // a second group; 212 and 264 do the same for longer data, with remainders 2 and 0 after
    // division by 3.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 212u, 264u}) {
        std::vector<uint8_t> in(n);
        for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i * 37 + 1);
        std::vector<uint8_t> out;
        ASSERT_TRUE(b64_decode(base::base64_encode(in.data(), n), &out)) << n;
        EXPECT_EQ(out, in);
    }
    std::vector<uint8_t> out;
    // The first text has a character outside the alphabet, the second has three characters where
    // groups of four are required.
    EXPECT_FALSE(b64_decode("QU*D", &out));
    EXPECT_FALSE(b64_decode("QUJ", &out));
    std::vector<uint8_t> big(100);
    // The third argument is a limit on the output: 100 bytes against 99 is one too many.
    EXPECT_FALSE(b64_decode(base::base64_encode(big.data(), big.size()), &out, 99));
}

TEST(VyrWire, HeaderIsLittleEndianWithMagicAndClearsTheSequenceTopBit) {
    VyrHeader h;
    h.command = 0x1001;
    // The top bit goes out on the wire as given (05 00 00 80 in `want`); the parser is what clears
    // it, so `back.seq` is 5. The length is not set here: vyr_message takes it from the payload
    // size.
    h.seq = 0x80000005;
    h.result = 9;
    h.channel = 3;
    std::vector<uint8_t> m = vyr_message(h, "xy", 2);
    const uint8_t want[] = {0x00, 0x01, 0x01, 0x10, 2, 0, 0, 0, 0x91, 0x48, 0x40, 0x30, 5,
                            0,    0,    0x80, 9,    0, 0, 0, 3, 0,    0,    0,    'x',  'y'};
    ASSERT_EQ(m.size(), sizeof want);
    EXPECT_EQ(0, memcmp(m.data(), want, sizeof want));
    VyrHeader back;
    ASSERT_TRUE(vyr_parse_header(m.data(), &back));
    EXPECT_EQ(back.seq, 5u);
    EXPECT_EQ(back.command, 0x1001);
    EXPECT_EQ(back.length, 2u);
    // Byte 8 is the first of the four magic bytes, after the version and command words and the
    // length.
    m[8] = 0;
    EXPECT_FALSE(vyr_parse_header(m.data(), &back));
}

TEST(VyrWire, CredentialFieldsAreCutScrambledAndNeverHoldAZero) {
    // 48 characters, more than the 31 a field can keep, so the index into the key does not wrap in
    // these cases.
    const std::string key = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv";
    // `kept` is how many characters survive: a 40-character name is cut to 31, which leaves the
    // last of the 32 bytes zero as the end mark. "A" meets the key byte 'A', where the XOR would
    // give 0 and end the text early, so it has to go out plain.
    struct Case {
        std::string text;
        size_t kept;
    } cases[] = {{"admin", 5}, {std::string(40, 'u'), 31}, {"", 0}, {"A", 1}};
    for (const Case& c : cases) {
        uint8_t f[32];
        // `f` is not initialised, so the zeros expected after the kept characters must be written
        // by this call.
        vyr_put_credential(f, c.text, key);
        for (size_t i = 0; i < 32; ++i) {
            if (i < c.kept) {
                uint8_t plain = uint8_t(c.text[i]);
                uint8_t k = uint8_t(key[i % key.size()]);
                // A character equal to its key byte is sent as it is.
                EXPECT_EQ(f[i], plain == k ? plain : uint8_t(plain ^ k)) << c.text << " " << i;
                EXPECT_NE(f[i], 0);
            } else {
                EXPECT_EQ(f[i], 0) << c.text << " " << i;
            }
        }
    }
    std::vector<uint8_t> s = vyr_stream_open_payload("u", "p", 7, 1, key);
    // The 7 and the 1 sit at 64 and 65, the first offsets after two credential fields of 32 bytes.
    ASSERT_EQ(s.size(), 92u);
    EXPECT_EQ(s[64], 7);
    EXPECT_EQ(s[65], 1);
    EXPECT_EQ(vyr_login_payload("u", "p", key).size(), 84u);
    EXPECT_EQ(vyr_talk_open_payload("u", "p", 2, key).size(), 72u);
}

namespace {
// The arguments are frame id, offset, index and length: part(7, 10, 1, 10) is the second part of
// frame 7 and covers its bytes 10 to 19.
VyrPartHeader part(uint32_t id, uint32_t off, uint16_t index, uint16_t len) {
    VyrPartHeader p;
    p.frame_id = id;
    p.offset = off;
    p.index = index;
    p.length = len;
    return p;
}
}  // namespace

TEST(VyrWire, FrameAssemblerBoundsEveryPart) {
    using R = VyrFrameAssembler::Result;
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = uint8_t(i);
    // A part must lie wholly inside the frame: 10 bytes at offset 15 reach 25 and fail against 20,
    // and an empty part at 21 of 20 fails although it would write nothing. Indexes have to arrive
    // as 0, 1, 2. A part of another frame gives kDropped, not kBad, so a caller can tell a stray
    // part from a broken one.
    struct Case {
        const char* name;
        uint32_t frame_len;
        uint16_t parts;
        std::vector<VyrPartHeader> seq;
        std::vector<R> want;
    } cases[] = {
        {"three parts in order",
         30,
         3,
         {part(7, 0, 0, 10), part(7, 10, 1, 10), part(7, 20, 2, 10)},
         {R::kMore, R::kMore, R::kComplete}},
        {"other frame id dropped",
         20,
         2,
         {part(7, 0, 0, 10), part(8, 10, 1, 10)},
         {R::kMore, R::kDropped}},
        {"part past the frame", 20, 2, {part(7, 15, 0, 10)}, {R::kBad}},
        // The last byte of the frame is the last a part may write.
        {"part ending at the frame's end",
         20,
         2,
         {part(7, 0, 0, 10), part(7, 10, 1, 10)},
         {R::kMore, R::kComplete}},
        {"part one byte past the frame",
         20,
         2,
         {part(7, 0, 0, 10), part(7, 11, 1, 10)},
         {R::kMore, R::kBad}},
        {"empty part one past the end", 20, 1, {part(7, 21, 0, 0)}, {R::kBad}},
        {"offset past the frame", 20, 2, {part(7, 4000000000u, 0, 1)}, {R::kBad}},
        {"index out of order", 20, 2, {part(7, 10, 1, 10)}, {R::kBad}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh assembler, so no progress carries over. Its limit of 200704 is
        // far above the lengths used, which leaves the parts as the thing under test.
        VyrFrameAssembler a(200704);
        VyrFrameHeader f;
        f.frame_id = 7;
        f.parts = c.parts;
        f.length = c.frame_len;
        ASSERT_EQ(a.Begin(f), R::kMore) << c.name;
        // The source offset is taken modulo 50 to keep the read inside `data` even for the offset
        // of 4000000000, which becomes 0.
        for (size_t i = 0; i < c.seq.size(); ++i)
            EXPECT_EQ(a.Part(c.seq[i], data + c.seq[i].offset % 50), c.want[i]) << c.name << i;
    }
    // One field is wrong at a time: a length one above the limit of 1000, a length of zero, then a
    // good length with no parts. The header is reused, so the order of these assignments matters.
    VyrFrameAssembler a(1000);
    VyrFrameHeader f;
    f.parts = 1;
    f.length = 1001;
    EXPECT_EQ(a.Begin(f), R::kBad);
    f.length = 0;
    EXPECT_EQ(a.Begin(f), R::kBad);
    f.length = 10;
    f.parts = 0;
    EXPECT_EQ(a.Begin(f), R::kBad);
}

TEST(VyrWire, TalkFrameIsOneFrameOfOnePart) {
    std::vector<uint8_t> f = vyr_talk_frame(9, "abcd", 4);
    // 20 bytes of frame header, 20 of part header and the 4 of data; the payload therefore starts
    // at 40.
    ASSERT_EQ(f.size(), 44u);
    VyrFrameHeader fh;
    VyrPartHeader ph;
    ASSERT_TRUE(vyr_parse_frame_header(f.data(), &fh));
    ASSERT_TRUE(vyr_parse_part_header(f.data() + 20, &ph));
    EXPECT_EQ(fh.frame_id, 9u);
    EXPECT_EQ(fh.parts, 1);
    EXPECT_EQ(fh.length, 4u);
    EXPECT_EQ(f[16], 10);
    EXPECT_EQ(ph.length, 4);
    EXPECT_EQ(0, memcmp(f.data() + 40, "abcd", 4));
}

TEST(SearchWire, KwzRecordsAreWalkedAndBounded) {
    KwzSearchRecord a, b;
    a.src = "dev1";
    a.dst = "me";
    a.data = {1, 2, 3};
    b.src = "dev2";
    b.dst = "other";
    // A record is 152 fixed bytes and then its data, so `a` takes 155. Its length field sits at
    // 148, the last four of the fixed bytes, and tells the walk where the next record starts.
    std::vector<uint8_t> d = kwz_search_encode(a), e = kwz_search_encode(b);
    ASSERT_EQ(d.size(), 155u);
    d.insert(d.end(), e.begin(), e.end());
    std::vector<std::string> seen;
    EXPECT_TRUE(kwz_search_walk(d.data(), d.size(), [&](const KwzSearchRecord& r, const uint8_t*) {
        seen.push_back(r.src + ">" + r.dst + ":" + std::to_string(r.data.size()));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"dev1>me:3", "dev2>other:0"}));
    // A data length reaching past the datagram stops the walk before that record.
    base::put_le32(d.data() + 155 + 148, 1000);
    seen.clear();
    // The walk returns false, yet dev1 has been handed over by then: a caller must expect records
    // before a failure.
    EXPECT_FALSE(kwz_search_walk(d.data(), d.size(), [&](const KwzSearchRecord& r, const uint8_t*) {
        seen.push_back(r.src);
    }));
    EXPECT_EQ(seen, std::vector<std::string>{"dev1"});
}

TEST(SearchWire, VyrRepliesOfTheSearchNumberOnly) {
    // Builds one message of a reply: a search answer carries 120 bytes with the low byte of the
    // number at 16, any other command carries no payload.
    auto reply = [](uint32_t number, uint16_t cmd) {
        VyrHeader h;
        h.command = cmd;
        h.seq = number;
        std::vector<uint8_t> payload(cmd == kVyrCmdSearch ? 120 : 0, 0);
        if (!payload.empty()) payload[16] = uint8_t(number);
        return vyr_message(h, payload.data(), payload.size());
    };
    std::vector<uint8_t> d = reply(5, kVyrCmdSearch);
    std::vector<uint8_t> x = reply(5, kVyrCmdSearchEnd), y = reply(5, kVyrCmdSearch);
    d.insert(d.end(), x.begin(), x.end());
    d.insert(d.end(), y.begin(), y.end());
    int n = 0;
    // The datagram holds an answer, the end message and a second answer, all with number 5.
    EXPECT_EQ(vyr_search_walk(d.data(), d.size(), 5,
                              [&](const uint8_t* r) {
                                  EXPECT_EQ(r[0], 5);
                                  ++n;
                              }),
              0);
    EXPECT_EQ(n, 1);  // the end message stops the walk
    n = 0;
    // The messages are well formed but carry 5, so a search numbered 6 must report none of them.
    vyr_search_walk(d.data(), d.size(), 6, [&](const uint8_t*) { ++n; });
    EXPECT_EQ(n, 0);
    // This breaks the magic of the first message, and the walk answers with an error code instead
    // of 0.
    d[8] = 0;
    EXPECT_EQ(vyr_search_walk(d.data(), d.size(), 5, [&](const uint8_t*) {}), -36);
    // A reply cut short is not reported.
    std::vector<uint8_t> cut = reply(5, kVyrCmdSearch);
    // The whole message is 24 + 120 = 144 bytes; at 100 the header still announces 120 while 76
    // remain.
    cut.resize(100);
    n = 0;
    vyr_search_walk(cut.data(), cut.size(), 5, [&](const uint8_t*) { ++n; });
    EXPECT_EQ(n, 0);
}

TEST(ParamText, KeysInAnyCaseNumbersInBothBases) {
    // An empty value (Breath) gives -1 just as a missing key does. Values run to the semicolon, so
    // the ampersand is ordinary text.
    const char* t = "protocol=0x20000004;DEVIP=127.0.0.1;devport=8000;username=a&b;Breath=;";
    std::string v;
    EXPECT_EQ(vx_param_int(t, "Protocol"), 0x20000004);
    EXPECT_EQ(vx_param_int(t, "DevPort"), 8000);
    EXPECT_EQ(vx_param_int(t, "Breath"), -1);
    EXPECT_EQ(vx_param_int(t, "Missing"), -1);
    ASSERT_TRUE(vx_param_text(t, "DevIP", &v));
    EXPECT_EQ(v, "127.0.0.1");
    ASSERT_TRUE(vx_param_text(t, "UserName", &v));
    EXPECT_EQ(v, "a&b");
    std::string longv = "URL=" + std::string(300, 'x') + ";";
    // A value longer than the limit is cut and still counts as found: 300 characters come back as
    // 255.
    ASSERT_TRUE(vx_param_text(longv.c_str(), "URL", &v, 255));
    EXPECT_EQ(v.size(), 255u);
}

TEST(Playback, ScalesAreExact) {
    // Values without a speed of their own (0, 5, 99) give 1. The doubles can be compared with ==,
    // as each scale is a power of two and has an exact binary form.
    struct {
        int value;
        double scale;
    } cases[] = {{1, 16},  {36, 16}, {2, 8},   {35, 8},   {3, 4},     {34, 4},
                 {4, 2},   {33, 2},  {6, 0.5}, {7, 0.25}, {8, 0.125}, {9, 0.0625},
                 {16, 32}, {37, 32}, {0, 1},   {5, 1},    {99, 1}};
    for (auto c : cases) EXPECT_EQ(vx_playback_scale(c.value), c.scale) << c.value;
}

TEST(Playback, FourteenDigitTimesAreUtc) {
    EXPECT_EQ(vx_time14("19700101000000"), 0);
    // 20804 days after 1970-01-01 make 1797465600 seconds, and 12 hours add 43200. A conversion
    // through local time would miss this by the zone's offset.
    EXPECT_EQ(vx_time14("20261217120000"), 1797508800LL);
    // Refused with -1: 13 digits, month 13, a letter among the digits, and null.
    EXPECT_EQ(vx_time14("2026121712000"), -1);
    EXPECT_EQ(vx_time14("20261317120000"), -1);
    EXPECT_EQ(vx_time14("2026121712x000"), -1);
    EXPECT_EQ(vx_time14(nullptr), -1);
}

// The three texts are a lead byte followed by a character that cannot continue it, a lead byte
// with nothing after it, and a surrogate written in three bytes, which UTF-8 forbids.
TEST(KwzWire, TextsThatAreNotUtf8NeverReachTheParser) {
    // A message the parser would take is refused for a broken character in a text.
    for (const char* text : {"a\xC3(", "\xF2", "\xED\xA0\x80"}) {
        std::string xml =
            std::string("<message type=\"UserLogin\"><userName>") + text + "</userName></message>";
        KwzMessage m;
        EXPECT_FALSE(kwz_parse(xml.data(), xml.size(), &m)) << text;
    }
}

TEST(Playback, ASixtySecondSpanReportsProgressEveryTwoSecondsAndEndsAtItsEnd) {
    VxPlaybackSpan span(60);
    std::vector<std::pair<long long, float>> reports;
    long long last_delivered = -1;
    for (long long sec = 1000; sec <= 1065; ++sec) {
        // -1 marks "no report", so it is set again before each call; 0 or more afterwards is a
        // progress value.
        float p = -1;
        if (span.Check(ZOLT_FRAME_P, sec, &p)) last_delivered = sec;
        if (p >= 0) reports.push_back({sec, p});
    }
    EXPECT_EQ(last_delivered, 1059);  // the frame 60 s after the first ends the span
    EXPECT_TRUE(span.finished());
    // Reports fall at 1002, 1004 and so on to 1058, which makes 29. Reaching the length at 1060
    // ends the span without a report of its own.
    ASSERT_EQ(reports.size(), 29u);
    EXPECT_EQ(reports[0].first, 1002);
    EXPECT_FLOAT_EQ(reports[0].second, 2.0f / 60);
    EXPECT_EQ(reports.back().first, 1058);
    EXPECT_FLOAT_EQ(reports.back().second, 58.0f / 60);

    // An end frame finishes a span long before its 600 seconds and does report, as 1.0. After it
    // frames are refused, even one only two seconds after the first.
    VxPlaybackSpan ends(600);
    float p = -1;
    EXPECT_TRUE(ends.Check(ZOLT_FRAME_I, 5, &p));
    EXPECT_LT(p, 0);
    EXPECT_FALSE(ends.Check(ZOLT_FRAME_END, 6, &p));  // the device's end of the stream
    EXPECT_FLOAT_EQ(p, 1.0f);
    EXPECT_FALSE(ends.Check(ZOLT_FRAME_P, 7, &p));
}
