/*
 * Runs the RTP helpers on hand-made bytes, without a socket or a session. The tests cover
 * describing a packet, filling a stream description from SDP attributes and writing the RTCP
 * answer, and compare single fields or the whole output buffer.
 */
#include "rtp_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RtpStream, PacketDescriptorNeedsFixedHeader) {
    // The timestamp is bytes 4 to 7 in network order, and 0x000DBBA0 is 900000. 0xE0 carries the
    // marker bit, so the payload type is its low seven bits, 0x60 or 96.
    const uint8_t pkt[12] = {0x80, 0xE0, 0, 5, 0x00, 0x0D, 0xBB, 0xA0, 1, 2, 3, 4};
    rtp_packet d{};
    EXPECT_FALSE(rtp_packet_describe(&d, RTP_KIND_VIDEO, pkt, 11));
    ASSERT_TRUE(rtp_packet_describe(&d, RTP_KIND_VIDEO, pkt, 12));
    EXPECT_EQ(d.timestamp, 900000u);
    EXPECT_EQ(d.payload_type, 96);
    EXPECT_EQ(d.length, 12u);
    // The limit is exclusive: a packet of exactly RTP_MAX_PACKET bytes is refused.
    std::vector<uint8_t> big(RTP_MAX_PACKET, 0);
    EXPECT_FALSE(rtp_packet_describe(&d, RTP_KIND_VIDEO, big.data(), big.size()));
    EXPECT_EQ(rtp_media_kind_of("video"), RTP_KIND_VIDEO);
    EXPECT_EQ(rtp_media_kind_of("meta"), RTP_KIND_META);
    EXPECT_EQ(rtp_media_kind_of("Video"), RTP_KIND_OTHER);
}

TEST(RtpStream, DescriptionFromSdpAttributes) {
    sdp_media* m = nullptr;
    sdp_media_new(&m);
    sdp_media_add_attribute(
        m, "fmtp",
        "96 "
        "packetization-mode=1;sprop-parameter-sets=Z0IAH+kCgC3I,aM44gA==;profile-level-id=42001f");
    sdp_media_add_attribute(m, "pri", "meta-inf=YWJj");
    rtp_stream_info info;
    rtp_stream_describe(&info, RTP_KIND_VIDEO, m, "v=0\r\n");
    // Twelve base64 characters without padding give 9 bytes; the eight of the second set, two of
    // them padding, give 4.
    EXPECT_EQ(info.sps_len, 9u);
    EXPECT_EQ(info.sps[0], 0x67);
    EXPECT_EQ(info.pps_len, 4u);
    EXPECT_EQ(info.pps[0], 0x68);
    EXPECT_EQ(info.meta_len, 3u);
    EXPECT_STREQ(info.sdp_text, "v=0\r\n");
    sdp_media_free(m);

    sdp_media_new(&m);
    sdp_media_add_attribute(m, "fmtp", "96 sprop-parameter-sets=not*base64");
    // info is filled a second time, so the zero length also shows that nothing of the first set is
    // left.
    rtp_stream_describe(&info, RTP_KIND_VIDEO, m, nullptr);
    EXPECT_EQ(info.sps_len, 0u);
    EXPECT_EQ(info.sdp_text[0], '\0');
    sdp_media_free(m);
}

TEST(RtpStream, RtcpAnswerLayout) {
    uint8_t sr[28] = {0x80, 200, 0, 6, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0x11, 0x22, 0x33, 0x44};
    uint8_t out[RTCP_ANSWER_LEN];
    rtcp_answer(out, 0x01020304, sr, sizeof sr, 0xBEEF);
    // RTCP lengths count 32-bit words less one: 7 makes 32 bytes, 3 makes 16. Bytes 24 to 27
    // repeat bytes 10 to 13 of the sender report, the middle of its NTP time.
    const uint8_t expected[RTCP_ANSWER_LEN] = {
        0x81, 201, 0,    7,    1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0,
        0,    0,   0xBE, 0xEF, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0,
        0x81, 202, 0,    3,    1, 2, 3, 4, 0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out, out + RTCP_ANSWER_LEN),
              std::vector<uint8_t>(expected, expected + RTCP_ANSWER_LEN));
    // A runt packet is answered without reading past it.
    std::vector<uint8_t> runt = {0x80, 200, 0, 1, 9, 9};
    rtcp_answer(out, 7, runt.data(), runt.size(), 1);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[24], 0);
}

}  // namespace
