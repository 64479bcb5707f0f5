#include "base/secret_wipe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretWipe, ATextsWholeBufferIsClearedAlsoBeyondAShorterText) {
    for (const std::string& first : {std::string("short"), std::string(100, 'k')}) {
        std::string s = first;
        s = "pw";  // the buffer still holds the rest of the first text
        const char* buffer = s.data();
        const size_t room = s.capacity();
        base::wipe(s);
        EXPECT_TRUE(s.empty());
        ASSERT_EQ(s.data(), buffer);  // clear() keeps the buffer: it can be looked at
        EXPECT_EQ(std::string(buffer, room), std::string(room, '\0')) << first;
    }
}

TEST(SecretWipe, OnlyTheBytesNamedAreCleared) {
    char record[8] = {'s', 'e', 'c', 'r', 'e', 't', '1', '2'};
    base::wipe(record, 6);
    EXPECT_EQ(std::string(record, 8), std::string(6, '\0') + "12");
}

}  // namespace
