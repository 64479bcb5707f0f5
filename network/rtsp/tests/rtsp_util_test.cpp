#include "rtsp_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rtsp_defs.h"
#include "log_capture.h"

namespace {

std::vector<std::string> split(const char* text, const char* del, int max) {
    char** parts = my_strsplit(text, del, max);
    std::vector<std::string> out;
    for (char** p = parts; p && *p; ++p) out.emplace_back(*p);
    my_strfreev(parts);
    return out;
}

TEST(RtspUtil, SplitHonoursLimitAndEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("a,b,,c", ",", 0), (V{"a", "b", "", "c"}));
    EXPECT_EQ(split("a,b,,c", ",", 2), (V{"a", "b,,c"}));
    EXPECT_EQ(split("a,", ",", -1), (V{"a", ""}));
    EXPECT_EQ(split("a::b", "::", 0), (V{"a", "b"}));
    EXPECT_TRUE(split("", ",", 0).empty());
    EXPECT_EQ(my_strsplit("a", "", 0), nullptr);
    EXPECT_EQ(my_strsplit(nullptr, ",", 0), nullptr);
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
    EXPECT_EQ(hex_to_int('G'), 0);
    char* low = my_strdown("AbCd", 2);
    EXPECT_STREQ(low, "ab");
    free(low);
    char* n = my_strndup("abc", 5);
    EXPECT_STREQ(n, "abc");
    free(n);
    const char* path = "rtsp://h/a/b";
    EXPECT_EQ(last_slash(path), path + 10);
}

TEST(RtspUtil, DumpLogsOneLinePer16BytesAndNothingToStdout) {
    unsigned char data[20];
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
    for (uint32_t f = 1; f <= RTSP_HDR_LAST; ++f) multiple += rtsp_header_allow_multiple(f);
    EXPECT_EQ(multiple, 18);
    EXPECT_STREQ(rtsp_version_as_text(0x10), "1.0");
    EXPECT_STREQ(rtsp_version_as_text(0x12), "0.0");
}

TEST(RtspDefs, StatusTexts) {
    EXPECT_STREQ(rtsp_status_as_text(302), "Move Temporarily");
    EXPECT_STREQ(rtsp_status_as_text(454), "Session Not Found");
    EXPECT_STREQ(rtsp_status_as_text(551), "Option not supported");
    for (uint32_t code : {409u, 416u, 450u, 299u, 600u})
        EXPECT_STREQ(rtsp_status_as_text(code), "Unknown Method") << code;
}

TEST(RtspDefs, OptionsText) {
    char* one = rtsp_options_as_text(RTSP_OPTIONS);
    EXPECT_STREQ(one, "OPTIONS");
    EXPECT_EQ(*static_cast<uint32_t*>(rtsp_counted_text_block(one)), 132u);
    rtsp_counted_text_free(one);
    char* none = rtsp_options_as_text(0);
    EXPECT_STREQ(none, "");
    rtsp_counted_text_free(none);
    char* all = rtsp_options_as_text(0x1FFF);
    EXPECT_STREQ(all,
                 "OPTIONS, DESCRIBE, ANNOUNCE, PAUSE, PLAY, RECORD, REDIRECT, SETUP, "
                 "GET_PARAMETER, SET_PARAMETER, TEARDOWN");
    rtsp_counted_text_free(all);
}

}  // namespace
