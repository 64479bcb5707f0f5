// The wire format: header, addresses, bodies and the server result codes.
#include "pkt.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace luntro;

// Copies exactly b.len bytes, header included, so comparing with an expected vector checks the
// packet's length as well as its contents.
std::vector<uint8_t> bytes(const PktBuf& b) { return {b.bytes, b.bytes + b.len}; }

// ASSERT_TRUE needs a void function, so a text that fails to parse is only recorded here and the
// test carries on.
DidRecord did(const char* text) {
    DidRecord d;
    EXPECT_TRUE(QEL_ParseDid(text, d));
    return d;
}

TEST(LuntroPacket, DeviceLoginCarriesItsFieldsInTheirOrders) {
    sockaddr_in lan;
    ASSERT_TRUE(ParseAddr("192.168.1.20", 5000, lan));
    PktBuf b;
    // 44 is the 4-byte header plus a 40-byte body, and the header's own size field counts the body
    // alone: 0x28.
    EXPECT_EQ(pack_devLgn(b, did("ABCD-000258-EF"), 3, 0x010B, lan), 44);
    std::vector<uint8_t> want = {0xF1, 0x10, 0x00, 0x28,                          // header
                                 'A',  'B',  'C',  'D',  0,    0,    0,    0,     // prefix
                                 0,    0,    1,    2,                             // 258 big-endian
                                 'E',  'F',  0,    0,    0,    0,    0,    0,     // check letters
                                 3,    0,                                         // NAT type, LE
                                 0x01, 0x0B,                                      // version
                                 0x00, 0x02, 0x88, 0x13, 0x14, 0x01, 0xA8, 0xC0,  // LAN address
                                 0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(bytes(b), want);
    // The address starts 24 bytes into the body: prefix 8, number 4, check letters 8, NAT type 2,
    // version 2. The further 4 skips the header.
    sockaddr_in back = PktAddr_ToSockAddr(b.bytes + 4 + 24);
    EXPECT_TRUE(AddrEqual(back, lan));
}

TEST(LuntroPacket, ServerResultsMapToCodes) {
    // All four bytes decide the code: 0xFF followed by zeros is -4, but a last byte of 1 turns it
    // into -9.
    struct Case {
        std::vector<uint8_t> body;
        int code;
    } cases[] = {{{0, 0, 0, 0}, 0},        {{0xFF, 0, 0, 0}, -4},
                 {{0xFE, 0, 0, 0}, -6},    {{0xFD, 0, 0, 0}, -8},
                 {{0xFC, 0, 0, 0}, -9031}, {{0x12, 0x34, 0x56, 0x78}, -9},
                 {{0xFF, 0, 0, 1}, -9},    {{0, 0}, -9}};  // too short to hold a result
    for (const Case& c : cases) {
        PktBuf b;
        // The header's size and b.len must agree, with b.len 4 larger; the two-byte body gives 2
        // and 6.
        Pkt_PutHeader(b.bytes, PKT_DevLgnAck, uint16_t(c.body.size()));
        memcpy(b.bytes + 4, c.body.data(), c.body.size());
        b.len = uint16_t(4 + c.body.size());
        EXPECT_EQ(Pkt_ResultCode(b), c.code);
    }
    for (int code : {0, -4, -6, -8, -9031, -9}) {
        PktBuf b;
        pack_result(b, PKT_P2PReqAck, code);
        EXPECT_EQ(Pkt_ResultCode(b), code);
    }
}

TEST(LuntroPacket, DataAndAcknowledgementBodies) {
    PktBuf d;
    const char payload[] = "abc";
    // 11 is 4 header bytes, 4 for marker, channel and sequence number, and 3 of payload.
    EXPECT_EQ(pack_drw(d, 2, 0x1234, payload, 3), 11);
    EXPECT_EQ(bytes(d),
              (std::vector<uint8_t>{0xF1, 0xD0, 0, 7, 0xD1, 2, 0x12, 0x34, 'a', 'b', 'c'}));
    EXPECT_EQ(Drw_Channel(d), 2);
    EXPECT_EQ(Drw_Seq(d), 0x1234);
    EXPECT_EQ(Drw_Payload(d), 3u);
    // The key is the first four body bytes read big-endian, so it changes with channel or sequence
    // number.
    EXPECT_EQ(Drw_Key(d), 0xD1021234u);

    uint16_t seqs[30];
    // The numbers wrap: 65530 is 0xFFFA, and the seventh entry is 0.
    for (int i = 0; i < 30; ++i) seqs[i] = uint16_t(65530 + i);
    PktBuf a;
    // At most 24 numbers fit one acknowledgement.
    EXPECT_EQ(pack_drwAck(a, 1, seqs, 30), 4 + 4 + 48);
    // Bytes 6 and 7 hold the count written, 24, not the 30 offered.
    EXPECT_EQ(a.bytes[6], 0);
    EXPECT_EQ(a.bytes[7], 24);
    EXPECT_EQ(a.bytes[8], 0xFF);
    EXPECT_EQ(a.bytes[9], 0xFA);
}

TEST(LuntroPacket, RelayBodies) {
    sockaddr_in relay;
    ASSERT_TRUE(ParseAddr("203.0.113.1", 32102, relay));
    PktBuf b;
    EXPECT_EQ(pack_rlyReq(b, did("AB-000001-CD"), relay, "mgc1"), 44);
    // Offset 24 is the header plus a 20-byte id; the 16-byte address then ends at 40, where the
    // magic starts.
    EXPECT_TRUE(AddrEqual(PktAddr_ToSockAddr(b.bytes + 24), relay));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes + 40), 4), "mgc1");
    // The port is passed in network order and must not be swapped again: 32102 is 0x7D66, sent as
    // 0x7D, 0x66.
    EXPECT_EQ(pack_rlyPortAck(b, "mgc2", htons(32102)), 12);
    EXPECT_EQ(b.bytes[8], 32102 >> 8);
    EXPECT_EQ(b.bytes[9], 32102 & 0xFF);
    EXPECT_EQ(pack_helloToAck(b, "mgc3", did("AB-000001-CD"), 1), 32);
    EXPECT_EQ(b.bytes[28], 1);
    // A 32-character node name fills its field without a terminator.
    EXPECT_EQ(pack_lanSearchExtAck(b, did("AB-000001-CD"), "0123456789abcdef0123456789abcdefXX"),
              56);
    // The explicit length 32 is needed because no terminator ends the field; the two X are cut
    // off.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes + 24), 32),
              "0123456789abcdef0123456789abcdef");
}

}  // namespace
