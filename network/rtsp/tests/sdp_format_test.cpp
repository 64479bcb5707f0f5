// Payload formats read from SDP texts as other servers write them, and the rule that no
// text of a peer is looked up as a host name.
#include <dlfcn.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "base/log_limit.h"
#include "log_capture.h"
#include "rtp_clock.h"
#include "sdp_message.h"

namespace {

std::atomic<int> g_lookups{0};

}  // namespace

// Counts every name lookup made by the code under test, then does the real one.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    ++g_lookups;
    using real_fn = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static auto real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real ? real(node, service, hints, res) : EAI_FAIL;
}

namespace {

struct Media {
    sdp_message* m = nullptr;
    explicit Media(const std::string& lines) {
        sdp_message_new(&m);
        std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=S\r\nt=0 0\r\n" + lines;
        sdp_message_parse_buffer(text.c_str(), static_cast<uint32_t>(text.size() + 1), m);
    }
    ~Media() { sdp_message_free(m); }
    const sdp_media* media(uint32_t i = 0) { return sdp_message_get_media(m, i); }
};

struct RtpmapCase {
    const char* lines;
    bool found;
    int pt;
    const char* encoding;
    uint32_t rate, channels;
};

TEST(SdpFormat, RtpmapOfTheFirstFormatInEveryForm) {
    const RtpmapCase cases[] = {
        // FFmpeg and the test server
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", true, 96, "h264", 90000, 1},
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n", true, 96, "h265", 90000, 1},
        // a common server writes the AAC name in lower case, without channels
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/8000\r\n", true, 97, "mpeg4-generic",
         8000, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n", true, 97, "mpeg4-generic",
         48000, 2},
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/2\r\n", true, 8, "pcma", 8000, 2},
        // static payload types without rtpmap
        {"m=video 0 RTP/AVP 26\r\n", true, 26, "jpeg", 90000, 1},
        {"m=audio 0 RTP/AVP 0\r\n", true, 0, "pcmu", 8000, 1},
        {"m=audio 0 RTP/AVP 8\r\n", true, 8, "pcma", 8000, 1},
        // the rtpmap of another format is not taken for the first one
        {"m=video 0 RTP/AVP 26 96\r\na=rtpmap:96 H264/90000\r\n", true, 26, "jpeg", 90000, 1},
        {"m=video 0 RTP/AVP 97 96\r\na=rtpmap:96 H264/90000\r\na=rtpmap:97 H265/90000\r\n", true,
         97, "h265", 90000, 1},
        // a dynamic type without rtpmap: the number, no name
        {"m=video 0 RTP/AVP 96\r\n", true, 96, "", 0, 1},
        // nonsense from a peer
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000/0\r\n", true, 96, "h264", 90000, 1},
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/99999999999\r\n", true, 96, "", 0, 1},
        {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 /90000\r\n", true, 96, "", 0, 1},
        {"m=video 0 RTP/AVP 200\r\n", false, 0, "", 0, 1},
        {"m=video 0 RTP/AVP x\r\n", false, 0, "", 0, 1},
    };
    for (const RtpmapCase& c : cases) {
        SCOPED_TRACE(c.lines);
        Media m(c.lines);
        sdp_rtpmap map;
        ASSERT_EQ(sdp_media_get_rtpmap(m.media(), &map), c.found);
        if (!c.found) continue;
        EXPECT_EQ(map.payload_type, c.pt);
        EXPECT_STREQ(map.encoding, c.encoding);
        EXPECT_EQ(map.clock_rate, c.rate);
        EXPECT_EQ(map.channels, c.channels);
    }
}

// The clock of an rtpmap is a rate some payload runs at, or the format is refused as though it
// had no rtpmap (a static type then reads as its table gives it), with a line that says why:
// a rate of 1 Hz made the ties of the session's clocks overflow.
TEST(SdpFormat, AClockNoPayloadRunsAtRefusesTheFormat) {
    struct Rate {
        const char* rtpmap;
        bool taken;
    };
    const Rate rates[] = {
        {"96 H264/1", false},       {"96 H264/999", false},        {"96 H264/0", false},
        {"96 H264/abc", false},     {"96 H264/4294967297", false}, {"96 H264/192001", false},
        {"96 L16/10000000", false}, {"96 t140/1000", true},        {"96 PCMA/8000", true},
        {"96 H264/90000", true},    {"96 L24/192000", true},
    };
    LogCapture log;
    int refused = 0;
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.rtpmap);
        Media m(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:") + r.rtpmap + "\r\n");
        sdp_rtpmap map;
        ASSERT_TRUE(sdp_media_get_rtpmap(m.media(), &map));
        if (r.taken) {
            EXPECT_TRUE(rtp_clock_rate_usable(map.clock_rate)) << map.clock_rate;
            EXPECT_STRNE(map.encoding, "");
        } else {
            EXPECT_EQ(map.clock_rate, 0u);
            EXPECT_STREQ(map.encoding, "") << "the format is refused";
            if (refused++ == 0) {
                EXPECT_NE(log.lines().find("\"1\" is no rate a payload runs at"), std::string::npos)
                    << log.lines();
            }
        }
    }
    // One line a refusal, under the library's limit (a server describes so at every re-open).
    const std::string lines = log.lines();
    int said = 0;
    for (size_t at = 0; (at = lines.find("is no rate a payload", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, std::min(refused, int(base::LogLimit::kBurst))) << lines;
    // A static type keeps the rate of its table.
    Media pcma("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/1\r\n");
    sdp_rtpmap map;
    ASSERT_TRUE(sdp_media_get_rtpmap(pcma.media(), &map));
    EXPECT_STREQ(map.encoding, "pcma");
    EXPECT_EQ(map.clock_rate, 8000u);
}

TEST(SdpFormat, FmtpParametersByPayloadTypeAndName) {
    Media m(
        "m=video 0 RTP/AVP 96 97\r\n"
        "a=fmtp:97 profile-level-id=aaaaaa\r\n"
        "a=fmtp:96 packetization-mode=1; Profile-Level-Id=42C01E "
        ";sprop-parameter-sets=Z0LA,aM4=\r\n");
    char v[64];
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 96, "profile-level-id", v, sizeof v), 6);
    EXPECT_STREQ(v, "42C01E");
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 97, "profile-level-id", v, sizeof v), 6);
    EXPECT_STREQ(v, "aaaaaa");
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), -1, "profile-level-id", v, sizeof v), 6);
    EXPECT_STREQ(v, "aaaaaa");
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 96, "sprop-parameter-sets", v, sizeof v), 9);
    EXPECT_STREQ(v, "Z0LA,aM4=");
    // "mode" is part of another name, not a name of its own
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 96, "mode", v, sizeof v), -1);
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 98, "packetization-mode", v, sizeof v), -1);
    EXPECT_EQ(sdp_media_get_fmtp_param(m.media(), 96, "profile-level-id", v, 6), -2);
}

// SPS and PPS of a 64x64 baseline stream, as FFmpeg's packetiser writes them.
constexpr uint8_t kSps[] = {0x67, 0x42, 0xc0, 0x0a, 0xd9, 0x07, 0x3c, 0x04, 0x40, 0x00, 0x00,
                            0x03, 0x00, 0x40, 0x00, 0x00, 0x0c, 0xa3, 0xc4, 0x89, 0xe0};
constexpr uint8_t kPps[] = {0x68, 0xcb, 0x83, 0xcb, 0x20};

TEST(SdpFormat, H264ParameterSetsSortedByNalType) {
    // Order in the list is not fixed: the PPS may come first, and extra sets follow.
    Media m(
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=aMuDyyA=,Z0LACtkHPARAAAADAEAAAAyjxIng,"
        "Z0LACg==;profile-level-id=42C00A\r\n");
    sdp_param_sets sets;
    ASSERT_TRUE(sdp_media_get_param_sets(m.media(), false, &sets));
    ASSERT_EQ(sets.sps_len, sizeof kSps);
    EXPECT_EQ(memcmp(sets.sps, kSps, sizeof kSps), 0);
    ASSERT_EQ(sets.pps_len, sizeof kPps);
    EXPECT_EQ(memcmp(sets.pps, kPps, sizeof kPps), 0);
    EXPECT_EQ(sets.vps_len, 0u);
}

TEST(SdpFormat, H265ParameterSetsByName) {
    Media m(
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
        "a=fmtp:96 sprop-vps=QAEMAf//;SPROP-SPS=QgEBAWAAAAMAkAAAAwAAAwBdoAKAgC0WWVmkkyvAQEAAAA"
        "MAQAAABkI=; sprop-pps=RAHBcrRiQA==\r\n");
    sdp_param_sets sets;
    ASSERT_TRUE(sdp_media_get_param_sets(m.media(), true, &sets));
    EXPECT_EQ(sets.vps_len, 6u);
    EXPECT_EQ(sets.vps[0] >> 1 & 0x3F, 32);
    EXPECT_EQ(sets.sps[0] >> 1 & 0x3F, 33);
    EXPECT_EQ(sets.pps[0] >> 1 & 0x3F, 34);
    EXPECT_EQ(sets.pps_len, 7u);
    // The H.264 reading of the same media finds nothing.
    EXPECT_FALSE(sdp_media_get_param_sets(m.media(), false, &sets));
}

TEST(SdpFormat, BrokenParameterSetsAreLeftOut) {
    const char* cases[] = {
        "a=fmtp:96 sprop-parameter-sets=\r\n",
        "a=fmtp:96 sprop-parameter-sets=Z0L\r\n",  // not a whole base64 group
        "a=fmtp:96 sprop-parameter-sets=,,,\r\n",
        "a=fmtp:96 sprop-parameter-sets=aMuDyyA=\r\n",  // a PPS alone
    };
    for (const char* fmtp : cases) {
        SCOPED_TRACE(fmtp);
        Media m(std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n") + fmtp);
        sdp_param_sets sets;
        EXPECT_FALSE(sdp_media_get_param_sets(m.media(), false, &sets));
        EXPECT_EQ(sets.sps_len, 0u);
    }
    // A set longer than the field is dropped, not cut.
    std::string big(4 * 200, 'Z');
    Media m("m=video 0 RTP/AVP 96\r\na=fmtp:96 sprop-parameter-sets=" + big + "\r\n");
    sdp_param_sets sets;
    EXPECT_FALSE(sdp_media_get_param_sets(m.media(), false, &sets));
}

struct AacCase {
    const char* lines;
    uint32_t rate, channels, object_type, config_len, size_length, index_length;
};

TEST(SdpFormat, AacConfigurationFromTheFmtp) {
    const AacCase cases[] = {
        // FFmpeg: 48 kHz stereo AAC-LC, AU-headers of 13+3 bits
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
         "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;"
         "indexdeltalength=3; config=1190\r\n",
         48000, 2, 2, 2, 13, 3},
        // a common server: lower-case name, rate only in the rtpmap, config says 16 kHz mono
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/16000\r\n"
         "a=fmtp:96 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1408; "
         "SizeLength=13; IndexLength=3; IndexDeltaLength=3\r\n",
         16000, 1, 2, 2, 13, 3},
        // explicit frequency (index 15, 24 bits), 44100 Hz, channel configuration 7
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/44100\r\n"
         "a=fmtp:96 config=1780562238\r\n",
         44100, 8, 2, 5, 0, 0},
        // broken config: rtpmap values stay
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/32000/2\r\na=fmtp:96 config=11G0\r\n",
         32000, 2, 0, 0, 0, 0},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/32000/2\r\na=fmtp:96 config=119\r\n",
         32000, 2, 0, 0, 0, 0},
        // frequency index 13 is reserved
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/32000/2\r\na=fmtp:96 config=1690\r\n",
         32000, 2, 0, 2, 0, 0},
    };
    for (const AacCase& c : cases) {
        SCOPED_TRACE(c.lines);
        Media m(c.lines);
        sdp_aac_config aac;
        ASSERT_TRUE(sdp_media_get_aac_config(m.media(), &aac));
        EXPECT_EQ(aac.sample_rate, c.rate);
        EXPECT_EQ(aac.channels, c.channels);
        EXPECT_EQ(aac.object_type, c.object_type);
        EXPECT_EQ(aac.config_len, c.config_len);
        EXPECT_EQ(aac.size_length, c.size_length);
        EXPECT_EQ(aac.index_length, c.index_length);
    }
    Media pcma("m=audio 0 RTP/AVP 8\r\n");
    sdp_aac_config aac;
    EXPECT_FALSE(sdp_media_get_aac_config(pcma.media(), &aac));
}

TEST(SdpFormat, MulticastTestLooksNothingUp) {
    struct {
        const char* addrtype;
        const char* address;
        bool multicast;
    } const cases[] = {
        {"IP4", "239.1.2.3", true},        {"IP4", "127.0.0.1", false},
        {"IP6", "ff15::101", true},        {"IP6", "::1", false},
        {nullptr, "224.0.0.1", true},      {"IP4", "localhost", false},
        {"IP4", "239.example.org", false}, {nullptr, "ff02.example.org", false},
        {"IP4", "ff15::101", false},
    };
    g_lookups = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(sdp_address_is_multicast("IN", c.addrtype, c.address), c.multicast);
    }
    EXPECT_EQ(g_lookups.load(), 0);
    // The SDP writer tests connection addresses too: a name there is not looked up either.
    sdp_message* msg = nullptr;
    sdp_message_new(&msg);
    const char text[] =
        "v=0\r\no=- 1 1 IN IP4 cam.example.org\r\ns=S\r\nc=IN IP4 group.example.org/16\r\nt=0 0\r\n"
        "m=video 0 RTP/AVP 96\r\nc=IN IP4 other.example.org/4\r\n";
    sdp_message_parse_buffer(text, sizeof text, msg);
    char out[MIN_AS_TEXT_LEN];
    EXPECT_GT(sdp_message_as_text(msg, out), 0);
    char uri[MIN_AS_TEXT_LEN];
    sdp_message_as_uri("sdp", msg, uri, sizeof uri);
    sdp_message_free(msg);
    EXPECT_EQ(g_lookups.load(), 0);
}

}  // namespace
