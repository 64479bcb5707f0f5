// The debug log: off until switched on; received bytes as a length, with a
// bounded hex prefix only behind the dump switch.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"

TEST(StravikLog, ReceivedBytesShowOnlyTheirLengthUnlessDumped) {
    stravik_test::LogCapture log;
    std::string data(40, '\x41');
    data[0] = '\x01';
    struct Case {
        bool dump;
        size_t length;
        const char* expected;
    } cases[] = {
        {false, 40, "rx 40 bytes\n"},
        {true, 3, "rx 3 bytes: 014141\n"},
        {true, 40,
         "rx 40 bytes: 0141414141414141414141414141414141414141414141414141414141414141...\n"},
    };
    for (const auto& c : cases) {
        log.Clear();
        stravik_log_set_dump(c.dump);
        stravik_log_bytes("rx", data.data(), c.length);
        std::string all = log.All();
        ASSERT_GE(all.size(), strlen(c.expected));
        EXPECT_EQ(all.substr(all.size() - strlen(c.expected)), c.expected);
    }
    stravik_log_set_dump(false);
}

TEST(StravikLog, CodecTextsGoThroughTheOutletNotTheStandardStreams) {
    stravik_test::LogCapture log;
    testing::internal::CaptureStderr();
    stravik_codec_error("Decode %s failed: %s\n", "X", "(none)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(log.Has("Decode X failed: (none)\n"));
}
