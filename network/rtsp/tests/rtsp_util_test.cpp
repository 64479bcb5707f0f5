/*
 * Checks the helpers beneath the RTSP code: splitting and trimming text, the memory dump, and the
 * tables that turn methods, headers, versions and status codes into text and back. One test runs
 * typical uses of the URL, message, credentials and SDP code and compares the count of live blocks
 * before and after. Texts the library allocates go back through the release function that belongs
 * to them, which differs between plain, split and counted texts.
 */
#include "rtsp_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rtsp_auth.h"
#include "rtsp_defs.h"
#include "sdp_message.h"

namespace {

// Copies the pieces into a vector and frees the array at once, so the checks compare plain values.
// A null array and one without pieces both come out empty.
std::vector<std::string> split(const char* text, const char* del, int max) {
    char** parts = my_strsplit(text, del, max);
    std::vector<std::string> out;
    for (char** p = parts; p && *p; ++p) out.emplace_back(*p);
    my_strfreev(parts);
    return out;
}

TEST(RtspUtil, SplitHonoursLimitAndEmptyPieces) {
    using V = std::vector<std::string>;
    // A limit of 0 or below means none. With 2, the last piece keeps the rest uncut, as in "b,,c".
    EXPECT_EQ(split("a,b,,c", ",", 0), (V{"a", "b", "", "c"}));
    EXPECT_EQ(split("a,b,,c", ",", 2), (V{"a", "b,,c"}));
    EXPECT_EQ(split("a,", ",", -1), (V{"a", ""}));
    EXPECT_EQ(split("a::b", "::", 0), (V{"a", "b"}));
    EXPECT_TRUE(split("", ",", 0).empty());
    // Called directly, since split() would hide the difference between null and an empty array.
    EXPECT_EQ(my_strsplit("a", "", 0), nullptr);
    EXPECT_EQ(my_strsplit(nullptr, ",", 0), nullptr);
}

// Every block goes back through my_free: a path that takes blocks and gives them back
// leaves the count where it was; a block released another way, or kept, shows.
TEST(RtspUtil, EveryPathGivesBackWhatItTook) {
    static const std::string kLong(300, 'x');  // past every inline buffer
    static const char kSdp[] =
        "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Session\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"split", [] { my_strfreev(my_strsplit("a,b,,c", ",", 0)); }},
        {"texts",
         [] {
             my_free(my_strdown("AbC", -1));
             my_free(my_strndup("abc", 2));
         }},
        {"options text", [] { rtsp_counted_text_free(rtsp_options_as_text(0x1FFF)); }},
        {"url",
         [] {
             rtsp_url u;
             ASSERT_EQ(rtsp_url_parse("rtsp://10.0.0.1:8554/live", &u), 0);
             rtsp_url_clear(&u);
         }},
        {"message",
         [] {
             rtsp_message* m = nullptr;
             ASSERT_EQ(rtsp_message_new_request(&m, RTSP_DESCRIBE, "rtsp://10.0.0.1/x"), 0);
             rtsp_message_add_header(m, RTSP_HDR_CSEQ, "1");
             rtsp_message_add_header(m, RTSP_HDR_USER_AGENT, kLong.c_str());
             // The message takes over this block, and set_body then replaces it, so the first
             // block has to be released at that point for the count to come out even.
             rtsp_message_take_body(m, static_cast<uint8_t*>(my_memdup("ab", 2)), 2);
             rtsp_message_set_body(m, reinterpret_cast<const uint8_t*>("cd"), 2);
             uint8_t* body = nullptr;
             uint32_t size = 0;
             // The body now belongs to the caller: it is freed here, and the message must no
             // longer free it.
             ASSERT_EQ(rtsp_message_steal_body(m, &body, &size), 0);
             my_free(body);
             rtsp_message_free(m);
         }},
        {"credentials",
         [] {
             rtsp_auth* a = rtsp_auth_new("admin", "pw");
             rtsp_message m{};
             rtsp_message_init_response(&m, 401, nullptr, nullptr);
             rtsp_message_add_header(&m, RTSP_HDR_WWW_AUTHENTICATE,
                                     "Digest realm=\"r\", nonce=\"n\"");
             // The challenge comes before the header, since a Digest answer is computed from the
             // server's realm and nonce.
             ASSERT_EQ(rtsp_auth_challenge(a, &m), 0);
             my_free(rtsp_auth_header(a, "PLAY", "rtsp://10.0.0.1/x"));
             rtsp_message_unset(&m);
             rtsp_auth_free(a);
         }},
        {"sdp",
         [] {
             sdp_message* s = nullptr;
             ASSERT_EQ(sdp_message_new(&s), 0);
             ASSERT_EQ(sdp_message_parse_buffer(kSdp, sizeof kSdp - 1, s), 0);
             sdp_message_set_information(s, kLong.c_str());
             sdp_message_free(s);
         }},
    };
    for (const Case& c : cases) {
        // Counted afresh for each case, so that a block kept by one does not fail those after it.
        const long before = my_alloc_live();
        c.run();
        EXPECT_EQ(my_alloc_live(), before) << c.name;
    }
}

TEST(RtspUtil, TextHelpers) {
    char spaces[] = "   \t";
    EXPECT_STREQ(my_strchomp(spaces), "");
    char trail[] = "id \r\n";
    EXPECT_STREQ(my_strchomp(trail), "id");
    EXPECT_TRUE(my_str_has_prefix("RTSP/1.0", "RTSP"));
    EXPECT_FALSE(my_str_has_prefix("RTS", "RTSP"));
    EXPECT_FALSE(my_str_has_prefix(nullptr, "R"));
    EXPECT_EQ(hex_to_int('f'), 15);
    EXPECT_EQ(hex_to_int('A'), 10);
    // A character that is no hex digit gives 0, the same as '0', so the result alone cannot tell
    // them apart.
    EXPECT_EQ(hex_to_int('G'), 0);
    char* low = my_strdown("AbCd", 2);
    EXPECT_STREQ(low, "ab");
    my_free(low);
    char* n = my_strndup("abc", 5);
    EXPECT_STREQ(n, "abc");
    my_free(n);
    const char* path = "rtsp://h/a/b";
    EXPECT_EQ(last_slash(path), path + 10);
}

TEST(RtspUtil, DumpLogsOneLinePer16BytesAndNothingToStdout) {
    unsigned char data[20];
    // The bytes run from 'A' to 'T': 16 fill the first line, and the other four, QRST, make the
    // second at offset 0x10.
    for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>('A' + i);
    LogCapture log;
    testing::internal::CaptureStdout();
    util_dump_mem(data, sizeof data);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out = log.lines();
    EXPECT_EQ(out.find("00000000 ("), 0u);
    EXPECT_NE(out.find("\n00000010 ("), std::string::npos);
    EXPECT_NE(out.find("41 42 43"), std::string::npos);
    EXPECT_NE(out.find("QRST"), std::string::npos);
}

TEST(RtspDefs, LookupsInBothDirections) {
    EXPECT_EQ(rtsp_find_method("setup"), 256u);
    EXPECT_EQ(rtsp_find_method("GET"), 2048u);
    EXPECT_EQ(rtsp_find_method("FOO"), 0u);
    // The value 0x30 has two bits set, yet a single name comes back.
    EXPECT_STREQ(rtsp_method_as_text(0x30), "PAUSE");
    EXPECT_EQ(rtsp_method_as_text(0), nullptr);
    EXPECT_EQ(rtsp_find_header_field("cseq"), 17u);
    EXPECT_EQ(rtsp_find_header_field("X-SESSIONCOOKIE"), 48u);
    EXPECT_EQ(rtsp_find_header_field("X-Other"), 0u);
    EXPECT_STREQ(rtsp_header_as_text(35), "Transport");
    EXPECT_STREQ(rtsp_header_as_text(32), "Session");
    EXPECT_TRUE(rtsp_header_allow_multiple(RTSP_HDR_TRANSPORT));
    EXPECT_TRUE(rtsp_header_allow_multiple(RTSP_HDR_WWW_AUTHENTICATE));
    EXPECT_FALSE(rtsp_header_allow_multiple(RTSP_HDR_SESSION));
    EXPECT_FALSE(rtsp_header_allow_multiple(0));
    int multiple = 0;
    // Counting over the whole range also catches a changed flag on a field that no check above
    // names.
    for (uint32_t f = 1; f <= RTSP_HDR_LAST; ++f) multiple += rtsp_header_allow_multiple(f);
    EXPECT_EQ(multiple, 18);
    EXPECT_STREQ(rtsp_version_as_text(0x10), "1.0");
    EXPECT_STREQ(rtsp_version_as_text(0x12), "0.0");
}

TEST(RtspDefs, StatusTexts) {
    EXPECT_STREQ(rtsp_status_as_text(302), "Move Temporarily");
    EXPECT_STREQ(rtsp_status_as_text(454), "Session Not Found");
    EXPECT_STREQ(rtsp_status_as_text(551), "Option not supported");
    // Codes without an entry get this fixed text and not null, even between known ones, such as
    // 409.
    for (uint32_t code : {409u, 416u, 450u, 299u, 600u})
        EXPECT_STREQ(rtsp_status_as_text(code), "Unknown Method") << code;
}

TEST(RtspDefs, OptionsText) {
    char* one = rtsp_options_as_text(RTSP_OPTIONS);
    EXPECT_STREQ(one, "OPTIONS");
    // The text lies inside a block that begins with a 32-bit number, so it goes back through
    // rtsp_counted_text_free and not my_free.
    EXPECT_EQ(*static_cast<uint32_t*>(rtsp_counted_text_block(one)), 132u);
    rtsp_counted_text_free(one);
    // No bits still gives a text, empty but allocated, which has to be freed.
    char* none = rtsp_options_as_text(0);
    EXPECT_STREQ(none, "");
    rtsp_counted_text_free(none);
    // The mask also holds the bit of GET, 2048, which the list leaves out.
    char* all = rtsp_options_as_text(0x1FFF);
    EXPECT_STREQ(all,
                 "OPTIONS, DESCRIBE, ANNOUNCE, PAUSE, PLAY, RECORD, REDIRECT, SETUP, "
                 "GET_PARAMETER, SET_PARAMETER, TEARDOWN");
    rtsp_counted_text_free(all);
}

}  // namespace
