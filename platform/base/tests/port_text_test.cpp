#include "base/port_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PortText, OnlyDecimalDigitsOfOneTo65535NameAPort) {
    struct {
        std::string text;
        int port;
    } cases[] = {
        {"1", 1},
        {"554", 554},
        {"65535", 65535},
        {"08554", 8554},  // leading zeros are digits too
        {"0", 0},
        {"65536", 0},  // a 16-bit field would read 0
        {"-1", 0},     // a 16-bit field would read 65535
        {"-65535", 0},
        {"99999", 0},
        {"4294967297", 0},  // would wrap to 1 in 32 bits
        {"184467440737095516170", 0},
        {"", 0},
        {"+554", 0},
        {" 554", 0},
        {"554 ", 0},
        {"554abc", 0},
        {"0x22b", 0},
        {std::string("55\0"
                     "4",
                     4),
         0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::port_number(c.text), c.port) << '"' << c.text << '"';
}

}  // namespace
