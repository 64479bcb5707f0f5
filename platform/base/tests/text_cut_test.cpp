#include "base/text_cut.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

struct CutCase {
    const char* name;
    std::string text;
    size_t field;  // field size N: at most N - 1 bytes are kept
    std::string kept;
};

const std::string kZhong = "\xE4\xB8\xAD";      // U+4E2D, 3 bytes
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
const std::string kE9 = "\xC3\xA9";             // U+00E9, 2 bytes

const CutCase kCases[] = {
    {"ascii fits", "camera", 16, "camera"},
    {"ascii cut", "front door camera 1", 8, "front d"},
    {"exact fit", "abcdefghijklmno", 16, "abcdefghijklmno"},
    {"one over", "abcdefghijklmnop", 16, "abcdefghijklmno"},
    {"empty", "", 16, ""},
    {"field of one", "abc", 1, ""},
    {"multibyte fits exactly", kZhong + kZhong, 7, kZhong + kZhong},
    {"three-byte cut after lead", "ab" + kZhong, 4, "ab"},
    {"three-byte cut after second", "abc" + kZhong, 5, "abc"},
    {"two-byte cut", "abcdefg" + kE9, 9, "abcdefg"},
    {"four-byte cut", "a" + kEmoji + kEmoji, 8, "a" + kEmoji},
    {"four-byte fits", kEmoji, 5, kEmoji},
    {"cut between characters", kZhong + kZhong + kZhong, 7, kZhong + kZhong},
    {"first character too wide", kZhong, 3, ""},
    {"invalid continuation run kept byte-wise", std::string(20, '\xA1'), 16,
     std::string(15, '\xA1')},
    {"invalid lead bytes kept", std::string(10, '\xFF'), 6, std::string(5, '\xFF')},
    {"legacy double-byte text kept", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\xB1\xA3", 6,
     "\xC4\xE3\xBA\xC3\xCA"},
    {"overlong form is no character", "\xC0\xAF\xC0\xAF", 4, "\xC0\xAF\xC0"},
    {"surrogate is no character", "a\xED\xA0\x80zz", 4, "a\xED\xA0"},
    {"truncated character then ascii", "\xE4\xB8xyz", 4, "\xE4\xB8x"},
    {"valid after invalid", "\xA1" + kZhong + kZhong, 6, "\xA1" + kZhong},
    {"invalid text fits whole", "\xE4\xB8", 16, "\xE4\xB8"},
};

class TextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(TextCut, KeepsWholeCharactersAndInvalidBytes) {
    const CutCase& c = GetParam();
    // A guard byte after the field shows that nothing is written past it.
    char field[64];
    std::memset(field, '#', sizeof field);
    const size_t n = base::copy_text(field, c.field, c.text.c_str());
    EXPECT_EQ(std::string(field, n), c.kept);
    EXPECT_EQ(field[n], '\0');
    EXPECT_EQ(field[c.field], '#');
    // The counted form and the cut itself agree with the terminated form.
    char counted[64];
    EXPECT_EQ(base::copy_text(counted, c.field, c.text.data(), c.text.size()), n);
    EXPECT_EQ(std::string(counted, n), c.kept);
    EXPECT_EQ(base::utf8_cut(c.text.data(), c.text.size(), c.field - 1), n);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextCut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Utf8WellFormed, RefusesEveryBrokenCharacter) {
    struct {
        std::string text;
        bool ok;
    } cases[] = {
        {"plain", true},
        {"", true},
        {kE9 + kZhong + kEmoji, true},
        {"abc\xF2", false},                   // a lead byte at the end
        {"ab" + kZhong.substr(0, 2), false},  // a character cut at the end
        {"\xC3(", false},                     // a lead byte without its follower
        {"\xA1", false},                      // a lone continuation byte
        {"\xC0\xAF", false},                  // overlong
        {"\xE0\x80\xAF", false},              // overlong, three bytes
        {"\xED\xA0\x80", false},              // surrogate
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xFF", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::utf8_well_formed(c.text.data(), c.text.size()), c.ok) << c.text;
    // Only the counted bytes are looked at: a whole character after them does not mend a cut one.
    const std::string whole = "a" + kZhong;
    EXPECT_FALSE(base::utf8_well_formed(whole.data(), 3));
}

TEST(Utf8Characters, LengthCountAndPrefixFollowTheCutRule) {
    struct {
        std::string text;
        size_t first;  // utf8_char at the start
        size_t count;
        size_t prefix2;  // bytes of the first two characters
    } cases[] = {
        {"", 0, 0, 0},
        {"abc", 1, 3, 2},
        {kE9 + kZhong + kEmoji, 2, 3, 5},
        {kEmoji + "a", 4, 2, 5},
        {kZhong.substr(0, 2), 0, 2, 2},            // cut short: two lone bytes
        {"\xA1\xA1" + kZhong, 0, 3, 2},            // stray continuation bytes count one each
        {std::string("\xC0\xAF") + "b", 0, 3, 2},  // overlong form: bytes
        {"\xED\xA0\x80", 0, 3, 2},                 // surrogate: bytes
        {std::string("a\0b", 3), 1, 3, 2},         // a zero byte is a character here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::utf8_char(c.text.data(), c.text.size()), c.first) << c.text;
        EXPECT_EQ(base::utf8_count(c.text.data(), c.text.size()), c.count) << c.text;
        EXPECT_EQ(base::utf8_prefix_chars(c.text.data(), c.text.size(), 2), c.prefix2) << c.text;
    }
    const std::string three = kZhong + kZhong + kZhong;
    EXPECT_EQ(base::utf8_prefix_chars(three.data(), three.size(), 0), 0u);
    EXPECT_EQ(base::utf8_prefix_chars(three.data(), three.size(), 9), three.size());
}

TEST(TextCutEdges, FieldOfZeroWritesNothing) {
    char field[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(base::copy_text(field, 0, "abc"), 0u);
    EXPECT_EQ(base::copy_text(field, 0, "abc", 3), 0u);
    EXPECT_EQ(field[0], '#');
    EXPECT_EQ(base::utf8_cut("abc", 3, 0), 0u);
}

TEST(TextCutEdges, NullTextGivesEmptyField) {
    char field[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(base::copy_text(field, sizeof field, nullptr), 0u);
    EXPECT_EQ(field[0], '\0');
    field[0] = '#';
    EXPECT_EQ(base::copy_text(field, sizeof field, nullptr, 12), 0u);
    EXPECT_EQ(field[0], '\0');
}

TEST(TextCutEdges, CountedTextEndsAtItsZero) {
    char field[16];
    EXPECT_EQ(base::copy_text(field, sizeof field, "ab\0cd", 5), 2u);
    EXPECT_STREQ(field, "ab");
}

TEST(TextCutEdges, CountedTextNeedsNoTerminator) {
    // A full record field without its zero: only its bytes are read.
    const char record[4] = {'a', 'b', '\xE4', '\xB8'};
    char field[4];
    EXPECT_EQ(base::copy_text(field, sizeof field, record, sizeof record), 2u);
    EXPECT_STREQ(field, "ab");
}

TEST(TextCutEdges, CopyInPlaceShortens) {
    char field[16] = "abcdefgh";
    EXPECT_EQ(base::copy_text(field, 5, field), 4u);
    EXPECT_STREQ(field, "abcd");
}

}  // namespace
