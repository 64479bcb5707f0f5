/*
 * Checks that text copies are cut only between UTF-8 characters, and that log lines reach an
 * installed hook cut to 255 characters and reach nobody once the hooks are null.
 */
#include "onvif/nvc_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "onvif/nvc_device.h"

namespace {
std::vector<std::string> g_lines;
void keep(const char* text) { g_lines.push_back(text); }
}  // namespace

// The size counts the terminator: 4 leaves three bytes, so "abcdef" gives "abc", and 5 leaves
// four, just enough for one letter and one three-byte character.
TEST(NvcCopy, CutsAtCharacterBoundary) {
    struct {
        const char* src;
        size_t size;
        const char* expect;
    } cases[] = {
        {"abcdef", 4, "abc"},
        {"abc", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},  // é would need bytes 3 and 4
        {"a\xE4\xB8\xAD\xE6\x96\x87", 5, "a\xE4\xB8\xAD"},
        {"", 1, ""},
        {nullptr, 8, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        // Non-zero filler, so a copy without its terminator cannot pass on a zero byte that was
        // already there.
        memset(out, 'x', sizeof out);
        nvc_copy(out, c.size, c.src);
        EXPECT_STREQ(out, c.expect);
    }
}

TEST(NvcLog, HooksGetTheTextOnlyAndLinesAreCut) {
    nvc_set_msg_hook(keep);
    nvc_set_warning_hook(keep);
    NVC_MSG("value %d", 7);
    NVC_WARN("%s", std::string(400, 'w').c_str());
    nvc_set_msg_hook(nullptr);
    nvc_set_warning_hook(nullptr);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "value 7");
    EXPECT_EQ(g_lines[1], std::string(255, 'w'));

    // Without hooks the lines go nowhere, least of all to the host's standard streams.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    NVC_MSG("plain %s", "line");
    NVC_WARN("plain %s", "line");
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // Still the two lines from above: setting null detached keep.
    EXPECT_EQ(g_lines.size(), 2u);
}
