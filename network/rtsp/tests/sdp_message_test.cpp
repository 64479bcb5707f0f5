/*
 * Checks the SDP message code: its storage of texts and lists, its parser for buffers and URIs,
 * and its writers for text, URIs and the log. Most tests feed a description in through the `Sdp`
 * fixture and read the fields back with the getters. The writer tests go further and parse what
 * was written, so that reader and writer must agree with each other. Each test owns its messages,
 * and nothing is shared between tests but the constant camera description.
 */
#include "sdp_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"

namespace {

// Owns one message for the length of a test, so a failed ASSERT that returns early still frees it.
struct Sdp {
    sdp_message* m = nullptr;
    Sdp() { sdp_message_new(&m); }
    ~Sdp() { sdp_message_free(m); }
    // The size passed on counts the terminating zero, hence the + 1.
    int parse(const std::string& text) {
        return sdp_message_parse_buffer(text.c_str(), static_cast<uint32_t>(text.size() + 1), m);
    }
    // A result of MIN_AS_TEXT_LEN means the text filled the buffer and was cut; it comes back as
    // an empty string, so a cut text cannot pass for a whole one.
    std::string text() {
        char buf[MIN_AS_TEXT_LEN];
        int n = sdp_message_as_text(m, buf);
        return std::string(buf, static_cast<size_t>(n < MIN_AS_TEXT_LEN ? n : 0));
    }
};

const char* kCamera =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Session\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
    "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// The length counts the terminator: 63 characters take 64 bytes and stay in the text's own `buf`,
// while 64 characters need 65 and are stored elsewhere.
TEST(SdpMessage, TextsInlineOrOnHeap) {
    Sdp s;
    std::string t63(63, 'x'), t64(64, 'y');
    sdp_message_set_session_name(s.m, t63.c_str());
    sdp_message_set_information(s.m, t64.c_str());
    EXPECT_EQ(s.m->session_name.ptr, s.m->session_name.buf);
    EXPECT_NE(s.m->information.ptr, s.m->information.buf);
    EXPECT_EQ(s.m->information.len, 65u);
    EXPECT_EQ(std::string(sdp_message_get_session_name(s.m)), t63);
    EXPECT_EQ(std::string(s.m->information.ptr), t64);
    sdp_message_init(s.m);
    EXPECT_EQ(s.m->information.ptr, nullptr);
}

// Even entries have short keys such as "k0vvv", odd ones keys of 72 characters or more, so growing
// the list has to keep both inline and separately stored texts readable.
TEST(SdpMessage, ListsGrowToSixtyFourAndKeepTheirTexts) {
    Sdp s;
    for (int i = 0; i < 64; ++i) {
        std::string key = "k" + std::to_string(i) + std::string(i % 2 ? 70 : 3, 'v');
        ASSERT_EQ(sdp_message_add_attribute(s.m, key.c_str(), std::to_string(i).c_str()), 0);
    }
    // 64 entries is the limit; the refused one leaves the list as it was.
    EXPECT_EQ(sdp_message_add_attribute(s.m, "over", "x"), -1);
    EXPECT_EQ(s.m->attributes.size, 64u);
    for (uint32_t i = 0; i < 64; ++i) {
        sdp_attribute* a = sdp_message_get_attribute(s.m, i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a->value.ptr), std::to_string(i));
        // Compares only the letter and the index, e.g. the first three characters "k12" for entry
        // 12.
        EXPECT_EQ(std::string(a->key.ptr).substr(0, 1 + std::to_string(i).size()),
                  "k" + std::to_string(i));
    }
    EXPECT_EQ(sdp_message_get_attribute(s.m, 64), nullptr);
}

TEST(SdpMessage, MediaAttributesLookup) {
    Sdp s;
    sdp_media* m = nullptr;
    sdp_media_new(&m);
    sdp_media_add_attribute(m, "rtpmap", "96 H264/90000");
    sdp_media_add_attribute(m, "fmtp", "96 packetization-mode=1");
    sdp_media_add_attribute(m, "control", "track1");
    sdp_media_add_attribute(m, "control", "track2");
    ASSERT_EQ(sdp_message_add_media(s.m, m), 0);
    // Freed before the lookups, which therefore must not depend on the caller's object.
    sdp_media_free(m);
    sdp_media* in = sdp_message_get_media(s.m, 0);
    // Of two attributes with the same name the first is found, and names are matched with their
    // case.
    EXPECT_STREQ(sdp_media_get_attribute_val(in, "control"), "track1");
    EXPECT_EQ(sdp_media_get_attribute_val(in, "Control"), nullptr);
    EXPECT_EQ(sdp_message_get_media(s.m, 1), nullptr);
}

TEST(SdpParser, CameraDescription) {
    Sdp s;
    ASSERT_EQ(s.parse(kCamera), 0);
    ASSERT_EQ(sdp_message_medias_len(s.m), 1u);
    sdp_media* m = sdp_message_get_media(s.m, 0);
    EXPECT_STREQ(m->media.ptr, "video");
    EXPECT_EQ(m->port, 0u);
    // Without a "/count" behind the port the number of ports is all ones, which tells "not given"
    // from a real count.
    EXPECT_EQ(m->num_ports, 0xFFFFFFFFu);
    EXPECT_STREQ(sdp_media_get_proto(m), "RTP/AVP");
    ASSERT_EQ(sdp_media_formats_len(m), 1u);
    EXPECT_STREQ(sdp_media_get_format(m, 0), "96");
    EXPECT_STREQ(sdp_media_get_attribute_val(m, "rtpmap"), "96 H264/90000");
    EXPECT_STREQ(sdp_media_get_attribute_val(m, "control"), "trackID=1");
    EXPECT_STREQ(sdp_message_get_attribute_val(s.m, "control"), "*");
    // The "t=0 0" line is accepted but leaves no entry.
    EXPECT_EQ(sdp_message_times_len(s.m), 0u);
    EXPECT_STREQ(s.m->connection.address.ptr, "0.0.0.0");
    EXPECT_EQ(s.m->connection.ttl, 0u);
    EXPECT_STREQ(s.m->origin.addr.ptr, "10.0.0.1");
}

// Covers blank lines, bare newlines and a line without "=". A "c=" line before the first "m="
// belongs to the session, a later one to the media.
TEST(SdpParser, LineForms) {
    Sdp s;
    s.parse(
        "  \n\nc=IN IP4 224.2.1.1/127/3\nm=audio 5004/2 RTP/AVP 0 8\nc=IN IP6 FF15::101/3\n"
        "a=recvonly\na=control:rtsp://10.0.0.1:554/x\nb=AS:64\ni=cam\nxx\n");
    EXPECT_STREQ(s.m->connection.address.ptr, "224.2.1.1");
    EXPECT_EQ(s.m->connection.ttl, 127u);
    EXPECT_EQ(s.m->connection.addr_number, 3u);
    sdp_media* m = sdp_message_get_media(s.m, 0);
    EXPECT_EQ(m->port, 5004u);
    EXPECT_EQ(m->num_ports, 2u);
    ASSERT_EQ(sdp_media_formats_len(m), 2u);
    EXPECT_STREQ(sdp_media_get_format(m, 1), "8");
    sdp_connection* c = sdp_media_get_connection(m, 0);
    ASSERT_NE(c, nullptr);
    // IPv6 has no TTL in its address, so the one number behind it is the address count; in the
    // IPv4 form above, 127 is the TTL and 3 the count.
    EXPECT_EQ(c->ttl, 0u);
    EXPECT_EQ(c->addr_number, 3u);
    // Without a colon the value is empty, not null; with one, only the first colon separates, so
    // the URL below keeps its own.
    EXPECT_STREQ(sdp_media_get_attribute_val(m, "recvonly"), "");
    EXPECT_STREQ(sdp_media_get_attribute_val(m, "control"), "rtsp://10.0.0.1:554/x");
    EXPECT_EQ(sdp_media_get_bandwidth(m, 0)->bandwidth, 64u);
    EXPECT_STREQ(sdp_media_get_information(m), "cam");
}

// The 65th "m=" line finds no room, and its attribute goes to the media before it: media 63 keeps
// port 63 but holds both "63" and "64".
TEST(SdpParser, SixtyFifthMediaFallsToTheLast) {
    std::string text;
    for (int i = 0; i < 65; ++i)
        text += "m=video " + std::to_string(i) + " RTP/AVP 96\r\na=n:" + std::to_string(i) + "\r\n";
    Sdp s;
    s.parse(text);
    ASSERT_EQ(sdp_message_medias_len(s.m), 64u);
    sdp_media* last = sdp_message_get_media(s.m, 63);
    EXPECT_EQ(last->port, 63u);
    ASSERT_EQ(sdp_media_attributes_len(last), 2u);
    EXPECT_STREQ(sdp_media_get_attribute(last, 1)->value.ptr, "64");
}

TEST(SdpParser, LongLinesAreCutAndTextEndsAtZeroOrSize) {
    Sdp s;
    s.parse("s=" + std::string(20000, 'n') + "\r\nv=0\r\n");
    // The rest of the overlong line is skipped and not read as a new one, as the version behind it
    // shows.
    EXPECT_EQ(strlen(s.m->session_name.ptr), 16383u);
    EXPECT_STREQ(s.m->version.ptr, "0");
    Sdp t;
    const char text[] = "v=1\r\ns=abc";
    // Eight bytes are "v=1", CR, LF and "s=a", so the name ends at the given size, not at the
    // terminator.
    ASSERT_EQ(sdp_message_parse_buffer(text, 8, t.m), 0);
    EXPECT_STREQ(t.m->session_name.ptr, "a");
    EXPECT_EQ(sdp_message_parse_buffer(text, 0, t.m), -1);
    EXPECT_EQ(sdp_message_parse_buffer(nullptr, 4, t.m), -1);
}

// Anything `sdp_message_init` left behind would show up in the text of the second parse.
TEST(SdpParser, ReparseAfterInitMatchesFreshParse) {
    Sdp a, b;
    a.parse("s=other\r\nm=audio 1 RTP/AVP 0\r\n");
    sdp_message_init(a.m);
    EXPECT_EQ(sdp_message_medias_len(a.m), 0u);
    a.parse(kCamera);
    b.parse(kCamera);
    EXPECT_EQ(a.text(), b.text());
}

TEST(SdpText, WritesWhatTheParserReads) {
    Sdp s;
    s.parse(std::string(kCamera) +
            "m=audio 0 RTP/AVP 8\r\ni=mic\r\nc=IN IP4 224.2.1.1/127/3\r\nc=IN IP4 "
            "10.0.0.1/5\r\na=recvonly\r\n");
    std::string text = s.text();
    // The text differs from the input: a missing email becomes "e=NONE", the time line is gone,
    // the TTL of the unicast address is dropped, and an attribute without a value gains a colon.
    // Written once, it no longer changes.
    EXPECT_EQ(text,
              "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Session\r\ne=NONE\r\nc=IN IP4 0.0.0.0\r\n"
              "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
              "a=control:trackID=1\r\nm=audio 0 RTP/AVP 8\r\ni=mic\r\n"
              "c=IN IP4 224.2.1.1/127/3\r\nc=IN IP4 10.0.0.1\r\na=recvonly:\r\n");
    Sdp again;
    again.parse(text);
    EXPECT_EQ(again.text(), text);
}

TEST(SdpText, UriFormRoundTrip) {
    Sdp s;
    sdp_message_set_version(s.m, "0");
    sdp_message_set_session_name(s.m, "Test");
    char uri[256];
    int n = sdp_message_as_uri("sdp", s.m, uri, sizeof uri);
    EXPECT_STREQ(uri, "sdp:///#v=0&s=Test&e=NONE");
    EXPECT_EQ(n, 25);
    Sdp back;
    EXPECT_EQ(sdp_message_parse_uri(uri, back.m), 0);
    EXPECT_STREQ(back.m->version.ptr, "0");
    EXPECT_STREQ(back.m->session_name.ptr, "Test");
    EXPECT_STREQ(sdp_message_get_email(back.m, 0), "NONE");

    // "=" and "/" are escaped because they have a meaning in the URI, "%" because it starts an
    // escape; a space becomes "+".
    sdp_message_set_session_name(s.m, "a b=c/%");
    sdp_message_as_uri("sdp", s.m, uri, sizeof uri);
    EXPECT_STREQ(uri, "sdp:///#v=0&s=a+b%3Dc%2F%25&e=NONE");
    Sdp back2;
    sdp_message_parse_uri(uri, back2.m);
    EXPECT_STREQ(back2.m->session_name.ptr, "a b=c/%");
    EXPECT_EQ(sdp_message_parse_uri("sdp:#v=0", back2.m), -1);
    // A full buffer returns its own size, with the terminator in its last byte.
    EXPECT_EQ(sdp_message_as_uri("sdp", s.m, uri, 10), 10);
    EXPECT_EQ(uri[9], '\0');
}

TEST(SdpText, MulticastTestAndOverflow) {
    EXPECT_TRUE(sdp_address_is_multicast("IN", "IP4", "239.1.2.3"));
    EXPECT_FALSE(sdp_address_is_multicast("IN", "IP4", "10.0.0.1"));
    EXPECT_TRUE(sdp_address_is_multicast(nullptr, "IP6", "ff15::101"));
    EXPECT_FALSE(sdp_address_is_multicast("ATM", "IP4", "239.1.2.3"));
    EXPECT_FALSE(sdp_address_is_multicast("IN", "IP4", nullptr));
    Sdp s;
    // Each line takes 206 bytes ("a=x:", 200 letters, CR and LF), 12360 in all, more than the
    // buffer holds. The 'Z' behind its end shows that nothing is written past it.
    for (int i = 0; i < 60; ++i) sdp_message_add_attribute(s.m, "x", std::string(200, 'a').c_str());
    char buf[MIN_AS_TEXT_LEN + 1];
    buf[MIN_AS_TEXT_LEN] = 'Z';
    EXPECT_EQ(sdp_message_as_text(s.m, buf), MIN_AS_TEXT_LEN);
    EXPECT_EQ(buf[MIN_AS_TEXT_LEN - 1], '\0');
    EXPECT_EQ(buf[MIN_AS_TEXT_LEN], 'Z');
}

TEST(SdpText, DumpShowsUnsetAsNull) {
    Sdp s;
    s.parse(kCamera);
    // The capture must exist before the dump, which writes to the log and leaves stdout empty.
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sdp_message_dump(s.m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out = log.lines();
    EXPECT_NE(out.find(" uri:           '(NULL)'\n"), std::string::npos);
    EXPECT_NE(out.find("    attribute 'control' : 'trackID=1'\n"), std::string::npos);
    EXPECT_EQ(sdp_message_dump(nullptr), -1);
}

}  // namespace
