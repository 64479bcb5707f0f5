// Framing, URL helpers and the logger of the client library.
#include "vcx_proto.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pt_header.h"
#include "pt_registry.h"
#include "vcx_msg.h"
#include "vcx_net_api.h"
#include "vx_types.h"

namespace {

// Builds the 16 byte packet head by hand, so the checks don't depend on the library's own head
// builder. Magic, sequence and length fill bytes 0 to 11 in network byte order, bytes 13 and 14
// are 1, and bytes 12 and 15 stay 0. The length counts the body alone, without these 16 bytes.
std::string head(uint32_t magic, uint32_t seq, uint32_t length) {
    std::string h(16, '\0');
    uint32_t w[3] = {htonl(magic), htonl(seq), htonl(length)};
    memcpy(h.data(), w, 12);
    h[13] = h[14] = 1;
    return h;
}

// A positive result is the size of the first whole packet, head included; 0 asks for more bytes,
// and a negative one means no further bytes can make it a packet.
int check(const std::string& s) { return vcx_proto_check(s.data(), s.data() + s.size()); }

}  // namespace

// The limit applies to head and body together: a length of 131072 - 16 makes a total of exactly
// 131072 and waits for more, while one byte more is an error at once. A length of 0xFFFFFFF0 plus
// 16 would be 0 in 32 bits, and 0xFFFFFFFF plus 16 would be 15, so both must be refused before
// such a sum is relied on.
TEST(VcxProto, CheckFindsWholePacketsAndRejectsWhatCannotComplete) {
    struct Case {
        uint32_t magic, length;
        size_t extra;  // bytes after the head
        int want;
    } cases[] = {
        {VCX_MAGIC, 0, 0, 0},  // a bare head never completes a packet
        {VCX_MAGIC, 0, 1, 16},
        {VCX_MAGIC, 1, 1, 17},
        {VCX_MAGIC, 8, 5, 0},    // more needed
        {VCX_MAGIC, 8, 12, 24},  // the next packet's bytes are not counted
        {0xF0F1F2F4u, 1, 1, VX_E_PACKET},
        {VCX_MAGIC, 0xFFFFFFF0u, 4, VX_E_PACKET},  // would wrap to a short total in 32 bits
        {VCX_MAGIC, 0xFFFFFFFFu, 4, VX_E_PACKET},
        {VCX_MAGIC, 131072 - 16, 4, 0},  // fits the receive buffer: wait
        {VCX_MAGIC, 131072 - 15, 4, VX_E_PACKET},
    };
    for (const Case& c : cases) {
        std::string s = head(c.magic, 7, c.length) + std::string(c.extra, 'x');
        EXPECT_EQ(check(s), c.want) << "length " << c.length << " extra " << c.extra;
    }
}

TEST(VcxProto, EncodedBodyIsTerminatedPaddedAndDecodesBack) {
    pt_register_handlers();
    // The last argument is the sequence number. It travels in the head, not in the body, and so
    // comes back through the parsed packet.
    vcx_msg* msg = msg_new(1014, PT_POST, 0, nullptr, 0, "sess-1", nullptr, 0, 4242);
    char area[4096];
    // The fill is not zero, so the zeros found after the text must have been written by the
    // encoder.
    memset(area, 'Z', sizeof area);
    // The body goes 16 bytes into the area; the head, which needs the body's final size, is then
    // put in front of it and the two form one contiguous packet.
    int n = vcx_proto_encode(msg, area + 16, sizeof area - 16);
    ASSERT_GT(n, 0);
    EXPECT_EQ(n % 4, 0);
    size_t text = strlen(area + 16);
    EXPECT_GT(n, int(text));  // room for the zero byte
    // One zero byte and at most three of padding: a text whose length is already a multiple of 4
    // still grows by 4.
    EXPECT_LE(n, int(text) + 4);
    for (int i = int(text); i < n; ++i) EXPECT_EQ(area[16 + i], 0);
    EXPECT_EQ(vcx_proto_build_head(msg, n, area, 16), 16);
    EXPECT_EQ(vcx_proto_build_head(msg, n, area, 15), -289);
    EXPECT_EQ(check(std::string(area, 16 + n)), 16 + n);

    vx_packet pk{};
    ASSERT_EQ(vcx_proto_parse(area, area + 16 + n, &pk), 0);
    EXPECT_EQ(pk.w[3], n);
    EXPECT_EQ(pk.w[4], 4242);
    // The parsed words go straight into the decoder: w[2] is the body's address, w[3] its length
    // and w[4] the sequence number. The message that comes back belongs to the caller.
    auto* back = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->seq, 4242u);
    EXPECT_EQ(back->xml->param_id, 1014);
    EXPECT_STREQ(back->xml->session, "sess-1");
    vcx_msg_free(back);

    // Areas without room for the text, its zero byte or the padding.
    int padded = (int(text) + 4) & ~3;
    // There is room for the text but none for its zero byte.
    EXPECT_EQ(vcx_proto_encode(msg, area, int(text)), -1);
    EXPECT_EQ(vcx_proto_encode(msg, area, padded), padded);
    // With a text of 103 bytes padded is 104, and padded - 1 would be the bare text size already
    // tried above.
    if (padded > int(text) + 1) {
        EXPECT_EQ(vcx_proto_encode(msg, area, padded - 1), -1);
    }
    vcx_msg_free(msg);
}

TEST(VcxProto, DecodeStaysInsideTheBodyAndDropsStrangers) {
    pt_register_handlers();
    vcx_msg* msg = msg_new(1014, PT_POST, 0, nullptr, 0, "s", nullptr, 0, 9);
    char area[4096];
    int n = vcx_proto_encode(msg, area, sizeof area);
    ASSERT_GT(n, 0);
    vcx_msg_free(msg);
    size_t text = strlen(area);
    // The same text without its zero byte, followed by bytes that must not be read.
    std::vector<char> body(area, area + text);
    // If the decoder ran past the given length, these two bytes would spoil the XML and the
    // full-length decode below would fail.
    body.insert(body.end(), {'<', 'x'});
    auto* cut =
        static_cast<vcx_msg*>(vcx_proto_decode(intptr_t(body.data()), intptr_t(text / 2), 1));
    ASSERT_NE(cut, nullptr);
    // A body that can't be decoded still yields a message object, with a null xml; callers have to
    // test xml as well as the pointer, and free the object either way.
    EXPECT_EQ(cut->xml, nullptr);
    EXPECT_EQ(cut->bad, 2);  // not even readable as an answer
    vcx_msg_free(cut);
    auto* ok = static_cast<vcx_msg*>(vcx_proto_decode(intptr_t(body.data()), intptr_t(text), 1));
    ASSERT_NE(ok, nullptr);
    EXPECT_NE(ok->xml, nullptr);
    EXPECT_EQ(ok->bad, 0);
    vcx_msg_free(ok);
    const char junk[] = "not a message";
    auto* j = static_cast<vcx_msg*>(vcx_proto_decode(intptr_t(junk), intptr_t(sizeof junk), 1));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->xml, nullptr);
    vcx_msg_free(j);
}

TEST(VcxProto, BodiesOfEveryLengthArePaddedToFourAndReadBack) {
    // Session texts of 1 to 8 characters give texts of every length modulo 4.
    pt_register_handlers();
    int residues = 0;
    for (int len = 1; len <= 8; ++len) {
        std::string session(size_t(len), 's');
        vcx_msg* msg = msg_new(1014, PT_POST, 0, nullptr, 0, session.c_str(), nullptr, 0, 77);
        char area[4096];
        memset(area, 'Z', sizeof area);
        int n = vcx_proto_encode(msg, area + 16, sizeof area - 16);
        ASSERT_GT(n, 0);
        int text = int(strlen(area + 16));
        // Sets one bit for each remainder modulo 4, so 0xF at the end proves that all four padding
        // cases came up.
        residues |= 1 << (text % 4);
        // A text of 100 bytes gives 104, four zero bytes; one of 103 also gives 104, a single zero
        // byte.
        EXPECT_EQ(n, (text + 1 + 3) & ~3) << "text of " << text;
        for (int i = text; i < n; ++i) EXPECT_EQ(area[16 + i], 0) << "pad byte " << i;
        EXPECT_EQ(area[16 + n], 'Z');  // nothing written past the padding
        ASSERT_EQ(vcx_proto_build_head(msg, n, area, 16), 16);
        // Two packets back to back: the first ends exactly after its padding.
        std::string two = std::string(area, size_t(16 + n)) + std::string(area, size_t(16 + n));
        EXPECT_EQ(check(two), 16 + n);
        vx_packet pk{};
        // Parsing starts at the offset the check returned, so a wrong total would miss the second
        // head.
        ASSERT_EQ(vcx_proto_parse(two.data() + 16 + n, two.data() + two.size(), &pk), 0);
        auto* back = static_cast<vcx_msg*>(vcx_proto_decode(pk.w[2], pk.w[3], pk.w[4]));
        ASSERT_NE(back, nullptr);
        ASSERT_NE(back->xml, nullptr) << "text of " << text;
        EXPECT_EQ(std::string(back->xml->session), session);
        vcx_msg_free(back);
        // A peer that does not pad: the body read up to its length alone.
        back = static_cast<vcx_msg*>(vcx_proto_decode(intptr_t(area + 16), intptr_t(text), 5));
        ASSERT_NE(back, nullptr);
        EXPECT_NE(back->xml, nullptr) << "unpadded text of " << text;
        vcx_msg_free(back);
        vcx_msg_free(msg);
    }
    EXPECT_EQ(residues, 0xF);
}

TEST(VcxProto, ElementsWithTooManyAttributesAreRefused) {
    pt_register_handlers();
    const pt_handler* h = pt_handler_find_by_id(1103, PT_POST);
    ASSERT_TRUE(h);
    const char* decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Name and Type are the first two attributes, so the loop starts at 3: text(4) adds a3 and a4.
    // Each added value holds an equals sign of its own, so counting those signs would give too
    // high a number and refuse the element at the permitted maximum.
    auto text = [&](int attrs) {
        std::string t = std::string(decl) + "<Message Name=\"" + h->name + "\" Type=\"RES\"";
        for (int i = 3; i <= attrs; ++i) t += " a" + std::to_string(i) + "=\"x=y\"";
        return t + " />";
    };
    struct Case {
        int attrs;
        bool decodes;
    } cases[] = {
        {2, true}, {PT_XML_MAX_ATTRS, true}, {PT_XML_MAX_ATTRS + 1, false}, {20000, false}};
    for (const Case& c : cases) {
        std::string t = text(c.attrs);
        auto* m =
            static_cast<vcx_msg*>(vcx_proto_decode(intptr_t(t.data()), intptr_t(t.size()), 3));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->xml != nullptr, c.decodes) << c.attrs << " attributes";
        vcx_msg_free(m);
    }
    // Equals signs inside values, comments and character data are not attributes.
    std::string quoted = std::string(decl) + "<Message Name=\"" + std::string(h->name) +
                         "\" Type=\"RES\" V=\"" + std::string(100, '=') + "\"><!-- " +
                         std::string(100, '=') + " -->" + "</Message>";
    auto* m = static_cast<vcx_msg*>(
        vcx_proto_decode(intptr_t(quoted.data()), intptr_t(quoted.size()), 3));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->xml, nullptr);
    vcx_msg_free(m);
}

TEST(VcxUrl, BuildsAndParsesMediaUrls) {
    char url[1024];
    vcx_url_build(url, sizeof url, "192.168.1.10", 554, 0, 2, 1, 0, 0, nullptr);
    EXPECT_STREQ(url, "rtsp://192.168.1.10:554/0/2/1/start=0&end=0&property=&");

    char host[256], prop[128];
    uint16_t port = 0;
    // Starting values that differ from the expected ones show that the parser wrote each output.
    int mode = 9, ch = 9, st = 9;
    uint32_t start = 9, end = 9;
    ASSERT_EQ(
        vcx_url_parse("rtsp://10.0.0.5:554/1/3/0/start=1500000000&end=1500003600&property=abc&",
                      host, &port, &mode, &ch, &st, &start, &end, prop),
        0);
    EXPECT_STREQ(host, "10.0.0.5");
    EXPECT_EQ(port, 554);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(ch, 3);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(start, 1500000000u);
    EXPECT_EQ(end, 1500003600u);
    EXPECT_STREQ(prop, "abc");

    // The lowest and highest ports accepted; their neighbours 0 and 65536 are among the refused
    // URLs below.
    for (int edge : {1, 65535}) {
        vcx_url_build(url, sizeof url, "cam", edge, 0, 1, 0, 0, 0, nullptr);
        ASSERT_EQ(
            vcx_url_parse(url, host, &port, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
        EXPECT_EQ(port, edge);
    }

    // Round trip, and every output may be left out.
    vcx_url_build(url, sizeof url, "cam", 8554, 1, 4, 1, 7, 8, "p q");
    ASSERT_EQ(vcx_url_parse(url, host, &port, nullptr, &ch, nullptr, nullptr, &end, prop), 0);
    EXPECT_STREQ(host, "cam");
    EXPECT_EQ(port, 8554);
    EXPECT_EQ(ch, 4);
    EXPECT_EQ(end, 8u);
    EXPECT_STREQ(prop, "p q");

    strcpy(host, "untouched");
    // Several ports would look valid after narrowing to 16 bits: -65535 becomes 1, and 4294967850,
    // which is 2^32 + 554, becomes 554. The range has to be checked on the full value. A null URL
    // is refused like a malformed one.
    const char* bads[] = {"10.0.0.5:554/1/3/0/",
                          "rtsp://host",
                          "rtsp://host/1/2/3/",
                          "rtsp://host:0/1/2/3/",
                          "rtsp://host:65536/1/2/3/",
                          "rtsp://host:-1/1/2/3/",
                          "rtsp://host:-65535/1/2/3/",
                          "rtsp://host:+554/1/2/3/",
                          "rtsp://host:554x/1/2/3/",
                          "rtsp://host: 554/1/2/3/",
                          "rtsp://host:4294967850/1/2/3/",
                          nullptr};
    for (const char* bad : bads)
        EXPECT_EQ(vcx_url_parse(bad, host, &port, &mode, &ch, &st, &start, &end, prop), -1)
            << (bad ? bad : "(none)");
    // A refused URL must leave the caller's host buffer as it was.
    EXPECT_STREQ(host, "untouched");
}

namespace {
// The log callback receives only the line, with no user pointer, so the lines are collected in a
// global.
std::vector<std::string> g_lines;
void keep_line(const char* line) { g_lines.emplace_back(line); }
}  // namespace

TEST(VcxLog, LevelFiltersAndLinesAreBounded) {
    // With level 1 set, the level 2 line is dropped before it reaches the callback.
    vcx_log_set(1, keep_line);
    vcx_log_printf(2, 10, "fn", "ReRav", "vcx_conn", "hidden %d", 1);
    vcx_log_printf(1, 11, "fn", "ReRav", "vcx_conn", "shown %d", 2);
    std::string big(20000, 'a');
    vcx_log_printf(1, 12, "fn", "ReRav", "vcx_conn", "%s", big.c_str());
    // Detaches the callback before the lines are examined, so later logging can't add to them.
    vcx_log_set(1, nullptr);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "ReRav:vcx_conn:(11):fn =>|shown 2");
    // The bound covers the whole line, prefix included, so fewer than 8191 of the 20000 characters
    // remain.
    EXPECT_EQ(g_lines[1].size(), 8191u);
}
